/*
 * Forms products and quotients of scaled 64-bit counts in 128 bits, rounds them through
 * DivideRounded and narrows them to a Currency after a range check. TryMulCurrency holds the
 * multiplication path and answers nullopt on overflow, which MulCurrency turns into the exception;
 * division and ratio scaling go through ToCurrency, which raises by itself. The conversions
 * between units are thin layers over these, so they inherit their rounding and overflow rules.
 */
#include "stock/money.h"

#include <limits>

namespace trelvik {

namespace {

using Wide = __int128;

constexpr int64_t kScale = Currency::kScale;
constexpr const char* kOverflowMessage = "Przekroczono zakres liczby (wartość zbyt duża).";

bool FitsInt64(Wide value) {
  return value >= std::numeric_limits<int64_t>::min() &&
         value <= std::numeric_limits<int64_t>::max();
}

// The range test has to come before the cast, which would silently drop the upper bits.
Currency ToCurrency(Wide raw) {
  if (!FitsInt64(raw)) throw ECurrencyOverflow(kOverflowMessage);
  return Currency::FromRaw(static_cast<int64_t>(raw));
}

Wide Abs(Wide value) { return value < 0 ? -value : value; }

// n / d rounded to the nearest integer; a tie goes to the even neighbour or
// away from zero. d is never 0; |n| and |d| stay far below 2^126.
Wide DivideRounded(Wide n, Wide d, bool ties_to_even) {
  Wide quotient = n / d;
  // The remainder carries the sign of n, hence Abs. Doubling it tests for a half without
  // fractions: 5/2 leaves 1, and 2 == 2 is a tie, giving 2 with ties to even and 3 otherwise.
  const Wide twice_remainder = 2 * Abs(n % d);
  const Wide magnitude = Abs(d);
  const bool away = twice_remainder > magnitude ||
                    (twice_remainder == magnitude && (!ties_to_even || quotient % 2 != 0));
  // The step takes its sign from the operands because a truncated quotient of 0 has none: -2/3
  // truncates to 0 and must become -1.
  if (away) quotient += (n < 0) == (d < 0) ? 1 : -1;
  return quotient;
}

Wide ProductAtFourDecimals(Currency a, Currency b) {
  return DivideRounded(static_cast<Wide>(a.Raw()) * b.Raw(), kScale, /*ties_to_even=*/true);
}

Wide RoundAmountWide(Wide raw) {
  const Wide rounded = (Abs(raw) + 50) / 100 * 100;
  return raw < 0 ? -rounded : rounded;
}

}  // namespace

// The 64-bit extremes end in 07 and 08, which round toward zero, so the result stays in range.
Currency RoundAmount(Currency value) { return ToCurrency(RoundAmountWide(value.Raw())); }

__int128 WideMulCurrency(Currency a, Currency b) { return ProductAtFourDecimals(a, b); }

std::optional<Currency> TryMulCurrency(Currency a, Currency b, int decimals) {
  const Wide product = ProductAtFourDecimals(a, b);
  // The four-decimal value is a Currency before it is rounded further.
  if (!FitsInt64(product)) return std::nullopt;
  // Rounding twice can differ from rounding once: 0.0495 times 0.1 is 0.00495, which becomes
  // 0.0050 and then 0.01.
  const Wide result = decimals == 2 ? RoundAmountWide(product) : product;
  if (!FitsInt64(result)) return std::nullopt;
  return Currency::FromRaw(static_cast<int64_t>(result));
}

Currency MulCurrency(Currency a, Currency b, int decimals) {
  std::optional<Currency> result = TryMulCurrency(a, b, decimals);
  if (!result) throw ECurrencyOverflow(kOverflowMessage);
  return *result;
}

Currency DivCurrency(Currency a, Currency b) {
  if (b.IsZero()) return Currency();
  // The extra kScale replaces the one that cancels in the division: 1/3 is 10000 * 10000 / 30000,
  // so 3333.
  return ToCurrency(DivideRounded(static_cast<Wide>(a.Raw()) * kScale, b.Raw(),
                                  /*ties_to_even=*/false));
}

Currency ScaleCurrency(Currency a, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return Currency();
  return ToCurrency(DivideRounded(static_cast<Wide>(a.Raw()) * numerator, denominator,
                                  /*ties_to_even=*/true));
}

Currency BaseQuantity(Currency quantity, Currency factor) {
  return MulCurrency(quantity, factor, 4);
}

Currency UnitQuantity(Currency quantity, Currency factor) { return DivCurrency(quantity, factor); }

Currency BasePrice(Currency price, Currency factor) { return DivCurrency(price, factor); }

std::string FormatQuantity(Currency value) {
  const int64_t raw = value.Raw();
  // The magnitude as unsigned, so that the most negative count has one too.
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  const std::string digits = std::to_string(magnitude / kScale);
  uint64_t fraction = magnitude % kScale;

  std::string text;
  if (raw < 0) text += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
    text += digits[i];
  }
  if (fraction != 0) {
    std::string decimals = std::to_string(fraction);
    // Restores the leading zeros lost in the number: 500 becomes "0500", then "05" once the
    // trailing zeros go, so the count 12340500 reads "1 234,05".
    decimals.insert(0, 4 - decimals.size(), '0');
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += ',';
    text += decimals;
  }
  return text;
}

}  // namespace trelvik
