/*
 * Checks how passwords are turned into stored texts and compared with them. A current text has
 * four fields separated by "$": the scheme, the iteration count, the salt and the key, the last
 * two in Base64; the legacy form is 32 hex digits. HashPassword and HashPasswordWith produce the
 * current form, ParsePasswordHash takes it apart, VerifyPassword accepts both forms, and
 * NeedsRehash tells which stored texts should be replaced. Most checks use fixed salts and low
 * iteration counts, which makes results repeatable and keeps the tests quick.
 */
#include "foundation/password_hash.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/file_encryption.h"
#include "platform/argument_error.h"
#include "platform/byte_text.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// Salt 00 01 .. 0F; keys computed independently of this code.
const TBytes kSalt = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::string kZazolcHash =
    "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$ksnHy48Uj3EIflJ9/Y5oZ7c73mNaPQRkXPXz53tCY0k=";
const std::string kEmptyHash =
    "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$ENvq8oCtcPzsbef+yUnXEvqL/vFO74jCTHZ51UpPc0M=";

// A well-formed text of the given sizes whose key matches no password.
std::string Text(int iterations, size_t saltSize, size_t keySize) {
  // The filler bytes 7 and 9 are arbitrary, since these texts are used for their sizes and
  // iteration counts.
  return Format("pbkdf2-sha256$%d$%s$%s", iterations, Base64Encode(TBytes(saltSize, 7)),
                Base64Encode(TBytes(keySize, 9)));
}

TEST(PasswordHash, FreshHashWithTheDefaults) {
  std::string hash = HashPassword("Tajne hasło 1");
  // 13 characters for the scheme, 6 for 600000, 24 for the 16-byte salt and 44 for the 32-byte key
  // in Base64, plus 3 separators, make 90. A column that stores the text needs at least this
  // width.
  EXPECT_EQ(hash.size(), 90u);
  std::vector<std::string> fields = SplitString(hash, '$');
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], "pbkdf2-sha256");
  EXPECT_EQ(fields[1], "600000");
  TPasswordHashParts parts;
  ASSERT_TRUE(ParsePasswordHash(hash, parts));
  EXPECT_EQ(parts.Iterations, 600000u);
  EXPECT_EQ(parts.Salt.size(), 16u);
  EXPECT_EQ(parts.Key.size(), 32u);
  EXPECT_TRUE(VerifyPassword("Tajne hasło 1", hash));
  // Differs from the right password in the case of its first letter only.
  EXPECT_FALSE(VerifyPassword("tajne hasło 1", hash));
  EXPECT_FALSE(NeedsRehash(hash));
  EXPECT_NE(HashPassword("Tajne hasło 1"), hash);  // a new salt every time
}

TEST(PasswordHash, KnownTextsForAGivenSalt) {
  EXPECT_EQ(HashPasswordWith("zażółć", kSalt, 1000), kZazolcHash);
  // The empty password is derived from the single byte 0xFF.
  EXPECT_EQ(HashPasswordWith("", kSalt, 1000), kEmptyHash);
  // Runs the same derivation directly on the byte 0xFF, so the substitution is checked apart from
  // the text format.
  EXPECT_EQ(DerivePasswordKey("", kSalt, 1000),
            TFileEncryption::Pbkdf2Sha256(TBytes{0xFF}, kSalt, 1000, 32));
  // A string that is not UTF-8 is taken as the text it stands for, so the raw
  // byte 0xFF is not the empty password.
  EXPECT_EQ(HashPasswordWith("\xFF", kSalt, 1000), HashPasswordWith("\uFFFD", kSalt, 1000));
}

