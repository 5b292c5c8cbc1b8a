/*
 * Builds SQLite databases for the stock schema tests and gives them short helpers to run
 * statements and read back results. SetUp opens a file in the test's directory, migrates the
 * company module and inserts two companies; the test then raises the stock schema to the version
 * it wants through Migrate. The companies come first because the stock tables hold foreign keys to
 * firma. The helpers that read or write take the connection as an argument, which in the fixture
 * is db_.
 */
#include "stock/stock_schema_fixture.h"

#include "foundation/company_repository.h"
#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "stock/stock_schema.h"

namespace trelvik::testing {

std::unique_ptr<TUniConnection> OpenSqlite(const std::string& file) {
  auto connection = std::make_unique<TUniConnection>();
  connection->ProviderName = "SQLite";
  connection->Database = file;
  connection->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  connection->Connect();
  return connection;
}

void MigrateCompanies(TUniConnection& connection) {
  RegisterCompanySchema();
  std::string error;
  ASSERT_TRUE(TDbMigrator::Global().MigrateModule(connection, kCompanyModule, error)) << error;
}

namespace {

// The company table the stock tables refer to, with companies 1 and 2.
void PrepareCompanies(TUniConnection& connection) {
  MigrateCompanies(connection);
  ExecSql(connection,
          "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
          "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  ExecSql(connection,
          "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
          "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')");
}

}  // namespace

bool MigrateStockTo(TUniConnection& connection, int version, std::string& error) {
  // A local migrator starts with no steps, unlike the global one, so steps above the version stay
  // unknown to it: version 2 adds steps 1 and 2 and leaves 3 to 11 out.
  TDbMigrator migrator;
  for (const TStockSchemaStep& step : StockSchemaSteps()) {
    if (step.Version <= version) {
      migrator.AddProc(kStockSchemaModule, step.Version, step.Description, step.Proc);
    }
  }
  return migrator.MigrateModule(connection, kStockSchemaModule, error);
}

void ExecSql(TUniConnection& connection, const std::string& sql) {
  TUniQuery query(connection, sql);
  query.Execute();
}

int64_t ScalarInt(TUniConnection& connection, const std::string& sql) {
  TUniQuery query(connection, sql);
  query.Open();
  if (query.Eof()) return 0;
  return query.Field(0).AsInt64();
}

std::string StoredSql(TUniConnection& connection, const std::string& name) {
  TUniQuery query(connection, "SELECT sql FROM sqlite_master WHERE name = :name");
  query.ParamByName("name") = name;
  query.Open();
  return query.Eof() ? std::string() : query.Field(0).AsString();
}

std::vector<std::string> SchemaObjects(TUniConnection& connection) {
  TUniQuery query(connection,
                  "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  std::vector<std::string> objects;
  for (query.Open(); !query.Eof(); query.Next()) {
    // The rootpage column is left out, since page numbers can differ between two files with the
    // same definitions.
    objects.push_back(query.Field(0).AsString() + "|" + query.Field(1).AsString() + "|" +
                      query.Field(2).AsString() + "|" + query.Field(3).AsString());
  }
  return objects;
}

bool Refused(TUniConnection& connection, const std::string& sql) {
  try {
    // An accepted statement keeps its effect; exceptions of other types pass through and fail the
    // test.
    ExecSql(connection, sql);
    return false;
  } catch (const EDatabaseError&) {
    return true;
  }
}

void StockSchemaDb::SetUp() {
  // dir_ is declared before db_, so the connection is destroyed before the directory.
  db_ = OpenSqlite(dir_.File("towary.db"));
  PrepareCompanies(*db_);
}

void StockSchemaDb::Migrate(int version) {
  std::string error;
  ASSERT_TRUE(MigrateStockTo(*db_, version, error)) << error;
}

}  // namespace trelvik::testing
