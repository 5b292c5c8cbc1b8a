// The pick step of picking, replenishment and collection tasks: the line
// chosen in up to three passes, the location taken from, the batch, the
// quantity, and the move of the task's kind (or, for a picking line without
// destination, the check that the location still holds the goods).

#include "platform/text.h"
#include "stock/money.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

// What the user scanned or typed, as filters for SearchLine. A zero id or a false ByBatch switches
// that filter off, so an empty search accepts the first line with something left.
struct TPickSearch {
  int LocationId = 0;             // scanned, 0 = none
  int ProductId = 0;              // resolved, 0 = none
  bool ByBatch = false;
  std::string Batch;
  TDateTime Expiry;
};

// The first line with something left that the pass accepts.
const TWmsTaskLine* SearchLine(const TWmsTask& task, const TPickSearch& s, int pass) {
  // The last pass ignores location and batch. Without a product it would accept any unfinished
  // line, even though the scanned location matched none.
  if (pass == 3 && s.ProductId == 0) return nullptr;
  for (const TWmsTaskLine& line : task.Lines) {
    if (WmsTaskLineRemaining(line) <= Currency()) continue;
    if (s.ProductId != 0 && line.ProductId != s.ProductId) continue;
    // Passes loosen step by step: the first wants product, location and batch, the second drops
    // the batch, the third drops the location too. Goods found at an unplanned place can thus
    // still be booked on their line.
    if (pass < 3 && s.LocationId != 0 && line.FromLocationId != s.LocationId) continue;
    if (pass == 1 && s.ByBatch && !SameBatch(line.Batch, line.Expiry, s.Batch, s.Expiry))
      continue;
    return &line;
  }
  return nullptr;
}

// Picking falls under the default, as would any kind added later without its own case.
TWmsMoveKind PickMoveKind(TWmsTaskKind kind) {
  switch (kind) {
    case TWmsTaskKind::wtkReplenish:
      return TWmsMoveKind::wmkReplenish;
    case TWmsTaskKind::wtkCollect:
      return TWmsMoveKind::wmkTakeOut;
    default:
      return TWmsMoveKind::wmkPick;
  }
}

}  // namespace

// Picks without a destination create no move, so the stock still includes goods this task has
// already taken. They are subtracted through the task's done executions: with 10 in stock and 4
// picked, 6 are left. Batches are compared only for lines that track them.
Currency TWmsTaskRepository::PickableAtLocation(const TWmsTask& task, const TWmsTaskLine& line,
                                                int locationId, const std::string& batch,
                                                TDateTime expiry) {
  Currency available;
  for (const TWmsStockItem& item :
       FWms->GetStock(task.CompanyId, task.WarehouseId, locationId, line.ProductId)) {
    if (!line.TrackBatches || SameBatch(item.Batch, item.Expiry, batch, expiry))
      available += item.Quantity;
  }
  for (const TWmsTaskExecution& e : task.Executions) {
    if (e.Kind != TWmsExecutionKind::wekDone || e.LocationId != locationId ||
        e.ProductId != line.ProductId)
      continue;
    if (!line.TrackBatches || SameBatch(e.Batch, e.Expiry, batch, expiry))
      available -= e.Quantity;
  }
  return available;
}

