// Matching a code against a parsed pattern. The code is read as code points,
// so positions count characters and a field never ends inside one.
#include <optional>

#include "platform/text.h"
#include "wms/wms_code_pattern.h"
#include "wms/wms_code_text.h"
#include "wms/wms_weight_code.h"

namespace trelvik {
namespace {

using Token = TWmsPatternToken;

bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// Folds only a to z; a letter such as "ż" must match exactly.
char32_t FoldAscii(char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; }

// Needs `at` no greater than the code's size, or the unsigned subtraction would wrap.
// MatchCodePattern keeps `p` within that bound.
bool SameTextAt(std::u32string_view code, size_t at, std::u32string_view literal) {
  if (code.size() - at < literal.size()) return false;
  for (size_t k = 0; k < literal.size(); ++k) {
    if (FoldAscii(code[at + k]) != FoldAscii(literal[k])) return false;
  }
  return true;
}

// A quantity written with "," or "." as the decimal separator.
std::optional<Currency> DecimalQuantity(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  try {
    return Currency::Parse(text);
  } catch (const ECurrencyOverflow&) {
    return std::nullopt;
  }
}

bool StoreField(const TWmsPatternPart& part, const std::string& chars, TWmsPatternValues& values,
                std::string& error) {
  // A field that occurs twice in a pattern overwrites its earlier value. Text fields lose their
  // padding here, so "ABC   " read by {KOD:6} is stored as "ABC"; dates and quantities are passed
  // on untrimmed.
  switch (part.Token) {
    case Token::wptProductCode: values.ProductCode = Trim(chars); break;
    case Token::wptGtin: values.Gtin = Trim(chars); break;
    case Token::wptSupplierCode: values.SupplierCode = Trim(chars); break;
    case Token::wptBatch: values.Batch = Trim(chars); break;
    case Token::wptExpiry:
      if (!ParsePatternDate(chars, part.DateFormat, values.Expiry)) {
        return Fail(error, Format("Kod: „%s” nie jest datą w formacie %s.", QuotedCodeText(chars),
                                  QuotedCodeText(part.DateFormat)));
      }
      break;
    case Token::wptQuantity: {
      std::optional<Currency> quantity;
      if (part.Length > 0) {
        // A fixed-length quantity has no separator in the code; the pattern places it, so
        // {ILOSC:5.2} reads "01250" as 12.50.
        if (!IsAllDigits(chars)) {
          return Fail(error, Format("Kod: ilość „%s” ma mieć same cyfry.", QuotedCodeText(chars)));
        }
        quantity = DigitsToQuantity(chars, part.Decimals);
      } else {
        quantity = DecimalQuantity(chars);
      }
      if (!quantity) {
        return Fail(error, Format("Kod: „%s” nie jest ilością.", QuotedCodeText(chars)));
      }
      values.Quantity = *quantity;
      // Lets a caller tell a scanned quantity of zero from a code without one.
      values.HasQuantity = true;
      break;
    }
    case Token::wptLiteral:
    case Token::wptSkip:
      break;
  }
  return true;
}

}  // namespace

bool MatchCodePattern(const std::vector<TWmsPatternPart>& parts, std::string_view code,
                      TWmsPatternValues& values, std::string& error) {
  // Fields are stored as they are read, so after a false result `values` may hold the part of the
  // code before the fault.
  values = TWmsPatternValues{};
  error.clear();
  const std::u32string text = Utf8ToUtf32(Trim(code));
  size_t p = 0;
  for (size_t index = 0; index < parts.size(); ++index) {
    const TWmsPatternPart& part = parts[index];
    if (part.Token == Token::wptLiteral) {
      const std::u32string literal = Utf8ToUtf32(part.Text);
      if (!SameTextAt(text, p, literal)) {
        return Fail(error, Format("Kod nie pasuje do wzoru: na pozycji %d oczekiwano „%s”.",
                                  static_cast<int>(p + 1), QuotedCodeText(part.Text)));
      }
      p += literal.size();
      continue;
    }
    size_t end = text.size();
    if (part.Length > 0) {
      // `p` never passes the end of the text, so the subtraction cannot wrap.
      if (text.size() - p < static_cast<size_t>(part.Length)) return Fail(error, "Kod krótszy niż wzór.");
      end = p + part.Length;
    } else {
      // A field without a length leaves the fixed-length fields after it
      // their characters and ends before the literal text that follows them
      // (its first place with room for them), else that many characters
      // before the end of the code.
      size_t fixed = 0;
      // Adds up the fixed lengths up to the next literal or the end of the pattern. For
      // {KOD}{PARTIA:2}-{ILOSC} and "AB12-5", `fixed` is 2 when {KOD} is read.
      size_t next = index + 1;
      for (; next < parts.size() && parts[next].Token != Token::wptLiteral && parts[next].Length > 0;
           ++next)
        fixed += static_cast<size_t>(parts[next].Length);
      if (text.size() - p < fixed) return Fail(error, "Kod krótszy niż wzór.");
      if (next < parts.size() && parts[next].Token == Token::wptLiteral) {
        end = text.find(Utf8ToUtf32(parts[next].Text), p + fixed);
        if (end == std::u32string::npos) {
          return Fail(error, Format("Kod nie pasuje do wzoru: brak „%s”.",
                                    QuotedCodeText(parts[next].Text)));
        }
      }
      // Steps back over the characters of the fixed fields, which the next rounds read. In
      // "AB12-5" the dash is at 4, so {KOD} ends at 2 and takes "AB", leaving "12" to the batch.
      // `end` cannot fall before `p`, because both the search start and the length check left room
      // for `fixed`.
      end -= fixed;
    }
    const std::string chars = Utf32ToUtf8(std::u32string_view(text).substr(p, end - p));
    p = end;
    if (!StoreField(part, chars, values, error)) return false;
  }
  // The parts must use up the whole code: {KOD:6} refuses seven characters instead of dropping the
  // last.
  if (p < text.size()) return Fail(error, "Kod dłuższy niż wzór.");
  // A variable field may come out empty: {KOD}{PARTIA:3} on "123" leaves no characters for the
  // product, so a pattern that names a product does not ensure that the code does.
  if (values.ProductCode.empty() && values.Gtin.empty() && values.SupplierCode.empty()) {
    return Fail(error, "Kod bez towaru w polu wzoru.");
  }
  return true;
}

}  // namespace trelvik
