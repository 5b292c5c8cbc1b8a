/*
 * Turns a purchase's supplier fields into a stock party, unchecked here.
 */
#include "wms/tasks/stock_purchase.h"

namespace trelvik {

TStockParty StockPurchaseParty(const TStockPurchase& purchase) {
  return TStockParty::Make(purchase.SupplierId, purchase.Supplier, purchase.SupplierTaxId);
}

}  // namespace trelvik
