// The API dispatcher over real requests: the real HTTP server on 127.0.0.1,
// the routes below and the fixture's SQLite database.
#include "server/wms_api_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/raw_sqlite_connection.h"
#include "platform/db/sqlite_driver.h"
#include "server/http_server_adapter.h"
#include "server/json_fields.h"
#include "server/web_content.h"
#include "server/wms_api_fixture.h"
#include "server/wms_terminal.h"
#include "stock/product_model.h"
#include "support/http_test_client.h"
#include "support/test_certificate.h"
#include "support/wal_write_failure.h"
#include "wms/wms_model.h"

namespace trelvik::testing {
namespace {

using THeaders = std::vector<std::pair<std::string, std::string>>;

std::atomic<int> g_runs{0};  // handler runs of the writing routes
std::atomic<int> g_busy{0};  // runs of "/api/test/zajety" still to find a lock

void InsertRow(TWmsApiContext& context, const std::string& text) {
  TUniQuery query(context.Services().Connection(), "INSERT INTO proba (tekst) VALUES (:t)");
  query.ParamByName("t") = text;
  query.Execute();
  ++g_runs;
}

// The routes of these tests; registering again replaces them.
void RegisterTestRoutes() {
  using A = TWmsApiAuth;
  RegisterRoute("GET", "/api/test/ping", A::waaPublic, false,
                [](TWmsApiContext&) -> std::optional<TJson> { return TJson{{"pong", "żółw"}}; });
  RegisterRoute("GET", "/api/test/pusto", A::waaPublic, false,
                [](TWmsApiContext&) -> std::optional<TJson> { return std::nullopt; });
  RegisterRoute("POST", "/api/test/echo", A::waaPublic, false,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  return c.Body() ? *c.Body() : TJson("brak");
                });
  // As registration and login: public, writing outside a stored answer, its
  // body's members named.
  RegisterRoute("POST", "/api/test/rejestracja", A::waaPublic, false,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  const std::string text = c.Param("tekst");
                  InsertRow(c, text);
                  if (text == "odmowa") throw EWmsApiError(403, "terminal", "Terminal czeka.");
                  if (text == "awaria") throw std::runtime_error("awaria");
                  return TJson{{"przebieg", g_runs.load()}};
                },
                false, std::vector<std::string>{"tekst"});
  RegisterRoute("POST", "/api/test/echo-sesja", A::waaSession, false,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  return c.Body() ? *c.Body() : TJson("brak");
                });
  RegisterRoute("GET", "/api/test/sesja", A::waaSession, false,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  return TJson{{"login", c.User().Login}, {"sesja", c.Session().Id},
                               {"firma", c.Company().Id}};
                });
  RegisterRoute("GET", "/api/test/firma", A::waaCompany, false,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  return TJson{{"firma", c.Company().ShortName},
                               {"magazyn", c.WarehouseId()},
                               {"uzytkownik", c.Access().UserName}};
                });
  RegisterRoute("POST", "/api/test/zapis", A::waaCompany, true,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  InsertRow(c, c.Param("tekst"));
                  return TJson{{"przebieg", g_runs.load()}, {"operacja", c.OperationId()}};
                });
  // Writes, then finds a lock its statement would wait for (as a count's
  // position behind a move in flight on SQL Server) while g_busy lasts.
  RegisterRoute("POST", "/api/test/zajety", A::waaCompany, true,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  InsertRow(c, c.Param("tekst"));
                  if (g_busy > 0) {
                    --g_busy;
                    throw EDatabaseBusy(kDatabaseBusyMessage);
                  }
                  return TJson{{"przebieg", g_runs.load()}, {"operacja", c.OperationId()}};
                });
  RegisterRoute("POST", "/api/test/blad", A::waaCompany, true,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  InsertRow(c, "blad");
                  throw EWmsError("Lokalizacja jest zablokowana.");
                });
  RegisterRoute("POST", "/api/test/awaria", A::waaSession, true,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  InsertRow(c, "awaria");
                  throw std::runtime_error("dysk pełny");
                });
  RegisterRoute("GET", "/api/test/wyjatek", A::waaPublic, false,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  const std::string kind = c.Param("rodzaj");
                  if (kind == "api") throw EWmsApiError(429, "limit", "Za dużo żądań.");
                  if (kind == "konflikt") throw EWmsConflictError("Zmienił ktoś inny.");
                  if (kind == "towar") throw EProductError("Brak towaru.");
                  if (kind == "terminal") throw EWmsTerminalError("Zły PIN.");
                  if (kind == "json") return TJson(JsonInt(c.Body(), "n", 0));
                  if (kind == "ilosc") return QtyJson(JsonQty(c.Body(), "q", Currency()));
                  return TJson(1);
                });
}

class WmsApiDispatcherTest : public WmsApiDb {
 protected:
  void SetUp() override {
    WmsApiDb::SetUp();
    RegisterTestRoutes();
    Exec("CREATE TABLE proba (id INTEGER PRIMARY KEY, tekst TEXT)");
    g_runs = 0;
    g_busy = 0;
    SetWebResourcesForTesting(std::map<std::string, std::string>{
        {"WMSWEB_INDEX", "<html>wms</html>"}});
    server_ = std::make_unique<TWmsHttpServer>(
        std::vector<std::string>{"http://127.0.0.1:0/"},
        [this](const TWmsHttpRequest& request) { return dispatcher_->Serve(request); },
        TWmsHttpTls{}, kHttpConnectionsPerAddress, THttpRefusalHandler{},
        dispatcher_->HeadRoad());
    dispatcher_->SetWake([server = server_.get()] { server->Wake(); });
    server_->Start();
    client_ = std::make_unique<THttpTestClient>(server_->BoundPort());
  }
  void TearDown() override {
    client_.reset();
    dispatcher_->SetWake({});
    server_.reset();
    SetWebResourcesForTesting(std::nullopt);
    WmsApiDb::TearDown();
  }

  TTestAnswer Call(const std::string& method, const std::string& target,
                   const std::string& body = "", const THeaders& headers = {}) {
    return client_->Request(method, target, body, headers);
  }
  // The failure envelope's text.
  static std::string Failure(const std::string& code, const std::string& message) {
    return R"({"ok":false,"blad":{"kod":")" + code + R"(","komunikat":")" + message + R"("}})";
  }
  static THeaders Auth(const std::string& token, const std::string& operation = "") {
    THeaders headers = {{"Authorization", "Bearer " + token}};
    if (!operation.empty()) headers.push_back({"X-Wms-Operacja", operation});
    return headers;
  }
  std::string LogText() {
    std::string all;
    if (!std::filesystem::exists(dir_.File("log"))) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.File("log"))) {
      std::ifstream in(entry.path());
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  std::unique_ptr<TWmsHttpServer> server_;
  std::unique_ptr<THttpTestClient> client_;
};

