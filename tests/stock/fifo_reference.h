// A slow, literal valuation used as the reference for TStockFifo::Run: plain
// lists, a full candidate sort per issue and a linear walk over every debt,
// written straight from the rules of the valuation rather than from the
// engine. The engine keeps heaps, per-warehouse debt queues and chains of
// layers per receipt line; the random tests compare the two result for
// result.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "stock/fifo_engine.h"
#include "stock/money.h"

namespace trelvik::fifo_test {

// Replays stock moves in a fixed order and returns the layers left, the parts the issues took and
// the unit cost of issue and transfer lines. Run sorts the moves and hands them to Issue,
// TransferIn or Receipt. Incoming goods pass through AddSlice, which pays the warehouse's debts
// before it stores a layer; outgoing goods pass through Allocate, which draws on the layers and
// books what is missing as a shortage. Layers, debts and allocations are members that Run does not
// clear, so one object serves one call of Run.
class ReferenceFifo {
 public:
  ReferenceFifo(bool fefo, Currency opening_price, Currency shortage_price)
      : fefo_(fefo), opening_price_(opening_price), shortage_price_(shortage_price) {}

  TFifoResult Run(const std::vector<TFifoMove>& moves, TDateTime limit) {
    std::map<int, Currency> opening;
    std::vector<TFifoMove> kept;
    for (const TFifoMove& move : moves) {
      // The limit works in whole days: a move at 15:00 on the limit's day stays in, and a limit of
      // zero lets every date through.
      if (limit.Value() != 0 && Day(move.Date) > Day(limit)) continue;
      if (move.Opening) {
        opening[move.WarehouseId] += move.Quantity;
      } else if (!move.Quantity.IsZero()) {
        kept.push_back(move);
      }
    }
    // Openings are netted per warehouse and booked before the sorted moves, so their layers get
    // the lowest sequence numbers. Openings of 5 and -8 leave a debt of 3 and no layer.
    for (const auto& [warehouse, total] : opening) {
      if (total > Currency()) {
        TFifoSlice slice;
        slice.WarehouseId = warehouse;
        slice.Price = opening_price_;
        slice.Quantity = total;
        AddSlice(slice);
      } else if (total < Currency()) {
        debts_.push_back({warehouse, -1, -total});
      }
    }
    std::sort(kept.begin(), kept.end(), [](const TFifoMove& a, const TFifoMove& b) {
      return OrderKey(a) < OrderKey(b);
    });
    for (const TFifoMove& move : kept) {
      if (move.Quantity < Currency()) {
        Issue(move);
      } else if (!TransferIn(move)) {
        Receipt(move);
      }
    }
    // Costs are averaged again only after the last move, because a receipt may repay a shortage
    // long after its issue. An issue of 10 that took 6 at 2.00 and had its missing 4 repaid at
    // 3.00 ends at 24 / 10 = 2.40.
    for (TFifoLineCost& cost : costs_) {
      if (!recost_.count(cost.LineId)) continue;
      std::vector<TFifoAllocation> parts;
      for (const TFifoAllocation& part : allocations_) {
        if (part.LineId == cost.LineId && part.Quantity > Currency()) parts.push_back(part);
      }
      cost.Price = AverageCost(parts);
    }
    TFifoResult result;
    result.Slices = layers_;
    // Repaid shortages stay in allocations_ with quantity zero, since debts refer to entries by
    // index; they are dropped here, once no debt is used any more.
    for (const TFifoAllocation& part : allocations_) {
      if (part.Quantity > Currency()) result.Allocations.push_back(part);
    }
    result.Costs = costs_;
    result.IndexCosts();
    return result;
  }

 private:
  // Goods a warehouse has given out without having them. Allocation is the index of the shortage
  // in allocations_, or -1 for negative openings and transfers, whose repayment changes no
  // allocation and no cost.
  struct Debt {
    int WarehouseId;
    int Allocation;
    Currency Quantity;
  };

  static double Day(TDateTime value) { return std::trunc(value.Value()); }

  // Within a day receipts come first, then transfers, then issues, whatever their document
  // numbers. Inside one transfer document false sorts before true, so the outgoing halves of all
  // positions precede the incoming ones, and TransferIn finds its parts ready.
  static std::tuple<double, int, int, bool, int, int> OrderKey(const TFifoMove& m) {
    const bool transfer = m.Kind == TStockDocumentKind::sdkTransfer;
    const int move_class = transfer ? 1 : (m.Quantity > Currency() ? 0 : 2);
    return {Day(m.Date), move_class, m.DocumentId, m.Quantity > Currency(), m.Position, m.LineId};
  }

  static Currency AverageCost(const std::vector<TFifoAllocation>& parts) {
    Currency value, quantity;
    for (const TFifoAllocation& part : parts) {
      value += MulCurrency(part.Quantity, part.Price, 4);
      quantity += part.Quantity;
    }
    return DivCurrency(value, quantity);
  }

  // The requested receipt line wins over everything, even over an earlier expiry under FEFO.
  // Layers without an expiry date come after dated ones, and equal days fall back to the order of
  // entry.
  bool Precedes(const TFifoSlice& x, const TFifoSlice& y, int requested) const {
    if (requested != 0 && (x.SourceLineId == requested) != (y.SourceLineId == requested))
      return x.SourceLineId == requested;
    if (fefo_ && Day(x.Expiry) != Day(y.Expiry)) {
      if (x.Expiry.Value() == 0) return false;
      if (y.Expiry.Value() == 0) return true;
      return Day(x.Expiry) < Day(y.Expiry);
    }
    return x.Sequence < y.Sequence;
  }

