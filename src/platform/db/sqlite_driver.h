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
#include "platform/error.h"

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

// The message of EDatabaseBusy: another connection kept the database locked
// past the busy timeout. SQLite's own text goes to the platform diagnostics
// (the log).
inline constexpr char kDatabaseBusyMessage[] =
    "Baza danych jest zajęta przez inny program. Spróbuj ponownie za chwilę.";

// The file could not be read or written (SQLite's I/O errors, a full disk).
// Raised by a commit, the transaction may or may not be in the file: SQLite's
// recovery after a crash keeps what reached the file before the failure.
TRELVIK_DECLARE_ERROR(EDatabaseIoError, EDatabaseError);

// Opens the database with foreign keys on, the WAL journal (files only,
// synchronous FULL, its frames written once per commit: sqlite_wal_writes.h)
// and the busy timeout. A file in WAL mode without ExclusiveLocking has its
// WAL written back on a thread and connection of their own
// (sqlite_checkpointer.h), not in the commit that fills it; the driver's
// close stops them first. The first commit after the WAL starts again cuts
// its file back to 4 MiB (journal_size_limit). A file it creates is readable and writable by the
// owner only (0600), as are the journal files SQLite makes beside it. Raises
// EDatabaseError "Nie znaleziono pliku bazy danych %s." for a missing file
// without ForceCreate, EDatabaseBusy when the file stays locked,
// EDatabaseIoError for an I/O error, or EDatabaseError with SQLite's message.
// Statements of the driver raise the same classes.
std::unique_ptr<TDbDriver> OpenSqliteDriver(const TSqliteOpenOptions& options);

}  // namespace trelvik
