// Currency: the fixed-point number of quantities and money, a signed 64-bit
// count of ten-thousandths (four decimal places). Arithmetic that would leave
// the 64-bit range raises ECurrencyOverflow instead of wrapping. No floating
// point takes part in the arithmetic; FromDouble/ToDouble exist only for the
// edges (a database driver handing back a REAL, a JSON number).
//
// Rounding helpers of stock arithmetic (products, quotients, amounts) are built
// on Raw() by the modules that define those rules.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace trelvik {

TRELVIK_DECLARE_ERROR(ECurrencyOverflow, TrelvikError);

class Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() = default;
  // Whole units: Currency(5) is 5.0000.
  constexpr Currency(int units) : raw_(static_cast<int64_t>(units) * kScale) {}

  static constexpr Currency FromRaw(int64_t raw) {
    Currency c;
    c.raw_ = raw;
    return c;
  }
  // Whole units from a 64-bit count; raises ECurrencyOverflow when out of range.
  static Currency FromUnits(int64_t units);
  // Nearest value of four decimals, halves away from zero; raises on a value
  // outside the range (NaN and infinities included).
  static Currency FromDouble(double value);
  // Parses invariant decimal text: optional sign, digits, optional "." or ","
  // and fraction digits, optional exponent (as drivers print REALs). More than
  // four fraction digits round half away from zero. nullopt for anything else,
  // a value outside the range included ("99999999999999999999", "1e30").
  static std::optional<Currency> Parse(std::string_view text);

  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }
  // Invariant text with exactly four decimals, "-12.3400".
  std::string ToString() const;
  // Invariant text without trailing zeros, "12.34", "5", "-0.5".
  std::string ToShortString() const;

  constexpr bool IsZero() const { return raw_ == 0; }

  Currency operator-() const;
  Currency& operator+=(Currency other);
  Currency& operator-=(Currency other);
  friend Currency operator+(Currency a, Currency b) { return a += b; }
  friend Currency operator-(Currency a, Currency b) { return a -= b; }
  // Multiplication by a whole number (a count of pieces); raises on overflow.
  friend Currency operator*(Currency a, int64_t n);

  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr auto operator<=>(Currency a, Currency b) = default;

 private:
  int64_t raw_ = 0;
};

}  // namespace trelvik
