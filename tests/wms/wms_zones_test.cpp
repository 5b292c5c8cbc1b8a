// Zones: listing, saving with the code rule, version conflicts, deleting.

#include <gtest/gtest.h>

#include <functional>

#include "wms_fixture.h"

namespace trelvik {
namespace {

using testing::WmsDb;
using testing::WmsErrorOf;
using testing::WmsNow;

class WmsZones : public WmsDb {};

// SaveZone writes its result back into the zone it is given: the new id, trimmed texts, version
// and audit fields. An empty description is stored as NULL and comes back as an empty string.
TEST_F(WmsZones, SavedZoneIsReadBackWithAuditFields) {
  TWmsZone zone;
  zone.CompanyId = 1;
  zone.WarehouseId = warehouseA_;
  zone.Code = "  A ";
  zone.Name = " Strefa przyjęć ";
  zone.Kind = TWmsZoneKind::wzkReceiving;
  zone.Active = true;
  Wms().SaveZone(zone, "Jan Kowalski");
  EXPECT_NE(zone.Id, 0);
  EXPECT_EQ(zone.Code, "A");
  EXPECT_EQ(zone.Name, "Strefa przyjęć");
  EXPECT_EQ(zone.Description, "");
  EXPECT_EQ(zone.Kind, TWmsZoneKind::wzkReceiving);
  EXPECT_EQ(zone.Version, 1);
  EXPECT_EQ(zone.CreatedBy, "Jan Kowalski");
  EXPECT_EQ(zone.ModifiedAt.Value(), WmsNow().Value());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_strefa WHERE opis IS NULL AND rodzaj = 1"), 1);

  // No reading in between is needed, since the first save left version 1 in the zone, which the
  // second must match. The second save raises it to 2 and changes ModifiedBy but leaves CreatedBy
  // alone.
  zone.Kind = TWmsZoneKind::wzkQuarantine;
  Wms().SaveZone(zone, "Anna Nowak");
  EXPECT_EQ(zone.Version, 2);
  EXPECT_EQ(zone.Kind, TWmsZoneKind::wzkQuarantine);
  EXPECT_EQ(zone.ModifiedBy, "Anna Nowak");
  EXPECT_EQ(zone.CreatedBy, "Jan Kowalski");
}

TEST_F(WmsZones, ListsByCodeWithLocationCountsAndInactiveOnRequest) {
  const TWmsZone b = SaveZone("B");
  SaveZone("a");
  SaveZone("C", 0, false);
  SaveZone("D", warehouseA_);
  SaveLocation("L1", 0, "", b.Id);
  TWmsLocation inactive = DefaultWmsLocation(1, 0);
  inactive.Code = "L2";
  inactive.ZoneId = b.Id;
  // An inactive location still counts, so zone B reports 2 locations below.
  inactive.Active = false;
  Wms().SaveLocation(inactive, "Jan");

  std::vector<TWmsZone> active = Wms().GetZones(1, 0, false);
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].Code, "B");  // binary order of the database: capitals first
  EXPECT_EQ(active[0].LocationCount, 2);
  EXPECT_EQ(active[1].Code, "a");
  EXPECT_EQ(Wms().GetZones(1, 0, true).size(), 3u);
  EXPECT_EQ(Wms().GetZones(1, warehouseA_, true).size(), 1u);

  TWmsZone found;
  EXPECT_TRUE(Wms().FindZone(b.Id, found));
  EXPECT_EQ(found.Code, "B");
  EXPECT_FALSE(Wms().FindZone(9999, found));
  // The variable held zone B from the successful search; a failed one clears it, so a caller does
  // not keep the earlier zone.
  EXPECT_EQ(found.Id, 0);
}

