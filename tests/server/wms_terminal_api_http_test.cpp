// The terminal's basic routes over real HTTP against the real executable on
// the demonstration data: the whole road from registration to logout, every
// refusal of these routes with its status, code and message, the stored
// answer of a repeated move, the PIN lock-out, the ended sessions, every
// read answering while the office program holds its write transaction, and
// registration refused after a quarter of a second (503 "zajeta") while it
// does, a login after the busy timeout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "demo_server.h"
#include "demo_terminal_fixture.h"
#include "foundation/database.h"
#include "foundation/password_hash.h"
#include "foundation/user_repository.h"
#include "platform/datetime.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/stock_document_model.h"
#include "server/wms_terminal_repository.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {
namespace {

using json = nlohmann::json;
using testing::Call;
using testing::TApiAnswer;

constexpr const char* kDevice = testing::kDemoDevice;
const std::string kUnknownXyz =
    "Nieznany kod XYZ - nie pasuje do żadnego schematu, lokalizacji ani towaru.";
const std::string kWaterGtin = testing::kDemoWaterGtin;

using TerminalApiHttpTest = testing::TDemoTerminalTest;

// The answer of a lock taken now: until a quarter of an hour later (a
// second less on a slow machine).
const char* const kLockedUntil =
    "Za dużo błędnych PIN-ów - operator zablokowany do [0-9]{2}:[0-9]{2}, jeszcze (15 min|14 min "
    "[0-9]+ s) \\(odblokowanie w programie\\)\\.";

TEST_F(TerminalApiHttpTest, TheWholeRoadFromRegistrationToLogout) {
  const TApiAnswer status = Get("/api/v1/stan");
  ASSERT_EQ(status.Status, 200);
  EXPECT_EQ(status.Data().at("serwer"), "Vexo WMS");
  EXPECT_THAT(status.Data().at("czas").get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"));

  // Control characters never reach the stored name.
  const TApiAnswer odd = Post("/api/v1/terminal", {{"urzadzenie", "skaner-obcy-01"},
                                                  {"nazwa", "Skaner\x1b[2J\r\n9\x07"}});
  ASSERT_EQ(odd.Status, 200) << odd.Text;
  EXPECT_EQ(odd.Data().at("nazwa"), "Skaner [2J 9");

  // A new device registers and waits; its login is refused until approval.
  const TApiAnswer reg = Post("/api/v1/terminal", {{"urzadzenie", "skaner-nowy-01"}, {"nazwa", "Skaner 1"}});
  ASSERT_EQ(reg.Status, 200) << reg.Text;
  EXPECT_EQ(reg.Data().at("stan"), "oczekuje");
  EXPECT_EQ(reg.Data().at("opis"), "oczekuje na zatwierdzenie");
  const json login = {{"urzadzenie", "skaner-nowy-01"}, {"login", "magazynier"}, {"pin", "1234"}};
  TApiAnswer refused = Post("/api/v1/logowanie", login);
  EXPECT_EQ(refused.Status, 403);
  EXPECT_EQ(refused.Code(), "terminal");
  EXPECT_EQ(refused.Message(), "Terminal Skaner 1: oczekuje na zatwierdzenie - zatwierdza go "
                               "administrator w oknie „Terminale WMS” programu.");
  Office([&](TdmDatabase& db) {
    TWmsTerminalRepository terminals(&db.UniConnection());
    terminals.ApproveTerminal(reg.Data().at("id").get<int>(), "Biuro");
  });
  const TApiAnswer in = Post("/api/v1/logowanie", login);
  ASSERT_EQ(in.Status, 200) << in.Text;
  EXPECT_EQ(in.Data().at("uzytkownik"), "Jan Magazynier (magazynier)");
  EXPECT_EQ(in.Data().at("terminal"), "Skaner 1");
  const std::string token = in.Data().at("token");
  const json companies = in.Data().at("firmy");
  ASSERT_EQ(companies.size(), 1u);
  EXPECT_EQ(companies[0].at("nazwa"), "Hurtownia Demo");
  ASSERT_EQ(companies[0].at("magazyny").size(), 1u);
  EXPECT_EQ(companies[0].at("magazyny")[0].at("nazwa"), "Magazyn wysokiego składowania");
  EXPECT_EQ(Get("/api/v1/firmy", token).Data(), companies);

  // Company level before the choice.
  EXPECT_EQ(Get("/api/v1/towar?kod=" + kWaterGtin, token).Status, 409);
  const TApiAnswer choice = Post("/api/v1/firma", {{"firma", companies[0].at("id")},
                                                   {"magazyn", companies[0].at("magazyny")[0].at("id")}},
                                 token);
  ASSERT_EQ(choice.Status, 200) << choice.Text;
  EXPECT_EQ(choice.Data().at("magazyn").at("nazwa"), "Magazyn wysokiego składowania");
  EXPECT_EQ(choice.Data().at("skanLokalizacji"), true);

  // Nothing located yet: the whole PW waits to be put away.
  TApiAnswer product = Get("/api/v1/towar?kod=" + kWaterGtin, token);
  ASSERT_EQ(product.Status, 200) << product.Text;
  EXPECT_EQ(product.Text.substr(0, 9), "{\"ok\":tru");
  EXPECT_EQ(product.Data().at("kod"), "T001");
  EXPECT_EQ(product.Data().at("jednostkaKodu"), "szt");
  EXPECT_EQ(product.Data().at("stanKsiegowy"), 120.0);
  EXPECT_EQ(product.Data().at("wLokalizacjach"), 0.0);
  EXPECT_FALSE(product.Data().contains("lokalizacjaStala"));
  const TApiAnswer putAway = Get("/api/v1/do-rozlokowania", token);
  ASSERT_EQ(putAway.Status, 200);
  EXPECT_EQ(putAway.Data().at("towary").size(), 20u);
  EXPECT_EQ(putAway.Data().at("towary")[0].at("ilosc").is_number(), true);
  EXPECT_EQ(putAway.Data().at("dokumenty").size(), 20u);
  EXPECT_EQ(Get("/api/v1/do-zebrania", token).Text,
            "{\"ok\":true,\"dane\":{\"towary\":[],\"dokumenty\":[]}}");

  // Put away all 120, transfer 4 on, take 1 out once the office issued it.
  const TApiAnswer in1 = Post("/api/v1/ruch", {{"rodzaj", "rozlokowanie"}, {"kod", kWaterGtin},
                                               {"ilosc", 120}, {"do", "A-01-01"}, {"z", "PRZ-01"}},
                              token, "op-road-0001");
  ASSERT_EQ(in1.Status, 200) << in1.Text;
  EXPECT_EQ(in1.Data().at("ruch").at("rodzaj"), "Rozlokowanie");
  EXPECT_EQ(in1.Data().at("ruch").at("ilosc"), 120.0);
  EXPECT_FALSE(in1.Data().contains("zrodlo"));
  EXPECT_EQ(in1.Data().at("cel").at("towary")[0].at("ilosc"), 120.0);
  const TApiAnswer shift = Post("/api/v1/ruch", {{"rodzaj", "Przesuniecie"}, {"kod", kWaterGtin},
                                                 {"ilosc", "4"}, {"z", "A-01-01"}, {"do", "K-01"}},
                                token, "op-road-0002");
  ASSERT_EQ(shift.Status, 200) << shift.Text;
  EXPECT_EQ(shift.Data().at("zrodlo").at("towary")[0].at("ilosc"), 116.0);
  EXPECT_EQ(shift.Data().at("cel").at("towary")[0].at("ilosc"), 4.0);
  // The office issues 1 piece on an RW: it waits to be taken out.
  Office([&](TdmDatabase& db) {
    TProductRepository products(&db.UniConnection());
    TStockDocument rw = NewStockDocument(CompanyId(), TStockDocumentKind::sdkIssue, Today());
    rw.WarehouseId = WarehouseId();
    products.SaveDocument(rw, "Biuro");
    TStockLine line;
    line.ProductId = in1.Data().at("ruch").at("towar").at("id");
    line.Quantity = Currency(1);
    products.SaveLine(rw.CompanyId, rw.Id, line, "Biuro");
  });
  const TApiAnswer takeOut = Get("/api/v1/do-zebrania", token);
  ASSERT_EQ(takeOut.Data().at("dokumenty").size(), 1u) << takeOut.Text;
  EXPECT_EQ(takeOut.Data().at("dokumenty")[0].at("ilosc"), 1.0);
  EXPECT_EQ(takeOut.Data().at("dokumenty")[0].at("kod"), "T001");
  const TApiAnswer out = Post("/api/v1/ruch", {{"rodzaj", "zdjecie"}, {"kod", kWaterGtin},
                                               {"ilosc", 1}, {"z", "K-01"}, {"do", "A-01-02"}},
                              token, "op-road-0003");
  ASSERT_EQ(out.Status, 200) << out.Text;
  EXPECT_FALSE(out.Data().contains("cel"));
  EXPECT_EQ(Moves(), 3);

  // The same operation again: the stored text, no second move. The id with
  // another quantity, or on another route, runs nothing.
  const TApiAnswer again = Post("/api/v1/ruch", {{"rodzaj", "zdjecie"}, {"kod", kWaterGtin},
                                                 {"ilosc", 1}, {"z", "K-01"}, {"do", "A-01-02"}},
                                token, "op-road-0003");
  EXPECT_EQ(again.Status, 200);
  EXPECT_EQ(again.Text, out.Text);
  const std::string otherOperation =
      R"({"ok":false,"blad":{"kod":"operacja","komunikat":"Identyfikator operacji op-road-0003 )"
      R"(został już użyty do innej operacji - ta operacja nie została wykonana."}})";
  const TApiAnswer otherQuantity =
      Post("/api/v1/ruch", {{"rodzaj", "zdjecie"}, {"kod", kWaterGtin}, {"ilosc", 5},
                            {"z", "K-01"}, {"do", "A-01-02"}},
           token, "op-road-0003");
  EXPECT_EQ(otherQuantity.Status, 409);
  EXPECT_EQ(otherQuantity.Text, otherOperation);
  const TApiAnswer otherRoute = Post("/api/v1/zadanie/zakoncz", {{"id", 1}}, token, "op-road-0003");
  EXPECT_EQ(otherRoute.Status, 409);
  EXPECT_EQ(otherRoute.Text, otherOperation);
  EXPECT_EQ(Moves(), 3);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE uwagi = 'Terminal: Skaner 1'"), 3);

  const TApiAnswer location = Get("/api/v1/lokalizacja?kod=K-01", token);
  ASSERT_EQ(location.Status, 200) << location.Text;
  EXPECT_EQ(location.Data().at("strefa"), "Kompletacja");
  EXPECT_EQ(location.Data().at("towary")[0].at("kod"), "T001");
  EXPECT_EQ(location.Data().at("towary")[0].at("ilosc"), 3.0);
  product = Get("/api/v1/towar?kod=T001", token);
  EXPECT_EQ(product.Data().at("wLokalizacjach"), 119.0);
  EXPECT_EQ(product.Data().at("stanKsiegowy"), 119.0);
  EXPECT_EQ(product.Data().at("lokalizacje").size(), 2u);
  EXPECT_EQ(product.Data().at("lokalizacje")[0].at("lokalizacja").is_string(), true);

  // Logout: the token is dead.
  const TApiAnswer bye = Post("/api/v1/wylogowanie", nullptr, token);
  EXPECT_EQ(bye.Text, "{\"ok\":true,\"dane\":{}}");
  const TApiAnswer dead = Get("/api/v1/firmy", token);
  EXPECT_EQ(dead.Status, 401);
  EXPECT_EQ(dead.Code(), "sesja");
  EXPECT_EQ(dead.Message(), "Wylogowano z terminala - zaloguj się ponownie.");
}

