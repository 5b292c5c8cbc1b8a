// The task store: construction, inserting and reading tasks with lines,
// executions and orders, numbering, lists and the operator's open tasks,
// state changes, executions by operation id, the guards and the lock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/query.h"
#include "task_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TaskDb;
using testing::TaskErrorOf;
using K = TWmsTaskKind;
using S = TWmsTaskState;

// The check belongs to the constructor, so no task repository can exist without its WMS
// repository. FAIL is reached only if the constructor does not throw.
TEST(WmsTaskRepositoryFrame, RefusesAMissingWmsRepository) {
  try {
    TWmsTaskRepository repo(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium zadań WMS wymaga repozytorium WMS.");
  }
}

// Uses a connection that records statements instead of running them, so the SQL Server branch can
// be checked without a server. The lock is owned by the transaction, so SQL Server releases it at
// commit or rollback and no unlock call is needed.
TEST(WmsTaskRepositoryFrame, LockIsSentOnSqlServerOnlyInsideATransaction) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository products(server.get());
  TWmsRepository wms(server.get(), &products);
  TWmsTaskRepository repo(&wms);
  EXPECT_TRUE(repo.IsSqlServer());
  // Drops whatever was recorded so far, so the counts below cover the lock calls alone.
  server->ClearRecorded();
  repo.LockTaskDocuments();
  EXPECT_TRUE(server->Recorded().empty());
  server->StartTransaction();
  repo.LockTaskDocuments();
  server->Commit();
  // Of the two lock calls, the one made before StartTransaction leaves no trace. The timeout in
  // the statement is in milliseconds, so a waiting session gives up after 30 seconds.
  ASSERT_EQ(server->Recorded().size(), 1u);
  EXPECT_EQ(server->Recorded()[0].SQL,
            "EXEC sp_getapplock @Resource = N'VEXO_WMS_DOKUMENTY', @LockMode = N'Exclusive', "
            "@LockOwner = N'Transaction', @LockTimeout = 30000");
}

// The insert has to hand back the new id in the same statement, so the OUTPUT clause must stand
// between the column list and VALUES, where SQL Server expects it.
TEST(WmsTaskRepositoryFrame, SqlServerInsertReturnsTheIdThroughOutput) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository products(server.get());
  TWmsRepository wms(server.get(), &products);
  TWmsTaskRepository repo(&wms);
  TWmsTask task = NewWmsTask(1, 0, K::wtkReceipt, EncodeDate(2025, 6, 1));
  // The recording connection returns no rows, so the task is not read back.
  EXPECT_EQ(TaskErrorOf([&] { repo.InsertTask(task, "Jan"); }),
            "Nie znaleziono zapisanego zadania.");
  bool found = false;
  for (const TDbRecordedStatement& s : server->Recorded()) {
    // rfind with position 0 tests for a prefix: it matches statements that begin with this text
    // and skips the others that were recorded.
    if (s.SQL.rfind("INSERT INTO wms_zadanie (", 0) != 0) continue;
    found = true;
    EXPECT_NE(s.SQL.find("wersja) OUTPUT INSERTED.id VALUES (:id_firma, :id_magazyn,"),
              std::string::npos);
    // The creator and creation time are bound twice, so a new task starts with its modification
    // fields equal to its creation fields, and with version 1.
    EXPECT_NE(s.SQL.find(":id_wms_zadanie_nadrzedne, :utworzyl, :data_utworzenia, :utworzyl, "
                         ":data_utworzenia, 1)"),
              std::string::npos);
    // Zero is handled differently by column: warehouse 0 is a real value, the main warehouse, and
    // is bound as 0, while a missing operator is bound as NULL.
    for (const auto& [name, value] : s.Params) {
      if (name == "id_magazyn") {
        EXPECT_EQ(value, TDbValue(int32_t{0}));  // 0, not NULL
      }
      if (name == "id_uzytkownik") {
        EXPECT_TRUE(value.IsNull());
      }
    }
  }
  // Without this check the test would pass even if no insert had been recorded, as the
  // expectations in the loop would not run.
  EXPECT_TRUE(found);
}

class WmsTaskStore : public TaskDb {};

