/*
 * Checks Polish text handling: accent removal, collation with case and accent switches, ordinal
 * order, case mapping and comparison in the user's locale. The locale tests steer the code through
 * LC_ALL, LC_COLLATE and LANG, which belong to the whole process. A scoped helper therefore sets
 * them and puts them back, so that one test does not change the next. Comparison results are
 * judged by sign, because their size carries no meaning here.
 */
#include "platform/polish_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {
namespace {

TEST(PolishTextTest, RemovesOnlyPolishAccents) {
  // The literal "a\xc4" "b" is written in two pieces because b is a hex digit and would otherwise
  // be read as part of the escape.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ", "acelnoszzACELNOSZZ"},
      {"Źdźbło", "Zdzblo"},
      {"café über naïve", "café über naïve"},  // other languages' letters stay
      {"Zażółć gęślą jaźń", "Zazolc gesla jazn"},
      {"", ""},
      {"\xc5", "\xc5"},            // a truncated sequence is copied as it is
      {"a\xc4" "b", "a\xc4" "b"},  // lead byte without a continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(RemovePolishAccents(c.in), c.out) << c.in;
}

TEST(PolishTextTest, SortsInPolishAlphabeticalOrder) {
  std::vector<std::string> words = {"zebra", "żaba", "źrebię", "bela", "ąla", "ala",
                                    "łódź", "lody", "ćma", "cebula", "śliwka", "sowa"};
  // Byte order would put the words that begin with an accented letter behind "zebra", since their
  // first UTF-8 byte is above the ASCII range.
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return ComparePolish(a, b, false, false) < 0;
  });
  EXPECT_EQ(words, (std::vector<std::string>{"ala", "ąla", "bela", "cebula", "ćma", "lody",
                                             "łódź", "sowa", "śliwka", "zebra", "źrebię",
                                             "żaba"}));
}

