// Recording a task step and finishing tasks on a real SQLite file holding a
// company of 100,000 products and 1,000,000 moves, against the rows each of
// them writes inserted by raw SQL on the bare sqlite3 API:
//
//   PickStep             TWmsTaskRepository::Confirm of a pick (one line of
//                        a picking task of 200 lines, quantity 1, scanned
//                        location, move to the shipping location), timed
//                        before its commit
//   PickStepBusy         the same on a picking task of 50 lines that already
//                        has 19 executions per line (950)
//   ServiceStep, ServiceStepBusy
//                        the reads and the step of POST /api/v1/zadanie/krok
//                        through the task service: the guard's view of the
//                        task (TWmsTaskService::Open), Confirm on it and the
//                        answer's view, on the same two tasks
//   RawPickStep          its rows: one execution, one move, the task's state
//   FinishReceipt        Finish of a receipt of 200 lines (one PW of 200
//                        lines, 200 receipt moves, a put-away task of 200
//                        lines with proposed destinations), before commit
//   RawFinishReceipt     its rows: document, 200 lines, 200 moves, task and
//                        200 task lines, the receipt task's update
//   FinishPicking        Finish of a picking task of 200 lines over 10
//                        customer orders (10 WZ of 20 lines, 200 take-out
//                        moves, the orders' realizations), before commit
//   RawFinishPicking     its rows: 10 documents, 200 lines, 200 realizations,
//                        200 moves, 10 order links, the task's update
//
// Every iteration runs in a transaction that is rolled back afterwards, so
// the tasks stay open and every iteration does the same work; only the
// operation itself is timed (manual time).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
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
#include "wms/tasks/wms_task_service.h"
#include "wms/wms_repository.h"

