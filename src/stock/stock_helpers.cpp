#include "stock/stock_helpers.h"

#include <algorithm>

#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik {

size_t StockTextLength(std::string_view text) { return Utf16Length(text); }

std::string StockTextLeft(std::string_view text, size_t count) { return Utf16Left(text, count); }

bool SameTextUser(std::string_view a, std::string_view b) {
  return CompareUserLocale(a, b, true) == 0;
}

std::string BlankFreeCode(std::string_view text) {
  std::string result = Trim(text);
  result.erase(std::remove(result.begin(), result.end(), ' '), result.end());
  return result;
}

int YearOfDate(TDateTime value) {
  return IsValidDateValue(value) ? DecodeDateTime(DateOf(value)).Year : 0;
}

}  // namespace trelvik
