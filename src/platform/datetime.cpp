/*
 * Converts between calendar fields, text and TDateTime, a double that counts days from 1899-12-30
 * with the time of day as its fraction. Encoding checks the fields and gets the day number from
 * DaysFromCivil; decoding splits off the whole day and returns through CivilFromDays. Below zero
 * the fraction is still the time forward from midnight, so -1.25 is 06:00 on 1899-12-29, and days
 * are therefore cut with trunc, not floor. Both formatters go through DecodeDateTime.
 */
#include "platform/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace trelvik {
namespace {

constexpr double kMsPerDay = 86400000.0;

// Days from 0001-01-01 (proleptic Gregorian) to the date; the classic
// algorithm on whole years, then months.
int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as months of the previous year, so the leap day falls at the end of
  // the counted year and needs no special case.
  y -= m <= 2;
  // An era is 400 years or 146097 days, after which the calendar repeats. The adjustment for
  // negative years makes the division round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

// Inverse of DaysFromCivil. Day 0 becomes 719468, which is era 4, year 369 of the era and day 306
// counted from 1 March, and so 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days gathered so far, so that the division by 365 gives the right year also
  // on the last day of a leap year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

// Takes exactly `len` digits, without sign or spaces, and checks the bounds itself, so callers may
// ask beyond the end of the text. `out` is written only on success.
bool ParseInt(std::string_view s, size_t pos, size_t len, int& out) {
  if (pos + len > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Has to come before the table lookup, which relies on a month from 1 to 12.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max;
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) throw std::invalid_argument("Nieprawidłowa data.");
  // 1970-01-01 is day 25569 in this count, and 1900-01-01 is day 2.
  return TDateTime(static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset));
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    throw std::invalid_argument("Nieprawidłowa godzina.");
  double date = EncodeDate(year, month, day);
  double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
  // Before the epoch the fraction counts away from zero, as in TDateTime.
  return TDateTime(date < 0 ? date - time : date + time);
}

bool IsValidDateValue(TDateTime value) {
  // 0001-01-01 and the day after 9999-12-31 as day counts; before the epoch
  // the fraction counts away from zero, so the first day reaches down to
  // -693593.999...
  constexpr double kFirstDay = -693594.0;
  // Both limits are exclusive: 2958465.999 is still on 9999-12-31, while 2958466 is outside.
  constexpr double kEndDay = 2958466.0;
  const double v = value.Value();
  return std::isfinite(v) && v > kFirstDay && v < kEndDay;
}

TCivilDateTime DecodeDateTime(TDateTime value) {
  // A value outside the calendar gives a default TCivilDateTime instead of an exception.
  if (!IsValidDateValue(value)) return TCivilDateTime{};
  double v = value;
  // Whole milliseconds from the epoch, keeping the TDateTime convention that
  // the fraction of a negative value is still the time of that day.
  double dayPart = std::trunc(v);
  double fraction = std::fabs(v - dayPart);
  int64_t ms = std::llround(fraction * kMsPerDay);
  int64_t day = static_cast<int64_t>(dayPart);
  // Rounding can fill up a whole day, which would otherwise show as hour 24: 1.9999999999 gives
  // 86400000 ms and becomes day 2 at 00:00.
  if (ms >= static_cast<int64_t>(kMsPerDay)) {
    const int64_t next = day + (v < 0 ? -1 : 1);
    if (IsValidDateValue(TDateTime(static_cast<double>(next)))) {
      ms -= static_cast<int64_t>(kMsPerDay);
      day = next;
    } else {
      ms = static_cast<int64_t>(kMsPerDay) - 1;  // the last millisecond of the calendar
    }
  }
  TCivilDateTime c;
  CivilFromDays(day + kEpochOffset, c.Year, c.Month, c.Day);
  c.Hour = static_cast<int>(ms / 3600000);
  c.Minute = static_cast<int>(ms / 60000 % 60);
  c.Second = static_cast<int>(ms / 1000 % 60);
  c.Millisecond = static_cast<int>(ms % 1000);
  return c;
}

// Cuts toward zero, so -1.25 gives -1, the same day at midnight; rounding down would give the day
// before.
TDateTime DateOf(TDateTime value) { return TDateTime(std::trunc(double(value))); }

TDateTime TimeOf(TDateTime value) {
  double v = value;
  return TDateTime(std::fabs(v - std::trunc(v)));
}

// Values of -0.5 and 0.5 both cut to zero and count as the same day, 1899-12-30.
bool SameDay(TDateTime a, TDateTime b) { return std::trunc(double(a)) == std::trunc(double(b)); }

TDateTime Now() {
  using namespace std::chrono;
  // Seconds and milliseconds come from this one reading, so they belong to the same moment. The
  // fields are then taken in local time.
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&t, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, ms);
}

TDateTime Today() { return DateOf(Now()); }

std::string FormatDbDateTime(TDateTime value) {
  TCivilDateTime c = DecodeDateTime(value);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.Year, c.Month, c.Day,
                c.Hour, c.Minute, c.Second, c.Millisecond);
  return buf;
}

std::string FormatIsoDate(TDateTime value) {
  TCivilDateTime c = DecodeDateTime(value);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.Year, c.Month, c.Day);
  return buf;
}

std::optional<TDateTime> ParseDbDateTime(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  int y, mo, d;
  // The length is tested first, which keeps the fixed positions in range. A text without this
  // shape is tried as a day number further down.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-' && ParseInt(text, 0, 4, y) &&
      ParseInt(text, 5, 2, mo) && ParseInt(text, 8, 2, d)) {
    if (!IsValidDate(y, mo, d)) return std::nullopt;
    if (text.size() == 10) return EncodeDate(y, mo, d);
    int h = 0, mi = 0, s = 0, ms = 0;
    // Hour and minute are required once anything follows the date; seconds and their fraction are
    // optional.
    if ((text[10] != ' ' && text[10] != 'T') || !ParseInt(text, 11, 2, h) || text.size() < 16 ||
        text[13] != ':' || !ParseInt(text, 14, 2, mi))
      return std::nullopt;
    size_t pos = 16;
    if (pos < text.size()) {
      if (text[pos] != ':' || !ParseInt(text, pos + 1, 2, s)) return std::nullopt;
      pos += 3;
      if (pos < text.size()) {
        if (text[pos] != '.') return std::nullopt;
        // One to nine fraction digits; milliseconds are the first three.
        size_t start = ++pos;
        int scale = 100;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          // The weight runs 100, 10, 1 and then 0, so ".5" is 500 ms and ".1239" is 123 ms:
          // further digits are accepted but cut off, not rounded.
          if (scale > 0) ms += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start || pos != text.size()) return std::nullopt;
      }
    }
    // Checked here because EncodeDateTime would raise, while unusable text has to give nullopt.
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
  }
  // A plain number of days.
  std::string copy(text);
  // strtod needs a terminated string, and `end` shows whether it used the whole text: "2024-1-5"
  // stops at the first hyphen and is refused.
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str() || *end != '\0' || !IsValidDateValue(TDateTime(v))) return std::nullopt;
  return TDateTime(v);
}

}  // namespace trelvik
