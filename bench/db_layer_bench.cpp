// The cost of the database layer over the bare sqlite3 API: the same point
// SELECT by primary key and the same single-row INSERT, each on its own
// file database opened the same way (WAL, foreign keys, busy timeout).
// INSERTs run inside one transaction per benchmark run so that the figure
// is the statement, not the fsync of a commit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace trelvik {
namespace {

constexpr int kRows = 10000;
const char kCreate[] =
    "CREATE TABLE towar (id INTEGER PRIMARY KEY, nazwa VARCHAR(100), ilosc DECIMAL(18,4))";
const char kSelectNamed[] = "SELECT nazwa, ilosc FROM towar WHERE id = :id";
const char kSelectRaw[] = "SELECT nazwa, ilosc FROM towar WHERE id = ?";
const char kInsertNamed[] = "INSERT INTO towar (nazwa, ilosc) VALUES (:nazwa, :ilosc)";
const char kInsertRaw[] = "INSERT INTO towar (nazwa, ilosc) VALUES (?, ?)";

// Under load from other processes the fastest repetition is the best
// estimate of what a statement costs.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// A folder under the system temporary folder, removed at exit.
class BenchDir {
 public:
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvik-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

BenchDir& Dir() {
  static BenchDir dir;
  return dir;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

// A fresh database file through the layer, filled with kRows products.
std::unique_ptr<TUniConnection> OpenLayer(const char* name) {
  std::string path = Dir().File(name);
  std::filesystem::remove(path);
  auto conn = std::make_unique<TUniConnection>();
  conn->ProviderName = "SQLite";
  conn->Database = path;
  conn->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  conn->Connect();
  TUniQuery(*conn, kCreate).Execute();
  conn->StartTransaction();
  TUniQuery ins(*conn, kInsertNamed);
  for (int i = 0; i < kRows; ++i) {
    ins.ParamByName("nazwa") = "Towar numer " + std::to_string(i);
    ins.ParamByName("ilosc") = Currency::FromRaw(i * 12345);
    ins.Execute();
  }
  conn->Commit();
  return conn;
}

// The same, on a bare handle with the pragmas the layer sets.
sqlite3* OpenRaw(const char* name) {
  std::string path = Dir().File(name);
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        db);
  sqlite3_busy_timeout(db, 5000);
  Check(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL", nullptr, nullptr,
                     nullptr),
        db);
  Check(sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr), db);
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* ins = nullptr;
  Check(sqlite3_prepare_v2(db, kInsertRaw, -1, &ins, nullptr), db);
  for (int i = 0; i < kRows; ++i) {
    std::string name = "Towar numer " + std::to_string(i);
    sqlite3_bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 2, i * 1.2345);
    Check(sqlite3_step(ins), db);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  return db;
}

// One statement each. Kept out of line so that a profiler can count what
// one statement costs (see README.md).
#define BENCH_STATEMENT __attribute__((noinline))

// One query object, run again and again (a loop in a repository).
BENCH_STATEMENT void SelectLayer(TUniQuery& q, TDbParam& id, int64_t key, std::string& name,
                                 Currency& qty) {
  id = key;
  q.Open();
  name = q.Field(0).AsString();
  qty = q.Field(1).AsCurrency();
  q.Close();
}

// A new query object per statement, as a repository operation makes one.
BENCH_STATEMENT void SelectLayerNewQuery(TUniConnection& conn, int64_t key, std::string& name,
                                         Currency& qty) {
  TUniQuery q(conn, kSelectNamed);
  q.ParamByName("id") = key;
  q.Open();
  name = q.FieldByName("nazwa").AsString();
  qty = q.FieldByName("ilosc").AsCurrency();
}

BENCH_STATEMENT void SelectRaw(sqlite3_stmt* stmt, int64_t key, std::string& name, double& qty) {
  sqlite3_bind_int64(stmt, 1, key);
  if (sqlite3_step(stmt) != SQLITE_ROW) throw std::runtime_error("no row");
  name.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
              static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
  qty = sqlite3_column_double(stmt, 1);
  sqlite3_reset(stmt);
}

