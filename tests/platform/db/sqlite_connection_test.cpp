// The SQLite provider: opening, transactions, errors and table names.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "db_test_util.h"
#include "platform/db/connection.h"
#include "platform/db/sqlite_driver.h"
#include "platform/diagnostics.h"
#include "platform/db/query.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::Exec;
using testing::OpenSqlite;
using testing::Scalar;
using testing::TempDir;

TEST(SqliteConnectionTest, MissingFileIsRefusedUnlessCreationIsAsked) {
  TempDir dir;
  std::string path = dir.File("brak.db");
  TUniConnection conn;
  conn.ProviderName = "sqlite";  // provider names in any letter case
  conn.Database = path;
  try {
    conn.Connect();
    FAIL() << "connected to a missing file";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Nie znaleziono pliku bazy danych " + path + ".");
  }
  EXPECT_FALSE(conn.Connected());
  EXPECT_FALSE(std::filesystem::exists(path));

  // "True" in any case, under the provider's name or bare, asks for creation;
  // anything else does not.
  struct Case {
    const char* option;
    bool creates;
  };
  const Case cases[] = {{"SQLite.ForceCreateDatabase=True", true},
                        {"ForceCreateDatabase= true ", true},
                        {"SQLite.ForceCreateDatabase=False", false},
                        {"Other.ForceCreateDatabase=True", false}};
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    conn.SpecificOptions = {c.option};
    if (c.creates) {
      conn.Connect();
      EXPECT_TRUE(conn.Connected()) << c.option;
      conn.Disconnect();
    } else {
      EXPECT_THROW(conn.Connect(), EDatabaseError) << c.option;
    }
    EXPECT_EQ(std::filesystem::exists(path), c.creates) << c.option;
  }
}

// However the connection names the file, a path or a "file:" URI, with the
// process's umask open to all: the database, its WAL and its shared memory
// are the owner's alone.
TEST(SqliteConnectionTest, CreatedDatabaseFilesAreTheOwnersAlone) {
  TempDir dir;
  const std::string path = dir.File("nowa.db");
  struct Case {
    std::string Name;  // as the connection file gives it
    std::string File;  // the file it names
  } cases[] = {
      {path, path},
      {"file:" + dir.File("uri.db"), dir.File("uri.db")},
      {"file://" + dir.File("uri-host.db") + "?cache=private", dir.File("uri-host.db")},
      {"file:" + dir.File("uri%20spacja.db") + "?mode=rwc", dir.File("uri spacja.db")},
  };
  const mode_t saved = ::umask(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto conn = OpenSqlite(c.Name);
    Exec(*conn, "CREATE TABLE t (v TEXT)");
    Exec(*conn, "INSERT INTO t (v) VALUES ('a')");
    for (const std::string& file : {c.File, c.File + "-wal", c.File + "-shm"}) {
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
      EXPECT_EQ(std::filesystem::status(file).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << file;
    }
  }
  ::umask(saved);
  // A file that exists keeps the mode its owner gave it.
  const std::string shared = dir.File("wspolna.db");
  std::filesystem::copy_file(path, shared);
  std::filesystem::permissions(shared, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  OpenSqlite(shared, {"SQLite.ForceCreateDatabase=True"});
  EXPECT_EQ(std::filesystem::status(shared).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::group_read);
}

TEST(SqliteConnectionTest, MemoryAndEmptyNames) {
  TUniConnection conn;
  conn.ProviderName = "SQLite";
  conn.Database = ":memory:";
  conn.Connect();  // no option needed
  EXPECT_EQ(Scalar(conn, "SELECT 1 + 1").AsInteger(), 2);

  TUniConnection empty;
  empty.ProviderName = "SQLite";
  try {
    empty.Connect();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Nie podano pliku bazy danych.");
  }
}

TEST(SqliteConnectionTest, OpensWithForeignKeysWalAndBusyTimeout) {
  TempDir dir;
  auto conn = OpenSqlite(dir.File("a.db"));
  EXPECT_EQ(Scalar(*conn, "PRAGMA foreign_keys").AsInteger(), 1);
  EXPECT_EQ(Scalar(*conn, "PRAGMA journal_mode").AsString(), "wal");
  EXPECT_EQ(Scalar(*conn, "PRAGMA busy_timeout").AsInteger(), 5000);

  auto other = OpenSqlite(dir.File("a.db"), {"SQLite.BusyTimeout=120"});
  EXPECT_EQ(Scalar(*other, "PRAGMA busy_timeout").AsInteger(), 120);
}

TEST(SqliteConnectionTest, FileThatIsNoDatabaseIsRefused) {
  TempDir dir;
  std::string path = dir.File("tekst.db");
  {
    std::ofstream f(path);
    f << "to nie jest baza danych, tylko zwykły tekst o wystarczającej długości";
  }
  TUniConnection conn;
  conn.ProviderName = "SQLite";
  conn.Database = path;
  try {
    conn.Connect();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  EXPECT_FALSE(conn.Connected());
}

class SqliteTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = OpenSqlite(dir_.File("t.db"));
    Exec(*conn_, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  }
  int64_t Count() { return Scalar(*conn_, "SELECT COUNT(*) FROM t").AsInt64(); }

  TempDir dir_;
  std::unique_ptr<TUniConnection> conn_;
};

TEST_F(SqliteTransactionTest, CommitKeepsAndRollbackDiscards) {
  conn_->StartTransaction();
  EXPECT_TRUE(conn_->InTransaction());
  Exec(*conn_, "INSERT INTO t (v) VALUES ('a')");
  conn_->Commit();
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Count(), 1);

  conn_->StartTransaction();
  Exec(*conn_, "INSERT INTO t (v) VALUES ('b')");
  EXPECT_EQ(Count(), 2);
  conn_->Rollback();
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Count(), 1);
}

