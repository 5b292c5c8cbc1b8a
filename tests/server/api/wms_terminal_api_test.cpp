// The terminal's basic routes through the in-process dispatcher on the
// fixture's database: the answers' exact shapes and the edges that need
// data the demonstration set does not have (alternative units, a fixed
// place, a blocked location, a frozen clock).
#include "server/api/wms_terminal_api.h"

#include <gtest/gtest.h>

#include "foundation/password_hash.h"
#include "platform/datetime.h"
#include "server/wms_api_fixture.h"
#include "stock/stock_document_model.h"

namespace trelvik::testing {
namespace {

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
