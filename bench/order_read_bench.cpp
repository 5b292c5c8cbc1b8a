// Reading a company's orders with their lines on a real SQLite file of
// 2,000, 8,000 and 32,000 orders (3 lines each, 1,000 products), beside the
// same reads on the bare sqlite3 API:
//
//   ReadOrders     TStockOrderRepository::GetOrders of the company (no kind
//                  chosen): the headers, newest first, then every line with
//                  its product and realized quantity, each attached to its
//                  order, in one read transaction
//   RawReadOrders  the same two statements prepared once, the rows read
//                  into plain structs and the lines attached through a hash
//                  map by order id
//
// The time per order stays the same from 2,000 to 32,000 orders when the
// attaching is linear in orders and lines.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/company_repository.h"
#include "raw_sqlite.h"
#include "stock/order_repository.h"
#include "stock/product_repository.h"

namespace trelvik {
namespace {

using bench::Exec;
using bench::Stmt;

// Fill writes products 1 to kProducts, and every order line points into that range.
constexpr int kProducts = 1000;
constexpr int kLinesPerOrder = 3;

// Fills a file whose tables already exist, through a bare connection of its own. One transaction
// covers the rows, and the prepared statements are run again for each row instead of being parsed
// anew.
void Fill(const std::string& file, int orders) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // SQLite keeps this setting per connection, so it speeds up the filling only and does not carry
  // over to the connections being timed.
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "BEGIN");
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Stmt product(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                   "aktywny) VALUES (?1, 1, 1, 'TOW-' || ?1, 'Towar ' || ?1, 'szt', '23', 1)");
  // Odd ids get kind 2 and even ids kind 1. The day stays within 1 to 28, so each date exists in
  // its month: order 13 falls on 2026-02-14. Dates repeat every 84 orders, which leaves o.id DESC
  // to settle the order among equal dates.
  Stmt order(db, "INSERT INTO zamowienie (id, id_firma, rodzaj, rok, numer_kolejny, data, "
                 "kontrahent_nazwa, anulowane, utworzyl, data_utworzenia, zmienil, "
                 "data_modyfikacji, wersja) VALUES (?1, 1, 1 + ?1 % 2, 2026, ?1, "
                 "printf('2026-%02d-%02d 00:00:00.000', 1 + ?1 % 12, 1 + ?1 % 28), "
                 "'Odbiorca ' || ?1, 0, 'bench', '2026-01-01 00:00:00.000', 'bench', "
                 "'2026-01-01 00:00:00.000', 1)");
  Stmt line(db, "INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc, "
                "cena) VALUES (?1, ?2, ?3, 5, 2)");
  for (int p = 1; p <= kProducts; ++p) product.Run({p});
  for (int o = 1; o <= orders; ++o) {
    order.Run({o});
    // The remainder plus 1 keeps the product id within 1 to 1000, and the step of 131 gives an
    // order three different products: order 1 takes 139, 270 and 401.
    for (int k = 1; k <= kLinesPerOrder; ++k) line.Run({o, k, (o * 7 + k * 131) % kProducts + 1});
  }
  Exec(db, "COMMIT");
  // Run after the rows are in, so that the planner's statistics describe the full tables.
  Exec(db, "ANALYZE");
  sqlite3_close(db);
}

// Products works on Db and Orders on Products through plain pointers. Members are destroyed in
// reverse order of declaration, so each user goes before what it points to; keep this order.
struct Site {
  std::string File;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TStockOrderRepository> Orders;
};

// Builds the database of a size on first use and keeps it for the process, so both benchmarks read
// the same file. They call it before their timed loops, which keeps the building out of the
// results.
Site& SiteOf(int orders) {
  static std::map<int, std::unique_ptr<Site>> built;
  std::unique_ptr<Site>& site = built[orders];
  if (site) return *site;
  RegisterCompanySchema();
  RegisterProductLookupSchema();
  site = std::make_unique<Site>();
  Site& s = *site;
  s.File = (std::filesystem::temp_directory_path() /
            ("trelvik-bench-orders-" + std::to_string(orders) + ".db"))
               .string();
  // A file left by an earlier run would clash with the fixed ids Fill inserts. Its -wal and -shm
  // go too, since they belong to the old database; removing a file that is absent is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(s.File + suffix);
  s.Db = std::make_unique<TUniConnection>();
  s.Db->ProviderName = "SQLite";
  s.Db->Database = s.File;
  s.Db->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  s.Db->Connect();
  s.Products = std::make_unique<TProductRepository>(s.Db.get());
  s.Products->CreateSchema();
  s.Orders = std::make_unique<TStockOrderRepository>(s.Products.get());
  Fill(s.File, orders);
  return s;
}

