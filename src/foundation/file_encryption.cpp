/*
 * Seals bytes into a self-describing envelope and opens them again, using a key derived by PBKDF2
 * and AES-GCM for both secrecy and tamper detection. The public Encrypt and Decrypt overloads
 * differ only in where the secret comes from, the built-in tables or the caller, and then go
 * through Seal or Open. Seal stores its fresh salt, nonce and iteration count in the envelope, so
 * that Open can derive the same key from the secret alone. Failures of the crypto layer come back
 * as a status, which Check turns into EFileEncryption.
 */
#include "foundation/file_encryption.h"

#include <array>

#include "platform/text.h"

namespace trelvik {
namespace {

// These sizes and offsets are the stored layout, so changing one makes existing envelopes
// unreadable. The fields are contiguous: magic 0-3, version 4, iterations 5-8, salt 9-24, nonce
// 25-36, tag 37-52.
constexpr uint8_t kMagic[4] = {'V', 'E', 'X', 'E'};
constexpr size_t kSaltSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
constexpr size_t kVersionOffset = 4;
constexpr size_t kIterationsOffset = 5;
constexpr size_t kSaltOffset = 9;
constexpr size_t kNonceOffset = 25;
constexpr size_t kTagOffset = 37;

// The built-in secret is the byte-wise exclusive-or of these two tables, so
// that it never appears whole in the executable.
constexpr std::array<uint8_t, 32> kSecretA = {
    0x0A, 0x44, 0x30, 0xEA, 0xC4, 0x51, 0xA2, 0x9A, 0xBF, 0xF3, 0x55, 0x88, 0x42, 0x95, 0xCD, 0xDC,
    0xF7, 0x99, 0x81, 0x4F, 0x24, 0xFE, 0x01, 0x71, 0xC4, 0x82, 0x01, 0x04, 0xDE, 0xC6, 0x61, 0xEF};
// Changing a byte in either table changes the secret, and data sealed earlier with the built-in
// secret then fails the tag check in Open.
constexpr std::array<uint8_t, 32> kSecretB = {
    0x39, 0x94, 0x38, 0xD2, 0xEB, 0x1D, 0x11, 0x65, 0x1D, 0xA0, 0xFD, 0xF3, 0xB8, 0x68, 0x23, 0x42,
    0x6D, 0xA9, 0x3E, 0x8E, 0x3A, 0x1D, 0x28, 0x4B, 0x68, 0x98, 0xD9, 0x20, 0xF3, 0xD3, 0x96, 0xA4};

// Key material that is overwritten with zeros when it goes out of scope,
// whichever way the scope is left.
class TWipedBytes {
 public:
  explicit TWipedBytes(size_t size) : bytes_(size) {}
  // Moving the buffer in leaves no second copy of the key that would escape the wipe; copying is
  // deleted for the same reason.
  explicit TWipedBytes(TBytes bytes) : bytes_(std::move(bytes)) {}
  ~TWipedBytes() { SecureZero(bytes_); }
  TWipedBytes(const TWipedBytes&) = delete;
  TWipedBytes& operator=(const TWipedBytes&) = delete;
  TBytes& Bytes() { return bytes_; }

