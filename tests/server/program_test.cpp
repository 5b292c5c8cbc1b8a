// The executable run as a child process on a temporary data folder. Only
// actions that end before reaching systemd or the firewall are run here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "server/hidden_process.h"
#include "server_test_util.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// Runs the executable with ProgramData pointed at `programData`, standard
// input from /dev/null, and collects its standard output.
ProgramRun RunProgram(const std::string& programData, const std::string& arguments) {
  std::string command = "ProgramData=" + ShellQuote(programData) + " NOTIFY_SOCKET= " +
                        ShellQuote(TRELVIK_EXECUTABLE) + " " + arguments + " </dev/null 2>/dev/null";
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ProgramTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string data_ = dir_.File("pd");
};

TEST_F(ProgramTest, HelpAndInvalidOptions) {
  ProgramRun help = RunProgram(data_, "/?");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.output, StartsWith("Vexo WMS - serwer terminali (Trelvik.exe)"));
  EXPECT_THAT(help.output, HasSubstr("\nUstawienia: " + data_ + "/Vexo Software/Trelvik/Trelvik.ini\n"));
  ProgramRun wrong = RunProgram(data_, "--konsola");
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.output, "Nieznana opcja: --konsola. Opcje: Trelvik.exe /?\n");
  // Neither wrote anything: no data folder, no log.
  EXPECT_FALSE(std::filesystem::exists(data_));
}

// The service run is tested in process (its failed start writes to the
// machine's syslog, which tests leave alone).
TEST_F(ProgramTest, ConsoleReportsAFailedStart) {
  ProgramRun console = RunProgram(data_, "/konsola /http");
  EXPECT_EQ(console.exitCode, 1);
  EXPECT_THAT(console.output, StartsWith("Serwer WMS nie uruchomił się: "));
}

TEST_F(ProgramTest, AnEscapedExceptionIsPrintedWithItsClassName) {
  testing::WriteText(dir_.File("plik"), "x");
  ProgramRun install = RunProgram(dir_.File("plik"), "/instaluj");
  EXPECT_EQ(install.exitCode, 1);
  EXPECT_EQ(install.output, "EWmsServerConfigError: Nie można utworzyć katalogu \"" + dir_.File("plik") +
                                "/Vexo Software/Trelvik\".\n");
}

}  // namespace
}  // namespace trelvik
