// Locations: listing with located quantities, finding by id and by scanned
// code, saving with the uniqueness rules, adding in bulk, deleting one that
// nothing refers to, and blocking.

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

constexpr const char* kLocationSelect =
    "SELECT l.id, l.id_firma, l.id_magazyn, l.id_wms_strefa, l.kod, l.regal, l.kolumna, "
    "l.poziom, l.miejsce, l.kod_kreskowy, l.kolejnosc, l.jeden_towar, l.zablokowana, "
    "l.powod_blokady, l.aktywna, l.opis, l.utworzyl, l.data_utworzenia, l.zmienil, "
    "l.data_modyfikacji, l.wersja, z.kod AS strefa_kod, z.nazwa AS strefa_nazwa, ";

constexpr const char* kNoQuantities = "0.0 AS ilosc, 0 AS liczba_towarow";

// Signed located quantities of the company and warehouse per location and
// product: a move adds to its destination and subtracts from its source.
#define WMS_LOCATED_BY_PRODUCT                                                                 \
  "SELECT x.id_lokalizacja, x.id_towar, ROUND(SUM(x.ilosc), 4) AS ilosc FROM (SELECT "         \
  "r.id_wms_lokalizacja_do AS id_lokalizacja, r.id_towar, r.partia, r.data_waznosci, r.ilosc " \
  "FROM wms_ruch r WHERE r.id_firma = :id_firma AND r.id_magazyn = :id_magazyn AND "           \
  "r.id_wms_lokalizacja_do IS NOT NULL UNION ALL SELECT r.id_wms_lokalizacja_z, r.id_towar, "  \
  "r.partia, r.data_waznosci, -r.ilosc FROM wms_ruch r WHERE r.id_firma = :id_firma AND "      \
  "r.id_magazyn = :id_magazyn AND r.id_wms_lokalizacja_z IS NOT NULL) x GROUP BY "             \
  "x.id_lokalizacja, x.id_towar"

constexpr const char* kQuantities =
    "(COALESCE((SELECT SUM(s.ilosc) FROM (" WMS_LOCATED_BY_PRODUCT
    ") s WHERE s.id_lokalizacja = l.id), 0) + 0.0) AS ilosc, (SELECT COUNT(*) FROM (" WMS_LOCATED_BY_PRODUCT
    ") s WHERE s.id_lokalizacja = l.id AND s.ilosc <> 0) AS liczba_towarow";

#undef WMS_LOCATED_BY_PRODUCT

constexpr const char* kLocationFrom =
    " FROM wms_lokalizacja l LEFT JOIN wms_strefa z ON z.id = l.id_wms_strefa WHERE ";

constexpr const char* kLocationUpdate =
    "UPDATE wms_lokalizacja SET id_wms_strefa = :id_wms_strefa, kod = :kod, regal = :regal, "
    "kolumna = :kolumna, poziom = :poziom, miejsce = :miejsce, kod_kreskowy = :kod_kreskowy, "
    "kolejnosc = :kolejnosc, jeden_towar = :jeden_towar, zablokowana = :zablokowana, "
    "powod_blokady = :powod_blokady, aktywna = :aktywna, opis = :opis, zmienil = :zmienil, "
    "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id AND wersja = "
    ":wersja";

constexpr const char* kLocationInsertHead =
    "INSERT INTO wms_lokalizacja (id_firma, id_magazyn, id_wms_strefa, kod, regal, kolumna, "
    "poziom, miejsce, kod_kreskowy, kolejnosc, jeden_towar, zablokowana, powod_blokady, aktywna, "
    "opis, utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja)";
constexpr const char* kLocationInsertValues =
    " VALUES (:id_firma, :id_magazyn, :id_wms_strefa, :kod, :regal, :kolumna, :poziom, "
    ":miejsce, :kod_kreskowy, :kolejnosc, :jeden_towar, :zablokowana, :powod_blokady, :aktywna, "
    ":opis, :utworzyl, :data_utworzenia, :utworzyl, :data_utworzenia, 1)";

