// The WMS records' kinds, codes and small shared rules.

#include <gtest/gtest.h>

#include "foundation/user_model.h"
#include "wms/wms_model.h"
#include "wms/wms_scan.h"
#include "wms_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;

// Codes 1 to 5 must survive a trip to the kind and back. Reading never fails: a code outside that
// range becomes storage, so a wrong code in a row gives no error.
TEST(WmsKinds, ZoneKindsRoundTripAndUnknownCodesReadAsStorage) {
  for (int code = 1; code <= 5; ++code) EXPECT_EQ(WmsZoneKindToDb(WmsZoneKindFromDb(code)), code);
  EXPECT_EQ(WmsZoneKindToDb(TWmsZoneKind::wzkReceiving), 1);
  EXPECT_EQ(WmsZoneKindToDb(TWmsZoneKind::wzkQuarantine), 5);
  // 0 and 6 sit just outside the valid range, which catches an off-by-one in the bounds.
  for (int code : {0, 6, 9, -1}) EXPECT_EQ(WmsZoneKindFromDb(code), TWmsZoneKind::wzkStorage);
}

TEST(WmsKinds, MoveKindsHaveCodesNamesAndDirections) {
  struct Case {
    TWmsMoveKind kind;
    int code;
    const char* name;
    bool inbound, outbound, correction;
  };
  // Each row ties a kind to its stored code, Polish name and three flags, and the loop checks the
  // code in both directions. A kind whose code changed would make rows already stored read as
  // something else.
  const Case cases[] = {
      {TWmsMoveKind::wmkPutAway, 1, "Rozlokowanie", true, false, true},
      {TWmsMoveKind::wmkTakeOut, 2, "Zdjęcie (wydanie)", false, true, false},
      {TWmsMoveKind::wmkTransfer, 3, "Przesunięcie", false, false, false},
      {TWmsMoveKind::wmkPick, 4, "Zbiórka", false, false, false},
      {TWmsMoveKind::wmkReplenish, 5, "Uzupełnienie", false, false, false},
      {TWmsMoveKind::wmkCountGain, 6, "Nadwyżka spisu", true, false, true},
      {TWmsMoveKind::wmkCountLoss, 7, "Niedobór spisu", false, true, true},
      {TWmsMoveKind::wmkReceive, 8, "Przyjęcie", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WmsMoveKindToDb(c.kind), c.code);
    EXPECT_EQ(WmsMoveKindFromDb(c.code), c.kind);
    EXPECT_EQ(WmsMoveKindName(c.kind), c.name);
    EXPECT_EQ(IsInboundMoveKind(c.kind), c.inbound);
    EXPECT_EQ(IsOutboundMoveKind(c.kind), c.outbound);
    EXPECT_EQ(IsCorrectionMoveKind(c.kind), c.correction);
  }
  // An unknown code falls back to a transfer, which the table shows as neither inbound nor
  // outbound, so such a row is not taken for goods coming in or going out.
  for (int code : {0, 9, -3}) EXPECT_EQ(WmsMoveKindFromDb(code), TWmsMoveKind::wmkTransfer);
  // The enum's own values are not the stored codes: code 8 reads as wmkReceive, which has a name,
  // while the enum value 8 has none. Converting between them needs the two mapping functions, not
  // a cast.
  EXPECT_EQ(WmsMoveKindName(static_cast<TWmsMoveKind>(8)), "");
  EXPECT_EQ(WmsMoveKindName(static_cast<TWmsMoveKind>(-1)), "");
}

TEST(WmsDefaults, SettingsRequireALocationScanAndLocationsAreActive) {
  // Company and warehouse get different numbers so that swapped arguments would show.
  const TWmsSettings s = DefaultWmsSettings(3, 7);
  EXPECT_EQ(s.CompanyId, 3);
  EXPECT_EQ(s.WarehouseId, 7);
  EXPECT_EQ(s.Id, 0);
  EXPECT_FALSE(s.Enabled);
  EXPECT_TRUE(s.RequireLocationScan);
  EXPECT_EQ(s.WarehouseName, "");
  const TWmsLocation l = DefaultWmsLocation(3, 7);
  EXPECT_TRUE(l.Active);
  EXPECT_FALSE(l.Blocked);
  EXPECT_EQ(l.CompanyId, 3);
  EXPECT_EQ(l.WarehouseId, 7);
}

