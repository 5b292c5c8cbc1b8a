/*
 * Keeps the valuation of one product current while its lines change, replaying as few moves as it
 * can. moves_ owns the lines, sorted_ points into it in processing order, and run_ holds the
 * engine's state after the last of them. Change first tries Append for lines that come after
 * everything else, then rewinds to a resume point and walks the tail again, and otherwise runs
 * everything. Each path then refreshes the allocations, costs and slices and notes from where they
 * differ. As sorted_ holds pointers, a line may leave moves_ only when no pointer to it will be
 * read again.
 */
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

// Tells which lines are walked: opening lines enter as totals and zero lines have no effect. Both
// still live in moves_, so that a later change finds their old version.
bool Kept(const TFifoMove& move) { return !move.Opening && !move.Quantity.IsZero(); }

bool Precedes(const TFifoMove& a, const TFifoMove& b) {
  return SortKey::Of(a) < SortKey::Of(b);
}

}  // namespace

// A state to resume from: the run before the first move of sorted_[Index]'s
// day. Spaced: taken because enough moves lay since the previous one (kept
// while later points come); otherwise it is the newest point only.
struct TFifoLedger::ResumePoint {
  size_t Index = 0;
  bool Spaced = false;
  // State.Day is what Change searches by, so the points must stay in ascending order of day.
  FifoSnapshot State;
};

// A spacing of 0 counts as 1. There is no run yet; Reset or the first Change creates it.
TFifoLedger::TFifoLedger(bool AFefo, Currency AOpeningPrice, Currency AShortagePrice,
                         size_t ASpacing)
    : fefo_(AFefo),
      spacing_(std::max<size_t>(ASpacing, 1)),
      opening_price_(AOpeningPrice),
      shortage_price_(AShortagePrice) {}

// Defined here because destroying the resume points needs ResumePoint to be a complete type.
TFifoLedger::~TFifoLedger() = default;

// When a line id occurs twice, the last version wins.
void TFifoLedger::Reset(std::vector<TFifoMove> AMoves) {
  sorted_.clear();  // points into moves_
  moves_.clear();
  moves_.reserve(AMoves.size());
  for (TFifoMove& move : AMoves) moves_[move.LineId] = std::move(move);
  RunAll();
}

// Rebuilds everything from moves_ alone. Resume points go too, as their snapshots fit only the run
// that made them.
void TFifoLedger::RunAll() {
  full_ = true;
  resumed_earlier_ = false;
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
  for (const SortKey& key : keys) sorted_.push_back(key.move);

  run_ = std::make_unique<FifoRun>(fefo_, opening_price_, shortage_price_);
  run_->Open(opening);
  resumes_.clear();
  kept_before_.clear();
  // Set aside because Collect fills previous_tail_ from allocations_, which is emptied here; the
  // old list is put back as the previous tail at the end.
  std::vector<TFifoAllocation> before = std::move(allocations_);
  allocations_.clear();
  costs_.clear();
  cost_of_line_.clear();
  Walk(0);
  recosted_.clear();
  Collect(0, 0);
  slices_ = run_->LiveSlices();
  appended_ = false;
  previous_tail_ = std::move(before);
}

// Steps the moves from the given index to the end; run_ must stand exactly before that index. A
// resume point is offered before the first move of each day, so a change on that day can start
// from it.
void TFifoLedger::Walk(size_t from) {
  if (sorted_.empty()) {
    walked_ = 0;
    return;
  }
  const int64_t last = DayNumber(sorted_.back()->Date);
  // The minimum makes the first move of a full run count as a new day. Otherwise the preceding
  // move decides, so moves added to a day already begun offer no point in its middle.
  int64_t previous = from == 0 ? std::numeric_limits<int64_t>::min()
                               : DayNumber(sorted_[from - 1]->Date);
  for (size_t i = from; i < sorted_.size(); ++i) {
    const int64_t day = DayNumber(sorted_[i]->Date);
    if (day != previous) {
      TakeResumePoint(i, day, day == last);
      previous = day;
    }
    run_->Step(*sorted_[i]);
  }
  walked_ = sorted_.size() - from;
}