// Fills the draft with untidy values and compares them after a round trip through the database, so
// it shows which fields are trimmed, cut, rounded to a day or replaced on the way.
TEST_F(WmsTaskStore, InsertedTaskReadsBackWithLinesOrdersAndTotals) {
  const int from = AddLocation("A-01", warehouseA_, 7);
  const int to = AddLocation("B-02", warehouseA_, 3);
  TWmsTask draft = Draft(K::wtkPicking, warehouseA_);
  // Priorities run from 1 to 3. The 9 is outside that range and comes back as 2, the normal
  // priority.
  draft.Priority = 9;
  // Expected back with its spaces, unlike the source number, the party and the line texts, which
  // are trimmed.
  draft.AssignedUser = " Ewa ";
  draft.Source = TWmsTaskSource::wtoCustomerOrders;
  draft.SourceNumber = "  ZK 1/2025, ZK 2/2025 ";
  draft.Party = TStockParty{0, "  Odbiorca  ", " 123 "};
  // 498 + 4 = 502 characters, two more than the 500 that fit, so the last two letters go. The cut
  // counts characters, not bytes: the two Polish letters that remain take two bytes each in UTF-8.
  draft.Description = std::string(498, 'x') + "żółć";
  draft.DueDate = EncodeDate(2025, 6, 20);
  TWmsTaskLine first = PlanLine(productA_, "5");
  first.FromLocationId = from;
  // A blank unit takes its factor with it. Although the factor is set to 3, both columns are
  // stored as NULL and read back as an empty name and 0.
  first.UnitName = "  ";
  first.Factor = Qty("3");
  TWmsTaskLine second = PlanLine(productB_, "2.5");
  second.ToLocationId = to;
  second.UnitName = " kart ";
  second.Factor = Qty("12");
  second.Batch = " L 7 ";
  // The time of day is dropped on saving, so 13:00 on 31 January comes back as plain 31 January.
  // Batches are matched by expiry day.
  second.Expiry = EncodeDateTime(2026, 1, 31, 13, 0, 0);
  second.Note = " uwaga ";
  draft.Lines = {first, second};
  // Deliberately not ascending: the orders must come back in the order given, not sorted by id.
  draft.OrderIds = {41, 40};

  const TWmsTask task = Insert(draft);
  EXPECT_GT(task.Id, 0);
  EXPECT_EQ(WmsTaskNumber(task), "KOM 1/2025");
  EXPECT_EQ(task.Priority, 2);
  EXPECT_EQ(task.AssignedUser, " Ewa ");
  EXPECT_EQ(task.Source, TWmsTaskSource::wtoCustomerOrders);
  EXPECT_EQ(task.SourceNumber, "ZK 1/2025, ZK 2/2025");
  EXPECT_EQ(task.Party.Name, "Odbiorca");
  EXPECT_EQ(task.Party.TaxId, "123");
  EXPECT_EQ(task.Description, std::string(498, 'x') + "żó");
  EXPECT_EQ(task.DueDate, EncodeDate(2025, 6, 20));
  EXPECT_EQ(task.WarehouseName, "Magazyn A");
  EXPECT_EQ(task.CreatedBy, "Jan Kowalski");
  EXPECT_EQ(task.ModifiedBy, "Jan Kowalski");
  EXPECT_EQ(task.CreatedAt, testing::TaskNow());
  EXPECT_EQ(task.Version, 1);
  EXPECT_EQ(task.LineCount, 2);
  // The planned total is the sum over the lines, 5 + 2.5 = 7.5. The done total is 0 because
  // nothing has been executed yet.
  EXPECT_EQ(task.PlannedTotal, Qty("7.5"));
  EXPECT_EQ(task.DoneTotal, Qty("0"));
  EXPECT_EQ(task.OrderIds, (std::vector<int>{41, 40}));
  ASSERT_EQ(task.Lines.size(), 2u);
  const TWmsTaskLine& a = task.Lines[0];
  EXPECT_EQ(a.Position, 1);
  EXPECT_EQ(a.UnitName, "");
  EXPECT_EQ(a.Factor, Qty("0"));
  EXPECT_EQ(a.FromCode, "A-01");
  // The pick order comes from the source location: A-01 has 7. The second line has only a target,
  // B-02 with 3, and therefore reads 0 below.
  EXPECT_EQ(a.PickOrder, 7);
  EXPECT_EQ(a.ProductCode, "T1");
  EXPECT_EQ(a.BaseUnit, "szt");
  EXPECT_FALSE(a.TrackBatches);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_pozycja WHERE jednostka IS NULL AND "
                   "przelicznik IS NULL"),
            1);
  const TWmsTaskLine& b = task.Lines[1];
  EXPECT_EQ(b.Position, 2);
  EXPECT_EQ(b.UnitName, "kart");
  EXPECT_EQ(b.Factor, Qty("12"));
  EXPECT_EQ(b.Planned, Qty("2.5"));
  EXPECT_EQ(b.ToCode, "B-02");
  EXPECT_EQ(b.PickOrder, 0);
  EXPECT_EQ(b.Batch, "L 7");
  EXPECT_EQ(b.Expiry, EncodeDate(2026, 1, 31));
  EXPECT_EQ(b.Note, "uwaga");
  EXPECT_TRUE(b.TrackBatches);
}

