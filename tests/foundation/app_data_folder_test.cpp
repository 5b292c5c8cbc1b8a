/*
 * Checks where an application keeps its data files: beside its executable, or in a per-application
 * folder under the common data root. The fixture builds portable and installed folders inside a
 * temporary folder and points the environment there, and the tests then follow the choice from
 * path helpers through the folder decision to resolving and finding single files. The decision for
 * the running executable is cached for the whole process, so it is reset around each fixture test.
 * The last tests use no fixture; they look up install folders in a registry, mostly one held in
 * memory.
 */
#include "foundation/app_data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/argument_error.h"
#include "platform/environment.h"
#include "support/memory_registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first because a stream does not create them. An existing file is
// truncated, so a second call replaces its text.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text, so a missing copy shows up as a failed
// comparison and not as an exception.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every folder variable points into a fresh temporary folder, so nothing of
// the machine's own set-up leaks into a test.
class AppDataFolderTest : public ::testing::Test {
 protected:
  // The Program Files variables are removed, not redirected, so location plays no part in a
  // decision unless a test sets one. The reset comes last and drops a decision cached by earlier
  // code.
  void SetUp() override {
    env_.Set("ProgramData", Dir("pd"));
    env_.Set("TMPDIR", Dir("tmp"));
    for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) env_.Unset(name);
    ResetDataDirectoryDecisionForTesting();
  }
  // The cached decision and the executable override are not fixture members and would outlive the
  // test, so both are put back here.
  void TearDown() override {
    ResetDataDirectoryDecisionForTesting();
    SetRunningExecutableForTesting("");
  }

  // A folder under the test's temporary folder, created.
  std::string Dir(const std::string& name) {
    std::string path = temp_.File(name);
    fs::create_directories(path);
    return path;
  }
  // A portable folder (writable, no uninstaller) and an installed one.
  std::string Portable(const std::string& name) { return Dir(name); }
  // The uninstaller file is what marks a folder as installed. Its presence is enough; the tests
  // write nothing into it.
  std::string Installed(const std::string& name) {
    std::string folder = Dir(name);
    WriteText(folder + "/unins000.exe", "");
    return folder;
  }
  // Built from the temporary folder and not from the variable, so the expected path stays put when
  // a test changes ProgramData.
  std::string DataRoot() { return temp_.File("pd") + "/Vexo Software"; }

  // Members are destroyed in reverse order, so env_ goes before temp_, the folder its variables
  // point into.
  testing::TempDir temp_;
  testing::ScopedEnv env_;
};

TEST_F(AppDataFolderTest, ExecutableNames) {
  SetRunningExecutableForTesting("/opt/Trelvik/Trelvik");
  // A bare file name is completed with the working folder, so the expected value has to be taken
  // at run time.
  std::string cwd = fs::current_path().string();
  struct Case {
    std::string exe, full, folder, base;
  } cases[] = {
      {"", "/opt/Trelvik/Trelvik", "/opt/Trelvik", "Trelvik"},
      {"/opt/Kalvena/Kalvena.exe", "/opt/Kalvena/Kalvena.exe", "/opt/Kalvena", "Kalvena"},
      {"/opt/x/../Kalvena/Kalvena.exe", "/opt/Kalvena/Kalvena.exe", "/opt/Kalvena", "Kalvena"},
      {"Kalvena.exe", cwd + "/Kalvena.exe", cwd, "Kalvena"},
  };
  // The three functions share one normalised path: "x/../" is folded away, the folder has no
  // trailing delimiter and the base name loses its extension.
  for (const Case& c : cases) {
    EXPECT_EQ(ExeFileNameOf(c.exe), c.full) << c.exe;
    EXPECT_EQ(ExeDirectoryOf(c.exe), c.folder) << c.exe;
    EXPECT_EQ(ExeBaseNameOf(c.exe), c.base) << c.exe;
  }
  // Unlike ExeDirectoryOf, this one ends the path with a delimiter, which keeps prefix comparisons
  // to whole folder names.
  EXPECT_EQ(NormalizeDirectory("/opt/./Kalvena"), "/opt/Kalvena/");
}

