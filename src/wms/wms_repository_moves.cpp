// Moves: the checks every move passes before it is appended to the journal
// wms_ruch, the recording of one or several moves in one transaction, count
// corrections with their lighter checks, and the move list.
//
// The checks read the database anew for every move, after the earlier moves
// of the same call were inserted in the same transaction, so two moves of
// one call cannot both take the same stock. Only the product and location
// rows that the caller of a single AddMove read in that same transaction are
// taken as given; the quantities are always read.

#include <cmath>

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/product_model.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

// Used for message texts: the open quantity of an issue is negative, and the user should read 6
// rather than -6.
Currency Abs(Currency value) { return value < Currency() ? -value : value; }

// The columns of a move's insert; a close's correction also carries its
// link (a column that comes with the count tables, written only when set).
#define WMS_MOVE_COLUMNS                                                                         \
  "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, id_wms_lokalizacja_z, " \
  "id_wms_lokalizacja_do, id_towar, partia, data_waznosci, ilosc, id_wms_zadanie, "              \
  "id_magazyn_dokument, uwagi"
// The values must follow the same order as the column list above. Both macros leave the
// parenthesis open, so that the plain statement can close it at once and the linked one can first
// append its extra column and parameter. A new column has to go into both macros.
#define WMS_MOVE_VALUES                                                                   \
  " VALUES (:id_firma, :id_magazyn, :data, :uzytkownik, :rodzaj, :id_wms_lokalizacja_z, " \
  ":id_wms_lokalizacja_do, :id_towar, :partia, :data_waznosci, :ilosc, :id_wms_zadanie, " \
  ":id_magazyn_dokument, :uwagi"
constexpr const char* kMoveInsertHead = WMS_MOVE_COLUMNS ")";
constexpr const char* kMoveInsertValues = WMS_MOVE_VALUES ")";
constexpr const char* kLinkedMoveInsertHead = WMS_MOVE_COLUMNS ", id_wms_spis_korekta)";
constexpr const char* kLinkedMoveInsertValues = WMS_MOVE_VALUES ", :id_wms_spis_korekta)";
#undef WMS_MOVE_COLUMNS
#undef WMS_MOVE_VALUES

// The locations and the document are left joins because a move may have only one of its two
// locations and need not have a document, and it must still be listed. The product is an inner
// join, so a move without a matching product row does not appear.
constexpr const char* kMoveSelect =
    "SELECT r.id, r.id_firma, r.id_magazyn, r.data, r.uzytkownik, r.rodzaj, "
    "r.id_wms_lokalizacja_z, r.id_wms_lokalizacja_do, r.id_towar, r.partia, r.data_waznosci, "
    "r.ilosc, r.id_wms_zadanie, r.id_magazyn_dokument, r.uwagi, lz.kod AS z_kod, ld.kod AS "
    "do_kod, t.kod AS towar_kod, t.nazwa AS towar_nazwa, t.jednostka, d.rodzaj AS "
    "dokument_rodzaj, d.rok AS dokument_rok, d.numer_kolejny AS dokument_numer FROM wms_ruch r "
    "INNER JOIN towar t ON t.id = r.id_towar LEFT JOIN wms_lokalizacja lz ON lz.id = "
    "r.id_wms_lokalizacja_z LEFT JOIN wms_lokalizacja ld ON ld.id = r.id_wms_lokalizacja_do "
    "LEFT JOIN magazyn_dokument d ON d.id = r.id_magazyn_dokument";

// "12,5 szt": a quantity with the product's unit.
std::string QuantityText(Currency quantity, const TProduct& product) {
  return FormatWmsQuantity(quantity) + " " + product.UnitName;
}

}  // namespace

// Runs the single move through the list version. The result is copied back only after AddMoves
// returns, so on an exception the caller's move keeps its old content; on success it carries the
// normalized batch, the date, the user and the new id.
void TWmsRepository::AddMove(TWmsMove& move, const std::string& user) {
  std::vector<TWmsMove> moves{move};
  AddMoves(moves, user);
  move = moves.front();
}

// Only the address of the product is passed on, so the caller's object must live until the call
// ends.
void TWmsRepository::AddMove(TWmsMove& move, const std::string& user, const TProduct& product) {
  TMoveRows rows;
  rows.Product = &product;
  AddMove(move, user, rows);
}

void TWmsRepository::AddMove(TWmsMove& move, const std::string& user, const TMoveRows& rows) {
  // The guard empties the member on every way out, including an exception from a refused move.
  // Without it a later AddMoves would read pointers to rows whose owner may be gone. It resets to
  // empty, not to the previous value, so calls with given rows are not meant to nest.
  struct TRowsScope {
    TMoveRows& Slot;
    ~TRowsScope() { Slot = TMoveRows(); }
  } scope{FMoveRows};
  FMoveRows = rows;
  AddMove(move, user);
}

