// libFuzzer target: random requests (method, target, headers, body) handed
// straight to the API dispatcher over an in-memory SQLite database with a
// user, a terminal and a live session. Every answer must be a known status;
// every API answer a JSON envelope with its three headers; no transaction
// may stay open.
//
// Input: byte 0 picks the method, byte 1 holds flags (bit 0: the session's
// bearer token, bit 1: the terminal header, bit 2: a fresh operation id);
// then the target up to "\n", header lines "name:value" up to an empty line,
// and the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "server/json_fields.h"
#include "server/wms_api_dispatcher.h"
#include "server/wms_terminal_repository.h"
#include "server/wms_terminal_schema.h"
#include "stock/product_repository.h"
#include "wms/wms_model.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace {

using namespace trelvik;

void Exec(TUniConnection& db, const std::string& sql) {
  TUniQuery query(db, sql);
  query.Execute();
}

// Handler shared by the public GET and the session POST of /api/v1/pola. It sends each parameter
// and body helper's result back in the answer, so input bytes also reach the JSON writer; without
// a body "b" is left out.
std::optional<TJson> Fields(TWmsApiContext& c) {
  TJson out = TJson::object();
  out["p"] = c.Param("p");
  out["i"] = c.ParamInt("i", -1);
  out["q"] = QtyJson(JsonQty(c.Body(), "q", Currency()));
  out["d"] = DateText(JsonDate(c.Body(), "d"));
  out["n"] = JsonInt(c.Body(), "n", 0);  // a fraction raises: 500
  if (c.Body()) out["b"] = *c.Body();
  return out;
}

// The repositories, services and dispatcher hold raw pointers to the members above them, so the
// declaration order is also the order in which they must be built.
struct TWorld {
  std::unique_ptr<TUniConnection> db;
  std::unique_ptr<TUserRepository> users;
  std::unique_ptr<TProductRepository> products;
  std::unique_ptr<TWmsRepository> wms;
  std::unique_ptr<TWmsTerminalRepository> terminals;
  std::unique_ptr<TWmsApiServices> services;
  std::unique_ptr<TWmsApiDispatcher> dispatcher;
  std::string token;
  uint64_t operations = 0;

  // Registration comes before the connection and the CreateSchema calls, and the inserts come last
  // because they need the tables. Later steps refer to the rows by id: user 1, company 1.
  TWorld() {
    // mkdtemp writes the folder's name over the X characters, so this must be a writable array. If
    // it fails, the log folder is left as it was.
    char folder[] = "/tmp/trelvik-fuzz-XXXXXX";
    if (mkdtemp(folder)) SetLogFolder(folder);
    RegisterWms();
    RegisterUserSchema();
    RegisterCompanySchema();
    RegisterWmsTerminalModule();
    db = std::make_unique<TUniConnection>();
    db->ProviderName = "SQLite";
    // An in-memory SQLite database belongs to its connection, so everything here has to share this
    // one; a second connection would see an empty database.
    db->Database = ":memory:";
    db->Connect();
    users = std::make_unique<TUserRepository>(db.get());
    products = std::make_unique<TProductRepository>(db.get());
    wms = std::make_unique<TWmsRepository>(db.get(), products.get());
    terminals = std::make_unique<TWmsTerminalRepository>(db.get());
    wms->CreateSchema();
    terminals->CreateSchema();
    // The terminal repository's clock stands still at this instant, so the session does not age
    // however long the run lasts. The lambda copies the value because the local ends with the
    // constructor.
    const TDateTime now = EncodeDateTime(2024, 3, 5, 8, 0, 0);
    terminals->SetClock([now] { return now; });
    Exec(*db, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
              "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
    Exec(*db, "INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
              "VALUES (1, 'jan', 'Jan Kowalski', 'x', 1)");
    Exec(*db, "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) "
              "VALUES (1, 'WMS_TERMINAL', 1)");
    Exec(*db, "CREATE TABLE proba (id INTEGER PRIMARY KEY, tekst TEXT)");
    TWmsSettings settings = wms->GetSettings(1, 0);
    settings.Enabled = true;
    wms->SaveSettings(settings, "Admin");
    TWmsLocation location = DefaultWmsLocation(1, 0);
    location.Code = "A-01";
    wms->SaveLocation(location, "Admin");
    // The same name goes into the X-Wms-Terminal header when flag bit 1 is set; the two texts must
    // stay equal for the header to name this device.
    const TWmsTerminalDevice device = terminals->RegisterTerminal("terminal-01", "", "127.0.0.1");
    terminals->ApproveTerminal(device.Id, "Admin");
    TWmsTerminalSession session;
    // CreateSession returns the bearer token and fills `session`, whose Id the next call needs to
    // put the session in company 1.
    token = terminals->CreateSession(1, device.Id, session);
    terminals->SetSessionCompany(session.Id, 1, 0);
    services = std::make_unique<TWmsApiServices>(db.get(), users.get(), products.get(),
                                                 wms.get(), terminals.get(), "1.0.0.0");
    dispatcher = std::make_unique<TWmsApiDispatcher>(services.get());

    using A = TWmsApiAuth;
    RegisterRoute("GET", "/api/v1/pola", A::waaPublic, false, Fields);
    RegisterRoute("POST", "/api/v1/pola", A::waaSession, false, Fields);
    RegisterRoute("GET", "/api/v1/kod", A::waaCompany, false,
                  [](TWmsApiContext& c) -> std::optional<TJson> {
                    const std::string code = c.RequireParam("kod", "kod");
                    // A non-zero lok looks the code up as a location, otherwise as a product. Only
                    // location A-01 is stored above and no product, so most codes take the
                    // not-found path.
                    if (c.ParamInt("lok", 0) != 0) return TJson(c.RequireLocation(code, "x").Id);
                    return TJson(c.RequireProductCode(code).ProductId);
                  });
    RegisterRoute("POST", "/api/v1/zapis", A::waaCompany, true,
                  [](TWmsApiContext& c) -> std::optional<TJson> {
                    TUniQuery q(c.Services().Connection(),
                                "INSERT INTO proba (tekst) VALUES (:t)");
                    q.ParamByName("t") = c.Param("t");
                    // The row is written before either throw, so blad=1 (the module's error) and
                    // blad=2 (a plain exception) both leave the handler with a write already done,
                    // which the open-transaction check after Handle relies on.
                    q.Execute();
                    if (c.Param("blad") == "1") throw EWmsError("Zły ruch.");
                    if (c.Param("blad") == "2") throw std::runtime_error("awaria");
                    return std::nullopt;
                  });
  }
};

// Built on the first call and shared by all later inputs, so rows that one input commits are there
// for the next.
TWorld& World() {
  static TWorld* world = new TWorld();  // lives until the process ends
  return *world;
}

const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "", "OPTIONS", "get"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelvik;
  TWorld& world = World();
  if (size < 2) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const uint8_t flags = data[1];

