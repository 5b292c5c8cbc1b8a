// The FIFO/FEFO valuation of one product kept between changes.
//
// TFifoLedger holds a product's moves and the engine's working state after
// valuing them, together with the state as it stood before the first move of
// the last day of the history. A change (lines added, changed or removed)
// that touches nothing before that day is valued from there on: the state is
// put back to that point and only the moves of that day and later are walked
// again. Any other change is valued from scratch. Either way the result is
// exactly what TStockFifo::Run gives for the same moves without a date limit
// (the tests compare the two on random histories and random edits).
//
// After each Reset or Change the ledger says what part of its result may
// differ from the one before (FirstChangedAllocation, FirstChangedCost,
// RecostedCosts), so a caller that keeps the result stored can compare and
// write only that part.
//
// Cost: Reset is a full run, O(n log n). A change at the end of the history
// costs the moves of the last day, the layers in stock and the debts owed;
// nothing proportional to the history is copied.
//
// Not thread-safe; one ledger belongs to one owner. Raises what the engine
// raises (ECurrencyOverflow on absurd values); after a raise call Reset.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "stock/fifo_engine.h"

namespace trelvik {

namespace fifo_detail {
class FifoRun;
struct FifoSnapshot;
}  // namespace fifo_detail

class TFifoLedger {
 public:
  TFifoLedger(bool AFefo, Currency AOpeningPrice, Currency AShortagePrice);
  ~TFifoLedger();
  TFifoLedger(const TFifoLedger&) = delete;
  TFifoLedger& operator=(const TFifoLedger&) = delete;

  bool Fefo() const { return fefo_; }
  Currency OpeningPrice() const { return opening_price_; }
  Currency ShortagePrice() const { return shortage_price_; }

  // Values AMoves (any order) from scratch.
  void Reset(std::vector<TFifoMove> AMoves);
  // Each move of AChanged replaces the move of its line or is added; the
  // lines of ARemoved leave (unknown ids are ignored). Valued from the last
  // day's state when no old or new version of a changed line lies before that
  // day and none is an opening line; from scratch otherwise.
  void Change(const std::vector<TFifoMove>& AChanged, const std::vector<int>& ARemoved);

  // Takes new opening and shortage prices when the result does not depend
  // on them (no opening line, no shortage part ever made) and returns true;
  // false, changing nothing, when it does (call Reset then).
  bool SetPrices(Currency AOpeningPrice, Currency AShortagePrice);

  // The moves held, by line id.
  const std::unordered_map<int, TFifoMove>& Moves() const { return moves_; }
  // Sets the stored price of a held move (the caller wrote it); the
  // valuation is not redone.
  void SetStoredPrice(int ALineId, Currency APrice);

  // The result as TFifoResult of TStockFifo::Run would hold it.
  const std::vector<TFifoSlice>& Slices() const { return slices_; }
  const std::vector<TFifoAllocation>& Allocations() const { return allocations_; }
  const std::vector<TFifoLineCost>& Costs() const { return costs_; }
  // As TFifoResult::CostOf.
  bool CostOf(int ALineId, Currency& APrice) const;

  // What the last Reset or Change may have changed: allocations from this
  // index on, costs from this index on, and these earlier costs (lines
  // whose shortage a later receipt pays). Slices are always recomputed.
  size_t FirstChangedAllocation() const { return first_allocation_; }
  size_t FirstChangedCost() const { return first_cost_; }
  const std::vector<size_t>& RecostedCosts() const { return recosted_; }
  // The allocations from FirstChangedAllocation() on as they were before.
  const std::vector<TFifoAllocation>& PreviousAllocations() const { return previous_tail_; }
  // Whether the last Reset or Change walked every move.
  bool WasFull() const { return full_; }
  // How many moves the last Reset or Change walked.
  size_t Walked() const { return walked_; }

 private:
  void RunAll();
  // Walks sorted_ from `from`, taking the snapshot at the last day's start.
  void Walk(size_t from);
  // Rebuilds the result from raw allocation `raw` and cost `cost` on.
  void Collect(size_t raw, size_t cost);

  const bool fefo_;
  Currency opening_price_;
  Currency shortage_price_;
  size_t openings_ = 0;  // opening moves held

  std::unordered_map<int, TFifoMove> moves_;
  std::vector<TFifoMove> sorted_;  // kept moves in processing order
  std::unique_ptr<fifo_detail::FifoRun> run_;
  std::unique_ptr<fifo_detail::FifoSnapshot> snapshot_;
  size_t snapshot_index_ = 0;  // first move of sorted_ on the snapshot's day

  std::vector<TFifoSlice> slices_;
  std::vector<TFifoAllocation> allocations_;
  std::vector<TFifoLineCost> costs_;
  std::unordered_map<int, size_t> cost_of_line_;
  std::vector<size_t> kept_before_;  // per raw allocation: kept ones before it

  size_t first_allocation_ = 0;
  size_t first_cost_ = 0;
  std::vector<size_t> recosted_;
  std::vector<TFifoAllocation> previous_tail_;
  bool full_ = true;
  size_t walked_ = 0;
};

}  // namespace trelvik
