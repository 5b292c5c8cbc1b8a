/*
 * Hashes bytes with SipHash-2-4, either under a given key or under one held for the life of the
 * process. SipHash24 feeds eight-byte words into a TSipState and then mixes it without input.
 * KeyedHash supplies the process key, so its values differ between runs and must not be stored.
 */
#include "platform/keyed_hash.h"

#include <cstring>
#include <random>
#include <span>

#include "platform/crypto.h"

namespace trelvik {
namespace {

// Needs b from 1 to 63; a shift by 64 is undefined.
inline uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Builds the word byte by byte, so the result depends on neither the machine's byte order nor
// alignment.
inline uint64_t LoadLe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct TSipState {
  uint64_t v0, v1, v2, v3;
  void Round() {
    v0 += v1; v1 = Rotl(v1, 13); v1 ^= v0; v0 = Rotl(v0, 32);
    v2 += v3; v3 = Rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = Rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = Rotl(v1, 17); v1 ^= v2; v2 = Rotl(v2, 32);
  }
  void Absorb(uint64_t m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }
};

TSipHashKey DrawProcessKey() {
  TSipHashKey key{};
  if (CryptoRandomBytes(std::span<uint8_t>(key.data(), key.size())).Ok()) return key;
  std::random_device device;
  // Four 32-bit words fill the 16 bytes.
  for (size_t i = 0; i < key.size(); i += 4) {
    const uint32_t word = device();
    std::memcpy(key.data() + i, &word, 4);
  }
  return key;
}

}  // namespace

uint64_t SipHash24(std::string_view bytes, const TSipHashKey& key) {
  const uint64_t k0 = LoadLe64(key.data());
  const uint64_t k1 = LoadLe64(key.data() + 8);
  TSipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
              k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t whole = bytes.size() & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) s.Absorb(LoadLe64(p + i));
  // The top byte holds the length modulo 256, the lower ones the 0 to 7 left-over bytes: for 13
  // bytes, 0x0d above bytes 8 to 12.
  uint64_t last = static_cast<uint64_t>(bytes.size()) << 56;
  for (size_t i = whole; i < bytes.size(); ++i) last |= static_cast<uint64_t>(p[i]) << (8 * (i - whole));
  s.Absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t KeyedHash(std::string_view bytes) {
  // A static local is initialised once even when threads race for the first call.
  static const TSipHashKey key = DrawProcessKey();
  return SipHash24(bytes, key);
}

}  // namespace trelvik
