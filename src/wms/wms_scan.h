// What a scanned code means: the scan result record, and the interface of
// the code resolver that the server installs into the WMS repository to read
// codes through the company's code schemes.
//
// The repository owns no resolver: it holds a shared reference to the one
// installed (TWmsRepository::SetCodeResolver) until it is removed. A
// resolver may hold a plain reference back to the repository, so whoever
// frees the repository removes the resolver first.
#pragma once

#include <string>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "stock/stock_document_model.h"

namespace trelvik {

// What a code is. Not stored.
enum class TWmsScanKind { wskUnknown, wskProduct, wskLocation, wskOperator };

// The outcome of identifying one scanned code.
struct TWmsScanResult {
  TWmsScanKind Kind = TWmsScanKind::wskUnknown;
  std::string Code;               // the scanned code, trimmed
  std::string SchemeName;         // the code scheme that read it
  int ProductId = 0;
  std::string UnitName;           // empty for the product's base unit
  Currency Factor = Currency(1);  // base units per scanned unit
  Currency Quantity;              // carried in the code, 0 when none
  std::string Batch;
  TDateTime Expiry;
  int LocationId = 0;
  std::string LocationCode;
  std::string OperatorCode;
  int CandidateCount = 0;         // distinct readings; 1 for a clear hit
  std::string Reason;             // why the code was not recognised

  // Every field zero or empty, Factor 1.
  void Clear() { *this = TWmsScanResult(); }
  bool IsProduct() const { return Kind == TWmsScanKind::wskProduct && ProductId != 0; }
  bool IsLocation() const { return Kind == TWmsScanKind::wskLocation && LocationId != 0; }
  // (Quantity when not 0, else `defaultQuantity`) times (Factor when above
  // 0, else 1), at four decimals with halves to even. Raises
  // ECurrencyOverflow when the product does not fit.
  Currency BaseQuantity(Currency defaultQuantity) const;
};

// The code-scheme resolution installed into the WMS repository.
class IWmsCodeResolver {
 public:
  virtual ~IWmsCodeResolver() = default;
  // The meaning of a code in a company and warehouse, for an optional
  // supplier (Id 0 = none).
  virtual TWmsScanResult Resolve(int companyId, int warehouseId, const std::string& code,
                                 const TStockParty& supplier) = 0;
  // Records a supplier's code for a product (and unit). The repository never
  // calls it.
  virtual void AssignCode(int companyId, const std::string& code, int productId,
                          const std::string& unitName, const TStockParty& supplier,
                          const std::string& user) = 0;
};

}  // namespace trelvik
