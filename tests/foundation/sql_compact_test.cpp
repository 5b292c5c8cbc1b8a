/*
 * Tests how the SQL Server Compact runtime is found, how connection options ask for it, and how
 * its use is refused where it cannot be loaded. The search tests build a nine-level folder tree,
 * lay runtime folders at chosen heights and compare the path found. The other tests run on a
 * system without the runtime, so they pin the exact error texts and check that a refusal leaves no
 * file or folder behind.
 */
#include "foundation/sql_compact.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces earlier content. The stream is a temporary, closed
// at the end of the statement, so the text is on disk before the caller goes on.
void Touch(const fs::path& file, const std::string& content = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << content;
}

// Lays a runtime folder with the chosen files.
void MakeRuntime(const fs::path& dir, bool manifest = true, bool dll = true) {
  fs::create_directories(dir);
  if (manifest) Touch(dir / kSqlCompactManifest);
  if (dll) Touch(dir / kSqlCompactProviderDll);
}

// The layout sought in the executable's folder and its ancestors; the default folder has no "Base"
// part.
fs::path BaseRuntime(const fs::path& folder) { return folder / "Base" / "SQLCompact" / "amd64"; }

class SqlCompactSearchTest : public ::testing::Test {
 protected:
  // <temp>/l1/l2/.../l9 plays the executable's folder.
  void SetUp() override {
    // Nine levels keep even Ancestor(8), which is l1, inside the temporary folder, so the limit of
    // the search can be tested from both sides.
    exeDir_ = dir_.Path();
    for (int i = 1; i <= 9; ++i) exeDir_ /= "l" + std::to_string(i);
    fs::create_directories(exeDir_);
  }
  // The ancestor `levels` folders above the executable's folder.
  fs::path Ancestor(int levels) const {
    // Zero levels gives the executable's own folder; 7 gives the one ending in l2.
    fs::path p = exeDir_;
    for (int i = 0; i < levels; ++i) p = p.parent_path();
    return p;
  }

  testing::TempDir dir_;
  fs::path exeDir_;
};

TEST_F(SqlCompactSearchTest, DefaultFolderComesFirst) {
  // Both places are complete, so only the order of the search decides.
  MakeRuntime(exeDir_ / "SQLCompact" / "amd64");
  MakeRuntime(BaseRuntime(exeDir_));
  EXPECT_EQ(DefaultSqlCompactRuntimeDir(exeDir_.string()),
            (exeDir_ / "SQLCompact" / "amd64").string());
  EXPECT_EQ(FindSqlCompactRuntimeDir(exeDir_.string()),
            DefaultSqlCompactRuntimeDir(exeDir_.string()));
}

TEST_F(SqlCompactSearchTest, FolderWithOneFileIsPassedOver) {
  // Each nearer folder lacks a different file, so both files are required, and an incomplete
  // folder does not end the search.
  MakeRuntime(exeDir_ / "SQLCompact" / "amd64", true, false);
  MakeRuntime(BaseRuntime(exeDir_), false, true);
  MakeRuntime(BaseRuntime(Ancestor(2)));
  EXPECT_FALSE(IsSqlCompactRuntimeDir((exeDir_ / "SQLCompact" / "amd64").string()));
  EXPECT_EQ(FindSqlCompactRuntimeDir(exeDir_.string()), BaseRuntime(Ancestor(2)).string());
}

TEST_F(SqlCompactSearchTest, WalksSevenAncestorsAndNoFurther) {
  // The eighth level is laid alone first. Once the seventh exists it is found before the eighth,
  // which could then no longer show that the search stops.
  MakeRuntime(BaseRuntime(Ancestor(8)));
  EXPECT_EQ(FindSqlCompactRuntimeDir(exeDir_.string()), "");
  MakeRuntime(BaseRuntime(Ancestor(7)));
  EXPECT_EQ(FindSqlCompactRuntimeDir(exeDir_.string()), BaseRuntime(Ancestor(7)).string());
}

TEST_F(SqlCompactSearchTest, TrailingSeparatorDoesNotCostALevel) {
  // In std::filesystem the parent of "l9/" is "l9", so a trailing separator could use up one step.
  // With the runtime on the last level searched, that lost step would miss it.
  MakeRuntime(BaseRuntime(Ancestor(7)));
  EXPECT_EQ(FindSqlCompactRuntimeDir(exeDir_.string() + "/"), BaseRuntime(Ancestor(7)).string());
}

TEST(SqlCompactTest, SearchStopsAtTheRoot) {
  EXPECT_FALSE(IsSqlCompactRuntimeDir(""));
  // The parent of the root is the root itself, so the walk needs an end of its own here.
  EXPECT_EQ(FindSqlCompactRuntimeDir("/"), "");
}

TEST(SqlCompactTest, RuntimeIsNeverAvailableHere) {
  EXPECT_FALSE(IsSqlCompactProviderRegistered());
  EXPECT_FALSE(IsSqlCompactAvailable());
  std::string error;
  EXPECT_FALSE(EnsureSqlCompactRuntime(error));
  EXPECT_EQ(error,
            "Brak bibliotek SQL Server Compact 4.0 (katalog SQLCompact/amd64 obok programu) i SQL "
            "Server Compact nie jest zainstalowany.");
  // A second call fails the same way: nothing half-made is left behind.
  std::string again;
  EXPECT_FALSE(EnsureSqlCompactRuntime(again));
  EXPECT_EQ(again, error);
}

