// WMS settings of warehouses: the warehouse list of the WMS side, reading
// with defaults for a warehouse without a row, the enabled test and saving.

#include "platform/db/query.h"
#include "stock/product_repository_frame.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

// Stores for each warehouse of a company whether WMS is on, how it works there and from which
// stock document on it counts. A warehouse without a row gets defaults from GetSettings, so
// callers receive usable settings either way, with Id 0 marking those not yet saved. SaveSettings
// compares the caller's settings with the stored ones in one transaction, fixes the document
// boundary at the first enabling, writes the row and reads it back. Warehouse 0 is the main
// warehouse, a valid id throughout and not a sign for "none".
constexpr const char* kSettingsSelect =
    "SELECT s.id, s.id_firma, s.id_magazyn, s.wlaczony, s.data_wlaczenia, s.granica_dokumentu, "
    "s.kontrola_pakowania, s.przyjecie_slepe, s.wymagaj_skanu_lokalizacji, "
    "s.id_wms_lokalizacja_przyjec, s.id_wms_lokalizacja_wydan, s.utworzyl, s.data_utworzenia, "
    "s.zmienil, s.data_modyfikacji, s.wersja, m.nazwa AS magazyn_nazwa FROM wms_magazyn s "
    "LEFT JOIN magazyn m ON m.id = s.id_magazyn";

// Matches only the version the caller read and raises it by one, so two saves from the same
// reading cannot both succeed. The company and warehouse of a row stay as inserted.
constexpr const char* kSettingsUpdate =
    "UPDATE wms_magazyn SET wlaczony = :wlaczony, data_wlaczenia = :data_wlaczenia, "
    "granica_dokumentu = :granica_dokumentu, kontrola_pakowania = :kontrola_pakowania, "
    "przyjecie_slepe = :przyjecie_slepe, wymagaj_skanu_lokalizacji = :wymagaj_skanu_lokalizacji, "
    "id_wms_lokalizacja_przyjec = :id_wms_lokalizacja_przyjec, "
    "id_wms_lokalizacja_wydan = :id_wms_lokalizacja_wydan, zmienil = :zmienil, "
    "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id AND wersja = :wersja";

constexpr const char* kSettingsInsertHead =
    "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony, data_wlaczenia, granica_dokumentu, "
    "kontrola_pakowania, przyjecie_slepe, wymagaj_skanu_lokalizacji, id_wms_lokalizacja_przyjec, "
    "id_wms_lokalizacja_wydan, utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja)";
// A new row starts at version 1, with its modification stamp equal to its creation stamp.
constexpr const char* kSettingsInsertValues =
    " VALUES (:id_firma, :id_magazyn, :wlaczony, :data_wlaczenia, :granica_dokumentu, "
    ":kontrola_pakowania, :przyjecie_slepe, :wymagaj_skanu_lokalizacji, "
    ":id_wms_lokalizacja_przyjec, :id_wms_lokalizacja_wydan, :utworzyl, :data_utworzenia, "
    ":utworzyl, :data_utworzenia, 1)";

constexpr const char* kChangedMessage =
    "Ustawienia WMS magazynu zmienił w międzyczasie inny użytkownik - otwórz je ponownie.";

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

}  // namespace

// Needs the column aliases of kSettingsSelect. Flags are stored as numbers, and NonZero turns them
// into booleans.
TWmsSettings TWmsRepository::ReadWmsSettings(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsSettings s;
  s.Id = row.Int("id");
  s.CompanyId = row.Int("id_firma");
  s.WarehouseId = row.Int("id_magazyn");
  s.Enabled = row.NonZero("wlaczony");
  s.EnabledAt = row.Date("data_wlaczenia");
  s.DocumentBoundary = row.Int("granica_dokumentu");
  s.PackingCheck = row.NonZero("kontrola_pakowania");
  s.BlindReceipt = row.NonZero("przyjecie_slepe");
  s.RequireLocationScan = row.NonZero("wymagaj_skanu_lokalizacji");
  s.ReceivingLocationId = row.Int("id_wms_lokalizacja_przyjec");
  s.ShippingLocationId = row.Int("id_wms_lokalizacja_wydan");
  s.CreatedBy = row.Text("utworzyl");
  s.CreatedAt = row.Date("data_utworzenia");
  s.ModifiedBy = row.Text("zmienil");
  s.ModifiedAt = row.Date("data_modyfikacji");
  s.Version = row.Int("wersja");
  // The main warehouse takes its name from a constant, not from the joined warehouse table.
  s.WarehouseName = s.WarehouseId != 0 ? row.Text("magazyn_nazwa") : kMainWarehouseName;
  return s;
}