// Warehouse 0 has its own name and is stored as 0. An unset operator, source, due date or
// description is stored as NULL, so queries must treat the two differently.
TEST_F(WmsTaskStore, MainWarehouseIsStoredAsZeroAndNamed) {
  const TWmsTask task = Insert(Draft(K::wtkReceipt, 0));
  EXPECT_EQ(task.WarehouseName, "Magazyn główny");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie WHERE id_magazyn = 0"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie WHERE id_uzytkownik IS NULL AND "
                   "id_zrodla IS NULL AND termin IS NULL AND opis IS NULL"),
            1);
}

// The cases run in sequence and build on each other. Receipts of company 1 in 2025 get 1, 2 and
// finally 3; the put-away task, the other company and the year 2026 in between each start at 1.
TEST_F(WmsTaskStore, NumbersRunPerCompanyKindAndYear) {
  struct Case {
    int company;
    K kind;
    int year;
    int expected;
  };
  const Case cases[] = {{1, K::wtkReceipt, 2025, 1}, {1, K::wtkReceipt, 2025, 2},
                        {1, K::wtkPutAway, 2025, 1}, {2, K::wtkReceipt, 2025, 1},
                        {1, K::wtkReceipt, 2026, 1}, {1, K::wtkReceipt, 2025, 3}};
  for (const Case& c : cases) {
    // Half past midnight on 1 January is the first hour of the year, so a date shifted even
    // slightly back would give the wrong year.
    TWmsTask draft = NewWmsTask(c.company, 0, c.kind, EncodeDateTime(c.year, 1, 1, 0, 30, 0));
    draft.Year = 1999;  // the year comes from the date
    const TWmsTask task = Insert(draft);
    EXPECT_EQ(task.Sequence, c.expected);
    EXPECT_EQ(task.Year, c.year);
  }
  // Three receipts exist for 2025, so the next is 4. A kind without tasks starts at 1.
  EXPECT_EQ(Tasks().NextTaskSequence(1, K::wtkReceipt, 2025), 4);
  EXPECT_EQ(Tasks().NextTaskSequence(1, K::wtkCollect, 2025), 1);
}

// The header, two lines and the failing third line belong to one unit. The planned quantity of -1
// breaks the table's check, and the rows written before it must disappear too.
TEST_F(WmsTaskStore, ATaskWhoseLastLineFailsLeavesNothing) {
  TWmsTask draft = Draft(K::wtkPicking);
  draft.Lines = {PlanLine(productA_, "1"), PlanLine(productB_, "2"), PlanLine(productA_, "-1")};
  draft.OrderIds = {5};
  EXPECT_THROW(Tasks().InsertTask(draft, "Jan"), EDatabaseError);
  // The draft is left without id and number after a failure, so it does not look like a saved
  // task.
  EXPECT_EQ(draft.Id, 0);
  EXPECT_EQ(draft.Sequence, 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_pozycja"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_zamowienie"), 0);
  // A line of a product that does not exist fails the same way.
  draft.Lines = {PlanLine(productA_, "1"), PlanLine(9999, "1")};
  EXPECT_THROW(Tasks().InsertTask(draft, "Jan"), EDatabaseError);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie"), 0);
  // Inside a caller's transaction the caller rolls back.
  Db().StartTransaction();
  // When the caller already has a transaction open, the failed insert throws but does not end it.
  // The caller must roll back, or the rows written before the failure could still be committed.
  EXPECT_THROW(Tasks().InsertTask(draft, "Jan"), EDatabaseError);
  EXPECT_TRUE(Db().InTransaction());
  Db().Rollback();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_pozycja"), 0);
}

