// Builders of valuation input and readable dumps of its output, shared by
// the valuation tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "stock/fifo_engine.h"

namespace trelvik::fifo_test {

inline Currency C(const char* text) { return Currency::Parse(text).value(); }

// Day n of a fixed month: Day(1) is 2025-01-01. Dumps write dates as n.
inline constexpr double kDayZero = 45657.0;
inline TDateTime Day(int n) { return TDateTime(kDayZero + n); }
inline int DayIndex(TDateTime date) { return static_cast<int>(date.Value() - kDayZero); }

inline TFifoMove Receipt(int line, int document, int day, Currency quantity, Currency price,
                         int warehouse = 0, std::string batch = "", TDateTime expiry = 0) {
  TFifoMove move;
  move.LineId = line;
  move.DocumentId = document;
  move.Kind = TStockDocumentKind::sdkPurchase;
  move.Date = Day(day);
  move.Position = 1;
  move.WarehouseId = warehouse;
  move.Quantity = quantity;
  move.Price = price;
  move.Batch = std::move(batch);
  move.Expiry = expiry;
  return move;
}

// `quantity` is the issued amount, written positive; the move carries it
// negated.
inline TFifoMove Issue(int line, int document, int day, Currency quantity, int warehouse = 0,
                       int requested = 0) {
  TFifoMove move;
  move.LineId = line;
  move.DocumentId = document;
  move.Kind = TStockDocumentKind::sdkSale;
  move.Date = Day(day);
  move.Position = 1;
  move.WarehouseId = warehouse;
  move.Quantity = -quantity;
  move.RequestedLineId = requested;
  return move;
}

inline TFifoMove Opening(int line, Currency quantity, int warehouse = 0) {
  TFifoMove move;
  move.LineId = line;
  move.DocumentId = 1;
  move.Kind = TStockDocumentKind::sdkReceipt;
  move.Date = Day(0);
  move.Position = line;
  move.WarehouseId = warehouse;
  move.Quantity = quantity;
  move.Price = C("99");
  move.Opening = true;
  return move;
}

// Both halves of one transfer line: the outgoing half (line `out`) in
// `from`, the incoming half (line out + 1) in `to`.
inline std::pair<TFifoMove, TFifoMove> Transfer(int out, int document, int day, int position,
                                                Currency quantity, int from, int to,
                                                int requested = 0) {
  TFifoMove half;
  half.DocumentId = document;
  half.Kind = TStockDocumentKind::sdkTransfer;
  half.Date = Day(day);
  half.Position = position;
  TFifoMove outgoing = half, incoming = half;
  outgoing.LineId = out;
  outgoing.Role = TStockLineRole::slrTransferOut;
  outgoing.WarehouseId = from;
  outgoing.Quantity = -quantity;
  outgoing.RequestedLineId = requested;
  incoming.LineId = out + 1;
  incoming.Role = TStockLineRole::slrItem;
  incoming.WarehouseId = to;
  incoming.Quantity = quantity;
  incoming.Price = C("77");  // whatever an editor left there; never used
  return {outgoing, incoming};
}

inline void AddTransfer(std::vector<TFifoMove>& moves, int out, int document, int day,
                        int position, Currency quantity, int from, int to, int requested = 0) {
  auto [outgoing, incoming] = Transfer(out, document, day, position, quantity, from, to, requested);
  moves.push_back(outgoing);
  moves.push_back(incoming);
}

// "w1 src3 4@1.5 #2" plus " doc10 day5" and " A1 exp30" when set.
inline std::string Describe(const TFifoSlice& s) {
  std::string text = Format("w%d src%d %s@%s #%d", s.WarehouseId, s.SourceLineId,
                            s.Quantity.ToShortString(), s.Price.ToShortString(), s.Sequence);
  if (s.SourceDocumentId != 0 || s.SourceDate.Value() != 0) {
    text += Format(" doc%d day%d", s.SourceDocumentId, DayIndex(s.SourceDate));
  }
  if (!s.Batch.empty()) text += " " + s.Batch;
  if (s.Expiry.Value() != 0) text += Format(" exp%d", DayIndex(s.Expiry));
  return text;
}

// "L5 w0 src1 5@2" or "L5 w0 short 3@3".
inline std::string Describe(const TFifoAllocation& a) {
  std::string text = Format("L%d w%d ", a.LineId, a.WarehouseId);
  text += a.Shortage ? std::string("short") : Format("src%d", a.SourceLineId);
  text += Format(" %s@%s", a.Quantity.ToShortString(), a.Price.ToShortString());
  if (!a.Batch.empty()) text += " " + a.Batch;
  return text;
}

inline std::string Describe(const TFifoLineCost& c) {
  return Format("L%d %s", c.LineId, c.Price.ToShortString());
}

template <typename T>
std::vector<std::string> DescribeAll(const std::vector<T>& items) {
  std::vector<std::string> out;
  for (const T& item : items) out.push_back(Describe(item));
  return out;
}

}  // namespace trelvik::fifo_test
