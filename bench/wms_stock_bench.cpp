// Located stock summed from the move journal: TWmsRepository reads of one
// location, one product and the put-away reconciliation of one warehouse,
// and the recording of one validated move, against the indexed SUM on the
// raw sqlite3 API, with 10,000 to 1,000,000 moves in wms_ruch.
//
//   Location/<moves>        GetStock of one location (every product there)
//   ProductStock/<moves>    GetStock of one product (every location)
//   Located/<moves>         LocatedQuantity of one product in its warehouse
//   PutAway/<moves>         GetReconciliation of one warehouse, differences only
//   Raw<...>/<moves>        the same statements on sqlite3, prepared once
//   RecordPutAway/<moves>   AddMove of a put-away inside an open transaction
//   RecordDocumentPutAway/<moves>  the same put-away covering the warehouse's receipt
//   RecordTransfer/<moves>  AddMove of a transfer inside an open transaction
//   RecordCommitted/<moves> AddMove of a put-away in its own transaction
//
// The journal grows as a company's history does: every 10,000 moves belong
// to one more warehouse (200 goods, 100 locations, 50 moves a product: put-
// aways of 4 and take-outs of 3 through the same location, so 100 moves a
// location), and the book stock is one receipt and one issue line per
// product (a receipt of 1,000,110, so a put-away is always possible, and an
// issue of 75). What one read asks for therefore stays the same at every size;
// the rest of the journal is what the read has to skip. Each read walks over
// the warehouses, locations and products.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/query.h"
#include "raw_sqlite.h"
#include "stock/product_repository.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {
namespace {

using bench::Exec;
using bench::Prepare;
using bench::Stmt;

constexpr int kMovesPerWarehouse = 10000;
constexpr int kProductsPerWarehouse = 200;
constexpr int kLocationsPerWarehouse = 100;
constexpr int kRounds = 25;  // put-away and take-out pairs per product

struct Journal {
  std::string File;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  int Warehouses = 0;
  // Ids: warehouse w (0-based) is magazyn row w + 1; its product p is
  // w * 200 + p + 1 and its location l is w * 100 + l + 1.
};

void Fill(const std::string& file, int warehouses) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "BEGIN");
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Stmt warehouse(db, "INSERT INTO magazyn (id, id_firma, kod, nazwa) VALUES (?1, 1, 'M' || ?1, "
                     "'Magazyn ' || ?1)");
  Stmt settings(db, "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony, granica_dokumentu, "
                    "wersja) VALUES (1, ?1, 1, 0, 1)");
  Stmt document(db, "INSERT INTO magazyn_dokument (id, id_firma, rodzaj, rok, numer_kolejny, data, "
                    "id_magazyn) VALUES (?1, 1, ?2, 2026, ?1, '2026-01-02 00:00:00.000', ?3)");
  Stmt product(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                   "aktywny) VALUES (?1, 1, 1, 'TOW-' || ?1, 'Towar ' || ?1, 'szt', '23', 1)");
  Stmt line(db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "id_magazyn) VALUES (?1, 1, ?2, ?3, ?4)");
  Stmt location(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc, "
                    "aktywna, wersja) VALUES (?1, 1, ?2, 'L-' || ?1, ?1, 1, 1)");
  Stmt move(db, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
                "id_wms_lokalizacja_do, id_towar, ilosc) VALUES (1, ?1, '2026-01-03 "
                "08:00:00.000', ?2, NULLIF(?3, 0), NULLIF(?4, 0), ?5, ?6)");
  for (int w = 0; w < warehouses; ++w) {
    const int wh = w + 1;
    warehouse.Run({wh});
    settings.Run({wh});
    document.Run({2 * w + 1, 1, wh});
    document.Run({2 * w + 2, 2, wh});
    for (int l = 0; l < kLocationsPerWarehouse; ++l)
      location.Run({w * kLocationsPerWarehouse + l + 1, wh});
  }
  for (int w = 0; w < warehouses; ++w) {
    const int wh = w + 1;
    for (int p = 0; p < kProductsPerWarehouse; ++p) {
      const int id = w * kProductsPerWarehouse + p + 1;
      product.Run({id});
      line.Run({2 * w + 1, id, 1000110, wh});
      line.Run({2 * w + 2, id, -75, wh});
    }
  }
  // History in time order: round r of every warehouse and product.
  for (int r = 0; r < kRounds; ++r) {
    for (int w = 0; w < warehouses; ++w) {
      for (int p = 0; p < kProductsPerWarehouse; ++p) {
        const int id = w * kProductsPerWarehouse + p + 1;
        const int loc = w * kLocationsPerWarehouse + (p * 7 + r * 13) % kLocationsPerWarehouse + 1;
        move.Run({w + 1, 1, 0, loc, id, 4});
        move.Run({w + 1, 2, loc, 0, id, 3});
      }
    }
  }
  Exec(db, "COMMIT");
  Exec(db, "ANALYZE");
  sqlite3_close(db);
}

