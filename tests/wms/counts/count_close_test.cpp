// Closing a count sheet: in book mode an inventory closed into its PW and
// RW with the correction moves linked to them, in placement mode moves
// alone; the PW's batch, the count period, the lines stating what the
// corrections used (batches differing in case included), the blocks and the
// closed sheet refusing every change; a shortage beyond the book stock of
// the count day linked to the RW only for what the RW issues; a negative
// book brought to the goods found; and a failure late in the close leaving
// nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count_fixture.h"
#include "platform/db/query.h"
#include "stock/injected_failure.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::CountDb;
using testing::CountErrorOf;
using testing::InjectedFailure;
using testing::Qty;

class CountClose : public CountDb {
 protected:
  void SetUp() override {
    CountDb::SetUp();
    a01_ = SaveLocation("A-01");
    a02_ = SaveLocation("A-02");
    screw_ = AddProduct("SR1", 1, 1, true);
    nut_ = AddProduct("NK1");
    bolt_ = AddProduct("BL1");
  }

  // A PW of the product dated 1 March 2026 saved through the repository.
  void Book(int product, const char* quantity) {
    TStockDocument d = NewStockDocument(1, TStockDocumentKind::sdkReceipt, EncodeDate(2026, 3, 1));
    Products().SaveDocument(d, "Jan");
    TStockLine line = MakeStockLine(product, Qty(quantity), Qty("2"), TStockLineRole::slrItem);
    Products().SaveLine(d.CompanyId, d.Id, line, "Jan");
  }
  // An RW of the product dated 1 March 2026 written straight into the
  // tables: the book stock may go below 0, as the office program allows.
  void IssueUnchecked(int product, const char* quantity) {
    const int64_t sequence = Scalar("SELECT COUNT(*) FROM magazyn_dokument WHERE rodzaj = 2") + 1;
    Exec("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) VALUES (1, 2, "
         "2026, " + std::to_string(sequence) + ", '2026-03-01 00:00:00')");
    Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc) VALUES (" +
         std::to_string(Scalar("SELECT last_insert_rowid()")) + ", 1, " + Id(product) + ", -" +
         quantity + ")");
  }
  TWmsCountSheet Sheet(bool block = false) {
    TWmsCountScope scope;
    scope.LocationIds = {a01_.Id, a02_.Id};
    return NewSheet(scope, 0, EncodeDate(2026, 3, 14), block);
  }
  void Set(int sheet, int location, int product, const char* quantity,
           const std::string& batch = "", TDateTime expiry = TDateTime()) {
    Counts().SetCount(1, 0, sheet, location, product, batch, expiry, Qty(quantity), true, "Jan");
  }
  void Mark(int sheet, int location) {
    Counts().SetLocationCounted(1, 0, sheet, location, true, "Jan");
  }

  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    TUniQuery q(Db(), sql);
    for (q.Open(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Field(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }
  // "product|batch|located|counted" of the sheet lines in id order ("-" not counted).
  std::vector<std::string> Lines() {
    return Rows(
        "SELECT id_towar, COALESCE(partia, ''), printf('%.4f', stan), CASE WHEN spisano IS NULL "
        "THEN '-' ELSE printf('%.4f', spisano) END FROM wms_spis_pozycja ORDER BY id");
  }
  // "product|stock|counted" of the inventory lines.
  std::vector<std::string> InventoryLines() {
    return Rows("SELECT id_towar, printf('%.4f', stan), printf('%.4f', spisano) FROM "
                "inwentaryzacja_pozycja ORDER BY kolejnosc");
  }
  // "kind|from|to|product|batch|quantity|document|note" of the moves closing made.
  std::vector<std::string> Moves() {
    return Rows(
        "SELECT rodzaj, COALESCE(id_wms_lokalizacja_z, 0), COALESCE(id_wms_lokalizacja_do, 0), "
        "id_towar, COALESCE(partia, ''), printf('%.4f', ilosc), COALESCE(id_magazyn_dokument, "
        "0), uwagi FROM wms_ruch WHERE uwagi IS NOT NULL ORDER BY id");
  }
  // "kind|description|product|quantity" per line of the documents of inventories.
  std::vector<std::string> Documents() {
    return Rows(
        "SELECT d.rodzaj, d.opis, p.id_towar, printf('%.4f', p.ilosc), COALESCE(p.partia, '') "
        "FROM magazyn_dokument d INNER JOIN magazyn_pozycja p ON p.id_magazyn_dokument = d.id "
        "WHERE d.opis LIKE '%inwentaryzacji' ORDER BY d.id, p.id");
  }
  int DocumentId(int kind) {
    return static_cast<int>(Scalar("SELECT id FROM magazyn_dokument WHERE rodzaj = " +
                                   std::to_string(kind) + " AND opis LIKE '%inwentaryzacji'"));
  }
  std::string Id(int id) { return std::to_string(id); }
  // Every row of the tables a close writes, as text.
  std::string Dump() {
    std::string out;
    for (const char* table :
         {"inwentaryzacja", "inwentaryzacja_pozycja", "magazyn_dokument", "magazyn_pozycja",
          "magazyn_partia", "wms_ruch", "wms_spis", "wms_spis_lokalizacja", "wms_spis_pozycja",
          "wms_lokalizacja", "wms_spis_korekta", "wms_spis_rozliczenie", "wms_spis_wiedza"}) {
      out += std::string(table) + ":\n";
      for (const std::string& row : Rows(std::string("SELECT * FROM ") + table + " ORDER BY id"))
        out += row + "\n";
    }
    return out;
  }

  TWmsLocation a01_, a02_;
  int screw_ = 0, nut_ = 0, bolt_ = 0;
};

TEST_F(CountClose, BookModeSettlesAnInventoryAndLinksTheMovesToItsDocuments) {
  Book(nut_, "10");
  Book(bolt_, "4");
  AddMove(0, 0, a01_.Id, nut_, "10");
  AddMove(0, 0, a02_.Id, bolt_, "4");
  const TWmsCountSheet sheet = Sheet(true);
  Set(sheet.Id, a01_.Id, nut_, "7");                                   // loss 3
  Set(sheet.Id, a01_.Id, screw_, "2", "P1", EncodeDate(2027, 1, 31));  // gain 2 of batch P1
  Set(sheet.Id, a02_.Id, bolt_, "4");                                  // no difference
  Mark(sheet.Id, a01_.Id);
  Mark(sheet.Id, a02_.Id);

  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, true, "Ewa");
  EXPECT_EQ(result.InventoryNumber, "INW 1/2026");
  EXPECT_EQ(result.ReceiptNumber, "PW 3/2026");
  EXPECT_EQ(result.IssueNumber, "RW 1/2026");
  EXPECT_EQ(result.MoveCount, 2);
  EXPECT_TRUE(result.Plan.Warnings.empty());
  EXPECT_FALSE(result.Plan.BookExcess);

  // The inventory lists every counted product, closed with the count times.
  EXPECT_THAT(Rows("SELECT i.rok, i.numer_kolejny, i.opis, i.zamknieta, p.kolejnosc, p.id_towar, "
                   "printf('%.4f', p.stan), printf('%.4f', p.spisano) FROM inwentaryzacja i "
                   "INNER JOIN inwentaryzacja_pozycja p ON p.id_inwentaryzacja = i.id ORDER BY "
                   "p.kolejnosc"),
              ElementsAre("2026|1|Spis lokalizacji WMS SPL 1/2026 (wskazane lokalizacje (2))|1|1|" +
                              Id(nut_) + "|10.0000|7.0000",
                          "2026|1|Spis lokalizacji WMS SPL 1/2026 (wskazane lokalizacje (2))|1|2|" +
                              Id(screw_) + "|0.0000|2.0000",
                          "2026|1|Spis lokalizacji WMS SPL 1/2026 (wskazane lokalizacje (2))|1|3|" +
                              Id(bolt_) + "|4.0000|4.0000"));
  EXPECT_THAT(Documents(), ElementsAre("1|Nadwyżki z inwentaryzacji|" + Id(screw_) + "|2.0000|P1",
                                       "2|Niedobory z inwentaryzacji|" + Id(nut_) + "|-3.0000|"));
  const int pw = DocumentId(1), rw = DocumentId(2);
  EXPECT_THAT(Moves(), ElementsAre("7|" + Id(a01_.Id) + "|0|" + Id(nut_) + "||3.0000|" + Id(rw) +
                                       "|Spis SPL 1/2026",
                                   "6|0|" + Id(a01_.Id) + "|" + Id(screw_) + "|P1|2.0000|" +
                                       Id(pw) + "|Spis SPL 1/2026"));
  EXPECT_EQ(Wms().LocatedQuantity(1, 0, nut_), Qty("7"));
  EXPECT_EQ(Wms().BookQuantity(0, nut_), Qty("7"));
  EXPECT_EQ(Wms().BookQuantity(0, screw_), Qty("2"));

  TWmsCountSheet closed;
  ASSERT_TRUE(Counts().FindSheet(sheet.Id, closed));
  EXPECT_TRUE(closed.Closed);
  EXPECT_EQ(closed.Mode, TWmsCountMode::wcmBook);
  EXPECT_EQ(closed.InventoryNumber, "INW 1/2026");
  EXPECT_EQ(closed.ModifiedBy, "Ewa");
  EXPECT_EQ(closed.Version, sheet.Version + 1);
  TWmsLocation location;
  ASSERT_TRUE(Wms().FindLocation(a01_.Id, location));
  EXPECT_FALSE(location.Blocked);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_lokalizacja WHERE zablokowana = 1"), 0);
}

