/*
 * Checks how scanned text is read as GS1 data, from a single check digit up to whole codes split
 * into elements. The tests climb in that order: GTINs and symbology prefixes, then whether a text
 * is GS1 at all, then the identifier tables, the parser, and the weights and dates taken from
 * element values. Many tests run one loop over a table of cases, so a new rule often needs just a
 * new row. Parsed and ParseError wrap ParseGs1 for codes that must pass and codes that must fail.
 * Nothing here needs a database.
 */
#include "wms/wms_gs1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

// The group separator, ASCII 29, which ends a variable-length value in transmitted GS1 data.
const std::string GS = "\x1D";
// A valid GTIN-13 and the GTIN-14 that pads it with one zero.
const std::string kGtin13 = "4006381333931";
// A zero in front adds nothing to the weighted sum, so the check digit 1 stays right for the
// longer form too.
const std::string kGtin14 = "0" + kGtin13;

// A failed parse is recorded but does not stop the test, so callers assert the number of elements
// before they index them.
std::vector<TWmsGs1Element> Parsed(const std::string& code) {
  std::vector<TWmsGs1Element> elements;
  std::string error;
  EXPECT_TRUE(ParseGs1(code, elements, error)) << error;
  EXPECT_EQ(error, "");
  return elements;
}

std::string ParseError(const std::string& code) {
  std::vector<TWmsGs1Element> elements;
  std::string error;
  EXPECT_FALSE(ParseGs1(code, elements, error)) << code;
  return error;
}

TEST(GtinTest, DigitTestNeedsDigitsOnly) {
  EXPECT_TRUE(IsAllDigits("0123456789"));
  // The last text is written in Arabic-Indic digits, which Unicode counts as digits but which are
  // not the ASCII 0 to 9 a GTIN is made of.
  for (const char* text : {"", " 123", "12a3", "123 ", "١٢٣"}) EXPECT_FALSE(IsAllDigits(text)) << text;
}

TEST(GtinTest, CheckDigitAndValidation) {
  // Counted from the right the digits weigh 3, 1, 3 and so on. Here the sum is 89, and 1 is what
  // brings it to the next multiple of ten.
  EXPECT_EQ(Gs1CheckDigit("400638133393"), 1);
  EXPECT_EQ(Gs1CheckDigit("9638507"), 4);  // GTIN-8 96385074
  EXPECT_TRUE(IsValidGtin(kGtin13));
  EXPECT_TRUE(IsValidGtin(" " + kGtin14 + " "));
  EXPECT_TRUE(IsValidGtin("96385074"));
  EXPECT_TRUE(IsValidGtin("036000291452"));  // GTIN-12
  // The 12 and 14 digit texts have proper GTIN lengths and fail by their check digits: the first
  // would have to end in 0, the second in 4. Blanks around a code are accepted above, a blank
  // inside it is not.
  for (const char* code : {"4006381333932", "400638133393", "40063813339311", "4006381333 931", ""}) {
    EXPECT_FALSE(IsValidGtin(code)) << code;
  }
}

TEST(GtinTest, VariantsOfAZeroPaddedGtin14) {
  EXPECT_EQ(GtinVariants(" " + kGtin14), (std::vector<std::string>{kGtin14, kGtin13}));
  // Six leading zeros leave room for each shorter GTIN length, so the forms of 13, 12 and 8 digits
  // follow, longest first. Lengths that no GTIN has, such as 10, are not offered.
  EXPECT_EQ(GtinVariants("00000096385074"),
            (std::vector<std::string>{"00000096385074", "0000096385074", "000096385074", "96385074"}));
  EXPECT_EQ(GtinVariants(kGtin13), (std::vector<std::string>{kGtin13}));
  // A first digit other than 0 belongs to the number and is no padding, so there is no shorter
  // form.
  EXPECT_EQ(GtinVariants("1" + kGtin13), (std::vector<std::string>{"1" + kGtin13}));
  EXPECT_EQ(GtinVariants(" abc "), (std::vector<std::string>{"abc"}));
}

