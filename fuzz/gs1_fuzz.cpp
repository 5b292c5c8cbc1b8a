// libFuzzer target: the GS1 element-string parser and the GS1 tests on any
// bytes. Every reason must be well-formed UTF-8 and every parse must keep
// its elements consistent with the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "wms/wms_gs1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelvik;
  const std::string_view code(reinterpret_cast<const char*>(data), size);
  std::vector<TWmsGs1Element> elements;
  std::string error;
  const bool parsed = ParseGs1(code, elements, error);
  if (parsed == !error.empty() || !IsValidUtf8(error)) std::abort();
  if (parsed) {
    if (elements.empty()) std::abort();
    for (const TWmsGs1Element& element : elements) {
      if (Gs1AiLength(element.Ai) != static_cast<int>(element.Ai.size())) std::abort();
      if (!IsValidUtf8(element.Value)) std::abort();
    }
    Currency weight;
    Gs1NetWeight(elements, weight);
    std::string value;
    TDateTime date;
    if (Gs1ElementValue(elements, "17", value)) ParseGs1Date(value, date);
  }
  bool marked = false;
  StripSymbologyPrefix(code, marked);
  bool stripped = false;
  StripPlainSymbologyPrefix(code, stripped);
  LooksLikeGs1(code);
  LooksLikeRawGs1(code);
  if (IsValidGtin(code)) GtinVariants(code);
  return 0;
}
