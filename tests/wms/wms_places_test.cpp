// Fixed product places: listing with the located quantity, saving with its
// checks, deleting.

#include <gtest/gtest.h>

#include "wms_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::WmsDb;
using testing::WmsErrorOf;

// Runs the saving, listing, finding and deleting of fixed product places through the WMS
// repository against the fixture's database. A helper builds an unsaved place for company 1, the
// repository saves it and writes the stored state back into the same object, and the tests then
// check that object, the lists, or table wms_towar by plain SQL. Because the id and version come
// back with a save, saving the same object again is an update, while a fresh object is an insert.
// Refusals are compared by their full message and followed by a look at the table.
class WmsPlaces : public WmsDb {
 protected:
  // Id, Version and WarehouseId keep their defaults, so the result is a new place in warehouse 0
  // until a test sets them. A location of 0 means that the place has none.
  TWmsProductPlace Place(int product, int location, const char* min = "0",
                         const char* max = "0") {
    TWmsProductPlace p;
    p.CompanyId = 1;
    p.ProductId = product;
    p.LocationId = location;
    p.MinQuantity = Qty(min);
    p.MaxQuantity = Qty(max);
    return p;
  }
};

TEST_F(WmsPlaces, SavedPlaceIsReadBackWithProductAndLocation) {
  const int product = AddProduct("T1");
  const TWmsLocation a = SaveLocation("A-01");
  TWmsProductPlace p = Place(product, a.Id, "5", "0");
  Wms().SaveProductPlace(p, "Jan");
  EXPECT_NE(p.Id, 0);
  EXPECT_EQ(p.ProductCode, "T1");
  EXPECT_EQ(p.ProductName, "Towar T1");
  EXPECT_EQ(p.UnitName, "szt");
  EXPECT_EQ(p.LocationCode, "A-01");
  EXPECT_EQ(p.MinQuantity, Qty("5"));
  EXPECT_EQ(p.Version, 1);
  EXPECT_TRUE(NeedsReplenishment(p));

  // The object still carries the id and version from the first save, so this one updates the row
  // and takes version 1 to 2. The minimum has to go to 0 together with the location, because a
  // minimum without a location is refused; a maximum alone is accepted.
  p.LocationId = 0;
  p.MinQuantity = Qty("0");
  p.MaxQuantity = Qty("50.5");
  Wms().SaveProductPlace(p, "Anna");  // limits only
  EXPECT_EQ(p.Version, 2);
  EXPECT_EQ(p.LocationCode, "");
  EXPECT_EQ(p.MaxQuantity, Qty("50.5"));
  EXPECT_EQ(p.ModifiedBy, "Anna");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_towar WHERE id_wms_lokalizacja IS NULL"), 1);
}

TEST_F(WmsPlaces, ListsByNameWithTheQuantityInTheFixedLocationOverAllBatches) {
  const int pear = AddProduct("Gruszka");
  const int apple = AddProduct("Jabłko", 1, 1, true);
  const TWmsLocation a = SaveLocation("A");
  const TWmsLocation b = SaveLocation("B");
  AddMove(0, 0, a.Id, apple, "3", "L1");
  AddMove(0, 0, a.Id, apple, "4.25", "L2", EncodeDate(2026, 6, 1));
  AddMove(0, a.Id, b.Id, apple, "1", "L1");
  AddMove(0, 0, a.Id, pear, "100");
  // Location A holds 3 + 4.25 - 1 = 6.25 apples over batches L1 and L2. The 1 moved on to B does
  // not count.
  TWmsProductPlace p1 = Place(apple, a.Id);
  Wms().SaveProductPlace(p1, "Jan");
  TWmsProductPlace p2 = Place(pear, 0, "0", "9");
  Wms().SaveProductPlace(p2, "Jan");
  TWmsProductPlace inA;
  inA = Place(AddProduct("Inny"), 0);
  // This place lies in another warehouse, so the list of warehouse 0 below has two entries, not
  // three.
  inA.WarehouseId = warehouseA_;
  Wms().SaveProductPlace(inA, "Jan");

  const std::vector<TWmsProductPlace> list = Wms().GetProductPlaces(1, 0, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ProductName, "Towar Gruszka");
  EXPECT_EQ(list[0].LocationQuantity, Qty("0"));  // no location
  EXPECT_EQ(list[1].ProductName, "Towar Jabłko");
  EXPECT_EQ(list[1].LocationQuantity, Qty("6.25"));
  ASSERT_EQ(Wms().GetProductPlaces(1, 0, apple).size(), 1u);

  TWmsProductPlace found;
  ASSERT_TRUE(Wms().FindProductPlace(apple, 0, found));
  EXPECT_EQ(found.LocationQuantity, Qty("6.25"));
  // A failed search also clears the object passed in: it held the apple's place from the search
  // before, and its Id must now be 0.
  EXPECT_FALSE(Wms().FindProductPlace(apple, warehouseA_, found));
  EXPECT_EQ(found.Id, 0);
}

