// Fixed product places: listing and finding them with the quantity lying in
// the fixed location, saving and deleting.

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/product_model.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

// Keeps at most one fixed location per product and warehouse, and reports with it the quantity now
// lying in that location. Reads go through PlaceQuery, which runs the shared SELECT with the
// caller's condition and then adds the quantities. Saving validates the place, checks it against
// stored data, writes it inside one transaction and finally reads it back into the caller's
// object. The version read with a place must come back with it on saving, since an update matches
// only that version. Deleting first confirms that the row belongs to the given company and
// warehouse.
constexpr const char* kPlaceSelect =
    "SELECT p.id, p.id_firma, p.id_towar, p.id_magazyn, p.id_wms_lokalizacja, p.stan_min, "
    "p.stan_max, p.utworzyl, p.data_utworzenia, p.zmienil, p.data_modyfikacji, p.wersja, "
    "t.kod AS towar_kod, t.nazwa AS towar_nazwa, t.jednostka, l.kod AS lokalizacja_kod "
    "FROM wms_towar p INNER JOIN towar t ON t.id = p.id_towar "
    "LEFT JOIN wms_lokalizacja l ON l.id = p.id_wms_lokalizacja WHERE ";

// A place read at version 3 updates only a row still at 3 and leaves it at 4, so a second save
// from the same reading matches no row. Company, product and warehouse are not in the SET list: an
// existing place cannot be moved to another product or warehouse.
constexpr const char* kPlaceUpdate =
    "UPDATE wms_towar SET id_wms_lokalizacja = :id_wms_lokalizacja, stan_min = :stan_min, "
    "stan_max = :stan_max, zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, "
    "wersja = wersja + 1 WHERE id = :id AND wersja = :wersja";

constexpr const char* kPlaceInsertHead =
    "INSERT INTO wms_towar (id_firma, id_towar, id_magazyn, id_wms_lokalizacja, stan_min, "
    "stan_max, utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja)";
// The creation user and time are bound to the modification columns too, and the version starts at
// 1.
constexpr const char* kPlaceInsertValues =
    " VALUES (:id_firma, :id_towar, :id_magazyn, :id_wms_lokalizacja, :stan_min, :stan_max, "
    ":utworzyl, :data_utworzenia, :utworzyl, :data_utworzenia, 1)";

constexpr const char* kChangedMessage =
    "Lokalizację stałą towaru zmienił w międzyczasie inny użytkownik - otwórz ją ponownie.";

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

}  // namespace

// Reads columns by name, so the query must supply the aliases of kPlaceSelect. LocationQuantity is
// not among them; PlaceQuery fills it.
TWmsProductPlace TWmsRepository::ReadWmsProductPlace(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsProductPlace p;
  p.Id = row.Int("id");
  p.CompanyId = row.Int("id_firma");
  p.ProductId = row.Int("id_towar");
  p.WarehouseId = row.Int("id_magazyn");
  p.LocationId = row.Int("id_wms_lokalizacja");
  p.MinQuantity = row.Money("stan_min");
  p.MaxQuantity = row.Money("stan_max");
  p.CreatedBy = row.Text("utworzyl");
  p.CreatedAt = row.Date("data_utworzenia");
  p.ModifiedBy = row.Text("zmienil");
  p.ModifiedAt = row.Date("data_modyfikacji");
  p.Version = row.Int("wersja");
  p.ProductCode = row.Text("towar_kod");
  p.ProductName = row.Text("towar_nazwa");
  p.UnitName = row.Text("jednostka");
  p.LocationCode = row.Text("lokalizacja_kod");
  return p;
}

// The condition follows directly after WHERE, so it cannot be empty; it may end with an ORDER BY.
std::vector<TWmsProductPlace> TWmsRepository::PlaceQuery(const std::string& condition,
                                                         std::initializer_list<TIntParam> params) {
  // This block ends the life of the SELECT before LocationQuantity runs a query of its own for
  // each place.
  std::vector<TWmsProductPlace> list;
  {
    auto query = NewQuery(kPlaceSelect + condition);
    for (const TIntParam& p : params) SetParam(*query, p.Name, Int(p.Value));
    for (query->Open(); !query->Eof(); query->Next())
      AddWmsProductPlace(list, ReadWmsProductPlace(*query));
  }
  for (TWmsProductPlace& place : list) {
    // Location 0 means none is assigned, so there is nothing to sum. The false argument turns
    // batch matching off: batches of 3 and 5 in the location give 8, and the empty batch and
    // expiry are ignored.
    if (place.LocationId != 0)
      place.LocationQuantity =
          LocationQuantity(place.LocationId, place.ProductId, false, std::string(), TDateTime());
  }
  return list;
}