TEST_F(AppDataFolderTest, CommonDataRootFallsBackToTheTemporaryFolder) {
  EXPECT_EQ(CommonDataRoot(), DataRoot());
  // The last folder is named after the executable's base name, not after the folder it is
  // installed in.
  EXPECT_EQ(AppDataDirectoryOf("/opt/Kalvena/Kalvena.exe"), DataRoot() + "/Kalvena");
  env_.Unset("ProgramData");
  EXPECT_EQ(CommonDataRoot(), temp_.File("tmp") + "/Vexo Software");
}

TEST_F(AppDataFolderTest, UnderProgramFiles) {
  // Each row sets one variable, so each of the three has to work alone. The comparison ignores
  // case, also for Polish letters, accepts the root itself, and treats a blank folder or a blank
  // variable as no match.
  struct Case {
    const char* variable;
    std::string value, folder;
    bool under;
  } cases[] = {
      {"ProgramFiles", "/opt/Program Files", "/opt/Program Files/Kalvena", true},
      {"ProgramW6432", "/opt/Program Files", "/opt/program files/Kalvena/", true},
      {"ProgramFiles(x86)", "/opt/Program Files (x86)/", "/opt/Program Files (x86)/Vexo/K", true},
      {"ProgramFiles", "/opt/Program Files", "/opt/Program Files", true},
      {"ProgramFiles", "/opt/Pliki programów", "/opt/PLIKI PROGRAMÓW/Kalvena", true},
      // Whole folder names only: the trailing delimiter is compared too.
      {"ProgramFiles(x86)", "/opt/Program Files", "/opt/Program Files Extra/Kalvena", false},
      {"ProgramFiles", "/opt/Program Files", "/srv/Kalvena", false},
      {"ProgramFiles", "/opt/Program Files", "   ", false},
      {"ProgramFiles", "   ", "/opt/Kalvena", false},
  };
  for (const Case& c : cases) {
    // Scoped to one pass of the loop, so a row's variable is gone before the next. The check after
    // the loop depends on it: a leftover root would make that folder match.
    testing::ScopedEnv env;
    env.Set(c.variable, c.value);
    EXPECT_EQ(IsUnderProgramFiles(c.folder), c.under) << c.variable << " " << c.folder;
  }
  EXPECT_FALSE(IsUnderProgramFiles("/opt/Program Files/Kalvena"));  // no variable set
}

TEST_F(AppDataFolderTest, WritableFolderProbeLeavesNothing) {
  std::string folder = Dir("portable");
  EXPECT_TRUE(IsDirectoryWritable(folder));
  // Finding out whether a folder is writable must not leave a probe file in the user's folder.
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(IsDirectoryWritable(temp_.File("missing")));
  EXPECT_FALSE(IsDirectoryWritable("  "));
  EXPECT_FALSE(IsDirectoryWritable("/proc"));  // exists, takes no new files
  // Root is not held back by permission bits, so the locked folder would still count as writable
  // and the checks would fail.
  if (::geteuid() != 0) {
    std::string locked = Dir("locked");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(IsDirectoryWritable(locked));
    // The folder has no uninstaller and is not under Program Files, so the missing write
    // permission alone decides.
    EXPECT_TRUE(ShouldUseDataDirectory(locked));
    fs::permissions(locked, fs::perms::owner_all);
  }
}

