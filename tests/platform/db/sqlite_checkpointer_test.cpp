// The WAL written back into the database file on a thread of its own: the
// committing connection never waits for it unless the WAL outgrows the
// thread, nothing committed is lost through restarts of the WAL and a close
// at any moment, and a file locked for one connection keeps SQLite's own
// checkpoint. The WAL's progress is read from its shared-memory file (the
// WAL index header: frames in the WAL, frames written back).
#include "platform/db/sqlite_checkpointer.h"

#include "platform/db/change_watch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "db_test_util.h"
#include "raw_sqlite_connection.h"
#include "platform/db/sqlite_wal_writes.h"
#include "support/temp_dir.h"
#include "support/unix_write_hook.h"

namespace trelvik {
namespace {

using testing::OpenSqlite;
using testing::Scalar;
using testing::TempDir;

// Frames in the WAL and frames of it written back into the database file,
// as the WAL index header in the shared memory says (native byte order).
struct TWalState {
  uint32_t Frames = 0;
  uint32_t WrittenBack = 0;
};

TWalState ReadWalState(const std::string& database) {
  std::ifstream shm(database + "-shm", std::ios::binary);
  char header[100] = {};
  shm.read(header, sizeof header);
  TWalState state;
  if (shm.gcount() == sizeof header) {
    std::memcpy(&state.Frames, header + 16, 4);
    std::memcpy(&state.WrittenBack, header + 96, 4);
  }
  return state;
}

// Until `done` holds; false when it never did (within a minute, far
// beyond any loaded machine's delay).
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A connection as the SQLite driver opens it: our VFS, WAL, synchronous
// FULL. `vfs` null: SQLite's default one, as another program has it.
class TRaw : public testing::TRawSqlite {
 public:
  explicit TRaw(const std::string& path, const char* vfs = WalBatchingVfsName())
      : TRawSqlite(path, vfs) {}
};

// Row `id` holds `bytes` bytes of a letter of its own, so that the file's
// contents can be checked whole after a reopen.
std::string InsertRow(int id, int bytes) {
  return "INSERT INTO t (id, v) VALUES (" + std::to_string(id) +
         ", CAST(printf('%.*c', " + std::to_string(bytes) + ", char(65 + " +
         std::to_string(id % 26) + ")) AS BLOB))";
}
constexpr const char* kBadRows =
    "SELECT COUNT(*) FROM t WHERE v <> CAST(printf('%.*c', length(v), char(65 + id % 26)) AS "
    "BLOB)";

// Holds the checkpointer's thread before its checkpoints until opened.
class TGate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

// Holds the checkpointer's thread inside its checkpoints, at their first
// write to the database file (the checkpoint lock taken, its last frame
// fixed), until the test lets them go: checkpoint n (counted by Started,
// the thread's BeforeCheckpoint) writes once Allow(n) was called. Writes of
// the test's own thread go through.
class TCheckpointWriteGate {
 public:
  explicit TCheckpointWriteGate(std::string fileName) : fileName_("/" + std::move(fileName)) {}

  void Started() {
    std::lock_guard lock(mutex_);
    ++started_;
  }
  void Allow(int checkpoints) {
    std::lock_guard lock(mutex_);
    allowed_ = checkpoints;
    changed_.notify_all();
  }
  // Whether checkpoint n came to be held (false after 60 s).
  bool WaitHeld(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ == n; });
  }

 private:
  testing::TWriteOutcome Decide(int fd) {
    if (std::this_thread::get_id() == owner_ ||
        !testing::TUnixWriteHook::PathOf(fd).ends_with(fileName_))
      return testing::TWriteOutcome::Write;
    std::unique_lock lock(mutex_);
    if (allowed_ < started_) {
      held_ = started_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(60), [&] { return allowed_ >= started_; });
    }
    return testing::TWriteOutcome::Write;
  }

  const std::string fileName_;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  int allowed_ = 0;
  int held_ = 0;
  testing::TUnixWriteHook hook_{[this](int fd) { return Decide(fd); }};
};

constexpr int kThreshold = 16;  // pages; a row of 12,000 bytes is 4 pages

