// The bare sqlite3 calls the benchmarks fill their files with and time their
// raw baselines by: statements without parameters, and prepared statements
// bound with integers.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace trelvik::bench {

// Runs statements without parameters; a failure throws SQLite's message
// with the statement.
inline void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "sqlite";
    sqlite3_free(error);
    throw std::runtime_error(message + ": " + sql);
  }
}

// A prepared statement the caller finalizes.
inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql);
  return stmt;
}

// A prepared statement finalized with the object.
struct Stmt {
  sqlite3_stmt* S = nullptr;
  sqlite3* Db = nullptr;
  Stmt(sqlite3* db, const char* sql) : S(Prepare(db, sql)), Db(db) {}
  ~Stmt() { sqlite3_finalize(S); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // Binds the values to ?1, ?2, ... in order.
  void Bind(std::initializer_list<long long> values) {
    int i = 1;
    for (long long v : values) sqlite3_bind_int64(S, i++, v);
  }
  // Binds the values and runs a statement that answers no rows.
  void Run(std::initializer_list<long long> values) {
    Bind(values);
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_reset(S);
  }
};

}  // namespace trelvik::bench
