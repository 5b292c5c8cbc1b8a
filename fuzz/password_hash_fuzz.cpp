// Password-hash texts on any bytes: "<password>\0<stored text>". Looking at
// a stored text never raises; a text that parses verifies exactly the key it
// holds; a hash made again from its parts verifies the password.
#include "foundation/password_hash.h"
#include "fuzz_input.h"
#include "platform/text.h"

using namespace trelvik;

namespace {
// Verifications above this count would only make the run slow.
constexpr uint32_t kCheapIterations = 2000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::Split(fuzz::Text(data, size), '\0', 2);
  const std::string& password = parts[0];
  const std::string hash = parts.size() > 1 ? parts[1] : parts[0];

  TPasswordHashParts parsed;
  const bool wellFormed = ParsePasswordHash(hash, parsed);
  const bool legacy = IsLegacyPasswordHash(hash);
  FUZZ_CHECK(IsValidPasswordHash(hash) == (wellFormed || legacy));
  FUZZ_CHECK(!wellFormed || !legacy);
  if (!wellFormed) FUZZ_CHECK(parsed.Salt.empty() && parsed.Key.empty() && parsed.Iterations == 0);
  FUZZ_CHECK(NeedsRehash(hash) == (!wellFormed || parsed.Iterations < DefaultPasswordIterations()));
  if (!wellFormed && !legacy) FUZZ_CHECK(!VerifyPassword(password, hash));
  if (legacy) {
    FUZZ_CHECK(VerifyPassword(password, hash) ==
               (LowerAscii(Trim(hash)) == LegacyPasswordHash(password)));
  }
  if (wellFormed && parsed.Iterations <= kCheapIterations) {
    const bool matches = VerifyPassword(password, hash);
    FUZZ_CHECK(matches == (DerivePasswordKey(password, parsed.Salt, parsed.Iterations) == parsed.Key));
    const std::string again = HashPasswordWith(password, parsed.Salt, parsed.Iterations);
    FUZZ_CHECK(VerifyPassword(password, again));
    TPasswordHashParts reparsed;
    FUZZ_CHECK(ParsePasswordHash(again, reparsed));
    FUZZ_CHECK(reparsed.Salt == parsed.Salt && reparsed.Iterations == parsed.Iterations);
  }
  return 0;
}
