/*
 * Composes the SQL of the tables behind code recognition and label printing, and hooks them into
 * the program. Registration creates nothing in a database: it leaves a migration step with the
 * global migrator and a usage check with the product repository class. The tables appear when the
 * migrator runs the step on a connection, and their column types are chosen for that connection.
 * The usage check can run on a database without these tables, so it looks for its table before
 * counting.
 */
#include "wms/wms_code_schema.h"

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "stock/stock_schema_ddl.h"
#include "wms/wms_schema.h"

namespace trelvik {

namespace {

using namespace stock_schema;

constexpr const char* kCodeStepDescription =
    "Magazyn WMS: oznaczanie towaru - schematy kodów, kody dostawców, schematy etykiet";

// Only the company is tied by a foreign key; the database does not check the values of id_magazyn
// and id_kontrahent. The number of a new scheme kind must lie within 1 to 20, or the check on
// rodzaj refuses the row.
std::string SchemeTable(TUniConnection& c) {
  return TCreateTable(c, "wms_schemat_kodu")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c))
      .Column("id_kontrahent", IntType(c))
      .Column("kontrahent_nazwa", TextType(c, 200))
      .Column("kontrahent_nip", TextType(c, 20))
      .Column("nazwa", TextType(c, 100), kNotNull)
      .Column("rodzaj", SmallType(c), kNotNull)
      .Column("kolejnosc", IntType(c), kDefault0)
      .Column("aktywny", SmallType(c), kDefault1)
      .Column("prefiks", TextType(c, 20))
      .Column("wzor", TextType(c, 200))
      .Column("ai_daty", TextType(c, 2))
      .Column("miejsca_dziesietne", SmallType(c), kDefault0)
      .Column("opis", TextType(c, 500))
      .AuditColumns()
      .Constraint(
          "CONSTRAINT fk_wms_schemat_kodu_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT ck_wms_schemat_kodu_rodzaj CHECK (rodzaj BETWEEN 1 AND 20)")
      .Constraint("CONSTRAINT ck_wms_schemat_kodu_aktywny CHECK (aktywny IN (0, 1))")
      .Sql();
}

// The table has no unique constraint: uniqueness ignores case and depends on the supplier scope,
// so CheckSupplierCodeUnique enforces it and writes should go through SaveSupplierCode. The key to
// towar ties each code to an existing product.
std::string SupplierCodeTable(TUniConnection& c) {
  return TCreateTable(c, "wms_kod_dostawcy")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("id_kontrahent", IntType(c))
      .Column("kontrahent_nazwa", TextType(c, 200))
      .Column("kontrahent_nip", TextType(c, 20))
      .Column("kod", TextType(c, 50), kNotNull)
      .Column("jednostka", TextType(c, 20))
      .Column("utworzyl", TextType(c, 100))
      .Column("data_utworzenia", DateTimeType(c))
      .Constraint(
          "CONSTRAINT fk_wms_kod_dostawcy_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT fk_wms_kod_dostawcy_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Sql();
}

// A row given only a company, a name and a symbology gets the defaults: code, batch and expiry
// date included, quantity left out, and not the default scheme. Nothing in the table limits a
// company to one default row.
std::string LabelSchemeTable(TUniConnection& c) {
  return TCreateTable(c, "wms_schemat_etykiety")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("nazwa", TextType(c, 100), kNotNull)
      .Column("symbologia", SmallType(c), kNotNull)
      .Column("zawiera_kod", SmallType(c), kDefault1)
      .Column("zawiera_partie", SmallType(c), kDefault1)
      .Column("zawiera_date_waznosci", SmallType(c), kDefault1)
      .Column("zawiera_ilosc", SmallType(c), kDefault0)
      .Column("domyslny", SmallType(c), kDefault0)
      .AuditColumns()
      .Constraint(
          "CONSTRAINT fk_wms_schemat_etykiety_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT ck_wms_schemat_etykiety_symbologia CHECK (symbologia BETWEEN 1 AND 20)")
      .Sql();
}

}  // namespace

void CreateCodeTablesV1(TUniConnection& connection) {
  Execute(connection, SchemeTable(connection));
  Execute(connection,
          "CREATE INDEX ix_wms_schemat_kodu_firma ON wms_schemat_kodu (id_firma, kolejnosc)");
  Execute(connection, SupplierCodeTable(connection));
  // This index serves the exact probe of FindSupplierCode and its prefix ranges. It cannot be
  // unique, because one code text may stand once for the company and once for each supplier: with
  // two suppliers, that makes three rows.
  Execute(connection, "CREATE INDEX ix_wms_kod_dostawcy_kod ON wms_kod_dostawcy (id_firma, kod)");
  Execute(connection, LabelSchemeTable(connection));
}

void RegisterWmsCodeSchema() {
  // This runs on each call, before the guard below, so it has to bear repetition itself; the guard
  // covers only this module's own step.
  RegisterWmsSchema();
  TDbMigrator& migrator = TDbMigrator::Global();
  if (migrator.HasModule(kWmsCodeSchemaModule)) return;
  migrator.AddProc(kWmsCodeSchemaModule, kWmsCodeSchemaVersion, kCodeStepDescription,
                   &CreateCodeTablesV1);
}

void RegisterWmsCodeProductUsage() {
  TProductRepository::RegisterUsageCheck(kWmsCodeUsageCheckName, &WmsCodeProductUsage);
}

void UnregisterWmsCodeProductUsage() {
  TProductRepository::UnregisterUsageCheck(kWmsCodeUsageCheckName);
}

void RegisterWmsCodes() {
  RegisterWmsCodeSchema();
  RegisterWmsCodeProductUsage();
}

std::string WmsCodeProductUsage(TUniConnection& connection, int productId) {
  // Without this test the count would raise a database error on a database where the module was
  // never migrated, and product deletion would fail with it.
  if (!TableExists(connection, "wms_kod_dostawcy")) return {};
  // Codes are counted by product alone, whatever company or supplier they belong to; a single one
  // is enough to give the reason.
  TUniQuery query(connection, "SELECT COUNT(*) FROM wms_kod_dostawcy WHERE id_towar = :id_towar");
  query.SetParamIfPresent("id_towar", TDbValue(int32_t{productId}));
  query.Open();
  const int64_t count = query.Eof() ? 0 : query.Field(0).AsInt64();
  return count > 0 ? "ma kody dostawców w oznaczaniu towaru WMS" : std::string();
}

}  // namespace trelvik
