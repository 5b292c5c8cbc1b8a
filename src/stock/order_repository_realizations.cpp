// Orders and the documents that fulfil them: the WZ that ships a customer
// order (with requested receipt lines, or from office quantities), the
// receipt realizations of a PZ, the realizations of a sales invoice, and
// supplier orders proposed from minimum stock.
//
// How much of an order line is realized is the sum of its rows in
// zamowienie_realizacja; each row names its source and document, so every
// writer replaces exactly its own rows:
//
//   source          zrodlo  written by
//   WZ (osrIssue)      1    the document's line saves (SyncIssueRealizations)
//   invoice            2    SyncInvoiceRealizations / RemoveInvoiceRealizations
//   PZ (osrReceipt)    3    SyncReceiptRealizations
//
// A realization never exceeds what its line still needs: quantities are
// spread with AllocateOrderQuantity over the remaining quantities read in
// the same transaction, after the document's own earlier rows are deleted,
// and what no line needs is not recorded.

#include "platform/db/transaction.h"
#include "platform/text.h"
#include "stock/money.h"
#include "stock/order_repository.h"

namespace trelvik {

namespace {

// Gives a pointer into `order.Lines`, valid only while that order lives and its lines stay
// unchanged, or null when the product is not there. When a product stands on several lines, the
// first one supplies the kind, caption and unit name used by the issue checks; quantities are
// judged per product in CheckRemaining.
const TStockOrderLine* FirstLineOf(const TStockOrder& order, int productId) {
  for (const TStockOrderLine& line : order.Lines)
    if (line.ProductId == productId) return &line;
  return nullptr;
}

std::string IssueDescription(const TStockOrder& order) {
  std::string text = "Realizacja zamówienia " + StockOrderNumber(order);
  if (!order.PartyReference.empty()) text += " (" + order.PartyReference + ")";
  // The cut comes last, after the party's reference is added, so a long reference loses its tail
  // while the order number at the front survives.
  return Utf16Left(text, 500);
}

// The line of the order for the item's product, which must be goods.
const TStockOrderLine& IssueLineOf(const TStockOrder& order, int productId) {
  // Callers use the returned reference inside the transaction body that holds the loaded order; it
  // points into that order and must not outlive it.
  const TStockOrderLine* line = FirstLineOf(order, productId);
  if (!line) {
    throw EProductError(Format("Towaru (id %d) nie ma w zamówieniu %s.", productId,
                               StockOrderNumber(order)));
  }
  // Refusing a service here, before SaveIssue runs, keeps it from reaching the warehouse document
  // as a line.
  if (line->ProductKind != TProductKind::pkGoods) {
    throw EProductError(
        Format("%s to usługa - wydaje się tylko towary (usługę rozlicza faktura).",
               OrderLineCaption(*line)));
  }
  return *line;
}

// Compares against what the product still needs on the order, so `line` serves only the wording of
// the message. Exactly the remainder is accepted: with 5 left, 5 passes and 6 is refused. A
// realized order has 0 left, so this check refuses any positive quantity on it.
void CheckRemaining(const TStockOrder& order, const TStockOrderLine& line, Currency wanted) {
  const Currency remaining = OrderProductRemaining(order.Lines, line.ProductId);
  if (remaining < wanted) {
    throw EProductError(Format("%s: do wydania w zamówieniu %s pozostało %s %s.",
                               OrderLineCaption(line), StockOrderNumber(order),
                               FormatQuantity(remaining), line.UnitName));
  }
}

// Keeps the order of first appearance, which is the order in which the callers of RealizeOrders
// get the numbers back.
void AddUnique(std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t == text) return;
  texts.push_back(text);
}

}  // namespace

// --- Issues ----------------------------------------------------------------------------

