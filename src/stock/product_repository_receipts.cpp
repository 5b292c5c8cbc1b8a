// Delivery receipts (a PZ received from a delivery before its invoice) and
// the purchase invoice that later prices them: GetDeliveryReceipts,
// LinkPurchaseInvoice, UnlinkPurchaseInvoice.
//
// States of a receipt: unlinked (id_faktura_zakupu NULL) from its creation
// --LinkPurchaseInvoice--> linked (the invoice's id and number, its lines at
// the invoice's prices) --UnlinkPurchaseInvoice--> unlinked, the invoice's
// prices staying on the lines. Linking the same invoice again re-prices;
// linking another one is refused. Each link and unlink adds 1 to the version
// without a version condition. It stays a delivery receipt (PZ, source
// delivery) with its number throughout.

#include <unordered_map>

#include "platform/text.h"
#include "stock/product_repository.h"

namespace trelvik {

namespace {

// The longest purchase invoice number the receipt stores.
constexpr size_t kMaxPurchaseInvoiceNumber = 256;

struct TInvoiceSum {
  Currency Quantity;
  Currency Value;
};

// Per product, the quantities and values (quantity times price at four
// decimals, ties to even) of the invoice's items of positive quantity.
std::unordered_map<int, TInvoiceSum> InvoiceSums(const std::vector<TStockSourceItem>& items) {
  std::unordered_map<int, TInvoiceSum> sums;
  for (const TStockSourceItem& item : items) {
    if (item.Quantity <= Currency()) continue;
    TInvoiceSum& sum = sums[item.ProductId];
    sum.Quantity += item.Quantity;
    sum.Value += MulCurrency(item.Quantity, item.Price, 4);
  }
  return sums;
}

// The average price of a sum at four decimals, ties to even.
Currency AveragePrice(const TInvoiceSum& sum) {
  return ScaleCurrency(sum.Value, 10000, sum.Quantity.Raw());
}

}  // namespace

std::vector<TStockDocument> TProductRepository::GetDeliveryReceipts(int companyId,
                                                                    bool withoutInvoiceOnly,
                                                                    int invoiceId) {
  std::string condition = "id_firma = :id_firma AND rodzaj = :rodzaj AND zrodlo = :zrodlo";
  if (invoiceId != 0)
    condition += " AND id_faktura_zakupu = :id_faktura";
  else if (withoutInvoiceOnly)
    condition += " AND id_faktura_zakupu IS NULL";
  return DocumentsByIds("SELECT id FROM magazyn_dokument WHERE " + condition + " ORDER BY data, id",
                        {{"id_firma", companyId},
                         {"rodzaj", StockDocumentKindToDb(TStockDocumentKind::sdkPurchase)},
                         {"zrodlo", StockSourceToDb(TStockSource::ssDelivery)},
                         {"id_faktura", invoiceId}});
}

void TProductRepository::LinkPurchaseInvoice(int documentId, int invoiceId,
                                             const std::string& invoiceNumber,
                                             const std::vector<TStockSourceItem>& items,
                                             const std::string& user) {
  InTransaction([&] {
    const TStockDocument document = RequireDocument(documentId);
    const std::string number = StockDocumentNumber(document);
    if (!IsDeliveryReceipt(document)) {
      throw EProductError(
          Format("Dokument %s nie jest przyjęciem z dostawy (PZ bez faktury).", number));
    }
    if (invoiceId == 0) throw EProductError("Wybierz fakturę zakupu.");
    if (document.PurchaseInvoiceId != 0 && document.PurchaseInvoiceId != invoiceId) {
      throw EProductError(Format("Do dokumentu %s dołączono już fakturę %s.", number,
                                 document.PurchaseInvoiceNumber));
    }
    const std::unordered_map<int, TInvoiceSum> sums = InvoiceSums(BaseItems(items));

    auto header = NewQuery(
        "UPDATE magazyn_dokument SET id_faktura_zakupu = :id_faktura_zakupu, "
        "numer_faktury_zakupu = :numer_faktury_zakupu, zmienil = :zmienil, "
        "data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 WHERE id = :id");
    SetIdParam(*header, "id_faktura_zakupu", invoiceId);
    SetTextParam(*header, "numer_faktury_zakupu",
                 Utf16Left(CollapseSpaces(invoiceNumber), kMaxPurchaseInvoiceNumber));
    SetTextParam(*header, "zmienil", user);
    SetDateParam(*header, "data_modyfikacji", ClockNow());
    SetParam(*header, "id", int32_t{documentId});
    header->Execute();

    auto price = NewQuery(
        "UPDATE magazyn_pozycja SET cena = :cena WHERE id_magazyn_dokument = :id "
        "AND id_towar = :id_towar");
    const std::vector<int> products = StockLineProductIds(document.Lines);
    for (int productId : products) {
      const auto sum = sums.find(productId);
      if (sum == sums.end() || sum->second.Quantity <= Currency()) continue;
      SetCurrencyParam(*price, "cena", AveragePrice(sum->second));
      SetParam(*price, "id", int32_t{documentId});
      SetParam(*price, "id_towar", int32_t{productId});
      price->Execute();
      RefreshPurchasePrice(productId);
    }
    RebuildFifo(products);
  });
}

int TProductRepository::UnlinkPurchaseInvoice(int companyId, int invoiceId) {
  if (invoiceId == 0) return 0;
  int count = 0;
  InTransaction([&] {
    count = ScalarInt(
        "SELECT COUNT(*) FROM magazyn_dokument WHERE id_firma = :id_firma "
        "AND id_faktura_zakupu = :id_faktura",
        {{"id_firma", companyId}, {"id_faktura", invoiceId}});
    if (count == 0) return;
    ExecSql(
        "UPDATE magazyn_dokument SET id_faktura_zakupu = NULL, numer_faktury_zakupu = NULL, "
        "wersja = wersja + 1 WHERE id_firma = :id_firma AND id_faktura_zakupu = :id_faktura",
        {{"id_firma", companyId}, {"id_faktura", invoiceId}});
  });
  return count;
}

}  // namespace trelvik
