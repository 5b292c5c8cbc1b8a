// A warehouse with years of history: 20,000 products of uneven popularity
// (product n is ordered with weight n^-0.8, so product 1 is the best seller,
// in about 3% of the lines), 2,000 storage locations "S-0001".."S-2000", a
// receiving location "PRZYJ" every receipt passes and a shipping location
// "WYD" every issue passes. Receipts (PZ, 1-5 lines: in to PRZYJ against the
// document, then PRZYJ -> the product's home location) alternate with issues
// (WZ, 1-5 lines: home -> WYD, then out of WYD against the document) until
// TRELVIK_HISTORY_MOVES moves (default 100,000) are in the journal. Then 60
// receipts and 60 issues on the books that no move covers yet (the put-away
// and take-out lists), and one receipt of 1,000,000 of the best seller
// waiting in PRZYJ (the moves out of receiving). Receipt lines carry the
// products' purchase price, issue lines none. A fixed generator makes each
// size the same at every run.
//
// The file is filled raw (bare sqlite3, one transaction) after the program's
// own migrations with the balance steps and the journal index step taken
// back, then the steps run as they would on upgrading such a database:
// "migration_s" is the time of the WMS balances, "journal_migration_s" of
// the journal's indexes narrowed, "stock_migration_s" of the products' stock
// balance, "trigger_migration_s" and "stock_trigger_migration_s" of the
// balance triggers made again (WMS step 6, the products' stock step 3; a
// new file gets the first triggers back for them). The seeded file is kept
// (TRELVIK_HISTORY_DIR, default the temporary folder) and copied for each
// run; a kept file seeded before a later step existed gets it by the same
// upgrade, timed, once.
//
// Timed through the terminal server's HTTP server on 127.0.0.1 and the
// dispatcher (one keep-alive connection; server_ms is the handler's median):
//   Product*      GET /api/v1/towar of a median and of the best-selling product
//   Location*     GET /api/v1/lokalizacja of a storage, the receiving and the
//                 shipping location
//   MoveOut       POST /api/v1/ruch, 1 of the best seller PRZYJ -> storage
//   PutAwayList   GET /api/v1/do-rozlokowania
//   TakeOutList   GET /api/v1/do-zebrania
//   ReceiptFinish POST /api/v1/zadanie/zakoncz of a receipt task of five
//                 products, the best seller first (the task made in the
//                 office, started and its five scans sent, not timed)
// Through the repositories (the office's operations):
//   PutAwayTask   a put-away task for one of the uncovered receipts
//   CountSheet    creating a sheet of 50 locations of 5 rows each and closing
//                 it (placement corrections, 250 a sheet at every size);
//                 marking them counted with nothing found, in between, is
//                 not timed
//   BalanceCheck  CheckWmsBalances without rebuilding (the whole journal)
//   CheckBeside   the daily balance check (every balance and every product's
//                 FIFO layers) on a connection of its own, while one
//                 terminal looks up a product and a location over and over:
//                 the look-ups' times idle before it and during it
//   CheckBesideRevaluing  the same check with every product to revalue (every
//                 receipt's price changed by another program), while one
//                 terminal looks up products and another moves: look-ups
//                 per second and the moves' latency, idle and during it
// Bare SQL on the same file (the floor):
//   Raw*          the statements of the same answers read from the balances
#include <utility>  // before Asio: its awaitable.hpp needs std::exchange

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/migrator.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "raw_sqlite.h"
#include "sqlite_file.h"
#include "server/http_server_adapter.h"
#include "server/json_text.h"
#include "server/wms_api_dispatcher.h"
#include "server/api/wms_task_terminal_api.h"
#include "server/api/wms_terminal_api.h"
#include "server/wms_terminal_repository.h"
#include "server/wms_terminal_schema.h"
#include "stock/product_repository.h"
#include "stock/stock_balance.h"
#include "stock/stock_document_model.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/counts/wms_count_schema.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/tasks/wms_task_schema.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_code_resolver.h"
#include "wms/wms_balance_check.h"
#include "wms/wms_balances.h"
#include "wms/wms_bound_balances.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace trelvik {
namespace {

using bench::Exec;
using bench::Stmt;

constexpr int kProducts = 20000;
constexpr int kStorage = 2000;
constexpr int kReceiving = kStorage + 1;
constexpr int kShipping = kStorage + 2;
constexpr int kOpenDocuments = 60;
constexpr int kMedianProduct = kProducts / 2;
constexpr const char* kDate = "2026-01-05 08:00:00.000";

int HomeOf(int product) { return (product * 7919) % kStorage + 1; }
std::string StorageCode(int l) {
  char code[16];
  std::snprintf(code, sizeof code, "S-%04d", l);
  return code;
}

// splitmix64: the same numbers on every machine and library.
struct TRandom {
  uint64_t State;
  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

// Products by popularity: weight n^-0.8, drawn through the cumulative sums.
struct TPopularity {
  std::vector<double> Cumulative;
  TPopularity() {
    double sum = 0;
    for (int n = 1; n <= kProducts; ++n) Cumulative.push_back(sum += std::pow(n, -0.8));
  }
  int Draw(TRandom& random) const {
    const double u = (random.Next() >> 11) * (1.0 / 9007199254740992.0) * Cumulative.back();
    return static_cast<int>(std::upper_bound(Cumulative.begin(), Cumulative.end(), u) -
                            Cumulative.begin()) + 1;
  }
};

// The journal, the documents and their lines, raw.
void Fill(const std::string& file, long long moves) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "BEGIN");
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Exec(db, "INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES (1, "
           "'jan', 'Jan Kowalski', 'x', 1)");
  Exec(db, "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad, dodawanie, "
           "edycja) VALUES (1, 'WMS_TERMINAL', 1, 1, 1)");
  Stmt product(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                   "cena_zakupu, aktywny) VALUES (?1, 1, 1, printf('TOW-%06d', ?1), 'Towar ' || "
                   "?1, 'szt', '23', 10, 1)");
  for (int p = 1; p <= kProducts; ++p) product.Run({p});
  Stmt location(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc, "
                    "aktywna, wersja) VALUES (?1, 1, 0, printf('S-%04d', ?1), ?1, 1, 1)");
  for (int l = 1; l <= kStorage; ++l) location.Run({l});
  Exec(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc, aktywna, "
           "wersja) VALUES (2001, 1, 0, 'PRZYJ', 0, 1, 1), (2002, 1, 0, 'WYD', 9999, 1, 1)");
  Exec(db, "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony, granica_dokumentu, "
           "wymagaj_skanu_lokalizacji, id_wms_lokalizacja_przyjec, id_wms_lokalizacja_wydan, "
           "wersja) VALUES (1, 0, 1, 0, 0, 2001, 2002, 1)");

