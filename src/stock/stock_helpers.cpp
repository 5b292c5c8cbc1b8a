/*
 * Measures and cuts text in UTF-16 units, compares and cleans codes, and reads the year of a date
 * without raising.
 */
#include "stock/stock_helpers.h"

#include <algorithm>
#include <cmath>

#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik {

size_t StockTextLength(std::string_view text) { return Utf16Length(text); }

std::string StockTextLeft(std::string_view text, size_t count) {
  if (StockTextLength(text) <= count) return std::string(text);
  std::u32string kept;
  size_t length = 0;
  for (char32_t c : Utf8ToUtf32(text)) {
    length += c > 0xFFFF ? 2 : 1;
    // Tested before the character is kept: with count 2, a one-unit letter followed by a two-unit
    // character makes 3, so the pair is dropped whole.
    if (length > count) break;
    kept.push_back(c);
  }
  return Utf32ToUtf8(kept);
}

bool SameTextUser(std::string_view a, std::string_view b) {
  return CompareUserLocale(a, b, true) == 0;
}

std::string BlankFreeCode(std::string_view text) {
  std::string result = Trim(text);
  result.erase(std::remove(result.begin(), result.end(), ' '), result.end());
  return result;
}

namespace {
// 0001-01-01 and 9999-12-31 as day counts.
constexpr double kFirstDay = -693593.0;
// The first day past the range, excluded by the test in YearOfDate: 2958465.75 still gives 9999.
constexpr double kLastDay = 2958466.0;
}  // namespace

int YearOfDate(TDateTime value) {
  const double days = value.Value();
  if (!std::isfinite(days) || days < kFirstDay || days >= kLastDay) return 0;
  return DecodeDateTime(DateOf(value)).Year;
}

}  // namespace trelvik