// A separate flag chooses between one warehouse and all of them, because 0 is the main warehouse
// and cannot mean "all". Without the flag warehouseId is ignored by the SQL, though it is still
// bound.
std::vector<TWmsSettings> TWmsRepository::SettingsQuery(int companyId, int warehouseId,
                                                        bool oneWarehouse) {
  std::string sql = kSettingsSelect;
  sql += oneWarehouse ? " WHERE s.id_firma = :id_firma AND s.id_magazyn = :id_magazyn"
                      : " WHERE s.id_firma = :id_firma ORDER BY s.id_magazyn";
  auto query = NewQuery(sql);
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  std::vector<TWmsSettings> list;
  for (query->Open(); !query->Eof(); query->Next()) AddWmsSettings(list, ReadWmsSettings(*query));
  return list;
}

std::vector<TWarehouse> TWmsRepository::GetWarehouses(int companyId) {
  // The main warehouse is put in by hand ahead of those the product repository returns.
  std::vector<TWarehouse> list{MainWarehouse(companyId)};
  for (const TWarehouse& w : FProducts->GetWarehouses(companyId, false)) list.push_back(w);
  return list;
}

// Nothing is written for a warehouse without a row: the defaults exist only in the result until
// SaveSettings inserts them. If the warehouse itself is not found, the name stays as
// DefaultWmsSettings left it.
TWmsSettings TWmsRepository::GetSettings(int companyId, int warehouseId) {
  std::vector<TWmsSettings> rows = SettingsQuery(companyId, warehouseId, true);
  if (!rows.empty()) return rows.front();
  TWmsSettings settings = DefaultWmsSettings(companyId, warehouseId);
  if (warehouseId == 0) {
    settings.WarehouseName = kMainWarehouseName;
  } else {
    TWarehouse warehouse;
    if (FProducts->FindWarehouse(warehouseId, warehouse)) settings.WarehouseName = warehouse.Name;
  }
  return settings;
}

std::vector<TWmsSettings> TWmsRepository::GetAllSettings(int companyId) {
  return SettingsQuery(companyId, 0, false);
}

// A warehouse without a row counts as not enabled, in line with EnabledWarehouses, which goes
// through stored rows only.
bool TWmsRepository::IsEnabled(int companyId, int warehouseId) {
  return ScalarInt(
             "SELECT COUNT(*) FROM wms_magazyn WHERE id_firma = :id_firma AND id_magazyn = "
             ":id_magazyn AND wlaczony = 1",
             {{"id_firma", companyId}, {"id_magazyn", warehouseId}}) > 0;
}

std::vector<int> TWmsRepository::EnabledWarehouses(int companyId) {
  std::vector<int> ids;
  for (const TWmsSettings& s : GetAllSettings(companyId)) {
    if (s.Enabled) ids.push_back(s.WarehouseId);
  }
  return ids;
}

// Location 0 means none is chosen and passes. Any other must exist and belong to the same company
// and warehouse as the settings.
void TWmsRepository::RequireSettingsLocation(const TWmsSettings& settings, int locationId) {
  if (locationId == 0) return;
  TWmsLocation location;
  if (!FindLocation(locationId, location) || location.CompanyId != settings.CompanyId ||
      location.WarehouseId != settings.WarehouseId)
    throw EWmsError("Lokalizacja przyjęć i wydań musi być lokalizacją tego magazynu.");
}

