// GTINs and GS1 element strings as scanners deliver them.
//
// The GS1 check digit and GTIN validation (GTIN-8, -12, -13, -14) with the
// shorter GTINs hidden in a zero-padded GTIN-14; the symbology identifiers a
// scanner puts in front of the data (those that mark GS1 data and the
// plain-data ones); the tests whether a text is GS1 data; the length of an
// application identifier (AI) and of its predefined value; the parser of an
// element string in its bracketed form "(01)...(10)..." and in its transmitted
// form, in which a group separator (GS, code 29) ends a variable-length value;
// and the readers of one element: its value, the net weight of AI 310n and a
// YYMMDD date.
//
// Everything here is pure: nothing touches the database and nothing raises.
// Failures are a false result with a Polish reason. Each function accepts any
// bytes (invalid UTF-8, control characters, very long texts) and runs in time
// linear in the input, so a fuzz target may call it directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "wms/wms_code_text.h"

namespace trelvik {

// The group separator a scanner sends for FNC1 after a variable-length value.
inline constexpr char kGs1GroupSeparator = '\x1D';

// One element of an element string: an AI of two to four digits and its value.
struct TWmsGs1Element {
  std::string Ai;
  std::string Value;

  static TWmsGs1Element Make(std::string_view ai, std::string_view value);
};

// The check digit (0 to 9) of a text of digits that lacks it: the digits are
// weighted 3, 1, 3... from the right and the result is (10 - sum mod 10) mod
// 10. "400638133393" gives 1. Bytes other than digits are not expected; each
// counts as its distance from "0" taken mod 10, so the result stays 0 to 9.
int Gs1CheckDigit(std::string_view digits);

// True for a valid GTIN-8, -12, -13 or -14: after trimming, 8, 12, 13 or 14
// digits whose last digit is the check digit of the others.
bool IsValidGtin(std::string_view code);

// The trimmed code, then, when it has 14 digits, its last 13, 12 and 8
// characters in this order whenever every character before them is "0". The
// variants are not validated. Any other text gives the trimmed text alone.
std::vector<std::string> GtinVariants(std::string_view code);

// The code trimmed and without the symbology identifier that marks GS1 data
// ("]C1", "]d2", "]Q3", "]e0", "]J1", case-sensitive, the first that matches)
// or, without one, without a leading GS; `marked` tells whether either was
// found. Only one of them is removed. A GS that trimming would drop with the
// blanks in front of the data still marks it. "]Q1" (QR Code with plain data)
// is not GS1 and stays in place: StripPlainSymbologyPrefix removes it.
std::string StripSymbologyPrefix(std::string_view code, bool& marked);

// The code trimmed and without a symbology identifier of plain (non-GS1) data
// that a scanner sends in front of it: "]E0" (EAN-13, UPC-A, UPC-E), "]E1" to
// "]E3" (EAN/UPC with add-ons), "]E4" (EAN-8), "]A0" (Code 39), "]C0" (Code
// 128), "]F0" (Codabar), "]G0" (Code 93), "]I0" and "]I1" (ITF), "]L0" and
// "]L2" (PDF417), "]d1" (Data Matrix), "]Q0" and "]Q1" (QR Code), "]z0"
// (Aztec); `stripped` tells whether one was removed. Look-ups of plain codes
// (locations, catalogue barcodes, product codes) use this text, so a scanner
// that prefixes every read still finds what it names.
std::string StripPlainSymbologyPrefix(std::string_view code, bool& stripped);

// The text after the plain-data identifier of StripPlainSymbologyPrefix it
// starts with, or the text itself; nothing is trimmed, so a GS right after
// the identifier is still there. `stripped` tells whether one was skipped.
std::string_view SkipPlainSymbologyIdentifier(std::string_view text, bool& stripped);

// True for a text marked as GS1: a GS1 symbology identifier or a GS in front
// of it (StripSymbologyPrefix), a GS anywhere in it, or a bracketed AI of two
// to four digits at its start, "(01)...".
bool LooksLikeGs1(std::string_view code);

// True for an unmarked element string: the trimmed code is longer than 16
// characters, starts with AI "01" or "02" followed by a valid GTIN-14, and
// parses (ParseGs1) into more than one element. "01" and a GTIN-14 alone is
// not raw GS1.
bool LooksLikeRawGs1(std::string_view code);

// The length (2, 3 or 4) of the AI at the start of the text, decided by its
// first two digits; 0 for an unknown AI, for fewer than two digits, and for a
// three- or four-digit AI whose remaining digits are not all given. AIs 710
// to 717 (national healthcare reimbursement numbers) have three digits.
int Gs1AiLength(std::string_view text);

// The predefined length of the AI's value, or 0 when it is variable (ended
// by a GS or the end of the data; in the bracketed form by the next "(").
int Gs1FixedLength(std::string_view ai);

// Parses an element string. Returns true with the elements in code order;
// false with the reason in `error` ("Pusty kod GS1.", an unknown AI, a value
// of the wrong length, a GTIN with a wrong check digit...). `elements` is
// emptied first; after a failure it may hold the elements read so far, which
// callers ignore.
bool ParseGs1(std::string_view code, std::vector<TWmsGs1Element>& elements, std::string& error);

// The value of the first element whose AI equals `ai` exactly; false when
// there is none.
bool Gs1ElementValue(const std::vector<TWmsGs1Element>& elements, std::string_view ai,
                     std::string& value);

// The net weight of the first element "3100" to "3109" whose value is all
// digits (and fits a Currency), with as many decimals as the AI's last
// digit: (3103) 001250 gives 1.25. False when there is none.
bool Gs1NetWeight(const std::vector<TWmsGs1Element>& elements, Currency& quantity);

// A YYMMDD value (year 2000 + YY) as a date; day 00 is the month's last day.
// False for anything but six digits forming an existing date.
bool ParseGs1Date(std::string_view value, TDateTime& date);

}  // namespace trelvik
