// The working state of one FIFO/FEFO valuation run, shared by the one-shot
// engine (TStockFifo::Run) and the ledger that resumes a run after a change
// (stock/fifo_ledger.h). Internal to the valuation: nothing else includes it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <tuple>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "stock/fifo_engine.h"
#include "stock/money.h"

namespace trelvik::fifo_detail {

// The whole-day part of a date (truncated toward zero) as a number that
// orders safely; a value that is not a finite date counts as day 0.
inline int64_t DayNumber(TDateTime value) {
  const double days = value.Value();
  if (!std::isfinite(days)) return 0;
  constexpr double kLimit = 1e15;
  return static_cast<int64_t>(std::trunc(std::clamp(days, -kLimit, kLimit)));
}

inline TDateTime DayOf(TDateTime value) {
  return TDateTime(static_cast<double>(DayNumber(value)));
}

inline bool IsTransfer(const TFifoMove& move) {
  return move.Kind == TStockDocumentKind::sdkTransfer;
}

// 0: a receipt, 1: either half of a transfer, 2: an issue.
inline int MoveClass(const TFifoMove& move) {
  if (IsTransfer(move)) return 1;
  return move.Quantity > Currency() ? 0 : 2;
}

inline Currency AverageCost(const std::vector<TFifoAllocation>& parts) {
  Currency value, quantity;
  for (const TFifoAllocation& part : parts) {
    value += MulCurrency(part.Quantity, part.Price, 4);
    quantity += part.Quantity;
  }
  return DivCurrency(value, quantity);  // 0 for a zero quantity
}

// What is still owed by a warehouse that issued more than it had. Allocation
// is the index of the shortage part that a later receipt settles, -1 when
// nothing is settled (a negative opening balance, the outgoing half of a
// transfer).
struct TFifoDebt {
  int WarehouseId = 0;
  int Allocation = -1;
  Currency Quantity;
};

// Position of a layer in the consumption order of its warehouse: the expiry
// rank (constant without FEFO, the expiry day with FEFO, layers without
// expiry last), then the sequence, which is unique. A layer's sequence is
// also its index in the run's layer list plus one.
using LayerKey = std::pair<int64_t, int>;

struct WarehouseState {
  // Min-heap of the warehouse's layers by LayerKey. A layer used up by a
  // request for its receipt line stays in the heap until it reaches the top
  // and is dropped there, which keeps every operation O(log n).
  std::vector<LayerKey> heap;
  std::deque<TFifoDebt> debts;  // oldest first
};

// The keys of CompareFifoMoves, computed once per move.
struct SortKey {
  int64_t day;
  int move_class;
  int document;
  bool incoming;
  int position;
  int line;
  const TFifoMove* move;

  static SortKey Of(const TFifoMove& move) {
    return {DayNumber(move.Date), MoveClass(move), move.DocumentId, move.Quantity > Currency(),
            move.Position,        move.LineId,     &move};
  }
  bool operator<(const SortKey& other) const {
    return std::tie(day, move_class, document, incoming, position, line) <
           std::tie(other.day, other.move_class, other.document, other.incoming,
                    other.position, other.line);
  }
};

// The state of a run before the first move of one day: what a rewind needs
// to put back. Layers, allocations and costs only grow during a run, so the
// counts say where they end; the quantities are those of the layers still in
// stock and of the shortage parts still owed at that point, and the parts of
// outgoing transfer halves still waiting for their incoming half (none when
// every document has one date, as stored documents do).
struct FifoSnapshot {
  int64_t Day = 0;
  size_t Layers = 0;
  size_t Allocations = 0;
  size_t Costs = 0;
  size_t Recosts = 0;
  size_t Settlements = 0;
  std::vector<std::pair<int, Currency>> Live;         // sequence, quantity
  std::vector<TFifoDebt> Debts;                       // by warehouse, oldest first
  std::vector<std::pair<int, Currency>> Owed;         // shortage part, quantity
  std::vector<std::pair<std::pair<int, int>, std::vector<std::vector<TFifoAllocation>>>>
      Pending;  // transfer key, parts of its halves not yet paired
};

// One run of the valuation. Layers are never erased from layers_ during the
// walk: a used-up layer keeps its slot with quantity 0, so sequences stay
// valid as indexes; the result drops it at the end in creation order. The
// same holds for allocations: a settled shortage part stays with quantity 0.
class FifoRun {
 public:
  FifoRun(bool fefo, Currency opening_price, Currency shortage_price)
      : fefo_(fefo), opening_price_(opening_price), shortage_price_(shortage_price) {}

