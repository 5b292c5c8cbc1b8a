// Creating outbound work: a picking task for customer orders, a collection
// task for what an issue document took off the books, and a replenishment
// task for fixed places below their minimum. Source locations come from the
// allocator over the pick candidates; everything is checked and built in
// memory before InsertTask writes the task.

#include <algorithm>
#include <unordered_map>

#include "platform/polish_text.h"
#include "platform/text.h"
#include "stock/stock_batch.h"
#include "stock/stock_helpers.h"
#include "wms/tasks/wms_allocator.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/tasks/wms_task_sql.h"

namespace trelvik {

namespace {

// The open picking tasks of the company linked to order :id_zamowienie,
// newest first. Stored kinds and states outside their tables read as
// picking and as new (open), so only the other kinds (1, 2, 4, 5) and the
// closed states (5, 6) are left out here; the rows are checked again in code.
constexpr const char* kOpenPickingOfOrder =
    " WHERE z.id_firma = :id_firma AND COALESCE(z.rodzaj, 0) NOT IN (1, 2, 4, 5) AND "
    "COALESCE(z.stan, 0) NOT IN (5, 6) AND EXISTS (SELECT 1 FROM wms_zadanie_zamowienie o WHERE "
    "o.id_wms_zadanie = z.id AND o.id_zamowienie = :id_zamowienie) ORDER BY z.data DESC, z.id "
    "DESC";

void BindInt(TUniQuery& query, std::string_view name, int value) {
  query.SetParamIfPresent(name, TDbValue(int32_t{value}));
}

// Removes the short lines from `from` on; returns their planned sum.
Currency DropShortLines(std::vector<TWmsTaskLine>& lines, size_t from) {
  Currency dropped;
  for (size_t i = lines.size(); i > from; --i) {
    if (lines[i - 1].State != TWmsTaskLineState::wlsShort) continue;
    dropped += lines[i - 1].Planned;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i - 1));
  }
  return dropped;
}

std::vector<int> WithoutRepeats(const std::vector<int>& ids) {
  std::vector<int> distinct;
  for (int id : ids) {
    if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
  }
  return distinct;
}

}  // namespace

void AddAllocatedLines(TWmsTask& task, const TProduct& product, Currency quantity,
                       int targetLocationId, int orderId,
                       const std::vector<TWmsPickCandidate>& candidates) {
  Currency rest;
  for (const TWmsAllocation& allocation :
       TWmsAllocator::Allocate(candidates, quantity, product.TrackBatches, rest)) {
    TWmsTaskLine line;
    line.ProductId = product.Id;
    line.Planned = allocation.Quantity;
    line.FromLocationId = allocation.LocationId;
    line.FromCode = allocation.LocationCode;
    line.PickOrder = allocation.PickOrder;
    line.Batch = allocation.Batch;
    line.Expiry = allocation.Expiry;
    line.ToLocationId = targetLocationId;
    line.OrderId = orderId;
    AddWmsTaskLine(task.Lines, line);
  }
  if (rest > Currency()) {
    TWmsTaskLine line;
    line.ProductId = product.Id;
    line.Planned = rest;
    line.State = TWmsTaskLineState::wlsShort;
    line.OrderId = orderId;
    line.PickOrder = kWmsShortLinePickOrder;
    line.Note = kWmsShortAllocationNote;
    AddWmsTaskLine(task.Lines, line);
  }
}

void SortByPickOrder(std::vector<TWmsTaskLine>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const TWmsTaskLine& a, const TWmsTaskLine& b) {
    if (a.PickOrder != b.PickOrder) return a.PickOrder < b.PickOrder;
    return CompareUserLocale(a.FromCode, b.FromCode, true) < 0;
  });
}

bool TWmsTaskRepository::FindOpenPickingOf(int companyId, int orderId, TWmsTask& task) {
  const std::vector<TWmsTask> rows =
      TaskQuery(std::string(wms_task_sql::kTaskSelect) + kOpenPickingOfOrder, [&](TUniQuery& q) {
        BindInt(q, "id_firma", companyId);
        BindInt(q, "id_zamowienie", orderId);
      });
  for (const TWmsTask& row : rows) {
    if (row.Kind == TWmsTaskKind::wtkPicking && IsWmsTaskOpen(row)) {
      task = row;
      return true;
    }
  }
  return false;
}

