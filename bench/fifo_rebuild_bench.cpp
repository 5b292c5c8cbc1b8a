// The FIFO rebuild of one product on a SQLite file, with 1,000, 10,000 and
// 100,000 stock lines: receipts, issues, transfers to a second warehouse and
// issues there, one document per line (two per transfer), about fifty lines
// a day. Every iteration is what a document save does at its end: a
// transaction, RebuildFifo of the product, commit.
//
//   BM_RebuildFifo          prices already right: the rebuild reads the
//                           lines and rewrites layers and allocations;
//   BM_RebuildFifoRepriced  every receipt price changed before the
//                           iteration (not timed): every issue line and
//                           incoming transfer half gets a new price too.
//
// BM_SaveDayOnLayers saves new lines on two histories of the same length
// that leave about 400 and 8,000 receipts in stock.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/company_repository.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "stock/stock_schema.h"

namespace trelvik {
namespace {

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

class BenchDir {
 public:
  BenchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trelvik-fifo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

BenchDir& Dir() {
  static BenchDir dir;
  return dir;
}

void Exec(TUniConnection& db, const std::string& sql) { TUniQuery(db, sql).Execute(); }

// One database file per size, built once and shared by the benchmarks.
struct Fixture {
  std::unique_ptr<TUniConnection> db;
  std::unique_ptr<TProductRepository> repo;
  int product = 0;
  int lines = 0;
};

// Writes documents of one line (two for a transfer) of one product.
class HistoryWriter {
 public:
  HistoryWriter(TUniConnection& db, int product)
      : db_(db),
        product_(product),
        doc_(db, "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, "
                 "id_magazyn, id_magazyn_docelowy) VALUES (1, :r, :rok, :n, :d, :m, :md)"),
        line_(db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, "
                  "ilosc, cena, rola, id_magazyn) VALUES (:d, 1, :t, :i, :c, :r, :m)") {}

  int Document(int kind, TDateTime date, int from = 0, int to = 0) {
    doc_.ParamByName("r") = kind;
    doc_.ParamByName("rok") = DecodeDateTime(date).Year;
    doc_.ParamByName("n") = ++number_;
    doc_.ParamByName("d") = date;
    doc_.ParamByName("m") = from == 0 ? TDbValue() : TDbValue(from);
    doc_.ParamByName("md") = to == 0 ? TDbValue() : TDbValue(to);
    doc_.Execute();
    TUniQuery id(db_, "SELECT last_insert_rowid()");
    id.Open();
    return id.Field(0).AsInteger();
  }
  void Line(int document, Currency quantity, Currency price, int role = 1, int warehouse = 0) {
    line_.ParamByName("d") = document;
    line_.ParamByName("t") = product_;
    line_.ParamByName("i") = quantity;
    line_.ParamByName("c") = price;
    line_.ParamByName("r") = role;
    line_.ParamByName("m") = warehouse == 0 ? TDbValue() : TDbValue(warehouse);
    line_.Execute();
  }