TEST_F(AppDataFolderTest, WhichFoldersUseTheDataFolder) {
  env_.Set("ProgramFiles", temp_.File("Program Files"));
  // An uninstaller, a place under Program Files or a lack of write access each lead to the data
  // folder. A missing folder is not writable either, yet it is judged by location alone, so
  // "missing elsewhere" must differ from "exists, not writable".
  struct Case {
    const char* what;
    std::string folder;
    bool uses;
  } cases[] = {
      {"portable copy", Portable("portable"), false},
      {"installed copy, writable", Installed("installed"), true},
      {"under Program Files", Dir("Program Files/Kalvena"), true},
      {"missing, under Program Files", temp_.File("Program Files/None"), true},
      {"missing elsewhere", temp_.File("none"), false},
      {"exists, not writable", "/proc", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ShouldUseDataDirectory(c.folder), c.uses) << c.what;
}

TEST_F(AppDataFolderTest, DecisionForTheRunningExecutableIsCached) {
  std::string portable = Portable("server");
  std::string installed = Installed("installed");
  SetRunningExecutableForTesting(portable + "/Trelvik");
  // The first call decides and stores the answer, so the next one returns false although its
  // folder holds an uninstaller.
  EXPECT_FALSE(UsesDataDirectory("", portable));
  EXPECT_FALSE(UsesDataDirectory("", installed));  // decided already
  EXPECT_EQ(DataDirectory(""), portable);
  // Another executable is decided on every call.
  EXPECT_TRUE(UsesDataDirectory(installed + "/Kalvena.exe", installed));
  EXPECT_EQ(DataDirectory(installed + "/Kalvena.exe"), DataRoot() + "/Kalvena");

  // After the reset the folders are asked in the opposite order. The installed one now decides,
  // and its true sticks for the portable one.
  ResetDataDirectoryDecisionForTesting();
  EXPECT_TRUE(UsesDataDirectory("", installed));
  EXPECT_TRUE(UsesDataDirectory("", portable));
}

TEST_F(AppDataFolderTest, ResolveDataFileCopiesALegacyFileOnce) {
  std::string installed = Installed("installed");
  std::string exe = installed + "/Kalvena.exe";
  std::string target = DataRoot() + "/Kalvena/Kalvena_Polaczenia.dat";
  WriteText(installed + "/Kalvena_Polaczenia.dat", "stary");
  // Sets the mode explicitly, since the umask could already have narrowed it. Only a source
  // readable by others shows that the copy is restricted to 0600.
  ASSERT_EQ(::chmod((installed + "/Kalvena_Polaczenia.dat").c_str(), 0644), 0);

  EXPECT_EQ(ResolveDataFile("Kalvena_Polaczenia.dat", exe), target);
  EXPECT_EQ(ReadText(target), "stary");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // the password in it is the owner's alone
  // Changes the old file after the copy. If the next call copied again, the target would read
  // "zmieniony" and newer data there would be lost.
  WriteText(installed + "/Kalvena_Polaczenia.dat", "zmieniony");
  EXPECT_EQ(ResolveDataFile("Kalvena_Polaczenia.dat", exe), target);
  EXPECT_EQ(ReadText(target), "stary");                                     // not copied again
  EXPECT_EQ(ReadText(installed + "/Kalvena_Polaczenia.dat"), "zmieniony");  // legacy stays
  // With no old file to copy, the path in the data folder is still returned, ready for a first
  // write.
  EXPECT_EQ(ResolveDataFile("Inny.dat", exe), DataRoot() + "/Kalvena/Inny.dat");
}

TEST_F(AppDataFolderTest, ResolveDataFileFallsBack) {
  std::string portable = Portable("portable");
  // The file does not exist yet; a portable copy gets the path beside its executable all the same.
  EXPECT_EQ(ResolveDataFile("a.dat", portable + "/Kalvena.exe"), portable + "/a.dat");

  // The data root cannot be created: the copy fails and the legacy file serves.
  std::string installed = Installed("installed");
  WriteText(installed + "/a.dat", "x");
  env_.Set("ProgramData", "/proc/nowhere");
  EXPECT_EQ(ResolveDataFile("a.dat", installed + "/Kalvena.exe"), installed + "/a.dat");
}

TEST_F(AppDataFolderTest, FindExistingDataFile) {
  std::string installed = Installed("installed");
  std::string portable = Portable("portable");
  // The executables here are called installed.exe and portable.exe, hence these folder names under
  // the data root.
  std::string installedData = DataRoot() + "/installed/a.dat";
  std::string portableData = DataRoot() + "/portable/a.dat";
  // An installed copy prefers the data folder and falls back to the old file. A portable copy
  // looks only beside its executable, even when the data folder has a match.
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> files;
    std::string found;
  } cases[] = {
      {"installed, both",
       installed + "/installed.exe",
       {installedData, installed + "/a.dat"},
       installedData},
      {"installed, legacy only",
       installed + "/installed.exe",
       {installed + "/a.dat"},
       installed + "/a.dat"},
      {"portable ignores the data folder", portable + "/portable.exe", {portableData}, ""},
      {"portable",
       portable + "/portable.exe",
       {portableData, portable + "/a.dat"},
       portable + "/a.dat"},
      {"nothing", installed + "/installed.exe", {}, ""},
  };
  for (const Case& c : cases) {
    for (const std::string& file : c.files) WriteText(file, "x");
    EXPECT_EQ(FindExistingDataFile("a.dat", c.exe), c.found) << c.what;
    // Without this the data file of the first row would still be there and would win in the
    // "legacy only" row.
    for (const std::string& file : c.files) fs::remove(file);
  }
}

