/*
 * Checks the VAT rate text with the prices worked out from it, the GTU mark and the GTIN. Typed
 * rates go through NormalizeVatRate to reach the spelling of the list, and IsValidVatRate then
 * compares that spelling exactly. Prices are given in raw units of 0.0001, so 1000000 stands for
 * 100.00.
 */
#include "stock/product_codes.h"

#include <gtest/gtest.h>

#include "stock_test_util.h"

#include <limits>

namespace trelvik {
namespace {

using testutil::Raw;

// Letter case follows the list, not one direction: "ZW" goes down to "zw" while "kr" goes up to
// "KR".
TEST(VatRateTest, NormalizeWritesTheRateAsTheListDoes) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"  0 \t wdt  ", "0 WDT"},
      {"0 kr", "0 KR"},
      {"ZW", "zw"},
      {"NP   ii", "np II"},
      {" 23\n", "23"},
      {"18", "18"},          // not in the list: collapsed text, refused later
      {" a \t b ", "a b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NormalizeVatRate(c.text), c.expected);
  }
}

// Nothing is cleaned here: " 23" and "ZW" fail although NormalizeVatRate turns both into valid
// rates, so normalize first.
TEST(VatRateTest, ValidRatesCompareExactly) {
  for (const char* rate : {"23", "0 KR", "np II", "3", "zw"}) EXPECT_TRUE(IsValidVatRate(rate)) << rate;
  for (const char* rate : {"0 kr", " 23", "ZW", "18", ""}) EXPECT_FALSE(IsValidVatRate(rate)) << rate;
}

// The whole text has to be an integer: "23%" gives 0, not 23, and so does a number too large for
// int.
TEST(VatRateTest, PercentIsTheIntegerOfTheText) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"23", 23}, {"8", 8},    {"0 KR", 0}, {"0 WDT", 0}, {"zw", 0},
      {"np I", 0}, {"np II", 0}, {"", 0},    {"23%", 0},   {"99999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VatPercent(c.text), c.expected);
  }
}

TEST(VatRateTest, GrossAndNetPricesRoundToHundredths) {
  struct Case {
    int64_t price;
    const char* rate;
    int64_t gross, net;  // GrossFromNet(price), NetFromGross(price)
  };
  // Net from gross divides by 100 + rate: 100.00 at 23 gives 100 / 1.23 = 81.3008, kept as 81.30.
  const Case cases[] = {
      {1000000, "23", 1230000, 813000},  // 100.00: 123.00; 81.30
      {9990, "23", 12300, 8100},         // 0.999: 1.23; 0.81
      {1230000, "23", 1512900, 1000000}, // 123.00: 151.29; 100.00
      {100000, "8", 108000, 92600},      // 10.00: 10.80; 9.26
      {100000, "zw", 100000, 100000},
      {100000, "np I", 100000, 100000},
      {100000, "0 KR", 100000, 100000},
      {100000, "22", 122000, 82000},
      {100000, "7", 107000, 93500},
      {100000, "4", 104000, 96200},
      {100000, "3", 103000, 97100},
      {-1000000, "23", -1230000, -813000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.price << " @ " << c.rate);
    EXPECT_EQ(GrossFromNet(Raw(c.price), c.rate).Raw(), c.gross);
    EXPECT_EQ(NetFromGross(Raw(c.price), c.rate).Raw(), c.net);
  }
}

TEST(VatRateTest, ImpossibleRatesAndHugePricesAreRefusedNotWrapped) {
  // A rate of -100 % leaves nothing to divide by.
  EXPECT_EQ(NetFromGross(Currency(10), "-100"), Currency());
  EXPECT_EQ(GrossFromNet(Currency(10), "-100"), Currency());
  // Adding 23 % to the largest raw value leaves the 64-bit range.
  EXPECT_THROW(GrossFromNet(Raw(std::numeric_limits<int64_t>::max()), "23"), ECurrencyOverflow);
}

TEST(GtuTest, OnlyTheListOrNothing) {
  EXPECT_EQ(GtuCodes().front(), "GTU_01");
  EXPECT_EQ(GtuCodes().back(), "GTU_13");
  for (const char* gtu : {"", "GTU_01", "GTU_07", "GTU_13"}) EXPECT_TRUE(IsValidGtu(gtu)) << gtu;
  for (const char* gtu : {"GTU_14", "GTU_00", "gtu_01", "GTU_1", " GTU_01"})
    EXPECT_FALSE(IsValidGtu(gtu)) << gtu;
}

TEST(GtinTest, CheckDigitForEveryLength) {
  struct Case {
    const char* gtin;
    bool valid;
  };
  // Weights 3 and 1 alternate leftwards from the digit before the check digit. For 96385074 that
  // is 21 + 0 + 15 + 8 + 9 + 6 + 27 = 86, and 4 more reach 90, so the check digit is 4. Empty text
  // passes because a product may have no GTIN.
  const Case cases[] = {
      {"", true},
      {"96385074", true},          // GTIN-8
      {"036000291452", true},      // GTIN-12
      {"5901234123457", true},     // GTIN-13
      {"10012345678902", true},    // GTIN-14
      {"00000000", true},
      {"96385075", false},         // wrong check digit
      {"5901234123458", false},
      {"10012345678903", false},
      {"59012341234", false},      // 11 digits
      {"590123412345A", false},    // a letter among 13 characters
      {"590123412345 ", false},    // nothing is trimmed
      {"590 1234 123457", false},
      {"123456789012345", false},  // 15 digits
      {"1234567", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gtin);
    EXPECT_EQ(IsValidProductGtin(c.gtin), c.valid);
  }
}

}  // namespace
}  // namespace trelvik