void ExpectApiHeaders(const TTestAnswer& answer) {
  EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
  EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
}

TEST_F(WmsApiDispatcherTest, AnswersAPublicRouteInTheEnvelopeWithTheThreeHeaders) {
  TTestAnswer answer = Call("GET", "/api/test/ping");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, R"({"ok":true,"dane":{"pong":"żółw"}})");
  ExpectApiHeaders(answer);
  EXPECT_EQ(Call("GET", "/api/test/pusto").Body, R"({"ok":true,"dane":{}})");
  EXPECT_EQ(Call("GET", "/API/TEST/PING/").Status, 200);
}

TEST_F(WmsApiDispatcherTest, ServesWebFilesForGetAndHeadOnly) {
  TTestAnswer index = Call("GET", "/");
  EXPECT_EQ(index.Status, 200);
  EXPECT_EQ(index.Body, "<html>wms</html>");
  EXPECT_EQ(index.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(Call("HEAD", "/index.html").Status, 200);
  TTestAnswer post = Call("POST", "/index.html", "{}");
  EXPECT_EQ(post.Status, 405);
  EXPECT_EQ(post.Body, Failure("metoda", "Niedozwolona metoda."));
  ExpectApiHeaders(post);
  TTestAnswer missing = Call("GET", "/nie-ma.txt");
  EXPECT_EQ(missing.Status, 404);
  EXPECT_EQ(missing.Body, Failure("brak", "Nie ma pliku /nie-ma.txt"));
}

TEST_F(WmsApiDispatcherTest, UnknownPathsAndMethods) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string body;
  } cases[] = {
      {"GET", "/api/test/zapis", 405,
       Failure("metoda", "Niedozwolona metoda GET dla /api/test/zapis.")},
      {"DELETE", "/api/test/ping", 405,
       Failure("metoda", "Niedozwolona metoda DELETE dla /api/test/ping.")},
      {"GET", "/api/test/nic", 404, Failure("brak", "Nieznana ścieżka API: /api/test/nic")},
      {"GET", "/api", 404, Failure("brak", "Nieznana ścieżka API: /api")},
      {"POST", "/Api/x%20y", 404, Failure("brak", "Nieznana ścieżka API: /Api/x y")},
  };
  for (const Case& c : cases) {
    TTestAnswer answer = Call(c.method, c.target);
    EXPECT_EQ(answer.Status, c.status) << c.target;
    EXPECT_EQ(answer.Body, c.body) << c.target;
    ExpectApiHeaders(answer);
  }
}

// A JSON object of exactly `size` bytes: one string member.
std::string ObjectOfSize(size_t size) {
  const std::string prefix = R"({"a":")";
  return prefix + std::string(size - prefix.size() - 2, 'x') + "\"}";
}

TEST_F(WmsApiDispatcherTest, ASessionRouteTakesABodyOfExactlyOneMebibyte) {
  const std::string exact = ObjectOfSize(kWmsApiMaxBody);
  ASSERT_EQ(exact.size(), 1048576u);
  const std::string token = Login(kApiJan, 0);
  TTestAnswer fits = Call("POST", "/api/test/echo-sesja", exact, Auth(token));
  EXPECT_EQ(fits.Status, 200);
  EXPECT_EQ(fits.Body.size(), exact.size() + 19);
  TTestAnswer over = Call("POST", "/api/test/echo-sesja", exact + " ", Auth(token));
  EXPECT_EQ(over.Status, 413);
  EXPECT_EQ(over.Body, Failure("dane", "Za duża treść żądania."));
}

TEST_F(WmsApiDispatcherTest, APublicRouteTakesABodyOf64KiBAtMost) {
  const std::string exact = ObjectOfSize(kWmsApiMaxPublicBody);
  ASSERT_EQ(exact.size(), 65536u);
  TTestAnswer fits = Call("POST", "/api/test/echo", exact);
  EXPECT_EQ(fits.Status, 200);
  EXPECT_EQ(fits.Body.size(), exact.size() + 19);
  // One byte more is refused whatever it holds, not read as JSON (nor read
  // at all: the connection is closed after the answer).
  for (const std::string& body : {exact + " ", "[" + std::string(70000, '[')}) {
    TTestAnswer over = Call("POST", "/api/test/echo", body);
    EXPECT_EQ(over.Status, 413);
    EXPECT_EQ(over.Body, Failure("dane", "Za duża treść żądania."));
    EXPECT_FALSE(over.KeepAlive);
    client_ = std::make_unique<THttpTestClient>(server_->BoundPort());
  }
  EXPECT_EQ(Call("POST", "/api/test/rejestracja", exact + " ").Status, 413);
  EXPECT_EQ(g_runs, 0);
}

// Without a live session the body is never looked at: one that is no JSON,
// one past the limit and a large one all get the session's answer.
TEST_F(WmsApiDispatcherTest, WithoutASessionAnyBodyIsAnsweredSesja) {
  const std::string login = Failure("sesja", "Zaloguj się na terminalu.");
  const std::string expired =
      Failure("sesja", "Sesja wygasła albo terminal został zablokowany - zaloguj się ponownie.");
  // Ended by another program writing the row, without a reason.
  const std::string endedInOffice =
      Failure("sesja", "Sesję zakończono w programie - zaloguj się ponownie.");
  const std::string ended = Login(kApiJan);
  Exec("UPDATE wms_sesja SET zakonczona = 1");
  const std::string notJson = "{\"a\":" + std::string(1000, '[');
  const std::string mebibyte = ObjectOfSize(kWmsApiMaxBody);
  struct Case {
    const char* target;
    THeaders headers;
    std::string body;
    std::string answer;
  } cases[] = {
      {"/api/test/echo-sesja", {}, notJson, login},
      {"/api/test/echo-sesja", {}, mebibyte, login},
      {"/api/test/echo-sesja", {}, mebibyte + " ", login},
      {"/api/test/echo-sesja", Auth("0123456789abcdef"), notJson, expired},
      {"/api/test/echo-sesja", Auth(ended), mebibyte + " ", endedInOffice},
      {"/api/test/zapis", Auth("0123456789abcdef", "op-00000001"), notJson, expired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + std::string(" ") + std::to_string(c.body.size()));
    TTestAnswer answer = Call("POST", c.target, c.body, c.headers);
    EXPECT_EQ(answer.Status, 401);
    EXPECT_EQ(answer.Body, c.answer);
    // Refused from its head, before the body came, the connection is closed.
    if (!answer.KeepAlive) client_ = std::make_unique<THttpTestClient>(server_->BoundPort());
  }
  EXPECT_EQ(g_runs, 0);
}

