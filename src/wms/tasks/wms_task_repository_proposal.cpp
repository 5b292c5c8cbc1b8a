// The put-away proposal: where a received product with its batch and expiry
// should go. The fixed place first, then a location already holding the
// same product, batch and expiry, then an empty storage location, then any
// empty location. A location qualifies only when it is an active, unblocked
// location of the warehouse, neither its receiving nor its shipping
// location, and, when its zone is known, in a storage or picking zone.

#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

struct TProposalRules {
  const TWmsSettings& Settings;

  bool Eligible(int locationId, bool usable, bool hasZone, TWmsZoneKind kind) const {
    if (!usable || locationId == Settings.ReceivingLocationId ||
        locationId == Settings.ShippingLocationId)
      return false;
    return !hasZone || kind == TWmsZoneKind::wzkStorage || kind == TWmsZoneKind::wzkPicking;
  }
};

}  // namespace

int TWmsTaskRepository::ProposeLocation(int companyId, int warehouseId, int productId,
                                        const std::string& batch, TDateTime expiry) {
  TPlanSite site = OpenPlanSite(companyId, warehouseId);
  return ProposeLocationAt(site, productId, batch, expiry);
}

int TWmsTaskRepository::ProposeLocationAt(TPlanSite& site, int productId,
                                          const std::string& batch, TDateTime expiry) {
  const TProposalRules rules{site.Settings};
  // Eligibility by id: an active location of the warehouse (the active list
  // holds exactly those), not blocked, in a zone that may hold goods.
  auto eligible = [&](int locationId) {
    const TPlanSite::TLocationState& state = SiteLocation(site, locationId);
    TWmsZoneKind kind = TWmsZoneKind::wzkStorage;
    const bool hasZone = SiteZoneKind(site, state.ZoneId, kind);
    return rules.Eligible(locationId, state.Found && state.Active && !state.Blocked, hasZone,
                          kind);
  };

  TWmsProductPlace place;
  if (FWms->FindProductPlace(productId, site.WarehouseId, place) && place.LocationId != 0 &&
      eligible(place.LocationId))
    return place.LocationId;

  for (const TWmsStockItem& item : FWms->GetStock(site.CompanyId, site.WarehouseId, 0, productId)) {
    if (SameBatch(item.Batch, item.Expiry, batch, expiry) && eligible(item.LocationId))
      return item.LocationId;
  }

  if (!site.HasActiveList) {
    site.ActiveLocations = FWms->GetLocations(site.CompanyId, site.WarehouseId, false);
    site.HasActiveList = true;
  }
  for (const bool storageOnly : {true, false}) {
    for (const TWmsLocation& location : site.ActiveLocations) {
      if (location.ProductCount != 0) continue;
      TWmsZoneKind kind = TWmsZoneKind::wzkStorage;
      const bool hasZone = SiteZoneKind(site, location.ZoneId, kind);
      if (!rules.Eligible(location.Id, IsWmsLocationUsable(location), hasZone, kind)) continue;
      if (storageOnly && (!hasZone || kind != TWmsZoneKind::wzkStorage)) continue;
      return location.Id;
    }
  }
  return 0;
}

}  // namespace trelvik