// The search goes by id alone, so a task of company 2 is found without naming the company. Callers
// that must stay within one company have to compare CompanyId themselves.
TEST_F(WmsTaskStore, FindTaskOfAnyCompanyAndOfNone) {
  TWmsTask other = NewWmsTask(2, 0, K::wtkReceipt, EncodeDate(2025, 6, 1));
  other = Insert(other);
  TWmsTask found;
  EXPECT_TRUE(Tasks().FindTask(other.Id, found));
  EXPECT_EQ(found.CompanyId, 2);
  // Puts a leftover value in the output object. The failed search below must reset it, so a caller
  // that ignores the result does not see the previous task.
  found.Description = "stale";
  EXPECT_FALSE(Tasks().FindTask(other.Id + 1, found));
  EXPECT_EQ(found.Id, 0);
  EXPECT_EQ(found.Description, "");
  EXPECT_EQ(TaskErrorOf([&] { Tasks().GetTask(other.Id + 1); }),
            "Nie znaleziono zadania - mogło zostać usunięte.");
}

// The table checks accept codes from 1 to 20, more than the program has names for, so such rows
// can exist and reading them must not fail.
TEST_F(WmsTaskStore, StoredCodesOutsideTheTablesReadWithTheirFallbacks) {
  TWmsTask draft = Draft(K::wtkReceipt);
  draft.Lines = {PlanLine(productA_, "1")};
  const TWmsTask task = Insert(draft);
  TWmsTaskExecution e;
  e.TaskId = task.Id;
  e.ProductId = productA_;
  e.Quantity = Qty("1");
  Tasks().InsertTaskExecution(e);
  Exec("UPDATE wms_zadanie SET rodzaj = 9, stan = 7, zrodlo = 7, priorytet = 3");
  Exec("UPDATE wms_zadanie_pozycja SET stan = 4");
  Exec("UPDATE wms_zadanie_wykonanie SET rodzaj = 9");
  TWmsTask read;
  ASSERT_TRUE(Tasks().FindTask(task.Id, read));
  EXPECT_EQ(WmsTaskKindCode(read.Kind), "KOM");
  EXPECT_EQ(read.State, S::wtsNew);
  EXPECT_EQ(read.Source, TWmsTaskSource::wtoNone);
  EXPECT_EQ(read.Lines[0].State, TWmsTaskLineState::wlsOpen);
  EXPECT_EQ(read.Executions[0].Kind, TWmsExecutionKind::wekDone);
  // A state outside the table reads as new, so the task is open.
  ASSERT_EQ(Tasks().OpenTasksFor(1, 0, 1).size(), 1u);
  // The stored code 7 is not taken for done either: a task with an unknown state belongs among the
  // open ones and must stay out of this list.
  TWmsTaskFilter done = WmsTaskFilterAll();
  done.States = {S::wtsDone};
  EXPECT_TRUE(Tasks().GetTasks(1, done).empty());
}

