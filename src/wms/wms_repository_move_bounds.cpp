// The bounds of moves covering stock documents: a receipt's put-away may
// place only goods no location holds yet, an issue's take-out remove only
// goods the books no longer hold, however earlier moves were recorded
// (through the document's row or the product's, which leaves the
// document's gap open).
//
// With every move into the locations a put-away and every move out of them
// a take-out, located = put away - taken out, and the books hold what they
// held at the boundary plus what the documents since received less what
// they issued. So the goods received and not yet put away come to
// book + issued - located - taken out, and a bound needs only the issued
// quantity less the take-outs besides the balances: all three are kept by
// triggers (wms_balances.h, wms_bound_balances.h), so a bound reads three
// rows however long the product's history.

#include <algorithm>

#include <algorithm>
#include <unordered_map>

#include "platform/db/query.h"
#include "stock/product_repository_frame.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

// Book stock (the warehouse's lines), located stock (the company's
// locations), and what the documents above the boundary of a warehouse
// where WMS is on issued (each document's lines of the product summed; a
// document whose sum is negative issues) less every take-out.
constexpr const char* kBoundsSql =
    "SELECT (SELECT (COALESCE(SUM(b.ilosc), 0) + 0.0) FROM wms_saldo_magazynu b WHERE "
    "b.id_magazyn = :id_magazyn AND b.id_towar = :id_towar) AS stan, (SELECT "
    "(COALESCE(SUM(s.ilosc), 0) + 0.0) FROM wms_saldo_lokalizacji s WHERE s.id_firma = "
    ":id_firma AND s.id_magazyn = :id_magazyn AND s.id_towar = :id_towar) AS w_lokalizacjach, "
    "(SELECT (COALESCE(SUM(w.ilosc), 0) + 0.0) FROM wms_saldo_wydan w WHERE w.id_firma = "
    ":id_firma AND w.id_magazyn = :id_magazyn AND w.id_towar = :id_towar) AS wydane";

Currency AtLeastZero(Currency value) { return value < Currency() ? Currency() : value; }

}  // namespace

TWmsRepository::TMoveBounds TWmsRepository::DocumentMoveBounds(int companyId, int warehouseId,
                                                               int productId) {
  auto query = NewQuery(kBoundsSql);
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  SetParam(*query, "id_towar", Int(productId));
  query->Open();
  TStockRowReader row(*query);
  TMoveBounds bounds;
  bounds.Book = row.Money("stan");
  bounds.Located = row.Money("w_lokalizacjach");
  const Currency issuedLessTakenOut = row.Money("wydane");
  bounds.NotTakenOut = AtLeastZero(issuedLessTakenOut);
  bounds.NotPutAway = AtLeastZero(bounds.Book + issuedLessTakenOut - bounds.Located);
  return bounds;
}

Currency TWmsRepository::CappedDocumentMoveBound(int companyId, int warehouseId, int productId,
                                                 bool putAway, Currency cap, Currency& book,
                                                 Currency& located) {
  book = BookQuantity(warehouseId, productId);
  located = LocatedQuantity(companyId, warehouseId, productId);
  const Currency least = putAway ? book - located : located - book;
  if (least >= cap) return cap;
  const TMoveBounds bounds = DocumentMoveBounds(companyId, warehouseId, productId);
  book = bounds.Book;
  located = bounds.Located;
  return std::min(cap, putAway ? bounds.PutAway() : bounds.TakeOut());
}

Currency TWmsRepository::ProductMoveBound(int companyId, int warehouseId, int productId,
                                          bool putAway, Currency& book, Currency& located) {
  book = BookQuantity(warehouseId, productId);
  located = LocatedQuantity(companyId, warehouseId, productId);
  return ProductMoveBound(putAway, book, located);
}

TWmsRepository::TMoveOffers TWmsRepository::GetMoveOffers(int companyId, int warehouseId,
                                                         bool putAway) {
  TMoveOffers offers;
  InReadTransaction([&] {
    // A batch product's bound without a document, read once per product.
    std::unordered_map<int, Currency> productBounds;
    for (TWmsReconcileItem& item : GetReconciliationToMove(companyId, warehouseId, putAway)) {
      Currency quantity = putAway ? item.ToPutAway() : item.ToPick();
      // A take-out row offers at most what the locations hold: with the
      // books below 0 the difference alone would offer more.
      if (!putAway) quantity = std::min(quantity, item.LocatedQuantity);
      if (quantity <= Currency()) continue;
      // One batch's difference may exceed the product's (another batch's
      // goes the other way), and the move checks the product's too.
      if (item.TrackBatches) {
        auto found = productBounds.find(item.ProductId);
        if (found == productBounds.end()) {
          Currency book, located;
          found = productBounds
                      .emplace(item.ProductId, ProductMoveBound(companyId, warehouseId,
                                                                item.ProductId, putAway, book,
                                                                located))
                      .first;
        }
        quantity = std::min(quantity, found->second);
        if (quantity <= Currency()) continue;
      }
      offers.Goods.emplace_back(std::move(item), quantity);
    }
    // A document's row: its uncovered part, at most the bound of its
    // product (moves through the product's row leave the document's gap
    // open), and a take-out at most what the product's locations hold
    // (goods on the books when WMS was switched on and never placed leave
    // an issue's bound above that).
    for (TWmsDocumentGap& gap : GetMovableDocumentGaps(companyId, warehouseId, putAway)) {
      const Currency uncovered = putAway ? gap.Uncovered() : Currency() - gap.Uncovered();
      if (uncovered <= Currency()) continue;
      Currency book, located;
      Currency quantity = CappedDocumentMoveBound(companyId, warehouseId, gap.ProductId, putAway,
                                                  uncovered, book, located);
      if (!putAway) quantity = std::min(quantity, located);
      if (quantity <= Currency()) continue;
      offers.Documents.emplace_back(std::move(gap), quantity);
    }
  });
  return offers;
}

}  // namespace trelvik