// Goods put away or taken out through the product's row are not moved again
// through their document's row, and the lists offer a document's row only
// for what a move covering it may still do; a receipt's put-away while an
// issue waits to be taken out, and that take-out, still pass.
TEST_F(TerminalApiHttpTest, ADocumentsRowOffersAndMovesOnlyWhatItsProductStillWaitsFor) {
  const std::string token = Ready();
  const int water = Get("/api/v1/towar?kod=T001", token).Data().at("id");
  int operation = 0;
  auto move = [&](const std::string& kind, int quantity, int document) {
    json body = {{"rodzaj", kind}, {"towar", water}, {"ilosc", quantity}, {"dokument", document}};
    body[kind == "zdjecie" ? "z" : "do"] = "A-01-01";
    return Post("/api/v1/ruch", body, token, Format("op-bound-%04d", ++operation));
  };
  // The water's rows of a list: "towary" and "dokumenty", each as
  // "document:quantity" (the document's number only by its kind).
  auto rows = [&](const std::string& list) {
    const TApiAnswer a = Get(list, token);
    EXPECT_EQ(a.Status, 200) << a.Text;
    std::string text;
    for (const char* part : {"towary", "dokumenty"}) {
      text += std::string(part) + ":";
      for (const json& row : a.Data().at(part)) {
        if (row.at("kod") != "T001") continue;
        if (row.contains("dokument")) text += row.at("dokument").get<std::string>().substr(0, 2);
        text += Format("%g ", row.at("ilosc").get<double>());
      }
    }
    return text;
  };
  auto document = [&](TStockDocumentKind kind, int quantity) {
    int id = 0;
    Office([&](TdmDatabase& db) {
      TProductRepository products(&db.UniConnection());
      TStockDocument d = NewStockDocument(CompanyId(), kind, Today());
      d.WarehouseId = WarehouseId();
      products.SaveDocument(d, "Biuro");
      TStockLine line;
      line.ProductId = water;
      line.Quantity = Currency(quantity);
      products.SaveLine(d.CompanyId, d.Id, line, "Biuro");
      id = d.Id;
    });
    return id;
  };
  const int pw = static_cast<int>(Scalar("SELECT MIN(id) FROM magazyn_dokument"));
  EXPECT_EQ(rows("/api/v1/do-rozlokowania"), "towary:120 dokumenty:PW120 ");

  // 100 through the product's row: the PW's row offers the 20 left.
  ASSERT_EQ(move("rozlokowanie", 100, 0).Status, 200);
  EXPECT_EQ(rows("/api/v1/do-rozlokowania"), "towary:20 dokumenty:PW20 ");
  const TApiAnswer beyond = move("rozlokowanie", 30, pw);
  EXPECT_EQ(beyond.Status, 400);
  EXPECT_EQ(beyond.Code(), "blad");
  EXPECT_EQ(beyond.Message(),
            "Do rozlokowania jest 20 szt (T001 Woda mineralna 1,5 l: stan 120, w lokalizacjach "
            "100) - za mało na 30 szt.");
  ASSERT_EQ(move("rozlokowanie", 20, pw).Status, 200);
  EXPECT_EQ(rows("/api/v1/do-rozlokowania"), "towary:dokumenty:");
  EXPECT_EQ(Moves(), 2);

  // An RW of 6 taken out through the product's row: its own row is gone too.
  const int rw = document(TStockDocumentKind::sdkIssue, 6);
  EXPECT_EQ(rows("/api/v1/do-zebrania"), "towary:6 dokumenty:RW6 ");
  ASSERT_EQ(move("zdjecie", 6, 0).Status, 200);
  EXPECT_EQ(rows("/api/v1/do-zebrania"), "towary:dokumenty:");
  const TApiAnswer again = move("zdjecie", 1, rw);
  EXPECT_EQ(again.Status, 400);
  EXPECT_EQ(again.Message(),
            "Do zebrania jest 0 szt (T001 Woda mineralna 1,5 l: stan 114, w lokalizacjach 114) - "
            "zdjęcie 1 szt wymaga wcześniejszego rozchodu w dokumentach (WZ, RW).");
  EXPECT_EQ(Moves(), 3);

  // A PW of 10 and an RW of 4 both waiting: the PW's put-away passes beyond
  // book - located, then the RW's take-out; then nothing waits and the
  // books and the locations agree. The rows of the first PW and RW, still
  // open, offer what their product waits for as the new ones do.
  const int receipt = document(TStockDocumentKind::sdkReceipt, 10);
  const int issue = document(TStockDocumentKind::sdkIssue, 4);
  EXPECT_EQ(rows("/api/v1/do-rozlokowania"), "towary:6 dokumenty:PW10 PW10 ");
  EXPECT_EQ(rows("/api/v1/do-zebrania"), "towary:dokumenty:RW4 RW4 ");
  ASSERT_EQ(move("rozlokowanie", 10, receipt).Status, 200);
  EXPECT_EQ(rows("/api/v1/do-rozlokowania"), "towary:dokumenty:");
  EXPECT_EQ(rows("/api/v1/do-zebrania"), "towary:4 dokumenty:RW4 RW4 ");
  ASSERT_EQ(move("zdjecie", 4, issue).Status, 200);
  EXPECT_EQ(rows("/api/v1/do-zebrania"), "towary:dokumenty:");
  const TApiAnswer product = Get("/api/v1/towar?kod=T001", token);
  EXPECT_EQ(product.Data().at("stanKsiegowy"), 120.0);
  EXPECT_EQ(product.Data().at("wLokalizacjach"), 120.0);
  EXPECT_EQ(Moves(), 5);
}

