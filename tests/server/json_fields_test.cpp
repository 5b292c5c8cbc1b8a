/*
 * Checks how fields are read out of parsed JSON as text, whole numbers, quantities and dates, and
 * how a day is written back. The readers take a pointer to the object and a name; a null pointer
 * or missing name yields the fallback, while some numbers that do not fit raise instead.
 */
#include "server/json_fields.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// EXPECT does not stop the test, so after a parse failure the checks go on with whatever value
// holds.
TJson Parse(const char* text) {
  TJson value;
  EXPECT_TRUE(TryParseJson(text, value)) << text;
  return value;
}

TEST(JsonStr, TakesStringsAndNumberTextsAsWritten) {
  TJson o = Parse(R"({"s":" a ","n":2.50,"e":1e3,"i":12,"t":true,"z":null,"o":{},"A":"duże"})");
  EXPECT_EQ(JsonStr(&o, "s", "d"), " a ");
  EXPECT_EQ(JsonStr(&o, "n", "d"), "2.50");
  EXPECT_EQ(JsonStr(&o, "e", "d"), "1e3");
  EXPECT_EQ(JsonStr(&o, "i", "d"), "12");
  // "a" falls back although the object has "A": member names are case-sensitive.
  for (const char* name : {"t", "z", "o", "a", "missing"}) EXPECT_EQ(JsonStr(&o, name, "d"), "d");
  EXPECT_EQ(JsonStr(nullptr, "s", "d"), "d");
  TJson array = Parse("[1]");
  EXPECT_EQ(JsonStr(&array, "s", "d"), "d");
}

TEST(JsonInt, ConvertsNumbersStrictlyAndStringsLeniently) {
  TJson o = Parse(R"({"n":12,"s":"12","m":-7,"bad":"x","f":2.5,"e":1e3,"big":3000000000,"b":false})");
  EXPECT_EQ(JsonInt(&o, "n", 0), 12);
  EXPECT_EQ(JsonInt(&o, "s", 0), 12);
  EXPECT_EQ(JsonInt(&o, "m", 0), -7);
  EXPECT_EQ(JsonInt(&o, "bad", 5), 5);
  EXPECT_EQ(JsonInt(&o, "b", 5), 5);
  EXPECT_EQ(JsonInt(&o, "missing", 5), 5);
  EXPECT_EQ(JsonInt(nullptr, "n", 5), 5);
  struct Case {
    const char* name;
    const char* message;
  } failures[] = {{"f", "'2.5' nie jest prawidłową wartością całkowitą."},
                  {"e", "'1e3' nie jest prawidłową wartością całkowitą."},
                  {"big", "'3000000000' nie jest prawidłową wartością całkowitą."}};
  // A number is judged by its text, so 1e3 is refused though it equals 1000, and 3000000000 is
  // above 2147483647. An unreadable string such as "x" gives the default instead.
  for (const Case& c : failures) {
    try {
      JsonInt(&o, c.name, 0);
      ADD_FAILURE() << c.name;
    } catch (const EJsonConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(JsonQty, RoundsToTenThousandthsHalvesToEven) {
  TJson o = Parse(
      R"({"a":2.00004,"b":2.00006,"c":"2,5","d":"x","e":true,"f":3,"g":" -1.5 ","h":0.00125,"i":0.00135,"j":"1.2.3"})");
  // Raw -1 is -0.0001, which no row below holds, so a fallback cannot be mistaken for a value
  // read.
  Currency def = Currency::FromRaw(-1);
  // Raw counts ten-thousandths: 2.00004 is 20000.4 and drops to 20000, 2.00006 is 20000.6 and
  // rises to 20001.
  EXPECT_EQ(JsonQty(&o, "a", def).Raw(), 20000);
  EXPECT_EQ(JsonQty(&o, "b", def).Raw(), 20001);
  EXPECT_EQ(JsonQty(&o, "c", def).Raw(), 25000);
  EXPECT_EQ(JsonQty(&o, "d", def), def);
  EXPECT_EQ(JsonQty(&o, "e", def), def);
  EXPECT_EQ(JsonQty(&o, "j", def), def);
  EXPECT_EQ(JsonQty(&o, "f", def).Raw(), 30000);
  EXPECT_EQ(JsonQty(&o, "g", def).Raw(), -15000);
  EXPECT_EQ(JsonQty(&o, "h", def).Raw(), 12);  // 12.5 -> 12
  EXPECT_EQ(JsonQty(&o, "i", def).Raw(), 14);  // 13.5 -> 14
  EXPECT_EQ(JsonQty(nullptr, "a", def), def);
  TJson huge = Parse(R"({"q":1e20})");
  // 1e20 would need a raw value of 1e24, past 64 bits; this raises rather than returning def.
  EXPECT_THROW(JsonQty(&huge, "q", def), ECurrencyOverflow);
}

TEST(JsonDate, ReadsYearMonthAndDayByPosition) {
  TJson o = Parse(
      R"({"a":"2024-02-30","b":"2024/02/03","c":"  2024-02-03T10:00  ","d":"2024-2-3","e":"x","f":5,"g":"0000-01-01","h":"2024-13-01"})");
  EXPECT_EQ(JsonDate(&o, "a"), 0);
  EXPECT_EQ(JsonDate(&o, "b"), EncodeDate(2024, 2, 3));
  EXPECT_EQ(JsonDate(&o, "c"), EncodeDate(2024, 2, 3));
  // In "2024-2-3" the digits are not at the expected offsets, so it gives 0 like a month 13.
  for (const char* name : {"d", "e", "f", "g", "h", "missing"}) EXPECT_EQ(JsonDate(&o, name), 0) << name;
}

TEST(DateText, WritesTheDayOrNothing) {
  EXPECT_EQ(DateText(0), "");
  EXPECT_EQ(DateText(-5), "");
  // One minute before midnight still gives the same day: the time is cut off, not rounded.
  EXPECT_EQ(DateText(EncodeDateTime(2024, 2, 3, 23, 59, 0)), "2024-02-03");
}

}  // namespace
}  // namespace trelvik
