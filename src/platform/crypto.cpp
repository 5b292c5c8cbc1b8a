// The low-level SHA-256 calls are deprecated in favour of EVP, but only they
// let a hash state be copied without an allocation (see Pbkdf2HmacSha256).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/text.h"

namespace trelvik {
namespace {

// OpenSSL keeps a per-thread error queue; its last entry becomes the status
// so that two different failures give two different codes. The queue is
// cleared so that it never leaks into the next operation of the thread.
TCryptoStatus Failure(TCryptoStep step) {
  // The peek has to come before the clear, which discards the entry. With an empty queue the code
  // stays kCryptoUnsuccessful.
  unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  int32_t code = kCryptoUnsuccessful;
  // Keeps the low 23 bits of the entry and sets the two top bits, which makes the code negative so
  // that Ok() is false: 0x0A000086 becomes 0xC0000086.
  if (error != 0) code = static_cast<int32_t>(0xC0000000u | (error & 0x007FFFFFu));
  return {step, code};
}

TCryptoStatus Success(TCryptoStep step) { return {step, kCryptoSuccess}; }

// The overload is picked by pointer type, so one deleter serves every Owned. Another OpenSSL type
// needs its own overload here before Owned can hold it.
struct OsslDeleter {
  void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
  void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, OsslDeleter>;

// OpenSSL takes lengths as int; the data of this system is far smaller.
bool FitsInt(size_t size) { return size <= static_cast<size_t>(INT_MAX); }

// A non-null pointer for a buffer of length zero.
void* ParamData(TByteView bytes) {
  // Static, so that the address stays valid after the return. Callers must only read through the
  // pointer, since the const of their bytes is cast away.
  static uint8_t empty = 0;
  return bytes.empty() ? &empty : const_cast<uint8_t*>(bytes.data());
}

// Creates a cipher context set to AES-256-GCM with a 96-bit nonce, keyed.
TCryptoStatus OpenGcm(bool encrypt, TByteView key, TByteView nonce, Owned<EVP_CIPHER>& cipher,
                      Owned<EVP_CIPHER_CTX>& context) {
  // The objects go straight into the caller's owners and are therefore released on every return
  // path, failures included.
  cipher.reset(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
  if (!cipher) return Failure(TCryptoStep::csOpenAes);
  context.reset(EVP_CIPHER_CTX_new());
  // The order matters: this first init selects cipher and direction without key or nonce, then the
  // nonce length is set, and only then is the nonce itself loaded.
  if (!context ||
      EVP_CipherInit_ex2(context.get(), cipher.get(), nullptr, nullptr, encrypt ? 1 : 0, nullptr) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kAesGcmNonceSize),
                          nullptr) != 1) {
    return Failure(TCryptoStep::csSetGcmMode);
  }
  // The init call below takes bare pointers without lengths, so a shorter key or nonce would be
  // read past its end.
  if (key.size() != kAesGcmKeySize || nonce.size() != kAesGcmNonceSize) {
    return {TCryptoStep::csGenerateKey, kCryptoInvalidParameter};
  }
  // The null cipher keeps the one selected above; only key and nonce are added.
  if (EVP_CipherInit_ex2(context.get(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0,
                         nullptr) != 1) {
    return Failure(TCryptoStep::csGenerateKey);
  }
  return Success(TCryptoStep::csGenerateKey);
}

// Feeds additional data (out == null) or payload through the cipher.
bool CipherUpdate(EVP_CIPHER_CTX* context, TByteView in, uint8_t* out) {
  // An empty part adds nothing to the ciphertext or the tag, so the call can be left out.
  if (in.empty()) return true;
  // This refusal puts nothing into OpenSSL's queue, so with an empty queue the caller's Failure
  // reports kCryptoUnsuccessful.
  if (!FitsInt(in.size())) return false;
  int written = 0;
  // GCM gives out as many bytes as it takes in, so `written` needs no check and `out` must have
  // room for the whole input.
  return EVP_CipherUpdate(context, out, &written, in.data(), static_cast<int>(in.size())) == 1;
}

}  // namespace

TCryptoStatus CryptoRandomBytes(std::span<uint8_t> out) {
  if (out.empty()) return Success(TCryptoStep::csRandom);
  if (!FitsInt(out.size())) return {TCryptoStep::csRandom, kCryptoInvalidParameter};
  // Draws from OpenSSL's private generator, which is kept apart from the one behind RAND_bytes and
  // is meant for values that stay secret.
  if (RAND_priv_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return Failure(TCryptoStep::csRandom);
  }
  return Success(TCryptoStep::csRandom);
}

// The key is built from 32-byte blocks. Each block is the XOR of a chain of HMACs, the first over
// the salt and block index, each later one over the HMAC before it.
TCryptoStatus Pbkdf2HmacSha256(TByteView secret, TByteView salt, uint32_t iterations,
                               std::span<uint8_t> key) {
  // The library's own PBKDF2 copies an allocated HMAC context on every
  // round; 600000 rounds of that cost seconds under a checking allocator.
  // Here the HMAC inner and outer states are hashed once and copied by value.
  if (iterations == 0 || key.empty()) return {TCryptoStep::csDerivePbkdf2, kCryptoInvalidParameter};
  // HMAC wants the secret as exactly one 64-byte hash block: a shorter one is padded with zeros,
  // and one of 65 bytes or more is replaced by its 32-byte digest.
  std::array<uint8_t, SHA256_CBLOCK> pad{};
  if (secret.size() > pad.size()) {
    std::array<uint8_t, 32> digest = Sha256(secret);
    std::copy(digest.begin(), digest.end(), pad.begin());
    SecureZero(digest);
  } else if (!secret.empty()) {
    std::copy(secret.begin(), secret.end(), pad.begin());
  }
  SHA256_CTX inner, outer;
  bool opened = SHA256_Init(&inner) == 1 && SHA256_Init(&outer) == 1;
  for (uint8_t& b : pad) b ^= 0x36;
  opened = opened && SHA256_Update(&inner, pad.data(), pad.size()) == 1;
  // Turns the inner pad into the outer one in place: the 0x36 from the first pass cancels out and
  // 0x5c remains.
  for (uint8_t& b : pad) b ^= 0x36 ^ 0x5c;
  opened = opened && SHA256_Update(&outer, pad.data(), pad.size()) == 1;
  // Wiped before the error check, so that the padded secret is gone on both paths.
  SecureZero(pad);
  if (!opened) return Failure(TCryptoStep::csOpenHmacSha256);

  // One HMAC of `data` (and the block index, when given) into `mac`.
  auto hmac = [&](TByteView data, const uint8_t* index, uint8_t* mac) {
    // Starting from a copy leaves the keyed states untouched for the next round and saves hashing
    // the pads again.
    SHA256_CTX context = inner;
    bool ok = SHA256_Update(&context, data.data(), data.size()) == 1 &&
              (index == nullptr || SHA256_Update(&context, index, 4) == 1) &&
              SHA256_Final(mac, &context) == 1;
    context = outer;
    // `mac` is input and output at once, here and when the rounds pass `u` as both. That works
    // because the update has consumed the bytes before the final call writes.
    ok = ok && SHA256_Update(&context, mac, 32) == 1 && SHA256_Final(mac, &context) == 1;
    OPENSSL_cleanse(&context, sizeof context);
    return ok;
  };
  bool ok = true;
  std::array<uint8_t, 32> u{}, t{};
  // Block numbers start at 1 and enter the hash as four big-endian bytes. A 48-byte key takes
  // blocks 1 and 2.
  for (uint32_t block = 1; ok && (block - 1) * 32u < key.size(); ++block) {
    const uint8_t index[4] = {static_cast<uint8_t>(block >> 24), static_cast<uint8_t>(block >> 16),
                              static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    ok = hmac(salt, index, u.data());
    t = u;
    // Starts at 1 because the HMAC over the salt already counts as the first iteration; with
    // `iterations` of 1 the loop does not run.
    for (uint32_t round = 1; ok && round < iterations; ++round) {
      ok = hmac(u, nullptr, u.data());
      for (size_t i = 0; i < t.size(); ++i) t[i] ^= u[i];
    }
    size_t offset = (block - 1) * 32u;
    // The last block is cut to what is still missing: for a 48-byte key the second block starts at
    // offset 32 and gives 16 bytes.
    size_t count = std::min<size_t>(32, key.size() - offset);
    std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(count),
              key.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  SecureZero(u);
  SecureZero(t);
  // The keyed states are as sensitive as the secret, since HMACs under it can be computed from
  // them alone.
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  if (!ok) {
    // Blocks finished before the failure are already in `key`; no partial key may be left for the
    // caller.
    SecureZero(key);
    return Failure(TCryptoStep::csDerivePbkdf2);
  }
  return Success(TCryptoStep::csDerivePbkdf2);
}

// The nonce is used as given, so the caller must never repeat one under the same key: GCM loses
// its protection when that happens.
TCryptoStatus AesGcmEncrypt(TByteView key, TByteView nonce, TByteView aad, TByteView plaintext,
                            std::span<uint8_t> ciphertext, std::span<uint8_t> tag) {
  // The cipher calls are not told how large the output buffers are, so the sizes have to be
  // settled before anything is written.
  if (ciphertext.size() != plaintext.size() || tag.size() != kAesGcmTagSize) {
    return {TCryptoStep::csGenerateKey, kCryptoInvalidParameter};
  }
  Owned<EVP_CIPHER> cipher;
  Owned<EVP_CIPHER_CTX> context;
  TCryptoStatus status = OpenGcm(true, key, nonce, cipher, context);
  if (!status.Ok()) return status;
  int tail = 0;
  // GCM needs this order: additional data, then payload, then the final call, and only then can
  // the tag be read. The final call adds no ciphertext, so the pointer to the end of the buffer is
  // not written through.
  if (!CipherUpdate(context.get(), aad, nullptr) ||
      !CipherUpdate(context.get(), plaintext, ciphertext.data()) ||
      EVP_EncryptFinal_ex(context.get(), ciphertext.data() + ciphertext.size(), &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()),
                          tag.data()) != 1) {
    SecureZero(ciphertext);
    return Failure(TCryptoStep::csEncrypt);
  }
  return Success(TCryptoStep::csEncrypt);
}

TCryptoStatus AesGcmDecrypt(TByteView key, TByteView nonce, TByteView aad, TByteView ciphertext,
                            TByteView tag, std::span<uint8_t> plaintext) {
  if (ciphertext.size() != plaintext.size() || tag.size() != kAesGcmTagSize) {
    return {TCryptoStep::csGenerateKey, kCryptoInvalidParameter};
  }
  Owned<EVP_CIPHER> cipher;
  Owned<EVP_CIPHER_CTX> context;
  TCryptoStatus status = OpenGcm(false, key, nonce, cipher, context);
  if (!status.Ok()) return status;
  // The expected tag must be set before the final call, which does the comparison. The cast is
  // there because the control call takes a plain void pointer also for input.
  if (!CipherUpdate(context.get(), aad, nullptr) ||
      !CipherUpdate(context.get(), ciphertext, plaintext.data()) ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                          const_cast<uint8_t*>(tag.data())) != 1) {
    SecureZero(plaintext);
    return Failure(TCryptoStep::csDecrypt);
  }
  int tail = 0;
  // A failure at this point is reported as a tag mismatch, whatever is in the error queue, which
  // is therefore only cleared.
  if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + plaintext.size(), &tail) != 1) {
    // The plaintext was produced before the tag could be checked.
    SecureZero(plaintext);
    ERR_clear_error();
    return {TCryptoStep::csDecrypt, kCryptoAuthTagMismatch};
  }
  return Success(TCryptoStep::csDecrypt);
}

