// libFuzzer target: weight patterns and weight codes. The input is split at
// its first zero byte into a pattern and a code (no zero byte: the default
// pattern and the whole input as the code); the first byte also chooses the
// number of decimals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "wms/wms_weight_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelvik;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const int decimals = size > 0 ? static_cast<int>(data[0] % 7) - 1 : 0;
  const size_t split = input.find('\0');
  const std::string_view pattern = split == std::string_view::npos ? "PP KKKKK WWWWW C" : input.substr(0, split);
  const std::string_view code = split == std::string_view::npos ? input : input.substr(split + 1);

  const std::string message = ValidateWeightPattern(pattern);
  if (!IsValidUtf8(message)) std::abort();
  std::string productCode, error;
  Currency weight;
  bool hasWeight = false;
  const bool matched = MatchWeightCode(code, pattern, decimals, productCode, weight, hasWeight, error);
  if (matched == !error.empty() || !IsValidUtf8(error)) std::abort();
  if (matched && (productCode.empty() || !message.empty())) std::abort();

  TDateTime date;
  for (const char* format : {"RRMMDD", "DDMMRR", "DDMMRRRR", "RRRRMMDD"}) ParsePatternDate(code, format, date);
  DateFormatLength(pattern);
  return 0;
}
