// Recording counts: counts added and replaced within 0..99 999 999.9999,
// batches kept only for batch products, counts cleared, locations marked
// counted, scans resolved from codes and recorded once per operation id, and
// a closed sheet refusing every change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count_fixture.h"
#include "platform/db/query.h"

namespace trelvik {
namespace {

using testing::CountDb;
using testing::CountErrorOf;
using testing::Qty;

// Reads "SKRZ12" as 12 pieces of the box product and "WAGA" as 1.5 of the
// nut with its own quantity; everything else is unknown, so the catalogue
// look-up answers.
class FakeResolver : public IWmsCodeResolver {
 public:
  // Product ids that InstallResolver copies from the fixture; until then both are 0, as the
  // products do not exist before SetUp has run.
  int Box = 0, Nut = 0;
  // The company, the warehouse and the party are ignored: the answer depends on the code alone.
  TWmsScanResult Resolve(int, int, const std::string& code, const TStockParty&) override {
    TWmsScanResult result;
    result.Code = code;
    if (code == "SKRZ12") {
      result.Kind = TWmsScanKind::wskProduct;
      result.ProductId = Box;
      result.UnitName = "skrz";
      // Quantity is left unset here, so the scan's own quantity is what gets multiplied: one scan
      // counts 12 pieces, a scan of 2 counts 24.
      result.Factor = Currency(12);
    } else if (code == "WAGA") {
      result.Kind = TWmsScanKind::wskProduct;
      result.ProductId = Nut;
      result.Quantity = *Currency::Parse("1.5");
      // The nut keeps no batches, so this batch has to disappear on the way to the line; the unit
      // code test checks that it does.
      result.Batch = "W1";
    } else {
      // Kind stays at its default, which tells the caller that the code was not resolved and the
      // catalogue is to be asked.
      result.Reason = "nieznany";
    }
    return result;
  }
  // Required by the interface; the tests here assign no codes, so it does nothing.
  void AssignCode(int, const std::string&, int, const std::string&, const TStockParty&,
                  const std::string&) override {}
};

// Each test starts with one open sheet, SPL 1/2026, covering A-01 and A-02. Z-99 exists in the
// same warehouse but is left off the sheet, so a test can tell an unknown location from one that
// is merely out of scope.
class CountRecording : public CountDb {
 protected:
  // The order matters: the moves are written before NewSheet, so the sheet is created with lines
  // for 5 screws and 4 nuts at A-01. A-02 is empty at that moment and gets its lines as they are
  // counted.
  void SetUp() override {
    CountDb::SetUp();
    a01_ = SaveLocation("A-01", 0, 0, "", "LOC-A01");
    a02_ = SaveLocation("A-02");
    outside_ = SaveLocation("Z-99");
    // The last argument makes the screw the one product here that keeps batches. Below, US1 gets
    // another kind, which makes it no counted good, and OBCY belongs to company 2 while the tests
    // count for company 1.
    screw_ = AddProduct("SR1", 1, 1, true);
    nut_ = AddProduct("NK1");
    box_ = AddProduct("BX1");
    service_ = AddProduct("US1", 1, 2);
    foreign_ = AddProduct("OBCY", 2);
    AddMove(0, 0, a01_.Id, screw_, "5", "P1", EncodeDate(2027, 1, 31));
    AddMove(0, 0, a01_.Id, nut_, "4");
    TWmsCountScope scope;
    scope.LocationIds = {a01_.Id, a02_.Id};
    sheet_ = NewSheet(scope);
  }

  // Adds to the line's count by default and overwrites it when replace is true. Refusals come out
  // as exceptions, which the tests catch with CountErrorOf.
  TWmsCountScanResult Set(int location, int product, const char* quantity, bool replace = false,
                          const std::string& batch = "", TDateTime expiry = TDateTime()) {
    return Counts().SetCount(1, 0, sheet_.Id, location, product, batch, expiry, Qty(quantity),
                             replace, "Jan");
  }

  // Leaves Quantity and Replace at their defaults, so the scan adds one unit. An empty operation
  // id makes a scan that is not recorded and can be counted again.
  TWmsCountScan Scan(const std::string& location, const std::string& product,
                     const std::string& operation) {
    TWmsCountScan scan;
    scan.SheetId = sheet_.Id;
    scan.LocationCode = location;
    scan.ProductCode = product;
    scan.OperationId = operation;
    return scan;
  }