class SqliteCheckpointerTest : public ::testing::Test {
 protected:
  SqliteCheckpointerTest() : path_(dir_.File("c.db")), db_(path_) {
    db_.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
  }
  TSqliteCheckpointOptions Options() {
    TSqliteCheckpointOptions options;
    options.Database = path_;
    options.Vfs = WalBatchingVfsName();
    options.ThresholdPages = kThreshold;
    options.TailPages = kThreshold;
    return options;
  }
  // Commits rows from `next_` on until the WAL holds at least `frames`.
  void CommitUntil(uint32_t frames) {
    while (ReadWalState(path_).Frames < frames) db_.Exec(InsertRow(next_++, 12000));
  }
  void CommitRows(int rows) {
    for (int i = 0; i < rows; ++i) db_.Exec(InsertRow(next_++, 12000));
  }
  void ExpectAllRowsAfterReopen() {
    EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
    TRaw again(path_, nullptr);
    EXPECT_EQ(again.Integer("SELECT COUNT(*) FROM t"), next_);
    EXPECT_EQ(again.Integer(kBadRows), 0);
    EXPECT_EQ(again.Text("PRAGMA integrity_check"), "ok");
  }

  TempDir dir_;
  std::string path_;
  TRaw db_;
  int next_ = 0;
};

TEST_F(SqliteCheckpointerTest, TheThreadWritesTheWalBackAfterTheCommitsPastTheThreshold) {
  TGate gate;
  auto options = Options();
  options.BeforeCheckpoint = [&gate] { gate.Pass(); };
  const auto before = SqliteCheckpointCounts();
  TSqliteCheckpointer checkpointer(db_.Db(), options);

  CommitUntil(kThreshold - 6);
  EXPECT_EQ(gate.Arrived(), 0);  // below the threshold nothing wakes
  CommitUntil(3 * kThreshold);
  ASSERT_TRUE(WaitFor([&] { return gate.Arrived() == 1; }));
  // The commits went on past the threshold without writing anything back.
  const TWalState held = ReadWalState(path_);
  EXPECT_GE(held.Frames, 3u * kThreshold);
  EXPECT_EQ(held.WrittenBack, 0u);

  gate.Open();
  // The WAL index says the frames are written back a moment before the
  // thread counts its checkpoint.
  ASSERT_TRUE(WaitFor([&] {
    return ReadWalState(path_).WrittenBack == held.Frames &&
           SqliteCheckpointCounts().Background > before.Background;
  }));
  EXPECT_EQ(SqliteCheckpointCounts().Inline, before.Inline);
  // Written back whole, the WAL starts again at the next commit.
  db_.Exec(InsertRow(next_++, 100));
  EXPECT_LT(ReadWalState(path_).Frames, held.Frames);

  checkpointer.Detach();
  db_.Close();
  ExpectAllRowsAfterReopen();
}

TEST_F(SqliteCheckpointerTest, EveryRowStaysThroughManyRestartsOfTheWal) {
  TSqliteCheckpointer checkpointer(db_.Db(), Options());
  TRaw other(path_, nullptr);  // another program reading as the rows come
  uint32_t previous = 0;
  uint32_t largest = 0;
  int restarts = 0;
  for (int round = 0; round < 300; ++round) {
    db_.Exec("BEGIN IMMEDIATE");
    for (int i = 0; i <= round % 3; ++i) db_.Exec(InsertRow(next_++, 500 + round * 97 % 9000));
    if (round % 7 == 0) db_.Exec("UPDATE t SET v = v WHERE id = " + std::to_string(round / 2));
    db_.Exec("COMMIT");
    if (round % 10 == 0) {
      EXPECT_EQ(other.Integer("SELECT COUNT(*) FROM t"), next_);
    }
    const uint32_t frames = ReadWalState(path_).Frames;
    if (frames < previous) ++restarts;
    previous = frames;
    largest = std::max(largest, frames);
  }
  EXPECT_GT(restarts, 1);
  // The inline limit plus one commit's pages at most.
  EXPECT_LT(largest, 10u * kThreshold + 40);
  EXPECT_EQ(other.Integer(kBadRows), 0);
  other.Close();
  checkpointer.Detach();
  db_.Close();
  ExpectAllRowsAfterReopen();
}

