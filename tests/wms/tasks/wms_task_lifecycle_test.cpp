// The task lifecycle: assigning, priority, start, pause, resume, cancel and
// the final states.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "task_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TaskDb;
using testing::TaskErrorOf;
using K = TWmsTaskKind;
using S = TWmsTaskState;

// Takes a task through assigning, starting, pausing, resuming and cancelling, and checks the
// state, operator, version and times stored for it. NewTask saves a task with one line, the
// operations change it by id, and Read fetches it again, because the variable in the test keeps
// its first values. The version shows whether an operation wrote anything, so refusals and calls
// without effect are checked by an unchanged version. Done and cancelled tasks refuse the
// operations listed in the last test.
class TaskLifecycle : public TaskDb {
 protected:
  // Picking is the default kind, which is why the messages below speak of KOM; numbers run
  // separately for each kind.
  TWmsTask NewTask(K kind = K::wtkPicking) {
    TWmsTask task = Draft(kind);
    task.Lines.push_back(PlanLine(productA_, "5"));
    return Insert(task);
  }
  TWmsTask Read(int id) { return Tasks().GetTask(id); }
  // An execution of the task's first line, with a move id or none.
  void AddExecution(const TWmsTask& task, int moveId) {
    TWmsTaskExecution e;
    e.TaskId = task.Id;
    e.LineId = task.Lines[0].Id;
    e.ProductId = productA_;
    e.Quantity = Qty("1");
    // Cancel goes by this value: an execution without a move does not stop it, while one with a
    // move id does.
    e.MoveId = moveId;
    Tasks().InsertTaskExecution(e);
  }
};

// Assigning a user makes a new task assigned, and clearing the user makes it new again.
TEST_F(TaskLifecycle, AssignMovesNewAndAssignedBothWays) {
  const TWmsTask task = NewTask();
  Tasks().Assign(task.CompanyId, task.WarehouseId, task.Id, 7, "  Anna Nowak ", "Kierownik");
  TWmsTask read = Read(task.Id);
  EXPECT_EQ(read.State, S::wtsAssigned);
  EXPECT_EQ(read.AssignedUserId, 7);
  // The name is stored without the blanks around it.
  EXPECT_EQ(read.AssignedUser, "Anna Nowak");
  EXPECT_EQ(read.ModifiedBy, "Kierownik");
  EXPECT_EQ(read.Version, 2);

  // User id 0 together with a blank name means no operator; a name alone would still be an
  // assignment, as the later test with a team name shows.
  Tasks().Assign(task.CompanyId, task.WarehouseId, task.Id, 0, "   ", "Kierownik");
  read = Read(task.Id);
  EXPECT_EQ(read.State, S::wtsNew);
  // Read would not show the difference between an empty value and NULL, so the columns are checked
  // by SQL.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie WHERE id_uzytkownik IS NULL AND "
                   "przydzielony IS NULL"),
            1);
}

// Handing over work that has begun changes the operator and leaves the state alone; falling back
// to assigned would hide that it was started.
TEST_F(TaskLifecycle, AssigningAnotherOperatorKeepsATaskInProgress) {
  const TWmsTask task = NewTask();
  Tasks().Start(task.CompanyId, task.WarehouseId, task.Id, 5, "Piotr");
  Tasks().Assign(task.CompanyId, task.WarehouseId, task.Id, 8, "Ewa", "Kierownik");
  const TWmsTask read = Read(task.Id);
  EXPECT_EQ(read.State, S::wtsInProgress);
  EXPECT_EQ(read.AssignedUser, "Ewa");
}

// The 150 characters are cut without an error, so a long name does not make the assignment fail.
TEST_F(TaskLifecycle, AssignCutsALongNameTo100Characters) {
  const TWmsTask task = NewTask();
  Tasks().Assign(task.CompanyId, task.WarehouseId, task.Id, 7, std::string(150, 'x'), "K");
  EXPECT_EQ(Read(task.Id).AssignedUser, std::string(100, 'x'));
}

