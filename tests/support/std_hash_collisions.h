// Texts that all share one value of libstdc++'s std::hash<std::string>, as
// a sender would make them to flood a hash table keyed by its texts: the
// tests and the benchmark of the JSON reader's member index build bodies
// of them.
//
// On 64-bit targets libstdc++ hashes a string with _Hash_bytes, a variant
// of MurmurHash2 with the fixed seed 0xc70f6907: the state starts at
// seed ^ (length * m); each whole 8-byte block b turns it into
// (state ^ F(b)) * m with F(b) = mix(b * m) * m and mix(v) = v ^ (v >> 47);
// a final mix follows. Every step can be undone (m is odd, mix is its own
// inverse for a shift past half the word), so for any first block the
// second block that brings a 16-byte text to one chosen state can be
// computed. The texts kept are those whose second block is printable ASCII
// other than the quotation mark and the backslash (about one first block in
// 3,300), so they stand in JSON strings as they are.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trelvik::testing {

namespace std_hash_detail {

constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr uint64_t kSeed = 0xc70f6907;

constexpr uint64_t Inverse(uint64_t a) {
  uint64_t x = a;  // Newton's iteration doubles the correct low bits
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
constexpr uint64_t kMulInverse = Inverse(kMul);
static_assert(kMul * kMulInverse == 1);

constexpr uint64_t Mix(uint64_t v) { return v ^ (v >> 47); }
constexpr uint64_t Block(uint64_t b) { return Mix(b * kMul) * kMul; }
constexpr uint64_t Unblock(uint64_t f) { return Mix(f * kMulInverse) * kMulInverse; }

inline bool Printable(uint64_t block) {
  for (int i = 0; i < 8; ++i) {
    const auto c = static_cast<unsigned char>(block >> (8 * i));
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace std_hash_detail

// `count` distinct texts of 16 printable ASCII characters (no quotation
// mark or backslash), all of one std::hash<std::string> value; the same
// texts at every call.
inline std::vector<std::string> StdHashCollidingTexts(size_t count) {
  using namespace std_hash_detail;
  constexpr uint64_t kTarget = 0x5472656c76696b21;  // the state after both blocks
  const uint64_t start = kSeed ^ (16 * kMul);
  std::vector<std::string> texts;
  texts.reserve(count);
  // The first blocks: "k" and seven characters counting like an odometer
  // over letters, digits, "-" and "_", a different block at every step.
  // (Blocks are laid into the text in the little-endian order of x86-64.)
  constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
  unsigned char digits[8] = {};
  while (texts.size() < count) {
    for (int i = 1; i < 8 && ++digits[i] == 64; ++i) digits[i] = 0;
    uint64_t first = 'k';
    for (int i = 1; i < 8; ++i) first |= static_cast<uint64_t>(kDigits[digits[i]]) << (8 * i);
    const uint64_t state = (start ^ Block(first)) * kMul;
    const uint64_t second = Unblock((kTarget * kMulInverse) ^ state);
    if (!Printable(second)) continue;
    std::string text(16, '\0');
    std::memcpy(text.data(), &first, 8);
    std::memcpy(text.data() + 8, &second, 8);
    texts.push_back(std::move(text));
  }
  return texts;
}

// A JSON object of at most `bytes` bytes (at least 22) of members
// "<text>":1, whose names are StdHashCollidingTexts: about bytes / 21 of
// them.
inline std::string StdHashCollidingObject(size_t bytes) {
  const size_t count = (bytes - 1) / 21;
  std::string text = "{";
  text.reserve(bytes);
  for (const std::string& name : StdHashCollidingTexts(count)) text += "\"" + name + "\":1,";
  text.back() = '}';
  return text;
}

}  // namespace trelvik::testing