  // Reads the column straight from the table to tell three states apart: "(brak)" when the line is
  // gone, "NULL" when it exists but is not counted, and a number, "0" included, when it is
  // counted.
  std::string Counted(int lineId) {
    TUniQuery q(Db(), "SELECT spisano FROM wms_spis_pozycja WHERE id = :id");
    q.ParamByName("id") = lineId;
    q.Open();
    if (q.Eof()) return "(brak)";
    return q.Field(0).IsNull() ? "NULL" : q.Field(0).AsCurrency().ToShortString();
  }

  // Must run after SetUp has made the products, since the ids are copied into the resolver here
  // and not looked up later.
  void InstallResolver() {
    auto resolver = std::make_shared<FakeResolver>();
    resolver->Box = box_;
    resolver->Nut = nut_;
    Wms().InstallCodeResolver(resolver);
  }

  TWmsLocation a01_, a02_, outside_;
  int screw_ = 0, nut_ = 0, box_ = 0, service_ = 0, foreign_ = 0;
  TWmsCountSheet sheet_;
};

// One line is followed through the whole range: 2, then 3.25 after adding 1.25, then 0 and
// 99999999.9999 by replacing. Added reports the change to the count, not the quantity passed in.
TEST_F(CountRecording, CountsAddReplaceAndStayWithinTheirRange) {
  TWmsCountScanResult r = Set(a01_.Id, nut_, "2");
  EXPECT_EQ(r.LocationCode, "A-01");
  EXPECT_EQ(r.ProductCode, "NK1");
  EXPECT_EQ(r.ProductName, "Towar NK1");
  EXPECT_EQ(r.UnitName, "szt");
  EXPECT_EQ(r.Added, Currency(2));
  EXPECT_EQ(r.Counted, Currency(2));
  EXPECT_FALSE(r.Repeated);
  const int line = r.LineId;

  r = Set(a01_.Id, nut_, "1.25");
  EXPECT_EQ(r.LineId, line);
  EXPECT_EQ(r.Counted, Qty("3.25"));
  EXPECT_EQ(r.Added, Qty("1.25"));

  // The sum is what is checked, not the argument: 3.25 - 4 = -0.75 is refused. The count stays
  // 3.25, as the next replacement shows by reporting -3.25 as added.
  EXPECT_EQ(CountErrorOf([&] { Set(a01_.Id, nut_, "-4"); }),
            "Ilość spisana towaru NK1 Towar NK1 nie może być ujemna.");
  // A count of zero is stored as 0 and not as NULL, so a line where nothing was found stays
  // distinct from one nobody has counted.
  r = Set(a01_.Id, nut_, "0", true);  // counted, nothing found
  EXPECT_EQ(r.Counted, Currency());
  EXPECT_EQ(r.Added, Qty("-3.25"));
  EXPECT_EQ(Counted(line), "0");

  r = Set(a01_.Id, nut_, "99999999.9999", true);
  EXPECT_EQ(r.Counted, Qty("99999999.9999"));
  // 99999999.9999 + 0.0001 = 100000000, one step past the limit; replacing with that value
  // directly must be refused as well.
  EXPECT_EQ(CountErrorOf([&] { Set(a01_.Id, nut_, "0.0001"); }),
            "Ilość spisana towaru NK1 Towar NK1 jest zbyt duża.");
  EXPECT_EQ(CountErrorOf([&] { Set(a01_.Id, nut_, "100000000", true); }),
            "Ilość spisana towaru NK1 Towar NK1 jest zbyt duża.");
  // Both refusals leave the previous count in place.
  EXPECT_EQ(Counted(line), "99999999.9999");

  // The line made at creation keeps its located quantity.
  TWmsCountSheet read;
  ASSERT_TRUE(Counts().FindSheet(sheet_.Id, read));
  // The 4 nuts come from the move in SetUp; five calls to SetCount have not touched that figure.
  EXPECT_EQ(read.Lines[IndexOfCountLine(read.Lines, line)].WmsQuantity, Currency(4));
  EXPECT_EQ(read.Version, 1);  // counting leaves the version alone
}

// The screw reaches A-02 after NewSheet, so the sheet has no line for it there. The first count
// has to make the line and read the 7 from the stock of that moment; a line made with 0 would show
// all 6 counted pieces as a surplus.
TEST_F(CountRecording, ANewKeyTakesItsLocatedQuantityWhenFirstCounted) {
  AddMove(0, 0, a02_.Id, screw_, "7", "p1", EncodeDate(2027, 1, 31));  // after creation
  // The key is normalised before it is matched: the spaces around the batch go, "P1" meets the
  // move's "p1", and 18:00 is cut from the expiry. Without any one of these the located quantity
  // would come out as 0 instead of 7.
  const TWmsCountScanResult r =
      Set(a02_.Id, screw_, "6", false, " P1 ", EncodeDateTime(2027, 1, 31, 18, 0, 0));
  const std::vector<TWmsCountLine> lines = Counts().LocationLines(sheet_.Id, a02_.Id);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Id, r.LineId);
  EXPECT_EQ(lines[0].WmsQuantity, Currency(7));
  EXPECT_EQ(lines[0].Batch, "P1");
  EXPECT_EQ(lines[0].Expiry.Value(), EncodeDate(2027, 1, 31).Value());
  EXPECT_TRUE(Counts().LocationLines(sheet_.Id, outside_.Id).empty());
}

// The screw's two counts differ in case and in a trailing space, yet both land on one line, giving
// 1 + 1 = 2.
TEST_F(CountRecording, BatchesJoinIgnoringCaseAndAreDroppedWithoutTracking) {
  const int first = Set(a01_.Id, screw_, "1", false, "p1", EncodeDate(2027, 1, 31)).LineId;
  const int second = Set(a01_.Id, screw_, "1", false, "P1 ", EncodeDate(2027, 1, 31)).LineId;
  EXPECT_EQ(first, second);
  EXPECT_EQ(Counted(first), "2");

  // The batch and the expiry are dropped before the line is looked up, so the count joins the
  // nut's existing line instead of opening a second one for X9.
  const int nut = Set(a01_.Id, nut_, "1", false, "X9", EncodeDate(2027, 1, 1)).LineId;
  const std::vector<TWmsCountLine> lines = Counts().LocationLines(sheet_.Id, a01_.Id);
  const TWmsCountLine& line = lines[IndexOfCountLine(lines, nut)];
  EXPECT_EQ(line.Batch, "");
  EXPECT_EQ(line.Expiry.Value(), 0);
  EXPECT_EQ(line.WmsQuantity, Currency(4));  // the line made at creation

  // 51 characters, one more than the partia column holds.
  EXPECT_EQ(CountErrorOf([&] { Set(a01_.Id, screw_, "1", false, std::string(51, 'x')); }),
            "Numer partii może mieć najwyżej 50 znaków.");
}

// The number of lines is taken first and compared at the end, so a refusal that still left a line
// behind would be noticed.
TEST_F(CountRecording, RefusesLocationsOffTheSheetAndProductsThatAreNotCountedGoods) {
  const int64_t lines = Scalar("SELECT COUNT(*) FROM wms_spis_pozycja");
  EXPECT_EQ(CountErrorOf([&] { Set(outside_.Id, nut_, "1"); }),
            "Lokalizacja nie należy do spisu SPL 1/2026 - wybierz lokalizację z arkusza.");
  EXPECT_EQ(CountErrorOf([&] { Set(a01_.Id, service_, "1"); }),
            "US1 Towar US1 nie jest towarem - w spisie lokalizacji są tylko towary.");
  // A product of another company gets the same answer as an id that does not exist.
  EXPECT_EQ(CountErrorOf([&] { Set(a01_.Id, foreign_, "1"); }),
            "Nie znaleziono towaru - mógł zostać usunięty.");
  EXPECT_EQ(CountErrorOf([&] { Set(a01_.Id, 9999, "1"); }),
            "Nie znaleziono towaru - mógł zostać usunięty.");
  EXPECT_EQ(
      CountErrorOf([&] { Counts().SetCount(1, 0, 9999, a01_.Id, nut_, "", {}, 1, false, "J"); }),
      "Nie znaleziono spisu lokalizacji - mógł zostać usunięty.");
  EXPECT_EQ(
      CountErrorOf([&] { Counts().SetLocationCounted(1, 0, sheet_.Id, outside_.Id, true, "J"); }),
      "Lokalizacja nie należy do spisu SPL 1/2026.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_pozycja"), lines);
}

