// Count sheets: creation from a scope (number, fixed locations, one
// uncounted line per located item, blocks), the lists and their order,
// reading a sheet whose location is gone, saving with a version check and
// deleting with the blocks released.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count_fixture.h"

namespace trelvik {
namespace {

using testing::CountDb;
using testing::CountErrorOf;
using testing::Qty;

// Runs the count repository against a real test database and compares what it returns, and what it
// leaves in the tables, with exact values. SetUp lays out a small stock of three locations and two
// products, and the expected line and location counts follow from it, so a changed move there
// shifts numbers in several tests. Sheets are made through NewSheet or directly by CreateSheet,
// then read, saved or deleted through Counts(). Refusals are compared as full message texts by
// CountErrorOf. Some states are written straight by SQL, which changes the rows without running
// the repository's own steps.
class CountSheets : public CountDb {
 protected:
  void SetUp() override {
    CountDb::SetUp();
    zoneA_ = SaveZone("A");
    // Only A-01 and A-02 belong to the zone, so a scope of zone A gives two locations and an
    // unrestricted one gives three.
    a01_ = SaveLocation("A-01", 0, zoneA_.Id, "01");
    a02_ = SaveLocation("A-02", 0, zoneA_.Id, "02");
    b01_ = SaveLocation("B-01");
    screw_ = AddProduct("SR1", 1, 1, true);
    nut_ = AddProduct("NK1");
    AddMove(0, 0, a01_.Id, screw_, "5", "P1", EncodeDate(2027, 1, 31));
    AddMove(0, 0, a01_.Id, screw_, "3", "P2");
    AddMove(0, 0, a01_.Id, nut_, "10");
    AddMove(0, a01_.Id, b01_.Id, nut_, "10");  // all of it moved on
    // After this move A-01 holds 5 + 3 screws in two batches, B-01 holds 10 + 2.5 = 12.5 nuts and
    // A-02 nothing. That makes three located items, hence three lines on a sheet of the whole
    // warehouse.
    AddMove(0, 0, b01_.Id, nut_, "2.5");
  }

