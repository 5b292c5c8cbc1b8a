// Location counts on a SQLite file with 1,000,000 moves: one terminal scan
// through TWmsCountRepository::RegisterScan beside the raw sqlite3 statements
// a scan needs, and creating, planning and closing a sheet of 1,000
// locations and 10,000 lines.
//
//   Scan         RegisterScan by location and product code with a fresh
//                operation id, in an open transaction (no commit)
//   RawScan      the line found, its count updated and the operation
//                inserted on sqlite3, statements prepared once
//   CreateSheet  CreateSheet over the whole warehouse, blocking its locations
//   PlanSheet    Plan of that sheet with every location counted
//   PlanSheetSinceCounts  the same with every count standing before the
//                journal's last 20,000 moves, netted against them
//   CloseSheet   CloseSheet in book mode: inventory of 2,000 goods with its
//                PW and RW, about 2,400 correction moves, 10,000 lines
//
// The warehouse has 1,000 locations and 2,000 goods; location l holds 10
// goods and every good lies in 5 locations, so the sheet has 10,000 lines.
// Each of the 10,000 located items has a history of 100 moves (50 put-
// aways of 4, 50 take-outs of 3: 50 located), 1,000,000 moves in all; the
// book stock is one receipt of 250 a good, below the document boundary.
// Create, plan and close run in a transaction rolled back after each
// iteration, so every iteration starts from the same file.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/query.h"
#include "raw_sqlite.h"
#include "stock/product_repository.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/counts/wms_count_schema.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {
namespace {

using bench::Exec;
using bench::Prepare;
using bench::Stmt;

constexpr int kLocations = 1000;
constexpr int kProducts = 2000;
constexpr int kPerLocation = 10;
constexpr int kRounds = 50;

// Product of slot i of location l (both 0-based), a 1-based id.
int ProductAt(int l, int i) { return (l * kPerLocation + i) % kProducts + 1; }

void Fill(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "BEGIN");
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Exec(db, "INSERT INTO magazyn (id, id_firma, kod, nazwa) VALUES (1, 1, 'M1', 'Magazyn 1')");
  Exec(db, "INSERT INTO magazyn_dokument (id, id_firma, rodzaj, rok, numer_kolejny, data, "
           "id_magazyn) VALUES (1, 1, 1, 2026, 1, '2026-01-02 00:00:00.000', 1)");
  Exec(db, "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony, granica_dokumentu, wersja) "
           "VALUES (1, 1, 1, 1, 1)");
  Stmt product(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                   "aktywny, cena_zakupu) VALUES (?1, 1, 1, 'TOW-' || ?1, 'Towar ' || ?1, 'szt', "
                   "'23', 1, 2)");
  Stmt line(db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "cena, id_magazyn) VALUES (1, ?1, ?1, 250, 2, 1)");
  Stmt location(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc, "
                    "aktywna, wersja) VALUES (?1, 1, 1, printf('L-%04d', ?1), ?1, 1, 1)");
  Stmt move(db, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
                "id_wms_lokalizacja_do, id_towar, ilosc) VALUES (1, 1, '2026-01-03 "
                "08:00:00.000', ?1, NULLIF(?2, 0), NULLIF(?3, 0), ?4, ?5)");
  for (int p = 1; p <= kProducts; ++p) {
    product.Run({p});
    line.Run({p});
  }
  for (int l = 1; l <= kLocations; ++l) location.Run({l});
  for (int r = 0; r < kRounds; ++r) {
    for (int l = 0; l < kLocations; ++l) {
      for (int i = 0; i < kPerLocation; ++i) {
        move.Run({1, 0, l + 1, ProductAt(l, i), 4});
        move.Run({2, l + 1, 0, ProductAt(l, i), 3});
      }
    }
  }
  Exec(db, "COMMIT");
  Exec(db, "ANALYZE");
  sqlite3_close(db);
}

