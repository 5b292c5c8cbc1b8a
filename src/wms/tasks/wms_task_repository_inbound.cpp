// Creating inbound work: a receipt task from a supplier order, a purchase
// invoice or a party alone, and a put-away task for the goods of a stock
// document that moves do not yet cover, each line with a proposed
// destination. Both check everything before InsertTask writes the task.

#include "platform/text.h"
#include "stock/money.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

// A line of a supplier order still to be received: in the order's unit,
// planned in base units, priced per base unit.
TWmsTaskLine ReceiptLineOf(const TStockOrderLine& orderLine) {
  TWmsTaskLine line;
  line.ProductId = orderLine.ProductId;
  line.UnitName = orderLine.LineUnit;
  // The number of base units in one unit of the order, also used to bring the price down to a base
  // unit.
  line.Factor = OrderLineFactor(orderLine);
  // Plans what is still open, not what was ordered: 10 ordered with 4 already realized plans 6.
  line.Planned = OrderLineRemaining(orderLine);
  // The order prices its own unit: 120 for a carton of 12 becomes 10 per piece.
  line.Price = DivCurrency(orderLine.Price, line.Factor);
  line.SourceLineId = orderLine.Id;
  return line;
}

// Sets no unit, factor or source location, so these keep the defaults of a new line and the
// quantity counts in base units.
TWmsTaskLine PutAwayLine(int productId, Currency planned, const std::string& batch,
                         TDateTime expiry, int toLocationId) {
  TWmsTaskLine line;
  line.ProductId = productId;
  line.Planned = planned;
  line.Batch = batch;
  line.Expiry = expiry;
  line.ToLocationId = toLocationId;
  return line;
}

}  // namespace

// Builds the task in memory only; the caller adds the lines and calls InsertTask. FinishReceipt
// uses it too, for its follow-up put-away task.
TWmsTask TWmsTaskRepository::NewSourcedTask(int companyId, int warehouseId, TWmsTaskKind kind,
                                            TWmsTaskSource source, int sourceId,
                                            const std::string& sourceNumber) {
  TWmsTask task = NewWmsTask(companyId, warehouseId, kind, Now());
  task.Source = source;
  task.SourceId = sourceId;
  task.SourceNumber = sourceNumber;
  return task;
}

// Picks one source: an order id wins over a purchase, and with neither the party alone is taken. A
// request with both an order and an invoice is therefore planned from the order.
TWmsTask TWmsTaskRepository::CreateReceipt(int companyId, const TWmsReceiptRequest& request,
                                           const std::string& user) {
  RequireWmsEnabled(companyId, request.WarehouseId);
  // A date value of 0 means that none was given, so the current time is used.
  const TDateTime date = request.Date.Value() == 0 ? Now() : request.Date;
  TWmsTask task = NewWmsTask(companyId, request.WarehouseId, TWmsTaskKind::wtkReceipt, date);
  task.Priority = NormalizeWmsTaskPriority(request.Priority);
  task.DueDate = request.DueDate;
  task.Description = request.Description;
  task.DeliveryNumber = request.DeliveryNumber;

  if (request.OrderId != 0) {
    TStockOrder order;
    // An order of another company gets the same message as a missing one, so its existence is not
    // revealed.
    if (!FOrders->FindOrder(request.OrderId, order) || order.CompanyId != companyId)
      throw EWmsError("Nie znaleziono zamówienia do dostawcy - mogło zostać usunięte.");
    if (order.Kind != TStockOrderKind::sokSupplier)
      throw EWmsError("Przyjęcie realizuje zamówienie do dostawcy (ZD).");
    if (!IsStockOrderOpen(order))
      throw EWmsError(
          Format("Zamówienie %s nie ma pozycji do przyjęcia.", StockOrderNumber(order)));
    // Number and party are copied into the task, so finishing can use them without reading the
    // order again.
    task.Source = TWmsTaskSource::wtoSupplierOrder;
    task.SourceId = order.Id;
    task.SourceNumber = StockOrderNumber(order);
    task.Party = order.Party;
    for (const TStockOrderLine& orderLine : order.Lines) {
      // Only goods can be received; service lines and lines already realized in full are left out.
      if (orderLine.ProductKind == TProductKind::pkGoods &&
          OrderLineRemaining(orderLine) > Currency())
        AddWmsTaskLine(task.Lines, ReceiptLineOf(orderLine));
    }
  } else if (request.Purchase.Id != 0) {
    // Warehouse 0 is the main one, where the PZ of an invoice is kept; any other warehouse is
    // refused before lines are built.
    if (request.WarehouseId != 0) {
      throw EWmsError(
          "Przyjęcie z faktury zakupu - tylko do magazynu głównego (PZ z faktury jest w "
          "magazynie głównym).");
    }
    const TStockPurchase& purchase = request.Purchase;
    task.Source = TWmsTaskSource::wtoPurchaseInvoice;
    task.SourceId = purchase.Id;
    task.SourceNumber = purchase.Number;
    task.Party = StockPurchaseParty(purchase);
    for (const TStockPurchaseLine& invoiceLine : purchase.Lines) {
      // Lines without a linked product or with no positive quantity give nothing to receive.
      if (invoiceLine.ProductId == 0 || invoiceLine.Quantity <= Currency()) continue;
      // BaseItems works on a list, so the single line goes in as a list of one and comes back as
      // element 0. Two cartons of 12 at 60 each correspond to 24 pieces at 5.
      const TStockSourceItem base = Products().BaseItems({MakeStockSourceItem(
          invoiceLine.ProductId, invoiceLine.Quantity, invoiceLine.NetPrice,
          invoiceLine.UnitName)})[0];
      TWmsTaskLine line;
      line.ProductId = invoiceLine.ProductId;
      line.Planned = base.Quantity;
      line.Price = base.Price;
      // For an invoice this is the line's position, while a line from an order keeps the order
      // line's id.
      line.SourceLineId = invoiceLine.Position;
      TProduct product;
      if (Products().FindProduct(invoiceLine.ProductId, product)) {
        const Currency factor = ProductUnitFactor(product, invoiceLine.UnitName);
        // The invoice unit is kept only when it is larger than the base unit. With a factor of 1
        // or less the line keeps its default unit, and the planned quantity is in base units
        // either way.
        if (factor > Currency(1)) {
          line.UnitName = ProductUnitName(product, invoiceLine.UnitName);
          line.Factor = factor;
        }
      }
      AddWmsTaskLine(task.Lines, line);
    }
  } else {
    // With only a party there is nothing to plan from, so the task starts without lines.
    task.Party = request.Party;
    task.Source = TWmsTaskSource::wtoNone;
  }
  InsertTask(task, user);
  return task;
}