TEST_F(SqliteCheckpointerTest, UnderSteadyCommitsTheWalStartsAgainLongBeforeTheInlineLimit) {
  TSqliteCheckpointer checkpointer(db_.Db(), Options());
  const auto before = SqliteCheckpointCounts();
  uint32_t previous = 0;
  uint32_t largest = 0;
  int restarts = 0;
  for (int round = 0; round < 400; ++round) {
    db_.Exec(InsertRow(next_++, 12000));
    const uint32_t frames = ReadWalState(path_).Frames;
    // On a crowded machine the thread may not be scheduled for dozens of
    // commits; halfway to the inline limit the commits wait until the WAL
    // is written back whole (by the thread, or by the commit for what the
    // thread left), so that what is measured is the thread's write-back,
    // not the scheduler.
    if (frames >= 5 * kThreshold) {
      EXPECT_TRUE(WaitFor([&] { return ReadWalState(path_).WrittenBack >= frames; }));
    }
    if (frames < previous) ++restarts;
    previous = frames;
    largest = std::max(largest, frames);
  }
  EXPECT_GT(restarts, 5);
  EXPECT_LT(largest, 10u * kThreshold);
  EXPECT_EQ(SqliteCheckpointCounts().Inline, before.Inline);
  EXPECT_GT(SqliteCheckpointCounts().Background, before.Background);
  checkpointer.Detach();
  db_.Close();
  ExpectAllRowsAfterReopen();
}

TEST_F(SqliteCheckpointerTest, AWalTheThreadCannotWriteBackIsWrittenBackByTheCommit) {
  TGate gate;  // held shut: the thread never gets to its checkpoint
  auto options = Options();
  options.BeforeCheckpoint = [&gate] { gate.Pass(); };
  TSqliteCheckpointer checkpointer(db_.Db(), options);
  const auto before = SqliteCheckpointCounts();

  CommitUntil(10 * kThreshold - 8);
  ASSERT_TRUE(WaitFor([&] { return gate.Arrived() == 1; }));
  EXPECT_EQ(ReadWalState(path_).WrittenBack, 0u);
  EXPECT_EQ(SqliteCheckpointCounts().Inline, before.Inline);

  // The commit that takes the WAL to ten times the threshold writes it back.
  CommitUntil(10 * kThreshold);
  const TWalState full = ReadWalState(path_);
  EXPECT_EQ(full.WrittenBack, full.Frames);
  EXPECT_EQ(SqliteCheckpointCounts().Inline, before.Inline + 1);
  EXPECT_EQ(SqliteCheckpointCounts().Background, before.Background);
  db_.Exec(InsertRow(next_++, 100));
  EXPECT_LT(ReadWalState(path_).Frames, static_cast<uint32_t>(kThreshold));

  gate.Open();
  checkpointer.Detach();
  db_.Close();
  ExpectAllRowsAfterReopen();
}

// A commit that finds only a few frames left while the thread is inside a
// checkpoint, which leaves that commit's frames out, cannot write them back
// itself (busy): the thread goes once more, so they are written back
// although no other commit follows.
TEST_F(SqliteCheckpointerTest, TheLastFramesAreWrittenBackWhenTheirCommitFoundTheThreadBusy) {
  TCheckpointWriteGate gate("c.db");
  auto options = Options();
  options.BeforeCheckpoint = [&gate] { gate.Started(); };
  TSqliteCheckpointer checkpointer(db_.Db(), options);
  const auto before = SqliteCheckpointCounts();

  // The first checkpoint is held inside; a commit meanwhile wakes the thread
  // again, so when it is let go the second begins at once and is held.
  CommitUntil(kThreshold);
  ASSERT_TRUE(gate.WaitHeld(1));
  CommitRows(1);
  gate.Allow(1);
  ASSERT_TRUE(gate.WaitHeld(2));
  const uint32_t firstWrittenBack = ReadWalState(path_).WrittenBack;
  EXPECT_GT(firstWrittenBack, 0u);

  // Few frames past what the first wrote back: the commit tries them itself
  // and finds the second checkpoint under way.
  CommitRows(1);
  EXPECT_LE(ReadWalState(path_).Frames - firstWrittenBack, static_cast<uint32_t>(kThreshold));
  EXPECT_EQ(SqliteCheckpointCounts().Tail, before.Tail + 1);

  gate.Allow(1000);
  EXPECT_TRUE(WaitFor([&] {
    const TWalState now = ReadWalState(path_);
    return now.WrittenBack == now.Frames;
  }));
  EXPECT_EQ(SqliteCheckpointCounts().Inline, before.Inline);

  checkpointer.Detach();
  db_.Close();
  ExpectAllRowsAfterReopen();
}

