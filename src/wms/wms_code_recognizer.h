// The recogniser of scanned codes: what a code a terminal scanned names (a
// product with its unit, unit factor and possibly quantity, batch and
// expiry; a location; an operator card), read through the company's code
// schemes.
//
// TWmsCodeRecognizer::Recognize tries, in this order, which is the ranking:
//   1. a GS1 element string (marked by a GS1 identifier, a GS in front of
//      or within the data, or brackets; or raw, starting with AI 01/02); a
//      marked one that fails ends the recognition with its reason;
//   2. location schemes (prefix + location code), then a plain location code;
//   3. every other active scheme in the order given (GTIN, weight code,
//      internal code, code pattern, operator card);
//   4. the supplier codes of the bound supplier and of the company;
//   5. the product barcodes of the catalogue (GTIN, unit GTIN, product code).
// Every distinct reading is collected; the first wins and CandidateCount
// says how many there were. A plain-data symbology identifier a scanner may
// send in front of the code ("]E0", "]Q1"...) is no part of it: the data
// behind it is tested for GS1 as an unmarked code is, and from step 2 on it
// is looked up without the identifier, so a prefixed EAN or QR label is
// still found.
//
// The recogniser writes nothing and keeps no state; everything it needs of
// the database goes through IWmsCodeLookup, which the caller owns and which
// is bound to one company, warehouse and supplier. Failures to recognise are
// answers (kind wskUnknown with a Polish reason that is always clean UTF-8),
// never exceptions; whatever the lookup raises passes through unchanged.
// Any bytes are accepted (control characters, invalid UTF-8, very long
// texts) and handled in time linear in the input and the schemes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/currency.h"
#include "wms/wms_code_model.h"
#include "wms/wms_gs1.h"
#include "wms/wms_scan.h"

namespace trelvik {

// The look-ups the recogniser needs, bound to one company, warehouse and
// supplier. Each answers false (out values cleared) when nothing matches;
// database errors are raised.
class IWmsCodeLookup {
 public:
  virtual ~IWmsCodeLookup() = default;
  // A location of the bound warehouse named by its address or barcode: its
  // id and stored address.
  virtual bool FindLocation(const std::string& code, int& locationId,
                            std::string& locationCode) = 0;
  // An active product of the company with that product code; unit empty.
  virtual bool FindProductByCode(const std::string& code, int& productId,
                                 std::string& unitName) = 0;
  // A valid GTIN that is a product's own GTIN (unit empty) or an
  // alternative unit's GTIN (that unit's name).
  virtual bool FindProductByGtin(const std::string& gtin, int& productId,
                                 std::string& unitName) = 0;
  // Any catalogue barcode match (product GTIN, unit GTIN, product code);
  // the unit is empty for the base unit.
  virtual bool FindProductByBarcode(const std::string& code, int& productId,
                                    std::string& unitName) = 0;
  // A supplier code of the bound supplier, else a company-wide one, with
  // its unit (empty = the base unit).
  virtual bool FindSupplierCode(const std::string& code, int& productId,
                                std::string& unitName) = 0;
  // Base units per unit: 1 for the base unit, 0 (or less) when the product
  // lacks the unit or does not exist.
  virtual Currency UnitFactor(int productId, const std::string& unitName) = 0;
};

// The outcome of recognising one code.
struct TWmsCodeRecognition {
  // The winning reading, or the unknown result with its Reason.
  TWmsScanResult Scan;
  // The kind of code that produced the winning reading.
  TWmsCodeSchemeKind SchemeKind = TWmsCodeSchemeKind::wcsGtin;
  // Every distinct reading, the winner first.
  std::vector<TWmsScanResult> Candidates;
  // The parsed GS1 elements (GS1 readings only).
  std::vector<TWmsGs1Element> Elements;
};

class TWmsCodeRecognizer {
 public:
  // Reads `code` through the schemes (the caller passes those that apply, in
  // their order; inactive ones are passed over) and the lookup. Raises
  // EArgumentNilException "Rozpoznanie kodu wymaga wyszukiwania towarów i
  // lokalizacji." for a null lookup and a non-empty code.
  static TWmsCodeRecognition Recognize(std::string_view code,
                                       const std::vector<TWmsCodeScheme>& schemes,
                                       IWmsCodeLookup* lookup);

  // A product reading: kind wskProduct, Factor 1, or the unit's factor when a
  // unit is named; a unit the product lacks is dropped (factor 1).
  static TWmsScanResult MakeProductScan(IWmsCodeLookup& lookup, const std::string& code,
                                        const std::string& schemeName, int productId,
                                        const std::string& unitName);
  // Reads a GS1 element string. True with the recognition of the product;
  // false with Scan.Code and Scan.Reason set (the parser's message or the
  // missing product).
  static bool RecognizeGs1(const std::string& code, const std::vector<TWmsCodeScheme>& schemes,
                           IWmsCodeLookup& lookup, TWmsCodeRecognition& recognition);
  // Whether one scheme of kind GTIN, weight, internal, pattern or operator
  // reads the code; `scan` holds the reading. Always false for GS1 and
  // location schemes, which Recognize reads itself.
  static bool MatchScheme(const TWmsCodeScheme& scheme, const std::string& code,
                          IWmsCodeLookup& lookup, TWmsScanResult& scan);

  // A scan result with every field zero or empty, Factor included.
  static TWmsScanResult ClearedScan();
  // The rest of `code` after `prefix` when the code starts with it, ignoring
  // case in the user's locale; false when it does not.
  static bool AfterPrefix(const std::string& code, const std::string& prefix, std::string& rest);
};

}  // namespace trelvik
