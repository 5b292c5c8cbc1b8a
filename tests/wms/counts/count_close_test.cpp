// Closing a count sheet: in book mode an inventory closed into its PW and
// RW with the correction moves linked to them, in placement mode moves
// alone; the PW's batch, the count period, the lines, the blocks and the
// closed sheet refusing every change; a shortage beyond the book stock of
// the count day linked to the RW only for what the RW issues; and a failure
// late in the close leaving nothing behind.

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
    Products().SaveLine(d.Id, line, "Jan");
  }
  TWmsCountSheet Sheet(bool block = false) {
    TWmsCountScope scope;
    scope.LocationIds = {a01_.Id, a02_.Id};
    return NewSheet(scope, 0, EncodeDate(2026, 3, 14), block);
  }
  void Set(int sheet, int location, int product, const char* quantity,
           const std::string& batch = "", TDateTime expiry = TDateTime()) {
    Counts().SetCount(sheet, location, product, batch, expiry, Qty(quantity), true, "Jan");
  }
  void Mark(int sheet, int location) { Counts().SetLocationCounted(sheet, location, true, "Jan"); }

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
    for (const char* table : {"inwentaryzacja", "inwentaryzacja_pozycja", "magazyn_dokument",
                              "magazyn_pozycja", "magazyn_partia", "wms_ruch", "wms_spis",
                              "wms_spis_lokalizacja", "wms_spis_pozycja", "wms_lokalizacja"}) {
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
      Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, true, "Ewa");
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

TEST_F(CountClose, LinesFollowThePlanAndUncountedOnesReadAsZero) {
  AddMove(0, 0, a01_.Id, nut_, "10");
  AddMove(0, 0, a02_.Id, bolt_, "4");
  const TWmsCountSheet sheet = Sheet();
  AddMove(0, 0, a01_.Id, nut_, "1");  // after the sheet was made: located 11 now
  Mark(sheet.Id, a01_.Id);            // the nut is never counted
  Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmPlacement, false, "Ewa");
  // The uncounted line reads as counted 0 against its recorded located
  // quantity; the bolt's location was not marked, so its line stays as it was.
  EXPECT_THAT(Rows("SELECT id_towar, printf('%.4f', stan), CASE WHEN spisano IS NULL THEN '-' "
                   "ELSE printf('%.4f', spisano) END FROM wms_spis_pozycja ORDER BY id"),
              ElementsAre(Id(nut_) + "|10.0000|0.0000", Id(bolt_) + "|4.0000|-"));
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
      Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmPlacement, false, "Ewa");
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
      Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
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
      Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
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
  Counts().CloseSheet(plain.Id, TWmsCountMode::wcmBook, false, "Ewa");

  const TWmsCountSheet scanned = Sheet();
  TWmsCountScan scan;
  scan.SheetId = scanned.Id;
  scan.LocationId = a01_.Id;
  scan.ProductId = bolt_;
  for (const char* operation : {"op-00001", "op-00002"}) {
    scan.OperationId = operation;
    Counts().RegisterScan(scan, "Jan");
  }
  Exec("UPDATE wms_spis_operacja SET data = '2026-03-14 10:00:00' WHERE id_operacji = 'op-00002'");
  Exec("UPDATE wms_spis_operacja SET data = '2026-03-14 08:15:00' WHERE id_operacji = 'op-00001'");
  Mark(scanned.Id, a01_.Id);
  Counts().CloseSheet(scanned.Id, TWmsCountMode::wcmBook, false, "Ewa");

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
              Counts().CloseSheet(sheet.Id + 1, TWmsCountMode::wcmBook, false, "Ewa");
            }),
            "Nie znaleziono spisu lokalizacji - mógł zostać usunięty.");
  Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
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
  EXPECT_EQ(CountErrorOf([&] { Counts().RegisterScan(scan, "Jan"); }), refused);
  EXPECT_EQ(CountErrorOf([&] { Counts().ClearCount(line, "Jan"); }), refused);
  EXPECT_EQ(CountErrorOf([&] { Counts().SetLocationCounted(sheet.Id, a01_.Id, false, "Jan"); }),
            refused);
  EXPECT_EQ(CountErrorOf([&] { Counts().SaveSheet(stored, "Jan"); }), refused);
  EXPECT_EQ(CountErrorOf([&] { Counts().DeleteSheet(sheet.Id, "Jan"); }), refused);
  EXPECT_EQ(CountErrorOf([&] {
              Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
            }),
            refused);
  EXPECT_EQ(Dump(), before);
}

TEST_F(CountClose, RefusesASheetItCannotSettle) {
  const TWmsCountSheet sheet = Sheet();
  EXPECT_EQ(CountErrorOf([&] {
              Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
            }),
            "Spis SPL 1/2026 nie ma spisanych lokalizacji - oznacz lokalizacje policzone w "
            "całości („Lokalizacja spisana”) i zamknij spis ponownie.");
  Mark(sheet.Id, a01_.Id);
  Exec("UPDATE wms_magazyn SET wlaczony = 0");
  EXPECT_EQ(CountErrorOf([&] {
              Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
            }),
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
        Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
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
  EXPECT_EQ(Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa").MoveCount, 2);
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
        otherCounts.SetCount(sheet.Id, a01_.Id, nut_, "", TDateTime(), Qty("7"), true, "Ola");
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
  Counts().CloseSheet(sheet.Id, TWmsCountMode::wcmBook, false, "Ewa");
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
    otherCounts.SetCount(sheet.Id, a01_.Id, nut_, "", TDateTime(), Qty("3"), false, "Ola");
  };
  Counts().SetCount(sheet.Id, a01_.Id, nut_, "", TDateTime(), Qty("2"), false, "Jan");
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
  Counts().SetCount(sheet.Id, a01_.Id, nut_, "", TDateTime(), Qty("4"), false, "Jan");
  EXPECT_TRUE(refused);
  if (refused) addThree();
  EXPECT_THAT(Rows("SELECT printf('%.4f', spisano) FROM wms_spis_pozycja"),
              ElementsAre("9.0000"));
}

}  // namespace
}  // namespace trelvik