// Settles the line, location, batch and quantity first and throws before anything is written if
// one of them does not fit. The move, when there is one, comes before the execution because the
// execution stores its id.
TWmsTaskRepository::TStepOutcome TWmsTaskRepository::ConfirmPickStep(
    const TWmsTask& task, const TWmsStepInput& input) {
  TPickSearch search;
  const std::string locationCode = Trim(input.LocationCode);
  TWmsLocation scanned;
  if (!locationCode.empty()) {
    if (!FindStepLocation(task.CompanyId, task.WarehouseId, locationCode, scanned))
      throw EWmsError(Format("Nie znaleziono lokalizacji %s w tym magazynie.", locationCode));
    search.LocationId = scanned.Id;
  }
  TProduct product;
  Currency factor(1);
  if (!Trim(input.ProductCode).empty() || input.ProductId != 0) {
    if (!ResolveStepProduct(task.CompanyId, task.WarehouseId, input.ProductCode,
                            input.ProductId, input.UnitName, TStockParty(), product, factor))
      throw EWmsError(Format("Nie znaleziono towaru o kodzie %s.", input.ProductCode));
    search.ProductId = product.Id;
  }
  // Either value alone is enough to search by batch; text of spaces only does not count as a
  // batch.
  search.ByBatch = !Trim(input.Batch).empty() || NormalizeExpiry(input.Expiry).Value() != 0;
  search.Batch = input.Batch;
  search.Expiry = input.Expiry;

  const TWmsTaskLine* line = nullptr;
  // A line named by id wins over the search and is taken without its filters, so the checks on
  // remaining quantity and product below are needed for it. An id not found in the task falls back
  // to the three passes.
  if (input.LineId != 0) {
    for (const TWmsTaskLine& candidate : task.Lines) {
      if (candidate.Id == input.LineId) line = &candidate;
    }
  }
  if (!line) {
    for (int pass = 1; pass <= 3 && !line; ++pass) line = SearchLine(task, search, pass);
  }
  if (!line) throw EWmsError("Brak pozycji do wykonania dla tego towaru i lokalizacji.");
  const Currency remaining = WmsTaskLineRemaining(*line);
  if (remaining <= Currency()) throw EWmsError(Format("Pozycja %d jest wykonana.", line->Position));
  if (search.ProductId != 0 && search.ProductId != line->ProductId) {
    throw EWmsError(Format("Zeskanowany towar to %s, a pozycja dotyczy %s.",
                           ProductText(product), line->ProductName));
  }
  // The scanned location overrides the planned one, since the goods leave the place where the user
  // stands.
  const int from = search.LocationId != 0 ? search.LocationId : line->FromLocationId;
  if (from == 0) throw EWmsError("Zeskanuj lokalizację, z której pobierasz towar.");
  const TWmsSettings settings = FWms->GetSettings(task.CompanyId, task.WarehouseId);
  // The scan is demanded only of steps that carry an operation id; a step without one may use the
  // line's planned location.
  if (settings.RequireLocationScan && search.LocationId == 0 && !Trim(input.OperationId).empty())
    throw EWmsError("Potwierdź lokalizację skanem jej etykiety.");

  std::string batch = line->Batch;
  TDateTime expiry = line->Expiry;
  // The batch given in the step replaces the planned one only where the line tracks batches;
  // otherwise it is ignored.
  if (line->TrackBatches && search.ByBatch) {
    batch = input.Batch;
    expiry = input.Expiry;
  }
  // No quantity means all that is left. A given one is converted to base units first, because
  // `remaining` is in base units and the comparison below needs both alike.
  const Currency quantity =
      input.Quantity > Currency() ? BaseQuantity(input.Quantity, factor) : remaining;
  if (quantity > remaining) {
    throw EWmsError(Format("W pozycji pozostało %s %s - zeskanowano więcej.",
                           FormatWmsQuantity(remaining), line->BaseUnit));
  }

  int moveId = 0;
  // Only a picking line without a destination goes without a move; its goods are merely checked
  // and recorded as taken.
  const bool moves = task.Kind != TWmsTaskKind::wtkPicking || line->ToLocationId != 0;
  if (moves) {
    // Collected goods leave the locations altogether, so the move has no destination. It carries
    // the document's id, as it is that document's issue it covers.
    const int to = task.Kind == TWmsTaskKind::wtkCollect ? 0 : line->ToLocationId;
    TWmsMove move = MakeWmsMove(task.CompanyId, task.WarehouseId, PickMoveKind(task.Kind), from,
                                to, line->ProductId, quantity, batch, expiry);
    move.TaskId = task.Id;
    if (task.Kind == TWmsTaskKind::wtkCollect) move.DocumentId = task.SourceId;
    // A scanned product is the line's (checked above) and was read whole.
    if (search.ProductId != 0)
      FWms->AddMove(move, input.UserName, product);
    else
      FWms->AddMove(move, input.UserName);
    moveId = move.Id;
  } else {
    const Currency available = PickableAtLocation(task, *line, from, batch, expiry);
    if (available < quantity) {
      throw EWmsError(Format("W lokalizacji jest %s %s towaru %s - za mało na %s.",
                             FormatWmsQuantity(available), line->BaseUnit, line->ProductName,
                             FormatWmsQuantity(quantity)));
    }
  }
  TWmsTaskExecution execution;
  execution.TaskId = task.Id;
  execution.LineId = line->Id;
  execution.ProductId = line->ProductId;
  execution.Quantity = quantity;
  execution.Batch = batch;
  execution.Expiry = expiry;
  execution.LocationId = from;
  execution.OperationId = input.OperationId;
  execution.UserName = input.UserName;
  execution.MoveId = moveId;
  InsertTaskExecution(execution);
  // A line is closed only when the step takes everything left. With 6 remaining, a step of 6
  // closes it, while a step of 5 leaves it open with 1.
  if (quantity >= remaining) SetTaskLineState(line->Id, TWmsTaskLineState::wlsDone);
  return {line->Id, quantity,
          Format("Pobrano %s %s: %s.", FormatWmsQuantity(quantity), line->BaseUnit,
                 line->ProductName)};
}

}  // namespace trelvik
