/*
 * Values stock by replaying one product's moves in processing order against per-warehouse heaps of
 * layer keys. Step sends each move to Issue, TransferIn or Receipt; an issue that runs short
 * leaves a debt, which AddSlice pays from later layers before any of their quantity becomes stock.
 * Layers, allocations and costs are addressed by position while the walk goes on, so used-up
 * entries stay until Run has finished. A caller that keeps a run alive steps it itself, goes back
 * with Snapshot and Rewind, and reads results through FinalCost and LiveSlices instead of Recost.
 */
#include "stock/fifo_engine.h"

#include "stock/fifo_run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "platform/text.h"
#include "stock/money.h"

namespace trelvik {

namespace fifo_detail {

// Orders layers by rank, then by creation. Without FEFO every rank is 0, so the sequence alone
// decides. With FEFO a layer without expiry ranks last: sequence 1 without a date is taken after
// sequence 2 with one.
LayerKey FifoRun::KeyOf(const TFifoSlice& slice) const {
  int64_t rank = 0;
  if (fefo_) {
    const int64_t day = DayNumber(slice.Expiry);
    rank = day == 0 ? std::numeric_limits<int64_t>::max() : day;
  }
  return {rank, slice.Sequence};
}

// Serves one run per object, since the members are moved into the result at the end. The sort keys
// point into moves, which must stay unchanged until the walk is over.
TFifoResult FifoRun::Run(const std::vector<TFifoMove>& moves, TDateTime limit) {
  const int64_t limit_day = DayNumber(limit);
  const bool limited = limit.Value() != 0;

  // 1. Collect: opening lines only add up per warehouse; zero lines drop out.
  std::map<int, Currency> opening;
  std::vector<SortKey> kept;
  kept.reserve(moves.size());
  for (const TFifoMove& move : moves) {
    // Days are compared, not times, so a line late on the limit day still counts.
    if (limited && DayNumber(move.Date) > limit_day) continue;
    if (move.Opening) {
      opening[move.WarehouseId] += move.Quantity;
    } else if (!move.Quantity.IsZero()) {
      kept.push_back(SortKey::Of(move));
    }
  }
  // Only a starting size: one incoming transfer half can create several layers, so the vectors may
  // still grow.
  layers_.reserve(kept.size() + opening.size());
  same_source_.reserve(kept.size() + opening.size());
  by_source_.reserve(kept.size());
  allocations_.reserve(kept.size());
  costs_.reserve(kept.size());

  // 2. Opening balance, in ascending warehouse id.
  Open(opening);

  // 3. and 4. Walk the moves in processing order.
  std::sort(kept.begin(), kept.end());
  for (const SortKey& key : kept) Step(*key.move);

  // 5. and 6. Used-up layers and settled shortage parts leave the result.
  Recost();
  TFifoResult result;
  // Erasing has to wait until here, because Sequence - 1 is a layer's place in layers_ and debts
  // refer to allocations by index. This is also why sequence numbers in the result may have gaps.
  std::erase_if(layers_, [](const TFifoSlice& s) { return s.Quantity <= Currency(); });
  std::erase_if(allocations_, [](const TFifoAllocation& a) { return a.Quantity <= Currency(); });
  result.Slices = std::move(layers_);
  result.Allocations = std::move(allocations_);
  result.Costs = std::move(costs_);
  result.IndexCosts();
  return result;
}

// Must come before the first Step, so that opening stock gets the lowest sequence numbers. A
// negative total becomes a debt with index -1, as no issue line waits for its cost: openings of 5
// and -8 leave a debt of 3, and a later receipt of 10 becomes a layer of 7.
void FifoRun::Open(const std::map<int, Currency>& opening) {
  for (const auto& [warehouse, total] : opening) {
    if (total > Currency()) {
      TFifoSlice slice;
      slice.WarehouseId = warehouse;
      slice.Price = opening_price_;
      slice.Quantity = total;
      AddSlice(std::move(slice));
    } else if (total < Currency()) {
      warehouses_[warehouse].debts.push_back({warehouse, -1, -total});
    }
  }
}

// Expects a nonzero quantity; both callers filter zero lines out beforehand. A positive move that
// TransferIn refuses is valued as a receipt at its own price.
void FifoRun::Step(const TFifoMove& move) {
  if (move.Quantity < Currency()) {
    Issue(move);
  } else if (!TransferIn(move)) {
    Receipt(move);
  }
}

void FifoRun::Issue(const TFifoMove& move) {
  AllocateFromSlices(move.WarehouseId, -move.Quantity, move.RequestedLineId);
  // Noted before the parts are appended: with 4 allocations so far and 2 new parts the range is
  // [4, 6). cost_parts_ and costs_ must grow together, one entry per issue or incoming half,
  // because FinalCost uses one index for both.
  cost_parts_.emplace_back(allocations_.size(), allocations_.size() + parts_.size());
  WarehouseState& warehouse = warehouses_[move.WarehouseId];
  for (TFifoAllocation& part : parts_) {
    part.LineId = move.LineId;
    allocations_.push_back(part);
    if (part.Shortage) {
      // A transfer's shortage is owed by its warehouse but never re-costed:
      // both halves keep the shortage price for it.
      const int index = IsTransfer(move) ? -1 : static_cast<int>(allocations_.size() - 1);
      warehouse.debts.push_back({move.WarehouseId, index, part.Quantity});
    }
  }
  costs_.push_back({move.LineId, AverageCost(parts_)});
  if (IsTransfer(move)) {
    // Queued rather than stored singly, as several outgoing lines may share a document and
    // position; incoming halves then take them in the same order.
    transfers_[{move.DocumentId, move.Position}].parts.push_back(parts_);
    pending_.insert({move.DocumentId, move.Position});
  }
}

// The incoming half of a transfer takes over what its outgoing half
// consumed: source line, batch, expiry and cost move, dated with the
// transfer. False when this is not such a half (or its outgoing half was not
// seen); the move is then an ordinary receipt.
bool FifoRun::TransferIn(const TFifoMove& move) {
  if (!IsTransfer(move) || move.Role != TStockLineRole::slrItem) return false;
  auto found = transfers_.find({move.DocumentId, move.Position});
  if (found == transfers_.end()) return false;
  PendingTransfers& pending = found->second;
  if (pending.next == pending.parts.size()) return false;
  const std::vector<TFifoAllocation> parts = std::move(pending.parts[pending.next++]);
  // Once the last queued half is taken the key is no longer pending, so snapshots skip it. A
  // further incoming half with this key finds next at the end and falls back to a receipt.
  if (pending.next == pending.parts.size()) pending_.erase(found->first);
  // Quantities and prices come from the outgoing parts, a shortage part included. Moving 10 out of
  // a stock of 7 creates layers of 7 and 3 here, the 3 at the shortage price, while the other
  // warehouse owes 3.
  for (const TFifoAllocation& part : parts) {
    TFifoSlice slice;
    slice.SourceLineId = part.SourceLineId;
    slice.SourceDocumentId = move.DocumentId;
    slice.SourceDate = DayOf(move.Date);
    slice.WarehouseId = move.WarehouseId;
    slice.Batch = part.Batch;
    slice.Expiry = part.Expiry;
    slice.Price = part.Price;
    slice.Quantity = part.Quantity;
    AddSlice(std::move(slice));
  }
  costs_.push_back({move.LineId, AverageCost(parts)});
  cost_parts_.emplace_back(0, 0);  // priced by the outgoing half, never re-costed
  return true;
}

void FifoRun::Receipt(const TFifoMove& move) {
  TFifoSlice slice;
  slice.SourceLineId = move.LineId;
  slice.SourceDocumentId = move.DocumentId;
  slice.SourceDate = DayOf(move.Date);
  slice.WarehouseId = move.WarehouseId;
  slice.Batch = Trim(move.Batch);
  slice.Expiry = DayOf(move.Expiry);
  slice.Price = move.Price;
  slice.Quantity = move.Quantity;
  AddSlice(std::move(slice));
}

// A new layer first pays the debts of its warehouse, oldest first; only what
// is left becomes a layer (and takes a sequence number).
void FifoRun::AddSlice(TFifoSlice slice) {
  WarehouseState& warehouse = warehouses_[slice.WarehouseId];
  while (slice.Quantity > Currency() && !warehouse.debts.empty()) {
    TFifoDebt& debt = warehouse.debts.front();
    // With debts of 3 and 4, a layer of 5 pays the first in full and 2 of the second, leaving a
    // debt of 2 and no layer.
    const Currency paid = std::min(debt.Quantity, slice.Quantity);
    debt.Quantity -= paid;
    slice.Quantity -= paid;
    if (debt.Allocation >= 0) SettleShortage(debt.Allocation, slice, paid);
    if (debt.Quantity <= Currency()) warehouse.debts.pop_front();
  }
  if (slice.Quantity <= Currency()) return;
  // Keeps the rule that the layer with sequence n stands at layers_[n - 1]; it holds only while
  // layers are added at the end.
  slice.Sequence = static_cast<int>(layers_.size()) + 1;
  warehouse.heap.push_back(KeyOf(slice));
  // std::greater turns the standard max-heap into a min-heap, so the front is the layer to consume
  // next.
  std::push_heap(warehouse.heap.begin(), warehouse.heap.end(), std::greater<>());
  int previous = 0;
  if (slice.SourceLineId != 0) {
    int& newest = by_source_[slice.SourceLineId];
    previous = newest;
    newest = slice.Sequence;
  }
  same_source_.push_back(previous);
  layers_.push_back(std::move(slice));
}

// Turns part of a shortage into a real allocation at the paying layer's price. The quantity moves
// from the old part to one appended at the end, so the line's total stays the same while its
// average cost may change.
void FifoRun::SettleShortage(int index, const TFifoSlice& slice, Currency quantity) {
  allocations_[index].Quantity -= quantity;
  TFifoAllocation part;
  part.LineId = allocations_[index].LineId;
  part.SourceLineId = slice.SourceLineId;
  part.WarehouseId = slice.WarehouseId;
  part.Batch = slice.Batch;
  part.Expiry = slice.Expiry;
  part.Price = slice.Price;
  part.Quantity = quantity;
  // A line is logged only on its first settlement, matching its single entry in recost_, while
  // settlement_log_ gets an entry for each settlement. Rewind undoes both logs from the back.
  if (recost_.insert(part.LineId).second) recost_log_.push_back(part.LineId);
  settlements_[part.LineId].push_back(allocations_.size());
  settlement_log_.push_back(part.LineId);
  allocations_.push_back(std::move(part));
}

// Moves the smaller of the two quantities into a new part and lowers both. LineId stays 0 here;
// Issue fills it in when it copies the parts.
void FifoRun::TakeFrom(TFifoSlice& slice, Currency& remaining) {
  const Currency taken = std::min(slice.Quantity, remaining);
  TFifoAllocation part;
  part.SourceLineId = slice.SourceLineId;
  part.WarehouseId = slice.WarehouseId;
  part.Batch = slice.Batch;
  part.Expiry = slice.Expiry;
  part.Price = slice.Price;
  part.Quantity = taken;
  parts_.push_back(std::move(part));
  slice.Quantity -= taken;
  remaining -= taken;
  // Lets the ledger learn which layers an append has changed; a layer may be noted more than once.
  if (touched_) touched_->push_back(slice.Sequence);
}

// The layers of the requested receipt line in this warehouse go first, then
// the warehouse's layers in FIFO (or FEFO) order; what is left is a shortage.
void FifoRun::AllocateFromSlices(int warehouse_id, Currency quantity, int requested) {
  parts_.clear();
  Currency remaining = quantity;
  if (requested != 0) {
    auto found = by_source_.find(requested);
    if (found != by_source_.end()) {
      std::vector<LayerKey> wanted;
      // Follows the chain from the newest layer back. Transferred layers keep their source line,
      // so a receipt line can have several layers, some in other warehouses; the sort below
      // restores consumption order.
      for (int sequence = found->second; sequence != 0; sequence = same_source_[sequence - 1]) {
        const TFifoSlice& slice = layers_[sequence - 1];
        if (slice.WarehouseId == warehouse_id && slice.Quantity > Currency()) {
          wanted.push_back(KeyOf(slice));
        }
      }
      std::sort(wanted.begin(), wanted.end());
      for (const LayerKey& key : wanted) {
        if (remaining <= Currency()) break;
        TakeFrom(layers_[key.second - 1], remaining);
      }
    }
  }
  std::vector<LayerKey>& heap = warehouses_[warehouse_id].heap;
  while (remaining > Currency() && !heap.empty()) {
    TFifoSlice& slice = layers_[heap.front().second - 1];
    if (slice.Quantity > Currency()) TakeFrom(slice, remaining);
    // A layer emptied through a requested line is still in the heap, so used-up layers are dropped
    // only when they reach the front. A partly used one stays there for the next issue.
    if (slice.Quantity <= Currency()) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      heap.pop_back();
    }
  }
  if (remaining > Currency()) {
    TFifoAllocation shortage;
    shortage.WarehouseId = warehouse_id;
    shortage.Quantity = remaining;
    shortage.Price = shortage_price_;
    shortage.Shortage = true;
    parts_.push_back(std::move(shortage));
    ++shortages_;
  }
}

// Lines whose shortage was later paid cost the average of everything they
// hold now: the real parts and what is still short.
void FifoRun::Recost() {
  // An issue of 10 takes 6 at 2.00 and is short 4 at 3.00, costing 2.40. When a receipt at 5.00
  // later pays the 4, the shortage part holds 0 and is skipped, and the cost becomes 32 / 10 =
  // 3.20.
  if (recost_.empty()) return;
  std::unordered_map<int, std::pair<Currency, Currency>> sums;  // value, quantity
  for (const TFifoAllocation& part : allocations_) {
    if (part.Quantity <= Currency() || !recost_.count(part.LineId)) continue;
    auto& [value, quantity] = sums[part.LineId];
    value += MulCurrency(part.Quantity, part.Price, 4);
    quantity += part.Quantity;
  }
  for (TFifoLineCost& cost : costs_) {
    auto found = sums.find(cost.LineId);
    if (found != sums.end()) cost.Price = DivCurrency(found->second.first, found->second.second);
  }
}

// Stores plain sizes for the lists that only grow and copies what later steps change in place:
// layer quantities, debts, owed shortages and transfer halves not yet taken. The day is only a
// label for the caller.
FifoSnapshot FifoRun::Snapshot(int64_t day) const {
  FifoSnapshot s;
  s.Day = day;
  s.Layers = layers_.size();
  s.Allocations = allocations_.size();
  s.Costs = costs_.size();
  s.Recosts = recost_log_.size();
  s.Settlements = settlement_log_.size();
  size_t live = 0;
  for (const auto& [id, warehouse] : warehouses_) live += warehouse.heap.size();
  s.Live.reserve(live);
  for (const auto& [id, warehouse] : warehouses_) {
    for (const LayerKey& key : warehouse.heap) {
      const Currency quantity = layers_[key.second - 1].Quantity;
      if (quantity > Currency()) s.Live.emplace_back(key.second, quantity);
    }
    // Each warehouse's debts stay in their own order, which Rewind needs so that the oldest is
    // still paid first.
    s.Debts.insert(s.Debts.end(), warehouse.debts.begin(), warehouse.debts.end());
  }
  s.Owed = Owed();
  for (const TransferKey& key : pending_) {
    const PendingTransfers& pending = transfers_.at(key);
    s.Pending.emplace_back(key, std::vector<std::vector<TFifoAllocation>>(
                                    pending.parts.begin() + pending.next, pending.parts.end()));
  }
  return s;
}

// Lists the shortage parts a later receipt can still change, with their present quantity. Debts
// with index -1 have no allocation to restate and are left out.
std::vector<std::pair<int, Currency>> FifoRun::Owed() const {
  std::vector<std::pair<int, Currency>> owed;
  for (const auto& [id, warehouse] : warehouses_)
    for (const TFifoDebt& debt : warehouse.debts)
      if (debt.Allocation >= 0)
        owed.emplace_back(debt.Allocation, allocations_[debt.Allocation].Quantity);
  return owed;
}

// Estimates the size of a snapshot without building one. Used-up layers still in a heap are
// counted too, so it can exceed the real size.
size_t FifoRun::SnapshotSize() const {
  size_t size = 0;
  for (const auto& [id, warehouse] : warehouses_)
    size += warehouse.heap.size() + 2 * warehouse.debts.size();  // a debt may be owed too
  for (const TransferKey& key : pending_) {
    const PendingTransfers& pending = transfers_.at(key);
    size += pending.parts.size() - pending.next;
  }
  return size;
}

// The snapshot must come from this same run at a point it has not been rewound past, since most
// lists are restored just by cutting them to their former size.
void FifoRun::Rewind(const FifoSnapshot& s) {
  // Layers made after the snapshot leave the source chains, newest first.
  for (size_t i = layers_.size(); i > s.Layers; --i) {
    const int source = layers_[i - 1].SourceLineId;
    if (source == 0) continue;
    const int previous = same_source_[i - 1];
    if (previous == 0) by_source_.erase(source); else by_source_[source] = previous;
  }
  layers_.resize(s.Layers);
  same_source_.resize(s.Layers);
  for (auto& [id, warehouse] : warehouses_) {
    warehouse.heap.clear();
    warehouse.debts.clear();
  }
  // Layers missing from Live were already used up at the snapshot and quantities never grow again,
  // so their 0 still holds.
  for (const auto& [sequence, quantity] : s.Live) {
    TFifoSlice& slice = layers_[sequence - 1];
    slice.Quantity = quantity;
    warehouses_[slice.WarehouseId].heap.push_back(KeyOf(slice));
  }
  for (auto& [id, warehouse] : warehouses_)
    std::make_heap(warehouse.heap.begin(), warehouse.heap.end(), std::greater<>());
  for (const TFifoDebt& debt : s.Debts) warehouses_[debt.WarehouseId].debts.push_back(debt);

  while (settlement_log_.size() > s.Settlements) {
    std::vector<size_t>& parts = settlements_[settlement_log_.back()];
    parts.pop_back();
    if (parts.empty()) settlements_.erase(settlement_log_.back());
    settlement_log_.pop_back();
  }
  while (recost_log_.size() > s.Recosts) {
    recost_.erase(recost_log_.back());
    recost_log_.pop_back();
  }
  // Has to read the flags before the resize below drops these parts.
  for (size_t i = s.Allocations; i < allocations_.size(); ++i) shortages_ -= allocations_[i].Shortage;
  allocations_.resize(s.Allocations);
  // Gives shortages from before the snapshot the quantity they had then, undoing payments made
  // since.
  for (const auto& [index, quantity] : s.Owed) allocations_[index].Quantity = quantity;
  costs_.resize(s.Costs);
  cost_parts_.resize(s.Costs);
  transfers_.clear();
  pending_.clear();
  for (const auto& [key, parts] : s.Pending) {
    transfers_[key].parts = parts;
    pending_.insert(key);
  }
}

// Gives the price Recost would give, but for one entry and without changing costs_ or reading all
// allocations: the line's own range plus the parts that settled its shortage. Lines never settled
// keep the price Issue or TransferIn stored.
Currency FifoRun::FinalCost(size_t index) const {
  const TFifoLineCost& cost = costs_[index];
  if (!recost_.count(cost.LineId)) return cost.Price;
  Currency value, quantity;
  const auto add = [&](const TFifoAllocation& part) {
    if (part.Quantity <= Currency()) return;
    value += MulCurrency(part.Quantity, part.Price, 4);
    quantity += part.Quantity;
  };
  for (size_t i = cost_parts_[index].first; i < cost_parts_[index].second; ++i) add(allocations_[i]);
  const auto settled = settlements_.find(cost.LineId);
  if (settled != settlements_.end())
    for (size_t i : settled->second) add(allocations_[i]);
  return DivCurrency(value, quantity);
}

// Heap order is not creation order, hence the sort; the ledger searches the returned list by
// Sequence.
std::vector<TFifoSlice> FifoRun::LiveSlices() const {
  std::vector<int> sequences;
  for (const auto& [id, warehouse] : warehouses_)
    for (const LayerKey& key : warehouse.heap)
      if (layers_[key.second - 1].Quantity > Currency()) sequences.push_back(key.second);
  std::sort(sequences.begin(), sequences.end());
  std::vector<TFifoSlice> slices;
  slices.reserve(sequences.size());
  for (int sequence : sequences) slices.push_back(layers_[sequence - 1]);
  return slices;
}

}  // namespace fifo_detail

