/*
 * Checks the general text helpers: lengths and cuts in code points and UTF-16 units, white space,
 * ASCII-only case rules, splitting and formatting. Malformed bytes are part of the input, so the
 * length functions must give a count for them too.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(TextTest, CountsCodePoints) {
  EXPECT_EQ(Utf8Length("Zażółć"), 6u);
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length("\xff" "a"), 2u);
  EXPECT_EQ(Utf8Left("Łódź", 2), "Łó");
  EXPECT_EQ(Utf8Left("ab", 5), "ab");
  EXPECT_EQ(Utf16Length("Zażółć"), 6u);
  // The emoji takes two UTF-16 units, so the total is 1 + 2.
  EXPECT_EQ(Utf16Length("a😀"), 3u);
  EXPECT_EQ(Utf16Length("\xff" "a"), 2u);
  EXPECT_EQ(Utf16Left("a😀b", 2), "a");  // the pair is not cut
  EXPECT_EQ(Utf16Left("a😀b", 3), "a😀");
  EXPECT_EQ(Utf16Left("Łódź", 9), "Łódź");
  EXPECT_TRUE(IsValidUtf8("ąę€😀"));
  EXPECT_FALSE(IsValidUtf8("\xc4"));
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));  // overlong '/'
}

TEST(TextTest, CollapsesWhiteSpaceAndControlRuns) {
  // The third case mixes a no-break space, a line separator, a control character and an
  // ideographic space.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Jan \t Kowalski ", "Jan Kowalski"},
      {"a \t\r\nb  ", "a b"},
      {"\xc2\xa0" "Ala\xe2\x80\xa8" "ma\x01" "kota\xe3\x80\x80", "Ala ma kota"},
      {"", ""},
      {" \t ", ""},
      {"żółw", "żółw"},
  };
  for (const Case& c : cases) EXPECT_EQ(CollapseSpaces(c.in), c.out) << c.in;
  // Trimming leaves the inner run of two blanks alone.
  EXPECT_EQ(TrimWhiteSpace("\xc2\xa0 a  b\t"), "a  b");
}

TEST(TextTest, AsciiCaseIgnoresOnlyAToZ) {
  EXPECT_TRUE(SameTextAscii("szt", "SZT"));
  EXPECT_FALSE(SameTextAscii("ą", "Ą"));
  EXPECT_LT(CompareTextAscii("abc", "ABD"), 0);
  EXPECT_GT(CompareTextAscii("abcd", "ABC"), 0);
  EXPECT_TRUE(StartsWithAscii("SQLite.LockingMode", "sqlite."));
  EXPECT_TRUE(ContainsTextAscii("x;useunicode=1", "UseUnicode"));
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
}

TEST(TextTest, SplitsLinesOfAnyEnding) {
  // "\r\n" is one ending, and an ending at the close adds no empty line, whereas SplitString keeps
  // the empty last part.
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd\r\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitString("a|b|", '|'), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(JoinStrings({"a", "b"}, "; "), "a; b");
}

TEST(TextTest, FormatTakesStdStrings) {
  EXPECT_EQ(Format("%s %d/%d", std::string("PZ"), 7, 2026), "PZ 7/2026");
  EXPECT_EQ(Format("Moduł %s v%d - %s", std::string("Firmy"), 3, "opis"), "Moduł Firmy v3 - opis");
}

}  // namespace
}  // namespace trelvik
