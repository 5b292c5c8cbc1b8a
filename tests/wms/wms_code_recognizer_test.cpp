// The recogniser on a look-up held in memory: the ranking of readings
// (GS1, location schemes and plain locations, schemes in order, supplier
// codes, catalogue), what each kind of scheme reads, and the reasons given
// for codes nobody reads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "wms/wms_code_recognizer.h"
#include "wms_code_lookup_stub.h"
#include "wms_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TMemoryCodeLookup;

constexpr int kTow1 = 11;        // code TOW1, GTIN 5901234123457, carton of 12
constexpr int kTow2 = 12;        // code 123, GTIN 4006381333931
constexpr int kLocA01 = 101;
const std::string kGtin1 = "5901234123457";
// The indicator digit 1 before the twelve data digits of kGtin1 adds 3 to the weighted sum, 83 to
// 86, so the check digit moves from 7 to 4. Putting a 1 before the whole EAN-13 would give an
// invalid GTIN-14.
const std::string kCartonGtin = "15901234123454";
// The GS1 separator, ASCII 29, which ends a field of variable length. It is joined with + because
// a hex escape takes in the hex digits that follow it in the same literal.
const std::string kGs = "\x1D";

// Builds an active scheme. ExpiryAi and Decimals keep the defaults of the struct, so a test that
// depends on them sets them on the result.
TWmsCodeScheme Scheme(const std::string& name, TWmsCodeSchemeKind kind,
                      const std::string& prefix = "", const std::string& pattern = "") {
  TWmsCodeScheme s;
  s.Name = name;
  s.Kind = kind;
  s.Active = true;
  s.Prefix = prefix;
  s.Pattern = pattern;
  s.WarehouseId = -1;
  return s;
}

// The entries overlap on purpose: TOW1 is both a location and a product code, and product 123 also
// has a GTIN. Googletest builds a new fixture for each test, so entries a test adds to lookup_ do
// not reach the next one.
class RecognizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lookup_.Locations["A-01"] = {kLocA01, "A-01"};
    lookup_.Locations["TOW1"] = {102, "TOW1"};
    lookup_.ProductCodes["TOW1"] = kTow1;
    lookup_.ProductCodes["123"] = kTow2;
    // The pair is the product id and the unit the GTIN stands for; an empty unit means the base
    // unit.
    lookup_.Gtins[kGtin1] = {kTow1, ""};
    lookup_.Gtins[kCartonGtin] = {kTow1, "karton"};
    lookup_.Gtins["4006381333931"] = {kTow2, ""};
    // The carton needs this factor to be read as a carton. A unit without one is dropped and the
    // reading falls back to the base unit, as the "paleta" case below shows.
    lookup_.Factors[{kTow1, "karton"}] = Qty("12");
  }

  // Passes the fixture's own look-up by address, so an entry added between two calls is seen by
  // the second.
  TWmsCodeRecognition Read(const std::string& code,
                           const std::vector<TWmsCodeScheme>& schemes = {}) {
    return TWmsCodeRecognizer::Recognize(code, schemes, &lookup_);
  }

  TMemoryCodeLookup lookup_;
};

TEST_F(RecognizerTest, BlanksAreAnEmptyCodeAndAMissingLookupIsAProgrammingError) {
  const TWmsCodeRecognition r = Read("  \t ");
  EXPECT_EQ(r.Scan.Kind, TWmsScanKind::wskUnknown);
  EXPECT_EQ(r.Scan.Reason, "Pusty kod.");
  EXPECT_EQ(r.Scan.Code, "");
  EXPECT_TRUE(r.Candidates.empty());
  try {
    TWmsCodeRecognizer::Recognize("A-01", {}, nullptr);
    // FAIL() records the failure and returns, so the catch below runs only for the expected
    // exception; one of another type leaves the body and googletest reports it.
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Rozpoznanie kodu wymaga wyszukiwania towarów i lokalizacji.");
  }
}

// Brackets mark the text as GS1 data, and a failure there is final. The location stored under the
// same text would win if reading went on, so the empty candidate list shows that it stopped.
TEST_F(RecognizerTest, MarkedGs1WithUnknownGtinEndsWithItsReasonEvenWhenItIsALocation) {
  const std::string code = "(01)04006381333948";
  // Guards the test's own data: with a wrong check digit the code would still be unknown, but for
  // a different reason than the one tested.
  ASSERT_TRUE(IsValidGtin("04006381333948"));
  lookup_.Locations[code] = {103, code};
  const TWmsCodeRecognition r = Read(code);
  EXPECT_EQ(r.Scan.Kind, TWmsScanKind::wskUnknown);
  EXPECT_EQ(r.Scan.Reason, "Kod GS1: nie ma w kartotece towaru o GTIN 04006381333948.");
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsGs1);
  EXPECT_TRUE(r.Candidates.empty());
}

