// The validators of code schemes, supplier codes and label schemes.
#include <vector>

#include "platform/text.h"
#include "wms/wms_code_model.h"
#include "wms/wms_code_pattern.h"
#include "wms/wms_weight_code.h"

namespace trelvik {
namespace {

// Limits apply to the trimmed text in UTF-16 units, not bytes: "ż" takes two bytes in UTF-8 but
// counts as one here.
bool LongerThan(std::string_view text, size_t limit) { return Utf16Length(Trim(text)) > limit; }

// Checks just the fields that the scheme's kind depends on; an empty result means valid.
std::string ValidateSchemeKind(const TWmsCodeScheme& scheme) {
  switch (scheme.Kind) {
    case TWmsCodeSchemeKind::wcsGs1:
      // Compared exactly and without trimming, so an empty value or " 17" is refused.
      if (scheme.ExpiryAi != "17" && scheme.ExpiryAi != "15") {
        return "Data ważności w kodzie GS1: AI 17 (termin ważności) albo 15 (data minimalnej "
               "trwałości).";
      }
      return {};
    case TWmsCodeSchemeKind::wcsWeight: {
      std::string message = ValidateWeightPattern(scheme.Pattern);
      // The pattern's own message takes precedence; the decimals are looked at once the pattern is
      // accepted.
      if (message.empty() && (scheme.Decimals < 0 || scheme.Decimals > 4)) {
        message = "Kod wagowy: od 0 do 4 miejsc dziesiętnych.";
      }
      return message;
    }
    case TWmsCodeSchemeKind::wcsPattern: {
      // The parsed parts are thrown away. The message alone decides, so the pattern is valid when
      // the parser leaves it empty.
      std::vector<TWmsPatternPart> parts;
      std::string message;
      ParseCodePattern(scheme.Pattern, parts, message);
      return message;
    }
    case TWmsCodeSchemeKind::wcsOperator:
      if (Trim(scheme.Prefix).empty()) {
        return "Karta operatora: podaj prefiks kodu karty (np. OP:), żeby kodu karty nie pomylić "
               "z towarem.";
      }
      return {};
    case TWmsCodeSchemeKind::wcsGtin:
    case TWmsCodeSchemeKind::wcsInternal:
    case TWmsCodeSchemeKind::wcsLocation:
      return {};
  }
  return {};
}

}  // namespace

// The general fields are tested first and the kind last, so the user sees one message at a time,
// the first that applies.
std::string ValidateCodeScheme(const TWmsCodeScheme& scheme) {
  if (Trim(scheme.Name).empty()) return "Podaj nazwę schematu kodów.";
  if (LongerThan(scheme.Name, 100)) return Format("Nazwa schematu może mieć najwyżej %d znaków.", 100);
  if (LongerThan(scheme.Prefix, 20)) return Format("Prefiks może mieć najwyżej %d znaków.", 20);
  if (LongerThan(scheme.Pattern, 200)) return Format("Wzór może mieć najwyżej %d znaków.", 200);
  if (LongerThan(scheme.Description, 500)) {
    return Format("Opis schematu może mieć najwyżej %d znaków.", 500);
  }
  return ValidateSchemeKind(scheme);
}

// Tests presence and length alone: the code may hold letters, and no check digit is computed.
std::string ValidateSupplierCode(const TWmsSupplierCode& code) {
  if (code.ProductId == 0) return "Wybierz towar.";
  if (Trim(code.Code).empty()) return "Podaj kod.";
  if (LongerThan(code.Code, 50)) return Format("Kod może mieć najwyżej %d znaków.", 50);
  return {};
}

std::string ValidateLabelScheme(const TWmsLabelScheme& scheme) {
  if (Trim(scheme.Name).empty()) return "Podaj nazwę schematu etykiety.";
  if (LongerThan(scheme.Name, 100)) {
    return Format("Nazwa schematu etykiety może mieć najwyżej %d znaków.", 100);
  }
  if (!scheme.IncludeCode && !scheme.IncludeBatch && !scheme.IncludeExpiry && !scheme.IncludeQuantity) {
    return "Zaznacz co najmniej jedną daną etykiety (kod, partia, data ważności, ilość).";
  }
  // A barcode that is not GS1 holds the product code and nothing else, so without IncludeCode the
  // label would have nothing to encode. Other flags set beside IncludeCode are not refused.
  if (!IsGs1LabelBarcode(scheme.Barcode) && !scheme.IncludeCode) {
    return Format("%s zawiera tylko kod towaru - zaznacz „Kod”.", WmsLabelBarcodeName(scheme.Barcode));
  }
  return {};
}

}  // namespace trelvik