// From its head alone: a body whose Content-Length is over its route's
// limit is refused although none of it is sent, a route that needs a
// session is refused without one before its body is sent, and a client that
// waits for "100 Continue" gets it only once the session (of a route that
// needs one) and the declared length have passed; otherwise it gets the
// refusal and the connection is closed.
TEST_F(WmsApiDispatcherTest, ADeclaredBodyIsCheckedFromItsHeadBeforeItIsSent) {
  const std::string tooLarge = Failure("dane", "Za duża treść żądania.");
  const std::string login = Failure("sesja", "Zaloguj się na terminalu.");
  const std::string expired =
      Failure("sesja", "Sesja wygasła albo terminal został zablokowany - zaloguj się ponownie.");
  const std::string token = Login(kApiJan, 0);
  const std::string wait = "Expect: 100-continue\r\n";
  auto head = [](const char* target, size_t length, const std::string& more) {
    return std::string("POST ") + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           std::to_string(length) + "\r\n" + more + "\r\n";
  };
  const std::string bearer = "Authorization: Bearer " + token + "\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
    std::string answer;  // empty: "100 Continue" (status 100), or nothing
                         // (status 200), then the body is sent
  } cases[] = {
      {"publiczna ponad limit", head("/api/test/rejestracja", 65537, ""), 413, tooLarge},
      {"publiczna ponad limit, czeka", head("/api/test/echo", 65537, wait), 413, tooLarge},
      {"publiczna, czeka", head("/api/test/echo", 65536, wait), 100, ""},
      {"bez sesji ponad limit", head("/api/test/echo-sesja", 2 * kWmsApiMaxBody, ""), 401, login},
      {"bez sesji, czeka", head("/api/test/echo-sesja", 8, wait), 401, login},
      {"nieznany token, czeka",
       head("/api/test/zapis", 8, wait + "Authorization: Bearer 0123456789abcdef\r\n"), 401,
       expired},
      {"z sesją ponad limit", head("/api/test/echo-sesja", kWmsApiMaxBody + 1, bearer), 413,
       tooLarge},
      {"z sesją ponad limit, czeka", head("/api/test/echo-sesja", kWmsApiMaxBody + 1, wait + bearer),
       413, tooLarge},
      {"z sesją, czeka", head("/api/test/echo-sesja", 8, wait + bearer), 100, ""},
      {"bez sesji", head("/api/test/echo-sesja", kWmsApiMaxBody, ""), 401, login},
      {"nieznany token",
       head("/api/test/zapis", kWmsApiMaxBody, "Authorization: Bearer 0123456789abcdef\r\n"), 401,
       expired},
      {"z sesją", head("/api/test/echo-sesja", 8, bearer), 200, ""},
      {"nieznana ścieżka", head("/api/test/nic", 70000, ""), 404,
       Failure("brak", "Nieznana ścieżka API: /api/test/nic")},
      {"plik", head("/index.html", 70000, wait), 405, Failure("metoda", "Niedozwolona metoda.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THttpTestClient client(server_->BoundPort());
    client.Write(c.head);
    TTestAnswer answer;
    if (c.status != 200) {
      answer = client.Read();
      EXPECT_EQ(answer.Status, c.status);
    }
    if (!c.answer.empty()) {
      EXPECT_EQ(answer.Body, c.answer);
      ExpectApiHeaders(answer);
      EXPECT_FALSE(answer.KeepAlive);
      EXPECT_TRUE(client.WaitClosed());
      continue;
    }
    const size_t length = c.head.find("65536") != std::string::npos ? 65536 : 8;
    const std::string body = ObjectOfSize(length);
    client.Write(body);
    answer = client.Read();
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "{\"ok\":true,\"dane\":" + body + "}");
  }
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(LogText().find("[BŁĄD]"), std::string::npos);
}