  Stmt document(db, "INSERT INTO magazyn_dokument (id, id_firma, rodzaj, rok, numer_kolejny, "
                    "data) VALUES (?1, 1, ?2, 2026, ?3, '2026-01-02 00:00:00.000')");
  // Receipts at their purchase price, issues priced by the valuation later.
  Stmt line(db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "cena) VALUES (?1, ?2, ?3, ?4, CASE WHEN ?4 > 0 THEN 10 ELSE 0 END)");
  // kind, from, to (0 = none), product, quantity, document (0 = none)
  Stmt move(db, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, "
                "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc, "
                "id_magazyn_dokument) VALUES (1, 0, '2026-01-05 08:00:00.000', 'bench', ?1, "
                "NULLIF(?2, 0), NULLIF(?3, 0), ?4, ?5, NULLIF(?6, 0))");
  TRandom random{33};
  const TPopularity popularity;
  std::vector<long long> located(kProducts + 1, 0);
  int documentId = 0, receipts = 0, issues = 0;
  long long written = 0;
  auto newDocument = [&](int kind) {
    document.Run({++documentId, kind, kind == 3 ? ++receipts : ++issues});
    return documentId;
  };
  while (written < moves) {
    const int receipt = newDocument(3);  // PZ
    for (int i = 1, n = 1 + random.Below(5); i <= n; ++i) {
      const int p = popularity.Draw(random);
      const int quantity = 10 + random.Below(40);
      line.Run({receipt, i, p, quantity});
      move.Run({8, 0, kReceiving, p, quantity, receipt});
      move.Run({3, kReceiving, HomeOf(p), p, quantity, 0});
      located[p] += quantity;
      written += 2;
    }
    const int issue = newDocument(4);  // WZ
    for (int i = 1, n = 1 + random.Below(5); i <= n; ++i) {
      const int p = popularity.Draw(random);
      const long long quantity = std::min<long long>(located[p], 5 + random.Below(30));
      if (quantity == 0) continue;
      line.Run({issue, i, p, -quantity});
      move.Run({4, HomeOf(p), kShipping, p, quantity, 0});
      move.Run({2, kShipping, 0, p, quantity, issue});
      located[p] -= quantity;
      written += 2;
    }
  }
  // Waiting: receipts nothing has moved yet, issues nothing has taken out.
  for (int d = 0; d < kOpenDocuments; ++d) {
    const int receipt = newDocument(3);
    for (int i = 1; i <= 3; ++i) line.Run({receipt, i, popularity.Draw(random), 20});
  }
  for (int d = 0; d < kOpenDocuments; ++d) {
    const int issue = newDocument(4);
    for (int i = 1; i <= 2; ++i) {
      const int p = popularity.Draw(random);
      if (located[p] < 2) continue;
      line.Run({issue, i, p, -1});
      located[p] -= 1;
    }
  }
  const int bulk = newDocument(3);
  line.Run({bulk, 1, 1, 1000000});
  move.Run({8, 0, kReceiving, 1, 1000000, bulk});
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void RegisterAll() {
  RegisterWms();
  RegisterUserSchema();
  RegisterCompanySchema();
  RegisterWmsTerminalModule();
  RegisterWmsCodes();
  RegisterWmsCountSchema();
  RegisterWmsTasks();
  RegisterWmsTerminalRoutes();
  RegisterTaskRoutes();
}

std::unique_ptr<TUniConnection> Open(const std::string& file) { return bench::OpenSqliteFile(file); }

// Brings module `module` of the file up to date; returns the seconds it took.
double TimedMigration(const std::string& file, const char* module) {
  auto db = Open(file);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  if (!TDbMigrator::Global().MigrateModule(*db, module, error)) throw std::runtime_error(error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Everything into the file itself, which each run copies.
  TUniQuery(*db, "PRAGMA wal_checkpoint(TRUNCATE)").Open();
  return seconds;
}

// The seconds kept in `timing`; when there are none, runs `measure` and
// keeps what it returns.
template <typename F>
double KeptSeconds(const std::string& timing, F measure) {
  if (!std::filesystem::exists(timing)) {
    const double seconds = measure();
    FILE* out = std::fopen(timing.c_str(), "w");
    std::fprintf(out, "%.3f\n", seconds);
    std::fclose(out);
  }
  double seconds = 0;
  FILE* in = std::fopen(timing.c_str(), "r");
  if (std::fscanf(in, "%lf", &seconds) != 1) seconds = 0;
  std::fclose(in);
  return seconds;
}

// Migrates every module into a new file, takes the balance steps and the
// journal index step back, fills the file raw and runs the WMS balance step
// (with the journal's indexes of before, as a database upgraded from then
// has them); returns that step's seconds. The journal index step and the
// stock balance step follow through KeptSeconds.
double Seed(const std::string& file, long long moves) {
  {
    auto db = Open(file);
    TProductRepository products(db.get());
    TWmsRepository wms(db.get(), &products);
    wms.CreateSchema();
    TWmsCodeRepository(&wms).CreateSchema();
    TWmsTerminalRepository(db.get()).CreateSchema();
    TWmsCountRepository(&wms).CreateSchema();
    TWmsTaskRepository(&wms).CreateSchema();
    for (const std::string& sql : WmsJournalIndexUndoSql()) TUniQuery(*db, sql).Execute();
    for (const std::string& sql : WmsBalanceDropSql()) TUniQuery(*db, sql).Execute();
    TUniQuery(*db, "DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 4").Execute();
    for (const std::string& sql : WmsBoundBalanceDropSql()) TUniQuery(*db, sql).Execute();
    TUniQuery(*db, "DROP INDEX ix_towar_partie_wms").Execute();
    TUniQuery(*db, "DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja IN (9, 10)")
        .Execute();
    for (const std::string& sql : StockBalanceDropSql()) TUniQuery(*db, sql).Execute();
    TUniQuery(*db, "DELETE FROM wersja_bazy WHERE modul = 'TowaryIndeksy' AND wersja = 2")
        .Execute();
  }
  Fill(file, moves);
  const double seconds = TimedMigration(file, kWmsSchemaModule);
  auto db = Open(file);
  TUniQuery(*db, "DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 5").Execute();
  return seconds;
}

struct World {
  std::string File;
  long long Moves = 0;
  double MigrationSeconds = 0;
  double StockMigrationSeconds = 0;
  double JournalMigrationSeconds = 0;
  double TriggerMigrationSeconds = 0;
  double StockTriggerMigrationSeconds = 0;
  double NullIndexMigrationSeconds = 0;
  double BoundMigrationSeconds = 0;
  double PerLineMigrationSeconds = 0;
  double LayersSeconds = 0;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TUserRepository> Users;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  std::unique_ptr<TWmsTerminalRepository> Terminals;
  std::unique_ptr<TWmsCountRepository> Counts;
  std::unique_ptr<TWmsTaskRepository> Tasks;
  std::unique_ptr<TWmsApiServices> Services;
  std::unique_ptr<TWmsApiDispatcher> Dispatcher;
  std::unique_ptr<TWmsHttpServer> Server;
  std::string Token;
  std::mutex TimesLock;
  std::vector<double> HandlerMs;
};

World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    const char* moves = std::getenv("TRELVIK_HISTORY_MOVES");
    w->Moves = moves ? std::atoll(moves) : 100000;
    const char* dirEnv = std::getenv("TRELVIK_HISTORY_DIR");
    const std::filesystem::path dir =
        dirEnv ? std::filesystem::path(dirEnv) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    const std::string seeded = (dir / ("trelvik-history-" + std::to_string(w->Moves) + ".db"));
    const std::string timing = seeded + ".migration";
    SetLogFolder((dir / "trelvik-history-log").string());
    RegisterAll();
    if (!std::filesystem::exists(seeded) || !std::filesystem::exists(timing)) {
      std::filesystem::remove(seeded);
      std::filesystem::remove(seeded + ".migration-stock");
      std::filesystem::remove(seeded + ".migration-journal");
      std::filesystem::remove(seeded + ".migration-stock-triggers");
      std::filesystem::remove(seeded + ".migration-triggers");
      std::filesystem::remove(seeded + ".migration-null-indexes");
      std::filesystem::remove(seeded + ".migration-bounds");
      std::filesystem::remove(seeded + ".migration-per-line");
    }
    w->MigrationSeconds = KeptSeconds(timing, [&] { return Seed(seeded, w->Moves); });
    // Each timing below runs the one step its file lacks: after a step, a
    // new file gets the triggers of before the next one back.
    auto firstTriggers = [&](const std::vector<std::string>& undo, const char* row) {
      auto db = Open(seeded);
      for (const std::string& sql : undo) TUniQuery(*db, sql).Execute();
      TUniQuery(*db, std::string("DELETE FROM wersja_bazy WHERE ") + row).Execute();
      TUniQuery(*db, "PRAGMA wal_checkpoint(TRUNCATE)").Open();
    };
    w->StockMigrationSeconds = KeptSeconds(seeded + ".migration-stock", [&] {
      const double seconds = TimedMigration(seeded, kProductLookupSchemaModule);
      firstTriggers(StockBalanceTriggerUndoSql(), "modul = 'TowaryIndeksy' AND wersja = 3");
      return seconds;
    });
    w->JournalMigrationSeconds = KeptSeconds(seeded + ".migration-journal", [&] {
      const double seconds = TimedMigration(seeded, kWmsSchemaModule);
      firstTriggers(WmsBalanceTriggerUndoSql(), "modul = 'Wms' AND wersja = 6");
      return seconds;
    });
    w->StockTriggerMigrationSeconds = KeptSeconds(seeded + ".migration-stock-triggers", [&] {
      return TimedMigration(seeded, kProductLookupSchemaModule);
    });
    w->TriggerMigrationSeconds = KeptSeconds(seeded + ".migration-triggers", [&] {
      return TimedMigration(seeded, kWmsSchemaModule);
    });
    // The journal's indexes by document and task narrowed: a file seeded
    // before that step gets it here; in a file seeded since, the journal
    // step above made it (and this one finds nothing left to do).
    w->NullIndexMigrationSeconds = KeptSeconds(seeded + ".migration-null-indexes", [&] {
      return TimedMigration(seeded, kWmsSchemaModule);
    });
    // The balances of the document moves' bounds (and the rounding
    // triggers before them): a file seeded before they existed gets them
    // here; in a file seeded since, the WMS balances' step above made them.
    w->BoundMigrationSeconds = KeptSeconds(seeded + ".migration-bounds", [&] {
      return TimedMigration(seeded, kWmsSchemaModule);
    });
    // The bound balances' triggers at a few rows a line and the indexes by
    // product (step 10): a file seeded before the step gets it here.
    w->PerLineMigrationSeconds = KeptSeconds(seeded + ".migration-per-line", [&] {
      return TimedMigration(seeded, kWmsSchemaModule);
    });
    // The file is filled raw, without the products' stored FIFO layers that
    // a database kept by the program has: the first balance check writes
    // them (a revaluation of every product with lines), once, into the kept
    // file, so that the check timed below compares as it does every day.
    w->LayersSeconds = KeptSeconds(seeded + ".layers", [&] {
      auto db = Open(seeded);
      const auto begin = std::chrono::steady_clock::now();
      RunBalanceCheck(*db, [](const std::string&) {});
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      TUniQuery(*db, "PRAGMA wal_checkpoint(TRUNCATE)").Open();
      return seconds;
    });
    w->File = seeded + ".run";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(w->File + suffix);
    std::filesystem::copy_file(seeded, w->File);

    w->Db = Open(w->File);
    w->Users = std::make_unique<TUserRepository>(w->Db.get());
    w->Products = std::make_unique<TProductRepository>(w->Db.get());
    w->Wms = std::make_unique<TWmsRepository>(w->Db.get(), w->Products.get());
    w->Terminals = std::make_unique<TWmsTerminalRepository>(w->Db.get());
    w->Counts = std::make_unique<TWmsCountRepository>(w->Wms.get());
    w->Tasks = std::make_unique<TWmsTaskRepository>(w->Wms.get());
    TWmsCodeResolver::Install(w->Wms.get());
    const TWmsTerminalDevice device =
        w->Terminals->RegisterTerminal("terminal-01", "", "127.0.0.1");
    w->Terminals->ApproveTerminal(device.Id, "Admin");
    TWmsTerminalSession session;
    w->Token = w->Terminals->CreateSession(1, device.Id, session);
    w->Terminals->SetSessionCompany(session.Id, 1, 0);
    w->Services = std::make_unique<TWmsApiServices>(w->Db.get(), w->Users.get(),
                                                    w->Products.get(), w->Wms.get(),
                                                    w->Terminals.get(), "1.0.0.0");
    w->Dispatcher = std::make_unique<TWmsApiDispatcher>(w->Services.get());
    w->Server = std::make_unique<TWmsHttpServer>(
        std::vector<std::string>{"http://127.0.0.1:0/"}, [w](const TWmsHttpRequest& request) {
          const auto start = std::chrono::steady_clock::now();
          TWmsHttpResponse response = w->Dispatcher->Handle(request);
          const double ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
          std::lock_guard<std::mutex> lock(w->TimesLock);
          w->HandlerMs.push_back(ms);
          return response;
        });
    w->Server->Start();
    return w;
  }();
  return *world;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Counters(benchmark::State& state, World& w) {
  std::lock_guard<std::mutex> lock(w.TimesLock);
  state.counters["server_ms"] = Median(w.HandlerMs);
  state.counters["moves"] = static_cast<double>(w.Moves);
  state.counters["migration_s"] = w.MigrationSeconds;
  state.counters["stock_migration_s"] = w.StockMigrationSeconds;
  state.counters["journal_migration_s"] = w.JournalMigrationSeconds;
  state.counters["trigger_migration_s"] = w.TriggerMigrationSeconds;
  state.counters["stock_trigger_migration_s"] = w.StockTriggerMigrationSeconds;
  state.counters["null_index_migration_s"] = w.NullIndexMigrationSeconds;
  state.counters["bound_migration_s"] = w.BoundMigrationSeconds;
  state.counters["per_line_migration_s"] = w.PerLineMigrationSeconds;
}

// One keep-alive connection to the server, the session's token on every
// request.
struct TClient {
  asio::io_context Io;
  beast::tcp_stream Stream{Io};
  explicit TClient(World& w) {
    Stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                           w.Server->BoundPort()));
  }
  // `body` empty for a GET; the answer's status and body.
  http::response<http::string_body> Send(const std::string& target, const std::string& body) {
    Write(target, body);
    return Read();
  }
  // The request alone; its answer comes with Read.
  void Write(const std::string& target, const std::string& body) {
    static int operation = 0;
    http::request<http::string_body> request(body.empty() ? http::verb::get : http::verb::post,
                                             target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, "Bearer " + TheWorld().Token);
    if (!body.empty()) {
      request.set("X-Wms-Operacja", "history-" + std::to_string(++operation));
      request.set(http::field::content_type, "application/json");
      request.body() = body;
    }
    request.prepare_payload();
    http::write(Stream, request);
  }
  http::response<http::string_body> Read() {
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(Stream, buffer, response);
    return response;
  }
};