  TWmsZone zoneA_;
  TWmsLocation a01_, a02_, b01_;
  int screw_ = 0, nut_ = 0;
};

TEST_F(CountSheets, CreatedFromAScopeWithOneUncountedLinePerLocatedItem) {
  TWmsCountScope scope;
  scope.ZoneId = zoneA_.Id;
  // The range has no upper end, which the scope text shows as "...". B-01 sorts after A-01 and
  // would pass this bound; the zone is what keeps it out.
  scope.CodeFrom = "A-01";
  // The hour is passed in to show that a sheet keeps the day alone: 15:00 on 2 July is read back
  // as 2 July.
  const TWmsCountSheet sheet = NewSheet(scope, 0, EncodeDateTime(2025, 7, 2, 15, 0, 0));

  EXPECT_GT(sheet.Id, 0);
  EXPECT_EQ(SheetNumber(sheet), "SPL 1/2025");
  EXPECT_EQ(sheet.Date.Value(), EncodeDate(2025, 7, 2).Value());
  EXPECT_EQ(sheet.Scope, "strefa A, adresy A-01 - ...");
  EXPECT_EQ(sheet.Description, "Spis kontrolny");
  EXPECT_TRUE(sheet.Blind);
  EXPECT_FALSE(sheet.Closed);
  EXPECT_EQ(sheet.Mode, TWmsCountMode::wcmBook);
  EXPECT_EQ(sheet.Version, 1);
  EXPECT_EQ(sheet.CreatedBy, "Jan Kowalski");
  EXPECT_EQ(sheet.CreatedAt.Value(), testing::CountNow().Value());
  EXPECT_EQ(sheet.ModifiedBy, "Jan Kowalski");
  EXPECT_EQ(sheet.WarehouseName, "Magazyn główny");
  EXPECT_EQ(sheet.LocationCount, 2);
  EXPECT_EQ(sheet.LineCount, 2);

  ASSERT_EQ(sheet.Locations.size(), 2u);
  EXPECT_EQ(sheet.Locations[0].LocationCode, "A-01");
  EXPECT_EQ(sheet.Locations[0].Position, 1);
  EXPECT_EQ(sheet.Locations[0].ZoneName, "Strefa A");
  EXPECT_EQ(sheet.Locations[1].LocationCode, "A-02");
  EXPECT_EQ(sheet.Locations[1].Position, 2);

  // A-01 holds two batches of the screw; the nut that left it has no line,
  // and A-02 holds nothing.
  ASSERT_EQ(sheet.Lines.size(), 2u);
  for (const TWmsCountLine& line : sheet.Lines) {
    EXPECT_EQ(line.LocationId, a01_.Id);
    EXPECT_EQ(line.ProductId, screw_);
    EXPECT_FALSE(line.IsCounted);
    EXPECT_EQ(line.LocationCode, "A-01");
    EXPECT_TRUE(line.TrackBatches);
  }
  EXPECT_EQ(sheet.Lines[0].Batch, "P2");  // no expiry sorts first
  EXPECT_EQ(sheet.Lines[0].WmsQuantity, Currency(3));
  EXPECT_EQ(sheet.Lines[1].Batch, "P1");
  EXPECT_EQ(sheet.Lines[1].WmsQuantity, Currency(5));
  EXPECT_EQ(sheet.Lines[1].Expiry.Value(), EncodeDate(2027, 1, 31).Value());
  // Uncounted is stored as NULL, so it stays distinct from a count of zero.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_pozycja WHERE spisano IS NULL"), 2);
}

TEST_F(CountSheets, RefusalsWriteNothing) {
  // The date is left unset, and that is the refusal expected first.
  TWmsCountSheet sheet;
  sheet.CompanyId = 1;
  EXPECT_EQ(CountErrorOf([&] { Counts().CreateSheet(sheet, {}, "Jan"); }), "Podaj dzień spisu.");

  sheet.Date = EncodeDate(2026, 3, 14);
  sheet.WarehouseId = warehouseA_;
  EXPECT_EQ(CountErrorOf([&] { Counts().CreateSheet(sheet, {}, "Jan"); }),
            "WMS nie jest włączony w tym magazynie - spis lokalizacji wymaga WMS.");

  // Back to the warehouse with WMS, so that the empty scope is the only thing left to refuse.
  sheet.WarehouseId = 0;
  TWmsCountScope nothing;
  // Every location code of the fixture sorts before "Z", so the range matches none.
  nothing.CodeFrom = "Z";
  EXPECT_EQ(CountErrorOf([&] { Counts().CreateSheet(sheet, nothing, "Jan"); }),
            "Zakres spisu nie obejmuje żadnej lokalizacji - zmień strefę, regał albo adresy.");
  // Checked once after all three refusals: none of them may leave a sheet row behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis"), 0);
}

TEST_F(CountSheets, SequencesRunPerCompanyAndYearAcrossWarehouses) {
  // Without this the sheet for warehouse A below would be refused, as RefusalsWriteNothing shows.
  EnableWms(1, warehouseA_);
  SaveLocation("M-01", warehouseA_);
  EXPECT_EQ(SheetNumber(NewSheet({}, 0, EncodeDate(2025, 12, 31))), "SPL 1/2025");
  // Numbers follow the order of creation, not the count day: this March sheet comes after the
  // December one and gets 2. The other warehouse draws on the same sequence.
  EXPECT_EQ(SheetNumber(NewSheet({}, warehouseA_, EncodeDate(2025, 3, 1))), "SPL 2/2025");
  EXPECT_EQ(SheetNumber(NewSheet({}, 0, EncodeDate(2026, 1, 1))), "SPL 1/2026");
  // Going back to 2025 after a 2026 sheet carries on from 2 to 3, as each year keeps its own
  // sequence.
  EXPECT_EQ(SheetNumber(NewSheet({}, 0, EncodeDate(2025, 6, 1))), "SPL 3/2025");

  // Newest count day first, then year and sequence descending.
  const std::vector<TWmsCountSheet> all = Counts().GetSheets(1, -1);
  std::vector<std::string> numbers;
  for (const TWmsCountSheet& s : all) {
    numbers.push_back(SheetNumber(s));
    // Listed sheets come without their lines and locations; a caller needing those reads the sheet
    // by FindSheet. The counts are filled in all the same.
    EXPECT_TRUE(s.Lines.empty());
    EXPECT_TRUE(s.Locations.empty());
  }
  EXPECT_THAT(numbers, ::testing::ElementsAre("SPL 1/2026", "SPL 1/2025", "SPL 3/2025",
                                              "SPL 2/2025"));
  const std::vector<TWmsCountSheet> other = Counts().GetSheets(1, warehouseA_);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].WarehouseName, "Magazyn A");
  EXPECT_EQ(other[0].LocationCount, 1);
  EXPECT_EQ(Counts().GetSheets(1, 0).size(), 3u);
  EXPECT_TRUE(Counts().GetSheets(2, -1).empty());
}

