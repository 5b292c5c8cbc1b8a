// Look-ups for planning and for terminal steps: what open take-out lines
// still claim at their source locations, the pick candidates of a product,
// and the product, unit, code contents and location of a step. All of them
// only read.

#include <algorithm>

#include "platform/text.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

// The lines of the open picking (3), replenishment (4) and collection (5)
// tasks of the warehouse that take the product from a location, with what
// their done executions (rodzaj 1) recorded.
constexpr const char* kReservationSql =
    "SELECT p.id_wms_lokalizacja_z, p.partia, p.data_waznosci, p.ilosc_plan, p.stan, (SELECT "
    "(COALESCE(SUM(w.ilosc), 0) + 0.0) FROM wms_zadanie_wykonanie w WHERE "
    "w.id_wms_zadanie_pozycja = p.id AND w.rodzaj = 1) AS wykonano FROM wms_zadanie_pozycja p "
    "INNER JOIN wms_zadanie z ON z.id = p.id_wms_zadanie WHERE z.id_firma = :id_firma AND "
    "z.id_magazyn = :id_magazyn AND z.stan IN (1, 2, 3, 4) AND z.rodzaj IN (3, 4, 5) AND "
    "p.id_towar = :id_towar AND p.id_wms_lokalizacja_z IS NOT NULL";

// A document's coverage by moves of one product, per batch and expiry.
constexpr const char* kBatchCoverageSql =
    "SELECT partia, data_waznosci, (COALESCE(SUM(CASE WHEN id_wms_lokalizacja_z IS NULL THEN "
    "ilosc ELSE 0 END), 0) - COALESCE(SUM(CASE WHEN id_wms_lokalizacja_do IS NULL THEN ilosc "
    "ELSE 0 END), 0) + 0.0) AS ilosc FROM wms_ruch WHERE id_magazyn_dokument = :id_dokument AND "
    "id_towar = :id_towar AND id_magazyn = :id_magazyn GROUP BY partia, data_waznosci";

// The query selects by id alone, so the company and warehouse come back as columns and
// SiteLocation decides whether the row belongs to the site being planned.
constexpr const char* kLocationStateSql =
    "SELECT id_firma, id_magazyn, id_wms_strefa, zablokowana, aktywna FROM wms_lokalizacja "
    "WHERE id = :id";

void BindInt(TUniQuery& query, std::string_view name, int value) {
  query.SetParamIfPresent(name, TDbValue(int32_t{value}));
}

bool Contains(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Reads the settings and zones once, so a plan over many products can pass the same site to
// PickCandidatesAt again and again. Locations starts empty and SiteLocation fills it on demand.
// Nothing here is refreshed later, so a site should serve one planning run and not be kept.
TWmsTaskRepository::TPlanSite TWmsTaskRepository::OpenPlanSite(int companyId, int warehouseId) {
  TPlanSite site;
  site.CompanyId = companyId;
  site.WarehouseId = warehouseId;
  site.Settings = FWms->GetSettings(companyId, warehouseId);
  site.Zones = FWms->GetZones(companyId, warehouseId, true);
  return site;
}

// Returns the state of a location, querying it only the first time the site is asked for it. An id
// without a row is stored as well, with the default state, so it is not queried again. The
// reference points into site.Locations and must not outlive the site.
const TWmsTaskRepository::TPlanSite::TLocationState& TWmsTaskRepository::SiteLocation(
    TPlanSite& site, int locationId) {
  auto known = site.Locations.find(locationId);
  if (known != site.Locations.end()) return known->second;
  TPlanSite::TLocationState state;
  auto q = Frame().NewQuery(kLocationStateSql);
  BindInt(*q, "id", locationId);
  q->Open();
  if (!q->Eof()) {
    TStockRowReader row(*q);
    const int company = row.Int("id_firma");
    const int warehouse = row.Int("id_magazyn");
    // Found means more than that the row exists: a location of another company or warehouse counts
    // as not found, and PickCandidatesAt then skips its stock.
    state.Found = company == site.CompanyId && warehouse == site.WarehouseId;
    state.ZoneId = row.Int("id_wms_strefa");
    state.Blocked = row.NonZero("zablokowana");
    state.Active = row.NonZero("aktywna");
  }
  return site.Locations.emplace(locationId, state).first->second;
}

// Fills just the id, the company and the batch flag, which is what allocation needs; the other
// fields keep their defaults. Code that needs the product's units or its text must load it through
// Products() instead. Without a row it returns false and leaves a reset product.
bool TWmsTaskRepository::ReadPlanProduct(int productId, TProduct& product) {
  product = TProduct();
  auto q = Frame().NewQuery("SELECT id, id_firma, partie FROM towar WHERE id = :id");
  BindInt(*q, "id", productId);
  q->Open();
  if (q->Eof()) return false;
  TStockRowReader row(*q);
  product.Id = row.Int("id");
  product.CompanyId = row.Int("id_firma");
  product.TrackBatches = row.IsOne("partie");
  return true;
}

// Quantities are signed: a move without a source location adds, one without a destination
// subtracts, and a move between two locations changes nothing. With 2 put in and 5 taken out, a
// batch reads 2 - 5 = -3. An issue document therefore gives negative figures, which CreateCollect
// negates before it calls TakeCoverage.
std::vector<TWmsTaskRepository::TBatchCoverage> TWmsTaskRepository::DocumentBatchCoverage(
    int documentId, int warehouseId, int productId) {
  auto q = Frame().NewQuery(kBatchCoverageSql);
  BindInt(*q, "id_dokument", documentId);
  BindInt(*q, "id_towar", productId);
  BindInt(*q, "id_magazyn", warehouseId);
  std::vector<TBatchCoverage> coverage;
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader row(*q);
    coverage.push_back({row.Text("partia"), row.Date("data_waznosci"), row.Money("ilosc")});
  }
  return coverage;
}

