// The terminal's basic routes through the in-process dispatcher on the
// fixture's database: the answers' exact shapes and the edges that need
// data the demonstration set does not have (alternative units, a fixed
// place, a blocked location, a frozen clock).
#include "server/api/wms_terminal_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/password_hash.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "server/wms_api_fixture.h"
#include "stock/stock_document_model.h"
#include "wms/wms_code_repository.h"

namespace trelvik::testing {
namespace {

// Two texts of one name (a login or a card): through the first four wrong
// PINs are sent, through the fifth one more.
struct TNameVariant {
  const char* name;
  std::string (*first)(const std::string&);
  std::string (*fifth)(const std::string&);
};

std::string Same(const std::string& name) { return name; }

// The store's clock of the lock tests, and the answer of a lock taken then.
const TDateTime kLockedAt = EncodeDateTime(2024, 3, 5, 14, 32, 0, 0);
const char* const kLockedText =
    "Za dużo błędnych PIN-ów - operator zablokowany do 14:47, jeszcze 15 min (odblokowanie w "
    "programie).";
// The locked refusal: its text, and the seconds left beside it.
std::string LockedFailure(const std::string& text, const std::string& seconds) {
  return R"({"ok":false,"blad":{"kod":"zablokowany","komunikat":")" + text + R"(","sekundy":)" +
         seconds + "}}";
}

class TerminalApiTest : public WmsApiDb {
 protected:
  void SetUp() override {
    WmsApiDb::SetUp();
    TWmsTerminalApi::RegisterRoutes();
    product_ = AddProduct("P1", "5901234123457", "5901234123464");
    shelf_ = AddLocation("R-01", 0);
    other_ = AddLocation("R-02", 0);
    Receive(product_, 20);
    token_ = Login(kApiJan);
  }

  // Book stock of the main warehouse on a PW.
  void Receive(int productId, int quantity) {
    TStockDocument pw = NewStockDocument(1, TStockDocumentKind::sdkReceipt, Today());
    products_->SaveDocument(pw, "Admin");
    TStockLine line;
    line.ProductId = productId;
    line.Quantity = Currency(quantity);
    products_->SaveLine(pw.CompanyId, pw.Id, line, "Admin");
  }
  TWmsHttpResponse Send(const std::string& method, const std::string& url,
                        const std::string& body = "", const std::string& operation = "") {
    TWmsHttpRequest request = TWmsHttpRequest::Make(method, url, body);
    AddHeader(request.Headers, "Authorization", "Bearer " + token_);
    if (!operation.empty()) AddHeader(request.Headers, "X-Wms-Operacja", operation);
    return dispatcher_->Handle(request);
  }
  TJson Data(const TWmsHttpResponse& response) {
    EXPECT_EQ(response.Status, 200) << response.Body;
    TJson json;
    EXPECT_TRUE(TryParseJson(response.Body, json)) << response.Body;
    return json.is_object() && json.contains("dane") ? json["dane"] : TJson();
  }

  // Over HTTP, for each variant of a name in `field` ("login" or "karta"):
  // four wrong PINs through its first text and a fifth through the other
  // answer alike for `real`, which an operator holds, and for a name nobody
  // holds (`unknown` and the variant's number); so the answers do not tell
  // which names exist. Only wrong PINs are checked, without the hash work.
  void ExpectEveryVariantLocksTogether(const char* field, const std::string& real,
                                       const std::string& unknown,
                                       const std::vector<TNameVariant>& variants) {
    terminals_->SetPinVerifier([](const std::string&, const std::string&) { return false; });
    auto now = TWmsLoginGuard::TMoment(std::chrono::hours(1000));
    services_->LoginGuard().SetClock([&now] { return now; });
    terminals_->SetClock([] { return kLockedAt; });
    auto login = [&](const std::string& who) {
      const TTestAnswer a = client_->Request(
          "POST", "/api/v1/logowanie",
          WriteJson(TJson{{"urzadzenie", kApiDevice}, {field, who}, {"pin", "0000"}}));
      return std::to_string(a.Status) + " " + a.Body;
    };
    const std::string wrong = "401 " + Failure("logowanie", "Nieprawidłowy login albo PIN.");
    const std::string locked = "401 " + LockedFailure(kLockedText, "900.0");
    int n = 0;
    for (const TNameVariant& v : variants) {
      SCOPED_TRACE(v.name);
      // A fresh start: the operator unlocked, the refusals of the address
      // and of the unknown names forgotten.
      terminals_->Unlock(kApiJan, "Admin");
      now += std::chrono::hours(1);
      for (const std::string& who : {real, unknown + std::to_string(++n)}) {
        SCOPED_TRACE(who);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(login(v.first(who)), wrong) << i;
        EXPECT_EQ(login(v.fifth(who)), locked);
      }
    }
    services_->LoginGuard().SetClock({});  // `now` ends here
    terminals_->SetClock({});
  }

