// libFuzzer target: the code-pattern language. The input is split at its
// first zero byte into a pattern and a code (no zero byte: the whole input
// as a pattern, matched against itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "wms/wms_code_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelvik;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view pattern = split == std::string_view::npos ? input : input.substr(0, split);
  const std::string_view code = split == std::string_view::npos ? input : input.substr(split + 1);

  std::vector<TWmsPatternPart> parts;
  std::string error;
  const bool parsed = ParseCodePattern(pattern, parts, error);
  if (parsed == !error.empty() || !IsValidUtf8(error)) std::abort();
  if (!parsed) return 0;
  for (const TWmsPatternPart& part : parts) {
    if (part.Length < 0 || part.Length > 50 || part.Decimals < 0 || part.Decimals > 4) std::abort();
  }
  TWmsPatternValues values;
  const bool matched = MatchCodePattern(parts, code, values, error);
  if (matched == !error.empty() || !IsValidUtf8(error)) std::abort();
  if (matched && values.ProductCode.empty() && values.Gtin.empty() && values.SupplierCode.empty()) {
    std::abort();
  }
  return 0;
}