TEST_F(SqliteTransactionTest, TransactionsAreFlat) {
  conn_->StartTransaction();
  try {
    conn_->StartTransaction();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Transakcja jest już rozpoczęta.");
  }
  EXPECT_TRUE(conn_->InTransaction());  // the first one is untouched
  conn_->Rollback();
  for (auto op : {&TUniConnection::Commit, &TUniConnection::Rollback}) {
    try {
      (conn_.get()->*op)();
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Brak otwartej transakcji.");
    }
  }
}

// Dropping the index of a million rows inside a transaction (as a schema
// step does) frees thousands of pages under the statement journal; with the
// journal spilled to a file past a raised threshold this SQLite refused it
// with "database or disk is full".
TEST_F(SqliteTransactionTest, LargeIndexDropsInsideATransaction) {
  Exec(*conn_, "CREATE TABLE r (id INTEGER PRIMARY KEY, a INTEGER, b TEXT)");
  Exec(*conn_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
               "1000000) INSERT INTO r SELECT i, i * 7919 % 1000, 'abcdefghij' FROM n");
  Exec(*conn_, "CREATE INDEX ix_r ON r (a, b)");
  conn_->StartTransaction();
  Exec(*conn_, "DROP INDEX ix_r");
  Exec(*conn_, "INSERT INTO t (v) VALUES ('a')");
  conn_->Commit();
  EXPECT_EQ(Scalar(*conn_, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_r'").AsInt64(), 0);
  EXPECT_EQ(Count(), 1);
}

TEST_F(SqliteTransactionTest, DisconnectRollsBackTheOpenTransaction) {
  conn_->StartTransaction();
  Exec(*conn_, "INSERT INTO t (v) VALUES ('a')");
  conn_->Disconnect();
  EXPECT_FALSE(conn_->InTransaction());
  conn_->Connect();
  EXPECT_EQ(Count(), 0);
  conn_->StartTransaction();  // a fresh session can start one
  conn_->Commit();
}

TEST_F(SqliteTransactionTest, ErrorsLeaveTheConnectionUsable) {
  Exec(*conn_, "CREATE TABLE c (id INTEGER PRIMARY KEY, t_id INTEGER REFERENCES t(id))");
  Exec(*conn_, "INSERT INTO t (id, v) VALUES (1, 'a')");
  struct Case {
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"SELEC 1", "near \"SELEC\": syntax error"},
      {"INSERT INTO t (id, v) VALUES (1, 'b')", "UNIQUE constraint failed: t.id"},
      {"INSERT INTO c (t_id) VALUES (99)", "FOREIGN KEY constraint failed"},
      {"SELECT * FROM brak", "no such table: brak"},
      {"INSERT INTO t (v) VALUES ('x'); DELETE FROM t", "Tekst SQL zawiera więcej niż jedną instrukcję."},
  };
  conn_->StartTransaction();
  Exec(*conn_, "INSERT INTO t (id, v) VALUES (2, 'w transakcji')");
  for (const auto& c : cases) {
    for (bool open : {false, true}) {
      TUniQuery q(*conn_, c.sql);
      try {
        open ? q.Open() : q.Execute();
        ADD_FAILURE() << c.sql;
      } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      EXPECT_FALSE(q.Active());
      // The same query object and the connection go on working, and the
      // transaction is still the one that was open.
      q.SetSQL("SELECT COUNT(*) FROM t");
      q.Open();
      EXPECT_EQ(q.Field(0).AsInteger(), 2);
      EXPECT_TRUE(conn_->InTransaction());
    }
  }
  conn_->Commit();
  EXPECT_EQ(Count(), 2);
}

TEST_F(SqliteTransactionTest, LockedDatabaseRaisesAndRecovers) {
  Exec(*conn_, "INSERT INTO t (v) VALUES ('a')");
  auto waiting = OpenSqlite(dir_.File("t.db"), {"SQLite.BusyTimeout=50"});
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.File("t.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; INSERT INTO t (v) VALUES ('x')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);

  std::vector<std::string> notes;
  SetDiagnosticSink([&](const std::string& text) { notes.push_back(text); });
  TUniQuery insert(*waiting, "INSERT INTO t (v) VALUES (:v)");
  insert.ParamByName("v") = "b";
  // The user reads the cause in Polish; SQLite's own text goes to the log.
  try {
    insert.Execute();
    FAIL();
  } catch (const EDatabaseBusy& e) {
    EXPECT_STREQ(e.what(), kDatabaseBusyMessage);
  }
  try {
    waiting->StartTransaction();
    FAIL();
  } catch (const EDatabaseBusy& e) {
    EXPECT_STREQ(e.what(),
                 "Baza danych jest zajęta przez inny program. Spróbuj ponownie za chwilę.");
  }
  SetDiagnosticSink(nullptr);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "SQLite (5): database is locked");
  EXPECT_FALSE(waiting->InTransaction());
  // Readers are not blocked by the writer in WAL mode.
  EXPECT_EQ(Scalar(*waiting, "SELECT COUNT(*) FROM t").AsInteger(), 1);

  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  insert.Execute();
  EXPECT_EQ(insert.RowsAffected(), 1);
  waiting->StartTransaction();
  waiting->Commit();
  EXPECT_EQ(Scalar(*waiting, "SELECT COUNT(*) FROM t").AsInteger(), 3);
}

// A write that may wait for a later moment does not wait at all while
// another connection holds the write lock (a second against the 5 s it
// would wait), then runs once it is free; the connection waits again as
// before for everything else.
TEST_F(SqliteTransactionTest, RunWithoutWaitingGivesUpAtOnceOnALock) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.File("t.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; INSERT INTO t (v) VALUES ('x')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  SetDiagnosticSink([](const std::string&) {});
  auto insert = [&] { Exec(*conn_, "INSERT INTO t (v) VALUES ('a')"); };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(conn_->RunWithoutWaiting(insert));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  SetDiagnosticSink(nullptr);
  EXPECT_EQ(Scalar(*conn_, "PRAGMA busy_timeout").AsInteger(), 5000);
  EXPECT_THROW(conn_->RunWithoutWaiting([] { throw std::logic_error("inny błąd"); }),
               std::logic_error);
  EXPECT_EQ(Scalar(*conn_, "PRAGMA busy_timeout").AsInteger(), 5000);

  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  EXPECT_TRUE(conn_->RunWithoutWaiting(insert));
  EXPECT_EQ(Count(), 2);
}

// A bounded wait gives up once its time is out, not the busy timeout's (a
// fifth of a second against 5 s: half the busy timeout tells them apart
// however slow the machine); a call inside another never waits longer than
// the outer one, and each leaves the wait it found.
TEST_F(SqliteTransactionTest, RunWaitingAtMostWaitsItsOwnTimeAndNests) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.File("t.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  SetDiagnosticSink([](const std::string&) {});
  auto begin = [&] { conn_->StartTransaction(); };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(conn_->RunWaitingAtMost(200, begin));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
  auto timeout = [&] { return Scalar(*conn_, "PRAGMA busy_timeout").AsInteger(); };
  EXPECT_EQ(timeout(), 5000);
  int inner = -1, innermost = -1;
  EXPECT_TRUE(conn_->RunWaitingAtMost(200, [&] {
    EXPECT_TRUE(conn_->RunWaitingAtMost(900, [&] {
      inner = static_cast<int>(timeout());
      EXPECT_TRUE(conn_->RunWithoutWaiting([&] { innermost = static_cast<int>(timeout()); }));
    }));
    EXPECT_EQ(timeout(), 200);
  }));
  EXPECT_EQ(inner, 200);
  EXPECT_EQ(innermost, 0);
  EXPECT_EQ(timeout(), 5000);
  SetDiagnosticSink(nullptr);

  // The lock freed while the call waits: it goes on.
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  });
  EXPECT_TRUE(conn_->RunWaitingAtMost(4000, begin));
  release.join();
  sqlite3_close(holder);
  EXPECT_TRUE(conn_->InTransaction());
  conn_->Rollback();
}

