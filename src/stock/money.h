// Rounding and arithmetic of money and quantities in the stock records.
//
// Every value is a Currency (a signed 64-bit count of ten-thousandths). The
// exact product or quotient of two values is formed in 128 bits and rounded
// once, so no precision is lost between the operands and the result:
//   MulCurrency  - the product at four decimals, ties to even; at two decimals
//                  that value is then passed through RoundAmount;
//   DivCurrency  - the quotient at four decimals, halves away from zero;
//   RoundAmount  - two decimals, halves away from zero.
// A result outside the 64-bit range raises ECurrencyOverflow; nothing wraps.
#pragma once

#include <optional>
#include <string>

#include "platform/currency.h"

namespace trelvik {

// The largest price a record may hold, 99,999,999.99.
inline constexpr Currency kMaxStockPrice = Currency::FromRaw(999'999'999'900);
// The largest quantity or factor a record may hold, 99,999,999.9999.
inline constexpr Currency kMaxStockQuantity = Currency::FromRaw(999'999'999'999);

// The value rounded to two decimals, halves away from zero: 0.005 gives 0.01,
// -0.005 gives -0.01, 0.0049 gives 0. Never overflows.
Currency RoundAmount(Currency value);

// a times b at four decimals (ties to even); with `decimals` 2 the result is
// then rounded by RoundAmount (line values), any other value keeps four
// decimals (costs, unit conversions). Raises ECurrencyOverflow when the
// product does not fit.
Currency MulCurrency(Currency a, Currency b, int decimals);
// The product of a and b at four decimals (ties to even) as a 128-bit count of
// ten-thousandths, which always fits: for comparisons that must not raise.
__int128 WideMulCurrency(Currency a, Currency b);
// As MulCurrency, but nullopt instead of raising on overflow.
std::optional<Currency> TryMulCurrency(Currency a, Currency b, int decimals);

// a divided by b at four decimals, halves away from zero: 1/3 gives 0.3333,
// 2/3 gives 0.6667, -2/3 gives -0.6667. 0 when b is 0. Raises
// ECurrencyOverflow when the quotient does not fit.
Currency DivCurrency(Currency a, Currency b);

// a times numerator divided by denominator at four decimals, ties to even;
// 0 for a zero denominator. Raises ECurrencyOverflow when the result does
// not fit. The price conversions between net and gross use it.
Currency ScaleCurrency(Currency a, int64_t numerator, int64_t denominator);

// A quantity typed in a unit of `factor` base units, in base units
// (MulCurrency at four decimals).
Currency BaseQuantity(Currency quantity, Currency factor);
// A quantity in base units expressed in a unit of `factor` base units
// (DivCurrency; 0 for a zero factor).
Currency UnitQuantity(Currency quantity, Currency factor);
// A price per unit of `factor` base units as the price per base unit
// (DivCurrency; 0 for a zero factor).
Currency BasePrice(Currency price, Currency factor);

// Display text of a quantity: decimal comma, at most four decimals without
// trailing zeros, thousands grouped with a plain space: "1 234,5", "0,25",
// "2", "-1 234,5678".
std::string FormatQuantity(Currency value);

}  // namespace trelvik
