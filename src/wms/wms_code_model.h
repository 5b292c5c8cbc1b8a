// How a company's scanned codes are to be read: code schemes (a GTIN, a GS1
// element string, an EAN-13 weight code, a prefixed internal product code, a
// code pattern, a prefixed location code, a prefixed operator card), supplier
// codes (a supplier's own code for one product and unit) and label schemes
// (what a printed label carries and in which symbology).
//
// This module holds the records, their enumerations with stored codes and
// display texts, the new-record defaults, the test of which schemes apply to
// a warehouse and a supplier, and the validators the code repository runs
// before it saves. Everything is pure; only WmsDeleteAt raises.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/text.h"
#include "stock/stock_document_model.h"

namespace trelvik {

// Stored in wms_schemat_kodu.rodzaj as position + 1 (1 to 7).
enum class TWmsCodeSchemeKind : uint8_t {
  wcsGtin,      // the whole code as a GTIN of a product or an alternative unit
  wcsGs1,       // a GS1 element string; uses ExpiryAi
  wcsWeight,    // an EAN-13 weight code; uses Pattern and Decimals
  wcsInternal,  // a product code after an optional Prefix
  wcsPattern,   // a code described by a code pattern in Pattern
  wcsLocation,  // a location code after Prefix (an empty prefix never matches)
  wcsOperator,  // an operator card after Prefix (required)
};

// One row of wms_schemat_kodu.
struct TWmsCodeScheme {
  int Id = 0;
  int CompanyId = 0;
  int WarehouseId = 0;  // -1 = every warehouse (stored NULL); 0 = the main warehouse
  TStockParty Supplier;  // empty (IsPartySet false) = every supplier and no supplier
  std::string Name;      // at most 100 characters; becomes the scan's SchemeName
  TWmsCodeSchemeKind Kind = TWmsCodeSchemeKind::wcsGtin;
  int Position = 0;  // 1-based place in the company's order (kolejnosc)
  bool Active = false;
  std::string Prefix;       // at most 20 characters
  std::string Pattern;      // at most 200: the weight pattern or the code pattern
  std::string ExpiryAi;     // GS1 only: "17" or "15"
  int Decimals = 0;         // weight codes only: 0 to 4
  std::string Description;  // at most 500 characters
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
};

// One row of wms_kod_dostawcy with the product's data joined. Written
// without a version check.
struct TWmsSupplierCode {
  int Id = 0;
  int CompanyId = 0;
  int ProductId = 0;
  TStockParty Supplier;  // empty = a company-wide code any supplier's goods may carry
  std::string Code;      // at most 50 characters
  std::string UnitName;  // at most 20; empty = the product's base unit
  std::string CreatedBy;
  TDateTime CreatedAt;
  // Read only: the product's code, name and base unit.
  std::string ProductCode;
  std::string ProductName;
  std::string BaseUnit;
};

// Stored in wms_schemat_etykiety.symbologia as position + 1 (1 to 5).
enum class TWmsLabelBarcode : uint8_t {
  wlbCode128,
  wlbEan13,
  wlbGs1_128,
  wlbGs1DataMatrix,
  wlbQr,
};

// One row of wms_schemat_etykiety.
struct TWmsLabelScheme {
  int Id = 0;
  int CompanyId = 0;
  std::string Name;  // at most 100 characters
  TWmsLabelBarcode Barcode = TWmsLabelBarcode::wlbCode128;
  bool IncludeCode = false;
  bool IncludeBatch = false;
  bool IncludeExpiry = false;
  bool IncludeQuantity = false;
  bool IsDefault = false;  // at most one per company (kept so by the repository)
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
};

// Stored codes; a stored value outside the range reads as the first value.
int WmsCodeSchemeKindToDb(TWmsCodeSchemeKind kind);
TWmsCodeSchemeKind WmsCodeSchemeKindFromDb(int value);
int WmsLabelBarcodeToDb(TWmsLabelBarcode barcode);
TWmsLabelBarcode WmsLabelBarcodeFromDb(int value);

// "Code128 (kod towaru)", "EAN-13 (GTIN towaru)", "GS1-128 (GTIN lub kod,
// partia, data ważności, ilość)", "GS1 DataMatrix (drukowany jako GS1 QR)",
// "GS1 QR".
std::string WmsLabelBarcodeName(TWmsLabelBarcode barcode);
// True for GS1-128, GS1 DataMatrix and GS1 QR.
bool IsGs1LabelBarcode(TWmsLabelBarcode barcode);

// A supplier code with only CompanyId set.
TWmsSupplierCode NewSupplierCode(int companyId);
// A label scheme of the company printing GS1-128 with code, batch and expiry.
TWmsLabelScheme NewLabelScheme(int companyId);

// True when the party names someone: a non-zero id, a name or a tax id
// (trimmed).
bool IsPartySet(const TStockParty& party);

// Whether a scheme applies to scans in a warehouse for a supplier: a scheme
// of one warehouse (WarehouseId 0 or more) only there, a scheme of one
// supplier only for the same supplier (TStockOrderRepository::SameParty:
// tax-id digits, else ids, else names ignoring case), never for a scan
// without a supplier. Active is not tested.
bool SchemeAppliesTo(const TWmsCodeScheme& scheme, int warehouseId, const TStockParty& supplier);

// Empty text when valid, else the first broken rule's Polish message. Lengths
// are counted on the trimmed texts in UTF-16 units, as the columns hold them.
std::string ValidateCodeScheme(const TWmsCodeScheme& scheme);
std::string ValidateSupplierCode(const TWmsSupplierCode& code);
std::string ValidateLabelScheme(const TWmsLabelScheme& scheme);

// The index of the scheme with that id, -1 when absent.
int IndexOfScheme(const std::vector<TWmsCodeScheme>& schemes, int id);

// Removes the item at `index`; raises ERangeError "Indeks %d poza zakresem
// tablicy (0..%d)." (index, size - 1) for an index outside the array.
template <typename T>
void WmsDeleteAt(std::vector<T>& items, int index) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) {
    throw ERangeError(Format("Indeks %d poza zakresem tablicy (0..%d).", index,
                             static_cast<int>(items.size()) - 1));
  }
  items.erase(items.begin() + index);
}

}  // namespace trelvik