// Writes the WAL back into the file, so that a timed operation does not
// pay the checkpoint of the untimed writes before it.
void Checkpoint(World& w) { TUniQuery(*w.Db, "PRAGMA wal_checkpoint(TRUNCATE)").Open(); }

void ClearHandlerTimes(World& w) {
  std::lock_guard<std::mutex> lock(w.TimesLock);
  w.HandlerMs.clear();
}

// The same request again and again.
void Http(benchmark::State& state, const std::string& target, const std::string& body) {
  World& w = TheWorld();
  ClearHandlerTimes(w);
  TClient client(w);
  for (auto _ : state) {
    const auto response = client.Send(target, body);
    if (response.result_int() != 200) {
      state.SkipWithError(response.body().c_str());
      break;
    }
  }
  Counters(state, w);
}

std::string ProductCode(int p) {
  char code[16];
  std::snprintf(code, sizeof code, "TOW-%06d", p);
  return code;
}

void ProductMedian(benchmark::State& state) {
  Http(state, "/api/v1/towar?kod=" + ProductCode(kMedianProduct), "");
}
BENCHMARK(ProductMedian)->Unit(benchmark::kMillisecond)->Iterations(200);
void ProductBest(benchmark::State& state) { Http(state, "/api/v1/towar?kod=" + ProductCode(1), ""); }
BENCHMARK(ProductBest)->Unit(benchmark::kMillisecond)->Iterations(200);
void LocationStorage(benchmark::State& state) {
  Http(state, "/api/v1/lokalizacja?kod=" + StorageCode(HomeOf(1)), "");
}
BENCHMARK(LocationStorage)->Unit(benchmark::kMillisecond)->Iterations(200);
void LocationReceiving(benchmark::State& state) { Http(state, "/api/v1/lokalizacja?kod=PRZYJ", ""); }
BENCHMARK(LocationReceiving)->Unit(benchmark::kMillisecond)->Iterations(200);
void LocationShipping(benchmark::State& state) { Http(state, "/api/v1/lokalizacja?kod=WYD", ""); }
BENCHMARK(LocationShipping)->Unit(benchmark::kMillisecond)->Iterations(200);
void MoveOut(benchmark::State& state) {
  Http(state, "/api/v1/ruch",
       "{\"rodzaj\":\"przesuniecie\",\"z\":\"PRZYJ\",\"do\":\"" + StorageCode(HomeOf(1)) +
           "\",\"towar\":1,\"ilosc\":1}");
}
BENCHMARK(MoveOut)->Unit(benchmark::kMillisecond)->Iterations(200);
void PutAwayList(benchmark::State& state) { Http(state, "/api/v1/do-rozlokowania", ""); }
BENCHMARK(PutAwayList)->Unit(benchmark::kMillisecond)->Iterations(20);
void TakeOutList(benchmark::State& state) { Http(state, "/api/v1/do-zebrania", ""); }
BENCHMARK(TakeOutList)->Unit(benchmark::kMillisecond)->Iterations(20);

