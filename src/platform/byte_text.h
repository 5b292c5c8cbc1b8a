// Bytes as text: Base64 (standard alphabet, "=" padding, no line breaks)
// and hexadecimal.
//
// Decoding is strict, so that a stored value that was damaged or edited by
// hand is detected instead of being read as some other bytes: the length is
// a multiple of four, only the 64 letters of the alphabet occur before the
// padding, padding is one or two "=" at the very end, and the bits that the
// padding leaves over are zero. White space is not skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

std::string Base64Encode(std::span<const uint8_t> data);
// True and the bytes in `out` for well-formed Base64; false and an empty
// `out` otherwise. The empty text decodes to no bytes.
bool Base64Decode(std::string_view text, std::vector<uint8_t>& out);

// Two lower-case hexadecimal digits per byte.
std::string HexLower(std::span<const uint8_t> data);

}  // namespace trelvik
