/*
 * Maps each product to its kept valuation, beside a list of product ids that sets the order of
 * eviction; both must change together. Check comes before Find, since it may empty the map.
 * ChangedSince then reads from the position that Stored last set.
 */
#include "stock/fifo_cache.h"

#include <algorithm>

namespace trelvik {

namespace {

const std::vector<std::string> kRecorded = {"magazyn_pozycja", "magazyn_dokument",
                                            "magazyn_partia", "magazyn_rozchod_partii"};

}  // namespace

void TFifoKept::Index(const TFifoMove& move, int delta) {
  if (move.RequestedLineId != 0) {
    if (delta > 0) {
      Requesters[move.RequestedLineId].insert(move.LineId);
    } else {
      auto found = Requesters.find(move.RequestedLineId);
      if (found != Requesters.end()) {
        found->second.erase(move.LineId);
        if (found->second.empty()) Requesters.erase(found);
      }
    }
  }
  // Counts lines rather than documents: two item lines of one document give 2, taking one out
  // leaves 1, and taking out the second erases the entry.
  if (move.Kind == TStockDocumentKind::sdkDisassembly && move.Role == TStockLineRole::slrItem) {
    if ((Disassemblies[move.DocumentId] += delta) <= 0) Disassemblies.erase(move.DocumentId);
  }
}

bool TFifoCache::Check(TUniConnection& connection) {
  if (!connection.RecordRowChanges(kRecorded)) {
    Clear();
    return false;
  }
  // After a clear this can still return true: the cache is usable but empty, so Find gives null.
  if (!watch_.Unchanged(connection)) Clear();
  return watch_.Usable();
}

TFifoKept* TFifoCache::Find(int productId) {
  auto found = kept_.find(productId);
  return found == kept_.end() ? nullptr : &found->second;
}

TFifoKept& TFifoCache::Keep(int productId, std::unique_ptr<TFifoLedger> ledger, int boundary) {
  // Dropping first keeps the id from standing twice in order_ and starts both indexes empty.
  // Position stays 0 until Stored is called.
  Drop(productId);
  TFifoKept& kept = kept_[productId];
  kept.Ledger = std::move(ledger);
  kept.Boundary = boundary;
  for (const auto& [id, move] : kept.Ledger->Moves()) kept.Index(move, 1);
  order_.push_back(productId);
  Trim(productId);
  return kept;
}

void TFifoCache::Drop(int productId) {
  if (kept_.erase(productId) != 0) order_.remove(productId);
}

void TFifoCache::Clear() {
  kept_.clear();
  order_.clear();
}

void TFifoCache::Stored(TUniConnection& connection, TFifoKept& kept) {
  kept.Position = connection.RowChangesEnd();
  // Without this the next Check would take the rebuild's own valuation rows for outside writes and
  // clear everything.
  watch_.Settle(connection);
}

void TFifoCache::ChangedSince(TUniConnection& connection, const TFifoKept& kept,
                              std::vector<int>& lines, std::vector<int>& documents) const {
  const int lineTable = connection.RowChangeTable("magazyn_pozycja");
  const int documentTable = connection.RowChangeTable("magazyn_dokument");
  for (uint64_t i = kept.Position; i < connection.RowChangesEnd(); ++i) {
    const TDbRowChange& change = connection.RowChange(i);
    if (change.Table == lineTable) lines.push_back(static_cast<int>(change.RowId));
    else if (change.Table == documentTable) documents.push_back(static_cast<int>(change.RowId));
  }
  for (std::vector<int>* ids : {&lines, &documents}) {
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
  }
}

void TFifoCache::Trim(int keepId) {
  size_t held = 0;
  for (const auto& [id, kept] : kept_) held += kept.Ledger->Moves().size();
  // With 3,000,000 moves held and 1,500,000 added, the oldest go until at most 4,000,000 remain.
  // The product just kept stays even if it exceeds the limit alone, so Keep's reference remains
  // valid.
  while (held > kMaxMoves && order_.size() > 1 && order_.front() != keepId) {
    held -= kept_[order_.front()].Ledger->Moves().size();
    kept_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace trelvik
