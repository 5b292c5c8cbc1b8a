// Finishing a receipt task: the one receipt document (the PZ of its
// purchase invoice with batches set or split, a PZ from a delivery when the
// task has a party, else a PW), the supplier orders it realizes, the
// receipt moves into the receiving location and the follow-up put-away
// task pointing back to the receipt.

#include <algorithm>

#include "platform/text.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

// One received product and batch.
struct TReceivedItem {
  int ProductId = 0;
  std::string Batch;
  TDateTime Expiry;
  Currency Quantity;
  Currency Price;                 // per base unit
};

// An expiry date alone counts as a batch. The items hold normalized values, with a date value of 0
// for no expiry.
bool HasBatch(const TReceivedItem& item) {
  return !item.Batch.empty() || item.Expiry.Value() != 0;
}

// Merges done executions by product and batch, whatever their location. Receiving 6 and 2 of batch
// A and 4 of batch B gives items of 8 and 4.
std::vector<TReceivedItem> ReceivedItems(const TWmsTask& task) {
  std::vector<TReceivedItem> items;
  for (const TWmsTaskExecution& e : task.Executions) {
    if (e.Kind != TWmsExecutionKind::wekDone) continue;
    auto it = std::find_if(items.begin(), items.end(), [&](const TReceivedItem& item) {
      return item.ProductId == e.ProductId && SameBatch(item.Batch, item.Expiry, e.Batch, e.Expiry);
    });
    if (it != items.end()) {
      it->Quantity += e.Quantity;
      continue;
    }
    TReceivedItem item;
    item.ProductId = e.ProductId;
    item.Batch = NormalizeBatch(e.Batch);
    item.Expiry = NormalizeExpiry(e.Expiry);
    item.Quantity = e.Quantity;
    // The price comes from the task line of the item's first execution; later ones add quantity
    // only. Without a matching line the price is not set.
    const int line = IndexOfWmsTaskLine(task.Lines, e.LineId);
    if (line >= 0) item.Price = task.Lines[line].Price;
    items.push_back(item);
  }
  return items;
}

}  // namespace

