/*
 * Checks the pattern language that cuts a scanned code into product, batch, expiry and quantity. A
 * pattern first goes through ParseCodePattern, which gives a list of parts or a reason.
 * MatchCodePattern then walks a code along these parts and fills the values. The helpers Parts and
 * Match join the two steps, so the matching tests depend on their patterns being valid.
 */
#include "wms/wms_code_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

using Token = TWmsPatternToken;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A refused pattern
// is reported with its reason, and the caller goes on with the parts it got.
std::vector<TWmsPatternPart> Parts(const std::string& pattern) {
  std::vector<TWmsPatternPart> parts;
  std::string error;
  EXPECT_TRUE(ParseCodePattern(pattern, parts, error)) << pattern << ": " << error;
  return parts;
}

TEST(CodePatternTest, DefaultExampleHasThreeFixedFields) {
  const auto parts = Parts("{KOD:6}{PARTIA:8}{WAZNOSC:RRMMDD}");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].Token, Token::wptProductCode);
  EXPECT_EQ(parts[0].Length, 6);
  EXPECT_EQ(parts[1].Token, Token::wptBatch);
  EXPECT_EQ(parts[1].Length, 8);
  EXPECT_EQ(parts[2].Token, Token::wptExpiry);
  EXPECT_EQ(parts[2].Length, 6);
  EXPECT_EQ(parts[2].DateFormat, "RRMMDD");
}

TEST(CodePatternTest, LiteralsFieldsAndArguments) {
  // Outer blanks are dropped, and field names and date formats may be in lower case. A length of 0
  // means the field has none. In 5.2 the 5 counts all digits and the 2 those after the decimal
  // point. A date takes its length from its format, so DDMMRRRR gives 8.
  const auto parts = Parts("  P:{kod}-{ilosc:5.2}{*:3}{waznosc:ddmmrrrr}/{gtin:14}{koddost} ");
  ASSERT_EQ(parts.size(), 9u);
  EXPECT_EQ(parts[0].Token, Token::wptLiteral);
  EXPECT_EQ(parts[0].Text, "P:");
  EXPECT_EQ(parts[1].Token, Token::wptProductCode);
  EXPECT_EQ(parts[1].Length, 0);
  EXPECT_EQ(parts[2].Text, "-");
  EXPECT_EQ(parts[3].Token, Token::wptQuantity);
  EXPECT_EQ(parts[3].Length, 5);
  EXPECT_EQ(parts[3].Decimals, 2);
  EXPECT_EQ(parts[4].Token, Token::wptSkip);
  EXPECT_EQ(parts[4].Length, 3);
  EXPECT_EQ(parts[5].DateFormat, "DDMMRRRR");
  EXPECT_EQ(parts[5].Length, 8);
  EXPECT_EQ(parts[6].Text, "/");
  EXPECT_EQ(parts[7].Token, Token::wptGtin);
  EXPECT_EQ(parts[8].Token, Token::wptSupplierCode);
  EXPECT_EQ(parts[8].Length, 0);
}

