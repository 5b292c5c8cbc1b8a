// The count endpoints over real HTTP on 127.0.0.1 with a SQLite file: the
// road of a count (sheets, locations, scans, set, clear, counted), the
// guards and field errors, blind sheets, the JSON literals that decide
// replacing and unmarking, and scans repeated under one operation id.

#include "server/api/wms_count_terminal_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count_api_fixture.h"
#include "platform/db/sqlite_driver.h"
#include "server/wms_api.h"

namespace trelvik::testing {
namespace {

// The nut's carton code stands for twelve pieces. The screw's piece code has 13 digits and gets a
// leading 0 inside a GS1 code, while its carton code already has the 14 digits needed there.
const std::string kNutGtin = "5900000000015";
const std::string kNutCarton = "5900000000022";
const std::string kScrewGtin = "5900000000039";
const std::string kScrewCarton = "15900000000036";

// A number's text as the answer wrote it.
std::string Text(const TJson& number) { return JsonNumberText(number); }

// Each test starts from one open sheet that is not blind and covers A-01 and A-02. B-01 lies in
// the same warehouse but off the sheet, and M-01 lies in another warehouse, which gives the guards
// something to refuse.
class CountEndpoints : public CountApi {
 protected:
  void SetUp() override {
    CountApi::SetUp();
    TWmsZone zone;
    zone.CompanyId = 1;
    zone.Code = "A";
    zone.Name = "Strefa A";
    zone.Kind = TWmsZoneKind::wzkStorage;
    zone.Active = true;
    wms_->SaveZone(zone, "Admin");
    // The zone has to be saved before this, because the locations take its Id.
    a01_ = AddLocation("A-01", 0, zone.Id);
    a02_ = AddLocation("A-02", 0, zone.Id);
    b01_ = AddLocation("B-01");
    m01_ = AddLocation("M-01", warehouseA_);
    nut_ = AddProduct("NK1", kNutGtin, kNutCarton);
    screw_ = AddProduct("SR1", kScrewGtin, kScrewCarton, true);
    // The moves come before the sheet because its lines are made from the stock when it is
    // created: 4 nuts and 5 screws in A-01, 7 nuts in A-02.
    AddMove(0, a01_.Id, nut_, "4");
    AddMove(0, a01_.Id, screw_, "5", "P1", EncodeDate(2027, 1, 31));
    AddMove(0, a02_.Id, nut_, "7");
    sheet_ = NewSheet({a01_.Id, a02_.Id}, false);
    id_ = std::to_string(sheet_.Id);
  }

  // The sheet's line of the product in the location, batch P1 for screws.
  TWmsCountLine Line(int locationId, int productId) {
    // The sheet is read afresh from the repository, so the tests check what was stored and not
    // what the answer claims. The first matching line is returned, and a default line when nothing
    // matches.
    TWmsCountSheet sheet;
    EXPECT_TRUE(Counts().FindSheet(sheet_.Id, sheet));
    for (const TWmsCountLine& line : sheet.Lines)
      if (line.LocationId == locationId && line.ProductId == productId) return line;
    return {};
  }
  // The members come without braces and without a leading comma. Empty members leave just the
  // sheet's id.
  std::string Body(const std::string& members) {
    return R"({"arkusz":)" + id_ + (members.empty() ? "" : "," + members) + "}";
  }

