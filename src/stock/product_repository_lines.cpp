// Lines of stock documents and the deletion of documents: SaveLine,
// DeleteLine, DeleteDocument, the shared line writers (InsertLines,
// SetLineUnitParams, RenumberLines) and the issue realizations of the
// customer order a WZ ships (SyncIssueRealizations).
//
// Line conventions every writer here keeps:
//   - ilosc is signed and in the product's base unit; jednostka and
//     przelicznik only record the unit the line was entered in, and are NULL
//     for the base unit or a unit of factor 1;
//   - positions run 1, 2, 3 ... over the lines other than outgoing transfer
//     halves;
//   - a transfer (MM) line is two rows at one position: the incoming half
//     (rola 1, +quantity, the target warehouse) that users edit, and the
//     outgoing half (rola 3, -quantity, the source warehouse) that follows it.
//
// Each change is checked against book stock as signed lines (old rows
// negated, new rows as stored) and ends, in the same transaction, with the
// purchase price of changed receipts, the FIFO rebuild of the products
// touched and, for a document of an order, its issue realizations.

#include <utility>

#include "platform/text.h"
#include "stock/money.h"
#include "stock/order_model.h"
#include "stock/product_repository.h"
#include "stock/stock_shortage.h"

namespace trelvik {

namespace {

const char kLineNotFound[] = "Nie znaleziono pozycji dokumentu - mogła zostać usunięta.";

const char kInsertLineHead[] =
    "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, rola, "
    "id_magazyn, jednostka, przelicznik)";
// InsertSql puts " OUTPUT INSERTED.id" between the two on SQL Server.
const char kInsertLineValues[] =
    " VALUES (:id_magazyn_dokument, :kolejnosc, :id_towar, :ilosc, :cena, :rola, :id_magazyn, "
    ":jednostka, :przelicznik)";
const char kUpdateLine[] =
    "UPDATE magazyn_pozycja SET id_towar = :id_towar, ilosc = :ilosc, cena = :cena, "
    "id_magazyn = :id_magazyn, jednostka = :jednostka, przelicznik = :przelicznik WHERE id = :id";

bool IsTransfer(const TStockDocument& document) {
  return document.Kind == TStockDocumentKind::sdkTransfer;
}

bool IsOutgoingHalf(const TStockLine& line) { return line.Role == TStockLineRole::slrTransferOut; }

bool IsPurchaseKind(TStockDocumentKind kind) {
  return kind == TStockDocumentKind::sdkReceipt || kind == TStockDocumentKind::sdkPurchase;
}

TStockLine Negated(TStockLine line) {
  line.Quantity = -line.Quantity;
  return line;
}

// The outgoing transfer halves at a position.
std::vector<TStockLine> OutgoingHalvesAt(const TStockDocument& document, int position) {
  std::vector<TStockLine> halves;
  for (const TStockLine& l : document.Lines)
    if (IsOutgoingHalf(l) && l.Position == position) halves.push_back(l);
  return halves;
}

// The unit a line was typed in, as the product stores its name, and its
// factor; the empty unit and 1 for the base unit or a unit of factor 1.
// Raises EProductError for a unit the product lacks.
std::pair<std::string, Currency> LineUnitOf(const TProduct& product, const std::string& typed) {
  const std::string unit = Trim(typed);
  if (unit.empty()) return {std::string(), Currency(1)};
  const Currency factor = ProductUnitFactor(product, unit);
  if (factor.IsZero())
    throw EProductError(Format("Towar %s nie ma jednostki „%s”.", ProductText(product), unit));
  if (factor == Currency(1)) return {std::string(), Currency(1)};
  return {ProductUnitName(product, unit), factor};
}

// A line as the user typed it (a positive base quantity) as it is stored on
// the document: signed by the kind, an issue or transfer without a price at
// the purchase price, the product's texts, the unit (LineUnitOf), an item of
// the document's warehouse (the target warehouse of a transfer).
TStockLine StoredForm(const TStockLine& typed, const TStockDocument& document,
                      const TProduct& product, const std::pair<std::string, Currency>& unit) {
  TStockLine line = typed;
  const int sign = StockDocumentKindSign(document.Kind);
  const bool transfer = IsTransfer(document);
  if (sign < 0) line.Quantity = -typed.Quantity;
  if ((sign < 0 || transfer) && line.Price.IsZero()) line.Price = product.PurchasePrice;
  line.Code = product.Code;
  line.Name = product.Name;
  line.UnitName = product.UnitName;
  line.LineUnit = unit.first;
  line.Factor = unit.second;
  line.Role = TStockLineRole::slrItem;
  line.SetId = 0;
  line.WarehouseId = transfer ? document.TargetWarehouseId : document.WarehouseId;
  return line;
}

// Refusals of line changes on documents another process owns.
void RefuseOwnedDocument(const TStockDocument& document) {
  if (IsGeneratedStockDocument(document)) throw EProductError(GeneratedStockDocumentText(document));
  if (IsInvoicedIssue(document)) throw EProductError(InvoicedIssueText(document));
  if (IsInvoicePurchase(document)) throw EProductError(InvoicePurchaseText(document));
}

}  // namespace

// --- Shared line writers ---------------------------------------------------------

const TStockLine& TProductRepository::RequireLine(const TStockDocument& document, int lineId) {
  const int index = IndexOfStockLine(document.Lines, lineId);
  if (index < 0) throw EProductError(kLineNotFound);
  return document.Lines[static_cast<size_t>(index)];
}

int TProductRepository::LineDocumentId(int lineId) {
  const int documentId =
      ScalarInt("SELECT id_magazyn_dokument FROM magazyn_pozycja WHERE id = :id", {{"id", lineId}});
  if (documentId == 0) throw EProductError(kLineNotFound);
  return documentId;
}

void TProductRepository::SetLineUnitParams(TUniQuery& query, const TStockLine& line) {
  const Currency factor = StockLineFactor(line);
  if (!line.LineUnit.empty() && factor != Currency(1)) {
    SetTextParam(query, "jednostka", line.LineUnit);
    SetCurrencyParam(query, "przelicznik", factor);
  } else {
    SetParam(query, "jednostka", TDbValue());
    SetParam(query, "przelicznik", TDbValue());
  }
}

void TProductRepository::InsertLines(int documentId, const std::vector<TStockLine>& lines) {
  auto q = NewQuery(
      "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, "
      "rola, id_towar_zestaw, id_magazyn, jednostka, przelicznik) VALUES "
      "(:id_magazyn_dokument, :kolejnosc, :id_towar, :ilosc, :cena, :rola, :id_towar_zestaw, "
      ":id_magazyn, :jednostka, :przelicznik)");
  for (size_t i = 0; i < lines.size(); ++i) {
    const TStockLine& l = lines[i];
    SetParam(*q, "id_magazyn_dokument", int32_t{documentId});
    SetParam(*q, "kolejnosc", static_cast<int32_t>(i + 1));
    SetParam(*q, "id_towar", int32_t{l.ProductId});
    SetCurrencyParam(*q, "ilosc", l.Quantity);
    SetCurrencyParam(*q, "cena", l.Price);
    SetParam(*q, "rola", int32_t{StockLineRoleToDb(l.Role)});
    SetIdParam(*q, "id_towar_zestaw", l.SetId);
    SetIdParam(*q, "id_magazyn", l.WarehouseId);
    SetLineUnitParams(*q, l);
    q->Execute();
  }
}

void TProductRepository::RenumberLines(int documentId) {
  const TStockDocument document = RequireDocument(documentId);
  const bool transfer = IsTransfer(document);
  auto moveLine = NewQuery("UPDATE magazyn_pozycja SET kolejnosc = :kolejnosc WHERE id = :id");
  auto moveHalf = NewQuery(
      "UPDATE magazyn_pozycja SET kolejnosc = :kolejnosc WHERE id_magazyn_dokument = "
      ":dokument AND kolejnosc = :stara AND rola = 3");
  int counter = 0;
  for (const TStockLine& l : document.Lines) {
    if (IsOutgoingHalf(l)) continue;
    if (l.Position == ++counter) continue;
    SetParam(*moveLine, "kolejnosc", int32_t{counter});
    SetParam(*moveLine, "id", int32_t{l.Id});
    moveLine->Execute();
    if (!transfer) continue;
    SetParam(*moveHalf, "kolejnosc", int32_t{counter});
    SetParam(*moveHalf, "dokument", int32_t{documentId});
    SetParam(*moveHalf, "stara", int32_t{l.Position});
    moveHalf->Execute();
  }
}

void TProductRepository::SyncIssueRealizations(int documentId) {
  const TStockDocument document = RequireDocument(documentId);
  ExecSql("DELETE FROM zamowienie_realizacja WHERE zrodlo = 1 AND id_dokument = :id",
          {{"id", documentId}});
  if (document.OrderId == 0) return;

  std::vector<TStockOrderLine> orderLines;
  {
    auto q = NewQuery(
        "SELECT p.id, p.id_towar, p.ilosc, p.jednostka, p.przelicznik, (SELECT "
        "(COALESCE(SUM(r.ilosc), 0) + 0.0) FROM zamowienie_realizacja r WHERE "
        "r.id_zamowienie_pozycja = p.id) AS zrealizowano FROM zamowienie_pozycja p WHERE "
        "p.id_zamowienie = :id ORDER BY p.kolejnosc, p.id");
    SetParam(*q, "id", int32_t{document.OrderId});
    for (q->Open(); !q->Eof(); q->Next()) {
      TStockRowReader row(*q);
      const int id = row.Int("id");
      const int productId = row.Int("id_towar");
      const Currency quantity = row.Money("ilosc");
      const std::string unit = row.Text("jednostka");
      const Currency factor = row.Money("przelicznik");
      TStockOrderLine line = MakeStockOrderLine(productId, quantity, Currency(), unit, factor);
      line.Id = id;
      line.Realized = row.Money("zrealizowano");
      orderLines.push_back(std::move(line));
    }
  }

  auto insert = NewQuery(
      "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, "
      "numer_dokumentu, data, ilosc) VALUES (:id_zamowienie_pozycja, 1, :id_dokument, "
      ":numer_dokumentu, :data, :ilosc)");
  const std::string number = StockDocumentNumber(document);
  for (int productId : StockLineProductIds(document.Lines)) {
    const Currency issued = -StockLinesQuantity(document.Lines, productId);
    for (const TStockOrderAllocationItem& share :
         AllocateOrderQuantity(orderLines, productId, issued)) {
      SetParam(*insert, "id_zamowienie_pozycja", int32_t{share.LineId});
      SetParam(*insert, "id_dokument", int32_t{documentId});
      SetTextParam(*insert, "numer_dokumentu", number);
      SetDateParam(*insert, "data", document.Date);
      SetCurrencyParam(*insert, "ilosc", share.Quantity);
      insert->Execute();
    }
  }
}

void TProductRepository::WriteLine(int documentId, int position, TStockLine& line) {
  auto q = NewQuery(line.Id == 0 ? InsertSql(kInsertLineHead, kInsertLineValues) : kUpdateLine);
  SetParam(*q, "id_magazyn_dokument", int32_t{documentId});
  SetParam(*q, "kolejnosc", int32_t{position});
  SetParam(*q, "id_towar", int32_t{line.ProductId});
  SetCurrencyParam(*q, "ilosc", line.Quantity);
  SetCurrencyParam(*q, "cena", line.Price);
  SetParam(*q, "rola", int32_t{StockLineRoleToDb(line.Role)});
  SetIdParam(*q, "id_magazyn", line.WarehouseId);
  SetLineUnitParams(*q, line);
  if (line.Id == 0) {
    line.Id = NewId(*q);
  } else {
    SetParam(*q, "id", int32_t{line.Id});
    q->Execute();
  }
}

// --- SaveLine ------------------------------------------------------------------------

void TProductRepository::SaveLine(int companyId, int documentId, TStockLine& line,
                                  const std::string& user) {
  int savedId = 0;
  InTransaction([&] {
    const TStockDocument document = RequireCompanyDocument(companyId, documentId);
    RefuseOwnedDocument(document);

    // The product's row and units are all a line takes of it: its stock and
    // FIFO value (a sum over its batch rows, one per receipt in stock) are
    // not read.
    TProduct product;
    if (line.ProductId != 0) {
      if (!FindProductRow(line.ProductId, product))
        throw EProductError("Nie znaleziono towaru - mógł zostać usunięty z kartoteki.");
      product.Units = GetUnits(line.ProductId);
    }
    const TStockValidationResult valid =
        ValidateStockLine(document, product, line.Quantity, line.Price);
    if (!valid.IsValid()) throw EProductError(valid.Message);
    const std::pair<std::string, Currency> unit = LineUnitOf(product, line.LineUnit);

    const bool transfer = IsTransfer(document);
    const TStockLine* old = nullptr;
    if (line.Id != 0) {
      old = &RequireLine(document, line.Id);
      if (IsOutgoingHalf(*old)) {
        throw EProductError(
            "Pozycję przesunięcia zmienia się w wierszu przychodu do magazynu docelowego.");
      }
    }

    std::vector<TStockLine> change;
    int mirrorId = 0;
    if (old) {
      change.push_back(Negated(*old));
      if (transfer) {
        for (const TStockLine& half : OutgoingHalvesAt(document, old->Position)) {
          change.push_back(Negated(half));
          if (mirrorId == 0) mirrorId = half.Id;
        }
      }
    }

    TStockLine stored = StoredForm(line, document, product, unit);
    change.push_back(stored);

    TStockLine mirror;
    if (transfer) {
      mirror = stored;
      mirror.Id = mirrorId;
      mirror.Quantity = -stored.Quantity;
      mirror.Role = TStockLineRole::slrTransferOut;
      mirror.WarehouseId = document.WarehouseId;
      change.push_back(mirror);
    }
    RaiseShortages(Shortages(change, 0));

    const int oldProduct = old ? old->ProductId : 0;
    const int position =
        old ? old->Position : StockLineCount(VisibleStockLines(document.Lines)) + 1;

    WriteLine(documentId, position, stored);
    if (transfer) WriteLine(documentId, position, mirror);
    TouchDocument(documentId, user);
    if (IsPurchaseKind(document.Kind)) {
      RefreshPurchasePrice(stored.ProductId);
      if (oldProduct != 0 && oldProduct != stored.ProductId) RefreshPurchasePrice(oldProduct);
    }
    RebuildFifo({stored.ProductId, oldProduct});
    if (document.OrderId != 0) SyncIssueRealizations(documentId);
    savedId = stored.Id;
  });
  // The stored line alone; the whole document is read only to refuse as
  // before when the line is gone.
  TStockLine stored;
  if (!ReadDocumentLine(documentId, savedId, stored))
    stored = RequireLine(RequireDocument(documentId), savedId);
  line = std::move(stored);
}

// --- Deletion --------------------------------------------------------------------------

void TProductRepository::DeleteLine(int companyId, int id, const std::string& user) {
  InTransaction([&] {
    const int documentId = LineDocumentId(id);
    const TStockDocument document = RequireCompanyDocument(companyId, documentId);
    if (IsGeneratedStockDocument(document))
      throw EProductError(GeneratedStockDocumentText(document));
    if (!StockDocumentKindHasManualLines(document.Kind)) {
      throw EProductError(
          Format("Pozycji dokumentu „%s” nie usuwa się pojedynczo - usuń cały dokument.",
                 StockDocumentKindName(document.Kind)));
    }
    if (IsInvoicedIssue(document)) throw EProductError(InvoicedIssueText(document));
    if (IsInvoicePurchase(document)) throw EProductError(InvoicePurchaseText(document));
    const TStockLine line = RequireLine(document, id);
    if (IsOutgoingHalf(line)) {
      throw EProductError(
          "Pozycję przesunięcia usuwa się w wierszu przychodu do magazynu docelowego.");
    }

    std::vector<TStockLine> rows{line};
    if (IsTransfer(document))
      for (const TStockLine& half : OutgoingHalvesAt(document, line.Position)) rows.push_back(half);
    std::vector<TStockLine> change;
    for (const TStockLine& row : rows) change.push_back(Negated(row));
    RaiseShortages(Shortages(change, 0));

    for (const TStockLine& row : rows)
      ExecSql("DELETE FROM magazyn_pozycja WHERE id = :id", {{"id", row.Id}});
    RenumberLines(documentId);
    TouchDocument(documentId, user);
    if (IsPurchaseKind(document.Kind)) RefreshPurchasePrice(line.ProductId);
    RebuildFifo({line.ProductId});
    if (document.OrderId != 0) SyncIssueRealizations(documentId);
  });
}

void TProductRepository::DeleteDocument(int companyId, int id) {
  InTransaction([&] {
    const TStockDocument document = RequireCompanyDocument(companyId, id);
    if (document.Source == TStockSource::ssStockCount ||
        document.Source == TStockSource::ssInventory)
      throw EProductError(GeneratedStockDocumentText(document));
    if (IsGeneratedStockDocument(document)) {
      throw EProductError(
          Format("Dokument %s powstał z faktury %s - usuwa się go razem z fakturą (albo jej "
                 "pozycjami z kartoteki).",
                 StockDocumentNumber(document), document.SourceNumber));
    }
    if (IsInvoicedIssue(document)) throw EProductError(InvoicedIssueText(document));

    std::vector<TStockLine> change;
    for (const TStockLine& l : document.Lines) change.push_back(Negated(l));
    RaiseShortages(Shortages(change, 0));

    ExecSql("DELETE FROM zamowienie_realizacja WHERE zrodlo IN (1, 3) AND id_dokument = :id",
            {{"id", id}});
    ExecSql("DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = :id", {{"id", id}});
    ExecSql("DELETE FROM magazyn_dokument WHERE id = :id", {{"id", id}});
    const std::vector<int> products = StockLineProductIds(document.Lines);
    for (int productId : products) RefreshPurchasePrice(productId);
    RebuildFifo(products);
  });
}

}  // namespace trelvik