  int product_ = 0;
  TWmsLocation shelf_, other_;
  std::string token_;
};

TEST_F(TerminalApiTest, StatusAnswersTheStoreClockToTheSecond) {
  terminals_->SetClock([] { return EncodeDateTime(2024, 5, 6, 7, 8, 9, 600); });
  TWmsHttpResponse r = dispatcher_->Handle(TWmsHttpRequest::Make("GET", "/api/v1/stan"));
  EXPECT_EQ(r.Body, "{\"ok\":true,\"dane\":{\"serwer\":\"Vexo WMS\",\"wersja\":\"1.0.0.0\","
                    "\"czas\":\"2024-05-06T07:08:09\"}}");
}

// The public routes take the members they read and no other: a body with
// another is refused as one that is no object, before anything is looked
// up or written.
TEST_F(TerminalApiTest, ThePublicRoutesTakeOnlyTheMembersTheyRead) {
  const std::string refused =
      "400 " + Failure("dane", "Nieprawidłowa treść żądania (oczekiwano obiektu JSON).");
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    bool taken;
  } cases[] = {
      {"GET", "/api/v1/stan", "{}", true},
      {"GET", "/api/v1/stan", R"({"x":1})", false},
      {"POST", "/api/v1/terminal", R"({"urzadzenie":"skaner-77","nazwa":"Skaner 77"})", true},
      {"POST", "/api/v1/terminal", R"({"urzadzenie":"skaner-78","model":"x"})", false},
      {"POST", "/api/v1/terminal", R"({"urzadzenie":"skaner-79","nazwa":["x"]})", false},
      {"POST", "/api/v1/logowanie",
       R"({"urzadzenie":"skaner-80","nazwa":"x","karta":"","login":"jan","pin":"1"})", true},
      {"POST", "/api/v1/logowanie", R"({"urzadzenie":"skaner-81","login":"jan","haslo":"1"})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const TWmsHttpResponse r = dispatcher_->Handle(TWmsHttpRequest::Make(c.method, c.path, c.body));
    EXPECT_EQ(std::to_string(r.Status) + " " + r.Body == refused, !c.taken) << r.Body;
  }
  TWmsTerminalDevice device;
  EXPECT_TRUE(terminals_->FindTerminalByDevice("skaner-77", device));
  EXPECT_TRUE(terminals_->FindTerminalByDevice("skaner-80", device));  // registered by its login
  for (const char* unread : {"skaner-78", "skaner-79", "skaner-81"})
    EXPECT_FALSE(terminals_->FindTerminalByDevice(unread, device)) << unread;
}

TEST_F(TerminalApiTest, ProductLookUpByUnitGtinAndByCodeAndItsFixedPlace) {
  const TJson carton = Data(Send("GET", "/api/v1/towar?kod=5901234123464"));
  EXPECT_EQ(WriteJson(carton),
            "{\"id\":" + std::to_string(product_) +
                ",\"kod\":\"P1\",\"nazwa\":\"Towar P1\",\"jednostka\":\"szt\",\"partie\":false,"
                "\"jednostkaKodu\":\"karton\",\"przelicznik\":12.0,\"ilosc\":0.0,\"partia\":\"\","
                "\"waznosc\":\"\",\"schemat\":\"\",\"stanKsiegowy\":20.0,\"wLokalizacjach\":0.0,"
                "\"lokalizacje\":[]}");
  TWmsProductPlace place;
  place.CompanyId = 1;
  place.ProductId = product_;
  place.WarehouseId = 0;
  place.LocationId = shelf_.Id;
  wms_->SaveProductPlace(place, "Admin");
  const TJson own = Data(Send("GET", "/api/v1/towar?kod=P1"));
  EXPECT_EQ(own["jednostkaKodu"], "szt");
  EXPECT_EQ(WriteJson(own["przelicznik"]), "1.0");
  EXPECT_EQ(own["lokalizacjaStala"], "R-01");
}

TEST_F(TerminalApiTest, APutAwayIgnoresTheSourceAndTheAnswerShowsTheStockAfterIt) {
  const std::string body = "{\"rodzaj\":\"rozlokowanie\",\"towar\":" + std::to_string(product_) +
                           ",\"ilosc\":\"2,5\",\"z\":\"R-02\",\"do\":\"R-01\"}";
  const TJson moved = Data(Send("POST", "/api/v1/ruch", body, "op-put-0001"));
  EXPECT_FALSE(moved.contains("zrodlo"));
  EXPECT_EQ(WriteJson(moved["cel"]["towary"]),
            "[{\"idTowaru\":" + std::to_string(product_) +
                ",\"kod\":\"P1\",\"nazwa\":\"Towar P1\",\"jednostka\":\"szt\",\"partia\":\"\","
                "\"waznosc\":\"\",\"ilosc\":2.5}]");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_lokalizacja_z IS NULL"), 1);
  EXPECT_EQ(JsonNumberText(moved["ruch"]["id"]), std::to_string(Scalar("SELECT MAX(id) FROM wms_ruch")));
  // What remains to be put away: 17.5 of the 20 received.
  const TJson list = Data(Send("GET", "/api/v1/do-rozlokowania"));
  ASSERT_EQ(list["towary"].size(), 1u);
  EXPECT_EQ(WriteJson(list["towary"][0]["ilosc"]), "17.5");
  EXPECT_EQ(WriteJson(Data(Send("GET", "/api/v1/do-zebrania"))["towary"]), "[]");
}

// Goods on the books when WMS was switched on (the boundary above their
// PW) and never placed, then issued on an RW: the RW waits to be taken out
// on paper, but nothing lies in a location, so its row is not offered (no
// take-out could clear it); with goods in a location the row offers at
// most what they are, and a take-out of that much clears it.
TEST_F(TerminalApiTest, ATakeOutRowNeverOffersMoreThanTheLocationsHold) {
  const int p2 = AddProduct("P2");
  Receive(p2, 12);
  Exec("UPDATE wms_magazyn SET granica_dokumentu = (SELECT MAX(id) FROM magazyn_dokument)");
  TStockDocument rw = NewStockDocument(1, TStockDocumentKind::sdkIssue, Today());
  products_->SaveDocument(rw, "Admin");
  TStockLine line;
  line.ProductId = p2;
  line.Quantity = Currency(12);
  products_->SaveLine(rw.CompanyId, rw.Id, line, "Admin");
  // P2's rows of the take-out list, "towary" then "dokumenty".
  auto takeOut = [&] {
    const TJson list = Data(Send("GET", "/api/v1/do-zebrania"));
    std::string text;
    for (const char* part : {"towary", "dokumenty"}) {
      text += std::string(part) + ":";
      for (const TJson& row : list[part])
        if (row["kod"] == "P2") text += " " + WriteJson(row["ilosc"]);
    }
    return text;
  };
  EXPECT_EQ(takeOut(), "towary:dokumenty:");
  const std::string refused = Send("POST", "/api/v1/ruch",
                                   "{\"rodzaj\":\"zdjecie\",\"towar\":" + std::to_string(p2) +
                                       ",\"ilosc\":1,\"z\":\"R-01\",\"dokument\":" +
                                       std::to_string(rw.Id) + "}",
                                   "op-rw-0001")
                                .Body;
  EXPECT_NE(refused.find("W lokalizacji R-01 jest 0 szt (P2 Towar P2) - za mało na 1 szt."),
            std::string::npos)
      << refused;

  Receive(p2, 5);
  Data(Send("POST", "/api/v1/ruch",
            "{\"rodzaj\":\"rozlokowanie\",\"towar\":" + std::to_string(p2) +
                ",\"ilosc\":5,\"do\":\"R-01\"}",
            "op-rw-0002"));
  EXPECT_EQ(takeOut(), "towary:dokumenty: 5.0");
  Data(Send("POST", "/api/v1/ruch",
            "{\"rodzaj\":\"zdjecie\",\"towar\":" + std::to_string(p2) +
                ",\"ilosc\":5,\"z\":\"R-01\",\"dokument\":" + std::to_string(rw.Id) + "}",
            "op-rw-0003"));
  EXPECT_EQ(takeOut(), "towary:dokumenty:");

  // 5 more put away, then another program's RW of 13: the books go to -3,
  // and neither the product's row (located - book, 8) nor an RW's row
  // offers more than the 5 in R-02.
  Receive(p2, 5);
  Data(Send("POST", "/api/v1/ruch",
            "{\"rodzaj\":\"rozlokowanie\",\"towar\":" + std::to_string(p2) +
                ",\"ilosc\":5,\"do\":\"R-02\"}",
            "op-rw-0004"));
  Exec("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) VALUES (1, 2, "
       "2026, 99, '2026-03-14')");
  Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc) SELECT "
       "MAX(id), 1, " + std::to_string(p2) + ", -13 FROM magazyn_dokument");
  EXPECT_EQ(takeOut(), "towary: 5.0dokumenty: 5.0 5.0");
}

