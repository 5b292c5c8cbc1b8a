// libFuzzer target: the whole code recogniser on any scanned text, with a
// look-up held in memory and schemes of every kind. Input up to the first
// line feed, when there is one, also serves as the pattern of a code-pattern
// scheme and the weight pattern of a weight scheme. Every answer must be a
// reading or a clean reason, never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "wms/wms_code_recognizer.h"
#include "wms/wms_gs1.h"

namespace {

using namespace trelvik;

// A tiny fixed catalogue: location 7 and products 11 and 12. It keeps no state between calls, so
// an input that fails gives the same look-up answers when replayed. An id of 0 means not found.
class TFuzzLookup : public IWmsCodeLookup {
 public:
  bool FindLocation(const std::string& code, int& id, std::string& stored) override {
    stored.clear();
    // Two spellings reach the same location: "01" gives id 7 but stored "A-01", so the scanned
    // text and the stored code can differ.
    id = code == "A-01" || code == "01" ? 7 : 0;
    if (id) stored = "A-01";
    return id != 0;
  }
  bool FindProductByCode(const std::string& code, int& id, std::string& unit) override {
    unit.clear();
    id = code == "123" || code == "TOW1" || code == "0" ? 11 : 0;
    return id != 0;
  }
  bool FindProductByGtin(const std::string& gtin, int& id, std::string& unit) override {
    unit.clear();
    id = 0;
    if (!IsValidGtin(gtin)) return false;
    if (gtin == "5901234123457") id = 11;
    if (gtin == "15901234123454") {
      id = 11;
      unit = "karton";
    }
    return id != 0;
  }
  bool FindProductByBarcode(const std::string& code, int& id, std::string& unit) override {
    // A failed GTIN look-up leaves id 0 and an empty unit, then the product code is tried: "123"
    // ends as product 11 this way.
    return FindProductByGtin(code, id, unit) || FindProductByCode(code, id, unit);
  }
  bool FindSupplierCode(const std::string& code, int& id, std::string& unit) override {
    // The parity of the length picks the unit, so both cases are reachable: "S12" gives product 12
    // in "karton", "S1" gives product 12 with no unit.
    unit = code.size() % 2 ? "karton" : "";
    id = !code.empty() && code[0] == 'S' ? 12 : 0;
    if (!id) unit.clear();
    return id != 0;
  }
  Currency UnitFactor(int productId, const std::string& unit) override {
    if (unit.empty()) return Currency(1);
    // Product 12 has no "karton" factor, so code "S12" leads to a default Currency here, a value
    // the target below refuses in any candidate.
    return productId == 11 && unit == "karton" ? Currency(12) : Currency();
  }
};

TWmsCodeScheme Scheme(TWmsCodeSchemeKind kind, std::string_view prefix, std::string_view pattern) {
  TWmsCodeScheme s;
  s.Name = "S";
  s.Kind = kind;
  s.Active = true;
  s.Prefix = std::string(prefix);
  s.Pattern = std::string(pattern);
  s.ExpiryAi = "15";
  s.Decimals = 3;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view pattern = "{KOD:4}{PARTIA}/{WAZNOSC:RRMMDD}{ILOSC:4.1}";
  std::string_view code = input;
  // "A\nB" gives pattern "A" and code "B". Only the first line feed splits, later ones stay in the
  // code, and a leading one makes the pattern empty.
  if (const size_t lf = input.find('\n'); lf != std::string_view::npos) {
    pattern = input.substr(0, lf);
    code = input.substr(lf + 1);
  }
  const std::vector<TWmsCodeScheme> schemes = {
      Scheme(TWmsCodeSchemeKind::wcsGs1, "", ""),
      Scheme(TWmsCodeSchemeKind::wcsLocation, "L:", ""),
      Scheme(TWmsCodeSchemeKind::wcsGtin, "", ""),
      Scheme(TWmsCodeSchemeKind::wcsWeight, "", "PPKKKKKWWWWWC"),
      Scheme(TWmsCodeSchemeKind::wcsWeight, "", pattern),
      Scheme(TWmsCodeSchemeKind::wcsInternal, "W-", ""),
      Scheme(TWmsCodeSchemeKind::wcsPattern, "", pattern),
      Scheme(TWmsCodeSchemeKind::wcsOperator, "OP:", ""),
  };
  TFuzzLookup lookup;
  const TWmsCodeRecognition r = TWmsCodeRecognizer::Recognize(code, schemes, &lookup);

  const TWmsScanResult& scan = r.Scan;
  if (!IsValidUtf8(scan.Reason)) std::abort();
  // An unknown scan must carry a reason and no candidates; any other kind must have the reverse.
  if (scan.Kind == TWmsScanKind::wskUnknown) {
    if (scan.Reason.empty() || !r.Candidates.empty()) std::abort();
    return 0;
  }
  if (!scan.Reason.empty() || r.Candidates.empty()) std::abort();
  if (scan.CandidateCount != static_cast<int>(r.Candidates.size())) std::abort();
  for (const TWmsScanResult& c : r.Candidates) {
    // These checks hold for every candidate, not just the chosen scan.
    if (c.Factor <= Currency()) std::abort();
    if (c.Kind == TWmsScanKind::wskProduct && c.ProductId == 0) std::abort();
    if (c.Kind == TWmsScanKind::wskLocation && c.LocationId == 0) std::abort();
    if (c.Kind == TWmsScanKind::wskOperator && c.OperatorCode.empty()) std::abort();
  }
  return 0;
}
