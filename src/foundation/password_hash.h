// Password and PIN hashes: the text stored for a password or PIN, and the
// check of a password against it.
//
// New texts are "pbkdf2-sha256$<iterations>$<Base64 salt>$<Base64 key>":
// PBKDF2-HMAC-SHA-256 with a 16-byte random salt, a 32-byte key and
// DefaultPasswordIterations() rounds (90 characters with the defaults).
// Texts of the older scheme, 32 hexadecimal digits of the unsalted MD5 of
// the UTF-8 password, are still accepted; NeedsRehash tells the caller to
// replace them (and any text with fewer rounds than the default).
//
// Only HashPasswordWith (and so HashPassword) raises, for its arguments; the
// functions that look at a stored text never raise for a bad one: a
// malformed or empty stored text matches no password. All functions are
// stateless and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/crypto.h"

namespace trelvik {

inline constexpr char kPasswordHashScheme[] = "pbkdf2-sha256";
inline constexpr uint32_t kMinPasswordIterations = 1000;
inline constexpr uint32_t kMaxPasswordIterations = 10000000;
inline constexpr size_t kMinPasswordSaltSize = 8;
inline constexpr size_t kPasswordSaltSize = 16;
inline constexpr size_t kPasswordKeySize = 32;

// The iteration count of new hashes: 600000.
uint32_t DefaultPasswordIterations();

struct TPasswordHashParts {
  uint32_t Iterations = 0;
  TBytes Salt;
  TBytes Key;
};

// A new hash text with a fresh 16-byte salt and the default count.
std::string HashPassword(const std::string& password);
// The hash text for a given salt and count. Raises
// EArgumentOutOfRangeException for a count outside 1000..10000000 and
// EArgumentException for a salt shorter than 8 bytes.
std::string HashPasswordWith(const std::string& password, TByteView salt, uint32_t iterations);
// True and the parts for a well-formed PBKDF2 text (surrounding blanks
// allowed); false and cleared parts otherwise.
bool ParsePasswordHash(const std::string& hash, TPasswordHashParts& parts);
// The 32-byte key; the empty password is hashed as the single byte 0xFF.
TBytes DerivePasswordKey(const std::string& password, TByteView salt, uint32_t iterations);
// Lower-case hexadecimal MD5 of the UTF-8 bytes of the password.
std::string LegacyPasswordHash(const std::string& password);
// Whether the trimmed text is exactly 32 hexadecimal digits.
bool IsLegacyPasswordHash(const std::string& hash);
// A legacy text or a well-formed PBKDF2 text.
bool IsValidPasswordHash(const std::string& hash);
// Whether the password matches the stored text; the PBKDF2 key is compared
// in constant time.
bool VerifyPassword(const std::string& password, const std::string& hash);
// A well-formed text of the default count with a fixed salt and key that no
// known password matches. A sign-in that has no stored hash to check (an
// unknown login) verifies against it, so that it costs as much time as a
// wrong password and timing tells nobody which logins exist.
const std::string& DummyPasswordHash();
// How many PBKDF2 keys DerivePasswordKey has derived in this process; lets
// tests see that a sign-in paid for one derivation.
uint64_t PasswordDerivationCount();
// True for a legacy text, for a text that does not parse, and for a count
// below the default.
bool NeedsRehash(const std::string& hash);
// Equal byte arrays, in time that depends only on their length.
bool ConstantTimeEquals(TByteView a, TByteView b);

}  // namespace trelvik
