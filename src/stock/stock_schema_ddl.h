// Building blocks shared by the schema steps of module "Towary": the column
// types in the notation the steps use, a builder for the one-statement
// CREATE TABLE form, direct execution, and the rewrite of a stored table text
// on SQLite (which cannot alter a CHECK constraint in place).
//
// Shared by the schema modules built on the stock tables (the WMS module
// writes its tables with the same builder); other callers use stock_schema.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/connection.h"

namespace trelvik::stock_schema {

// Column suffixes of the statement form. An empty suffix makes the column
// nullable.
inline constexpr std::string_view kNotNull = " NOT NULL";
inline constexpr std::string_view kDefault0 = " DEFAULT 0 NOT NULL";
inline constexpr std::string_view kDefault1 = " DEFAULT 1 NOT NULL";

// Literal types, the same text in every dialect.
inline constexpr std::string_view kDec = "DECIMAL(18,4)";
inline constexpr std::string_view kDiscount = "DECIMAL(9,4)";
inline constexpr std::string_view kPlainInteger = "INTEGER";

// Dialect types asked of the connection the step runs on.
std::string KeyType(TUniConnection& connection);       // 32-bit auto-increment key
std::string IntType(TUniConnection& connection);
std::string SmallType(TUniConnection& connection);
std::string TextType(TUniConnection& connection, int length);
std::string DateTimeType(TUniConnection& connection);

// "CREATE TABLE <name> (id <key>, <column>..., <constraint>...)".
// Columns and constraints come out in the order they are added.
class TCreateTable {
 public:
  TCreateTable(TUniConnection& connection, std::string_view table);

  TCreateTable& Column(std::string_view name, std::string_view type,
                       std::string_view suffix = {});
  // utworzyl, data_utworzenia, zmienil, data_modyfikacji (nullable) and
  // wersja (integer, default 0) of master and document tables.
  TCreateTable& AuditColumns();
  TCreateTable& Constraint(std::string_view clause);

  std::string Sql() const;

 private:
  TUniConnection& connection_;
  std::string sql_;
};

// Runs one statement without parameters and without a result. Database
// errors propagate as EDatabaseError.
void Execute(TUniConnection& connection, const std::string& sql);

// Replaces text in the stored CREATE statement of a table through
// `updateSql` (an UPDATE of sqlite_master): reads the schema version, turns
// the writable schema on, runs the update, stores the version plus one so
// the connection reloads the changed text, and turns the writable schema off
// again whether or not the update succeeded. Errors propagate after that.
void RewriteSqliteSchema(TUniConnection& connection, const std::string& updateSql);

}  // namespace trelvik::stock_schema