// Uses up to `limit` of the batch's coverage and lowers the entries in place, so later calls on
// the same vector find only what is left. With entries of 3 and 4 and a limit of 5 it takes 3,
// then 2, returns 5 and leaves 0 and 2; a second call with limit 5 returns 2.
Currency TWmsTaskRepository::TakeCoverage(std::vector<TBatchCoverage>& coverage,
                                          const std::string& batch, TDateTime expiry,
                                          Currency limit) {
  Currency taken;
  for (TBatchCoverage& covered : coverage) {
    if (taken >= limit) break;
    // Entries at or below zero must be skipped: a negative one would make `take` negative, which
    // lowers the sum and wipes out the entry's own deficit.
    if (covered.Quantity <= Currency() || !SameBatch(covered.Batch, covered.Expiry, batch, expiry))
      continue;
    const Currency take = std::min(covered.Quantity, limit - taken);
    covered.Quantity -= take;
    taken += take;
  }
  return taken;
}

// Returns false for a location without a zone (id 0) and for a zone that is not in the site's
// list. `kind` is then left untouched, so callers must look at the result before they rely on it.
bool TWmsTaskRepository::SiteZoneKind(const TPlanSite& site, int zoneId, TWmsZoneKind& kind) {
  if (zoneId == 0) return false;
  for (const TWmsZone& zone : site.Zones) {
    if (zone.Id == zoneId) {
      kind = zone.Kind;
      return true;
    }
  }
  return false;
}

// The candidate type is reused here for claims: Available holds the quantity still to be taken
// from the location, not free stock. A line planned for 10 with 4 recorded as done claims 6.
std::vector<TWmsPickCandidate> TWmsTaskRepository::OpenPickReservations(int companyId,
                                                                        int warehouseId,
                                                                        int productId) {
  auto q = Frame().NewQuery(kReservationSql);
  BindInt(*q, "id_firma", companyId);
  BindInt(*q, "id_magazyn", warehouseId);
  BindInt(*q, "id_towar", productId);
  std::vector<TWmsPickCandidate> reservations;
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader row(*q);
    TWmsPickCandidate claim;
    claim.LocationId = row.Int("id_wms_lokalizacja_z");
    claim.Batch = row.Text("partia");
    claim.Expiry = row.Date("data_waznosci");
    const Currency planned = row.Money("ilosc_plan");
    const TWmsTaskLineState state = WmsTaskLineStateFromDb(row.Int("stan"));
    const Currency lacking = planned - row.Money("wykonano");
    // Lines that are no longer open claim nothing, whatever they lack. A line executed beyond its
    // plan, say 12 of 10, gives -2 and is dropped too, since a negative claim would offset real
    // ones.
    if (state != TWmsTaskLineState::wlsOpen || lacking <= Currency()) continue;
    claim.Available = lacking;
    AddWmsPickCandidate(reservations, claim);
  }
  return reservations;
}

