#include "stock/fifo_ledger.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_set>

#include "stock/fifo_run.h"

namespace trelvik {

using fifo_detail::DayNumber;
using fifo_detail::FifoRun;
using fifo_detail::FifoSnapshot;
using fifo_detail::SortKey;

namespace {

bool Kept(const TFifoMove& move) { return !move.Opening && !move.Quantity.IsZero(); }

bool Precedes(const TFifoMove& a, const TFifoMove& b) {
  return SortKey::Of(a) < SortKey::Of(b);
}

}  // namespace

TFifoLedger::TFifoLedger(bool AFefo, Currency AOpeningPrice, Currency AShortagePrice)
    : fefo_(AFefo), opening_price_(AOpeningPrice), shortage_price_(AShortagePrice) {}

TFifoLedger::~TFifoLedger() = default;

void TFifoLedger::Reset(std::vector<TFifoMove> AMoves) {
  moves_.clear();
  moves_.reserve(AMoves.size());
  for (TFifoMove& move : AMoves) moves_[move.LineId] = std::move(move);
  RunAll();
}

void TFifoLedger::RunAll() {
  full_ = true;
  openings_ = 0;
  std::map<int, Currency> opening;
  std::vector<SortKey> keys;
  keys.reserve(moves_.size());
  for (const auto& [id, move] : moves_) {
    if (move.Opening) {
      opening[move.WarehouseId] += move.Quantity;
      ++openings_;
    }
    else if (Kept(move)) keys.push_back(SortKey::Of(move));
  }
  std::sort(keys.begin(), keys.end());
  sorted_.clear();
  sorted_.reserve(keys.size());
  for (const SortKey& key : keys) sorted_.push_back(*key.move);

  run_ = std::make_unique<FifoRun>(fefo_, opening_price_, shortage_price_);
  run_->Open(opening);
  kept_before_.clear();
  std::vector<TFifoAllocation> before = std::move(allocations_);
  allocations_.clear();
  costs_.clear();
  cost_of_line_.clear();
  Walk(0);
  recosted_.clear();
  Collect(0, 0);
  previous_tail_ = std::move(before);
}

void TFifoLedger::Walk(size_t from) {
  const int64_t last =
      sorted_.empty() ? std::numeric_limits<int64_t>::min() : DayNumber(sorted_.back().Date);
  bool taken = false;
  for (size_t i = from; i < sorted_.size(); ++i) {
    if (!taken && DayNumber(sorted_[i].Date) == last) {
      snapshot_ = std::make_unique<FifoSnapshot>(run_->Snapshot(last));
      snapshot_index_ = i;
      taken = true;
    }
    run_->Step(sorted_[i]);
  }
  if (!taken) {  // no moves from `from` on: the state after them all,
    // which is the state before any move of the next day
    snapshot_ = std::make_unique<FifoSnapshot>(
        run_->Snapshot(sorted_.empty() ? last : last + 1));
    snapshot_index_ = sorted_.size();
  }
  walked_ = sorted_.size() - from;
}

void TFifoLedger::Collect(size_t raw, size_t cost) {
  const std::vector<TFifoAllocation>& all = run_->RawAllocations();
  const size_t kept = raw < kept_before_.size() ? kept_before_[raw] : allocations_.size();
  first_allocation_ = kept;
  previous_tail_.assign(std::make_move_iterator(allocations_.begin() + kept),
                        std::make_move_iterator(allocations_.end()));
  allocations_.resize(kept);
  kept_before_.resize(raw);
  for (size_t i = raw; i < all.size(); ++i) {
    kept_before_.push_back(allocations_.size());
    if (all[i].Quantity > Currency()) allocations_.push_back(all[i]);
  }

  first_cost_ = cost;
  for (size_t i = cost; i < costs_.size(); ++i) cost_of_line_.erase(costs_[i].LineId);
  costs_.resize(cost);
  const std::vector<TFifoLineCost>& raw_costs = run_->RawCosts();
  for (size_t i = cost; i < raw_costs.size(); ++i) {
    costs_.push_back({raw_costs[i].LineId, run_->FinalCost(i)});
    cost_of_line_.emplace(raw_costs[i].LineId, i);
  }
  for (size_t i : recosted_) costs_[i].Price = run_->FinalCost(i);
  slices_ = run_->LiveSlices();
}

void TFifoLedger::Change(const std::vector<TFifoMove>& AChanged,
                         const std::vector<int>& ARemoved) {
  // The earliest processing position any old or new version takes.
  bool opening = false;
  const TFifoMove* earliest = nullptr;
  std::unordered_set<int> gone;
  const auto consider = [&](const TFifoMove& move) {
    if (move.Opening) opening = true;
    if (!Kept(move)) return;
    if (earliest == nullptr || Precedes(move, *earliest)) earliest = &move;
  };
  std::vector<TFifoMove> old;
  for (int id : ARemoved) {
    auto found = moves_.find(id);
    if (found == moves_.end()) continue;
    old.push_back(found->second);
    gone.insert(id);
  }
  for (const TFifoMove& move : AChanged) {
    auto found = moves_.find(move.LineId);
    if (found != moves_.end()) {
      old.push_back(found->second);
      gone.insert(move.LineId);
    }
  }
  for (const TFifoMove& move : old) consider(move);
  for (const TFifoMove& move : AChanged) consider(move);

  for (int id : ARemoved) moves_.erase(id);
  for (const TFifoMove& move : AChanged) moves_[move.LineId] = move;

  if (opening || !run_ || !snapshot_) {
    RunAll();
    return;
  }
  if (earliest == nullptr) {  // only zero lines came and went
    full_ = false;
    walked_ = 0;
    first_allocation_ = allocations_.size();
    first_cost_ = costs_.size();
    recosted_.clear();
    previous_tail_.clear();
    return;
  }
  if (DayNumber(earliest->Date) < snapshot_->Day) {
    RunAll();
    return;
  }

  // Back to the start of the last day; that day and the new moves again.
  full_ = false;
  const FifoSnapshot snapshot = *snapshot_;
  run_->Rewind(snapshot);
  std::vector<TFifoMove> tail;
  for (size_t i = snapshot_index_; i < sorted_.size(); ++i)
    if (!gone.count(sorted_[i].LineId)) tail.push_back(std::move(sorted_[i]));
  for (const TFifoMove& move : AChanged)
    if (Kept(move)) tail.push_back(move);
  std::sort(tail.begin(), tail.end(), Precedes);
  sorted_.resize(snapshot_index_);
  for (TFifoMove& move : tail) sorted_.push_back(std::move(move));
  Walk(snapshot_index_);

  // Allocations change from the first shortage part still owed at the
  // snapshot, or from the snapshot's end; costs from the snapshot's end, and
  // before it those of lines whose owed shortage may be paid differently now.
  size_t raw = snapshot.Allocations;
  recosted_.clear();
  for (const auto& [index, quantity] : snapshot.Owed) {
    raw = std::min(raw, static_cast<size_t>(index));
    auto cost = cost_of_line_.find(run_->RawAllocations()[index].LineId);
    if (cost != cost_of_line_.end() && cost->second < snapshot.Costs)
      recosted_.push_back(cost->second);
  }
  Collect(raw, snapshot.Costs);
}

bool TFifoLedger::SetPrices(Currency AOpeningPrice, Currency AShortagePrice) {
  if (AOpeningPrice == opening_price_ && AShortagePrice == shortage_price_) return true;
  if (openings_ > 0 || run_->Shortages() > 0) return false;
  opening_price_ = AOpeningPrice;
  shortage_price_ = AShortagePrice;
  run_->SetPrices(AOpeningPrice, AShortagePrice);
  return true;
}

void TFifoLedger::SetStoredPrice(int ALineId, Currency APrice) {
  auto found = moves_.find(ALineId);
  if (found == moves_.end()) return;
  found->second.Price = APrice;
  // sorted_ keeps its own copy; the engine never reads the price of a line
  // it costs, but the copy is kept equal for the next walk of the tail.
  for (size_t i = snapshot_index_; i < sorted_.size(); ++i)
    if (sorted_[i].LineId == ALineId) sorted_[i].Price = APrice;
}

bool TFifoLedger::CostOf(int ALineId, Currency& APrice) const {
  auto found = cost_of_line_.find(ALineId);
  if (found == cost_of_line_.end()) {
    APrice = Currency();
    return false;
  }
  APrice = costs_[found->second].Price;
  return true;
}

}  // namespace trelvik
