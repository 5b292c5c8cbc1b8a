/*
 * Checks how a 13-digit weight barcode is read through a pattern whose symbols give the role of
 * the digit in the same position: product code, weight, ignored, check digit or a fixed digit.
 * Most codes are written as twelve digits and completed by a helper with a right or a deliberately
 * wrong check digit. Match then passes them to MatchWeightCode and gathers its result and output
 * parameters in one WeightMatch to compare. The date tests at the end stand apart from this and
 * cover the formats that ParsePatternDate accepts.
 */
#include "wms/wms_weight_code.h"

#include <gtest/gtest.h>

#include <string>

#include "wms/wms_gs1.h"

namespace trelvik {
namespace {

// Twelve digits completed with their check digit.
std::string WithCheckDigit(const std::string& digits) {
  // For 281234501250 the digits in odd places add up to 17 and those in even places to 16, so 17 +
  // 3 * 16 = 65 and the check digit is 5.
  return digits + std::to_string(Gs1CheckDigit(digits));
}

// The same twelve digits with a wrong check digit.
std::string WithWrongCheckDigit(const std::string& digits) {
  // One more, modulo 10, differs from the right digit and stays a single digit: 5 becomes 6 and 9
  // becomes 0.
  return digits + std::to_string((Gs1CheckDigit(digits) + 1) % 10);
}

TEST(WeightCodeTest, PatternRulesInOrder) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  // Spaces are not counted and letter case does not matter; the pattern is upper-cased first,
  // which is why "ą" is reported as "Ą". A pattern needs neither W nor C, but it must have a K. A
  // control character is shown in the message as U+FFFD, the replacement character.
  const Case cases[] = {
      {"PP KKKKK WWWWW C", ""},
      {"pp kkkkk wwwww c", ""},
      {"21KKKKKXWWWWC", ""},
      {"2KKKKKKKKKKKK", ""},
      {"PP KKKKK WWWW C", "Wzór kodu wagowego ma mieć 13 znaków (EAN-13), np. PP KKKKK WWWWW C."},
      {"", "Wzór kodu wagowego ma mieć 13 znaków (EAN-13), np. PP KKKKK WWWWW C."},
      {"PP XXXXX WWWWW C", "Wzór kodu wagowego musi zawierać kod towaru (K)."},
      {"PP KKKKY WWWWW C", "Wzór kodu wagowego: znak „Y” nie jest dozwolony (P, K, W, X, C, cyfry)."},
      {"PP KKKKą WWWWW C", "Wzór kodu wagowego: znak „Ą” nie jest dozwolony (P, K, W, X, C, cyfry)."},
      {"PP KKKK\x01 WWWWW C",
       "Wzór kodu wagowego: znak „\xEF\xBF\xBD” nie jest dozwolony (P, K, W, X, C, cyfry)."},
      {"KP KKKKK WWWWW C", "Kod wagowy zaczyna się prefiksem 20-29 (P albo 2 na początku wzoru)."},
      {"1P KKKKK WWWWW C", "Kod wagowy zaczyna się prefiksem 20-29 (P albo 2 na początku wzoru)."},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateWeightPattern(c.pattern), c.message) << c.pattern;
}

// The starting values are ones the tests do not expect, so an output that MatchWeightCode leaves
// unset makes a comparison fail instead of passing by luck.
struct WeightMatch {
  bool ok = false;
  std::string productCode = "?";
  Currency weight = Currency(99);
  bool hasWeight = true;
  std::string error = "?";
};

WeightMatch Match(const std::string& code, const std::string& pattern, int decimals) {
  WeightMatch m;
  m.ok = MatchWeightCode(code, pattern, decimals, m.productCode, m.weight, m.hasWeight, m.error);
  return m;
}

// The code splits into 28, 12345, 01250 and the check digit. With three decimals 01250 is 1.250,
// held by Currency as 12500 ten-thousandths. The spaces around the code are ignored.
TEST(WeightCodeTest, ReadsProductCodeAndWeight) {
  const WeightMatch m = Match(" " + WithCheckDigit("281234501250") + " ", "PP KKKKK WWWWW C", 3);
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.productCode, "12345");
  EXPECT_EQ(m.weight, Currency::FromRaw(12500));
  EXPECT_TRUE(m.hasWeight);
  EXPECT_EQ(m.error, "");
}

// With 2 decimals 01235 is 12.35, raw 123500. With 6 it is 0.001235, finer than Currency can hold,
// and gives raw 12. A negative count of decimals works as 0.
TEST(WeightCodeTest, WeightWithDecimalsAndWithout) {
  struct Case {
    int decimals;
    int64_t raw;
  };
  // Weight digits 01235.
  for (const Case& c : {Case{0, 12350000}, Case{2, 123500}, Case{4, 1235}, Case{6, 12}, Case{-1, 12350000}}) {
    const WeightMatch m = Match(WithCheckDigit("281234501235"), "PPKKKKKWWWWWC", c.decimals);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.weight.Raw(), c.raw) << c.decimals;
  }
  const WeightMatch noWeight = Match(WithCheckDigit("281234501235"), "PPKKKKKXXXXXC", 3);
  ASSERT_TRUE(noWeight.ok);
  EXPECT_FALSE(noWeight.hasWeight);
  EXPECT_EQ(noWeight.weight, Currency());
}