  // Debts of the same warehouse are paid oldest first. With debts of 3 and 4, a slice of 5 clears
  // the first, leaves 2 of the second and stores no layer. After an erase the index stays put,
  // because the next debt has moved into its place.
  void AddSlice(TFifoSlice slice) {
    for (size_t i = 0; i < debts_.size() && slice.Quantity > Currency();) {
      Debt& debt = debts_[i];
      if (debt.WarehouseId != slice.WarehouseId) {
        ++i;
        continue;
      }
      const Currency paid = std::min(debt.Quantity, slice.Quantity);
      debt.Quantity -= paid;
      slice.Quantity -= paid;
      if (debt.Allocation >= 0) Settle(debt.Allocation, slice, paid);
      if (debt.Quantity <= Currency()) {
        debts_.erase(debts_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (slice.Quantity <= Currency()) return;
    slice.Sequence = ++counter_;
    layers_.push_back(slice);
  }

  // Moves the quantity from the shortage to a new part with the receipt's price, so the line's
  // total stays the same. The entry is reached by index because push_back may move the vector's
  // elements.
  void Settle(int index, const TFifoSlice& slice, Currency quantity) {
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
    allocations_.push_back(part);
  }

  std::vector<TFifoAllocation> Allocate(int warehouse, Currency quantity, int requested) {
    std::vector<size_t> candidates;
    for (size_t i = 0; i < layers_.size(); ++i) {
      if (layers_[i].WarehouseId == warehouse) candidates.push_back(i);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
      return Precedes(layers_[a], layers_[b], requested);
    });
    std::vector<TFifoAllocation> parts;
    for (size_t index : candidates) {
      if (quantity <= Currency()) break;
      TFifoSlice& slice = layers_[index];
      TFifoAllocation part;
      part.SourceLineId = slice.SourceLineId;
      part.WarehouseId = warehouse;
      part.Batch = slice.Batch;
      part.Expiry = slice.Expiry;
      part.Price = slice.Price;
      part.Quantity = std::min(slice.Quantity, quantity);
      slice.Quantity -= part.Quantity;
      quantity -= part.Quantity;
      parts.push_back(part);
    }
    // Empty layers are removed only after the loop, as an earlier erase would shift the indexes
    // held in candidates.
    std::erase_if(layers_, [](const TFifoSlice& s) { return s.Quantity <= Currency(); });
    if (quantity > Currency()) {
      TFifoAllocation shortage;
      shortage.WarehouseId = warehouse;
      shortage.Quantity = quantity;
      shortage.Price = shortage_price_;
      shortage.Shortage = true;
      parts.push_back(shortage);
    }
    return parts;
  }

  void Issue(const TFifoMove& move) {
    const bool transfer = move.Kind == TStockDocumentKind::sdkTransfer;
    std::vector<TFifoAllocation> parts =
        Allocate(move.WarehouseId, -move.Quantity, move.RequestedLineId);
    for (TFifoAllocation& part : parts) {
      part.LineId = move.LineId;
      allocations_.push_back(part);
      if (part.Shortage) {
        // A transfer's shortage travels on to the receiving warehouse as a layer at the shortage
        // price. Its debt therefore uses up later receipts here without repricing what was already
        // sent.
        const int index = transfer ? -1 : static_cast<int>(allocations_.size()) - 1;
        debts_.push_back({move.WarehouseId, index, part.Quantity});
      }
    }
    costs_.push_back({move.LineId, AverageCost(parts)});
    if (transfer) transfers_[{move.DocumentId, move.Position}].push_back(parts);
  }

  // Pairs of one transfer that share a position are matched in processing
  // order, each incoming half with the outgoing half before it.
  bool TransferIn(const TFifoMove& move) {
    if (move.Kind != TStockDocumentKind::sdkTransfer || move.Role != TStockLineRole::slrItem)
      return false;
    auto found = transfers_.find({move.DocumentId, move.Position});
    if (found == transfers_.end() || found->second.empty()) return false;
    const std::vector<TFifoAllocation> parts = found->second.front();
    found->second.erase(found->second.begin());
    // Each part enters as a slice of its own and keeps its source line, batch, expiry and price: 3
    // at 1.00 and 2 at 1.50 are not merged into one average. The quantities come from the outgoing
    // half, not from this move.
    for (const TFifoAllocation& part : parts) {
      TFifoSlice slice;
      slice.SourceLineId = part.SourceLineId;
      slice.SourceDocumentId = move.DocumentId;
      slice.SourceDate = TDateTime(Day(move.Date));
      slice.WarehouseId = move.WarehouseId;
      slice.Batch = part.Batch;
      slice.Expiry = part.Expiry;
      slice.Price = part.Price;
      slice.Quantity = part.Quantity;
      AddSlice(slice);
    }
    costs_.push_back({move.LineId, AverageCost(parts)});
    return true;
  }

  void Receipt(const TFifoMove& move) {
    TFifoSlice slice;
    slice.SourceLineId = move.LineId;
    slice.SourceDocumentId = move.DocumentId;
    slice.SourceDate = TDateTime(Day(move.Date));
    slice.WarehouseId = move.WarehouseId;
    slice.Batch = Trim(move.Batch);
    slice.Expiry = TDateTime(Day(move.Expiry));
    slice.Price = move.Price;
    slice.Quantity = move.Quantity;
    AddSlice(slice);
  }

  const bool fefo_;
  const Currency opening_price_;
  const Currency shortage_price_;
  std::vector<TFifoSlice> layers_;
  std::vector<TFifoAllocation> allocations_;
  std::vector<Debt> debts_;
  std::vector<TFifoLineCost> costs_;
  std::set<int> recost_;
  std::map<std::pair<int, int>, std::vector<std::vector<TFifoAllocation>>> transfers_;
  int counter_ = 0;
};

}  // namespace trelvik::fifo_test