Journal& JournalOf(int moves) {
  static std::map<int, std::unique_ptr<Journal>> built;
  auto& slot = built[moves];
  if (slot) return *slot;
  RegisterWms();
  slot = std::make_unique<Journal>();
  slot->Warehouses = moves / kMovesPerWarehouse;
  slot->File = (std::filesystem::temp_directory_path() /
                ("trelvik-bench-wms-" + std::to_string(moves) + ".db"))
                   .string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(slot->File + suffix);
  {
    TUniConnection db;
    db.ProviderName = "SQLite";
    db.Database = slot->File;
    db.SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
    db.Connect();
    TProductRepository products(&db);
    TWmsRepository(&db, &products).CreateSchema();
  }
  Fill(slot->File, slot->Warehouses);
  slot->Db = std::make_unique<TUniConnection>();
  slot->Db->ProviderName = "SQLite";
  slot->Db->Database = slot->File;
  slot->Db->Connect();
  slot->Products = std::make_unique<TProductRepository>(slot->Db.get());
  slot->Wms = std::make_unique<TWmsRepository>(slot->Db.get(), slot->Products.get());
  return *slot;
}

// The warehouse (0-based) and the item in it for iteration k.
int WarehouseOf(int64_t k, const Journal& j) { return static_cast<int>((k * 7) % j.Warehouses); }
int Walk(int64_t k, int count) { return static_cast<int>((k * 7919) % count); }

void Location(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    const int w = WarehouseOf(k, j);
    const int loc = w * kLocationsPerWarehouse + Walk(k++, kLocationsPerWarehouse) + 1;
    auto items = j.Wms->GetStock(1, w + 1, loc, 0);
    if (items.empty()) state.SkipWithError("empty location");
    benchmark::DoNotOptimize(items);
  }
}

void ProductStock(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    const int w = WarehouseOf(k, j);
    const int product = w * kProductsPerWarehouse + Walk(k++, kProductsPerWarehouse) + 1;
    auto items = j.Wms->GetStock(1, w + 1, 0, product);
    if (items.empty()) state.SkipWithError("no stock");
    benchmark::DoNotOptimize(items);
  }
}

void Located(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    const int w = WarehouseOf(k, j);
    const int product = w * kProductsPerWarehouse + Walk(k++, kProductsPerWarehouse) + 1;
    if (j.Wms->LocatedQuantity(1, w + 1, product) != Currency(kRounds))
      state.SkipWithError("wrong sum");
  }
}

void PutAway(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    const int w = WarehouseOf(k++, j);
    auto items = j.Wms->GetReconciliation(1, w + 1, true);
    if (items.size() != kProductsPerWarehouse) state.SkipWithError("wrong list");
    benchmark::DoNotOptimize(items);
  }
}

// --- The SUMs on the raw sqlite3 API ----------------------------------------------------
// The statements the repository runs, with ?1 for the warehouse and ?2 for
// the location.

constexpr const char* kLocationSql =
    "SELECT s.id_lokalizacja, s.id_towar, s.partia, s.data_waznosci, (s.ilosc + 0.0) AS "
    "ilosc, l.kod AS lokalizacja_kod, l.kolejnosc, z.nazwa AS strefa_nazwa, t.kod AS "
    "towar_kod, t.nazwa AS towar_nazwa, t.jednostka FROM (SELECT x.id_lokalizacja, "
    "x.id_towar, x.partia, x.data_waznosci, ROUND(SUM(x.ilosc), 4) AS ilosc FROM (SELECT "
    "r.id_wms_lokalizacja_do AS id_lokalizacja, r.id_towar, r.partia, r.data_waznosci, "
    "r.ilosc FROM wms_ruch r WHERE r.id_firma = 1 AND r.id_magazyn = ?1 AND "
    "r.id_wms_lokalizacja_do IS NOT NULL UNION ALL SELECT r.id_wms_lokalizacja_z, r.id_towar, "
    "r.partia, r.data_waznosci, -r.ilosc FROM wms_ruch r WHERE r.id_firma = 1 AND "
    "r.id_magazyn = ?1 AND r.id_wms_lokalizacja_z IS NOT NULL) x WHERE x.id_lokalizacja = ?2 "
    "GROUP BY x.id_lokalizacja, x.id_towar, x.partia, x.data_waznosci) s "
    "INNER JOIN wms_lokalizacja l ON l.id = s.id_lokalizacja LEFT JOIN wms_strefa z ON z.id = "
    "l.id_wms_strefa INNER JOIN towar t ON t.id = s.id_towar WHERE s.ilosc <> 0 "
    "ORDER BY l.kolejnosc, l.kod, t.nazwa, s.data_waznosci, s.partia";
