// Finishing picking and collection tasks. A picking task issues what was
// picked: one WZ per open customer order of the task with the picked
// batches requested on its lines, a take-out move per issued part and the
// order's link to its WZ. A collection only tells the issue lines of its
// existing document which receipt line to take their batch from.

#include "platform/text.h"
#include "stock/stock_batch.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

// One picked product, location and batch; Quantity is consumed as the
// orders take from it.
struct TPickedItem {
  int ProductId = 0;
  std::string Batch;
  TDateTime Expiry;
  // Source of the take-out move when the settings name no shipping location.
  int LocationId = 0;
  Currency Quantity;
};

// One part of a picked item given to an order's issue.
struct TTakeItem {
  // Position in the items vector of FinishPicking, from which the move later reads location, batch
  // and expiry.
  size_t Index = 0;
  Currency Quantity;
};

// Merges done executions by product, location and batch: 3 and 2 from one location and batch
// become one item of 5, while the same batch from another location stays apart. Items keep the
// order of their first execution, and FinishPicking uses them up in that order.
std::vector<TPickedItem> PickedItems(const TWmsTask& task) {
  std::vector<TPickedItem> items;
  for (const TWmsTaskExecution& e : task.Executions) {
    if (e.Kind != TWmsExecutionKind::wekDone) continue;
    auto it = std::find_if(items.begin(), items.end(), [&](const TPickedItem& item) {
      return item.ProductId == e.ProductId && item.LocationId == e.LocationId &&
             SameBatch(item.Batch, item.Expiry, e.Batch, e.Expiry);
    });
    if (it != items.end()) {
      it->Quantity += e.Quantity;
      continue;
    }
    TPickedItem item;
    item.ProductId = e.ProductId;
    item.Batch = NormalizeBatch(e.Batch);
    item.Expiry = NormalizeExpiry(e.Expiry);
    item.LocationId = e.LocationId;
    item.Quantity = e.Quantity;
    items.push_back(item);
  }
  return items;
}

}  // namespace

// Lists the receipt lines that still hold stock of one batch, with the quantity held, in the order
// of the batch rows. The batch is compared here with SameBatch and not in the SQL, so it follows
// the same matching rule as PickedItems. An empty list is a normal result that both callers
// handle.
std::vector<std::pair<int, Currency>> TWmsTaskRepository::BatchReceiptLines(
    int productId, int warehouseId, const std::string& batch, TDateTime expiry) {
  auto q = Frame().NewQuery(
      "SELECT id_pozycja_przychodu, partia, data_waznosci, (ilosc + 0.0) AS ilosc FROM "
      "magazyn_partia WHERE id_towar = :id_towar AND id_magazyn = :id_magazyn AND ilosc > 0 "
      "AND id_pozycja_przychodu <> 0 ORDER BY kolejnosc, id");
  q->SetParamIfPresent("id_towar", TDbValue(int32_t{productId}));
  q->SetParamIfPresent("id_magazyn", TDbValue(int32_t{warehouseId}));
  std::vector<std::pair<int, Currency>> lines;
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader r(*q);
    if (!SameBatch(r.Text("partia"), r.Date("data_waznosci"), batch, expiry)) continue;
    lines.emplace_back(r.Int("id_pozycja_przychodu"), r.Money("ilosc"));
  }
  return lines;
}