TEST(CodePatternTest, RefusedPatterns) {
  struct Case {
    const char* pattern;
    const char* error;
  };
  // Two rows have an empty error and must parse. Two fields without a length need literal text
  // between them; fixed fields there don't help, as nothing tells where the first one ends.
  // {WAZNOSC} without a format counts as fixed. A length of twenty nines gets the ordinary range
  // message instead of overflowing. For 5.5 the limit of 4 decimals is reported, while 2.2 keeps
  // that limit but leaves no digit before the point.
  const Case cases[] = {
      {"   ", "Podaj wzór kodu, np. {KOD:6}{PARTIA:8}{WAZNOSC:RRMMDD}."},
      {"{KOD:6", "Wzór: brak „}” po nazwie pola."},
      {"{KOD}{PARTIA}", "Wzór: dwa pola bez długości obok siebie - rozdziel je tekstem stałym albo podaj długość."},
      {"{KOD}{ILOSC:3}", ""},
      {"{KOD}{ILOSC:3}-{PARTIA}", ""},
      {"{KOD}{ILOSC:3}{PARTIA}", "Wzór: między dwoma polami bez długości stoją tylko pola o stałej długości - rozdziel je tekstem stałym albo podaj długość."},
      {"{GTIN}{*:2}{WAZNOSC}{KOD}", "Wzór: między dwoma polami bez długości stoją tylko pola o stałej długości - rozdziel je tekstem stałym albo podaj długość."},
      {"{TOWAR:6}", "Wzór: nieznane pole {TOWAR} (dozwolone: KOD, GTIN, KODDOST, PARTIA, WAZNOSC, ILOSC, *)."},
      {"{}", "Wzór: nieznane pole {} (dozwolone: KOD, GTIN, KODDOST, PARTIA, WAZNOSC, ILOSC, *)."},
      {"{KOD}{WAZNOSC:YYMMDD}", "Wzór: format daty YYMMDD - dozwolone RRMMDD, DDMMRRRR, RRRRMMDD, DDMMRR."},
      {"{KOD:6.2}", "Wzór: długość pola {KOD:6.2} ma być liczbą od 1 do 50."},
      {"{KOD:0}", "Wzór: długość pola {KOD:0} ma być liczbą od 1 do 50."},
      {"{KOD:51}", "Wzór: długość pola {KOD:51} ma być liczbą od 1 do 50."},
      {"{KOD:x}", "Wzór: długość pola {KOD:X} ma być liczbą od 1 do 50."},
      {"{KOD:99999999999999999999}", "Wzór: długość pola {KOD:99999999999999999999} ma być liczbą od 1 do 50."},
      {"{KOD}-{ILOSC:2.2}", "Wzór: {ILOSC:2.2} - mniej miejsc po przecinku niż cyfr."},
      {"{KOD}-{ILOSC:5.5}", "Wzór: {ILOSC:5.5} - od 0 do 4 miejsc po przecinku."},
      {"{KOD}-{ILOSC:5.}", "Wzór: {ILOSC:5.} - od 0 do 4 miejsc po przecinku."},
      {"{KOD}-{ILOSC:.2}", "Wzór: długość pola {ILOSC:.2} ma być liczbą od 1 do 50."},
      {"{KOD}{*}", "Wzór: pole {*} wymaga długości, np. {*:3}."},
      {"{PARTIA:8}{WAZNOSC}", "Wzór musi zawierać towar: {KOD}, {GTIN} albo {KODDOST}."},
      {"ABC", "Wzór musi zawierać towar: {KOD}, {GTIN} albo {KODDOST}."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<TWmsPatternPart> parts;
    std::string error = "?";
    EXPECT_EQ(ParseCodePattern(c.pattern, parts, error), *c.error == '\0');
    EXPECT_EQ(error, c.error);
  }
}

// The literal and the batch field are read before the missing product is noticed, so the list must
// be emptied on refusal for a caller not to use half a pattern.
TEST(CodePatternTest, AMissingProductFieldLeavesNoParts) {
  std::vector<TWmsPatternPart> parts;
  std::string error;
  EXPECT_FALSE(ParseCodePattern("X{PARTIA:8}", parts, error));
  EXPECT_TRUE(parts.empty());
}

// The error starts as "?" so that a test can see that a successful match clears it.
struct PatternMatch {
  bool ok = false;
  TWmsPatternValues values;
  std::string error = "?";
};

PatternMatch Match(const std::string& pattern, const std::string& code) {
  PatternMatch m;
  m.ok = MatchCodePattern(Parts(pattern), code, m.values, m.error);
  return m;
}

TEST(CodePatternTest, MatchesFixedFields) {
  // The blanks around the code are trimmed, leaving 6 + 8 + 6 characters. The date 250200 has day
  // 00, which stands for the last day of the month, here 28 February 2025.
  const PatternMatch m = Match("{KOD:6}{PARTIA:8}{WAZNOSC:RRMMDD}", " 123456LOT00042250200 ");
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.values.ProductCode, "123456");
  EXPECT_EQ(m.values.Batch, "LOT00042");
  EXPECT_EQ(m.values.Expiry.Value(), EncodeDate(2025, 2, 28).Value());
  EXPECT_FALSE(m.values.HasQuantity);
  EXPECT_EQ(m.error, "");
}

