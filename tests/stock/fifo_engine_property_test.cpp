// Valuation of random histories (fixed seed): whatever the mix of receipts,
// issues, transfers, opening lines, requests and shortages, stock is
// conserved and every issued quantity is allocated exactly once.
#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "fifo_moves.h"
#include "fifo_reference.h"
#include "stock/fifo_engine.h"
#include "stock/fifo_ledger.h"

namespace trelvik {
namespace {

using namespace fifo_test;

class History {
 public:
  explicit History(std::mt19937& rng) : rng_(rng) {}

  std::vector<TFifoMove> Make(int steps) {
    std::vector<TFifoMove> moves;
    for (int i = 0; i < steps; ++i) {
      const int roll = Pick(0, 99);
      if (roll < 6) {
        moves.push_back(Opening(NextLine(), Signed(), Pick(0, 2)));
      } else if (roll < 45) {
        moves.push_back(MakeReceipt());
      } else if (roll < 80) {
        moves.push_back(MakeIssue());
      } else {
        const int from = Pick(0, 2);
        const int to = (from + Pick(1, 2)) % 3;
        const int line = NextLine();
        NextLine();
        AddTransfer(moves, line, NextDocument(), Pick(1, 20), Pick(1, 3), Quantity(), from, to,
                    Request());
        moves.back().Date = moves.back().Date + Fraction();
        moves[moves.size() - 2].Date = moves.back().Date;
      }
    }
    std::shuffle(moves.begin(), moves.end(), rng_);
    return moves;
  }

  // One new line (or a transfer's two) dated on `day`.
  std::vector<TFifoMove> MakeOn(int day) {
    std::vector<TFifoMove> made;
    const int roll = Pick(0, 9);
    if (roll < 4) {
      made.push_back(MakeReceipt());
    } else if (roll < 8) {
      made.push_back(MakeIssue());
    } else {
      const int from = Pick(0, 2);
      const int line = NextLine();
      NextLine();
      AddTransfer(made, line, NextDocument(), day, Pick(1, 3), Quantity(), from,
                  (from + Pick(1, 2)) % 3, Request());
    }
    for (TFifoMove& move : made) move.Date = Day(day);
    return made;
  }

  // The same line with one thing changed: quantity, price, date, batch and
  // expiry, warehouse or the requested line.
  TFifoMove Edit(TFifoMove move, int day) {
    switch (Pick(0, 5)) {
      case 0: move.Quantity = move.Quantity < Currency() ? -Quantity() : Quantity(); break;
      case 1: move.Price = Currency::FromRaw(Pick(0, 500000)); break;
      case 2: move.Date = Day(day) + Fraction(); break;
      case 3:
        move.Batch = Pick(0, 1) ? "P" + std::to_string(Pick(1, 5)) : "";
        move.Expiry = Pick(0, 1) ? TDateTime(0.0) : Day(Pick(20, 60));
        break;
      case 4: move.WarehouseId = Pick(0, 2); break;
      default: move.RequestedLineId = Request(); break;
    }
    return move;
  }

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

 private:
  double Fraction() { return Pick(0, 99) / 100.0; }
  int NextLine() { return ++line_; }
  int NextDocument() { return ++document_; }
  // Mostly whole numbers, sometimes four decimals, now and then zero.
  Currency Quantity() {
    if (Pick(0, 49) == 0) return Currency();
    if (Pick(0, 2) == 0) return Currency::FromRaw(Pick(1, 200000));
    return Currency(Pick(1, 20));
  }
  Currency Signed() { return Pick(0, 3) == 0 ? -Quantity() : Quantity(); }
  int Request() {
    if (receipts_.empty() || Pick(0, 3) != 0) return 0;
    if (Pick(0, 9) == 0) return 100000 + Pick(0, 9);  // no such line
    return receipts_[Pick(0, static_cast<int>(receipts_.size()) - 1)];
  }
  TStockDocumentKind Kind() {
    static const TStockDocumentKind kinds[] = {
        TStockDocumentKind::sdkReceipt, TStockDocumentKind::sdkIssue,
        TStockDocumentKind::sdkPurchase, TStockDocumentKind::sdkSale,
        TStockDocumentKind::sdkAssembly, TStockDocumentKind::sdkDisassembly};
    return kinds[Pick(0, 5)];
  }

