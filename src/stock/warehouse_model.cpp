/*
 * Builds, labels, finds and checks warehouse records in memory, without touching the database. The
 * main warehouse has no stored row, so id 0 stands for it throughout, and the lookups treat it
 * apart from the listed ones.
 */
#include "stock/warehouse_model.h"

#include "platform/text.h"

namespace trelvik {

TWarehouse NewWarehouse(int company_id) {
  TWarehouse warehouse;
  warehouse.CompanyId = company_id;
  warehouse.Active = true;
  return warehouse;
}

TWarehouse MainWarehouse(int company_id) {
  TWarehouse warehouse = NewWarehouse(company_id);
  warehouse.Name = kMainWarehouseName;
  return warehouse;
}

// The id test keeps a code typed into an unsaved record out of the caption until the record has an
// id.
std::string WarehouseCaption(const TWarehouse& warehouse) {
  if (warehouse.Id != 0 && !warehouse.Code.empty()) {
    return warehouse.Code + " - " + warehouse.Name;
  }
  return warehouse.Name;
}

void AddWarehouse(std::vector<TWarehouse>& list, const TWarehouse& warehouse) {
  list.push_back(warehouse);
}

int IndexOfWarehouse(const std::vector<TWarehouse>& list, int id) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

// Id 0 is answered before the search, because an unsaved warehouse in the list would also have id
// 0 and could lend its name.
std::string WarehouseNameIn(const std::vector<TWarehouse>& list, int id) {
  if (id == 0) return kMainWarehouseName;
  const int index = IndexOfWarehouse(list, id);
  return index < 0 ? std::string(kMainWarehouseName) : list[index].Name;
}

// Code and name are measured after trimming and in UTF-16 units, so "Ł" counts as one. The record
// itself is not changed: a caller that wants trimmed values stored has to trim them.
std::string ValidateWarehouse(const TWarehouse& warehouse) {
  const std::string code = Trim(warehouse.Code);
  const std::string name = Trim(warehouse.Name);
  if (code.empty()) return "Podaj skrót magazynu (np. SKLEP).";
  if (Utf16Length(code) > kMaxWarehouseCode)
    return Format("Skrót magazynu może mieć najwyżej %d znaków.", kMaxWarehouseCode);
  if (name.empty()) return "Podaj nazwę magazynu.";
  if (Utf16Length(name) > kMaxWarehouseName)
    return Format("Nazwa magazynu może mieć najwyżej %d znaków.", kMaxWarehouseName);
  // Only A to Z ignore case here: the capitals of the Polish letters are
  // other characters, so "MAGAZYN GŁÓWNY" is a name of its own.
  if (SameTextAscii(name, kMainWarehouseName))
    return "Nazwa „Magazyn główny” jest zarezerwowana dla magazynu głównego.";
  if (Utf16Length(Trim(warehouse.Description)) > kMaxWarehouseDescription)
    return Format("Opis magazynu może mieć najwyżej %d znaków.", kMaxWarehouseDescription);
  return "";
}

}  // namespace trelvik