// A close's correction and its link name each other: the move's row carries
// the link, and the link names that move, the sheet and the position of the
// count it corrects. Two closes one after the other, each with a gain and a
// loss, leave exactly their four links.
TEST_F(CountClose, EachCorrectionAndItsLinkNameEachOther) {
  Book(nut_, "10");
  Book(bolt_, "4");
  AddMove(0, 0, a01_.Id, nut_, "10");
  AddMove(0, 0, a02_.Id, bolt_, "4");
  std::vector<int> sheets;
  for (const auto& [nut, bolt] : {std::pair{"7", "5"}, std::pair{"9", "2"}}) {
    const TWmsCountSheet sheet = Sheet();
    Set(sheet.Id, a01_.Id, nut_, nut);
    Set(sheet.Id, a02_.Id, bolt_, bolt);
    Mark(sheet.Id, a01_.Id);
    Mark(sheet.Id, a02_.Id);
    EXPECT_EQ(Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa").MoveCount,
              2);
    sheets.push_back(sheet.Id);
  }
  // "move|linked move|sheet|count's position|certain" of every correction.
  const std::string position =
      "(SELECT p.ostatni_ruch FROM wms_spis_pozycja p WHERE p.id_wms_spis = k.id_wms_spis AND "
      "p.id_towar = r.id_towar)";
  const std::vector<std::string> links =
      Rows("SELECT r.id, k.id_wms_ruch, k.id_wms_spis, k.ostatni_ruch - " + position +
           ", k.pewna FROM wms_ruch r INNER JOIN wms_spis_korekta k ON k.id = "
           "r.id_wms_spis_korekta ORDER BY r.id");
  const std::vector<std::string> moves =
      Rows("SELECT id FROM wms_ruch WHERE uwagi IS NOT NULL ORDER BY id");
  ASSERT_EQ(moves.size(), 4u);
  ASSERT_EQ(links.size(), 4u);
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i], moves[i] + "|" + moves[i] + "|" + Id(sheets[i / 2]) + "|0|1");
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_korekta"), 4);
}

