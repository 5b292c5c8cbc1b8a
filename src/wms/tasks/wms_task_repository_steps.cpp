// Recording terminal steps: the duplicate answer, the dispatch by task
// kind under the document lock, the task's start, the step's answer, and
// the receipt and put-away steps (the pick step has a file of its own).

#include <algorithm>
#include <utility>

#include "platform/text.h"
#include "stock/money.h"
#include "stock/stock_batch.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

// Returns a pointer into the task's own lines, valid only while that task lives and its line list
// is unchanged. Zero and an unknown id both give null, and the receipt and put-away steps then
// look for a line by product.
const TWmsTaskLine* LineById(const TWmsTask& task, int lineId) {
  if (lineId == 0) return nullptr;
  for (const TWmsTaskLine& line : task.Lines) {
    if (line.Id == lineId) return &line;
  }
  return nullptr;
}

bool Starts(TWmsTaskState state) {
  return state == TWmsTaskState::wtsNew || state == TWmsTaskState::wtsAssigned ||
         state == TWmsTaskState::wtsPaused;
}

}  // namespace

// For callers that need only the answer, such as ReportShortage and ConfirmPacking. The task read
// on the way is dropped.
bool TWmsTaskRepository::DuplicateAnswer(const std::string& operationId,
                                         TWmsStepResult& result) {
  TWmsTask read;
  return DuplicateAnswer(operationId, result, read);
}

bool TWmsTaskRepository::DuplicateAnswer(const std::string& operationId, TWmsStepResult& result,
                                         TWmsTask& read) {
  TWmsTaskExecution stored;
  // When nothing is stored under the id, neither result nor read is touched, so the caller goes on
  // with them as they were.
  if (!FindExecutionByOperation(operationId, stored)) return false;
  // The task read here is the one the answer is built from: no second read.
  read = GetTask(stored.TaskId);
  // Line and quantity come from the stored execution, but the remaining quantity and completeness
  // reflect the task as it is now. A late repeat can therefore show less remaining than the first
  // answer did.
  result = StepResultOf(read, stored.LineId, stored.Quantity, "Operacja była już zapisana.");
  result.Duplicate = true;
  return true;
}

TWmsStepResult TWmsTaskRepository::BuildStepResult(const TWmsTask& task, int lineId,
                                                   Currency quantity,
                                                   const std::string& message) {
  // Only the id of the given task is used. The caller's copy was read before the step was written,
  // so the task is read again to include it.
  return StepResultOf(GetTask(task.Id), lineId, quantity, message);
}

TWmsStepResult TWmsTaskRepository::StepResultOf(const TWmsTask& read, int lineId,
                                                Currency quantity, const std::string& message) {
  TWmsStepResult result;
  result.Success = true;
  result.Message = message;
  result.LineId = lineId;
  result.Quantity = quantity;
  if (const TWmsTaskLine* line = LineById(read, lineId))
    result.Remaining = WmsTaskLineRemaining(*line);
  // A receipt is not reported complete even with no open lines: products outside its document can
  // still be added to it, as ConfirmReceiptStep does.
  result.TaskComplete =
      read.Kind != TWmsTaskKind::wtkReceipt && WmsTaskOpenLineCount(read.Lines) == 0;
  return result;
}

TWmsStepResult TWmsTaskRepository::Confirm(const TWmsStepInput& input) {
  TWmsTask answered;
  return ConfirmStep(input, nullptr, answered);
}

TWmsStepResult TWmsTaskRepository::Confirm(const TWmsStepInput& input, TWmsTask& task) {
  // A task that is blank or belongs to another id is not used as input. ConfirmStep then reads the
  // right one itself, and the argument serves only for the result.
  if (task.Id == 0 || task.Id != input.TaskId) return ConfirmStep(input, nullptr, task);
  // The known task is moved out because the same argument receives the answer. Passing it as both
  // would let the output overwrite the input. When the step throws, the caller's task stays
  // moved-from and its contents can't be relied on.
  const TWmsTask known = std::move(task);
  return ConfirmStep(input, &known, task);
}