  TFifoMove MakeReceipt() {
    const TDateTime expiry = Pick(0, 2) == 0 ? 0.0 : Day(Pick(20, 60)) + Fraction();
    TFifoMove move = Receipt(NextLine(), NextDocument(), Pick(1, 20), Quantity(),
                             Currency::FromRaw(Pick(0, 500000)), Pick(0, 2),
                             Pick(0, 1) ? "P" + std::to_string(Pick(1, 5)) : "", expiry);
    move.Kind = Kind();
    move.Date = move.Date + Fraction();
    move.Position = Pick(1, 3);
    receipts_.push_back(move.LineId);
    return move;
  }

  TFifoMove MakeIssue() {
    TFifoMove move = Issue(NextLine(), NextDocument(), Pick(1, 20), Quantity(), Pick(0, 2),
                           Request());
    move.Kind = Kind();
    move.Date = move.Date + Fraction();
    move.Position = Pick(1, 3);
    return move;
  }

  std::mt19937& rng_;
  int line_ = 0;
  int document_ = 0;
  std::vector<int> receipts_;
};

std::string Dump(const TFifoResult& result) {
  std::string text;
  for (const auto& s : DescribeAll(result.Slices)) text += s + "\n";
  for (const auto& a : DescribeAll(result.Allocations)) text += a + "\n";
  for (const auto& c : DescribeAll(result.Costs)) text += c + "\n";
  return text;
}

// Checks one result against the moves it was computed from.
void CheckConservation(const std::vector<TFifoMove>& moves, const TFifoResult& result) {
  std::map<int, Currency> book;           // warehouse -> signed sum of every line
  std::map<int, const TFifoMove*> issues;  // valued issue lines
  std::map<int, Currency> received;        // ordinary receipt line -> quantity
  std::map<std::pair<int, int>, const TFifoMove*> outgoing;  // transfer key -> half
  bool debts_swallow_receipts = false;
  std::map<int, Currency> opening;
  for (const TFifoMove& move : moves) {
    book[move.WarehouseId] += move.Quantity;
    if (move.Opening) {
      opening[move.WarehouseId] += move.Quantity;
    } else if (move.Quantity < Currency()) {
      issues[move.LineId] = &move;
      if (move.Kind == TStockDocumentKind::sdkTransfer) {
        outgoing[{move.DocumentId, move.Position}] = &move;
      }
    }
  }
  for (const auto& [warehouse, total] : opening) {
    if (total < Currency()) debts_swallow_receipts = true;
  }
  for (const TFifoMove& move : moves) {
    if (move.Opening || move.Quantity <= Currency()) continue;
    const bool incoming_half = move.Kind == TStockDocumentKind::sdkTransfer &&
                               outgoing.count({move.DocumentId, move.Position});
    if (!incoming_half) received[move.LineId] = move.Quantity;
  }

  // Layers: positive, in creation order, and per warehouse exactly the book
  // stock when it is not negative (a warehouse holds layers or debts, never
  // both).
  std::map<int, Currency> layered;
  int last_sequence = 0;
  for (const TFifoSlice& slice : result.Slices) {
    ASSERT_GT(slice.Quantity, Currency());
    ASSERT_GT(slice.Sequence, last_sequence);
    last_sequence = slice.Sequence;
    layered[slice.WarehouseId] += slice.Quantity;
  }
  for (const auto& [warehouse, stock] : book) {
    EXPECT_EQ(layered[warehouse], std::max(stock, Currency())) << "warehouse " << warehouse;
  }

  // Every issued quantity is allocated once: the parts of a line add up to
  // its quantity; parts belong to issue lines and come from receipts.
  std::map<int, Currency> allocated;
  std::map<int, Currency> consumed;  // receipt line -> what left through issues
  for (const TFifoAllocation& part : result.Allocations) {
    ASSERT_GT(part.Quantity, Currency());
    auto issue = issues.find(part.LineId);
    ASSERT_NE(issue, issues.end()) << "part of line " << part.LineId;
    allocated[part.LineId] += part.Quantity;
    if (part.Shortage) {
      EXPECT_EQ(part.SourceLineId, 0);
      if (issue->second->Kind == TStockDocumentKind::sdkTransfer) debts_swallow_receipts = true;
    } else if (part.SourceLineId != 0) {
      ASSERT_TRUE(received.count(part.SourceLineId)) << "source " << part.SourceLineId;
      if (issue->second->Kind != TStockDocumentKind::sdkTransfer) {
        consumed[part.SourceLineId] += part.Quantity;
      }
    }
  }
  for (const auto& [line, move] : issues) {
    EXPECT_EQ(allocated[line], -move->Quantity) << "line " << line;
  }

  // Every receipt is either still in stock (here or moved elsewhere) or
  // issued; only debts that are never settled (a negative opening balance,
  // a transfer's shortage) may swallow part of it without a trace.
  for (const TFifoSlice& slice : result.Slices) {
    if (slice.SourceLineId != 0) consumed[slice.SourceLineId] += slice.Quantity;
  }
  for (const auto& [line, quantity] : received) {
    if (debts_swallow_receipts) {
      EXPECT_LE(consumed[line], quantity) << "receipt " << line;
    } else {
      EXPECT_EQ(consumed[line], quantity) << "receipt " << line;
    }
  }

  // One cost per issue line and per incoming half; both halves cost alike.
  std::map<int, int> cost_count;
  for (const TFifoLineCost& cost : result.Costs) ++cost_count[cost.LineId];
  for (const auto& [line, move] : issues) EXPECT_EQ(cost_count[line], 1) << "line " << line;
  for (const TFifoMove& move : moves) {
    if (move.Opening || move.Quantity <= Currency()) continue;
    auto out = outgoing.find({move.DocumentId, move.Position});
    if (move.Kind != TStockDocumentKind::sdkTransfer || out == outgoing.end()) {
      EXPECT_EQ(cost_count[move.LineId], 0) << "receipt " << move.LineId;
      continue;
    }
    Currency in_price, out_price;
    ASSERT_TRUE(result.CostOf(move.LineId, in_price));
    ASSERT_TRUE(result.CostOf(out->second->LineId, out_price));
    EXPECT_EQ(in_price, out_price);
  }
}

TEST(FifoEngineProperty, RandomHistoriesConserveStockAndAllocateEveryIssueOnce) {
  std::mt19937 rng(20250301);
  int with_shortages = 0, with_transfers = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    History history(rng);
    std::vector<TFifoMove> moves = history.Make(std::uniform_int_distribution<int>(1, 120)(rng));
    const bool fefo = round % 2 == 1;
    TFifoResult result = TStockFifo::Run(moves, fefo, C("6.5"), C("3.25"), 0);
    CheckConservation(moves, result);
    if (HasFailure()) return;
    for (const TFifoAllocation& part : result.Allocations) with_shortages += part.Shortage;
    for (const TFifoMove& move : moves) {
      with_transfers += move.Kind == TStockDocumentKind::sdkTransfer;
    }

    // The order of the input does not matter.
    std::shuffle(moves.begin(), moves.end(), rng);
    EXPECT_EQ(Dump(TStockFifo::Run(moves, fefo, C("6.5"), C("3.25"), 0)), Dump(result));

    // A date limit is the same as leaving out the later lines.
    const int limit = std::uniform_int_distribution<int>(0, 21)(rng);
    std::vector<TFifoMove> until;
    for (const TFifoMove& move : moves) {
      if (move.Date < Day(limit + 1)) until.push_back(move);
    }
    TFifoResult limited = TStockFifo::Run(moves, fefo, C("6.5"), C("3.25"), Day(limit) + 0.99);
    EXPECT_EQ(Dump(limited), Dump(TStockFifo::Run(until, fefo, C("6.5"), C("3.25"), 0)));
    CheckConservation(until, limited);
  }
  // The histories did reach the interesting paths.
  EXPECT_GT(with_shortages, 100);
  EXPECT_GT(with_transfers, 100);
}

// The engine against the slow, literal valuation of fifo_reference.h: the
// same layers (order, sequence, source, batch, expiry), parts and costs for
// random histories with FEFO on and off, with and without a date limit.
TEST(FifoEngineProperty, RandomHistoriesMatchTheLiteralValuation) {
  std::mt19937 rng(20250417);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    History history(rng);
    const std::vector<TFifoMove> moves =
        history.Make(std::uniform_int_distribution<int>(1, 120)(rng));
    const bool fefo = round % 2 == 0;
    const TDateTime limit =
        round % 3 == 0 ? Day(std::uniform_int_distribution<int>(0, 21)(rng)) : TDateTime(0);
    const TFifoResult engine = TStockFifo::Run(moves, fefo, C("6.5"), C("3.25"), limit);
    const TFifoResult reference = ReferenceFifo(fefo, C("6.5"), C("3.25")).Run(moves, limit);
    ASSERT_EQ(Dump(engine), Dump(reference));
    for (const TFifoAllocation& part : reference.Allocations) {
      Currency engine_price, reference_price;
      EXPECT_EQ(engine.CostOf(part.LineId, engine_price),
                reference.CostOf(part.LineId, reference_price));
      EXPECT_EQ(engine_price, reference_price);
    }
  }
}

