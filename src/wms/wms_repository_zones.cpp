// Zones: listing with the number of their locations, finding, saving and
// deleting a zone no location names.

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

// Ends in an open WHERE, so it is usable only with a condition appended. The subquery counts every
// location naming the zone, inactive and blocked ones included, and DeleteZone relies on that
// count.
constexpr const char* kZoneSelect =
    "SELECT z.id, z.id_firma, z.id_magazyn, z.kod, z.nazwa, z.rodzaj, z.opis, z.aktywna, "
    "z.utworzyl, z.data_utworzenia, z.zmienil, z.data_modyfikacji, z.wersja, "
    "(SELECT COUNT(*) FROM wms_lokalizacja l WHERE l.id_wms_strefa = z.id) AS liczba_lokalizacji "
    "FROM wms_strefa z WHERE ";

// The version in the WHERE catches concurrent edits: if two users read version 3, the first save
// makes it 4 and the second matches no row. Company and warehouse are absent from the SET, so an
// update cannot move a zone.
constexpr const char* kZoneUpdate =
    "UPDATE wms_strefa SET kod = :kod, nazwa = :nazwa, rodzaj = :rodzaj, opis = :opis, "
    "aktywna = :aktywna, zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, "
    "wersja = wersja + 1 WHERE id = :id AND wersja = :wersja";

constexpr const char* kZoneInsertHead =
    "INSERT INTO wms_strefa (id_firma, id_magazyn, kod, nazwa, rodzaj, opis, aktywna, utworzyl, "
    "data_utworzenia, zmienil, data_modyfikacji, wersja)";
// A new row takes its modification stamp from the creation parameters and starts at version 1,
// which the first update must then name.
constexpr const char* kZoneInsertValues =
    " VALUES (:id_firma, :id_magazyn, :kod, :nazwa, :rodzaj, :opis, :aktywna, :utworzyl, "
    ":data_utworzenia, :utworzyl, :data_utworzenia, 1)";

constexpr const char* kZoneChanged =
    "Strefę zmienił w międzyczasie inny użytkownik - otwórz ją ponownie.";

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

}  // namespace

// Columns are read by name, so the query must be built on kZoneSelect, including its
// liczba_lokalizacji alias.
TWmsZone TWmsRepository::ReadWmsZone(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsZone z;
  z.Id = row.Int("id");
  z.CompanyId = row.Int("id_firma");
  z.WarehouseId = row.Int("id_magazyn");
  z.Code = row.Text("kod");
  z.Name = row.Text("nazwa");
  z.Kind = WmsZoneKindFromDb(row.Int("rodzaj"));
  z.Description = row.Text("opis");
  z.Active = row.NonZero("aktywna");
  z.CreatedBy = row.Text("utworzyl");
  z.CreatedAt = row.Date("data_utworzenia");
  z.ModifiedBy = row.Text("zmienil");
  z.ModifiedAt = row.Date("data_modyfikacji");
  z.Version = row.Int("wersja");
  z.LocationCount = row.Int("liczba_lokalizacji");
  return z;
}

// The condition is joined into the SQL as text and may carry an ORDER BY after the filter; values
// go in through params.
std::vector<TWmsZone> TWmsRepository::ZoneQuery(const std::string& condition,
                                                std::initializer_list<TIntParam> params) {
  auto query = NewQuery(kZoneSelect + condition);
  for (const TIntParam& p : params) SetParam(*query, p.Name, Int(p.Value));
  std::vector<TWmsZone> list;
  for (query->Open(); !query->Eof(); query->Next()) AddWmsZone(list, ReadWmsZone(*query));
  return list;
}

std::vector<TWmsZone> TWmsRepository::GetZones(int companyId, int warehouseId,
                                               bool includeInactive) {
  std::string condition = "z.id_firma = :id_firma AND z.id_magazyn = :id_magazyn";
  if (!includeInactive) condition += " AND z.aktywna = 1";
  condition += " ORDER BY z.kod, z.id";
  return ZoneQuery(condition, {{"id_firma", companyId}, {"id_magazyn", warehouseId}});
}