// NK1 has 4 located at A-01, so that line must survive to be counted again and goes back to NULL.
// At A-02 the line exists just because it was counted, with nothing located, so clearing removes
// the row.
TEST_F(CountRecording, ClearingKeepsLinesWithLocatedStockAndDeletesOthers) {
  const int located = Set(a01_.Id, nut_, "3").LineId;
  const int found = Set(a02_.Id, nut_, "2").LineId;
  Counts().ClearCount(1, 0, located, "Jan");
  Counts().ClearCount(1, 0, found, "Jan");
  EXPECT_EQ(Counted(located), "NULL");
  EXPECT_EQ(Counted(found), "(brak)");
  Counts().ClearCount(1, 0, found, "Jan");  // gone: nothing happens
}

// The sheet is read anew after each change, because FindSheet fills a copy that does not follow
// the database. Unmarking has to bring the number of counted locations back to 0.
TEST_F(CountRecording, LocationsMarkedCountedAndUnmarked) {
  Counts().SetLocationCounted(1, 0, sheet_.Id, a02_.Id, true, "Jan");
  TWmsCountSheet read;
  ASSERT_TRUE(Counts().FindSheet(sheet_.Id, read));
  EXPECT_EQ(read.CountedLocationCount, 1);
  EXPECT_TRUE(read.Locations[IndexOfCountLocation(read.Locations, a02_.Id)].Counted);
  Counts().SetLocationCounted(1, 0, sheet_.Id, a02_.Id, false, "Jan");
  ASSERT_TRUE(Counts().FindSheet(sheet_.Id, read));
  EXPECT_EQ(read.CountedLocationCount, 0);
}

