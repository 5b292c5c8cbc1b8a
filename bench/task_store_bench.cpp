// The task store on a real SQLite file against the same statements on the
// bare sqlite3 API:
//
//   OpenTasks/<finished>     TWmsTaskRepository::OpenTasksFor of a warehouse
//                            with 50 open tasks (3 lines each) beside
//                            <finished> finished or cancelled ones
//   RawOpenTasks/<finished>  the same list statement prepared once with
//                            sqlite3, every column read, then the same
//                            operator filter and working order
//   FindTask                 TWmsTaskRepository::FindTask of a task with 200
//                            lines and 400 executions
//   RawFindTask              its four statements prepared once with sqlite3,
//                            every column read
//
// Raw reads copy texts into std::string and take numbers as they come; the
// store also decodes dates and quantities into its records.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/tasks/wms_task_schema.h"
#include "wms/tasks/wms_task_sql.h"
#include "wms/wms_repository.h"

namespace trelvik {
namespace {

// The expected result of 41 in OpenTasks and RawOpenTasks follows from this count and from the
// assignee pattern in Fill, so changing it means working out that number again.
constexpr int kOpenTasks = 50;
// Fill writes the warehouse and company ids as literal 1 in its SQL, so this value has to match
// those inserts.
constexpr int kWarehouse = 1;
constexpr int kUser = 7;

// The list statement OpenTasksFor runs: company, warehouse, the open states
// and the codes outside the table (they read as new).
const std::string kOpenWhere = " WHERE z.id_firma = :id_firma AND z.id_magazyn = :id_magazyn";
// Built at static initialization from kOpenWhere, which therefore has to be defined above it. The
// ORDER BY applies to the whole union and counts columns from 1, so 18 is the column that
// RawOpenTasks reads as index 17. A name repeated in the three arms is one parameter to sqlite3,
// so a single bind per name covers them all.
const std::string kOpenSql =
    wms_task_sql::kTaskSelect + kOpenWhere +
    " AND z.stan IN (:stan_1, :stan_2, :stan_3, :stan_4) UNION ALL " + wms_task_sql::kTaskSelect +
    kOpenWhere + " AND z.stan > 6 UNION ALL " + wms_task_sql::kTaskSelect + kOpenWhere +
    " AND z.stan < 1 ORDER BY 18 DESC, 1 DESC";

// Each repository is built from a raw pointer to a member declared above it. Members are destroyed
// in reverse order, so the connection outlives everything that was given its pointer.
struct Store {
  std::string File;
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  std::unique_ptr<TWmsTaskRepository> Tasks;
  int BigTask = 0;
};

void Exec(TUniConnection& db, const std::string& sql) { TUniQuery(db, sql).Execute(); }

// Loads the fixture in one transaction, which spares a commit per row. The benchmarks check their
// results against the exact counts produced here: 51 open tasks in total, 41 of them visible to
// kUser, and one task with 200 lines and 400 executions.
void Fill(Store& s, int finished) {
  TUniConnection& db = *s.Db;
  db.StartTransaction();
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Exec(db, "INSERT INTO magazyn (id, id_firma, kod, nazwa, aktywny) VALUES (1, 1, 'MA', "
           "'Magazyn A', 1)");
  Exec(db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) VALUES "
           "(1, 1, 1, 'T1', 'Towar 1', 'szt', '23')");
  Exec(db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc) VALUES (1, "
           "1, 1, 'A-01', 1)");
  TUniQuery task(db,
                 "INSERT INTO wms_zadanie (id_firma, id_magazyn, rodzaj, rok, numer_kolejny, "
                 "stan, priorytet, id_uzytkownik, data, termin, utworzyl, data_utworzenia, "
                 "wersja) VALUES (1, 1, 3, 2025, :n, :stan, :p, :u, :data, :termin, 'bench', "
                 ":data, 1)");
  TUniQuery line(db,
                 "INSERT INTO wms_zadanie_pozycja (id_wms_zadanie, kolejnosc, id_towar, "
                 "ilosc_plan, id_wms_lokalizacja_z) VALUES (:t, :k, 1, 5, 1)");
  TUniQuery execution(db,
                      "INSERT INTO wms_zadanie_wykonanie (id_wms_zadanie, id_wms_zadanie_pozycja, "
                      "id_towar, ilosc, id_wms_lokalizacja, uzytkownik, data) VALUES (:t, :l, 1, "
                      "1, 1, 'Ewa', :data)");
  // Inserts one task and returns its row id. A user of 0 and a zero due date are stored as NULL,
  // and the date also fills the creation date because both columns use :data. The id query has to
  // run on the same connection straight after the insert, since last_insert_rowid() is per
  // connection.
  auto addTask = [&](int n, int state, int priority, int user, TDateTime date, TDateTime due) {
    task.ParamByName("n") = n;
    task.ParamByName("stan") = state;
    task.ParamByName("p") = priority;
    task.ParamByName("u") = user == 0 ? TDbValue() : TDbValue(user);
    task.ParamByName("data") = date;
    task.ParamByName("termin") = due.Value() == 0 ? TDbValue() : TDbValue(due);
    task.Execute();
    TUniQuery id(db, "SELECT last_insert_rowid()");
    id.Open();
    return id.Field(0).AsInteger();
  };
  auto addLine = [&](int taskId, int k) {
    line.ParamByName("t") = taskId;
    line.ParamByName("k") = k;
    line.Execute();
    TUniQuery id(db, "SELECT last_insert_rowid()");
    id.Open();
    return id.Field(0).AsInteger();
  };
  const TDateTime start = EncodeDate(2024, 1, 1);
  int n = 1;
  // States alternate between 5 and 6, outside the open range 1 to 4. A third of these rows belong
  // to kUser, so the assignee alone does not rule them out. The counter n runs on through the
  // later loops, giving every task its own number.
  for (int i = 0; i < finished; ++i, ++n)
    addTask(n, 5 + i % 2, 2, i % 3 == 0 ? kUser : 0, start + i * 0.01, 0);
  for (int i = 0; i < kOpenTasks; ++i, ++n) {
    // Of each five tasks one goes to user 8, one to kUser and three to nobody. Over 50 tasks that
    // hides 10 from kUser and leaves 40; the big task below, open and unassigned, makes 41. Odd i
    // get a due date and even i none, so the ordering meets both cases.
    const int id = addTask(n, 1 + i % 4, 1 + i % 3, i % 5 == 0 ? 8 : i % 5 == 1 ? kUser : 0,
                           start + 400 + i, i % 2 ? TDateTime(start + 500 + i % 7) : TDateTime());
    for (int k = 1; k <= 3; ++k) addLine(id, k);
  }
  // State 3 makes this task open as well, so it also appears in the list benchmarks.
  s.BigTask = addTask(n, 3, 2, 0, start + 450, 0);
  for (int k = 1; k <= 200; ++k) {
    const int lineId = addLine(s.BigTask, k);
    // Two executions per line give the 400 that both find benchmarks check for.
    for (int e = 0; e < 2; ++e) {
      execution.ParamByName("t") = s.BigTask;
      execution.ParamByName("l") = lineId;
      execution.ParamByName("data") = start + 450 + k * 0.001 + e * 0.0001;
      execution.Execute();
    }
  }
  db.Commit();
  // Gathers planner statistics once the rows are in place, so that they describe the filled
  // tables. The raw connections are opened later and read the same statistics from the file.
  Exec(db, "ANALYZE");
}

// Builds the database for a given number of finished tasks on first use and returns the cached one
// afterwards. The benchmark library may call a benchmark function several times while it settles
// on an iteration count, and FindTask shares the 10000 store with OpenTasks, so refilling on each
// call would be costly. Callers fetch the store before their timed loop, which keeps the build out
// of the measurement.
Store& StoreOf(int finished) {
  static std::map<int, std::unique_ptr<Store>> built;
  auto& slot = built[finished];
  if (slot) return *slot;
  RegisterWmsTasks();
  slot = std::make_unique<Store>();
  slot->File = (std::filesystem::temp_directory_path() /
                ("trelvik-bench-tasks-" + std::to_string(finished) + ".db"))
                   .string();
  // A file left by an earlier run would already hold the schema and rows. The -wal and -shm
  // companions go too, because a leftover log does not belong to the new database. Removing a file
  // that does not exist is not an error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(slot->File + suffix);
  slot->Db = std::make_unique<TUniConnection>();
  slot->Db->ProviderName = "SQLite";
  slot->Db->Database = slot->File;
  slot->Db->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  slot->Db->Connect();
  slot->Products = std::make_unique<TProductRepository>(slot->Db.get());
  slot->Wms = std::make_unique<TWmsRepository>(slot->Db.get(), slot->Products.get());
  slot->Tasks = std::make_unique<TWmsTaskRepository>(slot->Wms.get());
  slot->Tasks->CreateSchema();
  Fill(*slot, finished);
  return *slot;
}

void OpenTasks(benchmark::State& state) {
  Store& s = StoreOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<TWmsTask> tasks = s.Tasks->OpenTasksFor(1, kWarehouse, kUser);
    // 40 of the 50 generated tasks plus the big one; the 10 tasks of user 8 are filtered out.
    if (tasks.size() != 41) state.SkipWithError("wrong number of open tasks");
    benchmark::DoNotOptimize(tasks);
  }
}

