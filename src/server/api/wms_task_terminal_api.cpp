// The task routes and their handlers: the per-request service, the task
// guards, the reading of request fields and the error answers of refused
// operations.

#include "server/api/wms_task_terminal_api.h"

#include <functional>
#include <optional>

#include "platform/text.h"
#include "server/json_fields.h"
#include "server/wms_api.h"
#include "server/wms_api_context.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/tasks/wms_task_schema.h"

namespace trelvik {
namespace {

using TTaskBody = std::function<TJson(TWmsApiContext&, TWmsTaskService&)>;

// The repository and the service of one request around the handler's body.
std::optional<TJson> RunWithTaskService(TWmsApiContext& context, const TTaskBody& body) {
  // The service works through a pointer to the repository, so the repository is declared first and
  // destroyed last. The body runs before this function returns; only its JSON answer outlives the
  // two locals.
  TWmsTaskRepository repository(&context.Services().Wms());
  TWmsTaskService service(&repository);
  return body(context, service);
}

int SessionUserId(const TWmsApiContext& context) { return context.Session().UserId; }

// The checks of RequireTask on a view already read (`found`: the task
// exists): 404 or 409 "zadanie" unless it is a task of the session's company
// and warehouse not assigned to another user.
void GuardTaskView(const TWmsApiContext& context, const TWmsTerminalTask& view, bool found) {
  // `found` is tested first because the view holds no task when nothing was read. A task of
  // another company or warehouse gets the same 404 as a missing one, so the answer does not reveal
  // that it exists.
  if (!found || view.Task.CompanyId != context.CompanyId() ||
      view.Task.WarehouseId != context.WarehouseId())
    throw EWmsApiError(404, "zadanie",
                       "Nie znaleziono zadania w tym magazynie - mogło zostać usunięte.");
  const TWmsTask& task = view.Task;
  // AssignedUserId 0 means nobody has the task yet. Such a task passes, which is what lets an
  // operator view it and start it.
  if (task.AssignedUserId != 0 && task.AssignedUserId != SessionUserId(context))
    throw EWmsApiError(409, "zadanie",
                       Format("Zadanie %s jest przydzielone innemu użytkownikowi (%s).",
                              WmsTaskNumber(task), task.AssignedUser));
}

// The view of a task of the session's company and warehouse that is not
// assigned to another user; 404 or 409 "zadanie" otherwise.
TWmsTerminalTask RequireTask(TWmsApiContext& context, TWmsTaskService& service, int taskId) {
  TWmsTerminalTask view;
  std::string error;
  // A request without the task's id arrives here as 0 and skips the read; the guard then answers
  // 404. The guard's text is used in place of `error`.
  const bool found = taskId != 0 && service.Open(taskId, view, error);
  GuardTaskView(context, view, found);
  return view;
}

// RequireTask, and the task must be assigned to the caller.
TWmsTerminalTask RequireOwnTask(TWmsApiContext& context, TWmsTaskService& service, int taskId) {
  TWmsTerminalTask view = RequireTask(context, service, taskId);
  // RequireTask has already refused tasks of other users, so only an unassigned task can fail
  // here. That is why the message asks the operator to start it first.
  if (view.Task.AssignedUserId != SessionUserId(context))
    throw EWmsApiError(409, "zadanie",
                       Format("Najpierw rozpocznij zadanie %s.", WmsTaskNumber(view.Task)));
  return view;
}

// The answer of a step, shortage or packing check with the view of the task
// as read again after it.
TJson StepJsonOf(const TWmsApiContext& context, const TWmsTerminalTask& view,
                 const TWmsStepResult& result) {
  TJson step = TJson::object();
  step["pozycja"] = result.LineId;
  step["ilosc"] = QtyJson(result.Quantity);
  // The remaining quantity would disclose the plan: 4 confirmed and 6 remaining means 10 planned.
  // Without ShowPlanned the key is absent, not null.
  if (view.ShowPlanned) step["pozostalo"] = QtyJson(result.Remaining);
  step["powtorzone"] = result.Duplicate;
  step["zadanieWykonane"] = result.TaskComplete;
  TJson json = TJson::object();
  json["komunikat"] = result.Message;
  json["krok"] = std::move(step);
  json["zadanie"] = TaskViewJson(view, SessionUserId(context));
  return json;
}

// The answer of a step, shortage or packing check, with the task read again.
TJson StepJson(TWmsApiContext& context, TWmsTaskService& service, int taskId,
               const TWmsStepResult& result) {
  // The view from before the operation is stale by now. Reading through RequireTask also applies
  // the guards again, so a task that no longer passes them gives an error instead of an answer.
  return StepJsonOf(context, RequireTask(context, service, taskId), result);
}

// Turns the service's result into the answer for shortage and packing. Only Success decides: a
// result flagged Duplicate but successful is answered normally, with "powtorzone" set.
TJson StepAnswer(TWmsApiContext& context, TWmsTaskService& service, int taskId,
                 const TWmsStepResult& result) {
  if (!result.Success) throw EWmsApiError(400, "zadanie", result.Message);
  return StepJson(context, service, taskId, result);
}

// Zero passes, and it is also what an absent "ilosc" is read as, so the service has to deal with
// it. The quantity is returned so that the check can wrap the reading of the field.
Currency RequireNonNegative(Currency quantity) {
  if (quantity < Currency()) throw EWmsApiError(400, "dane", "Ilość nie może być ujemna.");
  return quantity;
}

// Splits the tasks the service returns for this user into two lists: those assigned to the user go
// to "moje", the rest to "doWziecia". The order within each list is the service's.
std::optional<TJson> HandleTasks(TWmsApiContext& context) {
  return RunWithTaskService(context, [](TWmsApiContext& c, TWmsTaskService& service) {
    const TWmsSettings settings = c.Services().Wms().GetSettings(c.CompanyId(), c.WarehouseId());
    const int userId = SessionUserId(c);
    TJson mine = TJson::array(), free = TJson::array();
    for (const TWmsTask& task : service.TasksFor(c.CompanyId(), c.WarehouseId(), userId)) {
      // Only a receipt under blind receipt loses its details, here the line count and the
      // progress. Tasks of other kinds in the same warehouse keep them.
      const bool details = task.Kind != TWmsTaskKind::wtkReceipt || !settings.BlindReceipt;
      (task.AssignedUserId == userId ? mine : free).push_back(TaskJson(task, details, userId));
    }
    TJson json = TJson::object();
    json["moje"] = std::move(mine);
    json["doWziecia"] = std::move(free);
    return json;
  });
}

std::optional<TJson> HandleTask(TWmsApiContext& context) {
  return RunWithTaskService(context, [](TWmsApiContext& c, TWmsTaskService& service) {
    return TaskViewJson(RequireTask(c, service, c.ParamInt("id", 0)), SessionUserId(c));
  });
}

// Uses RequireTask, not RequireOwnTask, because a task being started may still be unassigned. The
// answer is built from the view Start fills in, so the task is not read again here.
std::optional<TJson> HandleStart(TWmsApiContext& context) {
  return RunWithTaskService(context, [](TWmsApiContext& c, TWmsTaskService& service) {
    const TWmsTerminalTask guarded = RequireTask(c, service, c.ParamInt("zadanie", 0));
    TWmsTerminalTask view;
    std::string error;
    if (!service.Start(c.CompanyId(), c.WarehouseId(), guarded.Task.Id, SessionUserId(c),
                       c.UserName(), view, error))
      throw EWmsApiError(409, "zadanie", error);
    return TaskViewJson(view, SessionUserId(c));
  });
}

// Confirms one step. Unlike shortage and packing it bypasses StepAnswer, which would read the task
// once more; the view passed to Confirm serves the answer instead.
std::optional<TJson> HandleStep(TWmsApiContext& context) {
  return RunWithTaskService(context, [](TWmsApiContext& c, TWmsTaskService& service) {
    TWmsTerminalTask view = RequireOwnTask(c, service, c.ParamInt("zadanie", 0));
    TWmsStepInput input;
    input.CompanyId = c.CompanyId();
    input.WarehouseId = c.WarehouseId();
    input.TaskId = view.Task.Id;
    // A missing line id stays 0 and a missing location stays empty; both are left to the service
    // to judge. Only the product code is required here.
    input.LineId = JsonInt(c.Body(), "pozycja", 0);
    input.LocationCode = Trim(c.Param("lokalizacja"));
    input.ProductCode = c.RequireParam("kod", "kod towaru");
    input.Quantity = JsonQty(c.Body(), "ilosc", Currency());
    input.Batch = Trim(JsonStr(c.Body(), "partia", ""));
    input.Expiry = JsonDate(c.Body(), "waznosc");
    input.OperationId = c.OperationId();
    input.UserId = SessionUserId(c);
    input.UserName = c.UserName();
    // Checked before Confirm, so a negative quantity is refused before the service does any work.
    RequireNonNegative(input.Quantity);
    // The guard's read stands for the step's read before it, and the
    // step's read for its answer serves the answer's view as well.
    const TWmsStepResult result = service.Confirm(input, view);
    // Must come before the guard below, so that a refused step answers 400 with the service's
    // message and not an error about the view.
    if (!result.Success) throw EWmsApiError(400, "zadanie", result.Message);
    // Confirm gives no separate `found` flag, so a view with task id 0 counts as not found and
    // answers 404.
    GuardTaskView(c, view, view.Task.Id != 0);
    return StepJsonOf(c, view, result);
  });
}

std::optional<TJson> HandleShortage(TWmsApiContext& context) {
  return RunWithTaskService(context, [](TWmsApiContext& c, TWmsTaskService& service) {
    const TWmsTerminalTask view = RequireOwnTask(c, service, c.ParamInt("zadanie", 0));
    const int lineId = JsonInt(c.Body(), "pozycja", 0);
    // A shortage is reported for one particular line, so the 0 that stands for a missing field is
    // refused here, unlike in HandleStep.
    if (lineId == 0) throw EWmsApiError(400, "dane", "Podaj pozycję zadania.");
    // Shortage runs while the arguments are evaluated, before StepAnswer reads the task, so the
    // answer shows its effect.
    return StepAnswer(c, service, view.Task.Id,
                      service.Shortage(c.CompanyId(), c.WarehouseId(), view.Task.Id, lineId,
                                       c.OperationId(), c.UserName()));
  });
}

// Checks packing by product code and quantity; no task line is named. As with shortage, the task
// is read again only after Pack has succeeded.
std::optional<TJson> HandlePack(TWmsApiContext& context) {
  return RunWithTaskService(context, [](TWmsApiContext& c, TWmsTaskService& service) {
    const TWmsTerminalTask view = RequireOwnTask(c, service, c.ParamInt("zadanie", 0));
    const std::string code = c.RequireParam("kod", "kod towaru");
    const Currency quantity = RequireNonNegative(JsonQty(c.Body(), "ilosc", Currency()));
    return StepAnswer(c, service, view.Task.Id,
                      service.Pack(c.CompanyId(), c.WarehouseId(), view.Task.Id, code, quantity,
                                   c.OperationId(), c.UserName()));
  });
}

std::optional<TJson> HandlePause(TWmsApiContext& context) {
  return RunWithTaskService(context, [](TWmsApiContext& c, TWmsTaskService& service) {
    // Only the id is kept from this read, because the pause makes the rest of the view out of
    // date.
    const int taskId = RequireOwnTask(c, service, c.ParamInt("zadanie", 0)).Task.Id;
    std::string error;
    if (!service.Pause(c.CompanyId(), c.WarehouseId(), taskId, c.UserName(), error))
      throw EWmsApiError(409, "zadanie", error);
    // RequireTask also accepts a task that has no assigned user after the pause; RequireOwnTask
    // would refuse it.
    const TWmsTerminalTask view = RequireTask(c, service, taskId);
    TJson json = TJson::object();
    json["komunikat"] = Format("Zadanie %s wstrzymane.", WmsTaskNumber(view.Task));
    json["zadanie"] = TaskViewJson(view, SessionUserId(c));
    return json;
  });
}

// The view is read before Finish and supplies the task number and ShowPlanned for the message. The
// task is not read again, so this answer has no "zadanie".
std::optional<TJson> HandleFinish(TWmsApiContext& context) {
  return RunWithTaskService(context, [](TWmsApiContext& c, TWmsTaskService& service) {
    const TWmsTerminalTask view = RequireOwnTask(c, service, c.ParamInt("zadanie", 0));
    TWmsFinishResult result;
    std::string error;
    if (!service.Finish(c.CompanyId(), c.WarehouseId(), view.Task.Id, c.UserName(), result, error))
      throw EWmsApiError(409, "zadanie", error);
    TJson json = TJson::object();
    json["komunikat"] = FinishMessage(view, result);
    json["dokumenty"] = result.DocumentNumbers;
    json["rozlokowanie"] = result.PutAwayTaskNumber;
    json["ostrzezenia"] = result.Warnings;
    return json;
  });
}

}  // namespace

void RegisterTaskRoutes() {
  using A = TWmsApiAuth;
  RegisterModule(kWmsTaskSchemaModule);
  // The handlers filter by the session's company and warehouse, so the routes need waaCompany. The
  // flag after it marks a modifying route; step, shortage and packing pass the operation id that
  // such a route requires on to the service.
  RegisterRoute("GET", "/api/v1/zadania", A::waaCompany, false, HandleTasks);
  RegisterRoute("GET", "/api/v1/zadanie", A::waaCompany, false, HandleTask);
  RegisterRoute("POST", "/api/v1/zadanie/start", A::waaCompany, true, HandleStart);
  RegisterRoute("POST", "/api/v1/zadanie/krok", A::waaCompany, true, HandleStep);
  RegisterRoute("POST", "/api/v1/zadanie/brak", A::waaCompany, true, HandleShortage);
  RegisterRoute("POST", "/api/v1/zadanie/pakowanie", A::waaCompany, true, HandlePack);
  RegisterRoute("POST", "/api/v1/zadanie/wstrzymaj", A::waaCompany, true, HandlePause);
  RegisterRoute("POST", "/api/v1/zadanie/zakoncz", A::waaCompany, true, HandleFinish);
}

}  // namespace trelvik