TEST_F(AppDataFolderTest, JoiningRefusesInvalidNames) {
  // The length 6 is needed: built from the bare literal, the string would stop at the zero byte
  // and become the acceptable name "a".
  EXPECT_THROW(ResolveDataFile(std::string("a\0.dat", 6), "/opt/x/a.exe"), EArgumentException);
  EXPECT_THROW(FindExistingDataFile(std::string("a\0.dat", 6), "/opt/x/a.exe"), EArgumentException);
}

TEST(InnoSetup, UninstallKeyWithOrWithoutBraces) {
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A1B2-C3}_is1";
  EXPECT_EQ(InnoUninstallKey("A1B2-C3"), key);
  EXPECT_EQ(InnoUninstallKey("{A1B2-C3}"), key);
  // Blanks are trimmed before the braces are looked at, so the key ends up with exactly one pair.
  EXPECT_EQ(InnoUninstallKey("  {A1B2-C3} "), key);
}

TEST(InnoSetup, InstallDirectoriesInSearchOrderWithoutDuplicates) {
  testing::ScopedRegistry registry;
  const std::string key = InnoUninstallKey("Kalvena");
  using R = TRegistryRoot;
  using V = TRegistryView;
  // The user's entry is stored first but expected last, so the result follows the search order and
  // not the order of writing.
  registry->SetText(R::rrCurrentUser, V::rv32Bit, key, "InstallLocation", "/home/u/Kalvena");
  registry->SetText(R::rrLocalMachine, V::rv32Bit, key, "Inno Setup: App Path", "/opt/Kalvena32");
  // Once trimmed, without its delimiter and with case ignored, this equals the InstallLocation of
  // the same key. The capitalised spelling survives, so InstallLocation is read first.
  registry->SetText(R::rrLocalMachine, V::rv64Bit, key, "Inno Setup: App Path", " /opt/kalvena/ ");
  registry->SetText(R::rrLocalMachine, V::rv64Bit, key, "InstallLocation", "/opt/Kalvena/");
  registry->SetText(R::rrLocalMachine, V::rv32Bit, key, "InstallLocation", "/opt/Kalvena");
  registry->SetText(R::rrCurrentUser, V::rv64Bit, key, "InstallLocation", "   ");
  registry->SetNonText(R::rrCurrentUser, V::rv64Bit, key, "Inno Setup: App Path");
  EXPECT_EQ(InnoInstallDirectories("{Kalvena}"),
            (std::vector<std::string>{"/opt/Kalvena", "/opt/Kalvena32", "/home/u/Kalvena"}));
  // Two roots, two views and two value names make 2 * 2 * 2 = 8 reads. The count is checked before
  // the next lookup adds its own.
  EXPECT_EQ(registry->Reads(), 8);
  EXPECT_TRUE(InnoInstallDirectories("Other").empty());
}

TEST(InnoSetup, RegistryFailuresFindNothing) {
  testing::ScopedRegistry registry;
  const std::string key = InnoUninstallKey("Kalvena");
  registry->SetText(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, key, "InstallLocation",
                    "/opt/Kalvena");
  registry->SetNonText(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, key, "Liczba");
  // Starts with text so that the checks below can tell a cleared result from an untouched one.
  std::string value = "x";
  EXPECT_TRUE(ReadRegistryString(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, key,
                                 "InstallLocation", value));
  EXPECT_EQ(value, "/opt/Kalvena");
  // A value that is not text counts as not found, and the output is emptied so the earlier path
  // cannot be taken for it.
  EXPECT_FALSE(ReadRegistryString(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, key,
                                  "Liczba", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(ReadRegistryString(TRegistryRoot::rrLocalMachine, TRegistryView::rv32Bit, key,
                                  "InstallLocation", value));
  // From here even the value that was read before fails. The folder search turns that into an
  // empty list and does not raise.
  registry->FailReads();
  EXPECT_FALSE(ReadRegistryString(TRegistryRoot::rrLocalMachine, TRegistryView::rv64Bit, key,
                                  "InstallLocation", value));
  EXPECT_TRUE(InnoInstallDirectories("Kalvena").empty());
}

// No in-memory registry is installed here, so the lookup runs against what the platform itself
// offers and must come back empty.
TEST(InnoSetup, NoRegistryOnThisPlatform) {
  EXPECT_TRUE(InnoInstallDirectories("Kalvena").empty());
}

}  // namespace
}  // namespace trelvik