// With a live session the answers come in their order: the body's limit,
// then its form, then the company's checks, then the operation id.
TEST_F(WmsApiDispatcherTest, WithASessionTheBodyIsCheckedBeforeTheCompany) {
  const std::string tooLarge = Failure("dane", "Za duża treść żądania.");
  const std::string notObject =
      Failure("dane", "Nieprawidłowa treść żądania (oczekiwano obiektu JSON).");
  const std::string over = ObjectOfSize(kWmsApiMaxBody) + " ";
  const std::string withoutCompany = Login(kApiJan, 0);
  struct Case {
    THeaders headers;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {Auth(withoutCompany), over, 413, tooLarge},
      {Auth(withoutCompany), "[1]", 400, notObject},
      {Auth(withoutCompany), "{}", 409, Failure("firma", "Wybierz firmę i magazyn.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TTestAnswer answer = Call("POST", "/api/test/zapis", c.body, c.headers);
    EXPECT_EQ(answer.Status, c.status);
    EXPECT_EQ(answer.Body, c.answer);
    // Refused from its head, before the body came, the connection is closed.
    if (!answer.KeepAlive) client_ = std::make_unique<THttpTestClient>(server_->BoundPort());
  }
  const std::string token = Login(kApiJan);  // with the company; no operation id
  EXPECT_EQ(Call("POST", "/api/test/zapis", over, Auth(token)).Body, tooLarge);
  client_ = std::make_unique<THttpTestClient>(server_->BoundPort());
  EXPECT_EQ(Call("POST", "/api/test/zapis", "[1]", Auth(token)).Body, notObject);
  EXPECT_EQ(Call("POST", "/api/test/zapis", "{}", Auth(token)).Body,
            Failure("operacja", "Brak identyfikatora operacji terminala (nagłówek X-Wms-Operacja)."));
  EXPECT_EQ(g_runs, 0);
}

TEST_F(WmsApiDispatcherTest, ABodyMustBeAJsonObjectOrEmpty) {
  const std::string refused =
      Failure("dane", "Nieprawidłowa treść żądania (oczekiwano obiektu JSON).");
  for (const char* body : {"[1,2]", "\"x\"", "{\"a\":", "12", "null", "{\"a\":1} x"}) {
    TTestAnswer answer = Call("POST", "/api/test/echo", body);
    EXPECT_EQ(answer.Status, 400) << body;
    EXPECT_EQ(answer.Body, refused) << body;
  }
  EXPECT_EQ(Call("POST", "/api/test/echo", " \r\n\t ").Body, R"({"ok":true,"dane":"brak"})");
  EXPECT_EQ(Call("POST", "/api/test/echo", "\xEF\xBB\xBF {\"b\":2.50} ").Body,
            R"({"ok":true,"dane":{"b":2.50}})");
  // A route that names its members takes no other.
  EXPECT_EQ(Call("POST", "/api/test/rejestracja", R"({"tekst":"x","inny":1})").Body, refused);
  EXPECT_EQ(g_runs, 0);
}

// A public route's body is judged as it comes: one that cannot be a JSON
// object, or (where the route names its members) one of its requests, is
// refused from the piece where that shows, with the answer the road gives
// it whole, the rest never waited for and the handler never run; a body
// sent in pieces that can be one is read whole and served.
TEST_F(WmsApiDispatcherTest, APublicBodyThatCannotBeAnObjectIsRefusedAsItComes) {
  const std::string refused =
      Failure("dane", "Nieprawidłowa treść żądania (oczekiwano obiektu JSON).");
  auto head = [](const char* target, const std::string& more) {
    return std::string("POST ") + target + " HTTP/1.1\r\nHost: x\r\n" + more + "\r\n";
  };
  const std::string declared = "Content-Length: 64007\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  struct Case {
    const char* name;
    std::string sent;  // of a body declared longer, or not ended
  } cases[] = {
      {"tablica", head("/api/test/rejestracja", declared) + "[1,2,3,"},
      {"tablica w kawałkach", head("/api/test/rejestracja", chunked) + "fa07\r\n  [1,2,"},
      {"zagnieżdżenie", head("/api/test/echo", declared) + "{\"a\":" + std::string(64, '[')},
      {"po obiekcie", head("/api/test/echo", declared) + "{\"tekst\":\"x\"} ["},
      {"stan", std::string("GET /api/test/ping HTTP/1.1\r\nHost: x\r\n") + declared + "\r\nnull"},
      {"członek spoza trasy", head("/api/test/rejestracja", declared) + "{\"a000000\":0,"},
      {"członek dwa razy", head("/api/test/rejestracja", declared) + "{\"tekst\":\"x\",\"tekst\""},
      {"obiekt w członku", head("/api/test/rejestracja", declared) + "{\"tekst\":{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THttpTestClient client(server_->BoundPort());
    client.Write(c.sent);
    const TTestAnswer answer = client.Read();
    EXPECT_EQ(answer.Status, 400);
    EXPECT_EQ(answer.Body, refused);
    ExpectApiHeaders(answer);
    EXPECT_FALSE(answer.KeepAlive);
    EXPECT_TRUE(client.WaitClosed());
  }
  EXPECT_EQ(g_runs, 0);
  // A registration in pieces, and the connection kept for the next.
  THttpTestClient client(server_->BoundPort());
  const std::string body = R"( {"tekst":"[x]\"{"} )";
  client.Write(head("/api/test/rejestracja", "Content-Length: " + std::to_string(body.size()) +
                                                 "\r\n") +
               body.substr(0, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  client.Write(body.substr(5));
  const TTestAnswer served = client.Read();
  EXPECT_EQ(served.Status, 200);
  EXPECT_EQ(served.Body, R"({"ok":true,"dane":{"przebieg":1}})");
  EXPECT_TRUE(served.KeepAlive);
  EXPECT_EQ(g_runs, 1);
}

TEST_F(WmsApiDispatcherTest, SessionRoutesNeedALiveSessionOfAnActiveUser) {
  const std::string token = Login(kApiJan, 0);
  TTestAnswer ok = Call("GET", "/api/test/sesja", "", {{"authorization", "bearer  " + token}});
  EXPECT_EQ(ok.Status, 200);
  EXPECT_EQ(ok.Body, R"({"ok":true,"dane":{"login":"jan","sesja":)" +
                         std::to_string(SessionId(token)) + R"(,"firma":0}})");

  const std::string login = Failure("sesja", "Zaloguj się na terminalu.");
  EXPECT_EQ(Call("GET", "/api/test/sesja").Body, login);
  TTestAnswer basic = Call("GET", "/api/test/sesja", "", {{"Authorization", "Basic " + token}});
  EXPECT_EQ(basic.Status, 401);
  EXPECT_EQ(basic.Body, login);
  EXPECT_EQ(Call("GET", "/api/test/sesja", "", Auth("0123456789abcdef")).Body,
            Failure("sesja",
                    "Sesja wygasła albo terminal został zablokowany - zaloguj się ponownie."));

  THeaders other = Auth(token);
  other.push_back({"X-Wms-Terminal", "terminal-02"});
  TTestAnswer foreign = Call("GET", "/api/test/sesja", "", other);
  EXPECT_EQ(foreign.Status, 401);
  EXPECT_EQ(foreign.Body,
            Failure("sesja", "Sesja należy do innego terminala - zaloguj się ponownie."));
  THeaders own = Auth(token);
  own.push_back({"X-Wms-Terminal", std::string(" ") + kApiDevice + " "});
  EXPECT_EQ(Call("GET", "/api/test/sesja", "", own).Status, 200);  // the session stayed

  const std::string piotr = Login(kApiPiotr, 0);
  TTestAnswer inactive = Call("GET", "/api/test/sesja", "", Auth(piotr));
  EXPECT_EQ(inactive.Status, 401);
  EXPECT_EQ(inactive.Body,
            Failure("sesja", "Konto użytkownika jest nieaktywne - sesja zakończona."));
  EXPECT_EQ(SessionId(piotr), 0);  // ended
}

// The head road tells the HTTP server a terminal at work by its head: a
// token whose session a request found live names the session's device from
// then on; a token not yet seen, refused, of another scheme, or none, is a
// stranger's.
TEST_F(WmsApiDispatcherTest, AHeadWithALiveSessionsTokenIsATerminalAtWork) {
  const auto live = dispatcher_->HeadRoad().LiveSession;
  ASSERT_TRUE(live);
  const std::string token = Login(kApiJan, 0);
  EXPECT_EQ(live("Bearer " + token), std::nullopt);
  EXPECT_EQ(Call("GET", "/api/test/sesja", "", Auth(token)).Status, 200);
  EXPECT_EQ(live("Bearer " + token), std::optional<std::string>(kApiDevice));
  EXPECT_EQ(live(" bearer  " + token + " "), std::optional<std::string>(kApiDevice));
  EXPECT_EQ(live("Basic " + token), std::nullopt);
  EXPECT_EQ(live(""), std::nullopt);
  EXPECT_EQ(Call("GET", "/api/test/sesja", "", Auth("0123456789abcdef")).Status, 401);
  EXPECT_EQ(live("Bearer 0123456789abcdef"), std::nullopt);
  Exec("UPDATE uzytkownik SET aktywny = 0 WHERE login = 'jan'");
  EXPECT_EQ(Call("GET", "/api/test/sesja", "", Auth(token)).Status, 401);
  EXPECT_EQ(live("Bearer " + token), std::nullopt);
}

// Another program ends what a live token rests on (the terminal blocked,
// the session ended): the token is a stranger's from the next request the
// dispatcher reads, whoever sends it, not once its own request is refused.
TEST_F(WmsApiDispatcherTest, ASessionEndedElsewhereIsNoTerminalAtWorkFromTheNextRequestOn) {
  const auto live = dispatcher_->HeadRoad().LiveSession;
  ASSERT_TRUE(live);
  const struct {
    const char* name;
    std::string write;
  } cases[] = {
      {"the terminal blocked", "UPDATE wms_terminal SET zablokowany = 1"},
      {"the session ended", "UPDATE wms_sesja SET zakonczona = 1"},
      {"the session deleted", "DELETE FROM wms_sesja"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("UPDATE wms_terminal SET zablokowany = 0");
    const std::string token = Login(kApiJan, 0);
    ASSERT_EQ(Call("GET", "/api/test/sesja", "", Auth(token)).Status, 200);
    ASSERT_EQ(live("Bearer " + token), std::optional<std::string>(kApiDevice));
    {
      TRawSqlite other(dir_.File("wms.db"));
      other.Exec(c.write);
    }
    EXPECT_EQ(live("Bearer " + token), std::optional<std::string>(kApiDevice));  // not read yet
    EXPECT_EQ(Call("GET", "/api/test/sesja", "", Auth("0123456789abcdef")).Status, 401);
    EXPECT_EQ(live("Bearer " + token), std::nullopt);
  }
  // An office commit that ends nothing leaves a live token live.
  Exec("UPDATE wms_terminal SET zablokowany = 0");
  const std::string token = Login(kApiJan, 0);
  ASSERT_EQ(Call("GET", "/api/test/sesja", "", Auth(token)).Status, 200);
  {
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec("UPDATE wms_terminal SET nazwa = 'Inna nazwa'");
  }
  EXPECT_EQ(Call("GET", "/api/test/sesja", "", Auth("0123456789abcdef")).Status, 401);
  EXPECT_EQ(live("Bearer " + token), std::optional<std::string>(kApiDevice));
}

TEST_F(WmsApiDispatcherTest, CompanyRoutesNeedACompanyTheRightAndWmsOn) {
  TTestAnswer ok = Call("GET", "/api/test/firma", "", Auth(Login(kApiJan)));
  EXPECT_EQ(ok.Status, 200);
  EXPECT_EQ(ok.Body,
            R"j({"ok":true,"dane":{"firma":"Alfa","magazyn":0,"uzytkownik":"Jan Kowalski (jan)"}})j");

  // A new login on the terminal ends its other sessions: one at a time.
  struct Case {
    int user, company, warehouse;
    int status;
    std::string body;
  } cases[] = {
      {kApiJan, 0, 0, 409, Failure("firma", "Wybierz firmę i magazyn.")},
      {kApiEwa, 1, 0, 403,
       Failure("uprawnienia",
               "Brak uprawnienia „Magazyn WMS - praca na terminalu” w tej firmie.")},
      {kApiJan, 1, warehouseA_, 409,
       Failure("magazyn",
               "WMS nie jest już włączony w magazynie sesji - wybierz magazyn ponownie.")},
  };
  for (const Case& c : cases) {
    const std::string token = Login(c.user, c.company, c.warehouse);
    TTestAnswer answer = Call("GET", "/api/test/firma", "", Auth(token));
    EXPECT_EQ(answer.Status, c.status) << c.body;
    EXPECT_EQ(answer.Body, c.body);
  }
  // A user limited to another company may not work in this one.
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')");
  Exec("INSERT INTO uzytkownik_firma (id_uzytkownik, id_firma) VALUES (1, 2)");
  TTestAnswer foreign = Call("GET", "/api/test/firma", "", Auth(Login(kApiJan)));
  EXPECT_EQ(foreign.Status, 403);
  EXPECT_EQ(foreign.Body,
            Failure("firma", "Brak dostępu do firmy sesji - wybierz firmę ponownie."));
}

TEST_F(WmsApiDispatcherTest, ModifyingRoutesNeedAValidOperationId) {
  const std::string token = Login(kApiJan);
  const std::string refused =
      Failure("operacja", "Brak identyfikatora operacji terminala (nagłówek X-Wms-Operacja).");
  for (const std::string& id :
       {std::string(""), std::string("abc-123"), std::string(65, 'a'), std::string("op.12345")}) {
    TTestAnswer answer = Call("POST", "/api/test/zapis", "{}", Auth(token, id));
    EXPECT_EQ(answer.Status, 400) << id;
    EXPECT_EQ(answer.Body, refused) << id;
  }
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(Call("POST", "/api/test/zapis", "{}", Auth(token, std::string(64, 'z'))).Status, 200);
}

TEST_F(WmsApiDispatcherTest, ARepeatedOperationIdGetsTheStoredAnswer) {
  const std::string token = Login(kApiJan);
  TTestAnswer first =
      Call("POST", "/api/test/zapis", R"({"tekst":"pierwszy"})", Auth(token, " op-0001-A "));
  EXPECT_EQ(first.Status, 200);
  EXPECT_EQ(first.Body, R"({"ok":true,"dane":{"przebieg":1,"operacja":"op-0001-A"}})");
  TTestAnswer again = Call("POST", "/api/test/zapis", R"({"tekst":"pierwszy"})",
                           Auth(Login(kApiJan), "op-0001-A"));
  EXPECT_EQ(again.Status, 200);
  EXPECT_EQ(again.Body, first.Body);
  ExpectApiHeaders(again);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba"), 1);
  std::string stored;
  ASSERT_TRUE(terminals_->FindOperation("op-0001-A", stored));
  EXPECT_EQ(stored, first.Body);
}

TEST_F(WmsApiDispatcherTest, AnotherUsersOperationIdIsRefusedAndNothingRuns) {
  // ewa works in company 2 "Beta"; jan stores an answer in company 1.
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (2, 1, 'Beta', 'Beta sp. z o.o.', '7010002137')");
  Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) "
       "VALUES (2, 'WMS_TERMINAL', 1)");
  TWmsSettings settings = wms_->GetSettings(2, 0);
  settings.Enabled = true;
  wms_->SaveSettings(settings, "Admin");
  const std::string jan = Login(kApiJan);
  TTestAnswer first = Call("POST", "/api/test/zapis", R"({"tekst":"alfa"})", Auth(jan, "op-00007"));
  ASSERT_EQ(first.Status, 200);

  const std::string ewa = Login(kApiEwa, 2);
  const std::string refused = Failure(
      "operacja",
      "Identyfikator operacji op-00007 został już użyty przez innego użytkownika - operacja nie "
      "została wykonana.");
  for (const char* body : {R"({"tekst":"beta"})", R"({"tekst":"alfa"})"}) {
    TTestAnswer other = Call("POST", "/api/test/zapis", body, Auth(ewa, "op-00007"));
    EXPECT_EQ(other.Status, 409);
    EXPECT_EQ(other.Body, refused);
    ExpectApiHeaders(other);
  }
  // A failing route with the id is refused before it runs as well.
  EXPECT_EQ(Call("POST", "/api/test/blad", "", Auth(ewa, "op-00007")).Body, refused);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba"), 1);
  EXPECT_FALSE(db_->InTransaction());

  // jan's retry after logging in again still gets his answer.
  const std::string janAgain = Login(kApiJan);
  TTestAnswer retry =
      Call("POST", "/api/test/zapis", R"({"tekst":"alfa"})", Auth(janAgain, "op-00007"));
  EXPECT_EQ(retry.Status, 200);
  EXPECT_EQ(retry.Body, first.Body);
  // An answer whose session is gone belongs to no one any more.
  Exec("UPDATE wms_operacja SET id_wms_sesja = NULL");
  EXPECT_EQ(Call("POST", "/api/test/zapis", R"({"tekst":"alfa"})", Auth(janAgain, "op-00007"))
                .Status,
            409);
  EXPECT_EQ(g_runs, 1);
}

TEST_F(WmsApiDispatcherTest, AStoredAnswerIsBoundToItsRouteAndBody) {
  std::string token = Login(kApiJan);
  const std::string body = R"({"tekst":"alfa"})";
  TTestAnswer first = Call("POST", "/api/test/zapis", body, Auth(token, "op-skrot-1"));
  ASSERT_EQ(first.Status, 200);
  const std::string refused =
      Failure("operacja",
              "Identyfikator operacji op-skrot-1 został już użyty do innej operacji - ta "
              "operacja nie została wykonana.");
  struct Case {
    const char* target;
    std::string body;
  } cases[] = {
      {"/api/test/zapis", R"({"tekst":"beta"})"},      // another quantity, say
      {"/api/test/zapis", ""},                         // no body
      {"/api/test/zapis?tekst=alfa", body},            // another query
      {"/api/test/blad", body},                        // another route
      {"/api/test/zapis", R"({"tekst":"alfa","x":1})"},
  };
  for (const Case& c : cases) {
    TTestAnswer answer = Call("POST", c.target, c.body, Auth(token, "op-skrot-1"));
    EXPECT_EQ(answer.Status, 409) << c.target << " " << c.body;
    EXPECT_EQ(answer.Body, refused) << c.target << " " << c.body;
  }
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba"), 1);
  EXPECT_FALSE(db_->InTransaction());

  // The same request, from another session of the user and with blanks
  // around the body, gets the answer.
  token = Login(kApiJan);
  TTestAnswer again = Call("POST", "/api/test/zapis", " " + body + "\r\n", Auth(token, "op-skrot-1"));
  EXPECT_EQ(again.Status, 200);
  EXPECT_EQ(again.Body, first.Body);

  // An answer stored before requests were hashed answers its user's repeat
  // as it always did.
  Exec("UPDATE wms_operacja SET skrot_zadania = NULL");
  TTestAnswer old = Call("POST", "/api/test/zapis", R"({"tekst":"beta"})", Auth(token, "op-skrot-1"));
  EXPECT_EQ(old.Status, 200);
  EXPECT_EQ(old.Body, first.Body);
  EXPECT_EQ(g_runs, 1);
}

TEST_F(WmsApiDispatcherTest, BodiesNestedDeeperThanSixtyFourLevelsAreRefused) {
  // The object is level 1, then `arrays` arrays inside it.
  const auto nested = [](int arrays) {
    return "{\"a\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  // A session route, which reads bodies up to 1 MiB.
  const THeaders session = Auth(Login(kApiJan, 0));
  TTestAnswer deepest = Call("POST", "/api/test/echo-sesja", nested(63), session);
  EXPECT_EQ(deepest.Status, 200);
  EXPECT_EQ(deepest.Body, R"({"ok":true,"dane":)" + nested(63) + "}");
  for (int arrays : {64, 500000}) {
    TTestAnswer answer = Call("POST", "/api/test/echo-sesja", nested(arrays), session);
    EXPECT_EQ(answer.Status, 400) << arrays;
    EXPECT_EQ(answer.Body,
              Failure("dane", "Nieprawidłowa treść żądania (oczekiwano obiektu JSON)."));
  }
}

TEST_F(WmsApiDispatcherTest, APublicWriteWaitsAQuarterOfASecondAtMostForTheWriteLock) {
  const std::string busy = Failure(
      "zajeta", "Baza danych jest zajęta przez inny program. Spróbuj ponownie za chwilę.");
  TRawSqlite other(dir_.File("wms.db"));
  other.Exec("BEGIN IMMEDIATE");
  const auto start = std::chrono::steady_clock::now();
  TTestAnswer refused = Call("POST", "/api/test/rejestracja", R"({"tekst":"x"})");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(refused.Status, 503);
  EXPECT_EQ(refused.Body, busy);
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(Call("GET", "/api/test/ping").Status, 200);  // reads go on
  other.Exec("COMMIT");

  EXPECT_EQ(Call("POST", "/api/test/rejestracja", R"({"tekst":"x"})").Body,
            R"({"ok":true,"dane":{"przebieg":1}})");
  // A refusal keeps what the route wrote before it, as a write of its own
  // would have; an unexpected failure leaves nothing.
  TTestAnswer waiting = Call("POST", "/api/test/rejestracja", R"({"tekst":"odmowa"})");
  EXPECT_EQ(waiting.Status, 403);
  EXPECT_EQ(waiting.Body, Failure("terminal", "Terminal czeka."));
  EXPECT_EQ(Call("POST", "/api/test/rejestracja", R"({"tekst":"awaria"})").Status, 500);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba WHERE tekst = 'awaria'"), 0);
  EXPECT_FALSE(db_->InTransaction());
}

TEST_F(WmsApiDispatcherTest, ADatabaseBusyPastTheTimeoutIs503AndTheSameIdRunsLater) {
  const std::string token = Login(kApiJan);
  TRawSqlite other(dir_.File("wms.db"));
  other.Exec("BEGIN IMMEDIATE");
  TTestAnswer busy = Call("POST", "/api/test/zapis", R"({"tekst":"a"})", Auth(token, "op-zajeta-1"));
  other.Exec("ROLLBACK");
  EXPECT_EQ(busy.Status, 503);
  EXPECT_EQ(busy.Body,
            Failure("zajeta",
                    "Baza danych jest zajęta przez inny program. Spróbuj ponownie za chwilę."));
  EXPECT_EQ(g_runs, 0);
  EXPECT_FALSE(db_->InTransaction());
  TTestAnswer later =
      Call("POST", "/api/test/zapis", R"({"tekst":"a"})", Auth(token, "op-zajeta-1"));
  EXPECT_EQ(later.Status, 200);
  EXPECT_EQ(later.Body, R"({"ok":true,"dane":{"przebieg":1,"operacja":"op-zajeta-1"}})");
}

// A write whose statement finds a lock it would wait for is rolled back and
// set aside, the worker free meanwhile, and tried again until it goes
// through: written once, its answer stored under its operation id.
TEST_F(WmsApiDispatcherTest, AWriteFindingALockInsideIsSetAsideAndTriedAgain) {
  const std::string token = Login(kApiJan);
  g_busy = 3;
  TTestAnswer written =
      Call("POST", "/api/test/zajety", R"({"tekst":"raz"})", Auth(token, "op-zajety-1"));
  EXPECT_EQ(written.Status, 200) << written.Body;
  EXPECT_EQ(written.Body, R"({"ok":true,"dane":{"przebieg":4,"operacja":"op-zajety-1"}})");
  EXPECT_EQ(g_busy, 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba WHERE tekst = 'raz'"), 1);
  EXPECT_EQ(Call("POST", "/api/test/zajety", R"({"tekst":"raz"})", Auth(token, "op-zajety-1")).Body,
            written.Body);
  EXPECT_EQ(g_runs, 4);
  EXPECT_FALSE(db_->InTransaction());
}

// Waits (up to 5 s) until `done` holds; false when it never did.
template <typename TDone>
bool Eventually(TDone done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Another program holds the write lock: a write is set aside, not waited for,
// so the worker answers reads of anyone meanwhile;
// once the lock is free the write is written, once.
TEST_F(WmsApiDispatcherTest, AWriteBehindTheLockIsSetAsideWhileTheWorkerAnswersOthers) {
  const std::string token = Login(kApiJan);
  TRawSqlite other(dir_.File("wms.db"));
  other.Exec("BEGIN IMMEDIATE");
  TTestAnswer written;
  std::atomic<bool> answered{false};
  std::thread writer([&] {
    THttpTestClient client(server_->BoundPort());
    written = client.Request("POST", "/api/test/zapis", R"({"tekst":"po"})", Auth(token, "op-obok-1"));
    answered = true;
  });
  ASSERT_TRUE(Eventually([&] { return server_->SetAsideRequests() == 1; }));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Call("GET", "/api/test/ping").Status, 200);
    EXPECT_EQ(Call("GET", "/api/test/firma", "", Auth(token)).Status, 200);
  }
  // Answered while the write was still waiting, unwritten (between its
  // tries it is set aside, during one it is back in the queue: the count of
  // requests set aside may be either).
  EXPECT_FALSE(answered);
  EXPECT_EQ(g_runs, 0);
  other.Exec("COMMIT");
  writer.join();
  EXPECT_EQ(written.Status, 200) << written.Body;
  EXPECT_EQ(written.Body, R"({"ok":true,"dane":{"przebieg":1,"operacja":"op-obok-1"}})");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba WHERE tekst = 'po'"), 1);
  EXPECT_FALSE(db_->InTransaction());
}

// The terminal repeats a write set aside (its client gave up waiting) on
// another connection, then sends its next one: the repeat waits behind the
// first and gets its stored answer, the next goes after them; each
// operation is written once.
TEST_F(WmsApiDispatcherTest, ATerminalsWritesSetAsideGoInTurnAndEachIdWritesOnce) {
  const std::string token = Login(kApiJan);
  TRawSqlite other(dir_.File("wms.db"));
  other.Exec("BEGIN IMMEDIATE");
  const struct {
    const char* text;
    const char* operation;
  } writes[] = {{"pierwszy", "op-kolej-1"}, {"pierwszy", "op-kolej-1"}, {"drugi", "op-kolej-2"}};
  std::vector<TTestAnswer> answers(3);
  std::vector<std::thread> senders;
  for (size_t i = 0; i < 3; ++i) {
    senders.emplace_back([&, i] {
      THttpTestClient client(server_->BoundPort());
      answers[i] = client.Request("POST", "/api/test/zapis",
                                  std::string(R"({"tekst":")") + writes[i].text + R"("})",
                                  Auth(token, writes[i].operation));
    });
    ASSERT_TRUE(Eventually([&] { return server_->SetAsideRequests() == i + 1; }));
  }
  other.Exec("COMMIT");
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(answers[0].Body, R"({"ok":true,"dane":{"przebieg":1,"operacja":"op-kolej-1"}})");
  EXPECT_EQ(answers[1].Body, answers[0].Body);
  EXPECT_EQ(answers[2].Body, R"({"ok":true,"dane":{"przebieg":2,"operacja":"op-kolej-2"}})");
  EXPECT_EQ(g_runs, 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba WHERE tekst = 'pierwszy'"), 1);
  EXPECT_EQ(Scalar("SELECT MIN(id) FROM proba WHERE tekst = 'drugi'"),
            Scalar("SELECT MAX(id) FROM proba"));
}

// The connection syncs every commit from the start, as the server's does, so
// a commit's WAL writes are gathered into one.
class WmsApiDispatcherSyncTest : public WmsApiDispatcherTest {
 protected:
  WmsApiDispatcherSyncTest() { fullSync_ = true; }
};

TEST_F(WmsApiDispatcherSyncTest, AnIoErrorAtTheCommitIs503AndTheRepeatTellsWhatWasSaved) {
  const std::string token = Login(kApiJan);
  const std::string unknown =
      Failure("zapis",
              "Błąd zapisu bazy danych - nie wiadomo, czy operacja została zapisana. Ponów ją z "
              "tym samym identyfikatorem operacji.");
  TWalWriteFailure disk;
  struct Case {
    const char* id;
    bool written;    // the commit's frames reached the file before the failure
    int afterCrash;  // the move and its answer found by a crash's recovery
  } cases[] = {{"op-zapis-nie", false, 0}, {"op-zapis-tak", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string body = std::string(R"({"tekst":")") + c.id + R"("})";
    // The session's activity written first, so that the write to fail is
    // the operation's commit.
    ASSERT_EQ(Call("GET", "/api/test/firma", "", Auth(token)).Status, 200);
    disk.Arm(1, c.written);
    TTestAnswer failed = Call("POST", "/api/test/zapis", body, Auth(token, c.id));
    disk.Disarm();
    EXPECT_EQ(disk.Failed(), 1);
    EXPECT_EQ(failed.Status, 503);
    EXPECT_EQ(failed.Body, unknown);
    EXPECT_FALSE(db_->InTransaction());

    // What a crash now would leave: the files as they are, without the
    // shared memory, opened by another program.
    const std::string crash = dir_.File(std::string("po-awarii-") + c.id + ".db");
    std::filesystem::copy_file(dir_.File("wms.db"), crash);
    std::filesystem::copy_file(dir_.File("wms.db-wal"), crash + "-wal");
    {
      TRawSqlite after(crash);
      const std::string quoted = std::string("'") + c.id + "'";
      EXPECT_EQ(after.Integer("SELECT COUNT(*) FROM proba WHERE tekst = " + quoted), c.afterCrash);
      EXPECT_EQ(after.Integer("SELECT COUNT(*) FROM wms_operacja WHERE id_operacji = " + quoted),
                c.afterCrash);
    }

    // The server itself never published the failed commit: the repeat runs
    // the operation once, and a further repeat gets its answer.
    TTestAnswer again = Call("POST", "/api/test/zapis", body, Auth(token, c.id));
    EXPECT_EQ(again.Status, 200);
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM proba WHERE tekst = '") + c.id + "'"), 1);
    EXPECT_EQ(Call("POST", "/api/test/zapis", body, Auth(token, c.id)).Body, again.Body);
  }
  EXPECT_NE(LogText().find("operacja op-zapis-nie"), std::string::npos);
}

TEST_F(WmsApiDispatcherTest, ARuleBrokenAfterWritingLeavesNothingAndMayBeRetried) {
  const std::string token = Login(kApiJan);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    TTestAnswer answer = Call("POST", "/api/test/blad", "", Auth(token, "op-blad-01"));
    EXPECT_EQ(answer.Status, 400);
    EXPECT_EQ(answer.Body, Failure("blad", "Lokalizacja jest zablokowana."));
  }
  EXPECT_EQ(g_runs, 2);  // nothing stored, so the retry ran again
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba"), 0);
  std::string stored;
  EXPECT_FALSE(terminals_->FindOperation("op-blad-01", stored));
  EXPECT_FALSE(db_->InTransaction());
}

TEST_F(WmsApiDispatcherTest, AnUnexpectedFailureIsLoggedAndAnswered500) {
  TTestAnswer answer =
      Call("POST", "/api/test/awaria", "", Auth(Login(kApiJan, 0), "op-awaria-1"));
  EXPECT_EQ(answer.Status, 500);
  EXPECT_EQ(answer.Body, Failure("serwer", "Błąd serwera WMS: dysk pełny"));
  ExpectApiHeaders(answer);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba"), 0);
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_NE(LogText().find("Serwer WMS: POST /api/test/awaria - runtime_error: dysk pełny"),
            std::string::npos);
}

TEST_F(WmsApiDispatcherTest, MapsExceptionsToStatusesAndCodes) {
  struct Case {
    const char* query;
    const char* body;
    int status;
    std::string answer;
  } cases[] = {
      {"api", "", 429, Failure("limit", "Za dużo żądań.")},
      {"konflikt", "", 400, Failure("blad", "Zmienił ktoś inny.")},
      {"towar", "", 400, Failure("blad", "Brak towaru.")},
      {"terminal", "", 400, Failure("blad", "Zły PIN.")},
      {"json", R"({"n":2.5})", 400,
       Failure("dane", "'2.5' nie jest prawidłową wartością całkowitą.")},
      {"json", R"({"n":1e20})", 400,
       Failure("dane", "'1e20' nie jest prawidłową wartością całkowitą.")},
      {"json", R"({"n":2147483648})", 400,
       Failure("dane", "'2147483648' nie jest prawidłową wartością całkowitą.")},
      {"ilosc", R"({"q":1e20})", 400,
       Failure("dane", "Przekroczono zakres liczby (wartość zbyt duża).")},
      {"ilosc", R"({"q":"-9e15"})", 400,
       Failure("dane", "Przekroczono zakres liczby (wartość zbyt duża).")},
  };
  for (const Case& c : cases) {
    TTestAnswer answer = Call("GET", std::string("/api/test/wyjatek?rodzaj=") + c.query, c.body);
    EXPECT_EQ(answer.Status, c.status) << c.query;
    EXPECT_EQ(answer.Body, c.answer) << c.query;
  }
  // Rule errors and the request's own faults are not logged.
  const std::string log = LogText();
  EXPECT_EQ(log.find("EJsonConvertError"), std::string::npos);
  EXPECT_EQ(log.find("Przekroczono"), std::string::npos);
  EXPECT_EQ(log.find("Zły PIN."), std::string::npos);
}

TEST_F(WmsApiDispatcherTest, RefusesAMissingServicesBundle) {
  try {
    TWmsApiDispatcher dispatcher(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Dyspozytor API WMS wymaga repozytoriów serwera.");
  }
}

TEST_F(WmsApiDispatcherTest, AnswersOverHttpsWithATestCertificate) {
  const TTestCertificate cert = MakeTestCertificate();
  std::filesystem::create_directories(dir_.File("dane/certs"));
  std::ofstream(dir_.File("dane/certs/serwer.pem")) << cert.CertificatePem << cert.PrivateKeyPem;
  TWmsHttpServer secure({"https://127.0.0.1:0/wms/"},
                        [this](const TWmsHttpRequest& r) { return dispatcher_->Handle(r); },
                        {dir_.File("dane"), cert.Thumbprint});
  secure.Start();
  THttpTestClient client(secure.BoundPort(), true, cert.CertificatePem);
  TTestAnswer answer =
      client.Request("POST", "/wms/api/test/zapis", R"({"tekst":"tls"})",
                     Auth(Login(kApiJan), "op-tls-0001"));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, R"({"ok":true,"dane":{"przebieg":1,"operacja":"op-tls-0001"}})");
  ExpectApiHeaders(answer);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM proba WHERE tekst = 'tls'"), 1);
}

}  // namespace
}  // namespace trelvik::testing