// Clears the output first, so a miss leaves a default zone instead of the caller's old data. The
// lookup ignores the company, so SaveZone and DeleteZone compare it themselves.
bool TWmsRepository::FindZone(int id, TWmsZone& zone) {
  zone = TWmsZone();
  std::vector<TWmsZone> rows = ZoneQuery("z.id = :id", {{"id", id}});
  if (rows.empty()) return false;
  zone = rows.front();
  return true;
}

// Id 0 inserts, any other Id updates. The trimming changes the caller's zone even when the save
// then fails.
void TWmsRepository::SaveZone(TWmsZone& zone, const std::string& user) {
  zone.Code = Trim(zone.Code);
  zone.Name = Trim(zone.Name);
  zone.Description = Trim(zone.Description);
  const std::string message = ValidateWmsZone(zone);
  if (!message.empty()) throw EWmsError(message);
  const TDateTime now = ClockNow();
  // Kept apart from zone.Id, which stays 0 throughout an insert; StoreRow gets this variable and
  // the final FindZone looks the row up by it.
  int id = zone.Id;
  // The checks run in the save's transaction: nothing committed between
  // them and the write can make the write wrong.
  InTransaction([&] {
    CheckWarehouse(zone.CompanyId, zone.WarehouseId);
    if (zone.Id != 0) {
      TWmsZone stored;
      if (!FindZone(zone.Id, stored))
        throw EWmsError("Nie znaleziono strefy - mogła zostać usunięta.");
      // The update goes by id: a row of another company is not this one.
      if (stored.CompanyId != zone.CompanyId) throw EWmsConflictError(kZoneChanged);
      if (stored.WarehouseId != zone.WarehouseId)
        throw EWmsError("Strefy nie przenosi się do innego magazynu.");
    }
    // Inactive zones are included because the table's unique key on company, warehouse and code
    // covers them too. Skipping the zone's own Id lets it keep its code.
    for (const TWmsZone& other : GetZones(zone.CompanyId, zone.WarehouseId, true)) {
      if (other.Id != zone.Id && SameTextUser(other.Code, zone.Code))
        throw EWmsError(Format("Strefa o skrócie %s już jest w tym magazynie.", zone.Code));
    }
    const bool update = zone.Id != 0;
    auto query =
        NewQuery(update ? std::string(kZoneUpdate) : InsertSql(kZoneInsertHead, kZoneInsertValues));
    SetParam(*query, "id_firma", Int(zone.CompanyId));
    SetParam(*query, "id_magazyn", Int(zone.WarehouseId));
    SetTextParam(*query, "kod", zone.Code);
    SetTextParam(*query, "nazwa", zone.Name);
    SetParam(*query, "rodzaj", Int(WmsZoneKindToDb(zone.Kind)));
    SetTextParam(*query, "opis", zone.Description);
    SetParam(*query, "aktywna", Int(BoolToInt(zone.Active)));
    // Passes the version the caller read, not stored.Version, which would hide edits made since
    // that read.
    SetStampParams(*query, user, now, zone.Id, zone.Version);
    if (!StoreRow(*query, update, id)) throw EWmsConflictError(kZoneChanged);
  });
  // Rereading the row hands the caller its Id, new version, stamps and location count, so the same
  // object can be saved again.
  if (!FindZone(id, zone)) throw EWmsError("Nie znaleziono zapisanej strefy.");
}

void TWmsRepository::DeleteZone(int companyId, int warehouseId, int id) {
  InTransaction([&] {
    TWmsZone zone;
    // A zone that is already gone ends the call without an error, so repeating a delete is
    // harmless.
    if (!FindZone(id, zone)) return;
    // The delete goes by id: a zone of another company or warehouse is not
    // the caller's to delete.
    if (zone.CompanyId != companyId || zone.WarehouseId != warehouseId)
      throw EWmsConflictError(kZoneChanged);
    // Locations refer to zones by foreign key; checking the count first gives the user a message
    // with the zone's code and number of locations.
    if (zone.LocationCount > 0)
      throw EWmsError(Format(
          "Strefa %s ma lokalizacje (%d) - przenieś je do innej strefy albo oznacz strefę jako "
          "nieaktywną.",
          zone.Code, zone.LocationCount));
    ExecSql("DELETE FROM wms_strefa WHERE id = :id", {{"id", id}});
  });
}

}  // namespace trelvik
