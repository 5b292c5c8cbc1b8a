/*
 * Checks that raw bytes become UTF-8 text according to their byte order mark, with broken input
 * replaced by U+FFFD instead of being refused.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(TextEncoding, ByteOrderMarkSelectsTheEncoding) {
  // Samples holding NUL bytes need an explicit length. In the pair, 3D D8 00 DE reads as D83D
  // DE00, which is U+1F600.
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"no mark", "Zażółć", "Zażółć"},
      {"UTF-8 mark", "\xEF\xBB\xBFZa\xC5\xBC", "Zaż"},
      {"UTF-16 LE", std::string("\xFF\xFEZ\0\x7C\x01", 6), "Zż"},
      {"UTF-16 BE", std::string("\xFE\xFF\0Z\x01\x7C", 6), "Zż"},
      {"UTF-16 LE pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"UTF-16 LE lone surrogate", std::string("\xFF\xFE\x3D\xD8Z\0", 6), "\xEF\xBF\xBDZ"},
      {"UTF-16 odd byte", std::string("\xFF\xFEZ\0!", 5), "Z\xEF\xBF\xBD"},
      {"broken UTF-8", "a\xC5z", "a\xEF\xBF\xBDz"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeTextBytes(Bytes(c.bytes)), c.text) << c.what;
}

}  // namespace
}  // namespace trelvik
