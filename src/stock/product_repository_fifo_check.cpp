// The stored valuation of a product compared with a valuation of its lines,
// and repaired in parts (stock/fifo_repair.h): the comparison reads and
// computes in the caller's read transaction, however long the history; the
// writes go in small batches within a time budget, each part in a write
// transaction of the caller's after FifoRepairCurrent.

#include <algorithm>
#include <unordered_map>

#include "platform/db/query.h"
#include "stock/fifo_change_counter.h"
#include "stock/fifo_engine.h"
#include "stock/fifo_repair.h"
#include "stock/fifo_store.h"
#include "stock/product_repository.h"

namespace trelvik {

namespace {

// Writes between two looks at the clock.
constexpr size_t kBatch = 64;

// MIN over an empty table still gives one row, holding NULL, so the NULL test is what turns "no
// boundary" into 0.
int ReadBoundary(TUniConnection& connection) {
  TUniQuery q(connection, "SELECT MIN(granica_pozycji) FROM magazyn_fifo");
  q.Open();
  return q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInteger();
}

// Keeps first-seen order; the linear search is repeated for each id added.
void AddOnce(std::vector<int>& ids, int id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

}  // namespace

// Builds the whole repair plan without writing. A product that doesn't exist skips the valuation,
// so the two plans at the end are made against empty slices and allocations.
TFifoRepair TProductRepository::CompareFifo(int productId) {
  TFifoRepair repair;
  repair.ProductId = productId;
  repair.Boundary = ReadBoundary(Connection());
  repair.Exists =
      ReadFifoSettings(productId, repair.Fefo, repair.PurchasePrice, repair.OpeningPrice);
  // The change count and the last row ids, with the settings and boundary above, form the snapshot
  // that FifoRepairCurrent compares before a part is written. LastFifoRowIds returns the layer id
  // and hands back the allocation id through its last argument.
  repair.Changes = FifoChangeCount(Connection(), productId);
  repair.LastLayer = LastFifoRowIds(Connection(), productId, repair.LastAllocation);
  if (repair.Exists) {
    std::vector<TFifoMove> moves;
    FFifoBoundary = repair.Boundary;
    LoadFifoMoves(productId, moves);
    repair.LostRequests = DropLostRequests(moves);
    TFifoResult result = TStockFifo::Run(moves, repair.Fefo, repair.OpeningPrice,
                                         repair.PurchasePrice, TDateTime());
    for (const TFifoMove& m : moves) {
      Currency cost;
      // A line the engine gives no cost, or whose price already matches, needs no write. A stored
      // 10.00 against a computed 10.50 adds the pair (line id, 10.50).
      if (!result.CostOf(m.LineId, cost) || cost == m.Price) continue;
      repair.Prices.emplace_back(m.LineId, cost);
      // A changed component price also changes what the assembly document costs, so the document
      // is noted for the last write step, once however many of its lines changed.
      if (m.Kind == TStockDocumentKind::sdkAssembly && m.Role == TStockLineRole::slrComponent)
        AddOnce(repair.Assemblies, m.DocumentId);
      if (m.Kind == TStockDocumentKind::sdkDisassembly && m.Role == TStockLineRole::slrItem)
        AddOnce(repair.Disassemblies, m.DocumentId);
    }
    // Moved into the repair before planning because the plans below are made from these lists, and
    // WriteFifoRepair later passes list and plan together.
    repair.Slices = std::move(result.Slices);
    repair.Allocations = std::move(result.Allocations);
  }
  repair.Layers = PlanFifoLayers(Connection(), productId, repair.Slices);
  repair.AllocationRows = PlanFifoAllocations(Connection(), productId, repair.Allocations);
  return repair;
}

bool TProductRepository::FifoValuationCurrent(int productId) {
  return CompareFifo(productId).Empty();
}

// Tells whether a plan still fits the database. Settings are compared only when the product
// exists, since they carry no meaning otherwise.
bool TProductRepository::FifoRepairCurrent(const TFifoRepair& repair) {
  bool fefo = false;
  Currency purchasePrice, openingPrice;
  const bool exists = ReadFifoSettings(repair.ProductId, fefo, purchasePrice, openingPrice);
  int lastAllocation = 0;
  const int lastLayer = LastFifoRowIds(Connection(), repair.ProductId, lastAllocation);
  return exists == repair.Exists && (!exists || (fefo == repair.Fefo &&
                                                 purchasePrice == repair.PurchasePrice &&
                                                 openingPrice == repair.OpeningPrice)) &&
         ReadBoundary(Connection()) == repair.Boundary &&
         FifoChangeCount(Connection(), repair.ProductId) == repair.Changes &&
         lastLayer == repair.LastLayer && lastAllocation == repair.LastAllocation;
}

// Resumes at repair.Done, so one plan can be spread over several calls. Ids are appended to next
// without clearing it, so they add up across calls.
void TProductRepository::WriteFifoRepair(TFifoRepair& repair, TFifoWriteBudget& budget,
                                         std::vector<int>& next) {
  // The fifth count is the remainder of Writes(), so the five ranges together cover exactly
  // Writes() positions.
  const int product = repair.ProductId;
  // The writes in their order: [first, first + count) of each kind.
  const size_t counts[] = {repair.LostRequests.size(), repair.Prices.size(),
                           repair.Layers.Writes(), repair.AllocationRows.Writes(),
                           repair.Writes() - repair.LostRequests.size() - repair.Prices.size() -
                               repair.Layers.Writes() - repair.AllocationRows.Writes()};
  // Created on first use and kept for later batches of this call.
  std::unique_ptr<TUniQuery> clear, price;
  while (!repair.Finished() && !budget.Spent()) {
    // Finds the kind that holds position Done, passing over empty ones. With counts 2, 100, 0, 0,
    // 1 and Done = 66, first becomes 2 and kind 1, so from is 64 and at most 36 writes remain
    // there; at Done = 102 it goes straight to kind 4.
    size_t kind = 0, first = 0;
    while (repair.Done >= first + counts[kind]) first += counts[kind++];
    const size_t from = repair.Done - first;
    const size_t to = from + budget.Fit(std::min(counts[kind] - from, kBatch));
    switch (kind) {
      case 0:
        if (!clear) clear = NewQuery("UPDATE magazyn_pozycja SET id_partia = NULL WHERE id = :id");
        for (size_t i = from; i < to; ++i) {
          SetParam(*clear, "id", int32_t{repair.LostRequests[i]});
          clear->Execute();
        }
        break;
      case 1:
        if (!price) price = NewQuery("UPDATE magazyn_pozycja SET cena = :cena WHERE id = :id");
        for (size_t i = from; i < to; ++i) {
          SetCurrencyParam(*price, "cena", repair.Prices[i].second);
          SetParam(*price, "id", int32_t{repair.Prices[i].first});
          price->Execute();
        }
        break;
      case 2:
        WriteFifoLayers(Connection(), product, repair.Slices, repair.Layers, from, to);
        break;
      case 3:
        WriteFifoAllocations(Connection(), product, repair.Allocations, repair.AllocationRows,
                             from, to);
        break;
      // Comes last so that the prices of case 1 are already written when document costs are
      // updated. Both lists are handled whole; from and to play no part. An assembled id of 0 is
      // not passed on.
      default:
        for (int document : repair.Assemblies) {
          const int assembled = UpdateAssemblyCost(document);
          if (assembled != 0) AddOnce(next, assembled);
        }
        for (int document : repair.Disassemblies)
          for (int part : UpdateDisassemblyCost(document)) AddOnce(next, part);
        break;
    }
    // Advanced only after the batch has run, so an exception above leaves the position at the
    // batch's start.
    repair.Done = first + to;
    budget.Use(to - from);
  }
  // Its own writes move the counter (a cleared request, the price of an
  // incoming transfer half) and the last row ids.
  repair.Changes = FifoChangeCount(Connection(), product);
  // Without this refresh FifoRepairCurrent would take the repair's own writes for a foreign change
  // and reject the next part.
  repair.LastLayer = LastFifoRowIds(Connection(), product, repair.LastAllocation);
}

}  // namespace trelvik
