// The ini reader on any bytes, decoded as a file is: whatever it reads,
// writing it and reading that again gives the same sections and keys.
#include "fuzz_input.h"
#include "platform/ini_file.h"
#include "platform/text_encoding.h"

using namespace trelvik;

namespace {

bool SameSections(const TIniFile& a, const TIniFile& b) {
  if (a.Sections().size() != b.Sections().size()) return false;
  for (size_t i = 0; i < a.Sections().size(); ++i) {
    const TIniSection& x = a.Sections()[i];
    const TIniSection& y = b.Sections()[i];
    if (x.Name != y.Name || x.Keys.size() != y.Keys.size()) return false;
    for (size_t k = 0; k < x.Keys.size(); ++k)
      if (x.Keys[k].Name != y.Keys[k].Name || x.Keys[k].Value != y.Keys[k].Value) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = DecodeTextBytes(std::span<const uint8_t>(data, size));
  const TIniFile ini = TIniFile::Parse(text);
  for (const TIniSection& section : ini.Sections()) {
    FUZZ_CHECK(ini.FindSection(section.Name) != nullptr);
    for (const TIniKey& key : section.Keys) FUZZ_CHECK(section.FindKey(key.Name) != nullptr);
  }
  const TIniFile again = TIniFile::Parse(ini.ToText());
  FUZZ_CHECK(SameSections(ini, again));
  return 0;
}