struct Store {
  std::string File;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  std::unique_ptr<TWmsCountRepository> Counts;
  int ScanSheet = 0;  // an open sheet over the warehouse, kept
};

TWmsCountSheet WholeWarehouseSheet(TWmsCountRepository& counts, bool block) {
  TWmsCountSheet sheet;
  sheet.CompanyId = 1;
  sheet.WarehouseId = 1;
  sheet.Date = EncodeDate(2026, 3, 14);
  sheet.Description = "Spis roczny";
  sheet.BlockLocations = block;
  counts.CreateSheet(sheet, TWmsCountScope(), "Jan Kowalski");
  return sheet;
}

Store& StoreOf() {
  static std::unique_ptr<Store> built;
  if (built) return *built;
  RegisterWmsCountSchema();
  built = std::make_unique<Store>();
  built->File =
      (std::filesystem::temp_directory_path() / "trelvik-bench-counts-1000000.db").string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(built->File + suffix);
  {
    TUniConnection db;
    db.ProviderName = "SQLite";
    db.Database = built->File;
    db.SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
    db.Connect();
    TProductRepository products(&db);
    TWmsRepository wms(&db, &products);
    TWmsCountRepository(&wms).CreateSchema();
  }
  Fill(built->File);
  built->Db = std::make_unique<TUniConnection>();
  built->Db->ProviderName = "SQLite";
  built->Db->Database = built->File;
  built->Db->Connect();
  built->Products = std::make_unique<TProductRepository>(built->Db.get());
  built->Wms = std::make_unique<TWmsRepository>(built->Db.get(), built->Products.get());
  built->Counts = std::make_unique<TWmsCountRepository>(built->Wms.get());
  built->ScanSheet = WholeWarehouseSheet(*built->Counts, false).Id;
  return *built;
}

std::string LocationCode(int l) {
  char text[16];
  std::snprintf(text, sizeof text, "L-%04d", l);
  return text;
}

void Scan(benchmark::State& state) {
  Store& s = StoreOf();
  s.Db->StartTransaction();
  int64_t k = 0;
  for (auto _ : state) {
    const int l = static_cast<int>((k * 7919) % kLocations);
    TWmsCountScan scan;
    scan.SheetId = s.ScanSheet;
    scan.LocationCode = LocationCode(l + 1);
    scan.ProductCode = "TOW-" + std::to_string(ProductAt(l, static_cast<int>(k % kPerLocation)));
    scan.OperationId = "skan-" + std::to_string(k++);
    benchmark::DoNotOptimize(s.Counts->RegisterScan(1, 1, scan, "Jan Kowalski"));
  }
  s.Db->Rollback();
}