// The two public list methods differ only in the check passed as a member pointer; transaction,
// order and insert are shared in RecordMoves.
void TWmsRepository::AddMoves(std::vector<TWmsMove>& moves, const std::string& user) {
  RecordMoves(moves, user, &TWmsRepository::ValidateMoveStock);
}

void TWmsRepository::AddCorrectionMoves(std::vector<TWmsMove>& moves, const std::string& user) {
  RecordMoves(moves, user, &TWmsRepository::ValidateCorrectionMove);
}

void TWmsRepository::RecordMoves(std::vector<TWmsMove>& moves, const std::string& user,
                                 TMoveCheck check) {
  // The caller's list changes only when every move is stored.
  std::vector<TWmsMove> stored = moves;
  InTransaction([&] {
    // Check and insert alternate instead of checking the whole list first. With 5 pieces in a
    // location and two moves of 3 out of it, the first is inserted, the second finds 2 and throws,
    // which ends the whole call.
    for (TWmsMove& move : stored) {
      (this->*check)(move);
      InsertWmsMove(move, user);
    }
  });
  moves = std::move(stored);
}

// The part shared by both checks. It takes the move by reference because it also rewrites batch
// and expiry, so it has to run before any quantity is looked up by batch and before the insert.
TProduct TWmsRepository::CheckMoveProduct(TWmsMove& move) {
  const std::string message = ValidateWmsMove(move);
  if (!message.empty()) throw EWmsError(message);
  if (!IsEnabled(move.CompanyId, move.WarehouseId))
    throw EWmsError("WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS.");
  TProduct product;
  const TProduct* given = FMoveRows.Product;
  // A given row counts only when its id is set and equals the move's product; otherwise the
  // product is read from the database.
  const bool known = given && given->Id != 0 && given->Id == move.ProductId;
  if (known) product = *given;
  // The company is compared for a given row as well as for a read one, and another company's
  // product is reported as not found.
  if (!(known || FProducts->FindProductRow(move.ProductId, product)) ||
      product.CompanyId != move.CompanyId)
    throw EWmsError("Nie znaleziono towaru - mógł zostać usunięty.");
  if (product.Kind != TProductKind::pkGoods)
    throw EWmsError(Format("%s nie jest towarem - w lokalizacjach są tylko towary.",
                           ProductText(product)));
  // A tracked batch is brought to its normalized form, so that the lookups and the journal use the
  // same spelling. For other products a batch or expiry left in the move is dropped without an
  // error and never reaches the journal.
  if (product.TrackBatches) {
    move.Batch = NormalizeBatch(move.Batch);
    move.Expiry = NormalizeExpiry(move.Expiry);
  } else {
    move.Batch.clear();
    move.Expiry = TDateTime();
  }
  return product;
}

// The caller's row replaces a read only when id, company and warehouse all match the move; a row
// of another location or warehouse is ignored and the database is asked.
TWmsLocation TWmsRepository::RequireMoveLocation(int id, const TWmsMove& move,
                                                 const TWmsLocation* known) {
  if (known && known->Id != 0 && known->Id == id && known->CompanyId == move.CompanyId &&
      known->WarehouseId == move.WarehouseId)
    return *known;
  return RequireWarehouseLocation(id, move.CompanyId, move.WarehouseId);
}

void TWmsRepository::CheckDocumentOpen(const TWmsMove& move, const TProduct& product,
                                       Currency delta, const std::string& quantityText) {
  // The open quantity is signed: above zero it waits for put-away, below zero for take-out. A
  // receipt of 10 with 4 covered leaves 6, so a put-away of 7 is refused. An issue of -10 with -4
  // covered leaves -6, so a take-out of 6 passes. A move in the wrong direction fails too, since a
  // put-away of 1 compares with -6.
  const TCoverage coverage =
      DocumentCoverage(move.CompanyId, move.DocumentId, move.WarehouseId, move.ProductId);
  const Currency open = coverage.Document - coverage.Covered;
  if ((delta > Currency() && open < move.Quantity) ||
      (delta < Currency() && -open < move.Quantity)) {
    throw EWmsError(Format("Dokument ma niepokryte ruchami WMS %s %s towaru %s - za mało na %s.",
                           FormatWmsQuantity(Abs(open)), product.UnitName, ProductText(product),
                           quantityText));
  }
}