TEST_F(SqliteCheckpointerTest, ACheckpointAReaderHeldBackIsFinishedAtTheNextWake) {
  db_.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  TRaw reader(path_, nullptr);
  // The reader's snapshot is the database file alone (the WAL is empty): no
  // page of the WAL may be written back while it lasts.
  reader.Exec("BEGIN");
  EXPECT_EQ(reader.Integer("SELECT COUNT(*) FROM t"), 0);
  const auto before = SqliteCheckpointCounts();
  TSqliteCheckpointer checkpointer(db_.Db(), Options());

  CommitUntil(2 * kThreshold);
  ASSERT_TRUE(WaitFor([&] { return SqliteCheckpointCounts().Background > before.Background; }));
  const TWalState held = ReadWalState(path_);
  EXPECT_EQ(held.WrittenBack, 0u);

  reader.Exec("COMMIT");
  db_.Exec(InsertRow(next_++, 100));
  // Written back whole at the wake of this commit; or already, when the
  // thread (woken by the last commits above) was scheduled only after the
  // reader had ended: then this commit started the WAL again.
  ASSERT_TRUE(WaitFor([&] {
    const TWalState now = ReadWalState(path_);
    return now.Frames < held.Frames || now.WrittenBack == now.Frames;
  }));
  EXPECT_EQ(SqliteCheckpointCounts().Inline, before.Inline);

  reader.Close();
  checkpointer.Detach();
  db_.Close();
  ExpectAllRowsAfterReopen();
}

TEST_F(SqliteCheckpointerTest, ACloseDuringACheckpointLeavesTheFileWholeAndNoWal) {
  for (int round = 0; round < 3; ++round) {
    TGate gate;
    gate.Open();
    auto options = Options();
    options.BeforeCheckpoint = [&gate] { gate.Pass(); };
    TSqliteCheckpointer checkpointer(db_.Db(), options);
    CommitRows(20);
    // The thread is at its checkpoint (or has just made it) as it is stopped.
    ASSERT_TRUE(WaitFor([&] { return gate.Arrived() >= 1; }));
    checkpointer.Detach();
  }
  db_.Close();
  ExpectAllRowsAfterReopen();
}

