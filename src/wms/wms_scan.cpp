/*
 * Converts a scanned quantity to base units: with none in the code, default 3 and Factor 12 give
 * 36.
 */
#include "wms/wms_scan.h"

#include "stock/money.h"

namespace trelvik {

Currency TWmsScanResult::BaseQuantity(Currency defaultQuantity) const {
  const Currency quantity = Quantity.IsZero() ? defaultQuantity : Quantity;
  const Currency factor = Factor > Currency() ? Factor : Currency(1);
  return MulCurrency(quantity, factor, 4);
}

}  // namespace trelvik
