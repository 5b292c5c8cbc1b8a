#include "platform/case_prefixes.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace trelvik {

namespace {

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

// ASCII other than letters (digits of scanned codes, separators) has no
// case variant: the closure is the character itself.
bool WithoutCaseVariant(UChar32 c) {
  return c < 0x80 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// Every case-insensitive equivalent of one code point, itself included, as
// UTF-8, in a fixed order.
std::vector<std::string> Alternatives(UChar32 c) {
  icu::UnicodeSet set(c, c);
  set.closeOver(USET_CASE_INSENSITIVE);
  std::vector<std::string> result;
  // Code points and the strings of the closure (full case foldings: "ss").
  icu::UnicodeSetIterator it(set);
  while (it.next()) {
    result.push_back(ToUtf8(it.isString() ? it.getString() : icu::UnicodeString(it.getCodepoint())));
  }
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

}  // namespace

std::vector<std::string> CaseInsensitivePrefixes(std::string_view text, size_t limit) {
  std::vector<std::string> prefixes;
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // A stored text holds invalid bytes as they are: no prefix stands for them.
    if (c < 0) return {};
    if (WithoutCaseVariant(c)) {
      // The character goes onto every prefix as it is.
      if (prefixes.size() > limit) break;
      if (prefixes.empty()) prefixes.emplace_back();
      for (std::string& prefix : prefixes) prefix += static_cast<char>(c);
      continue;
    }
    const std::vector<std::string> alternatives = Alternatives(c);
    if (!prefixes.empty() && prefixes.size() * alternatives.size() > limit) break;
    std::vector<std::string> next;
    next.reserve(std::max<size_t>(1, prefixes.size()) * alternatives.size());
    if (prefixes.empty()) {
      next = alternatives;
    } else {
      for (const std::string& prefix : prefixes) {
        for (const std::string& alternative : alternatives) next.push_back(prefix + alternative);
      }
    }
    prefixes = std::move(next);
  }
  return prefixes;
}

std::string PrefixUpperBound(std::string_view prefix) {
  std::string bound(prefix);
  if (!bound.empty()) bound.back() = static_cast<char>(static_cast<unsigned char>(bound.back()) + 1);
  return bound;
}

}  // namespace trelvik