// The two zones saved first are at version 1 without a name. After each refusal the table must
// still hold exactly these two rows, unnamed and at version 1, which catches both a stray insert
// and a partial update.
TEST_F(WmsZones, RefusedSavesWriteNothing) {
  const TWmsZone inactive = SaveZone("Q", 0, false);
  const TWmsZone other = SaveZone("X");
  struct Case {
    const char* what;
    std::function<void(TWmsZone&)> change;
    std::string message;
  };
  // The code " q " collides with "Q": it is trimmed, compared without regard to case, and an
  // inactive zone keeps its code reserved.
  const Case cases[] = {
      {"empty code", [](TWmsZone& z) { z.Code = " "; }, "Podaj skrót strefy (np. A)."},
      {"long code", [](TWmsZone& z) { z.Code = std::string(21, 'x'); },
       "Skrót strefy może mieć najwyżej 20 znaków."},
      {"code of an inactive zone", [](TWmsZone& z) { z.Code = " q "; },
       "Strefa o skrócie q już jest w tym magazynie."},
      {"missing warehouse", [](TWmsZone& z) { z.WarehouseId = 9999; },
       "Nie znaleziono magazynu - mógł zostać usunięty."},
      {"warehouse of another company", [this](TWmsZone& z) { z.WarehouseId = warehouseC_; },
       "Nie znaleziono magazynu - mógł zostać usunięty."},
      {"missing zone", [](TWmsZone& z) { z.Id = 9999; },
       "Nie znaleziono strefy - mogła zostać usunięta."},
      {"moved zone",
       [&](TWmsZone& z) {
         // Starts from the stored zone, so its id and version are valid and the changed warehouse
         // is the only reason to refuse.
         z = other;
         z.WarehouseId = warehouseA_;
       },
       "Strefy nie przenosi się do innego magazynu."},
      {"stale version",
       [&](TWmsZone& z) {
         z = other;
         z.Name = "Nowa";
         // The stored row is at version 1, so 0 stands for a copy read before someone else's save.
         z.Version = 0;
       },
       "Strefę zmienił w międzyczasie inny użytkownik - otwórz ją ponownie."},
  };
  (void)inactive;
  for (const Case& c : cases) {
    // Id 0 makes this a new zone in warehouse 0, and the code N is free there, so without the
    // change it would be accepted.
    TWmsZone zone;
    zone.CompanyId = 1;
    zone.Code = "N";
    zone.Active = true;
    c.change(zone);
    EXPECT_EQ(WmsErrorOf([&] { Wms().SaveZone(zone, "Jan"); }), c.message) << c.what;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_strefa"), 2) << c.what;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_strefa WHERE nazwa IS NOT NULL OR wersja <> 1"), 0)
        << c.what;
  }
  TWmsZone stale = other;
  stale.Version = 0;
  // The loop above compares only messages; this fixes the exception type, by which a conflict can
  // be caught apart from other refusals.
  EXPECT_THROW(Wms().SaveZone(stale, "Jan"), EWmsConflictError);
}

// Codes are unique within one warehouse, regardless of case, and a zone is not compared with
// itself: "Ab" can become "aB" while "AB" exists in another warehouse. The count of 2 shows that
// the row was updated, not added.
TEST_F(WmsZones, SameCodeInAnotherWarehouseAndOwnCodeInOtherCaseAreAccepted) {
  TWmsZone zone = SaveZone("Ab");
  SaveZone("AB", warehouseA_);
  zone.Code = "aB";
  Wms().SaveZone(zone, "Jan");
  EXPECT_EQ(zone.Code, "aB");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_strefa"), 2);
}

TEST_F(WmsZones, DeletingAZoneWithLocationsIsRefusedAndAMissingOneIgnored) {
  const TWmsZone zone = SaveZone("A");
  TWmsLocation location = DefaultWmsLocation(1, 0);
  location.Code = "L1";
  location.ZoneId = zone.Id;
  // Even an inactive location blocks the deletion, and the message counts it.
  location.Active = false;
  Wms().SaveLocation(location, "Jan");
  EXPECT_EQ(WmsErrorOf([&] { Wms().DeleteZone(1, 0, zone.Id); }),
            "Strefa A ma lokalizacje (1) - przenieś je do innej strefy albo oznacz strefę jako "
            "nieaktywną.");
  // Zone 0 means no zone; once the location is detached, the same deletion goes through.
  location.ZoneId = 0;
  Wms().SaveLocation(location, "Jan");
  Wms().DeleteZone(1, 0, zone.Id);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_strefa"), 0);
  Wms().DeleteZone(1, 0, zone.Id);  // gone already: nothing happens
}

}  // namespace
}  // namespace trelvik