// The whole answer of a transfer, byte for byte: the move, then both
// locations with their stock after it; a repeat gets the same text.
TEST_F(TerminalApiTest, ATransferAnswersBothLocationsWithTheirStockAfterIt) {
  const std::string p = std::to_string(product_);
  ASSERT_EQ(Send("POST", "/api/v1/ruch",
                 "{\"rodzaj\":\"rozlokowanie\",\"towar\":" + p + ",\"ilosc\":5,\"do\":\"R-01\"}",
                 "op-tr-0001")
                .Status,
            200);
  const std::string body = "{\"rodzaj\":\"przesuniecie\",\"kod\":\"5901234123457\",\"ilosc\":\"2,25\","
                           "\"z\":\"r-01\",\"do\":\"R-02\"}";
  const TWmsHttpResponse moved = Send("POST", "/api/v1/ruch", body, "op-tr-0002");
  const std::string item = "{\"idTowaru\":" + p +
                           ",\"kod\":\"P1\",\"nazwa\":\"Towar P1\",\"jednostka\":\"szt\",\"partia\":\"\","
                           "\"waznosc\":\"\",\"ilosc\":";
  EXPECT_EQ(moved.Body,
            "{\"ok\":true,\"dane\":{\"ruch\":{\"id\":" +
                std::to_string(Scalar("SELECT MAX(id) FROM wms_ruch")) +
                ",\"rodzaj\":\"Przesunięcie\",\"ilosc\":2.25,\"towar\":{\"id\":" + p +
                ",\"kod\":\"P1\",\"nazwa\":\"Towar P1\",\"jednostka\":\"szt\",\"partie\":false}},"
                "\"zrodlo\":{\"id\":" + std::to_string(shelf_.Id) +
                ",\"kod\":\"R-01\",\"strefa\":\"\",\"stan\":\"\",\"towary\":[" + item +
                "2.75}]},\"cel\":{\"id\":" + std::to_string(other_.Id) +
                ",\"kod\":\"R-02\",\"strefa\":\"\",\"stan\":\"\",\"towary\":[" + item + "2.25}]}}}");
  EXPECT_EQ(Send("POST", "/api/v1/ruch", body, "op-tr-0002").Body, moved.Body);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch"), 2);
}

