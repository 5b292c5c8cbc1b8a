// The terminal's count scan (POST /api/v1/spis/skan) as the server runs it,
// in process through the API dispatcher (session, operation id, stored
// answer, the request's transaction and its commit; no network), on a
// company the size of a real one: 100,000 products with GTINs, 10,000
// locations of the main warehouse holding 50 products each, 1,000,000 moves
// (two put-aways of every located product), and an open sheet of one
// location with its 50 lines. Each scan counts one piece of one of the
// location's products by its GTIN, under a fresh operation id.
//
//   EndpointScan   TWmsApiDispatcher::Handle of the scan request
//   RegisterScan   TWmsCountRepository::RegisterScan alone (location id
//                  known, product by GTIN), its own transaction
//   RawScan        on the bare sqlite3 API, prepared once, in one
//                  transaction: what the answer needs: the sheet row with
//                  its location counts, the location by code and its place
//                  on the sheet, the product by GTIN, the line found and
//                  updated, the operation inserted, the location's lines
//                  with their products read back
//   EndpointScanNewLine
//                  last, as EndpointScan for a product the location does
//                  not hold (a product of another location, a different one
//                  each time): the scan creates its line with the located
//                  quantity of that product in the location (GetStock), and
//                  the answer grows by one line per scan
//
// The database is built with bulk SQL once into <temp>/trelvik_count_endpoint
// (base.db, kept between runs) and copied to a working file at every run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "raw_sqlite.h"
#include "server/http_types.h"
#include "server/wms_api_dispatcher.h"
#include "server/wms_terminal_repository.h"
#include "server/wms_terminal_schema.h"
#include "stock/product_repository.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/counts/wms_count_schema.h"
#include "server/api/wms_count_terminal_api.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_code_resolver.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {
namespace {

constexpr int kProducts = 100000;
constexpr int kLocations = 10000;
constexpr int kPerLocation = 50;  // products per location; two moves each
constexpr int kSheetLocation = 4321;

void Exec(TUniConnection& db, const std::string& sql) { TUniQuery(db, sql).Execute(); }

std::string Numbered(const char* prefix, int n) {
  std::string text = prefix;
  text += std::to_string(n);
  return text;
}

std::string LocationCode(int i) { return "A-" + std::to_string(100000 + i).substr(1); }
// An EAN-13 of the product: 590, the id in nine digits, the check digit.
std::string Gtin(int product) {
  std::string digits = "590" + std::to_string(1000000000 + product).substr(1);
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return digits + std::to_string((10 - sum % 10) % 10);
}
// The n-th product of a location (1-based location, n from 0).
int ProductOf(int location, int n) { return 1 + ((location - 1) * kPerLocation + n) % kProducts; }

struct World {
  std::string Dir, Base, File;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TUserRepository> Users;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  std::unique_ptr<TWmsTerminalRepository> Terminals;
  std::unique_ptr<TWmsCountRepository> Counts;
  std::unique_ptr<TWmsApiServices> Services;
  std::unique_ptr<TWmsApiDispatcher> Dispatcher;
  std::string Token;
  int SheetId = 0;
};

void Connect(World& w, const std::string& file) {
  w.Db = std::make_unique<TUniConnection>();
  w.Db->ProviderName = "SQLite";
  w.Db->Database = file;
  w.Db->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
  w.Db->Connect();
  w.Users = std::make_unique<TUserRepository>(w.Db.get());
  w.Products = std::make_unique<TProductRepository>(w.Db.get());
  w.Wms = std::make_unique<TWmsRepository>(w.Db.get(), w.Products.get());
  w.Terminals = std::make_unique<TWmsTerminalRepository>(w.Db.get());
  w.Counts = std::make_unique<TWmsCountRepository>(w.Wms.get());
}

// The company, user, catalogue, locations and journal by bulk statements,
// the WMS settings, the sheet and the terminal session through the
// repositories.
void Build(World& w) {
  Connect(w, w.Base);
  TWmsCodeRepository(w.Wms.get()).CreateSchema();
  w.Terminals->CreateSchema();
  w.Counts->CreateSchema();
  TUniConnection& db = *w.Db;
  db.StartTransaction();
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Exec(db, "INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES (1, "
           "'jan', 'Jan Kowalski', 'x', 1)");
  Exec(db, "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) VALUES (1, "
           "'WMS_TERMINAL', 1)");
  TUniQuery product(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, "
                        "stawka_vat, gtin) VALUES (:id, 1, 1, :kod, :nazwa, 'szt', '23', :gtin)");
  for (int i = 1; i <= kProducts; ++i) {
    product.ParamByName("id") = i;
    product.ParamByName("kod") = Numbered("T", 100000 + i);
    product.ParamByName("nazwa") = Numbered("Towar ", i);
    product.ParamByName("gtin") = Gtin(i);
    product.Execute();
  }
  Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(kLocations) +
               ") INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc) "
               "SELECT i, 1, 0, 'A-' || substr(CAST(100000 + i AS TEXT), 2), i FROM n");
  // Move i puts the (i mod 500,000)-th located product into its location:
  // every location and product pair gets two moves, 3 and 2 pieces.
  const int pairs = kLocations * kPerLocation;
  Exec(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(2 * pairs - 1) +
               ") INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, "
               "id_wms_lokalizacja_do, id_towar, ilosc) SELECT 1, 0, '2026-03-01 08' || "
               "char(58) || '00' || char(58) || '00.000', 3, 1 + (i % " +
               std::to_string(pairs) + ") / " + std::to_string(kPerLocation) + ", 1 + (i % " +
               std::to_string(pairs) + ") % " + std::to_string(kProducts) +
               ", CASE WHEN i < " + std::to_string(pairs) + " THEN 3 ELSE 2 END FROM n");
  db.Commit();
  TWmsSettings settings = w.Wms->GetSettings(1, 0);
  settings.Enabled = true;
  w.Wms->SaveSettings(settings, "Admin");

