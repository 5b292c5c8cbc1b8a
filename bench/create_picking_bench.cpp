// Creating a picking task for one customer order of 200 lines on a real
// SQLite file of 100,000 products, 1,000,000 moves, 10,000 locations and
// 500 open picking tasks, beside the same work on the bare sqlite3 API:
//
//   CreatePicking     TWmsTaskRepository::CreatePicking of the order, in a
//                     transaction rolled back afterwards (so every iteration
//                     plans the same order on the same data)
//   RawCreatePicking  per product of the order its located stock (the
//                     statement of TWmsRepository::GetStock) and its open
//                     reservations (the statement of OpenPickReservations),
//                     then the task row and its 200 line inserts, in a
//                     transaction rolled back likewise
//
// The repository does more than the baseline: it checks WMS, reads the order
// with its realizations, looks for an open picking task of the order, reads
// each product, the warehouse's settings, zones and the locations its stock
// lies in, allocates, and reads the task back.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "raw_sqlite.h"
#include "stock/order_repository.h"
#include "stock/product_repository.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/tasks/wms_task_schema.h"
#include "wms/wms_repository.h"

namespace trelvik {
namespace {

using bench::Exec;
using bench::Prepare;
using bench::Stmt;

constexpr int kProducts = 100000;
constexpr int kLocations = 10000;
constexpr int kRounds = 5;          // 2 moves a round: 1,000,000 moves
constexpr int kOpenTasks = 500;
constexpr int kOrderLines = 200;
constexpr int kWarehouse = 1;
// The shipping location follows the last storage location, so its id is 10001. Two SQL texts, in
// Fill and in RawOf, spell that number out and must change along with kLocations.
constexpr int kShipping = kLocations + 1;

// Spreads the order's products evenly over the product table: k = 0 gives product 1, k = 1 gives
// 500 and k = 199 gives 99302. The product never wraps for k below kOrderLines, so the 200 lines
// name 200 different products.
int OrderProduct(int k) { return (k * 499) % kProducts + 1; }

// Fills the tables through its own sqlite3 connection, so the schema must already exist. All rows
// go in within one transaction, which spares a commit per insert.
void Fill(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "BEGIN");
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Exec(db, "INSERT INTO magazyn (id, id_firma, kod, nazwa, aktywny) VALUES (1, 1, 'MA', "
           "'Magazyn A', 1)");
  Exec(db, "INSERT INTO magazyn_dokument (id, id_firma, rodzaj, rok, numer_kolejny, data, "
           "id_magazyn) VALUES (1, 1, 1, 2026, 1, '2026-01-02 00:00:00.000', 1)");
  Stmt product(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                   "aktywny) VALUES (?1, 1, 1, 'TOW-' || ?1, 'Towar ' || ?1, 'szt', '23', 1)");
  // The receipt of 35 a product equals what the moves below leave located: 5 rounds of 10 in and 3
  // out, 5 * 7 = 35.
  Stmt line(db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "id_magazyn) VALUES (1, 1, ?1, 35, 1)");
  Stmt location(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc, "
                    "aktywna, wersja) VALUES (?1, 1, 1, printf('L-%05d', ?1), ?1, 1, 1)");
  // A move has a source, a destination or both. Callers pass 0 for the absent side and NULLIF
  // stores it as NULL, which the IS NOT NULL filters of the stock statement rely on.
  Stmt move(db, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
                "id_wms_lokalizacja_do, id_towar, ilosc) VALUES (1, 1, '2026-01-03 "
                "08:00:00.000', ?1, NULLIF(?2, 0), NULLIF(?3, 0), ?4, ?5)");
  // Runs one past kLocations to create the shipping location too. The moves below reach ids 1 to
  // 10000, so it starts without stock.
  for (int l = 1; l <= kShipping; ++l) location.Run({l});
  Exec(db, "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony, granica_dokumentu, "
           "id_wms_lokalizacja_wydan, wersja) VALUES (1, 1, 1, 0, 10001, 1)");
  for (int p = 1; p <= kProducts; ++p) {
    product.Run({p});
    line.Run({p});
  }
  // Rounds are the outer loop, so the moves of one product lie scattered through the journal, one
  // pair in each 200,000 rows, instead of side by side.
  for (int r = 0; r < kRounds; ++r) {
    for (int p = 1; p <= kProducts; ++p) {
      // Each round shifts a product by 13 locations: product 1 goes to 8, 21, 34, 47 and 60. That
      // leaves every product in 5 different locations with 7 pieces in each, and every storage
      // location with 50 products.
      const int loc = (p * 7 + r * 13) % kLocations + 1;
      move.Run({1, 0, loc, p, 10});
      move.Run({2, loc, 0, p, 3});
    }
  }
  // 500 open picking tasks, 3 lines each, taking 1 of an order product
  // from the first location it was put into (about 7.5 lines a product, so
  // that location has nothing free left), each linked to an order of its
  // own.
  Stmt task(db, "INSERT INTO wms_zadanie (id, id_firma, id_magazyn, rodzaj, rok, numer_kolejny, "
                "stan, priorytet, zrodlo, data, utworzyl, data_utworzenia, wersja) VALUES (?1, "
                "1, 1, 3, 2026, ?1, 1 + ?1 % 4, 2, 3, '2026-01-04 08:00:00.000', 'bench', "
                "'2026-01-04 08:00:00.000', 1)");
  // The tasks get states 1 to 4 and kind 3, all inside the filter of kReservationSql, so each of
  // these lines counts as an open reservation.
  Stmt taskLine(db, "INSERT INTO wms_zadanie_pozycja (id_wms_zadanie, kolejnosc, id_towar, "
                    "ilosc_plan, id_wms_lokalizacja_z, stan) VALUES (?1, ?2, ?3, 1, ?4, 1)");
  Stmt link(db, "INSERT INTO wms_zadanie_zamowienie (id_wms_zadanie, id_zamowienie) VALUES "
                "(?1, ?2)");
  for (int t = 1; t <= kOpenTasks; ++t) {
    task.Run({t});
    for (int j = 1; j <= 3; ++j) {
      // t * 3 + j runs through 4 to 1503 without gaps, so each order product is hit 7 or 8 times.
      // For t = 1, j = 1 the index is 4 and the product 1997.
      const int p = OrderProduct((t * 3 + j) % kOrderLines);
      // The same formula as the move location with r = 0; product 1997 gives 13979 % 10000 + 1 =
      // 3980. The two must stay in step, or the reservations would point at locations without that
      // product.
      taskLine.Run({t, j, p, (p * 7) % kLocations + 1});
    }
    // Ids 100001 to 100500 keep these tasks apart from the benchmarked order, for which
    // CreatePicking looks up an open task.
    link.Run({t, 100000 + t});
  }
  Exec(db, "COMMIT");
  // Gathers table statistics for SQLite's query planner, which is why it comes after the rows are
  // in.
  Exec(db, "ANALYZE");
  sqlite3_close(db);
}

// The database file and the objects working on it. Members are destroyed in reverse order, so the
// repositories go before the connection whose raw pointer they were given; keep the declaration
// order.
struct Site {
  std::string File;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  std::unique_ptr<TWmsTaskRepository> Tasks;
  int OrderId = 0;
};

// Builds the site on the first call and returns the same one afterwards. Both benchmarks reach it
// before their timed loops, so the filling isn't measured.
Site& SiteOf() {
  static std::unique_ptr<Site> built;
  if (built) return *built;
  RegisterWmsTasks();
  built = std::make_unique<Site>();
  Site& s = *built;
  s.File = (std::filesystem::temp_directory_path() / "trelvik-bench-picking.db").string();
  // The -wal and -shm files go too, since a leftover log doesn't belong to the new database.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(s.File + suffix);
  s.Db = std::make_unique<TUniConnection>();
  s.Db->ProviderName = "SQLite";
  s.Db->Database = s.File;
  s.Db->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  s.Db->Connect();
  s.Products = std::make_unique<TProductRepository>(s.Db.get());
  s.Wms = std::make_unique<TWmsRepository>(s.Db.get(), s.Products.get());
  s.Tasks = std::make_unique<TWmsTaskRepository>(s.Wms.get());
  s.Tasks->CreateSchema();
  // Needs the tables from CreateSchema, and has committed and closed its connection by the time
  // SaveOrder writes through s.Db.
  Fill(s.File);
  TStockOrder order = NewStockOrder(1, TStockOrderKind::sokCustomer, EncodeDate(2026, 1, 5));
  order.Party = TStockParty::Make(0, "Odbiorca", "");
  for (int k = 0; k < kOrderLines; ++k)
    order.Lines.push_back(MakeStockOrderLine(OrderProduct(k), Currency(5), Currency(2), "",
                                             Currency()));
  // Saved outside the benchmark's transaction, so the order survives the rollbacks and
  // RawCreatePicking can use its id from another connection.
  s.Tasks->Orders().SaveOrder(order, "bench");
  s.OrderId = order.Id;
  return s;
}

// Start and rollback are inside the timed part, as they are in RawCreatePicking. The "lines"
// counter shows the size of the last task, to set against the 200 lines the baseline inserts.
void CreatePicking(benchmark::State& state) {
  Site& s = SiteOf();
  size_t lines = 0;
  for (auto _ : state) {
    s.Db->StartTransaction();
    TWmsTask task = s.Tasks->CreatePicking(1, kWarehouse, {s.OrderId}, "bench");
    lines = task.Lines.size();
    s.Db->Rollback();
  }
  state.counters["lines"] = static_cast<double>(lines);
}

// The statement of TWmsRepository::GetStock for one product.
constexpr const char* kStockSql =
    "SELECT s.id_lokalizacja, s.id_towar, s.partia, s.data_waznosci, (s.ilosc + 0.0) AS "
    "ilosc, l.kod AS lokalizacja_kod, l.kolejnosc, z.nazwa AS strefa_nazwa, t.kod AS "
    "towar_kod, t.nazwa AS towar_nazwa, t.jednostka FROM (SELECT x.id_lokalizacja, "
    "x.id_towar, x.partia, x.data_waznosci, ROUND(SUM(x.ilosc), 4) AS ilosc FROM (SELECT "
    "r.id_wms_lokalizacja_do AS id_lokalizacja, r.id_towar, r.partia, r.data_waznosci, "
    "r.ilosc FROM wms_ruch r WHERE r.id_firma = ?1 AND r.id_magazyn = ?2 AND "
    "r.id_wms_lokalizacja_do IS NOT NULL UNION ALL SELECT r.id_wms_lokalizacja_z, r.id_towar, "
    "r.partia, r.data_waznosci, -r.ilosc FROM wms_ruch r WHERE r.id_firma = ?1 AND "
    "r.id_magazyn = ?2 AND r.id_wms_lokalizacja_z IS NOT NULL) x WHERE x.id_towar = ?3"
    " GROUP BY x.id_lokalizacja, x.id_towar, x.partia, x.data_waznosci) s "
    "INNER JOIN wms_lokalizacja l ON l.id = s.id_lokalizacja LEFT JOIN wms_strefa z ON z.id = "
    "l.id_wms_strefa "
    "INNER JOIN towar t ON t.id = s.id_towar WHERE s.ilosc <> 0 "
    "ORDER BY l.kolejnosc, l.kod, t.nazwa, s.data_waznosci, s.partia";

// RawCreatePicking reads this result by column index: 3 is the planned quantity and 5 the sum
// already done. Fill records nothing done, so COALESCE makes that sum 0.
constexpr const char* kReservationSql =
    "SELECT p.id_wms_lokalizacja_z, p.partia, p.data_waznosci, p.ilosc_plan, p.stan, (SELECT "
    "(COALESCE(SUM(w.ilosc), 0) + 0.0) FROM wms_zadanie_wykonanie w WHERE "
    "w.id_wms_zadanie_pozycja = p.id AND w.rodzaj = 1) AS wykonano FROM wms_zadanie_pozycja p "
    "INNER JOIN wms_zadanie z ON z.id = p.id_wms_zadanie WHERE z.id_firma = ?1 AND "
    "z.id_magazyn = ?2 AND z.stan IN (1, 2, 3, 4) AND z.rodzaj IN (3, 4, 5) AND "
    "p.id_towar = ?3 AND p.id_wms_lokalizacja_z IS NOT NULL";

// The baseline's own connection with its four statements, prepared once and reused, so preparing
// them stays out of the timing.
struct RawSite {
  sqlite3* Db = nullptr;
  std::unique_ptr<Stmt> Stock, Reservations, Task, Line;
};

// SiteOf comes first because the statements can be prepared only when the file has its tables.
RawSite& RawOf() {
  static std::unique_ptr<RawSite> raw;
  if (raw) return *raw;
  Site& s = SiteOf();
  raw = std::make_unique<RawSite>();
  sqlite3_open(s.File.c_str(), &raw->Db);
  // SQLite sets foreign key checking per connection. The negative cache size counts KiB, so 65536
  // is 64 MiB, and the busy timeout waits up to 5 seconds for a lock.
  Exec(raw->Db, "PRAGMA foreign_keys = ON");
  Exec(raw->Db, "PRAGMA busy_timeout = 5000");
  Exec(raw->Db, "PRAGMA cache_size = -65536");
  raw->Stock = std::make_unique<Stmt>(raw->Db, kStockSql);
  raw->Reservations = std::make_unique<Stmt>(raw->Db, kReservationSql);
  raw->Task = std::make_unique<Stmt>(
      raw->Db,
      "INSERT INTO wms_zadanie (id_firma, id_magazyn, rodzaj, rok, numer_kolejny, stan, "
      "priorytet, zrodlo, id_zrodla, numer_zrodla, data, utworzyl, data_utworzenia, zmienil, "
      "data_modyfikacji, wersja) VALUES (1, 1, 3, 2026, 9999, 1, 2, 3, ?1, 'ZK 1/2026', "
      "'2026-01-05 08:00:00.000', 'bench', '2026-01-05 08:00:00.000', 'bench', "
      "'2026-01-05 08:00:00.000', 1)");
  raw->Line = std::make_unique<Stmt>(
      raw->Db,
      "INSERT INTO wms_zadanie_pozycja (id_wms_zadanie, kolejnosc, id_towar, jednostka, "
      "przelicznik, ilosc_plan, cena, id_wms_lokalizacja_z, id_wms_lokalizacja_do, partia, "
      "data_waznosci, stan, id_zamowienie, id_pozycji_zrodla, uwagi) VALUES (?1, ?2, ?3, NULL, "
      "NULL, ?4, 0, ?5, 10001, NULL, NULL, 1, NULL, NULL, NULL)");
  return *raw;
}

// Reads stock and reservations for all products first, then writes the task and its lines. Nothing
// is allocated: each line plans a fixed 5 pieces from the location read last.
void RawCreatePicking(benchmark::State& state) {
  RawSite& r = RawOf();
  const int orderId = SiteOf().OrderId;
  struct Pick {
    int Product, Location;
    double Quantity;
  };
  std::vector<Pick> picks;
  for (auto _ : state) {
    Exec(r.Db, "BEGIN");
    // Clearing keeps the capacity, so later iterations don't allocate the vector again.
    picks.clear();
    for (int k = 0; k < kOrderLines; ++k) {
      const int product = OrderProduct(k);
      sqlite3_stmt* st = r.Stock->S;
      sqlite3_bind_int64(st, 1, 1);
      sqlite3_bind_int64(st, 2, kWarehouse);
      sqlite3_bind_int64(st, 3, product);
      int location = 0;
      double quantity = 0;
      std::string code;
      // Steps through the whole result, as a reader of the stock would. The last row in kolejnosc
      // order remains: for product 1 that is location 60 with 7 pieces.
      while (sqlite3_step(st) == SQLITE_ROW) {
        location = sqlite3_column_int(st, 0);
        quantity = sqlite3_column_double(st, 4);
        code = reinterpret_cast<const char*>(sqlite3_column_text(st, 5));
      }
      // Without the reset, the binds for the next product would be refused, as the statement would
      // still count as running.
      sqlite3_reset(st);
      sqlite3_stmt* rs = r.Reservations->S;
      sqlite3_bind_int64(rs, 1, 1);
      sqlite3_bind_int64(rs, 2, kWarehouse);
      sqlite3_bind_int64(rs, 3, product);
      double reserved = 0;
      while (sqlite3_step(rs) == SQLITE_ROW)
        reserved += sqlite3_column_double(rs, 3) - sqlite3_column_double(rs, 5);
      sqlite3_reset(rs);
      picks.push_back({product, location, quantity - reserved});
    }
    r.Task->Run({orderId});
    // Read before the line inserts, each of which would replace it with its own row id.
    const long long taskId = sqlite3_last_insert_rowid(r.Db);
    int position = 0;
    for (const Pick& p : picks) {
      sqlite3_stmt* st = r.Line->S;
      sqlite3_bind_int64(st, 1, taskId);
      sqlite3_bind_int64(st, 2, ++position);
      sqlite3_bind_int64(st, 3, p.Product);
      sqlite3_bind_double(st, 4, 5);
      sqlite3_bind_int64(st, 5, p.Location);
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error("line");
      sqlite3_reset(st);
    }
    // The raw task has state 1 and kind 3, so if it stayed, its 200 lines would count as
    // reservations in the next iteration and the work would grow.
    Exec(r.Db, "ROLLBACK");
    benchmark::DoNotOptimize(picks.data());
  }
}

// The warm-up fills the page caches before measuring. Either benchmark can also run alone, since
// each obtains the site itself.
BENCHMARK(CreatePicking)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(RawCreatePicking)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace
}  // namespace trelvik
