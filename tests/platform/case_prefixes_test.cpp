/*
 * Checks how a text becomes the list of case variants of its leading characters, and how a prefix
 * gets an upper bound. Variants multiply from character to character, so the limit decides how
 * long the prefixes get; the bound sorts after the texts that start with the prefix.
 */
#include "platform/case_prefixes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/uniset.h>

namespace trelvik {
namespace {

using ::testing::Contains;
using ::testing::UnorderedElementsAre;

TEST(CaseInsensitivePrefixesTest, EveryCaseVariantOfTheLeadingCharacters) {
  EXPECT_THAT(CaseInsensitivePrefixes("a-1", 16), UnorderedElementsAre("A-1", "a-1"));
  EXPECT_THAT(CaseInsensitivePrefixes("Łó", 16), UnorderedElementsAre("łó", "łÓ", "Łó", "ŁÓ"));
  EXPECT_THAT(CaseInsensitivePrefixes("k", 16), Contains("\u212A"));  // Kelvin sign
  EXPECT_THAT(CaseInsensitivePrefixes("ß", 16), Contains("ss"));
  EXPECT_THAT(CaseInsensitivePrefixes("ß", 16), Contains("ẞ"));
  EXPECT_THAT(CaseInsensitivePrefixes("0001", 16), UnorderedElementsAre("0001"));
}

// Non-letters of ASCII are answered without asking ICU; ICU agrees that
// each is its own only case variant, and letters keep theirs.
TEST(CaseInsensitivePrefixesTest, AsciiNonLettersHaveNoVariants) {
  for (UChar32 c = 1; c < 0x80; ++c) {
    icu::UnicodeSet set(c, c);
    set.closeOver(USET_CASE_INSENSITIVE);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Closing over a letter adds at least its other case; k also gains the Kelvin sign, so its set
    // holds three.
    EXPECT_EQ(set.size() == 1 && !set.hasStrings(), !letter) << c;
    const std::string text(1, static_cast<char>(c));
    EXPECT_EQ(CaseInsensitivePrefixes(text, 16).size(), letter ? set.size() : 1) << c;
  }
  EXPECT_THAT(CaseInsensitivePrefixes("5909-12/3.4", 16), UnorderedElementsAre("5909-12/3.4"));
}

TEST(CaseInsensitivePrefixesTest, StopsBeforeTheLimitButKeepsTheFirstCharacter) {
  const auto prefixes = CaseInsensitivePrefixes("abcdef", 16);
  // Each letter doubles the list: abcd gives 2 * 2 * 2 * 2 = 16, and e would make 32, so the
  // prefixes end at four letters.
  ASSERT_EQ(prefixes.size(), 16u);
  EXPECT_THAT(prefixes, Contains("aBcD"));
  // The first letter alone gives two prefixes, over the limit of 1, yet it is kept.
  EXPECT_THAT(CaseInsensitivePrefixes("ab", 1), UnorderedElementsAre("a", "A"));
  EXPECT_TRUE(CaseInsensitivePrefixes("", 16).empty());
  // A byte that is not valid UTF-8 empties the whole answer, even after a good letter.
  EXPECT_TRUE(CaseInsensitivePrefixes("a\xff", 16).empty());
}

TEST(CaseInsensitivePrefixesTest, UpperBoundFollowsEveryTextWithThePrefix) {
  EXPECT_EQ(PrefixUpperBound("ab"), "ac");
  EXPECT_LT(std::string("ab\xF4\x8F\xBF\xBF"), PrefixUpperBound("ab"));
  EXPECT_LT(std::string("ł\xF4"), PrefixUpperBound("ł"));
  EXPECT_EQ(PrefixUpperBound(""), "");
}

}  // namespace
}  // namespace trelvik