// Every line of a counted location states what the close compared: the
// located quantity of the close, not of the sheet's making. The nut was
// never counted and 1 more was put away after the sheet was made: its line
// reads the 11 the loss moved out; the bolt left A-01 and reads 0 and 0;
// the clip was counted at the 3 it holds now. The bolt's line in A-02, a
// location not marked counted, stays as it was.
TEST_F(CountClose, ClosedLinesStateTheQuantitiesTheirCorrectionsUsed) {
  const int clip = AddProduct("KL1");
  Book(nut_, "11");
  Book(bolt_, "8");
  Book(clip, "3");
  AddMove(0, 0, a01_.Id, nut_, "10");
  AddMove(0, 0, a01_.Id, bolt_, "4");
  AddMove(0, 0, a01_.Id, clip, "2");
  AddMove(0, 0, a02_.Id, bolt_, "4");
  const TWmsCountSheet sheet = Sheet();
  AddMove(0, 0, a01_.Id, nut_, "1");
  AddMove(0, a01_.Id, 0, bolt_, "4");
  AddMove(0, 0, a01_.Id, clip, "1");
  Set(sheet.Id, a01_.Id, clip, "3");
  Mark(sheet.Id, a01_.Id);

  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
  EXPECT_TRUE(result.Plan.Warnings.empty());
  EXPECT_EQ(result.MoveCount, 1);
  EXPECT_THAT(Lines(), ElementsAre(Id(bolt_) + "||0.0000|0.0000", Id(clip) + "||3.0000|3.0000",
                                   Id(nut_) + "||11.0000|0.0000", Id(bolt_) + "||4.0000|-"));
  EXPECT_THAT(InventoryLines(), ElementsAre(Id(bolt_) + "|8.0000|8.0000",
                                            Id(clip) + "|3.0000|3.0000",
                                            Id(nut_) + "|11.0000|0.0000"));
  EXPECT_THAT(Documents(), ElementsAre("2|Niedobory z inwentaryzacji|" + Id(nut_) + "|-11.0000|"));
  EXPECT_THAT(Moves(), ElementsAre("7|" + Id(a01_.Id) + "|0|" + Id(nut_) + "||11.0000|" +
                                   Id(DocumentId(2)) + "|Spis SPL 1/2026"));
  EXPECT_EQ(Wms().BookQuantity(0, nut_), Qty("0"));
  EXPECT_EQ(Wms().LocatedQuantity(1, 0, nut_), Qty("0"));
  EXPECT_EQ(Wms().BookQuantity(0, bolt_), Qty("8"));
  EXPECT_EQ(Wms().LocatedQuantity(1, 0, bolt_), Qty("4"));
  EXPECT_EQ(Wms().BookQuantity(0, clip), Qty("3"));
  EXPECT_EQ(Wms().LocatedQuantity(1, 0, clip), Qty("3"));
}