TEST_F(TerminalApiTest, ACartonCodeWithoutQuantityPassesZeroToTheMoveRules) {
  const TWmsHttpResponse r =
      Send("POST", "/api/v1/ruch", "{\"rodzaj\":\"rozlokowanie\",\"kod\":\"5901234123464\",\"do\":\"R-01\"}",
           "op-put-0002");
  EXPECT_EQ(r.Status, 400);
  EXPECT_EQ(r.Body, "{\"ok\":false,\"blad\":{\"kod\":\"blad\",\"komunikat\":\"Ilość musi być "
                    "większa od zera.\"}}");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja"), 0);
}

TEST_F(TerminalApiTest, ABlockedEmptyLocationIsStillLookedUp) {
  wms_->SetLocationBlocked(1, 0, other_.Id, true, "Remont", "Admin");
  TWmsLocation blocked;
  ASSERT_TRUE(wms_->FindLocation(other_.Id, blocked));
  const TJson json = Data(Send("GET", "/api/v1/lokalizacja?kod=R-02"));
  EXPECT_EQ(json["stan"], WmsLocationStatusText(blocked));
  EXPECT_EQ(WriteJson(json["towary"]), "[]");
}

TEST_F(TerminalApiTest, ChoosingACompanyWithoutAWarehouseTakesTheMainOne) {
  token_ = Login(kApiJan, 0);
  const TJson json = Data(Send("POST", "/api/v1/firma?firma=1"));
  EXPECT_EQ(WriteJson(json), "{\"firma\":{\"id\":1,\"nazwa\":\"Alfa\"},\"magazyn\":{\"id\":0,"
                             "\"nazwa\":\"Magazyn główny\"},\"skanLokalizacji\":true}");
  TWmsTerminalSession session;
  ASSERT_TRUE(terminals_->FindSession(token_, session));
  EXPECT_EQ(session.CompanyId, 1);
  EXPECT_EQ(WriteJson(Data(Send("GET", "/api/v1/firmy"))),
            "[{\"id\":1,\"nazwa\":\"Alfa\",\"nip\":\"526-025-02-74\",\"magazyny\":[{\"id\":0,"
            "\"nazwa\":\"Magazyn główny\"}]}]");
}

TEST(TrimScannedCode, KeepsALeadingGroupSeparatorOnly) {
  EXPECT_EQ(TrimScannedCode(" \x1D" "01X "), "\x1D" "01X");
  EXPECT_EQ(TrimScannedCode("\x1D" "\x1D"), "");
  EXPECT_EQ(TrimScannedCode(" \t0104 \r"), "0104");
}

// A path or a scanned code holding control characters (a GS1 group
// separator) is echoed in the message; the answer stays valid JSON.
TEST_F(TerminalApiTest, AnswersEchoingControlCharactersAreValidJson) {
  for (const char* url : {"/api/v1/nic%01%1F", "/api/v1/towar?kod=0104012345%1D10AB"}) {
    SCOPED_TRACE(url);
    const TWmsHttpResponse r = Send("GET", url);
    EXPECT_EQ(r.Status, 404);
    const auto strict = nlohmann::json::parse(r.Body);  // raises on invalid JSON
    EXPECT_NE(r.Body.find("\\u00"), std::string::npos) << r.Body;
    EXPECT_EQ(strict["ok"], false);
  }
}

