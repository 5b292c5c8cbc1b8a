// The table test and the per-connection cache behind it.
//
// TableExists answers whether a table or view exists. The first test on a
// connection reads the whole list of table names once; later answers for
// existing tables come from memory. A name missing from the list is asked of
// the database again, so a table that another program creates later is found.
// The cache of a connection is forgotten when the connection connects or
// disconnects, and at the start and end of every schema step; while a step
// runs (BeginSchemaChange .. EndSchemaChange) the cache is bypassed, so a
// table created inside the step is found inside the step.
//
// The cache also keeps the marks of modules the migrator found up to date on
// the connection, dropped by the same events.
//
// Any thread may call these functions: every cache lives in one process-wide
// map under one lock, and the database is never queried while the lock is
// held. A result read while a Forget raced with it is thrown away. The
// connection itself is used by one thread at a time. A cache lives from its
// first use until its connection is destroyed (or the process ends).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik {

class TDbMigrator;

// The key a table name is cached under: quotes, brackets and backticks
// removed, any schema prefix up to the last "." dropped, trimmed, upper-cased.
// "dbo.[Towar]", "\"towar\"" and "`TOWAR`" all give "TOWAR".
std::string NormalizeTableName(std::string_view name);

// Whether a table or view named `tableName` (any of the spellings above)
// exists. Raises EArgumentNilException "Sprawdzenie tabeli wymaga połączenia
// z bazą danych." for a null connection; database errors propagate and leave
// the cache as it was.
bool TableExists(TUniConnection* connection, const std::string& tableName);
inline bool TableExists(TUniConnection& connection, const std::string& tableName) {
  return TableExists(&connection, tableName);
}

// Bracket one schema step on the connection (nestable). Both forget the
// connection's cache; while any step runs it is neither read nor filled.
void BeginSchemaChange(TUniConnection& connection);
void EndSchemaChange(TUniConnection& connection);

// Module marks of the migrator: IsModuleMigrated is true when the mark was
// stored since the cache was last forgotten and no schema step runs now.
bool IsModuleMigrated(TUniConnection& connection, const std::string& key);
void MarkModulesMigrated(TUniConnection& connection, const std::vector<std::string>& keys);
// Drops, from every connection's cache, the marks that begin with the
// migrator's mark prefix (TDbMigrator::ModuleMarkPrefix).
void ForgetMigrator(const TDbMigrator& migrator);

}  // namespace trelvik