void TStockOrderRepository::CheckIssueOrder(const TStockOrder& order) {
  // Both issue methods call this on the order just loaded in their transaction, so the cancelled
  // flag cannot be out of date. A fully realized order passes here and is stopped later by
  // CheckRemaining.
  if (order.Kind == TStockOrderKind::sokSupplier)
    throw EProductError("Wydanie (WZ) realizuje zamówienie od klienta.");
  if (order.Cancelled)
    throw EProductError(Format("Zamówienie %s jest anulowane.", StockOrderNumber(order)));
}

// Expects to run inside the transaction of CreateIssue or CreateIssueWithBatches, after their
// checks; a refusal from any line save then undoes the header and the lines already written.
TStockDocument TStockOrderRepository::SaveIssue(const TStockOrder& order, int warehouseId,
                                                const std::vector<TStockIssueItem>& items,
                                                TDateTime date, const std::string& user) {
  TStockDocument document = NewStockDocument(order.CompanyId, TStockDocumentKind::sdkSale, date);
  document.Party = order.Party;
  // This link is what lets the line saves record the realizations of the order; RealizeOrders is
  // not called for a WZ.
  document.OrderId = order.Id;
  document.WarehouseId = warehouseId;
  document.Description = IssueDescription(order);
  // The header must be saved before the lines, because each SaveLine below needs `document.Id`.
  FProducts.SaveDocument(document, user);
  for (const TStockIssueItem& item : items) {
    TStockLine line =
        MakeStockLine(item.ProductId, item.Quantity, Currency(), TStockLineRole::slrItem);
    line.LineUnit = item.UnitName;
    FProducts.SaveLine(document.CompanyId, document.Id, line, user);
    if (item.BatchLineId != 0)
      FProducts.SetLineBatch(order.CompanyId, line.Id, std::string(), TDateTime(), item.BatchLineId, user);
  }
  // `document` holds only the header as it was built here, so the result is read again to carry
  // the saved lines and whatever the saves changed.
  TStockDocument saved;
  if (!FProducts.FindDocument(document.Id, saved))
    throw EProductError("Nie znaleziono zapisanego wydania.");
  return saved;
}

TStockDocument TStockOrderRepository::CreateIssueWithBatches(
    int orderId, int warehouseId, const std::vector<TStockIssueItem>& items, TDateTime date,
    const std::string& user) {
  TStockDocument result;
  InTransaction([&] {
    // Loading inside the transaction means the remaining quantities checked below are the ones the
    // WZ is written against.
    const TStockOrder order = LoadOrder(orderId);
    CheckIssueOrder(order);
    std::vector<TStockIssueItem> chosen;
    // Zero and negative quantities are dropped first, so they neither lower a product's sum in the
    // check nor become lines.
    for (const TStockIssueItem& item : items)
      if (item.Quantity > Currency()) chosen.push_back(item);
    if (chosen.empty()) throw EProductError("Brak pozycji do wydania (ilość większa od zera).");
    std::vector<int> checked;
    // Each product is checked once, with the sum of its items, because several items may split it
    // between receipt lines. With 6 left to issue, two items of 4 would each pass alone, but their
    // sum of 8 is refused.
    for (const TStockIssueItem& item : chosen) {
      const TStockOrderLine& line = IssueLineOf(order, item.ProductId);
      bool seen = false;
      for (int id : checked) seen = seen || id == item.ProductId;
      if (seen) continue;
      checked.push_back(item.ProductId);
      CheckRemaining(order, line, IssueItemQuantity(chosen, item.ProductId));
    }
    // Passes the items unmerged, so two items of one product from different receipt lines stay two
    // WZ lines, each with its own batch.
    result = SaveIssue(order, warehouseId, chosen, date, user);
  });
  return result;
}