  TWmsLocation a01_, a02_, b01_, m01_;
  int nut_ = 0, screw_ = 0;
  TWmsCountSheet sheet_;
  std::string id_;
};

TEST_F(CountEndpoints, ListsTheOpenSheetsOfTheSessionsWarehouseNewestDayFirst) {
  // This sheet is made second but dated earlier, so it is numbered SPL 2 and still listed after
  // SPL 1.
  const TWmsCountSheet older = NewSheet({b01_.Id}, true, 0, EncodeDate(2026, 3, 1));
  NewSheet({m01_.Id}, false, warehouseA_);
  // Its day is the latest of all, so it would head the list if closed sheets were not left out.
  const TWmsCountSheet closed = NewSheet({b01_.Id}, false, 0, EncodeDate(2026, 3, 20));
  Exec("UPDATE wms_spis SET zamkniety = 1 WHERE id = " + std::to_string(closed.Id));
  // One of the sheet's two locations is marked, which gives "lokalizacje" 2 and "spisane" 1 below.
  Counts().SetLocationCounted(1, 0, sheet_.Id, a02_.Id, true, "Jan");

  const TApiAnswer answer = Get("/api/v1/spis/arkusze");
  EXPECT_EQ(answer.Status, 200);
  // The whole text is compared, so the order of members and the form of numbers are fixed as well.
  // The pieces with "(2)" use the ~ delimiter because a bracket followed by a quote would end a
  // plain raw string.
  EXPECT_EQ(answer.Text,
            R"({"ok":true,"dane":[{"id":)" + id_ +
                R"(,"numer":"SPL 1/2026","data":"2026-03-14","opis":"Spis kontrolny",)"
                R"~("zakres":"wskazane lokalizacje (2)","slepy":false,"lokalizacje":2,"spisane":1},)~"
                R"({"id":)" + std::to_string(older.Id) +
                R"(,"numer":"SPL 2/2026","data":"2026-03-01","opis":"Spis kontrolny",)"
                R"~("zakres":"wskazane lokalizacje (1)","slepy":true,"lokalizacje":1,"spisane":0}]})~");
}

TEST_F(CountEndpoints, ReadsTheSheetsLocationsAndOneLocationWithItsLines) {
  // Three nuts are counted against four located ones, so that "spisano" and "stanWms" cannot be
  // mixed up unnoticed. The location itself stays unmarked, since counting a line is not the same
  // as marking the location.
  Counts().SetCount(1, 0, sheet_.Id, a01_.Id, nut_, "", TDateTime(), Currency(3), true, "Jan");
  TApiAnswer answer = Get("/api/v1/spis/lokalizacje?arkusz=" + id_);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["arkusz"]["numer"], "SPL 1/2026");
  EXPECT_EQ(WriteJson(answer.Data()["lokalizacje"]),
            "[{\"id\":" + std::to_string(a01_.Id) +
                R"(,"kod":"A-01","strefa":"Strefa A","spisana":false,"pozycjeSpisane":1},)"
                "{\"id\":" + std::to_string(a02_.Id) +
                R"(,"kod":"A-02","strefa":"Strefa A","spisana":false,"pozycjeSpisane":0}])");