// Gives the picked items to the orders in the order of task.OrderIds, so earlier orders are served
// first when too little was picked. Running out of goods is no error, but nothing picked or no
// order left to issue throws, and the surrounding transaction is abandoned.
TWmsFinishResult TWmsTaskRepository::FinishPicking(TWmsTask& task, const std::string& user) {
  const TWmsSettings settings = FWms->GetSettings(task.CompanyId, task.WarehouseId);
  // Runs before any document is created; a difference throws and the task stays open.
  if (settings.PackingCheck) {
    const std::vector<std::string> differences = PackingDifferences(task);
    if (!differences.empty()) {
      throw EWmsError("Kontrola pakowania - zebrane i spakowane towary różnią się: " +
                      JoinStrings(differences, "; ") + ".");
    }
  }
  std::vector<TPickedItem> items = PickedItems(task);
  if (items.empty()) {
    throw EWmsError(Format("W zadaniu %s nic nie zebrano - anuluj zadanie albo zbierz towar.",
                           WmsTaskNumber(task)));
  }
  TWmsFinishResult result;
  const TDateTime now = Now();
  for (int orderId : task.OrderIds) {
    TStockOrder order;
    // An order deleted or closed in the meantime is skipped. Its goods stay in items, where a
    // later order can take them or they end up as surplus.
    if (!FOrders->FindOrder(orderId, order) || !IsStockOrderOpen(order)) continue;
    std::vector<TStockIssueItem> issue;
    std::vector<TTakeItem> takes;
    for (const TStockOrderLine& line : order.Lines) {
      if (line.ProductKind != TProductKind::pkGoods) continue;
      Currency need = OrderLineRemaining(line);
      if (need <= Currency()) continue;
      TProduct product;
      // A product whose row is not found is treated as one without batch tracking.
      const bool batches =
          Products().FindProductRow(line.ProductId, product) && product.TrackBatches;
      // With 7 needed and items of 5 and 4, the loop takes 5 and then 2, leaving 2 of the second
      // item for the next line or order.
      for (size_t i = 0; i < items.size() && need > Currency(); ++i) {
        // Must be a reference: the quantity taken below has to stay taken for later lines and
        // orders.
        TPickedItem& item = items[i];
        if (item.ProductId != line.ProductId || item.Quantity <= Currency()) continue;
        const Currency take = std::min(item.Quantity, need);
        Currency left = take;
        if (batches) {
          // Spreads the take over the receipt lines of the picked batch: a take of 5 against lines
          // holding 3 and 4 becomes parts of 3 and 2.
          for (const auto& [receiptLine, held] :
               BatchReceiptLines(item.ProductId, task.WarehouseId, item.Batch, item.Expiry)) {
            if (left <= Currency()) break;
            const Currency part = std::min(held, left);
            AddIssueItem(issue, TStockIssueItem::Make(item.ProductId, part, receiptLine,
                                                      line.LineUnit));
            left -= part;
          }
        }
        if (left > Currency())
          AddIssueItem(issue, TStockIssueItem::Make(item.ProductId, left, 0, line.LineUnit));
        // Recorded per picked item and not per receipt line, because the moves need the item's
        // location and batch.
        takes.push_back({i, take});
        item.Quantity -= take;
        need -= take;
      }
    }
    // An order that gets nothing has no WZ, no link and no moves.
    if (issue.empty()) continue;
    // The WZ comes before the link and the moves, since both carry its id.
    const TStockDocument wz =
        FOrders->CreateIssueWithBatches(order.Id, task.WarehouseId, issue, now, user);
    // Each order keeps its own WZ here; the task row itself can hold just one document.
    Frame().ExecSql(
        "UPDATE wms_zadanie_zamowienie SET id_magazyn_dokument = :id_dokument WHERE "
        "id_wms_zadanie = :id_zadanie AND id_zamowienie = :id_zamowienie",
        {{"id_dokument", wz.Id}, {"id_zadanie", task.Id}, {"id_zamowienie", order.Id}});
    result.DocumentIds.push_back(wz.Id);
    result.DocumentNumbers.push_back(StockDocumentNumber(wz));
    for (const TTakeItem& take : takes) {
      const TPickedItem& item = items[take.Index];
      const int from =
          settings.ShippingLocationId != 0 ? settings.ShippingLocationId : item.LocationId;
      // Uses take.Quantity, as item.Quantity has already been reduced by the orders. Destination 0
      // stands for no location, because the goods leave.
      TWmsMove move = MakeWmsMove(task.CompanyId, task.WarehouseId, TWmsMoveKind::wmkTakeOut,
                                  from, 0, item.ProductId, take.Quantity, item.Batch,
                                  item.Expiry);
      move.TaskId = task.Id;
      move.DocumentId = wz.Id;
      FWms->AddMove(move, user);
    }
  }
  // Reached when every order was gone, closed or had no goods line that the picked items could
  // serve.
  if (result.DocumentIds.empty())
    throw EWmsError("Zamówienia kompletacji są już zrealizowane - brak pozycji do wydania.");
  Currency surplus;
  // What the orders did not claim is still in items: 9 picked and 7 taken leaves a surplus of 2.
  // It is only reported, and no move is added for it.
  for (const TPickedItem& item : items) surplus += item.Quantity;
  if (surplus > Currency()) {
    result.Warnings.push_back(
        Format("Zebrano więcej niż pozostało w zamówieniach (%s) - nadwyżka została w "
               "lokalizacji wydań.",
               FormatWmsQuantity(surplus)));
  }
  // The check above guarantees at least one document. With several orders the task points to the
  // first WZ.
  task.DocumentId = result.DocumentIds.front();
  return result;
}

