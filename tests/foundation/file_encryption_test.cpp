/*
 * Checks the encrypted envelope from both ends: what TFileEncryption seals is opened with the
 * platform's PBKDF2 and AES-GCM calls, and what SealByHand builds from the layout is opened by
 * TFileEncryption. The other tests alter, shorten or mislabel envelopes and compare the exact
 * error text, which MessageOf takes from the exception. The texts show the order of the checks:
 * size and leading letters first, then version and iteration count, and the authentication tag
 * last, after the costly key derivation.
 */
#include "foundation/file_encryption.h"

#include <gtest/gtest.h>

#include <functional>

namespace trelvik {
namespace {

// One text for altered data, cut data and a wrong secret: in all three the tag does not match, and
// decryption cannot tell which of them happened.
const char kDamaged[] =
    "Nie można odszyfrować danych: plik jest uszkodzony, został zmodyfikowany lub klucz jest "
    "nieprawidłowy.";
const char kNotEnvelope[] = "Dane nie są zaszyfrowane lub mają nieprawidłowy format.";
// For an iteration count outside 100000 to 10000000; both limits themselves are accepted.
const char kBadHeader[] = "Nieprawidłowy nagłówek danych zaszyfrowanych.";

TBytes Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// If the call returns normally, the placeholder text makes the comparison fail, so a missing
// exception is noticed. Exceptions of other types are not caught here and fail the test through
// GoogleTest.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EFileEncryption& e) {
    return e.what();
  }
  return "(no error)";
}

// Seals an envelope from the layout alone, with the platform primitives, so
// that the tests check the format and not only a round trip through the
// same code; the iteration count is free so that tampering tests stay cheap.
TBytes SealByHand(TByteView data, TByteView secret, uint32_t iterations, uint8_t version = 1) {
  // The data starts at 53: 4 letters, 1 version byte, 4 count bytes, 16 of salt and 12 of nonce
  // make 37, and the 16-byte tag follows.
  TBytes envelope(53 + data.size());
  envelope[0] = 'V', envelope[1] = 'E', envelope[2] = 'X', envelope[3] = 'E';
  envelope[4] = version;
  // The lowest byte goes first: 100000 is 0x000186A0 and is stored as A0 86 01 00.
  for (int i = 0; i < 4; ++i) envelope[5 + i] = static_cast<uint8_t>(iterations >> (8 * i));
  // Both are views into the envelope, so the random bytes land in their final place.
  std::span<uint8_t> salt(envelope.data() + 9, 16), nonce(envelope.data() + 25, 12);
  EXPECT_TRUE(CryptoRandomBytes(salt).Ok());
  EXPECT_TRUE(CryptoRandomBytes(nonce).Ok());
  TBytes key(32);
  EXPECT_TRUE(Pbkdf2HmacSha256(secret, salt, iterations, key).Ok());
  // The first 37 bytes are passed as authenticated data, so they must be complete before this
  // call. The tag then covers the version, count, salt and nonce as well as the data.
  EXPECT_TRUE(AesGcmEncrypt(key, nonce, TByteView(envelope.data(), 37), data,
                            std::span<uint8_t>(envelope.data() + 53, data.size()),
                            std::span<uint8_t>(envelope.data() + 37, 16))
                  .Ok());
  return envelope;
}

TEST(FileEncryption, EnvelopeLayoutOpensWithThePlatformPrimitives) {
  const TBytes secret = Bytes("sekret firmy");
  const std::string data = "[General]\r\nDefault=Baza\r\n";
  TBytes envelope = TFileEncryption::Encrypt(BytesOf(data), secret);

  ASSERT_EQ(envelope.size(), 53 + data.size());
  EXPECT_EQ(std::string(envelope.begin(), envelope.begin() + 4), "VEXE");
  EXPECT_EQ(envelope[4], 1);
  // Puts the count together from its lowest byte up: C0 27 09 00 gives 0x000927C0, which is
  // 600000.
  EXPECT_EQ(envelope[5] | envelope[6] << 8 | envelope[7] << 16 | envelope[8] << 24, 600000);

  TBytes key(32), plain(data.size());
  ASSERT_TRUE(Pbkdf2HmacSha256(secret, TByteView(envelope.data() + 9, 16), 600000, key).Ok());
  ASSERT_TRUE(AesGcmDecrypt(key, TByteView(envelope.data() + 25, 12),
                            TByteView(envelope.data(), 37),
                            TByteView(envelope.data() + 53, data.size()),
                            TByteView(envelope.data() + 37, 16), plain)
                  .Ok());
  EXPECT_EQ(std::string(plain.begin(), plain.end()), data);
}

