// The "SQLite" back end: the sqlite3 C API on one database handle.
//
// Values are bound as SQLite keeps them: integers (and Booleans as 0/1) as
// INTEGER, double as REAL, Currency as REAL (a value a double cannot carry
// exactly to four decimals goes as its decimal text), TDateTime as text
// "yyyy-mm-dd hh:nn:ss.zzz", text as TEXT, bytes as BLOB. Columns read back
// as int64, double, text, bytes or NULL by their storage class.
#pragma once

#include <memory>
#include <string>

#include "platform/db/driver.h"

namespace trelvik {

struct TSqliteOpenOptions {
  // File name, ":memory:" or a "file:" URI.
  std::string Database;
  // Create a missing file; otherwise a missing file is refused.
  bool ForceCreate = false;
  int BusyTimeoutMs = 5000;
  // Keep the file locked for this connection alone (locking_mode EXCLUSIVE).
  bool ExclusiveLocking = false;
};

// Opens the database with foreign keys on, the WAL journal (files only) and
// the busy timeout. Raises EDatabaseError "Nie znaleziono pliku bazy danych
// %s." for a missing file without ForceCreate, or with SQLite's message.
std::unique_ptr<TDbDriver> OpenSqliteDriver(const TSqliteOpenOptions& options);

}  // namespace trelvik