  TWmsHttpRequest request;
  // The modulo keeps the index in the table: byte 10 gives 10 % 8 = 2, "POST". The empty and
  // lower-case entries try methods a normal client would not send.
  request.Method = kMethods[data[0] % (sizeof(kMethods) / sizeof(kMethods[0]))];
  const size_t lineEnd = input.find('\n');
  SplitUrl(input.substr(0, lineEnd), request.Path, request.Query);
  // Without a line feed the whole input is the target, and headers and body stay empty.
  input = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    // The empty line is already cut off here, so what remains is the body. A line holding only
    // "\r" is not empty and counts as a header.
    if (line.empty()) break;
    // A line without a colon becomes a header with the whole line as its name and an empty value.
    const size_t colon = line.find(':');
    AddHeader(request.Headers, line.substr(0, colon),
              colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1));
  }
  request.Body = std::string(input);
  // The token exists only once the world is built, so the input asks for it with a flag. Flags of
  // 3 add the token and the terminal but no operation id.
  if (flags & 1) AddHeader(request.Headers, "Authorization", "Bearer " + world.token);
  if (flags & 2) AddHeader(request.Headers, "X-Wms-Terminal", "terminal-01");
  // The counter lives in the world and grows before use: "fuzz-1", "fuzz-2" and so on, never the
  // same twice in a run.
  if (flags & 4)
    AddHeader(request.Headers, "X-Wms-Operacja", "fuzz-" + std::to_string(++world.operations));

  // Nothing is caught here, so an exception that escapes Handle also ends the run as a crash.
  const TWmsHttpResponse response = world.dispatcher->Handle(request);

  static const std::set<int> kStatuses = {200, 400, 401, 403, 404, 405, 409, 413, 500};
  if (!kStatuses.count(response.Status)) std::abort();
  if (world.db->InTransaction()) std::abort();
  // "/apiary" is not an API path, so its answer is checked below only if the status is not 200.
  const bool api = StartsWithAscii(request.Path, "/api/") || SameTextAscii(request.Path, "/api");
  if (api || response.Status != 200) {
    // Control characters inside strings are written unescaped, as the
    // system's JSON format wants, so only answers without them parse as
    // strict JSON.
    const std::string& body = response.Body;
    // rfind from position 0 tests the prefix only. An empty body fails it first, so back() is
    // never called on an empty string.
    if (!(body.rfind("{\"ok\":true,\"dane\":", 0) == 0 ||
          body.rfind("{\"ok\":false,\"blad\":{\"kod\":\"", 0) == 0) ||
        body.back() != '}')
      std::abort();
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count
    // as control characters.
    const bool control = std::any_of(body.begin(), body.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    TJson envelope;
    if (!control && (!TryParseJson(body, envelope) || !envelope.is_object())) std::abort();
    if (response.ContentType != "application/json; charset=utf-8" ||
        HeaderValue(response.Headers, "Cache-Control") != "no-store" ||
        HeaderValue(response.Headers, "X-Content-Type-Options") != "nosniff")
      std::abort();
  }
  return 0;
}
