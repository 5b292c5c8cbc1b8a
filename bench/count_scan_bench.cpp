// Count scans on a real SQLite file: a warehouse of 1,000 locations holding
// 10 products each (10,000 count lines) after 1,000,000 moves, one open
// sheet over all of it.
//
//   CreateSheet    TWmsCountRepository::CreateSheet of that sheet (and its
//                  deletion outside the timing)
//   ScanHttp       POST /api/v1/spis/skan through the terminal server's HTTP
//                  server on 127.0.0.1 and the dispatcher, one keep-alive
//                  connection, a fresh operation id per scan; the handler's
//                  time on the worker thread is collected for p50/p99
//   RegisterScan   TWmsCountRepository::RegisterScan alone
//   RawScan        the statements a scan needs on the bare sqlite3 API: find
//                  the line, update its count, insert the operation, in one
//                  transaction
#include <utility>  // before Asio: its awaitable.hpp needs std::exchange

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "raw_sqlite.h"
#include "server/http_server_adapter.h"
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

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace trelvik {
namespace {

// These sizes hang together. 1,000 locations of 10 products make 10,000 pairs, so 1,000,000 moves
// give each pair exactly 100. ProductOf steps by 191, and 9 * 191 = 1,719 stays below the 2,000
// products, so a location's ten products are all different. Changing one number can break either
// property.
constexpr int kLocations = 1000;
constexpr int kProductsPerLocation = 10;
constexpr int kProducts = 2000;
constexpr int kMoves = 1000000;

void Exec(TUniConnection& db, const std::string& sql) { TUniQuery(db, sql).Execute(); }

// Ids count from 1, so the codes run from "L-10001" to "L-11000". Fill stores them and ScanHttp
// builds them again for its requests, so both must go through this function.
std::string LocationCode(int i) { return "L-" + std::to_string(10000 + i); }
std::string ProductCode(int i) { return "T" + std::to_string(100000 + i); }
// The product of the location's n-th line.
int ProductOf(int location, int n) { return 1 + (location * 7 + n * 191) % kProducts; }

// Everything the benchmarks share. The repositories hold raw pointers into Db and into each other,
// so the members are created in dependency order in TheWorld, and the object is never deleted.
struct World {
  std::string Dir, File;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TUserRepository> Users;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  std::unique_ptr<TWmsTerminalRepository> Terminals;
  std::unique_ptr<TWmsCountRepository> Counts;
  std::unique_ptr<TWmsApiServices> Services;
  std::unique_ptr<TWmsApiDispatcher> Dispatcher;
  std::unique_ptr<TWmsHttpServer> Server;
  std::string Token;
  int SheetId = 0;
  double CreateSeconds = 0;
  // Guards HandlerMs, which the server's handler appends to while the benchmark thread clears and
  // reads it.
  std::mutex TimesLock;
  std::vector<double> HandlerMs;  // the worker's time per scan
};

// Fills the empty schema with the company, the user and his terminal right, the catalogue, the
// locations and the journal of moves, then switches WMS on. The sheet must be created after this,
// as it is meant to cover the stock these moves build.
void Fill(World& w) {
  TUniConnection& db = *w.Db;
  // One transaction around all the inserts. Without it each of the million moves would be a commit
  // of its own.
  db.StartTransaction();
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Exec(db, "INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES (1, "
           "'jan', 'Jan Kowalski', 'x', 1)");
  Exec(db, "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) VALUES (1, "
           "'WMS_TERMINAL', 1)");
  TUniQuery product(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, "
                        "stawka_vat) VALUES (:id, 1, 1, :kod, :nazwa, 'szt', '23')");
  for (int i = 1; i <= kProducts; ++i) {
    product.ParamByName("id") = i;
    product.ParamByName("kod") = ProductCode(i);
    product.ParamByName("nazwa") = "Towar " + std::to_string(i);
    product.Execute();
  }
  // The parameter :id is used twice, so a location's kolejnosc equals its id.
  TUniQuery location(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc) "
                         "VALUES (:id, 1, 0, :kod, :id)");
  for (int i = 1; i <= kLocations; ++i) {
    location.ParamByName("id") = i;
    location.ParamByName("kod") = LocationCode(i);
    location.Execute();
  }
  TUniQuery move(db, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, "
                     "id_wms_lokalizacja_do, id_towar, ilosc) VALUES (1, 0, :data, 3, :do, :t, 1)");
  // Set once before the loop and kept between executions; only :do and :t change from move to
  // move.
  move.ParamByName("data") = EncodeDateTime(2026, 3, 1, 8, 0, 0);
  for (int i = 0; i < kMoves; ++i) {
    // The location changes with every move, the product only after a full round of 1,000. Move
    // 12,345 goes to location 346 with n = 12 % 10 = 2, which is product 1 + (2422 + 382) % 2000 =
    // 805. Every 10,000 moves the same pairs come round again, one piece more each time.
    const int loc = 1 + i % kLocations;
    move.ParamByName("do") = loc;
    move.ParamByName("t") = ProductOf(loc, (i / kLocations) % kProductsPerLocation);
    move.Execute();
  }
  db.Commit();
  TWmsSettings settings = w.Wms->GetSettings(1, 0);
  settings.Enabled = true;
  w.Wms->SaveSettings(settings, "Admin");
}

// Creates a sheet with a default scope, which sets no location of its own, and returns the id that
// CreateSheet has written into `sheet`. Used for the sheet that the scans count on and for the
// ones timed in the CreateSheet benchmark.
int NewSheet(World& w) {
  TWmsCountSheet sheet;
  sheet.CompanyId = 1;
  sheet.Date = EncodeDate(2026, 3, 14);
  sheet.Description = "Spis roczny";
  w.Counts->CreateSheet(sheet, TWmsCountScope(), "Jan Kowalski");
  return sheet.Id;
}

World& TheWorld() {
  // Built once, by the first benchmark that asks, and before that benchmark's timed loop begins.
  // The folder is wiped first, so each process starts from a new database and the fixed ids and
  // operation ids cannot meet rows of an earlier run.
  static World* world = [] {
    auto* w = new World;
    w->Dir = (std::filesystem::temp_directory_path() / "trelvik_count_bench").string();
    std::filesystem::remove_all(w->Dir);
    std::filesystem::create_directories(w->Dir);
    w->File = w->Dir + "/spis.db";
    SetLogFolder(w->Dir + "/log");
    RegisterWms();
    RegisterUserSchema();
    RegisterCompanySchema();
    RegisterWmsTerminalModule();
    RegisterWmsCodes();
    RegisterWmsCountSchema();
    RegisterCountRoutes();
    w->Db = std::make_unique<TUniConnection>();
    w->Db->ProviderName = "SQLite";
    w->Db->Database = w->File;
    w->Db->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
    w->Db->Connect();
    w->Users = std::make_unique<TUserRepository>(w->Db.get());
    w->Products = std::make_unique<TProductRepository>(w->Db.get());
    w->Wms = std::make_unique<TWmsRepository>(w->Db.get(), w->Products.get());
    w->Terminals = std::make_unique<TWmsTerminalRepository>(w->Db.get());
    w->Counts = std::make_unique<TWmsCountRepository>(w->Wms.get());
    TWmsCodeRepository(w->Wms.get()).CreateSchema();
    w->Terminals->CreateSchema();
    w->Counts->CreateSchema();
    TWmsCodeResolver::Install(w->Wms.get());
    Fill(*w);
    // The first sheet is timed by hand because it is made outside any benchmark loop. CreateSheet
    // reports it as first_s, in seconds, beside its own times in milliseconds.
    const auto start = std::chrono::steady_clock::now();
    w->SheetId = NewSheet(*w);
    w->CreateSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const TWmsTerminalDevice device = w->Terminals->RegisterTerminal("terminal-01", "", "127.0.0.1");
    w->Terminals->ApproveTerminal(device.Id, "Admin");
    TWmsTerminalSession session;
    w->Token = w->Terminals->CreateSession(1, device.Id, session);
    w->Terminals->SetSessionCompany(session.Id, 1, 0);
    w->Services = std::make_unique<TWmsApiServices>(w->Db.get(), w->Users.get(),
                                                    w->Products.get(), w->Wms.get(),
                                                    w->Terminals.get(), "1.0.0.0");
    w->Dispatcher = std::make_unique<TWmsApiDispatcher>(w->Services.get());
    // Port 0 lets the system choose a free port, which ScanHttp then asks for with BoundPort. The
    // handler keeps the raw pointer `w`, which stays valid because the world is never deleted.
    w->Server = std::make_unique<TWmsHttpServer>(
        std::vector<std::string>{"http://127.0.0.1:0/"}, [w](const TWmsHttpRequest& request) {
          const auto start = std::chrono::steady_clock::now();
          TWmsHttpResponse response = w->Dispatcher->Handle(request);
          // Taken before the lock, so waiting for TimesLock is not counted. The figure covers the
          // dispatcher alone; the socket and the HTTP parsing show only in the benchmark's own
          // time.
          const double ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
          std::lock_guard<std::mutex> lock(w->TimesLock);
          w->HandlerMs.push_back(ms);
          return response;
        });
    // Started last, when the dispatcher, the session and the sheet that a request needs are all in
    // place.
    w->Server->Start();
    return w;
  }();
  return *world;
}

// Takes the values by copy, since it sorts them. The result is the element at index p * size, cut
// to a whole number and held to the last one: of 500 values p50 is index 250 and p99 index 495. No
// values give 0.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

void CreateSheet(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    const int id = NewSheet(w);
    state.PauseTiming();
    // The deletion is untimed, and it also lets every iteration start with only the world's own
    // sheet present, the one the scan benchmarks use afterwards.
    w.Counts->DeleteSheet(1, 0, id, "Jan Kowalski");
    state.ResumeTiming();
  }
  state.counters["first_s"] = w.CreateSeconds;
}
BENCHMARK(CreateSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

void ScanHttp(benchmark::State& state) {
  World& w = TheWorld();
  {
    std::lock_guard<std::mutex> lock(w.TimesLock);
    // Drops the times of an earlier run of this benchmark in the same process, so the percentiles
    // describe this run only.
    w.HandlerMs.clear();
  }
  asio::io_context io;
  beast::tcp_stream stream(io);
  // Connected once before the loop, so the timed requests do not include the connection's setup.
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                         w.Server->BoundPort()));
  // Static, so that the ids go on counting if the benchmark function is run again. The prefixes
  // "bench-http-", "bench-repo-" and "bench-raw-" keep the three scan benchmarks apart on their
  // common sheet.
  static int operation = 0;
  int i = 0;
  for (auto _ : state) {
    // 37 has no common factor with 1,000, so 1,000 scans in a row visit 1,000 different locations
    // instead of neighbouring rows. Scan 0 goes to location 1 and product 8, scan 1 to location 38
    // and product 1 + (266 + 191) % 2000 = 458.
    const int loc = 1 + (i * 37) % kLocations;
    http::request<http::string_body> request(http::verb::post, "/api/v1/spis/skan", 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, "Bearer " + w.Token);
    request.set("X-Wms-Operacja", "bench-http-" + std::to_string(++operation));
    request.body() = "{\"arkusz\":" + std::to_string(w.SheetId) + ",\"lokalizacja\":\"" +
                     LocationCode(loc) + "\",\"kod\":\"" +
                     ProductCode(ProductOf(loc, i % kProductsPerLocation)) + "\"}";
    // Must come after the body is set, because it takes Content-Length from it.
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    if (response.result_int() != 200) {
      state.SkipWithError(response.body().c_str());
      break;
    }
    ++i;
  }
  // The handler stores its time before it returns the response, so once the last answer has been
  // read all the times of this run are in the list.
  std::lock_guard<std::mutex> lock(w.TimesLock);
  state.counters["server_p50_ms"] = Percentile(w.HandlerMs, 0.50);
  state.counters["server_p99_ms"] = Percentile(w.HandlerMs, 0.99);
}
BENCHMARK(ScanHttp)->Unit(benchmark::kMillisecond)->Iterations(500);

