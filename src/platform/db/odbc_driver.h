// The "SQL Server" and "ODBC" back ends: unixODBC with any installed driver
// (FreeTDS for SQL Server).
//
// Transactions switch the connection to manual commit and back. Parameters
// are bound by kind: integers as BIGINT/INTEGER, double as DOUBLE, Currency
// as DECIMAL(19,4) text, TDateTime as TIMESTAMP, text as UTF-8 (UTF-16 for
// SQL Server, so NVARCHAR columns keep every letter), bytes as VARBINARY.
// Columns are read by their SQL type: integers as int64, BIT as bool, exact
// decimals of at most four places as Currency, other numbers as double,
// dates and times as TDateTime, binary as bytes, everything else as text.
// A result is read whole when the statement runs, so a connection without
// multiple active result sets can run other statements, and commit, while a
// query still hands out its rows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/db/driver.h"

namespace trelvik {

struct TOdbcOpenOptions {
  std::string ConnectionString;  // handed to SQLDriverConnect as it is
  bool SqlServer = false;        // the server dialect: text travels as UTF-16
  int LoginTimeoutSeconds = 15;
};

// Whether a diagnostic record says that the server gave up a lock for the
// statement (SQL Server's lock timeout, 1222) or its transaction (a
// deadlock's victim, 1205, state 40001). Such a failure raises
// EDatabaseBusy (kDatabaseBusyMessage), as a SQLite database found locked
// does, so that a caller that sets a write aside and tries it again (the
// terminal API's dispatcher) does so; every other one EDatabaseError with
// the diagnostics.
bool OdbcLockGivenUp(std::string_view state, long nativeError);

// Connects; raises EDatabaseError with the driver's diagnostics.
std::unique_ptr<TDbDriver> OpenOdbcDriver(const TOdbcOpenOptions& options);

// "Driver={FreeTDS};Server=...;Port=...;Database=...;UID=...;PWD=...;
// TDS_Version=7.4;ClientCharset=UTF-8", values braced where they need it.
// A server written "host,port" gives its port; Port 0 leaves the default.
std::string BuildFreeTdsConnectionString(const std::string& server, int port,
                                         const std::string& database,
                                         const std::string& username,
                                         const std::string& password);

}  // namespace trelvik
