/*
 * Turns bytes into Base64 or hexadecimal text, and Base64 back into bytes. Both Base64 directions
 * work on a 24-bit group, three bytes against four letters of six bits. Base64Value is the inverse
 * of kAlphabet, so the two must change together. The functions work on their arguments alone and
 * share no changing state.
 */
#include "platform/byte_text.h"

namespace trelvik {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for a character outside the alphabet, "=" included, which is how Base64Decode refuses
// padding that stands too early.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    // A short last group is filled up with zero bits: the single byte 0x4D becomes 0x4D0000 and
    // gives "TQ==". A second byte adds a third letter in place of the first "=".
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  // The second-last character exists, because a non-empty text that passed the length test has at
  // least four.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // Collected apart from `out`, so that a refusal halfway through leaves `out` empty.
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t letters = last ? 4 - padding : 4;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int value = 0;
      if (k < letters) {
        value = Base64Value(text[i + k]);
        if (value < 0) return false;
      }
      v = (v << 6) | static_cast<uint32_t>(value);
    }
    bytes.push_back(static_cast<uint8_t>(v >> 16));
    if (letters >= 3) bytes.push_back(static_cast<uint8_t>(v >> 8));
    if (letters == 4) bytes.push_back(static_cast<uint8_t>(v));
    // Bits below the last whole byte must be zero, or two texts would
    // decode to the same bytes.
    if ((letters == 2 && (v & 0xFFFF) != 0) || (letters == 3 && (v & 0xFF) != 0)) return false;
  }
  out = std::move(bytes);
  return true;
}

std::string HexLower(std::span<const uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace trelvik