  // The code is sent in small letters and must still find A-01.
  answer = Get("/api/v1/spis/lokalizacja?arkusz=" + id_ + "&kod=a-01");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  const TWmsCountLine nut = Line(a01_.Id, nut_), screw = Line(a01_.Id, screw_);
  // The uncounted screw line has "spisano" null and not 0, because zero is a count of its own. The
  // nut has no batches, so its batch and expiry are empty texts.
  EXPECT_EQ(answer.Text,
            R"({"ok":true,"dane":{"arkusz":{"id":)" + id_ +
                R"(,"numer":"SPL 1/2026","data":"2026-03-14","opis":"Spis kontrolny",)"
                R"~("zakres":"wskazane lokalizacje (2)","slepy":false,"lokalizacje":2,"spisane":0},)~"
                R"("id":)" + std::to_string(a01_.Id) +
                R"(,"kod":"A-01","strefa":"Strefa A","spisana":false,"pozycje":[)"
                R"({"id":)" + std::to_string(nut.Id) + R"(,"idTowaru":)" + std::to_string(nut_) +
                R"(,"kod":"NK1","nazwa":"Towar NK1","jednostka":"szt","partie":false,"partia":"",)"
                R"("waznosc":"","spisana":true,"spisano":3.0,"stanWms":4.0},)"
                R"({"id":)" + std::to_string(screw.Id) + R"(,"idTowaru":)" +
                std::to_string(screw_) +
                R"(,"kod":"SR1","nazwa":"Towar SR1","jednostka":"szt","partie":true,"partia":"P1",)"
                R"("waznosc":"2027-01-31","spisana":false,"spisano":null,"stanWms":5.0}]}})");
}

TEST_F(CountEndpoints, ScansSetsClearsAndMarksALocation) {
  // A carton's code without a quantity counts one carton of twelve.
  TApiAnswer answer = Post("/api/v1/spis/skan", Body(R"("lokalizacja":"A-01","kod":")" +
                                                     kNutCarton + R"(","ilosc":0)"));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  const int nutLine = Line(a01_.Id, nut_).Id;
  EXPECT_EQ(WriteJson(answer.Data()["skan"]),
            R"({"idPozycji":)" + std::to_string(nutLine) + R"(,"idTowaru":)" +
                std::to_string(nut_) +
                R"(,"kod":"NK1","nazwa":"Towar NK1","jednostka":"szt","dodano":12.0,)"
                R"("spisano":12.0,"powtorzone":false})");
  EXPECT_EQ(answer.Data()["kod"], "A-01");
  // Lines sort by product name, so "Towar NK1" is at index 0, ahead of "Towar SR1".
  EXPECT_EQ(Text(answer.Data()["pozycje"][0]["spisano"]), "12.0");

  // A GS1 code carries the batch and expiry; two sent pieces are added.
  answer = Post("/api/v1/spis/skan",
                Body(R"~("lokalizacja":"A-01","kod":"(01)0)~" + kScrewGtin +
                     R"~((10)P1(17)270131","ilosc":2)~"));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // Batch P1 and expiry 270131, which is 2027-01-31, match the stock moved in during SetUp, so the
  // scan lands on the existing line.
  EXPECT_EQ(Text(answer.Data()["skan"]["idPozycji"]), std::to_string(Line(a01_.Id, screw_).Id));
  EXPECT_EQ(Text(answer.Data()["skan"]["spisano"]), "2.0");
  // A carton GS1 code with its own count: 2 cartons of 12, a new batch line.
  answer = Post("/api/v1/spis/skan", Body(R"~("lokalizacja":"A-02","kod":"(01))~" + kScrewCarton +
                                          R"~((10)P9(17)261231(37)2")~"));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // The count after (37) multiplies the carton: 2 x 12 = 24.
  EXPECT_EQ(Text(answer.Data()["skan"]["dodano"]), "24.0");
  // A-02 held only nuts, so the screw batch makes a second line. No move brought batch P9 there,
  // hence the located quantity of 0.
  const TJson& newLine = answer.Data()["pozycje"][1];
  EXPECT_EQ(newLine["partia"], "P9");
  EXPECT_EQ(newLine["waznosc"], "2026-12-31");
  EXPECT_EQ(Text(newLine["stanWms"]), "0.0");

  // Setting a quantity replaces the count.
  answer = Post("/api/v1/spis/ilosc", Body(R"("lokalizacja":"A-01","towar":)" +
                                           std::to_string(nut_) + R"(,"ilosc":"2,5")"));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // "dodano" is the change and not the sent number: 2.5 - 12 = -9.5. The quantity is sent as text
  // with a decimal comma and is read as 2.5.
  EXPECT_EQ(Text(answer.Data()["skan"]["dodano"]), "-9.5");
  EXPECT_EQ(Text(answer.Data()["skan"]["spisano"]), "2.5");
  EXPECT_EQ(Line(a01_.Id, nut_).Counted, *Currency::Parse("2.5"));

  // Clearing takes the count back; the line keeps its located quantity.
  answer = Post("/api/v1/spis/wyczysc", Body(R"("pozycja":)" + std::to_string(nutLine)));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["kod"], "A-01");
  EXPECT_EQ(answer.Data()["pozycje"][0]["spisana"], false);
  // A cleared line goes back to null, as if it had not been counted, and the answer carries no
  // "skan" part because nothing was added.
  EXPECT_EQ(answer.Data()["pozycje"][0]["spisano"], TJson(nullptr));
  EXPECT_FALSE(answer.Data().contains("skan"));
  EXPECT_FALSE(Line(a01_.Id, nut_).IsCounted);

  // Without a "spisana" member the request marks the location as counted.
  answer = Post("/api/v1/spis/spisana", Body(R"("lokalizacja":"A-01")"));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["spisana"], true);
  EXPECT_EQ(Text(answer.Data()["arkusz"]["spisane"]), "1");
  EXPECT_EQ(Scalar("SELECT spisana FROM wms_spis_lokalizacja WHERE id_wms_lokalizacja = " +
                   std::to_string(a01_.Id)),
            1);
}

// One refused request and the answer it must get. Status, code and message are checked together
// through the full text of the answer.
struct ErrorCase {
  const char* Name;
  const char* Method;
  std::string Target, Body;  // "#" stands for the open sheet's id
  int Status;
  std::string Code, Message;
};