// The flag is set directly in the table, so no close runs and no corrections are written: what is
// tested is the refusal alone. The count before it is 3 from Set plus 1 from the scan, and 4 is
// what must remain.
TEST_F(CountRecording, ClosedSheetRefusesEveryChange) {
  const int line = Set(a01_.Id, nut_, "3").LineId;
  Counts().RegisterScan(1, 0, Scan("A-01", "NK1", "op-closed-1"), "Jan");
  Exec("UPDATE wms_spis SET zamkniety = 1");
  const std::string closed = "Spis SPL 1/2026 jest zamknięty - bez zmian.";
  EXPECT_EQ(CountErrorOf([&] { Set(a01_.Id, nut_, "1"); }), closed);
  EXPECT_EQ(CountErrorOf([&] { Counts().ClearCount(1, 0, line, "Jan"); }), closed);
  EXPECT_EQ(CountErrorOf([&] { Counts().SetLocationCounted(1, 0, sheet_.Id, a01_.Id, true, "J"); }),
            closed);
  // A fresh operation id, so there is no record to answer from and the scan meets the closed
  // sheet.
  EXPECT_EQ(
      CountErrorOf([&] { Counts().RegisterScan(1, 0, Scan("A-01", "NK1", "op-closed-2"), "J"); }),
      closed);
  EXPECT_EQ(Counted(line), "4");

  // A scan recorded before the close is still answered from its record.
  const TWmsCountScanResult repeated =
      Counts().RegisterScan(1, 0, Scan("A-01", "NK1", "op-closed-1"), "J");
  // The record is looked up before the closed check; otherwise a terminal repeating a scan that
  // had succeeded would be told it failed.
  EXPECT_TRUE(repeated.Repeated);
  EXPECT_EQ(repeated.Added, Currency(1));
  EXPECT_EQ(repeated.Counted, Currency(4));
}