// An element string without brackets, identifier or GS is only possibly GS1, so the other readings
// still get their turn. The GS1 reason is kept for when they find nothing, in place of the general
// "Nieznany kod" text.
TEST_F(RecognizerTest, RawGs1WithUnknownProductFallsThroughAndKeepsItsReason) {
  const std::string raw = "0104006381333948" "10LOT7";
  TWmsCodeRecognition r = Read(raw);
  EXPECT_EQ(r.Scan.Kind, TWmsScanKind::wskUnknown);
  EXPECT_EQ(r.Scan.Reason, "Kod GS1: nie ma w kartotece towaru o GTIN 04006381333948.");
  // Unlike the marked code above, which reports wcsGs1, the kind here is wcsGtin, because GS1 did
  // not settle the result.
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsGtin);

  // A supplier code of the same text still reads it.
  lookup_.SupplierCodes[raw] = {kTow2, ""};
  r = Read(raw);
  EXPECT_EQ(r.Scan.ProductId, kTow2);
  // A supplier code found without any scheme still gets a scheme name, and its kind is
  // wcsInternal.
  EXPECT_EQ(r.Scan.SchemeName, "Kod dostawcy");
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsInternal);
}

TEST_F(RecognizerTest, Gs1WeightReadsTheBaseUnitAndACountReadsTheScannedUnit) {
  // The last digit of AI 310n counts the decimals: 3103 001500 is 1.5 kg.
  TWmsCodeRecognition r = Read("(01)" + kCartonGtin + "(3103)001500");
  ASSERT_EQ(r.Scan.Kind, TWmsScanKind::wskProduct) << r.Scan.Reason;
  EXPECT_EQ(r.Scan.ProductId, kTow1);
  // The GTIN belongs to the carton, but a net weight counts kilograms of the base unit. Keeping
  // the carton would multiply the 1.5 by 12.
  EXPECT_EQ(r.Scan.UnitName, "");
  EXPECT_EQ(r.Scan.Factor, Qty("1"));
  EXPECT_EQ(r.Scan.Quantity, Qty("1.5"));
  EXPECT_EQ(r.Scan.SchemeName, "GS1");
  EXPECT_EQ(r.Scan.CandidateCount, 1);
  ASSERT_EQ(r.Elements.size(), 2u);
  EXPECT_EQ(r.Elements[1].Ai, "3103");
  // The same six digits with two decimals: 001500 is 15.00.
  EXPECT_EQ(Read("(01)" + kCartonGtin + "(3102)001500").Scan.Quantity, Qty("15"));

  // AI 37 has a variable length, so the GS after "12" is needed; without it the count would run on
  // into "10L1".
  r = Read("]C101" + kCartonGtin + "37" + "12" + kGs + "10L1");
  ASSERT_EQ(r.Scan.Kind, TWmsScanKind::wskProduct) << r.Scan.Reason;
  EXPECT_EQ(r.Scan.UnitName, "karton");
  EXPECT_EQ(r.Scan.Factor, Qty("12"));
  EXPECT_EQ(r.Scan.Quantity, Qty("12"));
  EXPECT_EQ(r.Scan.Batch, "L1");
  // Twelve cartons of 12 are 144 in the base unit.
  EXPECT_EQ(r.Scan.BaseQuantity(Qty("1")), Qty("144"));

  // AI 02 decides before AI 01, and its GTIN-14 finds the EAN-13 within.
  r = Read("(01)" + kCartonGtin + "(02)0" + kGtin1 + "(37)3");
  // The GTIN under 02 is the single item's, so the unit is empty and the count is 3 pieces. Had 01
  // decided, the unit would be "karton".
  EXPECT_EQ(r.Scan.UnitName, "");
  EXPECT_EQ(r.Scan.Quantity, Qty("3"));
}