TEST(WeightCodeTest, KDigitsNeedNotBeAdjacent) {
  // The K positions give 12 and 345, joined across the skipped 0 into 12345; the four W digits
  // 0125 with two decimals give 1.25.
  const WeightMatch m = Match(WithCheckDigit("291203450125"), "PPKKXKKKWWWWC", 2);
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.productCode, "12345");
  EXPECT_EQ(m.weight, Currency::FromRaw(12500));
}

TEST(WeightCodeTest, RefusedCodes) {
  struct Case {
    std::string code, pattern, error;
  };
  const std::string notWeight = "To nie jest kod wagowy (EAN-13 z prefiksem 20-29).";
  // The code 22... with a wrong check digit also disagrees with the fixed 1 of its pattern, yet
  // the check digit is reported, so it is verified first. Positions in messages count from 1.
  const Case cases[] = {
      {"281234501250", "PP KKKKK WWWWW C", notWeight},
      {WithCheckDigit("181234501250"), "PP KKKKK WWWWW C", notWeight},
      {"28123450125A", "PP KKKKK WWWWW C", notWeight},
      {"", "PP KKKKK WWWWW C", notWeight},
      {std::string(10000, '2'), "PP KKKKK WWWWW C", notWeight},
      {WithCheckDigit("221234501250"), "21 KKKKK WWWWW X",
       "Kod wagowy: na pozycji 2 oczekiwano cyfry 1."},
      {WithWrongCheckDigit("221234501250"), "21 KKKKK WWWWW C", "Kod wagowy ma błędną cyfrę kontrolną."},
      {WithCheckDigit("281234501250"), "PP KKKKK WWWW C",
       "Wzór kodu wagowego ma mieć 13 znaków (EAN-13), np. PP KKKKK WWWWW C."},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters so that the code of 10000 digits does not flood the trace.
    SCOPED_TRACE(c.code.substr(0, 20) + " / " + c.pattern);
    const WeightMatch m = Match(c.code, c.pattern, 3);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.error, c.error);
    EXPECT_EQ(m.productCode, "");
    EXPECT_FALSE(m.hasWeight);
  }
}

// X in the last place makes the matcher ignore that digit; only C has it verified.
TEST(WeightCodeTest, WithoutCAWrongCheckDigitIsAccepted) {
  const WeightMatch m = Match(WithWrongCheckDigit("281234501250"), "PP KKKKK WWWWW X", 3);
  EXPECT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.productCode, "12345");
}

// Formats are matched exactly, so lower case, Y for the year or a trailing space gives 0, the
// answer for an unknown format.
TEST(PatternDateTest, FormatLengths) {
  EXPECT_EQ(DateFormatLength("RRMMDD"), 6);
  EXPECT_EQ(DateFormatLength("DDMMRR"), 6);
  EXPECT_EQ(DateFormatLength("DDMMRRRR"), 8);
  EXPECT_EQ(DateFormatLength("RRRRMMDD"), 8);
  for (const char* format : {"rrmmdd", "YYMMDD", "", "RRMMDD "}) EXPECT_EQ(DateFormatLength(format), 0);
}

TEST(PatternDateTest, ReadsEachFormat) {
  struct Case {
    const char* value;
    const char* format;
    int year, month, day;  // year 0: refused
  };
  // A two-digit year falls in the 2000s. Day 00 means the last day of the month, so 00022024 is 29
  // February 2024 and 250600 is 30 June 2025. Month 00, year 0000 and 31 April are refused, as is
  // "25-3-1", which has the right length but not only digits.
  const Case cases[] = {
      {"250315", "RRMMDD", 2025, 3, 15},     {"150325", "DDMMRR", 2025, 3, 15},
      {"15032025", "DDMMRRRR", 2025, 3, 15}, {"20250315", "RRRRMMDD", 2025, 3, 15},
      {"00022024", "DDMMRRRR", 2024, 2, 29}, {"250600", "RRMMDD", 2025, 6, 30},
      {"00001999", "DDMMRRRR", 0, 0, 0},     {"31042025", "DDMMRRRR", 0, 0, 0},
      {"01010000", "DDMMRRRR", 0, 0, 0},     {"2503155", "RRMMDD", 0, 0, 0},
      {"25031", "RRMMDD", 0, 0, 0},          {"25-3-1", "RRMMDD", 0, 0, 0},
      {"250315", "YYMMDD", 0, 0, 0},         {"250315", "rrmmdd", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.format);
    TDateTime date;
    EXPECT_EQ(ParsePatternDate(c.value, c.format, date), c.year != 0);
    if (c.year != 0) {
      EXPECT_EQ(date.Value(), EncodeDate(c.year, c.month, c.day).Value());
    }
  }
}

}  // namespace
}  // namespace trelvik