void PutAwayTask(benchmark::State& state) {
  World& w = TheWorld();
  // The uncovered receipts: the ones after the history, before the issues.
  TUniQuery first(*w.Db,
                  "SELECT MIN(d.id) FROM magazyn_dokument d WHERE d.rodzaj = 3 AND NOT EXISTS "
                  "(SELECT 1 FROM wms_ruch r WHERE r.id_magazyn_dokument = d.id)");
  first.Open();
  int document = first.Field(0).AsInteger();
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.Tasks->CreatePutAwayForDocument(1, 0, document++, "Jan Kowalski"));
  }
  state.counters["moves"] = static_cast<double>(w.Moves);
}
BENCHMARK(PutAwayTask)->Unit(benchmark::kMillisecond)->Iterations(20);

// A receipt from a supplier as a terminal takes it: the task made in the
// office, started, five products scanned (the best seller first), then
// finished; only the finish is timed, and server_ms is its handler's time.
void ReceiptFinish(benchmark::State& state) {
  World& w = TheWorld();
  TClient client(w);
  // A put-away into receiving is refused while issues of the product wait
  // to be taken out (book below located): products without such issues.
  std::vector<int> products;
  TUniQuery waiting(*w.Db, "SELECT COUNT(*) FROM wms_saldo_roznicy WHERE id_magazyn = 0 AND "
                           "id_towar = :id AND ilosc < 0");
  for (int p : {1, 2, 3, 40, 41, 42, 700, 701, 702, kMedianProduct, kMedianProduct + 1}) {
    waiting.ParamByName("id") = p;
    waiting.Open();
    if (waiting.Field(0).AsInteger() == 0 && products.size() < 5) products.push_back(p);
    waiting.Close();
  }
  std::vector<double> finishMs;
  for (auto _ : state) {
    state.PauseTiming();
    TWmsReceiptRequest request;
    request.Party = TStockParty::Make(0, "Hurtownia Beta", "");
    request.DeliveryNumber = "WZ 7/2026";
    const int task = w.Tasks->CreateReceipt(1, request, "Jan Kowalski").Id;
    const std::string id = std::to_string(task);
    std::string error;
    auto sent = [&](const std::string& target, const std::string& body) {
      const auto answer = client.Send(target, body);
      if (answer.result_int() != 200 && error.empty()) error = target + ": " + answer.body();
    };
    sent("/api/v1/zadanie/start?zadanie=" + id, "{}");
    for (int p : products)
      sent("/api/v1/zadanie/krok?zadanie=" + id + "&kod=" + ProductCode(p), "{\"ilosc\":12}");
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    Checkpoint(w);
    ClearHandlerTimes(w);
    state.ResumeTiming();
    const auto finish = client.Send("/api/v1/zadanie/zakoncz?zadanie=" + id, "{}");
    if (finish.result_int() != 200) {
      state.SkipWithError(finish.body().c_str());
      break;
    }
    std::lock_guard<std::mutex> lock(w.TimesLock);
    finishMs.insert(finishMs.end(), w.HandlerMs.begin(), w.HandlerMs.end());
  }
  Counters(state, w);
  state.counters["server_ms"] = Median(finishMs);
  // Valuations rebuilt from the first line, and resumed from kept ones.
  state.counters["fifo_full"] = w.Products->FifoRebuildCounts().Full;
  state.counters["fifo_resumed"] = w.Products->FifoRebuildCounts().Resumed +
                                   w.Products->FifoRebuildCounts().ResumedEarlier;
  // Of the resumed, those whose new lines were only stepped on.
  state.counters["fifo_appended"] = w.Products->FifoRebuildCounts().Appended;
}
BENCHMARK(ReceiptFinish)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same count at every size: the first storage locations from S-0101 up
// holding at least kCountRows rows (product, batch) are counted, 50 a sheet,
// each with nothing found; before each sheet (not timed) the rows of its
// locations beyond the first kCountRows are moved to S-0100, so that every
// sheet has 50 locations, 250 lines and 250 corrections whatever the
// history.
constexpr int kCountRows = 5;
constexpr int kCountOverflow = 100;

