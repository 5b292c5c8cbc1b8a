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

}  // namespace trelvik
