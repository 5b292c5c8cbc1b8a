// Turning the bytes of a text file into UTF-8 text.
//
// A byte-order mark selects the encoding and is dropped: EF BB BF for UTF-8,
// FF FE for UTF-16 little endian, FE FF for UTF-16 big endian. Without one
// the bytes are UTF-8. Bytes that do not form a character of the encoding
// (a broken UTF-8 sequence, an unpaired surrogate, an odd last byte of
// UTF-16) become U+FFFD, so the result is always well-formed UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace trelvik {

std::string DecodeTextBytes(std::span<const uint8_t> bytes);

}  // namespace trelvik