// On SQL Server a count's position read behind a move in flight fails at
// once (the server's lock timeout, EDatabaseBusy): the scan is rolled back,
// set aside while the worker serves others, tried again, and recorded
// once.
TEST_F(CountEndpoints, AScanWhosePositionFindsALockIsTriedAgainAndRecordedOnce) {
  // The hook counts the statements that read the position and throws on the first two, so the
  // third attempt gets through. The counter stands behind the &&, so other statements do not raise
  // it.
  int reads = 0;
  db_->SetStatementHookForTesting([&](const std::string& sql) {
    if (sql.find("MAX(id) FROM wms_ruch") != std::string::npos && ++reads <= 2)
      throw EDatabaseBusy(kDatabaseBusyMessage);
  });
  TApiAnswer answer = Post("/api/v1/spis/skan", Body(R"("lokalizacja":"A-01","kod":")" +
                                                     kNutGtin + R"(","ilosc":3)"));
  // The hook refers to the local counter and has to be removed before that goes out of scope.
  // Removing it here also keeps it away from the checks below.
  db_->SetStatementHookForTesting(nullptr);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // Two refused reads and one that succeeded.
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(Text(answer.Data()["skan"]["spisano"]), "3.0");
  EXPECT_EQ(Line(a01_.Id, nut_).Counted, *Currency::Parse("3"));
  // A single row, and a count of 3 rather than 6 or 9, show that the two failed attempts left
  // nothing behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_operacja WHERE id_wms_spis = " + id_), 1);
}

