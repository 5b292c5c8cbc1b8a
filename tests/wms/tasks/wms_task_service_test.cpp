// The task service: the terminal view's switches and next line, and rule
// errors of the repository turned into failed results while other errors
// pass.

#include "wms/tasks/wms_task_service.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "task_work_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TaskWork;
using K = TWmsTaskKind;

// Tests of the service layer against the repository that the TaskWork fixture provides. Task
// stores a one-line task, View opens it through a new service, and the tests then read the
// switches, the next line and the error text the service hands out. One task is cancelled so that
// every later call breaks the same rule, and a dropped table shows what is not turned into a
// result. Steps that take a view are compared with a view opened afresh.
class TaskService : public TaskWork {
 protected:
  // A refused Open is reported with its error text but does not stop the test, so the caller goes
  // on with the view as Open left it.
  TWmsTerminalTask View(const TWmsTask& task) {
    TWmsTaskService service(&Tasks());
    TWmsTerminalTask view;
    std::string error;
    EXPECT_TRUE(service.Open(task.Id, view, error)) << error;
    return view;
  }
  // Hands back what Insert returns and not the draft, because callers need the stored id and the
  // task number.
  TWmsTask Task(K kind) {
    TWmsTask task = Draft(kind, warehouseA_);
    task.Lines.push_back(PlanLine(productA_, "2"));
    return Insert(task);
  }
};

TEST_F(TaskService, OnlyABlindReceiptHidesPlannedAndOnlyPickingIsPackingChecked) {
  Configure(rcv_, ship_, true, true);
  // The settings are read, changed in one switch and saved whole, so the packing check and the
  // location scan that Configure turned on stay on.
  TWmsSettings s = Wms().GetSettings(1, warehouseA_);
  s.BlindReceipt = true;
  Wms().SaveSettings(s, "Jan");
  for (K kind : {K::wtkReceipt, K::wtkPutAway, K::wtkPicking, K::wtkReplenish, K::wtkCollect}) {
    const TWmsTerminalTask view = View(Task(kind));
    EXPECT_EQ(view.ShowPlanned, kind != K::wtkReceipt) << WmsTaskKindCode(kind);
    EXPECT_EQ(view.PackingCheck, kind == K::wtkPicking) << WmsTaskKindCode(kind);
    EXPECT_TRUE(view.RequireLocationScan);
  }
  // With all three switches off the picking task loses its packing check too: the kind alone does
  // not bring it, the setting must agree.
  s.BlindReceipt = false;
  s.PackingCheck = false;
  s.RequireLocationScan = false;
  Wms().SaveSettings(s, "Jan");
  const TWmsTerminalTask view = View(Task(K::wtkPicking));
  EXPECT_TRUE(View(Task(K::wtkReceipt)).ShowPlanned);
  EXPECT_FALSE(view.PackingCheck);
  EXPECT_FALSE(view.RequireLocationScan);
}

TEST_F(TaskService, TheNextLineIsTheFirstWithSomethingLeftAndAShortLineCountsAsFinished) {
  TWmsTask task;
  for (const char* planned : {"2", "1", "3"}) task.Lines.push_back(PlanLine(productA_, planned));
  task.Lines[0].Done = Qty("2");
  task.Lines[1].State = TWmsTaskLineState::wlsShort;
  EXPECT_EQ(TWmsTaskService::NextLineIndex(task), 2);
  task.Lines[2].Done = Qty("3");
  EXPECT_EQ(TWmsTaskService::NextLineIndex(task), -1);
  // A task without lines gives the same -1 as a task with every line finished, so the index alone
  // does not tell the two apart.
  EXPECT_EQ(TWmsTaskService::NextLineIndex(TWmsTask()), -1);
}

TEST_F(TaskService, AMissingTaskGivesFalseAndAClearedView) {
  TWmsTaskService service(&Tasks());
  TWmsTerminalTask view;
  // A leftover value that must be gone after the failed Open. The cleared index is 0 and not -1,
  // so on a failure it names no line; the task id of 0 shows that.
  view.NextLineIndex = 5;
  std::string error;
  EXPECT_FALSE(service.Open(999, view, error));
  EXPECT_EQ(error, "Nie znaleziono zadania - mogło zostać usunięte.");
  EXPECT_EQ(view.NextLineIndex, 0);
  EXPECT_EQ(view.Task.Id, 0);
}

