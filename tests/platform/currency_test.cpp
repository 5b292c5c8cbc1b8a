/*
 * Checks the money type, which holds an amount as a 64-bit count of ten-thousandths, so 12.34 is
 * 123400 raw. Text, doubles and whole units are converted to that count, and arithmetic works on
 * it. Parsing answers with an empty optional for bad or too large text, while arithmetic and the
 * conversions from numbers throw ECurrencyOverflow.
 */
#include "platform/currency.h"

#include <gtest/gtest.h>

#include <limits>

namespace trelvik {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Point and comma both mark decimals. A fifth decimal rounds half away from zero: 1.23455 is
// 12345.5 raw and becomes 12346, while 0.00004999 is 0.4999 raw and becomes 0.
TEST(CurrencyTest, ParsesInvariantAndDriverTexts) {
  struct Case {
    const char* text;
    int64_t raw;
  } cases[] = {
      {"0", 0},           {"12.34", 123400},   {"-12.34", -123400},   {"12,5", 125000},
      {"+1", 10000},      {".5", 5000},        {"0.00005", 1},        {"-0.00005", -1},
      {"0.00004999", 0},  {"1.23455", 12346},  {"1e-4", 1},           {"2.5E3", 25000000},
      {" 7 ", 70000},     {"100", 1000000},    {"0.0001", 1},         {"922337203685477.5807", kMax},
      {"-922337203685477.5808", kMin},
  };
  for (const Case& c : cases) {
    auto v = Currency::Parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->Raw(), c.raw) << c.text;
  }
}

TEST(CurrencyTest, RejectsMalformedText) {
  for (const char* text : {"", " ", "abc", "1.2.3", "1e", "--1", "1,2,3", "12a", "e5", "."}) {
    EXPECT_FALSE(Currency::Parse(text).has_value()) << text;
  }
}

// The range is lopsided by one raw step: ...5808 fits with a minus sign but not without one.
TEST(CurrencyTest, ParseAnswersNothingForValuesOutOfRange) {
  for (const char* text : {"922337203685477.5808", "1e30", "120e50", "99999999999999999999",
                           "-922337203685477.5809", "1e10000"}) {
    EXPECT_EQ(Currency::Parse(text), std::nullopt) << text;
  }
  EXPECT_EQ(Currency::Parse("-922337203685477.5808")->Raw(), kMin);
}

TEST(CurrencyTest, FormatsWithFourDecimals) {
  EXPECT_EQ(Currency::FromRaw(-5).ToString(), "-0.0005");
  EXPECT_EQ(Currency::FromRaw(123400).ToString(), "12.3400");
  EXPECT_EQ(Currency::FromRaw(kMin).ToString(), "-922337203685477.5808");
  // The short form drops trailing zeros, and the decimal point too when no decimals are left.
  EXPECT_EQ(Currency::FromRaw(123400).ToShortString(), "12.34");
  EXPECT_EQ(Currency(5).ToShortString(), "5");
  EXPECT_EQ(Currency::FromRaw(-5000).ToShortString(), "-0.5");
}

TEST(CurrencyTest, ArithmeticRefusesOverflowInsteadOfWrapping) {
  Currency max = Currency::FromRaw(kMax);
  Currency min = Currency::FromRaw(kMin);
  EXPECT_THROW(max + Currency::FromRaw(1), ECurrencyOverflow);
  EXPECT_THROW(min - Currency::FromRaw(1), ECurrencyOverflow);
  // The lowest value has no positive counterpart in 64 bits.
  EXPECT_THROW(-min, ECurrencyOverflow);
  EXPECT_THROW(max * 2, ECurrencyOverflow);
  // Units are multiplied by 10000, so a thousandth of the maximum ends up about ten times too
  // large.
  EXPECT_THROW(Currency::FromUnits(kMax / 1000), ECurrencyOverflow);
  EXPECT_EQ((max - max).Raw(), 0);
  EXPECT_EQ((Currency(3) * -2).Raw(), -60000);
}

TEST(CurrencyTest, FromDoubleRoundsHalfAwayFromZeroAndRefusesNonFinite) {
  EXPECT_EQ(Currency::FromDouble(12.34).Raw(), 123400);
  // -0.00015 is -1.5 raw and goes away from zero to -2.
  EXPECT_EQ(Currency::FromDouble(-0.00015).Raw(), -2);
  EXPECT_EQ(Currency::FromDouble(0.1 + 0.2).Raw(), 3000);
  EXPECT_THROW(Currency::FromDouble(1e300), ECurrencyOverflow);
  EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), ECurrencyOverflow);
}

}  // namespace
}  // namespace trelvik