TEST_F(CountEndpoints, RefusesWithTheGuardsAndFieldMessages) {
  // The order of these sheets matters: with the one from SetUp first and this one second, the
  // closed sheet becomes SPL 3/2026, the number quoted in the expected messages.
  const TWmsCountSheet other = NewSheet({m01_.Id}, false, warehouseA_);
  const TWmsCountSheet closed = NewSheet({a01_.Id}, false);
  Exec("UPDATE wms_spis SET zamkniety = 1 WHERE id = " + std::to_string(closed.Id));
  const TWmsCountSheet second = NewSheet({b01_.Id}, false);
  // A real line of another open sheet, used below to check that a line is looked up within the
  // sheet named in the request. It is also the one counted line expected at the end.
  const int foreignLine =
      Counts()
          .SetCount(1, 0, second.Id, b01_.Id, nut_, "", TDateTime(), Currency(1), true, "Jan")
          .LineId;
  const std::string nut = std::to_string(nut_);
  // A sheet of another warehouse gets the same answer as one that does not exist. A closed sheet
  // or a location off the sheet is a conflict, 409, while an unknown location is 404. A negative
  // quantity is refused in two ways: the scan answers "dane" with a general message, the setting
  // of a count answers "blad" and names the product.
  const std::vector<ErrorCase> cases = {
      {"sheet 0", "GET", "/api/v1/spis/lokalizacje?arkusz=0", "", 404, "spis",
       "Nie ma takiego arkusza spisu w magazynie sesji."},
      {"no such sheet", "POST", "/api/v1/spis/spisana", R"({"arkusz":9999,"lokalizacja":"A-01"})",
       404, "spis", "Nie ma takiego arkusza spisu w magazynie sesji."},
      {"another warehouse", "GET",
       "/api/v1/spis/lokalizacja?kod=M-01&arkusz=" + std::to_string(other.Id), "", 404, "spis",
       "Nie ma takiego arkusza spisu w magazynie sesji."},
      {"closed", "POST", "/api/v1/spis/skan",
       R"({"arkusz":)" + std::to_string(closed.Id) + R"(,"lokalizacja":"A-01","kod":"NK1"})", 409,
       "spis", "Spis SPL 3/2026 jest już zamknięty."},
      {"closed, clear", "POST", "/api/v1/spis/wyczysc",
       R"({"arkusz":)" + std::to_string(closed.Id) + R"(,"pozycja":1})", 409, "spis",
       "Spis SPL 3/2026 jest już zamknięty."},
      {"unknown location", "GET", "/api/v1/spis/lokalizacja?arkusz=#&kod=NIEMA", "", 404,
       "lokalizacja", "Nie ma lokalizacji NIEMA w tym magazynie (spis)."},
      {"location of another warehouse", "POST", "/api/v1/spis/spisana",
       R"({"arkusz":#,"lokalizacja":"M-01"})", 404, "lokalizacja",
       "Nie ma lokalizacji M-01 w tym magazynie (spis)."},
      {"location off the sheet", "POST", "/api/v1/spis/ilosc",
       R"({"arkusz":#,"lokalizacja":"B-01","towar":)" + nut + "}", 409, "lokalizacja",
       "Lokalizacja B-01 nie należy do spisu SPL 1/2026."},
      {"no location code", "GET", "/api/v1/spis/lokalizacja?arkusz=#", "", 400, "dane",
       "Podaj kod lokalizacji."},
      {"blank lokalizacja", "POST", "/api/v1/spis/skan",
       R"({"arkusz":#,"lokalizacja":"  ","kod":"NK1"})", 400, "dane", "Podaj kod lokalizacji."},
      {"no product code", "POST", "/api/v1/spis/skan", R"({"arkusz":#,"lokalizacja":"A-01"})",
       400, "dane", "Podaj kod towaru."},
      {"negative scan", "POST", "/api/v1/spis/skan",
       R"({"arkusz":#,"lokalizacja":"A-01","kod":"NK1","ilosc":-1})", 400, "dane",
       "Ilość nie może być ujemna."},
      {"unknown product code", "POST", "/api/v1/spis/skan",
       R"({"arkusz":#,"lokalizacja":"A-01","kod":"XYZ"})", 400, "blad",
       "Nie znaleziono towaru o kodzie XYZ."},
      {"no product", "POST", "/api/v1/spis/ilosc",
       R"({"arkusz":#,"lokalizacja":"A-01","towar":0,"ilosc":1})", 400, "dane", "Podaj towar."},
      {"negative set count", "POST", "/api/v1/spis/ilosc",
       R"({"arkusz":#,"lokalizacja":"A-01","towar":)" + nut + R"(,"ilosc":-1})", 400, "blad",
       "Ilość spisana towaru NK1 Towar NK1 nie może być ujemna."},
      {"line of another sheet", "POST", "/api/v1/spis/wyczysc",
       R"({"arkusz":#,"pozycja":)" + std::to_string(foreignLine) + "}", 404, "spis",
       "Nie ma takiej pozycji w arkuszu."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string target = c.Target, body = c.Body;
    // Only the first "#" is replaced, so a target or body may hold one at most. The sheet's id is
    // known only at run time, which is why the table cannot contain it.
    if (size_t at = target.find('#'); at != std::string::npos) target.replace(at, 1, id_);
    if (size_t at = body.find('#'); at != std::string::npos) body.replace(at, 1, id_);
    const TApiAnswer answer =
        std::string(c.Method) == "GET" ? Get(target) : Post(target, body);
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(answer.Text, Failure(c.Code, c.Message));
  }
  // Nothing of the refused operations stayed.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_pozycja WHERE spisano IS NOT NULL"), 1);
  // The foreign line was counted directly in the repository and left no operation row, so any row
  // here would come from a refused request.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_operacja"), 0);
}

TEST_F(CountEndpoints, AnOpenBlindSheetHidesLocatedQuantitiesAndUntouchedLines) {
  const TWmsCountSheet blind = NewSheet({a01_.Id}, true);
  const std::string id = std::to_string(blind.Id);
  TApiAnswer answer = Get("/api/v1/spis/lokalizacja?arkusz=" + id + "&kod=A-01");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["arkusz"]["slepy"], true);
  // A-01 holds two lines, but neither has been counted, so the blind sheet shows an empty list
  // instead of hinting at what should be there.
  EXPECT_EQ(answer.Data()["pozycje"], TJson::array());

  answer = Post("/api/v1/spis/skan",
                R"({"arkusz":)" + id + R"(,"lokalizacja":"A-01","kod":")" + kNutGtin + R"("})");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  ASSERT_EQ(answer.Data()["pozycje"].size(), 1u);
  // After the scan the nut appears, yet the member "stanWms" is missing altogether rather than
  // null. No quantity was sent, so the piece code counted 1.
  EXPECT_EQ(WriteJson(answer.Data()["pozycje"][0]),
            R"({"id":)" + Text(answer.Data()["skan"]["idPozycji"]) +
                R"(,"idTowaru":)" + std::to_string(nut_) +
                R"(,"kod":"NK1","nazwa":"Towar NK1","jednostka":"szt","partie":false,)"
                R"("partia":"","waznosc":"","spisana":true,"spisano":1.0})");
  answer = Get("/api/v1/spis/arkusze");
  // Both sheets carry the same day, and the one made later comes first.
  EXPECT_EQ(answer.Data()[0]["slepy"], true);
  // The same locations on the sheet that is not blind show every line.
  answer = Get("/api/v1/spis/lokalizacja?arkusz=" + id_ + "&kod=A-01");
  ASSERT_EQ(answer.Data()["pozycje"].size(), 2u);
  EXPECT_EQ(Text(answer.Data()["pozycje"][1]["stanWms"]), "5.0");
}

