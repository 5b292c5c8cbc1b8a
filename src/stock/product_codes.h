// The code lists of catalogue entries and their checks: the VAT rates with
// the price conversions between net and gross, the GTU markings and the GTIN
// check digit.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/currency.h"

namespace trelvik {

// The VAT rates a product may carry, in the order lists show them. The last
// four are former rates, still accepted.
inline constexpr std::array<std::string_view, 14> VatRates = {
    "23", "8", "5", "0 KR", "0 WDT", "0 EX", "zw", "oo", "np I", "np II", "22", "7", "4", "3"};

// The GTU markings "GTU_01" to "GTU_13".
const std::array<std::string, 13>& GtuCodes();

// True when the text equals an entry of VatRates exactly.
bool IsValidVatRate(std::string_view rate);
// The rate as VatRates writes it when the text, white space collapsed, equals
// an entry ignoring the case of A to Z ("0 kr" gives "0 KR"); otherwise the
// collapsed text, which IsValidVatRate then refuses.
std::string NormalizeVatRate(std::string_view rate);
// The percentage of a rate: the text read as a 32-bit decimal integer, 0 when
// it is not one ("zw", "0 KR").
int VatPercent(std::string_view rate);
// Gross price from a net price (two decimals, halves away from zero).
// 100.00 at "23" gives 123.00.
Currency GrossFromNet(Currency net, std::string_view rate);
// Net price from a gross price (two decimals, halves away from zero).
// 10.00 at "8" gives 9.26. A rate of -100 % (no percentage can undo it)
// gives 0.
Currency NetFromGross(Currency gross, std::string_view rate);

// True for the empty text and for an exact entry of GtuCodes.
bool IsValidGtu(std::string_view gtu);

// True for the empty text and for 8, 12, 13 or 14 digits whose last digit is
// the GS1 check digit of the others. Nothing is trimmed.
bool IsValidProductGtin(std::string_view gtin);

}  // namespace trelvik
