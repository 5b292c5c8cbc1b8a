#include "stock/fifo_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "platform/text.h"
#include "stock/money.h"

namespace trelvik {

namespace {

// The whole-day part of a date (truncated toward zero) as a number that
// orders safely; a value that is not a finite date counts as day 0.
int64_t DayNumber(TDateTime value) {
  const double days = value.Value();
  if (!std::isfinite(days)) return 0;
  constexpr double kLimit = 1e15;
  return static_cast<int64_t>(std::trunc(std::clamp(days, -kLimit, kLimit)));
}

TDateTime DayOf(TDateTime value) {
  return TDateTime(static_cast<double>(DayNumber(value)));
}

bool IsTransfer(const TFifoMove& move) {
  return move.Kind == TStockDocumentKind::sdkTransfer;
}

// 0: a receipt, 1: either half of a transfer, 2: an issue.
int MoveClass(const TFifoMove& move) {
  if (IsTransfer(move)) return 1;
  return move.Quantity > Currency() ? 0 : 2;
}

template <typename T>
int Cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

Currency AverageCost(const std::vector<TFifoAllocation>& parts) {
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
using LayerOrder = std::set<LayerKey>;

struct WarehouseState {
  LayerOrder layers;              // layers with quantity left
  std::deque<TFifoDebt> debts;    // oldest first
};

// One call of TStockFifo::Run. Layers are never erased from layers_: an
// emptied layer keeps its slot with quantity 0 and leaves the ordered sets,
// so indexes stay valid and the result keeps creation order.
class FifoRun {
 public:
  FifoRun(bool fefo, Currency opening_price, Currency shortage_price)
      : fefo_(fefo), opening_price_(opening_price), shortage_price_(shortage_price) {}

  TFifoResult Run(const std::vector<TFifoMove>& moves, TDateTime limit);

 private:
  using TransferKey = std::pair<int, int>;  // document id, position
  using SourceKey = std::pair<int, int>;    // warehouse id, receipt line id

  void Issue(const TFifoMove& move);
  bool TransferIn(const TFifoMove& move);
  void Receipt(const TFifoMove& move);

  void AddSlice(TFifoSlice slice);
  void SettleShortage(int index, const TFifoSlice& slice, Currency quantity);
  std::vector<TFifoAllocation> AllocateFromSlices(int warehouse, Currency quantity,
                                                  int requested);
  // Takes up to `remaining` from the layer; true when the layer is used up.
  bool TakeFrom(int sequence, Currency& remaining, std::vector<TFifoAllocation>& parts);
  void Forget(const TFifoSlice& slice);
  LayerKey KeyOf(const TFifoSlice& slice) const;
  void Recost();

  const bool fefo_;
  const Currency opening_price_;
  const Currency shortage_price_;

  std::vector<TFifoSlice> layers_;
  std::vector<TFifoAllocation> allocations_;
  std::vector<TFifoLineCost> costs_;
  std::unordered_set<int> recost_;
  std::map<int, WarehouseState> warehouses_;
  std::map<SourceKey, LayerOrder> by_source_;
  // The parts of each outgoing transfer half, waiting for its incoming half.
  // Halves are paired in processing order, so two pairs that share a key
  // each move their own stock.
  std::map<TransferKey, std::deque<std::vector<TFifoAllocation>>> transfers_;
};

LayerKey FifoRun::KeyOf(const TFifoSlice& slice) const {
  int64_t rank = 0;
  if (fefo_) {
    const int64_t day = DayNumber(slice.Expiry);
    rank = day == 0 ? std::numeric_limits<int64_t>::max() : day;
  }
  return {rank, slice.Sequence};
}

TFifoResult FifoRun::Run(const std::vector<TFifoMove>& moves, TDateTime limit) {
  const int64_t limit_day = DayNumber(limit);
  const bool limited = limit.Value() != 0;

  // 1. Collect: opening lines only add up per warehouse; zero lines drop out.
  std::map<int, Currency> opening;
  std::vector<const TFifoMove*> kept;
  kept.reserve(moves.size());
  for (const TFifoMove& move : moves) {
    if (limited && DayNumber(move.Date) > limit_day) continue;
    if (move.Opening) {
      opening[move.WarehouseId] += move.Quantity;
    } else if (!move.Quantity.IsZero()) {
      kept.push_back(&move);
    }
  }

  // 2. Opening balance, in ascending warehouse id.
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

  // 3. and 4. Walk the moves in processing order.
  std::sort(kept.begin(), kept.end(), [](const TFifoMove* a, const TFifoMove* b) {
    return CompareFifoMoves(*a, *b) < 0;
  });
  for (const TFifoMove* move : kept) {
    if (move->Quantity < Currency()) {
      Issue(*move);
    } else if (!TransferIn(*move)) {
      Receipt(*move);
    }
  }

  // 5. and 6.
  Recost();
  TFifoResult result;
  for (TFifoSlice& slice : layers_) {
    if (slice.Quantity > Currency()) result.Slices.push_back(std::move(slice));
  }
  for (TFifoAllocation& part : allocations_) {
    if (part.Quantity > Currency()) result.Allocations.push_back(std::move(part));
  }
  result.Costs = std::move(costs_);
  result.IndexCosts();
  return result;
}

void FifoRun::Issue(const TFifoMove& move) {
  std::vector<TFifoAllocation> parts =
      AllocateFromSlices(move.WarehouseId, -move.Quantity, move.RequestedLineId);
  WarehouseState& warehouse = warehouses_[move.WarehouseId];
  for (TFifoAllocation& part : parts) {
    part.LineId = move.LineId;
    allocations_.push_back(part);
    if (part.Shortage) {
      // A transfer's shortage is owed by its warehouse but never re-costed:
      // both halves keep the shortage price for it.
      const int index = IsTransfer(move) ? -1 : static_cast<int>(allocations_.size() - 1);
      warehouse.debts.push_back({move.WarehouseId, index, part.Quantity});
    }
  }
  costs_.push_back({move.LineId, AverageCost(parts)});
  if (IsTransfer(move)) {
    transfers_[{move.DocumentId, move.Position}].push_back(std::move(parts));
  }
}

// The incoming half of a transfer takes over what its outgoing half
// consumed: source line, batch, expiry and cost move, dated with the
// transfer. False when this is not such a half (or its outgoing half was not
// seen); the move is then an ordinary receipt.
bool FifoRun::TransferIn(const TFifoMove& move) {
  if (!IsTransfer(move) || move.Role != TStockLineRole::slrItem) return false;
  auto found = transfers_.find({move.DocumentId, move.Position});
  if (found == transfers_.end() || found->second.empty()) return false;
  const std::vector<TFifoAllocation> parts = std::move(found->second.front());
  found->second.pop_front();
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
    const Currency paid = std::min(debt.Quantity, slice.Quantity);
    debt.Quantity -= paid;
    slice.Quantity -= paid;
    if (debt.Allocation >= 0) SettleShortage(debt.Allocation, slice, paid);
    if (debt.Quantity <= Currency()) warehouse.debts.pop_front();
  }
  if (slice.Quantity <= Currency()) return;
  slice.Sequence = static_cast<int>(layers_.size()) + 1;
  const LayerKey key = KeyOf(slice);
  warehouse.layers.insert(key);
  if (slice.SourceLineId != 0) by_source_[{slice.WarehouseId, slice.SourceLineId}].insert(key);
  layers_.push_back(std::move(slice));
}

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
  recost_.insert(part.LineId);
  allocations_.push_back(std::move(part));
}

bool FifoRun::TakeFrom(int sequence, Currency& remaining,
                       std::vector<TFifoAllocation>& parts) {
  TFifoSlice& slice = layers_[sequence - 1];
  const Currency taken = std::min(slice.Quantity, remaining);
  TFifoAllocation part;
  part.SourceLineId = slice.SourceLineId;
  part.WarehouseId = slice.WarehouseId;
  part.Batch = slice.Batch;
  part.Expiry = slice.Expiry;
  part.Price = slice.Price;
  part.Quantity = taken;
  parts.push_back(std::move(part));
  slice.Quantity -= taken;
  remaining -= taken;
  return slice.Quantity <= Currency();
}

// Drops a used-up layer from its warehouse's order and from its receipt
// line's order.
void FifoRun::Forget(const TFifoSlice& slice) {
  const LayerKey key = KeyOf(slice);
  warehouses_[slice.WarehouseId].layers.erase(key);
  if (slice.SourceLineId == 0) return;
  auto found = by_source_.find({slice.WarehouseId, slice.SourceLineId});
  if (found == by_source_.end()) return;
  found->second.erase(key);
  if (found->second.empty()) by_source_.erase(found);
}

// The layers of the requested receipt line in this warehouse go first, then
// the warehouse's layers in FIFO (or FEFO) order; what is left is a shortage.
std::vector<TFifoAllocation> FifoRun::AllocateFromSlices(int warehouse_id, Currency quantity,
                                                         int requested) {
  std::vector<TFifoAllocation> parts;
  Currency remaining = quantity;
  if (requested != 0) {
    auto found = by_source_.find({warehouse_id, requested});
    if (found != by_source_.end()) {
      // Copy: Forget() may erase the very set being walked.
      const LayerOrder requested_layers = found->second;
      for (const LayerKey& key : requested_layers) {
        if (remaining <= Currency()) break;
        if (TakeFrom(key.second, remaining, parts)) Forget(layers_[key.second - 1]);
      }
    }
  }
  LayerOrder& order = warehouses_[warehouse_id].layers;
  while (remaining > Currency() && !order.empty()) {
    const int sequence = order.begin()->second;
    if (TakeFrom(sequence, remaining, parts)) Forget(layers_[sequence - 1]);
  }
  if (remaining > Currency()) {
    TFifoAllocation shortage;
    shortage.WarehouseId = warehouse_id;
    shortage.Quantity = remaining;
    shortage.Price = shortage_price_;
    shortage.Shortage = true;
    parts.push_back(std::move(shortage));
  }
  return parts;
}

// Lines whose shortage was later paid cost the average of everything they
// hold now: the real parts and what is still short.
void FifoRun::Recost() {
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

}  // namespace

int CompareFifoMoves(const TFifoMove& A, const TFifoMove& B) {
  if (int c = Cmp(DayNumber(A.Date), DayNumber(B.Date))) return c;
  if (int c = Cmp(MoveClass(A), MoveClass(B))) return c;
  if (int c = Cmp(A.DocumentId, B.DocumentId)) return c;
  const bool a_in = A.Quantity > Currency(), b_in = B.Quantity > Currency();
  if (int c = Cmp(a_in, b_in)) return c;
  if (int c = Cmp(A.Position, B.Position)) return c;
  return Cmp(A.LineId, B.LineId);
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

Currency TFifoResult::Value(int AWarehouseId) const {
  Currency total;
  for (const TFifoSlice& slice : Slices) {
    if (AWarehouseId < 0 || slice.WarehouseId == AWarehouseId) {
      total += MulCurrency(slice.Quantity, slice.Price, 4);
    }
  }
  return RoundAmount(total);
}

void TFifoResult::IndexCosts() {
  cost_index_.clear();
  for (size_t i = 0; i < Costs.size(); ++i) cost_index_.emplace(Costs[i].LineId, i);
  indexed_costs_ = Costs.size();
}

bool TFifoResult::CostOf(int ALineId, Currency& APrice) const {
  if (indexed_costs_ == Costs.size() && !Costs.empty()) {
    auto found = cost_index_.find(ALineId);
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
