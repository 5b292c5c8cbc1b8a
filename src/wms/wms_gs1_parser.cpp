// The element-string parser. It works on code points, so positions in its
// reasons count characters and a value never ends inside a multi-byte
// character; bytes that are not UTF-8 read as U+FFFD.
#include <string>

#include "platform/text.h"
#include "wms/wms_gs1.h"

namespace trelvik {
namespace {

constexpr char32_t kGs = U'\x1D';

std::string ToUtf8(std::u32string_view text) { return Utf32ToUtf8(text); }

// The AI text as Gs1AiLength reads it: up to four characters, each non-ASCII
// character standing as a byte that is no digit.
std::string AiProbe(std::u32string_view text) {
  std::string probe;
  for (size_t i = 0; i < text.size() && i < 4; ++i) {
    // One byte per character keeps the probe aligned with the text, so the length found in it can
    // be used to cut the code points.
    probe.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  }
  return probe;
}

// Sets the reason and returns false, so that a caller can report and leave in one statement.
bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// Each round reads one "(AI)value" and moves to the next "(". In "(01)04006381333931(10)AB" the
// first value runs from index 4 to 17 and the next round starts at 18. A value therefore cannot
// contain "(".
bool ParseBracketed(std::u32string_view text, std::vector<TWmsGs1Element>& elements,
                    std::string& error) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != U'(') {
      return Fail(error, Format("Kod GS1: oczekiwano „(” na pozycji %d.", static_cast<int>(i + 1)));
    }
    const size_t close = text.find(U')', i);
    if (close == std::u32string_view::npos) {
      return Fail(error, "Kod GS1: brak „)” po identyfikatorze zastosowania.");
    }
    const std::string ai = ToUtf8(text.substr(i + 1, close - i - 1));
    // The brackets must hold exactly one AI: "(0110)" starts with a known AI of length 2 but has
    // four digits, so it is refused.
    if (!IsAllDigits(ai) || Gs1AiLength(ai) != static_cast<int>(ai.size())) {
      return Fail(error, Format("Kod GS1: nieznany identyfikator zastosowania (%s).",
                                QuotedCodeText(ai)));
    }
    size_t next = text.find(U'(', close + 1);
    if (next == std::u32string_view::npos) next = text.size();
    std::u32string value(text.substr(close + 1, next - close - 1));
    // Separators are removed before the length test, so a GS left in a bracketed text does not
    // count as a character.
    std::erase(value, kGs);
    const int fixed = Gs1FixedLength(ai);
    if (fixed > 0 && value.size() != static_cast<size_t>(fixed)) {
      return Fail(error, Format("Kod GS1: pole (%s) ma mieć %d znaków.", ai, fixed));
    }
    elements.push_back(TWmsGs1Element::Make(ai, ToUtf8(value)));
    i = next;
  }
  return true;
}

// A fixed-length value is cut by count and a variable one at the next GS. "10AB", GS, "17260131"
// gives (10) AB and (17) 260131.
bool ParseTransmitted(std::u32string_view text, std::vector<TWmsGs1Element>& elements,
                      std::string& error) {
  size_t i = 0;
  while (i < text.size()) {
    // Skips a GS that ended a value, and also a leading, repeated or trailing one.
    if (text[i] == kGs) {
      ++i;
      continue;
    }
    const int length = Gs1AiLength(AiProbe(text.substr(i)));
    if (length == 0) {
      return Fail(error, Format("Kod GS1: nieznany identyfikator zastosowania na pozycji %d.",
                                static_cast<int>(i + 1)));
    }
    const std::string ai = ToUtf8(text.substr(i, length));
    i += length;
    const int fixed = Gs1FixedLength(ai);
    std::u32string_view value;
    if (fixed > 0) {
      // Compares what is left instead of adding to i; i never passes the end, so the unsigned
      // subtraction cannot wrap.
      if (text.size() - i < static_cast<size_t>(fixed)) {
        return Fail(error, Format("Kod GS1: pole (%s) ma mieć %d znaków.", ai, fixed));
      }
      value = text.substr(i, fixed);
      i += fixed;
    } else {
      size_t end = text.find(kGs, i);
      if (end == std::u32string_view::npos) end = text.size();
      // An AI directly followed by a GS or the end yields an element with an empty value.
      value = text.substr(i, end - i);
      i = end;
    }
    elements.push_back(TWmsGs1Element::Make(ai, ToUtf8(value)));
  }
  return true;
}

}  // namespace

// The form is chosen by the first character after the prefix. Whether the code was marked makes no
// difference, which lets LooksLikeRawGs1 pass unmarked text.
bool ParseGs1(std::string_view code, std::vector<TWmsGs1Element>& elements, std::string& error) {
  elements.clear();
  error.clear();
  bool marked = false;
  const std::u32string text = Utf8ToUtf32(StripSymbologyPrefix(code, marked));
  if (text.empty()) return Fail(error, "Pusty kod GS1.");
  const bool parsed = text.front() == U'(' ? ParseBracketed(text, elements, error)
                                           : ParseTransmitted(text, elements, error);
  if (!parsed) return false;
  // Reached when the data consists of separators alone.
  if (elements.empty()) return Fail(error, "Kod GS1 bez pól.");
  for (const TWmsGs1Element& element : elements) {
    if ((element.Ai == "01" || element.Ai == "02") && !IsValidGtin(element.Value)) {
      const std::string message = Format("Kod GS1: GTIN (%s) %s ma błędną cyfrę kontrolną.",
                                         element.Ai, QuotedCodeText(element.Value));
      // The message must be built before this, because clearing destroys the element it quotes.
      elements.clear();
      return Fail(error, message);
    }
  }
  return true;
}

}  // namespace trelvik