constexpr const char* kBookSql =
    "SELECT t.id, t.kod, t.nazwa, t.jednostka, t.partie, (COALESCE(SUM(p.ilosc), 0) + 0.0) "
    "AS ilosc FROM magazyn_pozycja p INNER JOIN towar t ON t.id = p.id_towar WHERE "
    "t.id_firma = 1 AND t.rodzaj = 1 AND COALESCE(p.id_magazyn, 0) = ?1 "
    "GROUP BY t.id, t.kod, t.nazwa, t.jednostka, t.partie";
constexpr const char* kBatchSql =
    "SELECT t.id, t.kod, t.nazwa, t.jednostka, b.partia, b.data_waznosci, "
    "(COALESCE(SUM(b.ilosc), 0) + 0.0) AS ilosc FROM magazyn_partia b INNER JOIN towar t ON "
    "t.id = b.id_towar WHERE t.id_firma = 1 AND t.partie = 1 AND b.id_magazyn = ?1 "
    "GROUP BY t.id, t.kod, t.nazwa, t.jednostka, b.partia, b.data_waznosci";
constexpr const char* kWarehouseSql =
    "SELECT t.id, t.kod, t.nazwa, t.jednostka, t.partie, s.partia, s.data_waznosci, s.ilosc "
    "FROM (SELECT r.id_towar, r.partia, r.data_waznosci, (COALESCE(SUM(CASE WHEN "
    "r.id_wms_lokalizacja_do IS NOT NULL THEN r.ilosc ELSE 0 END), 0) - COALESCE(SUM(CASE "
    "WHEN r.id_wms_lokalizacja_z IS NOT NULL THEN r.ilosc ELSE 0 END), 0) + 0.0) AS ilosc "
    "FROM wms_ruch r WHERE r.id_firma = 1 AND r.id_magazyn = ?1 GROUP BY "
    "r.id_towar, r.partia, r.data_waznosci) s INNER JOIN towar t ON t.id = s.id_towar";

struct Raw {
  sqlite3* Db = nullptr;
  std::unique_ptr<Stmt> Location, Product, Book, Batches, Warehouse;
  explicit Raw(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr);
    Exec(Db, "PRAGMA cache_size = -65536");
    Location = std::make_unique<Stmt>(Db, kLocationSql);
    Product = std::make_unique<Stmt>(
        Db,
        "SELECT (COALESCE(SUM(CASE WHEN id_wms_lokalizacja_do IS NOT NULL THEN ilosc ELSE 0 "
        "END), 0) - COALESCE(SUM(CASE WHEN id_wms_lokalizacja_z IS NOT NULL THEN ilosc ELSE 0 "
        "END), 0) + 0.0) AS ilosc FROM wms_ruch WHERE id_firma = 1 AND id_magazyn = ?1 AND "
        "id_towar = ?2");
    Book = std::make_unique<Stmt>(Db, kBookSql);
    Batches = std::make_unique<Stmt>(Db, kBatchSql);
    Warehouse = std::make_unique<Stmt>(Db, kWarehouseSql);
  }
  ~Raw() {
    Location.reset();
    Product.reset();
    Book.reset();
    Batches.reset();
    Warehouse.reset();
    sqlite3_close(Db);
  }
  // Rows of the statement, the last column read as a double.
  static int Rows(sqlite3_stmt* s, std::initializer_list<int> values, double& last) {
    int i = 1;
    for (int v : values) sqlite3_bind_int(s, i++, v);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      last = sqlite3_column_double(s, sqlite3_column_count(s) - 1);
    }
    sqlite3_reset(s);
    return rows;
  }
};

Raw& RawOf(int moves) {
  static std::map<int, std::unique_ptr<Raw>> opened;
  auto& slot = opened[moves];
  if (!slot) slot = std::make_unique<Raw>(JournalOf(moves).File);
  return *slot;
}

