// Small helpers the stock records share: equality of codes and names without
// regard to case, the blank-free form of a code, and the calendar year of a
// date that never raises.
#pragma once

#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace trelvik {

// Utf16Length and Utf16Left of platform/text.h under their older names, kept
// for the callers that still use them; new code calls the platform ones.
size_t StockTextLength(std::string_view text);
std::string StockTextLeft(std::string_view text, size_t count);

// Equal without regard to case in the user's locale (CompareUserLocale of
// platform/polish_text.h), so Polish letters match their capitals ("łódź"
// and "ŁÓDŹ") while "l" and "ł" stay different.
bool SameTextUser(std::string_view a, std::string_view b);

// A scanned or typed code as the catalogue looks it up: characters up to
// U+0020 trimmed at both ends and every remaining blank (U+0020) removed,
// so "590 1234 123457" gives "5901234123457".
std::string BlankFreeCode(std::string_view text);

// The calendar year of a date (1899 for the day 0), or 0 when the value is
// no date of years 1..9999 (IsValidDateValue of platform/datetime.h: NaN,
// infinities, values far out of range).
int YearOfDate(TDateTime value);

}  // namespace trelvik
