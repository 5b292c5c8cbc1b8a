#include "foundation/password_hash.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <vector>

#include "foundation/file_encryption.h"
#include "platform/argument_error.h"
#include "platform/byte_text.h"
#include "platform/text.h"

namespace trelvik {
namespace {

std::atomic<uint64_t> g_derivations{0};

// Set once for the process; nothing changes it.
const uint32_t g_defaultIterations = 600000;

// A decimal integer with an optional sign that fits in 64 bits.
bool TryParseInt64(const std::string& text, int64_t& value) {
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (i == text.size()) return false;
  bool negative = text[0] == '-';
  uint64_t magnitude = 0;
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX) + 1;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    if (magnitude > kLimit) return false;
  }
  if (!negative && magnitude == kLimit) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// The UTF-8 bytes of the password. A string that is not well-formed UTF-8
// has its stray bytes replaced by U+FFFD first, as any text would on its way
// to UTF-8; so no password can be the raw byte 0xFF that stands for the
// empty password below.
std::string PasswordBytes(const std::string& password) {
  return IsValidUtf8(password) ? password : Utf32ToUtf8(Utf8ToUtf32(password));
}

}  // namespace

uint32_t DefaultPasswordIterations() { return g_defaultIterations; }

uint64_t PasswordDerivationCount() { return g_derivations.load(std::memory_order_relaxed); }

TBytes DerivePasswordKey(const std::string& password, TByteView salt, uint32_t iterations) {
  // PBKDF2 refuses an empty secret; the empty password still gets a key of
  // its own from a byte that UTF-8 text never holds.
  static const uint8_t kEmptyPassword[] = {0xFF};
  std::string bytes = PasswordBytes(password);
  TByteView secret = bytes.empty() ? TByteView(kEmptyPassword) : BytesOf(bytes);
  TBytes key =
      TFileEncryption::Pbkdf2Sha256(secret, salt, iterations, static_cast<int>(kPasswordKeySize));
  g_derivations.fetch_add(1, std::memory_order_relaxed);
  SecureZero({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
  return key;
}

std::string HashPasswordWith(const std::string& password, TByteView salt, uint32_t iterations) {
  if (iterations < kMinPasswordIterations || iterations > kMaxPasswordIterations) {
    throw EArgumentOutOfRangeException(Format("Liczba iteracji PBKDF2 musi być w zakresie %d..%d.",
                                              static_cast<int>(kMinPasswordIterations),
                                              static_cast<int>(kMaxPasswordIterations)));
  }
  if (salt.size() < kMinPasswordSaltSize) {
    throw EArgumentException("Sól hasła musi mieć co najmniej 8 bajtów.");
  }
  TBytes key = DerivePasswordKey(password, salt, iterations);
  std::string hash = Format("%s$%d$%s$%s", std::string(kPasswordHashScheme),
                            static_cast<int>(iterations), Base64Encode(salt), Base64Encode(key));
  SecureZero(key);
  return hash;
}

std::string HashPassword(const std::string& password) {
  TBytes salt = TFileEncryption::RandomBytes(static_cast<int>(kPasswordSaltSize));
  return HashPasswordWith(password, salt, DefaultPasswordIterations());
}

bool ParsePasswordHash(const std::string& hash, TPasswordHashParts& parts) {
  parts = {};
  std::vector<std::string> fields = SplitString(Trim(hash), '$');
  if (fields.size() != 4 || fields[0] != kPasswordHashScheme) return false;
  int64_t iterations = 0;
  if (!TryParseInt64(fields[1], iterations) || iterations < kMinPasswordIterations ||
      iterations > kMaxPasswordIterations) {
    return false;
  }
  TPasswordHashParts parsed;
  parsed.Iterations = static_cast<uint32_t>(iterations);
  if (!Base64Decode(fields[2], parsed.Salt) || !Base64Decode(fields[3], parsed.Key)) return false;
  if (parsed.Salt.size() < kMinPasswordSaltSize || parsed.Key.size() != kPasswordKeySize) {
    return false;
  }
  parts = std::move(parsed);
  return true;
}

std::string LegacyPasswordHash(const std::string& password) {
  return HexLower(Md5(BytesOf(PasswordBytes(password))));
}

bool IsLegacyPasswordHash(const std::string& hash) {
  std::string text = Trim(hash);
  if (text.size() != 32) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsValidPasswordHash(const std::string& hash) {
  TPasswordHashParts parts;
  return IsLegacyPasswordHash(hash) || ParsePasswordHash(hash, parts);
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
  if (IsLegacyPasswordHash(hash)) {
    // The legacy hash is hex text compared without regard to case; lower-casing
    // both sides first lets the comparison itself run in constant time.
    const std::string expected = LowerAscii(LegacyPasswordHash(password));
    const std::string stored = LowerAscii(Trim(hash));
    return ConstantTimeEquals(BytesOf(expected), BytesOf(stored));
  }
  TPasswordHashParts parts;
  if (!ParsePasswordHash(hash, parts)) return false;
  TBytes key = DerivePasswordKey(password, parts.Salt, parts.Iterations);
  bool equal = ConstantTimeEquals(key, parts.Key);
  SecureZero(key);
  return equal;
}

const std::string& DummyPasswordHash() {
  // Salt and key are arbitrary fixed bytes; only their sizes matter.
  static const std::string hash = Format(
      "%s$%d$%s$%s", std::string(kPasswordHashScheme),
      static_cast<int>(DefaultPasswordIterations()),
      std::string("dHJlbHZpay1kdW1teS1zYQ=="),
      std::string("bm8tcGFzc3dvcmQtbWF0Y2hlcy10aGlzLWtleSEhISE="));
  return hash;
}

bool NeedsRehash(const std::string& hash) {
  if (IsLegacyPasswordHash(hash)) return true;
  TPasswordHashParts parts;
  if (!ParsePasswordHash(hash, parts)) return true;
  return parts.Iterations < DefaultPasswordIterations();
}

bool ConstantTimeEquals(TByteView a, TByteView b) {
  // The platform's comparison combines every byte pair without an early
  // exit, in a form the optimiser cannot turn into one.
  return ConstantTimeEqual(a, b);
}

}  // namespace trelvik