// Builds the document first, because the realizations, moves and put-away task all refer to its
// id. Differences from the plan are returned to the caller and do not stop the finish. An empty
// receipt throws before anything is written.
TWmsFinishResult TWmsTaskRepository::FinishReceipt(TWmsTask& task, const std::string& user) {
  const std::vector<TReceivedItem> items = ReceivedItems(task);
  if (items.empty()) {
    throw EWmsError(Format("W zadaniu %s nic nie przyjęto - zeskanuj towar albo anuluj zadanie.",
                           WmsTaskNumber(task)));
  }
  TWmsFinishResult result;
  result.Differences = ReceiptDifferences(task);
  const TWmsSettings settings = FWms->GetSettings(task.CompanyId, task.WarehouseId);
  const TDateTime now = Now();
  // A party name decides between PZ and PW for a receipt without an invoice, and whether supplier
  // orders are realized at all.
  const bool named = !Trim(task.Party.Name).empty();
  TStockDocument document;

  if (task.Source == TWmsTaskSource::wtoPurchaseInvoice) {
    // Sources are merged by product alone, and batches are put on the document lines afterwards:
    // batch A of 6 and B of 4 go in as one source of 10. The price is that of the product's first
    // item.
    std::vector<TStockSourceItem> sources;
    for (const TReceivedItem& item : items) {
      auto it = std::find_if(sources.begin(), sources.end(), [&](const TStockSourceItem& s) {
        return s.ProductId == item.ProductId;
      });
      if (it == sources.end())
        sources.push_back(MakeStockSourceItem(item.ProductId, item.Quantity, item.Price, ""));
      else
        it->Quantity += item.Quantity;
    }
    // The receipt moves go into the task's warehouse: so must the PZ.
    TStockDocument existing;
    // Checked before the sync, so a document in another warehouse is refused and not touched.
    if (Products().FindSourceDocument(task.CompanyId, TStockSource::ssPurchaseInvoice,
                                      task.SourceId, existing) &&
        existing.WarehouseId != task.WarehouseId) {
      throw EWmsError(Format("Faktura %s ma już dokument %s w innym magazynie - przyjmij towar "
                             "w tamtym magazynie.",
                             task.SourceNumber, StockDocumentNumber(existing)));
    }
    const TStockSyncResult sync = Products().SyncSourceDocument(
        task.CompanyId, TStockDocumentKind::sdkPurchase, TStockSource::ssPurchaseInvoice,
        task.SourceId, task.SourceNumber, now, sources, user, task.WarehouseId);
    Products().FindDocument(sync.DocumentId, document);
    // The document was read back after the sync because its stored lines, with their ids, are what
    // the batches are written to.
    for (const TStockLine& line : document.Lines) {
      std::vector<TStockLineBatchSplit> splits;
      for (const TReceivedItem& item : items) {
        if (item.ProductId == line.ProductId && HasBatch(item))
          AddBatchSplit(splits, TStockLineBatchSplit::Make(item.Quantity, item.Batch, item.Expiry));
      }
      // A product received without any batch leaves its line as the sync made it.
      if (splits.empty()) continue;
      // The batches do not fill the line, so goods received without a batch join as a part of
      // their own: on a line of 10 with batch A of 6, the other 4 are added with an empty batch.
      if (BatchSplitTotal(splits) != line.Quantity) {
        for (const TReceivedItem& item : items) {
          if (item.ProductId == line.ProductId && !HasBatch(item))
            AddBatchSplit(splits, TStockLineBatchSplit::Make(item.Quantity, "", TDateTime()));
        }
      }
      // A single part needs no split, so the batch is set on the line itself.
      if (splits.size() == 1)
        Products().SetLineBatch(task.CompanyId, line.Id, splits[0].Batch, splits[0].Expiry, 0, user);
      else
        Products().SplitLineBatches(task.CompanyId, line.Id, splits, user);
    }
  } else {
    document = NewStockDocument(
        task.CompanyId, named ? TStockDocumentKind::sdkPurchase : TStockDocumentKind::sdkReceipt,
        now);
    document.WarehouseId = task.WarehouseId;
    if (named) {
      document.Source = TStockSource::ssDelivery;
      document.Party = task.Party;
      document.SourceNumber = task.DeliveryNumber;
    }
    std::string description = Format("Przyjęcie WMS %s", WmsTaskNumber(task));
    if (!task.SourceNumber.empty()) description += " (" + task.SourceNumber + ")";
    document.Description = Utf16Left(description, kWmsTaskDescriptionMax);
    // The document is saved before its lines because SaveLine needs its id.
    Products().SaveDocument(document, user);
    for (const TReceivedItem& item : items) {
      // The purchase price alone: the product's row, not its stock and value
      // (summed over the batch rows of every receipt still in stock).
      TProduct product;
      Products().FindProductRow(item.ProductId, product);
      TStockLine line =
          MakeStockLine(item.ProductId, item.Quantity,
                        item.Price > Currency() ? item.Price : product.PurchasePrice,
                        TStockLineRole::slrItem);
      Products().SaveLine(document.CompanyId, document.Id, line, user);
      // Comes after SaveLine, because the batch is set through the id of the saved line.
      if (HasBatch(item)) Products().SetLineBatch(task.CompanyId, line.Id, item.Batch, item.Expiry, 0, user);
    }
    Products().FindDocument(document.Id, document);
  }

  // Applies to both branches: a PZ from an invoice or from a delivery can realize orders, while a
  // PW or a nameless party does not.
  if (document.Kind == TStockDocumentKind::sdkPurchase && named) {
    const std::vector<std::string> orders =
        FOrders->SyncReceiptRealizations(task.CompanyId, document.Id, task.Party);
    if (!orders.empty()) result.Warnings.push_back("Realizuje: " + JoinStrings(orders, ", ") + ".");
  }
  Products().FindDocument(document.Id, document);
  result.DocumentIds.push_back(document.Id);
  result.DocumentNumbers.push_back(StockDocumentNumber(document));

  // The task is sourced from the document and also points to the receipt task as its parent, so
  // either can be traced from it.
  TWmsTask putAway = NewSourcedTask(task.CompanyId, task.WarehouseId, TWmsTaskKind::wtkPutAway,
                                    TWmsTaskSource::wtoDocument, document.Id,
                                    StockDocumentNumber(document));
  putAway.ParentTaskId = task.Id;
  putAway.Party = task.Party;
  putAway.Priority = task.Priority;
  // One reading of the warehouse's settings, zones and locations serves
  // every proposal of the task.
  TPlanSite site = OpenPlanSite(task.CompanyId, task.WarehouseId);
  for (const TReceivedItem& item : items) {
    // Without a receiving location no receipt moves are written, and the put-away lines below
    // start from location 0.
    if (settings.ReceivingLocationId != 0) {
      TWmsMove move = MakeWmsMove(task.CompanyId, task.WarehouseId, TWmsMoveKind::wmkReceive, 0,
                                  settings.ReceivingLocationId, item.ProductId, item.Quantity,
                                  item.Batch, item.Expiry);
      move.TaskId = task.Id;
      move.DocumentId = document.Id;
      FWms->AddMove(move, user);
    }
    // One line per product and batch, so each batch gets its own proposed destination.
    TWmsTaskLine line;
    line.ProductId = item.ProductId;
    line.Planned = item.Quantity;
    line.FromLocationId = settings.ReceivingLocationId;
    line.ToLocationId = ProposeLocationAt(site, item.ProductId, item.Batch, item.Expiry);
    line.Batch = item.Batch;
    line.Expiry = item.Expiry;
    putAway.Lines.push_back(line);
  }
  // Inserted before its id and number are read into the result. It shares the finishing
  // transaction, so a failure leaves neither the receipt nor the put-away task.
  InsertTask(putAway, user);
  result.PutAwayTaskId = putAway.Id;
  result.PutAwayTaskNumber = WmsTaskNumber(putAway);
  // Read by FinishUnderLock, which writes the link to the task row.
  task.DocumentId = document.Id;
  return result;
}

}  // namespace trelvik