BENCH_STATEMENT void InsertLayer(TUniQuery& q, TDbParam& qty, int64_t i) {
  qty = Currency::FromRaw(i);
  q.Execute();
}

BENCH_STATEMENT void InsertLayerNewQuery(TUniConnection& conn, const std::string& name,
                                         int64_t i) {
  TUniQuery q(conn, kInsertNamed);
  q.ParamByName("nazwa") = name;
  q.ParamByName("ilosc") = Currency::FromRaw(i);
  q.Execute();
}

BENCH_STATEMENT void InsertRaw(sqlite3* db, sqlite3_stmt* stmt, const std::string& name,
                               int64_t i) {
  sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  sqlite3_bind_double(stmt, 2, static_cast<double>(i) / 10000);
  if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_reset(stmt);
}

const char kNewName[] = "Nowy towar o dość długiej nazwie";

void BM_PointSelect_Layer(benchmark::State& state) {
  auto conn = OpenLayer("select_layer.db");
  TUniQuery q(*conn, kSelectNamed);
  TDbParam& id = q.ParamByName("id");
  std::string name;
  Currency qty;
  int64_t i = 0;
  for (auto _ : state) SelectLayer(q, id, (i++ % kRows) + 1, name, qty);
  benchmark::DoNotOptimize(qty);
}
BENCHMARK(BM_PointSelect_Layer)->ComputeStatistics("min", Min);

void BM_PointSelect_LayerNewQuery(benchmark::State& state) {
  auto conn = OpenLayer("select_layer_new.db");
  std::string name;
  Currency qty;
  int64_t i = 0;
  for (auto _ : state) SelectLayerNewQuery(*conn, (i++ % kRows) + 1, name, qty);
  benchmark::DoNotOptimize(qty);
}
BENCHMARK(BM_PointSelect_LayerNewQuery)->ComputeStatistics("min", Min);

void BM_PointSelect_Raw(benchmark::State& state) {
  sqlite3* db = OpenRaw("select_raw.db");
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, kSelectRaw, -1, &stmt, nullptr), db);
  std::string name;
  double qty = 0;
  int64_t i = 0;
  for (auto _ : state) SelectRaw(stmt, (i++ % kRows) + 1, name, qty);
  benchmark::DoNotOptimize(qty);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_PointSelect_Raw)->ComputeStatistics("min", Min);

void BM_Insert_Layer(benchmark::State& state) {
  auto conn = OpenLayer("insert_layer.db");
  TUniQuery q(*conn, kInsertNamed);
  q.ParamByName("nazwa") = kNewName;
  TDbParam& qty = q.ParamByName("ilosc");
  conn->StartTransaction();
  int64_t i = 0;
  for (auto _ : state) InsertLayer(q, qty, ++i);
  conn->Commit();
}
BENCHMARK(BM_Insert_Layer)->ComputeStatistics("min", Min);

void BM_Insert_LayerNewQuery(benchmark::State& state) {
  auto conn = OpenLayer("insert_layer_new.db");
  const std::string name = kNewName;
  conn->StartTransaction();
  int64_t i = 0;
  for (auto _ : state) InsertLayerNewQuery(*conn, name, ++i);
  conn->Commit();
}
BENCHMARK(BM_Insert_LayerNewQuery)->ComputeStatistics("min", Min);

void BM_Insert_Raw(benchmark::State& state) {
  sqlite3* db = OpenRaw("insert_raw.db");
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, kInsertRaw, -1, &stmt, nullptr), db);
  const std::string name = kNewName;
  Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
  int64_t i = 0;
  for (auto _ : state) InsertRaw(db, stmt, name, ++i);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_Insert_Raw)->ComputeStatistics("min", Min);

}  // namespace
}  // namespace trelvik
