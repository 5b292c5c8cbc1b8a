/*
 * Pins how TDbValue converts what it holds. Null reads as zero, empty or false, text and numbers
 * convert by fixed rounding rules, and what can't be converted raises EDatabaseError with an exact
 * Polish message. Tables of cases drive the decimal and error checks, single expectations the
 * rest. The last test covers NormalizeParamValue, which turns small and unsigned integers into
 * int32_t or int64_t and passes other values through.
 */
#include "platform/db/value.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/error.h"

namespace trelvik {
namespace {

// A default-constructed value is null, and no reader raises for it. Empty text is not the same
// thing: AsInteger refuses it below.
TEST(DbValueTest, NullReadsAsZeroEmptyOrFalse) {
  TDbValue v;
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.AsInteger(), 0);
  EXPECT_EQ(v.AsInt64(), 0);
  EXPECT_EQ(v.AsFloat(), 0.0);
  EXPECT_FALSE(v.AsBoolean());
  EXPECT_EQ(v.AsCurrency(), Currency());
  EXPECT_EQ(v.AsDateTime().Value(), 0.0);
  EXPECT_EQ(v.AsString(), "");
}

// Decimals that SQLite hands back as text or as a REAL read exactly.
TEST(DbValueTest, CurrencyFromTextAndReal) {
  struct Case {
    TDbValue value;
    // The amount in ten-thousandths: 12.5 is 125000, and a raw of 1 is 0.0001.
    int64_t raw;
  };
  // Integers count whole units, so 42 gives 420000, while a Currency passes with its raw value
  // unchanged. The sum 0.1 + 0.2 is slightly more than 0.3 as a double and must still give 3000.
  const Case cases[] = {
      {TDbValue("12.5"), 125000},
      {TDbValue(" -3.1416 "), -31416},
      {TDbValue("1e-4"), 1},
      {TDbValue("2.5E3"), 25000000},
      {TDbValue("7"), 70000},
      {TDbValue("0.00005"), 1},  // more than four places round half away from zero
      {TDbValue(0.1 + 0.2), 3000},
      {TDbValue(-1234567.8912), -12345678912},
      // Halves of the last decimal round away from zero as written.
      {TDbValue(0.00005), 1},
      {TDbValue(-2.00015), -20002},
      {TDbValue(1.00025), 10003},
      // Past what a double carries to four decimals by arithmetic.
      {TDbValue(123456789012.3456), 1234567890123456},
      {TDbValue(-98765432109.8765), -987654321098765},
      {TDbValue(int64_t{42}), 420000},
      {TDbValue(true), 10000},
      {TDbValue(Currency::FromRaw(-5)), -5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.AsCurrency().Raw(), c.raw) << c.value.AsString();
  }
}

TEST(DbValueTest, IntegersFromOtherKinds) {
  EXPECT_EQ(TDbValue("  -17 ").AsInteger(), -17);
  // A double can't hold this number: it would round up to 2^63, one past the int64_t range. The
  // text must therefore be read as an integer, not by way of AsFloat.
  EXPECT_EQ(TDbValue("9223372036854775807").AsInt64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(TDbValue("3.0").AsInteger(), 3);  // a REAL printed as text
  EXPECT_EQ(TDbValue(2.5).AsInteger(), 2);    // ties to even
  EXPECT_EQ(TDbValue(3.5).AsInteger(), 4);
  // Unlike the conversion to Currency, halves go to the even neighbour here: raw 25000 is 2.5 and
  // gives 2, raw -35000 is -3.5 and gives -4.
  EXPECT_EQ(TDbValue(Currency::FromRaw(25000)).AsInteger(), 2);
  EXPECT_EQ(TDbValue(Currency::FromRaw(-35000)).AsInteger(), -4);
  EXPECT_EQ(TDbValue(Currency::FromRaw(12501)).AsInteger(), 1);
  // Above the int32_t maximum of 2147483647, so it is read through AsInt64.
  EXPECT_EQ(TDbValue(uint32_t{4000000000u}).AsInt64(), 4000000000);
}

TEST(DbValueTest, UnconvertibleValuesRaise) {
  struct Case {
    TDbValue value;
    int kind;  // 0 integer, 1 float, 2 currency, 3 date, 4 boolean
    const char* message;
  };
  // A value may be a good number and still be refused for its range: 5e51 and 3000000 as dates, 1
  // << 40 as a 32-bit integer. Messages quote text as it was written, but a double in its printed
  // form, hence 5e+51 for the second of the two.
  const Case cases[] = {
      {TDbValue("abc"), 0, "Wartość 'abc' nie jest liczbą całkowitą."},
      {TDbValue(""), 0, "Wartość '' nie jest liczbą całkowitą."},
      {TDbValue("12x"), 1, "Wartość '12x' nie jest liczbą."},
      {TDbValue("1,2,3"), 2, "Wartość '1,2,3' nie jest liczbą dziesiętną."},
      {TDbValue("2024-13-01"), 3, "Wartość '2024-13-01' nie jest datą."},
      {TDbValue("5e51"), 3, "Wartość '5e51' nie jest datą."},
      {TDbValue(5e51), 3, "Wartość '5e+51' nie jest datą."},
      {TDbValue(int64_t{3000000}), 3, "Wartość '3000000' nie jest datą."},
      {TDbValue("tak"), 4, "Wartość 'tak' nie jest wartością logiczną."},
      {TDbValue(int64_t{1} << 40), 0, "Wartość 1099511627776 jest poza zakresem liczby całkowitej."},
  };
  for (const auto& c : cases) {
    try {
      switch (c.kind) {
        case 0: c.value.AsInteger(); break;
        case 1: c.value.AsFloat(); break;
        case 2: c.value.AsCurrency(); break;
        case 3: c.value.AsDateTime(); break;
        default: c.value.AsBoolean(); break;
      }
      // Reached only when the reader returned without raising; the message names the case.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(DbValueTest, DatesFromTextAndNumbers) {
  EXPECT_EQ(TDbValue("2024-02-29 13:45:10.250").AsDateTime().Value(),
            EncodeDateTime(2024, 2, 29, 13, 45, 10, 250).Value());
  EXPECT_EQ(TDbValue("2024-02-29").AsDateTime().Value(), EncodeDate(2024, 2, 29).Value());
  // A plain number is taken as a day count, whether it comes as text, REAL or integer. Its
  // fraction is the time of day, so .5 is noon.
  EXPECT_EQ(TDbValue("45351.5").AsDateTime().Value(), 45351.5);
  EXPECT_EQ(TDbValue(45351.25).AsDateTime().Value(), 45351.25);
  EXPECT_EQ(TDbValue(int64_t{45351}).AsDateTime().Value(), 45351.0);
  // An empty text is "no date", as other programs sharing a file write it.
  EXPECT_EQ(TDbValue("").AsDateTime().Value(), 0.0);
}

TEST(DbValueTest, BooleansAndTextForms) {
  EXPECT_TRUE(TDbValue("True").AsBoolean());
  EXPECT_FALSE(TDbValue("false").AsBoolean());
  EXPECT_TRUE(TDbValue("1").AsBoolean());
  EXPECT_FALSE(TDbValue(int64_t{0}).AsBoolean());
  // Raw 1 is 0.0001 and still true, so the amount must not be rounded to an integer before the
  // test.
  EXPECT_TRUE(TDbValue(Currency::FromRaw(1)).AsBoolean());

  // Trailing zeros of the four decimals are dropped: raw -123400 is -12.3400 and prints as -12.34.
  EXPECT_EQ(TDbValue(Currency::FromRaw(-123400)).AsString(), "-12.34");
  EXPECT_EQ(TDbValue(12.5).AsString(), "12.5");
  EXPECT_EQ(TDbValue(int64_t{-9}).AsString(), "-9");
  EXPECT_EQ(TDbValue(EncodeDateTime(2023, 1, 2, 3, 4, 5, 6)).AsString(), "2023-01-02 03:04:05.006");
  EXPECT_EQ(TDbValue(true).AsString(), "True");
}

TEST(DbValueTest, NormalizeParamValueWidensSmallIntegers) {
  EXPECT_TRUE(NormalizeParamValue(TDbValue(uint8_t{200})).Is<int32_t>());
  // The value must survive as well as the type: 200 taken as a signed byte would turn into -56.
  EXPECT_EQ(NormalizeParamValue(TDbValue(uint8_t{200})).AsInteger(), 200);
  EXPECT_TRUE(NormalizeParamValue(TDbValue(int8_t{-5})).Is<int32_t>());
  EXPECT_TRUE(NormalizeParamValue(TDbValue(int16_t{-300})).Is<int32_t>());
  EXPECT_EQ(NormalizeParamValue(TDbValue(uint16_t{65535})).AsInteger(), 65535);
  // The top half of uint32_t doesn't fit int32_t, where 4294967295 would become -1, so this type
  // goes to int64_t.
  EXPECT_TRUE(NormalizeParamValue(TDbValue(uint32_t{4294967295u})).Is<int64_t>());
  EXPECT_EQ(NormalizeParamValue(TDbValue(uint32_t{4294967295u})).AsInt64(), 4294967295);
  // Everything else passes unchanged.
  EXPECT_TRUE(NormalizeParamValue(TDbValue(int32_t{7})).Is<int32_t>());
  EXPECT_TRUE(NormalizeParamValue(TDbValue()).IsNull());
  EXPECT_EQ(NormalizeParamValue(TDbValue("x")), TDbValue("x"));
  EXPECT_TRUE(NormalizeParamValue(TDbValue(Currency(3))).Is<Currency>());
}

}  // namespace
}  // namespace trelvik