TEST_F(TaskLifecycle, StartAssignsAnUnassignedTaskAndKeepsTheFirstStart) {
  const TWmsTask task = NewTask();
  Tasks().Start(task.CompanyId, task.WarehouseId, task.Id, 7, "Anna");
  TWmsTask read = Read(task.Id);
  EXPECT_EQ(read.State, S::wtsInProgress);
  EXPECT_EQ(read.AssignedUserId, 7);
  EXPECT_EQ(read.AssignedUser, "Anna");
  // Starting an unassigned task raises the version by two, from 1 to 3, where Assign alone raises
  // it by one.
  EXPECT_EQ(read.Version, 3);
  EXPECT_EQ(read.StartedAt, testing::TaskNow());
  const TDateTime first = read.StartedAt;
  // The clock is moved so that a start time written again would differ from the first one.
  testing::SetTaskNow(EncodeDateTime(2025, 6, 11, 9, 0, 0));
  Tasks().Pause(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  Tasks().Start(task.CompanyId, task.WarehouseId, task.Id, 7, "Anna");
  read = Read(task.Id);
  EXPECT_EQ(read.StartedAt, first);
  EXPECT_EQ(read.State, S::wtsInProgress);
}

// User 5 holds the task, so user 7 may not start it. Version 2 comes from Assign, which shows that
// the refused start wrote nothing.
TEST_F(TaskLifecycle, StartRefusesATaskOfAnotherOperator) {
  const TWmsTask task = NewTask();
  Tasks().Assign(task.CompanyId, task.WarehouseId, task.Id, 5, "Piotr Zieliński", "K");
  EXPECT_EQ(
      TaskErrorOf([&] { Tasks().Start(task.CompanyId, task.WarehouseId, task.Id, 7, "Anna"); }),
      "Zadanie KOM 1/2025 jest przydzielone innemu użytkownikowi (Piotr Zieliński).");
  EXPECT_EQ(Read(task.Id).State, S::wtsAssigned);
  EXPECT_EQ(Read(task.Id).Version, 2);
}

// Steps need the task assigned to the operator by id: starting a task the
// office assigned by name only makes it the starting operator's, while a
// start without a user id leaves the name as it is.
TEST_F(TaskLifecycle, StartTakesATaskAssignedByNameOnly) {
  const TWmsTask task = NewTask();
  Tasks().Assign(task.CompanyId, task.WarehouseId, task.Id, 0, "Zespół B", "K");
  // User id 0 starts the work but does not claim it, so the team's name stays.
  Tasks().Start(task.CompanyId, task.WarehouseId, task.Id, 0, "Biuro");
  TWmsTask read = Read(task.Id);
  EXPECT_EQ(read.AssignedUser, "Zespół B");
  EXPECT_EQ(read.AssignedUserId, 0);
  EXPECT_EQ(read.State, S::wtsInProgress);

  // The task is in progress already. This start does not change the state, but it puts user 7 in
  // place of the name without an id.
  Tasks().Start(task.CompanyId, task.WarehouseId, task.Id, 7, "Anna");
  read = Read(task.Id);
  EXPECT_EQ(read.AssignedUser, "Anna");
  EXPECT_EQ(read.AssignedUserId, 7);
  EXPECT_EQ(read.State, S::wtsInProgress);
  EXPECT_EQ(read.ModifiedBy, "Anna");
}

// Resume does not remember the state before the pause; it works it out again. An execution gives
// in progress, otherwise an operator gives assigned, and with neither the task is new.
TEST_F(TaskLifecycle, PauseAndResumeFollowTheExecutionsAndTheAssignment) {
  const TWmsTask task = NewTask();
  Tasks().Pause(task.CompanyId, task.WarehouseId, task.Id, "K");
  EXPECT_EQ(Read(task.Id).State, S::wtsPaused);
  Tasks().Resume(task.CompanyId, task.WarehouseId, task.Id, "K");
  EXPECT_EQ(Read(task.Id).State, S::wtsNew);

  Tasks().Assign(task.CompanyId, task.WarehouseId, task.Id, 3, "Ola", "K");
  Tasks().Pause(task.CompanyId, task.WarehouseId, task.Id, "K");
  Tasks().Resume(task.CompanyId, task.WarehouseId, task.Id, "K");
  EXPECT_EQ(Read(task.Id).State, S::wtsAssigned);

  // An execution without a move is enough to count as work begun, although the task was never
  // started.
  AddExecution(task, 0);
  Tasks().Pause(task.CompanyId, task.WarehouseId, task.Id, "K");
  Tasks().Resume(task.CompanyId, task.WarehouseId, task.Id, "K");
  EXPECT_EQ(Read(task.Id).State, S::wtsInProgress);
}

TEST_F(TaskLifecycle, ResumeOfATaskNotPausedWritesNothing) {
  const TWmsTask task = NewTask();
  Tasks().Start(task.CompanyId, task.WarehouseId, task.Id, 7, "Anna");
  // Read after the start, so the comparison covers Resume alone; it returns without an error and
  // without a write.
  const int version = Read(task.Id).Version;
  Tasks().Resume(task.CompanyId, task.WarehouseId, task.Id, "K");
  EXPECT_EQ(Read(task.Id).Version, version);
  EXPECT_EQ(Read(task.Id).State, S::wtsInProgress);
}

// Recorded quantities alone may be dropped with the task. Once goods have moved between locations,
// cancelling would leave those moves without a finished task, so the message asks to finish it
// instead.
TEST_F(TaskLifecycle, CancelIsRefusedOnceAnExecutionCarriesAMove) {
  const TWmsTask receipt = NewTask(K::wtkReceipt);
  AddExecution(receipt, 0);
  Tasks().Cancel(receipt.CompanyId, receipt.WarehouseId, receipt.Id, "K");
  const TWmsTask read = Read(receipt.Id);
  EXPECT_EQ(read.State, S::wtsCancelled);
  EXPECT_EQ(read.FinishedAt, testing::TaskNow());

  const TWmsTask putAway = NewTask(K::wtkPutAway);
  // The test writes no move with id 42; the id on the execution is enough for the refusal.
  AddExecution(putAway, 42);
  EXPECT_EQ(
      TaskErrorOf([&] { Tasks().Cancel(putAway.CompanyId, putAway.WarehouseId, putAway.Id, "K"); }),
      "Zadanie ROZ 1/2025 ma wykonane ruchy w lokalizacjach - nie anuluje się go, "
      "zakończ je (realizacja częściowa).");
  EXPECT_EQ(Read(putAway.Id).State, S::wtsNew);
}

// One change of priority takes the version from 1 to 3, so callers must not expect a step of one.
TEST_F(TaskLifecycle, SetPriorityNormalisesAndRaisesTheVersionByTwo) {
  const TWmsTask task = NewTask();
  Tasks().SetPriority(task.CompanyId, task.WarehouseId, task.Id, 1, "Kierownik");
  TWmsTask read = Read(task.Id);
  EXPECT_EQ(read.Priority, 1);
  EXPECT_EQ(read.Version, 3);
  EXPECT_EQ(read.ModifiedBy, "Kierownik");
  // A value of 7 is stored as 2 without an error.
  Tasks().SetPriority(task.CompanyId, task.WarehouseId, task.Id, 7, "Kierownik");
  EXPECT_EQ(Read(task.Id).Priority, 2);
}

TEST_F(TaskLifecycle, FinalStatesRefuseEveryOperation) {
  const TWmsTask done = NewTask();
  // The state is set directly, because Finish would need picks and an open order.
  Tasks().SetTaskState(done.Id, "K", S::wtsDone, false);
  const TWmsTask cancelled = NewTask();
  Tasks().Cancel(cancelled.CompanyId, cancelled.WarehouseId, cancelled.Id, "K");
  const std::string doneText = "Zadanie KOM 1/2025 jest zakończone - bez zmian.";
  const std::string cancelledText = "Zadanie KOM 2/2025 jest anulowane - bez zmian.";
  // Each operation is wrapped in the same form, so the loop can run it on the done and on the
  // cancelled task. A new lifecycle operation should be added to this table.
  struct Case {
    const char* name;
    std::function<void(const TWmsTask&)> op;
  };
  const Case cases[] = {
      {"Assign",
       [&](const TWmsTask& t) { Tasks().Assign(t.CompanyId, t.WarehouseId, t.Id, 1, "A", "K"); }},
      {"SetPriority",
       [&](const TWmsTask& t) { Tasks().SetPriority(t.CompanyId, t.WarehouseId, t.Id, 1, "K"); }},
      {"Start",
       [&](const TWmsTask& t) { Tasks().Start(t.CompanyId, t.WarehouseId, t.Id, 1, "A"); }},
      {"Pause", [&](const TWmsTask& t) { Tasks().Pause(t.CompanyId, t.WarehouseId, t.Id, "K"); }},
      {"Resume", [&](const TWmsTask& t) { Tasks().Resume(t.CompanyId, t.WarehouseId, t.Id, "K"); }},
      {"Cancel", [&](const TWmsTask& t) { Tasks().Cancel(t.CompanyId, t.WarehouseId, t.Id, "K"); }},
  };
  const int doneVersion = Read(done.Id).Version;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TaskErrorOf([&] { c.op(done); }), doneText);
    EXPECT_EQ(TaskErrorOf([&] { c.op(cancelled); }), cancelledText);
  }
  // Six refused operations must leave the version where it was before the loop.
  EXPECT_EQ(Read(done.Id).Version, doneVersion);
  // An unknown id gets its own message, different from that of a finished task.
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Pause(done.CompanyId, done.WarehouseId, 9999, "K"); }),
            "Nie znaleziono zadania - mogło zostać usunięte.");
}

}  // namespace
}  // namespace trelvik
