// The code schemes at work in the WMS repository: the look-up of the
// recogniser over the database (TWmsCodeDbLookup) and the resolver the
// server installs into the WMS repository (TWmsCodeResolver), after which
// every TWmsRepository::ResolveCode reads codes through the company's code
// schemes, supplier codes and the catalogue.
//
// Ownership: the WMS repository holds the installed resolver (shared
// pointer), the resolver owns its code repository, and the code repository
// borrows the WMS repository back. Whoever frees the WMS repository removes
// the resolver first (RemoveCodeResolver); the resolver and its code
// repository are then freed while the WMS repository still exists.
//
// State of a resolver: FSchemaReady starts false and turns true once, at the
// first Resolve that finds table wms_schemat_kodu; until then each Resolve
// asks again and answers with the WMS repository's DefaultResolveCode (a
// schema dropped later is not noticed). Calls come from the one thread that
// owns the connection; the flag takes no lock.
#pragma once

#include <memory>
#include <string>

#include "wms/wms_code_recognizer.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_repository.h"
#include "wms/wms_scan.h"

namespace trelvik {

// IWmsCodeLookup over the WMS repository, its product repository and the
// supplier codes, bound to one company, warehouse and supplier; lives for
// one recognition and borrows the code repository that made it.
class TWmsCodeDbLookup : public IWmsCodeLookup {
 public:
  TWmsCodeDbLookup(TWmsCodeRepository& codes, int companyId, int warehouseId,
                   const TStockParty& supplier);

  // Any location of the warehouse, blocked and inactive ones too.
  bool FindLocation(const std::string& code, int& locationId, std::string& locationCode) override;
  // Only an active product's code.
  bool FindProductByCode(const std::string& code, int& productId, std::string& unitName) override;
  // Only a valid GTIN stored as the product's own GTIN or as an alternative
  // unit's; a product found through its product code does not count.
  bool FindProductByGtin(const std::string& gtin, int& productId, std::string& unitName) override;
  // The catalogue's barcode look-up; the base unit comes back empty.
  bool FindProductByBarcode(const std::string& code, int& productId,
                            std::string& unitName) override;
  bool FindSupplierCode(const std::string& code, int& productId, std::string& unitName) override;
  // 0 for a missing product or a unit it lacks.
  Currency UnitFactor(int productId, const std::string& unitName) override;

 private:
  TWmsCodeRepository& FCodes;  // borrowed
  int FCompanyId;
  int FWarehouseId;
  TStockParty FSupplier;
};

class TWmsCodeResolver : public IWmsCodeResolver {
 public:
  // Raises EArgumentNilException "Repozytorium kodów WMS wymaga repozytorium
  // WMS." for a null repository.
  explicit TWmsCodeResolver(TWmsRepository* wms);

  // The recognised scan once the code tables exist (the rest of the
  // recognition is dropped), else the WMS repository's default resolution,
  // in which the supplier plays no part. Database errors pass.
  TWmsScanResult Resolve(int companyId, int warehouseId, const std::string& code,
                         const TStockParty& supplier) override;
  // TWmsCodeRepository::AssignCode with the same arguments.
  void AssignCode(int companyId, const std::string& code, int productId,
                  const std::string& unitName, const TStockParty& supplier,
                  const std::string& user) override;

  TWmsCodeRepository& Codes() { return *FCodes; }
  bool SchemaReady() const { return FSchemaReady; }

  // Creates a resolver on `wms`, installs it (the one installed before is
  // released) and returns it; the WMS repository is then its only
  // long-lived owner.
  static std::shared_ptr<IWmsCodeResolver> Install(TWmsRepository* wms);

 private:
  std::unique_ptr<TWmsCodeRepository> FCodes;
  bool FSchemaReady = false;
};

}  // namespace trelvik