// A location added in bulk is active and not blocked whatever the record says.
constexpr const char* kLocationBulkInsert =
    "INSERT INTO wms_lokalizacja (id_firma, id_magazyn, id_wms_strefa, kod, regal, kolumna, "
    "poziom, miejsce, kod_kreskowy, kolejnosc, jeden_towar, zablokowana, aktywna, opis, "
    "utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja) VALUES (:id_firma, "
    ":id_magazyn, :id_wms_strefa, :kod, :regal, :kolumna, :poziom, :miejsce, :kod_kreskowy, "
    ":kolejnosc, :jeden_towar, 0, 1, :opis, :utworzyl, :data_utworzenia, :utworzyl, "
    ":data_utworzenia, 1)";

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

void TrimLocation(TWmsLocation& l) {
  l.Code = Trim(l.Code);
  l.Rack = Trim(l.Rack);
  l.Column = Trim(l.Column);
  l.Level = Trim(l.Level);
  l.Place = Trim(l.Place);
  l.Barcode = Trim(l.Barcode);
  l.Description = Trim(l.Description);
  l.BlockReason = l.Blocked ? Trim(l.BlockReason) : std::string();
}

// The columns a location statement shares with the others.
void SetLocationParams(TUniQuery& query, const TWmsLocation& l) {
  TStockRepositoryFrame::SetParam(query, "id_firma", Int(l.CompanyId));
  TStockRepositoryFrame::SetParam(query, "id_magazyn", Int(l.WarehouseId));
  TStockRepositoryFrame::SetIdParam(query, "id_wms_strefa", l.ZoneId);
  TStockRepositoryFrame::SetTextParam(query, "kod", l.Code);
  TStockRepositoryFrame::SetTextParam(query, "regal", l.Rack);
  TStockRepositoryFrame::SetTextParam(query, "kolumna", l.Column);
  TStockRepositoryFrame::SetTextParam(query, "poziom", l.Level);
  TStockRepositoryFrame::SetTextParam(query, "miejsce", l.Place);
  TStockRepositoryFrame::SetTextParam(query, "kod_kreskowy", l.Barcode);
  TStockRepositoryFrame::SetParam(query, "kolejnosc", Int(l.PickOrder));
  TStockRepositoryFrame::SetParam(query, "jeden_towar",
                                  Int(TStockRepositoryFrame::BoolToInt(l.SingleProduct)));
  TStockRepositoryFrame::SetTextParam(query, "opis", l.Description);
}

}  // namespace

TWmsLocation TWmsRepository::ReadWmsLocation(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsLocation l;
  l.Id = row.Int("id");
  l.CompanyId = row.Int("id_firma");
  l.WarehouseId = row.Int("id_magazyn");
  l.ZoneId = row.Int("id_wms_strefa");
  l.Code = row.Text("kod");
  l.Rack = row.Text("regal");
  l.Column = row.Text("kolumna");
  l.Level = row.Text("poziom");
  l.Place = row.Text("miejsce");
  l.Barcode = row.Text("kod_kreskowy");
  l.PickOrder = row.Int("kolejnosc");
  l.SingleProduct = row.NonZero("jeden_towar");
  l.Blocked = row.NonZero("zablokowana");
  l.BlockReason = row.Text("powod_blokady");
  l.Active = row.NonZero("aktywna");
  l.Description = row.Text("opis");
  l.CreatedBy = row.Text("utworzyl");
  l.CreatedAt = row.Date("data_utworzenia");
  l.ModifiedBy = row.Text("zmienil");
  l.ModifiedAt = row.Date("data_modyfikacji");
  l.Version = row.Int("wersja");
  l.ZoneCode = row.Text("strefa_kod");
  l.ZoneName = row.Text("strefa_nazwa");
  l.Quantity = row.Money("ilosc");
  l.ProductCount = row.Int("liczba_towarow");
  return l;
}

