// TFileEncryption: sealing data with authenticated encryption in a
// self-describing envelope, and the system's source of random bytes and
// PBKDF2 keys.
//
// The envelope (multi-byte integers little-endian):
//   offset  size  field
//        0     4  magic "VEXE"
//        4     1  format version, 1
//        5     4  PBKDF2 iteration count (600000 written; 100000 to
//                 10000000 accepted)
//        9    16  salt, new for every envelope
//       25    12  nonce, new for every envelope
//       37    16  GCM tag
//       53     n  AES-256-GCM ciphertext, as long as the data
// The 37-byte header is the additional authenticated data, so a change to
// any byte of the envelope makes it fail to open. The key is PBKDF2-HMAC-
// SHA-256 of the secret with the envelope's salt and count, 32 bytes.
//
// Operations without a secret use the program's built-in one. The secret and
// every derived key are wiped when the call that needed them ends, also when
// it fails. Every failure raises EFileEncryption with a Polish message; no
// partial result is ever returned. Stateless: any thread may call anything.
#pragma once

#include <cstdint>

#include "platform/crypto.h"
#include "platform/error.h"

namespace trelvik {

TRELVIK_DECLARE_ERROR(EFileEncryption, TrelvikError);

class TFileEncryption {
 public:
  TFileEncryption() = delete;

  static constexpr size_t kHeaderSize = 37;
  static constexpr size_t kEnvelopeOverhead = 53;
  static constexpr uint8_t kFormatVersion = 1;
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  static constexpr uint32_t kIterations = 600000;
  static constexpr uint32_t kMinIterations = 100000;
  static constexpr uint32_t kMaxIterations = 10000000;
#else
  // Fuzzing builds only (scripts/fuzz): a few rounds, so that every input
  // that reaches the key derivation stays cheap. Never in a shipped build.
  static constexpr uint32_t kIterations = 2;
  static constexpr uint32_t kMinIterations = 1;
  static constexpr uint32_t kMaxIterations = 16;
#endif

  // `count` bytes from the system's cryptographic generator; empty for a
  // count of 0 or less (the generator is not called).
  static TBytes RandomBytes(int count);

  // PBKDF2-HMAC-SHA-256, `keySize` bytes. The salt may be empty. Raises
  // for an empty secret, then a count of 0, then a key size of 0 or less.
  static TBytes Pbkdf2Sha256(TByteView secret, TByteView salt, uint32_t iterations, int keySize);

  // True when `data` has at least 53 bytes and begins with the magic;
  // nothing else is looked at.
  static bool IsEncrypted(TByteView data);

  // The envelope of `data` under the built-in secret or under `secret`.
  static TBytes Encrypt(TByteView data);
  static TBytes Encrypt(TByteView data, TByteView secret);

  // The data inside an envelope. Raises for data that is not an envelope, an
  // unsupported version, a count out of range, and a tag that does not
  // verify (damaged or altered data, or another secret).
  static TBytes Decrypt(TByteView data);
  static TBytes Decrypt(TByteView data, TByteView secret);
};

}  // namespace trelvik