// Every refusal these routes name, over HTTP: status, code and message.
TEST_F(TerminalApiHttpTest, EveryRefusalOfTheBasicRoutes) {
  const std::string token = Ready();
  // ewa's first login registers her device, waiting for approval.
  EXPECT_EQ(Post("/api/v1/logowanie", {{"urzadzenie", "skaner-ewy-0001"}, {"login", "ewa"}})
                .Code(), "terminal");
  Office([](TdmDatabase& db) {
    TWmsTerminalRepository terminals(&db.UniConnection());
    TWmsTerminalDevice device;
    ASSERT_TRUE(terminals.FindTerminalByDevice("skaner-ewy-0001", device));
    terminals.ApproveTerminal(device.Id, "Biuro");
  });
  const std::string ewa = Call(*client_, "POST", "/api/v1/logowanie",
                               {{"urzadzenie", "skaner-ewy-0001"}, {"login", "ewa"}, {"pin", "4321"}})
                              .Data().at("token");
  const std::string company = std::to_string(CompanyId());
  const std::string noRight =
      "Brak uprawnienia „Magazyn WMS - praca na terminalu” w firmie Hurtownia Demo.";
  struct Case {
    const char* name;
    std::string method, target;
    json body;
    std::string token, operation;
    int status;
    std::string code, message;
  };
  const json water = {{"rodzaj", "rozlokowanie"}, {"kod", kWaterGtin}, {"ilosc", 1}};
  auto with = [](json base, const json& more) {
    for (auto& [k, v] : more.items()) base[k] = v;
    return base;
  };
  const Case cases[] = {
      {"terminal without id", "POST", "/api/v1/terminal", json::object(), "", "", 400, "dane",
       "Podaj identyfikator terminala."},
      {"invalid device id", "POST", "/api/v1/terminal", {{"urzadzenie", "abc"}}, "", "", 400, "blad",
       ValidateTerminalId("abc")},
      {"login without id", "POST", "/api/v1/logowanie", {{"pin", "1"}}, "", "", 400, "dane",
       "Podaj identyfikator terminala."},
      {"login invalid id", "POST", "/api/v1/logowanie", {{"urzadzenie", "a b"}}, "", "", 400, "blad",
       ValidateTerminalId("a b")},
      {"login without pin", "POST", "/api/v1/logowanie", {{"urzadzenie", kDevice}}, "", "", 400,
       "dane", "Podaj PIN."},
      {"neither card nor login", "POST", "/api/v1/logowanie", {{"urzadzenie", kDevice}, {"pin", "1"}},
       "", "", 400, "dane", "Podaj login."},
      {"unknown user", "POST", "/api/v1/logowanie",
       {{"urzadzenie", kDevice}, {"pin", "1234"}, {"login", "nikt"}}, "", "", 401, "logowanie",
       "Nieprawidłowy login albo PIN."},
      {"unknown card", "POST", "/api/v1/logowanie",
       {{"urzadzenie", kDevice}, {"pin", "1234"}, {"karta", "K999"}, {"login", "magazynier"}}, "", "",
       401, "logowanie", "Nieprawidłowy login albo PIN."},
      {"company 0", "POST", "/api/v1/firma", {{"magazyn", 0}}, token, "", 403, "firma",
       "Brak dostępu do wybranej firmy."},
      {"company missing", "POST", "/api/v1/firma", {{"firma", 999}}, token, "", 403, "firma",
       "Brak dostępu do wybranej firmy."},
      {"no terminal right", "POST", "/api/v1/firma", {{"firma", company}}, ewa, "", 403,
       "uprawnienia", noRight},
      {"WMS off in the main warehouse", "POST", "/api/v1/firma?firma=" + company + "&magazyn=0",
       nullptr, token, "", 409, "magazyn", "WMS nie jest włączony w wybranym magazynie."},
      {"product without code", "GET", "/api/v1/towar", nullptr, token, "", 400, "dane",
       "Podaj kod towaru."},
      {"unknown product code", "GET", "/api/v1/towar?kod=XYZ", nullptr, token, "", 404, "towar",
       kUnknownXyz},
      {"location code as product", "GET", "/api/v1/towar?kod=A-01-01", nullptr, token, "", 404,
       "towar", "Kod A-01-01 to lokalizacja A-01-01, a nie towar."},
      {"location without code", "GET", "/api/v1/lokalizacja", nullptr, token, "", 400, "dane",
       "Podaj kod lokalizacji."},
      {"unknown location", "GET", "/api/v1/lokalizacja?kod=Z-99", nullptr, token, "", 404,
       "lokalizacja", "Nie ma lokalizacji Z-99 w tym magazynie (skan)."},
      {"product code as location", "GET", "/api/v1/lokalizacja?kod=" + kWaterGtin, nullptr, token,
       "", 404, "lokalizacja",
       "Kod " + kWaterGtin + " to towar T001 Woda mineralna 1,5 l, a nie lokalizacja."},
      {"move without id", "POST", "/api/v1/ruch", water, token, "", 400, "operacja",
       "Brak identyfikatora operacji terminala (nagłówek X-Wms-Operacja)."},
      {"move without kind", "POST", "/api/v1/ruch", json::object(), token, "op-err-0001", 400, "dane",
       "Podaj rodzaj ruchu."},
      {"unknown kind", "POST", "/api/v1/ruch", {{"rodzaj", "Przesunięcie"}}, token, "op-err-0002",
       400, "dane", "Nieznany rodzaj ruchu: przesunięcie (przesuniecie, rozlokowanie, zdjecie)."},
      {"unknown product code in a move", "POST", "/api/v1/ruch",
       {{"rodzaj", "rozlokowanie"}, {"kod", "XYZ"}}, token, "op-err-0003", 404, "towar",
       kUnknownXyz},
      {"no product", "POST", "/api/v1/ruch", {{"rodzaj", "rozlokowanie"}}, token, "op-err-0004", 400,
       "dane", "Podaj towar."},
      {"product gone", "POST", "/api/v1/ruch", {{"rodzaj", "rozlokowanie"}, {"towar", 9999}}, token,
       "op-err-0005", 404, "towar", "Nie znaleziono towaru - mógł zostać usunięty."},
      {"put-away without destination", "POST", "/api/v1/ruch", water, token, "op-err-0006", 400,
       "dane", "Podaj lokalizację docelową."},
      {"take-out without source", "POST", "/api/v1/ruch", with(water, {{"rodzaj", "zdjecie"}}), token,
       "op-err-0007", 400, "dane", "Podaj lokalizację źródłową."},
      {"transfer from nowhere", "POST", "/api/v1/ruch",
       with(water, {{"rodzaj", "przesuniecie"}, {"z", "Z-99"}}), token, "op-err-0008", 404,
       "lokalizacja", "Nie ma lokalizacji Z-99 w tym magazynie (z)."},
      {"transfer without destination", "POST", "/api/v1/ruch",
       with(water, {{"rodzaj", "przesuniecie"}, {"z", "A-01-01"}}), token, "op-err-0009", 400, "dane",
       "Podaj lokalizację docelową."},
      {"transfer to nowhere", "POST", "/api/v1/ruch",
       with(water, {{"rodzaj", "przesuniecie"}, {"z", "A-01-01"}, {"do", "Z-98"}}), token,
       "op-err-0010", 404, "lokalizacja", "Nie ma lokalizacji Z-98 w tym magazynie (do)."},
      {"a WMS rule", "POST", "/api/v1/ruch", with(water, {{"ilosc", 0}, {"do", "A-01-01"}}), token,
       "op-err-0011", 400, "blad", "Ilość musi być większa od zera."},
      {"a quantity out of range", "POST", "/api/v1/ruch",
       with(water, {{"ilosc", 1e20}, {"do", "A-01-01"}}), token, "op-err-0012", 400, "dane",
       "Przekroczono zakres liczby (wartość zbyt duża)."},
      {"a product id out of range", "POST", "/api/v1/ruch",
       {{"rodzaj", "rozlokowanie"}, {"towar", 1e20}, {"do", "A-01-01"}}, token, "op-err-0013", 400,
       "dane", "'1e+20' nie jest prawidłową wartością całkowitą."},
      {"company route before the choice", "GET", "/api/v1/do-zebrania", nullptr, ewa, "",
       409, "firma", "Wybierz firmę i magazyn."},
      {"logout without token", "POST", "/api/v1/wylogowanie", nullptr, "", "", 401, "sesja",
       "Zaloguj się na terminalu."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TApiAnswer a = Call(*client_, c.method, c.target, c.body, c.token, c.operation);
    EXPECT_EQ(a.Status, c.status) << a.Text;
    EXPECT_EQ(a.Code(), c.code);
    EXPECT_EQ(a.Message(), c.message);
  }
  EXPECT_EQ(Moves(), 0);
  // The request's own faults are not the server's: no error line.
  {
    std::ifstream in(server_->Folder() + "/trelvik.log");
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(log.find("Przekroczono"), std::string::npos);
    EXPECT_EQ(log.find("nie jest prawidłową"), std::string::npos);
  }
  // A failed move stored no answer: the same id runs again and succeeds.
  const TApiAnswer retried = Post("/api/v1/ruch", with(water, {{"do", "A-01-01"}}), token, "op-err-0006");
  EXPECT_EQ(retried.Status, 200) << retried.Text;
  EXPECT_EQ(Moves(), 1);
}

TEST_F(TerminalApiHttpTest, TheFifthWrongPinLocksTheOperatorAndTheCountStaysOnError) {
  const json wrong = {{"urzadzenie", kDevice}, {"login", "magazynier"}, {"pin", "0000"}};
  for (int i = 1; i <= 4; ++i) {
    const TApiAnswer a = Post("/api/v1/logowanie", wrong);
    EXPECT_EQ(a.Status, 401);
    EXPECT_EQ(a.Code(), "logowanie") << i;
  }
  EXPECT_EQ(Scalar("SELECT nieudane_proby FROM wms_operator"), 4);
  const TApiAnswer locked = Post("/api/v1/logowanie", wrong);
  EXPECT_EQ(locked.Status, 401);
  EXPECT_EQ(locked.Code(), "zablokowany");
  EXPECT_THAT(locked.Message(), ::testing::MatchesRegex(kLockedUntil));
  // The seconds left beside the text, for the terminal's own clock.
  EXPECT_THAT(locked.Text, ::testing::MatchesRegex(
                               R"(\{"ok":false,"blad":\{"kod":"zablokowany","komunikat":"[^"]+",)"
                               R"("sekundy":(900(\.0)?|8[0-9]{2}(\.[0-9]+)?)\}\})"));
  const TApiAnswer right =
      Post("/api/v1/logowanie", {{"urzadzenie", kDevice}, {"login", "magazynier"}, {"pin", "1234"}});
  EXPECT_EQ(right.Status, 401);
  EXPECT_EQ(right.Code(), "zablokowany");
}

// Five refusals of a real operator and five of a login nobody has read the
// same; with those ten from 127.0.0.1 the next login from it, even a right
// one on another device, is held back.
TEST_F(TerminalApiHttpTest, RefusedLoginsReadAlikeAndTenFromOneAddressHoldItBack) {
  auto refusals = [&](const std::string& login) {
    std::vector<std::string> answers;
    for (int i = 0; i < 5; ++i) {
      const TApiAnswer a =
          Post("/api/v1/logowanie", {{"urzadzenie", kDevice}, {"login", login}, {"pin", "0000"}});
      answers.push_back(std::to_string(a.Status) + " " + a.Code() + " " + a.Message());
    }
    return answers;
  };
  // The answers without the moment of the lock, which the clock decides.
  auto timeless = [](std::vector<std::string> answers) {
    for (std::string& a : answers)
      a = std::regex_replace(a, std::regex(" do [0-9]{2}:[0-9]{2}, jeszcze [0-9a-z ]+ \\("), " do (");
    return answers;
  };
  const std::vector<std::string> real = refusals("magazynier");
  EXPECT_EQ(timeless(refusals("nikt")), timeless(real));
  EXPECT_EQ(real[0], "401 logowanie Nieprawidłowy login albo PIN.");
  EXPECT_THAT(real[4], ::testing::MatchesRegex(std::string("401 zablokowany ") + kLockedUntil));

  const TApiAnswer held = Post("/api/v1/logowanie", {{"urzadzenie", "skaner-inny-01"},
                                                    {"login", "ewa"},
                                                    {"pin", "4321"}});
  EXPECT_EQ(held.Status, 429) << held.Text;
  EXPECT_EQ(held.Code(), "logowanie");
  EXPECT_THAT(held.Message(),
              ::testing::MatchesRegex("Za dużo nieudanych logowań z tego terminala lub adresu - "
                                      "spróbuj ponownie za (29|30) s\\."));
  // Held back before anything was looked at: the new device is not registered.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal WHERE identyfikator = 'skaner-inny-01'"), 0);
  // The back-off is in the log once; the login held back within the minute
  // is counted for the next line.
  EXPECT_EQ(Warnings("Logowania wstrzymane po nieudanych próbach (adres 127.0.0.1, terminal "
                     "terminal-demo-01, odrzuconych logowań: 10)."),
            1);
  EXPECT_EQ(Count("Logowania wstrzymane"), 1);
}

// The office revokes what a session rests on by writing the database
// directly: the session's next request is refused, and undoing the change
// revives nothing.
TEST_F(TerminalApiHttpTest, ASessionEndsWhenTheOfficeRevokesWhatItRestsOn) {
  const std::string op = "(SELECT id FROM uzytkownik WHERE login = 'magazynier')";
  const std::string terminal = "(SELECT id FROM wms_terminal WHERE identyfikator = '" +
                               std::string(kDevice) + "')";
  const struct {
    const char* name;
    std::vector<std::string> writes;
  } cases[] = {
      {"a new PIN hash",
       {"UPDATE wms_operator SET skrot_pin = '" + HashPassword("1234") +
        "' WHERE id_uzytkownik = " + op}},
      {"a new card", {"UPDATE wms_operator SET kod_karty = 'KARTA-77' WHERE id_uzytkownik = " + op}},
      {"the operator inactive, then active",
       {"UPDATE wms_operator SET aktywny = 0 WHERE id_uzytkownik = " + op,
        "UPDATE wms_operator SET aktywny = 1 WHERE id_uzytkownik = " + op}},
      {"the terminal blocked, then unblocked",
       {"UPDATE wms_terminal SET zablokowany = 1 WHERE id = " + terminal,
        "UPDATE wms_terminal SET zablokowany = 0 WHERE id = " + terminal}},
      {"the approval withdrawn, then given",
       {"UPDATE wms_terminal SET zatwierdzony = 0 WHERE id = " + terminal,
        "UPDATE wms_terminal SET zatwierdzony = 1 WHERE id = " + terminal}},
      {"the account inactive, then active",
       {"UPDATE uzytkownik SET aktywny = 0 WHERE login = 'magazynier'",
        "UPDATE uzytkownik SET aktywny = 1 WHERE login = 'magazynier'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string token = Ready();
    ASSERT_EQ(Get("/api/v1/towar?kod=" + kWaterGtin, token).Status, 200);
    Office([&](TdmDatabase& db) {
      for (const std::string& sql : c.writes) TUniQuery(db.UniConnection(), sql).Execute();
    });
    const TApiAnswer dead = Get("/api/v1/towar?kod=" + kWaterGtin, token);
    EXPECT_EQ(dead.Status, 401) << dead.Text;
    EXPECT_EQ(dead.Code(), "sesja");
    EXPECT_EQ(Get("/api/v1/firmy", token).Status, 401);
  }

  // A legacy MD5 PIN hash written by the office: the next login replaces it.
  Office([&](TdmDatabase& db) {
    TUniQuery(db.UniConnection(), "UPDATE wms_operator SET skrot_pin = '" +
                                      LegacyPasswordHash("1234") + "' WHERE id_uzytkownik = " + op)
        .Execute();
  });
  EXPECT_FALSE(Login().empty());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operator WHERE skrot_pin LIKE 'pbkdf2-sha256$%' AND "
                   "id_uzytkownik = " + op),
            1);
}

// A blocked terminal's login is told that the office unblocks it, a
// waiting one's that the office approves it.
TEST_F(TerminalApiHttpTest, ABlockedTerminalsLoginSaysTheOfficeUnblocksIt) {
  Ready();
  const std::string terminal = "identyfikator = '" + std::string(kDevice) + "'";
  Office([&](TdmDatabase& db) {
    TUniQuery(db.UniConnection(), "UPDATE wms_terminal SET zablokowany = 1 WHERE " + terminal)
        .Execute();
  });
  const json login = {{"urzadzenie", kDevice}, {"login", "magazynier"}, {"pin", "1234"}};
  const TApiAnswer blocked = Post("/api/v1/logowanie", login);
  EXPECT_EQ(blocked.Status, 403) << blocked.Text;
  EXPECT_EQ(blocked.Code(), "terminal");
  const std::string name = Post("/api/v1/terminal", {{"urzadzenie", kDevice}}).Data().at("nazwa");
  EXPECT_EQ(blocked.Message(), "Terminal " + name + ": zablokowany - odblokowuje go administrator "
                               "w oknie „Terminale WMS” programu.");
  Office([&](TdmDatabase& db) {
    TUniQuery(db.UniConnection(),
              "UPDATE wms_terminal SET zablokowany = 0, zatwierdzony = 0 WHERE " + terminal)
        .Execute();
  });
  EXPECT_EQ(Post("/api/v1/logowanie", login).Message(),
            "Terminal " + name + ": oczekuje na zatwierdzenie - zatwierdza go administrator w "
            "oknie „Terminale WMS” programu.");
}

TEST_F(TerminalApiHttpTest, ANewLoginEndsTheDevicesAndTheUsersEarlierSessions) {
  const std::string first = Ready();
  const std::string second = Login();  // the same device
  EXPECT_EQ(Get("/api/v1/firmy", first).Status, 401);
  EXPECT_EQ(Get("/api/v1/firmy", second).Status, 200);
  // The same user on another (new, then approved) device.
  EXPECT_EQ(Post("/api/v1/logowanie", {{"urzadzenie", "skaner-drugi-01"}}).Status, 403);
  Office([](TdmDatabase& db) {
    TWmsTerminalRepository terminals(&db.UniConnection());
    TWmsTerminalDevice device;
    ASSERT_TRUE(terminals.FindTerminalByDevice("skaner-drugi-01", device));
    terminals.ApproveTerminal(device.Id, "Biuro");
  });
  const std::string third = Login("magazynier", "skaner-drugi-01");
  const TApiAnswer dead = Get("/api/v1/firmy", second);
  EXPECT_EQ(dead.Status, 401);
  EXPECT_EQ(dead.Code(), "sesja");
  EXPECT_EQ(Get("/api/v1/firmy", third).Status, 200);
}

// New terminals from one address are limited in time, the terminals waiting
// for approval in number; a refused one is not stored, by registration or
// by a login from the unknown device alike.
TEST_F(TerminalApiHttpTest, NewTerminalsAreLimitedPerAddressAndInNumberWaiting) {
  const int64_t before = Scalar("SELECT COUNT(*) FROM wms_terminal");
  // Names come cleaned of what does not show.
  const TApiAnswer named = Post(
      "/api/v1/terminal",
      {{"urzadzenie", "nowy-skaner-00"}, {"nazwa", "Skaner\u200b \u2060 1\u2028\ufeff"}});
  ASSERT_EQ(named.Status, 200) << named.Text;
  EXPECT_EQ(named.Data().at("nazwa"), "Skaner 1");
  for (int i = 1; i < kNewTerminalsPerAddress; ++i) {
    const TApiAnswer a = Post("/api/v1/terminal", {{"urzadzenie", "nowy-skaner-0" + std::to_string(i)}});
    ASSERT_EQ(a.Status, 200) << i << a.Text;
  }
  struct Case {
    const char* path;
    json body;
  } refused[] = {
      {"/api/v1/terminal", {{"urzadzenie", "nowy-skaner-10"}}},
      {"/api/v1/logowanie", {{"urzadzenie", "nowy-skaner-11"}, {"login", "magazynier"}, {"pin", "1234"}}},
  };
  for (const Case& c : refused) {
    const TApiAnswer a = Post(c.path, c.body);
    EXPECT_EQ(a.Status, 429) << c.path;
    EXPECT_EQ(a.Code(), "terminal") << c.path;
    EXPECT_THAT(a.Message(), ::testing::MatchesRegex(
                                 "Za dużo nowych terminali z tego adresu - spróbuj ponownie za "
                                 "(9|10) min\\."))
        << c.path;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), before + kNewTerminalsPerAddress);
  // One line in the log for both refusals within the minute.
  EXPECT_EQ(Warnings("Odrzucono rejestrację nowego terminala: za dużo nowych terminali z adresu "
                     "(adres 127.0.0.1, terminal nowy-skaner-10, odrzuconych rejestracji: 1)."),
            1);
  EXPECT_EQ(Count("Odrzucono rejestrację"), 1);
  // A known device is no new terminal.
  EXPECT_EQ(Post("/api/v1/terminal", {{"urzadzenie", "nowy-skaner-03"}}).Status, 200);
  EXPECT_EQ(Post("/api/v1/logowanie", {{"urzadzenie", "nowy-skaner-04"}, {"login", "magazynier"},
                                      {"pin", "1234"}})
                .Code(),
            "terminal");  // 403: still waiting
  Login();  // an approved device logs in
}

