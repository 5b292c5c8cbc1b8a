// A connection through SQLite's C interface alone, beside the database
// layer's: another program on the same file (SQLite's default VFS) or a
// connection as the SQLite driver opens it (its VFS). Shared by the tests of
// the SQLite layer's file handling.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace trelvik::testing {

class TRawSqlite {
 public:
  // Opens (creating) `path` through `vfs` (null: SQLite's default) with a
  // busy timeout, the WAL journal and the given synchronous setting (none
  // set for null).
  explicit TRawSqlite(const std::string& path, const char* vfs = nullptr,
                      const char* synchronous = "FULL") {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                              vfs),
              SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
    Exec("PRAGMA journal_mode = WAL");
    if (synchronous) Exec(std::string("PRAGMA synchronous = ") + synchronous);
  }
  ~TRawSqlite() { Close(); }
  TRawSqlite(const TRawSqlite&) = delete;
  TRawSqlite& operator=(const TRawSqlite&) = delete;

  void Close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }
  sqlite3* Db() { return db_; }
  // sqlite3_exec's answer, for a statement that may fail.
  int Run(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
  }
  // The first column of the first row, as text ("" without one) or as an
  // integer (-1 without one).
  std::string Text(const std::string& sql) {
    std::string text;
    Step(sql, [&](sqlite3_stmt* stmt) {
      if (sqlite3_column_text(stmt, 0))
        text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    });
    return text;
  }
  int64_t Integer(const std::string& sql) {
    int64_t value = -1;
    Step(sql, [&](sqlite3_stmt* stmt) { value = sqlite3_column_int64(stmt, 0); });
    return value;
  }

 private:
  template <typename F>
  void Step(const std::string& sql, F read) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    if (sqlite3_step(stmt) == SQLITE_ROW) read(stmt);
    sqlite3_finalize(stmt);
  }

  sqlite3* db_ = nullptr;
};

}  // namespace trelvik::testing
