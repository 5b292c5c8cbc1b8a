// The warehouses of a company: the record of a row of table magazyn, the main
// warehouse that every company has without a row (id 0, "Magazyn główny"),
// captions, list helpers and the validation of a warehouse with Polish
// messages. Plain records and pure functions; the reading and writing is in
// stock/product_repository.h.
#pragma once

#include <string>
#include <vector>

#include "platform/datetime.h"

namespace trelvik {

// The name of the main warehouse; no other warehouse may carry it.
inline constexpr const char* kMainWarehouseName = "Magazyn główny";

inline constexpr int kMaxWarehouseCode = 20;
inline constexpr int kMaxWarehouseName = 100;
inline constexpr int kMaxWarehouseDescription = 500;

// A warehouse of a company. Id 0 is the main warehouse (or a warehouse not
// saved yet); the main warehouse has no row and is 0 or NULL wherever other
// tables refer to it.
struct TWarehouse {
  int Id = 0;
  int CompanyId = 0;
  std::string Code;  // unique within the company, case ignored
  std::string Name;
  std::string Description;
  bool Active = false;  // inactive warehouses keep their documents
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
};

// An empty, active warehouse of the company.
TWarehouse NewWarehouse(int company_id);
// The main warehouse of the company: id 0, no code, "Magazyn główny".
TWarehouse MainWarehouse(int company_id);
// "CODE - Name" for a stored warehouse with a code; otherwise the name alone.
std::string WarehouseCaption(const TWarehouse& warehouse);

void AddWarehouse(std::vector<TWarehouse>& list, const TWarehouse& warehouse);
// Index of the warehouse with that id, -1 when absent.
int IndexOfWarehouse(const std::vector<TWarehouse>& list, int id);
// The name of the listed warehouse with that id; "Magazyn główny" for the id
// 0 and for an id that is not listed.
std::string WarehouseNameIn(const std::vector<TWarehouse>& list, int id);

// The message of the first broken rule (code required and at most 20
// characters, name required, at most 100 characters and not the main
// warehouse's, description at most 500 characters); empty when valid.
std::string ValidateWarehouse(const TWarehouse& warehouse);

}  // namespace trelvik
