// A product's stored FIFO/FEFO valuation compared with a valuation of its
// lines, and the writes that bring the stored one to it, made for a check
// that must not keep the write lock: TProductRepository::CompareFifo values
// the product and compares in a read transaction, WriteFifoRepair writes
// part of what differs in a short write transaction after
// FifoRepairCurrent has found the product's lines and valuation rows as
// they were compared (else the caller compares again).
//
// Compared: the layers in stock (magazyn_partia), the allocations of every
// issue line (magazyn_rozchod_partii, parts of layers used up since
// included), the prices of issue lines and incoming transfer halves, and
// requests for receipt lines that are no longer receipts of the product.
// The writes, numbered 0 .. Writes()-1: the requests cleared, the prices,
// the layer rows, the allocation rows (fifo_store.h), and last the
// re-costing of the assemblies and disassemblies whose prices the new
// costs change.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/currency.h"
#include "stock/fifo_engine.h"
#include "stock/fifo_store.h"

namespace trelvik {

struct TFifoRepair {
  int ProductId = 0;
  bool Exists = false;  // in the catalogue; otherwise its rows are cleared

  // What the valuation was computed from, checked again before each write.
  int64_t Changes = 0;  // stock/fifo_change_counter.h
  bool Fefo = false;
  Currency PurchasePrice;
  Currency OpeningPrice;
  int Boundary = 0;
  int LastLayer = 0;       // highest row id of the product's layers
  int LastAllocation = 0;  // and of its allocations

  std::vector<TFifoSlice> Slices;
  std::vector<TFifoAllocation> Allocations;
  std::vector<int> LostRequests;                // lines whose request is cleared
  std::vector<std::pair<int, Currency>> Prices;  // line, its cost
  std::vector<int> Assemblies;     // KPL documents whose component costs change
  std::vector<int> Disassemblies;  // DKP documents whose item cost changes
  TFifoRowsPlan Layers;
  TFifoRowsPlan AllocationRows;

  size_t Done = 0;  // writes made so far

  size_t Writes() const {
    return LostRequests.size() + Prices.size() + Layers.Writes() + AllocationRows.Writes() +
           (Assemblies.empty() && Disassemblies.empty() ? 0 : 1);
  }
  // The stored valuation is the one the lines give.
  bool Empty() const { return Writes() == 0; }
  bool Finished() const { return Done >= Writes(); }
};

// What one write transaction of FIFO repairs may write: the writes
// started within `Time` of the transaction's start (the balance check's
// measure), or, when `Writes` is above 0, that many writes however long they
// take, so that what shares a transaction does not depend on the machine's
// speed (tests).
struct TFifoWriteLimit {
  std::chrono::steady_clock::duration Time{};
  size_t Writes = 0;
};

// The budget of one write transaction under a limit, from its construction.
class TFifoWriteBudget {
 public:
  explicit TFifoWriteBudget(const TFifoWriteLimit& limit)
      : limit_(limit), start_(std::chrono::steady_clock::now()) {}
  bool Spent() const {
    return limit_.Writes > 0 ? used_ >= limit_.Writes
                             : std::chrono::steady_clock::now() - start_ >= limit_.Time;
  }
  // Of `writes` writes wanted next, as many as the budget takes.
  size_t Fit(size_t writes) const {
    return limit_.Writes > 0 ? std::min(writes, limit_.Writes - std::min(used_, limit_.Writes))
                             : writes;
  }
  void Use(size_t writes) { used_ += writes; }

 private:
  TFifoWriteLimit limit_;
  std::chrono::steady_clock::time_point start_;
  size_t used_ = 0;
};

}  // namespace trelvik