TStockDocument TStockOrderRepository::CreateIssue(int orderId,
                                                  const std::vector<TStockSourceItem>& items,
                                                  TDateTime date, const std::string& user) {
  TStockDocument result;
  InTransaction([&] {
    const TStockOrder order = LoadOrder(orderId);
    CheckIssueOrder(order);
    // The order's remaining quantities are in base units, so the typed quantities are converted
    // before they are compared or issued.
    const std::vector<TStockSourceItem> base = FProducts.BaseItems(items);
    std::vector<TStockIssueItem> chosen;
    for (const TStockSourceItem& item : base) {
      if (item.Quantity <= Currency()) continue;
      const TStockOrderLine& line = IssueLineOf(order, item.ProductId);
      CheckRemaining(order, line, item.Quantity);
      std::string unit;
      // The converted item supplies the quantity, while the unit name for the WZ line comes from
      // the first typed item of the same product with a positive quantity.
      for (const TStockSourceItem& typed : items) {
        if (typed.ProductId == item.ProductId && typed.Quantity > Currency()) {
          unit = typed.UnitName;
          break;
        }
      }
      chosen.push_back(TStockIssueItem::Make(item.ProductId, item.Quantity, 0, unit));
    }
    if (chosen.empty())
      throw EProductError("Zaznacz pozycje zamówienia do wydania (ilość większa od zera).");
    // Warehouse 0 stands for the main warehouse.
    result = SaveIssue(order, 0, chosen, date, user);
  });
  return result;
}

// --- Realizations ------------------------------------------------------------------------

std::vector<std::string> TStockOrderRepository::RealizeOrders(
    const std::vector<TStockOrder>& orders, const std::vector<TStockSourceItem>& items,
    TStockOrderSource source, int documentId, const std::string& documentNumber,
    TDateTime date) {
  // Joins the lines of all orders into one list, in the orders' sequence. That sequence decides
  // who is served first, so callers must pass the orders in the priority they want. The lines are
  // copies whose Realized is not updated by the inserts below.
  std::vector<TStockOrderLine> lines;
  for (const TStockOrder& o : orders) lines.insert(lines.end(), o.Lines.begin(), o.Lines.end());
  const std::vector<TStockSourceItem> base = FProducts.BaseItems(items);
  // Distinct products in order of first appearance. Each must be allocated once with its whole
  // total, since the copied lines do not learn of earlier shares: for a line needing 5, items of 3
  // and 4 allocated separately would record 7, while one allocation of 7 records 5.
  std::vector<int> products;
  for (const TStockSourceItem& item : base) {
    if (item.ProductId == 0 || item.Quantity <= Currency()) continue;
    bool seen = false;
    for (int id : products) seen = seen || id == item.ProductId;
    if (!seen) products.push_back(item.ProductId);
  }

  auto insert = NewQuery(
      "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, "
      "numer_dokumentu, data, ilosc) VALUES (:id_zamowienie_pozycja, :zrodlo, :id_dokument, "
      ":numer_dokumentu, :data, :ilosc)");
  std::vector<std::string> reached;
  for (int productId : products) {
    Currency total;
    for (const TStockSourceItem& item : base)
      if (item.ProductId == productId && item.Quantity > Currency()) total += item.Quantity;
    // Shares follow the joined lines: with 5 needed on the first line and 10 on the second, a
    // total of 8 gives rows of 5 and 3. Quantity beyond all needs yields no share and therefore no
    // row.
    for (const TStockOrderAllocationItem& share : AllocateOrderQuantity(lines, productId, total)) {
      SetParam(*insert, "id_zamowienie_pozycja", int32_t{share.LineId});
      SetParam(*insert, "zrodlo", int32_t{StockOrderSourceToDb(source)});
      SetParam(*insert, "id_dokument", int32_t{documentId});
      SetTextParam(*insert, "numer_dokumentu", documentNumber);
      SetDateParam(*insert, "data", trelvik::DateOf(date));
      SetCurrencyParam(*insert, "ilosc", share.Quantity);
      insert->Execute();
      // A share knows only its line, so the owning order is found by looking for that line id in
      // each order.
      for (const TStockOrder& o : orders)
        if (IndexOfOrderLine(o.Lines, share.LineId) >= 0) AddUnique(reached, StockOrderNumber(o));
    }
  }
  return reached;
}

