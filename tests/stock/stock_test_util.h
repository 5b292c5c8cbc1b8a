// Helpers shared by the stock tests: readable Currency values in failure
// messages and short builders of test values.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/currency.h"

namespace trelvik {

// Lets gtest print "12.3400" instead of the bytes of the value.
inline void PrintTo(const Currency& value, std::ostream* out) { *out << value.ToString(); }

namespace testutil {

inline Currency Raw(int64_t raw) { return Currency::FromRaw(raw); }

inline std::string Repeat(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

}  // namespace testutil
}  // namespace trelvik
