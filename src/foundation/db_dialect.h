// Dialect helpers for schema code: which database an open connection talks
// to, the column-type words of that dialect, two small parameterised query
// helpers, and the date text the record types show.
//
// Schema steps write their DDL once and ask these functions for the words
// that differ between SQL Server, SQL Server Compact and SQLite:
//
//   "CREATE TABLE x (id " + SqlIdentityKey(c, false) +
//   ", nazwa " + SqlNVarChar(c, 50) + " NOT NULL)"
//
// The column-type functions also answer for Oracle, InterBase, PostgreSQL and
// MySQL; any other provider gets the generic words. None of them fails.
// Provider names compare without regard to letter case.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/value.h"

namespace trelvik {

// --- Dialect of a connection ---------------------------------------------

// The provider is "SQLite".
bool IsSQLiteConnection(const TUniConnection& connection);
// The provider is "SQL Server" and the options do not select the compact mode.
bool IsSqlServerConnection(const TUniConnection& connection);
// The provider is "SQL Server" and an option "SQL Server.Provider" or
// "Provider" holds "prCompact" (trimmed, any case).
bool IsSqlCompactConnection(const TUniConnection& connection);
// "SQL Server Compact" for a compact connection, else the provider name.
std::string DialectName(const TUniConnection& connection);

// --- Column types (the text written after a column name) ------------------

// "NVARCHAR(n)" on SQL Server (compact too), "VARCHAR(n)" on SQLite,
// "NVARCHAR2(n)" on Oracle, "VARCHAR(n)" elsewhere.
std::string SqlNVarChar(const TUniConnection& connection, int length);
// "NVARCHAR(MAX)" / compact "NTEXT" / SQLite "TEXT" / Oracle "NCLOB" /
// InterBase "BLOB SUB_TYPE TEXT" / "TEXT".
std::string SqlLongText(const TUniConnection& connection);
// "DATETIME2" / compact "DATETIME" / SQLite "TIMESTAMP" / MySQL "DATETIME" /
// "TIMESTAMP".
std::string SqlDateTime(const TUniConnection& connection);
// "SMALLINT" (Oracle "NUMBER(5)").
std::string SqlSmallInt(const TUniConnection& connection);
// "INTEGER" (Oracle "NUMBER(10)").
std::string SqlInteger(const TUniConnection& connection);
// The whole type of an auto-increment primary key column, 32-bit or 64-bit:
// SQL Server "INT IDENTITY(1,1) NOT NULL PRIMARY KEY" (BIGINT for 64-bit),
// SQLite "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT" for both widths.
std::string SqlIdentityKey(const TUniConnection& connection, bool bigInt);

// --- Parameterised queries ------------------------------------------------

// A new query on `connection` with `sql` as its text. For each name in
// order that the SQL holds as a parameter, the parameter gets the value at
// the same position (8- and 16-bit integers widened to 32-bit); names the SQL
// lacks are skipped. `values` must be as long as `names` (else
// std::invalid_argument). The caller owns the query; the connection must
// outlive it. Raises EDatabaseError when the SQL cannot be parsed or a value
// cannot be set (nothing is leaked).
std::unique_ptr<TUniQuery> NewParamQuery(TUniConnection& connection, const std::string& sql,
                                         const std::vector<std::string>& names,
                                         const std::vector<TDbValue>& values);
// NewParamQuery, Execute, free. Raises the database layer's EDatabaseError.
void ExecParamSQL(TUniConnection& connection, const std::string& sql,
                  const std::vector<std::string>& names = {},
                  const std::vector<TDbValue>& values = {});

// --- Date text --------------------------------------------------------------

// The regional settings a date (and a number shown beside it) is written
// with. ShortDateFormat uses the letters d, dd, m, mm, yy, yyyy; "/" in it
// stands for DateSeparator; text in quotes is copied as it is.
// DecimalSeparator separates the fraction of numbers shown to users.
struct TDateFormatSettings {
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string DateSeparator = ".";
  std::string DecimalSeparator = ",";
};
// The process's regional settings (Polish: "dd.mm.yyyy", decimal comma).
const TDateFormatSettings& DefaultDateFormatSettings();

// "" when the whole-day part of `date` (truncated toward zero) is 0, else the
// date alone in the short date format; the time of day is never written.
std::string DateOrEmptyText(TDateTime date);
std::string DateOrEmptyText(TDateTime date, const TDateFormatSettings& settings);

}  // namespace trelvik
