// Small helpers the stock records share: the length of a text as the
// catalogue columns count it, equality of codes and names without regard to
// case, and the calendar year of a date that never raises.
#pragma once

#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace trelvik {

// Length in UTF-16 code units, the unit in which NVARCHAR columns hold text:
// a Polish letter counts one, a character outside the Basic Multilingual
// Plane two. Invalid UTF-8 bytes count one each. The same count as
// Utf16Length of platform/text.h, which it forwards to.
size_t StockTextLength(std::string_view text);
// The text cut to at most `count` UTF-16 code units, never inside a
// surrogate pair; a text that fits comes back unchanged.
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
// no date of years 1..9999 (NaN, infinities, values far out of range).
int YearOfDate(TDateTime value);

}  // namespace trelvik