// Checks in this order: the product, the source, the destination, then the product's books against
// its locations, the batch, and last the document. The first failure throws, so the user sees one
// message. Moves between locations leave after the destination check.
void TWmsRepository::ValidateMoveStock(TWmsMove& move) {
  // Must come first: the caption and the batch lookups below use the batch as normalized here.
  const TProduct product = CheckMoveProduct(move);
  const std::string productText = ProductText(product);
  const std::string quantityText = QuantityText(move.Quantity, product);
  const std::string caption = BatchCaption(move.Batch, move.Expiry);
  const std::string batchText = caption.empty() ? std::string() : ", partia " + caption;

  if (move.FromLocationId != 0) {
    const TWmsLocation from = RequireMoveLocation(move.FromLocationId, move, FMoveRows.From);
    const Currency available = LocationQuantity(from.Id, move.ProductId, product.TrackBatches,
                                                move.Batch, move.Expiry);
    if (available < move.Quantity) {
      throw EWmsError(Format("W lokalizacji %s jest %s %s (%s%s) - za mało na %s.", from.Code,
                             FormatWmsQuantity(available), product.UnitName, productText,
                             batchText, quantityText));
    }
  }
  // Activity, blocking and the single-product rule are tested here for the destination only; the
  // source branch above tests none of them, so goods can still be moved out of a location that
  // takes no new ones.
  if (move.ToLocationId != 0) {
    const TWmsLocation to = RequireMoveLocation(move.ToLocationId, move, FMoveRows.To);
    if (!to.Active)
      throw EWmsError(Format("Lokalizacja %s jest nieaktywna - wybierz inną.", to.Code));
    if (to.Blocked) {
      throw EWmsError(
          Format("Lokalizacja %s jest %s - wybierz inną.", to.Code, WmsLocationStatusText(to)));
    }
    // Only other products count: adding more of the product already lying there passes.
    if (to.SingleProduct && OtherProductsInLocation(to.Id, move.ProductId) > 0) {
      throw EWmsError(
          Format("Lokalizacja %s jest na jeden towar, a leży w niej inny towar.", to.Code));
    }
  }

  // The sign of this delta steers the rest of the method: above zero is a put-away, below zero a
  // take-out. Zero means the located total does not change, so the book bounds have nothing to
  // limit and the source and destination checks suffice.
  const Currency delta = LocatedDelta(move);
  if (delta.IsZero()) {
    if (move.DocumentId != 0)
      throw EWmsError("Ruch między lokalizacjami nie pokrywa dokumentu - bez dokumentu.");
    return;
  }
  // A move without a document is bounded by book against located stock. One
  // covering a document is bounded by its product as well, with the goods
  // the other direction still waits for (DocumentMoveBounds): a receipt's
  // put-away while issued goods wait to be taken out, or an issue's
  // take-out while received goods wait to be put away, passes, but nothing
  // a move through the product's row already did can be done again through
  // the document's row.
  Currency book, located, bound;
  // Both branches also fill book and located, which the messages below print. The document branch
  // is capped at the move's quantity: for a put-away of 5 with 20 on the books and 12 located, the
  // difference of 8 already covers it and 5 comes back, so the test below passes without reading
  // the full bounds.
  if (move.DocumentId == 0) {
    bound = ProductMoveBound(move.CompanyId, move.WarehouseId, move.ProductId,
                             delta > Currency(), book, located);
  } else {
    // Below the quantity only when the move is refused, and then exact.
    bound = CappedDocumentMoveBound(move.CompanyId, move.WarehouseId, move.ProductId,
                                    delta > Currency(), move.Quantity, book, located);
  }
  if (delta > Currency() && bound < move.Quantity) {
    throw EWmsError(Format(
        "Do rozlokowania jest %s %s (%s: stan %s, w lokalizacjach %s) - za mało na %s.",
        FormatWmsQuantity(bound), product.UnitName, productText, FormatWmsQuantity(book),
        FormatWmsQuantity(located), quantityText));
  }
  if (delta < Currency() && bound < move.Quantity) {
    throw EWmsError(Format(
        "Do zebrania jest %s %s (%s: stan %s, w lokalizacjach %s) - zdjęcie %s wymaga "
        "wcześniejszego rozchodu w dokumentach (WZ, RW).",
        FormatWmsQuantity(bound), product.UnitName, productText, FormatWmsQuantity(book),
        FormatWmsQuantity(located), quantityText));
  }
  // The product's bound can hide a full batch. If batch A has 5 on the books and 5 located, and
  // batch B 10 and 2, the product still has 8 to place, yet a put-away of 3 of A must be refused
  // because A has 0 left. A take-out needs no such test here, as the source check already limits
  // it by batch.
  if (delta > Currency() && product.TrackBatches) {
    const Currency batchBook =
        BookBatchQuantity(move.ProductId, move.WarehouseId, move.Batch, move.Expiry);
    const Currency batchLocated = LocatedBatchQuantity(move.CompanyId, move.WarehouseId,
                                                       move.ProductId, move.Batch, move.Expiry);
    if (batchBook - batchLocated < move.Quantity) {
      throw EWmsError(Format("Partii %s towaru %s do rozlokowania jest %s %s - za mało na %s.",
                             caption.empty() ? std::string("(bez numeru)") : caption, productText,
                             FormatWmsQuantity(batchBook - batchLocated), product.UnitName,
                             quantityText));
    }
  }
  // The bound above concerns the product as a whole; this one concerns the document's own lines.
  // Delta is not zero here, so one of the two directions in CheckDocumentOpen applies.
  if (move.DocumentId != 0) CheckDocumentOpen(move, product, delta, quantityText);
}