using fifo_detail::FifoRun;

int CompareFifoMoves(const TFifoMove& A, const TFifoMove& B) {
  using fifo_detail::SortKey;
  const SortKey a = SortKey::Of(A), b = SortKey::Of(B);
  return a < b ? -1 : (b < a ? 1 : 0);
}

TFifoResult TStockFifo::Run(const std::vector<TFifoMove>& AMoves, bool AFefo,
                            Currency AOpeningPrice, Currency AShortagePrice,
                            TDateTime ADate) {
  return FifoRun(AFefo, AOpeningPrice, AShortagePrice).Run(AMoves, ADate);
}

Currency TFifoResult::Quantity(int AWarehouseId) const {
  Currency total;
  for (const TFifoSlice& slice : Slices) {
    if (AWarehouseId < 0 || slice.WarehouseId == AWarehouseId) total += slice.Quantity;
  }
  return total;
}

// Rounding only the total matters: two layers worth 0.0040 each give 0.01, while rounding each
// first would give 0.
Currency TFifoResult::Value(int AWarehouseId) const {
  Currency total;
  for (const TFifoSlice& slice : Slices) {
    if (AWarehouseId < 0 || slice.WarehouseId == AWarehouseId) {
      total += MulCurrency(slice.Quantity, slice.Price, 4);
    }
  }
  return RoundAmount(total);
}

// emplace keeps the first entry of a repeated line, as the scan in CostOf does.
void TFifoResult::IndexCosts() {
  cost_index_.clear();
  cost_index_.reserve(Costs.size());
  for (size_t i = 0; i < Costs.size(); ++i) cost_index_.emplace(Costs[i].LineId, i);
  indexed_costs_ = Costs.size();
}

bool TFifoResult::CostOf(int ALineId, Currency& APrice) const {
  if (indexed_costs_ == Costs.size() && !Costs.empty()) {
    auto found = cost_index_.find(ALineId);
    // A hit is checked against the entry itself, so one left stale by an edit of Costs falls
    // through to the scan.
    if (found != cost_index_.end() && found->second < Costs.size() &&
        Costs[found->second].LineId == ALineId) {
      APrice = Costs[found->second].Price;
      return true;
    }
    if (found == cost_index_.end()) {
      APrice = Currency();
      return false;
    }
  }
  for (const TFifoLineCost& cost : Costs) {
    if (cost.LineId == ALineId) {
      APrice = cost.Price;
      return true;
    }
  }
  APrice = Currency();
  return false;
}

}  // namespace trelvik