std::vector<TWmsProductPlace> TWmsRepository::GetProductPlaces(int companyId, int warehouseId,
                                                               int productId) {
  std::string condition = "p.id_firma = :id_firma AND p.id_magazyn = :id_magazyn";
  // Product 0 lists the places of all products. The id_towar parameter is passed even then, so
  // SetParam has to accept a name the SQL does not contain.
  if (productId != 0) condition += " AND p.id_towar = :id_towar";
  condition += " ORDER BY t.nazwa, p.id";
  return PlaceQuery(condition,
                    {{"id_firma", companyId}, {"id_magazyn", warehouseId}, {"id_towar", productId}});
}

bool TWmsRepository::FindProductPlace(int productId, int warehouseId, TWmsProductPlace& place) {
  // Cleared first, so a caller that gets false holds a default place and not values from an
  // earlier search.
  place = TWmsProductPlace();
  std::vector<TWmsProductPlace> rows =
      PlaceQuery("p.id_towar = :id_towar AND p.id_magazyn = :id_magazyn",
                 {{"id_towar", productId}, {"id_magazyn", warehouseId}});
  if (rows.empty()) return false;
  place = rows.front();
  return true;
}

void TWmsRepository::SaveProductPlace(TWmsProductPlace& place, const std::string& user) {
  // Checks that need no database come first, so a place they reject never starts a transaction.
  const std::string message = ValidateWmsProductPlace(place);
  if (!message.empty()) throw EWmsError(message);
  const TDateTime now = ClockNow();
  // The checks run in the save's transaction: nothing committed between
  // them and the write can make the write wrong.
  InTransaction([&] {
    CheckWarehouse(place.CompanyId, place.WarehouseId);
    TProduct product;
    // A product of another company is reported just like a missing one.
    if (!FProducts->FindProduct(place.ProductId, product) || product.CompanyId != place.CompanyId)
      throw EWmsError("Nie znaleziono towaru - mógł zostać usunięty.");
    if (product.Kind != TProductKind::pkGoods)
      throw EWmsError("Lokalizację stałą ma tylko towar (nie usługa ani zestaw).");
    if (place.LocationId != 0)
      RequireWarehouseLocation(place.LocationId, place.CompanyId, place.WarehouseId);
    TWmsProductPlace other;
    const bool hasPlace = FindProductPlace(place.ProductId, place.WarehouseId, other);
    // A new place has Id 0, so any stored place of the product here counts as another one. When
    // editing place 7, finding 7 is fine, while finding 9 stops the save.
    if (hasPlace && other.Id != place.Id)
      throw EWmsError(Format("Towar %s ma już lokalizację stałą w tym magazynie (%s).",
                             product.Code, other.LocationCode));
    // The update goes by id alone: an id that is not this product's place in
    // this warehouse (deleted, or another product's) must not overwrite it.
    if (place.Id != 0 && !hasPlace) throw EWmsConflictError(kChangedMessage);

    const bool update = place.Id != 0;
    auto query = NewQuery(update ? std::string(kPlaceUpdate)
                                 : InsertSql(kPlaceInsertHead, kPlaceInsertValues));
    // Both statements share this binding; company, product and warehouse are used by the insert
    // alone.
    SetParam(*query, "id_firma", Int(place.CompanyId));
    SetParam(*query, "id_towar", Int(place.ProductId));
    SetParam(*query, "id_magazyn", Int(place.WarehouseId));
    SetIdParam(*query, "id_wms_lokalizacja", place.LocationId);
    SetCurrencyParam(*query, "stan_min", place.MinQuantity);
    SetCurrencyParam(*query, "stan_max", place.MaxQuantity);
    SetStampParams(*query, user, now, place.Id, place.Version);
    int id = place.Id;
    // Reached with a false result when the update matches no row, for instance because the version
    // has moved on since the caller read it.
    if (!StoreRow(*query, update, id)) throw EWmsConflictError(kChangedMessage);
  });
  const int productId = place.ProductId, warehouseId = place.WarehouseId;
  // Gives the caller the stored id, version, stamps and joined names, so the same object can be
  // saved again.
  if (!FindProductPlace(productId, warehouseId, place))
    throw EWmsError("Nie znaleziono zapisanej lokalizacji stałej towaru.");
}

void TWmsRepository::DeleteProductPlace(int companyId, int warehouseId, int id) {
  // The owner read and the delete are one transaction's.
  InTransaction([&] {
    auto query = NewQuery("SELECT id_firma, id_magazyn FROM wms_towar WHERE id = :id");
    SetParam(*query, "id", Int(id));
    query->Open();
    // A place already gone is no error; the return leaves only the lambda.
    if (query->Eof()) return;
    // The delete goes by id: a place of another company or warehouse is not
    // the caller's to delete.
    if (query->Field(0).AsInteger() != companyId || query->Field(1).AsInteger() != warehouseId)
      throw EWmsConflictError(kChangedMessage);
    query->Close();
    ExecSql("DELETE FROM wms_towar WHERE id = :id", {{"id", id}});
  });
}

}  // namespace trelvik
