/*
 * Builds the SQL text of the schema steps and runs it. A step asks the type functions for column
 * types in the dialect of its connection, chains them through TCreateTable and passes the finished
 * text to Execute. RewriteSqliteSchema is the separate route for changing a table text already
 * stored in SQLite.
 */
#include "stock/stock_schema_ddl.h"

#include "foundation/db_dialect.h"
#include "platform/db/query.h"

namespace trelvik::stock_schema {

std::string KeyType(TUniConnection& connection) { return SqlIdentityKey(connection, false); }
std::string IntType(TUniConnection& connection) { return SqlInteger(connection); }
std::string SmallType(TUniConnection& connection) { return SqlSmallInt(connection); }
std::string TextType(TUniConnection& connection, int length) {
  return SqlNVarChar(connection, length);
}
std::string DateTimeType(TUniConnection& connection) { return SqlDateTime(connection); }

TCreateTable::TCreateTable(TUniConnection& connection, std::string_view table)
    : connection_(connection) {
  // The parenthesis opened here is closed only in the string Sql() returns. Since id always comes
  // first, later parts can all begin with a comma: a column a of type INTEGER with kNotNull gives
  // "CREATE TABLE t (id <key>, a INTEGER NOT NULL)".
  sql_ = "CREATE TABLE ";
  sql_ += table;
  sql_ += " (id ";
  sql_ += KeyType(connection);
}

TCreateTable& TCreateTable::Column(std::string_view name, std::string_view type,
                                   std::string_view suffix) {
  sql_ += ", ";
  sql_ += name;
  sql_ += ' ';
  sql_ += type;
  sql_ += suffix;
  return *this;
}

TCreateTable& TCreateTable::AuditColumns() {
  Column("utworzyl", TextType(connection_, 100));
  Column("data_utworzenia", DateTimeType(connection_));
  Column("zmienil", TextType(connection_, 100));
  Column("data_modyfikacji", DateTimeType(connection_));
  return Column("wersja", IntType(connection_), kDefault0);
}

TCreateTable& TCreateTable::Constraint(std::string_view clause) {
  sql_ += ", ";
  sql_ += clause;
  return *this;
}

std::string TCreateTable::Sql() const { return sql_ + ")"; }

void Execute(TUniConnection& connection, const std::string& sql) {
  TUniQuery query(connection, sql);
  query.Execute();
}

namespace {

int64_t ReadSchemaVersion(TUniConnection& connection) {
  TUniQuery query(connection, "PRAGMA schema_version");
  query.Open();
  return query.Field(0).AsInt64();
}

}  // namespace

void RewriteSqliteSchema(TUniConnection& connection, const std::string& updateSql) {
  // Read before anything is changed: the new version must differ from the one in force, or
  // connections would keep using the table text they have already parsed.
  const int64_t version = ReadSchemaVersion(connection);
  try {
    Execute(connection, "PRAGMA writable_schema = ON");
    Execute(connection, updateSql);
    // A new schema version makes the connection parse the table text again,
    // so the widened check holds for the rest of this very transaction.
    Execute(connection, "PRAGMA schema_version = " + std::to_string(version + 1));
  } catch (...) {
    // Left on, the switch would let any later statement corrupt the schema.
    // The original error is the one worth reporting.
    try {
      Execute(connection, "PRAGMA writable_schema = OFF");
    } catch (...) {
    }
    throw;
  }
  Execute(connection, "PRAGMA writable_schema = OFF");
}

}  // namespace trelvik::stock_schema
