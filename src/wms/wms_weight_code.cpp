/*
 * Checks weight patterns, matches 13-digit in-store codes against them and reads the dates of code
 * patterns. A pattern is first normalized and checked, and only then walked side by side with the
 * code, one character per digit, which is why the length checks must come before any indexing.
 * Dates take a similar path: the format fixes the length, the length makes the slicing valid, and
 * the calendar check comes last. No state is kept between calls.
 */
#include "wms/wms_weight_code.h"

#include "platform/polish_text.h"
#include "platform/text.h"
#include "wms/wms_code_text.h"
#include "wms/wms_gs1.h"

namespace trelvik {
namespace {

// The pattern without blanks, upper-cased, as code points.
std::u32string NormalizedPattern(std::string_view pattern) {
  std::string text(pattern);
  std::erase(text, ' ');
  // Code points make one pattern character one element, so a Polish letter counts once towards the
  // length and can be quoted whole in a message.
  return Utf8ToUtf32(PolishUpperCase(text));
}

std::string CheckPattern(const std::u32string& pattern) {
  // Counted after blanks are removed: "PP KKKKK WWWWW C" gives 2 + 5 + 5 + 1 = 13.
  if (pattern.size() != 13) {
    return "Wzór kodu wagowego ma mieć 13 znaków (EAN-13), np. PP KKKKK WWWWW C.";
  }
  if (pattern.find(U'K') == std::u32string::npos) {
    return "Wzór kodu wagowego musi zawierać kod towaru (K).";
  }
  for (char32_t c : pattern) {
    const bool digit = c >= U'0' && c <= U'9';
    if (!digit && c != U'C' && c != U'K' && c != U'P' && c != U'W' && c != U'X') {
      return Format("Wzór kodu wagowego: znak „%s” nie jest dozwolony (P, K, W, X, C, cyfry).",
                    QuotedCodeText(Utf32ToUtf8(std::u32string(1, c))));
    }
  }
  if (pattern.front() != U'2' && pattern.front() != U'P') {
    return "Kod wagowy zaczyna się prefiksem 20-29 (P albo 2 na początku wzoru).";
  }
  return {};
}

// Expects digits only and does no checking; the callers pass at most four, so the value cannot
// overflow.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Day 0 of a valid month stands for the month's last day.
int ResolveDay(int year, int month, int day) {
  // Any other day, and day 0 of an invalid month, goes back unchanged for the caller's calendar
  // check to refuse. For February 2024 the loop below tries 31 and 30 and stops at 29; for 2023 it
  // ends at 28.
  if (day != 0 || month < 1 || month > 12) return day;
  day = 31;
  while (day > 28 && !IsValidDate(year, month, day)) --day;
  return day;
}

}  // namespace

std::string ValidateWeightPattern(std::string_view pattern) {
  return CheckPattern(NormalizedPattern(pattern));
}

bool MatchWeightCode(std::string_view code, std::string_view pattern, int decimals,
                     std::string& productCode, Currency& weight, bool& hasWeight,
                     std::string& error) {
  productCode.clear();
  error.clear();
  weight = Currency();
  hasWeight = false;
  const std::u32string normalized = NormalizedPattern(pattern);
  error = CheckPattern(normalized);
  if (!error.empty()) return false;
  const std::string text = Trim(code);
  // Once these hold, byte i of the code is also its digit i, so it lines up with element i of the
  // pattern.
  if (text.size() != 13 || !IsAllDigits(text) || text.front() != '2') {
    error = "To nie jest kod wagowy (EAN-13 z prefiksem 20-29).";
    return false;
  }
  if (normalized.find(U'C') != std::u32string::npos && !IsValidGtin(text)) {
    error = "Kod wagowy ma błędną cyfrę kontrolną.";
    return false;
  }
  std::string weightDigits;
  // With PPKKKKKWWWWWC and 3 decimals, 2912345012502 gives product code 12345 and weight digits
  // 01250, that is 1.25.
  for (size_t i = 0; i < 13; ++i) {
    const char32_t p = normalized[i];
    if (p >= U'0' && p <= U'9' && static_cast<char32_t>(text[i]) != p) {
      error = Format("Kod wagowy: na pozycji %d oczekiwano cyfry %s.", static_cast<int>(i + 1),
                     std::string(1, static_cast<char>(p)));
      // K digits before the mismatch may already be collected; a failed match must not hand out
      // part of a code.
      productCode.clear();
      return false;
    }
    if (p == U'K') productCode.push_back(text[i]);
    if (p == U'W') weightDigits.push_back(text[i]);
  }
  if (!weightDigits.empty()) {
    // At most eleven W digits fit a pattern, which always fits a Currency.
    weight = DigitsToQuantity(weightDigits, decimals < 0 ? 0 : decimals).value_or(Currency());
    // Tells a weight of zero from a pattern that has no W at all.
    hasWeight = true;
  }
  return true;
}

int DateFormatLength(std::string_view format) {
  if (format == "RRMMDD" || format == "DDMMRR") return 6;
  if (format == "DDMMRRRR" || format == "RRRRMMDD") return 8;
  return 0;
}

bool ParsePatternDate(std::string_view value, std::string_view format, TDateTime& date) {
  const int length = DateFormatLength(format);
  // Must precede the slicing below, which relies on the exact length. Length 0 marks an unknown
  // format, so an empty value is refused too.
  if (length == 0 || value.size() != static_cast<size_t>(length) || !IsAllDigits(value)) {
    return false;
  }
  int year = 0, month = 0, day = 0;
  if (format == "RRMMDD") {
    year = 2000 + Number(value.substr(0, 2)), month = Number(value.substr(2, 2)), day = Number(value.substr(4, 2));
  } else if (format == "DDMMRR") {
    day = Number(value.substr(0, 2)), month = Number(value.substr(2, 2)), year = 2000 + Number(value.substr(4, 2));
  } else if (format == "DDMMRRRR") {
    day = Number(value.substr(0, 2)), month = Number(value.substr(2, 2)), year = Number(value.substr(4, 4));
  } else {
    year = Number(value.substr(0, 4)), month = Number(value.substr(4, 2)), day = Number(value.substr(6, 2));
  }
  // Day 00 has to be resolved before the calendar check: "240200" read as RRMMDD becomes 29
  // February 2024. On failure the caller's date stays untouched.
  day = ResolveDay(year, month, day);
  if (!IsValidDate(year, month, day)) return false;
  date = EncodeDate(year, month, day);
  return true;
}

}  // namespace trelvik
