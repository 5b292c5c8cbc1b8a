// Batch numbers, expiry dates and quantities as the WMS compares and shows
// them.

#include <cmath>
#include <cstdint>

#include "foundation/db_dialect.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/wms_model.h"

namespace trelvik {

std::string NormalizeBatch(std::string_view batch) { return Trim(batch); }

// Cuts a date to its whole day, so 45500.75 becomes 45500; a value between 0 and 1 truncates to 0,
// which BatchCaption shows as no expiry.
TDateTime NormalizeExpiry(TDateTime expiry) {
  // NaN is not positive either.
  if (!(expiry.Value() > 0)) return TDateTime();
  return TDateTime(std::trunc(expiry.Value()));
}

bool SameBatch(std::string_view batchA, TDateTime expiryA, std::string_view batchB,
               TDateTime expiryB) {
  // Both sides are normalized here, so callers may pass raw text and dates with a time of day.
  return SameTextUser(NormalizeBatch(batchA), NormalizeBatch(batchB)) &&
         NormalizeExpiry(expiryA).Value() == NormalizeExpiry(expiryB).Value();
}

std::string BatchCaption(std::string_view batch, TDateTime expiry) {
  const std::string number = NormalizeBatch(batch);
  const TDateTime date = NormalizeExpiry(expiry);
  if (date.Value() == 0) return number;
  const std::string dateText = DateOrEmptyText(date);
  if (number.empty()) return "ważna do " + dateText;
  return number + " (do " + dateText + ")";
}

int IndexOfReconcileItem(const std::vector<TWmsReconcileItem>& items, int productId,
                         std::string_view batch, TDateTime expiry) {
  for (size_t i = 0; i < items.size(); ++i) {
    const TWmsReconcileItem& item = items[i];
    if (item.ProductId != productId) continue;
    // An item that doesn't track batches matches on its product alone, so the first such item wins
    // whatever batch was asked for.
    if (!item.TrackBatches || SameBatch(item.Batch, item.Expiry, batch, expiry))
      return static_cast<int>(i);
  }
  return -1;
}

std::string FormatWmsQuantity(Currency quantity) {
  const int64_t raw = quantity.Raw();
  // Negating in unsigned arithmetic keeps the lowest int64_t value from overflowing.
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  const uint64_t scale = static_cast<uint64_t>(Currency::kScale);
  std::string text = raw < 0 ? "-" : "";
  text += std::to_string(magnitude / scale);
  const uint64_t fraction = magnitude % scale;
  if (fraction != 0) {
    std::string decimals = std::to_string(fraction);
    // Restores leading zeros: raw 10050 leaves fraction 50, padded to "0050" and trimmed to "005".
    // The width 4 holds only while kScale is 10000.
    decimals.insert(0, 4 - decimals.size(), '0');
    // A nonzero fraction has a digit other than 0, so the search finds one.
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += DefaultDateFormatSettings().DecimalSeparator;
    text += decimals;
  }
  return text;
}

}  // namespace trelvik
