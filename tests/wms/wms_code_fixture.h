// The WMS fixture with module "WmsKody" migrated, a code repository on its
// WMS repository, and builders of the catalogue rows codes refer to.
#pragma once

#include <memory>
#include <string>

#include "wms/wms_code_repository.h"
#include "wms_fixture.h"

namespace trelvik::testing {

class WmsCodeDb : public WmsDb {
 protected:
  void SetUp() override;

  TWmsCodeRepository& Codes() { return *codes_; }

  // A goods product of company 1 with its own GTIN.
  int AddGtinProduct(const std::string& code, const std::string& gtin);
  // An alternative unit of a product.
  void AddUnit(int productId, const std::string& unit, const std::string& factor,
               const std::string& gtin = "");

  // A scheme of company 1 for every warehouse, active, saved.
  TWmsCodeScheme SaveScheme(const std::string& name,
                            TWmsCodeSchemeKind kind = TWmsCodeSchemeKind::wcsInternal,
                            const std::string& prefix = "");
  // A supplier code of company 1, saved.
  TWmsSupplierCode SaveSupplierCode(const std::string& code, int productId,
                                    const TStockParty& supplier = {},
                                    const std::string& unit = "");

  std::unique_ptr<TWmsCodeRepository> codes_;
};

}  // namespace trelvik::testing