// 200 terminals wait, each from its own address, one of them from
// 127.0.0.1: no address holds more than 127.0.0.1, so its next new terminal
// is refused and nothing is stored, by registration or by a login from the
// unknown device alike.
TEST_F(TerminalApiHttpTest, AtMost200TerminalsWaitForApproval) {
  Office([](TdmDatabase& db) {
    const int64_t waiting =
        db.GetValue("SELECT COUNT(*) FROM wms_terminal WHERE zatwierdzony = 0 AND zablokowany = 0",
                    {}, {})
            .AsInt64();
    for (int64_t i = waiting; i < kMaxWaitingTerminals - 1; ++i) {
      db.ExecSQL("INSERT INTO wms_terminal (identyfikator, zatwierdzony, zablokowany, "
                 "ostatni_adres, wersja) VALUES (:id, 0, 0, :adres, 1)",
                 {"id", "adres"},
                 {TDbValue("oczekujacy-" + std::to_string(i)),
                  TDbValue("10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256))});
    }
  });
  ASSERT_EQ(Post("/api/v1/terminal", {{"urzadzenie", "nowy-skaner-00"}}).Status, 200);
  const int64_t before = Scalar("SELECT COUNT(*) FROM wms_terminal");
  const std::string message =
      "Na zatwierdzenie czeka już 200 terminali - nowy terminal zarejestruje się, gdy "
      "administrator zatwierdzi albo usunie oczekujące terminale w oknie „Terminale WMS” "
      "programu.";
  const TApiAnswer registration = Post("/api/v1/terminal", {{"urzadzenie", "nowy-skaner-01"}});
  EXPECT_EQ(registration.Status, 503);
  EXPECT_EQ(registration.Code(), "terminal");
  EXPECT_EQ(registration.Message(), message);
  const TApiAnswer login = Post(
      "/api/v1/logowanie", {{"urzadzenie", "nowy-skaner-02"}, {"login", "magazynier"}, {"pin", "1234"}});
  EXPECT_EQ(login.Status, 503);
  EXPECT_EQ(login.Message(), message);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), before);
  EXPECT_EQ(Warnings("Odrzucono rejestrację nowego terminala: kolejka oczekujących terminali jest "
                     "pełna (adres 127.0.0.1, terminal nowy-skaner-01, odrzuconych rejestracji: 1)."),
            1);
  // Known and approved devices go on; a removed waiting one makes room.
  EXPECT_EQ(Post("/api/v1/terminal", {{"urzadzenie", "oczekujacy-7"}}).Status, 200);
  Login();
  Office([](TdmDatabase& db) {
    db.ExecSQL("DELETE FROM wms_terminal WHERE identyfikator = 'oczekujacy-7'", {}, {});
  });
  EXPECT_EQ(Post("/api/v1/terminal", {{"urzadzenie", "nowy-skaner-01"}}).Status, 200);
}

// 20 addresses fill the queue with ten terminals each, through the server;
// a new terminal of a 21st address still registers and waits, in the place
// of the oldest terminal of one of them, and the log says so.
TEST_F(TerminalApiHttpTest, TwentyAddressesFillTheQueueAndATwentyFirstStillRegisters) {
  ASSERT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal WHERE zatwierdzony = 0 AND zablokowany = 0"),
            0);
  for (int a = 2; a <= 21; ++a) {
    testing::THttpTestClient client(server_->Port(), false, "", "127.0.0." + std::to_string(a));
    for (int i = 0; i < kWaitingTerminalsPerAddress; ++i) {
      const std::string device = "skaner-" + std::to_string(a) + "-" + std::to_string(i);
      const TApiAnswer a2 = Call(client, "POST", "/api/v1/terminal", {{"urzadzenie", device}});
      ASSERT_EQ(a2.Status, 200) << device << a2.Text;
    }
    // An eleventh of the address is refused: ten of it wait already.
    const TApiAnswer more =
        Call(client, "POST", "/api/v1/terminal", {{"urzadzenie", "skaner-" + std::to_string(a) + "-x"}});
    EXPECT_EQ(more.Status, 429) << a;
    EXPECT_EQ(more.Code(), "terminal");
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal WHERE zatwierdzony = 0 AND zablokowany = 0"),
            kMaxWaitingTerminals);
  testing::THttpTestClient newcomer(server_->Port(), false, "", "127.0.0.22");
  const TApiAnswer reg = Call(newcomer, "POST", "/api/v1/terminal",
                              {{"urzadzenie", "nowy-magazyn-01"}, {"nazwa", "Nowy skaner"}});
  ASSERT_EQ(reg.Status, 200) << reg.Text;
  EXPECT_EQ(reg.Data().at("stan"), "oczekuje");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal WHERE zatwierdzony = 0 AND zablokowany = 0"),
            kMaxWaitingTerminals);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal WHERE identyfikator = 'skaner-2-0'"), 0);
  EXPECT_EQ(Warnings("Usunięto oczekujący terminal z pełnej kolejki, by zrobić miejsce terminalowi "
                     "z innego adresu (adres 127.0.0.2, terminal skaner-2-0, usuniętych "
                     "terminali: 1)."),
            1);
  // Its login waits for the approval like any new terminal's.
  EXPECT_EQ(Call(newcomer, "POST", "/api/v1/logowanie",
                 {{"urzadzenie", "nowy-magazyn-01"}, {"login", "magazynier"}, {"pin", "1234"}})
                .Code(),
            "terminal");
}