TEST_F(WmsTaskStore, ListsFilterByWarehouseDaysKindsAndStates) {
  auto add = [&](K kind, int warehouse, TDateTime date) {
    return Insert(NewWmsTask(1, warehouse, kind, date)).Id;
  };
  // This task and the next are an hour apart but on different days, 5 March at 23:00 and 6 March
  // at 0:00, which puts the day limits below to the test.
  const int main5 = add(K::wtkReceipt, 0, EncodeDateTime(2025, 3, 5, 23, 0, 0));
  const int main6 = add(K::wtkPicking, 0, EncodeDateTime(2025, 3, 6, 0, 0, 0));
  const int a4 = add(K::wtkPicking, warehouseA_, EncodeDateTime(2025, 3, 4, 10, 0, 0));
  const int a6 = add(K::wtkPutAway, warehouseA_, EncodeDateTime(2025, 3, 6, 10, 0, 0));
  // Lies within the tested days but belongs to company 2, so it must not turn up in any result.
  Insert(NewWmsTask(2, 0, K::wtkReceipt, EncodeDate(2025, 3, 5)));
  Tasks().SetTaskState(a6, "Jan", S::wtsDone, false);
  // A state code outside the table reads as new and keeps its place by date.
  Exec("UPDATE wms_zadanie SET stan = 9 WHERE id = " + std::to_string(main5));
  auto ids = [&](const TWmsTaskFilter& f) {
    std::vector<int> out;
    for (const TWmsTask& t : Tasks().GetTasks(1, f)) out.push_back(t.Id);
    return out;
  };
  // Starts from the filter that lets everything through and changes one thing, so each case tests
  // a single condition.
  auto with = [](auto change) {
    TWmsTaskFilter f = WmsTaskFilterAll();
    change(f);
    return f;
  };
  // Date limits count whole days. "To 5 March 8:00" still includes the task of 23:00 that day, and
  // "from 5 March 23:30" includes it as well. Warehouse 0 selects the main warehouse and does not
  // mean all warehouses.
  struct Case {
    const char* what;
    TWmsTaskFilter filter;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"all, newest first", WmsTaskFilterAll(), {a6, main6, main5, a4}},
      {"main warehouse", with([](auto& f) { f.WarehouseId = 0; }), {main6, main5}},
      {"warehouse A", with([&](auto& f) { f.WarehouseId = warehouseA_; }), {a6, a4}},
      {"to 5 March", with([](auto& f) { f.DateTo = EncodeDateTime(2025, 3, 5, 8, 0, 0); }),
       {main5, a4}},
      {"from 5 March", with([](auto& f) { f.DateFrom = EncodeDateTime(2025, 3, 5, 23, 30, 0); }),
       {a6, main6, main5}},
      {"picking", with([](auto& f) { f.Kinds = {K::wtkPicking}; }), {main6, a4}},
      {"open", WmsTaskFilterOpen(), {main6, main5, a4}},
      {"done", with([](auto& f) { f.States = {S::wtsDone}; }), {a6}},
      {"done or new", with([](auto& f) { f.States = {S::wtsDone, S::wtsNew}; }),
       {a6, main6, main5, a4}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.filter), c.expected) << c.what;
}

// The expected order is priority first, then due date with undated tasks last, then task date,
// then order of entry. The tasks are added in a different order so that each rule has to do its
// part.
TEST_F(WmsTaskStore, OpenTasksOfAnOperatorInWorkingOrder) {
  auto add = [&](int priority, TDateTime due, TDateTime date, int user) {
    TWmsTask draft = Draft(K::wtkPicking, warehouseA_, date);
    draft.Priority = priority;
    draft.DueDate = due;
    // 0 leaves the task unassigned. Operator 7 sees unassigned tasks and their own, but not those
    // of operator 8.
    draft.AssignedUserId = user;
    return Insert(draft).Id;
  };
  const TDateTime d1 = EncodeDate(2025, 6, 1);
  const TDateTime d2 = EncodeDate(2025, 6, 2);
  const int normalMay1 = add(2, EncodeDate(2025, 5, 1), d1, 0);
  const int urgentMay12 = add(1, EncodeDate(2025, 5, 12), d1, 0);
  // Has no due date, so it comes after both urgent tasks with one, but still before the normal
  // task, although that one is due on 1 May.
  const int urgentNoDue = add(1, 0, d1, 7);
  const int urgentMay10 = add(1, EncodeDate(2025, 5, 10), d1, 0);
  add(1, EncodeDate(2025, 5, 1), d1, 8);  // another operator's
  const int lowOlder = add(3, 0, d1, 0);
  const int lowNewer = add(3, 0, d2, 0);
  // Same priority and date as lowOlder, so the order of entry decides between them. It still
  // precedes lowNewer, which was entered earlier but is dated a day later.
  const int lowSameDay = add(3, 0, d1, 0);
  const int done = add(1, EncodeDate(2025, 5, 1), d1, 0);
  Tasks().SetTaskState(done, "Jan", S::wtsDone, false);
  Insert(Draft(K::wtkPicking, 0, d1));  // another warehouse
  std::vector<int> ids;
  for (const TWmsTask& t : Tasks().OpenTasksFor(1, warehouseA_, 7)) ids.push_back(t.Id);
  EXPECT_EQ(ids, (std::vector<int>{urgentMay10, urgentMay12, urgentNoDue, normalMay1, lowOlder,
                                   lowSameDay, lowNewer}));
}