  TFifoResult Run(const std::vector<TFifoMove>& moves, TDateTime limit);

  // The opening balance: a layer per warehouse with stock, a debt per
  // warehouse that owes (ascending warehouse id).
  void Open(const std::map<int, Currency>& opening);
  // One kept move (not opening, not zero), in processing order.
  void Step(const TFifoMove& move);

  FifoSnapshot Snapshot(int64_t day) const;
  // An upper bound of the entries Snapshot would hold now, in O(warehouses).
  size_t SnapshotSize() const;
  // Puts the run back to the snapshot; every move after it is forgotten.
  void Rewind(const FifoSnapshot& snapshot);

  // The final cost of the cost entry at `index` (re-costed when its line's
  // shortage was paid later).
  Currency FinalCost(size_t index) const;
  // The layers in stock, in creation order.
  std::vector<TFifoSlice> LiveSlices() const;

  // How many shortage parts the run has made (settled ones included).
  size_t Shortages() const { return shortages_; }
  // For a run whose result does not depend on them (see TFifoLedger).
  void SetPrices(Currency opening_price, Currency shortage_price) {
    opening_price_ = opening_price;
    shortage_price_ = shortage_price;
  }

  const std::vector<TFifoAllocation>& RawAllocations() const { return allocations_; }
  const std::vector<TFifoLineCost>& RawCosts() const { return costs_; }

  // Layers made so far (used-up ones included); the layer of a sequence.
  size_t LayerCount() const { return layers_.size(); }
  const TFifoSlice& Layer(int sequence) const { return layers_[sequence - 1]; }
  // The shortage parts still owed now: index, quantity.
  std::vector<std::pair<int, Currency>> Owed() const;
  // While set, every layer an issue takes from adds its sequence to
  // `touched` (repeats possible); nullptr stops it.
  void Watch(std::vector<int>* touched) { touched_ = touched; }

 private:
  using TransferKey = std::pair<int, int>;  // document id, position

  void Issue(const TFifoMove& move);
  bool TransferIn(const TFifoMove& move);
  void Receipt(const TFifoMove& move);

  void AddSlice(TFifoSlice slice);
  void SettleShortage(int index, const TFifoSlice& slice, Currency quantity);
  // Fills parts_ with the parts of one issue.
  void AllocateFromSlices(int warehouse, Currency quantity, int requested);
  // Takes up to `remaining` from the layer into parts_.
  void TakeFrom(TFifoSlice& slice, Currency& remaining);
  LayerKey KeyOf(const TFifoSlice& slice) const;
  void Recost();

  const bool fefo_;
  Currency opening_price_;
  Currency shortage_price_;
  size_t shortages_ = 0;

  std::vector<TFifoSlice> layers_;
  std::vector<TFifoAllocation> allocations_;
  std::vector<TFifoLineCost> costs_;
  // The allocations each cost entry was computed from: [first, second).
  std::vector<std::pair<size_t, size_t>> cost_parts_;
  std::unordered_set<int> recost_;
  std::vector<int> recost_log_;  // recost_ in order of insertion
  // Parts that paid a shortage later, per issue line, and the order in
  // which they were made (line ids), for a rewind.
  std::unordered_map<int, std::vector<size_t>> settlements_;
  std::vector<int> settlement_log_;
  std::map<int, WarehouseState> warehouses_;
  // Every layer made from one receipt line (the receipt's own and those that
  // transfers made), used-up ones included, as a chain: by_source_ holds the
  // sequence of the newest, same_source_[sequence - 1] the one before it.
  std::unordered_map<int, int> by_source_;
  std::vector<int> same_source_;
  // The parts of each outgoing transfer half, waiting for its incoming half.
  // Halves are paired in processing order, so two pairs that share a key
  // each move their own stock.
  struct PendingTransfers {
    std::vector<std::vector<TFifoAllocation>> parts;
    size_t next = 0;
  };
  std::map<TransferKey, PendingTransfers> transfers_;
  std::set<TransferKey> pending_;  // keys with halves not yet paired
  std::vector<TFifoAllocation> parts_;  // the parts of the current issue
  std::vector<int>* touched_ = nullptr;
};

}  // namespace trelvik::fifo_detail