// ExpiryAi names the date that is tried first, 17 or 15. The other one serves only when the first
// is absent or is not a date.
TEST_F(RecognizerTest, Gs1ExpiryFallsBackToTheOtherDateAndTheSchemeNamesTheReading) {
  std::vector<TWmsCodeScheme> schemes = {Scheme("GS1 nieaktywny", TWmsCodeSchemeKind::wcsGs1),
                                         Scheme("Etykiety GS1", TWmsCodeSchemeKind::wcsGs1)};
  schemes[0].Active = false;
  schemes[0].ExpiryAi = "15";
  schemes[1].ExpiryAi = "17";
  // 250231 is 31 February and cannot be read, so AI 15 is used. Its day 00 stands for the last day
  // of the month, which gives 28 February 2025.
  TWmsCodeRecognition r = Read("(01)0" + kGtin1 + "(17)250231(15)250200", schemes);
  // The name is what shows that the inactive scheme was passed over; its ExpiryAi of 15 would have
  // led to the same date.
  EXPECT_EQ(r.Scan.SchemeName, "Etykiety GS1");
  EXPECT_EQ(r.Scan.Expiry, EncodeDate(2025, 2, 28));

  // Both dates are valid this time, so 15 February rather than 1 March proves the preference and
  // not the fallback.
  schemes[1].ExpiryAi = "15";
  r = Read("(01)0" + kGtin1 + "(17)250301(15)250215", schemes);
  EXPECT_EQ(r.Scan.Expiry, EncodeDate(2025, 2, 15));
}

// GS1 data can parse without fault and still name no product. AI 240 carries a product code
// instead of a GTIN, and a failed search quotes that code in the reason.
TEST_F(RecognizerTest, Gs1WithoutProductElementsAndWithUnknownProductCode) {
  EXPECT_EQ(Read("(10)L1(17)250101").Scan.Reason,
            "Kod GS1 bez GTIN (01 / 02) ani kodu towaru (240).");
  EXPECT_EQ(Read("(240)XYZ").Scan.Reason, "Kod GS1: nie ma w kartotece towaru o kodzie XYZ.");
  // TOW1 is also a location, but inside a 240 element it is searched only as a product code. AI 30
  // gives the count of 7.
  const TWmsCodeRecognition r = Read("(240)TOW1(30)7");
  EXPECT_EQ(r.Scan.ProductId, kTow1);
  EXPECT_EQ(r.Scan.Quantity, Qty("7"));
}

// A location beats every product reading; CandidateCount counts them all.
TEST_F(RecognizerTest, LocationWinsOverAnInternalCodeOfTheSameText) {
  const TWmsCodeRecognition r =
      Read("TOW1", {Scheme("Kody wewnętrzne", TWmsCodeSchemeKind::wcsInternal)});
  EXPECT_EQ(r.Scan.Kind, TWmsScanKind::wskLocation);
  EXPECT_EQ(r.Scan.LocationId, 102);
  EXPECT_EQ(r.Scan.SchemeName, "Lokalizacja");
  // Three sources know the text, the location, the internal scheme and the catalogue, but the last
  // two give the same product in the same unit and count as one.
  EXPECT_EQ(r.Scan.CandidateCount, 2);
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsLocation);
  ASSERT_EQ(r.Candidates.size(), 2u);
  // The reading that lost stays in the list behind the winner, under the name of the scheme that
  // made it.
  EXPECT_EQ(r.Candidates[1].SchemeName, "Kody wewnętrzne");
  EXPECT_EQ(r.Candidates[1].ProductId, kTow1);
}

// Readings are told apart by product and unit, not by the scheme that found them. Of equal ones
// the first is kept, so the order of the schemes decides the name shown.
TEST_F(RecognizerTest, SameProductAndUnitFromTwoSchemesIsOneReading) {
  const std::vector<TWmsCodeScheme> twoGtin = {Scheme("EAN", TWmsCodeSchemeKind::wcsGtin),
                                               Scheme("EAN 2", TWmsCodeSchemeKind::wcsGtin)};
  TWmsCodeRecognition r = Read(kGtin1, twoGtin);
  EXPECT_EQ(r.Scan.CandidateCount, 1);  // the catalogue's reading is the same too
  EXPECT_EQ(r.Scan.SchemeName, "EAN");

  // A supplier code of the same text in cartons is a second reading.
  lookup_.SupplierCodes[kGtin1] = {kTow1, "karton"};
  r = Read(kGtin1, twoGtin);
  // The base unit and the carton of one product are different quantities, so they stay apart. The
  // supplier's reading ranks behind the schemes and takes index 1.
  ASSERT_EQ(r.Candidates.size(), 2u);
  EXPECT_EQ(r.Candidates[1].UnitName, "karton");
  EXPECT_EQ(r.Candidates[1].Factor, Qty("12"));
}

