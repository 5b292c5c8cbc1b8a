/*
 * Recognises GS1 data in scanned text, strips scanner identifiers and holds the rules by which an
 * element string is cut into fields. ParseGs1 starts with StripSymbologyPrefix, then takes the
 * size of each AI from Gs1AiLength and of its value from Gs1FixedLength, so those two must agree
 * on what an AI is. LooksLikeGs1 decides from marks in the text, while LooksLikeRawGs1 has to run
 * the parser. The readers of weights and dates work on the values the parser yields. No state is
 * kept between calls.
 */
#include "wms/wms_gs1.h"

#include <array>

#include "platform/text.h"

namespace trelvik {
namespace {

// Identifiers that mark GS1 data, in the order they are tried.
constexpr std::array<std::string_view, 5> kGs1Identifiers = {"]C1", "]d2", "]Q3", "]e0", "]J1"};

// Identifiers of plain data (see StripPlainSymbologyPrefix).
constexpr std::array<std::string_view, 17> kPlainIdentifiers = {
    "]E0", "]E1", "]E2", "]E3", "]E4", "]A0", "]C0", "]F0", "]G0",
    "]I0", "]I1", "]L0", "]L2", "]d1", "]Q0", "]Q1", "]z0"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A text shorter than the prefix is no error: substr stops at its end and the comparison fails.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Needs at least two characters, both digits; the callers test this first.
int TwoDigits(std::string_view text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

}  // namespace

TWmsGs1Element TWmsGs1Element::Make(std::string_view ai, std::string_view value) {
  return TWmsGs1Element{std::string(ai), std::string(value)};
}

// For "400638133393" the weighted sum from the right is 89, so the result is 10 - 9 = 1.
int Gs1CheckDigit(std::string_view digits) {
  int sum = 0;
  int weight = 3;
  for (size_t i = digits.size(); i-- > 0;) {
    // The remainder of a negative difference is negative, hence the + 10 and the second remainder.
    const int digit = ((digits[i] - '0') % 10 + 10) % 10;
    sum += digit * weight;
    // Switches the weight between 3 and 1.
    weight = 4 - weight;
  }
  // The outer remainder turns 10 into 0 when the sum is a multiple of ten.
  return (10 - sum % 10) % 10;
}

bool IsValidGtin(std::string_view code) {
  const std::string gtin = Trim(code);
  const size_t length = gtin.size();
  if (!IsAllDigits(gtin) || (length != 8 && length != 12 && length != 13 && length != 14)) {
    return false;
  }
  return gtin.back() - '0' == Gs1CheckDigit(std::string_view(gtin).substr(0, length - 1));
}

std::vector<std::string> GtinVariants(std::string_view code) {
  std::vector<std::string> variants{Trim(code)};
  // A copy, not a reference: push_back below may move the vector's strings.
  const std::string gtin = variants.front();
  if (gtin.size() != 14 || !IsAllDigits(gtin)) return variants;
  for (size_t length : {13, 12, 8}) {
    const size_t zeros = 14 - length;
    // "05901234123457" has its first non-zero at index 1 and yields the 13-digit form alone;
    // "00000012345670" has it at 6 and yields all three. A code of zeros gives npos, which passes
    // too.
    if (gtin.find_first_not_of('0') >= zeros) variants.push_back(gtin.substr(zeros));
  }
  return variants;
}

std::string StripSymbologyPrefix(std::string_view code, bool& marked) {
  marked = false;
  std::string text = Trim(code);
  for (std::string_view identifier : kGs1Identifiers) {
    if (StartsWith(text, identifier)) {
      marked = true;
      // Not trimmed again, so a GS right after the identifier stays in the text; ParseGs1 skips
      // it.
      return text.substr(identifier.size());
    }
  }
  // A leading GS is dropped by trimming (it is a control character); it still
  // marks the data as GS1.
  for (size_t i = 0; i < code.size() && static_cast<unsigned char>(code[i]) <= ' '; ++i) {
    if (code[i] == kGs1GroupSeparator) {
      marked = true;
      return text;
    }
  }
  return text;
}

// The result is a view into the caller's text and is valid no longer than that text.
std::string_view SkipPlainSymbologyIdentifier(std::string_view text, bool& stripped) {
  stripped = false;
  for (std::string_view identifier : kPlainIdentifiers) {
    if (StartsWith(text, identifier)) {
      stripped = true;
      return text.substr(identifier.size());
    }
  }
  return text;
}

std::string StripPlainSymbologyPrefix(std::string_view code, bool& stripped) {
  const std::string text = Trim(code);
  // The view points into the local text, which must outlive this call. The second trim drops
  // blanks that stood behind the identifier.
  return Trim(SkipPlainSymbologyIdentifier(text, stripped));
}

bool LooksLikeGs1(std::string_view code) {
  bool marked = false;
  const std::string text = StripSymbologyPrefix(code, marked);
  if (marked) return true;
  if (text.find(kGs1GroupSeparator) != std::string::npos) return true;
  if (text.size() <= 3 || text.front() != '(') return false;
  const size_t close = text.find(')');
  // The closing bracket at index 3 to 5 leaves two to four characters for the AI: 3 for "(01)", 5
  // for "(3103)". A missing bracket gives npos and fails the upper bound.
  return close >= 3 && close <= 5 && IsAllDigits(std::string_view(text).substr(1, close - 1));
}

bool LooksLikeRawGs1(std::string_view code) {
  const std::string text = Trim(code);
  // AI and GTIN take 16 characters, so a longer text has something after them, and the substr
  // below is in range.
  if (text.size() <= 16 || !(StartsWith(text, "01") || StartsWith(text, "02"))) return false;
  if (!IsValidGtin(std::string_view(text).substr(2, 14))) return false;
  std::vector<TWmsGs1Element> elements;
  std::string error;
  // The costly test comes last. "010400638133393110ABC" passes with two elements, (01) and (10).
  return ParseGs1(text, elements, error) && elements.size() > 1;
}

int Gs1AiLength(std::string_view text) {
  if (text.size() < 2 || !IsDigit(text[0]) || !IsDigit(text[1])) return 0;
  const int first = TwoDigits(text);
  // The whole AI must be digits, so "31A" or a text ending after "31" gives 0 rather than a
  // shorter AI.
  auto digitsGiven = [&](size_t count) {
    return text.size() >= count && IsAllDigits(text.substr(0, count));
  };
  switch (first) {
    case 0: case 1: case 2: case 3: case 4:
    case 10: case 11: case 12: case 13: case 15: case 16: case 17:
    case 20: case 21: case 22: case 30: case 37:
      return 2;
    case 23: case 24: case 25: case 40: case 41: case 42:
      return digitsGiven(3) ? 3 : 0;
    case 71:
      // 710 to 717: national healthcare reimbursement numbers.
      return digitsGiven(3) && text[2] <= '7' ? 3 : 0;
    case 31: case 32: case 33: case 34: case 35: case 36: case 39:
    case 70: case 72: case 80: case 81: case 82:
      return digitsGiven(4) ? 4 : 0;
    default:
      return first >= 90 ? 2 : 0;
  }
}

// Expects the AI alone, not the text that follows it, since its size selects the rule: "17" gives
// 6, "414" gives 13, "3103" gives 6, "10" gives 0.
int Gs1FixedLength(std::string_view ai) {
  if (ai.size() < 2 || !IsDigit(ai[0]) || !IsDigit(ai[1])) return 0;
  const int first = TwoDigits(ai);
  if (ai.size() == 2) {
    if (first == 0) return 18;
    if (first >= 1 && first <= 3) return 14;
    if (first == 4) return 16;
    // Wider than Gs1AiLength, which rejects 14, 18 and 19, so ParseGs1 does not get here with
    // those.
    if (first >= 11 && first <= 19) return 6;
    if (first == 20) return 2;
    return 0;
  }
  if (ai.size() == 3 && first == 41) return 13;
  if (ai.size() == 4 && IsAllDigits(ai)) {
    const int number = TwoDigits(ai) * 100 + TwoDigits(ai.substr(2));
    if (number >= 3100 && number <= 3699) return 6;
  }
  return 0;
}

bool Gs1ElementValue(const std::vector<TWmsGs1Element>& elements, std::string_view ai,
                     std::string& value) {
  for (const TWmsGs1Element& element : elements) {
    if (element.Ai == ai) {
      value = element.Value;
      return true;
    }
  }
  return false;
}

bool Gs1NetWeight(const std::vector<TWmsGs1Element>& elements, Currency& quantity) {
  for (const TWmsGs1Element& element : elements) {
    if (element.Ai.size() != 4 || !StartsWith(element.Ai, "310") || !IsDigit(element.Ai[3])) {
      continue;
    }
    const std::optional<Currency> weight = DigitsToQuantity(element.Value, element.Ai[3] - '0');
    // An element whose value cannot be read is passed over and the search goes on; quantity
    // changes only on success.
    if (weight) {
      quantity = *weight;
      return true;
    }
  }
  return false;
}

bool ParseGs1Date(std::string_view value, TDateTime& date) {
  if (value.size() != 6 || !IsAllDigits(value)) return false;
  const int year = 2000 + TwoDigits(value);
  const int month = TwoDigits(value.substr(2));
  int day = TwoDigits(value.substr(4));
  if (month < 1 || month > 12) return false;
  if (day == 0) {
    // Steps down from 31 to the first day that exists: "240200" gives 29 February 2024, "250200"
    // gives the 28th. No month is shorter than 28 days, so the loop ends there.
    day = 31;
    while (day > 28 && !IsValidDate(year, month, day)) --day;
  }
  if (!IsValidDate(year, month, day)) return false;
  date = EncodeDate(year, month, day);
  return true;
}

}  // namespace trelvik