// The product ends at the first hyphen. The batch is the last field and takes the rest, including
// the second hyphen.
TEST(CodePatternTest, VariableFieldEndsAtTheNextLiteral) {
  const PatternMatch m = Match("{KOD}-{PARTIA}", "AB-12-CD");
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.values.ProductCode, "AB");
  EXPECT_EQ(m.values.Batch, "12-CD");
}

// A field without a length followed by fields of fixed length leaves them
// their characters: before the end of the code, or before the literal text
// after them, searched from the first place that leaves them room.
TEST(CodePatternTest, VariableFieldLeavesTheFixedFieldsAfterItTheirCharacters) {
  struct Case {
    std::string pattern, code;
    std::string product, supplier, batch;
    int64_t raw;  // the quantity's raw value; -1: none read
    std::string error;
  };
  // Raw quantities have four decimals, so 012 is 120000. In TOW1-X26123115 the last two characters
  // are 1.5, the six before them the date, and TOW1-X remains. In A/B012/L1 the search for the
  // slash starts three places in, to leave room for the quantity, and so passes over the slash at
  // the second place. For the same reason AB/1 finds none. In AB01/L1 the three characters before
  // the slash are B01, which are not all digits.
  const Case cases[] = {
      {"{KOD}{ILOSC:3}", "ABC-1012", "ABC-1", "", "", 120000, ""},
      {"{KOD}{ILOSC:3}", " ABC-1012 ", "ABC-1", "", "", 120000, ""},
      {"{KOD}{ILOSC:3}", "A012", "A", "", "", 120000, ""},
      {"{KOD}{WAZNOSC}{ILOSC:2.1}", "TOW1-X26123115", "TOW1-X", "", "", 15000, ""},
      {"{KOD}{ILOSC:3}/{PARTIA}", "AB012/L1", "AB", "", "L1", 120000, ""},
      {"{KOD}{ILOSC:3}/{PARTIA}", "A/B012/L1", "A/B", "", "L1", 120000, ""},
      {"{*:2}{KODDOST}{PARTIA:4}", "XXDOST-1LOT1", "", "DOST-1", "LOT1", -1, ""},
      {"P{KOD}{*:1}{ILOSC:2}", "pTOW1x07", "TOW1", "", "", 70000, ""},
      {"{KOD}{ILOSC:3}", "012", "", "", "", -1, "Kod bez towaru w polu wzoru."},
      {"{KOD}{ILOSC:3}", "12", "", "", "", -1, "Kod krótszy niż wzór."},
      {"{KOD}{ILOSC:3}", "", "", "", "", -1, "Kod krótszy niż wzór."},
      {"{KOD}{ILOSC:3}", "ABC1X2", "", "", "", -1, "Kod: ilość „1X2” ma mieć same cyfry."},
      {"{KOD}{ILOSC:3}/{PARTIA}", "AB012L1", "", "", "", -1, "Kod nie pasuje do wzoru: brak „/”."},
      {"{KOD}{ILOSC:3}/{PARTIA}", "AB/1", "", "", "", -1, "Kod nie pasuje do wzoru: brak „/”."},
      {"{KOD}{ILOSC:3}/{PARTIA}", "AB01/L1", "", "", "", -1, "Kod: ilość „B01” ma mieć same cyfry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.code);
    const PatternMatch m = Match(c.pattern, c.code);
    EXPECT_EQ(m.ok, c.error.empty());
    EXPECT_EQ(m.error, c.error);
    // A refused code promises nothing about the values, so just its reason is compared.
    if (!m.ok) continue;
    EXPECT_EQ(m.values.ProductCode, c.product);
    EXPECT_EQ(m.values.SupplierCode, c.supplier);
    EXPECT_EQ(m.values.Batch, c.batch);
    EXPECT_EQ(m.values.HasQuantity, c.raw >= 0);
    if (c.raw >= 0) {
      EXPECT_EQ(m.values.Quantity.Raw(), c.raw);
    }
  }
}

// The literal p: matches P:, but the values keep their own case, and a 13-digit GTIN is not padded
// to 14.
TEST(CodePatternTest, LiteralsIgnoreCaseOfAToZ) {
  const PatternMatch m = Match("p:{KODDOST}/{GTIN:13}", "P:dost-1/4006381333931");
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.values.SupplierCode, "dost-1");
  EXPECT_EQ(m.values.Gtin, "4006381333931");
}

