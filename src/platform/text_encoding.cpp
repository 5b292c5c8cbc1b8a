/*
 * Picks a decoder from the leading byte-order mark and returns UTF-8. Marked UTF-16 is combined
 * into code points first and then encoded. Everything else is taken as UTF-8, returned unchanged
 * when well-formed and otherwise decoded and encoded again, which puts U+FFFD in place of the bad
 * bytes.
 */
#include "platform/text_encoding.h"

#include <string_view>

#include "platform/text.h"

namespace trelvik {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::string DecodeUtf16(std::span<const uint8_t> bytes, bool bigEndian) {
  auto unit = [&](size_t i) -> char16_t {
    return bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                     : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  };
  std::u32string text;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The step below passes the low
        // half, on top of the loop's own step.
        text += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Only the unpaired unit is replaced; the unit after it is decoded on its own next.
    text += (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : static_cast<char32_t>(u);
  }
  if (i < bytes.size()) text += kReplacement;
  return Utf32ToUtf8(text);
}

}  // namespace

std::string DecodeTextBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes = bytes.subspan(3);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return DecodeUtf16(bytes.subspan(2), false);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return DecodeUtf16(bytes.subspan(2), true);
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (IsValidUtf8(text)) return std::string(text);
  return Utf32ToUtf8(Utf8ToUtf32(text));
}

}  // namespace trelvik
