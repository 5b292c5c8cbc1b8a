// Beside the steps: reporting a shortage at a pick line (closed short, the
// rest re-allocated from other locations as new lines) and confirming
// packed goods of a picking task (never more than picked). Both answer a
// stored operation id from its execution and take no document lock.

#include "platform/text.h"
#include "stock/money.h"
#include "wms/tasks/wms_allocator.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

// Closes the pick line, records what was missing as an execution and adds lines for the same
// product from other locations, all in one transaction. If anything in it throws, the line is not
// left closed without its replacements.
TWmsStepResult TWmsTaskRepository::ReportShortage(int companyId, int warehouseId, int taskId,
                                                  int lineId, const std::string& operationId,
                                                  const std::string& user) {
  TWmsStepResult result;
  // A repeated request ends here. Without this check a resent shortage would meet a line already
  // closed and could allocate the missing goods a second time.
  if (DuplicateAnswer(operationId, result)) return result;
  TWmsTask task;
  TWmsTaskLine line;
  int added = 0;
  Currency shortage;
  // The task is read and checked in the transaction that writes the
  // shortage.
  InTransaction([&] {
    task = GetOpenTaskOf(companyId, warehouseId, taskId);
    if (task.Kind != TWmsTaskKind::wtkPicking && task.Kind != TWmsTaskKind::wtkReplenish &&
        task.Kind != TWmsTaskKind::wtkCollect)
      throw EWmsError("Brak zgłasza się w zbiórce (kompletacja, do zebrania, uzupełnienie).");
    const int index = IndexOfWmsTaskLine(task.Lines, lineId);
    if (index < 0) throw EWmsError("Nie znaleziono pozycji zadania.");
    line = task.Lines[index];
    // What is missing is the whole rest of the line, the operator enters no quantity. If 6 of 10
    // pieces are still to be picked, 6 are reported missing, and the 4 already picked stay
    // recorded.
    const Currency missing = WmsTaskLineRemaining(line);
    if (missing <= Currency()) throw EWmsError(Format("Pozycja %d jest wykonana.", line.Position));
    SetTaskLineState(line.Id, TWmsTaskLineState::wlsShort);
    TWmsTaskExecution execution;
    execution.TaskId = task.Id;
    execution.LineId = line.Id;
    // The separate kind keeps the missing quantity apart from picked goods: ConfirmPacking adds up
    // wekDone for what was picked. The operation id stored with this row is what lets
    // DuplicateAnswer recognise a repeat.
    execution.Kind = TWmsExecutionKind::wekShortage;
    execution.ProductId = line.ProductId;
    execution.Quantity = missing;
    execution.Batch = line.Batch;
    execution.Expiry = line.Expiry;
    execution.LocationId = line.FromLocationId;
    execution.OperationId = operationId;
    execution.UserName = user;
    InsertTaskExecution(execution);
    TProduct product;
    const bool batches = Products().FindProductRow(line.ProductId, product) && product.TrackBatches;
    // The location of the short line is passed as excluded, otherwise the allocation could send
    // the operator back to the place just found empty.
    const std::vector<TWmsPickCandidate> candidates =
        PickCandidates(task.CompanyId, task.WarehouseId, line.ProductId, {line.FromLocationId});
    // The allocator returns what other locations can give and puts the uncovered rest into
    // shortage. With 6 missing and 4 found elsewhere, one new line of 4 is added and the answer
    // names 2 as lacking.
    const std::vector<TWmsAllocation> allocations =
        TWmsAllocator::Allocate(candidates, missing, batches, shortage);
    // New lines are numbered after the existing ones: a task with three lines gets 4, then 5.
    int position = static_cast<int>(task.Lines.size());
    for (const TWmsAllocation& allocation : allocations) {
      TWmsTaskLine extra;
      extra.ProductId = line.ProductId;
      extra.Planned = allocation.Quantity;
      extra.FromLocationId = allocation.LocationId;
      // The replacement keeps the destination and the order of the original line, so goods from
      // another place still reach the same target. Batch and expiry come from the allocation, as
      // they may differ there.
      extra.ToLocationId = line.ToLocationId;
      extra.Batch = allocation.Batch;
      extra.Expiry = allocation.Expiry;
      extra.OrderId = line.OrderId;
      extra.Note = Format("Zamiast lokalizacji %s (brak)", line.FromCode);
      InsertTaskLine(task.Id, ++position, extra);
      ++added;
    }
    // Reporting a shortage counts as work on the task, so a new, assigned or paused one is
    // started. A task in progress is not written again.
    if (task.State == TWmsTaskState::wtsNew || task.State == TWmsTaskState::wtsAssigned ||
        task.State == TWmsTaskState::wtsPaused)
      SetTaskState(task.Id, user, TWmsTaskState::wtsInProgress, true);
  });
  const std::string message =
      added == 0
          ? Format("Brak w lokalizacji %s - towaru nie ma w innych lokalizacjach (realizacja "
                   "częściowa).",
                   line.FromCode)
          : Format("Brak w lokalizacji %s - nowe pozycje zbiórki z innych lokalizacji: %d.",
                   line.FromCode, added);
  // The quantity is zero because nothing was picked. The task is read again after the commit, so
  // the answer already sees the closed line and the added ones.
  result = BuildStepResult(task, line.Id, Currency(), message);
  if (shortage > Currency())
    result.Message += Format(" Brakuje %s %s.", FormatWmsQuantity(shortage), line.BaseUnit);
  return result;
}

