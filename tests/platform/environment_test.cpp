/*
 * Checks what the program learns of its surroundings on a system without Windows shell folders:
 * environment variables, the temporary folder, its own path, the registry and the account. Several
 * tests change state shared by the whole process, so they go through scoped helpers or put the
 * state back before they end.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "support/memory_registry.h"
#include "support/scoped_env.h"

namespace trelvik {
namespace {

TEST(Environment, VariablesAndTemporaryFolder) {
  testing::ScopedEnv env;
  env.Set("TRELVIK_TEST_VARIABLE", "wartość");
  EXPECT_EQ(EnvironmentVariable("TRELVIK_TEST_VARIABLE"), "wartość");
  env.Unset("TRELVIK_TEST_VARIABLE");
  EXPECT_EQ(EnvironmentVariable("TRELVIK_TEST_VARIABLE"), "");
  env.Set("TMPDIR", "/var/tmp/");
  // The trailing slash of TMPDIR is dropped.
  EXPECT_EQ(TemporaryDirectory(), "/var/tmp");
}

TEST(Environment, NoShellFolderHere) {
  // Starts non-empty to show that a failed call clears it.
  std::string folder = "x";
  EXPECT_FALSE(ShellCommonAppDataFolder(folder));
  EXPECT_EQ(folder, "");
}

TEST(Environment, RunningExecutable) {
  std::string real = RunningExecutablePath();
  EXPECT_EQ(real.substr(real.rfind('/') + 1), "platform_tests");
  SetRunningExecutableForTesting("/opt/Trelvik/Trelvik");
  EXPECT_EQ(RunningExecutablePath(), "/opt/Trelvik/Trelvik");
  // An empty path ends the override, so the real path is found again here and by later tests.
  SetRunningExecutableForTesting("");
  EXPECT_EQ(RunningExecutablePath(), real);
}

TEST(Registry, FindsNothingUnlessASourceIsInstalled) {
  const std::string key = "SOFTWARE\\Vexo";
  EXPECT_FALSE(RegistrySource().ReadValue(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit,
                                          key, "Path"));
  {
    testing::ScopedRegistry registry;
    registry->SetText(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, key, "Path", "/opt");
    // Key and value name are found in another letter case than they were stored in.
    auto found = RegistrySource().ReadValue(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit,
                                            "software\\vexo", "PATH");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Text, "/opt");
  }
  EXPECT_FALSE(RegistrySource().ReadValue(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit,
                                          key, "Path"));
}

TEST(Environment, AccountWindowsVariablesWinElseTheSystemAnswers) {
  testing::ScopedEnv env;
  env.Set("USERDOMAIN", "BIURO");
  env.Set("USERNAME", "magazyn");
  EXPECT_EQ(AccountDomain(), "BIURO");
  EXPECT_EQ(AccountUserName(), "magazyn");
  env.Unset("USERDOMAIN");
  env.Unset("USERNAME");
  env.Set("USER", "operator");
  // Without USERDOMAIN the answer depends on the machine, so only its presence can be checked.
  EXPECT_FALSE(AccountDomain().empty());
  EXPECT_EQ(AccountUserName(), "operator");
}

}  // namespace
}  // namespace trelvik
