/*
 * Checks the Base64 and hexadecimal helpers against fixed texts, including the strict refusal of
 * malformed Base64.
 */
#include "platform/byte_text.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesStandardVectors) {
  // The last case reaches the end of the alphabet: ff fe fd splits into the six-bit values 63, 63,
  // 59 and 61, giving "//79".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(Bytes(plain)), encoded);
    // Starts non-empty so that decoding "" proves old content is dropped.
    std::vector<uint8_t> decoded = {9};
    EXPECT_TRUE(Base64Decode(encoded, decoded)) << encoded;
    EXPECT_EQ(decoded, Bytes(plain)) << encoded;
  }
}

TEST(Base64, RefusesMalformedText) {
  // In "Zh==" the h is 33, binary 100001; one byte uses only its top two bits, so the remaining
  // 0001 must be refused.
  const char* cases[] = {
      "Zg",         // length not a multiple of four
      "Zg=",        // same, with padding
      "Z===",       // three padding characters
      "=Zg=",       // padding first
      "Zg==Zg==",   // padding inside
      "Zm9v YmFy",  // blank
      "Zm9v\n",     // line break
      "Zm-v",       // URL-safe alphabet
      "Zm_v",
      "Zh==",  // leftover bits not zero
      "Zm9=",      "Zm9vYmFy====",
  };
  for (const char* text : cases) {
    // Filled beforehand to show that a refusal also empties the output.
    std::vector<uint8_t> out = {1, 2};
    EXPECT_FALSE(Base64Decode(text, out)) << text;
    EXPECT_TRUE(out.empty()) << text;
  }
}

TEST(HexText, LowerCaseDigits) {
  EXPECT_EQ(HexLower(std::vector<uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(HexLower(std::vector<uint8_t>{}), "");
}

}  // namespace
}  // namespace trelvik
