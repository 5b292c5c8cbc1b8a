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

// The process waits for a file the test writes only once RunHidden has
// answered, so it cannot end before: RunHidden answers after its own wait
// with the process still at it. (One that waited for the end would answer
// the exit code half a minute later, when the process gives up waiting and
// writes its marker.)
TEST(RunHidden, AProcessStillRunningAfterTheWaitCountsAsStillActive) {
  testing::TempDir dir;
  const std::string go = dir.File("dalej");
  const std::string marker = dir.File("koniec");
  const int code = RunHidden("for i in $(seq 600); do [ -e " + ShellQuote(go) +
                                 " ] && break; sleep 0.05; done; touch " + ShellQuote(marker),
                             200);
  EXPECT_EQ(code, kProcessStillActive);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Left running, not killed: let go, it finishes its work.
  testing::WriteText(go, "");
  for (int i = 0; i < 6000 && !std::filesystem::exists(marker); ++i) {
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