// Plans only what the moves do not yet cover, so a document already put away in part gives a task
// for the rest. A missing document, or one of another company, is refused before any planning.
TWmsTask TWmsTaskRepository::CreatePutAwayForDocument(int companyId, int warehouseId,
                                                      int documentId, const std::string& user) {
  RequireWmsEnabled(companyId, warehouseId);
  TStockDocument document;
  if (!Products().FindDocument(documentId, document) || document.CompanyId != companyId)
    throw EWmsError("Nie znaleziono dokumentu magazynowego.");
  const std::string number = StockDocumentNumber(document);
  TWmsTask task = NewSourcedTask(companyId, warehouseId, TWmsTaskKind::wtkPutAway,
                                 TWmsTaskSource::wtoDocument, document.Id, number);
  task.Party = document.Party;

  // Opened once and shared by all proposals below, so the warehouse's setup is not read again for
  // each line.
  TPlanSite site = OpenPlanSite(companyId, warehouseId);
  for (const TWmsDocumentGap& gap : FWms->GetDocumentGaps(companyId, warehouseId)) {
    // The gaps cover the whole warehouse, so those of other documents and those already covered
    // are dropped here.
    if (gap.DocumentId != document.Id || gap.Uncovered() <= Currency()) continue;
    TProduct product;
    if (!ReadPlanProduct(gap.ProductId, product)) continue;
    // The uncovered quantity is a budget shared by the batch lines and the line without a batch,
    // so together they plan no more than the gap.
    Currency rest = gap.Uncovered();
    if (product.TrackBatches) {
      // The moves carry the batch: a line's batch is open by what its own
      // batch has not yet been put away.
      std::vector<TBatchCoverage> covered =
          DocumentBatchCoverage(document.Id, warehouseId, product.Id);
      for (const TStockLine& docLine : document.Lines) {
        if (rest <= Currency()) break;
        // Only lines that bring this product into this warehouse count; an issue line has a
        // negative quantity.
        if (docLine.ProductId != product.Id || docLine.Quantity <= Currency() ||
            docLine.WarehouseId != warehouseId)
          continue;
        // One coverage list serves all lines of the product. A line of 10 whose batch is covered
        // for 4 leaves 6 open, and with a rest of 5 only 5 are planned.
        const Currency open =
            docLine.Quantity -
            TakeCoverage(covered, docLine.Batch, docLine.Expiry, docLine.Quantity);
        const Currency planned = std::min(open, rest);
        // A line whose batch is fully covered adds nothing, and the rest passes on to the next
        // line.
        if (planned <= Currency()) continue;
        const int target = ProposeLocationAt(site, product.Id, docLine.Batch, docLine.Expiry);
        AddWmsTaskLine(task.Lines,
                       PutAwayLine(product.Id, planned, docLine.Batch, docLine.Expiry, target));
        rest -= planned;
      }
    }
    // For a product without batch tracking this is the whole gap. For a tracked one it is what the
    // document lines did not account for, planned without a batch.
    if (rest > Currency()) {
      const int target = ProposeLocationAt(site, product.Id, std::string(), TDateTime());
      AddWmsTaskLine(task.Lines, PutAwayLine(product.Id, rest, std::string(), TDateTime(), target));
    }
  }
  // Checked before InsertTask, so a document with nothing left to put away creates no empty task.
  if (task.Lines.empty())
    throw EWmsError(Format("Dokument %s nie ma towaru do rozlokowania.", number));
  InsertTask(task, user);
  return task;
}

}  // namespace trelvik