// The office program holds its write transaction on the shared file while
// the terminal reads: every GET of the terminal API answers at once, the
// session whose activity is due included (its write is left for later).
// The office keeps the lock through every read, so a read that waited for it
// would end in the busy answer, not 200.
TEST_F(TerminalApiHttpTest, EveryReadAnswersAtOnceWhileTheOfficeHoldsItsWriteTransaction) {
  const std::string token = Ready();
  const int company = CompanyId(), warehouse = WarehouseId();
  int taskId = 0, sheetId = 0;
  Office([&](TdmDatabase& db) {
    TProductRepository products(&db.UniConnection());
    TWmsRepository wms(&db.UniConnection(), &products);
    TWmsTaskRepository tasks(&wms);
    TWmsTask task = NewWmsTask(company, warehouse, TWmsTaskKind::wtkReceipt, Today());
    tasks.InsertTask(task, "Biuro");
    taskId = task.Id;
  });
  sheetId = OfficeCountSheet("K-01");
  const std::string task = std::to_string(taskId), sheet = std::to_string(sheetId);
  const std::vector<std::string> routes = {
      "/api/v1/stan",
      "/api/v1/firmy",
      "/api/v1/towar?kod=" + kWaterGtin,
      "/api/v1/lokalizacja?kod=K-01",
      "/api/v1/do-rozlokowania",
      "/api/v1/do-zebrania",
      "/api/v1/zadania",
      "/api/v1/zadanie?id=" + task,
      "/api/v1/spis/arkusze",
      "/api/v1/spis/lokalizacje?arkusz=" + sheet,
      "/api/v1/spis/lokalizacja?arkusz=" + sheet + "&kod=K-01",
  };
  const std::string due = "UPDATE wms_sesja SET ostatnia_aktywnosc = :czas";
  const TDateTime fiveMinutesAgo = TDateTime(Now().Value() - 5.0 / 24 / 60);
  Office([&](TdmDatabase& db) {
    TUniConnection& office = db.UniConnection();
    TUniQuery activity(office, due);
    activity.ParamByName("czas") = fiveMinutesAgo;
    activity.Execute();
    office.StartTransaction();
    TUniQuery write(office, "UPDATE towar SET nazwa = nazwa");
    write.Execute();
    for (const std::string& route : routes) {
      const TApiAnswer answer = Get(route, token);
      EXPECT_EQ(answer.Status, 200) << route << ": " << answer.Text;
    }
    office.Rollback();
  });
  // The activity was not written while the office held the lock; the next
  // read writes it.
  const std::string stored =
      "SELECT COUNT(*) FROM wms_sesja WHERE zakonczona = 0 AND ostatnia_aktywnosc < '" +
      FormatDbDateTime(TDateTime(Now().Value() - 2.0 / 24 / 60)) + "'";
  EXPECT_EQ(Scalar(stored), 1);
  EXPECT_EQ(Get("/api/v1/firmy", token).Status, 200);
  EXPECT_EQ(Scalar(stored), 0);
}