std::vector<TWmsLocation> TWmsRepository::LocationQuery(const std::string& condition,
                                                        std::initializer_list<TIntParam> params,
                                                        const std::string& code) {
  auto query = NewQuery(kLocationSelect + std::string(kNoQuantities) + kLocationFrom + condition);
  for (const TIntParam& p : params) SetParam(*query, p.Name, Int(p.Value));
  SetTextParam(*query, "kod", code);
  std::vector<TWmsLocation> list;
  for (query->Open(); !query->Eof(); query->Next()) AddWmsLocation(list, ReadWmsLocation(*query));
  return list;
}

std::vector<TWmsLocation> TWmsRepository::GetLocations(int companyId, int warehouseId,
                                                       bool includeInactive) {
  std::string sql = kLocationSelect + std::string(kQuantities) + kLocationFrom +
                    "l.id_firma = :id_firma AND l.id_magazyn = :id_magazyn";
  if (!includeInactive) sql += " AND l.aktywna = 1";
  sql += " ORDER BY l.kolejnosc, l.kod, l.id";
  auto query = NewQuery(sql);
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  std::vector<TWmsLocation> list;
  for (query->Open(); !query->Eof(); query->Next()) AddWmsLocation(list, ReadWmsLocation(*query));
  return list;
}

std::vector<TWmsLocation> TWmsRepository::LocationList(int companyId, int warehouseId) {
  return LocationQuery("l.id_firma = :id_firma AND l.id_magazyn = :id_magazyn ORDER BY l.id",
                       {{"id_firma", companyId}, {"id_magazyn", warehouseId}});
}

bool TWmsRepository::FindLocation(int id, TWmsLocation& location) {
  location = TWmsLocation();
  if (id == 0) return false;
  std::vector<TWmsLocation> rows = LocationQuery("l.id = :id", {{"id", id}});
  if (rows.empty()) return false;
  location = rows.front();
  return true;
}

bool TWmsRepository::FindLocationByCode(int companyId, int warehouseId, const std::string& code,
                                        TWmsLocation& location) {
  location = TWmsLocation();
  const std::string wanted = Trim(code);
  if (wanted.empty()) return false;
  // A barcode match before an address match, the lowest id first: two
  // statements, each on its own index, where one with OR would walk the
  // warehouse's locations.
  const std::initializer_list<TIntParam> warehouse = {{"id_firma", companyId},
                                                      {"id_magazyn", warehouseId}};
  std::vector<TWmsLocation> rows = LocationQuery(
      "l.id_firma = :id_firma AND l.id_magazyn = :id_magazyn AND l.kod_kreskowy = :kod ORDER BY "
      "l.id",
      warehouse, wanted);
  if (rows.empty())
    rows = LocationQuery(
        "l.id_firma = :id_firma AND l.id_magazyn = :id_magazyn AND l.kod = :kod ORDER BY l.id",
        warehouse, wanted);
  if (!rows.empty()) {
    location = rows.front();
    return true;
  }
  // The case-insensitive pass compares only the codes, so it reads only
  // them, and then the one location that matched: the first of the list
  // (by id), that is the matching one with the lowest id.
  auto codes = NewQuery(
      "SELECT l.id, l.kod, l.kod_kreskowy FROM wms_lokalizacja l WHERE l.id_firma = :id_firma "
      "AND l.id_magazyn = :id_magazyn");
  SetParam(*codes, "id_firma", Int(companyId));
  SetParam(*codes, "id_magazyn", Int(warehouseId));
  int found = 0;
  TWmsLocation entry;
  const TUserLocaleComparer compare(true);  // as SameTextUser
  for (codes->Open(); !codes->Eof(); codes->Next()) {
    TStockRowReader row(*codes);
    const int id = row.Int("id");
    if (found != 0 && id > found) continue;
    entry.Code = row.Text("kod");
    entry.Barcode = row.Text("kod_kreskowy");
    if (WmsLocationHasCode(entry, wanted, compare)) found = id;
  }
  return found != 0 && FindLocation(found, location);
}

