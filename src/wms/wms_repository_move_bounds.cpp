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
// quantity and the take-outs besides the balances.

#include <algorithm>

#include "platform/db/query.h"
#include "stock/product_repository_frame.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

// Book stock (the warehouse's lines), located stock (the company's
// locations), the issues of the documents above the boundary of a
// warehouse where WMS is on (each document's lines of the product summed;
// a document whose sum is negative issues), and every take-out.
constexpr const char* kBoundsSql =
    "SELECT (SELECT (COALESCE(SUM(b.ilosc), 0) + 0.0) FROM wms_saldo_magazynu b WHERE "
    "b.id_magazyn = :id_magazyn AND b.id_towar = :id_towar) AS stan, (SELECT "
    "(COALESCE(SUM(s.ilosc), 0) + 0.0) FROM wms_saldo_lokalizacji s WHERE s.id_firma = "
    ":id_firma AND s.id_magazyn = :id_magazyn AND s.id_towar = :id_towar) AS w_lokalizacjach, "
    "(SELECT (COALESCE(SUM(-w.ilosc), 0) + 0.0) FROM (SELECT ROUND(SUM(p.ilosc), 4) AS ilosc FROM "
    "magazyn_pozycja p INNER JOIN magazyn_dokument d ON d.id = p.id_magazyn_dokument INNER JOIN "
    "wms_magazyn m ON m.id_firma = d.id_firma AND m.id_magazyn = :id_magazyn AND m.wlaczony = 1 "
    "WHERE p.id_towar = :id_towar AND COALESCE(p.id_magazyn, 0) = :id_magazyn AND d.id_firma = "
    ":id_firma AND d.id > m.granica_dokumentu GROUP BY p.id_magazyn_dokument) w WHERE w.ilosc < "
    "0) AS wydane, (SELECT (COALESCE(SUM(r.ilosc), 0) + 0.0) FROM wms_ruch r WHERE r.id_towar = "
    ":id_towar AND r.id_magazyn = :id_magazyn AND r.id_firma = :id_firma AND "
    "r.id_wms_lokalizacja_do IS NULL) AS zdjete";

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
  const Currency issued = row.Money("wydane");
  const Currency takenOut = row.Money("zdjete");
  bounds.NotTakenOut = AtLeastZero(issued - takenOut);
  bounds.NotPutAway = AtLeastZero(bounds.Book + issued - bounds.Located - takenOut);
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