TEST(WmsLocationRules, ScanCodeStatusAndUsability) {
  TWmsLocation l = DefaultWmsLocation(1, 0);
  l.Code = " A-01 ";
  EXPECT_EQ(WmsLocationScanCode(l), "A-01");
  // A barcode made of spaces counts as none, so the trimmed address is still the code to scan. A
  // real barcode, as in the next step, takes precedence over the address.
  l.Barcode = "  ";
  EXPECT_EQ(WmsLocationScanCode(l), "A-01");
  l.Barcode = " 123 ";
  EXPECT_EQ(WmsLocationScanCode(l), "123");

  EXPECT_TRUE(IsWmsLocationUsable(l));
  EXPECT_EQ(WmsLocationStatusText(l), "");
  l.Blocked = true;
  // A blank reason must leave the bare status, without a dangling colon.
  l.BlockReason = "  ";
  EXPECT_FALSE(IsWmsLocationUsable(l));
  EXPECT_EQ(WmsLocationStatusText(l), "zablokowana");
  l.BlockReason = " remont regału ";
  EXPECT_EQ(WmsLocationStatusText(l), "zablokowana: remont regału");
  // The location is still blocked and still has its reason here, yet inactive wins and the reason
  // is dropped.
  l.Active = false;
  EXPECT_EQ(WmsLocationStatusText(l), "nieaktywna");
}

// The search returns a zero-based position, or -1 when nothing matches, and not the location's Id:
// "loc-7" gives 1 for the location with Id 2.
TEST(WmsLocationRules, ListSearchFindsByAddressOrBarcodeIgnoringCase) {
  std::vector<TWmsLocation> list(3, DefaultWmsLocation(1, 0));
  list[0].Id = 1;
  list[0].Code = "A-01";
  list[1].Id = 2;
  list[1].Code = "B-02";
  list[1].Barcode = "LOC-7";
  list[2].Id = 3;
  list[2].Code = "Łąka-1";
  EXPECT_EQ(FindWmsLocationInList(list, "  loc-7 "), 1);
  EXPECT_EQ(FindWmsLocationInList(list, "b-02"), 1);  // the address still finds it
  EXPECT_EQ(FindWmsLocationInList(list, "a-01"), 0);
  // Case folding has to cover Polish letters too; folding ASCII alone would miss this address.
  EXPECT_EQ(FindWmsLocationInList(list, "ŁĄKA-1"), 2);
  EXPECT_EQ(FindWmsLocationInList(list, "LAKA-1"), -1);  // accents count
  // A blank search must be turned away before comparing, since the first and third locations have
  // no barcode and would equal an empty text.
  EXPECT_EQ(FindWmsLocationInList(list, "   "), -1);
  EXPECT_EQ(FindWmsLocationInList(list, "C-03"), -1);
  EXPECT_EQ(IndexOfWmsLocation(list, 3), 2);
  EXPECT_EQ(IndexOfWmsLocation(list, 4), -1);
}

TEST(WmsPlaceRules, ReplenishmentNeedsALocationAMinimumAndLessThanIt) {
  TWmsProductPlace p;
  p.LocationId = 5;
  p.MinQuantity = Qty("10");
  // The comparison is strict: 9.9999 is below the minimum of 10, while exactly 10 is enough.
  p.LocationQuantity = Qty("9.9999");
  EXPECT_TRUE(NeedsReplenishment(p));
  p.LocationQuantity = Qty("10");
  EXPECT_FALSE(NeedsReplenishment(p));
  // Zero stock is under the minimum of 10, so the missing location alone makes the answer false.
  p.LocationQuantity = Qty("0");
  p.LocationId = 0;
  EXPECT_FALSE(NeedsReplenishment(p));
  p.LocationId = 5;
  p.MinQuantity = Qty("0");
  EXPECT_FALSE(NeedsReplenishment(p));
}