void TFifoLedger::TakeResumePoint(size_t index, int64_t day, bool lastDay) {
  if (!resumes_.empty() && resumes_.back().Index == index) return;  // resumed from here
  size_t previous = 0;  // the newest spaced point (the start without one)
  for (auto point = resumes_.rbegin(); point != resumes_.rend(); ++point)
    if (point->Spaced) {
      previous = point->Index;
      break;
    }
  // With a spacing of 100 and the last spaced point at 100, index 250 qualifies if a snapshot
  // holds at most 150 entries. Letting the gap grow with the snapshot keeps the stored points in
  // proportion to the moves. Index 0 is never spaced, so it gets a point only when its day is also
  // the last.
  const bool spaced = index - previous >= std::max(spacing_, run_->SnapshotSize());
  if (!spaced && !lastDay) return;
  // Keeps the rule that at most one point is unspaced and that it is the newest.
  if (!resumes_.empty() && !resumes_.back().Spaced) resumes_.pop_back();
  resumes_.push_back({index, spaced, run_->Snapshot(day)});
}

size_t TFifoLedger::ResumePoints() const { return resumes_.size(); }

size_t TFifoLedger::ResumeEntries() const {
  size_t entries = 0;
  for (const ResumePoint& point : resumes_) {
    const FifoSnapshot& s = point.State;
    entries += s.Live.size() + s.Debts.size() + s.Owed.size();
    for (const auto& [key, halves] : s.Pending) entries += halves.size();
  }
  return entries;
}

// Copies the run's raw lists into the published ones from the given raw positions on. Raw
// allocations include parts paid down to 0, which are left out here, so kept_before_ maps between
// the two: raw quantities 5, 0, 3 give 0, 1, 1, and collecting again from raw index 2 keeps one
// published part.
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
  // These costs lie before the cut but had a shortage that may have been settled differently, so
  // they are priced again in place.
  for (size_t i : recosted_) costs_[i].Price = run_->FinalCost(i);
}

// Handles only new lines that sort after every walked one. Each refusal happens before any member
// changes, so Change can still take another path.
bool TFifoLedger::Append(const std::vector<TFifoMove>& AChanged,
                         const std::vector<int>& ARemoved) {
  for (int id : ARemoved)
    if (moves_.count(id)) return false;
  std::vector<SortKey> added;
  std::unordered_set<int> ids;
  for (const TFifoMove& move : AChanged) {
    if (move.Opening || moves_.count(move.LineId) || !ids.insert(move.LineId).second) return false;
    if (Kept(move)) added.push_back(SortKey::Of(move));
  }
  std::sort(added.begin(), added.end());
  if (!added.empty() && !sorted_.empty() && !(SortKey::Of(*sorted_.back()) < added.front()))
    return false;

  full_ = false;
  resumed_earlier_ = false;
  appended_ = true;
  // The sizes and owed shortages are read before the walk, as they separate what was there from
  // what it adds.
  const size_t from = sorted_.size();
  size_t raw = run_->RawAllocations().size();
  const size_t cost = run_->RawCosts().size();
  const size_t layers = run_->LayerCount();
  const std::vector<std::pair<int, Currency>> owed = run_->Owed();
  for (const TFifoMove& move : AChanged) moves_[move.LineId] = move;
  // The keys point into the caller's list, so the pointers are taken anew from the ledger's own
  // copies.
  for (const SortKey& key : added) sorted_.push_back(&moves_.at(key.move->LineId));
  touched_.clear();
  run_->Watch(&touched_);
  Walk(from);
  run_->Watch(nullptr);

  // A shortage part paid by a new receipt changes where it stands, and the
  // cost of its line.
  recosted_.clear();
  for (const auto& [part, quantity] : owed) {
    if (run_->RawAllocations()[part].Quantity == quantity) continue;
    // A paid shortage part shrinks or vanishes from the published list, so collecting must start
    // at the earliest one.
    raw = std::min(raw, static_cast<size_t>(part));
    auto found = cost_of_line_.find(run_->RawAllocations()[part].LineId);
    if (found != cost_of_line_.end() && found->second < cost) recosted_.push_back(found->second);
  }
  std::sort(recosted_.begin(), recosted_.end());
  recosted_.erase(std::unique(recosted_.begin(), recosted_.end()), recosted_.end());
  Collect(raw, cost);
  UpdateSlices(layers);
  return true;
}