void ReadOrders(benchmark::State& state) {
  Site& s = SiteOf(static_cast<int>(state.range(0)));
  size_t lines = 0;
  for (auto _ : state) {
    const std::vector<TStockOrder> orders = s.Orders->GetOrders(1, {});
    // Started again on each pass, so the counter shows the lines of one read: 6,000 for 2,000
    // orders.
    lines = 0;
    for (const TStockOrder& o : orders) lines += o.Lines.size();
  }
  state.counters["lines"] = static_cast<double>(lines);
  // Items are orders, not lines, so the reported rate is orders per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The statements of TStockOrderRepository::ReadOrders for a company.
constexpr const char* kOrderSql =
    "SELECT o.id, o.id_firma, o.rodzaj, o.rok, o.numer_kolejny, o.data, o.termin, "
    "o.id_kontrahent, o.kontrahent_nazwa, o.kontrahent_identyfikator, o.numer_kontrahenta, "
    "o.uwagi, o.anulowane, o.utworzyl, o.data_utworzenia, o.zmienil, o.data_modyfikacji, "
    "o.wersja FROM zamowienie o WHERE o.id_firma = ?1 ORDER BY o.data DESC, o.id DESC";
// COALESCE turns the missing sum of a line with no realizations into 0, and adding 0.0 makes the
// result a real number. The join to zamowienie is there for the company filter.
constexpr const char* kLineSql =
    "SELECT p.id, p.id_zamowienie, p.kolejnosc, p.id_towar, p.ilosc, p.cena, "
    "p.jednostka AS jednostka_pozycji, p.przelicznik, t.kod, t.nazwa, t.jednostka, t.rodzaj, "
    "(SELECT (COALESCE(SUM(r.ilosc), 0) + 0.0) FROM zamowienie_realizacja r WHERE "
    "r.id_zamowienie_pozycja = p.id) AS zrealizowano FROM zamowienie_pozycja p "
    "INNER JOIN towar t ON t.id = p.id_towar INNER JOIN zamowienie o ON o.id = p.id_zamowienie "
    "WHERE o.id_firma = ?1 ORDER BY p.id_zamowienie, p.kolejnosc, p.id";

struct RawLine {
  int Id = 0, Position = 0, ProductId = 0;
  double Quantity = 0, Price = 0, Realized = 0;
  std::string Code, Name, Unit;
};
struct RawOrder {
  int Id = 0, Kind = 0, Sequence = 0;
  std::string Date, Party;
  std::vector<RawLine> Lines;
};

// A NULL column becomes an empty string. The bytes are copied because SQLite's pointer lasts only
// until the next step or reset, and the length is asked for after the text, once any conversion is
// done.
std::string Text(sqlite3_stmt* s, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, column))) : "";
}

void RawReadOrders(benchmark::State& state) {
  Site& s = SiteOf(static_cast<int>(state.range(0)));
  sqlite3* db = nullptr;
  sqlite3_open(s.File.c_str(), &db);
  Exec(db, "PRAGMA busy_timeout = 5000");
  // A negative size is in KiB, so this is 64 MiB.
  Exec(db, "PRAGMA cache_size = -65536");
  // Held by pointer so that they can be destroyed before the connection is closed at the end.
  auto headersStmt = std::make_unique<Stmt>(db, kOrderSql);
  auto linesStmt = std::make_unique<Stmt>(db, kLineSql);
  Stmt& headers = *headersStmt;
  Stmt& lines = *linesStmt;
  size_t count = 0;
  for (auto _ : state) {
    // Both statements read inside one transaction and so see the same state of the file.
    Exec(db, "BEGIN");
    std::vector<RawOrder> orders;
    headers.Bind({1});
    while (sqlite3_step(headers.S) == SQLITE_ROW) {
      RawOrder o;
      // Column numbers follow the SELECT list of kOrderSql from 0; a change to that list must be
      // carried over here, and likewise for kLineSql below.
      o.Id = sqlite3_column_int(headers.S, 0);
      o.Kind = sqlite3_column_int(headers.S, 2);
      o.Sequence = sqlite3_column_int(headers.S, 4);
      o.Date = Text(headers.S, 5);
      o.Party = Text(headers.S, 8);
      orders.push_back(std::move(o));
    }
    sqlite3_reset(headers.S);
    // Maps an order's id to its index in orders, which is complete by now. Each line then finds
    // its order in constant time on average, whatever the sort order of the headers.
    std::unordered_map<int, size_t> byId;
    byId.reserve(orders.size());
    for (size_t i = 0; i < orders.size(); ++i) byId.emplace(orders[i].Id, i);
    lines.Bind({1});
    count = 0;
    while (sqlite3_step(lines.S) == SQLITE_ROW) {
      RawLine l;
      l.Id = sqlite3_column_int(lines.S, 0);
      l.Position = sqlite3_column_int(lines.S, 2);
      l.ProductId = sqlite3_column_int(lines.S, 3);
      l.Quantity = sqlite3_column_double(lines.S, 4);
      l.Price = sqlite3_column_double(lines.S, 5);
      l.Code = Text(lines.S, 8);
      l.Name = Text(lines.S, 9);
      l.Unit = Text(lines.S, 10);
      l.Realized = sqlite3_column_double(lines.S, 12);
      const auto found = byId.find(sqlite3_column_int(lines.S, 1));
      // A line whose header was not read is left out of the count as well.
      if (found == byId.end()) continue;
      orders[found->second].Lines.push_back(std::move(l));
      ++count;
    }
    sqlite3_reset(lines.S);
    Exec(db, "COMMIT");
    benchmark::DoNotOptimize(orders);
  }
  state.counters["lines"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // sqlite3_close refuses with SQLITE_BUSY while a prepared statement is still open, so the
  // statements go first.
  headersStmt.reset();
  linesStmt.reset();
  sqlite3_close(db);
}

// Both benchmarks take the same sizes, so their rows can be compared pair by pair.
BENCHMARK(ReadOrders)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(RawReadOrders)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
