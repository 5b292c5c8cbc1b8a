// Case-insensitive search through an index of exact (binary) text: the
// prefixes a stored text must start with to equal a given one without regard
// to case.
//
// Each leading character of the text stands for every character and string
// that folds to the same case-insensitive form (ICU's case closure: "a" and
// "A"; "ł" and "Ł"; "k", "K" and the Kelvin sign; "ß", "ẞ" and "ss"), and the
// prefixes are every combination of those alternatives over as many leading
// characters as fit in the limit. A stored text that equals the given one
// ignoring case, character by character, starts with one of the prefixes, so
// a range read of each prefix in a binary-ordered index finds every
// candidate; the caller compares the candidates with its own comparison.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The prefixes (UTF-8) of the case-insensitive variants of `text`: at least
// the variants of its first character, then as many further characters as
// keep the number of prefixes within `limit` (the whole text when it fits).
// Empty for an empty text and for a text that is not valid UTF-8 (the caller
// then has to compare without the index).
std::vector<std::string> CaseInsensitivePrefixes(std::string_view text, size_t limit);

// The smallest text greater than every text starting with `prefix` in byte
// order: the prefix with its last byte raised by one (UTF-8 never holds the
// byte 0xFF). Empty for an empty prefix.
std::string PrefixUpperBound(std::string_view prefix);

}  // namespace trelvik