namespace trelvik {
namespace {

using bench::Exec;
using bench::Prepare;
using bench::Stmt;

constexpr int kProducts = 100000;
// The journal's size; TRELVIK_BENCH_MOVES sets a smaller one for profiling
// under callgrind.
int JournalMoves() {
  // The static reads the environment once, so the fill loop, which calls this at each turn, sees
  // one fixed number. An unset or empty variable gives 1,000,000, and text that is no number gives
  // 0.
  static const int moves = [] {
    const char* text = std::getenv("TRELVIK_BENCH_MOVES");
    return text && *text ? std::atoi(text) : 1000000;
  }();
  return moves;
}
constexpr int kMovedProducts = 99000;  // products 99,001.. have no moves
// RawPickStep and RawFinish write the ids 501 and 502 as literals inside their SQL, so a change to
// these constants has to be carried over there.
constexpr int kLocations = 500;        // ids 1..500; 501 SHIP, 502 RCV
constexpr int kShip = 501;
constexpr int kReceiving = 502;
constexpr int kLines = 200;
// The located quantity follows from the full journal: ten moves of 10 pieces for each of these
// products. A smaller TRELVIK_BENCH_MOVES lowers it, and with fewer than 20,200 moves the last
// picked products have nothing on their locations.
constexpr int kPickFirst = 20001;      // picked products: 100 located, 100 in book
constexpr int kReceiptFirst = 99001;   // received products: nothing anywhere
// Must divide kLines without remainder: 200 lines over 10 orders make 20 each, and both Plan and
// RawFinish use that quotient.
constexpr int kOrders = 10;
constexpr int kBusyLines = 50;
constexpr int kBusyDone = 19;          // executions per line of the busy task

// For statements that return no rows. The reset makes the statement ready for the next execution
// but leaves its bound values in place, so callers bind anew whatever changes.
void Step(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_reset(stmt);
}

// Spreads products over locations 1 to 500 in turn: product 500 lies at 500, 501 at 1 again. The
// picked products 20001 to 20200 thus lie at locations 1 to 200, one each.
int LocationOf(int product) { return (product - 1) % kLocations + 1; }

struct Bench {
  std::string File;
  // Each of the objects below is built on a raw pointer to an earlier one: Products on Db, Wms on
  // both, Tasks on Wms. Destruction in reverse order of declaration takes the users down before
  // what they use.
  std::unique_ptr<TUniConnection> Db;
  std::unique_ptr<TProductRepository> Products;
  std::unique_ptr<TWmsRepository> Wms;
  std::unique_ptr<TWmsTaskRepository> Tasks;
  // A second connection to the same file, used by the raw benchmarks. It sees the committed rows
  // of Plan and none of what Timed rolls back.
  sqlite3* Raw = nullptr;
  int PickTask = 0, ReceiptTask = 0, PickingTask = 0, BusyTask = 0;
  std::vector<int> PickLines, BusyLines;
};

// Products, locations and the move journal, written raw in one transaction.
void FillJournal(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // Skips waiting for the disk during the bulk load. The setting holds for this connection alone,
  // so the measured connections keep their own.
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "BEGIN");
  Exec(db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
           "'Alfa sp. z o.o.', '5260250274')");
  Exec(db, "INSERT INTO magazyn (id, id_firma, kod, nazwa, aktywny) VALUES (1, 1, 'MA', "
           "'Magazyn A', 1)");
  sqlite3_stmt* product = Prepare(
      db, "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) VALUES "
          "(?, 1, 1, ?, ?, 'szt', '23')");
  for (int p = 1; p <= kProducts; ++p) {
    const std::string code = std::string("T").append(std::to_string(p));
    sqlite3_bind_int(product, 1, p);
    sqlite3_bind_text(product, 2, code.c_str(), -1, SQLITE_TRANSIENT);
    // The temporary string ends with this statement while the row is inserted on the next line;
    // SQLITE_TRANSIENT makes SQLite take a copy in time.
    sqlite3_bind_text(product, 3, ("Towar " + code).c_str(), -1, SQLITE_TRANSIENT);
    Step(db, product);
  }
  sqlite3_finalize(product);
  sqlite3_stmt* location = Prepare(
      db, "INSERT INTO wms_lokalizacja (id, id_firma, id_magazyn, kod, kolejnosc) VALUES (?, 1, "
          "1, ?, ?)");
  // Runs to 502 and so includes the two special locations. The others are named "L1" to "L500",
  // the form PickInput builds again for its scans.
  for (int l = 1; l <= kReceiving; ++l) {
    const std::string code =
        l == kShip ? "SHIP" : l == kReceiving ? "RCV" : std::string("L").append(std::to_string(l));
    sqlite3_bind_int(location, 1, l);
    sqlite3_bind_text(location, 2, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(location, 3, l);
    Step(db, location);
  }
  sqlite3_finalize(location);
  // Names a destination and no source, so each row adds 10 pieces to a location.
  sqlite3_stmt* move = Prepare(
      db, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, "
          "id_wms_lokalizacja_do, id_towar, ilosc) VALUES (1, 1, '2025-01-02 08:00:00.000', "
          "'bench', 1, ?, ?, 10)");
  for (int i = 0; i < JournalMoves(); ++i) {
    // Goes round products 1 to 99,000. With 1,000,000 moves there are ten full rounds and 10,000
    // moves left over, so products 1 to 10,000 get eleven moves and the others ten.
    const int p = i % kMovedProducts + 1;
    sqlite3_bind_int(move, 1, LocationOf(p));
    sqlite3_bind_int(move, 2, p);
    Step(db, move);
  }
  sqlite3_finalize(move);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// The planned quantity is dereferenced without a test, so `planned` must be a valid number, as the
// literals in Plan are. Callers pass 0 for a location they leave open.
TWmsTaskLine Line(int product, const char* planned, int from, int to) {
  TWmsTaskLine line;
  line.ProductId = product;
  line.Planned = *Currency::Parse(planned);
  line.FromLocationId = from;
  line.ToLocationId = to;
  return line;
}

// Settings, book stock of the picked products, orders and the three tasks,
// through the repositories.
void Plan(Bench& b) {
  const std::string user = "bench";
  // Reads the settings, changes three fields and saves them, so the remaining ones keep their
  // values. The receiving location named here is the one the receipt's executions use further
  // down.
  TWmsSettings s = b.Wms->GetSettings(1, 1);
  s.Enabled = true;
  s.RequireLocationScan = false;
  s.ReceivingLocationId = kReceiving;
  b.Wms->SaveSettings(s, user);
  TStockDocument pw = NewStockDocument(1, TStockDocumentKind::sdkReceipt, EncodeDate(2025, 1, 2));
  pw.WarehouseId = 1;
  b.Products->SaveDocument(pw, user);
  for (int p = kPickFirst; p < kPickFirst + kLines; ++p) {
    // Books 100 pieces at a price of 2 for each picked product, equal to what the full journal
    // holds on its location.
    TStockLine line = MakeStockLine(p, Currency(100), Currency(2), TStockLineRole::slrItem);
    b.Products->SaveLine(pw.CompanyId, pw.Id, line, user);
  }
  const TDateTime today = EncodeDate(2025, 6, 10);
  TWmsTask pick = NewWmsTask(1, 1, TWmsTaskKind::wtkPicking, today);
  for (int p = kPickFirst; p < kPickFirst + kLines; ++p)
    pick.Lines.push_back(Line(p, "5", LocationOf(p), kShip));
  b.Tasks->InsertTask(pick, user);
  b.PickTask = pick.Id;
  // The line ids are read after InsertTask, which fills them in. Their order follows the products,
  // and PickInput depends on that.
  for (const TWmsTaskLine& line : pick.Lines) b.PickLines.push_back(line.Id);

  TWmsTask receipt = NewWmsTask(1, 1, TWmsTaskKind::wtkReceipt, today);
  for (int p = kReceiptFirst; p < kReceiptFirst + kLines; ++p)
    receipt.Lines.push_back(Line(p, "4", 0, 0));
  b.Tasks->InsertTask(receipt, user);
  b.ReceiptTask = receipt.Id;

  TWmsTask picking = NewWmsTask(1, 1, TWmsTaskKind::wtkPicking, today);
  for (int o = 0; o < kOrders; ++o) {
    TStockOrder order = NewStockOrder(1, TStockOrderKind::sokCustomer, today);
    order.Party = TStockParty::Make(0, "Klient " + std::to_string(o), "");
    for (int k = 0; k < kLines / kOrders; ++k) {
      // Order o takes the twenty products from 20001 + o * 20, so order 3 covers 20061 to 20080.
      // Together the ten orders hold each picked product once, one piece each, matching the
      // picking task below.
      order.Lines.push_back(MakeStockOrderLine(kPickFirst + o * (kLines / kOrders) + k,
                                               Currency(1), Currency(5), "", Currency(1)));
    }
    b.Tasks->Orders().SaveOrder(order, user);
    picking.OrderIds.push_back(order.Id);
  }
  for (int p = kPickFirst; p < kPickFirst + kLines; ++p)
    picking.Lines.push_back(Line(p, "1", LocationOf(p), 0));
  b.Tasks->InsertTask(picking, user);
  b.PickingTask = picking.Id;

  TWmsTask busy = NewWmsTask(1, 1, TWmsTaskKind::wtkPicking, today);
  for (int p = kPickFirst; p < kPickFirst + kBusyLines; ++p)
    busy.Lines.push_back(Line(p, "40", LocationOf(p), kShip));
  b.Tasks->InsertTask(busy, user);
  b.BusyTask = busy.Id;
  for (const TWmsTaskLine& line : busy.Lines) b.BusyLines.push_back(line.Id);

  // Groups the 950 executions of the busy task and the 400 of the two tasks to be finished into
  // one commit.
  b.Db->StartTransaction();
  for (int round = 0; round < kBusyDone; ++round) {
    for (const TWmsTaskLine& line : busy.Lines) {
      TWmsTaskExecution e;
      e.TaskId = busy.Id;
      e.LineId = line.Id;
      e.ProductId = line.ProductId;
      e.Quantity = Currency(1);
      e.LocationId = line.FromLocationId;
      // Round and line id together make the operation id unique, as in "busy-3-" followed by the
      // line's id.
      e.OperationId = "busy-" + std::to_string(round) + "-" + std::to_string(line.Id);
      e.UserName = user;
      b.Tasks->InsertTaskExecution(e);
    }
  }
  // Records the receipt and the picking task as done in full, so that Finish finds a quantity on
  // each line. The task of PickStep is left out and starts without executions.
  for (const TWmsTask* task : {&receipt, &picking}) {
    for (const TWmsTaskLine& line : task->Lines) {
      TWmsTaskExecution e;
      e.TaskId = task->Id;
      e.LineId = line.Id;
      e.ProductId = line.ProductId;
      e.Quantity = line.Planned;
      // Received goods are recorded at the receiving location, picked ones at the location they
      // are taken from.
      e.LocationId = task == &receipt ? kReceiving : line.FromLocationId;
      e.UserName = user;
      b.Tasks->InsertTaskExecution(e);
    }
  }
  b.Db->Commit();
}

// Builds the file and the fixtures at the first call and returns the same object afterwards.
// Benchmarks call it before their timed loop, so the long set-up does not enter a measurement.
Bench& TheBench() {
  static std::unique_ptr<Bench> slot;
  if (slot) return *slot;
  RegisterWmsTasks();
  slot = std::make_unique<Bench>();
  slot->File =
      (std::filesystem::temp_directory_path() / "trelvik-bench-task-execution.db").string();
  // Clears what an earlier run left, with the log files, since an old -wal must not meet a newly
  // created database.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(slot->File + suffix);
  {
    // This connection lives just long enough to create the file and its tables. It closes at the
    // end of the block, before FillJournal opens its own connection and writes.
    TUniConnection db;
    db.ProviderName = "SQLite";
    db.Database = slot->File;
    db.SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
    db.Connect();
    TProductRepository products(&db);
    TWmsRepository wms(&db, &products);
    TWmsTaskRepository(&wms).CreateSchema();
  }
  // Has to stand between the schema and Plan: it needs the tables, and Plan refers to the company,
  // warehouse, products and locations it writes.
  FillJournal(slot->File);
  slot->Db = std::make_unique<TUniConnection>();
  slot->Db->ProviderName = "SQLite";
  slot->Db->Database = slot->File;
  slot->Db->Connect();
  slot->Products = std::make_unique<TProductRepository>(slot->Db.get());
  slot->Wms = std::make_unique<TWmsRepository>(slot->Db.get(), slot->Products.get());
  slot->Tasks = std::make_unique<TWmsTaskRepository>(slot->Wms.get());
  Plan(*slot);
  sqlite3_open(slot->File.c_str(), &slot->Raw);
  return *slot;
}

// Starts and ends the transaction outside the two clock readings, so neither BEGIN nor the
// rollback is counted. `work` receives a counter from 0 that restarts at each call of the
// benchmark; repeated operation ids do no harm because the earlier rows were rolled back.
template <typename Work>
void Timed(benchmark::State& state, TUniConnection& db, Work&& work) {
  int64_t k = 0;
  for (auto _ : state) {
    db.StartTransaction();
    const auto start = std::chrono::steady_clock::now();
    work(k++);
    const auto end = std::chrono::steady_clock::now();
    db.Rollback();
    // Takes seconds as a double. The value is used because the benchmarks are registered with
    // UseManualTime.
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

// The counterpart of Timed on the bare connection, with the same limits around the clock. The
// rollback also releases SQLite's single write lock, which the other connection to this file needs
// for its next turn.
template <typename Work>
void RawTimed(benchmark::State& state, sqlite3* db, Work&& work) {
  int64_t k = 0;
  for (auto _ : state) {
    Exec(db, "BEGIN");
    const auto start = std::chrono::steady_clock::now();
    work(k++);
    const auto end = std::chrono::steady_clock::now();
    Exec(db, "ROLLBACK");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

// The k-th step of the bench: one piece of a line of the task, its
// location scanned.
TWmsStepInput PickInput(int task, const std::vector<int>& lines, int64_t k) {
  // Walks the lines in a circle: with 200 lines, k = 203 gives index 3, product 20004 and location
  // "L4". This fits both tasks because their lines start at kPickFirst and rise by one product
  // each.
  const int index = static_cast<int>(k % static_cast<int64_t>(lines.size()));
  TWmsStepInput in;
  in.CompanyId = 1;
  in.WarehouseId = 1;
  in.TaskId = task;
  in.LineId = lines[index];
  in.LocationCode = std::string("L").append(std::to_string(LocationOf(kPickFirst + index)));
  in.Quantity = Currency(1);
  in.OperationId = "bench-step-" + std::to_string(k);
  in.UserName = "bench";
  return in;
}

// Calls the repository's Confirm directly, without a view of the task; the difference from
// ServicePick is the cost of the service around it.
void Pick(benchmark::State& state, int task, const std::vector<int>& lines) {
  Bench& b = TheBench();
  Timed(state, *b.Db,
        [&](int64_t k) { benchmark::DoNotOptimize(b.Tasks->Confirm(PickInput(task, lines, k))); });
}

// What the step endpoint reads and writes, without HTTP and JSON.
void ServicePick(benchmark::State& state, int task, const std::vector<int>& lines) {
  Bench& b = TheBench();
  // Made once outside the timing, so an iteration pays for Open and Confirm but not for the
  // service object.
  TWmsTaskService service(b.Tasks.get());
  Timed(state, *b.Db, [&](int64_t k) {
    TWmsTerminalTask view;
    std::string error;
    // Open must come first because Confirm works on the view it fills. A failure in either throws,
    // so a refused step can't pass for a quick one.
    if (!service.Open(task, view, error)) throw std::runtime_error(error);
    const TWmsStepResult result = service.Confirm(PickInput(task, lines, k), view);
    if (!result.Success) throw std::runtime_error(result.Message);
    benchmark::DoNotOptimize(view);
  });
}

void PickStep(benchmark::State& state) { Pick(state, TheBench().PickTask, TheBench().PickLines); }
// Measures the same step as PickStep, so the gap between them shows what 950 recorded executions
// add.
void PickStepBusy(benchmark::State& state) {
  Pick(state, TheBench().BusyTask, TheBench().BusyLines);
}
void ServiceStep(benchmark::State& state) {
  ServicePick(state, TheBench().PickTask, TheBench().PickLines);
}
void ServiceStepBusy(benchmark::State& state) {
  ServicePick(state, TheBench().BusyTask, TheBench().BusyLines);
}

void RawPickStep(benchmark::State& state) {
  Bench& b = TheBench();
  // The three statements are compiled before the loop and the raw figure holds binding and
  // stepping alone. The destination 501 in the SQL is kShip.
  sqlite3_stmt* move = Prepare(
      b.Raw, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, "
             "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc, id_wms_zadanie) "
             "VALUES (1, 1, '2025-06-10 08:00:00.000', 'bench', 4, ?, 501, ?, 1, ?)");
  sqlite3_stmt* execution = Prepare(
      b.Raw, "INSERT INTO wms_zadanie_wykonanie (id_wms_zadanie, id_wms_zadanie_pozycja, "
             "rodzaj, id_towar, ilosc, id_wms_lokalizacja, id_operacji, uzytkownik, data, "
             "id_wms_ruch) VALUES (?, ?, 1, ?, 1, ?, ?, 'bench', '2025-06-10 08:00:00.000', ?)");
  sqlite3_stmt* task = Prepare(
      b.Raw, "UPDATE wms_zadanie SET stan = 3, zmienil = 'bench', data_modyfikacji = "
             "'2025-06-10 08:00:00.000', wersja = wersja + 1 WHERE id = ?");
  RawTimed(state, b.Raw, [&](int64_t k) {
    const int index = static_cast<int>(k % kLines);
    const int product = kPickFirst + index;
    sqlite3_bind_int(move, 1, LocationOf(product));
    sqlite3_bind_int(move, 2, product);
    sqlite3_bind_int(move, 3, b.PickTask);
    Step(b.Raw, move);
    // The move is written first because the execution row refers to it. Its id must be read before
    // the next insert, which would replace the last rowid.
    const int64_t moveId = sqlite3_last_insert_rowid(b.Raw);
    const std::string op = "raw-step-" + std::to_string(k);
    sqlite3_bind_int(execution, 1, b.PickTask);
    sqlite3_bind_int(execution, 2, b.PickLines[index]);
    sqlite3_bind_int(execution, 3, product);
    sqlite3_bind_int(execution, 4, LocationOf(product));
    sqlite3_bind_text(execution, 5, op.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(execution, 6, moveId);
    Step(b.Raw, execution);
    sqlite3_bind_int(task, 1, b.PickTask);
    Step(b.Raw, task);
  });
  // Finalized after the last rollback, as the statements are reused through all iterations.
  for (sqlite3_stmt* s : {move, execution, task}) sqlite3_finalize(s);
}

// Company 1 and warehouse 1 are the ones FillJournal creates. The rollback reopens the task,
// without which a second iteration would meet a finished one.
void FinishReceipt(benchmark::State& state) {
  Bench& b = TheBench();
  Timed(state, *b.Db,
        [&](int64_t) { benchmark::DoNotOptimize(b.Tasks->Finish(1, 1, b.ReceiptTask, "bench")); });
}

// Finishes the task whose lines Plan recorded as fully picked, one piece each from its location.
void FinishPicking(benchmark::State& state) {
  Bench& b = TheBench();
  Timed(state, *b.Db,
        [&](int64_t) { benchmark::DoNotOptimize(b.Tasks->Finish(1, 1, b.PickingTask, "bench")); });
}

// The raw rows of a finish: `documents` headers with `kLines` lines spread
// over them, as many moves, `realizations` realizations per line (0 or 1),
// a put-away task with its lines when `putAway`, the task's update.
void RawFinish(benchmark::State& state, int documents, bool realizations, bool putAway,
               int firstProduct) {
  Bench& b = TheBench();
  sqlite3_stmt* header = Prepare(
      b.Raw, "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, "
             "id_magazyn, utworzyl, data_utworzenia, wersja) VALUES (1, ?, 2025, ?, "
             "'2025-06-10 00:00:00.000', 1, 'bench', '2025-06-10 08:00:00.000', 1)");
  sqlite3_stmt* line = Prepare(
      b.Raw, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
             "cena, id_magazyn) VALUES (?, ?, ?, ?, 2, 1)");
  sqlite3_stmt* realization = Prepare(
      b.Raw, "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, "
             "numer_dokumentu, data, ilosc) VALUES (1, 1, ?, 'WZ', '2025-06-10 00:00:00.000', 1)");
  // Quantity 1 and task 1 are fixed in the SQL for both kinds of finish; kind, the two locations,
  // product and document are bound per row.
  sqlite3_stmt* move = Prepare(
      b.Raw, "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, "
             "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc, id_wms_zadanie, "
             "id_magazyn_dokument) VALUES (1, 1, '2025-06-10 08:00:00.000', 'bench', ?, ?, ?, "
             "?, 1, 1, ?)");
  sqlite3_stmt* task = Prepare(
      b.Raw, "INSERT INTO wms_zadanie (id_firma, id_magazyn, rodzaj, rok, numer_kolejny, stan, "
             "priorytet, zrodlo, id_zrodla, data, utworzyl, data_utworzenia, wersja) VALUES (1, "
             "1, 2, 2025, 999, 1, 2, 4, ?, '2025-06-10 08:00:00.000', 'bench', "
             "'2025-06-10 08:00:00.000', 1)");
  sqlite3_stmt* taskLine = Prepare(
      b.Raw, "INSERT INTO wms_zadanie_pozycja (id_wms_zadanie, kolejnosc, id_towar, ilosc_plan, "
             "id_wms_lokalizacja_z, id_wms_lokalizacja_do, stan) VALUES (?, ?, ?, 4, 502, 1, 1)");
  sqlite3_stmt* link = Prepare(
      b.Raw, "UPDATE wms_zadanie_zamowienie SET id_magazyn_dokument = ? WHERE id_wms_zadanie = ? "
             "AND id_zamowienie = ?");
  sqlite3_stmt* done = Prepare(
      b.Raw, "UPDATE wms_zadanie SET stan = 5, id_magazyn_dokument = ?, zmienil = 'bench', "
             "data_modyfikacji = '2025-06-10 08:00:00.000', wersja = wersja + 1 WHERE id = ?");
  RawTimed(state, b.Raw, [&](int64_t k) {
    int64_t first = 0;
    // Gives 200 lines for the receipt's single document and 20 for each of the ten picking
    // documents. A count that does not divide kLines would drop the remainder.
    const int perDocument = kLines / documents;
    for (int d = 0; d < documents; ++d) {
      sqlite3_bind_int(header, 1, putAway ? 1 : 4);
      // Keeps the numbers distinct within a run: iteration 2 with ten documents gives its document
      // d = 3 the number 100000 + 20 + 3 = 100023.
      sqlite3_bind_int(header, 2, 100000 + static_cast<int>(k) * documents + d);
      Step(b.Raw, header);
      const int64_t document = sqlite3_last_insert_rowid(b.Raw);
      // The first document's id is kept for later, as the source of the put-away task and as the
      // document on the finished task.
      if (d == 0) first = document;
      for (int i = 0; i < perDocument; ++i) {
        // Continues the product numbers across documents: d = 3 and i = 5 give 20001 + 60 + 5 =
        // 20066, a product of order 3 in Plan as well.
        const int product = firstProduct + d * perDocument + i;
        sqlite3_bind_int64(line, 1, document);
        sqlite3_bind_int(line, 2, i + 1);
        sqlite3_bind_int(line, 3, product);
        // The sign gives the direction: 4 pieces come in per receipt line, 1 goes out per picking
        // line.
        sqlite3_bind_int(line, 4, putAway ? 4 : -1);
        Step(b.Raw, line);
        if (realizations) {
          sqlite3_bind_int64(realization, 1, document);
          Step(b.Raw, realization);
        }
        sqlite3_bind_int(move, 1, putAway ? 8 : 2);
        // One side of the move stays NULL: goods received have no source location, goods taken out
        // have no destination.
        if (putAway) {
          sqlite3_bind_null(move, 2);
          sqlite3_bind_int(move, 3, kReceiving);
        } else {
          sqlite3_bind_int(move, 2, LocationOf(product));
          sqlite3_bind_null(move, 3);
        }
        sqlite3_bind_int(move, 4, product);
        sqlite3_bind_int64(move, 5, document);
        Step(b.Raw, move);
      }
      if (!putAway) {
        sqlite3_bind_int64(link, 1, document);
        sqlite3_bind_int(link, 2, b.PickingTask);
        // Takes the orders' ids to be 1 to 10, which holds while Plan's orders are the first rows
        // of their table. With other ids the update would match no row and the baseline would do
        // less work.
        sqlite3_bind_int(link, 3, d + 1);
        Step(b.Raw, link);
      }
    }
    if (putAway) {
      sqlite3_bind_int64(task, 1, first);
      Step(b.Raw, task);
      // Read before the task lines are inserted, as each of those inserts changes the last rowid.
      const int64_t taskId = sqlite3_last_insert_rowid(b.Raw);
      for (int i = 0; i < kLines; ++i) {
        sqlite3_bind_int64(taskLine, 1, taskId);
        sqlite3_bind_int(taskLine, 2, i + 1);
        sqlite3_bind_int(taskLine, 3, firstProduct + i);
        Step(b.Raw, taskLine);
      }
    }
    // The task's own update comes last, once the document it names has been written.
    sqlite3_bind_int64(done, 1, first);
    sqlite3_bind_int(done, 2, putAway ? b.ReceiptTask : b.PickingTask);
    Step(b.Raw, done);
  });
  for (sqlite3_stmt* s : {header, line, realization, move, task, taskLine, link, done})
    sqlite3_finalize(s);
}

// One document with put-away and no realizations; the picking variant below has ten documents with
// realizations and no put-away, hence the opposite flags.
void RawFinishReceipt(benchmark::State& state) { RawFinish(state, 1, false, true, kReceiptFirst); }
void RawFinishPicking(benchmark::State& state) { RawFinish(state, kOrders, true, false, kPickFirst); }

// UseManualTime makes the library report what Timed and RawTimed pass to SetIterationTime, leaving
// out the transaction's start and rollback.
BENCHMARK(PickStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PickStepBusy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ServiceStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ServiceStepBusy)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RawPickStep)->UseManualTime()->Unit(benchmark::kMillisecond);
// A fixed count of three stops the library from raising the iterations until its minimum time is
// reached, which keeps the run short for an operation this large. The raw counterpart is left to
// the library's own choice.
BENCHMARK(FinishReceipt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawFinishReceipt)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FinishPicking)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawFinishPicking)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