// Registration waits a quarter of a second at most for the lock, set aside
// for it (the worker serving others meanwhile); a login waits as a move
// does, up to the busy timeout (5 s), with the right PIN or a wrong one, and
// so does the login of a new terminal, which registers it. Refused then,
// none of them wrote anything, and the first after the office lets go gets
// the lock.
TEST_F(TerminalApiHttpTest, RegistrationWaitsBrieflyForTheOfficesWriteTransactionALoginAsAMove) {
  const std::string busy =
      R"({"ok":false,"blad":{"kod":"zajeta","komunikat":"Baza danych jest zajęta przez inny )"
      R"(program. Spróbuj ponownie za chwilę."}})";
  const int64_t terminals = Scalar("SELECT COUNT(*) FROM wms_terminal");
  const int64_t sessions = Scalar("SELECT COUNT(*) FROM wms_sesja");
  Office([&](TdmDatabase& db) {
    TUniConnection& office = db.UniConnection();
    office.StartTransaction();
    TUniQuery write(office, "UPDATE towar SET nazwa = nazwa");
    write.Execute();
    struct Case {
      const char* route;
      json body;
      int waitsMs;  // at least, set aside before its 503
    } cases[] = {
        {"/api/v1/terminal", {{"urzadzenie", "terminal-nowy-07"}, {"nazwa", "Nowy"}}, 240},
        {"/api/v1/logowanie", {{"urzadzenie", kDevice}, {"login", "magazynier"}, {"pin", "1234"}},
         4500},
        {"/api/v1/logowanie", {{"urzadzenie", kDevice}, {"login", "magazynier"}, {"pin", "9999"}},
         4500},
        {"/api/v1/logowanie", {{"urzadzenie", "terminal-nowy-08"}, {"login", "x"}, {"pin", "1"}},
         4500},
    };
    // Side by side, each on a connection of its own.
    std::vector<TApiAnswer> answers(std::size(cases));
    std::vector<int64_t> took(std::size(cases));
    std::vector<std::thread> senders;
    for (size_t i = 0; i < std::size(cases); ++i) {
      senders.emplace_back([&, i] {
        const auto start = std::chrono::steady_clock::now();
        testing::THttpTestClient client(server_->Port());
        answers[i] = Call(client, "POST", cases[i].route, cases[i].body);
        took[i] = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
      });
    }
    for (std::thread& sender : senders) sender.join();
    int64_t firstLogin = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      EXPECT_EQ(answers[i].Status, 503) << c.route << " " << c.body.dump();
      EXPECT_EQ(answers[i].Text, busy);
      EXPECT_GE(took[i], c.waitsMs) << c.route;
      if (c.waitsMs >= 1000) firstLogin = std::min(firstLogin, took[i]);
    }
    // Registration did not wait out the busy timeout as the logins beside it
    // did (a quarter of a second against five).
    EXPECT_LT(took[0] * 2, firstLogin);
    office.Rollback();
  });
  // Nothing was written: no terminal, no session, no failed PIN counted.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), terminals);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja"), sessions);
  EXPECT_EQ(Scalar("SELECT COALESCE(SUM(nieudane_proby), 0) FROM wms_operator"), 0);
  // The fixture's connection sat idle through the wait: a new one.
  client_ = std::make_unique<testing::THttpTestClient>(server_->Port());
  EXPECT_FALSE(Login().empty());
}

}  // namespace
}  // namespace trelvik
