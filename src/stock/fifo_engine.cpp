#include "stock/fifo_engine.h"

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

// One call of TStockFifo::Run. Layers are never erased from layers_ during
// the walk: a used-up layer keeps its slot with quantity 0, so sequences stay
// valid as indexes, and the result drops it at the end in creation order.
class FifoRun {
 public:
  FifoRun(bool fefo, Currency opening_price, Currency shortage_price)
      : fefo_(fefo), opening_price_(opening_price), shortage_price_(shortage_price) {}

  TFifoResult Run(const std::vector<TFifoMove>& moves, TDateTime limit);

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
  const Currency opening_price_;
  const Currency shortage_price_;

  std::vector<TFifoSlice> layers_;
  std::vector<TFifoAllocation> allocations_;
  std::vector<TFifoLineCost> costs_;
  std::unordered_set<int> recost_;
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
  std::vector<TFifoAllocation> parts_;  // the parts of the current issue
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
  std::vector<SortKey> kept;
  kept.reserve(moves.size());
  for (const TFifoMove& move : moves) {
    if (limited && DayNumber(move.Date) > limit_day) continue;
    if (move.Opening) {
      opening[move.WarehouseId] += move.Quantity;
    } else if (!move.Quantity.IsZero()) {
      kept.push_back(SortKey::Of(move));
    }
  }
  layers_.reserve(kept.size() + opening.size());
  same_source_.reserve(kept.size() + opening.size());
  by_source_.reserve(kept.size());
  allocations_.reserve(kept.size());
  costs_.reserve(kept.size());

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
  std::sort(kept.begin(), kept.end());
  for (const SortKey& key : kept) {
    const TFifoMove& move = *key.move;
    if (move.Quantity < Currency()) {
      Issue(move);
    } else if (!TransferIn(move)) {
      Receipt(move);
    }
  }

  // 5. and 6. Used-up layers and settled shortage parts leave the result.
  Recost();
  TFifoResult result;
  std::erase_if(layers_, [](const TFifoSlice& s) { return s.Quantity <= Currency(); });
  std::erase_if(allocations_, [](const TFifoAllocation& a) { return a.Quantity <= Currency(); });
  result.Slices = std::move(layers_);
  result.Allocations = std::move(allocations_);
  result.Costs = std::move(costs_);
  result.IndexCosts();
  return result;
}

void FifoRun::Issue(const TFifoMove& move) {
  AllocateFromSlices(move.WarehouseId, -move.Quantity, move.RequestedLineId);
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
  if (IsTransfer(move)) transfers_[{move.DocumentId, move.Position}].parts.push_back(parts_);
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
  warehouse.heap.push_back(KeyOf(slice));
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
  }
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
  cost_index_.reserve(Costs.size());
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