TEST(FileEncryption, RoundTripsUnderTheBuiltInSecret) {
  TBytes first = TFileEncryption::Encrypt(BytesOf("hasło"));
  TBytes second = TFileEncryption::Encrypt(BytesOf("hasło"));
  EXPECT_NE(first, second);  // fresh salt and nonce every time
  EXPECT_EQ(TFileEncryption::Decrypt(first), Bytes("hasło"));
  EXPECT_EQ(TFileEncryption::Decrypt(second), Bytes("hasło"));
  // The built-in secret is not some other secret.
  EXPECT_EQ(MessageOf([&] { TFileEncryption::Decrypt(first, Bytes("inny")); }), kDamaged);
}

TEST(FileEncryption, EmptyDataGivesTheSmallestEnvelope) {
  TBytes envelope = TFileEncryption::Encrypt({});
  // GCM adds no padding, so with no data only the 53 bytes in front of it remain.
  EXPECT_EQ(envelope.size(), 53u);
  EXPECT_TRUE(TFileEncryption::Decrypt(envelope).empty());
}

TEST(FileEncryption, EveryAlteredByteIsRefused) {
  const TBytes secret = Bytes("s");
  // The lowest count accepted, chosen because nearly every altered copy below goes through the key
  // derivation again.
  const uint32_t count = 100000;
  const TBytes good = SealByHand(BytesOf("dane"), secret, count);
  ASSERT_EQ(TFileEncryption::Decrypt(good, secret), Bytes("dane"));
  for (size_t i = 0; i < good.size(); ++i) {
    TBytes bad = good;
    bad[i] ^= 0x01;
    std::string expected = kDamaged;
    if (i < 4) {
      expected = kNotEnvelope;
    } else if (i == 4) {
      // Flipping the lowest bit of version 1 gives 0.
      expected = "Nieobsługiwana wersja formatu szyfrowania: 0.";
    } else if (i >= 5 && i <= 8) {
      // Flipping a count byte changes 100000 to 100001, 100256, 34464 or 16877216. The first two
      // are within the limits and fail later at the tag; the last two are refused as a bad header.
      uint32_t altered = count ^ (1u << (8 * (i - 5)));
      if (altered < 100000 || altered > 10000000) expected = kBadHeader;
    }
    EXPECT_EQ(MessageOf([&] { TFileEncryption::Decrypt(bad, secret); }), expected) << "byte " << i;
  }
}

TEST(FileEncryption, IterationCountLimits) {
  const TBytes secret = Bytes("s");
  EXPECT_EQ(TFileEncryption::Decrypt(SealByHand(BytesOf("x"), secret, 100000), secret), Bytes("x"));
  // The other counts are written over an envelope sealed with 100000: a
  // count in range passes the header check and is then used for the key,
  // which (like the altered header) fails the tag; one out of range never
  // gets that far. Sealing with 10000000 rounds would only make this slower.
  struct Case {
    uint32_t count;
    const char* message;
  } cases[] = {{10000000, kDamaged}, {99999, kBadHeader}, {10000001, kBadHeader}, {0, kBadHeader}};
  const TBytes sealed = SealByHand(BytesOf("x"), secret, 100000);
  for (const Case& c : cases) {
    TBytes envelope = sealed;
    for (int i = 0; i < 4; ++i) envelope[5 + i] = static_cast<uint8_t>(c.count >> (8 * i));
    EXPECT_EQ(MessageOf([&] { TFileEncryption::Decrypt(envelope, secret); }), c.message) << c.count;
  }
}