TEST(CodePatternTest, Quantities) {
  struct Case {
    std::string pattern, code;
    int64_t raw;  // -1: refused
    std::string error;
  };
  // With a length the field holds digits alone and the pattern places the decimal point: 00250
  // with two decimals is 2.50, raw 25000. Without a length the text carries its own comma or
  // point. Fifty nines pass the digit check but are too large for a quantity, so they are refused
  // instead of wrapping round.
  const Case cases[] = {
      {"{KOD:3}{ILOSC:5.2}", "A1B00250", 25000, ""},
      {"{KOD:3}{ILOSC:3}", "A1B012", 120000, ""},
      {"{KOD}/{ILOSC}", "A1B/2,5", 25000, ""},
      {"{KOD}/{ILOSC}", "A1B/2.5", 25000, ""},
      {"{KOD}/{ILOSC}", "A1B/2,5kg", -1, "Kod: „2,5kg” nie jest ilością."},
      {"{KOD}/{ILOSC}", "A1B/", -1, "Kod: „” nie jest ilością."},
      {"{KOD}/{ILOSC}", "A1B/1" + std::string(30, '0'), -1,
       "Kod: „1" + std::string(30, '0') + "” nie jest ilością."},
      {"{KOD:3}{ILOSC:5.2}", "A1B0 250", -1, "Kod: ilość „0 250” ma mieć same cyfry."},
      {"{KOD:1}{ILOSC:50}", "A" + std::string(50, '9'), -1, "Kod: „" + std::string(50, '9') + "” nie jest ilością."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.code);
    const PatternMatch m = Match(c.pattern, c.code);
    EXPECT_EQ(m.ok, c.raw >= 0);
    EXPECT_EQ(m.error, c.error);
    if (c.raw >= 0) {
      EXPECT_TRUE(m.values.HasQuantity);
      EXPECT_EQ(m.values.Quantity.Raw(), c.raw);
    }
  }
}

TEST(CodePatternTest, RefusedCodes) {
  struct Case {
    std::string pattern, code, error;
  };
  // Positions count from 1. Trimming comes before matching: "   -LOT" becomes "-LOT", the product
  // takes "-LO", and the T at position 4 is not the expected hyphen. In "ab   -L1" the blanks are
  // inside the code, so they stay and give an empty product. 250231 fails because February has no
  // day 31.
  const Case cases[] = {
      {"{KOD:6}{PARTIA:8}", "123456LOT0004", "Kod krótszy niż wzór."},
      {"{KOD:6}{PARTIA:8}", "123456LOT000421", "Kod dłuższy niż wzór."},
      {"X-{KOD:3}", "Y-123", "Kod nie pasuje do wzoru: na pozycji 1 oczekiwano „X-”."},
      {"{KOD:3}ABC", "123AB", "Kod nie pasuje do wzoru: na pozycji 4 oczekiwano „ABC”."},
      {"{KOD}-{PARTIA:2}", "12345", "Kod nie pasuje do wzoru: brak „-”."},
      {"{KOD}x{PARTIA:2}", "12X34", "Kod nie pasuje do wzoru: brak „x”."},  // searched with its case
      {"{KOD:3}{WAZNOSC}", "123250231", "Kod: „250231” nie jest datą w formacie RRMMDD."},
      {"{KOD:3}-{PARTIA}", "   -LOT", "Kod nie pasuje do wzoru: na pozycji 4 oczekiwano „-”."},
      {"{PARTIA:3}{KOD}", "LOT   ", "Kod bez towaru w polu wzoru."},
      {"{*:2}{KOD:3}-{PARTIA}", "ab   -L1", "Kod bez towaru w polu wzoru."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " " + c.code);
    const PatternMatch m = Match(c.pattern, c.code);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.error, c.error);
  }
}

// A blank product code is accepted here since the GTIN names the product. The closing slash keeps
// the three blanks from being trimmed, which would leave 8 of the 12 characters the pattern needs.
TEST(CodePatternTest, ABlankProductFieldNeedsAnotherProductField) {
  const PatternMatch m = Match("{GTIN:8}{KOD:3}/", "96385074   /");
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_EQ(m.values.ProductCode, "");
  EXPECT_EQ(m.values.Gtin, "96385074");
}

}  // namespace
}  // namespace trelvik
