// TOfficeLock: the office program holding the database's write lock (a
// long posting), for the benchmarks that set the terminals behind it.
#pragma once

#include <sqlite3.h>

#include <string>

#include "raw_sqlite.h"

namespace trelvik::bench {

// The office: another connection to the file holding the write lock from
// its making until Release (or its end).
class TOfficeLock {
 public:
  explicit TOfficeLock(const std::string& file) {
    sqlite3_open(file.c_str(), &db_);
    // The server may be writing at that moment: the office waits for it.
    sqlite3_busy_timeout(db_, 10000);
    Exec(db_, "BEGIN IMMEDIATE");
    Exec(db_, "UPDATE towar SET nazwa = nazwa");
  }
  ~TOfficeLock() {
    Release();
    sqlite3_close(db_);
  }
  void Release() {
    if (held_) Exec(db_, "ROLLBACK");
    held_ = false;
  }
  TOfficeLock(const TOfficeLock&) = delete;
  TOfficeLock& operator=(const TOfficeLock&) = delete;

 private:
  sqlite3* db_ = nullptr;
  bool held_ = true;
};

}  // namespace trelvik::bench