TEST_F(TerminalApiTest, EveryRefusedLoginCostsTheHashWorkOfAWrongPin) {
  terminals_->SetPin(kApiJan, "1234", "Admin");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (4, 'ola', '', 'x', 1)");
  terminals_->SetPin(4, "1234", "Admin");
  terminals_->SetOperatorActive(4, false, "Admin");
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (5, 'ala', '', 'x', 1)");
  terminals_->Unlock(5, "Admin");
  Exec("UPDATE wms_operator SET skrot_pin = '" + LegacyPasswordHash("1234") +
       "' WHERE id_uzytkownik = 5");
  struct Case {
    const char* login;
    const char* pin;
    int status;
  } cases[] = {
      {"jan", "0000", 401},    // an active operator, a wrong PIN
      {"nikt", "0000", 401},   // no such login
      {"piotr", "0000", 401},  // an inactive account
      {"ewa", "0000", 401},    // no PIN
      {"ola", "1234", 401},    // an inactive operator
      {"ala", "0000", 401},    // a legacy MD5 hash, a wrong PIN
      {"jan", "1234", 200},
  };
  for (const Case& c : cases) {
    const uint64_t before = PasswordDerivationCount();
    const TWmsHttpResponse r = dispatcher_->Handle(TWmsHttpRequest::Make(
        "POST", "/api/v1/logowanie",
        std::string(R"({"urzadzenie":")") + kApiDevice + R"(","login":")" + c.login +
            R"(","pin":")" + c.pin + R"("})"));
    EXPECT_EQ(r.Status, c.status) << c.login << r.Body;
    EXPECT_EQ(PasswordDerivationCount() - before, 1u) << c.login;
    if (c.status == 401) {
      EXPECT_NE(r.Body.find(R"("kod":"logowanie")"), std::string::npos) << c.login << r.Body;
    }
  }
}

// A login request from the device and address.
TWmsHttpRequest LoginRequest(const std::string& device, const std::string& address,
                             const std::string& who, const std::string& pin) {
  TWmsHttpRequest request = TWmsHttpRequest::Make(
      "POST", "/api/v1/logowanie",
      R"({"urzadzenie":")" + device + R"(",)" + who + R"(,"pin":")" + pin + R"("})");
  request.RemoteAddress = address;
  return request;
}

// Five refusals in a row, of any kind, read the same: four wrong, then
// locked until a quarter of an hour later, locked again, and ten minutes
// later still locked for five; each from its own device and address, so the
// throttle stays out of it.
TEST_F(TerminalApiTest, EveryKindOfRefusedLoginLocksAtTheFifthAlike) {
  // Only wrong PINs here, so no PIN check needs the real hash work (what
  // each refusal costs is the test above).
  terminals_->SetPinVerifier([](const std::string&, const std::string&) { return false; });
  Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) "
       "VALUES (4, 'ola', '', 'x', 1)");
  for (int user : {kApiJan, 4, kApiEwa}) terminals_->Unlock(user, "Admin");
  Exec("UPDATE wms_operator SET skrot_pin = 'x'");
  terminals_->SetCard(4, "K1", "Admin");
  terminals_->SetOperatorActive(kApiEwa, false, "Admin");
  const struct {
    const char* name;
    std::string who;
  } cases[] = {
      {"a wrong PIN of an operator", R"("login":"jan")"},
      {"a wrong PIN of an operator's card", R"("karta":"K1")"},
      {"an unknown login", R"("login":"nikt")"},
      {"an unknown login in other letters", R"("login":" NIKT2 ")"},
      {"an unknown card", R"("karta":"K404")"},
      {"an inactive account", R"("login":"piotr")"},
      {"an inactive operator", R"("login":"ewa")"},
  };
  // The store's clock and the guard's, both from the same moment for each
  // case.
  TDateTime storeNow;
  TWmsLoginGuard::TMoment guardNow;
  terminals_->SetClock([&storeNow] { return storeNow; });
  services_->LoginGuard().SetClock([&guardNow] { return guardNow; });
  std::vector<std::string> first;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeNow = kLockedAt;
    guardNow = TWmsLoginGuard::TMoment(std::chrono::hours(1000));
    ++n;
    const std::string device = "terminal-k" + std::to_string(n);
    terminals_->ApproveTerminal(terminals_->RegisterTerminal(device, "", "").Id, "Admin");
    const std::string address = "10.0.0." + std::to_string(n);
    std::vector<std::string> answers;
    for (int i = 0; i < 7; ++i) {
      const std::string who = c.name == std::string("an unknown login in other letters") && i % 2
                                  ? R"("login":"nikt2")"
                                  : c.who;
      if (i == 6) {
        storeNow = TDateTime(kLockedAt.Value() + 600 / 86400.0);
        guardNow += std::chrono::seconds(600);
      }
      const TWmsHttpResponse r = dispatcher_->Handle(LoginRequest(device, address, who, "0000"));
      answers.push_back(std::to_string(r.Status) + " " + r.Body);
    }
    if (first.empty()) {
      first = answers;
      EXPECT_EQ(first[0], "401 " + Failure("logowanie", "Nieprawidłowy login albo PIN."));
      EXPECT_EQ(first[4], "401 " + LockedFailure(kLockedText, "900.0"));
      EXPECT_EQ(first[5], first[4]);
      EXPECT_EQ(first[6], "401 " + LockedFailure("Za dużo błędnych PIN-ów - operator zablokowany "
                                                 "do 14:47, jeszcze 5 min (odblokowanie w "
                                                 "programie).",
                                                 "300.0"));
    }
    EXPECT_EQ(answers, first);
  }
  terminals_->SetClock({});
  services_->LoginGuard().SetClock({});
}

