// FIFO/FEFO valuation of one product, computed in memory.
//
// TStockFifo::Run takes every stock line of one product (all warehouses
// together, in any order) and returns what remains in stock as receipt
// layers per warehouse, the allocation of every issued quantity to the layers
// it consumed (or to a shortage), and the unit cost of every issue line and of
// every incoming half of a transfer. Issues take the oldest layer first; for a
// product that tracks batches they take the earliest expiry first; an issue
// may name a receipt line that then goes first.
//
// The engine reads and writes nothing outside its arguments and keeps no
// state between calls, so it may run on any thread. It raises nothing of its
// own: lack of stock is data (shortage parts), a zero divisor gives 0. Only
// the fixed-point arithmetic can raise ECurrencyOverflow on absurd values.
//
// Cost: O(n log n) in the number of lines. Each warehouse keeps its layers in
// a heap ordered for consumption, so an issue touches only the layers it
// takes.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "stock/stock_document_model.h"

namespace trelvik {

// One stock line as input to the engine.
struct TFifoMove {
  int LineId = 0;
  int DocumentId = 0;
  TStockDocumentKind Kind = TStockDocumentKind::sdkReceipt;
  TDateTime Date;  // the document date; only its day counts
  int Position = 0;
  TStockLineRole Role = TStockLineRole::slrItem;
  int WarehouseId = 0;  // 0 is the main warehouse
  Currency Quantity;    // signed: above 0 a receipt, below 0 an issue
  Currency Price;
  std::string Batch;    // receipt lines only
  TDateTime Expiry;     // receipt lines only; 0 when none
  int RequestedLineId = 0;  // issue lines: the receipt line to take first
  bool Opening = false;     // recorded before valuation began: only summed
};

// One receipt layer still in stock.
struct TFifoSlice {
  // The receipt line the layer comes from; 0 for the opening balance (also
  // after a transfer moved it) and for a layer a transfer made of a shortage.
  int SourceLineId = 0;
  // The document that created the layer (the receipt, or the transfer that
  // moved it) and its day; both 0 for the opening balance in its warehouse.
  int SourceDocumentId = 0;
  TDateTime SourceDate;
  int WarehouseId = 0;
  std::string Batch;
  TDateTime Expiry;
  Currency Price;     // unit cost
  Currency Quantity;  // always above 0 in a result
  int Sequence = 0;   // creation order within one run, from 1 (with gaps)
};

// One part of an issue line.
struct TFifoAllocation {
  int LineId = 0;        // the issue line
  int SourceLineId = 0;  // 0 for a shortage and for the opening balance
  int WarehouseId = 0;
  std::string Batch;
  TDateTime Expiry;
  Currency Quantity;  // above 0
  Currency Price;     // unit cost of this part
  bool Shortage = false;
};

// The computed unit cost of an issue line or of an incoming transfer half.
struct TFifoLineCost {
  int LineId = 0;
  Currency Price;
};

struct TFifoResult {
  std::vector<TFifoSlice> Slices;            // creation order
  std::vector<TFifoAllocation> Allocations;  // order of appending
  std::vector<TFifoLineCost> Costs;          // processing order

  // Sum of the layers' quantities in the warehouse; every warehouse when
  // AWarehouseId is negative.
  Currency Quantity(int AWarehouseId) const;
  // Sum of quantity times price at four decimals over the same layers, the
  // total rounded to two decimals (not each layer).
  Currency Value(int AWarehouseId) const;
  // True with the price of the line's first Costs entry; false with APrice 0
  // when the line has none (receipts, opening lines, lines after the date
  // limit).
  bool CostOf(int ALineId, Currency& APrice) const;

  // Rebuilds the look-up behind CostOf. Run calls it; a caller that edits
  // Costs afterwards calls it again (until then CostOf scans Costs).
  void IndexCosts();

 private:
  std::unordered_map<int, size_t> cost_index_;  // line id -> first entry
  size_t indexed_costs_ = 0;                    // Costs.size() when indexed
};

// The processing order of moves: <0 when A goes first, >0 when B does, 0
// only for the same line. Keys: day of Date; receipts, then transfer halves,
// then issues; DocumentId; outgoing before incoming; Position; LineId.
int CompareFifoMoves(const TFifoMove& A, const TFifoMove& B);

class TStockFifo {
 public:
  // Values one product. AFefo: the product tracks batches, issues prefer the
  // earliest expiry. AOpeningPrice: unit cost of the opening balance.
  // AShortagePrice: unit cost of an issued quantity that found no stock.
  // ADate: 0 values everything; otherwise lines of a later day are ignored
  // and the result is the stock at the end of that day.
  static TFifoResult Run(const std::vector<TFifoMove>& AMoves, bool AFefo,
                         Currency AOpeningPrice, Currency AShortagePrice,
                         TDateTime ADate);
};

}  // namespace trelvik