// The answer of a location as the whole sheet read with its details gives
// it: the sheet's counts from all its locations, the location's lines picked
// out of all the sheet's lines.
std::string WholeSheetAnswer(TWmsCountRepository& counts, int sheetId,
                             const TWmsLocation& location) {
  TWmsCountSheet sheet;
  EXPECT_TRUE(counts.FindSheet(sheetId, sheet));
  const int index = IndexOfCountLocation(sheet.Locations, location.Id);
  // The members are added in the order the endpoint writes them, because the results are compared
  // as text.
  TJson json = TJson::object();
  json["arkusz"] = CountSheetJson(sheet, true);
  json["id"] = location.Id;
  json["kod"] = location.Code;
  json["strefa"] = location.ZoneName;
  // A negative index means the location is not on the sheet, and the test for it has to come
  // before the element is read.
  json["spisana"] = index >= 0 && sheet.Locations[index].Counted;
  TJson lines = TJson::array();
  // On a sheet that hides located quantities the uncounted lines drop out, as they do in the
  // endpoint's answer.
  for (const TWmsCountLine& line : LinesOfLocation(sheet.Lines, location.Id))
    if (ShowsWmsQuantity(sheet) || line.IsCounted)
      lines.push_back(CountLineJson(line, ShowsWmsQuantity(sheet)));
  json["pozycje"] = std::move(lines);
  return WriteJson(json);
}

TEST_F(CountEndpoints, ALocationsAnswerHoldsItsOwnLinesInSheetOrderAndTheWholeSheetsCounts) {
  // Lines that must stay out: the same location on another sheet, another
  // location of this sheet. The location's own lines sort by product name,
  // expiry and batch.
  const TWmsCountSheet other = NewSheet({a01_.Id, b01_.Id}, false);
  const int first = AddProduct("AA1", "");  // "Towar AA1" sorts first
  // Counts directly in the repository and returns the id of the line, so that the test can later
  // tell lines of the same product apart.
  auto count = [this](int sheetId, int locationId, int productId, int quantity) {
    return Counts()
        .SetCount(1, 0, sheetId, locationId, productId, "", TDateTime(), Currency(quantity), true,
                  "Jan")
        .LineId;
  };
  const int foreign = count(other.Id, a01_.Id, nut_, 9);
  count(other.Id, b01_.Id, first, 1);
  Counts().SetLocationCounted(1, 0, other.Id, b01_.Id, true, "Jan");
  // The same product is counted in both locations with different quantities, 2 here and 3 in A-01,
  // so a line picked from the wrong location would show.
  count(sheet_.Id, a02_.Id, first, 2);
  const int own = count(sheet_.Id, a01_.Id, first, 3);
  // Any non-zero mark counts the location as counted, as the sheet's
  // locations read it.
  Counts().SetLocationCounted(1, 0, sheet_.Id, a02_.Id, true, "Jan");
  // The mark is raised to 2 to tell counting from adding: the answer must report one counted
  // location, where a sum of the marks would give 2.
  Exec("UPDATE wms_spis_lokalizacja SET spisana = 2 WHERE id_wms_lokalizacja = " +
       std::to_string(a02_.Id) + " AND id_wms_spis = " + id_);

  // The id of batch P1 is taken before the scan, because Line returns the first match and batch
  // P0, which expires on 2026-06-30, will sort ahead of P1 from 2027-01-31.
  const int screwP1 = Line(a01_.Id, screw_).Id;
  TApiAnswer answer =
      Post("/api/v1/spis/skan", Body(R"~("lokalizacja":"A-01","kod":"(01)0)~" + kScrewGtin +
                                     R"~((10)P0(17)260630")~"));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  const int screwP0 = std::stoi(Text(answer.Data()["skan"]["idPozycji"]));
  const int nutLine = Line(a01_.Id, nut_).Id;
  std::vector<int> ids;
  for (const TJson& line : answer.Data()["pozycje"]) ids.push_back(std::stoi(Text(line["id"])));
  // "Towar AA1" comes first by name, then the nut, then the two screw batches by expiry. The line
  // of the other sheet over the same location must not be among them.
  EXPECT_THAT(ids, ::testing::ElementsAre(own, nutLine, screwP0, screwP1));
  EXPECT_NE(nutLine, foreign);
  EXPECT_EQ(Text(answer.Data()["arkusz"]["lokalizacje"]), "2");
  EXPECT_EQ(Text(answer.Data()["arkusz"]["spisane"]), "1");
  TJson scan = answer.Data();
  // The scan's own part is taken out of a copy, since the whole sheet read from the repository has
  // nothing to match it.
  scan.erase("skan");
  EXPECT_EQ(WriteJson(scan), WholeSheetAnswer(Counts(), sheet_.Id, a01_));

  answer = Post("/api/v1/spis/ilosc", Body(R"("lokalizacja":"A-01","towar":)" +
                                           std::to_string(nut_) + R"(,"ilosc":5)"));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // Setting a quantity reuses the nut's line and does not make a second one.
  EXPECT_EQ(Text(answer.Data()["skan"]["idPozycji"]), std::to_string(nutLine));
  scan = answer.Data();
  scan.erase("skan");
  EXPECT_EQ(WriteJson(scan), WholeSheetAnswer(Counts(), sheet_.Id, a01_));

  answer = Get("/api/v1/spis/lokalizacja?arkusz=" + id_ + "&kod=A-02");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["spisana"], true);
  EXPECT_EQ(answer.Data()["pozycje"].size(), 2u);  // the first product and the nut
  EXPECT_EQ(WriteJson(answer.Data()), WholeSheetAnswer(Counts(), sheet_.Id, a02_));

  answer = Post("/api/v1/spis/spisana", Body(R"("lokalizacja":"A-01")"));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // A-02 was marked earlier and A-01 is marked now, so both locations of the sheet count.
  EXPECT_EQ(Text(answer.Data()["arkusz"]["spisane"]), "2");
  EXPECT_EQ(WriteJson(answer.Data()), WholeSheetAnswer(Counts(), sheet_.Id, a01_));
  // The other sheet over A-01 keeps its own lines: the counted nut and the
  // screw of its creation.
  const std::vector<TWmsCountLine> otherLines = Counts().LocationLines(other.Id, a01_.Id);
  // The product AA1 was counted on this sheet only in B-01, so A-01 is left with two lines.
  ASSERT_EQ(otherLines.size(), 2u);
  EXPECT_EQ(otherLines[0].Id, foreign);
  EXPECT_EQ(otherLines[1].SheetId, other.Id);
  EXPECT_EQ(otherLines[1].Batch, "P1");
}

