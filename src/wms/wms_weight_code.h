// In-store EAN-13 weight codes (prefix 20 to 29) and the four date formats
// that code patterns read.
//
// A weight scheme describes its EAN-13 by a weight pattern of 13 characters,
// one per digit ("PP KKKKK WWWWW C"; blanks are ignored, letters may be of
// either case):
//   P  a prefix digit, any digit          K  a digit of the product code
//   W  a digit of the weight              X  any digit, ignored
//   C  any digit; with a C anywhere the code must carry a valid check digit
//   a digit: the code must have that very digit there
// The pattern starts with "2" or "P" and holds at least one K.
//
// Date formats: "RRMMDD", "DDMMRR" (year 2000 + RR), "DDMMRRRR", "RRRRMMDD".
//
// Everything here is pure and never raises; any input, however long or
// malformed, gets a false result with its reason.
#pragma once

#include <string>
#include <string_view>

#include "platform/currency.h"
#include "platform/datetime.h"

namespace trelvik {

// Empty text when the weight pattern is valid, else the first broken rule's
// message (length, no K, a character not allowed, the first character).
std::string ValidateWeightPattern(std::string_view pattern);

// Matches a weight code against a pattern. Returns true with the K digits in
// `productCode` and, when the pattern has W digits, their value divided by
// ten `decimals` times in `weight` with `hasWeight` set. Returns false with
// the reason in `error`: the pattern's own message, "To nie jest kod wagowy
// (EAN-13 z prefiksem 20-29).", a wrong check digit, or a fixed digit that
// differs. The out values are cleared first. A negative `decimals` is read
// as 0.
bool MatchWeightCode(std::string_view code, std::string_view pattern, int decimals,
                     std::string& productCode, Currency& weight, bool& hasWeight,
                     std::string& error);

// 6 for "RRMMDD" and "DDMMRR", 8 for "DDMMRRRR" and "RRRRMMDD" (exact,
// case-sensitive), 0 for any other text.
int DateFormatLength(std::string_view format);

// Reads a date of the given format. Day 00 with a month from 1 to 12 is the
// month's last day. False for a wrong length, a character other than a digit,
// a date not in the calendar (years 1 to 9999) or an unknown format.
bool ParsePatternDate(std::string_view value, std::string_view format, TDateTime& date);

}  // namespace trelvik
