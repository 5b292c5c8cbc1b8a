/*
 * Tests where CandidateConnectionFiles looks for the connection file, in which order, and what it
 * does with unusable folders. Each test builds a small machine in a temporary folder: a server
 * folder, a program data root and an in-memory registry holding install folders. It then creates
 * files in some of these places and compares the returned list exactly, so order and duplicates
 * count as well as presence. The fixture also replaces process-wide settings, which have to be put
 * back after each test.
 */
#include "foundation/accounting_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/app_data_folder.h"
#include "platform/argument_error.h"
#include "platform/environment.h"
#include "support/memory_registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

constexpr char kFile[] = "Kalvena_Polaczenia.dat";

// Creates missing parent folders first, so a test can name a file in a folder that does not exist
// yet.
void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "[Connection:A]\n";
}

// The server runs from <temp>/server; the machine's data root is
// <temp>/pd/Vexo Software; the registry is an empty one in memory.
class AccountingFilesTest : public ::testing::Test {
 protected:
  // The Program Files variables are unset so that the folders of the machine running the tests
  // cannot influence the result. The data directory decision is reset after the environment and
  // executable path are in place, so one made under an earlier test's paths is not reused.
  void SetUp() override {
    env_.Set("ProgramData", temp_.File("pd"));
    for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) env_.Unset(name);
    fs::create_directories(Server());
    SetRunningExecutableForTesting(Server() + "/Trelvik");
    ResetDataDirectoryDecisionForTesting();
  }
  void TearDown() override {
    ResetDataDirectoryDecisionForTesting();
    SetRunningExecutableForTesting("");
  }

  std::string Server() { return temp_.File("server"); }
  std::string KalvenaData() { return temp_.File("pd") + "/Vexo Software/Kalvena"; }
  void RegisterInstall(TRegistryRoot root, TRegistryView view, const std::string& folder) {
    registry_->SetText(root, view, InnoUninstallKey(kAccountingInstallerAppId), "InstallLocation",
                       folder);
  }

  // Members are destroyed in reverse order, so the registry and the environment are restored
  // before the temporary folder goes away.
  testing::TempDir temp_;
  testing::ScopedEnv env_;
  testing::ScopedRegistry registry_;
};

TEST_F(AccountingFilesTest, NothingInstalledNothingFound) {
  EXPECT_TRUE(CandidateConnectionFiles("").empty());
}

// The files are created in a different order from the expected one, so the result can only reflect
// the search order. The first install folder is registered twice, once with a trailing slash, and
// must be listed once. The folder "empty" is never created and adds nothing.
TEST_F(AccountingFilesTest, SearchOrderBesideServerDataFolderInstallFolders) {
  const std::string install1 = temp_.File("Kalvena1"), install2 = temp_.File("Kalvena2");
  Touch(install2 + "/" + kFile);
  Touch(KalvenaData() + "/" + kFile);
  Touch(Server() + "/" + kFile);
  Touch(install1 + "/" + kFile);
  RegisterInstall(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, install1);
  RegisterInstall(TRegistryRoot::rrLocalMachine, TRegistryView::rv32Bit, install1 + "/");
  RegisterInstall(TRegistryRoot::rrCurrentUser, TRegistryView::rv64Bit, install2);
  RegisterInstall(TRegistryRoot::rrCurrentUser, TRegistryView::rv32Bit, temp_.File("empty"));
  EXPECT_EQ(CandidateConnectionFiles(""),
            (std::vector<std::string>{Server() + "/" + kFile, KalvenaData() + "/" + kFile,
                                      install1 + "/" + kFile, install2 + "/" + kFile}));
}