std::vector<int> CountedLocations(World& w, int sheets) {
  TUniQuery query(*w.Db, "SELECT id_wms_lokalizacja FROM wms_saldo_lokalizacji WHERE "
                         "id_wms_lokalizacja BETWEEN 101 AND 2000 GROUP BY id_wms_lokalizacja "
                         "HAVING COUNT(*) >= :n ORDER BY id_wms_lokalizacja");
  query.ParamByName("n") = kCountRows;
  std::vector<int> result;
  for (query.Open(); !query.Eof() && static_cast<int>(result.size()) < sheets * 50; query.Next())
    result.push_back(query.Field(0).AsInteger());
  return result;
}

// Leaves kCountRows rows in each location, the rest moved to S-0100.
void TrimLocations(World& w, const std::vector<int>& locations) {
  std::vector<TWmsMove> moves;
  for (const int l : locations) {
    const std::vector<TWmsStockItem> stock = w.Wms->GetStock(1, 0, l, 0);
    for (size_t i = kCountRows; i < stock.size(); ++i) {
      moves.push_back(MakeWmsMove(1, 0, TWmsMoveKind::wmkTransfer, l, kCountOverflow,
                                  stock[i].ProductId, stock[i].Quantity, stock[i].Batch,
                                  stock[i].Expiry));
    }
  }
  if (!moves.empty()) w.Wms->AddMoves(moves, "Jan Kowalski");
}

void CountSheet(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<double> createMs, closeMs;
  // The journal's size before and after: the corrections the closes made.
  auto journalRows = [&] {
    TUniQuery count(*w.Db, "SELECT MAX(id) FROM wms_ruch");
    count.Open();
    return count.Field(0).AsInt64();
  };
  const std::vector<int> all = CountedLocations(w, static_cast<int>(state.max_iterations));
  if (all.size() < static_cast<size_t>(state.max_iterations) * 50) {
    state.SkipWithError("too few storage locations of 5 rows (a history this short?)");
    return;
  }
  int64_t corrections = 0;
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TWmsCountScope scope;
    scope.LocationIds.assign(all.begin() + static_cast<std::ptrdiff_t>(next),
                             all.begin() + static_cast<std::ptrdiff_t>(next + 50));
    next += 50;
    TrimLocations(w, scope.LocationIds);
    const int64_t before = journalRows();
    Checkpoint(w);
    state.ResumeTiming();
    TWmsCountSheet sheet;
    sheet.CompanyId = 1;
    sheet.Date = EncodeDate(2026, 3, 14);
    sheet.Description = "Spis 50 lokalizacji";
    auto begin = std::chrono::steady_clock::now();
    w.Counts->CreateSheet(sheet, scope, "Jan Kowalski");
    createMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
            .count());
    state.PauseTiming();
    for (const int l : scope.LocationIds)
      w.Counts->SetLocationCounted(1, 0, sheet.Id, l, true, "Jan Kowalski");
    Checkpoint(w);
    state.ResumeTiming();
    begin = std::chrono::steady_clock::now();
    w.Counts->CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmPlacement, false, "Jan Kowalski");
    closeMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
            .count());
    corrections += journalRows() - before;
  }
  state.counters["moves"] = static_cast<double>(w.Moves);
  state.counters["create_ms"] = Median(createMs);
  state.counters["close_ms"] = Median(closeMs);
  state.counters["corrections"] =
      static_cast<double>(corrections) / static_cast<double>(state.iterations());
}
BENCHMARK(CountSheet)->Unit(benchmark::kMillisecond)->Iterations(10);

// --- Moves covering documents and the lists of their rows --------------------
//
// Documents saved as the office saves them (not timed) put the best seller
// in the state a benchmark names, whatever the benchmarks before it left:
// a put-away covering a PW where book - located covers it ("cheap") or
// where an RW waits to be taken out and located is above book ("doubt"),
// a take-out covering an RW where located - book covers it or where a PW
// waits to be put away. Each move is 1 piece into or out of the best
// seller's home location through its document's row, over HTTP.

constexpr int kDocumentMoves = 50;