void RegisterScan(benchmark::State& state) {
  World& w = TheWorld();
  static int operation = 0;
  int i = 0;
  for (auto _ : state) {
    const int loc = 1 + (i * 37) % kLocations;
    TWmsCountScan scan;
    scan.SheetId = w.SheetId;
    // Fill numbers the locations from 1, so the loop's number is the id itself and no location
    // code has to be looked up, unlike in ScanHttp.
    scan.LocationId = loc;
    scan.ProductCode = ProductCode(ProductOf(loc, i % kProductsPerLocation));
    scan.OperationId = "bench-repo-" + std::to_string(++operation);
    benchmark::DoNotOptimize(w.Counts->RegisterScan(1, 0, scan, "Jan Kowalski"));
    ++i;
  }
}
BENCHMARK(RegisterScan)->Unit(benchmark::kMillisecond)->Iterations(500);

void RawScan(benchmark::State& state) {
  World& w = TheWorld();
  sqlite3* db = nullptr;
  // A second connection to the world's file, past the repositories. TheWorld must have run before,
  // as sqlite3_open would otherwise create an empty database. The busy timeout makes it wait up to
  // five seconds for a lock held by the other connection.
  if (sqlite3_open(w.File.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  sqlite3_busy_timeout(db, 5000);
  auto prepare = [db](const char* sql) { return bench::Prepare(db, sql); };
  sqlite3_stmt* find = prepare(
      "SELECT id, spisano FROM wms_spis_pozycja WHERE id_wms_spis = ?1 AND "
      "id_wms_lokalizacja = ?2 AND id_towar = ?3 AND partia IS NULL AND data_waznosci IS NULL");
  sqlite3_stmt* update =
      prepare("UPDATE wms_spis_pozycja SET spisano = COALESCE(spisano, 0) + 1 WHERE id = ?1");
  sqlite3_stmt* insert = prepare(
      "INSERT INTO wms_spis_operacja (id_wms_spis, id_operacji, id_wms_spis_pozycja, ilosc, "
      "data, uzytkownik) VALUES (?1, ?2, ?3, 1, '2026-03-14 09:30:00.000', 'Jan Kowalski')");
  static int operation = 0;
  int i = 0;
  for (auto _ : state) {
    const int loc = 1 + (i * 37) % kLocations;
    // Find, update and insert share one transaction, so each scan pays for one commit, and that
    // commit is inside the timed part.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_int(find, 1, w.SheetId);
    sqlite3_bind_int(find, 2, loc);
    sqlite3_bind_int(find, 3, ProductOf(loc, i % kProductsPerLocation));
    const int line = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int(find, 0) : 0;
    // Only the first row is read, so the statement is still active here. It has to be reset before
    // it can be bound again in the next round, and an active SELECT would hold its read open past
    // the COMMIT.
    sqlite3_reset(find);
    sqlite3_bind_int(update, 1, line);
    sqlite3_step(update);
    sqlite3_reset(update);
    const std::string id = "bench-raw-" + std::to_string(++operation);
    sqlite3_bind_int(insert, 1, w.SheetId);
    // SQLITE_TRANSIENT has SQLite copy the text. The binding outlives the reset, while `id` is
    // gone at the end of the iteration.
    sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, line);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    ++i;
  }
  // Statements are finalized before the close, since sqlite3_close refuses a connection that still
  // has any.
  sqlite3_finalize(find);
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}
// 2,000 scans go twice round the 1,000 locations. As 1,000 is also a multiple of 10, scan i +
// 1,000 counts the same line as scan i.
BENCHMARK(RawScan)->Unit(benchmark::kMillisecond)->Iterations(2000);

}  // namespace
}  // namespace trelvik