std::vector<std::string> TStockOrderRepository::SyncReceiptRealizations(
    int companyId, int documentId, const TStockParty& supplier) {
  std::vector<std::string> result;
  InTransaction([&] {
    TStockDocument document;
    // Leaves only the lambda; the transaction ends with nothing changed and the answer stays
    // empty.
    if (!FProducts.FindDocument(documentId, document) || document.CompanyId != companyId ||
        document.Kind != TStockDocumentKind::sdkPurchase)
      return;
    // The party is written even when the supplier has no open orders. Matching below uses the
    // `supplier` argument, not the trimmed and shortened texts stored here.
    auto q = NewQuery(
        "UPDATE magazyn_dokument SET id_kontrahent = :id_kontrahent, kontrahent_nazwa = "
        ":kontrahent_nazwa, kontrahent_identyfikator = :kontrahent_identyfikator WHERE id = :id");
    SetIdParam(*q, "id_kontrahent", supplier.Id);
    SetTextParam(*q, "kontrahent_nazwa", Utf16Left(Trim(supplier.Name), 512));
    SetTextParam(*q, "kontrahent_identyfikator", Utf16Left(Trim(supplier.TaxId), 50));
    SetParam(*q, "id", int32_t{documentId});
    q->Execute();
    // Must run before OpenSupplierOrders. If this PZ had delivered all 10 pieces of an order, that
    // order would count as realized and be left out; with the rows gone it is open again with 10
    // remaining.
    ExecSql("DELETE FROM zamowienie_realizacja WHERE zrodlo = 3 AND id_dokument = :id",
            {{"id", documentId}});
    const std::vector<TStockOrder> orders = OpenSupplierOrders(companyId, supplier);
    // Ending here still keeps the new supplier and the removal of the old realizations.
    if (orders.empty()) return;
    std::vector<TStockSourceItem> items;
    // Gathers the document's lines into one item per product, holding the quantity over all its
    // lines. The price is left at zero because a realization row stores none.
    for (int productId : StockLineProductIds(document.Lines)) {
      items.push_back(MakeStockSourceItem(
          productId, StockLinesQuantity(document.Lines, productId), Currency(), ""));
    }
    result = RealizeOrders(orders, items, TStockOrderSource::osrReceipt, documentId,
                           StockDocumentNumber(document), document.Date);
  });
  return result;
}

std::vector<std::string> TStockOrderRepository::SyncInvoiceRealizations(
    int companyId, int invoiceId, const std::string& invoiceNumber, TDateTime date,
    const std::vector<std::string>& orderNumbers, const std::vector<TStockSourceItem>& items) {
  std::vector<std::string> result;
  if (invoiceId == 0) return result;
  InTransaction([&] {
    // Runs before the orders are read, so their Realized no longer includes this invoice. On a
    // line of 10 where the invoice earlier realized 6 and now has 8, the full 8 fits; with the old
    // row still counted, only 4 would.
    ExecSql("DELETE FROM zamowienie_realizacja WHERE zrodlo = 2 AND id_dokument = :id",
            {{"id", invoiceId}});
    std::vector<TStockOrder> orders;
    for (const std::string& number : orderNumbers) {
      TStockOrder order;
      if (!FindByNumber(companyId, number, order)) continue;
      if (order.Kind != TStockOrderKind::sokCustomer || order.Cancelled) continue;
      // An order named twice must enter once. Otherwise its lines would be joined twice in
      // RealizeOrders, and a line needing 5 could receive 5 two times from a quantity of 10.
      if (IndexOfStockOrder(orders, order.Id) >= 0) continue;
      orders.push_back(std::move(order));
    }
    // The old rows are already deleted, so an invoice that no longer names a usable order ends
    // with no realizations.
    if (orders.empty()) return;
    result = RealizeOrders(orders, items, TStockOrderSource::osrInvoice, invoiceId,
                           invoiceNumber, date);
  });
  return result;
}