// A document of `kind` in the main warehouse with one line of `quantity`
// pieces of `product`; its id.
int OfficeDocument(World& w, TStockDocumentKind kind, int product, long long quantity) {
  TStockDocument document = NewStockDocument(1, kind, EncodeDate(2026, 3, 14));
  w.Products->SaveDocument(document, "Biuro");
  TStockLine line;
  line.ProductId = product;
  line.Quantity = Currency::FromUnits(quantity);
  w.Products->SaveLine(document.CompanyId, document.Id, line, "Biuro");
  return document.Id;
}

// Book less located stock of the product in the main warehouse, in pieces.
long long BookLessLocated(World& w, int product) {
  return std::llround(
      (w.Wms->BookQuantity(0, product) - w.Wms->LocatedQuantity(1, 0, product)).ToDouble());
}

// The document whose row the moves of one benchmark cover, with the state
// around it that `doubt` asks for; `moves` of 1 piece each must pass.
int DocumentInState(World& w, bool putAway, bool doubt, int moves) {
  const int product = 1;
  const long long waiting = BookLessLocated(w, product);  // > 0: to put away
  if (putAway && !doubt)  // book - located covers every move
    return OfficeDocument(w, TStockDocumentKind::sdkReceipt, product,
                          moves + std::max(0LL, -waiting));
  if (!putAway && !doubt)  // located - book covers every move
    return OfficeDocument(w, TStockDocumentKind::sdkIssue, product,
                          moves + std::max(0LL, waiting));
  if (putAway) {  // an issue waits: located stays above book
    OfficeDocument(w, TStockDocumentKind::sdkIssue, product,
                   std::max(0LL, waiting) + moves + 1);
    return OfficeDocument(w, TStockDocumentKind::sdkReceipt, product, moves);
  }
  // A receipt waits: book stays above located.
  OfficeDocument(w, TStockDocumentKind::sdkReceipt, product, std::max(0LL, -waiting) + moves + 1);
  return OfficeDocument(w, TStockDocumentKind::sdkIssue, product, moves);
}

std::string DocumentMoveBody(bool putAway, int document) {
  return std::string("{\"rodzaj\":\"") + (putAway ? "rozlokowanie" : "zdjecie") + "\",\"" +
         (putAway ? "do" : "z") + "\":\"" + StorageCode(HomeOf(1)) +
         "\",\"towar\":1,\"ilosc\":1,\"dokument\":" + std::to_string(document) + "}";
}

void DocumentMoves(benchmark::State& state, bool putAway, bool doubt) {
  World& w = TheWorld();
  const int document =
      DocumentInState(w, putAway, doubt, static_cast<int>(state.max_iterations));
  const long long waiting = BookLessLocated(w, 1);
  if (doubt != (putAway ? waiting < 1 : waiting > -1)) {
    state.SkipWithError("the best seller is not in the state asked for");
    return;
  }
  Checkpoint(w);
  ClearHandlerTimes(w);
  TClient client(w);
  const std::string body = DocumentMoveBody(putAway, document);
  for (auto _ : state) {
    const auto response = client.Send("/api/v1/ruch", body);
    if (response.result_int() != 200) {
      state.SkipWithError(response.body().c_str());
      break;
    }
  }
  Counters(state, w);
  state.counters["book_less_located"] = static_cast<double>(waiting);
}
void PutAwayCheap(benchmark::State& state) { DocumentMoves(state, true, false); }
BENCHMARK(PutAwayCheap)->Unit(benchmark::kMillisecond)->Iterations(kDocumentMoves);
void PutAwayDoubt(benchmark::State& state) { DocumentMoves(state, true, true); }
BENCHMARK(PutAwayDoubt)->Unit(benchmark::kMillisecond)->Iterations(kDocumentMoves);
void TakeOutCheap(benchmark::State& state) { DocumentMoves(state, false, false); }
BENCHMARK(TakeOutCheap)->Unit(benchmark::kMillisecond)->Iterations(kDocumentMoves);
void TakeOutDoubt(benchmark::State& state) { DocumentMoves(state, false, true); }
BENCHMARK(TakeOutDoubt)->Unit(benchmark::kMillisecond)->Iterations(kDocumentMoves);

// Both lists with a PW and an RW of 1,000 waiting for each of the 40 best
// sellers (once, the first time): 40 document rows of best sellers in each
// list beside the history's open documents, every one beyond what book and
// located stock alone allow.
constexpr int kListedSellers = 40;

void DocumentList(benchmark::State& state, const std::string& target) {
  World& w = TheWorld();
  static bool added = false;
  if (!added) {
    for (int p = 1; p <= kListedSellers; ++p) {
      OfficeDocument(w, TStockDocumentKind::sdkReceipt, p, 1000);
      OfficeDocument(w, TStockDocumentKind::sdkIssue, p, 1000);
    }
    added = true;
    Checkpoint(w);
  }
  TClient client(w);
  const auto first = client.Send(target, "");
  const nlohmann::json answer = nlohmann::json::parse(first.body(), nullptr, false);
  int sellers = 0, rows = 0;
  if (answer.is_object() && answer.contains("dane")) {
    for (const nlohmann::json& row : answer["dane"]["dokumenty"]) {
      ++rows;
      if (row.value("idTowaru", 0) <= kListedSellers) ++sellers;
    }
  }
  Http(state, target, "");
  state.counters["document_rows"] = rows;
  state.counters["seller_rows"] = sellers;
}
void PutAwayListDocuments(benchmark::State& state) {
  DocumentList(state, "/api/v1/do-rozlokowania");
}
BENCHMARK(PutAwayListDocuments)->Unit(benchmark::kMillisecond)->Iterations(20);
void TakeOutListDocuments(benchmark::State& state) { DocumentList(state, "/api/v1/do-zebrania"); }
BENCHMARK(TakeOutListDocuments)->Unit(benchmark::kMillisecond)->Iterations(20);

// Eight take-outs in doubt sent at once on connections of their own, then,
// 2 ms later (all eight queued for the one worker by then), a look-up of
// the best seller on another: the look-up's wall time from its sending to
// its answer waits for the moves (`lookup_ms` the median, `lookup_max_ms`
// the longest).
constexpr int kMovesAhead = 8;

