/*
 * Checks dates kept as a double that counts days from 1899-12-30, with the time of day as the
 * fraction. Encoding, decoding, formatting and parsing are checked against each other, so a value
 * must survive the way to text and back. Invalid parts raise when encoded, bad text parses to an
 * empty optional, and day counts outside years 1 to 9999 decode to a zero date.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <limits>

namespace trelvik {
namespace {

TEST(DateTimeTest, EpochAndKnownDays) {
  EXPECT_EQ(double(EncodeDate(1899, 12, 30)), 0.0);
  EXPECT_EQ(double(EncodeDate(1900, 1, 1)), 2.0);
  EXPECT_EQ(double(EncodeDate(2026, 12, 12)), 46368.0);
  EXPECT_EQ(double(EncodeDate(1899, 12, 29)), -1.0);
  // 18 of 24 hours are 0.75 of a day, added to day 36526.
  EXPECT_DOUBLE_EQ(double(EncodeDateTime(2000, 1, 1, 18, 0, 0)), 36526.75);
}

TEST(DateTimeTest, RoundTripsThroughCivilPartsAndText) {
  TDateTime t = EncodeDateTime(2024, 2, 29, 23, 59, 59, 999);
  TCivilDateTime c = DecodeDateTime(t);
  EXPECT_EQ(c.Year, 2024);
  EXPECT_EQ(c.Month, 2);
  EXPECT_EQ(c.Day, 29);
  EXPECT_EQ(c.Millisecond, 999);
  EXPECT_EQ(FormatDbDateTime(t), "2024-02-29 23:59:59.999");
  EXPECT_EQ(FormatIsoDate(t), "2024-02-29");
  EXPECT_EQ(*ParseDbDateTime("2024-02-29 23:59:59.999"), t);
}

TEST(DateTimeTest, NegativeValuesKeepTimeOfDay) {
  TDateTime t = EncodeDateTime(1899, 12, 29, 6, 0, 0);
  // Before day 0 the time of day still counts away from zero: day -1 at 06:00 is -1 - 0.25 =
  // -1.25, not -0.75. Plain addition of a fraction to a negative day would give the wrong time.
  EXPECT_DOUBLE_EQ(double(t), -1.25);
  EXPECT_EQ(FormatDbDateTime(t), "1899-12-29 06:00:00.000");
}

TEST(DateTimeTest, ParsesTheFormsOtherProgramsWrite) {
  EXPECT_EQ(*ParseDbDateTime("2026-12-12"), EncodeDate(2026, 12, 12));
  EXPECT_EQ(*ParseDbDateTime("2026-12-12 08:30"), EncodeDateTime(2026, 12, 12, 8, 30, 0));
  EXPECT_EQ(*ParseDbDateTime("2026-12-12T08:30:15"), EncodeDateTime(2026, 12, 12, 8, 30, 15));
  // Seven decimals of a second are accepted, but the value keeps milliseconds: .1234567 becomes
  // 123.
  EXPECT_EQ(*ParseDbDateTime("2026-12-12 08:30:15.1234567"),
            EncodeDateTime(2026, 12, 12, 8, 30, 15, 123));
  // A bare number is taken as the day count itself.
  EXPECT_EQ(*ParseDbDateTime("46368.5"), TDateTime(46368.5));
  for (const char* bad : {"", "2026-13-01", "2026-02-30", "2026-12-12 25:00", "12.12.2026", "x",
                          "2026-12-12 08:30:15.", "2026-12-12 08:30:15x"}) {
    EXPECT_FALSE(ParseDbDateTime(bad).has_value()) << bad;
  }
}

TEST(DateTimeTest, InvalidPartsRaise) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), std::invalid_argument);
  EXPECT_THROW(EncodeDateTime(2023, 1, 1, 24, 0, 0), std::invalid_argument);
  // Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
}

TEST(DateTimeTest, DayCountsOutsideTheCalendarAreNoDate) {
  // Day -693593 is 0001-01-01. With a time of day the value lies just above -693594, since the
  // fraction counts away from zero, so the whole number -693594 is the first one refused.
  const TDateTime first = EncodeDateTime(1, 1, 1, 23, 59, 59, 999);
  const TDateTime last = EncodeDateTime(9999, 12, 31, 23, 59, 59, 999);
  EXPECT_TRUE(IsValidDateValue(first));
  EXPECT_TRUE(IsValidDateValue(last));
  EXPECT_EQ(FormatDbDateTime(first), "0001-01-01 23:59:59.999");
  EXPECT_EQ(FormatDbDateTime(last), "9999-12-31 23:59:59.999");
  // Within half a millisecond of the end: rounding stays on the last day.
  EXPECT_EQ(FormatIsoDate(TDateTime(2958465.99999999)), "9999-12-31");
  for (double days : {-693594.0, 2958466.0, 5e51, -5e51, std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(IsValidDateValue(TDateTime(days))) << days;
    // Year 0 marks a value that is no date, and the formatted text is all zeros instead of an
    // exception.
    EXPECT_EQ(DecodeDateTime(TDateTime(days)).Year, 0) << days;
    EXPECT_EQ(FormatDbDateTime(TDateTime(days)), "0000-00-00 00:00:00.000") << days;
  }
  // The same limits hold for numbers given as text, where the parser answers with an empty
  // optional.
  for (const char* text : {"5e51", "-5e51", "2958466", "-693594", "1e308", "inf", "nan"}) {
    EXPECT_EQ(ParseDbDateTime(text), std::nullopt) << text;
  }
  EXPECT_EQ(*ParseDbDateTime("2958465.5"), TDateTime(2958465.5));
}

TEST(DateTimeTest, DayHelpers) {
  TDateTime t = EncodeDateTime(2026, 5, 1, 12, 0, 0);
  EXPECT_EQ(DateOf(t), EncodeDate(2026, 5, 1));
  EXPECT_DOUBLE_EQ(double(TimeOf(t)), 0.5);
  EXPECT_TRUE(SameDay(t, EncodeDate(2026, 5, 1)));
  EXPECT_FALSE(SameDay(t, EncodeDate(2026, 5, 2)));
  EXPECT_GT(double(Now()), double(EncodeDate(2020, 1, 1)));
}

}  // namespace
}  // namespace trelvik
