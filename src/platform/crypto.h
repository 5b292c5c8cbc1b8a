// Cryptographic primitives over OpenSSL: random bytes, digests (SHA-256,
// HMAC-SHA-256, MD5), PBKDF2-HMAC-SHA-256, AES-256-GCM, constant-time
// comparison, wiping and GUID text.
//
// The key-derivation and cipher operations report a TCryptoStatus instead of
// raising: the step that failed and a 32-bit status that is negative on
// failure (the same convention as the system status codes the callers turn
// into their own messages). A tag that does not verify is reported as
// kCryptoAuthTagMismatch so that a caller can tell altered data from a
// broken library. The digests, which cannot fail on valid input, raise
// ECryptoError instead.
//
// Every operation is stateless and may be called from any thread; buffers
// are borrowed from the caller, results are returned by value.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace trelvik {

using TBytes = std::vector<uint8_t>;
using TByteView = std::span<const uint8_t>;

TRELVIK_DECLARE_ERROR(ECryptoError, TrelvikError);

// The steps a caller may need to name in its messages.
enum class TCryptoStep {
  csRandom,          // drawing random bytes
  csOpenHmacSha256,  // opening PBKDF2 over HMAC-SHA-256
  csDerivePbkdf2,    // deriving a PBKDF2 key
  csOpenAes,         // opening AES-256
  csSetGcmMode,      // selecting GCM with a 96-bit nonce
  csGenerateKey,     // loading key and nonce
  csEncrypt,
  csDecrypt,
};

constexpr int32_t kCryptoSuccess = 0;
constexpr int32_t kCryptoUnsuccessful = static_cast<int32_t>(0xC0000001u);
constexpr int32_t kCryptoInvalidParameter = static_cast<int32_t>(0xC000000Du);
constexpr int32_t kCryptoAuthTagMismatch = static_cast<int32_t>(0xC000A002u);

struct TCryptoStatus {
  TCryptoStep Step = TCryptoStep::csRandom;
  int32_t Code = kCryptoSuccess;
  bool Ok() const { return Code >= 0; }
};

constexpr size_t kAesGcmKeySize = 32;
constexpr size_t kAesGcmNonceSize = 12;
constexpr size_t kAesGcmTagSize = 16;

// Fills `out` from the system's cryptographic generator.
TCryptoStatus CryptoRandomBytes(std::span<uint8_t> out);

// PBKDF2-HMAC-SHA-256 of `secret` and `salt` (either may be empty) with
// `iterations` rounds, filling all of `key`. Zero iterations or an empty key
// buffer give kCryptoInvalidParameter at csDerivePbkdf2.
TCryptoStatus Pbkdf2HmacSha256(TByteView secret, TByteView salt, uint32_t iterations,
                               std::span<uint8_t> key);

// AES-256-GCM. `key` must be 32 bytes, `nonce` 12, `tag` 16 (else
// kCryptoInvalidParameter at csGenerateKey); the ciphertext is as long as
// the plaintext and `aad` is authenticated but not encrypted.
TCryptoStatus AesGcmEncrypt(TByteView key, TByteView nonce, TByteView aad, TByteView plaintext,
                            std::span<uint8_t> ciphertext, std::span<uint8_t> tag);
// On any failure, a tag mismatch included, `plaintext` is wiped so that no
// unauthenticated data escapes.
TCryptoStatus AesGcmDecrypt(TByteView key, TByteView nonce, TByteView aad, TByteView ciphertext,
                            TByteView tag, std::span<uint8_t> plaintext);

// Digests; raise ECryptoError only when the library itself fails.
std::array<uint8_t, 32> Sha256(TByteView data);
std::array<uint8_t, 32> HmacSha256(TByteView key, TByteView data);
std::array<uint8_t, 16> Md5(TByteView data);

// Equal contents, in time that depends only on the lengths; arrays of
// different length are unequal without looking at their bytes.
bool ConstantTimeEqual(TByteView a, TByteView b);

// Overwrites the bytes with zeros in a way the compiler cannot drop.
void SecureZero(std::span<uint8_t> data);

// A new random (version 4) GUID in its usual text form with braces and
// upper-case digits: "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}". Raises
// ECryptoError when the generator fails.
std::string NewGuidText();

// The bytes of a text, for passing UTF-8 strings to the operations above.
inline TByteView BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace trelvik
