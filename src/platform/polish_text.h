// Linguistic text operations: Polish ("pl-PL") comparison with case and
// accent flags, comparison in the user's locale, Unicode case mapping and the
// system's own removal of Polish accents.
//
// All texts are UTF-8; invalid bytes are read as U+FFFD. The comparisons use
// ICU collators, which give the Polish alphabetical order
// (a < ą < b < c < ć ... l < ł ... z < ź < ż). Collators are created once per
// thread and locale, so every function here may be called from any thread.
#pragma once

#include <unicode/uversion.h>

#include <string>
#include <string_view>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace trelvik {

// The text with each of the 18 Polish letters with diacritics replaced by its
// base letter ("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ" -> "acelnoszzACELNOSZZ"). Every other
// character, accented letters of other languages included, stays; the length
// in characters never changes.
std::string RemovePolishAccents(std::string_view text);

// Negative, zero or positive as `a` sorts before, equal to or after `b` in
// Polish order. With `ignoreCase` capital and small letters compare equal;
// with `ignoreAccents` both texts first pass through RemovePolishAccents and
// the remaining diacritics are ignored too (so ł equals l, é equals e).
// When the Polish collator cannot be made, falls back to
// ComparePolishFallback.
int ComparePolish(std::string_view a, std::string_view b, bool ignoreCase, bool ignoreAccents);
// The order without a collator: CompareOrdinalUtf16 of the texts, after
// accent removal when asked, and with A-Z and a-z equal when `ignoreCase`.
int ComparePolishFallback(std::string_view a, std::string_view b, bool ignoreCase,
                          bool ignoreAccents);

// Code-unit comparison of the UTF-16 forms of the texts; a text that is a
// prefix of the other sorts first. Differs from byte order of UTF-8 for
// characters above U+FFFF, which sort before U+E000..U+FFFF here.
int CompareOrdinalUtf16(std::string_view a, std::string_view b);

// The locale whose order user-visible lists of logins, names and codes
// follow: LC_ALL, else LC_COLLATE, else LANG from the environment as a BCP 47
// tag ("pl_PL.UTF-8" -> "pl-PL"); "pl-PL" when none is set or it is "C" or
// "POSIX".
std::string UserLocaleName();

// As ComparePolish without accent flags, in the locale UserLocaleName().
int CompareUserLocale(std::string_view a, std::string_view b, bool ignoreCase);

// CompareUserLocale for many comparisons in a row: the locale and its
// collator are looked up once, when the object is made, instead of at every
// comparison. Use it on the thread that made it.
class TUserLocaleComparer {
 public:
  explicit TUserLocaleComparer(bool ignoreCase);
  // CompareUserLocale(a, b, ignoreCase) with the locale of construction.
  int Compare(std::string_view a, std::string_view b) const;
  // A key of the text for equality: two texts compare equal exactly when
  // their keys are equal (the collator's sort key; the UTF-16 form when
  // there is no collator), so many texts can be matched through a hash map
  // instead of comparing each with each.
  std::string EqualityKey(std::string_view text) const;

 private:
  icu::Collator* collator_;  // the thread's cached collator; null without ICU
};

// Full Unicode case mapping with the Polish rules (ą <-> Ą, ł <-> Ł, ...).
std::string PolishUpperCase(std::string_view text);
std::string PolishLowerCase(std::string_view text);

}  // namespace trelvik
