/*
 * Prepares the database, session and server that the task API tests start from, and gives them
 * helpers that write stock, orders and settings straight through the repositories instead of over
 * HTTP. SetUp lets the base fixture go first, then adds its own rows, logs in and starts the
 * server last, so requests meet finished data. The task repository works on top of the WMS
 * repository, which must exist before it.
 */
#include "task_api_fixture.h"

#include "platform/db/query.h"
#include "server/api/wms_task_terminal_api.h"
#include "stock/order_repository.h"
#include "wms/tasks/wms_task_schema.h"

namespace trelvik::testing {

TaskApi::TaskApi() {
  codes_ = true;
  operationPrefix_ = "zad-op-";
}

void TaskApi::RegisterFeature() {
  RegisterWmsTasks();
  RegisterTaskRoutes();
}

void TaskApi::OpenFeature() {
  tasks_ = std::make_unique<TWmsTaskRepository>(wms_.get());
  tasks_->CreateSchema();
}

void TaskApi::SetUp() {
  ApiFixture::SetUp();
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (2, 'ewa', 'Ewa Nowak', 'x', 1)");
  Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) "
       "VALUES (2, 'WMS_TERMINAL', 1)");
  EnableWms(warehouseA_);
  p1_ = AddLocation("P1", warehouseA_);
  p2_ = AddLocation("P2", warehouseA_);
  ship_ = AddLocation("SHIP", warehouseA_);
  rcv_ = AddLocation("RCV", warehouseA_);
  token_ = Login(kApiJan, 1, warehouseA_);
  StartHttp();
}

void TaskApi::TearDown() {
  // tasks_ was built from the raw wms_ pointer, so it is released before the base teardown runs.
  tasks_.reset();
  ApiFixture::TearDown();
  RegisterWmsDeliveryCheck();
}

int TaskApi::AddProduct(const std::string& code, bool batches) {
  return ApiFixture::AddProduct(code, "", "", batches);
}

int TaskApi::AddLocation(const std::string& code, int warehouseId) {
  return NewLocation(code, warehouseId).Id;
}

void TaskApi::Configure(int receiving, int shipping, bool packing, bool blind,
                        bool requireScan) {
  // Starts from the stored settings, so fields not assigned here keep their values.
  TWmsSettings s = wms_->GetSettings(1, warehouseA_);
  s.Enabled = true;
  s.ReceivingLocationId = receiving;
  s.ShippingLocationId = shipping;
  s.PackingCheck = packing;
  s.BlindReceipt = blind;
  s.RequireLocationScan = requireScan;
  wms_->SaveSettings(s, "Admin");
}

// Raises book and located stock together: "5" books a receipt line of 5, then a move of 5 from no
// location (0) into the given one. The document is saved first because the line and the move both
// carry its id.
void TaskApi::Stock(int productId, int location, const char* quantity) {
  TStockDocument pw = NewStockDocument(1, TStockDocumentKind::sdkReceipt, Now());
  pw.WarehouseId = warehouseA_;
  products_->SaveDocument(pw, "Jan");
  TStockLine line =
      MakeStockLine(productId, *Currency::Parse(quantity), Currency(2), TStockLineRole::slrItem);
  products_->SaveLine(pw.CompanyId, pw.Id, line, "Jan");
  TWmsMove move = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkPutAway, 0, location, productId,
                              *Currency::Parse(quantity), "", TDateTime());
  move.DocumentId = pw.Id;
  wms_->AddMove(move, "Jan");
}

int TaskApi::CustomerOrder(int productId, const char* quantity) {
  TStockOrder order = NewStockOrder(1, TStockOrderKind::sokCustomer, Now());
  order.Party = TStockParty::Make(0, "Klient", "");
  order.Lines.push_back(
      MakeStockOrderLine(productId, *Currency::Parse(quantity), Currency(5), "", Currency(1)));
  tasks_->Orders().SaveOrder(order, "Jan");
  return order.Id;
}

// Adds up the rows GetStock returns for the product there; no rows give zero.
Currency TaskApi::Located(int location, int productId) {
  Currency sum;
  for (const TWmsStockItem& item : wms_->GetStock(1, warehouseA_, location, productId))
    sum += item.Quantity;
  return sum;
}

}  // namespace trelvik::testing