TWmsTask TWmsTaskRepository::CreatePicking(int companyId, int warehouseId,
                                           const std::vector<int>& orderIds,
                                           const std::string& user) {
  // The check that no open picking holds an order and the insert of the task
  // are one transaction: a second connection creating a picking of the same
  // order meanwhile is refused, never planned twice.
  TWmsTask task;
  InTransaction([&] {
    LockTaskDocuments();
    task = CreatePickingUnderLock(companyId, warehouseId, orderIds, user);
  });
  return task;
}

TWmsTask TWmsTaskRepository::CreatePickingUnderLock(int companyId, int warehouseId,
                                                    const std::vector<int>& orderIds,
                                                    const std::string& user) {
  RequireWmsEnabled(companyId, warehouseId);
  if (orderIds.empty()) throw EWmsError("Wybierz zamówienia od klientów (ZK) do kompletacji.");
  TPlanSite site = OpenPlanSite(companyId, warehouseId);
  TWmsTask task = NewSourcedTask(companyId, warehouseId, TWmsTaskKind::wtkPicking,
                                 TWmsTaskSource::wtoCustomerOrders, 0, std::string());
  // An order named twice is planned once (its link is unique per task).
  const std::vector<int> orders = WithoutRepeats(orderIds);
  std::vector<int> productOrder;
  std::unordered_map<int, Currency> totals;
  for (int orderId : orders) {
    TStockOrder order;
    if (!FOrders->FindOrder(orderId, order) || order.CompanyId != companyId)
      throw EWmsError("Nie znaleziono zamówienia - mogło zostać usunięte.");
    const std::string number = StockOrderNumber(order);
    if (order.Kind != TStockOrderKind::sokCustomer)
      throw EWmsError(Format("%s nie jest zamówieniem od klienta (ZK).", number));
    if (!IsStockOrderOpen(order))
      throw EWmsError(Format("Zamówienie %s nie ma pozycji do wydania.", number));
    TWmsTask other;
    if (FindOpenPickingOf(companyId, order.Id, other)) {
      throw EWmsError(Format("Zamówienie %s jest już w otwartej kompletacji %s.", number,
                             WmsTaskNumber(other)));
    }
    task.OrderIds.push_back(order.Id);
    task.SourceNumber = task.SourceNumber.empty() ? number : task.SourceNumber + ", " + number;
    if (orders.size() == 1) {
      task.SourceId = order.Id;
      task.Party = order.Party;
    }
    for (const TStockOrderLine& line : order.Lines) {
      const Currency remaining = OrderLineRemaining(line);
      if (line.ProductKind != TProductKind::pkGoods || remaining <= Currency()) continue;
      auto [entry, added] = totals.try_emplace(line.ProductId, Currency());
      if (added) productOrder.push_back(line.ProductId);
      entry->second += remaining;
    }
  }
  task.SourceNumber = StockTextLeft(task.SourceNumber, kWmsTaskSourceNumberMax);
  if (productOrder.empty()) throw EWmsError("Zamówienia nie mają towarów do wydania.");
  for (int productId : productOrder) {
    TProduct product;
    if (!ReadPlanProduct(productId, product)) continue;
    AddAllocatedLines(task, product, totals[productId], site.Settings.ShippingLocationId, 0,
                      PickCandidatesAt(site, productId, {}));
  }
  SortByPickOrder(task.Lines);
  InsertTask(task, user);
  return task;
}

