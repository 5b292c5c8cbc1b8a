/*
 * Checks catalogue codes against fixed lists or a check digit and converts prices between net and
 * gross. Rates travel as text: normalizing gives the list's spelling, the validity check wants
 * that exact spelling, and the price conversions turn the text into a percentage without
 * consulting the list.
 */
#include "stock/product_codes.h"

#include <cstdint>

#include "platform/text.h"
#include "stock/money.h"

namespace trelvik {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::array<std::string, 13>& GtuCodes() {
  static const std::array<std::string, 13> codes = [] {
    std::array<std::string, 13> list;
    for (int i = 0; i < 13; ++i) list[i] = Format("GTU_%.2d", i + 1);
    return list;
  }();
  return codes;
}

bool IsValidVatRate(std::string_view rate) {
  for (std::string_view entry : VatRates) {
    if (entry == rate) return true;
  }
  return false;
}

std::string NormalizeVatRate(std::string_view rate) {
  std::string collapsed = CollapseSpaces(rate);
  for (std::string_view entry : VatRates) {
    if (SameTextAscii(collapsed, entry)) return std::string(entry);
  }
  return collapsed;
}

int VatPercent(std::string_view rate) {
  int32_t value = 0;
  return TryParseInt32(rate, value) ? value : 0;
}

Currency GrossFromNet(Currency net, std::string_view rate) {
  const int64_t percent = VatPercent(rate);
  return RoundAmount(ScaleCurrency(net, 100 + percent, 100));
}

Currency NetFromGross(Currency gross, std::string_view rate) {
  const int64_t percent = VatPercent(rate);
  return RoundAmount(ScaleCurrency(gross, 100, 100 + percent));
}

bool IsValidGtu(std::string_view gtu) {
  if (gtu.empty()) return true;
  for (const std::string& code : GtuCodes()) {
    if (code == gtu) return true;
  }
  return false;
}

bool IsValidProductGtin(std::string_view gtin) {
  if (gtin.empty()) return true;
  const size_t length = gtin.size();
  if (length != 8 && length != 12 && length != 13 && length != 14) return false;
  for (char c : gtin) {
    if (c < '0' || c > '9') return false;
  }
  // Right to left from the digit next to the check digit: weights 3, 1, 3...
  int sum = 0;
  int weight = 3;
  // Starts two places from the end, leaving out the check digit. For "12345670" the weighted sum
  // is 60.
  for (size_t i = length - 1; i-- > 0;) {
    sum += (gtin[i] - '0') * weight;
    weight = 4 - weight;
  }
  // The outer remainder turns 10 into 0: a sum of 60 gives check digit 0.
  return gtin[length - 1] - '0' == (10 - sum % 10) % 10;
}

}  // namespace trelvik
