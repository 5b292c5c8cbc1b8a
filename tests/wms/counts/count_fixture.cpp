/*
 * Gives each CountDb test its own SQLite file and shortcuts for filling it. The first SetUp of a
 * process builds and seeds a template file, closes it, then calls itself again; that second pass,
 * like later SetUps, opens a copy. Products, stock moves and warehouses are inserted as plain SQL,
 * while zones, locations, settings and sheets go through the repositories, all over the one
 * connection.
 */
#include "count_fixture.h"

#include <filesystem>

#include "platform/db/query.h"
#include "wms/counts/wms_count_schema.h"
#include "wms/wms_schema.h"

namespace trelvik::testing {

TDateTime CountNow() { return EncodeDateTime(2026, 3, 14, 9, 30, 0); }

namespace {

// The database every test starts from, migrated once per test binary and
// copied for each test: a fresh migration costs most of a short test.
struct TTemplate {
  TempDir Dir;
  bool Made = false;
  int WarehouseA = 0, WarehouseC = 0;
  std::string File() const { return Dir.File("wzor.db"); }
};

TTemplate& Template() {
  static TTemplate made;
  return made;
}

}  // namespace

void CountDb::SetUp() {
  RegisterWmsCountSchema();
  RegisterWmsProductUsage();
  TTemplate& from = Template();
  const bool first = !from.Made;
  db_ = std::make_unique<TUniConnection>();
  db_->ProviderName = "SQLite";
  db_->Database = first ? from.File() : dir_.File("spis.db");
  // Copied before Connect, which is told to create a missing file: copy_file with no options fails
  // when the target already exists.
  if (!first) std::filesystem::copy_file(from.File(), db_->Database);
  db_->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
  db_->Connect();
  products_ = std::make_unique<TProductRepository>(db_.get());
  wms_ = std::make_unique<TWmsRepository>(db_.get(), products_.get());
  counts_ = std::make_unique<TWmsCountRepository>(wms_.get());
  // SQLite keeps this setting per connection, not in the file, so a copied template does not bring
  // it along and it is set on both paths.
  Exec("PRAGMA synchronous = OFF");
  products_->SetClock(&CountNow);
  wms_->SetClock(&CountNow);
  if (!first) {
    // The copy holds the same row ids as the template, but every test has a new fixture object
    // whose id fields start at 0.
    warehouseA_ = from.WarehouseA;
    warehouseC_ = from.WarehouseC;
    return;
  }
  counts_->CreateSchema();
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')");
  warehouseA_ = AddWarehouseRow(1, "MA", "Magazyn A");
  warehouseC_ = AddWarehouseRow(2, "MC", "Magazyn C");
  EnableWms(1, 0);
  // The template is kept as it is now (its journal folded in on closing)
  // and this test goes on with a copy of its own.
  counts_.reset();
  // Released in the reverse of the building order, since each repository was given a pointer to
  // the object built before it.
  wms_.reset();
  products_.reset();
  db_.reset();
  from.WarehouseA = warehouseA_;
  from.WarehouseC = warehouseC_;
  // Set only after the connection is closed and the ids are stored, because the nested call below
  // reads all of them.
  from.Made = true;
  // Named with its class so that an override in a derived fixture is not entered here: a virtual
  // call would run the override's own inserts in the nested pass and again after it. Made is now
  // true, so the nesting stops at one level.
  CountDb::SetUp();
}

int CountDb::AddProduct(const std::string& code, int company, int kind, bool batches) {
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

int CountDb::AddWarehouseRow(int company, const std::string& code, const std::string& name) {
  TUniQuery q(*db_, "INSERT INTO magazyn (id_firma, kod, nazwa, aktywny) VALUES (:f, :k, :n, 1)");
  q.ParamByName("f") = company;
  q.ParamByName("k") = code;
  q.ParamByName("n") = name;
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

void CountDb::EnableWms(int company, int warehouseId) {
  TWmsSettings settings = wms_->GetSettings(company, warehouseId);
  settings.Enabled = true;
  wms_->SaveSettings(settings, "Jan Kowalski");
}

// A 0 location, an empty batch or a 0 expiry is stored as NULL, so AddMove(0, 0, 5, 7, "10") puts
// 10 into location 5 with no source. Both directions use kind 3 and company 1. The quantity must
// be text that Currency::Parse accepts.
void CountDb::AddMove(int warehouseId, int from, int to, int productId, const std::string& quantity,
                      const std::string& batch, TDateTime expiry) {
  TUniQuery q(*db_,
              "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
              "id_wms_lokalizacja_do, id_towar, partia, data_waznosci, ilosc) VALUES (1, :m, :d, "
              "3, :z, :do, :t, :p, :w, :i)");
  q.ParamByName("m") = warehouseId;
  q.ParamByName("d") = CountNow();
  q.ParamByName("z") = from == 0 ? TDbValue() : TDbValue(from);
  q.ParamByName("do") = to == 0 ? TDbValue() : TDbValue(to);
  q.ParamByName("t") = productId;
  q.ParamByName("p") = batch.empty() ? TDbValue() : TDbValue(batch);
  q.ParamByName("w") = expiry.Value() == 0 ? TDbValue() : TDbValue(expiry);
  q.ParamByName("i") = *Currency::Parse(quantity);
  q.Execute();
}

TWmsZone CountDb::SaveZone(const std::string& code, int warehouseId) {
  TWmsZone zone;
  zone.CompanyId = 1;
  zone.WarehouseId = warehouseId;
  zone.Code = code;
  zone.Name = "Strefa " + code;
  zone.Kind = TWmsZoneKind::wzkStorage;
  zone.Active = true;
  wms_->SaveZone(zone, "Jan Kowalski");
  return zone;
}

TWmsLocation CountDb::SaveLocation(const std::string& code, int warehouseId, int zoneId,
                                   const std::string& rack, const std::string& barcode) {
  TWmsLocation location = DefaultWmsLocation(1, warehouseId);
  location.Code = code;
  location.ZoneId = zoneId;
  location.Rack = rack;
  location.Barcode = barcode;
  wms_->SaveLocation(location, "Jan Kowalski");
  return location;
}

TWmsCountSheet CountDb::NewSheet(const TWmsCountScope& scope, int warehouseId, TDateTime date,
                                 bool block) {
  TWmsCountSheet sheet;
  sheet.CompanyId = 1;
  sheet.WarehouseId = warehouseId;
  sheet.Date = date;
  sheet.Description = "Spis kontrolny";
  sheet.Blind = true;
  sheet.BlockLocations = block;
  counts_->CreateSheet(sheet, scope, "Jan Kowalski");
  return sheet;
}

void CountDb::Exec(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Execute();
}

// The version rows above 3 go together with the tables and columns, so the migrator sees step 4
// and later ones as not yet run.
void CountDb::DowngradeBeforeCountStepFour() {
  for (const char* sql :
       {"DROP TABLE wms_spis_korekta", "DROP TABLE wms_spis_rozliczenie",
        "DROP TABLE wms_spis_wiedza", "ALTER TABLE wms_spis_pozycja DROP COLUMN wiedza",
        "ALTER TABLE wms_spis_lokalizacja DROP COLUMN wiedza",
        "ALTER TABLE wms_ruch DROP COLUMN id_wms_spis_korekta",
        "DELETE FROM wersja_bazy WHERE modul = 'WmsSpis' AND wersja > 3"})
    Exec(sql);
}

// No row and a NULL both give 0; a test that must tell them apart has to ask in the SQL itself,
// for example with IS NULL.
int64_t CountDb::Scalar(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Open();
  return q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInt64();
}

}  // namespace trelvik::testing