// Every variant of a login that the look-up takes for the same.
TEST_F(TerminalApiTest, EveryVariantOfALoginLocksTogetherRealOrUnknown) {
  terminals_->Unlock(kApiJan, "Admin");
  Exec("UPDATE wms_operator SET skrot_pin = 'x'");
  StartHttp();
  ExpectEveryVariantLocksTogether(
      "login", "jan", "nikt",
      {{"an invisible character appended", Same,
        [](const std::string& l) { return l + "\u200b"; }},
       {"in other letters", Same, [](const std::string& l) { return UpperAscii(l); }},
       {"blanks around", Same, [](const std::string& l) { return "  " + l + "\t "; }}});
}

// The cards of a company with an operator code scheme of prefix "OP":
// "OP1001", "op 1001" and "1001" are one card to the look-up.
class TerminalCardApiTest : public TerminalApiTest {
 protected:
  TerminalCardApiTest() { codes_ = true; }
};

// Every text of a card that the look-up takes for the same, through the
// code scheme or not.
TEST_F(TerminalCardApiTest, EveryTextOfACardLocksTogetherRealOrUnknown) {
  terminals_->SetCard(kApiJan, "1001", "Admin");
  Exec("UPDATE wms_operator SET skrot_pin = 'x'");
  TWmsCodeScheme cards;
  cards.CompanyId = 1;
  cards.WarehouseId = -1;
  cards.Name = "Karty";
  cards.Kind = TWmsCodeSchemeKind::wcsOperator;
  cards.Prefix = "OP";
  cards.Active = true;
  TWmsCodeRepository(wms_.get()).SaveScheme(cards, "Admin");
  StartHttp();
  ExpectEveryVariantLocksTogether(
      "karta", "1001", "200",
      {{"the prefix, then in other letters with a blank",
        [](const std::string& c) { return "OP" + c; },
        [](const std::string& c) { return "op " + c; }},
       {"the bare card, then with the prefix", Same,
        [](const std::string& c) { return "OP" + c; }},
       {"blanks around, then the bare card", [](const std::string& c) { return " Op  " + c + " "; },
        Same}});
}

