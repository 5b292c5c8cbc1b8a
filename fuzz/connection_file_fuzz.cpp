// The connection file on any bytes: plain ini text, UTF-16 text or an
// envelope. Loading either succeeds with the file's invariants or raises
// the module's own errors, and a loaded configuration survives a round trip.
#include "foundation/connection_config.h"
#include "foundation/file_encryption.h"
#include "fuzz_input.h"
#include "platform/file_system.h"

using namespace trelvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDbConnectionConfig config;
  try {
    config.LoadFromBytes(TByteView(data, size));
  } catch (const EFileEncryption&) {
    FUZZ_CHECK(config.Count() == 0);
    return 0;
  }
  std::vector<std::string> names;
  config.GetNames(names);
  FUZZ_CHECK(static_cast<int>(names.size()) == config.Count());
  for (size_t i = 0; i < names.size(); ++i) {
    FUZZ_CHECK(config.IndexOf(names[i]) == static_cast<int>(i));
  }
  FUZZ_CHECK(config.DefaultName().empty() == names.empty());
  TDbConnectionParams params;
  if (!names.empty()) FUZZ_CHECK(config.GetDefault(params));
  // What was read is written back and read again unchanged.
  TDbConnectionConfig again;
  again.LoadFromBytes(config.ToBytes());
  FUZZ_CHECK(again.Count() == config.Count());
  FUZZ_CHECK(again.DefaultName() == config.DefaultName());
  for (int i = 0; i < config.Count(); ++i) FUZZ_CHECK(again.Items(i) == config.Items(i));
  return 0;
}
