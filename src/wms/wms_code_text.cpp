/*
 * Reads runs of digits as fixed-point quantities in integer arithmetic, scaling the whole number
 * up and then dividing it down step by step, and makes scanned text fit to quote.
 */
#include "wms/wms_code_text.h"

#include <cstdint>
#include <limits>

#include "platform/text.h"

namespace trelvik {

bool IsAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

namespace {

// raw / 10 rounded to the nearest integer, ties to even; raw is not negative.
int64_t DivideByTenHalfEven(int64_t raw) {
  int64_t quotient = raw / 10;
  const int64_t remainder = raw % 10;
  // A tie goes to the even neighbour: 25 gives 2, 35 gives 4.
  if (remainder > 5 || (remainder == 5 && quotient % 2 != 0)) ++quotient;
  return quotient;
}

}  // namespace

std::optional<Currency> DigitsToQuantity(std::string_view digits, int decimals) {
  if (!IsAllDigits(digits) || decimals < 0) return std::nullopt;
  constexpr int64_t kMaxUnits = std::numeric_limits<int64_t>::max() / Currency::kScale;
  int64_t units = 0;
  for (char c : digits) {
    const int digit = c - '0';
    // Tested before multiplying, so units * 10 + digit stays within kMaxUnits and the scaling
    // below cannot overflow.
    if (units > (kMaxUnits - digit) / 10) return std::nullopt;
    units = units * 10 + digit;
  }
  int64_t raw = units * Currency::kScale;
  // Rounding repeats at each step: 1235 with 6 decimals ends 1235, 124, 12, which is 0.0012.
  // Stopping at zero keeps a huge count cheap.
  for (int i = 0; i < decimals && raw != 0; ++i) raw = DivideByTenHalfEven(raw);
  return Currency::FromRaw(raw);
}

std::string QuotedCodeText(std::string_view text) {
  std::u32string chars = Utf8ToUtf32(text);
  for (char32_t& c : chars) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = 0xFFFD;
  }
  return Utf32ToUtf8(chars);
}

}  // namespace trelvik