void TStockOrderRepository::RemoveInvoiceRealizations(int companyId, int invoiceId) {
  if (invoiceId == 0) return;
  // A realization row carries no company, so the company is checked through its order line and
  // order. One statement does the whole job, hence no transaction of its own.
  ExecSql(
      "DELETE FROM zamowienie_realizacja WHERE zrodlo = 2 AND id_dokument = :id AND "
      "id_zamowienie_pozycja IN (SELECT p.id FROM zamowienie_pozycja p INNER JOIN zamowienie o "
      "ON o.id = p.id_zamowienie WHERE o.id_firma = :id_firma)",
      {{"id", invoiceId}, {"id_firma", companyId}});
}

// --- Proposals -------------------------------------------------------------------------

std::vector<TStockOrder> TStockOrderRepository::ProposeSupplierOrders(int companyId,
                                                                      TDateTime date) {
  std::vector<TStockOrder> proposals;
  {
    // Keeps the quantities, the products with their stock and each LastSupplier answer on one
    // state of the database; the numbering after the block needs no database.
    TReadTransaction read(Connection());
    const std::vector<TStockOrderQuantity> quantities = Quantities(companyId, 0);
    const std::vector<TProduct> products = FProducts.GetProducts(
        companyId, MakeProductFilter(TProductKinds{TProductKind::pkGoods}, false));
    for (const TProduct& product : products) {
      // A minimum of zero or less means no level to restore, so such a product is passed over even
      // when its projected stock is negative.
      if (!product.Active || product.MinStock <= Currency()) continue;
      Currency projected = product.Stock;
      for (const TStockOrderQuantity& q : quantities) {
        if (q.ProductId != product.Id) continue;
        projected += q.Ordered;
        projected -= q.Reserved;
      }
      // With a minimum of 10, stock 4, ordered 3 and reserved 2, the projection is 5 and the need
      // is 5. A projection equal to the minimum proposes nothing.
      const Currency need = product.MinStock - projected;
      if (need <= Currency()) continue;

      const TStockParty supplier = LastSupplier(companyId, product.Id);
      // An index rather than a pointer, because push_back below may move the proposals in memory.
      int index = -1;
      for (size_t i = 0; i < proposals.size(); ++i) {
        const TStockParty& party = proposals[i].Party;
        // A supplier without a name is matched to the proposal without a name, since SameParty
        // treats an empty left name as matching none; without this branch such products could each
        // open their own proposal.
        const bool match =
            supplier.Name.empty() ? party.Name.empty() : SameParty(party, supplier);
        if (match) index = static_cast<int>(i);
      }
      if (index < 0) {
        TStockOrder proposal = NewStockOrder(companyId, TStockOrderKind::sokSupplier, date);
        proposal.Party = supplier;
        proposal.Notes = "Uzupełnienie stanu minimalnego.";
        proposals.push_back(std::move(proposal));
        index = static_cast<int>(proposals.size()) - 1;
      }
      // The need is in base units, hence the factor of 1. The price is the product's current
      // purchase price.
      TStockOrderLine line =
          MakeStockOrderLine(product.Id, need, product.PurchasePrice, "", Currency(1));
      // The proposal has not been through SaveOrder, which fills these texts, so they are copied
      // from the product here.
      line.Code = product.Code;
      line.Name = product.Name;
      line.UnitName = product.UnitName;
      line.ProductKind = product.Kind;
      proposals[static_cast<size_t>(index)].Lines.push_back(std::move(line));
    }
  }
  // Numbering waits until every product is placed, because lines of different proposals are added
  // in turn.
  for (TStockOrder& proposal : proposals) NumberOrderLines(proposal.Lines);
  return proposals;
}

}  // namespace trelvik