// A location holds 5 of batch a1 and 3 of batch A1 (moves stored in two
// cases) and a1 is counted 8. The count lands on the first line of the
// batch (A1, as the sheet sorts), the plan gives the 8 to the first located
// row (A1 again) and writes a1 off; each correction keeps its own line, so
// the sheet reads what the moves did.
TEST_F(CountClose, BatchesDifferingInCaseKeepALineEach) {
  Book(screw_, "8");
  AddMove(0, 0, a01_.Id, screw_, "5", "a1");
  AddMove(0, 0, a01_.Id, screw_, "3", "A1");
  const TWmsCountSheet sheet = Sheet();
  ASSERT_THAT(Lines(), ElementsAre(Id(screw_) + "|A1|3.0000|-", Id(screw_) + "|a1|5.0000|-"));
  Set(sheet.Id, a01_.Id, screw_, "8", "a1");
  Mark(sheet.Id, a01_.Id);

  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
  EXPECT_TRUE(result.Plan.Warnings.empty());
  EXPECT_THAT(Lines(), ElementsAre(Id(screw_) + "|A1|3.0000|8.0000",
                                   Id(screw_) + "|a1|5.0000|0.0000"));
  EXPECT_THAT(Moves(), ElementsAre("6|0|" + Id(a01_.Id) + "|" + Id(screw_) + "|A1|5.0000|0|Spis "
                                   "SPL 1/2026",
                                   "7|" + Id(a01_.Id) + "|0|" + Id(screw_) + "|a1|5.0000|0|Spis "
                                   "SPL 1/2026"));
  // Nothing changes in the book: the inventory finds what the book holds.
  EXPECT_EQ(result.InventoryNumber, "INW 1/2026");
  EXPECT_THAT(InventoryLines(), ElementsAre(Id(screw_) + "|8.0000|8.0000"));
  EXPECT_THAT(Documents(), ElementsAre());
  EXPECT_EQ(Wms().BookQuantity(0, screw_), Qty("8"));
  std::vector<std::string> located;
  for (const TWmsStockItem& item : Wms().GetStock(1, 0, a01_.Id, screw_))
    located.push_back(item.Batch + "|" + FormatWmsQuantity(item.Quantity));
  EXPECT_THAT(located, ElementsAre("A1|8"));
}