void TWmsRepository::CheckLocationUnique(const TWmsLocation& location,
                                         const std::vector<TWmsLocation>& list) {
  const std::string code = Trim(location.Code);
  const std::string scanCode = WmsLocationScanCode(location);
  for (const TWmsLocation& other : list) {
    if (other.Id == location.Id) continue;
    if (SameTextUser(Trim(other.Code), code))
      throw EWmsError(Format("Lokalizacja %s już jest w tym magazynie.", code));
    if (SameTextUser(WmsLocationScanCode(other), scanCode))
      throw EWmsError(Format("Kod kreskowy %s ma już lokalizacja %s.", scanCode, other.Code));
  }
}

void TWmsRepository::SaveLocation(TWmsLocation& location, const std::string& user) {
  SaveLocationAgainst(location, user, nullptr);
}

void TWmsRepository::SaveLocationAgainst(TWmsLocation& location, const std::string& user,
                                         const std::vector<TWmsLocation>* list) {
  TrimLocation(location);
  const std::string message = ValidateWmsLocation(location);
  if (!message.empty()) throw EWmsError(message);
  CheckWarehouse(location.CompanyId, location.WarehouseId);
  if (location.ZoneId != 0) {
    TWmsZone zone;
    if (!FindZone(location.ZoneId, zone) || zone.CompanyId != location.CompanyId ||
        zone.WarehouseId != location.WarehouseId)
      throw EWmsError("Strefa lokalizacji musi być strefą tego magazynu.");
  }
  if (location.Id != 0) {
    TWmsLocation stored;
    if (!FindLocation(location.Id, stored))
      throw EWmsError("Nie znaleziono lokalizacji - mogła zostać usunięta.");
    if (stored.WarehouseId != location.WarehouseId)
      throw EWmsError("Lokalizacji nie przenosi się do innego magazynu.");
  }
  if (list)
    CheckLocationUnique(location, *list);
  else
    CheckLocationUnique(location, LocationList(location.CompanyId, location.WarehouseId));

  const TDateTime now = ClockNow();
  int id = location.Id;
  InTransaction([&] {
    const bool update = location.Id != 0;
    auto query = NewQuery(update ? std::string(kLocationUpdate)
                                 : InsertSql(kLocationInsertHead, kLocationInsertValues));
    SetLocationParams(*query, location);
    SetParam(*query, "zablokowana", Int(BoolToInt(location.Blocked)));
    SetTextParam(*query, "powod_blokady", location.BlockReason);
    SetParam(*query, "aktywna", Int(BoolToInt(location.Active)));
    SetStampParams(*query, user, now, location.Id, location.Version);
    if (!StoreRow(*query, update, id))
      throw EWmsConflictError(
          "Lokalizację zmienił w międzyczasie inny użytkownik - otwórz ją ponownie.");
  });
  if (!FindLocation(id, location)) throw EWmsError("Nie znaleziono zapisanej lokalizacji.");
}

void TWmsRepository::InsertLocation(const TWmsLocation& location, const std::string& user,
                                    TDateTime now) {
  auto query = NewQuery(kLocationBulkInsert);
  SetLocationParams(*query, location);
  SetTextParam(*query, "utworzyl", user);
  SetDateParam(*query, "data_utworzenia", now);
  query->Execute();
}

