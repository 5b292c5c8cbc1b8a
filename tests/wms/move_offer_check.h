// What a put-away or take-out list offers against the move through its
// row: the move of the offered quantity passes and one of a
// ten-thousandth more is refused; and a move covering a document the list
// does not offer is refused, however little it moves. Each is tried in a
// transaction rolled back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "wms/wms_repository.h"

namespace trelvik::testing {

struct TOfferedMove {
  bool PutAway = true;
  int ProductId = 0;
  int DocumentId = 0;  // 0 for a product's row
  bool TrackBatches = false;
  std::string Batch;  // a product's row of a batch product
  TDateTime Expiry;
  Currency Quantity;
};

// Every row of GetMoveOffers as the move through it.
inline std::vector<TOfferedMove> OfferedMoves(TWmsRepository& wms, int company, int warehouse,
                                              bool putAway) {
  std::vector<TOfferedMove> moves;
  const TWmsRepository::TMoveOffers offers = wms.GetMoveOffers(company, warehouse, putAway);
  for (const auto& [item, quantity] : offers.Goods)
    moves.push_back(
        {putAway, item.ProductId, 0, item.TrackBatches, item.Batch, item.Expiry, quantity});
  for (const auto& [gap, quantity] : offers.Documents)
    moves.push_back({putAway, gap.ProductId, gap.DocumentId, false, "", TDateTime(), quantity});
  return moves;
}

// The warehouse's location holding the most of the row's goods, as the
// move's check of its source reads it (whatever company's moves put them
// there), with what it holds (`most`) and what the company's locations hold
// of them (`located`); 0 when no location holds any.
inline int FullestLocation(TUniConnection& db, TWmsRepository& wms, int company, int warehouse,
                           const TOfferedMove& offer, Currency& most, Currency& located) {
  for (const TWmsStockItem& s : wms.GetStock(company, warehouse, 0, offer.ProductId))
    if (!offer.TrackBatches || SameBatch(s.Batch, s.Expiry, offer.Batch, offer.Expiry))
      located += s.Quantity;
  TUniQuery q(db,
              "SELECT s.id_wms_lokalizacja, s.partia, s.data_waznosci, s.ilosc FROM "
              "wms_saldo_lokalizacji s INNER JOIN wms_lokalizacja l ON l.id = "
              "s.id_wms_lokalizacja WHERE l.id_firma = :f AND l.id_magazyn = :m AND s.id_towar "
              "= :t");
  q.ParamByName("f") = company;
  q.ParamByName("m") = warehouse;
  q.ParamByName("t") = offer.ProductId;
  std::map<int, Currency> held;  // location -> the row's goods there
  for (q.Open(); !q.Eof(); q.Next()) {
    const std::string batch = q.Field(1).IsNull() ? std::string() : q.Field(1).AsString();
    const TDateTime expiry = q.Field(2).IsNull() ? TDateTime() : q.Field(2).AsDateTime();
    if (!offer.TrackBatches || SameBatch(batch, expiry, offer.Batch, offer.Expiry))
      held[q.Field(0).AsInteger()] += q.Field(3).AsCurrency();
  }
  int from = 0;
  for (const auto& [location, quantity] : held)
    if (from == 0 || quantity > most) {
      from = location;
      most = quantity;
    }
  return from;
}

// The move through the row of `quantity` (a put-away into `into`, a
// take-out out of `from`), tried in a transaction rolled back: "(nic)" when
// it passes, else its refusal.
inline std::string TryRowMove(TUniConnection& db, TWmsRepository& wms, int company, int warehouse,
                              const TOfferedMove& offer, int from, int into, Currency quantity) {
  TWmsMove move =
      MakeWmsMove(company, warehouse,
                  offer.PutAway ? TWmsMoveKind::wmkPutAway : TWmsMoveKind::wmkTakeOut,
                  offer.PutAway ? 0 : from, offer.PutAway ? into : 0, offer.ProductId, quantity,
                  offer.Batch, offer.Expiry);
  move.DocumentId = offer.DocumentId;
  db.StartTransaction();
  std::string message = "(nic)";
  try {
    wms.AddMove(move, "Jan Kowalski");
  } catch (const EWmsError& e) {
    message = e.what();
  }
  db.Rollback();
  return message;
}

// Of one offered row: "" when the move of its quantity passes and one of a
// ten-thousandth more is refused; "-" when the row cannot be tried whole
// (a take-out of goods spread over several locations, a batch product's
// document row, which names no batch), only the larger move then refused;
// otherwise what went wrong. A put-away goes into `into`; a take-out comes
// out of the warehouse's location holding the most of the row's goods
// (FullestLocation). A take-out row offers at most what the company's
// locations hold; where that is what it offers, a location holding another
// company's goods of the product may let more out, which is the
// location's check, not the row's.
inline std::string TryOffer(TUniConnection& db, TWmsRepository& wms, int company, int warehouse,
                            const TOfferedMove& offer, int into, bool batchProduct) {
  int from = 0;
  Currency most, located;
  if (!offer.PutAway) {
    from = FullestLocation(db, wms, company, warehouse, offer, most, located);
    if (from == 0) return "-";
  }
  auto attempt = [&](Currency quantity) {
    return TryRowMove(db, wms, company, warehouse, offer, from, into, quantity);
  };
  const std::string more = attempt(offer.Quantity + *Currency::Parse("0.0001"));
  if (more == "(nic)" && (offer.PutAway || offer.Quantity < located))
    return "one ten-thousandth more passes";
  const bool whole = (offer.PutAway || most >= offer.Quantity) &&
                     !(batchProduct && offer.DocumentId != 0);
  if (!whole) return "-";
  const std::string exact = attempt(offer.Quantity);
  return exact == "(nic)" ? "" : "refused: " + exact;
}

// Of a document no row of the put-away (`putAway`) or take-out list offers
// with the product: "" when a move of a ten-thousandth of the product
// covering it is refused (a put-away into `into`, a take-out out of
// FullestLocation); "-" when a take-out has no location to come out of, or
// the company's locations hold none of the goods (a take-out row offers at
// most what they hold: a location holding another company's goods may let
// them out, which is the location's check, as TryOffer says); otherwise
// that it passed.
inline std::string TryUnoffered(TUniConnection& db, TWmsRepository& wms, int company,
                                int warehouse, bool putAway, int productId, int documentId,
                                int into) {
  const TOfferedMove row{putAway, productId, documentId, false, "", TDateTime(),
                         *Currency::Parse("0.0001")};
  int from = 0;
  if (!putAway) {
    Currency most, located;
    from = FullestLocation(db, wms, company, warehouse, row, most, located);
    if (from == 0 || located <= Currency()) return "-";
  }
  const std::string tried = TryRowMove(db, wms, company, warehouse, row, from, into, row.Quantity);
  return tried == "(nic)" ? "a ten-thousandth passes" : "";
}

}  // namespace trelvik::testing