void LookUpBehindMoves(benchmark::State& state) {
  World& w = TheWorld();
  const int document =
      DocumentInState(w, false, true, kMovesAhead * static_cast<int>(state.max_iterations));
  std::vector<std::unique_ptr<TClient>> movers;
  for (int i = 0; i < kMovesAhead; ++i) movers.push_back(std::make_unique<TClient>(w));
  TClient looker(w);
  const std::string body = DocumentMoveBody(false, document);
  const std::string lookUp = "/api/v1/towar?kod=" + ProductCode(1);
  Checkpoint(w);
  ClearHandlerTimes(w);
  std::vector<double> lookups;
  for (auto _ : state) {
    for (auto& mover : movers) mover->Write("/api/v1/ruch", body);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto begin = std::chrono::steady_clock::now();
    const auto found = looker.Send(lookUp, "");
    lookups.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
            .count());
    bool moved = found.result_int() == 200;
    for (auto& mover : movers) moved = mover->Read().result_int() == 200 && moved;
    if (!moved) {
      state.SkipWithError("a move or the look-up was refused");
      break;
    }
  }
  Counters(state, w);
  state.counters["lookup_ms"] = Median(lookups);
  state.counters["lookup_max_ms"] =
      lookups.empty() ? 0 : *std::max_element(lookups.begin(), lookups.end());
}
BENCHMARK(LookUpBehindMoves)->Unit(benchmark::kMillisecond)->Iterations(20);

// The administrator's check of the stored balances against the journal's
// sums (nothing to rebuild here): it reads the whole journal.
void BalanceCheck(benchmark::State& state) {
  World& w = TheWorld();
  int differing = 0;
  for (auto _ : state) differing = CheckWmsBalances(*w.Db, false);
  state.counters["moves"] = static_cast<double>(w.Moves);
  state.counters["differing"] = differing;
}
BENCHMARK(BalanceCheck)->Unit(benchmark::kMillisecond)->Iterations(1);

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// The daily check (RunBalanceCheck) on a connection of its own, as the
// server runs it, on a thread started at once.
struct TCheckRun {
  std::atomic<bool> Done{false};
  TBalanceCheckResult Result;
  double Seconds = 0;
  std::thread Thread;
  explicit TCheckRun(World& w) {
    Thread = std::thread([this, &w] {
      auto own = Open(w.File);
      const auto begin = std::chrono::steady_clock::now();
      Result = RunBalanceCheck(*own, [](const std::string&) {});
      Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      Done = true;
    });
  }
};

// The daily check (RunBalanceCheck, which the server runs on a connection of
// its own) while a terminal looks up the best seller and its home location
// again and again on the server's connection; before it, the same look-ups
// idle. Nothing differs here, so it only compares.
void CheckBeside(benchmark::State& state) {
  World& w = TheWorld();
  TClient client(w);
  const std::string targets[] = {"/api/v1/towar?kod=" + ProductCode(1),
                                 "/api/v1/lokalizacja?kod=" + StorageCode(HomeOf(1))};
  // One look-up's wall time in ms.
  size_t next = 0;
  auto lookUp = [&] {
    const auto begin = std::chrono::steady_clock::now();
    const auto response = client.Send(targets[next++ % 2], "");
    if (response.result_int() != 200) throw std::runtime_error(response.body());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
        .count();
  };
  auto serverTimes = [&] {
    std::lock_guard<std::mutex> lock(w.TimesLock);
    std::vector<double> times = w.HandlerMs;
    w.HandlerMs.clear();
    return times;
  };
  Checkpoint(w);
  for (auto _ : state) {
    std::vector<double> idle, during;
    serverTimes();
    for (int i = 0; i < 400; ++i) idle.push_back(lookUp());
    const std::vector<double> idleServer = serverTimes();

    TCheckRun check(w);
    while (!check.Done) during.push_back(lookUp());
    check.Thread.join();
    const std::vector<double> duringServer = serverTimes();

    state.counters["check_s"] = check.Seconds;
    state.counters["repaired"] = check.Result.RepairedRows + check.Result.RevaluedProducts;
    state.counters["idle_ms"] = Median(idle);
    state.counters["during_ms"] = Median(during);
    state.counters["idle_p99_ms"] = Percentile(idle, 0.99);
    state.counters["during_p99_ms"] = Percentile(during, 0.99);
    state.counters["idle_server_ms"] = Median(idleServer);
    state.counters["during_server_ms"] = Median(duringServer);
    state.counters["lookups_during"] = static_cast<double>(during.size());
  }
  state.counters["moves"] = static_cast<double>(w.Moves);
  state.counters["first_check_s"] = w.LayersSeconds;
}
BENCHMARK(CheckBeside)->Unit(benchmark::kMillisecond)->Iterations(1);

// What two terminals got while `running` held: one looking up products
// (a different one each time) and locations over and over, the other moving
// one piece of the best seller out of receiving after each answer.
struct TTerminalLoad {
  double Seconds = 0;
  int64_t Lookups = 0;
  std::vector<double> MoveMs;
  int Refused = 0;  // moves answered other than 200
  std::string FirstRefusal;
};

template <typename TRunning>
TTerminalLoad LoadTerminals(World& w, TRunning running) {
  TTerminalLoad load;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> lookups{0};
  const auto begin = std::chrono::steady_clock::now();
  std::thread lookUp([&] {
    TClient client(w);
    for (int64_t k = 0; !stop; ++k) {
      const int n = static_cast<int>(k * 7919 % kProducts) + 1;
      const std::string target = k % 4 == 3
                                     ? "/api/v1/lokalizacja?kod=" + StorageCode(n % kStorage + 1)
                                     : "/api/v1/towar?kod=" + ProductCode(n);
      if (client.Send(target, "").result_int() == 200) ++lookups;
    }
  });
  TClient client(w);
  const std::string move = "{\"rodzaj\":\"przesuniecie\",\"z\":\"PRZYJ\",\"do\":\"" +
                           StorageCode(HomeOf(1)) + "\",\"towar\":1,\"ilosc\":1}";
  while (running()) {
    const auto sent = std::chrono::steady_clock::now();
    const auto answer = client.Send("/api/v1/ruch", move);
    load.MoveMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    if (answer.result_int() != 200 && load.Refused++ == 0) load.FirstRefusal = answer.body();
  }
  stop = true;
  lookUp.join();
  load.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  load.Lookups = lookups;
  return load;
}

void LoadCounters(benchmark::State& state, const char* phase, const TTerminalLoad& load) {
  const std::string p(phase);
  state.counters[p + "_lookups_per_s"] = static_cast<double>(load.Lookups) / load.Seconds;
  state.counters[p + "_move_p50_ms"] = Percentile(load.MoveMs, 0.5);
  state.counters[p + "_move_p90_ms"] = Percentile(load.MoveMs, 0.9);
  state.counters[p + "_move_p99_ms"] = Percentile(load.MoveMs, 0.99);
  state.counters[p + "_moves"] = static_cast<double>(load.MoveMs.size());
  state.counters[p + "_refused"] = load.Refused;
}