void TWmsRepository::ValidateCorrectionMove(TWmsMove& move) {
  // Other kinds are turned away because this check does not compare books with locations; an
  // ordinary move recorded through it would escape that bound.
  if (!IsCorrectionMoveKind(move.Kind))
    throw EWmsError(Format("Ruch „%s” nie jest korektą spisu.", WmsMoveKindName(move.Kind)));
  const TProduct product = CheckMoveProduct(move);
  if (move.FromLocationId != 0) {
    const TWmsLocation from =
        RequireWarehouseLocation(move.FromLocationId, move.CompanyId, move.WarehouseId);
    const Currency available = LocationQuantity(from.Id, move.ProductId, product.TrackBatches,
                                                move.Batch, move.Expiry);
    // A shortage can remove at most what the location holds, which keeps its quantity from falling
    // below zero.
    if (available < move.Quantity) {
      throw EWmsError(
          Format("W lokalizacji %s jest %s %s (%s) - niedobór spisu nie może być większy.",
                 from.Code, FormatWmsQuantity(available), product.UnitName,
                 ProductText(product)));
    }
  }
  // The returned row is dropped, so the destination's activity, blocking and single-product rule
  // are not tested: a count records what was found there.
  if (move.ToLocationId != 0)
    RequireWarehouseLocation(move.ToLocationId, move.CompanyId, move.WarehouseId);
  // Without a document the correction is accepted at this point, whatever the books say. With one,
  // the signed rule of CheckDocumentOpen applies, but the message speaks of a correction.
  if (move.DocumentId != 0) {
    const Currency delta = LocatedDelta(move);
    const TCoverage coverage =
        DocumentCoverage(move.CompanyId, move.DocumentId, move.WarehouseId, move.ProductId);
    const Currency open = coverage.Document - coverage.Covered;
    if ((delta > Currency() && open < move.Quantity) ||
        (delta < Currency() && -open < move.Quantity)) {
      throw EWmsError(
          Format("Dokument ma niepokryte ruchami WMS %s %s towaru %s - za mało na korektę %s.",
                 FormatWmsQuantity(Abs(open)), product.UnitName, ProductText(product),
                 FormatWmsQuantity(move.Quantity)));
    }
  }
}

// Expects a move that has passed one of the checks and runs inside the transaction of RecordMoves.
// Date and user are overwritten, whatever the caller had set, and the same values go into the row.
void TWmsRepository::InsertWmsMove(TWmsMove& move, const std::string& user) {
  move.Date = ClockNow();
  move.UserName = user;
  // This flag picks the column list, the value list and the extra parameter below; all three must
  // agree.
  const bool linked = move.CountLinkId != 0;
  auto insert = NewQuery(InsertSql(linked ? kLinkedMoveInsertHead : kMoveInsertHead,
                                   linked ? kLinkedMoveInsertValues : kMoveInsertValues));
  SetParam(*insert, "id_firma", Int(move.CompanyId));
  SetParam(*insert, "id_magazyn", Int(move.WarehouseId));
  SetDateParam(*insert, "data", move.Date);
  SetTextParam(*insert, "uzytkownik", user);
  SetParam(*insert, "rodzaj", Int(WmsMoveKindToDb(move.Kind)));
  SetIdParam(*insert, "id_wms_lokalizacja_z", move.FromLocationId);
  SetIdParam(*insert, "id_wms_lokalizacja_do", move.ToLocationId);
  SetParam(*insert, "id_towar", Int(move.ProductId));
  SetTextParam(*insert, "partia", move.Batch);
  SetDateParam(*insert, "data_waznosci", move.Expiry);
  SetCurrencyParam(*insert, "ilosc", move.Quantity);
  SetIdParam(*insert, "id_wms_zadanie", move.TaskId);
  SetIdParam(*insert, "id_magazyn_dokument", move.DocumentId);
  // Only the stored note is trimmed; the move handed back keeps its text as entered until it is
  // read again.
  SetTextParam(*insert, "uwagi", Trim(move.Note));
  if (linked) SetParam(*insert, "id_wms_spis_korekta", Int(move.CountLinkId));
  // Must stay last: every parameter has to be bound before the new row's id is taken.
  move.Id = NewId(*insert);
}

