/*
 * Prepares warehouse MA for tests of task steps and finishing, and records work as rows without
 * running the steps themselves. Book stock comes from receipt documents, located stock from moves
 * tied to such a receipt, and a pick from a move plus an execution. The usual order is stock, then
 * order, then task, then picks, because each later builder takes ids the earlier ones return.
 * Located and Footprint read the outcome back.
 */
#include "task_work_fixture.h"

#include "platform/db/query.h"

namespace trelvik::testing {

// The pick orders put RCV (0) before P1 (1) and P2 (2), and SHIP (9) last. Configure(0, 0) then
// enables WMS with no receiving or shipping location.
void TaskWork::SetUp() {
  TaskDb::SetUp();
  p1_ = AddLocation("P1", warehouseA_, 1);
  p2_ = AddLocation("P2", warehouseA_, 2);
  ship_ = AddLocation("SHIP", warehouseA_, 9);
  rcv_ = AddLocation("RCV", warehouseA_, 0);
  Configure(0, 0);
}

// The current settings are read first so that fields not named here keep their values. The two
// flags default to false, so a second call that omits them switches them off again.
void TaskWork::Configure(int receiving, int shipping, bool packing, bool requireScan) {
  TWmsSettings s = Wms().GetSettings(1, warehouseA_);
  s.Enabled = true;
  s.ReceivingLocationId = receiving;
  s.ShippingLocationId = shipping;
  s.PackingCheck = packing;
  s.RequireLocationScan = requireScan;
  Wms().SaveSettings(s, "Jan Kowalski");
}

int TaskWork::ReceiveBook(int productId, const char* quantity, const std::string& batch,
                          TDateTime expiry) {
  TStockDocument pw = NewStockDocument(1, TStockDocumentKind::sdkReceipt, TaskNow());
  pw.WarehouseId = warehouseA_;
  Products().SaveDocument(pw, "Jan");
  TStockLine line = MakeStockLine(productId, Qty(quantity), Qty("2"), TStockLineRole::slrItem);
  Products().SaveLine(pw.CompanyId, pw.Id, line, "Jan");
  // SetLineBatch needs the id of a saved line, so it follows SaveLine; without batch and expiry
  // the line is left as saved.
  if (!batch.empty() || expiry.Value() != 0)
    Products().SetLineBatch(1, line.Id, batch, expiry, 0, "Jan");
  return pw.Id;
}

void TaskWork::Stock(int productId, int location, const char* quantity, const std::string& batch,
                     TDateTime expiry) {
  const int document = ReceiveBook(productId, quantity, batch, expiry);
  // Source 0 means the goods come from no location. The receipt raises the book stock and this
  // move places the same quantity, so for "5" both grow by 5; use ReceiveBook alone for stock that
  // is booked but not located.
  TWmsMove move = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkPutAway, 0, location, productId,
                              Qty(quantity), batch, expiry);
  move.DocumentId = document;
  Wms().AddMove(move, "Jan");
}

int TaskWork::CustomerOrder(int productId, const char* quantity) {
  TStockOrder order = NewStockOrder(1, TStockOrderKind::sokCustomer, TaskNow());
  order.Party = TStockParty::Make(0, "Klient", "");
  order.Lines.push_back(MakeStockOrderLine(productId, Qty(quantity), Qty("5"), "", Currency(1)));
  Tasks().Orders().SaveOrder(order, "Jan");
  return order.Id;
}

// Each tuple becomes one line in the order given, which is the index RecordPick takes. A `to` of 0
// gives lines without a destination.
TWmsTask TaskWork::PickingTask(const std::vector<int>& orders, int to,
                               const std::vector<std::tuple<int, int, const char*>>& lines) {
  TWmsTask task = Draft(TWmsTaskKind::wtkPicking, warehouseA_);
  task.Source = TWmsTaskSource::wtoCustomerOrders;
  task.OrderIds = orders;
  for (const auto& [product, from, planned] : lines) {
    TWmsTaskLine line = PlanLine(product, planned);
    line.FromLocationId = from;
    line.ToLocationId = to;
    task.Lines.push_back(line);
  }
  return Insert(task);
}

// The task must be one returned by Insert and lineIndex must lie within its lines. The quantity is
// not compared with the planned one, so short and excess picks can both be recorded.
void TaskWork::RecordPick(const TWmsTask& task, int lineIndex, const char* quantity, int from,
                          const std::string& batch, TDateTime expiry) {
  const TWmsTaskLine& line = task.Lines[lineIndex];
  TWmsTaskExecution e;
  e.TaskId = task.Id;
  e.LineId = line.Id;
  e.ProductId = line.ProductId;
  e.Quantity = Qty(quantity);
  e.Batch = batch;
  e.Expiry = expiry;
  e.LocationId = from;
  e.UserName = "Jan";
  // The move is saved before the execution because the execution stores its id. Without a
  // destination there is no move, and the execution alone records the pick.
  if (line.ToLocationId != 0) {
    TWmsMove move = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkPick, from, line.ToLocationId,
                                line.ProductId, Qty(quantity), batch, expiry);
    move.TaskId = task.Id;
    Wms().AddMove(move, "Jan");
    e.MoveId = move.Id;
  }
  Tasks().InsertTaskExecution(e);
}

// A packed quantity belongs to the task and product, so no line or location is set.
void TaskWork::RecordPacked(const TWmsTask& task, int productId, const char* quantity) {
  TWmsTaskExecution e;
  e.TaskId = task.Id;
  e.Kind = TWmsExecutionKind::wekPacked;
  e.ProductId = productId;
  e.Quantity = Qty(quantity);
  Tasks().InsertTaskExecution(e);
}

// Sums every stock item of the product at the location, whatever its batch; with no items the
// result is zero.
Currency TaskWork::Located(int location, int productId) {
  Currency sum;
  for (const TWmsStockItem& item : Wms().GetStock(1, warehouseA_, location, productId))
    sum += item.Quantity;
  return sum;
}

std::string TaskWork::Footprint() {
  std::string text;
  for (const char* table : {"wms_zadanie", "wms_zadanie_pozycja", "wms_zadanie_wykonanie",
                            "wms_ruch", "magazyn_dokument", "magazyn_pozycja",
                            "zamowienie_realizacja"}) {
    text += std::string(table) + "=" + std::to_string(Count(table)) + " ";
  }
  // Row counts miss updates, so state and version are added in: a task with state 1 and version 3
  // contributes 13, and a new version alone changes the text.
  text += "stan=" + std::to_string(Scalar("SELECT SUM(stan * 10 + wersja) FROM wms_zadanie"));
  // The inner COALESCE covers orders with no document linked, the outer one a table without rows.
  text += " dok=" +
          std::to_string(Scalar("SELECT COALESCE(SUM(COALESCE(id_magazyn_dokument, 0)), 0) FROM "
                                "wms_zadanie_zamowienie"));
  return text;
}

}  // namespace trelvik::testing
