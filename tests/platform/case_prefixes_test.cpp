#include "platform/case_prefixes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(CaseInsensitivePrefixesTest, StopsBeforeTheLimitButKeepsTheFirstCharacter) {
  const auto prefixes = CaseInsensitivePrefixes("abcdef", 16);
  ASSERT_EQ(prefixes.size(), 16u);
  EXPECT_THAT(prefixes, Contains("aBcD"));
  EXPECT_THAT(CaseInsensitivePrefixes("ab", 1), UnorderedElementsAre("a", "A"));
  EXPECT_TRUE(CaseInsensitivePrefixes("", 16).empty());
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