 private:
  TUniConnection& db_;
  const int product_;
  TUniQuery doc_;
  TUniQuery line_;
  int number_ = 0;
};

Currency Quantity(const char* text) { return *Currency::Parse(text); }

// Writes the history of one product until it has `count` lines.
void WriteHistory(TUniConnection& db, int product, int shop, int count) {
  HistoryWriter history(db, product);
  const TDateTime start = EncodeDate(2020, 1, 1);
  for (int i = 0, written = 0; written < count; ++i) {
    const TDateTime date = start + i / 50;
    switch (i % 20) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        history.Line(history.Document(1, date), Quantity("10"),
                     Currency::FromRaw(20000 + (i % 7) * 1300));
        ++written;
        break;
      case 18: {  // a transfer to the shop: incoming half first
        const int mm = history.Document(7, date, 0, shop);
        history.Line(mm, Quantity("5"), Currency(), 1, shop);
        history.Line(mm, Quantity("-5"), Currency(), 3, 0);
        written += 2;
        break;
      }
      case 19:
        history.Line(history.Document(2, date, shop, 0), Quantity("-4"), Currency(), 1, shop);
        ++written;
        break;
      default:
        history.Line(history.Document(2, date), Quantity("-7"), Currency());
        ++written;
    }
  }
}

// Builds the database `name` once: the company, a second warehouse, the
// product, the history `write` gives it and its first rebuild.
Fixture& FixtureOf(const std::string& name, void (*write)(TUniConnection&, int, int)) {
  static std::map<std::string, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[name];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  RegisterCompanySchema();
  RegisterStockSchema();
  f->db = std::make_unique<TUniConnection>();
  f->db->ProviderName = "SQLite";
  f->db->Database = Dir().File("fifo-" + name + ".db");
  f->db->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  f->db->Connect();
  f->repo = std::make_unique<TProductRepository>(f->db.get());
  f->repo->CreateSchema();
  TUniConnection& db = *f->db;
  Exec(db,
       "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (1, 1, 'A', 'A', '5260250274')");
  Exec(db, "INSERT INTO magazyn (id_firma, kod, nazwa) VALUES (1, 'SKLEP', 'Sklep')");
  Exec(db,
       "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, cena_zakupu) "
       "VALUES (1, 1, 'TOW-1', 'Towar', 'szt', '23', 2)");
  f->product = 1;
  db.StartTransaction();
  write(db, f->product, std::stoi(name.substr(name.find('-') + 1)));
  // The first rebuild sets every issue price; the iterations start from there.
  f->repo->RebuildFifo({f->product});
  db.Commit();
  TUniQuery count(db, "SELECT COUNT(*) FROM magazyn_pozycja");
  count.Open();
  f->lines = count.Field(0).AsInteger();
  return *f;
}

Fixture& FixtureOf(int lines) {
  return FixtureOf("lines-" + std::to_string(lines), [](TUniConnection& db, int product, int n) {
    WriteHistory(db, product, 1, n);
  });
}

// 8,400 receipts of 10 and 8,000 issues, fifty lines a day, the issues each
// as large as leaves `live` receipts in stock: the same history but for
// the layers it leaves.
Fixture& LayersFixtureOf(int live) {
  return FixtureOf("layers-" + std::to_string(live), [](TUniConnection& db, int product, int n) {
    constexpr int kReceipts = 8400, kIssues = 8000;
    HistoryWriter history(db, product);
    const Currency issued = DivCurrency(Currency(10 * (kReceipts - n)), Currency(kIssues));
    const TDateTime start = EncodeDate(2020, 1, 1);
    for (int i = 0, receipts = 0; i < kReceipts + kIssues; ++i) {
      const TDateTime date = start + i / 50;
      if (receipts < kReceipts && (receipts < kReceipts - kIssues || i % 2 == 0)) {
        history.Line(history.Document(1, date), Quantity("10"),
                     Currency::FromRaw(20000 + (i % 7) * 1300));
        ++receipts;
      } else {
        history.Line(history.Document(2, date), -issued, Currency());
      }
    }
  });
}

// The full rebuild: a repository that keeps nothing from an earlier save.
void Rebuild(Fixture& f) {
  TProductRepository repo(f.db.get());
  f.db->StartTransaction();
  repo.RebuildFifo({f.product});
  f.db->Commit();
}

void BM_RebuildFifo(benchmark::State& state) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  for (auto _ : state) Rebuild(f);
  state.counters["lines"] = f.lines;
  state.SetComplexityN(f.lines);
}
BENCHMARK(BM_RebuildFifo)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->ComputeStatistics("min", Min);

void BM_RebuildFifoRepriced(benchmark::State& state) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Exec(*f.db, std::string("UPDATE magazyn_pozycja SET cena = cena ") +
                    ((++step % 2) != 0 ? "+" : "-") + " 0.01 WHERE rola = 1 AND ilosc > 0 "
                    "AND id_magazyn_dokument IN (SELECT id FROM magazyn_dokument WHERE rodzaj = 1)");
    state.ResumeTiming();
    Rebuild(f);
  }
  state.counters["lines"] = f.lines;
  state.SetComplexityN(f.lines);
}
BENCHMARK(BM_RebuildFifoRepriced)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->ComputeStatistics("min", Min);

