// The FIFO/FEFO valuation of one product kept between changes.
//
// TFifoLedger holds a product's moves and the engine's working state after
// valuing them, together with resume points: the state as it stood before
// the first move of some days of the history. The newest point is the start
// of the last day (or the end, when a change emptied that day); older ones
// lie at day boundaries at least `spacing` moves apart (more where the state
// itself is larger, see below). A change (lines added, changed or removed)
// is valued from the newest point at or before the earliest place any old
// or new version of a changed line takes in the processing order: the state
// is put back to that point and only the moves from there on are walked
// again; the points after it are dropped and taken anew on the walk. A
// change before the first point, or one touching an opening line, is valued
// from scratch. Either way the result is exactly what TStockFifo::Run gives
// for the same moves without a date limit (the tests compare the two on
// random histories and random edits).
//
// After each Reset or Change the ledger says what part of its result may
// differ from the one before (FirstChangedAllocation, FirstChangedCost,
// RecostedCosts), so a caller that keeps the result stored can compare and
// write only that part.
//
// A change that only adds lines sorting after every move held (a new
// receipt or issue dated on or after the last day, as most saves are) needs
// no resume point: the new moves are stepped on from the current state and
// the result is brought up to date by what they touched (a layer added per
// receipt, the layers an issue took from, the allocations and costs they
// made, shortage parts they paid); Appended() then tells the caller which
// layers to look at.
//
// Cost: Reset is a full run, O(n log n). An appended change costs what its
// moves touch, and when it starts a new day a resume point (the layers in
// stock and the debts). Any other change costs the moves from its resume
// point on (those after the change itself, and before it at most `spacing`
// or the point's size and one day's moves), the layers in stock and the
// debts owed at that point; at the end of the history that is the last
// day's moves. A change before the first point costs a full run.
//
// Memory: a resume point holds the layers in stock, the debts and the
// unpaired transfer halves of its moment. A point is taken only when at
// least as many moves as it holds entries were walked since the previous
// one, so all of them together hold no more entries than there are moves,
// plus the newest point; an entry is a few words, a move several times that.
//
// Not thread-safe; one ledger belongs to one owner. Raises what the engine
// raises (ECurrencyOverflow on absurd values); after a raise call Reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "stock/fifo_engine.h"

namespace trelvik {

namespace fifo_detail {
class FifoRun;
}  // namespace fifo_detail

class TFifoLedger {
 public:
  // The fewest moves between two resume points before the newest.
  static constexpr size_t kResumeSpacing = 64;

  TFifoLedger(bool AFefo, Currency AOpeningPrice, Currency AShortagePrice,
              size_t ASpacing = kResumeSpacing);
  ~TFifoLedger();
  TFifoLedger(const TFifoLedger&) = delete;
  TFifoLedger& operator=(const TFifoLedger&) = delete;

  bool Fefo() const { return fefo_; }
  Currency OpeningPrice() const { return opening_price_; }
  Currency ShortagePrice() const { return shortage_price_; }

  // Values AMoves (any order) from scratch.
  void Reset(std::vector<TFifoMove> AMoves);
  // Each move of AChanged replaces the move of its line or is added; the
  // lines of ARemoved leave (unknown ids are ignored). Valued from the
  // nearest resume point before every old and new version of a changed line
  // when there is one and none is an opening line; from scratch otherwise.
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
  // Whether the last Change only stepped new moves on after every move held
  // (or changed no kept move). Slices() then differs from the one before
  // only in the layers of ChangedLayers() (ascending sequences of layers in
  // stock before whose quantity fell, used-up ones included) and in the
  // layers after sequence NewLayersAfter(), appended at its end.
  bool Appended() const { return appended_; }
  const std::vector<int>& ChangedLayers() const { return changed_layers_; }
  int NewLayersAfter() const { return new_layers_after_; }
  // Whether the last Reset or Change walked every move.
  bool WasFull() const { return full_; }
  // How many moves the last Reset or Change walked.
  size_t Walked() const { return walked_; }
  // Whether the last Change resumed from a point older than the newest one
  // (a change dated before the last day of the history).
  bool ResumedEarlier() const { return resumed_earlier_; }
  // The resume points held and the entries of their states together.
  size_t ResumePoints() const;
  size_t ResumeEntries() const;

 private:
  struct ResumePoint;

  void RunAll();
  // The change when it only adds moves after every kept one: steps them on
  // and returns true; false, changing nothing, otherwise.
  bool Append(const std::vector<TFifoMove>& AChanged, const std::vector<int>& ARemoved);
  // Brings slices_ up to date after an append from the layers it touched;
  // `layers`: how many layers the run had made before it.
  void UpdateSlices(size_t layers);
  // Walks sorted_ from `from`, taking resume points at day boundaries.
  void Walk(size_t from);
  // At the start of a day at sorted_[index]: takes a resume point there
  // when it is the last day or far enough from the previous point.
  void TakeResumePoint(size_t index, int64_t day, bool lastDay);
  // Rebuilds the result from raw allocation `raw` and cost `cost` on.
  void Collect(size_t raw, size_t cost);

  const bool fefo_;
  const size_t spacing_;
  Currency opening_price_;
  Currency shortage_price_;
  size_t openings_ = 0;  // opening moves held

  std::unordered_map<int, TFifoMove> moves_;
  // The kept moves (not opening, not zero) in processing order; they point
  // into moves_, whose elements stay where they are until erased.
  std::vector<const TFifoMove*> sorted_;
  std::unique_ptr<fifo_detail::FifoRun> run_;
  // Ascending positions in sorted_; all but the last are spaced ones.
  std::vector<ResumePoint> resumes_;

  std::vector<TFifoSlice> slices_;
  std::vector<TFifoAllocation> allocations_;
  std::vector<TFifoLineCost> costs_;
  std::unordered_map<int, size_t> cost_of_line_;
  std::vector<size_t> kept_before_;  // per raw allocation: kept ones before it

  size_t first_allocation_ = 0;
  size_t first_cost_ = 0;
  std::vector<size_t> recosted_;
  std::vector<TFifoAllocation> previous_tail_;
  bool appended_ = false;
  std::vector<int> changed_layers_;
  int new_layers_after_ = 0;
  std::vector<int> touched_;  // layers the append's issues took from
  bool full_ = true;
  bool resumed_earlier_ = false;
  size_t walked_ = 0;
};

}  // namespace trelvik