// Book stock below 0 on the count day is no stock at all: the inventory
// counts what the locations hold once corrected, so the book ends at the
// goods found. The nut (book -5) is found 3 in an empty location: a PW of 8,
// no warning. The bolt (book -2, 4 located) is found 1: a PW of 3, the loss
// of 3 moved without a document, no warning. The clip (book -1, 2 located,
// counted 2) has no difference and stays out of the inventory with the
// warning that says so.
TEST_F(CountClose, ANegativeBookIsBroughtToTheGoodsFound) {
  const int clip = AddProduct("KL1");
  IssueUnchecked(nut_, "5");
  IssueUnchecked(bolt_, "2");
  IssueUnchecked(clip, "1");
  AddMove(0, 0, a02_.Id, bolt_, "4");
  AddMove(0, 0, a02_.Id, clip, "2");
  const TWmsCountSheet sheet = Sheet();
  Set(sheet.Id, a01_.Id, nut_, "3");
  Set(sheet.Id, a02_.Id, bolt_, "1");
  Set(sheet.Id, a02_.Id, clip, "2");
  Mark(sheet.Id, a01_.Id);
  Mark(sheet.Id, a02_.Id);

  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
  EXPECT_THAT(result.Plan.Warnings,
              ElementsAre("KL1: stan księgowy na dzień spisu ujemny (-1) - towar bez różnicy "
                          "pominięty w inwentaryzacji."));
  EXPECT_EQ(result.ReceiptNumber, "PW 1/2026");
  EXPECT_EQ(result.IssueNumber, "");
  EXPECT_THAT(InventoryLines(), ElementsAre(Id(nut_) + "|-5.0000|3.0000",
                                            Id(bolt_) + "|-2.0000|1.0000"));
  EXPECT_THAT(Documents(), ElementsAre("1|Nadwyżki z inwentaryzacji|" + Id(nut_) + "|8.0000|",
                                       "1|Nadwyżki z inwentaryzacji|" + Id(bolt_) + "|3.0000|"));
  EXPECT_THAT(Moves(), ElementsAre("6|0|" + Id(a01_.Id) + "|" + Id(nut_) + "||3.0000|" +
                                       Id(DocumentId(1)) + "|Spis SPL 1/2026",
                                   "7|" + Id(a02_.Id) + "|0|" + Id(bolt_) + "||3.0000|0|Spis SPL "
                                   "1/2026"));
  EXPECT_THAT(Lines(), ElementsAre(Id(bolt_) + "||4.0000|1.0000", Id(clip) + "||2.0000|2.0000",
                                   Id(nut_) + "||0.0000|3.0000"));
  EXPECT_EQ(Wms().BookQuantity(0, nut_), Qty("3"));
  EXPECT_EQ(Wms().LocatedQuantity(1, 0, nut_), Qty("3"));
  EXPECT_EQ(Wms().BookQuantity(0, bolt_), Qty("1"));
  EXPECT_EQ(Wms().LocatedQuantity(1, 0, bolt_), Qty("1"));
  EXPECT_EQ(Wms().BookQuantity(0, clip), Qty("-1"));
  EXPECT_EQ(Wms().LocatedQuantity(1, 0, clip), Qty("2"));
}

TEST_F(CountClose, PlacementModeWithoutTheOptionMovesOnly) {
  Book(nut_, "10");
  AddMove(0, 0, a01_.Id, nut_, "10");
  const TWmsCountSheet sheet = Sheet(true);
  Set(sheet.Id, a01_.Id, nut_, "6");
  Set(sheet.Id, a02_.Id, nut_, "4");
  Mark(sheet.Id, a01_.Id);
  Mark(sheet.Id, a02_.Id);
  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmPlacement, false, "Ewa");
  EXPECT_EQ(result.InventoryNumber, "");
  EXPECT_EQ(result.ReceiptNumber, "");
  EXPECT_EQ(result.IssueNumber, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM inwentaryzacja"), 0);
  EXPECT_THAT(Moves(),
              ElementsAre("7|" + Id(a01_.Id) + "|0|" + Id(nut_) + "||4.0000|0|Spis SPL 1/2026",
                          "1|0|" + Id(a02_.Id) + "|" + Id(nut_) + "||4.0000|0|Spis SPL 1/2026"));
  EXPECT_EQ(Scalar("SELECT tryb FROM wms_spis"), 2);
  EXPECT_EQ(Scalar("SELECT id_inwentaryzacja IS NULL FROM wms_spis"), 1);
}

