// The daily balance check repairing kept sums of long histories while a
// terminal moves. One warehouse with WMS on, eight products of 50,000 lines
// each, every line covered by moves:
//   products 1-4  as a shop's history: receipts and issues of two lines
//                 (two of these products each), a receipt's line received
//                 into "PRZYJ" against its document and moved to the
//                 product's home, an issue's line moved home -> "WYD" and
//                 taken out of it against its document (25,000 documents a
//                 product);
//   products 5-8  as the office writes them: a PW and a WZ of 1,000 lines of
//                 the product a day, 25 days, each put away into (taken out
//                 of) the product's home by one move against it;
// and product 9 with 100,000 in location "A", which the terminal moves.
// Before each run another program writes 100 kept sums wrong: an issue row
// for each of the eight products, whose issues are all taken out, and 92
// document sums one more than they should hold (46 documents of the shop,
// 46 of the office). Then the
// check (RunBalanceCheck, on a connection of its own, as the server's daily
// housekeeping runs it) while a terminal moves 1 of product 9 between "A"
// and "B" and back, one move a transaction, until the check ends.
// Counters: the rows repaired, the check's write transactions and the
// longest of them, its wall time; the moves, those refused (the lock not
// had within the connection's busy timeout) and their p50, p99 and longest
// time. The seeded file (about 100 MB) is made once per process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "platform/db/query.h"
#include "raw_sqlite.h"
#include "sqlite_file.h"
#include "stock/product_repository.h"
#include "wms/wms_balance_check.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {
namespace {

using bench::Exec;
using bench::Stmt;

constexpr int kLinesPerProduct = 50000;
constexpr int kReceiving = 1, kShipping = 2, kMovedFrom = 3, kMovedTo = 4;
constexpr int kMoved = 9;  // the terminal's product
int HomeOf(int product) { return 10 + product; }

std::unique_ptr<TUniConnection> Open(const std::string& file) { return bench::OpenSqliteFile(file); }

// The schema by the program's own migrations, then the history raw through
// the triggers, then a first check that stores every product's valuation.
std::string Seed() {
  const auto dir = std::filesystem::temp_directory_path() / "trelvik-check-repair";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  SetLogFolder((dir / "log").string());
  RegisterWms();
  const std::string file = (dir / "seeded.db").string();
  {
    auto db = Open(file);
    TProductRepository products(db.get());
    TWmsRepository(db.get(), &products).CreateSchema();
  }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "BEGIN");
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Exec(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
           "cena_zakupu) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
           "i < 9) SELECT i, 1, 1, 'T' || i, 'Towar ' || i, 'szt', '23', 10 FROM n");
  Exec(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod) VALUES (1, 1, 0, "
           "'PRZYJ'), (2, 1, 0, 'WYD'), (3, 1, 0, 'A'), (4, 1, 0, 'B')");
  Exec(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod) WITH RECURSIVE n(i) AS "
           "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9) SELECT 10 + i, 1, 0, 'H' || i "
           "FROM n");
  Exec(db, "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony, granica_dokumentu, "
           "wymagaj_skanu_lokalizacji) VALUES (1, 0, 1, 0, 0)");
  Stmt document(db, "INSERT INTO magazyn_dokument (id, id_firma, rodzaj, rok, numer_kolejny, "
                    "data) VALUES (?1, 1, ?2, 2026, ?1, '2026-01-02 00:00:00.000')");
  Stmt line(db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "cena) VALUES (?1, ?2, ?3, ?4, CASE WHEN ?4 > 0 THEN 10 ELSE 0 END)");
  // kind, from, to (0 = none), product, quantity, document (0 = none)
  Stmt move(db, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, "
                "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc, "
                "id_magazyn_dokument) VALUES (1, 0, '2026-01-05 08:00:00.000', 'bench', ?1, "
                "NULLIF(?2, 0), NULLIF(?3, 0), ?4, ?5, NULLIF(?6, 0))");
  int documentId = 0;
  // The shop: pairs of products (1, 2) and (3, 4), a receipt of 7 of each,
  // then an issue of 5 of each.
  for (int round = 0; round < kLinesPerProduct / 2; ++round) {
    for (int first : {1, 3}) {
      const int receipt = ++documentId;
      document.Run({receipt, 3});
      const int issue = ++documentId;
      document.Run({issue, 4});
      for (int k = 0; k < 2; ++k) {
        const int p = first + k;
        line.Run({receipt, k + 1, p, 7});
        move.Run({8, 0, kReceiving, p, 7, receipt});
        move.Run({3, kReceiving, HomeOf(p), p, 7, 0});
        line.Run({issue, k + 1, p, -5});
        move.Run({4, HomeOf(p), kShipping, p, 5, 0});
        move.Run({2, kShipping, 0, p, 5, issue});
      }
    }
  }
  // The office: a PW of 1,000 lines of 5 and a WZ of 1,000 lines of 4 a day.
  for (int day = 0; day < kLinesPerProduct / 2000; ++day) {
    for (int p = 5; p <= 8; ++p) {
      for (int kind : {1, 4}) {
        const int id = ++documentId;
        document.Run({id, kind});
        for (int i = 1; i <= 1000; ++i) line.Run({id, i, p, kind == 1 ? 5 : -4});
        if (kind == 1)
          move.Run({1, 0, HomeOf(p), p, 5000, id});
        else
          move.Run({2, HomeOf(p), 0, p, 4000, id});
      }
    }
  }
  const int opening = ++documentId;
  document.Run({opening, 1});
  line.Run({opening, 1, kMoved, 100000});
  move.Run({1, 0, kMovedFrom, kMoved, 100000, opening});
  Exec(db, "COMMIT");
  sqlite3_close(db);
  auto own = Open(file);
  RunBalanceCheck(*own, [](const std::string&) {});
  TUniQuery(*own, "PRAGMA wal_checkpoint(TRUNCATE)").Open();
  return file;
}