TEST_F(CountSheets, OpenSheetsLeaveClosedOnesOut) {
  const TWmsCountSheet first = NewSheet();
  const TWmsCountSheet second = NewSheet();
  // Only the flag changes here. No correction is booked, so the stock behind both sheets stays as
  // it was.
  Exec("UPDATE wms_spis SET zamkniety = 1 WHERE id = " + std::to_string(first.Id));
  const std::vector<TWmsCountSheet> open = Counts().OpenSheets(1, 0);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].Id, second.Id);
  EXPECT_EQ(open[0].LocationCount, 3);
  EXPECT_EQ(open[0].LineCount, 3);
}

TEST_F(CountSheets, ExplicitListAndInactiveLocations) {
  TWmsLocation inactive = SaveLocation("C-01");
  inactive.Active = false;
  Wms().SaveLocation(inactive, "Jan");

  TWmsCountScope list;
  list.LocationIds = {b01_.Id, inactive.Id};
  // An inactive location is left out silently even when it is named in the list: two ids give one
  // location.
  EXPECT_EQ(Counts().ScopeLocations(1, 0, list).size(), 1u);
  list.IncludeInactive = true;
  const TWmsCountSheet sheet = NewSheet(list);
  EXPECT_EQ(sheet.Scope, "wskazane lokalizacje (2)");
  ASSERT_EQ(sheet.Locations.size(), 2u);
  // C-01 holds nothing, so it adds a location to the sheet but no line.
  ASSERT_EQ(sheet.Lines.size(), 1u);
  EXPECT_EQ(sheet.Lines[0].ProductId, nut_);
  EXPECT_EQ(sheet.Lines[0].WmsQuantity, Qty("12.5"));
  EXPECT_FALSE(sheet.Lines[0].TrackBatches);
}

