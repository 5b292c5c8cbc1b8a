// The balance check's FIFO part on one product with a long history: 1.3M
// stock lines (receipts of 10, issues of 7, transfers to a second
// warehouse and issues there, fifty lines a day), on a SQLite file with the
// server's stock and WMS schema. What a terminal feels is the longest write
// transaction: every write of a terminal waits for it.
//
//   OneTransaction   the floor of the old way, as the check revalued before:
//                    RebuildFifo of the product in one write transaction
//                    after the price of its first receipt changed (the
//                    lock held from the first read of the lines to the
//                    commit);
//   Check/0          RunBalanceCheck after the price of the first receipt
//                    changed: the valuation read and computed in a read
//                    transaction, what differs written in short ones;
//   Check/1          the same after every receipt's price changed (every
//                    issue line and allocation is written again);
//   RawRead          bare sqlite3: the product's lines with their documents
//                    read once (what any valuation of it costs at least).
// Counters: longest_write_ms (the longest write transaction of the check,
// from its lock to its commit), check_s, revalued, write_transactions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/company_repository.h"
#include "platform/db/connection.h"
#include "raw_sqlite.h"
#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "stock/product_repository.h"
#include "stock/stock_schema.h"
#include "wms/wms_balance_check.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {
namespace {

constexpr int kLines = 1300000;

std::string File() {
  static const std::string file = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trelvik-fifo-check-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern + "/check.db";
  }();
  return file;
}

std::unique_ptr<TUniConnection> Open(bool create = false) {
  auto db = std::make_unique<TUniConnection>();
  db->ProviderName = "SQLite";
  db->Database = File();
  if (create) db->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  db->Connect();
  return db;
}

void Exec(TUniConnection& db, const std::string& sql) { TUniQuery(db, sql).Execute(); }

// The database, built once: the product's history and its first valuation.
void Build() {
  static bool built = false;
  if (built) return;
  built = true;
  RegisterCompanySchema();
  RegisterWmsSchema();
  auto db = Open(true);
  TProductRepository products(db.get());
  TWmsRepository wms(db.get(), &products);
  wms.CreateSchema();
  Exec(*db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
            "VALUES (1, 1, 'A', 'A', '5260250274')");
  Exec(*db, "INSERT INTO magazyn (id_firma, kod, nazwa) VALUES (1, 'SKLEP', 'Sklep')");
  Exec(*db, "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
            "cena_zakupu) VALUES (1, 1, 'TOW-1', 'Towar', 'szt', '23', 2)");
  db->StartTransaction();
  TUniQuery doc(*db, "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, "
                     "id_magazyn, id_magazyn_docelowy) VALUES (1, :r, 2020, :n, :d, :m, :md)");
  TUniQuery line(*db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, "
                      "ilosc, cena, rola, id_magazyn) VALUES (last_insert_rowid(), :k, 1, :i, "
                      ":c, :r, :m)");
  TUniQuery half(*db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, "
                      "ilosc, cena, rola, id_magazyn) SELECT id_magazyn_dokument, 1, 1, -5, 0, 3, "
                      "NULL FROM magazyn_pozycja WHERE id = last_insert_rowid()");
  const TDateTime start = EncodeDate(2020, 1, 1);
  int number = 0;
  auto document = [&](int kind, TDateTime date, int from, int to) {
    doc.ParamByName("r") = kind;
    doc.ParamByName("n") = ++number;
    doc.ParamByName("d") = date;
    doc.ParamByName("m") = from == 0 ? TDbValue() : TDbValue(from);
    doc.ParamByName("md") = to == 0 ? TDbValue() : TDbValue(to);
    doc.Execute();
  };
  auto add = [&](const char* quantity, Currency price, int warehouse) {
    line.ParamByName("k") = 1;
    line.ParamByName("i") = *Currency::Parse(quantity);
    line.ParamByName("c") = price;
    line.ParamByName("r") = 1;
    line.ParamByName("m") = warehouse == 0 ? TDbValue() : TDbValue(warehouse);
    line.Execute();
  };
  for (int i = 0, written = 0; written < kLines; ++i) {
    const TDateTime date = start + i / 50;
    switch (i % 20) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        document(1, date, 0, 0);
        add("10", Currency::FromRaw(20000 + (i % 7) * 1300), 0);
        ++written;
        break;
      case 18:  // a transfer to the shop: both halves at position 1, which pairs them
        document(7, date, 0, 1);
        add("5", Currency(), 1);
        half.Execute();
        written += 2;
        break;
      case 19:
        document(2, date, 1, 0);
        add("-4", Currency(), 1);
        ++written;
        break;
      default:
        document(2, date, 0, 0);
        add("-7", Currency(), 0);
        ++written;
    }
  }
  products.RebuildFifo({1});
  db->Commit();
}

// A new price of the first receipt (or of every receipt), written as
// another program would.
void ChangePrices(bool every) {
  static int step = 0;
  auto db = Open();
  const std::string sign = (++step % 2) != 0 ? "+" : "-";
  Exec(*db, "UPDATE magazyn_pozycja SET cena = cena " + sign + " 0.01 WHERE " +
                (every ? std::string("ilosc > 0 AND rola = 1 AND id_magazyn IS NULL")
                       : std::string("id = (SELECT MIN(id) FROM magazyn_pozycja)")));
}

void OneTransaction(benchmark::State& state) {
  Build();
  for (auto _ : state) {
    state.PauseTiming();
    ChangePrices(false);
    auto db = Open();
    TProductRepository products(db.get());
    state.ResumeTiming();
    RunInTransaction(*db, [&] { products.RebuildFifo({1}); });
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(OneTransaction)->Unit(benchmark::kMillisecond)->Iterations(2);

void Check(benchmark::State& state) {
  Build();
  double longest = 0, seconds = 0;
  int revalued = 0, transactions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ChangePrices(state.range(0) != 0);
    auto db = Open();
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    const TBalanceCheckResult result = RunBalanceCheck(*db, [](const std::string&) {});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    longest = std::max(
        longest, std::chrono::duration<double, std::milli>(result.LongestWrite).count());
    revalued += result.RevaluedProducts;
    transactions += result.WriteTransactions;
  }
  state.counters["longest_write_ms"] = longest;
  state.counters["check_s"] = seconds;
  state.counters["revalued"] = revalued;
  state.counters["write_transactions"] = transactions;
  state.counters["lines"] = kLines;
}
BENCHMARK(Check)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void RawRead(benchmark::State& state) {
  Build();
  sqlite3* db = nullptr;
  if (sqlite3_open(File().c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  sqlite3_stmt* stmt = bench::Prepare(db,
                     "SELECT p.id, p.id_towar, p.id_magazyn_dokument, p.kolejnosc, p.ilosc, "
                     "p.cena, p.rola, p.id_magazyn, p.partia, p.data_waznosci, p.id_partia, "
                     "d.rodzaj, d.data FROM magazyn_pozycja p INNER JOIN magazyn_dokument d ON "
                     "d.id = p.id_magazyn_dokument WHERE p.id_towar = 1");
  int64_t rows = 0;
  for (auto _ : state) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows += sqlite3_column_int(stmt, 0) != 0;
      benchmark::DoNotOptimize(sqlite3_column_double(stmt, 5));
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.counters["lines"] = static_cast<double>(rows / std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(RawRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace trelvik
