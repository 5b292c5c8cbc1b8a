/*
 * Builds a complete terminal API over a temporary SQLite database for each test and takes it down
 * again. SetUp registers the modules, opens the database, creates the repositories and their
 * tables, puts the services and dispatcher on top and then adds the basic rows. StartHttp is a
 * separate step, and Get and Post work only after it because they go through client_. The objects
 * refer to each other by raw pointer, so they are released in the reverse order. A listener for
 * the whole process restores the route table after every test.
 */
#include "support/api_fixture.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/schema_test_util.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "server/wms_api.h"
#include "server/wms_terminal_schema.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_code_resolver.h"
#include "wms/wms_code_schema.h"
#include "wms/wms_schema.h"

namespace trelvik::testing {
namespace {

// Removes at the end of every test the routes it registered.
class TRouteTableKeeper : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    before_.clear();
    for (const TWmsApiRoute& route : Routes()) before_.emplace_back(route.Method, route.Path);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    // Works on a copy because RemoveRoute changes the table while the loop is running.
    const std::vector<TWmsApiRoute> routes = Routes();
    for (const TWmsApiRoute& route : routes) {
      // A route is known by method and path together, so GET and POST on one path count as two.
      const std::pair<std::string, std::string> key(route.Method, route.Path);
      if (std::find(before_.begin(), before_.end(), key) == before_.end())
        RemoveRoute(route.Method, route.Path);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> before_;
};

// The initialiser runs during static initialisation, so the listener is in place before the tests
// start. GoogleTest takes ownership of an appended listener, hence the plain new.
const bool kRouteTableKept = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TRouteTableKeeper);
  return true;
}();

}  // namespace

// The order matters: modules are registered before the database is opened, OpenFeature finds the
// repositories and terminal tables ready, and the dispatcher comes last because it needs the
// services.
void ApiFixture::SetUp() {
  SetLogFolder(dir_.File("log"));
  RegisterWms();
  RegisterUserSchema();
  RegisterCompanySchema();
  RegisterWmsTerminalModule();
  if (codes_) RegisterWmsCodes();
  RegisterFeature();

  db_ = OpenSQLite(dir_.File("wms.db"));
  // A commit then does not wait for the disk, which is acceptable for a file that is thrown away
  // after the test.
  if (!fullSync_) Exec("PRAGMA synchronous = OFF");
  users_ = std::make_unique<TUserRepository>(db_.get());
  products_ = std::make_unique<TProductRepository>(db_.get());
  wms_ = std::make_unique<TWmsRepository>(db_.get(), products_.get());
  terminals_ = std::make_unique<TWmsTerminalRepository>(db_.get());
  // With codes the schema is created through the code repository instead of wms_. That repository
  // is a temporary, gone after the statement.
  if (codes_)
    TWmsCodeRepository(wms_.get()).CreateSchema();
  else
    wms_->CreateSchema();
  terminals_->CreateSchema();
  OpenFeature();
  if (codes_) TWmsCodeResolver::Install(wms_.get());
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
  // The insert leaves the id to the database, so it is read back here; this is the only warehouse
  // row so far.
  warehouseA_ = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn"));
  EnableWms(0);

  // Registering is not enough, the terminal is approved as well before Login opens sessions on it.
  const TWmsTerminalDevice device = terminals_->RegisterTerminal(kApiDevice, "", "127.0.0.1");
  terminals_->ApproveTerminal(device.Id, "Admin");
  terminalId_ = device.Id;
}

// GoogleTest calls this even when SetUp failed half way, so members may still be null. The wake
// callback is cleared before the server goes, since it holds a bare pointer to it, and the code
// resolver is removed while wms_ still exists.
void ApiFixture::TearDown() {
  client_.reset();
  if (dispatcher_) dispatcher_->SetWake({});
  server_.reset();
  dispatcher_.reset();
  services_.reset();
  if (wms_ && codes_) wms_->RemoveCodeResolver();
  terminals_.reset();
  wms_.reset();
  products_.reset();
  users_.reset();
  db_.reset();
  SetLogFolder("");
}

