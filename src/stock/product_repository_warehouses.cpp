// Warehouses of the product repository: rows of table magazyn. The main
// warehouse (id 0) has no row; every operation here leaves it alone.

#include "platform/polish_text.h"
#include "platform/text.h"
#include "stock/product_repository.h"

namespace trelvik {

namespace {

const char kWarehouseColumns[] =
    "SELECT id, id_firma, kod, nazwa, opis, aktywny, utworzyl, data_utworzenia, zmienil, "
    "data_modyfikacji, wersja FROM magazyn ";

// Codes of warehouses compare as the user sees them: without regard to case,
// Polish letters included. The stored codes of the company are compared here
// rather than with UPPER() in SQL, because SQLite's UPPER maps only A to Z
// and would let "ŁÓDŹ" stand beside "łódź".
bool SameWarehouseCode(const std::string& a, const std::string& b) {
  return PolishUpperCase(a) == PolishUpperCase(b);
}

// The answer to a write by id whose row is not the caller's as read: a stale
// version, or a warehouse of another company.
EProductConflictError WarehouseChanged(const std::string& code) {
  return EProductConflictError(
      Format("Magazyn %s zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz je "
             "ponownie.",
             code));
}

}  // namespace

TWarehouse TProductRepository::WarehouseRow(TUniQuery& query) {
  TStockRowReader row(query);
  TWarehouse w;
  w.Id = row.Int("id");
  w.CompanyId = row.Int("id_firma");
  w.Code = row.Text("kod");
  w.Name = row.Text("nazwa");
  w.Description = row.Text("opis");
  w.Active = row.NonZero("aktywny");
  w.CreatedBy = row.Text("utworzyl");
  w.CreatedAt = row.Date("data_utworzenia");
  w.ModifiedBy = row.Text("zmienil");
  w.ModifiedAt = row.Date("data_modyfikacji");
  w.Version = row.Int("wersja");
  return w;
}

bool TProductRepository::UsesWarehouses(int companyId) {
  return ScalarInt("SELECT COUNT(*) FROM magazyn WHERE id_firma = :id_firma",
                   {{"id_firma", companyId}}) > 0;
}

std::vector<TWarehouse> TProductRepository::GetWarehouses(int companyId, bool includeInactive) {
  std::string sql = std::string(kWarehouseColumns) + "WHERE id_firma = :id_firma";
  if (!includeInactive) sql += " AND aktywny = 1";
  sql += " ORDER BY kod, id";
  auto query = NewQuery(sql);
  SetParam(*query, "id_firma", companyId);
  std::vector<TWarehouse> list;
  for (query->Open(); !query->Eof(); query->Next()) list.push_back(WarehouseRow(*query));
  return list;
}

bool TProductRepository::FindWarehouse(int id, TWarehouse& warehouse) {
  warehouse = TWarehouse();
  if (id == 0) return false;
  auto query = NewQuery(std::string(kWarehouseColumns) + "WHERE id = :id");
  SetParam(*query, "id", id);
  query->Open();
  if (query->Eof()) return false;
  warehouse = WarehouseRow(*query);
  return true;
}

void TProductRepository::SaveWarehouse(TWarehouse& warehouse, const std::string& user) {
  TWarehouse w = warehouse;
  w.Code = CollapseSpaces(w.Code);
  w.Name = CollapseSpaces(w.Name);
  w.Description = CollapseSpaces(w.Description);
  const std::string message = ValidateWarehouse(w);
  if (!message.empty()) throw EProductError(message);

  const TDateTime stamp = ClockNow();
  // The code's uniqueness is checked in the save's transaction.
  InTransaction([&] {
    auto others =
        NewQuery("SELECT id, kod FROM magazyn WHERE id_firma = :id_firma AND id <> :id");
    SetParam(*others, "id_firma", w.CompanyId);
    SetParam(*others, "id", w.Id);
    for (others->Open(); !others->Eof(); others->Next()) {
      if (SameWarehouseCode(ReadText(*others, "kod"), w.Code)) {
        throw EProductError(
            Format("Skrót magazynu „%s” jest już używany w tej firmie.", w.Code));
      }
    }
    others->Close();

    std::unique_ptr<TUniQuery> query;
    if (w.Id == 0) {
      query = NewQuery(InsertSql(
          "INSERT INTO magazyn (id_firma, kod, nazwa, opis, aktywny, utworzyl, "
          "data_utworzenia, zmienil, data_modyfikacji, wersja)",
          " VALUES (:id_firma, :kod, :nazwa, :opis, :aktywny, :utworzyl, :data_utworzenia, "
          ":zmienil, :data_modyfikacji, 0)"));
    } else {
      query = NewQuery(
          "UPDATE magazyn SET kod = :kod, nazwa = :nazwa, opis = :opis, aktywny = :aktywny, "
          "zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 "
          "WHERE id = :id AND wersja = :wersja AND id_firma = :id_firma");
    }
    SetIdParam(*query, "id_firma", w.CompanyId);
    SetTextParam(*query, "kod", w.Code);
    SetTextParam(*query, "nazwa", w.Name);
    SetTextParam(*query, "opis", w.Description);
    SetParam(*query, "aktywny", BoolToInt(w.Active));
    SetStampParams(*query, user, stamp, w.Id, w.Version);
    // The update matches the company too: a warehouse of another company is
    // the conflict of a stale version.
    if (!StoreRow(*query, w.Id != 0, w.Id)) throw WarehouseChanged(w.Code);
  });
  if (!FindWarehouse(w.Id, warehouse)) throw EProductError("Nie znaleziono zapisanego magazynu.");
}

void TProductRepository::DeleteWarehouse(int companyId, int id) {
  // The usage check and the delete are one transaction's: a document written
  // by another program in between cannot be left without its warehouse.
  InTransaction([&] {
    TWarehouse warehouse;
    if (!FindWarehouse(id, warehouse)) return;
    // The delete goes by id: a warehouse of another company is not the
    // caller's to delete.
    if (warehouse.CompanyId != companyId) throw WarehouseChanged(warehouse.Code);
    const int uses =
        ScalarInt("SELECT COUNT(*) FROM magazyn_pozycja WHERE id_magazyn = :id", {{"id", id}}) +
        ScalarInt(
            "SELECT COUNT(*) FROM magazyn_dokument WHERE id_magazyn = :id OR "
            "id_magazyn_docelowy = :id",
            {{"id", id}}) +
        ScalarInt("SELECT COUNT(*) FROM inwentaryzacja WHERE id_magazyn = :id", {{"id", id}});
    if (uses > 0) {
      throw EProductError(
          Format("Magazyn %s ma dokumenty magazynowe albo inwentaryzacje - zamiast usuwać, "
                 "oznacz go jako nieaktywny.",
                 WarehouseCaption(warehouse)));
    }
    ExecSql("DELETE FROM magazyn WHERE id = :id", {{"id", id}});
  });
}

std::string TProductRepository::StoredWarehouseName(int id) {
  TWarehouse warehouse;
  return FindWarehouse(id, warehouse) ? warehouse.Name : std::string();
}

void TProductRepository::RequireWarehouse(int companyId, int warehouseId, bool requireActive) {
  if (warehouseId == 0) return;
  TWarehouse warehouse;
  if (!FindWarehouse(warehouseId, warehouse) || warehouse.CompanyId != companyId)
    throw EProductError("Nie znaleziono magazynu - mógł zostać usunięty.");
  if (requireActive && !warehouse.Active) {
    throw EProductError(
        Format("Magazyn %s jest nieaktywny - wybierz inny magazyn.", WarehouseCaption(warehouse)));
  }
}

}  // namespace trelvik
