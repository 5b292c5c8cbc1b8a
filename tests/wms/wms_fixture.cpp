/*
 * Gives each test a fresh SQLite file with a migrated schema, two companies and three warehouses,
 * and short ways to fill it. SetUp connects, hands that one connection to both repositories,
 * creates the schema and only then inserts the starting rows. Products, warehouses, documents and
 * moves are written by plain SQL, while zones and locations go through the repository and meet its
 * checks. The helpers that return the id of an inserted row read last_insert_rowid() on the same
 * connection, so no other insert may come between.
 */
#include "wms_fixture.h"

#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "wms/wms_schema.h"

namespace trelvik::testing {

TDateTime WmsNow() { return EncodeDateTime(2026, 3, 14, 9, 30, 0); }

void WmsDb::SetUp() {
  RegisterWms();
  db_ = std::make_unique<TUniConnection>();
  db_->ProviderName = "SQLite";
  db_->Database = dir_.File("wms.db");
  db_->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
  db_->Connect();
  products_ = std::make_unique<TProductRepository>(db_.get());
  wms_ = std::make_unique<TWmsRepository>(db_.get(), products_.get());
  // A test file needs no durability; without a sync per step the many
  // migration steps run fast.
  Exec("PRAGMA synchronous = OFF");
  wms_->CreateSchema();
  // The ids are given outright because the tests and AddDocument refer to company 1 by its number.
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')");
  products_->SetClock(&WmsNow);
  wms_->SetClock(&WmsNow);
  warehouseA_ = AddWarehouseRow(1, "MA", "Magazyn A");
  warehouseB_ = AddWarehouseRow(1, "MB", "Magazyn B", false);
  warehouseC_ = AddWarehouseRow(2, "MC", "Magazyn C");
}

int WmsDb::AddProduct(const std::string& code, int company, int kind, bool batches) {
  TUniQuery q(*db_,
              "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, partie) "
              "VALUES (:f, :r, :k, :n, 'szt', '23', :p)");
  q.ParamByName("f") = company;
  q.ParamByName("r") = kind;
  q.ParamByName("k") = code;
  q.ParamByName("n") = "Towar " + code;
  q.ParamByName("p") = batches ? 1 : 0;
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int WmsDb::AddWarehouseRow(int company, const std::string& code, const std::string& name,
                           bool active) {
  TUniQuery q(*db_, "INSERT INTO magazyn (id_firma, kod, nazwa, aktywny) VALUES (:f, :k, :n, :a)");
  q.ParamByName("f") = company;
  q.ParamByName("k") = code;
  q.ParamByName("n") = name;
  q.ParamByName("a") = active ? 1 : 0;
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int WmsDb::AddDocument() {
  // The number comes from the count of documents, so the first gets 1 and the third 3. Deleting a
  // document lowers the count, and a later one may then repeat a number.
  const int sequence = static_cast<int>(Scalar("SELECT COUNT(*) FROM magazyn_dokument")) + 1;
  TUniQuery q(*db_,
              "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
              "VALUES (1, 1, 2026, :n, :d)");
  q.ParamByName("n") = sequence;
  q.ParamByName("d") = WmsNow();
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

void WmsDb::AddMove(int warehouseId, int from, int to, int productId, const std::string& quantity,
                    const std::string& batch, TDateTime expiry) {
  TUniQuery q(*db_,
              "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
              "id_wms_lokalizacja_do, id_towar, partia, data_waznosci, ilosc) VALUES (1, :m, :d, "
              "3, :z, :do, :t, :p, :w, :i)");
  q.ParamByName("m") = warehouseId;
  q.ParamByName("d") = WmsNow();
  // With `from` 0 the move only adds to a location, with `to` 0 it only takes from one; with both
  // set it shifts the quantity between them.
  q.ParamByName("z") = from == 0 ? TDbValue() : TDbValue(from);
  q.ParamByName("do") = to == 0 ? TDbValue() : TDbValue(to);
  q.ParamByName("t") = productId;
  q.ParamByName("p") = batch.empty() ? TDbValue() : TDbValue(batch);
  q.ParamByName("w") = expiry.Value() == 0 ? TDbValue() : TDbValue(expiry);
  // The parsed value is dereferenced untested, so `quantity` has to be text that Currency can
  // read, such as "2.5".
  q.ParamByName("i") = *Currency::Parse(quantity);
  q.Execute();
}

TWmsZone WmsDb::SaveZone(const std::string& code, int warehouseId, bool active) {
  TWmsZone zone;
  zone.CompanyId = 1;
  zone.WarehouseId = warehouseId;
  zone.Code = code;
  zone.Kind = TWmsZoneKind::wzkStorage;
  zone.Active = active;
  // The save fills in the zone it is given, so the caller gets the new id in the returned copy.
  wms_->SaveZone(zone, "Jan Kowalski");
  return zone;
}

TWmsLocation WmsDb::SaveLocation(const std::string& code, int warehouseId,
                                 const std::string& barcode, int zoneId) {
  TWmsLocation location = DefaultWmsLocation(1, warehouseId);
  location.Code = code;
  location.Barcode = barcode;
  location.ZoneId = zoneId;
  wms_->SaveLocation(location, "Jan Kowalski");
  return location;
}

void WmsDb::Exec(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Execute();
}

int64_t WmsDb::Scalar(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Open();
  // No row and a NULL both come back as 0, so a MAX over an empty table looks the same as a true
  // 0.
  return q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInt64();
}

void WmsDb::UpgradeWmsModule(const char* module) {
  TUniConnection connection;
  connection.ProviderName = "SQLite";
  connection.Database = dir_.File("wms.db");
  connection.Connect();
  std::string error;
  // A failed ASSERT leaves this method only; the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_TRUE(TDbMigrator::Global().MigrateModule(connection, module, error)) << error;
}

}  // namespace trelvik::testing