 private:
  TBytes bytes_;
};

void BuiltInSecret(TWipedBytes& secret) {
  secret.Bytes().resize(kSecretA.size());
  for (size_t i = 0; i < kSecretA.size(); ++i) secret.Bytes()[i] = kSecretA[i] ^ kSecretB[i];
}

const char* StepLabel(TCryptoStep step) {
  switch (step) {
    case TCryptoStep::csRandom:
      return "BCryptGenRandom";
    case TCryptoStep::csOpenHmacSha256:
      return "BCryptOpenAlgorithmProvider SHA256";
    case TCryptoStep::csDerivePbkdf2:
      return "BCryptDeriveKeyPBKDF2";
    case TCryptoStep::csOpenAes:
      return "BCryptOpenAlgorithmProvider AES";
    case TCryptoStep::csSetGcmMode:
      return "BCryptSetProperty GCM";
    case TCryptoStep::csGenerateKey:
      return "BCryptGenerateSymmetricKey";
    case TCryptoStep::csEncrypt:
      return "BCryptEncrypt";
    case TCryptoStep::csDecrypt:
      return "BCryptDecrypt";
  }
  return "?";
}

// The code is printed as eight hexadecimal digits, so a status code of 5 reads 0x00000005.
void Check(TCryptoStatus status) {
  if (status.Ok()) return;
  throw EFileEncryption(Format("Błąd szyfrowania (%s), kod 0x%.8X.",
                               std::string(StepLabel(status.Step)),
                               static_cast<unsigned>(status.Code)));
}

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more cannot land in
// the sign bit of an int. Bytes 10 27 00 00 (hex) give 0x2710, which is 10000. The caller must
// ensure that offset + 3 lies inside the data.
uint32_t ReadUInt32Le(TByteView data, size_t offset) {
  return uint32_t{data[offset]} | (uint32_t{data[offset + 1]} << 8) |
         (uint32_t{data[offset + 2]} << 16) | (uint32_t{data[offset + 3]} << 24);
}

void WriteUInt32Le(TBytes& data, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A new salt and nonce on every call make two envelopes of the same data differ, and keep a key
// and nonce pair from being reused, which GCM requires.
TBytes Seal(TByteView data, TByteView secret) {
  TBytes salt = TFileEncryption::RandomBytes(kSaltSize);
  TBytes nonce = TFileEncryption::RandomBytes(kNonceSize);
  TBytes envelope(TFileEncryption::kEnvelopeOverhead + data.size());
  std::copy(std::begin(kMagic), std::end(kMagic), envelope.begin());
  envelope[kVersionOffset] = TFileEncryption::kFormatVersion;
  WriteUInt32Le(envelope, kIterationsOffset, TFileEncryption::kIterations);
  std::copy(salt.begin(), salt.end(), envelope.begin() + kSaltOffset);
  std::copy(nonce.begin(), nonce.end(), envelope.begin() + kNonceOffset);

  TWipedBytes key(TFileEncryption::Pbkdf2Sha256(secret, salt, TFileEncryption::kIterations,
                                                static_cast<int>(kKeySize)));
  // These are views into the envelope, so the tag and ciphertext are written in place. The header
  // is authenticated along with the data, so its fields must be filled in before this point.
  TByteView header(envelope.data(), TFileEncryption::kHeaderSize);
  std::span<uint8_t> tag(envelope.data() + kTagOffset, kTagSize);
  std::span<uint8_t> ciphertext(envelope.data() + TFileEncryption::kEnvelopeOverhead, data.size());
  Check(AesGcmEncrypt(key.Bytes(), nonce, header, data, ciphertext, tag));
  return envelope;
}

TBytes Open(TByteView data, TByteView secret) {
  // This test also guarantees the minimum length that the fixed offsets below rely on.
  if (!TFileEncryption::IsEncrypted(data)) {
    throw EFileEncryption("Dane nie są zaszyfrowane lub mają nieprawidłowy format.");
  }
  if (data[kVersionOffset] != TFileEncryption::kFormatVersion) {
    throw EFileEncryption(
        Format("Nieobsługiwana wersja formatu szyfrowania: %d.", int{data[kVersionOffset]}));
  }
  // The count is used before the tag can vouch for it, so the limits bound the derivation work a
  // damaged header can demand.
  uint32_t iterations = ReadUInt32Le(data, kIterationsOffset);
  if (iterations < TFileEncryption::kMinIterations ||
      iterations > TFileEncryption::kMaxIterations) {
    throw EFileEncryption("Nieprawidłowy nagłówek danych zaszyfrowanych.");
  }
  TByteView header = data.subspan(0, TFileEncryption::kHeaderSize);
  TByteView salt = data.subspan(kSaltOffset, kSaltSize);
  TByteView nonce = data.subspan(kNonceOffset, kNonceSize);
  TByteView tag = data.subspan(kTagOffset, kTagSize);
  TByteView ciphertext = data.subspan(TFileEncryption::kEnvelopeOverhead);

  TWipedBytes key(
      TFileEncryption::Pbkdf2Sha256(secret, salt, iterations, static_cast<int>(kKeySize)));
  TWipedBytes plaintext(ciphertext.size());
  TCryptoStatus status =
      AesGcmDecrypt(key.Bytes(), nonce, header, ciphertext, tag, plaintext.Bytes());
  // Tested ahead of Check to give the user a readable message instead of a step and code. A wrong
  // secret and altered bytes both end here and cannot be told apart.
  if (status.Code == kCryptoAuthTagMismatch) {
    throw EFileEncryption(
        "Nie można odszyfrować danych: plik jest uszkodzony, został zmodyfikowany lub klucz jest "
        "nieprawidłowy.");
  }
  Check(status);
  // Moving hands the buffer to the caller, so the wiper no longer holds the result; on a throw
  // above, it still clears whatever was decrypted.
  return std::move(plaintext.Bytes());
}

}  // namespace

TBytes TFileEncryption::RandomBytes(int count) {
  if (count <= 0) return {};
  TBytes bytes(static_cast<size_t>(count));
  Check(CryptoRandomBytes(bytes));
  return bytes;
}

// Seal and Open both derive their key here, so an empty secret passed by a caller is rejected in
// either direction.
TBytes TFileEncryption::Pbkdf2Sha256(TByteView secret, TByteView salt, uint32_t iterations,
                                     int keySize) {
  if (secret.empty()) throw EFileEncryption("Sekret szyfrowania nie może być pusty.");
  if (iterations == 0) throw EFileEncryption("Liczba iteracji PBKDF2 musi być większa od zera.");
  if (keySize <= 0) throw EFileEncryption("Długość klucza PBKDF2 musi być większa od zera.");
  TBytes key(static_cast<size_t>(keySize));
  Check(Pbkdf2HmacSha256(secret, salt, iterations, key));
  return key;
}

// The length is compared first, so the magic is never read past the end of short data. A size of
// exactly kEnvelopeOverhead passes, being the envelope of empty data. A true result says nothing
// about the version or the tag.
bool TFileEncryption::IsEncrypted(TByteView data) {
  return data.size() >= kEnvelopeOverhead &&
         std::equal(std::begin(kMagic), std::end(kMagic), data.begin());
}

TBytes TFileEncryption::Encrypt(TByteView data) {
  TWipedBytes secret(0);
  BuiltInSecret(secret);
  return Seal(data, secret.Bytes());
}

TBytes TFileEncryption::Encrypt(TByteView data, TByteView secret) { return Seal(data, secret); }

TBytes TFileEncryption::Decrypt(TByteView data) {
  TWipedBytes secret(0);
  BuiltInSecret(secret);
  return Open(data, secret.Bytes());
}

TBytes TFileEncryption::Decrypt(TByteView data, TByteView secret) { return Open(data, secret); }

}  // namespace trelvik