TEST_F(CountEndpoints, OnlyTheJsonLiteralsReplaceOrUnmark) {
  // A scan of 2 pieces that is added to the present count unless "zastap" is the literal true.
  const std::string scan = R"("lokalizacja":"A-01","kod":")" + kNutGtin + R"(","ilosc":2)";
  struct Case {
    std::string Zastap;
    const char* Counted;
  };
  // Starting from 2 counted pieces each time.
  for (const Case& c : std::vector<Case>{{"true", "2.0"}, {R"("true")", "4.0"}, {"1", "4.0"}}) {
    SCOPED_TRACE(c.Zastap);
    // Each round sets the count back to 2, so replacing gives 2 and adding gives 4. Without this
    // reset the sums would build up from round to round.
    ASSERT_EQ(Post("/api/v1/spis/ilosc",
                   Body(R"("lokalizacja":"A-01","towar":)" + std::to_string(nut_) + R"(,"ilosc":2)"))
                  .Status,
              200);
    const TApiAnswer answer = Post("/api/v1/spis/skan", Body(scan + R"(,"zastap":)" + c.Zastap));
    EXPECT_EQ(WriteJson(answer.Data()["skan"]["spisano"]), c.Counted);
  }

  struct Mark {
    std::string Member;
    bool Counted;
  };
  // The rows with the literal false come before the others to unmark A-02 again. Otherwise a true
  // after 0 or "false" could be left over from the round before. The last row sends no member at
  // all, which marks.
  for (const Mark& m : std::vector<Mark>{{R"(,"spisana":false)", false},
                                         {R"(,"spisana":0)", true},
                                         {R"(,"spisana":false)", false},
                                         {R"(,"spisana":"false")", true},
                                         {R"(,"spisana":false)", false},
                                         {"", true}}) {
    SCOPED_TRACE(m.Member);
    const TApiAnswer answer =
        Post("/api/v1/spis/spisana", Body(R"("lokalizacja":"A-02")" + m.Member));
    EXPECT_EQ(answer.Data()["spisana"], m.Counted);
  }
}