TEST_F(WmsPlaces, RefusedSavesWriteNothing) {
  const int product = AddProduct("T1");
  const int second = AddProduct("T2");
  const int service = AddProduct("U1", 1, 2);
  const int set = AddProduct("Z1", 1, 3);
  const int foreign = AddProduct("F1", 2);
  const TWmsLocation a = SaveLocation("A-01");
  const TWmsLocation inA = SaveLocation("B-01", warehouseA_);
  // The one row that may exist: after each refused case the table must still hold one place at
  // version 1.
  TWmsProductPlace stored = Place(product, a.Id);
  Wms().SaveProductPlace(stored, "Jan");
  struct Case {
    const char* what;
    TWmsProductPlace place;
    std::string message;
  };
  TWmsProductPlace missingWarehouse = Place(second, 0);
  missingWarehouse.WarehouseId = 999;
  // Keeps the id of the stored place but claims version 5 where the row has 1, so the save must
  // end as a conflict and the maximum of 3 must not be written.
  TWmsProductPlace stale = stored;
  stale.Version = 5;
  stale.MaxQuantity = Qty("3");
  const Case cases[] = {
      {"no product", Place(0, a.Id), "Wybierz towar."},
      {"minimum without location", Place(second, 0, "10", "50"),
       "Uzupełnianie (stan minimalny) wymaga lokalizacji stałej towaru."},
      {"missing warehouse", missingWarehouse, "Nie znaleziono magazynu - mógł zostać usunięty."},
      {"missing product", Place(9999, 0), "Nie znaleziono towaru - mógł zostać usunięty."},
      {"product of another company", Place(foreign, 0),
       "Nie znaleziono towaru - mógł zostać usunięty."},
      {"service", Place(service, 0), "Lokalizację stałą ma tylko towar (nie usługa ani zestaw)."},
      {"set", Place(set, 0), "Lokalizację stałą ma tylko towar (nie usługa ani zestaw)."},
      {"location of another warehouse", Place(second, inA.Id),
       "Nie znaleziono lokalizacji w tym magazynie - mogła zostać usunięta."},
      {"second place of the product", Place(product, 0),
       "Towar T1 ma już lokalizację stałą w tym magazynie (A-01)."},
      {"stale version", stale,
       "Lokalizację stałą towaru zmienił w międzyczasie inny użytkownik - otwórz ją ponownie."},
  };
  for (const Case& c : cases) {
    // Saving takes an object it can change, so each case works on its own copy.
    TWmsProductPlace p = c.place;
    EXPECT_EQ(WmsErrorOf([&] { Wms().SaveProductPlace(p, "Jan"); }), c.message) << c.what;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_towar"), 1) << c.what;
    EXPECT_EQ(Scalar("SELECT wersja FROM wms_towar"), 1) << c.what;
  }
}

// An update goes by id: the id of another product's place must not let a
// save overwrite that place.
TEST_F(WmsPlaces, AnIdOfAnotherProductsPlaceIsAConflict) {
  const int first = AddProduct("T1");
  const int second = AddProduct("T2");
  const TWmsLocation a = SaveLocation("A-01");
  TWmsProductPlace stored = Place(first, a.Id);
  Wms().SaveProductPlace(stored, "Jan");
  TWmsProductPlace wrong = Place(second, 0, "0", "7");
  // Id and version both match the stored row, so the differing product is what must reveal the
  // conflict. Had the save gone through, stan_max would be 7 and the location NULL, which the
  // count below would show.
  wrong.Id = stored.Id;
  wrong.Version = stored.Version;
  EXPECT_EQ(WmsErrorOf([&] { Wms().SaveProductPlace(wrong, "Jan"); }),
            "Lokalizację stałą towaru zmienił w międzyczasie inny użytkownik - otwórz ją ponownie.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_towar WHERE stan_max = 0 AND wersja = 1 AND "
                   "id_wms_lokalizacja IS NOT NULL"),
            1);
}

TEST_F(WmsPlaces, BlockedAndInactiveLocationsAreAccepted) {
  const int product = AddProduct("T1");
  TWmsLocation a = SaveLocation("A-01");
  a.Active = false;
  a.Blocked = true;
  Wms().SaveLocation(a, "Jan");
  TWmsProductPlace p = Place(product, a.Id);
  Wms().SaveProductPlace(p, "Jan");
  EXPECT_EQ(p.LocationCode, "A-01");
}

TEST_F(WmsPlaces, DeletingRemovesThePlaceAndAMissingOneIsIgnored) {
  const int product = AddProduct("T1");
  TWmsProductPlace p = Place(product, 0);
  Wms().SaveProductPlace(p, "Jan");
  Wms().DeleteProductPlace(1, 0, p.Id);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_towar"), 0);
  // Deleting an id that is already gone, and then id 0, must pass without an exception.
  Wms().DeleteProductPlace(1, 0, p.Id);
  Wms().DeleteProductPlace(1, 0, 0);
}

}  // namespace
}  // namespace trelvik
