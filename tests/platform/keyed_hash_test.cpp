#include "platform/keyed_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvik {
namespace {

// The reference vectors of SipHash-2-4: key 00 01 .. 0f, the message of n
// bytes 00 01 .. n-1.
TEST(SipHash24, GivesTheReferenceValues) {
  TSipHashKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  std::string message;
  for (int i = 0; i < 64; ++i) message += static_cast<char>(i);
  struct Case {
    size_t length;
    uint64_t hash;
  } cases[] = {{0, 0x726fdb47dd0e0e31}, {1, 0x74f839c593dc67fd}, {8, 0x93f5f5799a932462},
               {15, 0xa129ca6149be45e5}, {63, 0x958a324ceb064572}};
  for (const Case& c : cases)
    EXPECT_EQ(SipHash24(std::string_view(message).substr(0, c.length), key), c.hash) << c.length;
}

TEST(KeyedHash, IsOneFunctionWithinTheProcessAndNotTheUnkeyedOne) {
  const TSipHashKey zero{};
  EXPECT_EQ(KeyedHash("kod"), KeyedHash(std::string("kod")));
  EXPECT_EQ(TKeyedTextHash{}("kod"), static_cast<size_t>(KeyedHash("kod")));
  EXPECT_NE(KeyedHash("kod"), KeyedHash("kod "));
  // The key is drawn at random, not left zero.
  EXPECT_NE(KeyedHash("kod"), SipHash24("kod", zero));
}

}  // namespace
}  // namespace trelvik