TEST_F(TerminalApiTest, TenRefusalsFromADeviceOrAnAddressHoldItsLoginsBack) {
  // PIN checks counted, without the real hash work.
  int checks = 0;
  terminals_->SetPinVerifier([&checks](const std::string& pin, const std::string& hash) {
    ++checks;
    return hash == "x" && pin == "1234";
  });
  terminals_->Unlock(kApiJan, "Admin");
  Exec("UPDATE wms_operator SET skrot_pin = 'x'");
  for (const char* device : {"terminal-02", "terminal-03"})
    terminals_->ApproveTerminal(terminals_->RegisterTerminal(device, "", "").Id, "Admin");
  auto now = TWmsLoginGuard::TMoment(std::chrono::hours(1000));
  services_->LoginGuard().SetClock([&now] { return now; });
  auto login = [&](const std::string& device, const std::string& address, const char* login,
                   const char* pin) {
    return dispatcher_->Handle(
        LoginRequest(device, address, std::string(R"("login":")") + login + "\"", pin));
  };
  // Ten different logins: no login's own lock has a part in it.
  const char* logins[] = {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "jan"};
  for (const char* who : logins) EXPECT_EQ(login(kApiDevice, "10.0.0.1", who, "0000").Status, 401);
  const std::string held =
      "429 " + Failure("logowanie",
                       "Za dużo nieudanych logowań z tego terminala lub adresu - spróbuj ponownie "
                       "za 30 s.");
  struct Case {
    std::string device, address;
    bool held;
  } cases[] = {{kApiDevice, "10.0.0.1", true},
               {"terminal-02", "10.0.0.1", true},  // the address
               {kApiDevice, "10.0.0.2", true},     // the device
               {"terminal-02", "10.0.0.2", false}};
  for (const Case& c : cases) {
    const int before = checks;
    const TWmsHttpResponse r = login(c.device, c.address, "jan", "1234");
    if (c.held) {
      EXPECT_EQ(std::to_string(r.Status) + " " + r.Body, held) << c.device << " " << c.address;
      EXPECT_EQ(checks, before);  // refused without a PIN check
    } else {
      EXPECT_EQ(r.Status, 200) << r.Body;
    }
  }
  // That success cleared terminal-02 and 10.0.0.2, not the others.
  EXPECT_EQ(login("terminal-03", "10.0.0.1", "jan", "1234").Status, 429);
  now += std::chrono::seconds(30);
  EXPECT_EQ(login(kApiDevice, "10.0.0.1", "jan", "0000").Status, 401);
  const TWmsHttpResponse doubled = login(kApiDevice, "10.0.0.1", "jan", "1234");
  EXPECT_EQ(doubled.Status, 429);
  EXPECT_NE(doubled.Body.find("spróbuj ponownie za 1 min."), std::string::npos) << doubled.Body;
  now += std::chrono::seconds(60);
  EXPECT_EQ(login(kApiDevice, "10.0.0.1", "jan", "1234").Status, 200);
  // The success cleared them: the next refusal is an ordinary one.
  EXPECT_EQ(login(kApiDevice, "10.0.0.1", "jan", "0000").Status, 401);
  EXPECT_EQ(login(kApiDevice, "10.0.0.1", "jan", "1234").Status, 200);
}

// A PIN check that waits at a gate until the test opens it; counts its
// calls.
struct TPinGate {
  std::mutex Mutex;
  std::condition_variable Opened;
  bool Open = false;
  std::atomic<int> Calls{0};

  TPinVerifier Verifier(std::function<bool(const std::string&, const std::string&)> check) {
    return [this, check](const std::string& pin, const std::string& hash) {
      ++Calls;
      std::unique_lock lock(Mutex);
      Opened.wait(lock, [this] { return Open; });
      return check(pin, hash);
    };
  }
  void Release() {
    {
      std::lock_guard lock(Mutex);
      Open = true;
    }
    Opened.notify_all();
  }
};