TEST_F(CountEndpoints, AScanRepeatedUnderOneOperationIdCountsOnce) {
  const std::string body =
      Body(R"("lokalizacja":"A-01","kod":")" + kNutCarton + R"(")");
  const TApiAnswer first = Post("/api/v1/spis/skan", body, "skan-powtorka-01");
  ASSERT_EQ(first.Status, 200) << first.Text;
  EXPECT_EQ(first.Data()["skan"]["powtorzone"], false);
  const TApiAnswer stored = Post("/api/v1/spis/skan", body, "skan-powtorka-01");
  EXPECT_EQ(stored.Text, first.Text);  // the dispatcher's stored answer

  // With the dispatcher's stored answers gone, the repeated request reaches the count code again,
  // and only the count's own record in wms_spis_operacja can recognise it.
  Exec("DELETE FROM wms_operacja");
  // The count is changed in between so that the outcomes differ: 12 would be the old answer, 32 a
  // second adding, and 20 the present count left untouched.
  Post("/api/v1/spis/ilosc", Body(R"("lokalizacja":"A-01","towar":)" + std::to_string(nut_) +
                                  R"(,"ilosc":20)"));
  const TApiAnswer again = Post("/api/v1/spis/skan", body, "skan-powtorka-01");
  ASSERT_EQ(again.Status, 200) << again.Text;
  // "dodano" still tells what the first scan added, while "spisano" gives the count as it stands
  // now.
  EXPECT_EQ(WriteJson(again.Data()["skan"]),
            R"({"idPozycji":)" + std::to_string(Line(a01_.Id, nut_).Id) + R"(,"idTowaru":)" +
                std::to_string(nut_) +
                R"(,"kod":"NK1","nazwa":"Towar NK1","jednostka":"szt","dodano":12.0,)"
                R"("spisano":20.0,"powtorzone":true})");
  EXPECT_EQ(Line(a01_.Id, nut_).Counted, Currency(20));
  // Neither the repeated scan nor the setting in between added a row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_operacja"), 1);
}

TEST_F(CountEndpoints, AnOperationIdOverFortyCharactersFailsOnlyAScan) {
  // One character over the limit of 40.
  const std::string longId(41, 'x');
  TApiAnswer answer = Post("/api/v1/spis/skan",
                           Body(R"("lokalizacja":"A-01","kod":")" + kNutGtin + R"(")"), longId);
  EXPECT_EQ(answer.Status, 400);
  EXPECT_EQ(answer.Text,
            Failure("blad", "Identyfikator operacji terminala może mieć najwyżej 40 znaków."));
  // The refusal must come without a count left on the line.
  EXPECT_FALSE(Line(a01_.Id, nut_).IsCounted);
  // The same id passes when a location is marked, so the limit belongs to recording a scan and not
  // to requests in general.
  answer = Post("/api/v1/spis/spisana", Body(R"("lokalizacja":"A-01")"), longId);
  EXPECT_EQ(answer.Status, 200) << answer.Text;
}

TEST(CountRoutes, RegisterTheModuleAndSevenCompanyRoutesOnce) {
  // The second call must change nothing, because every set up of the fixture registers the routes
  // again in the same process.
  RegisterCountRoutes();
  RegisterCountRoutes();
  std::vector<std::string> seen;
  for (const TWmsApiRoute& route : Routes()) {
    // rfind with position 0 tests for the prefix only; routes of other modules in the shared list
    // are passed over.
    if (route.Path.rfind("/api/v1/spis/", 0) != 0) continue;
    // The star stands for a route that modifies data, which puts path, method and flag into one
    // text to compare.
    seen.push_back(route.Method + " " + route.Path + (route.Modifies ? " *" : ""));
    EXPECT_EQ(route.Auth, TWmsApiAuth::waaCompany);
  }
  // ElementsAre demands exactly these entries in this order, so a route registered twice would
  // fail here.
  EXPECT_THAT(seen, ::testing::ElementsAre(
                        "GET /api/v1/spis/arkusze", "GET /api/v1/spis/lokalizacje",
                        "GET /api/v1/spis/lokalizacja", "POST /api/v1/spis/skan *",
                        "POST /api/v1/spis/ilosc *", "POST /api/v1/spis/wyczysc *",
                        "POST /api/v1/spis/spisana *"));
  int modules = 0;
  // Counts the entries of that name, since a simple search would not notice a module listed twice.
  for (const std::string& name : Modules()) modules += name == "WmsSpis" ? 1 : 0;
  EXPECT_EQ(modules, 1);
}

}  // namespace
}  // namespace trelvik::testing
