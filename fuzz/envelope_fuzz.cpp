// The envelope on any bytes (key derivation is cheap in fuzzing builds):
// opening either returns data or raises EFileEncryption, under the built-in
// secret and under a secret taken from the input; sealing any data opens to
// the same data, and a changed byte of an envelope never opens.
#include "foundation/file_encryption.h"
#include "fuzz_input.h"

using namespace trelvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TByteView input(data, size);
  try {
    TFileEncryption::Decrypt(input);
  } catch (const EFileEncryption&) {
  }
  if (size > 1) {
    const size_t cut = data[0] % size;
    const TByteView secret = input.subspan(1, cut);
    try {
      TFileEncryption::Decrypt(input.subspan(1 + cut), secret);
    } catch (const EFileEncryption&) {
    }
  }
  TBytes sealed = TFileEncryption::Encrypt(input);
  FUZZ_CHECK(TFileEncryption::IsEncrypted(sealed));
  FUZZ_CHECK(TFileEncryption::Decrypt(sealed) == TBytes(input.begin(), input.end()));
  if (size > 0) {
    sealed[data[0] % sealed.size()] ^= 0x01;
    bool opened = true;
    try {
      TFileEncryption::Decrypt(sealed);
    } catch (const EFileEncryption&) {
      opened = false;
    }
    FUZZ_CHECK(!opened);
  }
  return 0;
}