// Waits (up to 5 s) until `done` holds; false when it never did.
template <typename TDone>
bool Eventually(TDone done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// While a login's PIN hash is worked out, its request is set aside and the
// worker answers the others; the hash done, the login is decided by the
// operator as read again under the write lock: a PIN the office changed
// meanwhile is checked again, and the stale outcome counts nothing.
TEST_F(TerminalApiTest, ALoginsPinHashIsWorkedOutOffTheWorker) {
  TPinGate gate;
  terminals_->SetPinVerifier(gate.Verifier([](const std::string& pin, const std::string& hash) {
    return hash == "y" && pin == "1234";
  }));
  terminals_->Unlock(kApiJan, "Admin");
  Exec("UPDATE wms_operator SET skrot_pin = 'x'");
  token_ = Login(kApiJan);  // a new PIN ended the sessions
  StartHttp();
  TTestAnswer login;
  std::thread terminal([&] {
    THttpTestClient client(server_->BoundPort());
    login = client.Request(
        "POST", "/api/v1/logowanie",
        WriteJson(TJson{{"urzadzenie", kApiDevice}, {"login", "jan"}, {"pin", "1234"}}));
  });
  ASSERT_TRUE(Eventually([&] { return gate.Calls == 1 && server_->SetAsideRequests() == 1; }));
  EXPECT_EQ(services_->PinHashes().Busy(), 1u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(client_->Request("GET", "/api/v1/towar?kod=P1", "",
                               {{"Authorization", "Bearer " + token_}})
                  .Status,
              200);
  }
  EXPECT_EQ(server_->SetAsideRequests(), 1u);  // still at its hash
  Exec("UPDATE wms_operator SET skrot_pin = 'y' WHERE id_uzytkownik = 1");
  gate.Release();
  terminal.join();
  EXPECT_EQ(login.Status, 200) << login.Body;
  // Both hashes (each with the hash work a text without derivation costs).
  EXPECT_EQ(gate.Calls, 4);
  EXPECT_EQ(Scalar("SELECT nieudane_proby FROM wms_operator WHERE id_uzytkownik = 1"), 0);
  EXPECT_EQ(services_->PinHashes().Busy(), 0u);
}

// The hash pool full (one client's two hashes running, two other clients'
// waiting, as many as the threads end within the budget at the length the
// running ones took), the first client's next login holds more than any
// waiting one: refused at once with the busy answer, nothing handed over;
// a hash ending, its thread takes the newest of the clients holding least.
TEST_F(TerminalApiTest, AClientHoldingMostOfTheHashPoolIsRefusedAndTheOthersGoFirst) {
  // Each hash notes its PIN as it starts, then waits till the test lets one
  // more end.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  int mayEnd = 0;
  terminals_->SetPinVerifier([&](const std::string& pin, const std::string&) {
    std::unique_lock lock(mutex);
    started.push_back(pin);
    changed.notify_all();
    changed.wait(lock, [&] { return mayEnd > 0; });
    --mayEnd;
    return false;
  });
  auto startedCount = [&] {
    std::lock_guard lock(mutex);
    return started.size();
  };
  auto letEnd = [&](int n) {
    std::lock_guard lock(mutex);
    mayEnd += n;
    changed.notify_all();
  };
  std::atomic<TWmsPinHashPool::TMoment> now{std::chrono::steady_clock::now()};
  services_->PinHashes().SetClock([&now] { return now.load(); });
  for (const char* device : {"terminal-02", "terminal-03"})
    terminals_->ApproveTerminal(terminals_->RegisterTerminal(device, "", "").Id, "Admin");
  StartHttp();
  auto login = [&](THttpTestClient& client, const char* device, size_t n) {
    return client.Request("POST", "/api/v1/logowanie",
                          WriteJson(TJson{{"urzadzenie", device},
                                          {"login", "nikt" + std::to_string(n)},
                                          {"pin", std::to_string(1000 + n)}}));
  };
  struct TLogin {
    const char* Device;
    const char* Address;
  };
  const std::vector<TLogin> waiting = {{kApiDevice, "127.0.0.1"},
                                       {kApiDevice, "127.0.0.1"},
                                       {"terminal-02", "127.0.0.2"},
                                       {"terminal-03", "127.0.0.3"}};
  std::vector<TTestAnswer> answers(waiting.size());
  std::vector<std::thread> logins;
  for (size_t i = 0; i < waiting.size(); ++i) {
    // The two hashes run a third of the budget before the others come.
    if (i == kPinHashThreads) now = now.load() + 2 * kPinHashBudget / 3;
    logins.emplace_back([&, i] {
      THttpTestClient client(server_->BoundPort(), false, "", waiting[i].Address);
      answers[i] = login(client, waiting[i].Device, i);
    });
    ASSERT_TRUE(Eventually([&] {
      return server_->SetAsideRequests() == i + 1 &&
             startedCount() == std::min(i + 1, kPinHashThreads);
    }));
  }
  EXPECT_EQ(services_->PinHashes().Busy(), waiting.size());
  const TTestAnswer refused = login(*client_, kApiDevice, waiting.size());
  EXPECT_EQ(refused.Status, 503);
  EXPECT_EQ(refused.Body,
            Failure("zajeta",
                    "Serwer sprawdza teraz zbyt wiele logowań naraz. Spróbuj ponownie za chwilę."));
  EXPECT_EQ(startedCount(), kPinHashThreads);  // nothing handed over for it
  EXPECT_EQ(services_->PinHashes().Busy(), waiting.size());
  // One hash ends: its thread takes terminal-03's, then terminal-02's.
  letEnd(1);
  ASSERT_TRUE(Eventually([&] { return startedCount() == kPinHashThreads + 1; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(started.back(), "1003");
  }
  letEnd(1000);
  for (std::thread& each : logins) each.join();
  for (const TTestAnswer& answer : answers)
    EXPECT_EQ(answer.Body, Failure("logowanie", "Nieprawidłowy login albo PIN."));
  EXPECT_EQ(startedCount(), waiting.size());
  services_->PinHashes().SetClock({});
}

TEST_F(TerminalApiTest, TheRouteTableInItsOrder) {
  std::vector<std::string> table;
  for (const TWmsApiRoute& route : Routes())
    if (route.Path.rfind("/api/v1/", 0) == 0)
      table.push_back(route.Method + " " + route.Path + (route.Modifies ? " *" : "") + " " +
                      std::to_string(static_cast<int>(route.Auth)));
  const std::vector<std::string> expected = {
      "GET /api/v1/stan 0",           "POST /api/v1/terminal 0",
      "POST /api/v1/logowanie 0",     "POST /api/v1/wylogowanie 1",
      "GET /api/v1/firmy 1",          "POST /api/v1/firma 1",
      "GET /api/v1/towar 2",          "GET /api/v1/lokalizacja 2",
      "GET /api/v1/do-rozlokowania 2", "GET /api/v1/do-zebrania 2",
      "POST /api/v1/ruch * 2"};
  EXPECT_EQ(table, expected);
}

}  // namespace
}  // namespace trelvik::testing