// Reads columns by the names and aliases of kMoveSelect, so a change to that list has to be
// matched here.
TWmsMove TWmsRepository::ReadWmsMove(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsMove m;
  m.Id = row.Int("id");
  m.CompanyId = row.Int("id_firma");
  m.WarehouseId = row.Int("id_magazyn");
  m.Date = row.Date("data");
  m.UserName = row.Text("uzytkownik");
  m.Kind = WmsMoveKindFromDb(row.Int("rodzaj"));
  m.FromLocationId = row.Int("id_wms_lokalizacja_z");
  m.ToLocationId = row.Int("id_wms_lokalizacja_do");
  m.ProductId = row.Int("id_towar");
  m.Batch = row.Text("partia");
  m.Expiry = row.Date("data_waznosci");
  m.Quantity = row.Money("ilosc");
  m.TaskId = row.Int("id_wms_zadanie");
  m.DocumentId = row.Int("id_magazyn_dokument");
  m.Note = row.Text("uwagi");
  m.FromCode = row.Text("z_kod");
  m.ToCode = row.Text("do_kod");
  m.ProductCode = row.Text("towar_kod");
  m.ProductName = row.Text("towar_nazwa");
  m.UnitName = row.Text("jednostka");
  if (m.DocumentId != 0) {
    // The move still carries the document's id, but the left join found no row for it: the
    // document was deleted, and the list says so instead of showing an empty number.
    if (row.Field("dokument_rodzaj").IsNull()) {
      m.DocumentNumber = "(usunięty dokument)";
    } else {
      m.DocumentNumber = DocumentNumberText(row.Int("dokument_rodzaj"), row.Int("dokument_rok"),
                                            row.Int("dokument_numer"));
    }
  }
  return m;
}

std::vector<TWmsMove> TWmsRepository::GetMoves(int companyId, const TWmsMoveFilter& filter) {
  std::string sql = std::string(kMoveSelect) + " WHERE r.id_firma = :id_firma";
  // Warehouse 0 is a valid choice here, so only a negative value means all warehouses; for the
  // other ids 0 switches the condition off.
  if (filter.WarehouseId >= 0) sql += " AND r.id_magazyn = :id_magazyn";
  if (filter.ProductId != 0) sql += " AND r.id_towar = :id_towar";
  // Matches either end, so a location's list shows goods coming in as well as going out.
  if (filter.LocationId != 0)
    sql += " AND (r.id_wms_lokalizacja_z = :id_lokalizacja OR r.id_wms_lokalizacja_do = "
           ":id_lokalizacja)";
  if (filter.DocumentId != 0) sql += " AND r.id_magazyn_dokument = :id_dokument";
  if (filter.TaskId != 0) sql += " AND r.id_wms_zadanie = :id_zadanie";
  if (filter.DateFrom.Value() != 0) sql += " AND r.data >= :data_od";
  if (filter.DateTo.Value() != 0) sql += " AND r.data < :data_do";
  // The id settles the order of moves with the same time, newest first.
  sql += " ORDER BY r.data DESC, r.id DESC";
  auto query = NewQuery(sql);
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(filter.WarehouseId));
  SetParam(*query, "id_towar", Int(filter.ProductId));
  SetParam(*query, "id_lokalizacja", Int(filter.LocationId));
  SetParam(*query, "id_dokument", Int(filter.DocumentId));
  SetParam(*query, "id_zadanie", Int(filter.TaskId));
  SetDateParam(*query, "data_od", TDateTime(std::trunc(filter.DateFrom.Value())));
  // The last day counts in full: the time is cut off, one day is added and the condition uses
  // "less than". A DateTo of 45000.6 becomes 45001, so a move at 45000.99 is listed and one at
  // 45001.0 is not.
  SetDateParam(*query, "data_do", TDateTime(std::trunc(filter.DateTo.Value()) + 1));
  std::vector<TWmsMove> moves;
  for (query->Open(); !query->Eof(); query->Next()) AddWmsMove(moves, ReadWmsMove(*query));
  return moves;
}

}  // namespace trelvik