TEST(Gs1Test, SymbologyIdentifiersMarkGs1Data) {
  struct Case {
    std::string code, stripped;
    bool marked;
  };
  const Case cases[] = {
      {"]C1010", "010", true},       {"]d2010", "010", true},  {"]Q3010", "010", true},
      {"]e0010", "010", true},       {"]J1010", "010", true},  {GS + "010", "010", true},
      {"  " + GS + "010 ", "010", true},
      {"]c1010", "]c1010", false},   // compared case-sensitively
      {"]Q1LOK-01", "]Q1LOK-01", false},  // QR Code with plain data is no GS1
      {"]E0" + kGtin13, "]E0" + kGtin13, false},
      {" 010 ", "010", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Starting from the opposite of the expected value makes the check fail if the function leaves
    // the flag unset.
    bool marked = !c.marked;
    EXPECT_EQ(StripSymbologyPrefix(c.code, marked), c.stripped);
    EXPECT_EQ(marked, c.marked);
  }
}

TEST(Gs1Test, PlainSymbologyIdentifiersAreStrippedForLookups) {
  struct Case {
    std::string code, stripped;
    bool removed;
  };
  // A prefix is the bracket, a letter and a digit. "]Q" lacks the digit and stays as it is, while
  // "]E0" on its own is a whole prefix: it leaves an empty text and still reports a removal.
  const Case cases[] = {
      {"]E0" + kGtin13, kGtin13, true},   {"]E4" + std::string("96385074"), "96385074", true},
      {" ]Q1LOK-01 ", "LOK-01", true},    {"]C0ABC-1", "ABC-1", true},
      {"]d1ABC", "ABC", true},            {"]A0X1", "X1", true},
      {"]C1" + kGtin13, "]C1" + kGtin13, false},  // GS1 data is parsed, not looked up
      {"]e0010", "]e0010", false},        {"LOK-01", "LOK-01", false},
      {"]Q", "]Q", false},                {"]E0", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    bool removed = !c.removed;
    EXPECT_EQ(StripPlainSymbologyPrefix(c.code, removed), c.stripped);
    EXPECT_EQ(removed, c.removed);
  }
}

TEST(Gs1Test, LooksLikeGs1) {
  EXPECT_TRUE(LooksLikeGs1("]C101" + kGtin14));
  EXPECT_TRUE(LooksLikeGs1(GS + "01" + kGtin14));
  EXPECT_TRUE(LooksLikeGs1("10ABC" + GS + "17250101"));
  EXPECT_TRUE(LooksLikeGs1("(01)" + kGtin14));
  EXPECT_TRUE(LooksLikeGs1("(3103)001250"));
  // A bracketed identifier has to be two to four digits long: (1) is too short, (31030) too long
  // and (0A) is no number, while (01) and (3103) pass. No data need follow, as the bare (01) below
  // shows.
  EXPECT_FALSE(LooksLikeGs1("(1)2345"));
  EXPECT_FALSE(LooksLikeGs1("(31030)1"));
  EXPECT_FALSE(LooksLikeGs1("(0A)123"));
  EXPECT_TRUE(LooksLikeGs1("(01)"));
  EXPECT_FALSE(LooksLikeGs1("(0)"));
  // Digits beginning with 01 may be an ordinary number, so this test does not accept them;
  // LooksLikeRawGs1 decides such texts by stricter rules.
  EXPECT_FALSE(LooksLikeGs1("01" + kGtin14));
  EXPECT_FALSE(LooksLikeGs1("]Q1(01)"));
  EXPECT_TRUE(LooksLikeGs1("]Q1" + GS + "(01)"));  // a GS inside still marks it
}

TEST(Gs1Test, RawGs1NeedsAValidGtinAndMoreElements) {
  EXPECT_TRUE(LooksLikeRawGs1("01" + kGtin14 + "10ABC"));
  EXPECT_TRUE(LooksLikeRawGs1("02" + kGtin14 + "37" + "12"));
  EXPECT_FALSE(LooksLikeRawGs1("01" + kGtin14));  // 16 characters: a bare GTIN
  EXPECT_TRUE(LooksLikeGs1("]C101" + kGtin14));
  EXPECT_FALSE(LooksLikeRawGs1("01" + kGtin13 + "2" + "10ABC"));  // wrong check digit
  // AI 03 also has a fixed length of 14 in Gs1FixedLength, yet it does not open a raw code the way
  // 01 and 02 do.
  EXPECT_FALSE(LooksLikeRawGs1("03" + kGtin14 + "10ABC"));
  EXPECT_FALSE(LooksLikeRawGs1("01" + kGtin14 + "05X"));  // unknown AI after the GTIN
}

TEST(Gs1Test, AiLengths) {
  struct Case {
    const char* text;
    int length;
  };
  // The length is that of the identifier at the start of the text, and 0 means unknown or cut
  // short. "7100" gives 3 because 710 is complete and the last 0 already belongs to the value;
  // "310" gives 0 because that group needs a fourth digit.
  const Case cases[] = {
      {"00", 2},   {"01", 2},   {"04", 2},   {"10", 2},   {"17", 2},    {"22", 2},  {"30", 2},
      {"37", 2},   {"90", 2},   {"99", 2},   {"240", 3},  {"24", 0},    {"24A", 0}, {"410", 3},
      {"422", 3},  {"3103", 4}, {"310", 0},  {"310X", 0}, {"7003", 4},  {"8200", 4}, {"3900", 4},
      {"710", 3},  {"717", 3},  {"7100", 3}, {"718", 0},  {"71", 0},    {"7240", 4}, {"05", 0},
      {"14", 0},   {"18", 0},   {"26", 0},   {"38", 0},   {"43", 0},    {"69", 0},  {"73", 0},
      {"83", 0},   {"1", 0},    {"", 0},     {"A1", 0},   {"0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Gs1AiLength(c.text), c.length) << c.text;
}

TEST(Gs1Test, FixedLengths) {
  struct Case {
    const char* ai;
    int length;
  };
  // The length counts the value without its identifier. 0 marks a value of variable length, or one
  // whose length the function does not fix.
  const Case cases[] = {
      {"00", 18}, {"01", 14}, {"02", 14}, {"03", 14}, {"04", 16}, {"11", 6},   {"15", 6},
      {"17", 6},  {"20", 2},  {"10", 0},  {"21", 0},  {"37", 0},  {"3100", 6}, {"3699", 6},
      {"3900", 0}, {"410", 13}, {"414", 13}, {"240", 0}, {"710", 0}, {"90", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Gs1FixedLength(c.ai), c.length) << c.ai;
}

TEST(Gs1Test, SymbologyIdentifierAndGtin) {
  const auto elements = Parsed("]C101" + kGtin14);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].Ai, "01");
  EXPECT_EQ(elements[0].Value, kGtin14);
}

TEST(Gs1Test, BracketedForm) {
  // In this form the next opening bracket ends a value, so the batch needs no separator before
  // (3103).
  const auto elements = Parsed("(01)" + kGtin14 + "(10)AB" + GS + "C1(3103)001250(710)12345");
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[1].Ai, "10");
  EXPECT_EQ(elements[1].Value, "ABC1");  // the GS inside is removed
  EXPECT_EQ(elements[2].Ai, "3103");
  EXPECT_EQ(elements[3].Ai, "710");
  EXPECT_EQ(elements[3].Value, "12345");
}

TEST(Gs1Test, TransmittedForm) {
  // The batch has a variable length and needs the GS after it. The date takes exactly six
  // characters, so the next identifier follows it directly.
  const auto elements = Parsed("01" + kGtin14 + "10LOT 7" + GS + "17250200" + "7103ABC");
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[1].Value, "LOT 7");
  EXPECT_EQ(elements[2].Ai, "17");
  EXPECT_EQ(elements[2].Value, "250200");
  // AI 710 has three digits: "3ABC" is its value, not the end of a fourth digit.
  EXPECT_EQ(elements[3].Ai, "710");
  EXPECT_EQ(elements[3].Value, "3ABC");
}

TEST(Gs1Test, ParseFailuresGiveTheirReasons) {
  struct Case {
    std::string code, error;
  };
  // Positions count from 1 and include the separators: 17250101 fills 1 to 8 and the two GS 9 and
  // 10, so the lone 9 is reported at 11. In the same way 01 and its 14 digits fill 16 places, and
  // the unknown 05 stands at 17.
  const Case cases[] = {
      {"]C1", "Pusty kod GS1."},
      {"   ", "Pusty kod GS1."},
      {GS, "Pusty kod GS1."},
      {"]C1" + GS, "Pusty kod GS1."},  // the trailing GS is trimmed
      {"(01)" + kGtin13 + "2(10)A",
       "Kod GS1: GTIN (01) " + kGtin13 + "2 ma błędną cyfrę kontrolną."},
      {"(01)" + kGtin13, "Kod GS1: pole (01) ma mieć 14 znaków."},
      {"(1)23", "Kod GS1: nieznany identyfikator zastosowania (1)."},
      {"(14)123456", "Kod GS1: nieznany identyfikator zastosowania (14)."},
      {"(7100)12", "Kod GS1: nieznany identyfikator zastosowania (7100)."},
      {"(01" + kGtin14, "Kod GS1: brak „)” po identyfikatorze zastosowania."},
      {"(10)A)B(", "Kod GS1: brak „)” po identyfikatorze zastosowania."},
      {"01" + kGtin13, "Kod GS1: pole (01) ma mieć 14 znaków."},
      {"05123", "Kod GS1: nieznany identyfikator zastosowania na pozycji 1."},
      {"01" + kGtin14 + "05X", "Kod GS1: nieznany identyfikator zastosowania na pozycji 17."},
      {"17250101" + GS + GS + "9", "Kod GS1: nieznany identyfikator zastosowania na pozycji 11."},
      {"02" + kGtin13 + "0", "Kod GS1: GTIN (02) " + kGtin13 + "0 ma błędną cyfrę kontrolną."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ParseError(c.code), c.error);
  }
}

TEST(Gs1Test, AFailedGtinEmptiesTheElements) {
  std::vector<TWmsGs1Element> elements;
  std::string error;
  // The batch comes first and is sound in itself; had it stayed in the list, a caller could take
  // half a code for the whole.
  EXPECT_FALSE(ParseGs1("10A" + GS + "01" + kGtin13 + "0", elements, error));
  EXPECT_TRUE(elements.empty());
}

TEST(Gs1Test, ElementValueTakesTheFirstExactAi) {
  const std::vector<TWmsGs1Element> elements = {TWmsGs1Element::Make("10", "A"),
                                                TWmsGs1Element::Make("240", "K1"),
                                                TWmsGs1Element::Make("10", "B")};
  std::string value;
  EXPECT_TRUE(Gs1ElementValue(elements, "10", value));
  EXPECT_EQ(value, "A");
  // The identifier is compared whole, so 24 does not match 240, and a failed search leaves the
  // earlier value in place.
  EXPECT_FALSE(Gs1ElementValue(elements, "24", value));
  EXPECT_EQ(value, "A");
}

TEST(Gs1Test, NetWeightOfAi310n) {
  struct Case {
    std::vector<TWmsGs1Element> elements;
    bool found;
    int64_t raw;
  };
  // The last digit of the identifier gives the decimals, and Raw counts ten-thousandths: 3103 with
  // 001250 is 1.25, raw 12500. Further decimals are rounded: 3106 with 001235 is 12.35
  // ten-thousandths, raw 12, and 3109 with 999999 rounds up to 10. An unreadable value is passed
  // over for the next 3102, and one too large for the type counts as not found.
  const Case cases[] = {
      {{TWmsGs1Element::Make("3103", "001250")}, true, 12500},
      {{TWmsGs1Element::Make("3106", "001235")}, true, 12},
      {{TWmsGs1Element::Make("3100", "000007")}, true, 70000},
      {{TWmsGs1Element::Make("3109", "999999")}, true, 10},
      {{TWmsGs1Element::Make("3102", "00 150"), TWmsGs1Element::Make("3102", "001500")}, true, 150000},
      {{TWmsGs1Element::Make("3202", "001500")}, false, 0},
      {{TWmsGs1Element::Make("310", "001500")}, false, 0},
      {{TWmsGs1Element::Make("3102", std::string(40, '9'))}, false, 0},
      {{}, false, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Currency quantity;
    EXPECT_EQ(Gs1NetWeight(cases[i].elements, quantity), cases[i].found);
    EXPECT_EQ(quantity.Raw(), cases[i].raw);
  }
}

TEST(Gs1Test, Dates) {
  struct Case {
    const char* value;
    int year, month, day;  // year 0: refused
  };
  // Day 00 stands for the last day of the month, so 250200 is 28 February and 240200, in a leap
  // year, the 29th. A day the month does not have is refused, not moved. "25O101" holds the letter
  // O in place of a zero.
  const Case cases[] = {
      {"250200", 2025, 2, 28}, {"240200", 2024, 2, 29}, {"251231", 2025, 12, 31},
      {"250100", 2025, 1, 31}, {"250430", 2025, 4, 30}, {"250231", 0, 0, 0},
      {"251301", 0, 0, 0},     {"250001", 0, 0, 0},     {"25010", 0, 0, 0},
      {"25O101", 0, 0, 0},     {"2501011", 0, 0, 0},    {" 50101", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TDateTime date;
    EXPECT_EQ(ParseGs1Date(c.value, date), c.year != 0);
    EXPECT_EQ(date.Value(), c.year != 0 ? EncodeDate(c.year, c.month, c.day).Value() : 0.0);
  }
}

}  // namespace
}  // namespace trelvik
