// WMS settings of warehouses: defaults, the warehouse list, the enabled
// test, and saving with the document boundary fixed at the first switching
// on.

#include <gtest/gtest.h>

#include "wms_fixture.h"

namespace trelvik {
namespace {

using testing::WmsDb;
using testing::WmsErrorOf;
using testing::WmsNow;

class WmsSettingsDb : public WmsDb {};

// Warehouse id 0 is the main warehouse. Without a saved row GetSettings still answers, with Id 0
// marking settings not yet stored, and an unknown warehouse such as 4242 gives an empty name
// instead of an error.
TEST_F(WmsSettingsDb, AWarehouseWithoutARowReadsAsDefaultsWithItsName) {
  const TWmsSettings main = Wms().GetSettings(1, 0);
  EXPECT_EQ(main.Id, 0);
  EXPECT_FALSE(main.Enabled);
  EXPECT_TRUE(main.RequireLocationScan);
  EXPECT_EQ(main.WarehouseName, "Magazyn główny");
  EXPECT_EQ(Wms().GetSettings(1, warehouseA_).WarehouseName, "Magazyn A");
  EXPECT_EQ(Wms().GetSettings(1, 4242).WarehouseName, "");
}

TEST_F(WmsSettingsDb, WarehousesBeginWithTheMainOneAndSkipInactiveOnes) {
  const std::vector<TWarehouse> list = Wms().GetWarehouses(1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Id, 0);
  EXPECT_EQ(list[0].Name, "Magazyn główny");
  EXPECT_EQ(list[1].Id, warehouseA_);
  // The main warehouse does not depend on stored warehouses: company 7 still gets one entry, and
  // it carries the company id that was asked for.
  const std::vector<TWarehouse> none = Wms().GetWarehouses(7);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].CompanyId, 7);
}

TEST_F(WmsSettingsDb, FirstSwitchingOnFixesTheBoundaryForGood) {
  AddDocument();
  const int last = AddDocument();
  TWmsSettings s = Wms().GetSettings(1, warehouseA_);
  s.Enabled = true;
  s.PackingCheck = true;
  s.DocumentBoundary = 12345;  // ignored
  // SaveSettings writes its results back into s, so the checks below read the new Id, Version,
  // boundary and stamp without loading the row again.
  Wms().SaveSettings(s, "Jan Kowalski");
  EXPECT_NE(s.Id, 0);
  EXPECT_TRUE(s.Enabled);
  EXPECT_TRUE(s.PackingCheck);
  EXPECT_EQ(s.DocumentBoundary, last);
  EXPECT_EQ(s.EnabledAt.Value(), WmsNow().Value());
  EXPECT_EQ(s.WarehouseName, "Magazyn A");
  EXPECT_EQ(s.Version, 1);
  EXPECT_EQ(s.CreatedBy, "Jan Kowalski");
  EXPECT_TRUE(Wms().IsEnabled(1, warehouseA_));

  // One more document and a replaced clock make a second calculation visible: a boundary taken
  // again would no longer equal last, and a new stamp would no longer equal WmsNow().
  AddDocument();
  Wms().SetClock([] { return EncodeDate(2026, 4, 1); });
  s.Enabled = false;
  // Clearing the stamp in the caller's copy must not erase it. The save puts the stored value back
  // into s.
  s.EnabledAt = TDateTime();
  Wms().SaveSettings(s, "Anna");
  EXPECT_FALSE(Wms().IsEnabled(1, warehouseA_));
  EXPECT_EQ(s.DocumentBoundary, last);
  EXPECT_EQ(s.EnabledAt.Value(), WmsNow().Value());
  s.Enabled = true;
  Wms().SaveSettings(s, "Anna");
  EXPECT_EQ(s.DocumentBoundary, last);
  EXPECT_EQ(s.EnabledAt.Value(), WmsNow().Value());
  // Each save raises the version by one: 1 on the first switching on, 2 on switching off, 3 on
  // switching on again. Reusing s works because every save hands back the version that the next
  // one has to present.
  EXPECT_EQ(s.Version, 3);
  EXPECT_EQ(s.ModifiedBy, "Anna");
}

