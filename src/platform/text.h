// UTF-8 text helpers. Text is UTF-8 in std::string everywhere. A maximum
// length of a stored field counts UTF-16 units through Utf16Length (and cuts
// through Utf16Left), the unit NVARCHAR columns count, so a text that passes
// the check also fits the column; Utf8Length counts code points where the
// system counts characters for display (padding). Case-insensitive comparison "of A to Z only" is ASCII.
// Linguistic (Polish) comparison and full Unicode case mapping live in
// platform/polish_text.h.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace trelvik {

// Number of code points; an invalid byte counts as one character.
size_t Utf8Length(std::string_view text);
// The first `count` code points.
std::string Utf8Left(std::string_view text, size_t count);
// Number of UTF-16 code units: one for a character of the Basic
// Multilingual Plane (Polish letters included), two for one beyond it (an
// emoji); an invalid byte counts as one. Every length limit of a stored
// text is checked with this.
size_t Utf16Length(std::string_view text);
// The longest prefix of whole characters of at most `count` UTF-16 units (a
// character of two units is never cut in half).
std::string Utf16Left(std::string_view text, size_t count);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// White space here is what Delphi's Trim removes: every character <= ' '.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// Unicode white space (tab, LF, VT, FF, CR, space, NEL, no-break space, the
// Unicode space, line and paragraph separators) or a control character.
bool IsWhiteSpaceOrControl(char32_t c);
// The text without white space and control characters at either end.
std::string TrimWhiteSpace(std::string_view text);
// The text with every run of white space and control characters replaced by
// one space and nothing at either end: "  Jan \t Kowalski " -> "Jan Kowalski".
// Every name-like field (users, products, warehouses, documents) goes through it.
std::string CollapseSpaces(std::string_view text);
// Decodes UTF-8 into code points (invalid bytes become U+FFFD) and back.
std::u32string Utf8ToUtf32(std::string_view text);
std::string Utf32ToUtf8(std::u32string_view text);

std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
// Equal without regard to the case of A to Z only.
bool SameTextAscii(std::string_view a, std::string_view b);
// <0, 0, >0 comparing without regard to the case of A to Z only.
int CompareTextAscii(std::string_view a, std::string_view b);
bool StartsWithAscii(std::string_view text, std::string_view prefix);  // ignores A-Z case
bool ContainsTextAscii(std::string_view text, std::string_view part);   // ignores A-Z case

std::vector<std::string> SplitString(std::string_view text, char separator);
// Lines separated by CR LF, LF or CR; a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator);

// printf-style formatting ("%s %d/%d") into a std::string. Use Format(), which
// accepts std::string arguments for %s.
std::string FormatV(const char* format, va_list args);
std::string FormatRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace detail {
template <typename T>
decltype(auto) FormatArg(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.c_str();
  } else {
    return value;
  }
}
}  // namespace detail

template <typename... Args>
std::string Format(const char* format, const Args&... args) {
  // Arguments are checked by the caller's tests; the format strings are the
  // system's own constant messages.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return FormatRaw(format, detail::FormatArg(args)...);
#pragma GCC diagnostic pop
}

}  // namespace trelvik
