// The task service: the terminal view and the rule-error mapping of the
// operations handed to the task repository.

#include "wms/tasks/wms_task_service.h"

#include <functional>
#include <utility>

#include "foundation/company.h"
#include "platform/error.h"
#include "stock/product_model.h"
#include "wms/wms_model.h"

namespace trelvik {
namespace {

// Runs `work`; a broken WMS, stock or company rule gives its message, any
// other exception passes. Returns true when `work` returned.
bool CatchRuleError(const std::function<void()>& work, std::string& error) {
  try {
    work();
    // Cleared only after the work has returned, so an old message does not survive a success. When
    // an exception of another type passes through, the text stays as the caller left it.
    error.clear();
    return true;
  } catch (const EWmsError& e) {
    error = e.what();
  } catch (const EProductError& e) {
    error = e.what();
  } catch (const ECompanyError& e) {
    error = e.what();
  }
  return false;
}

// Starts from a fresh result, so nothing the repository filled in before it raised reaches the
// terminal.
TWmsStepResult FailedStep(const std::string& message) {
  TWmsStepResult result;
  result.Success = false;
  result.Message = message;
  return result;
}

}  // namespace

TWmsTaskService::TWmsTaskService(TWmsTaskRepository* repository) : FRepository(repository) {
  if (!repository) throw EArgumentNilException("Usługa zadań WMS wymaga repozytorium zadań.");
}

std::vector<TWmsTask> TWmsTaskService::TasksFor(int companyId, int warehouseId, int userId) {
  return FRepository->OpenTasksFor(companyId, warehouseId, userId);
}

bool TWmsTaskService::Open(int taskId, TWmsTerminalTask& view, std::string& error) {
  view = TWmsTerminalTask();
  error.clear();
  TWmsTask task;
  if (!FRepository->FindTask(taskId, task)) {
    error = "Nie znaleziono zadania - mogło zostać usunięte.";
    return false;
  }
  view = ViewOf(std::move(task));
  return true;
}

// Takes the task by value, so a caller that has just read one can move it in without copying its
// lines and executions.
TWmsTerminalTask TWmsTaskService::ViewOf(TWmsTask task) {
  TWmsTerminalTask view;
  const TWmsSettings settings = FRepository->Wms().GetSettings(task.CompanyId, task.WarehouseId);
  // Planned quantities are hidden only when both conditions meet: a receipt in a warehouse with
  // BlindReceipt. A picking task there still shows them, and so does a receipt where the switch is
  // off.
  view.ShowPlanned = task.Kind != TWmsTaskKind::wtkReceipt || !settings.BlindReceipt;
  view.RequireLocationScan = settings.RequireLocationScan;
  view.PackingCheck = task.Kind == TWmsTaskKind::wtkPicking && settings.PackingCheck;
  // Must run before the move on the next line, which takes the lines out of the task.
  view.NextLineIndex = NextLineIndex(task);
  view.Task = std::move(task);
  return view;
}

// Works in two steps: the repository starts the task, then Open reads it again, so the view shows
// the state after the start. It can still return false after a successful start, if Open does not
// find the task.
bool TWmsTaskService::Start(int companyId, int warehouseId, int taskId, int userId,
                            const std::string& userName, TWmsTerminalTask& view,
                            std::string& error) {
  view = TWmsTerminalTask();
  if (!CatchRuleError([&] { FRepository->Start(companyId, warehouseId, taskId, userId, userName); },
                      error))
    return false;
  return Open(taskId, view, error);
}

int TWmsTaskService::NextLineIndex(const TWmsTask& task) {
  // Follows the stored line order: with 0, 3 and 5 remaining the answer is 1. A task without lines
  // gives -1.
  for (size_t i = 0; i < task.Lines.size(); ++i)
    if (WmsTaskLineRemaining(task.Lines[i]) > Currency()) return static_cast<int>(i);
  return -1;
}

TWmsStepResult TWmsTaskService::Confirm(const TWmsStepInput& input) {
  TWmsStepResult result;
  std::string error;
  if (!CatchRuleError([&] { result = FRepository->Confirm(input); }, error))
    return FailedStep(error);
  return result;
}

// Saves a read of the task: the one already held in the view goes to the repository, and the same
// object is used for the new view when it still fits.
TWmsStepResult TWmsTaskService::Confirm(const TWmsStepInput& input, TWmsTerminalTask& view) {
  TWmsStepResult result;
  std::string error;
  // From here the view's task is moved out and must not be read until the view is assigned again;
  // a rule error returns before that happens.
  TWmsTask task = std::move(view.Task);
  // The task is passed along with the input, and the repository may replace it, so its id has to
  // be compared afterwards.
  if (!CatchRuleError([&] { result = FRepository->Confirm(input, task); }, error))
    return FailedStep(error);
  // A repeated operation id may answer from another task's execution; the
  // view is of the step's task all the same.
  if (task.Id == input.TaskId) {
    view = ViewOf(std::move(task));
  } else {
    // The return value is ignored on purpose: the step itself succeeded, so its result stands even
    // when the task can no longer be read, and the message is dropped.
    Open(input.TaskId, view, error);  // a cleared view when it is gone
  }
  return result;
}

TWmsStepResult TWmsTaskService::Shortage(int companyId, int warehouseId, int taskId, int lineId,
                                         const std::string& operationId,
                                         const std::string& userName) {
  TWmsStepResult result;
  std::string error;
  if (!CatchRuleError(
          [&] {
            // On a rule error this assignment does not take place, and the caller gets FailedStep
            // with the message.
            result = FRepository->ReportShortage(companyId, warehouseId, taskId, lineId,
                                                 operationId, userName);
          },
          error))
    return FailedStep(error);
  return result;
}

TWmsStepResult TWmsTaskService::Pack(int companyId, int warehouseId, int taskId,
                                     const std::string& productCode, Currency quantity,
                                     const std::string& operationId, const std::string& userName) {
  TWmsStepResult result;
  std::string error;
  if (!CatchRuleError(
          [&] {
            // The 0 and the empty text stand for the product id and unit name, so the repository
            // has only the scanned code to go by.
            result = FRepository->ConfirmPacking(companyId, warehouseId, taskId, productCode, 0,
                                                 quantity, "", operationId, userName);
          },
          error))
    return FailedStep(error);
  return result;
}

bool TWmsTaskService::Pause(int companyId, int warehouseId, int taskId, const std::string& userName,
                            std::string& error) {
  return CatchRuleError([&] { FRepository->Pause(companyId, warehouseId, taskId, userName); },
                        error);
}

bool TWmsTaskService::Finish(int companyId, int warehouseId, int taskId,
                             const std::string& userName, TWmsFinishResult& result,
                             std::string& error) {
  // Cleared before the call, so the caller sees an empty result on a rule error and also when
  // another exception passes through.
  result = TWmsFinishResult();
  // Collected in a local and moved out only after success, so the caller's result is either empty
  // or complete.
  TWmsFinishResult finished;
  if (!CatchRuleError(
          [&] { finished = FRepository->Finish(companyId, warehouseId, taskId, userName); }, error))
    return false;
  result = std::move(finished);
  return true;
}

}  // namespace trelvik
