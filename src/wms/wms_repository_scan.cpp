// What a scanned code means when no code schemes are installed: a location
// of the warehouse (address or barcode) before a product of the company
// (product GTIN, unit GTIN, product code).

#include "platform/text.h"
#include "stock/product_model.h"
#include "stock/stock_helpers.h"
#include "wms/wms_repository.h"

namespace trelvik {

// Turns a scanned code into a location or a product, or into a reason why it is neither. Both
// overloads of ResolveCode lead to the installed resolver if there is one, otherwise to
// DefaultResolveCode, which stops at its first match.
TWmsScanResult TWmsRepository::ResolveCode(int companyId, int warehouseId,
                                           const std::string& code) {
  return ResolveCode(companyId, warehouseId, code, TStockParty());
}

// The supplier matters only to an installed resolver; the default lookup does not receive it.
TWmsScanResult TWmsRepository::ResolveCode(int companyId, int warehouseId,
                                           const std::string& code,
                                           const TStockParty& supplier) {
  if (FCodeResolver) return FCodeResolver->Resolve(companyId, warehouseId, code, supplier);
  return DefaultResolveCode(companyId, warehouseId, code);
}

TWmsScanResult TWmsRepository::DefaultResolveCode(int companyId, int warehouseId,
                                                  const std::string& code) {
  TWmsScanResult result;
  result.Code = Trim(code);
  if (result.Code.empty()) {
    result.Reason = "Pusty kod.";
    return result;
  }
  TWmsLocation location;
  // Locations are tried first, so a code that fits both a location and a product means the
  // location.
  if (FindLocationByCode(companyId, warehouseId, result.Code, location)) {
    result.Kind = TWmsScanKind::wskLocation;
    result.LocationId = location.Id;
    result.LocationCode = location.Code;
    result.CandidateCount = 1;
    return result;
  }
  TProduct product;
  std::string unitName;
  if (FProducts->FindByBarcode(companyId, result.Code, product, unitName)) {
    result.Kind = TWmsScanKind::wskProduct;
    result.ProductId = product.Id;
    // A blank unit stands for the product's own unit, with factor 1; another unit keeps its name
    // and takes its factor from the product.
    result.UnitName = SameTextUser(unitName, product.UnitName) ? std::string() : unitName;
    result.Factor = result.UnitName.empty() ? Currency(1)
                                            : ProductUnitFactor(product, result.UnitName);
    result.CandidateCount = 1;
    return result;
  }
  // Kind keeps its initial value here, and the reason quotes the trimmed code.
  result.Reason = Format(
      "Nieznany kod %s - to nie jest lokalizacja magazynu ani GTIN lub kod towaru.", result.Code);
  return result;
}

}  // namespace trelvik