std::string Dump(const TFifoLedger& ledger) {
  std::string text;
  for (const auto& s : DescribeAll(ledger.Slices())) text += s + "\n";
  for (const auto& a : DescribeAll(ledger.Allocations())) text += a + "\n";
  for (const auto& c : DescribeAll(ledger.Costs())) text += c + "\n";
  return text;
}

std::vector<TFifoMove> MovesOf(const TFifoLedger& ledger) {
  std::vector<TFifoMove> moves;
  for (const auto& [id, move] : ledger.Moves()) moves.push_back(move);
  return moves;
}

// After one Change: the ledger holds what a full run of its moves gives, and
// nothing outside the ranges it reports as changed did change.
void ExpectLikeAFullRun(const TFifoLedger& ledger, bool fefo, const std::string& before,
                        const std::vector<TFifoAllocation>& old_allocations,
                        const std::vector<TFifoLineCost>& old_costs) {
  const TFifoResult expected = TStockFifo::Run(MovesOf(ledger), fefo, C("6.5"), C("3.25"), 0);
  ASSERT_EQ(Dump(ledger), Dump(expected)) << "before:\n" << before;

  for (size_t i = 0; i < ledger.FirstChangedAllocation() && i < old_allocations.size(); ++i)
    ASSERT_EQ(Describe(ledger.Allocations()[i]), Describe(old_allocations[i])) << i;
  ASSERT_LE(ledger.FirstChangedAllocation(), ledger.Allocations().size());
  ASSERT_EQ(ledger.FirstChangedAllocation() + ledger.PreviousAllocations().size(),
            old_allocations.size());
  for (size_t i = 0; i < ledger.PreviousAllocations().size(); ++i)
    ASSERT_EQ(Describe(ledger.PreviousAllocations()[i]),
              Describe(old_allocations[ledger.FirstChangedAllocation() + i]));
  const std::vector<size_t>& recosted = ledger.RecostedCosts();
  for (size_t i = 0; i < ledger.FirstChangedCost() && i < old_costs.size(); ++i) {
    if (std::find(recosted.begin(), recosted.end(), i) != recosted.end()) continue;
    ASSERT_EQ(Describe(ledger.Costs()[i]), Describe(old_costs[i])) << i;
  }
  for (const TFifoLineCost& cost : expected.Costs) {
    Currency price;
    ASSERT_TRUE(ledger.CostOf(cost.LineId, price));
    Currency first;
    expected.CostOf(cost.LineId, first);
    ASSERT_EQ(price, first);
  }
}