// Order matters here: a quick duplicate check without the lock, then lock, second check, task
// check, the step itself and the start of the task in one transaction. The answer is built after
// the transaction from a fresh read.
TWmsStepResult TWmsTaskRepository::ConfirmStep(const TWmsStepInput& input, const TWmsTask* known,
                                               TWmsTask& answered) {
  TWmsStepResult result;
  if (DuplicateAnswer(input.OperationId, result, answered)) return result;
  TWmsTask read;
  // Without a known task the reference is bound to the still empty read, which is filled later
  // inside the transaction. Nothing may use the task before that point.
  const TWmsTask& task = known ? *known : read;
  // The step is copied because CompleteStepFromCode works on a modifiable one, while the caller's
  // input is const.
  TWmsStepInput step = input;
  TStepOutcome outcome;
  bool duplicate = false;
  InTransaction([&] {
    LockTaskDocuments();
    // Another connection may have recorded the same operation while this
    // one waited for the lock; the unique index would refuse it anyway.
    TWmsTaskExecution stored;
    if (FindExecutionByOperation(step.OperationId, stored)) {
      duplicate = true;
      return;
    }
    // The task is read (or, read by the caller in this transaction, checked)
    // in the transaction that records the step.
    if (known)
      RequireOpenTaskOf(task, input.CompanyId, input.WarehouseId);
    else
      read = GetOpenTaskOf(input.CompanyId, input.WarehouseId, input.TaskId);
    RequireWmsEnabled(task.CompanyId, task.WarehouseId);
    // The step's code is resolved once from here on; the kept resolution
    // goes when the step ends, thrown or not.
    struct TStepScope {
      // Declared before FInStep is set, so its destructor resets the flag and the kept scan on
      // each way out. A scan left behind could be applied to the next step.
      TWmsTaskRepository& Repository;
      ~TStepScope() {
        Repository.FInStep = false;
        Repository.FStepScan.reset();
      }
    } scope{*this};
    FInStep = true;
    CompleteStepFromCode(task, step);
    switch (task.Kind) {
      case TWmsTaskKind::wtkReceipt:
        outcome = ConfirmReceiptStep(task, step);
        break;
      case TWmsTaskKind::wtkPutAway:
        outcome = ConfirmPutAwayStep(task, step);
        break;
      case TWmsTaskKind::wtkPicking:
      case TWmsTaskKind::wtkReplenish:
      case TWmsTaskKind::wtkCollect:
        outcome = ConfirmPickStep(task, step);
        break;
    }
    // The state is the one read before the step, so only the first step of a new, assigned or
    // paused task writes it. Coming after the step, a refused one does not start the task.
    if (Starts(task.State))
      SetTaskState(task.Id, step.UserName, TWmsTaskState::wtsInProgress, true);
  });
  // The lambda only notes the duplicate and leaves. The answer is built here, once the transaction
  // has ended, from the stored execution.
  if (duplicate && DuplicateAnswer(step.OperationId, result, answered)) return result;
  answered = GetTask(input.TaskId);
  return StepResultOf(answered, outcome.LineId, outcome.Quantity, outcome.Message);
}