TEST_F(CountSheets, BlocksOnlyLocationsNotBlockedAndReleasesThemOnDelete) {
  Wms().SetLocationBlocked(1, 0, a02_.Id, true, "remont", "Jan");
  const TWmsCountSheet sheet = NewSheet({}, 0, EncodeDate(2026, 3, 14), true);
  EXPECT_TRUE(sheet.BlockLocations);
  // A-02 was blocked before the sheet was made, so only A-01 and B-01 are marked as blocked by it,
  // and A-02 keeps its own reason.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_lokalizacja WHERE zablokowana = 1"), 2);

  TWmsLocation location;
  ASSERT_TRUE(Wms().FindLocation(a01_.Id, location));
  EXPECT_TRUE(location.Blocked);
  EXPECT_EQ(location.BlockReason, "spis SPL 1/2026");
  ASSERT_TRUE(Wms().FindLocation(a02_.Id, location));
  EXPECT_EQ(location.BlockReason, "remont");

  // B-01 was blocked again for another reason meanwhile: it stays blocked.
  Wms().SetLocationBlocked(1, 0, b01_.Id, true, "uszkodzony regał", "Jan");
  // Gives the operations table a row of this sheet, so that the check for empty tables below also
  // proves that deleting clears it.
  Exec("INSERT INTO wms_spis_operacja (id_wms_spis, id_operacji) VALUES (" +
       std::to_string(sheet.Id) + ", 'op-1')");
  Counts().DeleteSheet(1, 0, sheet.Id, "Anna Nowak");

  ASSERT_TRUE(Wms().FindLocation(a01_.Id, location));
  EXPECT_FALSE(location.Blocked);
  // The release counts as a change of the location and is recorded under the name of whoever
  // deleted the sheet.
  EXPECT_EQ(location.ModifiedBy, "Anna Nowak");
  ASSERT_TRUE(Wms().FindLocation(a02_.Id, location));
  EXPECT_TRUE(location.Blocked);
  ASSERT_TRUE(Wms().FindLocation(b01_.Id, location));
  EXPECT_TRUE(location.Blocked);
  for (const char* table : {"wms_spis", "wms_spis_lokalizacja", "wms_spis_pozycja",
                            "wms_spis_operacja"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;

  Counts().DeleteSheet(1, 0, sheet.Id, "Anna Nowak");  // gone: nothing happens
}

TEST_F(CountSheets, ClosedSheetIsNeitherSavedNorDeleted) {
  TWmsCountSheet sheet = NewSheet();
  // The copy in `sheet` still says open and its version still matches, so both refusals must come
  // from the stored flag.
  Exec("UPDATE wms_spis SET zamkniety = 1");
  EXPECT_EQ(CountErrorOf([&] { Counts().SaveSheet(sheet, "Jan"); }),
            "Spis SPL 1/2026 jest zamknięty - bez zmian.");
  EXPECT_EQ(CountErrorOf([&] { Counts().DeleteSheet(1, 0, sheet.Id, "Jan"); }),
            "Spis SPL 1/2026 jest zamknięty - bez zmian.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_lokalizacja"), 3);
}

TEST_F(CountSheets, SaveChangesDateAndDescriptionWithAVersionCheck) {
  TWmsCountSheet sheet = NewSheet();
  // Keeps version 1 while the save below raises the stored one to 2, which is why saving this copy
  // is refused later.
  TWmsCountSheet stale = sheet;
  sheet.Date = EncodeDateTime(2027, 1, 5, 10, 0, 0);
  sheet.Description = "  Spis roczny  ";
  sheet.Blind = false;  // not stored by a save
  Counts().SaveSheet(sheet, "Anna Nowak");
  EXPECT_EQ(sheet.Date.Value(), EncodeDate(2027, 1, 5).Value());
  EXPECT_EQ(sheet.Description, "Spis roczny");
  EXPECT_EQ(SheetNumber(sheet), "SPL 1/2026");  // the number stays
  // SaveSheet also updates the caller's object: the false set above is replaced by the stored
  // value.
  EXPECT_TRUE(sheet.Blind);
  EXPECT_EQ(sheet.Version, 2);
  EXPECT_EQ(sheet.ModifiedBy, "Anna Nowak");
  EXPECT_EQ(sheet.CreatedBy, "Jan Kowalski");

  stale.Description = "Inny opis";
  EXPECT_EQ(CountErrorOf([&] { Counts().SaveSheet(stale, "Jan"); }),
            "Spis SPL 1/2026 zmienił w międzyczasie inny użytkownik - otwórz go ponownie.");
  TWmsCountSheet stored;
  ASSERT_TRUE(Counts().FindSheet(sheet.Id, stored));
  EXPECT_EQ(stored.Description, "Spis roczny");

  // One character over the limit of 500. The sheet holds the current version 2, so the length is
  // the only ground for refusal.
  sheet.Description = std::string(501, 'x');
  EXPECT_EQ(CountErrorOf([&] { Counts().SaveSheet(sheet, "Jan"); }),
            "Opis spisu może mieć najwyżej 500 znaków.");
  TWmsCountSheet missing;
  missing.Id = 999;
  EXPECT_EQ(CountErrorOf([&] { Counts().SaveSheet(missing, "Jan"); }),
            "Nie znaleziono spisu lokalizacji - mógł zostać usunięty.");
}

TEST_F(CountSheets, LocationGoneAfterCreationShowsItsStoredCode) {
  TWmsCountScope scope;
  scope.LocationIds = {a02_.Id};
  const TWmsCountSheet sheet = NewSheet(scope);
  // This second sheet also covers A-02. Deleting it must leave the first sheet's row for that
  // location in place.
  Counts().DeleteSheet(1, 0, NewSheet().Id, "Jan");
  Wms().DeleteLocation(1, 0, a02_.Id);

  TWmsCountSheet read;
  ASSERT_TRUE(Counts().FindSheet(sheet.Id, read));
  ASSERT_EQ(read.Locations.size(), 1u);
  EXPECT_EQ(read.Locations[0].LocationCode, "A-02");
  // The zone and pick order belong to the location and are gone with it; only the code is kept
  // with the sheet.
  EXPECT_EQ(read.Locations[0].ZoneName, "");
  EXPECT_EQ(read.Locations[0].PickOrder, 0);
  // `read` still holds the sheet found above. A failed search must clear it, so that a caller
  // ignoring the result is not left with old data.
  EXPECT_FALSE(Counts().FindSheet(read.Id + 100, read));
  EXPECT_EQ(read.Id, 0);
}

}  // namespace
}  // namespace trelvik
