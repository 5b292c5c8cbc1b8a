// How one code scheme reads a code: a GTIN, an EAN-13 weight code, a
// prefixed internal product code, a code pattern or a prefixed operator card.

#include "platform/text.h"
#include "wms/wms_code_pattern.h"
#include "wms/wms_code_recognizer.h"
#include "wms/wms_weight_code.h"

namespace trelvik {

namespace {

// The first variant that hits decides the product and the unit, so the order of GtinVariants
// matters. The database lookup clears both outputs on each probe, so a miss on one variant does
// not colour the next.
bool ProductByGtin(const std::string& gtin, IWmsCodeLookup& lookup, int& productId,
                   std::string& unitName) {
  for (const std::string& variant : GtinVariants(gtin)) {
    if (lookup.FindProductByGtin(variant, productId, unitName)) return true;
  }
  return false;
}

// The product code of a weight code; without a product of that code, the
// code without its leading zeros (one character at least is kept).
bool ProductByWeightCode(const std::string& productCode, IWmsCodeLookup& lookup,
                         int& productId) {
  // The unit is dropped, as MatchWeight builds its scan in the base unit.
  std::string unitName;
  if (lookup.FindProductByCode(productCode, productId, unitName)) return true;
  // For "00123" this counts 2 zeros and the second look-up asks for "123"; for "0000" it stops at
  // 3 and asks for "0". The full code was tried first, so a product stored as "00123" wins over
  // one stored as "123".
  size_t zeros = 0;
  while (zeros + 1 < productCode.size() && productCode[zeros] == '0') ++zeros;
  // Nothing was stripped, so a second look-up would only repeat the first.
  if (zeros == 0) return false;
  return lookup.FindProductByCode(productCode.substr(zeros), productId, unitName);
}

bool MatchGtin(const TWmsCodeScheme& scheme, const std::string& code, IWmsCodeLookup& lookup,
               TWmsScanResult& scan) {
  int productId = 0;
  std::string unitName;
  if (!IsValidGtin(code) || !ProductByGtin(code, lookup, productId, unitName)) return false;
  // The scan carries the code as it was read, not the variant under which the product was found.
  scan = TWmsCodeRecognizer::MakeProductScan(lookup, code, scheme.Name, productId, unitName);
  return true;
}

bool MatchWeight(const TWmsCodeScheme& scheme, const std::string& code, IWmsCodeLookup& lookup,
                 TWmsScanResult& scan) {
  std::string productCode;
  std::string error;
  Currency weight;
  bool hasWeight = false;
  if (!MatchWeightCode(code, scheme.Pattern, scheme.Decimals, productCode, weight, hasWeight,
                       error))
    return false;
  int productId = 0;
  if (productCode.empty() || !ProductByWeightCode(productCode, lookup, productId)) return false;
  scan = TWmsCodeRecognizer::MakeProductScan(lookup, code, scheme.Name, productId, "");
  // Without a weight in the code, the quantity set by MakeProductScan stands.
  if (hasWeight) scan.Quantity = weight;
  return true;
}

bool MatchInternal(const TWmsCodeScheme& scheme, const std::string& code, IWmsCodeLookup& lookup,
                   TWmsScanResult& scan) {
  const std::string prefix = Trim(scheme.Prefix);
  // The whole code is the default because AfterPrefix is not called for a scheme without a prefix.
  // With prefix "P-", the code "P-A100" leaves "A100" to look up, while the scan still keeps
  // "P-A100".
  std::string rest = code;
  if (!prefix.empty() && !TWmsCodeRecognizer::AfterPrefix(code, prefix, rest)) return false;
  rest = Trim(rest);
  int productId = 0;
  std::string unitName;
  if (rest.empty() || !lookup.FindProductByCode(rest, productId, unitName)) return false;
  scan = TWmsCodeRecognizer::MakeProductScan(lookup, code, scheme.Name, productId, unitName);
  return true;
}

bool MatchPattern(const TWmsCodeScheme& scheme, const std::string& code, IWmsCodeLookup& lookup,
                  TWmsScanResult& scan) {
  std::vector<TWmsPatternPart> parts;
  std::string error;
  TWmsPatternValues values;
  // A pattern that cannot be parsed counts as no match, the same as a code that does not fit it;
  // the error text goes no further.
  if (!ParseCodePattern(scheme.Pattern, parts, error) ||
      !MatchCodePattern(parts, code, values, error))
    return false;
  int productId = 0;
  std::string unitName;
  bool found = false;
  // Only the first value present is looked up, in the order supplier code, GTIN, product code. If
  // the pattern yields an unknown supplier code and a known GTIN, the GTIN is not tried and the
  // scheme does not match.
  if (!values.SupplierCode.empty())
    found = lookup.FindSupplierCode(values.SupplierCode, productId, unitName);
  else if (!values.Gtin.empty())
    found = ProductByGtin(values.Gtin, lookup, productId, unitName);
  else if (!values.ProductCode.empty())
    found = lookup.FindProductByCode(values.ProductCode, productId, unitName);
  if (!found) return false;
  scan = TWmsCodeRecognizer::MakeProductScan(lookup, code, scheme.Name, productId, unitName);
  // These values must be set after MakeProductScan, whose result replaces the whole scan.
  scan.Batch = values.Batch;
  scan.Expiry = values.Expiry;
  if (values.HasQuantity) scan.Quantity = values.Quantity;
  return true;
}

// The operator is not looked up here: the prefix alone decides. With prefix "OP:", the code
// "OP:17" gives operator code "17", and Code keeps the full text.
bool MatchOperator(const TWmsCodeScheme& scheme, const std::string& code, TWmsScanResult& scan) {
  std::string rest;
  if (!TWmsCodeRecognizer::AfterPrefix(code, Trim(scheme.Prefix), rest) || rest.empty())
    return false;
  scan.Kind = TWmsScanKind::wskOperator;
  scan.Code = code;
  scan.SchemeName = scheme.Name;
  scan.OperatorCode = Trim(rest);
  scan.Factor = Currency(1);
  return true;
}

}  // namespace

bool TWmsCodeRecognizer::MatchScheme(const TWmsCodeScheme& scheme, const std::string& code,
                                     IWmsCodeLookup& lookup, TWmsScanResult& scan) {
  // Each matcher writes the scan only once its match is certain, so after a false return the
  // caller holds a cleared scan and not the remains of an attempt.
  scan = ClearedScan();
  switch (scheme.Kind) {
    case TWmsCodeSchemeKind::wcsGtin: return MatchGtin(scheme, code, lookup, scan);
    case TWmsCodeSchemeKind::wcsWeight: return MatchWeight(scheme, code, lookup, scan);
    case TWmsCodeSchemeKind::wcsInternal: return MatchInternal(scheme, code, lookup, scan);
    case TWmsCodeSchemeKind::wcsPattern: return MatchPattern(scheme, code, lookup, scan);
    case TWmsCodeSchemeKind::wcsOperator: return MatchOperator(scheme, code, scan);
    // These two kinds are not matched here and answer false like any scheme that does not fit. The
    // return after the switch covers a number without an enumerator, which the table's 1 to 20
    // check may let through.
    case TWmsCodeSchemeKind::wcsGs1:
    case TWmsCodeSchemeKind::wcsLocation: return false;
  }
  return false;
}

}  // namespace trelvik