// The clock is set by hand before the changes, so each stored time can be traced to the call that
// wrote it.
TEST_F(WmsTaskStore, StateChangesKeepTheFirstStartAndMoveTheFinish) {
  const TWmsTask task = Insert(Draft(K::wtkReceipt));
  const TDateTime t1 = EncodeDateTime(2025, 6, 10, 9, 0, 0);
  const TDateTime t2 = EncodeDateTime(2025, 6, 10, 10, 0, 0);
  const TDateTime t3 = EncodeDateTime(2025, 6, 10, 11, 0, 0);
  testing::SetTaskNow(t1);
  Tasks().SetTaskState(task.Id, "Ewa", S::wtsInProgress, true);
  testing::SetTaskNow(t2);
  Tasks().SetTaskState(task.Id, "Ewa", S::wtsPaused, true);
  TWmsTask read = Tasks().GetTask(task.Id);
  EXPECT_EQ(read.StartedAt, t1);
  EXPECT_EQ(read.FinishedAt, TDateTime());
  EXPECT_EQ(read.State, S::wtsPaused);
  EXPECT_EQ(read.ModifiedBy, "Ewa");
  EXPECT_EQ(read.ModifiedAt, t2);
  // Version 1 from the insert plus one for each of the two state changes gives 3.
  EXPECT_EQ(read.Version, 3);
  Tasks().SetTaskState(task.Id, "Ewa", S::wtsDone, false);
  testing::SetTaskNow(t3);
  // Setting the same final state again is accepted and moves the finish from t2 to t3, while the
  // start stays at t1. Refusing finished tasks is the job of GetOpenTask, so code that changes a
  // task has to load it through that method first.
  Tasks().SetTaskState(task.Id, "Ewa", S::wtsDone, false);
  read = Tasks().GetTask(task.Id);
  EXPECT_EQ(read.FinishedAt, t3);
  EXPECT_EQ(read.StartedAt, t1);
  EXPECT_EQ(TaskErrorOf([&] { Tasks().GetOpenTask(task.Id); }),
            "Zadanie PRZ 1/2025 jest zakończone - bez zmian.");
}

TEST_F(WmsTaskStore, AFinishedOrCancelledTaskIsNotChangedAgain) {
  // Two tasks to use up numbers 1 and 2, so the messages below must name the right task, KOM 3 and
  // KOM 4.
  for (int i = 0; i < 2; ++i) Insert(Draft(K::wtkPicking));
  const TWmsTask third = Insert(Draft(K::wtkPicking));
  const TWmsTask fourth = Insert(Draft(K::wtkPicking));
  EXPECT_EQ(Tasks().GetOpenTask(third.Id).Id, third.Id);
  Tasks().SetTaskState(third.Id, "Jan", S::wtsDone, false);
  Tasks().SetTaskState(fourth.Id, "Jan", S::wtsCancelled, false);
  EXPECT_EQ(TaskErrorOf([&] { Tasks().GetOpenTask(third.Id); }),
            "Zadanie KOM 3/2025 jest zakończone - bez zmian.");
  EXPECT_EQ(TaskErrorOf([&] { Tasks().GetOpenTask(fourth.Id); }),
            "Zadanie KOM 4/2025 jest anulowane - bez zmian.");
  // Cancelling also ends a task, so it gets a finish time just as completion does.
  EXPECT_NE(Tasks().GetTask(fourth.Id).FinishedAt, TDateTime());
}