// Patches the slices after an append instead of listing them all again. If 4 layers existed and
// the walk touched 2, 5 and 2, only layer 2 is updated in place; layer 5 is new and is read with
// its final quantity by the last loop.
void TFifoLedger::UpdateSlices(size_t layers) {
  changed_layers_.clear();
  for (int sequence : touched_)
    if (static_cast<size_t>(sequence) <= layers) changed_layers_.push_back(sequence);
  std::sort(changed_layers_.begin(), changed_layers_.end());
  changed_layers_.erase(std::unique(changed_layers_.begin(), changed_layers_.end()),
                        changed_layers_.end());
  new_layers_after_ = static_cast<int>(layers);

  // Layers only lose quantity here; the used-up ones leave from the first
  // such on, the rest keep their places.
  const auto bySequence = [](const TFifoSlice& slice, int sequence) {
    return slice.Sequence < sequence;
  };
  size_t first = slices_.size();
  for (int sequence : changed_layers_) {
    auto at = std::lower_bound(slices_.begin(), slices_.end(), sequence, bySequence);
    if (at == slices_.end() || at->Sequence != sequence) {  // not as kept: all of them
      slices_ = run_->LiveSlices();
      appended_ = false;
      return;
    }
    at->Quantity = run_->Layer(sequence).Quantity;
    if (at->Quantity <= Currency())
      first = std::min(first, static_cast<size_t>(at - slices_.begin()));
  }
  slices_.erase(std::remove_if(slices_.begin() + first, slices_.end(),
                               [](const TFifoSlice& s) { return s.Quantity <= Currency(); }),
                slices_.end());
  // New sequences are higher than all the old ones, so adding them at the end keeps slices_ sorted
  // for the binary search above.
  for (size_t sequence = layers + 1; sequence <= run_->LayerCount(); ++sequence) {
    const TFifoSlice& layer = run_->Layer(static_cast<int>(sequence));
    if (layer.Quantity > Currency()) slices_.push_back(layer);
  }
}