  TWmsCountSheet sheet;
  sheet.CompanyId = 1;
  sheet.Date = EncodeDate(2026, 3, 14);
  sheet.Description = "Spis kontrolny";
  TWmsCountScope scope;
  scope.LocationIds = {kSheetLocation};
  w.Counts->CreateSheet(sheet, scope, "Jan Kowalski");

  const TWmsTerminalDevice device = w.Terminals->RegisterTerminal("terminal-01", "", "127.0.0.1");
  w.Terminals->ApproveTerminal(device.Id, "Admin");
  TWmsTerminalSession session;
  w.Terminals->CreateSession(1, device.Id, session);
  w.Terminals->SetSessionCompany(session.Id, 1, 0);
  w.Counts.reset();
  w.Terminals.reset();
  w.Wms.reset();
  w.Products.reset();
  w.Users.reset();
  w.Db.reset();
}

World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    w->Dir = (std::filesystem::temp_directory_path() / "trelvik_count_endpoint").string();
    std::filesystem::create_directories(w->Dir);
    w->Base = w->Dir + "/base.db";
    w->File = w->Dir + "/work.db";
    SetLogFolder(w->Dir + "/log");
    RegisterWms();
    RegisterUserSchema();
    RegisterCompanySchema();
    RegisterWmsTerminalModule();
    RegisterWmsCodes();
    RegisterWmsCountSchema();
    RegisterCountRoutes();
    if (!std::filesystem::exists(w->Base)) {
      try {
        Build(*w);
      } catch (...) {
        std::filesystem::remove(w->Base);
        throw;
      }
    }
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(w->File + suffix);
    std::filesystem::copy_file(w->Base, w->File);
    Connect(*w, w->File);
    TWmsCodeResolver::Install(w->Wms.get());
    w->Services = std::make_unique<TWmsApiServices>(w->Db.get(), w->Users.get(),
                                                    w->Products.get(), w->Wms.get(),
                                                    w->Terminals.get(), "1.0.0.0");
    w->Dispatcher = std::make_unique<TWmsApiDispatcher>(w->Services.get());
    // The session made at building time: a new token is made here, on the
    // same terminal and company.
    TWmsTerminalSession session;
    w->Token = w->Terminals->CreateSession(1, 1, session);
    w->Terminals->SetSessionCompany(session.Id, 1, 0);
    TUniQuery sheet(*w->Db, "SELECT MAX(id) FROM wms_spis");
    sheet.Open();
    w->SheetId = sheet.Field(0).AsInteger();
    return w;
  }();
  return *world;
}