TEST_F(WmsTaskStore, ExecutionsAreFoundByTheirTrimmedOperationId) {
  TWmsTask draft = Draft(K::wtkReceipt);
  draft.Lines = {PlanLine(productA_, "10")};
  const TWmsTask task = Insert(draft);
  const int location = AddLocation("R-1", 0, 1);
  // Without the outer spaces this is 64 + 6 = 70 characters. The id is stored with its first 64,
  // the width of the column.
  const std::string longId = "  " + std::string(64, 'a') + "bcdefg ";
  TWmsTaskExecution e;
  e.TaskId = task.Id;
  e.LineId = task.Lines[0].Id;
  e.ProductId = productA_;
  e.Quantity = Qty("4");
  e.LocationId = location;
  e.OperationId = longId;
  e.UserName = "Ewa";
  e.Date = EncodeDate(2000, 1, 1);  // not used: the execution is dated now
  e.Note = " ok ";
  const int id = Tasks().InsertTaskExecution(e);
  TWmsTaskExecution found;
  // The search has to trim and cut the id in the same way as the insert. Otherwise a repeated call
  // with the long id would not find its own execution.
  ASSERT_TRUE(Tasks().FindExecutionByOperation(longId, found));
  EXPECT_EQ(found.Id, id);
  EXPECT_EQ(found.OperationId, std::string(64, 'a'));
  EXPECT_EQ(found.Date, testing::TaskNow());
  EXPECT_EQ(found.LocationCode, "R-1");
  EXPECT_EQ(found.ProductCode, "T1");
  EXPECT_EQ(found.Note, "ok");
  EXPECT_TRUE(Tasks().FindExecutionByOperation(std::string(64, 'a'), found));
  // A blank id stands for no id and matches nothing, even though executions without one may exist.
  // The output object is reset here as well.
  EXPECT_FALSE(Tasks().FindExecutionByOperation("   ", found));
  EXPECT_EQ(found.Id, 0);
  EXPECT_FALSE(Tasks().FindExecutionByOperation("other", found));

  // The same operation id twice is refused by the database; none is unlimited.
  EXPECT_THROW(Tasks().InsertTaskExecution(e), EDatabaseError);
  e.OperationId = "";
  Tasks().InsertTaskExecution(e);
  Tasks().InsertTaskExecution(e);
  // A shortage is kept as an execution but does not count as done.
  e.Kind = TWmsExecutionKind::wekShortage;
  Tasks().InsertTaskExecution(e);
  e.Quantity = Qty("0");
  EXPECT_THROW(Tasks().InsertTaskExecution(e), EDatabaseError);
  const TWmsTask read = Tasks().GetTask(task.Id);
  EXPECT_EQ(read.Executions.size(), 4u);
  // Four executions of 4 pieces are stored, but the shortage is left out: 3 * 4 = 12. That is more
  // than the 10 planned, and the progress stops at 100.
  EXPECT_EQ(read.DoneTotal, Qty("12"));
  EXPECT_EQ(read.Lines[0].Done, Qty("12"));
  EXPECT_EQ(WmsTaskProgress(read), 100);
  Tasks().SetTaskLineState(read.Lines[0].Id, TWmsTaskLineState::wlsShort);
  EXPECT_EQ(Tasks().GetTask(task.Id).Lines[0].State, TWmsTaskLineState::wlsShort);
}

TEST_F(WmsTaskStore, DocumentNumberOfTheProducedDocument) {
  Exec("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
       "VALUES (1, 3, 2025, 4, '2025-06-10')");
  TWmsTask draft = Draft(K::wtkReceipt);
  // last_insert_rowid is SQLite's id of the latest insert on this connection, so it must be read
  // before the task itself is inserted.
  draft.DocumentId = static_cast<int>(Scalar("SELECT last_insert_rowid()"));
  EXPECT_EQ(Insert(draft).DocumentNumber, "PZ 4/2025");
  // The task table has no foreign key on the document, so a task can keep the id of a document
  // that does not exist and must still be readable.
  draft.DocumentId = 999;  // gone: no number
  EXPECT_EQ(Insert(draft).DocumentNumber, "");
}

// The switch is kept per company and warehouse: turning it on for company 1 leaves company 2
// refused in the same warehouse. The text "(nic)" stands for no error.
TEST_F(WmsTaskStore, WmsMustBeOnInTheWarehouse) {
  const std::string off = "WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS.";
  EXPECT_EQ(TaskErrorOf([&] { Tasks().RequireWmsEnabled(1, warehouseA_); }), off);
  SetWmsEnabled(1, warehouseA_, true);
  EXPECT_EQ(TaskErrorOf([&] { Tasks().RequireWmsEnabled(1, warehouseA_); }), "(nic)");
  EXPECT_EQ(TaskErrorOf([&] { Tasks().RequireWmsEnabled(2, warehouseA_); }), off);
}

TEST_F(WmsTaskStore, LockIsNeverSentOnSqlite) {
  EXPECT_FALSE(Tasks().IsSqlServer());
  // The statement would fail on SQLite; taking the lock here sends nothing.
  Tasks().InTransaction([&] { Tasks().LockTaskDocuments(); });
  Tasks().LockTaskDocuments();
}

}  // namespace
}  // namespace trelvik