// A location or operator scheme with an empty prefix is skipped, since it would otherwise lay
// claim to whatever text was scanned.
TEST_F(RecognizerTest, LocationAndOperatorSchemesNeedTheirPrefix) {
  const std::vector<TWmsCodeScheme> schemes = {
      Scheme("Bez prefiksu", TWmsCodeSchemeKind::wcsLocation, ""),
      Scheme("Półki", TWmsCodeSchemeKind::wcsLocation, " L: "),
      Scheme("Karty", TWmsCodeSchemeKind::wcsOperator, "OP:")};
  // The prefix is stored as " L: " and scanned as "l: ". Blanks around it and letter case do not
  // count, and the blank before A-01 is dropped as well.
  TWmsCodeRecognition r = Read("l: A-01", schemes);
  EXPECT_EQ(r.Scan.LocationId, kLocA01);
  EXPECT_EQ(r.Scan.LocationCode, "A-01");
  EXPECT_EQ(r.Scan.SchemeName, "Półki");
  EXPECT_EQ(r.Scan.Factor, Qty("1"));

  // No scheme has the prefix X:, and the text as a whole is not a location, so A-01 inside it is
  // not found.
  EXPECT_EQ(Read("X:A-01", schemes).Scan.Kind, TWmsScanKind::wskUnknown);

  // The rest, 123, is also a product code, but behind an operator prefix it is taken as the
  // operator's code and not searched among products.
  r = Read("op:123", schemes);
  EXPECT_EQ(r.Scan.Kind, TWmsScanKind::wskOperator);
  EXPECT_EQ(r.Scan.OperatorCode, "123");
  EXPECT_EQ(r.Scan.SchemeName, "Karty");
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsOperator);
  // A prefix with nothing behind it names no operator. The scan counts as unknown and the reason
  // quotes it whole.
  r = Read("OP:", schemes);
  EXPECT_EQ(r.Scan.Kind, TWmsScanKind::wskUnknown);
  EXPECT_EQ(r.Scan.Reason,
            "Nieznany kod OP: - nie pasuje do żadnego schematu, lokalizacji ani towaru.");
}

TEST_F(RecognizerTest, WeightCodeFindsTheProductWithoutLeadingZeros) {
  // The pattern is laid over the thirteen digits one for one: 20 under PP, 00123 under KKKKK,
  // 01250 under WWWWW and 6 under C.
  TWmsCodeScheme weight = Scheme("Waga", TWmsCodeSchemeKind::wcsWeight, "", "PPKKKKKWWWWWC");
  // Three decimals turn 01250 into 1.250.
  weight.Decimals = 3;
  // 2 0 0 0 1 2 3 0 1 2 5 0 + check digit
  const std::string code = "2000123012506";
  // The weighted sum of the first twelve digits is 24, hence the check digit 6. The assertion
  // keeps a mistyped code from looking like a fault in the recogniser.
  ASSERT_TRUE(IsValidGtin(code));
  const TWmsCodeRecognition r = Read(code, {weight});
  ASSERT_EQ(r.Scan.Kind, TWmsScanKind::wskProduct) << r.Scan.Reason;
  // The catalogue holds 123, not 00123, so the zeros that pad the field have to go before the
  // product is found.
  EXPECT_EQ(r.Scan.ProductId, kTow2);
  EXPECT_EQ(r.Scan.Quantity, Qty("1.25"));
  EXPECT_EQ(r.Scan.SchemeName, "Waga");
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsWeight);
}