TEST_F(TaskService, RuleErrorsBecomeFailedResultsAndOtherErrorsPass) {
  TWmsTaskService service(&Tasks());
  const TWmsTask task = Task(K::wtkPutAway);
  Tasks().Cancel(task.CompanyId, task.WarehouseId, task.Id, "Jan");
  // Built from the task's own number, one text serves every call below, since each is refused for
  // the cancelled state.
  const std::string refused = "Zadanie " + WmsTaskNumber(task) + " jest anulowane - bez zmian.";
  TWmsTerminalTask view;
  std::string error;
  EXPECT_FALSE(service.Start(task.CompanyId, task.WarehouseId, task.Id, 1, "Jan", view, error));
  EXPECT_EQ(error, refused);
  EXPECT_EQ(view.Task.Id, 0);
  EXPECT_FALSE(service.Pause(task.CompanyId, task.WarehouseId, task.Id, "Jan", error));
  EXPECT_EQ(error, refused);
  TWmsFinishResult result;
  // A stale id from an earlier use of the result; a refused Finish must reset it to 0.
  result.PutAwayTaskId = 7;
  EXPECT_FALSE(service.Finish(task.CompanyId, task.WarehouseId, task.Id, "Jan", result, error));
  EXPECT_EQ(error, refused);
  EXPECT_EQ(result.PutAwayTaskId, 0);
  TWmsStepInput input;
  input.CompanyId = task.CompanyId;
  input.WarehouseId = task.WarehouseId;
  input.TaskId = task.Id;
  input.ProductCode = "T1";
  const TWmsStepResult step = service.Confirm(input);
  EXPECT_FALSE(step.Success);
  EXPECT_EQ(step.Message, refused);
  EXPECT_EQ(
      service.Shortage(task.CompanyId, task.WarehouseId, task.Id, 1, "op-svc-0001", "Jan").Message,
      refused);
  EXPECT_EQ(
      service.Pack(task.CompanyId, task.WarehouseId, task.Id, "T1", Qty("1"), "op-svc-0002", "Jan")
          .Message,
      refused);

  // A second task that is still open is needed, as the cancelled one would be refused by the rule.
  // The table is dropped last because nothing after it could record a step. The database error has
  // to leave Finish as an exception, not as false with a text.
  const TWmsTask open = Task(K::wtkPutAway);
  Exec("DROP TABLE wms_zadanie_wykonanie");
  EXPECT_THROW(service.Finish(open.CompanyId, open.WarehouseId, open.Id, "Jan", result, error),
               EDatabaseError);
}

TEST_F(TaskService, AStepOnAnOpenedViewLeavesTheViewOfTheTaskAsReadAfterIt) {
  Configure(rcv_, ship_, true, false);
  Stock(productA_, p1_, "5");
  TWmsTask task = Draft(K::wtkPicking, warehouseA_);
  TWmsTaskLine line = PlanLine(productA_, "2");
  line.FromLocationId = p1_;
  line.ToLocationId = ship_;
  task.Lines.push_back(line);
  task = Insert(task);
  TWmsTaskService service(&Tasks());
  TWmsStepInput input;
  input.CompanyId = task.CompanyId;
  input.WarehouseId = task.WarehouseId;
  input.TaskId = task.Id;
  input.ProductCode = "T1";
  input.Quantity = Qty("2");
  input.OperationId = "op-svc-view-1";
  input.UserName = "Jan";
  TWmsTerminalTask view = View(task);
  EXPECT_EQ(view.NextLineIndex, 0);
  // The view goes in as opened before the step and comes back changed: 2 of 2 are done, so its
  // next line becomes -1 without another Open.
  const TWmsStepResult step = service.Confirm(input, view);
  ASSERT_TRUE(step.Success) << step.Message;
  EXPECT_TRUE(step.TaskComplete);
  const TWmsTerminalTask fresh = View(task);
  EXPECT_EQ(view.Task.Id, task.Id);
  EXPECT_EQ(view.Task.State, fresh.Task.State);
  EXPECT_EQ(view.Task.Lines.at(0).Done, Qty("2"));
  EXPECT_EQ(view.Task.Executions.size(), fresh.Task.Executions.size());
  EXPECT_EQ(view.NextLineIndex, -1);
  EXPECT_TRUE(view.PackingCheck);
  EXPECT_TRUE(view.ShowPlanned);

  // The operation again, sent for another task: answered from the first
  // task's execution, the view is still of the task the step names.
  const TWmsTask other = Task(K::wtkPutAway);
  input.CompanyId = other.CompanyId;
  input.WarehouseId = other.WarehouseId;
  input.TaskId = other.Id;
  view = View(other);
  // The repository's own overload gives back the first task in this case, so the service has to
  // see to it that the view ends on the task named in the step.
  const TWmsStepResult again = service.Confirm(input, view);
  EXPECT_TRUE(again.Duplicate);
  EXPECT_EQ(view.Task.Id, other.Id);
  EXPECT_FALSE(view.PackingCheck);

  // A refusal is a failed result, as without a view.
  input.OperationId = "op-svc-view-2";
  input.CompanyId = task.CompanyId;
  input.WarehouseId = task.WarehouseId;
  input.TaskId = task.Id;
  view = View(task);
  const TWmsStepResult refused = service.Confirm(input, view);
  EXPECT_FALSE(refused.Success);
  EXPECT_EQ(refused.Message, "Brak pozycji do wykonania dla tego towaru i lokalizacji.");
}

TEST_F(TaskService, NeedsARepository) {
  try {
    TWmsTaskService service(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Usługa zadań WMS wymaga repozytorium zadań.");
  }
}

}  // namespace
}  // namespace trelvik
