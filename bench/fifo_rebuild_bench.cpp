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

// Writes the history of one product until it has `count` lines.
void WriteHistory(TUniConnection& db, int product, int shop, int count) {
  TUniQuery doc(db,
                "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, "
                "id_magazyn, id_magazyn_docelowy) VALUES (1, :r, :rok, :n, :d, :m, :md)");
  TUniQuery line(db,
                 "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                 "cena, rola, id_magazyn) VALUES (:d, 1, :t, :i, :c, :r, :m)");
  const TDateTime start = EncodeDate(2020, 1, 1);
  int number = 0;
  const auto document = [&](int kind, TDateTime date, int from, int to) {
    doc.ParamByName("r") = kind;
    doc.ParamByName("rok") = DecodeDateTime(date).Year;
    doc.ParamByName("n") = ++number;
    doc.ParamByName("d") = date;
    doc.ParamByName("m") = from == 0 ? TDbValue() : TDbValue(from);
    doc.ParamByName("md") = to == 0 ? TDbValue() : TDbValue(to);
    doc.Execute();
    TUniQuery id(db, "SELECT last_insert_rowid()");
    id.Open();
    return id.Field(0).AsInteger();
  };
  const auto write = [&](int document, const char* quantity, Currency price, int role, int wh) {
    line.ParamByName("d") = document;
    line.ParamByName("t") = product;
    line.ParamByName("i") = *Currency::Parse(quantity);
    line.ParamByName("c") = price;
    line.ParamByName("r") = role;
    line.ParamByName("m") = wh == 0 ? TDbValue() : TDbValue(wh);
    line.Execute();
  };
  for (int i = 0, written = 0; written < count; ++i) {
    const TDateTime date = start + i / 50;
    switch (i % 20) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        write(document(1, date, 0, 0), "10", Currency::FromRaw(20000 + (i % 7) * 1300), 1, 0);
        ++written;
        break;
      case 18: {  // a transfer to the shop: incoming half first
        const int mm = document(7, date, 0, shop);
        write(mm, "5", Currency(), 1, shop);
        write(mm, "-5", Currency(), 3, 0);
        written += 2;
        break;
      }
      case 19:
        write(document(2, date, shop, 0), "-4", Currency(), 1, shop);
        ++written;
        break;
      default:
        write(document(2, date, 0, 0), "-7", Currency(), 1, 0);
        ++written;
    }
  }
}

Fixture& FixtureOf(int lines) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[lines];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  RegisterCompanySchema();
  RegisterStockSchema();
  f->db = std::make_unique<TUniConnection>();
  f->db->ProviderName = "SQLite";
  f->db->Database = Dir().File("fifo-" + std::to_string(lines) + ".db");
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
  WriteHistory(db, f->product, 1, lines);
  // The first rebuild sets every issue price; the iterations start from there.
  f->repo->RebuildFifo({f->product});
  db.Commit();
  TUniQuery count(db, "SELECT COUNT(*) FROM magazyn_pozycja");
  count.Open();
  f->lines = count.Field(0).AsInteger();
  return *f;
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

// One issue line of 1 saved on `date` (a new RW document and its line, then
// the rebuild), as a save of a document does it. BM_SaveIssueToday dates it
// on the last day of the history; the repository keeps the valuation
// between saves.
void SaveIssue(Fixture& f, TProductRepository& repo, TDateTime date) {
  static int number = 0;
  f.db->StartTransaction();
  Exec(*f.db, "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
              "VALUES (1, 2, 2099, " + std::to_string(++number) + ", '" +
              FormatDbDateTime(date) + "')");
  Exec(*f.db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
              "cena, rola) VALUES (last_insert_rowid(), 1, 1, -1, 0, 1)");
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

}  // namespace
}  // namespace trelvik
