// Stock-count settlement: the plan of a count's differences to book stock,
// the PW and RW that settle them, and their removal.
//
// A count owns its documents through magazyn_dokument.zrodlo and id_zrodlo.
// The plan takes the book stock at the end of the count's day and removes
// from it whatever the count's own documents (dated on or before that day)
// put there, so settling again never counts an earlier settlement as stock.
// Settling again rewrites the count's one PW and one RW in place: they keep
// their ids, numbers and warehouses and get new lines, date, text and
// version; a side left without differences loses its document.

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/stock_derived_lines.h"

namespace trelvik {

namespace {

// (product, warehouse) as one hash key.
uint64_t CountKey(int productId, int warehouseId) {
  // The inner casts to uint32_t keep a negative id from spreading its sign bits over the other
  // half. Product 5 in warehouse 2 gives 5 * 4294967296 + 2 = 21474836482; the plan later splits
  // the key back the same way.
  return (static_cast<uint64_t>(static_cast<uint32_t>(productId)) << 32) |
         static_cast<uint32_t>(warehouseId);
}

// What the count says about one product in one warehouse, after repeated items for the pair have
// been merged.
struct TCountedEntry {
  int ProductId = 0;
  int WarehouseId = 0;
  Currency Quantity;
  Currency Price;
};

// The texts of the settlement documents: the inventory's and every other
// count's.
std::string SettlementText(TStockSource source, bool surplus) {
  if (source == TStockSource::ssInventory)
    return surplus ? "Nadwyżki z inwentaryzacji" : "Niedobory z inwentaryzacji";
  return surplus ? "Nadwyżki ze spisu z natury" : "Niedobory ze spisu z natury";
}

// The warehouse all lines share, 0 when they lie in several.
int SharedWarehouse(const std::vector<TStockLine>& lines) {
  // front() on an empty vector is undefined, so this test has to come first.
  if (lines.empty()) return 0;
  const int first = lines.front().WarehouseId;
  for (const TStockLine& l : lines)
    if (l.WarehouseId != first) return 0;
  return first;
}

// Adds one id per line without removing duplicates, so a product with several lines appears
// several times in the list.
void AppendProducts(std::vector<int>& products, const std::vector<TStockLine>& lines) {
  for (const TStockLine& l : lines) products.push_back(l.ProductId);
}

}  // namespace

// Compares book stock with the count per product and warehouse and returns the differences without
// writing anything. Counted pairs come first in the order of the items, then the pairs the count
// does not mention.
TStockCountPlan TProductRepository::StockCountPlan(int companyId, int sourceId, TDateTime date,
                                                   const std::vector<TStockCountItem>& items,
                                                   TStockSource source, bool onlyCounted) {
  TStockCountPlan plan;
  plan.Date = ::trelvik::DateOf(date);
  InReadTransaction([&] {
    std::unordered_map<uint64_t, Currency> book;
    for (const TWarehouseStock& s : GetWarehouseStockAt(companyId, plan.Date))
      book[CountKey(s.Product.Id, s.WarehouseId)] = s.Product.Stock;
    for (const TStockDocument& d : GetSourceDocuments(companyId, source, sourceId)) {
      // A document dated after the count's day is not in the book stock read above, so subtracting
      // it would remove a quantity that was never added. This arises when a settled count is moved
      // to an earlier date.
      if (::trelvik::DateOf(d.Date) > plan.Date) continue;
      // One subtraction serves both kinds of document and relies on issue lines carrying negative
      // quantities: a book stock of 8 after an issue of -2 becomes 8 - (-2) = 10. A pair without
      // book stock starts from zero here.
      for (const TStockLine& l : d.Lines) book[CountKey(l.ProductId, l.WarehouseId)] -= l.Quantity;
    }

    std::vector<TCountedEntry> counted;
    std::unordered_map<uint64_t, size_t> countedIndex;
    for (const TStockCountItem& item : items) {
      if (item.ProductId == 0) continue;
      // The index stored is the position the entry is about to take in the vector, so the
      // push_back below must follow directly. For a known pair emplace changes nothing and returns
      // the earlier position.
      const auto [at, added] =
          countedIndex.emplace(CountKey(item.ProductId, item.WarehouseId), counted.size());
      if (added) {
        counted.push_back({item.ProductId, item.WarehouseId, item.Quantity, item.Price});
        continue;
      }
      TCountedEntry& entry = counted[at->second];
      entry.Quantity += item.Quantity;
      // The first price that is not zero wins: 3 pieces at 0 and then 2 at 4.50 merge into 5 at
      // 4.50.
      if (entry.Price.IsZero()) entry.Price = item.Price;
    }

    std::vector<std::pair<int, int>> uncounted;  // (warehouse, product)
    // In a full count, stock that nobody listed is treated as counted zero and becomes a
    // difference; with onlyCounted such products are left alone.
    if (!onlyCounted) {
      for (const auto& [key, stock] : book) {
        if (stock.IsZero() || countedIndex.count(key) != 0) continue;
        // The low half of the key is the warehouse and the high half the product. The warehouse is
        // put first so that the pairs sort by warehouse.
        uncounted.emplace_back(static_cast<int>(static_cast<uint32_t>(key)),
                               static_cast<int>(static_cast<uint32_t>(key >> 32)));
      }
      // A hash map has no dependable iteration order; sorting gives the same plan for the same
      // data.
      std::sort(uncounted.begin(), uncounted.end());
    }

    const std::vector<TWarehouse> warehouses = GetWarehouses(companyId, true);
    auto add = [&](int productId, int warehouseId, const TCountedEntry* entry) {
      TProduct product;
      // Products that are gone, belong to another company or are not goods drop out silently, even
      // when the count lists them.
      if (!FindProduct(productId, product) || product.CompanyId != companyId ||
          product.Kind != TProductKind::pkGoods)
        return;
      TStockCountDifference d;
      d.ProductId = product.Id;
      d.Code = product.Code;
      d.Name = product.Name;
      d.UnitName = product.UnitName;
      d.WarehouseId = warehouseId;
      if (!warehouses.empty()) d.WarehouseName = WarehouseNameIn(warehouses, warehouseId);
      const auto stock = book.find(CountKey(productId, warehouseId));
      d.Stock = stock != book.end() ? stock->second : Currency();
      // Distinguishes a product counted as zero from one the count does not mention, since both
      // have a counted quantity of zero.
      d.InCount = entry != nullptr;
      d.Counted = entry ? entry->Quantity : Currency();
      const Currency delta = StockCountDifferenceDelta(d);
      if (delta.IsZero()) return;
      // Only a positive difference takes the price from the count, and only when that price is
      // above zero; every other case uses the purchase price of the product.
      d.Price = delta > Currency() && entry && entry->Price > Currency() ? entry->Price
                                                                         : product.PurchasePrice;
      plan.Differences.push_back(std::move(d));
    };
    for (const TCountedEntry& entry : counted) add(entry.ProductId, entry.WarehouseId, &entry);
    for (const auto& [warehouseId, productId] : uncounted) add(productId, warehouseId, nullptr);
  });
  return plan;
}

// Brings one side of the settlement in line with the given lines and returns the document's id, or
// 0 when the side has none. It opens no transaction and does not rebuild FIFO; the caller does
// both.
int TProductRepository::SettleStockCountSide(const TStockCountSide& side,
                                             const std::vector<TStockDocument>& existing,
                                             const std::vector<TStockLine>& lines,
                                             const std::string& user) {
  const TStockDocumentKind kind =
      side.Surplus ? TStockDocumentKind::sdkReceipt : TStockDocumentKind::sdkIssue;
  // Points into the caller's vector, so the old lines stay readable after their rows are deleted.
  const TStockDocument* old = nullptr;
  for (const TStockDocument& d : existing) {
    if (d.Kind != kind) continue;
    // A count keeps one document per side; any earlier one of the side
    // (left by another program) goes, or its lines would count twice.
    if (old) {
      ExecSql("DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = :id", {{"id", old->Id}});
      ExecSql("DELETE FROM magazyn_dokument WHERE id = :id", {{"id", old->Id}});
    }
    // The last document of the kind survives: with 4, 7 and 9 in that order, 4 and 7 are deleted
    // and 9 is reused.
    old = &d;
  }
  if (old) ExecSql("DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = :id", {{"id", old->Id}});
  const std::string text = SettlementText(side.Source, side.Surplus);
  if (lines.empty()) {
    if (old) ExecSql("DELETE FROM magazyn_dokument WHERE id = :id", {{"id", old->Id}});
    return 0;
  }
  if (old) {
    auto q = NewQuery(
        "UPDATE magazyn_dokument SET data = :data, opis = :opis, numer_zrodla = :numer_zrodla, "
        "zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 "
        "WHERE id = :id");
    SetDateParam(*q, "data", side.Date);
    SetTextParam(*q, "opis", text);
    SetTextParam(*q, "numer_zrodla", side.Number);
    SetTextParam(*q, "zmienil", user);
    SetDateParam(*q, "data_modyfikacji", ClockNow());
    SetParam(*q, "id", int32_t{old->Id});
    q->Execute();
    InsertLines(old->Id, lines);
    // Needs the new lines in place, and takes the old ones from memory because their rows are
    // already deleted.
    RemapBatchReferences(old->Lines, old->Id);
    return old->Id;
  }
  TStockDocument document = NewStockDocument(side.CompanyId, kind, side.Date);
  document.Description = text;
  document.WarehouseId = SharedWarehouse(lines);
  document.Source = side.Source;
  document.SourceId = side.SourceId;
  document.SourceNumber = side.Number;
  InsertDocument(document, user);
  // The document goes in first because its lines need its id.
  InsertLines(document.Id, lines);
  return document.Id;
}

TStockCountResult TProductRepository::SyncStockCount(int companyId, int sourceId,
                                                     const std::string& sourceNumber,
                                                     TDateTime date,
                                                     const std::vector<TStockCountItem>& items,
                                                     const std::string& user,
                                                     TStockSource source, bool onlyCounted) {
  if (sourceId == 0) throw EProductError("Zapisz spis z natury przed rozliczeniem z magazynem.");
  TStockCountResult result;
  InTransaction([&] {
    // The plan is made inside the writing transaction and before either side is rewritten, so it
    // and the documents read next describe the same state.
    result.Plan = StockCountPlan(companyId, sourceId, date, items, source, onlyCounted);
    const std::vector<TStockDocument> existing = GetSourceDocuments(companyId, source, sourceId);
    TStockCountSide side;
    side.CompanyId = companyId;
    side.Source = source;
    side.SourceId = sourceId;
    side.Number = CollapseSpaces(sourceNumber);
    side.Date = result.Plan.Date;

    std::vector<int> products;
    const std::vector<TStockLine> surpluses = StockCountLines(result.Plan, true);
    const std::vector<TStockLine> shortages = StockCountLines(result.Plan, false);
    AppendProducts(products, surpluses);
    AppendProducts(products, shortages);
    // Products of the old lines count too: one that no longer differs loses its line and appears
    // in neither new list, yet its FIFO still has to be rebuilt.
    for (const TStockDocument& d : existing) AppendProducts(products, d.Lines);

    side.Surplus = true;
    const int receiptId = SettleStockCountSide(side, existing, surpluses, user);
    side.Surplus = false;
    const int issueId = SettleStockCountSide(side, existing, shortages, user);
    // Runs once, after both sides are written, so that it works on the final lines.
    RebuildFifo(products);
    if (receiptId != 0) result.ReceiptNumber = StockDocumentNumber(RequireDocument(receiptId));
    if (issueId != 0) result.IssueNumber = StockDocumentNumber(RequireDocument(issueId));
  });
  return result;
}

void TProductRepository::RemoveStockCount(int companyId, int sourceId, TStockSource source) {
  InTransaction([&] {
    const std::vector<TStockDocument> documents = GetSourceDocuments(companyId, source, sourceId);
    // Leaves only the lambda; with no documents there is nothing to delete or rebuild.
    if (documents.empty()) return;
    std::vector<int> products;
    for (const TStockDocument& d : documents) {
      ExecSql("DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = :id", {{"id", d.Id}});
      ExecSql("DELETE FROM magazyn_dokument WHERE id = :id", {{"id", d.Id}});
      // The lines were loaded with the document, so their product ids are still at hand after the
      // deletes.
      AppendProducts(products, d.Lines);
    }
    RebuildFifo(products);
  });
}

}  // namespace trelvik
