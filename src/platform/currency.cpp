/*
 * Converts Currency to and from whole units, doubles and text, and does its checked arithmetic on
 * the raw count of ten-thousandths. Doubles go through their decimal text into Parse, so one
 * routine holds the rounding and range rules. Parse answers bad input with nullopt, while the
 * conversions and operators raise through Overflow.
 */
#include "platform/currency.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace trelvik {
namespace {

[[noreturn]] void Overflow() {
  throw ECurrencyOverflow("Przekroczono zakres liczby (wartość zbyt duża).");
}

std::string Digits(uint64_t magnitude) { return std::to_string(magnitude); }

// Subtracting in unsigned arithmetic also covers the lowest value, whose magnitude
// 9223372036854775808 does not fit in int64_t.
uint64_t Magnitude(int64_t v) {
  return v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace

Currency Currency::FromUnits(int64_t units) {
  int64_t raw;
  // The largest count that fits is 922337203685477; one more overflows when scaled.
  if (__builtin_mul_overflow(units, kScale, &raw)) Overflow();
  return FromRaw(raw);
}

Currency Currency::FromDouble(double value) {
  if (!std::isfinite(value)) Overflow();
  // The shortest decimal text that reads back as the same double is what the
  // value "means" (0.00015, not 0.000149999...); rounding that text is exact.
  char buf[64];
  // May produce exponent form such as "1e+20", which Parse understands.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) Overflow();
  const std::optional<Currency> parsed = Parse(std::string_view(buf, end - buf));
  if (!parsed) Overflow();
  return *parsed;
}

std::optional<Currency> Currency::Parse(std::string_view text) {
  size_t i = 0, n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  if (i == n) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  // Collect all significant digits and the position of the decimal point as
  // a decimal exponent, then scale to four places exactly.
  std::string digits;
  // The value is `digits` times ten to this power: "12.5" gives 125 and -1, "0.05" gives 5 and -2.
  int exponent = 0;
  bool anyDigit = false, point = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      // Leading zeros are not stored, but behind the point they still move the exponent.
      if (digits.empty() && c == '0') {
        if (point) --exponent;
        continue;
      }
      // Forty digits are more than the range and the rounding need. Later fraction digits are
      // dropped without touching the exponent.
      if (digits.size() < 40) {
        digits.push_back(c);
        if (point) --exponent;
      } else if (!point) {
        ++exponent;  // beyond any representable value; keeps the magnitude
      }
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (i < n) {
    if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (i == n) return std::nullopt;
    int e = 0;
    for (; i < n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      // Stops growing once it has reached 10000, so that a long exponent cannot overflow the int.
      if (e < 10000) e = e * 10 + (text[i] - '0');
    }
    exponent += expNegative ? -e : e;
  }
  // Zero is settled before the range checks, so "0e9999" is zero and not out of range.
  if (digits.empty()) return Currency();
  // value = digits * 10^exponent; raw = digits * 10^(exponent + 4).
  int shift = exponent + 4;
  unsigned __int128 raw = 0;
  const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + 1;
  if (shift >= 0) {
    // At most 20 digits keep `raw` far inside 128 bits; anything longer exceeds the 64-bit range
    // anyway.
    if (static_cast<int>(digits.size()) + shift > 20) return std::nullopt;
    for (char c : digits) raw = raw * 10 + (c - '0');
    for (int k = 0; k < shift; ++k) raw *= 10;
  } else {
    int keep = static_cast<int>(digits.size()) + shift;  // digits left of the cut
    if (keep > 20) return std::nullopt;
    for (int k = 0; k < keep; ++k) raw = raw * 10 + (digits[k] - '0');
    // The first digit cut off decides. For "0.00005" the shift is -1 and `keep` is 0, so the 5
    // rounds zero up to 0.0001; with a negative `keep` the value is below half a step and stays
    // zero.
    bool roundUp = keep >= 0 && keep < static_cast<int>(digits.size()) && digits[keep] >= '5';
    if (roundUp) raw += 1;
  }
  // `limit` is 2^63, a magnitude that only the negative side can hold.
  if (raw > limit || (raw == limit && !negative)) return std::nullopt;
  int64_t value = raw == limit ? std::numeric_limits<int64_t>::min()
                               : (negative ? -static_cast<int64_t>(raw) : static_cast<int64_t>(raw));
  return FromRaw(value);
}

std::string Currency::ToString() const {
  uint64_t m = Magnitude(raw_);
  std::string frac = Digits(m % kScale);
  // The sign is written separately because the whole part may be zero: -5000 gives "-0.5000".
  std::string s = raw_ < 0 ? "-" : "";
  s += Digits(m / kScale);
  s += '.';
  // Restores the zeros that the number lost as text: raw 50 gives "50", padded to "0.0050".
  s += std::string(4 - frac.size(), '0') + frac;
  return s;
}

std::string Currency::ToShortString() const {
  std::string s = ToString();
  while (s.back() == '0') s.pop_back();
  // The point stops the removal of zeros, so "100.0000" becomes "100." and then "100".
  if (s.back() == '.') s.pop_back();
  return s;
}

Currency Currency::operator-() const {
  // The lowest value has no positive counterpart in 64 bits.
  if (raw_ == std::numeric_limits<int64_t>::min()) Overflow();
  return FromRaw(-raw_);
}

Currency& Currency::operator+=(Currency other) {
  if (__builtin_add_overflow(raw_, other.raw_, &raw_)) Overflow();
  return *this;
}

Currency& Currency::operator-=(Currency other) {
  if (__builtin_sub_overflow(raw_, other.raw_, &raw_)) Overflow();
  return *this;
}

Currency operator*(Currency a, int64_t n) {
  int64_t raw;
  // `n` is a plain count, so the product needs no rescaling: 1.5 times 3 is 15000 * 3 = 45000, or
  // 4.5.
  if (__builtin_mul_overflow(a.raw_, n, &raw)) Overflow();
  return Currency::FromRaw(raw);
}

}  // namespace trelvik