TEST_F(RecognizerTest, InternalAndPatternSchemes) {
  // The prefix matches whatever its letter case, and the rest, 123, is looked up as a product
  // code.
  TWmsCodeRecognition r = Read("w-123", {Scheme("Wewn.", TWmsCodeSchemeKind::wcsInternal, "W-")});
  EXPECT_EQ(r.Scan.ProductId, kTow2);
  EXPECT_EQ(r.Scan.SchemeName, "Wewn.");
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsInternal);

  // Traced on the code below: TOW1 up to the slash, the four characters AB12, 31122026 as day,
  // month and year, and 00250 as five digits of which the last two are decimals, 2.50.
  const TWmsCodeScheme pattern = Scheme("Dostawca X", TWmsCodeSchemeKind::wcsPattern, "",
                                        "{KOD}/{PARTIA:4}/{WAZNOSC:DDMMRRRR}/{ILOSC:5.2}");
  r = Read("TOW1/AB12/31122026/00250", {pattern});
  ASSERT_EQ(r.Scan.Kind, TWmsScanKind::wskProduct) << r.Scan.Reason;
  EXPECT_EQ(r.Scan.ProductId, kTow1);
  EXPECT_EQ(r.Scan.Batch, "AB12");
  EXPECT_EQ(r.Scan.Expiry, EncodeDate(2026, 12, 31));
  EXPECT_EQ(r.Scan.Quantity, Qty("2.5"));
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsPattern);

  // A code of any length with a three-digit quantity at its end.
  r = Read("TOW1012", {Scheme("Kod i ilość", TWmsCodeSchemeKind::wcsPattern, "", "{KOD}{ILOSC:3}")});
  ASSERT_EQ(r.Scan.Kind, TWmsScanKind::wskProduct) << r.Scan.Reason;
  EXPECT_EQ(r.Scan.ProductId, kTow1);
  EXPECT_EQ(r.Scan.Quantity, Qty("12"));
  EXPECT_EQ(r.Scan.SchemeName, "Kod i ilość");

  // The S outside the braces must stand in the code literally; what follows it is searched among
  // the supplier codes, not the product codes.
  const TWmsCodeScheme bySupplier =
      Scheme("Kod dostawcy", TWmsCodeSchemeKind::wcsPattern, "", "S{KODDOST}");
  lookup_.SupplierCodes["X9"] = {kTow1, "karton"};
  // SX9 itself is not a supplier code, so the reading can come only through the pattern, and the
  // unit comes from the supplier code's entry.
  r = Read("SX9", {bySupplier});
  EXPECT_EQ(r.Scan.UnitName, "karton");
  EXPECT_EQ(r.Scan.Factor, Qty("12"));
}

TEST_F(RecognizerTest, InactiveSchemesAndUnitsTheProductLacksAreIgnored) {
  TWmsCodeScheme inactive = Scheme("Stary", TWmsCodeSchemeKind::wcsInternal, "W-");
  inactive.Active = false;
  // Without the scheme nobody removes W-, and the whole text W-123 is neither a location nor a
  // product code.
  EXPECT_EQ(Read("W-123", {inactive}).Scan.Kind, TWmsScanKind::wskUnknown);

  // Product 123 has no factor for "paleta". The product is still read, but in its base unit with
  // factor 1, so no quantity is calculated with an unknown factor.
  lookup_.SupplierCodes["S-1"] = {kTow2, "paleta"};
  const TWmsCodeRecognition r = Read("S-1");
  EXPECT_EQ(r.Scan.ProductId, kTow2);
  EXPECT_EQ(r.Scan.UnitName, "");
  EXPECT_EQ(r.Scan.Factor, Qty("1"));
}

// An empty scheme name tells the caller that the catalogue itself gave the reading. SchemeKind
// then says how: wcsGtin for a GTIN, wcsInternal for a product code.
TEST_F(RecognizerTest, CatalogueReadingsNameNoSchemeAndTellGtinFromProductCode) {
  TWmsCodeRecognition r = Read(kCartonGtin);
  EXPECT_EQ(r.Scan.SchemeName, "");
  EXPECT_EQ(r.Scan.UnitName, "karton");
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsGtin);
  r = Read("123");
  EXPECT_EQ(r.Scan.ProductId, kTow2);
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsInternal);
  // A GTIN-14 of zeros and a GTIN-13 finds the product through the variant.
  r = Read("0" + kGtin1);
  EXPECT_EQ(r.Scan.ProductId, kTow1);
  EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsGtin);
}