// Port 0 lets the system pick a free port, which is read through BoundPort after Start. The client
// connects in its constructor, so it has to be created last.
void ApiFixture::StartHttp() {
  server_ = std::make_unique<TWmsHttpServer>(
      std::vector<std::string>{"http://127.0.0.1:0/"},
      [this](const TWmsHttpRequest& request) { return dispatcher_->Serve(request); },
      TWmsHttpTls{}, kHttpConnectionsPerAddress, THttpRefusalHandler{},
      dispatcher_->HeadRoad());
  dispatcher_->SetWake([server = server_.get()] { server->Wake(); });
  server_->Start();
  client_ = std::make_unique<THttpTestClient>(server_->BoundPort());
}

namespace {

// The result of the parse is ignored on purpose: an answer that is not JSON still reaches the test
// with its status and text.
TApiReply ToReply(const TTestAnswer& answer) {
  TApiReply result;
  result.Status = answer.Status;
  result.Text = answer.Body;
  TryParseJson(answer.Body, result.Json);
  return result;
}

}  // namespace

TApiReply ApiFixture::Get(const std::string& target) {
  return ToReply(client_->Request("GET", target, "", {{"Authorization", "Bearer " + token_}}));
}

TApiReply ApiFixture::Post(const std::string& target, const std::string& body,
                           const std::string& operation) {
  // With the default prefix the first fresh id is "op-1", then "op-2". An id given by the test
  // does not advance the counter, and passing the same one twice sends a repeated operation.
  const std::string id =
      operation.empty() ? operationPrefix_ + std::to_string(++operations_) : operation;
  return ToReply(client_->Request(
      "POST", target, body, {{"Authorization", "Bearer " + token_}, {"X-Wms-Operacja", id}}));
}

// Both texts are pasted in as they are, so a quote or backslash in the message must already be
// escaped for JSON.
std::string ApiFixture::Failure(const std::string& code, const std::string& message) {
  return R"({"ok":false,"blad":{"kod":")" + code + R"(","komunikat":")" + message + R"("}})";
}

void ApiFixture::Exec(const std::string& sql) {
  TUniQuery query(*db_, sql);
  query.Execute();
}

int64_t ApiFixture::Scalar(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Open();
  // Eof is checked first so that no field is read without a row. MAX over an empty table yields a
  // row with NULL, which also ends as 0.
  return q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInt64();
}

// Does not touch token_: a test that wants Get and Post to use the session must assign the result
// itself. With company 0 the warehouse argument is ignored.
std::string ApiFixture::Login(int userId, int companyId, int warehouseId) {
  TWmsTerminalSession session;
  const std::string token = terminals_->CreateSession(userId, terminalId_, session);
  if (companyId != 0) terminals_->SetSessionCompany(session.Id, companyId, warehouseId);
  return token;
}

int ApiFixture::SessionId(const std::string& token) {
  TWmsTerminalSession session;
  return terminals_->FindSession(token, session) ? session.Id : 0;
}

void ApiFixture::EnableWms(int warehouseId) {
  // Starts from the settings as they are, so saving changes nothing but the switch.
  TWmsSettings settings = wms_->GetSettings(1, warehouseId);
  settings.Enabled = true;
  wms_->SaveSettings(settings, "Admin");
}

int ApiFixture::AddProduct(const std::string& code, const std::string& gtin,
                           const std::string& cartonGtin, bool batches) {
  TUniQuery q(*db_,
              "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, gtin, "
              "partie) VALUES (1, 1, :k, :n, 'szt', '23', :g, :p)");
  q.ParamByName("k") = code;
  q.ParamByName("n") = "Towar " + code;
  // A missing GTIN is stored as NULL rather than as empty text.
  q.ParamByName("g") = gtin.empty() ? TDbValue() : TDbValue(gtin);
  q.ParamByName("p") = batches ? 1 : 0;
  q.Execute();
  // Takes the highest id as the new row's, which holds while ids are handed out in rising order.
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

TWmsLocation ApiFixture::NewLocation(const std::string& code, int warehouseId,
                                     const std::string& barcode, int zoneId) {
  TWmsLocation location = DefaultWmsLocation(1, warehouseId);
  location.Code = code;
  location.Barcode = barcode;
  location.ZoneId = zoneId;
  wms_->SaveLocation(location, "Admin");
  return location;
}

}  // namespace trelvik::testing