// The location is found by its barcode LOC-A01, whatever the case, as well as by its code A-01.
TEST_F(CountRecording, ScanFindsLocationAndProductByCodesAndCountsOneUnit) {
  TWmsCountScanResult r = Counts().RegisterScan(1, 0, Scan("loc-a01", "NK1", ""), "Jan");
  EXPECT_EQ(r.LocationId, a01_.Id);
  EXPECT_EQ(r.ProductId, nut_);
  EXPECT_EQ(r.Added, Currency(1));
  r = Counts().RegisterScan(1, 0, Scan("A-01", "NK1", ""), "Jan");  // no id: counts twice
  EXPECT_EQ(r.Counted, Currency(2));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_operacja"), 0);

  // Two scans have made the count 2, so replacing it with 7.5 reports 7.5 - 2 = 5.5 as added.
  TWmsCountScan replace = Scan("A-01", "NK1", "");
  replace.Quantity = Qty("7.5");
  replace.Replace = true;
  r = Counts().RegisterScan(1, 0, replace, "Jan");
  EXPECT_EQ(r.Counted, Qty("7.5"));
  EXPECT_EQ(r.Added, Qty("5.5"));

  // Ids can stand in for both codes; with nothing counted for the nut at A-02 before, the result
  // is the 3 itself.
  TWmsCountScan byIds;
  byIds.SheetId = sheet_.Id;
  byIds.LocationId = a02_.Id;
  byIds.ProductId = nut_;
  byIds.Quantity = Currency(3);
  EXPECT_EQ(Counts().RegisterScan(1, 0, byIds, "Jan").Counted, Currency(3));

  EXPECT_EQ(CountErrorOf([&] { Counts().RegisterScan(1, 0, Scan("NIEMA", "NK1", ""), "Jan"); }),
            "Nie znaleziono lokalizacji o kodzie NIEMA w magazynie spisu.");
  EXPECT_EQ(CountErrorOf([&] { Counts().RegisterScan(1, 0, Scan("A-01", "XYZ", ""), "Jan"); }),
            "Nie znaleziono towaru o kodzie XYZ.");
  // Z-99 is found in the warehouse and refused for not being on the sheet, a different message
  // from the one for the unknown NIEMA.
  EXPECT_EQ(CountErrorOf([&] { Counts().RegisterScan(1, 0, Scan("Z-99", "NK1", ""), "Jan"); }),
            "Lokalizacja nie należy do spisu SPL 1/2026 - wybierz lokalizację z arkusza.");
}

// The count runs 1 x 12 = 12, then 12 + 2 x 12 = 36, then back to 12 when one crate replaces it:
// the factor applies to replacing as well as to adding.
TEST_F(CountRecording, ScanOfAUnitCodeCountsItsFactorAndTheCodesOwnQuantity) {
  InstallResolver();
  TWmsCountScanResult r = Counts().RegisterScan(1, 0, Scan("A-01", "SKRZ12", ""), "Jan");
  EXPECT_EQ(r.ProductId, box_);
  EXPECT_EQ(r.Added, Currency(12));
  TWmsCountScan two = Scan("A-01", "SKRZ12", "");
  two.Quantity = Currency(2);
  EXPECT_EQ(Counts().RegisterScan(1, 0, two, "Jan").Counted, Currency(36));
  TWmsCountScan replace = Scan("A-01", "SKRZ12", "");
  replace.Replace = true;
  EXPECT_EQ(Counts().RegisterScan(1, 0, replace, "Jan").Counted, Currency(12));

  // A code carrying a quantity counts that; its batch is dropped for a
  // product without batches.
  r = Counts().RegisterScan(1, 0, Scan("A-02", "WAGA", ""), "Jan");
  EXPECT_EQ(r.ProductId, nut_);
  EXPECT_EQ(r.Added, Qty("1.5"));
  EXPECT_EQ(Counts().LocationLines(sheet_.Id, a02_.Id)[0].Batch, "");

  // Codes the resolver does not know go to the catalogue.
  EXPECT_EQ(Counts().RegisterScan(1, 0, Scan("A-01", "NK1", ""), "Jan").ProductId, nut_);
  // Already far beyond the limit before the factor of 12 multiplies it; it must end in the
  // ordinary refusal, not in a wrapped or cut value.
  TWmsCountScan huge = Scan("A-01", "SKRZ12", "");
  huge.Quantity = Qty("99999999999999");
  EXPECT_EQ(CountErrorOf([&] { Counts().RegisterScan(1, 0, huge, "Jan"); }),
            "Ilość spisana towaru BX1 Towar BX1 jest zbyt duża.");
  // The checks above do not stop the test when a comparison fails, so the resolver is taken out in
  // that case too.
  Wms().RemoveCodeResolver();
}

