// TDateTime: a local date and time as days since 1899-12-30; the fraction is
// the time of day and 0 means "no date". A thin wrapper over double so that a
// database parameter can tell a date from a plain number, while arithmetic in
// days stays as natural as with the double itself.
//
// Conversions to and from the civil calendar, the clock and the text forms
// the system uses all live here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

class TDateTime {
 public:
  constexpr TDateTime() = default;
  constexpr TDateTime(double days) : value_(days) {}
  constexpr operator double() const { return value_; }
  constexpr double Value() const { return value_; }

 private:
  double value_ = 0;
};

struct TCivilDateTime {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// True for a valid Gregorian date in years 1..9999.
bool IsValidDate(int year, int month, int day);
// True when the value is a finite day count of years 1..9999 (from
// 0001-01-01 00:00 to 9999-12-31 23:59:59.999). Anything else - NaN,
// infinities, counts beyond the calendar, as a damaged or foreign database
// may hold - is no date: DecodeDateTime gives all zeros for it, and a
// database value refuses to read it as a date.
bool IsValidDateValue(TDateTime value);
// Raises std::invalid_argument for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute,
                         int second, int millisecond = 0);
// Splits a value into its civil parts, the time rounded to the millisecond;
// all parts 0 (year 0) for a value that is no date (IsValidDateValue).
TCivilDateTime DecodeDateTime(TDateTime value);
// The whole-day part (truncated toward zero) and the time-of-day part.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
// Same calendar day.
bool SameDay(TDateTime a, TDateTime b);

// The local clock, to the millisecond.
TDateTime Now();
TDateTime Today();

// "yyyy-mm-dd hh:nn:ss.zzz", the form dates take in SQLite files and the log.
std::string FormatDbDateTime(TDateTime value);
// "yyyy-mm-dd".
std::string FormatIsoDate(TDateTime value);
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.zzz]]" (also with "T" between)
// and a plain number of days of years 1..9999. nullopt for anything else.
std::optional<TDateTime> ParseDbDateTime(std::string_view text);

}  // namespace trelvik