TEST(SqliteConnectionTest, TableNamesListTablesAndViewsOnly) {
  auto conn = OpenSqlite(":memory:");
  Exec(*conn, "CREATE TABLE towar (id INTEGER PRIMARY KEY AUTOINCREMENT, nazwa TEXT)");
  Exec(*conn, "CREATE TABLE Firma (id INTEGER)");
  Exec(*conn, "CREATE VIEW v_towar AS SELECT nazwa FROM towar");
  Exec(*conn, "CREATE INDEX ix_towar_nazwa ON towar (nazwa)");
  Exec(*conn, "INSERT INTO towar (nazwa) VALUES ('x')");  // fills sqlite_sequence
  EXPECT_EQ(conn->GetTableNames(), (std::vector<std::string>{"Firma", "towar", "v_towar"}));
}

TEST(SqliteConnectionTest, ClosedConnectionRefusesWork) {
  TUniConnection conn;
  conn.ProviderName = "SQLite";
  TUniQuery q(conn, "SELECT 1");
  for (auto fn : std::initializer_list<std::function<void()>>{
           [&] { q.Open(); }, [&] { q.Execute(); }, [&] { conn.StartTransaction(); },
           [&] { conn.GetTableNames(); }}) {
    try {
      fn();
      ADD_FAILURE();
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Brak połączenia z bazą danych.");
    }
  }
  conn.Disconnect();  // closing a closed connection is harmless
}

TEST(SqliteConnectionTest, ListenersHearConnectDisconnectAndFree) {
  std::vector<std::string> events;
  {
    TUniConnection conn;
    conn.ProviderName = "SQLite";
    conn.Database = ":memory:";
    int change = conn.AddConnectChangeListener([&] { events.push_back(conn.Connected() ? "on" : "off"); });
    conn.AddFreeListener([&] { events.push_back("free"); });
    int removed = conn.AddConnectChangeListener([&] { events.push_back("removed"); });
    conn.RemoveListener(removed);
    conn.Connect();
    conn.Connect();  // already open: nothing happens
    conn.Disconnect();
    conn.Connect();
    EXPECT_GT(change, 0);
  }  // destruction disconnects, then frees
  EXPECT_EQ(events, (std::vector<std::string>{"on", "off", "on", "off", "free"}));
}

}  // namespace
}  // namespace trelvik