TEST(PolishTextTest, ComparesWithCaseAndAccentFlags) {
  struct Case {
    const char* a;
    const char* b;
    bool ignoreCase;
    bool ignoreAccents;
    int expected;  // sign
  } cases[] = {
      {"ŁÓDŹ", "łódź", false, false, 1},  // small letters first when case counts
      {"ŁÓDŹ", "łódź", true, false, 0},
      {"Łódź", "lodz", true, false, 1},  // accents still count
      {"Łódź", "lodz", true, true, 0},
      {"łata", "lata", true, true, 0},  // ł is l without accents
      {"café", "cafe", true, true, 0},  // other diacritics are ignored as well
      {"Łódź", "lodz", false, true, 1},  // accents ignored, case still counts
      {"ąb", "ac", false, false, 1},    // ą is a letter of its own, not a variant of a
      {"ab", "abc", false, false, -1},
      {"", "", false, false, 0},
      {"", "a", true, true, -1},
  };
  for (const Case& c : cases) {
    int result = ComparePolish(c.a, c.b, c.ignoreCase, c.ignoreAccents);
    // The difference of the two tests reduces any result to -1, 0 or 1, the form of the expected
    // column.
    EXPECT_EQ((result > 0) - (result < 0), c.expected)
        << c.a << " vs " << c.b << " case=" << c.ignoreCase << " accents=" << c.ignoreAccents;
    // Swapping the arguments must flip the sign, which a sort relies on; 0 stays 0.
    int reverse = ComparePolish(c.b, c.a, c.ignoreCase, c.ignoreAccents);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(PolishTextTest, FallbackWithoutCollatorIgnoresAsciiCaseWhenAsked) {
  EXPECT_EQ(ComparePolishFallback("ALFA", "alfa", true, false), 0);
  EXPECT_LT(ComparePolishFallback("alfa", "Beta", true, false), 0);  // not "B" < "a"
  // With case counted, "B" (66) comes before "a" (97), so "alfa" is the greater one.
  EXPECT_GT(ComparePolishFallback("alfa", "Beta", false, false), 0);
  EXPECT_EQ(ComparePolishFallback("Łódź", "lodz", true, true), 0);
  EXPECT_NE(ComparePolishFallback("Łódź", "lodz", true, false), 0);
}

TEST(PolishTextTest, OrdinalComparisonFollowsUtf16CodeUnits) {
  // "ą" is U+0105, above every ASCII letter, so it follows both "a" and "z".
  EXPECT_LT(CompareOrdinalUtf16("ala", "ąla"), 0);
  EXPECT_GT(CompareOrdinalUtf16("ąla", "zebra"), 0);  // code order, not Polish order
  EXPECT_LT(CompareOrdinalUtf16("ab", "abc"), 0);
  EXPECT_EQ(CompareOrdinalUtf16("żółw", "żółw"), 0);
  // U+1F600 is a surrogate pair (D83D ...) and so sorts before U+FF21, unlike
  // in UTF-8 byte order.
  EXPECT_LT(CompareOrdinalUtf16("\xF0\x9F\x98\x80", "\xEF\xBC\xA1"), 0);
}

TEST(PolishTextTest, MapsCaseOfPolishLetters) {
  EXPECT_EQ(PolishUpperCase("żółć"), "ŻÓŁĆ");
  EXPECT_EQ(PolishLowerCase("ŻÓŁĆ"), "żółć");
  EXPECT_EQ(PolishUpperCase("zażółć gęślą jaźń 12"), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ 12");
  EXPECT_EQ(PolishLowerCase(""), "");
  EXPECT_EQ(PolishUpperCase("straße"), "STRASSE");  // full mapping, not letter by letter
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope. The name is kept as a pointer and must
  // outlive the object, as the literals used here do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the text returned by getenv may change once the variable is
    // set again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty optional means the variable was not set, which differs from being set to an empty text.
  std::optional<std::string> old_;
};

TEST(PolishTextTest, UserLocaleComesFromEnvironmentWithPolishDefault) {
  // LC_ALL wins over LC_COLLATE, and that over LANG. The encoding and the modifier are cut off, so
  // "cs_CZ.UTF-8@euro" becomes "cs-CZ". A "C.UTF-8" in LC_ALL gives Polish and does not fall
  // through to the German LANG.
  struct Case {
    const char* lcAll;
    const char* lcCollate;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "pl-PL"},
      {nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
      {nullptr, "cs_CZ.UTF-8@euro", "de_DE.UTF-8", "cs-CZ"},
      {"en_US.UTF-8", "cs_CZ", "de_DE", "en-US"},
      {"C.UTF-8", nullptr, "de_DE", "pl-PL"},
      {"POSIX", nullptr, nullptr, "pl-PL"},
  };
  for (const Case& c : cases) {
    // All three variables are set in each round, so the settings of the machine running the test
    // cannot leak in.
    ScopedEnv all("LC_ALL", c.lcAll), collate("LC_COLLATE", c.lcCollate), lang("LANG", c.lang);
    EXPECT_EQ(UserLocaleName(), c.expected);
  }
}

TEST(PolishTextTest, UserLocaleComparisonIgnoresCaseOnRequest) {
  ScopedEnv all("LC_ALL", nullptr), collate("LC_COLLATE", nullptr), lang("LANG", "pl_PL.UTF-8");
  EXPECT_EQ(CompareUserLocale("Kowalski", "KOWALSKI", true), 0);
  EXPECT_NE(CompareUserLocale("Kowalski", "KOWALSKI", false), 0);
  EXPECT_LT(CompareUserLocale("łyżka", "mak", true), 0);
  EXPECT_GT(CompareUserLocale("łyżka", "lyzka", true), 0);
}

TEST(PolishTextTest, AComparerComparesInTheLocaleItWasMadeIn) {
  ScopedEnv all("LC_ALL", nullptr), collate("LC_COLLATE", nullptr), lang("LANG", "cs_CZ.UTF-8");
  const TUserLocaleComparer czech(true), czechWithCase(false);
  EXPECT_GT(czech.Compare("chata", "hrad"), 0);  // "ch" follows "h" in Czech
  EXPECT_EQ(czech.Compare("CHATA", "chata"), 0);
  EXPECT_NE(czechWithCase.Compare("CHATA", "chata"), 0);
  EXPECT_EQ(czech.Compare("chata", "hrad"), CompareUserLocale("chata", "hrad", true));

  // This inner scope saves the Czech value. Locals are destroyed in reverse order, so Czech comes
  // back first and then the value from before the test.
  ScopedEnv polish("LANG", "pl_PL.UTF-8");
  EXPECT_LT(CompareUserLocale("chata", "hrad", true), 0);
  EXPECT_LT(TUserLocaleComparer(true).Compare("chata", "hrad"), 0);
  // The older comparer still answers in Czech although LANG is now Polish.
  EXPECT_GT(czech.Compare("chata", "hrad"), 0);
}

// Keys are equal exactly where Compare answers 0, pair by pair.
TEST(PolishTextTest, EqualityKeysAgreeWithTheComparer) {
  ScopedEnv all("LC_ALL", nullptr), collate("LC_COLLATE", nullptr), lang("LANG", "pl_PL.UTF-8");
  // The texts include near misses: a trailing blank, "ß" beside "SS", and é written as two code
  // points and as one.
  const char* const texts[] = {"łódź", "ŁÓDŹ", "lodz", "Łódź ", "A-01", "a-01", "A-1",
                               "",     "ß",    "SS",   "e\xCC\x81", "\xC3\xA9", "L0001"};
  for (bool ignoreCase : {true, false}) {
    const TUserLocaleComparer compare(ignoreCase);
    for (const char* a : texts) {
      for (const char* b : texts) {
        SCOPED_TRACE(std::string(a) + " | " + b + (ignoreCase ? " (case ignored)" : ""));
        // No result is fixed in advance; key and comparison need only agree, over 13 x 13 pairs
        // for each case setting.
        EXPECT_EQ(compare.EqualityKey(a) == compare.EqualityKey(b), compare.Compare(a, b) == 0);
      }
    }
  }
}

}  // namespace
}  // namespace trelvik
