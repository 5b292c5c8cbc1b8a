// TWmsTaskService: the terminal's facade over the task repository of one
// request. It builds the terminal view of a task (the task with its lines
// and executions, the warehouse switches that decide what the terminal
// shows and asks for, and the line to do next) and passes the lifecycle and
// step operations to the repository, turning a broken WMS, stock or company
// rule (EWmsError, EProductError, ECompanyError and their derived classes)
// into a failed result. Every other exception passes through unchanged.
//
// The repository may already have written rows when it raised: the service
// does not undo them. Its callers answer every false or failed result with
// an error, so the request's transaction is rolled back.
//
// The service holds no data and opens no transaction; it borrows the
// repository, which must outlive it.
#pragma once

#include <string>
#include <vector>

#include "platform/currency.h"
#include "wms/tasks/wms_task.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

// The terminal view of one task. A cleared view has every field zero, empty
// or false (NextLineIndex 0 too).
struct TWmsTerminalTask {
  TWmsTask Task;                    // with lines and executions
  bool ShowPlanned = false;         // planned quantities may be shown
  bool RequireLocationScan = false; // the location is scanned at each step
  bool PackingCheck = false;        // the packing check applies
  int NextLineIndex = 0;            // index into Task.Lines; -1 = nothing left
};

class TWmsTaskService {
 public:
  // Raises EArgumentNilException "Usługa zadań WMS wymaga repozytorium
  // zadań." for a null repository.
  explicit TWmsTaskService(TWmsTaskRepository* repository);

  // Exactly OpenTasksFor of the repository.
  std::vector<TWmsTask> TasksFor(int companyId, int warehouseId, int userId);
  // The view of the task (any company: callers check it). False with the
  // view cleared and "Nie znaleziono zadania - mogło zostać usunięte." when
  // there is no such task. Catches nothing.
  bool Open(int taskId, TWmsTerminalTask& view, std::string& error);
  // The view of a task just read (its warehouse's settings are read for the
  // switches).
  TWmsTerminalTask ViewOf(TWmsTask task);
  // Starts the task for the user, then Open; a rule error gives false with
  // its message and a cleared view.
  bool Start(int companyId, int warehouseId, int taskId, int userId, const std::string& userName,
             TWmsTerminalTask& view, std::string& error);
  // The index of the first line whose remaining quantity is above zero; -1
  // when none (a short line counts as finished).
  static int NextLineIndex(const TWmsTask& task);
  // The repository's results; a rule error gives a cleared result with
  // Success false and the error's message.
  TWmsStepResult Confirm(const TWmsStepInput& input);
  // Confirm on the task of `view`, which the caller opened within the same
  // transaction for input.TaskId (the repository's Confirm on a task read
  // before). On success `view` is the view of input.TaskId as read again
  // after the step (shared with the step's answer when the answer was built
  // from that task), cleared when the task is gone; after a failure it is
  // unspecified.
  TWmsStepResult Confirm(const TWmsStepInput& input, TWmsTerminalTask& view);
  TWmsStepResult Shortage(int companyId, int warehouseId, int taskId, int lineId,
                          const std::string& operationId, const std::string& userName);
  // The product is identified by the scanned code alone (product id 0, no
  // unit name).
  TWmsStepResult Pack(int companyId, int warehouseId, int taskId, const std::string& productCode,
                      Currency quantity, const std::string& operationId,
                      const std::string& userName);
  // True with `error` empty, or false with the rule error's message.
  bool Pause(int companyId, int warehouseId, int taskId, const std::string& userName,
             std::string& error);
  // True with the repository's result, or false with the message and
  // `result` cleared.
  bool Finish(int companyId, int warehouseId, int taskId, const std::string& userName,
              TWmsFinishResult& result, std::string& error);

 private:
  TWmsTaskRepository* FRepository;  // borrowed
};

}  // namespace trelvik
