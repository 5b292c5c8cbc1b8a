// An IWmsCodeLookup held in memory, so the recogniser's ranking is tested
// apart from the database. Locations, product codes and supplier codes are
// found by exact text; GTINs answer only valid GTINs, as the database
// look-up does.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "wms/wms_code_recognizer.h"
#include "wms/wms_gs1.h"

namespace trelvik::testing {

class TMemoryCodeLookup : public IWmsCodeLookup {
 public:
  struct TProductRef {
    int Id = 0;
    std::string Unit;
  };

  std::map<std::string, std::pair<int, std::string>> Locations;  // code -> id, stored code
  std::map<std::string, int> ProductCodes;                      // active products
  std::map<std::string, TProductRef> Gtins;                     // own or unit GTIN
  std::map<std::string, TProductRef> SupplierCodes;
  std::map<std::pair<int, std::string>, Currency> Factors;      // (product, unit)

  bool FindLocation(const std::string& code, int& id, std::string& stored) override {
    id = 0;
    stored.clear();
    auto it = Locations.find(code);
    if (it == Locations.end()) return false;
    id = it->second.first;
    stored = it->second.second;
    return true;
  }
  bool FindProductByCode(const std::string& code, int& id, std::string& unit) override {
    unit.clear();
    auto it = ProductCodes.find(code);
    id = it == ProductCodes.end() ? 0 : it->second;
    return id != 0;
  }
  bool FindProductByGtin(const std::string& gtin, int& id, std::string& unit) override {
    return IsValidGtin(gtin) && Find(Gtins, gtin, id, unit);
  }
  bool FindProductByBarcode(const std::string& code, int& id, std::string& unit) override {
    return Find(Gtins, code, id, unit) || FindProductByCode(code, id, unit);
  }
  bool FindSupplierCode(const std::string& code, int& id, std::string& unit) override {
    return Find(SupplierCodes, code, id, unit);
  }
  Currency UnitFactor(int productId, const std::string& unit) override {
    if (unit.empty()) return Currency(1);
    auto it = Factors.find({productId, unit});
    return it == Factors.end() ? Currency() : it->second;
  }

 private:
  static bool Find(const std::map<std::string, TProductRef>& map, const std::string& key, int& id,
                   std::string& unit) {
    auto it = map.find(key);
    id = it == map.end() ? 0 : it->second.Id;
    unit = it == map.end() ? std::string() : it->second.Unit;
    return id != 0;
  }
};

}  // namespace trelvik::testing
