#include "count_api_fixture.h"

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "server/wms_terminal_schema.h"
#include "wms/counts/wms_count_schema.h"
#include "server/api/wms_count_terminal_api.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_code_resolver.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_schema.h"

namespace trelvik::testing {

void CountApi::SetUp() {
  SetLogFolder(dir_.File("log"));
  RegisterWms();
  RegisterUserSchema();
  RegisterCompanySchema();
  RegisterWmsTerminalModule();
  RegisterWmsCodes();
  RegisterWmsCountSchema();
  RegisterCountRoutes();

  db_ = std::make_unique<TUniConnection>();
  db_->ProviderName = "SQLite";
  db_->Database = dir_.File("spis.db");
  db_->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
  db_->Connect();
  Exec("PRAGMA synchronous = OFF");
  users_ = std::make_unique<TUserRepository>(db_.get());
  products_ = std::make_unique<TProductRepository>(db_.get());
  wms_ = std::make_unique<TWmsRepository>(db_.get(), products_.get());
  terminals_ = std::make_unique<TWmsTerminalRepository>(db_.get());
  counts_ = std::make_unique<TWmsCountRepository>(wms_.get());
  TWmsCodeRepository(wms_.get()).CreateSchema();
  terminals_->CreateSchema();
  counts_->CreateSchema();
  TWmsCodeResolver::Install(wms_.get());
  services_ = std::make_unique<TWmsApiServices>(db_.get(), users_.get(), products_.get(),
                                                wms_.get(), terminals_.get(), "1.0.0.0");
  dispatcher_ = std::make_unique<TWmsApiDispatcher>(services_.get());

  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (1, 'jan', 'Jan Kowalski', 'x', 1)");
  Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) "
       "VALUES (1, 'WMS_TERMINAL', 1)");
  Exec("INSERT INTO magazyn (id_firma, kod, nazwa, aktywny) VALUES (1, 'MA', 'Magazyn A', 1)");
  warehouseA_ = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn"));
  for (int warehouse : {0, warehouseA_}) {
    TWmsSettings settings = wms_->GetSettings(1, warehouse);
    settings.Enabled = true;
    wms_->SaveSettings(settings, "Admin");
  }
  const TWmsTerminalDevice device = terminals_->RegisterTerminal("terminal-01", "", "127.0.0.1");
  terminals_->ApproveTerminal(device.Id, "Admin");
  TWmsTerminalSession session;
  token_ = terminals_->CreateSession(1, device.Id, session);
  terminals_->SetSessionCompany(session.Id, 1, 0);

  server_ = std::make_unique<TWmsHttpServer>(
      std::vector<std::string>{"http://127.0.0.1:0/"},
      [this](const TWmsHttpRequest& request) { return dispatcher_->Handle(request); });
  server_->Start();
  client_ = std::make_unique<THttpTestClient>(server_->BoundPort());
}

void CountApi::TearDown() {
  client_.reset();
  server_.reset();
  dispatcher_.reset();
  services_.reset();
  counts_.reset();
  if (wms_) wms_->RemoveCodeResolver();
  terminals_.reset();
  wms_.reset();
  products_.reset();
  users_.reset();
  db_.reset();
  SetLogFolder("");
}

namespace {

TApiAnswer ToAnswer(const TTestAnswer& answer) {
  TApiAnswer result;
  result.Status = answer.Status;
  result.Text = answer.Body;
  TryParseJson(answer.Body, result.Json);
  return result;
}

}  // namespace

TApiAnswer CountApi::Get(const std::string& target) {
  return ToAnswer(client_->Request("GET", target, "", {{"Authorization", "Bearer " + token_}}));
}

TApiAnswer CountApi::Post(const std::string& target, const std::string& body,
                          const std::string& operation) {
  const std::string id =
      operation.empty() ? "spis-op-" + std::to_string(++operations_) : operation;
  return ToAnswer(client_->Request(
      "POST", target, body, {{"Authorization", "Bearer " + token_}, {"X-Wms-Operacja", id}}));
}

std::string CountApi::Failure(const std::string& code, const std::string& message) {
  return R"({"ok":false,"blad":{"kod":")" + code + R"(","komunikat":")" + message + R"("}})";
}

void CountApi::Exec(const std::string& sql) {
  TUniQuery query(*db_, sql);
  query.Execute();
}

int64_t CountApi::Scalar(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Open();
  return q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInt64();
}

int CountApi::AddProduct(const std::string& code, const std::string& gtin,
                         const std::string& cartonGtin, bool batches) {
  TUniQuery q(*db_,
              "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, gtin, "
              "partie) VALUES (1, 1, :k, :n, 'szt', '23', :g, :p)");
  q.ParamByName("k") = code;
  q.ParamByName("n") = "Towar " + code;
  q.ParamByName("g") = gtin.empty() ? TDbValue() : TDbValue(gtin);
  q.ParamByName("p") = batches ? 1 : 0;
  q.Execute();
  const int id = static_cast<int>(Scalar("SELECT MAX(id) FROM towar"));
  if (!cartonGtin.empty()) {
    TUniQuery u(*db_,
                "INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin) "
                "VALUES (:t, 1, 'karton', 12, :g)");
    u.ParamByName("t") = id;
    u.ParamByName("g") = cartonGtin;
    u.Execute();
  }
  return id;
}

TWmsLocation CountApi::AddLocation(const std::string& code, int warehouseId, int zoneId) {
  TWmsLocation location = DefaultWmsLocation(1, warehouseId);
  location.Code = code;
  location.ZoneId = zoneId;
  wms_->SaveLocation(location, "Admin");
  return location;
}

void CountApi::AddMove(int warehouseId, int to, int productId, const std::string& quantity,
                       const std::string& batch, TDateTime expiry) {
  TUniQuery q(*db_,
              "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, "
              "id_towar, partia, data_waznosci, ilosc) VALUES (1, :m, :d, 3, :do, :t, :p, :w, :i)");
  q.ParamByName("m") = warehouseId;
  q.ParamByName("d") = EncodeDateTime(2026, 3, 1, 8, 0, 0);
  q.ParamByName("do") = to;
  q.ParamByName("t") = productId;
  q.ParamByName("p") = batch.empty() ? TDbValue() : TDbValue(batch);
  q.ParamByName("w") = expiry.Value() == 0 ? TDbValue() : TDbValue(expiry);
  q.ParamByName("i") = *Currency::Parse(quantity);
  q.Execute();
}

TWmsCountSheet CountApi::NewSheet(const std::vector<int>& locationIds, bool blind,
                                  int warehouseId, TDateTime date) {
  TWmsCountSheet sheet;
  sheet.CompanyId = 1;
  sheet.WarehouseId = warehouseId;
  sheet.Date = date;
  sheet.Description = "Spis kontrolny";
  sheet.Blind = blind;
  TWmsCountScope scope;
  scope.LocationIds = locationIds;
  counts_->CreateSheet(sheet, scope, "Jan Kowalski");
  return sheet;
}

}  // namespace trelvik::testing