// The RW issues only the book stock of the count day; linking the whole
// loss to it would be refused ("Dokument ma niepokryte ruchami WMS ...")
// and the sheet could never be closed.
TEST_F(CountClose, ALossBeyondTheBookStockIsLinkedOnlyForWhatTheIssueCarries) {
  Book(nut_, "3");
  AddMove(0, 0, a01_.Id, nut_, "2");
  AddMove(0, 0, a02_.Id, nut_, "3");
  const TWmsCountSheet sheet = Sheet();
  Set(sheet.Id, a01_.Id, nut_, "0");
  Set(sheet.Id, a02_.Id, nut_, "0");
  Mark(sheet.Id, a01_.Id);
  Mark(sheet.Id, a02_.Id);
  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
  EXPECT_THAT(result.Plan.Warnings,
              ElementsAre("NK1: stan księgowy na dzień spisu (3) mniejszy niż niedobór - RW do "
                          "zera."));
  EXPECT_EQ(result.IssueNumber, "RW 1/2026");
  EXPECT_THAT(Documents(), ElementsAre("2|Niedobory z inwentaryzacji|" + Id(nut_) + "|-3.0000|"));
  const int rw = DocumentId(2);
  EXPECT_THAT(Moves(), ElementsAre("7|" + Id(a01_.Id) + "|0|" + Id(nut_) + "||2.0000|" + Id(rw) +
                                       "|Spis SPL 1/2026",
                                   "7|" + Id(a02_.Id) + "|0|" + Id(nut_) + "||1.0000|" + Id(rw) +
                                       "|Spis SPL 1/2026",
                                   "7|" + Id(a02_.Id) + "|0|" + Id(nut_) + "||2.0000|0|Spis SPL "
                                                                           "1/2026"));
  EXPECT_EQ(Wms().LocatedQuantity(1, 0, nut_), Qty("0"));
  EXPECT_EQ(Wms().BookQuantity(0, nut_), Qty("0"));
  EXPECT_EQ(Scalar("SELECT zamkniety FROM wms_spis"), 1);
}

TEST_F(CountClose, TwoSurplusBatchesLeaveThePwLineWithoutBatch) {
  const TWmsCountSheet sheet = Sheet();
  Set(sheet.Id, a01_.Id, screw_, "2", "P1");
  Set(sheet.Id, a02_.Id, screw_, "1", "P2");
  Mark(sheet.Id, a01_.Id);
  Mark(sheet.Id, a02_.Id);
  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
  EXPECT_THAT(result.Plan.Warnings,
              ElementsAre("SR1 Towar SR1: nadwyżka kilku partii - PW bez partii (uzupełnij "
                          "partię w dokumencie)."));
  EXPECT_THAT(Documents(), ElementsAre("1|Nadwyżki z inwentaryzacji|" + Id(screw_) + "|3.0000|"));
  EXPECT_EQ(result.MoveCount, 2);
}

TEST_F(CountClose, TheCountPeriodComesFromTheScansElseFromTheSheet) {
  const TWmsCountSheet plain = Sheet();
  Set(plain.Id, a01_.Id, nut_, "1");
  Mark(plain.Id, a01_.Id);
  Counts().CloseSheet(1, 0, plain.Id, TWmsCountMode::wcmBook, false, "Ewa");

  const TWmsCountSheet scanned = Sheet();
  TWmsCountScan scan;
  scan.SheetId = scanned.Id;
  scan.LocationId = a01_.Id;
  scan.ProductId = bolt_;
  for (const char* operation : {"op-00001", "op-00002"}) {
    scan.OperationId = operation;
    Counts().RegisterScan(1, 0, scan, "Jan");
  }
  Exec("UPDATE wms_spis_operacja SET data = '2026-03-14 10:00:00' WHERE id_operacji = 'op-00002'");
  Exec("UPDATE wms_spis_operacja SET data = '2026-03-14 08:15:00' WHERE id_operacji = 'op-00001'");
  Mark(scanned.Id, a01_.Id);
  Counts().CloseSheet(1, 0, scanned.Id, TWmsCountMode::wcmBook, false, "Ewa");

  EXPECT_THAT(Rows("SELECT strftime('%Y-%m-%d %H:%M:%S', spis_od), strftime('%Y-%m-%d %H:%M:%S', spis_do) FROM inwentaryzacja ORDER BY id"),
              ElementsAre("2026-03-14 09:30:00|2026-03-14 09:30:00",
                          "2026-03-14 08:15:00|2026-03-14 10:00:00"));
}