void RawScan(benchmark::State& state) {
  Store& s = StoreOf();
  sqlite3* db = nullptr;
  sqlite3_open(s.File.c_str(), &db);
  Exec(db, "BEGIN");
  Stmt find(db,
            "SELECT id, spisano FROM wms_spis_pozycja WHERE id_wms_spis = ?1 AND "
            "id_wms_lokalizacja = ?2 AND id_towar = ?3 ORDER BY id LIMIT 1");
  Stmt update(db, "UPDATE wms_spis_pozycja SET spisano = COALESCE(spisano, 0) + 1 WHERE id = ?1");
  Stmt insert(db,
              "INSERT INTO wms_spis_operacja (id_wms_spis, id_operacji, id_wms_spis_pozycja, "
              "ilosc, data, uzytkownik) VALUES (?1, ?2, ?3, 1, '2026-03-14 09:30:00.000', "
              "'Jan Kowalski')");
  int64_t k = 0;
  for (auto _ : state) {
    const int l = static_cast<int>((k * 7919) % kLocations);
    find.Bind({s.ScanSheet, l + 1, ProductAt(l, static_cast<int>(k % kPerLocation))});
    if (sqlite3_step(find.S) != SQLITE_ROW) state.SkipWithError("no line");
    const long long line = sqlite3_column_int64(find.S, 0);
    sqlite3_reset(find.S);
    update.Run({line});
    const std::string operation = "surowy-" + std::to_string(k++);
    sqlite3_bind_int64(insert.S, 1, s.ScanSheet);
    sqlite3_bind_text(insert.S, 2, operation.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert.S, 3, line);
    if (sqlite3_step(insert.S) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(insert.S);
  }
  Exec(db, "ROLLBACK");
  sqlite3_close(db);
}

void CreateSheet(benchmark::State& state) {
  Store& s = StoreOf();
  for (auto _ : state) {
    s.Db->StartTransaction();
    const TWmsCountSheet sheet = WholeWarehouseSheet(*s.Counts, state.range(0) != 0);
    if (sheet.LineCount != kLocations * kPerLocation) state.SkipWithError("lines");
    state.PauseTiming();
    s.Db->Rollback();
    state.ResumeTiming();
  }
}

// A sheet with every location counted: every line as located, but every
// 10th one more and every 7th one less.
int CountedSheet(Store& s) {
  const int id = WholeWarehouseSheet(*s.Counts, true).Id;
  TUniQuery(*s.Db, "UPDATE wms_spis_pozycja SET spisano = stan + CASE WHEN id % 10 = 0 THEN 1 "
                   "WHEN id % 7 = 0 THEN -1 ELSE 0 END WHERE id_wms_spis = " +
                       std::to_string(id))
      .Execute();
  TUniQuery(*s.Db, "UPDATE wms_spis_lokalizacja SET spisana = 1 WHERE id_wms_spis = " +
                       std::to_string(id))
      .Execute();
  return id;
}

void PlanSheet(benchmark::State& state) {
  Store& s = StoreOf();
  s.Db->StartTransaction();
  const int id = CountedSheet(s);
  for (auto _ : state) {
    const TWmsCountPlan plan = s.Counts->Plan(1, 1, id, TWmsCountMode::wcmBook, false);
    if (plan.Corrections.empty()) state.SkipWithError("no corrections");
  }
  s.Db->Rollback();
}

// PlanSheet with every count and mark standing before the journal's last
// round of moves: each location nets the 20 moves of its 10 goods recorded
// after its counts (20,000 moves read through the journal's location
// indexes).
void PlanSheetSinceCounts(benchmark::State& state) {
  Store& s = StoreOf();
  s.Db->StartTransaction();
  const int id = CountedSheet(s);
  TUniQuery last(*s.Db, "SELECT MAX(id) FROM wms_ruch");
  last.Open();
  const int64_t position = last.Field(0).AsInt64() - 2 * kLocations * kPerLocation;
  for (const char* table : {"wms_spis_pozycja", "wms_spis_lokalizacja"}) {
    TUniQuery(*s.Db, std::string("UPDATE ") + table + " SET ostatni_ruch = " +
                         std::to_string(position) + " WHERE id_wms_spis = " + std::to_string(id))
        .Execute();
  }
  for (auto _ : state) {
    const TWmsCountPlan plan = s.Counts->Plan(1, 1, id, TWmsCountMode::wcmBook, false);
    state.counters["warnings"] = static_cast<double>(plan.Warnings.size());
  }
  s.Db->Rollback();
}

void CloseSheet(benchmark::State& state) {
  Store& s = StoreOf();
  for (auto _ : state) {
    state.PauseTiming();
    s.Db->StartTransaction();
    const int id = CountedSheet(s);
    state.ResumeTiming();
    const TWmsCountResult result =
        s.Counts->CloseSheet(1, 1, id, TWmsCountMode::wcmBook, false, "Jan Kowalski");
    state.PauseTiming();
    state.counters["moves"] = result.MoveCount;
    if (result.IssueNumber.empty() || result.ReceiptNumber.empty())
      state.SkipWithError("no documents");
    s.Db->Rollback();
    state.ResumeTiming();
  }
}

BENCHMARK(Scan)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(RawScan)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(CreateSheet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlanSheet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlanSheetSinceCounts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CloseSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace trelvik
