// WAL writes gathered per commit: whatever the server's connection commits
// is in the file for any other connection (here one of SQLite's default VFS,
// as another program would have), through checkpoints, WAL restarts,
// transactions larger than the page cache and rollbacks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>

#include "db_test_util.h"
#include "raw_sqlite_connection.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "support/temp_dir.h"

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

}  // namespace
}  // namespace trelvik