TWmsTaskRepository::TStepOutcome TWmsTaskRepository::ConfirmReceiptStep(
    const TWmsTask& task, const TWmsStepInput& input) {
  // Finds the product, then its line, and records the goods at the receiving location. No stock
  // move is made here, and a line is not marked done however much arrives.
  const TWmsTaskLine* line = LineById(task, input.LineId);
  int productId = input.ProductId;
  // When a line was chosen without a product, the product of the line is taken, so confirming
  // needs no scan.
  if (productId == 0 && line) productId = line->ProductId;
  TProduct product;
  Currency factor;
  if (!ResolveStepProduct(task.CompanyId, task.WarehouseId, input.ProductCode, productId,
                          input.UnitName, TaskSupplier(task), product, factor))
    throw EWmsError(Format("Nie znaleziono towaru o kodzie %s.", input.ProductCode));
  if (product.Kind != TProductKind::pkGoods) {
    throw EWmsError(
        Format("%s nie jest towarem - przyjmuje się tylko towary.", ProductText(product)));
  }
  if (line && line->ProductId != product.Id) {
    throw EWmsError(Format("Kod %s to %s, a pozycja dotyczy %s.", input.ProductCode,
                           ProductText(product), line->ProductName));
  }
  // The finish writes the batch onto the receipt document: what that would
  // refuse is refused now, before the operator records more on top of it.
  if (product.TrackBatches) {
    const std::string batchError = ValidateBatch(input.Batch, input.Expiry);
    if (!batchError.empty()) throw EWmsError(batchError);
  }
  if (!line) {
    // The first line of the product is taken even if nothing remains on it, unlike in put-away.
    // Goods above the plan are thus added to that line and do not open a new one.
    for (const TWmsTaskLine& candidate : task.Lines) {
      if (candidate.ProductId == product.Id) {
        line = &candidate;
        break;
      }
    }
  }
  Currency quantity = BaseQuantity(input.Quantity, factor);
  // No quantity means the rest of the line: with 8 remaining, 8 are received. Without a line, or
  // with nothing remaining, the quantity stays at zero and the next check refuses it, as it does a
  // negative one.
  if (input.Quantity.IsZero() && line) quantity = WmsTaskLineRemaining(*line);
  if (quantity <= Currency()) throw EWmsError("Podaj ilość przyjmowanego towaru.");

  int lineId = line ? line->Id : 0;
  // A product outside the document gets a line of its own, numbered after the existing ones and
  // priced at the purchase price. The execution needs its id, so the line is inserted first.
  if (!line) {
    TWmsTaskLine extra;
    extra.ProductId = product.Id;
    extra.Price = product.PurchasePrice;
    extra.Note = "Towar spoza dokumentu";
    lineId = InsertTaskLine(task.Id, static_cast<int>(task.Lines.size()) + 1, extra);
  }
  const TWmsSettings settings = FWms->GetSettings(task.CompanyId, task.WarehouseId);
  TWmsTaskExecution execution;
  execution.TaskId = task.Id;
  execution.LineId = lineId;
  execution.ProductId = product.Id;
  execution.Quantity = quantity;
  // A batch sent for a product that does not track batches is dropped and not stored.
  if (product.TrackBatches) {
    execution.Batch = input.Batch;
    execution.Expiry = input.Expiry;
  }
  execution.LocationId = settings.ReceivingLocationId;
  execution.OperationId = input.OperationId;
  execution.UserName = input.UserName;
  InsertTaskExecution(execution);
  return {lineId, quantity,
          Format("Przyjęto %s %s: %s.", FormatWmsQuantity(quantity), product.UnitName,
                 ProductText(product))};
}