int TWmsRepository::AddLocations(int companyId, int warehouseId,
                                 const std::vector<TWmsLocation>& locations,
                                 const std::string& user, std::vector<std::string>& skipped) {
  skipped.clear();
  CheckWarehouse(companyId, warehouseId);
  const std::vector<TWmsLocation> existing = LocationList(companyId, warehouseId);
  const std::vector<TWmsZone> zones = GetZones(companyId, warehouseId, true);
  std::vector<TWmsLocation> toAdd;
  for (TWmsLocation location : locations) {
    location.CompanyId = companyId;
    location.WarehouseId = warehouseId;
    TrimLocation(location);
    const std::string message = ValidateWmsLocation(location);
    if (!message.empty()) throw EWmsError(Format("Lokalizacja %s: %s", location.Code, message));
    if (location.ZoneId != 0 && IndexOfWmsZone(zones, location.ZoneId) < 0)
      throw EWmsError("Strefa lokalizacji musi być strefą tego magazynu.");
    if (FindWmsLocationInList(existing, location.Code) >= 0 ||
        FindWmsLocationInList(toAdd, location.Code) >= 0) {
      skipped.push_back(location.Code);
      continue;
    }
    if (!location.Barcode.empty() && (FindWmsLocationInList(existing, location.Barcode) >= 0 ||
                                      FindWmsLocationInList(toAdd, location.Barcode) >= 0))
      throw EWmsError(Format("Kod kreskowy %s (lokalizacja %s) ma już inna lokalizacja.",
                             location.Barcode, location.Code));
    toAdd.push_back(location);
  }
  if (toAdd.empty()) return 0;
  const TDateTime now = ClockNow();
  InTransaction([&] {
    for (const TWmsLocation& location : toAdd) InsertLocation(location, user, now);
  });
  return static_cast<int>(toAdd.size());
}

void TWmsRepository::DeleteLocation(int id) {
  TWmsLocation location;
  if (!FindLocation(id, location)) return;
  if (ScalarInt("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_lokalizacja_z = :id OR "
                "id_wms_lokalizacja_do = :id",
                {{"id", id}}) > 0)
    throw EWmsError(Format(
        "Lokalizacja %s ma ruchy WMS - nie usuwa się jej, oznacz ją jako nieaktywną.",
        location.Code));
  if (ScalarInt("SELECT COUNT(*) FROM wms_towar WHERE id_wms_lokalizacja = :id", {{"id", id}}) > 0)
    throw EWmsError(Format(
        "Lokalizacja %s jest lokalizacją stałą towaru - najpierw zmień lokalizację stałą.",
        location.Code));
  if (ScalarInt("SELECT COUNT(*) FROM wms_magazyn WHERE id_wms_lokalizacja_przyjec = :id OR "
                "id_wms_lokalizacja_wydan = :id",
                {{"id", id}}) > 0)
    throw EWmsError(Format(
        "Lokalizacja %s jest lokalizacją przyjęć albo wydań w ustawieniach WMS magazynu.",
        location.Code));
  InTransaction([&] { ExecSql("DELETE FROM wms_lokalizacja WHERE id = :id", {{"id", id}}); });
}

void TWmsRepository::SetLocationBlocked(int id, bool blocked, const std::string& reason,
                                        const std::string& user) {
  TWmsLocation location;
  if (!FindLocation(id, location))
    throw EWmsError("Nie znaleziono lokalizacji - mogła zostać usunięta.");
  location.Blocked = blocked;
  location.BlockReason = reason;
  SaveLocation(location, user);
}

void TWmsRepository::SetLocationsBlocked(const std::vector<int>& ids, bool blocked,
                                         const std::string& reason, const std::string& user) {
  InTransaction([&] {
    std::vector<TWmsLocation> list;
    int listCompany = -1, listWarehouse = -1;
    for (int id : ids) {
      TWmsLocation location;
      if (!FindLocation(id, location))
        throw EWmsError("Nie znaleziono lokalizacji - mogła zostać usunięta.");
      if (location.CompanyId != listCompany || location.WarehouseId != listWarehouse) {
        list = LocationList(location.CompanyId, location.WarehouseId);
        listCompany = location.CompanyId;
        listWarehouse = location.WarehouseId;
      }
      location.Blocked = blocked;
      location.BlockReason = reason;
      SaveLocationAgainst(location, user, &list);
    }
  });
}

TWmsLocation TWmsRepository::RequireWarehouseLocation(int id, int companyId, int warehouseId) {
  TWmsLocation location;
  if (!FindLocation(id, location) || location.CompanyId != companyId ||
      location.WarehouseId != warehouseId)
    throw EWmsError("Nie znaleziono lokalizacji w tym magazynie - mogła zostać usunięta.");
  return location;
}

}  // namespace trelvik