TWmsHttpRequest ScanRequest(const World& w, int product, const std::string& operation) {
  TWmsHttpRequest request = TWmsHttpRequest::Make(
      "POST", "/api/v1/spis/skan",
      "{\"arkusz\":" + std::to_string(w.SheetId) + ",\"lokalizacja\":\"" +
          LocationCode(kSheetLocation) + "\",\"kod\":\"" + Gtin(product) + "\"}");
  request.Headers.push_back({"Authorization", "Bearer " + w.Token});
  request.Headers.push_back({"X-Wms-Operacja", operation});
  return request;
}

// The operation ids of the scans through the dispatcher, never used twice
// in a run.
int endpointOperations = 0;

// Scans of the products that `product` gives for 0, 1, 2, ...
template <class ProductOfScan>
void RunEndpointScans(benchmark::State& state, ProductOfScan product) {
  World& w = TheWorld();
  int& operation = endpointOperations;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const TWmsHttpRequest request =
        ScanRequest(w, product(i), "bench-endpoint-" + std::to_string(++operation));
    state.ResumeTiming();
    const TWmsHttpResponse response = w.Dispatcher->Handle(request);
    if (response.Status != 200) {
      state.SkipWithError(response.Body.c_str());
      break;
    }
    ++i;
  }
}

void EndpointScan(benchmark::State& state) {
  RunEndpointScans(state, [](int i) { return ProductOf(kSheetLocation, i % kPerLocation); });
}
BENCHMARK(EndpointScan)->Unit(benchmark::kMillisecond)->Iterations(300);

void EndpointScanNewLine(benchmark::State& state) {
  // The products of the locations 200 and more places further on.
  RunEndpointScans(state, [](int i) { return ProductOf(kSheetLocation + 200, i); });
}

void RegisterScan(benchmark::State& state) {
  World& w = TheWorld();
  static int operation = 0;
  int i = 0;
  for (auto _ : state) {
    TWmsCountScan scan;
    scan.SheetId = w.SheetId;
    scan.LocationId = kSheetLocation;
    scan.ProductCode = Gtin(ProductOf(kSheetLocation, i % kPerLocation));
    scan.OperationId = "bench-repo-" + std::to_string(++operation);
    benchmark::DoNotOptimize(w.Counts->RegisterScan(1, 0, scan, "Jan Kowalski"));
    ++i;
  }
}
BENCHMARK(RegisterScan)->Unit(benchmark::kMillisecond)->Iterations(300);