// Scanners that prefix every read with its symbology identifier: the plain
// ones are not part of the code.
TEST_F(RecognizerTest, PlainSymbologyIdentifiersAreNotPartOfTheCode) {
  TWmsCodeRecognition r = Read("]E0" + kGtin1);
  EXPECT_EQ(r.Scan.ProductId, kTow1);
  EXPECT_EQ(r.Scan.Code, kGtin1);
  // The identifier is three characters, "]Q1", and the code starts right after it with A-01.
  r = Read("]Q1A-01");
  EXPECT_EQ(r.Scan.LocationId, kLocA01);
  // No product has this EAN-8, so the reason quotes the code and shows that the identifier was cut
  // off there too.
  r = Read("]E4" "96385074");
  EXPECT_EQ(r.Scan.Reason,
            "Nieznany kod 96385074 - nie pasuje do żadnego schematu, lokalizacji ani towaru.");
  // "]Q3" marks GS1 data in a QR Code.
  r = Read("]Q3" "01" + kCartonGtin + "3103001500");
  EXPECT_EQ(r.Scan.Quantity, Qty("1.5"));
  EXPECT_EQ(r.Scan.SchemeName, "GS1");
  // An identifier with nothing behind it counts as an empty code, the same as blanks.
  EXPECT_EQ(Read("]E0").Scan.Reason, "Pusty kod.");
}

// GS1 data as scanners transmit it: behind a GS (FNC1) alone, behind a GS1
// identifier, and inside a QR Code or Code 128 read with a plain-data
// identifier. Each reads as the same text without any marking, through the
// GS1 scheme when there is one.
TEST_F(RecognizerTest, Gs1DataBehindAGsOrAPlainIdentifierIsRead) {
  // The look-up holds this GTIN with thirteen digits, so it is found only once the leading zero is
  // dropped.
  const std::string gtin14 = "04006381333931";  // the product coded 123
  const std::string raw = "01" + gtin14;
  TWmsCodeScheme gs1 = Scheme("Etykiety GS1", TWmsCodeSchemeKind::wcsGs1);
  gs1.ExpiryAi = "17";
  // The GS1 scheme stands among others on purpose: one needs a prefix the codes lack, one takes
  // any text as a product code, one needs a slash. None of them may add a reading, which the
  // candidate count of 1 checks.
  const std::vector<TWmsCodeScheme> schemes = {
      Scheme("Półki", TWmsCodeSchemeKind::wcsLocation, "L:"), gs1,
      Scheme("Wewn.", TWmsCodeSchemeKind::wcsInternal, ""),
      Scheme("Wzór", TWmsCodeSchemeKind::wcsPattern, "", "{KOD}/{PARTIA}")};
  struct Case {
    const char* label;
    std::string code;
    // A leading GS, outer blanks and the plain identifiers "]Q1" and "]C0" are gone from it, while
    // "]C1" and a GS between fields stay.
    std::string read;  // Scan.Code
    std::string batch;
  };
  const Case cases[] = {
      {"GS and one GTIN", kGs + raw, raw, ""},
      {"blanks, GS and one GTIN", "  " + kGs + raw + " ", raw, ""},
      {"GS, GTIN and batch", kGs + raw + "10AB", raw + "10AB", "AB"},
      {"GS1-128 identifier", "]C1" + raw, "]C1" + raw, ""},
      {"QR, bracketed", "]Q1(01)" + gtin14 + "(10)AB", "(01)" + gtin14 + "(10)AB", "AB"},
      {"QR, element string", "]Q1" + raw + "10AB", raw + "10AB", "AB"},
      {"QR, GS and one GTIN", "]Q1" + kGs + raw, raw, ""},
      {"QR, element string with a GS", "]Q1" + raw + "10AB" + kGs + "17261231",
       raw + "10AB" + kGs + "17261231", "AB"},
      {"Code 128 without FNC1, bracketed", "]C0(01)" + gtin14 + "(10)AB",
       "(01)" + gtin14 + "(10)AB", "AB"},
      {"no marking, bracketed", "(01)" + gtin14 + "(10)AB", "(01)" + gtin14 + "(10)AB", "AB"},
      {"no marking, element string", raw + "10AB", raw + "10AB", "AB"},
  };
  for (const bool withSchemes : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (withSchemes ? " (with schemes)" : ""));
      // The empty vector is spelled out because a conditional expression cannot take bare braces
      // as an operand.
      const TWmsCodeRecognition r = Read(c.code, withSchemes ? schemes : std::vector<TWmsCodeScheme>{});
      ASSERT_EQ(r.Scan.Kind, TWmsScanKind::wskProduct) << r.Scan.Reason;
      EXPECT_EQ(r.Scan.ProductId, kTow2);
      EXPECT_EQ(r.Scan.Code, c.read);
      EXPECT_EQ(r.Scan.Batch, c.batch);
      EXPECT_EQ(r.Scan.SchemeName, withSchemes ? "Etykiety GS1" : "GS1");
      EXPECT_EQ(r.SchemeKind, TWmsCodeSchemeKind::wcsGs1);
      EXPECT_EQ(r.Scan.CandidateCount, 1);
      // An ASSERT, since the next line reads element 0.
      ASSERT_FALSE(r.Elements.empty());
      EXPECT_EQ(r.Elements[0].Ai, "01");
    }
  }
  // The inner GS ends the batch at AB, so 17261231 is read as a field of its own: 31 December
  // 2026.
  EXPECT_EQ(Read("]Q1" + raw + "10AB" + kGs + "17261231").Scan.Expiry, EncodeDate(2026, 12, 31));
}