TWmsTask TWmsTaskRepository::CreateCollect(int companyId, int warehouseId, int documentId,
                                           const std::string& user) {
  RequireWmsEnabled(companyId, warehouseId);
  TStockDocument document;
  if (!Products().FindDocument(documentId, document) || document.CompanyId != companyId)
    throw EWmsError("Nie znaleziono dokumentu magazynowego.");
  const std::string number = StockDocumentNumber(document);
  TWmsTask task = NewSourcedTask(companyId, warehouseId, TWmsTaskKind::wtkCollect,
                                 TWmsTaskSource::wtoDocument, document.Id, number);
  task.Party = document.Party;
  const std::vector<TStockBatchUse> uses = Products().GetLineBatches(document.Id);
  const std::vector<TWmsDocumentGap> gaps = FWms->GetDocumentGaps(companyId, warehouseId);
  TPlanSite site = OpenPlanSite(companyId, warehouseId);
  std::unordered_map<int, int> lineProducts;  // issue line id -> its product
  auto productOfLine = [&](int lineId) {
    auto known = lineProducts.find(lineId);
    if (known != lineProducts.end()) return known->second;
    const int product = Frame().ScalarInt(
        "SELECT id_towar FROM magazyn_pozycja WHERE id = :id", {{"id", lineId}});
    return lineProducts.emplace(lineId, product).first->second;
  };

  for (const TWmsDocumentGap& gap : gaps) {
    if (gap.DocumentId != document.Id || gap.Uncovered() >= Currency()) continue;
    TProduct product;
    if (!ReadPlanProduct(gap.ProductId, product)) continue;
    Currency need = -gap.Uncovered();
    std::vector<TWmsPickCandidate> candidates = PickCandidatesAt(site, product.Id, {});
    if (product.TrackBatches) {
      // The take-outs already made carry their batch: an allocation is open
      // by what its own batch has not yet been taken out.
      std::vector<TBatchCoverage> takenOut =
          DocumentBatchCoverage(document.Id, warehouseId, product.Id);
      for (TBatchCoverage& taken : takenOut) taken.Quantity = -taken.Quantity;
      for (const TStockBatchUse& use : uses) {
        if (need <= Currency()) break;
        if (productOfLine(use.LineId) != product.Id) continue;
        const Currency open =
            use.Quantity - TakeCoverage(takenOut, use.Batch, use.Expiry, use.Quantity);
        if (open <= Currency()) continue;
        std::vector<TWmsPickCandidate> matching;
        for (const TWmsPickCandidate& c : candidates) {
          if (SameBatch(c.Batch, c.Expiry, use.Batch, use.Expiry)) matching.push_back(c);
        }
        if (matching.empty()) continue;
        Currency take = std::min(open, need);
        const size_t count = task.Lines.size();
        AddAllocatedLines(task, product, take, 0, 0, matching);
        take -= DropShortLines(task.Lines, count);
        need -= take;
        // What this batch took is no longer free for the next allocations.
        for (size_t i = count; i < task.Lines.size(); ++i) {
          const TWmsTaskLine& line = task.Lines[i];
          for (TWmsPickCandidate& c : candidates) {
            if (c.LocationId == line.FromLocationId &&
                SameBatch(c.Batch, c.Expiry, line.Batch, line.Expiry))
              c.Available -= line.Planned;
          }
        }
      }
    }
    if (need > Currency()) AddAllocatedLines(task, product, need, 0, 0, candidates);
  }
  if (task.Lines.empty())
    throw EWmsError(Format("Dokument %s nie ma towaru do zebrania z lokalizacji.", number));
  SortByPickOrder(task.Lines);
  InsertTask(task, user);
  return task;
}

TWmsTask TWmsTaskRepository::CreateReplenishment(int companyId, int warehouseId,
                                                 const std::string& user) {
  RequireWmsEnabled(companyId, warehouseId);
  TWmsTask task = NewSourcedTask(companyId, warehouseId, TWmsTaskKind::wtkReplenish,
                                 TWmsTaskSource::wtoReplenishment, 0, "Lokalizacje stałe");
  TPlanSite site = OpenPlanSite(companyId, warehouseId);
  for (const TWmsProductPlace& place : FWms->GetProductPlaces(companyId, warehouseId, 0)) {
    if (!NeedsReplenishment(place)) continue;
    const Currency target = std::max(place.MaxQuantity, place.MinQuantity);
    const Currency need = target - place.LocationQuantity;
    TProduct product;
    if (need <= Currency() || !ReadPlanProduct(place.ProductId, product)) continue;
    const std::vector<TWmsPickCandidate> candidates =
        PickCandidatesAt(site, product.Id, {place.LocationId});
    // Other zones first; only a location the allocator may take from counts
    // as an alternative, so stock in quarantine does not hide a picking zone.
    std::vector<TWmsPickCandidate> preferred;
    for (const TWmsPickCandidate& c : candidates) {
      if (IsPickableZone(c.HasZone, c.ZoneKind) &&
          !(c.HasZone && c.ZoneKind == TWmsZoneKind::wzkPicking))
        preferred.push_back(c);
    }
    const size_t count = task.Lines.size();
    AddAllocatedLines(task, product, need, place.LocationId, 0,
                      preferred.empty() ? candidates : preferred);
    DropShortLines(task.Lines, count);
  }
  if (task.Lines.empty()) return TWmsTask();
  SortByPickOrder(task.Lines);
  InsertTask(task, user);
  return task;
}

}  // namespace trelvik