TEST(WmsMoves, MakeAndLocatedDelta) {
  TWmsMove m = MakeWmsMove(1, 2, TWmsMoveKind::wmkPutAway, 0, 7, 9, Qty("5"), "B1",
                           EncodeDate(2026, 5, 1));
  EXPECT_EQ(m.CompanyId, 1);
  EXPECT_EQ(m.WarehouseId, 2);
  EXPECT_EQ(m.ToLocationId, 7);
  EXPECT_EQ(m.ProductId, 9);
  EXPECT_EQ(m.Batch, "B1");
  EXPECT_EQ(m.Id, 0);
  EXPECT_EQ(m.DocumentId, 0);
  EXPECT_EQ(LocatedDelta(m), Qty("5"));
  // The kind stays a put-away throughout, yet the result goes from 5 to 0 to -5. The sign comes
  // from which location ids are set, with 0 meaning no location on that side.
  m.FromLocationId = 3;
  EXPECT_EQ(LocatedDelta(m), Qty("0"));  // a transfer only shifts
  m.ToLocationId = 0;
  EXPECT_EQ(LocatedDelta(m), Qty("-5"));
  m.FromLocationId = 0;
  EXPECT_EQ(LocatedDelta(m), Qty("0"));
}

// The difference is book minus located, 3 - 5 = -2. A negative one is shown as a positive quantity
// to pick and a positive one as a quantity to put away, the other being 0.
TEST(WmsReconcile, DerivedValues) {
  TWmsReconcileItem item;
  item.BookQuantity = Qty("3");
  item.LocatedQuantity = Qty("5");
  EXPECT_EQ(item.Difference(), Qty("-2"));
  EXPECT_EQ(item.ToPick(), Qty("2"));
  EXPECT_EQ(item.ToPutAway(), Qty("0"));
  item.BookQuantity = Qty("7.5");
  EXPECT_EQ(item.ToPutAway(), Qty("2.5"));
  EXPECT_EQ(item.ToPick(), Qty("0"));

  TWmsDocumentGap gap;
  // An issue's quantities keep their minus sign: -4 less the covered -1 leaves -3.
  gap.DocumentQuantity = Qty("-4");
  gap.CoveredQuantity = Qty("-1");
  EXPECT_EQ(gap.Uncovered(), Qty("-3"));
}

TEST(WmsBatches, NormalisationAndSameBatch) {
  // Normalising trims but keeps the letter case; ignoring case is left to the comparison in
  // SameBatch.
  EXPECT_EQ(NormalizeBatch("  ab1 "), "ab1");
  EXPECT_EQ(NormalizeExpiry(EncodeDateTime(2026, 5, 1, 10, 30, 0)).Value(),
            EncodeDate(2026, 5, 1).Value());
  EXPECT_EQ(NormalizeExpiry(TDateTime(-3.5)).Value(), 0.0);
  EXPECT_EQ(NormalizeExpiry(TDateTime()).Value(), 0.0);

  EXPECT_TRUE(SameBatch("ab1 ", EncodeDateTime(2026, 5, 1, 10, 30, 0), "AB1",
                        EncodeDate(2026, 5, 1)));
  EXPECT_TRUE(SameBatch("łś", TDateTime(-2), "ŁŚ", TDateTime()));  // negative = none
  // The expiry is part of a batch's identity, so one number with two dates makes two batches.
  EXPECT_FALSE(SameBatch("AB1", EncodeDate(2026, 5, 1), "AB1", EncodeDate(2026, 5, 2)));
  EXPECT_FALSE(SameBatch("AB1", TDateTime(), "AB2", TDateTime()));
}

TEST(WmsBatches, CaptionsOfBatchAndExpiry) {
  const TDateTime may = EncodeDateTime(2026, 5, 1, 8, 0, 0);
  EXPECT_EQ(BatchCaption("", TDateTime()), "");
  EXPECT_EQ(BatchCaption(" L7 ", TDateTime()), "L7");
  // Without a batch number the expiry stands alone in a longer wording, and the time of day is not
  // shown.
  EXPECT_EQ(BatchCaption("  ", may), "ważna do 01.05.2026");
  EXPECT_EQ(BatchCaption("L7", may), "L7 (do 01.05.2026)");
  EXPECT_EQ(BatchCaption("L7", TDateTime(-1)), "L7");
}

TEST(WmsBatches, ReconcileItemsMatchByProductAndBatchWhenTracked) {
  std::vector<TWmsReconcileItem> items(3);
  items[0].ProductId = 1;  // no batch tracking: any batch joins it
  items[1].ProductId = 2;
  items[1].TrackBatches = true;
  items[1].Batch = "B1";
  items[1].Expiry = EncodeDate(2026, 5, 1);
  items[2].ProductId = 2;
  items[2].TrackBatches = true;
  items[2].Batch = "B2";
  EXPECT_EQ(IndexOfReconcileItem(items, 1, "XYZ", EncodeDate(2027, 1, 1)), 0);
  EXPECT_EQ(IndexOfReconcileItem(items, 2, "b1", EncodeDateTime(2026, 5, 1, 12, 0, 0)), 1);
  EXPECT_EQ(IndexOfReconcileItem(items, 2, "B2", TDateTime()), 2);
  // A tracked product with an unknown batch gives -1 and does not fall back to another row of that
  // product.
  EXPECT_EQ(IndexOfReconcileItem(items, 2, "B3", TDateTime()), -1);
  EXPECT_EQ(IndexOfReconcileItem(items, 3, "", TDateTime()), -1);
}

TEST(WmsQuantities, FormattedWithTheRegionalSeparatorUpToFourDecimals) {
  struct Case {
    const char* value;
    const char* text;
  };
  // Trailing zeros go, so 2.1000 becomes 2,1, and thousands are not grouped.
  const Case cases[] = {{"0", "0"},           {"12.5", "12,5"},      {"-0.25", "-0,25"},
                        {"1234567", "1234567"}, {"3.1416", "3,1416"}, {"2.1000", "2,1"}};
  for (const Case& c : cases) EXPECT_EQ(FormatWmsQuantity(Qty(c.value)), c.text) << c.value;
}

TEST(WmsAccess, RightsOfTheThreeFunctions) {
  TUser user;
  InitUser(user);
  user.Login = "jkowal";
  user.FullName = "Jan Kowalski";
  user.IsActive = true;
  user.Permissions = {{"WMS_TASKS", {TUserPermission::upView, TUserPermission::upEdit}}};
  const TWmsAccess tasksOnly = WmsAccessFor(user);
  EXPECT_EQ(tasksOnly.UserName, "Jan Kowalski (jkowal)");
  EXPECT_TRUE(tasksOnly.Tasks.Contains(TUserPermission::upEdit));
  EXPECT_TRUE(tasksOnly.Setup.Empty());
  // Rights to tasks, even with editing, do not open the terminal; it needs its own permission, for
  // which viewing is enough.
  EXPECT_FALSE(CanUseWmsTerminal(tasksOnly));

  user.Permissions.push_back({"WMS_TERMINAL", {TUserPermission::upView}});
  EXPECT_TRUE(CanUseWmsTerminal(WmsAccessFor(user)));
}

TEST(WmsScanResult, ClearAndBaseQuantity) {
  TWmsScanResult r;
  r.Kind = TWmsScanKind::wskProduct;
  r.ProductId = 4;
  r.Factor = Qty("12");
  EXPECT_TRUE(r.IsProduct());
  EXPECT_FALSE(r.IsLocation());
  // With no quantity in the scan, the caller's 3 is multiplied by the factor: 3 x 12 = 36.
  EXPECT_EQ(r.BaseQuantity(Qty("3")), Qty("36"));
  r.Quantity = Qty("2.5");
  r.Factor = Qty("0");
  // The scan's own 2.5 replaces the caller's 3, and a factor of 0 acts as 1 and does not wipe out
  // the quantity.
  EXPECT_EQ(r.BaseQuantity(Qty("3")), Qty("2.5"));
  r.Factor = Qty("0.3333");
  r.Quantity = Qty("0.5");
  EXPECT_EQ(r.BaseQuantity(Qty("1")), Qty("0.1666"));  // 0.16665: half to even
  r.Clear();
  EXPECT_EQ(r.Kind, TWmsScanKind::wskUnknown);
  EXPECT_EQ(r.ProductId, 0);
  // Clearing puts the factor back to 1, not 0, so that it is neutral in the multiplication.
  EXPECT_EQ(r.Factor, Qty("1"));
}

}  // namespace
}  // namespace trelvik