TEST_F(WmsSettingsDb, EnabledWarehousesAndAllSettingsByWarehouse) {
  TWmsSettings a = Wms().GetSettings(1, warehouseA_);
  a.Enabled = true;
  Wms().SaveSettings(a, "Jan");
  TWmsSettings main = Wms().GetSettings(1, 0);
  Wms().SaveSettings(main, "Jan");  // a row, switched off
  TWmsSettings other = Wms().GetSettings(2, warehouseC_);
  other.Enabled = true;
  Wms().SaveSettings(other, "Jan");

  // Company 2's row is left out, and the main warehouse comes first although warehouse A was saved
  // before it.
  const std::vector<TWmsSettings> all = Wms().GetAllSettings(1);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].WarehouseId, 0);
  EXPECT_EQ(all[0].WarehouseName, "Magazyn główny");
  EXPECT_EQ(all[1].WarehouseId, warehouseA_);
  EXPECT_EQ(Wms().EnabledWarehouses(1), std::vector<int>{warehouseA_});
  EXPECT_FALSE(Wms().IsEnabled(1, 0));
  // A row that was never switched on keeps NULL as its enabling date, and an unset receiving
  // location is stored as NULL too, not as 0.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_magazyn WHERE id_magazyn = 0 AND "
                   "data_wlaczenia IS NULL AND id_wms_lokalizacja_przyjec IS NULL"),
            1);
}

// An update goes by id: the row id of another warehouse must not let a save
// overwrite that warehouse's settings.
TEST_F(WmsSettingsDb, AnIdOfAnotherWarehousesRowIsAConflict) {
  TWmsSettings main = Wms().GetSettings(1, 0);
  Wms().SaveSettings(main, "Jan");
  TWmsSettings a = DefaultWmsSettings(1, warehouseA_);
  a.Id = main.Id;
  // With the row's current version copied as well, the version cannot cause the refusal. Only the
  // warehouse that does not match the id is left to cause it.
  a.Version = main.Version;
  a.Enabled = true;
  EXPECT_EQ(WmsErrorOf([&] { Wms().SaveSettings(a, "Jan"); }),
            "Ustawienia WMS magazynu zmienił w międzyczasie inny użytkownik - otwórz je ponownie.");
  // The main row must still be switched off at version 1. An overwrite would have set wlaczony to
  // 1.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_magazyn WHERE wlaczony = 0 AND wersja = 1"), 1);
}

TEST_F(WmsSettingsDb, RefusedSavesWriteNothing) {
  const TWmsLocation inA = SaveLocation("A-01", warehouseA_);
  TWmsSettings stored = Wms().GetSettings(1, 0);
  Wms().SaveSettings(stored, "Jan");
  struct Case {
    const char* what;
    TWmsSettings settings;
    std::string message;
  };
  TWmsSettings missing = DefaultWmsSettings(1, 999);
  TWmsSettings foreign = DefaultWmsSettings(1, warehouseC_);
  // Copies of stored carry a valid id and version, so the location is the only thing wrong in this
  // case and the next.
  TWmsSettings receiving = stored;
  receiving.ReceivingLocationId = inA.Id;
  TWmsSettings shipping = stored;
  shipping.ShippingLocationId = 4242;
  // Id 0 asks for a new row, but warehouse 0 already has one. The message differs from the stale
  // version's: saved meanwhile, not changed meanwhile.
  TWmsSettings again = DefaultWmsSettings(1, 0);
  TWmsSettings stale = stored;
  stale.Version = 0;
  stale.Enabled = true;
  const Case cases[] = {
      {"missing warehouse", missing, "Nie znaleziono magazynu - mógł zostać usunięty."},
      {"warehouse of another company", foreign, "Nie znaleziono magazynu - mógł zostać usunięty."},
      {"receiving location of another warehouse", receiving,
       "Lokalizacja przyjęć i wydań musi być lokalizacją tego magazynu."},
      {"missing shipping location", shipping,
       "Lokalizacja przyjęć i wydań musi być lokalizacją tego magazynu."},
      {"new row where one exists", again,
       "Ustawienia WMS magazynu zapisał w międzyczasie inny użytkownik - otwórz je ponownie."},
      {"stale version", stale,
       "Ustawienia WMS magazynu zmienił w międzyczasie inny użytkownik - otwórz je ponownie."},
  };
  for (const Case& c : cases) {
    // SaveSettings changes its argument, so each const case is copied first.
    TWmsSettings s = c.settings;
    EXPECT_EQ(WmsErrorOf([&] { Wms().SaveSettings(s, "Jan"); }), c.message) << c.what;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_magazyn"), 1) << c.what;
    // The single stored row has version 1 and is switched off, so the sum is 1 + 0 = 1. A save
    // that got through would raise it.
    EXPECT_EQ(Scalar("SELECT wersja + wlaczony FROM wms_magazyn"), 1) << c.what;
  }
  // The loop compares only messages. This also pins the exception type, so callers can tell a
  // conflict from other refusals.
  EXPECT_THROW(
      {
        TWmsSettings s = stale;
        Wms().SaveSettings(s, "Jan");
      },
      EWmsConflictError);
}

}  // namespace
}  // namespace trelvik
