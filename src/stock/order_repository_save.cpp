// Numbering, saving, cancelling and deleting orders.
//
// Each write reads the stored order, checks and writes inside one
// InTransaction, so a writer sharing the database cannot slip between the
// check and the write, and a refusal or a failed statement leaves nothing.
// The version read by the caller is compared before the save and again in
// the header update's WHERE clause. Numbers come from MAX + 1 inside the
// transaction; the unique key on (id_firma, rodzaj, rok, numer_kolejny)
// refuses a number another program took at the same moment.

#include <unordered_set>

#include "platform/text.h"
#include "stock/money.h"
#include "stock/order_repository.h"

namespace trelvik {

namespace {

// The values paired with this column list fix anulowane and wersja at 0, so a new order starts
// uncancelled at version 0 whatever the caller's record holds.
const char kInsertHead[] =
    "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, termin, id_kontrahent, "
    "kontrahent_nazwa, kontrahent_identyfikator, numer_kontrahenta, uwagi, anulowane, utworzyl, "
    "data_utworzenia, zmienil, data_modyfikacji, wersja)";
const char kInsertValues[] =
    " VALUES (:id_firma, :rodzaj, :rok, :numer_kolejny, :data, :termin, :id_kontrahent, "
    ":kontrahent_nazwa, :kontrahent_identyfikator, :numer_kontrahenta, :uwagi, 0, :utworzyl, "
    ":data_utworzenia, :zmienil, :data_modyfikacji, 0)";
// Company, kind, year and sequence are absent from the SET list, so an order keeps the number it
// was given even when its date moves to another year. The version test makes the statement match
// no row once another save has raised wersja; UpdateOrder reads that from the row count.
const char kUpdate[] =
    "UPDATE zamowienie SET data = :data, termin = :termin, id_kontrahent = :id_kontrahent, "
    "kontrahent_nazwa = :kontrahent_nazwa, kontrahent_identyfikator = "
    ":kontrahent_identyfikator, numer_kontrahenta = :numer_kontrahenta, uwagi = :uwagi, "
    "zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 "
    "WHERE id = :id AND wersja = :wersja";
const char kInsertLine[] =
    "INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc, cena, "
    "jednostka, przelicznik) VALUES (:id_zamowienie, :kolejnosc, :id_towar, :ilosc, :cena, "
    ":jednostka, :przelicznik)";
// The id_zamowienie condition keeps a line id that belongs to a different order from being
// overwritten. The realized quantity is left out here and in the insert, so saving an order cannot
// alter it.
const char kUpdateLine[] =
    "UPDATE zamowienie_pozycja SET kolejnosc = :kolejnosc, id_towar = :id_towar, ilosc = "
    ":ilosc, cena = :cena, jednostka = :jednostka, przelicznik = :przelicznik WHERE id = :id "
    "AND id_zamowienie = :id_zamowienie";

// Id 0 marks a line not saved yet, and several lines may carry it, so it must not match anything.
// The result points into the vector and is valid only until that vector is resized.
const TStockOrderLine* LineById(const std::vector<TStockOrderLine>& lines, int id) {
  if (id == 0) return nullptr;
  const int index = IndexOfOrderLine(lines, id);
  return index < 0 ? nullptr : &lines[static_cast<size_t>(index)];
}

// The cancelled test comes before the version test on purpose of the message: SetCancelled raises
// the version too, so an order cancelled meanwhile would otherwise be reported as a plain
// conflict. The conflict error derives from EProductError, so a handler for it has to precede one
// for the base type.
void CheckStoredOrder(const TStockOrder& o, const TStockOrder& stored) {
  const std::string number = StockOrderNumber(stored);
  if (stored.CompanyId != o.CompanyId) throw EProductError("Zamówienie należy do innej firmy.");
  if (stored.Kind != o.Kind)
    throw EProductError(
        Format("Rodzaju zamówienia %s nie zmienia się po zapisaniu.", number));
  if (stored.Cancelled) {
    throw EProductError(Format(
        "Zamówienie %s jest anulowane - przywróć je, aby wprowadzić zmiany.", number));
  }
  if (stored.Version != o.Version) {
    throw EProductConflictError(
        Format("Zamówienie %s zmienił w międzyczasie inny użytkownik (%s) - zamknij okno i "
               "otwórz je ponownie.",
               number, stored.ModifiedBy));
  }
}

// Realized comes from the stored line of the same id; a line whose id the
// stored order does not hold is a new line (it is inserted, not lost in an
// update that matches no row).
void TakeRealized(TStockOrder& o, const TStockOrder& stored) {
  // A stored line is saved once: a second line of its id would be lost in
  // the update of the first.
  std::unordered_set<int> seen;
  // This pass runs before the next one clears unknown ids. Two lines sharing an id the stored
  // order lacks are let through, because both become inserts; two lines sharing a stored id are
  // refused.
  for (const TStockOrderLine& line : o.Lines) {
    if (!LineById(stored.Lines, line.Id)) continue;
    if (!seen.insert(line.Id).second)
      throw EProductError(
          "Ta sama zapisana pozycja jest w zamówieniu dwa razy - zamknij okno i otwórz "
          "zamówienie ponownie.");
  }
  for (TStockOrderLine& line : o.Lines) {
    const TStockOrderLine* old = LineById(stored.Lines, line.Id);
    // Id 0 is what later makes WriteOrderLine choose the insert. Realized is overwritten in both
    // cases, so the quantity check in ValidateStockOrder works on the stored figure and not on one
    // the caller supplied.
    if (!old) line.Id = 0;
    line.Realized = old ? old->Realized : Currency();
  }
  for (const TStockOrderLine& old : stored.Lines) {
    if (old.Realized <= Currency()) continue;
    const TStockOrderLine* kept = LineById(o.Lines, old.Id);
    if (!kept) {
      throw EProductError(
          Format("Pozycja %s ma realizację (%s %s) - nie można jej usunąć; zmniejsz ilość do "
                 "zrealizowanej.",
                 OrderLineCaption(old), FormatQuantity(OrderLineRealizedInUnit(old)),
                 OrderLineUnitCaption(old)));
    }
    if (kept->ProductId != old.ProductId) {
      throw EProductError(Format("Pozycja %s ma realizację - nie można zmienić jej towaru.",
                                 OrderLineCaption(old)));
    }
  }
}

}  // namespace

// Cancelled orders count too, as the query does not filter them. Deleting the order with the
// highest number frees that number: after 14 the next is 15, and if 15 is deleted the next order
// is 15 again. Call it inside the transaction that inserts the header.
int TStockOrderRepository::NextOrderSequence(int companyId, TStockOrderKind kind, int year) {
  return ScalarInt(
             "SELECT MAX(numer_kolejny) FROM zamowienie WHERE id_firma = :id_firma AND "
             "rodzaj = :rodzaj AND rok = :rok",
             {{"id_firma", companyId}, {"rodzaj", StockOrderKindToDb(kind)}, {"rok", year}}) +
         1;
}

// Completes and checks the order before anything is written; stored is null for a new order. The
// steps depend on each other: stored ids and realized amounts first, then positions, then
// catalogue data and factors, and last the rules for the whole order.
void TStockOrderRepository::PrepareOrder(TStockOrder& o, const TStockOrder* stored) {
  if (stored) {
    CheckStoredOrder(o, *stored);
    TakeRealized(o, *stored);
  } else {
    // Ids and realized amounts in a new order, for instance one copied from another, do not belong
    // to it and are dropped.
    for (TStockOrderLine& line : o.Lines) {
      line.Id = 0;
      line.Realized = Currency();
    }
  }
  // Positions must be set before the loop below, whose messages quote them.
  NumberOrderLines(o.Lines);
  for (TStockOrderLine& line : o.Lines) {
    TProduct product;
    // A product of another company is reported just like a missing one. The zero test comes first
    // and spares the lookup for a line without a product.
    if (line.ProductId == 0 || !FProducts.FindProduct(line.ProductId, product) ||
        product.CompanyId != o.CompanyId) {
      throw EProductError(
          Format("Pozycja %d: nie znaleziono towaru w kartotece firmy.", line.Position));
    }
    const std::string unit = Trim(line.LineUnit);
    Currency factor(1);
    std::string unitName;
    if (!unit.empty()) {
      factor = ProductUnitFactor(product, unit);
      unitName = ProductUnitName(product, unit);
      // A saved line keeps the factor (and unit name) it was saved with while
      // it keeps its product and unit, whatever the catalogue says now.
      const TStockOrderLine* old = stored ? LineById(stored->Lines, line.Id) : nullptr;
      // A line saved in a unit of 12 keeps 12 although the catalogue now says 10; choosing another
      // product or unit takes the current factor. A stored line in the base unit has an empty
      // LineUnit and so takes the catalogue's factor.
      if (old && old->ProductId == line.ProductId && !old->LineUnit.empty() &&
          SameTextAscii(old->LineUnit, unit)) {
        factor = OrderLineFactor(*old);
        unitName = old->LineUnit;
      }
      // Zero is ProductUnitFactor's answer for an unknown unit. Testing it after the stored factor
      // is restored lets a saved line outlive the removal of its unit from the catalogue.
      if (factor.IsZero()) {
        throw EProductError(Format("Pozycja %d: towar %s nie ma jednostki „%s”.", line.Position,
                                   ProductText(product), unit));
      }
    }
    // An empty LineUnit stands for the base unit. An alternative unit with factor 1 is therefore
    // turned into the base unit as well.
    line.LineUnit = factor == Currency(1) ? std::string() : unitName;
    line.Factor = factor;
    // These fields are refreshed from the catalogue for the record in memory; WriteOrderLine does
    // not store them.
    line.UnitName = product.UnitName;
    line.Code = product.Code;
    line.Name = product.Name;
    line.ProductKind = product.Kind;
    const TStockOrderValidationResult valid =
        ValidateStockOrderLine(o.Kind, product, line.Quantity, line.Price);
    if (!valid.IsValid()) {
      throw EProductError(
          Format("Pozycja %d (%s): %s", line.Position, ProductText(product), valid.Message));
    }
  }
  // This must follow the loop, because the comparison of ordered with realized quantity needs the
  // factor set there.
  const TStockOrderValidationResult valid = ValidateStockOrder(o);
  if (!valid.IsValid()) throw EProductError(valid.Message);
}

// The line's Id selects insert or update, and the id parameter is bound only for the update, since
// the insert has none. The unit and factor columns are filled together or are both null, null
// meaning the base unit. The id of an inserted line is not written back here; SaveOrder gets it by
// reloading.
void TStockOrderRepository::WriteOrderLine(int orderId, TStockOrderLine& line) {
  auto q = NewQuery(line.Id == 0 ? kInsertLine : kUpdateLine);
  SetParam(*q, "id_zamowienie", int32_t{orderId});
  SetParam(*q, "kolejnosc", int32_t{line.Position});
  SetParam(*q, "id_towar", int32_t{line.ProductId});
  SetCurrencyParam(*q, "ilosc", line.Quantity);
  SetCurrencyParam(*q, "cena", line.Price);
  const Currency factor = OrderLineFactor(line);
  if (!line.LineUnit.empty() && factor != Currency(1)) {
    SetTextParam(*q, "jednostka", line.LineUnit);
    SetCurrencyParam(*q, "przelicznik", factor);
  } else {
    SetParam(*q, "jednostka", TDbValue());
    SetParam(*q, "przelicznik", TDbValue());
  }
  if (line.Id != 0) SetParam(*q, "id", int32_t{line.Id});
  q->Execute();
}

void TStockOrderRepository::InsertOrder(TStockOrder& o, const std::string& user,
                                        TDateTime stamp) {
  // The year comes from the order's date and not from the clock, so an order dated 30 December and
  // saved in January is numbered in the old year. It must be set before the sequence is looked up.
  o.Year = DecodeDateTime(o.Date).Year;
  o.Sequence = NextOrderSequence(o.CompanyId, o.Kind, o.Year);
  auto q = NewQuery(InsertSql(kInsertHead, kInsertValues));
  SetParam(*q, "id_firma", int32_t{o.CompanyId});
  SetParam(*q, "rodzaj", int32_t{StockOrderKindToDb(o.Kind)});
  SetParam(*q, "rok", int32_t{o.Year});
  SetParam(*q, "numer_kolejny", int32_t{o.Sequence});
  SetDateParam(*q, "data", o.Date);
  SetDateParam(*q, "termin", o.DueDate);
  SetIdParam(*q, "id_kontrahent", o.Party.Id);
  SetTextParam(*q, "kontrahent_nazwa", o.Party.Name);
  SetTextParam(*q, "kontrahent_identyfikator", o.Party.TaxId);
  SetTextParam(*q, "numer_kontrahenta", o.PartyReference);
  SetTextParam(*q, "uwagi", o.Notes);
  SetTextParam(*q, "utworzyl", user);
  SetDateParam(*q, "data_utworzenia", stamp);
  SetTextParam(*q, "zmienil", user);
  SetDateParam(*q, "data_modyfikacji", stamp);
  // The header goes first because each line row needs its new id in id_zamowienie.
  o.Id = NewId(*q);
  for (TStockOrderLine& line : o.Lines) {
    line.Id = 0;
    WriteOrderLine(o.Id, line);
  }
}

void TStockOrderRepository::UpdateOrder(TStockOrder& o, const TStockOrder& stored,
                                        const std::string& user, TDateTime stamp) {
  auto q = NewQuery(kUpdate);
  SetDateParam(*q, "data", o.Date);
  SetDateParam(*q, "termin", o.DueDate);
  SetIdParam(*q, "id_kontrahent", o.Party.Id);
  SetTextParam(*q, "kontrahent_nazwa", o.Party.Name);
  SetTextParam(*q, "kontrahent_identyfikator", o.Party.TaxId);
  SetTextParam(*q, "numer_kontrahenta", o.PartyReference);
  SetTextParam(*q, "uwagi", o.Notes);
  SetTextParam(*q, "zmienil", user);
  SetDateParam(*q, "data_modyfikacji", stamp);
  SetParam(*q, "id", int32_t{o.Id});
  SetParam(*q, "wersja", int32_t{o.Version});
  q->Execute();
  // No matching row means the version moved after the order was read. Throwing before the lines
  // are touched lets the transaction drop the whole save.
  if (q->RowsAffected() == 0) {
    throw EProductConflictError(
        Format("Zamówienie %s zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz je "
               "ponownie.",
               StockOrderNumber(stored)));
  }
  // Removes the stored lines the order no longer holds. TakeRealized has already refused the save
  // if one of them had a realized quantity.
  for (const TStockOrderLine& old : stored.Lines) {
    if (IndexOfOrderLine(o.Lines, old.Id) < 0)
      ExecSql("DELETE FROM zamowienie_pozycja WHERE id = :id", {{"id", old.Id}});
  }
  for (TStockOrderLine& line : o.Lines) WriteOrderLine(o.Id, line);
}

// All work is done on a normalized copy, and the caller's order is replaced only after the
// transaction succeeds. A refused save thus leaves the caller's record as it was, ready to be
// corrected. The reload brings back line ids and the raised version, which the caller needs for
// its next save.
void TStockOrderRepository::SaveOrder(TStockOrder& order, const std::string& user) {
  TStockOrder o = NormalizeStockOrder(order);
  InTransaction([&] {
    TStockOrder stored;
    const bool update = o.Id != 0;
    if (update) stored = LoadOrder(o.Id);
    PrepareOrder(o, update ? &stored : nullptr);
    const TDateTime stamp = FProducts.Clock()();
    if (update)
      UpdateOrder(o, stored, user, stamp);
    else
      InsertOrder(o, user, stamp);
  });
  order = LoadOrder(o.Id);
}

// The caller passes no version, so the change applies to the state read here. Raising wersja makes
// a save from a window opened earlier fail as a conflict.
void TStockOrderRepository::SetCancelled(int companyId, int id, bool cancelled,
                                         const std::string& user) {
  InTransaction([&] {
    const TStockOrder order = LoadOrder(id);
    if (order.CompanyId != companyId) throw EProductError("Zamówienie należy do innej firmy.");
    // Asking for the state the order already has writes nothing, so the version and the modifying
    // user stay unchanged.
    if (order.Cancelled == cancelled) return;
    if (cancelled && StockOrderState(order) == 2) {
      throw EProductError(Format("Zamówienie %s jest zrealizowane - nie anuluje się go.",
                                 StockOrderNumber(order)));
    }
    auto q = NewQuery(
        "UPDATE zamowienie SET anulowane = :anulowane, zmienil = :zmienil, data_modyfikacji = "
        ":data_modyfikacji, wersja = wersja + 1 WHERE id = :id");
    SetParam(*q, "anulowane", int32_t{BoolToInt(cancelled)});
    SetTextParam(*q, "zmienil", user);
    SetDateParam(*q, "data_modyfikacji", FProducts.Clock()());
    SetParam(*q, "id", int32_t{id});
    q->Execute();
  });
}

void TStockOrderRepository::DeleteOrder(int companyId, int id) {
  InTransaction([&] {
    const TStockOrder order = LoadOrder(id);
    // The delete goes by id: an order of another company is not the
    // caller's to delete.
    if (order.CompanyId != companyId) throw EProductError("Zamówienie należy do innej firmy.");
    const std::string number = StockOrderNumber(order);
    if (HasOrderRealizations(order)) {
      throw EProductError(
          Format("Zamówienie %s ma realizacje - zamiast usuwać, anuluj je.", number));
    }
    // Warehouse documents may refer to the order even when HasOrderRealizations finds nothing, so
    // they are looked up separately.
    if (ScalarInt("SELECT COUNT(*) FROM magazyn_dokument WHERE id_zamowienie = :id",
                  {{"id", id}}) > 0) {
      throw EProductError(
          Format("Do zamówienia %s są wydania (WZ) - zamiast usuwać, anuluj je.", number));
    }
    // Lines go before the header, so no line row is left referring to an order that is gone.
    ExecSql("DELETE FROM zamowienie_pozycja WHERE id_zamowienie = :id", {{"id", id}});
    ExecSql("DELETE FROM zamowienie WHERE id = :id", {{"id", id}});
  });
}

}  // namespace trelvik