void FindTask(benchmark::State& state) {
  Store& s = StoreOf(10000);
  for (auto _ : state) {
    TWmsTask task;
    if (!s.Tasks->FindTask(s.BigTask, task) || task.Lines.size() != 200 ||
        task.Executions.size() != 400)
      state.SkipWithError("task not read");
    benchmark::DoNotOptimize(task);
  }
}

// --- The same statements on the raw sqlite3 API ------------------------------------------

class RawStatement {
 public:
  RawStatement(sqlite3* db, const std::string& sql) {
    std::string driverSql = sql;  // ":name" placeholders stay; sqlite3 binds them by name
    if (sqlite3_prepare_v3(db, driverSql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~RawStatement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* operator*() const { return stmt_; }
  // The name includes its leading colon. A name the statement does not contain has index 0 and is
  // skipped. Values stay bound across sqlite3_reset, but binding is only allowed once the
  // statement has been reset, which RunRaw does after reading.
  void Bind(const char* name, int value) {
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    if (index > 0) sqlite3_bind_int(stmt_, index, value);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// One row read column by column: texts copied, numbers taken as stored.
struct RawRow {
  std::vector<std::string> Texts;
  std::vector<double> Numbers;
};

RawRow ReadRow(sqlite3_stmt* s) {
  RawRow row;
  const int count = sqlite3_column_count(s);
  row.Texts.resize(count);
  row.Numbers.resize(count);
  for (int i = 0; i < count; ++i) {
    switch (sqlite3_column_type(s, i)) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        row.Numbers[i] = sqlite3_column_double(s, i);
        break;
      case SQLITE_TEXT: {
        const unsigned char* p = sqlite3_column_text(s, i);
        row.Texts[i].assign(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s, i));
        break;
      }
      // NULL leaves 0 and an empty string in place. RawOpenTasks relies on this: 0 in column 8
      // means unassigned, and an empty text in column 18 means no due date.
      default:
        break;
    }
  }
  return row;
}

// Steps until sqlite3 returns anything other than a row, so an error ends the loop just as the
// normal end does and shows up as too few rows. The reset ends the read and makes the statement
// ready for the next binds.
std::vector<RawRow> RunRaw(RawStatement& statement) {
  std::vector<RawRow> rows;
  while (sqlite3_step(*statement) == SQLITE_ROW) rows.push_back(ReadRow(*statement));
  sqlite3_reset(*statement);
  return rows;
}

// Opens a second connection to a file that StoreOf has already created; without the create flag, a
// missing file is an error. The negative cache size is in KiB, so -65536 means 64 MiB.
sqlite3* OpenRaw(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw std::runtime_error("open");
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA cache_size = "
                   "-65536",
               nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(db, 5000);
  return db;
}

void RawOpenTasks(benchmark::State& state) {
  Store& s = StoreOf(static_cast<int>(state.range(0)));
  sqlite3* db = OpenRaw(s.File);
  {
    RawStatement list(db, kOpenSql);
    for (auto _ : state) {
      list.Bind(":id_firma", 1);
      list.Bind(":id_magazyn", kWarehouse);
      for (int code = 1; code <= 4; ++code)
        list.Bind((":stan_" + std::to_string(code)).c_str(), code);
      std::vector<RawRow> rows = RunRaw(list);
      // Assigned to nobody or the operator (column 8), then the working
      // order: priority (7), due date (18, text), date (17), id (0).
      std::erase_if(rows, [](const RawRow& r) {
        return r.Numbers[8] != 0 && r.Numbers[8] != kUser;
      });
      // Tasks without a due date take a far-off one and so come last within their priority. Among
      // the generated tasks of priority 1, i = 9 is due on day 502, i = 3 on day 503 and i = 6 has
      // no date, so they sort as 9, 3, 6. The id settles remaining ties, which keeps the order
      // fixed.
      std::sort(rows.begin(), rows.end(), [](const RawRow& a, const RawRow& b) {
        if (a.Numbers[7] != b.Numbers[7]) return a.Numbers[7] < b.Numbers[7];
        // The literal and the string have different types, so either branch yields a temporary
        // std::string, which the reference keeps alive to the end of the comparison.
        const std::string& da = a.Texts[18].empty() ? "2099-12-31" : a.Texts[18];
        const std::string& dbt = b.Texts[18].empty() ? "2099-12-31" : b.Texts[18];
        if (da != dbt) return da < dbt;
        if (a.Texts[17] != b.Texts[17]) return a.Texts[17] < b.Texts[17];
        return a.Numbers[0] < b.Numbers[0];
      });
      if (rows.size() != 41) state.SkipWithError("wrong number of open tasks");
      benchmark::DoNotOptimize(rows);
    }
  }
  sqlite3_close(db);
}

void RawFindTask(benchmark::State& state) {
  Store& s = StoreOf(10000);
  sqlite3* db = OpenRaw(s.File);
  {
    RawStatement task(db, std::string(wms_task_sql::kTaskSelect) + " WHERE z.id = :id");
    RawStatement lines(db, wms_task_sql::kLineSelect);
    RawStatement executions(db, std::string(wms_task_sql::kExecutionSelect) +
                                    " WHERE w.id_wms_zadanie = :id" +
                                    wms_task_sql::kExecutionOrder);
    RawStatement orders(db, wms_task_sql::kOrderIdSelect);
    for (auto _ : state) {
      // One transaction around the four reads gives them the same snapshot and takes the read lock
      // once rather than per statement.
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (RawStatement* st : {&task, &lines, &executions, &orders}) st->Bind(":id", s.BigTask);
      std::vector<RawRow> head = RunRaw(task);
      std::vector<RawRow> lineRows = RunRaw(lines);
      std::vector<RawRow> executionRows = RunRaw(executions);
      std::vector<RawRow> orderRows = RunRaw(orders);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      if (head.size() != 1 || lineRows.size() != 200 || executionRows.size() != 400)
        state.SkipWithError("task not read");
      benchmark::DoNotOptimize(lineRows);
      benchmark::DoNotOptimize(executionRows);
      benchmark::DoNotOptimize(orderRows);
    }
  }
  sqlite3_close(db);
}

// The argument is the number of finished tasks, read through state.range(0). Comparing the two
// sizes shows how far the list's cost depends on rows it does not return.
BENCHMARK(OpenTasks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawOpenTasks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// No argument here, as both find benchmarks always use the store with 10000 finished tasks.
BENCHMARK(FindTask)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawFindTask)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvik
