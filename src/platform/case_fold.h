// Comparison of texts without regard to letter case over all of Unicode
// (full case folding), for names that users type in any letter case: "Łódź"
// equals "łÓDŹ". Comparisons "of A to Z only" use SameTextAscii instead.
#pragma once

#include <string_view>

namespace trelvik {

// Equal after Unicode case folding; both texts are UTF-8.
bool SameTextFolded(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix` after Unicode case folding of both.
bool StartsWithFolded(std::string_view text, std::string_view prefix);

}  // namespace trelvik
