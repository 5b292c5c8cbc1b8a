// A purchase invoice offered for receipt: its header, its lines as the
// invoice writes them, the catalogue products matched to them, and the
// stock document and deliveries already made from it. Receipt creation
// reads the lines' position, unit, quantity, net price and product.
// Plain data; nothing here touches the database.
#pragma once

#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "stock/stock_document_model.h"

namespace trelvik {

struct TStockPurchaseLine {
  int Position = 0;               // the line's number on the invoice
  std::string Name, Code, UnitName;
  Currency Quantity;              // in UnitName
  Currency NetPrice;              // per UnitName
  int ProductId = 0;              // the matched catalogue product, 0 = none
  std::string ProductName;
  bool Selected = false;
};

struct TStockPurchase {
  int Id = 0;                     // 0 = no invoice
  std::string Number;
  TDateTime Date;
  std::string Supplier;           // the supplier's name
  int SupplierId = 0;
  std::string SupplierTaxId;
  std::vector<TStockPurchaseLine> Lines;
  int DocumentId = 0;             // a stock document already made from it
  std::string DocumentNumber;
  std::vector<int> DeliveryIds;
  std::string DeliveryNumbers;
};

// The invoice's supplier as a party: TStockParty::Make of its id, name and
// tax id.
TStockParty StockPurchaseParty(const TStockPurchase& purchase);

}  // namespace trelvik
