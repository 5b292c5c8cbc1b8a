// A hash of text that the sender of the text cannot predict: SipHash-2-4
// under a 128-bit key drawn once per process from the system's
// cryptographic generator. For hash tables keyed by text from outside (the
// member names of a request body): the standard library's string hash has
// a fixed seed, so anyone can make many texts of one hash value and turn
// every insert into a walk of one long bucket; without the key no one can.
//
// Stateless for the caller and safe from any thread; the key is drawn at
// the first call (should the generator fail, from std::random_device).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelvik {

using TSipHashKey = std::array<uint8_t, 16>;

// SipHash-2-4 of the bytes under the key (the reference algorithm; the key's
// bytes are k0 and k1 in little-endian order).
uint64_t SipHash24(std::string_view bytes, const TSipHashKey& key);

// SipHash-2-4 of the bytes under this process's random key.
uint64_t KeyedHash(std::string_view bytes);

// The hasher of unordered containers keyed by text from outside:
// std::unordered_set<std::string, TKeyedTextHash>.
struct TKeyedTextHash {
  size_t operator()(std::string_view text) const { return static_cast<size_t>(KeyedHash(text)); }
};

}  // namespace trelvik
