#include "task_api_fixture.h"

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "server/wms_terminal_schema.h"
#include "stock/order_repository.h"
#include "wms/tasks/wms_task_schema.h"
#include "server/api/wms_task_terminal_api.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_code_resolver.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_schema.h"

namespace trelvik::testing {

void TaskApi::SetUp() {
  SetLogFolder(dir_.File("log"));
  RegisterWms();
  RegisterUserSchema();
  RegisterCompanySchema();
  RegisterWmsTerminalModule();
  RegisterWmsCodes();
  RegisterWmsTasks();
  RegisterTaskRoutes();

  db_ = std::make_unique<TUniConnection>();
  db_->ProviderName = "SQLite";
  db_->Database = dir_.File("zadania.db");
  db_->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
  db_->Connect();
  Exec("PRAGMA synchronous = OFF");
  users_ = std::make_unique<TUserRepository>(db_.get());
  products_ = std::make_unique<TProductRepository>(db_.get());
  wms_ = std::make_unique<TWmsRepository>(db_.get(), products_.get());
  terminals_ = std::make_unique<TWmsTerminalRepository>(db_.get());
  tasks_ = std::make_unique<TWmsTaskRepository>(wms_.get());
  TWmsCodeRepository(wms_.get()).CreateSchema();
  terminals_->CreateSchema();
  tasks_->CreateSchema();
  TWmsCodeResolver::Install(wms_.get());
  services_ = std::make_unique<TWmsApiServices>(db_.get(), users_.get(), products_.get(),
                                                wms_.get(), terminals_.get(), "1.0.0.0");
  dispatcher_ = std::make_unique<TWmsApiDispatcher>(services_.get());

  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (1, 'jan', 'Jan Kowalski', 'x', 1), (2, 'ewa', 'Ewa Nowak', 'x', 1)");
  Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) "
       "VALUES (1, 'WMS_TERMINAL', 1), (2, 'WMS_TERMINAL', 1)");
  Exec("INSERT INTO magazyn (id_firma, kod, nazwa, aktywny) VALUES (1, 'MA', 'Magazyn A', 1)");
  warehouseA_ = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn"));
  for (int warehouse : {0, warehouseA_}) {
    TWmsSettings settings = wms_->GetSettings(1, warehouse);
    settings.Enabled = true;
    wms_->SaveSettings(settings, "Admin");
  }
  p1_ = AddLocation("P1", warehouseA_);
  p2_ = AddLocation("P2", warehouseA_);
  ship_ = AddLocation("SHIP", warehouseA_);
  rcv_ = AddLocation("RCV", warehouseA_);
  const TWmsTerminalDevice device = terminals_->RegisterTerminal("terminal-01", "", "127.0.0.1");
  terminals_->ApproveTerminal(device.Id, "Admin");
  TWmsTerminalSession session;
  token_ = terminals_->CreateSession(1, device.Id, session);
  terminals_->SetSessionCompany(session.Id, 1, warehouseA_);

  server_ = std::make_unique<TWmsHttpServer>(
      std::vector<std::string>{"http://127.0.0.1:0/"},
      [this](const TWmsHttpRequest& request) { return dispatcher_->Handle(request); });
  server_->Start();
  client_ = std::make_unique<THttpTestClient>(server_->BoundPort());
}

void TaskApi::TearDown() {
  client_.reset();
  server_.reset();
  dispatcher_.reset();
  services_.reset();
  tasks_.reset();
  if (wms_) wms_->RemoveCodeResolver();
  terminals_.reset();
  wms_.reset();
  products_.reset();
  users_.reset();
  db_.reset();
  RegisterWmsDeliveryCheck();
  SetLogFolder("");
}

namespace {

TTaskAnswer ToAnswer(const TTestAnswer& answer) {
  TTaskAnswer result;
  result.Status = answer.Status;
  result.Text = answer.Body;
  TryParseJson(answer.Body, result.Json);
  return result;
}

}  // namespace

TTaskAnswer TaskApi::Get(const std::string& target) {
  return ToAnswer(client_->Request("GET", target, "", {{"Authorization", "Bearer " + token_}}));
}

TTaskAnswer TaskApi::Post(const std::string& target, const std::string& body,
                          const std::string& operation) {
  const std::string id =
      operation.empty() ? "zad-op-" + std::to_string(++operations_) : operation;
  return ToAnswer(client_->Request(
      "POST", target, body, {{"Authorization", "Bearer " + token_}, {"X-Wms-Operacja", id}}));
}

std::string TaskApi::Failure(const std::string& code, const std::string& message) {
  return R"({"ok":false,"blad":{"kod":")" + code + R"(","komunikat":")" + message + R"("}})";
}

void TaskApi::Exec(const std::string& sql) {
  TUniQuery query(*db_, sql);
  query.Execute();
}

int64_t TaskApi::Scalar(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Open();
  return q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInt64();
}

int TaskApi::AddProduct(const std::string& code, bool batches) {
  TUniQuery q(*db_,
              "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, partie) "
              "VALUES (1, 1, :k, :n, 'szt', '23', :p)");
  q.ParamByName("k") = code;
  q.ParamByName("n") = "Towar " + code;
  q.ParamByName("p") = batches ? 1 : 0;
  q.Execute();
  return static_cast<int>(Scalar("SELECT MAX(id) FROM towar"));
}

int TaskApi::AddLocation(const std::string& code, int warehouseId) {
  TWmsLocation location = DefaultWmsLocation(1, warehouseId);
  location.Code = code;
  wms_->SaveLocation(location, "Admin");
  return location.Id;
}

void TaskApi::Configure(int receiving, int shipping, bool packing, bool blind,
                        bool requireScan) {
  TWmsSettings s = wms_->GetSettings(1, warehouseA_);
  s.Enabled = true;
  s.ReceivingLocationId = receiving;
  s.ShippingLocationId = shipping;
  s.PackingCheck = packing;
  s.BlindReceipt = blind;
  s.RequireLocationScan = requireScan;
  wms_->SaveSettings(s, "Admin");
}

void TaskApi::Stock(int productId, int location, const char* quantity) {
  TStockDocument pw = NewStockDocument(1, TStockDocumentKind::sdkReceipt, Now());
  pw.WarehouseId = warehouseA_;
  products_->SaveDocument(pw, "Jan");
  TStockLine line =
      MakeStockLine(productId, *Currency::Parse(quantity), Currency(2), TStockLineRole::slrItem);
  products_->SaveLine(pw.Id, line, "Jan");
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

Currency TaskApi::Located(int location, int productId) {
  Currency sum;
  for (const TWmsStockItem& item : wms_->GetStock(1, warehouseA_, location, productId))
    sum += item.Quantity;
  return sum;
}

}  // namespace trelvik::testing
