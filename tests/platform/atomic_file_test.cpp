/*
 * Exercises ReplaceFileAtomically on real files: the new content goes to a sibling named with
 * ".tmp", which is then renamed over the target. The tests stop that sequence at different points
 * and check that the target holds either its old or its new content, whole. A refused rename is
 * reported by a false result and an error code, while a temporary file that cannot be written
 * raises EFileError. The last test covers the mode and owner of the result.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/file_system.h"
#include "support/killed_writer.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::TempDir;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

TEST(AtomicFile, CreatesAndReplacesWithoutLeftovers) {
  TempDir dir;
  std::string target = dir.File("a.dat");
  // Starts at -1 so that the 0 expected below proves a successful call sets it.
  int code = -1;
  ASSERT_TRUE(ReplaceFileAtomically(target, Bytes("first"), code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(ReplaceFileAtomically(target, Bytes("second, longer"), code));
  // Shorter than the content it replaces, so a leftover tail of the old text would show.
  ASSERT_TRUE(ReplaceFileAtomically(target, Bytes("3"), code));
  EXPECT_EQ(ReadText(target), "3");
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
}

TEST(AtomicFile, FailedRenameKeepsTargetAndRemovesTemporary) {
  TempDir dir;
  // A folder that is not empty cannot be replaced by a file.
  std::string target = dir.File("busy");
  std::filesystem::create_directories(target + "/inside");
  int code = 0;
  EXPECT_FALSE(ReplaceFileAtomically(target, Bytes("new"), code));
  EXPECT_EQ(code, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
}

TEST(AtomicFile, UnwritableTemporaryRaisesAndKeepsTarget) {
  TempDir dir;
  std::string target = dir.File("a.dat");
  std::ofstream(target) << "old";
  // A folder in the temporary file's place makes opening it for writing fail with EISDIR, before
  // the target is touched.
  std::filesystem::create_directory(target + ".tmp");
  int code = 0;
  try {
    ReplaceFileAtomically(target, Bytes("new"), code);
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Nie można zapisać pliku \"" + target + ".tmp\": " + SystemErrorMessage(EISDIR));
  }
  EXPECT_EQ(ReadText(target), "old");
}

TEST(AtomicFile, WriterKilledBeforeRenameLeavesOldFileWhole) {
  TempDir dir;
  std::string target = dir.File("a.dat");
  std::string old(100000, 'o');
  int code = 0;
  ASSERT_TRUE(ReplaceFileAtomically(target, Bytes(old), code));

  // Length and letter both differ from the old content, so a partial or mixed file could match
  // neither string.
  std::string next(300000, 'n');
  ASSERT_TRUE(
      testing::KillWriterBeforeReplace([&] { ReplaceFileAtomically(target, Bytes(next), code); }));
  EXPECT_EQ(ReadText(target), old);
  // The dead writer's complete temporary file is simply overwritten later.
  EXPECT_EQ(ReadText(target + ".tmp"), next);
  ASSERT_TRUE(ReplaceFileAtomically(target, Bytes("after"), code));
  EXPECT_EQ(ReadText(target), "after");
  EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type. If stat failed,
  // the zeroed structure gives 0.
  return st.st_mode & 07777;
}

TEST(AtomicFile, NewFileIsTheOwnersAloneAndAReplacedOneKeepsModeAndOwner) {
  testing::TempDir dir;
  const std::string target = dir.File("sekret.dat");
  int code = 0;
  ASSERT_TRUE(ReplaceFileAtomically(target, Bytes("a"), code));
  EXPECT_EQ(ModeOf(target), 0600u);

  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Only a privileged process may give a file to another user, so the ownership part is skipped
  // otherwise.
  const bool privileged = ::geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
  }
  // A stale temporary file with a wide mode must not lend it to the result.
  std::ofstream(target + ".tmp") << "stale";
  // Set explicitly because the umask limits the mode ofstream creates the file with.
  ASSERT_EQ(::chmod((target + ".tmp").c_str(), 0666), 0);
  ASSERT_TRUE(ReplaceFileAtomically(target, Bytes("b"), code));
  EXPECT_EQ(ReadText(target), "b");
  EXPECT_EQ(ModeOf(target), 0640u);
  if (privileged) {
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

}  // namespace
}  // namespace trelvik
