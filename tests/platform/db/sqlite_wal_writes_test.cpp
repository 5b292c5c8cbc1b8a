// WAL writes gathered per commit: whatever the server's connection commits
// is in the file for any other connection (here one of SQLite's default VFS,
// as another program would have), through checkpoints, WAL restarts,
// transactions larger than the page cache and rollbacks.
#include "platform/db/sqlite_wal_writes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db_test_util.h"
#include "raw_sqlite_connection.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/diagnostics.h"
#include "support/temp_dir.h"
#include "support/unix_write_hook.h"

namespace trelvik {
namespace {

using testing::Exec;
using testing::OpenSqlite;
using testing::Scalar;
using testing::TempDir;
using testing::TRawSqlite;

// What a connection sees of table t: rows, bytes and a checksum of the
// contents.
constexpr const char* kDigest =
    "SELECT COUNT(*) || '/' || COALESCE(SUM(LENGTH(v)), 0) || '/' || "
    "COALESCE(SUM(id * (unicode(substr(v, 1 + id % 50, 1)) + 1)), 0) FROM t";

std::string Insert(int rows, std::mt19937& random) {
  std::string sql = "INSERT INTO t (v) VALUES ";
  for (int i = 0; i < rows; ++i) {
    std::string value(100 + random() % 6000, 'a');
    for (char& c : value) c = static_cast<char>('a' + random() % 26);
    sql += (i ? ",('" : "('") + value + "')";
  }
  return sql;
}

TEST(SqliteWalWritesTest, TwoConnectionsTakingTurnsSeeEachOthersCommitsWhole) {
  TempDir dir;
  const std::string path = dir.File("w.db");
  auto own = OpenSqlite(path);
  Exec(*own, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  TRawSqlite other(path);  // SQLite's own default VFS
  std::mt19937 random(42);
  for (int round = 0; round < 40; ++round) {
    own->StartTransaction();
    Exec(*own, Insert(1 + round % 7, random));
    if (round % 5 == 0) Exec(*own, "UPDATE t SET v = v || 'x' WHERE id % 3 = 0");
    own->Commit();
    ASSERT_EQ(other.Text(kDigest), Scalar(*own, kDigest).AsString()) << "round " << round;

    other.Exec("BEGIN IMMEDIATE");
    other.Exec(Insert(1 + round % 4, random));
    other.Exec("COMMIT");
    ASSERT_EQ(Scalar(*own, kDigest).AsString(), other.Text(kDigest)) << "round " << round;

    if (round % 10 == 4) other.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    if (round % 10 == 9) Exec(*own, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const std::string digest = other.Text(kDigest);
  own.reset();
  EXPECT_EQ(other.Text("PRAGMA integrity_check"), "ok");
  auto reopened = OpenSqlite(path);
  EXPECT_EQ(Scalar(*reopened, kDigest).AsString(), digest);
}

// Pages spilled from a small cache go to the WAL before the commit and are
// read back from it by the same transaction; a rollback leaves nothing.
TEST(SqliteWalWritesTest, ATransactionLargerThanTheCacheReadsItsOwnSpilledPages) {
  TempDir dir;
  const std::string path = dir.File("w.db");
  auto own = OpenSqlite(path);
  Exec(*own, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  Exec(*own, "PRAGMA cache_size = 20");
  TRawSqlite other(path);  // SQLite's own default VFS
  std::mt19937 random(7);

  own->StartTransaction();
  for (int i = 0; i < 40; ++i) Exec(*own, Insert(50, random));  // about 6 MB
  const std::string inside = Scalar(*own, kDigest).AsString();
  EXPECT_EQ(Scalar(*own, "SELECT COUNT(*) FROM t").AsInteger(), 2000);
  own->Commit();
  EXPECT_EQ(other.Text(kDigest), inside);

  own->StartTransaction();
  Exec(*own, "DELETE FROM t WHERE id % 2 = 0");
  for (int i = 0; i < 20; ++i) Exec(*own, Insert(50, random));
  own->Rollback();
  EXPECT_EQ(Scalar(*own, kDigest).AsString(), inside);
  EXPECT_EQ(other.Text(kDigest), inside);
  EXPECT_EQ(other.Text("PRAGMA integrity_check"), "ok");
}

// The system's write calls beneath SQLite's default VFS (the one ours lies
// over), replaced while an instance lives: it counts the writes to WAL
// files and fails them with EIO while Failing is set.
class TWalWriteFault {
 public:
  TWalWriteFault() = default;
  ~TWalWriteFault() { Failing = false; }

  static inline std::atomic<bool> Failing{false};
  static inline std::atomic<int> WalWrites{0};

 private:
  testing::TUnixWriteHook hook_{[](int fd) {
    using testing::TWriteOutcome;
    if (!testing::TUnixWriteHook::PathOf(fd).ends_with("-wal")) return TWriteOutcome::Write;
    ++WalWrites;
    return Failing ? TWriteOutcome::Fail : TWriteOutcome::Write;
  }};
};

// Writes are gathered only where the commit syncs the WAL before it is
// published: with any other setting (the last one here is the one in force;
// one weaker setting ends the gathering) a commit whose write fails is
// refused, and another program reads the state before it, whole.
TEST(SqliteWalWritesTest, AFailedWriteFailsTheCommitWhateverTheSyncSetting) {
  const struct {
    std::vector<const char*> settings;
    bool gathered;
  } cases[] = {
      {{"FULL"}, true},      {{"EXTRA"}, true},          {{"2"}, true},
      {{"NORMAL"}, false},   {{"OFF"}, false},           {{"1"}, false},
      {{}, false},           {{"FULL", "NORMAL"}, false}, {{"NORMAL", "FULL"}, false},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const char* setting : c.settings) what += std::string(setting) + " ";
    SCOPED_TRACE("synchronous " + what);
    TempDir dir;
    const std::string path = dir.File("f.db");
    TRawSqlite own(path, WalBatchingVfsName(), nullptr);
    for (const char* setting : c.settings) own.Exec(std::string("PRAGMA synchronous = ") + setting);
    own.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    own.Exec("INSERT INTO t (v) VALUES ('a')");
    TRawSqlite other(path);  // SQLite's own default VFS
    TWalWriteFault fault;

    // Twelve rows of 3,000 bytes: a page each.
    const std::string twelve =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) "
        "INSERT INTO t (v) SELECT printf('%.*c', 3000, 'x') FROM n";
    TWalWriteFault::WalWrites = 0;
    own.Exec(twelve);
    if (c.gathered) {
      EXPECT_LE(TWalWriteFault::WalWrites, 2);
    } else {
      EXPECT_GE(TWalWriteFault::WalWrites, 24);
    }
    ASSERT_EQ(other.Integer("SELECT COUNT(*) FROM t"), 13);

    TWalWriteFault::Failing = true;
    EXPECT_EQ(own.Run(twelve) & 0xff, SQLITE_IOERR);
    TWalWriteFault::Failing = false;
    EXPECT_EQ(other.Integer("SELECT COUNT(*) FROM t"), 13);
    EXPECT_EQ(other.Text("PRAGMA integrity_check"), "ok");
    // The failure was answered where it happened: the connection goes on.
    own.Exec(twelve);
    EXPECT_EQ(other.Integer("SELECT COUNT(*) FROM t"), 25);
    EXPECT_EQ(other.Text("PRAGMA integrity_check"), "ok");
  }
}

// A flush at a shared-memory call has no caller to answer: the WAL file
// then fails every call up to its close, and the close reports the failure.
TEST(SqliteWalWritesTest, AWriteLostInADeferredFlushFailsTheWalFileUntilItIsClosed) {
  TempDir dir;
  const std::string path = dir.File("d.db");
  TRawSqlite own(path, WalBatchingVfsName());
  own.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  own.Exec("INSERT INTO t (v) VALUES ('a')");
  TRawSqlite other(path);  // SQLite's own default VFS
  sqlite3_file* wal = nullptr;
  sqlite3_file* db = nullptr;
  ASSERT_EQ(sqlite3_file_control(own.Db(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal), SQLITE_OK);
  ASSERT_EQ(sqlite3_file_control(own.Db(), "main", SQLITE_FCNTL_FILE_POINTER, &db), SQLITE_OK);
  ASSERT_TRUE(wal && db);
  sqlite3_int64 size = 0;
  ASSERT_EQ(wal->pMethods->xFileSize(wal, &size), SQLITE_OK);

  // A write past the WAL's frames is gathered; the barrier's flush fails.
  std::vector<char> page(4096, 'z');
  {
    TWalWriteFault fault;
    ASSERT_EQ(wal->pMethods->xWrite(wal, page.data(), 4096, size + (1 << 20)), SQLITE_OK);
    TWalWriteFault::Failing = true;
    db->pMethods->xShmBarrier(db);
  }
  const struct {
    const char* call;
    std::function<int()> run;
  } calls[] = {
      {"read", [&] { return wal->pMethods->xRead(wal, page.data(), 32, 0); }},
      {"write", [&] { return wal->pMethods->xWrite(wal, page.data(), 4096, size); }},
      {"sync", [&] { return wal->pMethods->xSync(wal, SQLITE_SYNC_FULL); }},
      {"size", [&] { return wal->pMethods->xFileSize(wal, &size); }},
      {"truncate", [&] { return wal->pMethods->xTruncate(wal, size); }},
      {"control", [&] {
         int chunk = 4096;
         return wal->pMethods->xFileControl(wal, SQLITE_FCNTL_CHUNK_SIZE, &chunk);
       }},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& call : calls) EXPECT_EQ(call.run(), SQLITE_IOERR_WRITE) << call.call;
  }
  EXPECT_EQ(own.Run("INSERT INTO t (v) VALUES ('b')") & 0xff, SQLITE_IOERR);

  std::vector<std::string> notes;
  SetDiagnosticSink([&](const std::string& text) { notes.push_back(text); });
  own.Close();
  SetDiagnosticSink(nullptr);
  int reported = 0;
  for (const std::string& note : notes) reported += note.find("d.db-wal") != std::string::npos;
  EXPECT_EQ(reported, 1) << ::testing::PrintToString(notes);
  EXPECT_EQ(other.Integer("SELECT COUNT(*) FROM t"), 1);
  EXPECT_EQ(other.Text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace trelvik