// One line of `quantity` saved on `date` in a new document of `kind` (a new
// RW of 1 unless said otherwise), then the rebuild, as a save of a document
// does it. BM_SaveIssueToday dates it on the last day of the history; the
// repository keeps the valuation between saves.
void SaveIssue(Fixture& f, TProductRepository& repo, TDateTime date, int kind = 2,
               const char* quantity = "-1") {
  static int number = 0;
  f.db->StartTransaction();
  Exec(*f.db, "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
              "VALUES (1, " + std::to_string(kind) + ", 2099, " + std::to_string(++number) +
              ", '" + FormatDbDateTime(date) + "')");
  Exec(*f.db, std::string("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, "
                          "id_towar, ilosc, cena, rola) VALUES (last_insert_rowid(), 1, 1, ") +
                  quantity + (quantity[0] == '-' ? ", 0, 1)" : ", 10, 1)"));
  repo.RebuildFifo({f.product});
  f.db->Commit();
}

TDateTime LastDay(Fixture& f) {
  TUniQuery q(*f.db, "SELECT MAX(data) FROM magazyn_dokument WHERE rok < 2099");
  q.Open();
  return *ParseDbDateTime(q.Field(0).AsString());
}

void BM_SaveIssueToday(benchmark::State& state) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  const TDateTime today = LastDay(f);
  SaveIssue(f, *f.repo, today);  // the first save after building keeps the valuation
  for (auto _ : state) SaveIssue(f, *f.repo, today);
  state.counters["lines"] = f.lines;
}
BENCHMARK(BM_SaveIssueToday)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

// The same line dated earlier: every later allocation moves by one unit.
// `fresh`: a new repository per save, so nothing is kept (the full rebuild);
// otherwise the kept valuation resumes from its nearest point before that
// day, or values everything when the day is the first (no point lies
// before it).
void SaveEarlier(benchmark::State& state, TDateTime date, bool fresh) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (fresh) {
      TProductRepository repo(f.db.get());
      SaveIssue(f, repo, date);
    } else {
      SaveIssue(f, *f.repo, date);
    }
  }
  state.counters["lines"] = f.lines;
}
TDateTime MiddleDay(benchmark::State& state) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  const TDateTime start = EncodeDate(2020, 1, 1);
  return start + static_cast<int>((LastDay(f).Value() - start.Value()) / 2);
}
void BM_SaveIssueAtStart(benchmark::State& state) {
  SaveEarlier(state, EncodeDate(2020, 1, 1), false);
}
void BM_SaveIssueAtStartFull(benchmark::State& state) {
  SaveEarlier(state, EncodeDate(2020, 1, 1), true);
}
void BM_SaveIssueInMiddle(benchmark::State& state) {
  SaveEarlier(state, MiddleDay(state), false);
}
void BM_SaveIssueInMiddleFull(benchmark::State& state) {
  SaveEarlier(state, MiddleDay(state), true);
}
BENCHMARK(BM_SaveIssueAtStart)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK(BM_SaveIssueAtStartFull)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK(BM_SaveIssueInMiddle)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);
BENCHMARK(BM_SaveIssueInMiddleFull)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

// A day of a product with `live` receipts in stock (about 400 or 8,000, the
// same history otherwise): a PZ of 10 dated on a new day saved, then a WZ of
// 10 the same day, each its own transaction with the rebuild from the kept
// valuation; the stock keeps its number of layers.
void BM_SaveDayOnLayers(benchmark::State& state) {
  Fixture& f = LayersFixtureOf(static_cast<int>(state.range(0)));
  static TDateTime day = LastDay(f) + 1;
  SaveIssue(f, *f.repo, day);  // keeps the valuation
  for (auto _ : state) {
    day = day + 1;
    SaveIssue(f, *f.repo, day, 1, "10");
    SaveIssue(f, *f.repo, day, 2, "-10");
  }
  TUniQuery layers(*f.db, "SELECT COUNT(*) FROM magazyn_partia");
  layers.Open();
  state.counters["layers"] = layers.Field(0).AsInteger();
  state.counters["lines"] = f.lines;
}
BENCHMARK(BM_SaveDayOnLayers)
    ->Arg(400)->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

}  // namespace
}  // namespace trelvik
