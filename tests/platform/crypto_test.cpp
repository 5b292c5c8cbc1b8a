/*
 * Checks the crypto wrappers against fixed vectors and at the edges of their input: digests, key
 * derivation, AES-GCM, comparison, random bytes, GUID text and wiping. Callers size the output
 * buffers before the call, and calls that can fail answer with a status that holds a step and a
 * code. The AES-GCM tests share one fixture, whose key, nonce, associated data, plaintext,
 * ciphertext and tag belong together, so a change to one of them invalidates the others.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "platform/byte_text.h"

namespace trelvik {
namespace {

// Reads two digits per byte, so "0a1b" gives 0x0a and 0x1b. The text needs an even number of
// digits, since a lone last digit would become a byte of its own.
TBytes FromHex(const std::string& hex) {
  TBytes out;
  for (size_t i = 0; i < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(CryptoDigest, KnownVectors) {
  EXPECT_EQ(HexLower(Sha256(BytesOf("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexLower(HmacSha256(BytesOf("Jefe"), BytesOf("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(HexLower(Md5(BytesOf(""))), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(HexLower(Md5(BytesOf("Hasło"))), "be266956e359bf29c824e9b0386b70b0");
}

TEST(CryptoPbkdf2, KnownVectorsAndEmptySalt) {
  // The size of the output buffer sets how much key is derived. SHA-256 yields 32 bytes at a time,
  // so 64 bytes take two blocks of PBKDF2 output.
  TBytes key(64);
  ASSERT_TRUE(Pbkdf2HmacSha256(BytesOf("passwd"), BytesOf("salt"), 1, key).Ok());
  EXPECT_EQ(HexLower(key),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");

  // Secrets longer than a hash block are hashed first; one of exactly a
  // block is used as it is.
  TBytes longSecret(40);
  ASSERT_TRUE(Pbkdf2HmacSha256(TBytes(100, 'k'), BytesOf("sol"), 3, longSecret).Ok());
  EXPECT_EQ(HexLower(longSecret),
            "fedd05e91c1c7dd9840215ea89c14a2620e5f31f455f7d42b6a407926278a8d8e75b6657c117e607");
  TBytes blockSecret(32);
  ASSERT_TRUE(Pbkdf2HmacSha256(TBytes(64, 'k'), BytesOf("sol"), 2, blockSecret).Ok());
  EXPECT_EQ(HexLower(blockSecret),
            "06afd2ebef76491c53a7314ac542338a2625fd98b55f7cc85553e66043f2b3f1");

  TBytes unsalted(32);
  ASSERT_TRUE(Pbkdf2HmacSha256(BytesOf("secret"), {}, 1000, unsalted).Ok());
  EXPECT_EQ(HexLower(unsalted), "a7a912fa33e4ac22e09be24c000c0e5e64587f5f06f783ae30e00cf9c9e88973");
}

TEST(CryptoPbkdf2, RefusesZeroIterationsAndEmptyKey) {
  // The empty buffer stands for a request to derive no key at all, which is refused just like zero
  // iterations.
  TBytes key(32), none;
  TCryptoStatus zero = Pbkdf2HmacSha256(BytesOf("x"), BytesOf("salt"), 0, key);
  EXPECT_EQ(zero.Step, TCryptoStep::csDerivePbkdf2);
  EXPECT_EQ(zero.Code, kCryptoInvalidParameter);
  EXPECT_FALSE(Pbkdf2HmacSha256(BytesOf("x"), BytesOf("salt"), 1, none).Ok());
}

// One consistent AES-256-GCM vector: a 32-byte key, a 12-byte nonce and a 16-byte tag. GCM does
// not pad, so the 15 characters of plaintext give 15 bytes of ciphertext.
class AesGcmTest : public ::testing::Test {
 protected:
  TBytes key_ = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  TBytes nonce_ = FromHex("6465666768696a6b6c6d6e6f");
  std::string aad_ = "naglowek";
  std::string plain_ = "Zawartosc pliku";
  TBytes cipher_ = FromHex("127aa9070b9d39ed5d422f84b30e1f");
  TBytes tag_ = FromHex("87b89908ad40086cf7418fd6f6f00559");
};

TEST_F(AesGcmTest, EncryptsToKnownVector) {
  TBytes cipher(plain_.size()), tag(16);
  ASSERT_TRUE(AesGcmEncrypt(key_, nonce_, BytesOf(aad_), BytesOf(plain_), cipher, tag).Ok());
  EXPECT_EQ(cipher, cipher_);
  EXPECT_EQ(tag, tag_);
}

TEST_F(AesGcmTest, DecryptsAndDetectsAlteration) {
  TBytes plain(cipher_.size());
  ASSERT_TRUE(AesGcmDecrypt(key_, nonce_, BytesOf(aad_), cipher_, tag_, plain).Ok());
  EXPECT_EQ(std::string(plain.begin(), plain.end()), plain_);

  // Each case changes one input that the tag covers and leaves the other two as they were.
  struct Case {
    const char* what;
    std::function<void(TBytes&, TBytes&, std::string&)> alter;
  } cases[] = {
      {"ciphertext", [](TBytes& c, TBytes&, std::string&) { c[3] ^= 1; }},
      {"tag", [](TBytes&, TBytes& t, std::string&) { t[15] ^= 0x80; }},
      {"aad", [](TBytes&, TBytes&, std::string& a) { a[0] = 'N'; }},
  };
  for (const Case& c : cases) {
    // Fresh copies for each case keep the alterations from adding up and the fixture's values
    // intact.
    TBytes cipher = cipher_, tag = tag_;
    std::string aad = aad_;
    c.alter(cipher, tag, aad);
    // The buffer starts as 0xAA so that the zeros expected below can only come from the call
    // itself.
    TBytes out(cipher.size(), 0xAA);
    TCryptoStatus status = AesGcmDecrypt(key_, nonce_, BytesOf(aad), cipher, tag, out);
    EXPECT_EQ(status.Code, kCryptoAuthTagMismatch) << c.what;
    EXPECT_EQ(status.Step, TCryptoStep::csDecrypt) << c.what;
    // Nothing of the unauthenticated plaintext is handed back.
    EXPECT_EQ(out, TBytes(cipher.size(), 0)) << c.what;
  }
}

TEST_F(AesGcmTest, EmptyPlaintextAndWrongSizes) {
  TBytes none, tag(16), out;
  // With no plaintext the ciphertext is empty too, but the tag still covers the associated data.
  ASSERT_TRUE(AesGcmEncrypt(key_, nonce_, BytesOf(aad_), {}, none, tag).Ok());
  EXPECT_TRUE(AesGcmDecrypt(key_, nonce_, BytesOf(aad_), {}, tag, out).Ok());

  TBytes shortKey(16), cipher(plain_.size());
  // A 16-byte key is refused although AES itself knows that size: the wrapper wants 32 bytes. The
  // next call has a good key and fails on its 16-byte nonce.
  EXPECT_EQ(AesGcmEncrypt(shortKey, nonce_, {}, BytesOf(plain_), cipher, tag).Code,
            kCryptoInvalidParameter);
  EXPECT_EQ(AesGcmEncrypt(key_, TBytes(16), {}, BytesOf(plain_), cipher, tag).Code,
            kCryptoInvalidParameter);
}

// Different lengths compare unequal even when one value is the start of the other, and two empty
// values are equal.
TEST(CryptoCompare, ConstantTimeEqual) {
  struct Case {
    TBytes a, b;
    bool equal;
  } cases[] = {
      {{}, {}, true},
      {{1, 2, 3}, {1, 2, 3}, true},
      {{1, 2, 3}, {1, 2, 4}, false},
      {{1, 2, 3}, {1, 2}, false},
      {{0}, {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ConstantTimeEqual(c.a, c.b), c.equal);
}

TEST(CryptoRandom, FillsAndDiffers) {
  TBytes a(32), b(32);
  ASSERT_TRUE(CryptoRandomBytes(a).Ok());
  ASSERT_TRUE(CryptoRandomBytes(b).Ok());
  // Two honest draws of 32 bytes match with a chance of 1 in 2^256, so equality here means the
  // buffers were not filled.
  EXPECT_NE(a, b);
  EXPECT_TRUE(CryptoRandomBytes({}).Ok());
}

TEST(CryptoGuid, TextFormAndUniqueness) {
  // The fixed 4 is the version digit of a random GUID, and 8, 9, A or B carries its variant bits.
  // Braces and upper case are part of the form.
  const std::regex form(
      R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string guid = NewGuidText();
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // The set drops duplicates, so 50 entries mean that no two of the 50 texts were equal.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(CryptoWipe, Zeroes) {
  TBytes data = {1, 2, 3};
  SecureZero(data);
  EXPECT_EQ(data, TBytes(3, 0));
}

}  // namespace
}  // namespace trelvik
