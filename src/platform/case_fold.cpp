/*
 * Compares UTF-8 texts by converting them to ICU strings and applying ICU's default case folding.
 */
#include "platform/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace trelvik {
namespace {

icu::UnicodeString Folded(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  s.foldCase(U_FOLD_CASE_DEFAULT);
  return s;
}

}  // namespace

bool SameTextFolded(std::string_view a, std::string_view b) {
  // Identical bytes need no conversion.
  if (a == b) return true;
  icu::UnicodeString left = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), a.size()));
  icu::UnicodeString right = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), b.size()));
  return left.caseCompare(right, U_FOLD_CASE_DEFAULT) == 0;
}

// Both sides are folded first because folding can change the length: "Straße" becomes "strasse"
// and so starts with "STRAS".
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  return Folded(text).startsWith(Folded(prefix));
}

}  // namespace trelvik
