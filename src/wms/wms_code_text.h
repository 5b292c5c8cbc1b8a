// Small text and number helpers shared by the readers of scanned codes (GS1
// element strings, weight codes, code patterns): the digit test, the reading
// of a run of digits as a fixed-point value with a given number of decimals,
// and the form in which a scanned text is quoted inside a reason.
//
// Everything here is pure and never raises.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/currency.h"

namespace trelvik {

// True when the text is non-empty and every byte is an ASCII digit "0" to "9".
// Nothing is trimmed: a blank or any other character gives false.
bool IsAllDigits(std::string_view text);

// The digits (IsAllDigits) as a whole number of units divided by ten
// `decimals` times, each division rounded to the nearest ten-thousandth with
// ties to even (exact for 0 to 4 decimals): "001250" with 3 gives 1.25,
// "001235" with 6 gives 0.0012. nullopt when the text is not digits, when
// `decimals` is negative, or when the number does not fit a Currency.
std::optional<Currency> DigitsToQuantity(std::string_view digits, int decimals);

// A scanned text as a reason quotes it: bytes that are not UTF-8 and control
// characters (the group separator included) are each shown as U+FFFD, so a
// reason is always well-formed text that a JSON answer can carry.
std::string QuotedCodeText(std::string_view text);

}  // namespace trelvik