// The driver's connection, as the server has it: the real threshold.
TEST(SqliteDriverCheckpointTest, AFileDatabaseIsWrittenBackOffTheCommittingThread) {
  TempDir dir;
  const std::string path = dir.File("s.db");
  auto conn = OpenSqlite(path);
  testing::Exec(*conn, "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
  const auto before = SqliteCheckpointCounts();
  // 60,000 bytes a row: 17 pages, 1,000 pages in some 57 commits.
  const int rows = 150;
  for (int id = 0; id < rows; ++id) testing::Exec(*conn, InsertRow(id, 60000));
  ASSERT_TRUE(WaitFor([&] { return SqliteCheckpointCounts().Background > before.Background; }));
  EXPECT_EQ(SqliteCheckpointCounts().Inline, before.Inline);

  conn.reset();
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  auto again = OpenSqlite(path);
  EXPECT_EQ(Scalar(*again, "SELECT COUNT(*) FROM t").AsInteger(), rows);
  EXPECT_EQ(Scalar(*again, kBadRows).AsInteger(), 0);
}

// What the repositories keep between requests follows other connections'
// commits (PRAGMA data_version); a checkpoint on the thread's connection
// commits nothing, so it must not throw what they keep away.
TEST(SqliteDriverCheckpointTest, AWriteBackOnTheThreadLeavesKeptAnswersKept) {
  TempDir dir;
  const std::string path = dir.File("k.db");
  auto conn = OpenSqlite(path);
  testing::Exec(*conn, "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
  testing::Exec(*conn, "CREATE TABLE u (id INTEGER PRIMARY KEY)");
  TDbChangeWatch kept({"u"});
  kept.Unchanged(*conn);
  ASSERT_TRUE(kept.Unchanged(*conn));
  const auto before = SqliteCheckpointCounts();
  for (int id = 0; id < 150; ++id) testing::Exec(*conn, InsertRow(id, 60000));
  ASSERT_TRUE(WaitFor([&] { return SqliteCheckpointCounts().Background > before.Background; }));
  EXPECT_TRUE(kept.Unchanged(*conn));
  // Another connection's commit is seen.
  auto other = OpenSqlite(path);
  testing::Exec(*other, "INSERT INTO u (id) VALUES (1)");
  EXPECT_FALSE(kept.Unchanged(*conn));
}

TEST(SqliteDriverCheckpointTest, AnExclusiveConnectionWritesBackInTheCommit) {
  TempDir dir;
  const std::string path = dir.File("x.db");
  auto conn = OpenSqlite(path, {"SQLite.LockingMode=lmExclusive"});
  testing::Exec(*conn, "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
  const auto before = SqliteCheckpointCounts();
  const auto fileSize = [&path] { return std::filesystem::file_size(path); };
  int rows = 0;
  // Nothing is written back before 1,000 pages (about 57 rows of 17
  // pages), all of them right in the commit that reaches them.
  while (fileSize() < 800 * 4096) {
    ASSERT_LT(rows, 80);
    testing::Exec(*conn, InsertRow(rows++, 60000));
  }
  EXPECT_GE(rows, 50);
  EXPECT_LT(std::filesystem::file_size(path + "-wal"), 1100u * 4120);
  EXPECT_EQ(SqliteCheckpointCounts().Background, before.Background);
  conn.reset();
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  auto again = OpenSqlite(path);
  EXPECT_EQ(Scalar(*again, "SELECT COUNT(*) FROM t").AsInteger(), rows);
}

// One large transaction of another program leaves a large WAL behind; once
// it is written back, the driver's connection starts the WAL again at one of
// its next commits and cuts the file back to 4 MiB, whether the other
// program wrote it back itself or left that to the server's thread.
TEST(SqliteDriverCheckpointTest, TheWalShrinksBackAfterAnotherProgramsLargeTransaction) {
  constexpr uintmax_t kLimit = 4 << 20;
  for (const bool otherCheckpoints : {true, false}) {
    SCOPED_TRACE(otherCheckpoints ? "the other program writes back" : "the server writes back");
    TempDir dir;
    const std::string path = dir.File("big.db");
    auto conn = OpenSqlite(path);
    testing::Exec(*conn, "CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
    TRaw other(path, nullptr);
    if (!otherCheckpoints) other.Exec("PRAGMA wal_autocheckpoint = 0");
    other.Exec("BEGIN");
    // 250 rows of 15 pages: some 15 MiB of WAL in one commit.
    for (int id = 0; id < 250; ++id) other.Exec(InsertRow(id, 60000));
    other.Exec("COMMIT");
    const auto walSize = [&path] { return std::filesystem::file_size(path + "-wal"); };
    ASSERT_GT(walSize(), 12u << 20);

    int id = 250;
    EXPECT_TRUE(WaitFor([&] {
      testing::Exec(*conn, InsertRow(id++, 100));
      return walSize() <= kLimit;
    }));
    EXPECT_EQ(other.Integer("SELECT COUNT(*) FROM t"), id);
    EXPECT_EQ(other.Integer(kBadRows), 0);
    EXPECT_EQ(other.Text("PRAGMA integrity_check"), "ok");
  }
}

}  // namespace
}  // namespace trelvik