TEST_F(CountClose, AClosedSheetRefusesEveryChange) {
  AddMove(0, 0, a01_.Id, nut_, "2");
  const TWmsCountSheet sheet = Sheet();
  Set(sheet.Id, a01_.Id, nut_, "2");
  Mark(sheet.Id, a01_.Id);
  EXPECT_EQ(CountErrorOf([&] {
              Counts().CloseSheet(1, 0, sheet.Id + 1, TWmsCountMode::wcmBook, false, "Ewa");
            }),
            "Nie znaleziono spisu lokalizacji - mógł zostać usunięty.");
  Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
  const std::string refused = "Spis SPL 1/2026 jest zamknięty - bez zmian.";
  const int line = static_cast<int>(Scalar("SELECT MIN(id) FROM wms_spis_pozycja"));
  const std::string before = Dump();
  TWmsCountSheet stored;
  Counts().FindSheet(sheet.Id, stored);
  TWmsCountScan scan;
  scan.SheetId = sheet.Id;
  scan.LocationId = a01_.Id;
  scan.ProductId = nut_;
  scan.OperationId = "op-nowa-1";
  EXPECT_EQ(CountErrorOf([&] { Set(sheet.Id, a01_.Id, nut_, "5"); }), refused);
  EXPECT_EQ(CountErrorOf([&] { Counts().RegisterScan(1, 0, scan, "Jan"); }), refused);
  EXPECT_EQ(CountErrorOf([&] { Counts().ClearCount(1, 0, line, "Jan"); }), refused);
  EXPECT_EQ(
      CountErrorOf([&] { Counts().SetLocationCounted(1, 0, sheet.Id, a01_.Id, false, "Jan"); }),
      refused);
  EXPECT_EQ(CountErrorOf([&] { Counts().SaveSheet(stored, "Jan"); }), refused);
  EXPECT_EQ(CountErrorOf([&] { Counts().DeleteSheet(1, 0, sheet.Id, "Jan"); }), refused);
  EXPECT_EQ(CountErrorOf(
                [&] { Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa"); }),
            refused);
  EXPECT_EQ(Dump(), before);
}

TEST_F(CountClose, RefusesASheetItCannotSettle) {
  const TWmsCountSheet sheet = Sheet();
  EXPECT_EQ(CountErrorOf(
                [&] { Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa"); }),
            "Spis SPL 1/2026 nie ma spisanych lokalizacji - oznacz lokalizacje policzone w "
            "całości („Lokalizacja spisana”) i zamknij spis ponownie.");
  Mark(sheet.Id, a01_.Id);
  Exec("UPDATE wms_magazyn SET wlaczony = 0");
  EXPECT_EQ(CountErrorOf(
                [&] { Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa"); }),
            "WMS nie jest włączony w magazynie spisu - włącz go w ustawieniach WMS.");
}

// Each failure comes after the inventory, its PW and RW and (but the first)
// the moves were written; the close leaves none of it.
TEST_F(CountClose, AFailureAnywhereLeavesTheSheetOpenAndBlocked) {
  Book(nut_, "10");
  AddMove(0, 0, a01_.Id, nut_, "10");
  const TWmsCountSheet sheet = Sheet(true);
  Set(sheet.Id, a01_.Id, nut_, "7");
  Set(sheet.Id, a02_.Id, bolt_, "2");
  Mark(sheet.Id, a01_.Id);
  Mark(sheet.Id, a02_.Id);
  const std::string before = Dump();
  const std::vector<testing::InjectedTrigger> failures[] = {
      {{"BEFORE INSERT ON magazyn_pozycja", "NEW.id_towar = " + Id(bolt_)}},
      {{"BEFORE INSERT ON wms_ruch", "NEW.id_towar = " + Id(bolt_)}},
      {{"BEFORE UPDATE ON wms_lokalizacja", "NEW.zablokowana = 0"}},
      {{"BEFORE UPDATE ON wms_spis", "NEW.zamkniety = 1"}},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure[0].Event);
    {
      InjectedFailure injected(Db(), failure);
      std::string message = "(nic)";
      try {
        Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
      } catch (const std::exception& e) {
        message = e.what();
      }
      EXPECT_THAT(message, HasSubstr(testing::kInjectedFailure));
    }
    EXPECT_EQ(Dump(), before);
  }
  TWmsLocation location;
  ASSERT_TRUE(Wms().FindLocation(a01_.Id, location));
  EXPECT_TRUE(location.Blocked);
  EXPECT_EQ(Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa").MoveCount, 2);
}

// A count recorded on another connection while the sheet is being closed:
// it cannot slip in between the close's read of the sheet and its write, so
// no count is acknowledged and then settled over by an older plan.
TEST_F(CountClose, ACountFromAnotherConnectionIsNeverLostToTheClose) {
  Book(nut_, "10");
  AddMove(0, 0, a01_.Id, nut_, "10");
  const TWmsCountSheet sheet = Sheet();
  Set(sheet.Id, a01_.Id, nut_, "9");
  Mark(sheet.Id, a01_.Id);

  TUniConnection other;
  other.ProviderName = "SQLite";
  other.Database = dir_.File("spis.db");
  other.SpecificOptions = {"SQLite.BusyTimeout=50"};
  other.Connect();
  TProductRepository otherProducts(&other);
  TWmsRepository otherWms(&other, &otherProducts);
  TWmsCountRepository otherCounts(&otherWms);
  auto otherCount = [&] {
    try {
      return CountErrorOf([&] {
        otherCounts.SetCount(1, 0, sheet.Id, a01_.Id, nut_, "", TDateTime(), Qty("7"), true, "Ola");
      });
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  std::string slipped = "(nie próbowano)";
  Db().SetStatementHookForTesting([&](const std::string&) {
    Db().SetStatementHookForTesting(nullptr);
    slipped = otherCount();
  });
  Counts().CloseSheet(1, 0, sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
  EXPECT_EQ(slipped, "Baza danych jest zajęta przez inny program. Spróbuj ponownie za chwilę.");
  EXPECT_EQ(otherCount(), "Spis SPL 1/2026 jest zamknięty - bez zmian.");
  // What the sheet holds is what the inventory settled.
  EXPECT_THAT(Rows("SELECT printf('%.4f', spisano) FROM wms_spis_pozycja"),
              ElementsAre("9.0000"));
  EXPECT_THAT(Rows("SELECT printf('%.4f', spisano) FROM inwentaryzacja_pozycja"),
              ElementsAre("9.0000"));
  EXPECT_EQ(Wms().BookQuantity(0, nut_), Qty("9"));
}

// Recording a count reads the line it adds to inside its own transaction:
// a count another connection added meanwhile is added to, never written over.
TEST_F(CountClose, CountsAddedOnTwoConnectionsBothStay) {
  AddMove(0, 0, a01_.Id, nut_, "10");
  const TWmsCountSheet sheet = Sheet();
  TUniConnection other;
  other.ProviderName = "SQLite";
  other.Database = dir_.File("spis.db");
  other.SpecificOptions = {"SQLite.BusyTimeout=50"};
  other.Connect();
  TProductRepository otherProducts(&other);
  TWmsRepository otherWms(&other, &otherProducts);
  TWmsCountRepository otherCounts(&otherWms);
  auto addThree = [&] {
    otherCounts.SetCount(1, 0, sheet.Id, a01_.Id, nut_, "", TDateTime(), Qty("3"), false, "Ola");
  };
  Counts().SetCount(1, 0, sheet.Id, a01_.Id, nut_, "", TDateTime(), Qty("2"), false, "Jan");
  bool refused = false;
  Db().SetStatementHookForTesting([&](const std::string& sql) {
    if (sql.find("wms_spis_pozycja") == std::string::npos) return;
    Db().SetStatementHookForTesting(nullptr);
    try {
      addThree();
    } catch (const EDatabaseBusy&) {
      refused = true;  // nothing acknowledged: the terminal sends it again
    }
  });
  Counts().SetCount(1, 0, sheet.Id, a01_.Id, nut_, "", TDateTime(), Qty("4"), false, "Jan");
  EXPECT_TRUE(refused);
  if (refused) addThree();
  EXPECT_THAT(Rows("SELECT printf('%.4f', spisano) FROM wms_spis_pozycja"),
              ElementsAre("9.0000"));
}

}  // namespace
}  // namespace trelvik
