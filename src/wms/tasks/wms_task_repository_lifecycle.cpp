// The task lifecycle outside steps and finishing: assigning an operator,
// changing the priority, starting, pausing, resuming and cancelling.
//
// Every operation reads the task with GetOpenTaskOf in the transaction that
// writes it (InTransaction, joining the request's), so a finished or
// cancelled task, or one of another company or warehouse, is refused and
// nothing is written. No update compares the version; each raises it by
// one.

#include "platform/text.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

using TFrame = TStockRepositoryFrame;

constexpr size_t kAssignedUserMax = 100;

}  // namespace

void TWmsTaskRepository::Assign(int companyId, int warehouseId, int taskId, int userId,
                                const std::string& userName, const std::string& user) {
  InTransaction([&] {
    const TWmsTask task = GetOpenTaskOf(companyId, warehouseId, taskId);
    const std::string name = Utf16Left(Trim(userName), kAssignedUserMax);
    TWmsTaskState state = task.State;
    if (!name.empty() && task.State == TWmsTaskState::wtsNew) state = TWmsTaskState::wtsAssigned;
    if (name.empty() && task.State == TWmsTaskState::wtsAssigned) state = TWmsTaskState::wtsNew;
    auto q = Frame().NewQuery(
        "UPDATE wms_zadanie SET id_uzytkownik = :id_uzytkownik, przydzielony = :przydzielony, "
        "stan = :stan, zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, wersja = "
        "wersja + 1 WHERE id = :id");
    TFrame::SetIdParam(*q, "id_uzytkownik", userId);
    TFrame::SetTextParam(*q, "przydzielony", name);
    q->SetParamIfPresent("stan", TDbValue(int32_t{WmsTaskStateToDb(state)}));
    TFrame::SetTextParam(*q, "zmienil", user);
    TFrame::SetDateParam(*q, "data_modyfikacji", Now());
    q->SetParamIfPresent("id", TDbValue(int32_t{taskId}));
    q->Execute();
  });
}

void TWmsTaskRepository::SetPriority(int companyId, int warehouseId, int taskId, int priority,
                                     const std::string& user) {
  InTransaction([&] {
    GetOpenTaskOf(companyId, warehouseId, taskId);
    Frame().ExecSql("UPDATE wms_zadanie SET priorytet = :priorytet, wersja = wersja + 1 WHERE "
                    "id = :id",
                    {{"priorytet", NormalizeWmsTaskPriority(priority)}, {"id", taskId}});
    const TWmsTask task = GetTask(taskId);
    SetTaskState(taskId, user, task.State, false);
  });
}

void TWmsTaskRepository::Start(int companyId, int warehouseId, int taskId, int userId,
                               const std::string& userName) {
  InTransaction([&] {
    const TWmsTask task = GetOpenTaskOf(companyId, warehouseId, taskId);
    if (task.AssignedUserId != 0 && userId != 0 && task.AssignedUserId != userId) {
      throw EWmsError(Format("Zadanie %s jest przydzielone innemu użytkownikowi (%s).",
                             WmsTaskNumber(task), task.AssignedUser));
    }
    // The steps belong to the operator assigned by id, so a task the office
    // assigned by name only becomes the starting operator's own.
    if (task.AssignedUserId == 0 && !userName.empty() &&
        (userId != 0 || task.AssignedUser.empty()))
      Assign(companyId, warehouseId, taskId, userId, userName, userName);
    SetTaskState(taskId, userName, TWmsTaskState::wtsInProgress, true);
  });
}

void TWmsTaskRepository::Pause(int companyId, int warehouseId, int taskId,
                               const std::string& user) {
  InTransaction([&] {
    GetOpenTaskOf(companyId, warehouseId, taskId);
    SetTaskState(taskId, user, TWmsTaskState::wtsPaused, false);
  });
}

void TWmsTaskRepository::Resume(int companyId, int warehouseId, int taskId,
                                const std::string& user) {
  InTransaction([&] {
    const TWmsTask task = GetOpenTaskOf(companyId, warehouseId, taskId);
    if (task.State != TWmsTaskState::wtsPaused) return;
    TWmsTaskState state = TWmsTaskState::wtsNew;
    if (!task.Executions.empty())
      state = TWmsTaskState::wtsInProgress;
    else if (!task.AssignedUser.empty())
      state = TWmsTaskState::wtsAssigned;
    SetTaskState(taskId, user, state, false);
  });
}

void TWmsTaskRepository::Cancel(int companyId, int warehouseId, int taskId,
                                const std::string& user) {
  InTransaction([&] {
    const TWmsTask task = GetOpenTaskOf(companyId, warehouseId, taskId);
    for (const TWmsTaskExecution& execution : task.Executions) {
      if (execution.MoveId != 0) {
        throw EWmsError(
            Format("Zadanie %s ma wykonane ruchy w lokalizacjach - nie anuluje się go, zakończ je "
                   "(realizacja częściowa).",
                   WmsTaskNumber(task)));
      }
    }
    SetTaskState(taskId, user, TWmsTaskState::wtsCancelled, false);
  });
}

}  // namespace trelvik
