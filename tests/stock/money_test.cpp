/*
 * Pins the rounding, overflow and formatting rules of Currency arithmetic, where a value is a
 * 64-bit count of ten-thousandths that the tests build with Raw(n) and read back with .Raw(). Most
 * tests walk a table of raw inputs and expected results, so exact integers are compared, and
 * SCOPED_TRACE names the failing row. The tests share no state and can run in any order.
 */
#include "stock/money.h"

#include <gtest/gtest.h>

#include "stock_test_util.h"

#include <limits>

namespace trelvik {
namespace {

using testutil::Raw;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Two decimals mean a multiple of 100 raw units. kMin + 58 ends in 5750, an exact half, and moves
// away from zero to 5800, while kMin + 59 ends in 5749 and goes to 5700. The kMax row rules out
// adding 50 before the division, which would overflow int64_t.
TEST(RoundAmountTest, HalvesGoAwayFromZeroAtTheLimitsToo) {
  struct Case {
    int64_t raw, expected;
  };
  const Case cases[] = {
      {0, 0},
      {50, 100},     // 0.005 -> 0.01
      {-50, -100},   // -0.005 -> -0.01
      {49, 0},       // 0.0049 -> 0
      {-49, 0},
      {150, 200},
      {250, 300},    // away from zero, not to even
      {-250, -300},
      {12349, 12300},
      {12350, 12400},
      {kMax, 9223372036854775800},
      {9223372036854775750, 9223372036854775800},
      {kMin, -9223372036854775800},
      {kMin + 58, -9223372036854775800},
      {kMin + 59, -9223372036854775700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(RoundAmount(Raw(c.raw)).Raw(), c.expected);
  }
}

// 2.4699 * 0.5 = 1.23495 shows why the order of the two roundings matters: going straight to two
// decimals would give 1.23, but the tie first becomes 1.2350 and then 1.24.
TEST(MulCurrencyTest, FourDecimalsTieToEvenAndTwoDecimalsRoundAwayAfterwards) {
  struct Case {
    int64_t a, b;
    int decimals;
    int64_t expected;
  };
  const Case cases[] = {
      {1, 5000, 4, 0},            // 0.0001 * 0.5 = 0.00005 -> 0 (even)
      {3, 5000, 4, 2},            // 0.00015 -> 0.0002 (even)
      {5, 5000, 4, 2},            // 0.00025 -> 0.0002 (even)
      {7, 5000, 4, 4},            // 0.00035 -> 0.0004
      {-3, 5000, 4, -2},
      {-5, 5000, 4, -2},
      {30000, 3333, 2, 10000},    // 3 * 0.3333 = 0.9999 -> 1.00
      {-30000, 3333, 2, -10000},  // the value keeps the sign of the quantity
      {24699, 5000, 2, 12400},    // 1.23495 -> 1.2350 first, then 1.24
      {25000, 10000, 4, 25000},
      {123456789, 987654321, 4, 12193263111264},  // exact, no binary fraction lost
      {kMax, 10000, 4, kMax},
      {kMin, 10000, 4, kMin},
      {kMax, -10000, 4, -kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b << " @" << c.decimals);
    EXPECT_EQ(MulCurrency(Raw(c.a), Raw(c.b), c.decimals).Raw(), c.expected);
  }
}

TEST(MulCurrencyTest, ProductsOutsideTheRangeRaise) {
  EXPECT_THROW(MulCurrency(Raw(kMax), Currency(2), 4), ECurrencyOverflow);
  // Negating kMin gives 2^63 raw units, one more than kMax.
  EXPECT_THROW(MulCurrency(Raw(kMin), Currency(-1), 4), ECurrencyOverflow);
  EXPECT_THROW(MulCurrency(Raw(kMin), Raw(kMin), 2), ECurrencyOverflow);
  // 100,000,000 in a unit of 100,000,000: 10^16 units do not fit.
  EXPECT_THROW(BaseQuantity(Currency(100000000), Currency(100000000)), ECurrencyOverflow);
  // The Try variant reports the same overflow as an empty optional instead of throwing.
  EXPECT_FALSE(TryMulCurrency(Raw(kMax), Currency(2), 4).has_value());
  EXPECT_EQ(TryMulCurrency(Currency(3), Currency(4), 2), Currency(12));
}

// Ties differ from MulCurrency: 0.00025 becomes 0.0003 here but 0.0002 there, so the two cannot
// share one rounding step.
TEST(DivCurrencyTest, QuotientsRoundHalvesAwayFromZero) {
  struct Case {
    int64_t a, b, expected;
  };
  const Case cases[] = {
      {10000, 30000, 3333},     // 1/3
      {20000, 30000, 6667},     // 2/3
      {-20000, 30000, -6667},
      {20000, -30000, -6667},
      {-20000, -30000, 6667},
      {1, 20000, 1},            // 0.00005 -> 0.0001
      {-1, 20000, -1},
      {5, 20000, 3},            // 0.00025 -> 0.0003, not to even
      {123, 0, 0},              // a zero divisor gives 0
      {kMin, 0, 0},
      {kMax, 10000, kMax},
      {kMin, 10000, kMin},
      {kMax, 30000, 3074457345618258602},  // exact where a double is not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(DivCurrency(Raw(c.a), Raw(c.b)).Raw(), c.expected);
  }
}

TEST(DivCurrencyTest, QuotientsOutsideTheRangeRaise) {
  EXPECT_THROW(DivCurrency(Raw(kMin), Currency(-1)), ECurrencyOverflow);
  EXPECT_THROW(DivCurrency(Raw(kMax), Raw(1)), ECurrencyOverflow);
  // Dividing by 0.5 doubles the value, so a divisor below one can overflow too.
  EXPECT_THROW(DivCurrency(Raw(kMax), Raw(5000)), ECurrencyOverflow);
}

TEST(UnitConversionTest, ConvertsBetweenUnitsAndBaseUnits) {
  // 2.5 cartons of 12 pieces.
  EXPECT_EQ(BaseQuantity(Raw(25000), Currency(12)), Currency(30));
  EXPECT_EQ(UnitQuantity(Currency(30), Currency(12)), Raw(25000));
  // The quotient keeps four decimals, so multiplying 0.3333 back by 3 gives 0.9999: the conversion
  // is not always reversible.
  EXPECT_EQ(UnitQuantity(Currency(1), Currency(3)), Raw(3333));
  // A zero factor gives 0, following the zero divisor rule of DivCurrency.
  EXPECT_EQ(UnitQuantity(Currency(5), Currency()), Currency());
  // 24.99 a carton of 12 is 2.0825 a piece.
  EXPECT_EQ(BasePrice(Raw(249900), Currency(12)), Raw(20825));
  EXPECT_EQ(BasePrice(Raw(249900), Currency()), Currency());
}

// Trailing zeros go, and the comma goes with them for whole numbers. The sign must survive a zero
// integer part, as in -0,0001, and kMin has no positive int64_t counterpart, so its digits cannot
// come from plain negation.
TEST(FormatQuantityTest, PolishDigitsWithSpaceGrouping) {
  struct Case {
    int64_t raw;
    const char* expected;
  };
  const Case cases[] = {
      {12345000, "1 234,5"},
      {2500, "0,25"},
      {20000, "2"},
      {0, "0"},
      {-12345678, "-1 234,5678"},
      {-1, "-0,0001"},
      {1000000, "100"},
      {10000000, "1 000"},
      {12345670001, "1 234 567,0001"},
      {100, "0,01"},
      {kMax, "922 337 203 685 477,5807"},
      {kMin, "-922 337 203 685 477,5808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(FormatQuantity(Raw(c.raw)), c.expected);
  }
}

}  // namespace
}  // namespace trelvik