TEST(SqlCompactTest, ActivationContextCannotBeMade) {
  testing::TempDir dir;
  // The folder is complete, so the failure comes from the system and not from a missing file.
  MakeRuntime(dir.Path());
  // Old text shows that the error is replaced, not appended to.
  std::string error = "stary";
  EXPECT_FALSE(PrepareSqlCompactActivationContext(dir.Path().string(), error));
  EXPECT_EQ(error, "Nie można przygotować bibliotek SQL Server Compact (" +
                       (dir.Path() / kSqlCompactManifest).string() +
                       "): ten system nie obsługuje kontekstów aktywacji bibliotek Windows");
}

TEST(SqlCompactTest, CreateDatabaseRefusesWithReason) {
  testing::TempDir dir;
  std::string existing = dir.File("jest.sdf");
  Touch(existing, "zawartość");
  // Its parent folder does not exist either, so the last check can tell whether a refused creation
  // made it.
  std::string missing = dir.File("nowy/baza.sdf");
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {"", "Podaj plik bazy danych SQL Server Compact."},
      {"  \t", "Podaj plik bazy danych SQL Server Compact."},
      {existing, "Plik bazy danych " + existing + " już istnieje."},
      {missing,
       "Brak bibliotek SQL Server Compact 4.0 (katalog SQLCompact/amd64 obok programu) i SQL "
       "Server Compact nie jest zainstalowany."},
  };
  // The existing file is reported although the runtime is missing too, so the file is checked
  // before the runtime.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(CreateSqlCompactDatabase(c.file, error, kSqlCompactPolishLocaleId)) << c.file;
    EXPECT_EQ(error, c.error);
  }
  // Read back to prove that the refusal neither emptied nor replaced the file.
  std::ifstream in(existing);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "zawartość");
  EXPECT_FALSE(fs::exists(dir.Path() / "nowy"));
}

TEST(SqlCompactTest, OptionsSelectCompactProvider) {
  // The option counts under either name, with or without the "SQL Server." prefix, and prCompact
  // under one of them is enough even if the other says prOleDb. Case and surrounding spaces are
  // ignored, but the whole value must match.
  struct Case {
    std::vector<std::string> options;
    bool compact;
  } cases[] = {
      {{}, false},
      {{"SQL Server.Provider=prCompact"}, true},
      {{"Provider= PRCOMPACT  "}, true},
      {{"provider=prcompact"}, true},
      {{"SQL Server.Provider=prOleDb"}, false},
      {{"SQL Server.Provider=prOleDb", "Provider=prCompact"}, true},
      {{"SQL Server.Provider=prCompact", "Provider=prOleDb"}, true},
      {{"SQLite.Provider=prCompact"}, false},  // another provider's option
      {{"Provider=prCompactX"}, false},
      {{"Provider=prOleDb", "Provider=prCompact"}, false},  // the first line of a name counts
  };
  for (const Case& c : cases) {
    std::string text;
    for (const auto& o : c.options) text += o + "|";
    EXPECT_EQ(IsSqlCompactOptions(c.options), c.compact) << text;
  }
}

TEST(SqlCompactTest, CreationIsAskedByForceCreateOption) {
  // Only the word "true" asks for creation, in any case and with spaces around it; "1" does not. A
  // False under the prefixed name does not cancel a True under the bare one.
  struct Case {
    std::vector<std::string> options;
    bool asked;
  } cases[] = {
      {{}, false},
      {{"SQL Server.ForceCreateDatabase=True"}, true},
      {{"ForceCreateDatabase= true "}, true},
      {{"SQL Server.ForceCreateDatabase=False", "ForceCreateDatabase=True"}, true},
      {{"SQL Server.ForceCreateDatabase=1"}, false},
      {{"SQL Server.ForceCreateDatabase=False"}, false},
  };
  for (const Case& c : cases) {
    // The label for a failed case; the first case has no options, so element 0 must not be read
    // there.
    EXPECT_EQ(IsSqlCompactCreateRequested(c.options), c.asked)
        << (c.options.empty() ? "" : c.options[0]);
  }
}

TEST(SqlCompactTest, DatabaseFileNeedsNameAndRuntime) {
  testing::TempDir dir;
  std::string error;
  EXPECT_FALSE(PrepareSqlCompactDatabaseFile(" ", {}, error));
  EXPECT_EQ(error, "Podaj plik bazy danych SQL Server Compact (.sdf).");
  // The option asks for creation, yet without the runtime the call fails and must not leave an
  // empty file.
  EXPECT_FALSE(PrepareSqlCompactDatabaseFile(dir.File("a.sdf"),
                                             {"SQL Server.ForceCreateDatabase=True"}, error));
  EXPECT_EQ(error,
            "Brak bibliotek SQL Server Compact 4.0 (katalog SQLCompact/amd64 obok programu) i SQL "
            "Server Compact nie jest zainstalowany.");
  EXPECT_FALSE(fs::exists(dir.File("a.sdf")));
}

}  // namespace
}  // namespace trelvik
