// What scanners really send: truncated element strings, wrong check digits,
// unknown AIs, values without their separator, control characters, very long
// texts and bytes that are not UTF-8. Every reader answers with its reason,
// and every reason is clean text that a JSON answer can carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "wms/wms_code_pattern.h"
#include "wms/wms_gs1.h"
#include "wms/wms_weight_code.h"

namespace trelvik {
namespace {

const std::string GS = "\x1D";
// A GTIN-13 with a leading zero, which leaves its check digit unchanged: the weighted sum
// 4+0+0+18+3+24+1+9+3+9+9+9 is 89, and 1 brings it to 90.
const std::string kGtin14 = "04006381333931";

// Reads the bytes as unsigned char, because bytes above 0x7F could be negative as plain char and
// fail the comparison with 0x20. An empty reason passes, so successful parses can go through the
// same check.
void ExpectCleanReason(const std::string& reason) {
  EXPECT_TRUE(IsValidUtf8(reason)) << reason;
  for (unsigned char c : reason) EXPECT_GE(c, 0x20) << reason;
}

TEST(ScanInputTest, Gs1ElementStrings) {
  struct Case {
    const char* label;
    std::string code;
    std::string error;  // empty: parses
  };
  // Positions in the reasons count from 1 and leave out the "]C1" prefix: 01 and its 14 digits
  // fill 16 places, so a broken identifier after them is at 17. In a run of ones each element
  // takes eight characters, AI 11 plus six digits. 10,000 of them make 1250 whole elements, 10,001
  // leave a lone 1 at position 10001, and 10,003 leave AI 11 with one digit. Leading separators
  // are skipped but still counted. Literals are split after a hex escape so that the digits behind
  // it don't become part of the escape.
  const Case cases[] = {
      {"truncated GTIN", "]C101" + kGtin14.substr(0, 9), "Kod GS1: pole (01) ma mieć 14 znaków."},
      {"truncated date", "01" + kGtin14 + "17" + "2501", "Kod GS1: pole (17) ma mieć 6 znaków."},
      {"truncated AI", "01" + kGtin14 + "3", "Kod GS1: nieznany identyfikator zastosowania na pozycji 17."},
      {"truncated four-digit AI", "01" + kGtin14 + "310", "Kod GS1: nieznany identyfikator zastosowania na pozycji 17."},
      {"bracket cut off", "(01)" + kGtin14 + "(10", "Kod GS1: brak „)” po identyfikatorze zastosowania."},
      {"wrong check digit", "(01)04006381333932", "Kod GS1: GTIN (01) 04006381333932 ma błędną cyfrę kontrolną."},
      {"unknown AI", "(99)A(05)1", "Kod GS1: nieznany identyfikator zastosowania (05)."},
      {"unknown AI transmitted", "]C1" + std::string("19123456"), "Kod GS1: nieznany identyfikator zastosowania na pozycji 1."},
      {"four-digit AI 7100 bracketed", "(7100)123", "Kod GS1: nieznany identyfikator zastosowania (7100)."},
      {"missing separator: the batch runs on", "01" + kGtin14 + "10LOT" + "17250101", ""},
      {"control character in the GTIN", "(01)0400638\x01" "333931",
       "Kod GS1: GTIN (01) 0400638\xEF\xBF\xBD" "333931 ma błędną cyfrę kontrolną."},
      {"control character as an AI", "]C1\x04" "01", "Kod GS1: nieznany identyfikator zastosowania na pozycji 1."},
      {"control character in an AI", "(0\x07)1", "Kod GS1: nieznany identyfikator zastosowania (0\xEF\xBF\xBD)."},
      {"invalid UTF-8 as an AI", "\xC3(", "Kod GS1: nieznany identyfikator zastosowania na pozycji 1."},
      {"invalid UTF-8 in an AI", "(\xFF\xFE)1", "Kod GS1: nieznany identyfikator zastosowania (\xEF\xBF\xBD\xEF\xBF\xBD)."},
      {"invalid UTF-8 in a value", "(10)\xFF" "AB", ""},
      {"UTF-8 cut inside a fixed value", "]C111" "25\xC5\x82" "01", "Kod GS1: pole (11) ma mieć 6 znaków."},
      {"10,000 brackets", std::string(10000, '('), "Kod GS1: brak „)” po identyfikatorze zastosowania."},
      {"10,000 digits", std::string(10000, '1'), ""},
      {"10,001 digits", std::string(10001, '1'), "Kod GS1: nieznany identyfikator zastosowania na pozycji 10001."},
      {"10,003 digits", std::string(10003, '1'), "Kod GS1: pole (11) ma mieć 6 znaków."},
      {"10,000 separators", "]C1" + std::string(10000, '\x1D') + "9", "Kod GS1: nieznany identyfikator zastosowania na pozycji 10001."},
      {"10,000-character batch", "01" + kGtin14 + "10" + std::string(10000, 'A'), ""},
      {"10,000 bracketed AIs", [] { std::string s; for (int i = 0; i < 2500; ++i) s += "(10)"; return s; }(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<TWmsGs1Element> elements;
    // The placeholder shows that a successful parse clears the reason rather than leaving the old
    // text.
    std::string error = "?";
    EXPECT_EQ(ParseGs1(c.code, elements, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    ExpectCleanReason(error);
    // Values may hold foreign bytes when scanned, as in the (10) row with 0xFF that parses, so
    // they are checked as well as the reason.
    for (const TWmsGs1Element& element : elements) EXPECT_TRUE(IsValidUtf8(element.Value));
    // The results are ignored; these two calls check that the quick tests get through every input
    // of the table, including the very long ones.
    LooksLikeGs1(c.code);
    LooksLikeRawGs1(c.code);
  }
}

// AI 10 has a variable length and ends at a separator or at the end of the code. Without the
// separator the expiry field 17250101 can't be told from batch text, so the parse succeeds with
// two elements instead of three.
TEST(ScanInputTest, MissingSeparatorKeepsTheRestInTheBatch) {
  std::vector<TWmsGs1Element> elements;
  std::string error;
  ASSERT_TRUE(ParseGs1("01" + kGtin14 + "10LOT" + "17250101", elements, error));
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[1].Value, "LOT17250101");
  // The vector still holds two elements from the first call, so a size of 3 also shows that
  // ParseGs1 replaces the list instead of adding to it.
  ASSERT_TRUE(ParseGs1("01" + kGtin14 + "10LOT" + GS + "17250101", elements, error));
  EXPECT_EQ(elements.size(), 3u);
}

TEST(ScanInputTest, WeightCodes) {
  const std::string notWeight = "To nie jest kod wagowy (EAN-13 z prefiksem 20-29).";
  struct Case {
    const char* label;
    std::string code;
  };
  // The control character and invalid UTF-8 rows are 13 bytes long and start with 28, so length
  // and prefix alone must not be enough to accept a code. All the rows expect one and the same
  // reason.
  const Case cases[] = {
      {"truncated", "281234501"},
      {"control character", "2812345\x01" "01250"},
      {"invalid UTF-8", "2812345\xFF" "01250"},
      {"10,000 digits", std::string(10000, '2')},
      {"GS1 data", "]C101" + kGtin14},
  };
  for (const Case& c : cases) {
    std::string productCode, error;
    Currency weight;
    bool hasWeight = true;
    // Blanks in the pattern are only for reading: 2 + 5 + 5 + 1 places make the 13 of an EAN-13.
    EXPECT_FALSE(MatchWeightCode(c.code, "PP KKKKK WWWWW C", 3, productCode, weight, hasWeight, error)) << c.label;
    EXPECT_EQ(error, notWeight) << c.label;
  }
  std::string productCode, error;
  Currency weight;
  bool hasWeight = false;
  // Here the code has 13 digits and the pattern is at fault, so the reason must speak of the
  // pattern and not of the code.
  EXPECT_FALSE(MatchWeightCode("2812345012501", std::string(10000, 'K'), 3, productCode, weight, hasWeight, error));
  EXPECT_EQ(error, "Wzór kodu wagowego ma mieć 13 znaków (EAN-13), np. PP KKKKK WWWWW C.");
  // The bad byte stands where the fifth W belongs, so the pattern still has 13 places and the
  // refusal is about the character. The reason shows U+FFFD in its place.
  EXPECT_EQ(ValidateWeightPattern("PP KKKKK WWWW\xFF C"),
            "Wzór kodu wagowego: znak „\xEF\xBF\xBD” nie jest dozwolony (P, K, W, X, C, cyfry).");
}

TEST(ScanInputTest, CodePatterns) {
  struct Case {
    const char* label;
    std::string pattern, code, error;  // empty error: matches
  };
  // The truncated row has 8 characters where 6 for the product and 6 for the default date format
  // are needed. In the date and quantity rows the foreign byte takes up one place of the fixed
  // field, so the length fits and the content is refused.
  const Case cases[] = {
      {"truncated", "{KOD:6}{WAZNOSC}", "12345625", "Kod krótszy niż wzór."},
      {"control character in a literal", "{KOD}-{PARTIA}", "AB\x02" "12", "Kod nie pasuje do wzoru: brak „-”."},
      {"control character in a date", "{KOD:2}{WAZNOSC}", "AB25\x01" "101",
       "Kod: „25\xEF\xBF\xBD" "101” nie jest datą w formacie RRMMDD."},
      {"invalid UTF-8 in a quantity", "{KOD:2}{ILOSC:3}", "AB1\xFF" "2", "Kod: ilość „1\xEF\xBF\xBD" "2” ma mieć same cyfry."},
      {"invalid UTF-8 in a code", "{KOD}", "\xC3\x28", ""},
      {"10,000 characters", "{KOD}-{PARTIA}", std::string(10000, 'A'), "Kod nie pasuje do wzoru: brak „-”."},
      {"10,000 characters, fixed", "{KOD:6}", std::string(10000, 'A'), "Kod dłuższy niż wzór."},
      {"10,000-character product code", "P:{KOD}", "P:" + std::string(10000, 'A'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<TWmsPatternPart> parts;
    std::string error;
    // The patterns in this table are all valid, so a refusal here means a broken table or parser
    // and ends the test.
    ASSERT_TRUE(ParseCodePattern(c.pattern, parts, error)) << error;
    TWmsPatternValues values;
    EXPECT_EQ(MatchCodePattern(parts, c.code, values, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    ExpectCleanReason(error);
    // The {KOD} row accepts the bytes C3 28, which are not UTF-8, so the product code must have
    // been cleaned on its way out.
    EXPECT_TRUE(IsValidUtf8(values.ProductCode));
  }
}

TEST(ScanInputTest, MalformedPatterns) {
  struct Case {
    const char* label;
    std::string pattern, error;
  };
  std::string manyFields;
  // Gives 10,500 characters. The parser accepts a repeated field and has no length limit that this
  // reaches; the limit of 200 characters belongs to ValidateCodeScheme.
  for (int i = 0; i < 1500; ++i) manyFields += "{KOD:1}";
  // "{KO\x01" "D}" is split because D is a hex digit and would otherwise be read as part of the
  // escape.
  const Case cases[] = {
      {"10,000 braces", std::string(10000, '{'), "Wzór: brak „}” po nazwie pola."},
      {"10,000 literal characters", std::string(10000, 'x'), "Wzór musi zawierać towar: {KOD}, {GTIN} albo {KODDOST}."},
      {"many fields", manyFields, ""},
      {"control character in a name", "{KO\x01" "D}",
       "Wzór: nieznane pole {KO\xEF\xBF\xBD" "D} (dozwolone: KOD, GTIN, KODDOST, PARTIA, WAZNOSC, ILOSC, *)."},
      {"invalid UTF-8 in a name", "{\xFF}",
       "Wzór: nieznane pole {\xEF\xBF\xBD} (dozwolone: KOD, GTIN, KODDOST, PARTIA, WAZNOSC, ILOSC, *)."},
      {"invalid UTF-8 in a date format", "{KOD}{WAZNOSC:\xC3}",
       "Wzór: format daty \xEF\xBF\xBD - dozwolone RRMMDD, DDMMRRRR, RRRRMMDD, DDMMRR."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<TWmsPatternPart> parts;
    std::string error;
    EXPECT_EQ(ParseCodePattern(c.pattern, parts, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    ExpectCleanReason(error);
  }
}

}  // namespace
}  // namespace trelvik