// The first id is sent with spaces around it and the second without; both must mean the same
// operation, so the id is trimmed before it is stored or compared.
TEST_F(CountRecording, ScanIsRecordedOncePerOperationId) {
  TWmsCountScan scan = Scan("A-01", "NK1", "  term-0001-op  ");
  scan.Quantity = Currency(2);
  const TWmsCountScanResult first = Counts().RegisterScan(1, 0, scan, "Jan Kowalski");
  EXPECT_FALSE(first.Repeated);
  // The repeat carries the default quantity and another user, and neither counts: the answer holds
  // the 2 from the record, and the line still shows 2.
  const TWmsCountScanResult again =
      Counts().RegisterScan(1, 0, Scan("A-01", "NK1", "term-0001-op"), "X");
  EXPECT_TRUE(again.Repeated);
  EXPECT_EQ(again.LineId, first.LineId);
  EXPECT_EQ(again.Added, Currency(2));
  EXPECT_EQ(again.Counted, Currency(2));
  EXPECT_EQ(again.ProductCode, "NK1");
  EXPECT_EQ(Counted(first.LineId), "2");
  // One row, under the trimmed id and the first user's name.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_operacja WHERE id_operacji = 'term-0001-op' "
                   "AND uzytkownik = 'Jan Kowalski' AND ilosc = 2"),
            1);

  // After the line is cleared away the repeat answers with empty line fields.
  const int found = Counts().RegisterScan(1, 0, Scan("A-02", "NK1", "term-0002-op"), "Jan").LineId;
  // Nothing is located for the nut at A-02, so clearing deletes the line while the operation's row
  // keeps pointing at it.
  Counts().ClearCount(1, 0, found, "Jan");
  const TWmsCountScanResult gone =
      Counts().RegisterScan(1, 0, Scan("A-02", "NK1", "term-0002-op"), "J");
  // The record still blocks the repeat, so the cleared count does not come back. Its own quantity,
  // 1, is answered, while what was read through the line is empty.
  EXPECT_TRUE(gone.Repeated);
  EXPECT_EQ(gone.LineId, 0);
  EXPECT_EQ(gone.ProductCode, "");
  EXPECT_EQ(gone.Added, Currency(1));
  EXPECT_EQ(Counted(found), "(brak)");
}

TEST_F(CountRecording, OperationIdOver40CharactersIsRefusedBeforeAnything) {
  // Exactly at the limit. With the spaces around it the raw text has 42 characters, so the length
  // must be measured after trimming.
  const std::string id40(40, 'a');
  EXPECT_FALSE(Counts().RegisterScan(1, 0, Scan("A-01", "NK1", " " + id40 + " "), "Jan").Repeated);
  EXPECT_EQ(
      CountErrorOf([&] { Counts().RegisterScan(1, 0, Scan("A-01", "NK1", id40 + "b"), "Jan"); }),
      "Identyfikator operacji terminala może mieć najwyżej 40 znaków.");
  // Two things are wrong here, the id and the sheet; the message about the id shows which check
  // comes first.
  TWmsCountScan missingSheet = Scan("A-01", "NK1", id40 + "b");
  missingSheet.SheetId = 9999;
  EXPECT_EQ(CountErrorOf([&] { Counts().RegisterScan(1, 0, missingSheet, "Jan"); }),
            "Identyfikator operacji terminala może mieć najwyżej 40 znaków.");
  // The single row belongs to the id of 40 characters; the refused ones left none.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_operacja"), 1);
}

// SQLite's ABORT undoes the failing statement alone and leaves the transaction open, so the count
// written before it disappears only if RegisterScan keeps both writes in one transaction and rolls
// it back. A count left without its record would be added again when the terminal repeats the
// scan.
TEST_F(CountRecording, AFailedOperationInsertLeavesNoCount) {
  // The operation's insert is refused after the count was written: the
  // count goes with it.
  Exec("CREATE TRIGGER no_ops BEFORE INSERT ON wms_spis_operacja BEGIN "
       "SELECT RAISE(ABORT, 'odmowa'); END");
  // The nut has no line at A-02, so the scan would have added a row, and the totals before and
  // after would differ if it stayed.
  const int64_t lines = Scalar("SELECT COUNT(*) FROM wms_spis_pozycja");
  EXPECT_THROW(Counts().RegisterScan(1, 0, Scan("A-02", "NK1", "term-0003-op"), "Jan"),
               EDatabaseError);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_pozycja"), lines);
  // No count precedes the scan in this test, so any value found here would be a leftover of the
  // failed one.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_pozycja WHERE spisano IS NOT NULL"), 0);
}

}  // namespace
}  // namespace trelvik
