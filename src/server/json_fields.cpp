/*
 * Turns the members of a parsed JSON object into texts, integers, quantities and dates, and writes
 * quantities and dates back out. A reader finds its member, takes a number by its text rather than
 * as a binary value, and passes that text to a strict parser that gives nothing unless the whole
 * text fits. Quantities go through a double and are rounded to a count of ten-thousandths; dates
 * are cut by position out of the text that JsonStr gives. No state is kept between calls.
 */
#include "server/json_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/text.h"

namespace trelvik {
namespace {

// The result points into the caller's object, so it holds only while that object lives unchanged.
const TJson* Member(const TJson* object, std::string_view name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

// Optional leading blanks, an optional sign, decimal digits, nothing after;
// within 32 bits.
std::optional<int32_t> ParseInt32(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  text.remove_prefix(i);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A sign alone, or nothing but blanks, is no number.
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stopping here keeps the 64-bit value from overflowing however many digits follow; the exact
    // range is checked once the sign is applied, so that -2147483648 passes.
    if (value > int64_t{1} << 32) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

// Decimal floating-point text with "." (blanks around, a sign, an exponent
// allowed; no thousands separator, no "inf" or "nan").
std::optional<double> ParseDouble(std::string_view text) {
  std::string t = Trim(text);
  std::string_view v = t;
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  // from_chars would itself take a second "-" as well as "inf" and "nan"; asking for a digit or a
  // point first refuses "+-5" and "inf".
  if (v.empty() || !(std::isdigit(static_cast<unsigned char>(v.front())) || v.front() == '.'))
    return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  // Text left over, as in "2.5kg", or a value no double can hold, as "1e400", counts as no number,
  // so JsonQty gives its default there instead of raising.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return negative ? -value : value;
}

Currency RoundToQuantity(double value) {
  double scaled = std::nearbyint(value * Currency::kScale);  // halves to even
  // The bound lies just under the largest 64-bit integer, about 9.22e18, so the cast below is
  // always defined.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
    throw ECurrencyOverflow("Przekroczono zakres liczby (wartość zbyt duża).");
  return Currency::FromRaw(static_cast<int64_t>(scaled));
}

}  // namespace

std::string JsonStr(const TJson* object, std::string_view name, std::string_view def) {
  const TJson* member = Member(object, name);
  if (member == nullptr) return std::string(def);
  if (member->is_string()) return member->get<std::string>();
  if (JsonIsNumber(*member)) return JsonNumberText(*member);
  return std::string(def);
}

int32_t JsonInt(const TJson* object, std::string_view name, int32_t def) {
  const TJson* member = Member(object, name);
  if (member == nullptr) return def;
  if (JsonIsNumber(*member)) {
    // The text decides, not the value: "3.0" is refused just as "2.5" is.
    std::string text = JsonNumberText(*member);
    std::optional<int32_t> value = ParseInt32(text);
    if (!value) throw EJsonConvertError(Format("'%s' nie jest prawidłową wartością całkowitą.", text));
    return *value;
  }
  if (member->is_string()) return ParseInt32(member->get<std::string>()).value_or(def);
  return def;
}

Currency JsonQty(const TJson* object, std::string_view name, Currency def) {
  const TJson* member = Member(object, name);
  if (member == nullptr) return def;
  if (JsonIsNumber(*member)) {
    std::optional<double> value = ParseDouble(JsonNumberText(*member));
    return value ? RoundToQuantity(*value) : def;
  }
  if (member->is_string()) {
    std::string text = member->get<std::string>();
    // A comma is never a thousands separator: "1,234" reads as 1.234, and "1,234.5" becomes
    // "1.234.5", which gives the default.
    for (char& c : text)
      if (c == ',') c = '.';
    std::optional<double> value = ParseDouble(text);
    return value ? RoundToQuantity(*value) : def;
  }
  return def;
}

TDateTime JsonDate(const TJson* object, std::string_view name) {
  // Counted in code points, so a separator of several bytes does not shift the positions after it.
  std::u32string text = Utf8ToUtf32(Trim(JsonStr(object, name, "")));
  if (text.size() < 10) return 0;
  auto part = [&](size_t from, size_t count) {
    return ParseInt32(Utf32ToUtf8(text.substr(from, count)));
  };
  std::optional<int32_t> year = part(0, 4), month = part(5, 2), day = part(8, 2);
  // "2024-05-17T10:30" gives 2024, 5 and 17; what follows the tenth character is ignored.
  if (!year || !month || !day || !IsValidDate(*year, *month, *day)) return 0;
  return EncodeDate(*year, *month, *day);
}

std::string DateText(TDateTime date) {
  if (date.Value() <= 0) return {};
  return FormatIsoDate(DateOf(date));
}

namespace {

// Counts of ten-thousandths below this have at most 15 digits (a quantity
// below 100,000,000,000).
constexpr int64_t kExactQtyLimit = 1'000'000'000'000'000;

double QtyNumber(Currency quantity) {
  return static_cast<double>(quantity.Raw()) / Currency::kScale;
}

}  // namespace

TJson QtyJson(Currency quantity) { return TJson(QtyNumber(quantity)); }

void WriteQty(TJsonWriter& json, Currency quantity) {
  // The double nearest to a decimal of at most 15 significant digits is
  // written back (15 digits, general format) as that decimal with its
  // trailing zeros dropped, and without an exponent for these magnitudes:
  // the same text is made from the count of ten-thousandths directly.
  // Larger quantities take the general way.
  const int64_t raw = quantity.Raw();
  if (raw > -kExactQtyLimit && raw < kExactQtyLimit) {
    // The range check above leaves out the lowest 64-bit value, whose negation would overflow.
    const uint64_t magnitude = raw < 0 ? static_cast<uint64_t>(-raw) : static_cast<uint64_t>(raw);
    const uint64_t whole = magnitude / Currency::kScale;
    uint64_t fraction = magnitude % Currency::kScale;
    int decimals = 4;
    // One decimal always stays: 30000 ends as "3.0", 25000 as "2.5".
    while (decimals > 1 && fraction % 10 == 0) {
      fraction /= 10;
      --decimals;
    }
    char text[32];
    char* end = text;
    // Written apart from the whole part, which is 0 for -5000 and would lose the sign of "-0.5".
    if (raw < 0) *end++ = '-';
    end = std::to_chars(end, text + sizeof text, whole).ptr;
    *end++ = '.';
    char digits[4];
    // Filled from the right so that leading zeros stay: 10500 leaves fraction 5 with 2 decimals,
    // giving "05" and "1.05".
    for (int i = decimals - 1; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    end = std::copy(digits, digits + decimals, end);
    json.Number(std::string_view(text, static_cast<size_t>(end - text)));
    return;
  }
  json.Float(QtyNumber(quantity));
}

}  // namespace trelvik