TEST_F(AccountingFilesTest, ServerInKalvenasInstalledFolderListsTheDataFileOnce) {
  // The server sits in Kalvena's installed folder, so beside the server means
  // Kalvena's data folder first, which is also the second place searched.
  Touch(Server() + "/unins000.exe");
  Touch(Server() + "/" + kFile);  // the old copy beside the executables
  Touch(KalvenaData() + "/" + kFile);
  // Registering the server folder as the install folder as well gives the old copy a second way
  // into the list; it must still stay out.
  RegisterInstall(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, Server());
  EXPECT_EQ(CandidateConnectionFiles(""), (std::vector<std::string>{KalvenaData() + "/" + kFile}));
}

TEST_F(AccountingFilesTest, FolderArgumentLooksOnlyThere) {
  const std::string folder = temp_.File("elsewhere");
  Touch(KalvenaData() + "/" + kFile);
  RegisterInstall(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, temp_.File("Kalvena"));
  // The data folder does hold a file at this point, so an empty answer shows there is no fallback
  // from a given folder.
  EXPECT_TRUE(CandidateConnectionFiles(folder).empty());
  Touch(folder + "/" + kFile);
  EXPECT_EQ(CandidateConnectionFiles(folder), (std::vector<std::string>{folder + "/" + kFile}));
  // Covers both calls above: with a folder argument the registry is not even read.
  EXPECT_EQ(registry_->Reads(), 0);
}

TEST_F(AccountingFilesTest, UnreadableRegistryOnlyLeavesCandidatesOut) {
  Touch(KalvenaData() + "/" + kFile);
  // Failing reads must cost only the install folders; the file in the data folder is still found
  // and no error escapes.
  registry_->FailReads();
  EXPECT_EQ(CandidateConnectionFiles(""), (std::vector<std::string>{KalvenaData() + "/" + kFile}));
}

TEST_F(AccountingFilesTest, UnreadableOrBogusInstallFoldersOnlyLeaveCandidatesOut) {
  const std::string good = temp_.File("Kalvena");
  Touch(good + "/" + kFile);
  const std::string notAFolder = temp_.File("plik");
  Touch(notAFolder);
  // The good folder stays last, so finding it proves that each bad entry before it was skipped
  // rather than ending the search.
  std::vector<std::string> folders = {notAFolder, "/proc/1/fdinfo/nowhere", good};
  if (::geteuid() != 0) {
    // Root reads any folder; for everyone else a folder without permissions.
    const std::string locked = temp_.File("locked");
    // The file has to be written before the permissions are taken away.
    Touch(locked + "/" + kFile);
    fs::permissions(locked, fs::perms::none);
    folders.insert(folders.begin(), locked);
  }
  TRegistryRoot roots[] = {TRegistryRoot::rrLocalMachine, TRegistryRoot::rrCurrentUser};
  TRegistryView views[] = {TRegistryView::rv64Bit, TRegistryView::rv32Bit};
  // Spreads the folders over the four root and view pairs: with four folders, index 0 is local
  // machine 64-bit and index 3 is current user 32-bit. A fifth folder would run past the roots
  // array.
  for (size_t i = 0; i < folders.size(); ++i)
    RegisterInstall(roots[i / 2], views[i % 2], folders[i]);
  EXPECT_EQ(CandidateConnectionFiles(""), (std::vector<std::string>{good + "/" + kFile}));
  // Gives the permissions back so that the temporary folder can be removed. The check above does
  // not stop the test on failure, so this line is still reached.
  if (::geteuid() != 0) fs::permissions(temp_.File("locked"), fs::perms::owner_all);
}

TEST_F(AccountingFilesTest, InstallFolderWithInvalidCharactersRaises) {
  // The explicit length of 13 keeps the zero character and the text after it; built from the
  // literal alone, the string would end at "/opt/Kal" and be an ordinary path. Unlike the unusable
  // folders of the previous test, such a path is reported to the caller.
  RegisterInstall(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit,
                  std::string("/opt/Kal\0vena", 13));
  try {
    CandidateConnectionFiles("");
    // Reached only when nothing was thrown; without it a silent success would pass the test.
    ADD_FAILURE() << "no error";
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Nieprawidłowe znaki w ścieżce.");
  }
}

}  // namespace
}  // namespace trelvik