// One random edit of the ledger's history: a new line (or transfer) dated on
// `day`, or the line at `pick` (by line id) changed or removed.
void RandomEdit(History& history, const std::vector<TFifoMove>& moves, int day, int pick,
                std::vector<TFifoMove>& changed, std::vector<int>& removed) {
  const int roll = history.Pick(0, 9);
  if (roll < 5 || moves.empty()) {
    changed = history.MakeOn(std::max(day, 0));
  } else if (roll < 8) {
    changed.push_back(history.Edit(moves[pick], std::max(day, 0)));
  } else {
    removed.push_back(moves[pick].LineId);
  }
}

std::vector<TFifoMove> ByLineId(std::vector<TFifoMove> moves) {
  std::sort(moves.begin(), moves.end(),
            [](const TFifoMove& a, const TFifoMove& b) { return a.LineId < b.LineId; });
  return moves;
}

int LastDayOf(const std::vector<TFifoMove>& moves) {
  int last = 0;
  for (const TFifoMove& move : moves) last = std::max(last, DayIndex(move.Date));
  return last;
}

// The ledger against a full run after every edit of random histories: new
// lines and transfers, changed quantities, prices, dates, batches,
// warehouses and requests, deletions, mostly at the end of the history (the
// ledger resumes from the last day) and now and then anywhere (it values
// from the nearest earlier point, or from scratch). What it reports as
// unchanged must be unchanged.
TEST(FifoEngineProperty, LedgerAfterRandomEditsEqualsAFullRun) {
  std::mt19937 rng(20250611);
  int resumed = 0, full = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    History history(rng);
    const bool fefo = round % 2 == 0;
    TFifoLedger ledger(fefo, C("6.5"), C("3.25"));
    ledger.Reset(history.Make(history.Pick(0, 80)));
    for (int step = 0; step < 25; ++step) {
      SCOPED_TRACE(step);
      const std::vector<TFifoMove> moves = ByLineId(MovesOf(ledger));
      const int last = LastDayOf(moves);
      const int day = history.Pick(0, 4) == 0 ? history.Pick(0, last + 1)
                                              : last + history.Pick(-1, 1);
      // A line near the end (or anywhere) changes or goes.
      const int size = static_cast<int>(moves.size());
      const int pick = size == 0                  ? 0
                       : history.Pick(0, 3) == 0 ? history.Pick(0, size - 1)
                                                 : std::max(0, size - history.Pick(1, 5));
      std::vector<TFifoMove> changed;
      std::vector<int> removed;
      RandomEdit(history, moves, day, pick, changed, removed);
      const std::string before = Dump(ledger);
      const std::vector<TFifoAllocation> old_allocations = ledger.Allocations();
      const std::vector<TFifoLineCost> old_costs = ledger.Costs();
      ledger.Change(changed, removed);
      (ledger.WasFull() ? full : resumed) += 1;
      ExpectLikeAFullRun(ledger, fefo, before, old_allocations, old_costs);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(resumed, 800);
  EXPECT_GT(full, 200);
}

// Edits anywhere in longer histories with resume points close together: a
// change dated in the past resumes from the nearest point before it (never
// one after it) and still ends as a full run; the points stay within their
// bounds.
TEST(FifoEngineProperty, LedgerResumesPastEditsFromTheNearestPoint) {
  std::mt19937 rng(20250709);
  int earlier = 0, full = 0, steps = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    History history(rng);
    const bool fefo = round % 2 == 1;
    const size_t spacing = history.Pick(1, 12);
    TFifoLedger ledger(fefo, C("6.5"), C("3.25"), spacing);
    ledger.Reset(history.Make(history.Pick(40, 160)));
    for (int step = 0; step < 30; ++step, ++steps) {
      SCOPED_TRACE(step);
      const std::vector<TFifoMove> moves = ByLineId(MovesOf(ledger));
      const int last = LastDayOf(moves);
      const int size = static_cast<int>(moves.size());
      std::vector<TFifoMove> changed;
      std::vector<int> removed;
      RandomEdit(history, moves, history.Pick(0, last), size == 0 ? 0 : history.Pick(0, size - 1),
                 changed, removed);
      // The earliest day the edit touches, and the walk a resume from that
      // day's start at the latest costs.
      int first = std::numeric_limits<int>::max();
      std::set<int> lines;
      for (const TFifoMove& move : changed) lines.insert(move.LineId);
      lines.insert(removed.begin(), removed.end());
      for (const TFifoMove& move : moves)
        if (lines.count(move.LineId) && !move.Opening && !move.Quantity.IsZero())
          first = std::min(first, DayIndex(move.Date));
      for (const TFifoMove& move : changed)
        if (!move.Quantity.IsZero()) first = std::min(first, DayIndex(move.Date));
      size_t after = 0;  // kept moves on that day or later, after the edit
      const std::string before = Dump(ledger);
      const std::vector<TFifoAllocation> old_allocations = ledger.Allocations();
      const std::vector<TFifoLineCost> old_costs = ledger.Costs();
      ledger.Change(changed, removed);
      for (const TFifoMove& move : MovesOf(ledger))
        after += !move.Opening && !move.Quantity.IsZero() && DayIndex(move.Date) >= first;

      if (ledger.ResumedEarlier()) {
        ++earlier;
        EXPECT_FALSE(ledger.WasFull());
        EXPECT_LE(first, last);
      }
      full += ledger.WasFull();
      size_t kept = 0;
      for (const TFifoMove& move : MovesOf(ledger)) kept += !move.Opening && !move.Quantity.IsZero();
      if (ledger.Appended()) {
        // Only the new moves, stepped on after every one held.
        EXPECT_LE(ledger.Walked(), changed.size());
      } else if (!ledger.WasFull()) {
        // What lies after the change, and not everything before it.
        EXPECT_GE(ledger.Walked(), after);
        if (ledger.ResumedEarlier()) {
          EXPECT_LT(ledger.Walked(), kept);
        }
      }
      // Spaced points at least `spacing` moves apart, holding together no
      // more entries than the moves before them; the newest one besides.
      EXPECT_LE(ledger.ResumePoints(), kept / spacing + 2);
      EXPECT_LE(ledger.ResumeEntries(), 3 * kept + 8);
      ExpectLikeAFullRun(ledger, fefo, before, old_allocations, old_costs);
      if (HasFatalFailure()) return;
    }
  }
  // Most past edits resumed from an earlier point; opening lines and edits
  // before the first point valued everything.
  EXPECT_GT(earlier, steps / 2);
  EXPECT_GT(full, steps / 40);
}