// For a single product. It opens a new site on each call, so planning several products should open
// one site and call PickCandidatesAt.
std::vector<TWmsPickCandidate> TWmsTaskRepository::PickCandidates(
    int companyId, int warehouseId, int productId, const std::vector<int>& excludedLocationIds) {
  TPlanSite site = OpenPlanSite(companyId, warehouseId);
  return PickCandidatesAt(site, productId, excludedLocationIds);
}

// Free stock is each stock row's quantity less what open tasks still claim from the same location,
// batch and expiry. Reservations are read anew on each call, but lines of a task still being built
// in memory are not among them, so a caller that allocates one product in several rounds has to
// lower the candidates itself, as CreateCollect does.
std::vector<TWmsPickCandidate> TWmsTaskRepository::PickCandidatesAt(
    TPlanSite& site, int productId, const std::vector<int>& excludedLocationIds) {
  // What is left of each reservation: stock rows of one batch that differ
  // only by letter case share it, so each claim is taken once.
  std::vector<TWmsPickCandidate> reservations =
      OpenPickReservations(site.CompanyId, site.WarehouseId, productId);
  const std::vector<TWmsStockItem> stock =
      FWms->GetStock(site.CompanyId, site.WarehouseId, 0, productId);
  std::vector<TWmsPickCandidate> candidates;
  for (const TWmsStockItem& item : stock) {
    // The receiving and shipping locations are not sources for a pick; shipping is where
    // CreatePicking sends its lines.
    if (item.LocationId == site.Settings.ReceivingLocationId ||
        item.LocationId == site.Settings.ShippingLocationId ||
        Contains(excludedLocationIds, item.LocationId))
      continue;
    const TPlanSite::TLocationState& location = SiteLocation(site, item.LocationId);
    if (!location.Found || !location.Active || location.Blocked) continue;
    TWmsPickCandidate candidate;
    candidate.LocationId = item.LocationId;
    candidate.LocationCode = item.LocationCode;
    candidate.PickOrder = item.PickOrder;
    candidate.Batch = item.Batch;
    candidate.Expiry = item.Expiry;
    candidate.HasZone = SiteZoneKind(site, location.ZoneId, candidate.ZoneKind);
    candidate.Available = item.Quantity;
    // A claim is spread over the matching rows until it is used up. A claim of 6 against rows of 4
    // and 5 takes all 4 of the first, which then drops out, and 2 of the second, which is offered
    // with 3.
    for (TWmsPickCandidate& claim : reservations) {
      if (claim.LocationId != item.LocationId || claim.Available <= Currency() ||
          !SameBatch(claim.Batch, claim.Expiry, item.Batch, item.Expiry))
        continue;
      // The inner max keeps a negative stock row from giving a negative `claimed`, which would
      // raise both the row and the claim.
      const Currency claimed = std::min(claim.Available, std::max(candidate.Available, Currency()));
      candidate.Available -= claimed;
      claim.Available -= claimed;
    }
    if (candidate.Available > Currency()) AddWmsPickCandidate(candidates, candidate);
  }
  return candidates;
}

// Only a receipt's party is a supplier. On other tasks it can be someone else, such as the
// customer CreatePicking copies from the order, so an empty party is passed to the code look-up.
TStockParty TWmsTaskRepository::TaskSupplier(const TWmsTask& task) {
  return task.Kind == TWmsTaskKind::wtkReceipt ? task.Party : TStockParty();
}

