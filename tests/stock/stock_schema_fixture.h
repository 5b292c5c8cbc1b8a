// A SQLite database file for the stock schema tests: the company table
// migrated, two companies (ids 1 and 2), and helpers to migrate module
// "Towary" up to a chosen version and to run and read plain statements.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "support/temp_dir.h"

namespace trelvik::testing {

std::unique_ptr<TUniConnection> OpenSqlite(const std::string& file);

// Brings module "Firmy", which the stock tables refer to, up to date.
void MigrateCompanies(TUniConnection& connection);

// Brings module "Towary" on `connection` up to `version` through a migrator
// that knows only the steps up to it, as an older program would.
// Returns false with the migrator's message in `error`.
bool MigrateStockTo(TUniConnection& connection, int version, std::string& error);

void ExecSql(TUniConnection& connection, const std::string& sql);
// The first column of the first row as a 64-bit integer (0 for NULL).
int64_t ScalarInt(TUniConnection& connection, const std::string& sql);
// The stored CREATE statement of a table, index or other schema object.
std::string StoredSql(TUniConnection& connection, const std::string& name);
// Every schema object as "type|name|table|sql", sorted.
std::vector<std::string> SchemaObjects(TUniConnection& connection);
// True when the statement raises EDatabaseError.
bool Refused(TUniConnection& connection, const std::string& sql);

class StockSchemaDb : public ::testing::Test {
 protected:
  void SetUp() override;

  void Migrate(int version);
  void Exec(const std::string& sql) { ExecSql(*db_, sql); }
  int64_t Scalar(const std::string& sql) { return ScalarInt(*db_, sql); }
  bool IsRefused(const std::string& sql) { return Refused(*db_, sql); }
  std::string Stored(const std::string& name) { return StoredSql(*db_, name); }

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
};

}  // namespace trelvik::testing