// Whether every kept move of `added` sorts after every kept move of `held`.
bool SortsAfter(const std::vector<TFifoMove>& held, const std::vector<TFifoMove>& added) {
  for (const TFifoMove& move : added)
    if (move.Opening) return false;
  for (const TFifoMove& old : held) {
    if (old.Opening || old.Quantity.IsZero()) continue;
    for (const TFifoMove& move : added)
      if (!move.Quantity.IsZero() && CompareFifoMoves(old, move) >= 0) return false;
  }
  return true;
}

// New lines dated on the last day of the history or later, as saves of
// today's documents bring them, now and then an edit anywhere between:
// every change whose lines all sort after the moves held is stepped on
// without a rewind (receipts, issues, transfers, shortages paid by a later
// receipt, FIFO and FEFO, on the same day and a later one) and ends as a
// full run; the layers outside ChangedLayers() and before NewLayersAfter()
// are the ones held before, untouched.
TEST(FifoEngineProperty, LedgerStepsAppendedLinesOnLikeAFullRun) {
  std::mt19937 rng(20261213);
  std::map<std::string, int> seen;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    History history(rng);
    const bool fefo = round % 2 == 0;
    TFifoLedger ledger(fefo, C("6.5"), C("3.25"), history.Pick(1, 12));
    ledger.Reset(history.Make(history.Pick(0, 60)));
    for (int step = 0; step < 30; ++step) {
      SCOPED_TRACE(step);
      const std::vector<TFifoMove> moves = ByLineId(MovesOf(ledger));
      const int last = LastDayOf(moves);
      const int day = last + (history.Pick(0, 2) == 0 ? 1 : 0);
      std::vector<TFifoMove> changed;
      std::vector<int> removed;
      if (history.Pick(0, 7) == 0 && !moves.empty()) {
        RandomEdit(history, moves, history.Pick(0, last), history.Pick(0, moves.size() - 1),
                   changed, removed);
      } else {
        changed = history.MakeOn(day);
        if (history.Pick(0, 3) == 0) {
          const std::vector<TFifoMove> more = history.MakeOn(day);
          changed.insert(changed.end(), more.begin(), more.end());
        }
      }
      // Appended: new lines after every one held, or no kept move involved.
      bool idle = true;
      const auto involve = [&](const TFifoMove& move) {
        idle = idle && !move.Opening && move.Quantity.IsZero();
      };
      for (const TFifoMove& move : changed) {
        involve(move);
        if (ledger.Moves().count(move.LineId)) involve(ledger.Moves().at(move.LineId));
      }
      for (int id : removed)
        if (ledger.Moves().count(id)) involve(ledger.Moves().at(id));
      const bool appends =
          idle || (removed.empty() && SortsAfter(moves, changed) &&
                   std::none_of(changed.begin(), changed.end(), [&](const TFifoMove& m) {
                     return ledger.Moves().count(m.LineId) != 0;
                   }));
      const std::string before = Dump(ledger);
      const std::vector<TFifoSlice> old_slices = ledger.Slices();
      const std::vector<TFifoAllocation> old_allocations = ledger.Allocations();
      const std::vector<TFifoLineCost> old_costs = ledger.Costs();
      ledger.Change(changed, removed);
      ASSERT_EQ(ledger.Appended(), appends);
      ExpectLikeAFullRun(ledger, fefo, before, old_allocations, old_costs);
      if (HasFatalFailure()) return;
      if (!appends) continue;

      EXPECT_FALSE(ledger.WasFull());
      const std::vector<int>& touched = ledger.ChangedLayers();
      ASSERT_TRUE(std::is_sorted(touched.begin(), touched.end()));
      std::map<int, std::string> now;  // sequence -> layer, those held before
      for (const TFifoSlice& slice : ledger.Slices())
        if (slice.Sequence <= ledger.NewLayersAfter()) now[slice.Sequence] = Describe(slice);
      for (const TFifoSlice& slice : old_slices) {
        ASSERT_LE(slice.Sequence, ledger.NewLayersAfter());
        if (std::binary_search(touched.begin(), touched.end(), slice.Sequence)) {
          ++seen[now.count(slice.Sequence) ? "layer taken from" : "layer used up"];
          continue;
        }
        ASSERT_EQ(now[slice.Sequence], Describe(slice));
        now.erase(slice.Sequence);
      }
      for (int sequence : touched) now.erase(sequence);
      ASSERT_TRUE(now.empty()) << now.begin()->second;

      if (changed.empty() || ledger.Walked() == 0) continue;
      ++seen[fefo ? "FEFO" : "FIFO"];
      ++seen[DayIndex(changed.front().Date) == last ? "same day" : "later day"];
      for (const TFifoMove& move : changed) {
        if (move.Quantity.IsZero()) continue;
        ++seen[move.Kind == TStockDocumentKind::sdkTransfer ? "transfer"
               : move.Quantity > Currency()                 ? "receipt"
                                                            : "issue"];
      }
      if (!ledger.RecostedCosts().empty()) ++seen["shortage paid"];
      for (size_t i = old_allocations.size(); i < ledger.Allocations().size(); ++i)
        if (ledger.Allocations()[i].Shortage) ++seen["shortage"];
    }
  }
  for (const char* what : {"FIFO", "FEFO", "same day", "later day", "receipt", "issue", "transfer",
                           "shortage", "shortage paid", "layer taken from", "layer used up"})
    EXPECT_GT(seen[what], 20) << what;
}

}  // namespace
}  // namespace trelvik