void TWmsRepository::SaveSettings(TWmsSettings& settings, const std::string& user) {
  // The checks run in the save's transaction: nothing committed between
  // them and the write can make the write wrong.
  InTransaction([&] {
    CheckWarehouse(settings.CompanyId, settings.WarehouseId);
    RequireSettingsLocation(settings, settings.ReceivingLocationId);
    RequireSettingsLocation(settings, settings.ShippingLocationId);
    // Read inside the transaction, this is the state that the conflict checks and the enabling
    // below rely on.
    const TWmsSettings stored = GetSettings(settings.CompanyId, settings.WarehouseId);
    // Two users may both open the defaults of a warehouse without a row. The first save inserts
    // it; the second still carries Id 0, finds the row and is refused instead of adding another.
    if (settings.Id == 0 && stored.Id != 0)
      throw EWmsConflictError(
          "Ustawienia WMS magazynu zapisał w międzyczasie inny użytkownik - otwórz je ponownie.");
    // The update goes by id alone: an id that is not this warehouse's row
    // (deleted, or another warehouse's) must not overwrite anything.
    if (settings.Id != 0 && stored.Id != settings.Id) throw EWmsConflictError(kChangedMessage);

    const TDateTime now = ClockNow();
    // Work goes on in a copy, so the caller's settings stay untouched if the transaction fails.
    TWmsSettings row = settings;
    // An empty stored date means WMS was never enabled here. The boundary then becomes the highest
    // document id: with 120 as the last document, 121 is the first above it. With no documents it
    // is 0, so every later one is above.
    if (row.Enabled && stored.EnabledAt.Value() == 0) {
      row.EnabledAt = now;
      row.DocumentBoundary = ScalarInt("SELECT COALESCE(MAX(id), 0) FROM magazyn_dokument");
    } else {
      // Date and boundary always come from the stored row here, whatever the caller passed.
      // Switching WMS off and on again when documents have reached 150 therefore keeps the
      // boundary at 120, and documents 121 to 150 remain above it.
      row.EnabledAt = stored.EnabledAt;
      row.DocumentBoundary = stored.DocumentBoundary;
    }

    const bool update = row.Id != 0;
    auto query = NewQuery(update ? std::string(kSettingsUpdate)
                                 : InsertSql(kSettingsInsertHead, kSettingsInsertValues));
    // Both statements share this binding; company and warehouse are used by the insert alone.
    SetParam(*query, "id_firma", Int(row.CompanyId));
    SetParam(*query, "id_magazyn", Int(row.WarehouseId));
    SetParam(*query, "wlaczony", Int(BoolToInt(row.Enabled)));
    SetDateParam(*query, "data_wlaczenia", row.EnabledAt);
    SetParam(*query, "granica_dokumentu", Int(row.DocumentBoundary));
    SetParam(*query, "kontrola_pakowania", Int(BoolToInt(row.PackingCheck)));
    SetParam(*query, "przyjecie_slepe", Int(BoolToInt(row.BlindReceipt)));
    SetParam(*query, "wymagaj_skanu_lokalizacji", Int(BoolToInt(row.RequireLocationScan)));
    SetIdParam(*query, "id_wms_lokalizacja_przyjec", row.ReceivingLocationId);
    SetIdParam(*query, "id_wms_lokalizacja_wydan", row.ShippingLocationId);
    SetStampParams(*query, user, now, row.Id, row.Version);
    // The version is compared only in the UPDATE itself, so a change by another user since the
    // caller's reading surfaces here as a false result.
    if (!StoreRow(*query, update, row.Id)) throw EWmsConflictError(kChangedMessage);
  });
  // Brings the new id, version, stamps and the enabling date and boundary decided above back to
  // the caller, ready for another save.
  settings = GetSettings(settings.CompanyId, settings.WarehouseId);
}

}  // namespace trelvik