// Creates no document and leaves task.DocumentId as it was. For each product collected with a
// batch it points the issue line at a receipt line, but only when both the batch and the line are
// unambiguous. Problems become warnings, so a deleted document does not keep the task from
// finishing.
TWmsFinishResult TWmsTaskRepository::FinishCollect(TWmsTask& task, const std::string& user) {
  TWmsFinishResult result;
  TStockDocument document;
  if (!Products().FindDocument(task.SourceId, document)) {
    result.Warnings.push_back(
        "Dokument zadania został usunięty - zebrany towar zostaje poza lokalizacjami.");
    return result;
  }
  const std::string number = StockDocumentNumber(document);
  result.DocumentIds.push_back(document.Id);
  result.DocumentNumbers.push_back(number);
  std::vector<int> products;
  // Selects products with at least one non-blank batch text; the others are left as the document
  // has them.
  for (const TWmsTaskExecution& e : task.Executions) {
    if (e.Kind == TWmsExecutionKind::wekDone && !Trim(e.Batch).empty() &&
        std::find(products.begin(), products.end(), e.ProductId) == products.end())
      products.push_back(e.ProductId);
  }
  std::vector<TStockBatchUse> uses;
  // A separate flag is needed because an empty list is also a valid reading; it keeps the query to
  // one per task.
  bool usesRead = false;
  for (int productId : products) {
    std::vector<std::string> captions;
    std::string batch;
    TDateTime expiry;
    for (const TWmsTaskExecution& e : task.Executions) {
      if (e.Kind != TWmsExecutionKind::wekDone || e.ProductId != productId) continue;
      const std::string caption = BatchCaption(e.Batch, e.Expiry);
      if (std::find(captions.begin(), captions.end(), caption) == captions.end())
        captions.push_back(caption);
      // Holds the last execution's batch, which is used only when there is a single distinct
      // caption and is then the batch of them all.
      batch = e.Batch;
      expiry = e.Expiry;
    }
    // Pointers into document.Lines stay valid because that vector is not changed in the loop.
    // Issue lines are those with a negative quantity.
    std::vector<const TStockLine*> lines;
    for (const TStockLine& line : document.Lines) {
      if (line.ProductId == productId && line.Quantity < Currency() &&
          line.WarehouseId == task.WarehouseId)
        lines.push_back(&line);
    }
    // Two batches cannot be put on one line, and one batch cannot be assigned to one of several
    // lines without guessing, so either case keeps the document's batches.
    if (captions.size() != 1 || lines.size() != 1) {
      result.Warnings.push_back(Format(
          "Towar (id %d) zebrano z kilku partii - partie dokumentu %s zostają według FEFO.",
          productId, number));
      continue;
    }
    const TStockLine& line = *lines.front();
    int receiptLine = 0;
    const auto held = BatchReceiptLines(productId, task.WarehouseId, batch, expiry);
    // Stock still held gives the first receipt line in batch order. If none is left, the
    // document's own line may have used it up, so its recorded batch uses are searched instead.
    if (!held.empty()) {
      receiptLine = held.front().first;
    } else {
      if (!usesRead) {
        uses = Products().GetLineBatches(document.Id);
        usesRead = true;
      }
      for (const TStockBatchUse& use : uses) {
        if (use.LineId == line.Id && SameBatch(use.Batch, use.Expiry, batch, expiry))
          receiptLine = use.SourceLineId;
      }
    }
    // Nothing was found, or the line already points to this receipt line, so there is nothing to
    // write.
    if (receiptLine == 0 || line.BatchLineId == receiptLine) continue;
    // Only EProductError is turned into a warning; any other exception ends the finish.
    try {
      Products().SetLineBatch(task.CompanyId, line.Id, "", TDateTime(), receiptLine, user);
    } catch (const EProductError& e) {
      result.Warnings.push_back(std::string("Nie wskazano partii w dokumencie: ") + e.what());
    }
  }
  return result;
}

}  // namespace trelvik