// The daily check with every product to revalue: another program raised
// the price of every receipt line by 0.01 (lowered it again, at the next
// run), so each product's issue prices, allocations and layers are written
// anew. Meanwhile two terminals (LoadTerminals) work on the server's
// connection; before it, the same for 10 s with nothing else running.
// Counters: look-ups per second and the moves' p50, p90, p99 (wall on the
// client) and refusals, idle_* and during_*; the check's wall time, the
// products it revalued, its write transactions and the longest of them.
void CheckBesideRevaluing(benchmark::State& state) {
  World& w = TheWorld();
  static int run = 0;
  for (auto _ : state) {
    {
      auto other = Open(w.File);
      TUniQuery(*other, std::string("UPDATE magazyn_pozycja SET cena = cena ") +
                            (++run % 2 != 0 ? "+" : "-") + " 0.01 WHERE ilosc > 0")
          .Execute();
    }
    Checkpoint(w);
    const auto idleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const TTerminalLoad idle =
        LoadTerminals(w, [&] { return std::chrono::steady_clock::now() < idleEnd; });

    TCheckRun check(w);
    const TTerminalLoad during = LoadTerminals(w, [&] { return !check.Done; });
    check.Thread.join();
    LoadCounters(state, "idle", idle);
    LoadCounters(state, "during", during);
    if (during.Refused > 0) std::fprintf(stderr, "refused: %s\n", during.FirstRefusal.c_str());
    state.counters["check_s"] = check.Seconds;
    state.counters["revalued"] = check.Result.RevaluedProducts;
    state.counters["write_transactions"] = check.Result.WriteTransactions;
    state.counters["longest_write_ms"] =
        std::chrono::duration<double, std::milli>(check.Result.LongestWrite).count();
  }
  state.counters["moves"] = static_cast<double>(w.Moves);
}
BENCHMARK(CheckBesideRevaluing)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- The floor: bare sqlite3 on the balances ---------------------------------

struct TRaw {
  sqlite3* Db = nullptr;
  explicit TRaw(const std::string& file) {
    if (sqlite3_open(file.c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    sqlite3_busy_timeout(Db, 5000);
  }
  ~TRaw() { sqlite3_close(Db); }
};

// Steps the statement to its end, bound with the values.
void Drain(Stmt& s, std::initializer_list<long long> values) {
  s.Bind(values);
  while (sqlite3_step(s.S) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(s.S, 0));
  sqlite3_reset(s.S);
}

constexpr const char* kRawLocation =
    "SELECT s.id_towar, s.partia, s.data_waznosci, s.ilosc, t.kod, t.nazwa FROM "
    "wms_saldo_lokalizacji s INNER JOIN towar t ON t.id = s.id_towar WHERE "
    "s.id_wms_lokalizacja = ?1 AND s.id_firma = 1 AND s.id_magazyn = 0";

void RawLocation(benchmark::State& state, int location) {
  TRaw raw(TheWorld().File);
  Stmt s(raw.Db, kRawLocation);
  for (auto _ : state) Drain(s, {location});
}
void RawLocationStorage(benchmark::State& state) { RawLocation(state, HomeOf(1)); }
BENCHMARK(RawLocationStorage)->Unit(benchmark::kMillisecond)->Iterations(2000);
void RawLocationReceiving(benchmark::State& state) { RawLocation(state, kReceiving); }
BENCHMARK(RawLocationReceiving)->Unit(benchmark::kMillisecond)->Iterations(2000);
void RawLocationShipping(benchmark::State& state) { RawLocation(state, kShipping); }
BENCHMARK(RawLocationShipping)->Unit(benchmark::kMillisecond)->Iterations(2000);

void RawProductBest(benchmark::State& state) {
  TRaw raw(TheWorld().File);
  Stmt product(raw.Db, "SELECT id, kod, nazwa FROM towar WHERE id = 1");
  Stmt book(raw.Db, "SELECT ilosc FROM wms_saldo_magazynu WHERE id_magazyn = 0 AND id_towar = 1");
  Stmt places(raw.Db,
              "SELECT s.id_wms_lokalizacja, s.partia, s.data_waznosci, s.ilosc, l.kod FROM "
              "wms_saldo_lokalizacji s INNER JOIN wms_lokalizacja l ON l.id = "
              "s.id_wms_lokalizacja WHERE s.id_firma = 1 AND s.id_magazyn = 0 AND s.id_towar = 1");
  for (auto _ : state) {
    Drain(product, {});
    Drain(book, {});
    Drain(places, {});
  }
}
BENCHMARK(RawProductBest)->Unit(benchmark::kMillisecond)->Iterations(2000);

void RawMoveOut(benchmark::State& state) {
  TRaw raw(TheWorld().File);
  Stmt available(raw.Db, "SELECT SUM(ilosc) FROM wms_saldo_lokalizacji WHERE "
                         "id_wms_lokalizacja = ?1 AND id_towar = ?2");
  Stmt to(raw.Db, "SELECT aktywna, zablokowana FROM wms_lokalizacja WHERE id = ?1");
  Stmt insert(raw.Db, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, "
                      "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc) VALUES (1, "
                      "0, '2026-01-06 08:00:00.000', 'bench', 3, ?1, ?2, ?3, 1)");
  for (auto _ : state) {
    Exec(raw.Db, "BEGIN IMMEDIATE");
    Drain(available, {kReceiving, 1});
    Drain(to, {HomeOf(1)});
    insert.Run({kReceiving, HomeOf(1), 1});
    Exec(raw.Db, "COMMIT");
  }
}
BENCHMARK(RawMoveOut)->Unit(benchmark::kMillisecond)->Iterations(200);

void RawLists(benchmark::State& state) {
  TRaw raw(TheWorld().File);
  Stmt book(raw.Db, "SELECT t.id, t.kod, t.nazwa, b.ilosc FROM wms_saldo_magazynu b INNER JOIN "
                    "towar t ON t.id = b.id_towar WHERE b.id_magazyn = 0 AND t.id_firma = 1 AND "
                    "t.rodzaj = 1");
  Stmt located(raw.Db, "SELECT id_towar, partia, data_waznosci, SUM(ilosc) FROM "
                       "wms_saldo_lokalizacji WHERE id_firma = 1 AND id_magazyn = 0 GROUP BY "
                       "id_towar, partia, data_waznosci");
  Stmt gaps(raw.Db, "SELECT b.id_magazyn_dokument, b.id_towar, b.ilosc, d.rodzaj, t.kod FROM "
                    "wms_saldo_dokumentu b INNER JOIN towar t ON t.id = b.id_towar LEFT JOIN "
                    "magazyn_dokument d ON d.id = b.id_magazyn_dokument WHERE b.id_magazyn = 0");
  for (auto _ : state) {
    Drain(book, {});
    Drain(located, {});
    Drain(gaps, {});
  }
}
BENCHMARK(RawLists)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace trelvik