const std::string& Seeded() {
  static const std::string file = Seed();
  return file;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

void CheckBesideAMovingTerminal(benchmark::State& state) {
  const std::string run = Seeded() + ".run";
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(run + suffix);
    std::filesystem::copy_file(Seeded(), run);
    {
      // Another program: an issue row of 1 for each of the eight products
      // (every issue is taken out, so none is due), and 46 document sums of
      // the shop and 46 of the office spread over their documents, each one
      // more than it should hold.
      auto other = Open(run);
      TUniQuery(*other, "INSERT INTO wms_saldo_wydan (id_firma, id_magazyn, id_towar, ilosc) "
                        "SELECT 1, 0, id, 1 FROM towar WHERE id <= 8")
          .Execute();
      TUniQuery(*other,
                "UPDATE wms_saldo_pozycji SET ilosc = ilosc + 1 WHERE id IN (SELECT id FROM "
                "(SELECT id, ROW_NUMBER() OVER (ORDER BY id) AS n FROM wms_saldo_pozycji WHERE "
                "id_towar <= 4) WHERE n % 2174 = 1 LIMIT 46) OR id IN (SELECT id FROM (SELECT "
                "id, ROW_NUMBER() OVER (ORDER BY id) AS n FROM wms_saldo_pozycji WHERE id_towar "
                "BETWEEN 5 AND 8) WHERE n % 4 = 1 LIMIT 46)")
          .Execute();
      TUniQuery(*other, "PRAGMA wal_checkpoint(TRUNCATE)").Open();
    }
    state.ResumeTiming();

    std::atomic<bool> done{false};
    std::vector<double> moveMs;
    int refused = 0;
    std::thread terminal([&] {
      auto db = Open(run);
      TProductRepository products(db.get());
      TWmsRepository wms(db.get(), &products);
      for (int n = 0; !done; ++n) {
        TWmsMove move = MakeWmsMove(1, 0, TWmsMoveKind::wmkTransfer,
                                    n % 2 == 0 ? kMovedFrom : kMovedTo,
                                    n % 2 == 0 ? kMovedTo : kMovedFrom, kMoved, Currency(1),
                                    "", TDateTime());
        const auto sent = std::chrono::steady_clock::now();
        try {
          wms.AddMove(move, "Terminal");
        } catch (const EDatabaseBusy&) {
          ++refused;
        }
        moveMs.push_back(std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - sent)
                             .count());
      }
    });
    auto own = Open(run);
    const auto begin = std::chrono::steady_clock::now();
    const TBalanceCheckResult result = RunBalanceCheck(*own, [](const std::string&) {});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    done = true;
    terminal.join();
    state.counters["repaired"] = result.RepairedRows;
    state.counters["revalued"] = result.RevaluedProducts;
    state.counters["write_transactions"] = result.WriteTransactions;
    state.counters["longest_write_ms"] =
        std::chrono::duration<double, std::milli>(result.LongestWrite).count();
    state.counters["check_s"] = seconds;
    state.counters["moves"] = static_cast<double>(moveMs.size());
    state.counters["refused"] = refused;
    state.counters["move_p50_ms"] = Percentile(moveMs, 0.5);
    state.counters["move_p99_ms"] = Percentile(moveMs, 0.99);
    state.counters["move_max_ms"] = Percentile(moveMs, 1.0);
  }
}
BENCHMARK(CheckBesideAMovingTerminal)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace trelvik
