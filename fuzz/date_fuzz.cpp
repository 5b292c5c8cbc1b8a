// Text to date on any bytes: ParseDbDateTime and a database text read as a
// date. A date that is read is one of years 1..9999 and prints as text that
// reads back as the same instant; a stored day count outside that range is
// refused, never undefined.
#include <cmath>
#include <cstring>

#include "fuzz_input.h"
#include "platform/datetime.h"
#include "platform/db/value.h"

using namespace trelvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::Text(data, size));
  if (const std::optional<TDateTime> value = ParseDbDateTime(text)) {
    FUZZ_CHECK(IsValidDateValue(*value));
    const TCivilDateTime civil = DecodeDateTime(*value);
    FUZZ_CHECK(IsValidDate(civil.Year, civil.Month, civil.Day));
    const std::optional<TDateTime> again = ParseDbDateTime(FormatDbDateTime(*value));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(FormatDbDateTime(*again) == FormatDbDateTime(*value));
    FormatIsoDate(*value);
  }
  try {
    TDbValue(text).AsDateTime();
  } catch (const EDatabaseError&) {
  }
  // The same bytes as a stored REAL.
  if (size >= sizeof(double)) {
    double days;
    std::memcpy(&days, data, sizeof days);
    const TDateTime value(days);
    const TCivilDateTime civil = DecodeDateTime(value);
    FUZZ_CHECK(IsValidDateValue(value) == IsValidDate(civil.Year, civil.Month, civil.Day));
    FormatDbDateTime(value);
    try {
      TDbValue(days).AsDateTime();
    } catch (const EDatabaseError&) {
    }
  }
  return 0;
}