// Marked GS1 data that does not read ends with its reason, whatever else the
// text could be; a GTIN alone behind a plain identifier is not GS1 data, as
// it is not without one.
TEST_F(RecognizerTest, Gs1DataBehindAGsOrAPlainIdentifierKeepsItsReasons) {
  const std::string unknown = "0104006381333948";
  const std::string missing = "Kod GS1: nie ma w kartotece towaru o GTIN 04006381333948.";
  lookup_.Locations[unknown] = {103, unknown};
  // Location 104 has the bracketed text as its code and must not be reached, because brackets mark
  // GS1 data. Only 103, stored under the bare digits, may be found.
  lookup_.Locations["(01)04006381333948"] = {104, "(01)04006381333948"};
  const std::vector<TWmsCodeScheme> schemes = {
      Scheme("Półki", TWmsCodeSchemeKind::wcsLocation, "L:"),
      Scheme("Wewn.", TWmsCodeSchemeKind::wcsInternal, "")};
  struct Case {
    const char* label;
    std::string code;
    TWmsScanKind kind;
    std::string reason;
  };
  // The position in a reason is counted from 1 after the GS is removed, so ABC fails at 1.
  // "]Q10104006381333931" is "]Q1" followed by AI 01 and a GTIN the look-up knows, and it stays
  // unknown because a lone GTIN element behind a plain identifier is a plain code.
  const Case cases[] = {
      {"GS and an unknown GTIN", kGs + unknown, TWmsScanKind::wskUnknown, missing},
      {"QR, bracketed unknown GTIN", "]Q1(01)04006381333948", TWmsScanKind::wskUnknown, missing},
      {"QR, GS and an unknown GTIN", "]Q1" + kGs + unknown, TWmsScanKind::wskUnknown, missing},
      {"QR, bracketed with a wrong check digit", "]Q1(01)04006381333932",
       TWmsScanKind::wskUnknown, "Kod GS1: GTIN (01) 04006381333932 ma błędną cyfrę kontrolną."},
      {"GS and no AI", kGs + "ABC", TWmsScanKind::wskUnknown,
       "Kod GS1: nieznany identyfikator zastosowania na pozycji 1."},
      {"QR and an unknown GTIN alone is a plain code", "]Q1" + unknown,
       TWmsScanKind::wskLocation, ""},
      {"unknown GTIN alone is a plain code", unknown, TWmsScanKind::wskLocation, ""},
      {"QR and a GTIN alone", "]Q10104006381333931", TWmsScanKind::wskUnknown,
       "Nieznany kod 0104006381333931 - nie pasuje do żadnego schematu, lokalizacji ani towaru."},
      {"QR with nothing behind", "]Q1 " + kGs, TWmsScanKind::wskUnknown, "Pusty kod."},
  };
  for (const bool withSchemes : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (withSchemes ? " (with schemes)" : ""));
      const TWmsCodeRecognition r = Read(c.code, withSchemes ? schemes : std::vector<TWmsCodeScheme>{});
      EXPECT_EQ(r.Scan.Kind, c.kind);
      EXPECT_EQ(r.Scan.Reason, c.reason);
      // Other rows have no location to compare. 103 is the expected id in both rows that fall
      // through to the plain code.
      if (c.kind == TWmsScanKind::wskLocation) {
        EXPECT_EQ(r.Scan.LocationId, 103);
      }
    }
  }
}