void RawScan(benchmark::State& state) {
  World& w = TheWorld();
  sqlite3* db = nullptr;
  if (sqlite3_open(w.File.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  sqlite3_busy_timeout(db, 5000);
  auto prepare = [db](const char* sql) { return bench::Prepare(db, sql); };
  auto drain = [](sqlite3_stmt* stmt) {
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
      ++rows;
    }
    sqlite3_reset(stmt);
    return rows;
  };
  sqlite3_stmt* sheet = prepare(
      "SELECT s.id, s.id_firma, s.id_magazyn, s.rok, s.numer_kolejny, s.data, s.opis, "
      "s.zakres, s.slepy, s.zamkniety, (SELECT COUNT(*) FROM wms_spis_lokalizacja sl WHERE "
      "sl.id_wms_spis = s.id), (SELECT COUNT(*) FROM wms_spis_lokalizacja sl WHERE "
      "sl.id_wms_spis = s.id AND sl.spisana = 1) FROM wms_spis s WHERE s.id = ?1");
  sqlite3_stmt* location = prepare(
      "SELECT l.id, l.kod, sl.spisana FROM wms_lokalizacja l INNER JOIN wms_spis_lokalizacja sl "
      "ON sl.id_wms_lokalizacja = l.id AND sl.id_wms_spis = ?1 WHERE l.id_firma = 1 AND "
      "l.id_magazyn = 0 AND l.kod = ?2");
  sqlite3_stmt* product = prepare("SELECT id FROM towar WHERE id_firma = 1 AND gtin = ?1");
  sqlite3_stmt* find = prepare(
      "SELECT id, spisano FROM wms_spis_pozycja WHERE id_wms_spis = ?1 AND "
      "id_wms_lokalizacja = ?2 AND id_towar = ?3 AND partia IS NULL AND data_waznosci IS NULL");
  sqlite3_stmt* update =
      prepare("UPDATE wms_spis_pozycja SET spisano = COALESCE(spisano, 0) + 1 WHERE id = ?1");
  sqlite3_stmt* insert = prepare(
      "INSERT INTO wms_spis_operacja (id_wms_spis, id_operacji, id_wms_spis_pozycja, ilosc, "
      "data, uzytkownik) VALUES (?1, ?2, ?3, 1, '2026-03-14 09:30:00.000', 'Jan Kowalski')");
  sqlite3_stmt* lines = prepare(
      "SELECT p.id, p.id_towar, t.kod, t.nazwa, t.jednostka, t.partie, p.partia, "
      "p.data_waznosci, p.spisano, p.stan + 0.0 FROM wms_spis_pozycja p INNER JOIN towar t ON "
      "t.id = p.id_towar WHERE p.id_wms_spis = ?1 AND p.id_wms_lokalizacja = ?2 ORDER BY "
      "t.nazwa, p.data_waznosci, p.partia, p.id");
  static int operation = 0;
  int i = 0;
  const std::string code = LocationCode(kSheetLocation);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_int(sheet, 1, w.SheetId);
    drain(sheet);
    sqlite3_bind_int(location, 1, w.SheetId);
    sqlite3_bind_text(location, 2, code.c_str(), -1, SQLITE_TRANSIENT);
    const int locationId =
        sqlite3_step(location) == SQLITE_ROW ? sqlite3_column_int(location, 0) : 0;
    sqlite3_reset(location);
    const std::string gtin = Gtin(ProductOf(kSheetLocation, i % kPerLocation));
    sqlite3_bind_text(product, 1, gtin.c_str(), -1, SQLITE_TRANSIENT);
    const int productId = sqlite3_step(product) == SQLITE_ROW ? sqlite3_column_int(product, 0) : 0;
    sqlite3_reset(product);
    sqlite3_bind_int(find, 1, w.SheetId);
    sqlite3_bind_int(find, 2, locationId);
    sqlite3_bind_int(find, 3, productId);
    const int line = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int(find, 0) : 0;
    sqlite3_reset(find);
    if (line == 0) {
      state.SkipWithError("no line");
      break;
    }
    sqlite3_bind_int(update, 1, line);
    sqlite3_step(update);
    sqlite3_reset(update);
    const std::string id = "bench-raw-" + std::to_string(++operation);
    sqlite3_bind_int(insert, 1, w.SheetId);
    sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, line);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
    sqlite3_bind_int(lines, 1, w.SheetId);
    sqlite3_bind_int(lines, 2, locationId);
    benchmark::DoNotOptimize(drain(lines));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    ++i;
  }
  for (sqlite3_stmt* stmt : {sheet, location, product, find, update, insert, lines})
    sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(RawScan)->Unit(benchmark::kMillisecond)->Iterations(1000);
// Last: its new lines make the location's answer longer.
BENCHMARK(EndpointScanNewLine)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
}  // namespace trelvik
