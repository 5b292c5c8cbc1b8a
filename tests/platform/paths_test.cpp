/*
 * Checks the path helpers as text functions with fixed inputs and exact results. Splitting is
 * driven by a table, the trailing delimiter and joining cases are single calls, and refusals are
 * caught by hand so that their Polish message can be compared. The one expected value taken from
 * the running process is the current folder in the expansion test.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/argument_error.h"

namespace trelvik {
namespace {

TEST(Paths, SplitsPaths) {
  // Only the last extension goes, so "c.tar.gz" gives "c.tar", and the dot in the folder "a.b"
  // plays no part.
  struct Case {
    std::string path, name, dir, base;
  } cases[] = {
      {"/opt/Kalvena/Kalvena.exe", "Kalvena.exe", "/opt/Kalvena", "Kalvena"},
      {"/opt/Trelvik/Trelvik", "Trelvik", "/opt/Trelvik", "Trelvik"},
      {"/Kalvena.exe", "Kalvena.exe", "/", "Kalvena"},
      {"Kalvena.exe", "Kalvena.exe", "", "Kalvena"},
      {"/opt/a.b/c.tar.gz", "c.tar.gz", "/opt/a.b", "c.tar"},
      {"/opt/dir/", "", "/opt/dir", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(FileNameWithoutExtension(c.path), c.base) << c.path;
  }
}

TEST(Paths, TrailingDelimiters) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/x"), "/opt/x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/x//"), "/opt/x/");
  // An empty path stays empty instead of turning into the root "/".
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/opt/x//"), "/opt/x");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(Paths, ExpandsAgainstTheCurrentFolder) {
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(ExpandFileName("a/./b/../c.dat"), cwd + "/a/c.dat");
  EXPECT_EQ(ExpandFileName("/opt//x/../y/"), "/opt/y");
  EXPECT_EQ(ExpandFileName(""), "");
}

TEST(Paths, CombineRefusesInvalidCharacters) {
  EXPECT_EQ(CombinePath("/opt/x", "a.dat"), "/opt/x/a.dat");
  EXPECT_EQ(CombinePath("/opt/x/", "a.dat"), "/opt/x/a.dat");
  EXPECT_EQ(CombinePath("", "a.dat"), "a.dat");
  // An absolute second part replaces the folder.
  EXPECT_EQ(CombinePath("/opt/x", "/etc/a.dat"), "/etc/a.dat");
  // The explicit lengths keep the embedded NUL, where a plain literal would end.
  for (auto [folder, name] : {std::pair<std::string, std::string>{std::string("/op\0t", 5), "a"},
                              {"/opt", std::string("a\0b", 3)}}) {
    try {
      CombinePath(folder, name);
      ADD_FAILURE() << "no error";
    } catch (const EArgumentException& e) {
      EXPECT_STREQ(e.what(), "Nieprawidłowe znaki w ścieżce.");
    }
  }
}

}  // namespace
}  // namespace trelvik