void RawLocation(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  Raw& raw = RawOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  double last = 0;
  for (auto _ : state) {
    const int w = WarehouseOf(k, j);
    const int loc = w * kLocationsPerWarehouse + Walk(k++, kLocationsPerWarehouse) + 1;
    if (Raw::Rows(raw.Location->S, {w + 1, loc}, last) == 0)
      state.SkipWithError("empty location");
  }
}

void RawProduct(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  Raw& raw = RawOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  double last = 0;
  for (auto _ : state) {
    const int w = WarehouseOf(k, j);
    const int product = w * kProductsPerWarehouse + Walk(k++, kProductsPerWarehouse) + 1;
    Raw::Rows(raw.Product->S, {w + 1, product}, last);
    if (last != kRounds) state.SkipWithError("wrong sum");
  }
}

void RawWarehouse(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  Raw& raw = RawOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  double last = 0;
  for (auto _ : state) {
    const int w = WarehouseOf(k++, j);
    // The three passes of the reconciliation, rows read, no list built.
    int rows = Raw::Rows(raw.Book->S, {w + 1}, last);
    rows += Raw::Rows(raw.Batches->S, {w + 1}, last);
    if (Raw::Rows(raw.Warehouse->S, {w + 1}, last) != kProductsPerWarehouse || rows == 0)
      state.SkipWithError("wrong groups");
  }
}

// --- Recording -----------------------------------------------------------------------------

TWmsMove PutAwayMove(const Journal& j, int64_t k) {
  const int w = WarehouseOf(k, j);
  const int loc = w * kLocationsPerWarehouse + Walk(k, kLocationsPerWarehouse) + 1;
  const int product = w * kProductsPerWarehouse + Walk(k * 31, kProductsPerWarehouse) + 1;
  return MakeWmsMove(1, w + 1, TWmsMoveKind::wmkPutAway, 0, loc, product, Currency(1), "",
                     TDateTime());
}

// Put-aways inside an open transaction, covering the warehouse's receipt of
// every product when `document`.
void RecordPutAways(benchmark::State& state, bool document) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  j.Db->StartTransaction();
  for (auto _ : state) {
    TWmsMove move = PutAwayMove(j, k++);
    if (document) move.DocumentId = 2 * (move.WarehouseId - 1) + 1;
    j.Wms->AddMove(move, "bench");
  }
  j.Db->Rollback();
}

void RecordPutAway(benchmark::State& state) { RecordPutAways(state, false); }
void RecordDocumentPutAway(benchmark::State& state) { RecordPutAways(state, true); }

void RecordTransfer(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  j.Db->StartTransaction();
  for (auto _ : state) {
    // Every round left 1 of product p in location (p * 7 + r * 13) % 100 of
    // its warehouse; a ten-thousandth of it moves one location further.
    const int w = WarehouseOf(k, j);
    const int p = Walk(k, kProductsPerWarehouse);
    const int r = static_cast<int>(k++ % kRounds);
    const int from = (p * 7 + r * 13) % kLocationsPerWarehouse;
    const int to = (from + 1) % kLocationsPerWarehouse;
    TWmsMove move = MakeWmsMove(1, w + 1, TWmsMoveKind::wmkTransfer,
                                w * kLocationsPerWarehouse + from + 1,
                                w * kLocationsPerWarehouse + to + 1,
                                w * kProductsPerWarehouse + p + 1, *Currency::Parse("0.0001"), "",
                                TDateTime());
    j.Wms->AddMove(move, "bench");
  }
  j.Db->Rollback();
}

void RecordCommitted(benchmark::State& state) {
  Journal& j = JournalOf(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    TWmsMove move = PutAwayMove(j, k++);
    j.Wms->AddMove(move, "bench");
  }
}

#define TRELVIK_JOURNAL(fn)                                                      \
  BENCHMARK(fn)->Arg(10000)->Arg(100000)->Arg(1000000)->MinWarmUpTime(0.3)->Unit( \
      benchmark::kMicrosecond)

TRELVIK_JOURNAL(Location);
TRELVIK_JOURNAL(RawLocation);
TRELVIK_JOURNAL(ProductStock);
TRELVIK_JOURNAL(Located);
TRELVIK_JOURNAL(RawProduct);
TRELVIK_JOURNAL(PutAway);
TRELVIK_JOURNAL(RawWarehouse);
TRELVIK_JOURNAL(RecordPutAway);
TRELVIK_JOURNAL(RecordDocumentPutAway);
TRELVIK_JOURNAL(RecordTransfer);
TRELVIK_JOURNAL(RecordCommitted);

}  // namespace
}  // namespace trelvik
