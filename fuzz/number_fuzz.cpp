// Text to number on any bytes: Currency::Parse and the conversions of a
// database text value. They answer or raise the layer's own error, never
// anything undefined; a parsed amount prints and reads back unchanged.
#include "fuzz_input.h"
#include "platform/currency.h"
#include "platform/db/value.h"

using namespace trelvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::Text(data, size));
  if (const std::optional<Currency> value = Currency::Parse(text)) {
    FUZZ_CHECK(Currency::Parse(value->ToString()) == value);
    FUZZ_CHECK(Currency::Parse(value->ToShortString()) == value);
  }
  const TDbValue stored(text);
  try { stored.AsInteger(); } catch (const EDatabaseError&) {}
  try { stored.AsInt64(); } catch (const EDatabaseError&) {}
  try { stored.AsFloat(); } catch (const EDatabaseError&) {}
  try { stored.AsCurrency(); } catch (const EDatabaseError&) {} catch (const ECurrencyOverflow&) {}
  try { stored.AsBoolean(); } catch (const EDatabaseError&) {}
  return 0;
}
