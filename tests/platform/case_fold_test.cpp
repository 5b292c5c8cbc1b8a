/*
 * Checks comparison and prefix matching that ignore letter case beyond ASCII but keep diacritics
 * and trailing blanks significant. Folding may change length: "ß" equals "SS", so lengths cannot
 * be compared first.
 */
#include "platform/case_fold.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(CaseFold, ComparesWithoutLetterCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Baza", "bAZA", true},   {"Łódź", "łÓDŹ", true}, {"Łódź", "Lodz", false},
      {"Baza", "Baza ", false}, {"", "", true},         {"Straße", "STRASSE", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameTextFolded(c.a, c.b), c.same) << c.a << " " << c.b;
  EXPECT_TRUE(StartsWithFolded("/opt/PLIKI PROGRAMÓW/x/", "/opt/pliki programów/"));
  EXPECT_FALSE(StartsWithFolded("/opt/Pliki/", "/opt/Pliki programów/"));
}

}  // namespace
}  // namespace trelvik
