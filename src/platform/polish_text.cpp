#include "platform/polish_text.h"

#include "platform/text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

namespace trelvik {

namespace {

constexpr std::string_view kPolishLocale = "pl-PL";

// Which differences a comparison sees; the numbering is only a cache key.
enum class TCompareMode { Full = 0, IgnoreCase = 1, IgnoreAccents = 2, IgnoreBoth = 3 };

TCompareMode ModeOf(bool ignoreCase, bool ignoreAccents) {
  if (ignoreCase) return ignoreAccents ? TCompareMode::IgnoreBoth : TCompareMode::IgnoreCase;
  return ignoreAccents ? TCompareMode::IgnoreAccents : TCompareMode::Full;
}

// Makes a collator for the locale tag; null when ICU cannot. With
// `requireLocale` a collator that ICU could only make from its root rules
// (the locale's data is missing) counts as a failure: the root order puts
// ą beside a, which is not Polish order.
std::unique_ptr<icu::Collator> MakeCollator(const std::string& tag, TCompareMode mode,
                                            bool requireLocale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status)) return nullptr;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) return nullptr;
  if (requireLocale && status == U_USING_DEFAULT_WARNING) return nullptr;
  switch (mode) {
    case TCompareMode::Full:
      collator->setStrength(icu::Collator::TERTIARY);
      break;
    case TCompareMode::IgnoreCase:
      collator->setStrength(icu::Collator::SECONDARY);
      break;
    case TCompareMode::IgnoreAccents:
      // Letters alone, but capital and small still differ.
      collator->setStrength(icu::Collator::PRIMARY);
      collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
      break;
    case TCompareMode::IgnoreBoth:
      collator->setStrength(icu::Collator::PRIMARY);
      break;
  }
  if (U_FAILURE(status)) return nullptr;
  return collator;
}

// A collator per thread, locale and mode: ICU collators are cheap to use but
// expensive to make, and sharing one between threads would need a lock.
icu::Collator* CachedCollator(const std::string& tag, TCompareMode mode, bool requireLocale) {
  thread_local std::map<std::pair<std::string, int>, std::unique_ptr<icu::Collator>> cache;
  auto key = std::make_pair(tag, static_cast<int>(mode));
  auto it = cache.find(key);
  if (it == cache.end()) {
    it = cache.emplace(key, MakeCollator(tag, mode, requireLocale)).first;
  }
  return it->second.get();
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Compares with the collator; falls back to UTF-16 code-unit order when
// there is none or it reports an error.
int CollatorCompare(icu::Collator* collator, std::string_view a, std::string_view b) {
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return Sign(static_cast<int>(result));
  }
  return CompareOrdinalUtf16(a, b);
}

icu::UnicodeString FromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

// The Polish letters with diacritics and their base letters, position by position.
constexpr std::u32string_view kAccented = U"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
constexpr std::string_view kBase = "acelnoszzACELNOSZZ";

// The base letter of a Polish letter with diacritics, 0 for any other code point.
char PolishBaseLetter(char32_t c) {
  size_t index = kAccented.find(c);
  return index == std::u32string_view::npos ? 0 : kBase[index];
}

// "pl_PL.UTF-8@euro" -> "pl-PL"; empty for an unset, "C" or "POSIX" locale.
std::string PosixLocaleToTag(const char* value) {
  if (!value) return {};
  std::string text(value);
  size_t end = text.find_first_of(".@");
  if (end != std::string::npos) text.resize(end);
  if (text.empty() || text == "C" || text == "POSIX") return {};
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

}  // namespace

std::string RemovePolishAccents(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Every Polish letter with diacritics is a two-byte sequence (U+00D3 to
    // U+017C); anything else, invalid bytes included, is copied as it is.
    if (lead >= 0xC3 && lead <= 0xC5 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if ((next & 0xC0) == 0x80) {
        char32_t c = (static_cast<char32_t>(lead & 0x1F) << 6) | (next & 0x3F);
        if (char base = PolishBaseLetter(c)) {
          result.push_back(base);
          ++i;
          continue;
        }
      }
    }
    result.push_back(static_cast<char>(lead));
  }
  return result;
}

int ComparePolish(std::string_view a, std::string_view b, bool ignoreCase, bool ignoreAccents) {
  icu::Collator* collator =
      CachedCollator(std::string(kPolishLocale), ModeOf(ignoreCase, ignoreAccents), true);
  if (collator == nullptr) return ComparePolishFallback(a, b, ignoreCase, ignoreAccents);
  if (!ignoreAccents) return CollatorCompare(collator, a, b);
  return CollatorCompare(collator, RemovePolishAccents(a), RemovePolishAccents(b));
}

int ComparePolishFallback(std::string_view a, std::string_view b, bool ignoreCase,
                          bool ignoreAccents) {
  std::string left = ignoreAccents ? RemovePolishAccents(a) : std::string(a);
  std::string right = ignoreAccents ? RemovePolishAccents(b) : std::string(b);
  if (ignoreCase) {
    left = UpperAscii(left);
    right = UpperAscii(right);
  }
  return CompareOrdinalUtf16(left, right);
}

int CompareOrdinalUtf16(std::string_view a, std::string_view b) {
  return Sign(FromUtf8(a).compare(FromUtf8(b)));
}

std::string UserLocaleName() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      // The first variable that is set decides, as in POSIX; "C" means no
      // preference and leaves the program's own default.
      std::string tag = PosixLocaleToTag(value);
      return tag.empty() ? std::string(kPolishLocale) : tag;
    }
  }
  return std::string(kPolishLocale);
}

int CompareUserLocale(std::string_view a, std::string_view b, bool ignoreCase) {
  return TUserLocaleComparer(ignoreCase).Compare(a, b);
}

TUserLocaleComparer::TUserLocaleComparer(bool ignoreCase)
    : collator_(CachedCollator(UserLocaleName(), ModeOf(ignoreCase, false), false)) {}

int TUserLocaleComparer::Compare(std::string_view a, std::string_view b) const {
  return CollatorCompare(collator_, a, b);
}

std::string TUserLocaleComparer::EqualityKey(std::string_view text) const {
  const icu::UnicodeString unicode = FromUtf8(text);
  if (collator_) {
    // Sort keys compare bytewise as the collator compares the texts; the
    // first byte keeps them apart from the fallback form below.
    const int32_t size = collator_->getSortKey(unicode, nullptr, 0);
    if (size > 0) {
      std::string key(static_cast<size_t>(size) + 1, 'C');
      collator_->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data() + 1), size);
      return key;
    }
  }
  // Without a collator Compare is the UTF-16 code-unit order.
  std::string key(1, 'U');
  key.append(reinterpret_cast<const char*>(unicode.getBuffer()),
             static_cast<size_t>(unicode.length()) * sizeof(char16_t));
  return key;
}

std::string PolishUpperCase(std::string_view text) {
  return ToUtf8(FromUtf8(text).toUpper(icu::Locale("pl", "PL")));
}

std::string PolishLowerCase(std::string_view text) {
  return ToUtf8(FromUtf8(text).toLower(icu::Locale("pl", "PL")));
}

}  // namespace trelvik