TEST(FileEncryption, RefusedInputs) {
  TBytes magicOnly = Bytes("VEXE");
  // One byte short of the smallest envelope, so the right letters alone are not enough.
  magicOnly.resize(52);
  // Long enough at 60 bytes, so it is the missing letters that get it refused.
  TBytes noMagic(60, 0);
  TBytes version2 = SealByHand(BytesOf("x"), Bytes("s"), 100000, 2);
  TBytes truncated = SealByHand(BytesOf("dane pliku"), Bytes("s"), 100000);
  // Leaves 60 of 63 bytes, still above the minimum. The header passes and the tag catches the
  // loss.
  truncated.resize(truncated.size() - 3);
  // Some rows break several rules at once and so fix the order of the checks: with an empty
  // secret, no iterations and no key length, the secret is reported; with only the last two wrong,
  // the iterations are.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"empty", [] { TFileEncryption::Decrypt({}); }, kNotEnvelope},
      {"52 bytes", [&] { TFileEncryption::Decrypt(magicOnly); }, kNotEnvelope},
      {"no magic", [&] { TFileEncryption::Decrypt(noMagic); }, kNotEnvelope},
      {"version 2", [&] { TFileEncryption::Decrypt(version2, Bytes("s")); },
       "Nieobsługiwana wersja formatu szyfrowania: 2."},
      {"truncated", [&] { TFileEncryption::Decrypt(truncated, Bytes("s")); }, kDamaged},
      {"encrypt, empty secret", [] { TFileEncryption::Encrypt(BytesOf("x"), {}); },
       "Sekret szyfrowania nie może być pusty."},
      {"decrypt, empty secret",
       [] { TFileEncryption::Decrypt(TFileEncryption::Encrypt(BytesOf("x")), {}); },
       "Sekret szyfrowania nie może być pusty."},
      {"pbkdf2, empty secret", [] { TFileEncryption::Pbkdf2Sha256({}, {}, 0, 0); },
       "Sekret szyfrowania nie może być pusty."},
      {"pbkdf2, no iterations", [] { TFileEncryption::Pbkdf2Sha256(BytesOf("s"), {}, 0, 0); },
       "Liczba iteracji PBKDF2 musi być większa od zera."},
      {"pbkdf2, no key", [] { TFileEncryption::Pbkdf2Sha256(BytesOf("s"), {}, 1, 0); },
       "Długość klucza PBKDF2 musi być większa od zera."},
      {"pbkdf2, negative key", [] { TFileEncryption::Pbkdf2Sha256(BytesOf("s"), {}, 1, -1); },
       "Długość klucza PBKDF2 musi być większa od zera."},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.call), c.message) << c.what;
}

TEST(FileEncryption, Pbkdf2MatchesAKnownKeyAndAcceptsAnEmptySalt) {
  TBytes key = TFileEncryption::Pbkdf2Sha256(BytesOf("passwd"), BytesOf("salt"), 1, 64);
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(key[0], 0x55);
  // A 64-byte key takes two blocks of SHA-256 output, so the last byte checks the second block as
  // well as the length.
  EXPECT_EQ(key[63], 0x83);
  EXPECT_EQ(TFileEncryption::Pbkdf2Sha256(BytesOf("secret"), {}, 1000, 32).front(), 0xa7);
}

TEST(FileEncryption, RandomBytesAndEnvelopeTest) {
  // A length of zero or below gives an empty result and no error.
  EXPECT_TRUE(TFileEncryption::RandomBytes(0).empty());
  EXPECT_TRUE(TFileEncryption::RandomBytes(-5).empty());
  EXPECT_EQ(TFileEncryption::RandomBytes(16).size(), 16u);
  EXPECT_NE(TFileEncryption::RandomBytes(16), TFileEncryption::RandomBytes(16));

  // The letters with filler up to 52 bytes are refused, and one byte more is accepted. The filler
  // also stands where the version belongs, so IsEncrypted looks at length and letters only, and a
  // true answer does not promise that Decrypt will succeed.
  TBytes data = Bytes("VEXE");
  data.resize(52, 'x');
  EXPECT_FALSE(TFileEncryption::IsEncrypted(data));
  data.push_back('x');
  EXPECT_TRUE(TFileEncryption::IsEncrypted(data));
  data[3] = 'F';
  EXPECT_FALSE(TFileEncryption::IsEncrypted(data));
}

}  // namespace
}  // namespace trelvik
