// The code-pattern language of pattern schemes: literal text and fields in
// braces, such as {KOD:6}{PARTIA:8}{WAZNOSC:RRMMDD}.
//
//   field                          reads                     argument
//   {KOD}, {KOD:n}                 the product code          length n, 1 to 50
//   {GTIN}, {GTIN:n}               a GTIN                    length n
//   {KODDOST}, {KODDOST:n}         a supplier code           length n
//   {PARTIA}, {PARTIA:n}           the batch                 length n
//   {WAZNOSC}, {WAZNOSC:format}    the expiry date           a date format, RRMMDD by default
//   {ILOSC}, {ILOSC:n}, {ILOSC:n.d} the quantity             length n, d decimals (0 to 4, < n)
//   {*:n}                          n characters, skipped     length n, required
// Field names and arguments are read upper-cased, so {kod:6} is {KOD:6}.
// Every character outside braces is literal text, matched ignoring the case
// of A to Z. A field without a length leaves the fixed-length fields right
// after it their characters and ends before the literal text that follows
// them, or before the end of the code: {KOD}{ILOSC:3} reads the last three
// characters as the quantity. Two fields without a length need literal text
// between them. A pattern names a product through {KOD}, {GTIN} or {KODDOST}.
//
// Parsing and matching are pure and never raise; positions in reasons count
// characters (code points), and a malformed or very long input gets a false
// result with its reason in time linear in its length times the literal's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"

namespace trelvik {

enum class TWmsPatternToken : uint8_t {
  wptLiteral,
  wptProductCode,
  wptGtin,
  wptSupplierCode,
  wptBatch,
  wptExpiry,
  wptQuantity,
  wptSkip,
};

// One part of a parsed pattern.
struct TWmsPatternPart {
  TWmsPatternToken Token = TWmsPatternToken::wptLiteral;
  std::string Text;        // the literal text; empty for fields
  int Length = 0;          // 0 = variable; 6 or 8 for wptExpiry
  std::string DateFormat;  // wptExpiry only
  int Decimals = 0;        // wptQuantity only
};

// What a code matched against a pattern carries.
struct TWmsPatternValues {
  std::string ProductCode;
  std::string Gtin;
  std::string SupplierCode;
  std::string Batch;
  TDateTime Expiry;  // 0 = none
  Currency Quantity;
  bool HasQuantity = false;
};

// Parses a pattern into its parts. Returns true when it is well formed and
// names a product; false with the first fault's message in `error` (parts
// then not to be used). `parts` is emptied and `error` cleared first.
bool ParseCodePattern(std::string_view pattern, std::vector<TWmsPatternPart>& parts,
                      std::string& error);

// Matches a code (trimmed first) against parsed parts. Returns true when the
// code fits and filled a product field; false with the reason in `error`.
// `values` is cleared first.
bool MatchCodePattern(const std::vector<TWmsPatternPart>& parts, std::string_view code,
                      TWmsPatternValues& values, std::string& error);

}  // namespace trelvik
