// The recogniser's ranking of readings and its GS1 reading.

#include "wms/wms_code_recognizer.h"

#include "platform/error.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/wms_code_text.h"

namespace trelvik {

namespace {

// The readings of one recognition in ranking order, without repeats: two
// readings are the same when kind, product, location, operator card and
// unit (exact text) agree.
class TReadings {
 public:
  // Appends the reading unless it is there already; the first reading fixes
  // the kind of code reported.
  void Add(const TWmsScanResult& scan, TWmsCodeSchemeKind kind) {
    for (const TWmsScanResult& other : list_) {
      if (other.Kind == scan.Kind && other.ProductId == scan.ProductId &&
          other.LocationId == scan.LocationId && other.OperatorCode == scan.OperatorCode &&
          other.UnitName == scan.UnitName)
        return;
    }
    if (list_.empty()) firstKind_ = kind;
    list_.push_back(scan);
  }
  bool Empty() const { return list_.empty(); }
  TWmsCodeSchemeKind FirstKind() const { return firstKind_; }
  std::vector<TWmsScanResult>& List() { return list_; }

 private:
  std::vector<TWmsScanResult> list_;
  TWmsCodeSchemeKind firstKind_ = TWmsCodeSchemeKind::wcsGtin;
};

TWmsScanResult LocationScan(const std::string& code, const std::string& schemeName, int id,
                            const std::string& locationCode) {
  TWmsScanResult scan = TWmsCodeRecognizer::ClearedScan();
  scan.Kind = TWmsScanKind::wskLocation;
  scan.Code = code;
  scan.SchemeName = schemeName;
  scan.LocationId = id;
  scan.LocationCode = locationCode;
  scan.Factor = Currency(1);
  return scan;
}

// Steps 2 of the ranking: the first location scheme whose prefix starts the
// code and names a location, else the whole code as a location.
void ReadLocation(const std::string& code, const std::vector<TWmsCodeScheme>& schemes,
                  IWmsCodeLookup& lookup, TReadings& readings) {
  int id = 0;
  std::string locationCode;
  for (const TWmsCodeScheme& scheme : schemes) {
    if (!scheme.Active || scheme.Kind != TWmsCodeSchemeKind::wcsLocation) continue;
    std::string rest;
    if (!TWmsCodeRecognizer::AfterPrefix(code, Trim(scheme.Prefix), rest)) continue;
    rest = Trim(rest);
    if (rest.empty() || !lookup.FindLocation(rest, id, locationCode)) continue;
    readings.Add(LocationScan(code, scheme.Name, id, locationCode),
                 TWmsCodeSchemeKind::wcsLocation);
    return;
  }
  if (lookup.FindLocation(code, id, locationCode))
    readings.Add(LocationScan(code, "Lokalizacja", id, locationCode),
                 TWmsCodeSchemeKind::wcsLocation);
}

// Step 5 of the ranking: a catalogue barcode, else a GTIN hidden in a
// zero-padded GTIN-14.
void ReadCatalogue(const std::string& code, IWmsCodeLookup& lookup, TReadings& readings) {
  int productId = 0;
  std::string unitName;
  const bool gtin = IsValidGtin(code);
  bool found = lookup.FindProductByBarcode(code, productId, unitName);
  if (!found && gtin) {
    for (const std::string& variant : GtinVariants(code)) {
      if ((found = lookup.FindProductByGtin(variant, productId, unitName))) break;
    }
  }
  if (!found) return;
  readings.Add(TWmsCodeRecognizer::MakeProductScan(lookup, code, "", productId, unitName),
               gtin ? TWmsCodeSchemeKind::wcsGtin : TWmsCodeSchemeKind::wcsInternal);
}

// The GS1 expiry: the scheme's AI when its value is a date, else the other
// of 17 and 15.
TDateTime Gs1Expiry(const std::vector<TWmsGs1Element>& elements, const std::string& expiryAi) {
  const std::string other = expiryAi == "17" ? "15" : "17";
  for (const std::string& ai : {expiryAi, other}) {
    std::string value;
    TDateTime date;
    if (Gs1ElementValue(elements, ai, value) && ParseGs1Date(value, date)) return date;
  }
  return TDateTime();
}

// The product of a GS1 reading: a GTIN of AI 02, else of AI 01, with its
// shorter variants; else the product code of AI 240. False with the reason.
bool Gs1Product(const std::vector<TWmsGs1Element>& elements, IWmsCodeLookup& lookup,
                int& productId, std::string& unitName, std::string& reason) {
  std::string value;
  if (Gs1ElementValue(elements, "02", value) || Gs1ElementValue(elements, "01", value)) {
    for (const std::string& variant : GtinVariants(value)) {
      if (lookup.FindProductByGtin(variant, productId, unitName)) return true;
    }
    reason = Format("Kod GS1: nie ma w kartotece towaru o GTIN %s.", QuotedCodeText(value));
    return false;
  }
  if (Gs1ElementValue(elements, "240", value)) {
    if (lookup.FindProductByCode(value, productId, unitName)) return true;
    reason = Format("Kod GS1: nie ma w kartotece towaru o kodzie %s.", QuotedCodeText(value));
    return false;
  }
  reason = "Kod GS1 bez GTIN (01 / 02) ani kodu towaru (240).";
  return false;
}

}  // namespace

TWmsScanResult TWmsCodeRecognizer::ClearedScan() {
  TWmsScanResult scan;
  scan.Factor = Currency();
  return scan;
}

bool TWmsCodeRecognizer::AfterPrefix(const std::string& code, const std::string& prefix,
                                     std::string& rest) {
  rest.clear();
  if (prefix.empty()) return false;
  const std::string head = Utf8Left(code, Utf8Length(prefix));
  if (!SameTextUser(head, prefix)) return false;
  rest = code.substr(head.size());
  return true;
}

TWmsScanResult TWmsCodeRecognizer::MakeProductScan(IWmsCodeLookup& lookup,
                                                   const std::string& code,
                                                   const std::string& schemeName, int productId,
                                                   const std::string& unitName) {
  TWmsScanResult scan = ClearedScan();
  scan.Kind = TWmsScanKind::wskProduct;
  scan.Code = code;
  scan.SchemeName = schemeName;
  scan.ProductId = productId;
  scan.UnitName = unitName;
  scan.Factor = Currency(1);
  if (!unitName.empty()) {
    scan.Factor = lookup.UnitFactor(productId, unitName);
    if (scan.Factor <= Currency()) {
      scan.UnitName.clear();
      scan.Factor = Currency(1);
    }
  }
  return scan;
}

bool TWmsCodeRecognizer::RecognizeGs1(const std::string& code,
                                      const std::vector<TWmsCodeScheme>& schemes,
                                      IWmsCodeLookup& lookup, TWmsCodeRecognition& recognition) {
  recognition = TWmsCodeRecognition();
  recognition.Scan = ClearedScan();
  recognition.SchemeKind = TWmsCodeSchemeKind::wcsGs1;
  std::string schemeName = "GS1";
  std::string expiryAi = "17";
  for (const TWmsCodeScheme& scheme : schemes) {
    if (scheme.Active && scheme.Kind == TWmsCodeSchemeKind::wcsGs1) {
      schemeName = scheme.Name;
      expiryAi = scheme.ExpiryAi;
      break;
    }
  }

  std::vector<TWmsGs1Element> elements;
  std::string reason;
  if (!ParseGs1(code, elements, reason)) {
    recognition.Scan.Code = code;
    recognition.Scan.Reason = reason;
    return false;
  }
  recognition.Elements = elements;
  int productId = 0;
  std::string unitName;
  if (!Gs1Product(elements, lookup, productId, unitName, reason)) {
    recognition.Scan.Code = code;
    recognition.Scan.Reason = reason;
    return false;
  }

  TWmsScanResult& scan = recognition.Scan;
  scan = MakeProductScan(lookup, code, schemeName, productId, unitName);
  std::string value;
  if (Gs1ElementValue(elements, "10", value)) scan.Batch = Trim(value);
  scan.Expiry = Gs1Expiry(elements, expiryAi);

  Currency weight;
  if (Gs1NetWeight(elements, weight)) {
    scan.Quantity = weight;
    scan.UnitName.clear();
    scan.Factor = Currency(1);
  } else if (Gs1ElementValue(elements, "37", value) || Gs1ElementValue(elements, "30", value)) {
    // A count of items that is not digits only reads no quantity; AI 30 is
    // not consulted behind an AI 37.
    if (IsAllDigits(value)) {
      if (const std::optional<Currency> count = DigitsToQuantity(value, 0)) scan.Quantity = *count;
    }
  }
  recognition.Candidates = {scan};
  return true;
}

TWmsCodeRecognition TWmsCodeRecognizer::Recognize(std::string_view code,
                                                  const std::vector<TWmsCodeScheme>& schemes,
                                                  IWmsCodeLookup* lookup) {
  TWmsCodeRecognition result;
  result.Scan = ClearedScan();
  std::string text = Trim(code);
  result.Scan.Code = text;
  if (text.empty()) {
    result.Scan.Reason = "Pusty kod.";
    return result;
  }
  if (!lookup)
    throw EArgumentNilException("Rozpoznanie kodu wymaga wyszukiwania towarów i lokalizacji.");

  // A plain-data symbology identifier ("]Q1", "]C0"...) says nothing about
  // the data behind it: that is tested for GS1 as an unmarked code is. The
  // tests read the untrimmed text, since a GS in front of the data marks it
  // as GS1 and trimming would drop it.
  bool stripped = false;
  const std::string_view data = SkipPlainSymbologyIdentifier(text, stripped);
  const std::string_view gs1Text = stripped ? data : code;
  std::string gs1Reason;
  const bool marked = LooksLikeGs1(gs1Text);
  if (marked || LooksLikeRawGs1(gs1Text)) {
    TWmsCodeRecognition gs1;
    if (RecognizeGs1(Trim(gs1Text), schemes, *lookup, gs1)) {
      gs1.Scan.CandidateCount = 1;
      return gs1;
    }
    gs1Reason = gs1.Scan.Reason;
    if (marked) return gs1;
  }

  // The identifier is not part of the code the labels and the catalogue
  // hold.
  text = Trim(data);
  if (text.empty()) {
    result.Scan.Reason = gs1Reason.empty() ? "Pusty kod." : gs1Reason;
    return result;
  }
  result.Scan.Code = text;

  TReadings readings;
  ReadLocation(text, schemes, *lookup, readings);
  for (const TWmsCodeScheme& scheme : schemes) {
    if (!scheme.Active || scheme.Kind == TWmsCodeSchemeKind::wcsGs1 ||
        scheme.Kind == TWmsCodeSchemeKind::wcsLocation)
      continue;
    TWmsScanResult scan;
    if (MatchScheme(scheme, text, *lookup, scan)) readings.Add(scan, scheme.Kind);
  }
  int productId = 0;
  std::string unitName;
  if (lookup->FindSupplierCode(text, productId, unitName))
    readings.Add(MakeProductScan(*lookup, text, "Kod dostawcy", productId, unitName),
                 TWmsCodeSchemeKind::wcsInternal);
  ReadCatalogue(text, *lookup, readings);

  if (readings.Empty()) {
    result.Scan.Reason =
        !gs1Reason.empty()
            ? gs1Reason
            : Format("Nieznany kod %s - nie pasuje do żadnego schematu, lokalizacji ani towaru.",
                     QuotedCodeText(text));
    return result;
  }
  result.Candidates = std::move(readings.List());
  result.Scan = result.Candidates.front();
  result.Scan.CandidateCount = static_cast<int>(result.Candidates.size());
  result.SchemeKind = readings.FirstKind();
  return result;
}

}  // namespace trelvik
