// Small helpers the stock records share: the length of a text as the
// catalogue columns count it, equality of codes and names without regard to
// case, and the calendar year of a date that never raises.
#pragma once

#include <string_view>

#include "platform/datetime.h"

namespace trelvik {

// Length in UTF-16 code units, the unit in which NVARCHAR columns hold text:
// a Polish letter counts one, a character outside the Basic Multilingual
// Plane two. Invalid UTF-8 bytes count one each.
size_t StockTextLength(std::string_view text);

// Equal without regard to case in the user's sense: full Unicode case folding,
// so Polish letters match their capitals ("łódź" and "ŁÓDŹ").
// TODO(polish-text): switch to the shared user-locale comparison of
// platform/polish_text.h once it is available.
bool SameTextUser(std::string_view a, std::string_view b);

// The calendar year of a date (1899 for the day 0), or 0 when the value is
// no date of years 1..9999 (NaN, infinities, values far out of range).
int YearOfDate(TDateTime value);

}  // namespace trelvik