void TFifoLedger::Change(const std::vector<TFifoMove>& AChanged,
                         const std::vector<int>& ARemoved) {
  if (run_ && Append(AChanged, ARemoved)) return;
  appended_ = false;
  // The earliest processing position any old or new version takes.
  bool opening = false;
  bool any = false;
  SortKey earliest{};
  std::unordered_set<int> gone;
  // Old and new versions both count: a line moved from day 8 to day 3 affects the result from day
  // 3 on, and so does one moved the other way.
  const auto consider = [&](const TFifoMove& move) {
    if (move.Opening) opening = true;
    if (!Kept(move)) return;
    const SortKey key = SortKey::Of(move);
    if (!any || key < earliest) earliest = key;
    any = true;
  };
  for (int id : ARemoved) {
    auto found = moves_.find(id);
    if (found == moves_.end()) continue;
    consider(found->second);
    gone.insert(id);
  }
  for (const TFifoMove& move : AChanged) {
    auto found = moves_.find(move.LineId);
    if (found != moves_.end()) {
      consider(found->second);
      gone.insert(move.LineId);
    }
    consider(move);
  }
  // Removal comes first, so a line that is both removed and changed ends up stored in its new
  // version.
  const auto apply = [&] {
    for (int id : ARemoved) moves_.erase(id);
    for (const TFifoMove& move : AChanged) moves_[move.LineId] = move;
  };

  // The newest resume point at or before that position.
  auto point = resumes_.end();
  if (any && !opening && run_) {
    // Steps back from the first point of a later day: with points on days 10, 20 and 30 and a
    // change on day 25, the one of day 20 is used. A point on the very day also serves, since it
    // was taken before that day's moves.
    point = std::upper_bound(resumes_.begin(), resumes_.end(), earliest.day,
                             [](int64_t day, const ResumePoint& p) { return day < p.State.Day; });
    point = point == resumes_.begin() ? resumes_.end() : point - 1;
  }
  // Opening totals enter before the first step, so no resume point can absorb a change to them.
  if (opening || !run_ || (any && point == resumes_.end())) {
    sorted_.clear();  // points into moves_
    apply();
    RunAll();
    return;
  }
  full_ = false;
  resumed_earlier_ = false;
  if (!any) {  // only zero lines came and went
    apply();
    walked_ = 0;
    // Reported as an append that added nothing, with all markers at the end of their lists. Zero
    // lines are not in sorted_, so its pointers stay valid.
    appended_ = true;
    changed_layers_.clear();
    new_layers_after_ = static_cast<int>(run_->LayerCount());
    first_allocation_ = allocations_.size();
    first_cost_ = costs_.size();
    recosted_.clear();
    previous_tail_.clear();
    return;
  }

  // Back to the point; the moves after it and the new ones again. The tail
  // is read before moves_ changes: removed lines still point somewhere.
  const size_t index = point->Index;
  resumed_earlier_ = point + 1 != resumes_.end();
  std::vector<const TFifoMove*> tail;
  tail.reserve(sorted_.size() - index + AChanged.size());
  for (size_t i = index; i < sorted_.size(); ++i)
    if (!gone.count(sorted_[i]->LineId)) tail.push_back(sorted_[i]);
  apply();
  const size_t kept = tail.size();
  for (const TFifoMove& move : AChanged)
    if (Kept(move)) tail.push_back(&moves_.at(move.LineId));
  const auto precedes = [](const TFifoMove* a, const TFifoMove* b) { return Precedes(*a, *b); };
  // Only the new lines need sorting; the rest of the tail is still in order and is merged with
  // them.
  std::sort(tail.begin() + kept, tail.end(), precedes);
  std::inplace_merge(tail.begin(), tail.begin() + kept, tail.end(), precedes);
  // The entries before index stay valid, because every removed or changed line that was walked
  // lies at or after it.
  sorted_.resize(index);
  sorted_.insert(sorted_.end(), tail.begin(), tail.end());

  // Later points describe the old tail and must go before the walk adds new ones.
  resumes_.erase(point + 1, resumes_.end());
  const FifoSnapshot& state = resumes_.back().State;
  run_->Rewind(state);
  // Allocations change from the first shortage part still owed at the
  // point, or from the point's end; costs from the point's end, and before
  // it those of lines whose owed shortage may be paid differently now.
  size_t raw = state.Allocations;
  const size_t cost = state.Costs;
  const std::vector<std::pair<int, Currency>> owed = state.Owed;  // the walk may drop the point
  Walk(index);

  recosted_.clear();
  // Unlike in Append, every shortage owed at the point counts, even if its quantity is the same
  // again: the previous walk may have paid it from other layers.
  for (const auto& [part, quantity] : owed) {
    raw = std::min(raw, static_cast<size_t>(part));
    auto found = cost_of_line_.find(run_->RawAllocations()[part].LineId);
    if (found != cost_of_line_.end() && found->second < cost) recosted_.push_back(found->second);
  }
  Collect(raw, cost);
  slices_ = run_->LiveSlices();
}

// Takes new prices only while no result depends on them, that is without opening lines or
// shortages, including shortages paid since. On false nothing has changed. run_ must exist if a
// price differs.
bool TFifoLedger::SetPrices(Currency AOpeningPrice, Currency AShortagePrice) {
  if (AOpeningPrice == opening_price_ && AShortagePrice == shortage_price_) return true;
  if (openings_ > 0 || run_->Shortages() > 0) return false;
  opening_price_ = AOpeningPrice;
  shortage_price_ = AShortagePrice;
  run_->SetPrices(AOpeningPrice, AShortagePrice);
  return true;
}

// Walks nothing again, so the results stay as they are. Issues never read their price, but a
// receipt's new price would show only once a later walk passes over it.
void TFifoLedger::SetStoredPrice(int ALineId, Currency APrice) {
  auto found = moves_.find(ALineId);
  if (found == moves_.end()) return;
  found->second.Price = APrice;  // sorted_ points to it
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