TWmsTaskRepository::TStepOutcome TWmsTaskRepository::ConfirmPutAwayStep(
    const TWmsTask& task, const TWmsStepInput& input) {
  const TWmsTaskLine* line = LineById(task, input.LineId);
  TProduct product;
  Currency factor(1);
  // A code of blanks does not count as a scan. Without a product the step must name its line, and
  // the factor stays 1, so a typed quantity is in base units.
  const bool named = !Trim(input.ProductCode).empty() || input.ProductId != 0;
  if (named) {
    if (!ResolveStepProduct(task.CompanyId, task.WarehouseId, input.ProductCode,
                            input.ProductId, input.UnitName, TStockParty(), product, factor))
      throw EWmsError(Format("Nie znaleziono towaru o kodzie %s.", input.ProductCode));
    if (!line) {
      const bool byBatch = !Trim(input.Batch).empty();
      for (const TWmsTaskLine& candidate : task.Lines) {
        if (candidate.ProductId != product.Id) continue;
        // Finished lines are passed over. If a product is split into a line with 0 remaining and
        // one with 5, the scan picks the second.
        if (WmsTaskLineRemaining(candidate) <= Currency()) continue;
        // The batch decides only when one was given. Otherwise the first open line of the product
        // is taken, whatever its batch.
        if (byBatch &&
            !SameBatch(candidate.Batch, candidate.Expiry, input.Batch, input.Expiry))
          continue;
        line = &candidate;
        break;
      }
    }
  }
  if (!line) throw EWmsError("Wybierz pozycję do rozlokowania (zeskanuj towar).");
  if (named && product.Id != line->ProductId) {
    throw EWmsError(Format("Zeskanowany towar to %s, a pozycja dotyczy %s.",
                           ProductText(product), line->ProductName));
  }
  // The planned destination applies unless the operator scanned another location, which then
  // replaces it for this step only. The line itself keeps its plan.
  int destination = line->ToLocationId;
  const std::string locationCode = Trim(input.LocationCode);
  if (!locationCode.empty()) {
    TWmsLocation location;
    if (!FindStepLocation(task.CompanyId, task.WarehouseId, locationCode, location))
      throw EWmsError(Format("Nie znaleziono lokalizacji %s w tym magazynie.", locationCode));
    destination = location.Id;
  }
  if (destination == 0) throw EWmsError("Zeskanuj lokalizację docelową.");
  const Currency remaining = WmsTaskLineRemaining(*line);
  const Currency quantity =
      input.Quantity > Currency() ? BaseQuantity(input.Quantity, factor) : remaining;
  // Unlike a receipt, put-away can't exceed the line: with 8 remaining, 10 is refused, while no
  // quantity moves all 8.
  if (quantity <= Currency() || quantity > remaining) {
    throw EWmsError(Format("Do rozlokowania w pozycji pozostało %s %s.",
                           FormatWmsQuantity(remaining), line->BaseUnit));
  }
  // A line with a source location moves goods between two locations. Without one they enter the
  // locations for the first time, and only then is the source document attached to the move.
  const bool transfer = line->FromLocationId != 0;
  TWmsMove move = MakeWmsMove(task.CompanyId, task.WarehouseId,
                              transfer ? TWmsMoveKind::wmkTransfer : TWmsMoveKind::wmkPutAway,
                              line->FromLocationId, destination, line->ProductId, quantity,
                              line->Batch, line->Expiry);
  move.TaskId = task.Id;
  if (!transfer && task.Source == TWmsTaskSource::wtoDocument) move.DocumentId = task.SourceId;
  // A named product is the line's (checked above) and was read whole.
  if (named)
    FWms->AddMove(move, input.UserName, product);
  else
    FWms->AddMove(move, input.UserName);

  TWmsTaskExecution execution;
  execution.TaskId = task.Id;
  execution.LineId = line->Id;
  execution.ProductId = line->ProductId;
  execution.Quantity = quantity;
  execution.Batch = line->Batch;
  execution.Expiry = line->Expiry;
  execution.LocationId = destination;
  execution.OperationId = input.OperationId;
  execution.UserName = input.UserName;
  // The execution points to its stock move, so the move has to be added first to have an id.
  execution.MoveId = move.Id;
  InsertTaskExecution(execution);
  // More than the remaining quantity was refused above, so this is true only when the line is
  // exactly used up. A partial put-away leaves it open for the next step.
  if (quantity >= remaining) SetTaskLineState(line->Id, TWmsTaskLineState::wlsDone);
  TWmsLocation target;
  // The location is read again only for its code in the message. If it can't be found, the code
  // stays empty and the recorded step still stands.
  const std::string code = FWms->FindLocation(destination, target) ? target.Code : std::string();
  return {line->Id, quantity,
          Format("Rozlokowano %s %s: %s do %s.", FormatWmsQuantity(quantity), line->BaseUnit,
                 line->ProductName, code)};
}

}  // namespace trelvik