TEST(PasswordHash, VerifyMatchesOnlyTheRightPassword) {
  // White space around the stored text is ignored, but a blank in the password counts. Hex digits
  // of the legacy form match in either case. A blank stored text matches nothing, not even the
  // empty password.
  struct Case {
    std::string password, hash;
    bool match;
  } cases[] = {
      {"zażółć", kZazolcHash, true},
      {"zażółć", "  " + kZazolcHash + "\t", true},
      {"ZAŻÓŁĆ", kZazolcHash, false},
      {"zażółć ", kZazolcHash, false},
      {"", kZazolcHash, false},
      {"", kEmptyHash, true},
      {"\xFF", kEmptyHash, false},
      {"zażółć", kEmptyHash, false},
      {"Hasło", "be4f50ae6ee71fafdb0c68c83b899725", true},
      {"Hasło", "BE266956E359BF29C824E9B0386B70B0", true},
      {"Hasło", " be4f50ae6ee71fafdb0c68c83b899725 ", true},
      {"hasło", "be4f50ae6ee71fafdb0c68c83b899725", false},
      {"", "d41d8cd98f00b204e9800998ecf8427e", true},
      {"", "", false},
      {"", "   ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifyPassword(c.password, c.hash), c.match) << c.hash;
}

TEST(PasswordHash, MalformedStoredTextsMatchNothing) {
  // Both parts are well formed, so a case built from them is refused for the one thing changed in
  // it.
  const std::string salt = Base64Encode(kSalt), key = Base64Encode(TBytes(32, 1));
  // The numbers sit right at the limits: 999 and 10000001 iterations, a salt of 7 bytes where 8
  // suffice, keys of 31 and 33 bytes instead of 32, and legacy texts of 31 and 33 digits. A blank
  // inside the text is refused, unlike blanks around it.
  const std::string cases[] = {
      "PBKDF2-SHA256$1000$" + salt + "$" + key,
      "pbkdf2-sha256$1000$" + salt,
      "pbkdf2-sha256$1000$" + salt + "$" + key + "$",
      "pbkdf2-sha256$999$" + salt + "$" + key,
      "pbkdf2-sha256$10000001$" + salt + "$" + key,
      "pbkdf2-sha256$abc$" + salt + "$" + key,
      "pbkdf2-sha256$$" + salt + "$" + key,
      "pbkdf2-sha256$99999999999999999999999$" + salt + "$" + key,
      Text(1000, 7, 32),
      Text(1000, 8, 31),
      Text(1000, 8, 33),
      "pbkdf2-sha256$1000$" + salt.substr(1) + "$" + key,
      "pbkdf2-sha256$1000$" + salt + "$" + key.substr(0, 43) + "!",
      "pbkdf2-sha256$1000$" + salt + " $" + key,
      "be266956e359bf29c824e9b0386b70b",
      "be4f50ae6ee71fafdb0c68c83b899725a",
      "ge266956e359bf29c824e9b0386b70b0",
      "",
  };
  for (const std::string& hash : cases) {
    // Filled with non-empty values first, so the checks below prove that a failed parse clears the
    // result and does not leave old parts in it.
    TPasswordHashParts parts{1, {1}, {1}};
    EXPECT_FALSE(ParsePasswordHash(hash, parts)) << hash;
    EXPECT_EQ(parts.Iterations, 0u) << hash;
    EXPECT_TRUE(parts.Salt.empty() && parts.Key.empty()) << hash;
    EXPECT_FALSE(IsValidPasswordHash(hash)) << hash;
    EXPECT_FALSE(VerifyPassword("", hash)) << hash;
    EXPECT_FALSE(VerifyPassword("zażółć", hash)) << hash;
    // A text that cannot be read counts as due for replacement, so true here does not imply that
    // the text is valid.
    EXPECT_TRUE(NeedsRehash(hash)) << hash;
  }
}

TEST(PasswordHash, ValidityAndRehash) {
  // The limit for a rehash is the default count: 599999 is due, 600000 is not. A short salt of 8
  // bytes does not make a text due, while the legacy form is due in both spellings.
  struct Case {
    std::string hash;
    bool valid, legacy, rehash;
  } cases[] = {
      {kZazolcHash, true, false, true},
      {Text(100000, 16, 32), true, false, true},
      {Text(599999, 16, 32), true, false, true},
      {Text(600000, 16, 32), true, false, false},
      {Text(10000000, 8, 32), true, false, false},
      {"be4f50ae6ee71fafdb0c68c83b899725", true, true, true},
      {" BE266956E359BF29C824E9B0386B70B0 ", true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidPasswordHash(c.hash), c.valid) << c.hash;
    EXPECT_EQ(IsLegacyPasswordHash(c.hash), c.legacy) << c.hash;
    EXPECT_EQ(NeedsRehash(c.hash), c.rehash) << c.hash;
  }
  EXPECT_EQ(DefaultPasswordIterations(), 600000u);
  EXPECT_EQ(LegacyPasswordHash("Hasło"), "be4f50ae6ee71fafdb0c68c83b899725");
}

TEST(PasswordHash, HashPasswordWithRefusesBadArguments) {
  const std::string kRange = "Liczba iteracji PBKDF2 musi być w zakresie 1000..10000000.";
  const std::string kSaltMessage = "Sól hasła musi mieć co najmniej 8 bajtów.";
  // With 999 iterations and a 4-byte salt both arguments are bad, and the range message is
  // expected, so the iteration count is checked first.
  struct Case {
    uint32_t iterations;
    size_t saltSize;
    std::string message;
    bool outOfRange;
  } cases[] = {
      {999, 16, kRange, true},        {10000001, 16, kRange, true},
      {0, 16, kRange, true},          {999, 4, kRange, true},
      {1000, 7, kSaltMessage, false}, {1000, 4, kSaltMessage, false},
      {1000, 0, kSaltMessage, false},
  };
  for (const Case& c : cases) {
    try {
      HashPasswordWith("x", TBytes(c.saltSize, 1), c.iterations);
      ADD_FAILURE() << "no error for " << c.iterations << "/" << c.saltSize;
    } catch (const EArgumentOutOfRangeException& e) {
      // Handlers are tried in order, so a range error ends up here even if its type also fits the
      // more general handler below. Swapping the two could hide the difference.
      EXPECT_TRUE(c.outOfRange);
      EXPECT_EQ(e.what(), c.message);
    } catch (const EArgumentException& e) {
      EXPECT_FALSE(c.outOfRange);
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The smallest salt and the smallest count that are accepted, 8 bytes and 1000, used together.
  EXPECT_TRUE(VerifyPassword("x", HashPasswordWith("x", TBytes(8, 1), 1000)));
}

TEST(PasswordHash, ConstantTimeEquals) {
  EXPECT_TRUE(ConstantTimeEquals(TBytes{}, TBytes{}));
  EXPECT_TRUE(ConstantTimeEquals(TBytes{1, 2}, TBytes{1, 2}));
  EXPECT_FALSE(ConstantTimeEquals(TBytes{1, 2}, TBytes{1, 3}));
  // Equal up to the end of the shorter array, so the difference in length alone has to decide.
  EXPECT_FALSE(ConstantTimeEquals(TBytes{1, 2}, TBytes{1, 2, 0}));
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

TEST(PasswordHash, DummyHashCostsWhatARealOneCostsAndMatchesNothing) {
  TPasswordHashParts parts;
  ASSERT_TRUE(ParsePasswordHash(DummyPasswordHash(), parts));
  // The work of a check grows with the iteration count, so the dummy must follow the default when
  // that changes.
  EXPECT_EQ(parts.Iterations, DefaultPasswordIterations());
  EXPECT_EQ(parts.Salt.size(), kPasswordSaltSize);
  EXPECT_FALSE(NeedsRehash(DummyPasswordHash()));
  // The difference is compared because earlier tests in the same process may have derived keys
  // already.
  const uint64_t before = PasswordDerivationCount();
  EXPECT_FALSE(VerifyPassword("", DummyPasswordHash()));
  // Exactly one derivation shows that the refusal came after the full work and not from an early
  // exit, even for an empty password.
  EXPECT_EQ(PasswordDerivationCount() - before, 1u);
}

}  // namespace
}  // namespace trelvik
