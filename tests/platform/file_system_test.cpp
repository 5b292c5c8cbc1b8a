/*
 * Exercises the file helpers against real files, each test in a TempDir of its own. WriteText and
 * ReadText set up and read back contents, EntryCount shows whether stray files were left behind,
 * and ModeOf reads permission bits. Besides results, the tests pin what must not happen: an
 * existing file replaced, a folder's mode changed, or a copy readable by others. Failures come
 * back as false from the probing helpers and as EFileError from reading and copying.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::TempDir;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

size_t EntryCount(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(FileSystem, ExistenceTellsFilesFromFolders) {
  TempDir dir;
  WriteText(dir.File("a.txt"), "x");
  EXPECT_TRUE(FileExists(dir.File("a.txt")));
  EXPECT_FALSE(FileExists(dir.Path().string()));
  EXPECT_FALSE(FileExists(dir.File("missing")));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(dir.Path().string()));
  EXPECT_FALSE(DirectoryExists(dir.File("a.txt")));
}

TEST(FileSystem, ForceDirectoriesCreatesParents) {
  TempDir dir;
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c")));
  EXPECT_TRUE(DirectoryExists(dir.File("a/b/c")));
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c")));
  WriteText(dir.File("file"), "x");
  // A plain file stands where a parent folder is needed, so this fails with false and doesn't
  // raise.
  EXPECT_FALSE(ForceDirectories(dir.File("file/sub")));
}

// The permission bits without the file type, or 0 when the path can't be read, which matches none
// of the modes expected below.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A data folder is its owner's alone and the folders made above it are open
// to read, whatever the umask; folders that exist keep their modes.
TEST(FileSystem, ADataFolderIsTheOwnersAloneItsNewParentsReadableByAll) {
  // The loop variable hides the function of the same name, hence ::umask in the body. Under 077 a
  // plain mkdir with 0755 would leave 0700, and under 0 one with 0777 would leave the folder open
  // to everyone, so the modes expected can't be left to the umask.
  for (mode_t umask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(umask);
    TempDir dir;
    ::mkdir(dir.File("pd").c_str(), 0750);
    const mode_t saved = ::umask(umask);
    const bool made = ForceDataDirectories(dir.File("pd/Vexo Software/Trelvik"));
    ::umask(saved);
    // Comes after the umask is restored, because a failed ASSERT returns at once and would leave
    // the changed umask to the rest of the process.
    ASSERT_TRUE(made);
    EXPECT_EQ(ModeOf(dir.File("pd/Vexo Software/Trelvik")), 0700u);
    EXPECT_EQ(ModeOf(dir.File("pd/Vexo Software")), 0755u);
    EXPECT_EQ(ModeOf(dir.File("pd")), 0750u);
    // Made again, nothing changes; a folder that exists keeps its mode.
    ::chmod(dir.File("pd/Vexo Software/Trelvik").c_str(), 0770);
    // The trailing slash must not count as one more folder level.
    EXPECT_TRUE(ForceDataDirectories(dir.File("pd/Vexo Software/Trelvik/")));
    EXPECT_EQ(ModeOf(dir.File("pd/Vexo Software/Trelvik")), 0770u);
  }
}

TEST(FileSystem, ReadFileBytesNamesTheFileWhenMissing) {
  TempDir dir;
  // The length is given because the text starts with a zero byte; as a C string it would be empty.
  WriteText(dir.File("a.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(ReadFileBytes(dir.File("a.bin")), (std::vector<uint8_t>{0, 1, 2}));
  try {
    ReadFileBytes(dir.File("missing"));
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Nie można otworzyć pliku \"" + dir.File("missing") +
                                         "\": " + SystemErrorMessage(ENOENT));
  }
}

TEST(FileSystem, ProbeFileIsExclusiveAndLeavesNothing) {
  TempDir dir;
  EXPECT_TRUE(TryCreateAndRemoveFile(dir.File("probe.tmp")));
  EXPECT_EQ(EntryCount(dir.Path()), 0u);
  WriteText(dir.File("taken.tmp"), "keep");
  // A name already taken makes the probe fail, and the file there is neither emptied nor removed.
  EXPECT_FALSE(TryCreateAndRemoveFile(dir.File("taken.tmp")));
  EXPECT_EQ(ReadText(dir.File("taken.tmp")), "keep");
  // Nothing can be created there, not even by root.
  EXPECT_FALSE(TryCreateAndRemoveFile("/proc/probe.tmp"));
}

TEST(FileSystem, CopyNeverReplaces) {
  TempDir dir;
  WriteText(dir.File("src"), "new");
  CopyFileNoReplace(dir.File("src"), dir.File("dst"));
  EXPECT_EQ(ReadText(dir.File("dst")), "new");
  EXPECT_EQ(ReadText(dir.File("src")), "new");

  WriteText(dir.File("src"), "newer");
  EXPECT_THROW(CopyFileNoReplace(dir.File("src"), dir.File("dst")), EFileError);
  EXPECT_EQ(ReadText(dir.File("dst")), "new");
  EXPECT_THROW(CopyFileNoReplace(dir.File("missing"), dir.File("other")), EFileError);
  EXPECT_FALSE(FileExists(dir.File("other")));
  // Only src and dst remain, after one copy refused for its target and one for its missing source.
  EXPECT_EQ(EntryCount(dir.Path()), 2u);  // no temporary copies left
}

TEST(FileSystem, CopyIsTheOwnersAloneWhateverTheSourceAndUmask) {
  TempDir dir;
  WriteText(dir.File("src"), "haslo");
  // Set by chmod, which the umask doesn't touch. With the umask at 0 as well, a copy that took
  // over the source's mode would end as 0666, not 0600.
  ASSERT_EQ(::chmod(dir.File("src").c_str(), 0666), 0);
  const mode_t previous = ::umask(0);
  CopyFileNoReplace(dir.File("src"), dir.File("dst"));
  ::umask(previous);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(FileSystem, FolderHasMatchIgnoresCase) {
  struct Case {
    const char* file;
    bool match;
  } cases[] = {
      {"unins000.exe", true},   {"UNINS001.EXE", true},   {"unins.exe", true},
      {"uninstall.txt", false}, {"xunins000.exe", false}, {"unins000.exe.bak", false},
  };
  for (const Case& c : cases) {
    // A folder for each case, so a file from an earlier one can't match. The star may stand for
    // nothing, as in unins.exe, and the pattern must cover the whole name.
    TempDir dir;
    WriteText(dir.File(c.file), "");
    EXPECT_EQ(FolderHasMatch(dir.Path().string(), "unins*.exe"), c.match) << c.file;
  }
  EXPECT_FALSE(FolderHasMatch("/no/such/folder", "*"));
}

TEST(FileSystem, DeleteFile) {
  TempDir dir;
  WriteText(dir.File("a"), "x");
  EXPECT_TRUE(TryDeleteFile(dir.File("a")));
  EXPECT_FALSE(FileExists(dir.File("a")));
  // A file already gone counts as deleted.
  EXPECT_TRUE(TryDeleteFile(dir.File("a")));
}

}  // namespace
}  // namespace trelvik