// What scanners really send. Every answer is a reason, and every reason is
// text a JSON answer can carry.
TEST_F(RecognizerTest, BadInputGetsItsReason) {
  const std::string unknownTail = " - nie pasuje do żadnego schematu, lokalizacji ani towaru.";
  // Each kind here could take a part of some bad code, so the rows also check that a partial
  // match, such as the prefix L: with no such shelf, does not become a reading.
  const std::vector<TWmsCodeScheme> schemes = {
      Scheme("Półki", TWmsCodeSchemeKind::wcsLocation, "L:"),
      Scheme("Wewn.", TWmsCodeSchemeKind::wcsInternal, "W-"),
      Scheme("Wzór", TWmsCodeSchemeKind::wcsPattern, "", "{KOD:4}{PARTIA}"),
      Scheme("Waga", TWmsCodeSchemeKind::wcsWeight, "", "PPKKKKKWWWWWC"),
      Scheme("Karty", TWmsCodeSchemeKind::wcsOperator, "OP:")};
  struct Case {
    const char* label;
    std::string code;
    std::string reason;
  };
  // Position 18 follows from 2 digits of AI, 14 of GTIN and the GS as the 17th character; "]C1" is
  // not counted. The bytes EF BF BD are U+FFFD, which replaces control characters and each invalid
  // byte. Literals are split before "A" because it is a hex digit and would join the escape.
  // Brackets alone are not GS1 data, but "(10)" at the start is, hence the two different reasons.
  const Case cases[] = {
      {"truncated element string", "]C101" + kGtin1.substr(0, 8),
       "Kod GS1: pole (01) ma mieć 14 znaków."},
      {"truncated bracket", "(01)0" + kGtin1 + "(1", "Kod GS1: brak „)” po identyfikatorze zastosowania."},
      {"wrong check digit", "(01)05901234123458",
       "Kod GS1: GTIN (01) 05901234123458 ma błędną cyfrę kontrolną."},
      {"unknown AI", "(05)1", "Kod GS1: nieznany identyfikator zastosowania (05)."},
      {"unknown AI behind a GS", "]C101" "0" + kGtin1 + kGs + "05",
       "Kod GS1: nieznany identyfikator zastosowania na pozycji 18."},
      {"wrong check digit in a plain EAN", "5901234123458",
       "Nieznany kod 5901234123458" + unknownTail},
      {"control character inside", "A\x01-01", "Nieznany kod A\xEF\xBF\xBD-01" + unknownTail},
      {"invalid UTF-8", "\xFF\xFE" "A", "Nieznany kod \xEF\xBF\xBD\xEF\xBF\xBD" "A" + unknownTail},
      {"UTF-8 cut short", "Ż\xC5", "Nieznany kod Ż\xEF\xBF\xBD" + unknownTail},
      {"a GS alone", kGs, "Pusty kod."},
      {"10,000 digits", std::string(10000, '7'),
       "Nieznany kod " + std::string(10000, '7') + unknownTail},
      {"10,000 brackets", std::string(10000, '('),
       "Nieznany kod " + std::string(10000, '(') + unknownTail},
      {"10,000 bracketed AIs", "(10)" + std::string(9996, '('),
       "Kod GS1: brak „)” po identyfikatorze zastosowania."},
      {"10,000 letters after a prefix", "L:" + std::string(9998, 'x'),
       "Nieznany kod L:" + std::string(9998, 'x') + unknownTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TWmsCodeRecognition r = Read(c.code, schemes);
    EXPECT_EQ(r.Scan.Kind, TWmsScanKind::wskUnknown);
    // The whole text is compared, so the long rows also pin that a code of 10,000 characters is
    // quoted in full.
    EXPECT_EQ(r.Scan.Reason, c.reason);
    EXPECT_TRUE(r.Candidates.empty());
    EXPECT_TRUE(IsValidUtf8(r.Scan.Reason));
  }
}

// A value without its separator runs on to the end: the batch swallows the
// date, which is then not read, but the product still is.
TEST_F(RecognizerTest, MissingSeparatorLetsTheBatchRunOn) {
  // After the GTIN comes AI 10 with LOT7, then 17261231 with no GS between them. The batch takes
  // the twelve characters LOT717261231, which is within the twenty that AI 10 allows.
  const TWmsCodeRecognition r = Read("01" "0" + kGtin1 + "10LOT7" "17261231");
  ASSERT_EQ(r.Scan.Kind, TWmsScanKind::wskProduct) << r.Scan.Reason;
  EXPECT_EQ(r.Scan.Batch, "LOT717261231");
  // A default TDateTime stands for no expiry date.
  EXPECT_EQ(r.Scan.Expiry, TDateTime());
}

}  // namespace
}  // namespace trelvik
