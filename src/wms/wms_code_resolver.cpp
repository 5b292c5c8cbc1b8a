// Recognition over the database and the resolver installed into the WMS
// repository.

#include "wms/wms_code_resolver.h"

#include "platform/text.h"
#include "stock/product_model.h"
#include "stock/stock_helpers.h"
#include "wms/wms_gs1.h"

namespace trelvik {

// The supplier is copied into the lookup while the code repository is only referenced, so a
// temporary party, as the supplierId overload of Recognize passes, may end before the lookup does,
// but the repository may not.
TWmsCodeDbLookup::TWmsCodeDbLookup(TWmsCodeRepository& codes, int companyId, int warehouseId,
                                   const TStockParty& supplier)
    : FCodes(codes), FCompanyId(companyId), FWarehouseId(warehouseId), FSupplier(supplier) {}

// Both outputs are cleared before the search, as in the other finders here, so a miss leaves no
// values from an earlier probe behind.
bool TWmsCodeDbLookup::FindLocation(const std::string& code, int& locationId,
                                    std::string& locationCode) {
  locationId = 0;
  locationCode.clear();
  TWmsLocation location;
  if (!FCodes.Wms().FindLocationByCode(FCompanyId, FWarehouseId, code, location)) return false;
  locationId = location.Id;
  locationCode = location.Code;
  return true;
}

// The unit name stays empty on a hit, because a product code names no unit; UnitFactor then counts
// an empty unit as the base unit with factor 1. An inactive product is a miss and leaves productId
// at 0.
bool TWmsCodeDbLookup::FindProductByCode(const std::string& code, int& productId,
                                         std::string& unitName) {
  productId = 0;
  unitName.clear();
  TProduct product;
  if (!FCodes.Wms().Products().FindByCode(FCompanyId, code, product) || !product.Active)
    return false;
  productId = product.Id;
  return true;
}

bool TWmsCodeDbLookup::FindProductByGtin(const std::string& gtin, int& productId,
                                         std::string& unitName) {
  productId = 0;
  unitName.clear();
  if (!IsValidGtin(gtin)) return false;
  TProduct product;
  std::string foundUnit;
  if (!FCodes.Wms().Products().FindByBarcode(FCompanyId, gtin, product, foundUnit)) return false;
  // A hit counts when it came through a unit other than the base unit, or when the product's own
  // GTIN is this very text. With base unit "szt", a hit on "karton" is accepted at once, while a
  // hit on "szt" or on no unit must still pass the GTIN comparison below. That comparison is
  // textual, so leading zeros matter, and ProductByGtin asks once for each variant.
  const bool unitMatch = !foundUnit.empty() && !SameTextUser(foundUnit, product.UnitName);
  if (!unitMatch && Trim(product.Gtin) != Trim(gtin)) return false;
  productId = product.Id;
  if (unitMatch) unitName = foundUnit;
  return true;
}

bool TWmsCodeDbLookup::FindProductByBarcode(const std::string& code, int& productId,
                                            std::string& unitName) {
  productId = 0;
  unitName.clear();
  std::string foundUnit, baseUnit;
  // Only the id and the units: the caller loads the product it needs.
  const int id = FCodes.Wms().Products().FindIdByBarcode(FCompanyId, code, foundUnit, baseUnit);
  if (id == 0) return false;
  productId = id;
  // The base unit is reported as an empty name, the form in which supplier codes store it too, so
  // callers have one way to recognise it.
  if (!SameTextUser(foundUnit, baseUnit)) unitName = foundUnit;
  return true;
}

bool TWmsCodeDbLookup::FindSupplierCode(const std::string& code, int& productId,
                                        std::string& unitName) {
  productId = 0;
  unitName.clear();
  TWmsSupplierCode row;
  // The repository decides between the supplier's own code and the company's code. An empty unit
  // in the row stands for the base unit, since SaveSupplierCode clears a unit equal to it.
  if (!FCodes.FindSupplierCode(FCompanyId, code, FSupplier, row)) return false;
  productId = row.ProductId;
  unitName = row.UnitName;
  return true;
}

Currency TWmsCodeDbLookup::UnitFactor(int productId, const std::string& unitName) {
  TProduct product;
  // The product is looked up before the empty unit is answered, so a missing product gives 0 even
  // when no unit is named.
  if (!FCodes.Wms().Products().FindProduct(productId, product)) return Currency();
  if (unitName.empty()) return Currency(1);
  return ProductUnitFactor(product, unitName);
}

std::unique_ptr<IWmsCodeLookup> TWmsCodeRepository::CreateLookup(int companyId, int warehouseId,
                                                                 const TStockParty& supplier) {
  return std::make_unique<TWmsCodeDbLookup>(*this, companyId, warehouseId, supplier);
}

TWmsCodeRecognition TWmsCodeRepository::Recognize(int companyId, int warehouseId,
                                                  const std::string& code,
                                                  const TStockParty& supplier) {
  const std::vector<TWmsCodeScheme> schemes = SchemesFor(companyId, warehouseId, supplier);
  // The recogniser gets a plain pointer and the lookup is freed on return, so nothing in the
  // result may refer to it.
  const std::unique_ptr<IWmsCodeLookup> lookup = CreateLookup(companyId, warehouseId, supplier);
  return TWmsCodeRecognizer::Recognize(code, schemes, lookup.get());
}

TWmsCodeRecognition TWmsCodeRepository::Recognize(int companyId, int warehouseId,
                                                  const std::string& code, int supplierId) {
  // Both texts of the party are left empty, so the look-ups have only the id to tell the supplier
  // by.
  return Recognize(companyId, warehouseId, code, TStockParty::Make(supplierId, "", ""));
}

TWmsCodeResolver::TWmsCodeResolver(TWmsRepository* wms)
    : FCodes(std::make_unique<TWmsCodeRepository>(wms)) {}

TWmsScanResult TWmsCodeResolver::Resolve(int companyId, int warehouseId, const std::string& code,
                                         const TStockParty& supplier) {
  if (!FSchemaReady) FSchemaReady = FCodes->SchemaExists();
  // Recognize reads the code tables, which would fail in the database before the migration has
  // created them.
  if (!FSchemaReady) return FCodes->Wms().DefaultResolveCode(companyId, warehouseId, code);
  return FCodes->Recognize(companyId, warehouseId, code, supplier).Scan;
}

void TWmsCodeResolver::AssignCode(int companyId, const std::string& code, int productId,
                                  const std::string& unitName, const TStockParty& supplier,
                                  const std::string& user) {
  // Unlike Resolve, this has no fall-back: the supplier code table must exist by the time it is
  // called.
  FCodes->AssignCode(companyId, code, productId, unitName, supplier, user);
}

std::shared_ptr<IWmsCodeResolver> TWmsCodeResolver::Install(TWmsRepository* wms) {
  auto resolver = std::make_shared<TWmsCodeResolver>(wms);
  // The repository and the caller now share the resolver. A caller that keeps the returned pointer
  // also keeps the resolver's borrowed link to `wms`, so it must let go before the repository is
  // freed.
  wms->InstallCodeResolver(resolver);
  return resolver;
}

}  // namespace trelvik