// Checks packing per product over the whole task, not per line, and records it as an execution. No
// stock move is made here.
TWmsStepResult TWmsTaskRepository::ConfirmPacking(int companyId, int warehouseId, int taskId,
                                                  const std::string& productCode, int productId,
                                                  Currency quantity, const std::string& unitName,
                                                  const std::string& operationId,
                                                  const std::string& user) {
  TWmsStepResult result;
  if (DuplicateAnswer(operationId, result)) return result;
  TWmsTask task;
  TProduct product;
  Currency packing, picked, packed;
  // The task is read and checked in the transaction that records the
  // packing.
  InTransaction([&] {
    task = GetOpenTaskOf(companyId, warehouseId, taskId);
    if (task.Kind != TWmsTaskKind::wtkPicking)
      throw EWmsError("Kontrola pakowania dotyczy kompletacji.");
    Currency factor(1);
    if (!ResolveStepProduct(task.CompanyId, task.WarehouseId, productCode, productId, unitName,
                            TStockParty(), product, factor))
      throw EWmsError(Format("Nie znaleziono towaru o kodzie %s.", productCode));
    // A quantity of zero or less stands for one of the given unit, so a plain scan packs one. The
    // result is in base units, like the sums it is compared with.
    packing = BaseQuantity(quantity > Currency() ? quantity : Currency(1), factor);
    picked = WmsExecutedQuantity(task.Executions, TWmsExecutionKind::wekDone, 0, product.Id);
    packed = WmsExecutedQuantity(task.Executions, TWmsExecutionKind::wekPacked, 0, product.Id);
    if (picked.IsZero())
      throw EWmsError(Format("Towaru %s nie zebrano w tym zadaniu.", ProductText(product)));
    // Packing up to the picked amount is allowed. With 10 picked and 7 packed, 3 more pass and 4
    // are refused. Reading the sums in the writing transaction ties the check to the row it
    // permits.
    if (picked < packed + packing) {
      throw EWmsError(Format("Zebrano %s %s towaru %s, spakowano już %s - za dużo.",
                             FormatWmsQuantity(picked), product.UnitName, ProductText(product),
                             FormatWmsQuantity(packed)));
    }
    const TWmsSettings settings = FWms->GetSettings(task.CompanyId, task.WarehouseId);
    TWmsTaskExecution execution;
    execution.TaskId = task.Id;
    execution.Kind = TWmsExecutionKind::wekPacked;
    execution.ProductId = product.Id;
    execution.Quantity = packing;
    execution.LocationId = settings.ShippingLocationId;
    execution.OperationId = operationId;
    execution.UserName = user;
    InsertTaskExecution(execution);
  });
  // The packed sum was read before this execution was inserted, so the new quantity is added for
  // the total. Line id 0 means the answer carries no remaining quantity of a line.
  return BuildStepResult(task, 0, packing,
                         Format("Spakowano %s %s: %s (razem %s z %s).",
                                FormatWmsQuantity(packing), product.UnitName,
                                ProductText(product), FormatWmsQuantity(packed + packing),
                                FormatWmsQuantity(picked)));
}

}  // namespace trelvik
