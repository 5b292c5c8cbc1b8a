#include "server/hidden_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "server_test_util.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

TEST(RunHidden, AnswersTheExitCode) {
  EXPECT_EQ(RunHidden("/bin/true"), 0);
  EXPECT_EQ(RunHidden("/bin/false"), 1);
  EXPECT_EQ(RunHidden("exit 7"), 7);
  EXPECT_EQ(RunHidden("/no/such/program"), 127);
  EXPECT_EQ(RunHidden("kill -TERM $$"), 128 + 15);
}

TEST(RunHidden, RunsTheWholeCommandLineWithQuotes) {
  testing::TempDir dir;
  std::string out = dir.File("out a.txt");
  EXPECT_EQ(RunHidden("/bin/echo \"Vexo WMS - serwer terminali\" > " + ShellQuote(out)), 0);
  EXPECT_EQ(testing::ReadText(out), "Vexo WMS - serwer terminali\n");
}

TEST(RunHidden, KeepsTheCallersEnvironmentAndFolder) {
  testing::ScopedEnv env;
  env.Set("TRELVIK_HIDDEN_TEST", "tak");
  EXPECT_EQ(RunHidden("test \"$TRELVIK_HIDDEN_TEST\" = tak"), 0);
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(RunHidden("test \"$(pwd -P)\" = " + ShellQuote(std::filesystem::canonical(cwd))), 0);
}

TEST(RunHidden, InheritsNoDescriptorAndNoTerminal) {
  testing::TempDir dir;
  int fd = ::open(dir.File("otwarty").c_str(), O_WRONLY | O_CREAT, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 3);
  std::string fdPath = "/proc/$$/fd/" + std::to_string(fd);
  EXPECT_EQ(RunHidden("test ! -e " + fdPath), 0) << "descriptor " << fd << " was inherited";
  EXPECT_EQ(RunHidden("test \"$(readlink /proc/$$/fd/0)\" = /dev/null"), 0);
  EXPECT_EQ(RunHidden("test \"$(readlink /proc/$$/fd/1)\" = /dev/null"), 0);
  EXPECT_EQ(RunHidden("test \"$(readlink /proc/$$/fd/2)\" = /dev/null"), 0);
  // A session of its own: the shell leads it.
  EXPECT_EQ(RunHidden("test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$"), 0);
  ::close(fd);
}

TEST(RunHidden, AProcessStillRunningAfterTheWaitCountsAsStillActive) {
  testing::TempDir dir;
  std::string marker = dir.File("koniec");
  auto begin = std::chrono::steady_clock::now();
  int code = RunHidden("sleep 1; touch " + ShellQuote(marker), 200);
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(code, kProcessStillActive);
  EXPECT_LT(waited, std::chrono::milliseconds(900));
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Left running, not killed: it finishes its work.
  for (int i = 0; i < 300 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(ShellQuote, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(ShellQuote("/usr/sbin/ufw"), "/usr/sbin/ufw");
  EXPECT_EQ(ShellQuote("/tmp/a b"), "'/tmp/a b'");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(RunHidden("test " + ShellQuote("a'$b \"c") + " = 'a'\\''$b \"c'"), 0);
}

}  // namespace
}  // namespace trelvik
