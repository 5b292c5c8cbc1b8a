/*
 * Measures, cuts, trims, compares, splits and formats UTF-8 text held in plain byte strings.
 * Whatever counts or classifies characters walks the text through one decoder, which moves forward
 * by at least one byte each time, so malformed input cannot stall a loop. The ASCII helpers work
 * on single bytes instead: the bytes of a multi-byte sequence are all 0x80 or above and are never
 * mistaken for an ASCII letter or line break. No state is shared between calls.
 */
#include "platform/text.h"

#include <charconv>
#include <cstdio>

namespace trelvik {
namespace {

// Decodes one code point at text[i]; advances i. Invalid sequences yield
// U+FFFD and consume one byte.
char32_t DecodeAt(std::string_view text, size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // Only the payload bits of the lead byte are kept, and each continuation byte adds six more. For
  // ą, bytes C4 85: 0xC4 & 0x1F is 4, and (4 << 6) | 5 is 0x105.
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc >> 6) != 0x2) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The smallest value that needs each length, indexed by len. It rejects overlong forms: C0 80
  // decodes to 0, which is below 0x80, so it ends up as two U+FFFD, one for each byte. Surrogates
  // and values above 0x10FFFF are rejected as well.
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Expects a Unicode scalar value: a surrogate would be encoded as it stands, so it must be
// replaced beforehand, as DecodeAt does.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    DecodeAt(text, i);
    ++count;
  }
  return count;
}

std::string Utf8Left(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) DecodeAt(text, i);
  return std::string(text.substr(0, i));
}

size_t Utf16Length(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) count += DecodeAt(text, i) > 0xFFFF ? 2 : 1;
  return count;
}

std::string Utf16Left(std::string_view text, size_t count) {
  size_t i = 0, units = 0;
  while (i < text.size()) {
    size_t next = i;
    const size_t width = DecodeAt(text, next) > 0xFFFF ? 2 : 1;
    // Stops before a character that would overrun the limit: with a count of 2, "a" followed by an
    // emoji gives "a", as 1 + 2 exceeds 2.
    if (units + width > count) break;
    units += width;
    i = next;
  }
  return std::string(text.substr(0, i));
}

bool TryParseInt32(std::string_view text, int32_t& value) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars takes a minus but no plus, so one plus is stripped above; "++5" and "+-5" are
  // refused here. The empty test must come first, because front() needs a character.
  if (digits.empty() || digits.front() == '+' || (text.front() == '+' && digits.front() == '-'))
    return false;
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // Trailing characters ("12a") and values outside 32 bits fail, and `value` then keeps what the
  // caller had in it.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  value = parsed;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t before = i;
    char32_t cp = DecodeAt(text, i);
    // A genuine U+FFFD takes three bytes; a replacement for a bad byte takes one.
    if (cp == 0xFFFD && i - before == 1) return false;
  }
  return true;
}

std::u32string Utf8ToUtf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(DecodeAt(text, i));
  return out;
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

bool IsWhiteSpaceOrControl(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1 (NEL included)
  switch (c) {
    case 0x20: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string TrimWhiteSpace(std::string_view text) {
  size_t start = 0, end = text.size(), i = 0;
  bool seenContent = false;
  while (i < text.size()) {
    size_t before = i;
    char32_t cp = DecodeAt(text, i);
    if (!IsWhiteSpaceOrControl(cp)) {
      if (!seenContent) start = before;
      seenContent = true;
      // `end` follows the latest content character, so inner white space stays and only the
      // trailing run is cut. An invalid byte counts as content.
      end = i;
    }
  }
  if (!seenContent) return std::string();
  return std::string(text.substr(start, end - start));
}

std::string CollapseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (size_t i = 0; i < text.size();) {
    size_t before = i;
    char32_t cp = DecodeAt(text, i);
    if (IsWhiteSpaceOrControl(cp)) {
      // A run is only remembered here and written before the next content character. Leading runs
      // are dropped because `out` is still empty, trailing ones because nothing follows them.
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.append(text.substr(before, i - before));
  }
  return out;
}

std::string Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::string TrimLeft(std::string_view text) {
  // The cast matters where char is signed: the bytes of ą would be negative, hence <= ' ', and
  // would be trimmed away.
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  return std::string(text.substr(i));
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  return std::string(text.substr(0, n));
}

std::string UpperAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = ToUpperAscii(c);
  return s;
}

std::string LowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = ToLowerAscii(c);
  return s;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  // Texts of different lengths differ: no character is compared (a column
  // or route looked up by name is compared with every other one first).
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case: the same spelling
  for (size_t i = 0; i < a.size(); ++i)
    if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) return false;
  return true;
}

int CompareTextAscii(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Letters are folded to upper case, so '_' (0x5F) sorts after A to Z in either case. Bytes
    // compare unsigned, which puts non-ASCII text after ASCII.
    unsigned char x = static_cast<unsigned char>(ToUpperAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(ToUpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

bool ContainsTextAscii(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (SameTextAscii(text.substr(i, part.size()), part)) return true;
  return false;
}

std::vector<std::string> SplitString(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // `i` runs one past the last character so that the final part is emitted too: "a;" split at ';'
  // gives "a" and "", and an empty text gives one empty part.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // The LF of a CR LF pair is skipped so that it does not end a second, empty line: for a, CR,
      // LF, b the next line starts at index 3.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up the list it is given, so it works on a copy and `args` is left for
  // the writing pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return std::string(format);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string FormatRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

}  // namespace trelvik