// A scanned code takes precedence over productId: if the code leads nowhere, the id is not tried.
// The unit found with the code likewise replaces unitName, and with no unit at all the factor
// stays 1. Not finding a product returns false with an empty product, while a unit the product
// does not have throws.
bool TWmsTaskRepository::ResolveStepProduct(int companyId, int warehouseId,
                                            const std::string& code, int productId,
                                            const std::string& unitName,
                                            const TStockParty& supplier, TProduct& product,
                                            Currency& factor) {
  factor = Currency(1);
  product = TProduct();
  std::string unit = Trim(unitName);
  const std::string scanned = Trim(code);
  bool found = false;
  if (!scanned.empty()) {
    // The recogniser trims the code itself, after reading a leading GS as GS1.
    const TWmsScanResult result = ResolveStepCode(companyId, warehouseId, code, supplier);
    if (result.IsProduct()) {
      found = Products().FindProduct(result.ProductId, product) && product.CompanyId == companyId;
      if (found) unit = result.UnitName;
    } else {
      std::string barcodeUnit;
      // The barcode look-up supplies the id and the unit; the second call then loads the product
      // in full, which ConfirmPickStep relies on when it hands the product to AddMove.
      found = Products().FindByBarcode(companyId, scanned, product, barcodeUnit) &&
              Products().FindProduct(product.Id, product);
      if (found && !barcodeUnit.empty()) unit = barcodeUnit;
    }
  } else {
    found = productId != 0 && Products().FindProduct(productId, product) &&
            product.CompanyId == companyId;
  }
  if (!found) {
    product = TProduct();
    return false;
  }
  if (!unit.empty()) {
    factor = ProductUnitFactor(product, unit);
    if (factor.IsZero()) {
      throw EWmsError(Format("Towar %s nie ma jednostki „%s”.", ProductText(product), unit));
    }
  }
  return true;
}

// Fills gaps in the input from the contents of the scanned code; values the user already gave are
// kept. A code that is empty or not a product's changes nothing.
void TWmsTaskRepository::CompleteStepFromCode(const TWmsTask& task, TWmsStepInput& input) {
  const std::string code = Trim(input.ProductCode);
  if (code.empty()) return;
  const TWmsScanResult result =
      ResolveStepCode(task.CompanyId, task.WarehouseId, code, TaskSupplier(task));
  if (!result.IsProduct()) return;
  // Batch and expiry are filled as a pair and only when both are missing, so a typed batch is
  // never joined with the expiry of a different one.
  if (input.Batch.empty() && input.Expiry.Value() == 0) {
    input.Batch = result.Batch;
    input.Expiry = result.Expiry;
  }
  if (input.Quantity.IsZero() && result.Quantity > Currency()) input.Quantity = result.Quantity;
}

// Within a step the last result is remembered, because several methods ask about the same scan.
// One result is held, and a different request replaces it. Outside a step each call resolves anew.
TWmsScanResult TWmsTaskRepository::ResolveStepCode(int companyId, int warehouseId,
                                                   const std::string& code,
                                                   const TStockParty& supplier) {
  if (!FInStep) return FWms->ResolveCode(companyId, warehouseId, code, supplier);
  // The supplier is part of the key because it is an input to the resolution: the same code may
  // give another result for another supplier.
  const bool same = FStepScan && FStepScan->CompanyId == companyId &&
                    FStepScan->WarehouseId == warehouseId && FStepScan->Code == code &&
                    FStepScan->Supplier.Id == supplier.Id &&
                    FStepScan->Supplier.Name == supplier.Name &&
                    FStepScan->Supplier.TaxId == supplier.TaxId;
  if (!same) {
    FStepScan = TStepScan{companyId, warehouseId, code, supplier,
                          FWms->ResolveCode(companyId, warehouseId, code, supplier)};
  }
  return FStepScan->Result;
}

// Tries the text as a location code first, then as a scan to be recognised. It calls
// FWms->ResolveCode directly, so a location scan does not push the remembered product scan out of
// FStepScan.
bool TWmsTaskRepository::FindStepLocation(int companyId, int warehouseId, const std::string& code,
                                          TWmsLocation& location) {
  if (FWms->FindLocationByCode(companyId, warehouseId, code, location)) return true;
  const TWmsScanResult result = FWms->ResolveCode(companyId, warehouseId, code, TStockParty());
  // FindLocation searches by id alone, so the company and warehouse have to be compared here.
  if (result.IsLocation() && FWms->FindLocation(result.LocationId, location) &&
      location.CompanyId == companyId && location.WarehouseId == warehouseId)
    return true;
  // The failed attempt may have filled in a location of another warehouse, which must not reach
  // the caller.
  location = TWmsLocation();
  return false;
}

}  // namespace trelvik