namespace {

// N is the digest length in bytes and must match the algorithm that `name` selects.
template <size_t N>
std::array<uint8_t, N> Digest(const char* name, TByteView data) {
  std::array<uint8_t, N> out{};
  Owned<EVP_MD> md(EVP_MD_fetch(nullptr, name, nullptr));
  unsigned int size = 0;
  // The size is compared before hashing because EVP_Digest writes the full digest without knowing
  // how long `out` is. The fetch gives null when no loaded provider offers the algorithm.
  if (!md || EVP_MD_get_size(md.get()) != static_cast<int>(N) ||
      EVP_Digest(data.data(), data.size(), out.data(), &size, md.get(), nullptr) != 1) {
    ERR_clear_error();
    throw ECryptoError(Format("Nie można obliczyć skrótu %s.", std::string(name)));
  }
  return out;
}

}  // namespace

std::array<uint8_t, 32> Sha256(TByteView data) { return Digest<32>("SHA256", data); }

std::array<uint8_t, 16> Md5(TByteView data) { return Digest<16>("MD5", data); }

std::array<uint8_t, 32> HmacSha256(TByteView key, TByteView data) {
  std::array<uint8_t, 32> out{};
  unsigned int size = 0;
  // An empty key is allowed and reaches HMAC as a valid pointer with length zero.
  if (HMAC(EVP_sha256(), ParamData(key), static_cast<int>(key.size()), data.data(), data.size(),
           out.data(), &size) == nullptr ||
      size != out.size()) {
    ERR_clear_error();
    throw ECryptoError("Nie można obliczyć skrótu HMAC-SHA256.");
  }
  return out;
}

bool ConstantTimeEqual(TByteView a, TByteView b) {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, which is kept away from the comparison.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void SecureZero(std::span<uint8_t> data) {
  if (!data.empty()) OPENSSL_cleanse(data.data(), data.size());
}

std::string NewGuidText() {
  std::array<uint8_t, 16> b{};
  TCryptoStatus status = CryptoRandomBytes(b);
  if (!status.Ok()) throw ECryptoError("Nie można wygenerować identyfikatora GUID.");
  // Only the upper half of the byte is fixed: 0xA7 becomes 0x47. In the same way the next line
  // keeps six random bits, so that the fourth group starts with 8, 9, A or B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return FormatRaw("{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                   b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                   b[14], b[15]);
}

}  // namespace trelvik
