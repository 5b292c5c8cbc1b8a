// The task model: stored codes with their fallbacks, texts, priorities,
// numbers, progress, what a line lacks, filters and the finish summary.

#include <gtest/gtest.h>

#include "platform/error.h"
#include "wms/tasks/stock_purchase.h"
#include "wms/tasks/wms_task.h"

namespace trelvik {
namespace {

// Quantities are given as text to keep them exact decimals. The parse result is dereferenced
// unchecked, so the text must be a valid number.
Currency Qty(const char* text) { return *Currency::Parse(text); }

TEST(WmsTaskCodes, KindsAreStoredFromOneWithCodesAndNames) {
  struct Case {
    TWmsTaskKind kind;
    int stored;
    const char* code;
    const char* name;
  };
  // The numbers are what the database holds and the codes begin the task numbers, so changing
  // either would alter how stored tasks read. Each row is checked in both directions.
  const Case cases[] = {
      {TWmsTaskKind::wtkReceipt, 1, "PRZ", "Przyjęcie"},
      {TWmsTaskKind::wtkPutAway, 2, "ROZ", "Rozlokowanie"},
      {TWmsTaskKind::wtkPicking, 3, "KOM", "Kompletacja"},
      {TWmsTaskKind::wtkReplenish, 4, "UZU", "Uzupełnienie"},
      {TWmsTaskKind::wtkCollect, 5, "ZEB", "Do zebrania"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(WmsTaskKindToDb(c.kind), c.stored);
    EXPECT_EQ(WmsTaskKindFromDb(c.stored), c.kind);
    EXPECT_EQ(WmsTaskKindCode(c.kind), c.code);
    EXPECT_EQ(WmsTaskKindName(c.kind), c.name);
  }
  // An unknown number is not an error: it reads as picking, and so its code is KOM.
  for (int stored : {0, 6, 9, -1}) {
    EXPECT_EQ(WmsTaskKindFromDb(stored), TWmsTaskKind::wtkPicking) << stored;
    EXPECT_EQ(WmsTaskKindCode(WmsTaskKindFromDb(stored)), "KOM");
  }
}

TEST(WmsTaskCodes, StatesAreStoredFromOneAndTheFirstFourAreOpen) {
  struct Case {
    TWmsTaskState state;
    int stored;
    const char* name;
    bool open;
  };
  // Open means the stored states 1 to 4. The loop asks both the state and a task carrying it, so
  // the two functions cannot drift apart.
  const Case cases[] = {
      {TWmsTaskState::wtsNew, 1, "Nowe", true},
      {TWmsTaskState::wtsAssigned, 2, "Przydzielone", true},
      {TWmsTaskState::wtsInProgress, 3, "W toku", true},
      {TWmsTaskState::wtsPaused, 4, "Wstrzymane", true},
      {TWmsTaskState::wtsDone, 5, "Zakończone", false},
      {TWmsTaskState::wtsCancelled, 6, "Anulowane", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WmsTaskStateToDb(c.state), c.stored);
    EXPECT_EQ(WmsTaskStateFromDb(c.stored), c.state);
    EXPECT_EQ(WmsTaskStateName(c.state), c.name);
    EXPECT_EQ(IsWmsTaskStateOpen(c.state), c.open);
    TWmsTask task;
    task.State = c.state;
    EXPECT_EQ(IsWmsTaskOpen(task), c.open);
  }
  // The fallback is an open state, so a task with an unknown stored state is treated as one still
  // to be worked on.
  for (int stored : {0, 7, -2}) EXPECT_EQ(WmsTaskStateFromDb(stored), TWmsTaskState::wtsNew);
}

TEST(WmsTaskCodes, SourcesLineStatesAndExecutionKindsWithTheirFallbacks) {
  // Sources start at 0, unlike kinds and states, so 0 is a proper value here and must survive the
  // round trip with the other six.
  for (int stored = 0; stored <= 6; ++stored)
    EXPECT_EQ(WmsTaskSourceToDb(WmsTaskSourceFromDb(stored)), stored);
  EXPECT_EQ(WmsTaskSourceToDb(TWmsTaskSource::wtoCustomerOrders), 3);
  EXPECT_EQ(WmsTaskSourceToDb(TWmsTaskSource::wtoReplenishment), 6);
  for (int stored : {7, -1}) EXPECT_EQ(WmsTaskSourceFromDb(stored), TWmsTaskSource::wtoNone);

  struct LineCase {
    TWmsTaskLineState state;
    int stored;
    const char* name;
  };
  const LineCase lines[] = {{TWmsTaskLineState::wlsOpen, 1, "do wykonania"},
                            {TWmsTaskLineState::wlsDone, 2, "wykonana"},
                            {TWmsTaskLineState::wlsShort, 3, "brak"}};
  for (const LineCase& c : lines) {
    EXPECT_EQ(WmsTaskLineStateToDb(c.state), c.stored);
    EXPECT_EQ(WmsTaskLineStateFromDb(c.stored), c.state);
    EXPECT_EQ(WmsTaskLineStateName(c.state), c.name);
  }
  // An unknown line state reads as open, so the line stays among the work to do.
  for (int stored : {0, 4}) EXPECT_EQ(WmsTaskLineStateFromDb(stored), TWmsTaskLineState::wlsOpen);
  // A value outside the enumeration, made by a cast, must still give a name: the one of an open
  // line.
  EXPECT_EQ(WmsTaskLineStateName(static_cast<TWmsTaskLineState>(9)), "do wykonania");

  EXPECT_EQ(WmsExecutionKindToDb(TWmsExecutionKind::wekDone), 1);
  EXPECT_EQ(WmsExecutionKindToDb(TWmsExecutionKind::wekPacked), 2);
  EXPECT_EQ(WmsExecutionKindToDb(TWmsExecutionKind::wekShortage), 3);
  EXPECT_EQ(WmsExecutionKindFromDb(3), TWmsExecutionKind::wekShortage);
  // An unknown execution kind reads as done, so it counts as picked or received and not as a
  // shortage.
  for (int stored : {0, 4}) EXPECT_EQ(WmsExecutionKindFromDb(stored), TWmsExecutionKind::wekDone);
}

TEST(WmsTaskCodes, PrioritiesOutsideOneToThreeAreNormal) {
  struct Case {
    int given, normalized;
    const char* name;
  };
  // The name is asked with the number as given, not the normalized one, so the name function has
  // to apply the same rule itself: 4 becomes 2 and reads as normal.
  const Case cases[] = {{1, 1, "pilne"}, {2, 2, "zwykłe"}, {3, 3, "niski"},
                        {0, 2, "zwykłe"}, {4, 2, "zwykłe"}, {-1, 2, "zwykłe"}};
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeWmsTaskPriority(c.given), c.normalized) << c.given;
    EXPECT_EQ(WmsTaskPriorityName(c.given), c.name) << c.given;
  }
}

TEST(WmsTaskModel, NewTaskAndItsNumber) {
  // The year of the number comes from the time passed in, so a task made in the evening of 31
  // December still belongs to 2024.
  TWmsTask task = NewWmsTask(3, 7, TWmsTaskKind::wtkPutAway, EncodeDateTime(2024, 12, 31, 18, 0, 0));
  EXPECT_EQ(task.CompanyId, 3);
  EXPECT_EQ(task.WarehouseId, 7);
  EXPECT_EQ(task.Year, 2024);
  EXPECT_EQ(task.State, TWmsTaskState::wtsNew);
  EXPECT_EQ(task.Priority, 2);
  EXPECT_EQ(task.Sequence, 0);
  // A sequence of 0 means that no number has been given yet, and the text says so without a year.
  EXPECT_EQ(WmsTaskNumber(task), "ROZ (nowe)");
  task.Sequence = 7;
  EXPECT_EQ(WmsTaskNumber(task), "ROZ 7/2024");
  TWmsTask receipt = NewWmsTask(1, 0, TWmsTaskKind::wtkReceipt, EncodeDate(2025, 5, 1));
  receipt.Sequence = 12;
  EXPECT_EQ(WmsTaskNumber(receipt), "PRZ 12/2025");
  EXPECT_EQ(WmsTaskNumber(NewWmsTask(1, 0, TWmsTaskKind::wtkPicking, EncodeDate(2025, 5, 1))),
            "KOM (nowe)");
}

// The state is open unless a test says otherwise, so lines that differ only in quantities need no
// third argument.
TWmsTaskLine Line(const char* planned, const char* done,
                  TWmsTaskLineState state = TWmsTaskLineState::wlsOpen) {
  TWmsTaskLine line;
  line.Planned = Qty(planned);
  line.Done = Qty(done);
  line.State = state;
  return line;
}

TEST(WmsTaskModel, WhatALineStillLacks) {
  EXPECT_EQ(WmsTaskLineRemaining(Line("10", "3")), Qty("7"));
  // 12 done of 10 gives 0, never a negative remainder.
  EXPECT_EQ(WmsTaskLineRemaining(Line("10", "12")), Qty("0"));
  // A short line lacks nothing, whatever was planned, because nobody is going to work on it again.
  EXPECT_EQ(WmsTaskLineRemaining(Line("10", "0", TWmsTaskLineState::wlsShort)), Qty("0"));
  // Only the short state cuts the remainder to 0. A line marked done with 4 of 10 still shows 6.
  EXPECT_EQ(WmsTaskLineRemaining(Line("10", "4", TWmsTaskLineState::wlsDone)), Qty("6"));
  const std::vector<TWmsTaskLine> lines = {Line("10", "3"), Line("2.5", "2.5"),
                                           Line("4", "0", TWmsTaskLineState::wlsShort)};
  // The short line stays in the planned total: 10 + 2.5 + 4 = 16.5, with 3 + 2.5 = 5.5 done.
  EXPECT_EQ(WmsTaskLinesPlanned(lines), Qty("16.5"));
  EXPECT_EQ(WmsTaskLinesDone(lines), Qty("5.5"));
  // Only the first line counts. The second is still in the open state but has its full 2.5, so the
  // count goes by what is left and not by the state alone.
  EXPECT_EQ(WmsTaskOpenLineCount(lines), 1);
}

TEST(WmsTaskModel, ProgressFromTotalsOrLines) {
  struct Case {
    const char* planned;
    const char* done;
    TWmsTaskState state;
    int expected;
  };
  // With nothing planned the state decides: 100 when done, otherwise 0. Percentages are cut, not
  // rounded, so 7 of 9 is 77 and 0.0299 of 3, just under one percent, is 0. 12 of 10 stops at 100.
  const Case cases[] = {
      {"0", "0", TWmsTaskState::wtsDone, 100}, {"0", "0", TWmsTaskState::wtsNew, 0},
      {"9", "7", TWmsTaskState::wtsInProgress, 77}, {"10", "12", TWmsTaskState::wtsInProgress, 100},
      {"3", "0.0299", TWmsTaskState::wtsNew, 0},
  };
  for (const Case& c : cases) {
    TWmsTask task;
    task.State = c.state;
    task.PlannedTotal = Qty(c.planned);
    task.DoneTotal = Qty(c.done);
    EXPECT_EQ(WmsTaskProgress(task), c.expected) << c.planned << " " << c.done;
  }
  // Lines, when carried, decide over the totals.
  TWmsTask task;
  task.PlannedTotal = Qty("100");
  task.DoneTotal = Qty("100");
  // 1 of 8 is 12.5 percent, cut to 12; the totals above would give 100.
  task.Lines = {Line("4", "1"), Line("4", "0")};
  EXPECT_EQ(WmsTaskProgress(task), 12);
}

TEST(WmsTaskModel, LineListHelpers) {
  std::vector<TWmsTaskLine> lines;
  TWmsTaskLine a;
  a.Id = 5;
  TWmsTaskLine b;
  b.Id = 9;
  AddWmsTaskLine(lines, a);
  AddWmsTaskLine(lines, b);
  EXPECT_EQ(IndexOfWmsTaskLine(lines, 9), 1);
  EXPECT_EQ(IndexOfWmsTaskLine(lines, 4), -1);
  try {
    // Two lines allow the indexes 0 and 1, so 2 is the first one out of range. The refused call
    // must remove nothing, which the size of 1 after the next deletion confirms.
    DeleteWmsTaskLine(lines, 2);
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Indeks 2 poza zakresem tablicy (0..1).");
  }
  DeleteWmsTaskLine(lines, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Id, 9);
  try {
    std::vector<TWmsTaskLine> none;
    // In an empty list no index is valid, and the range in the message then reads 0..-1.
    DeleteWmsTaskLine(none, 0);
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Indeks 0 poza zakresem tablicy (0..-1).");
  }
}

TEST(WmsTaskModel, ExecutedQuantityByKindLineAndProduct) {
  auto exec = [](TWmsExecutionKind kind, int line, int product, const char* qty) {
    TWmsTaskExecution e;
    e.Kind = kind;
    e.LineId = line;
    e.ProductId = product;
    e.Quantity = Qty(qty);
    return e;
  };
  std::vector<TWmsTaskExecution> list;
  AddWmsTaskExecution(list, exec(TWmsExecutionKind::wekDone, 1, 10, "2"));
  AddWmsTaskExecution(list, exec(TWmsExecutionKind::wekDone, 2, 10, "3"));
  AddWmsTaskExecution(list, exec(TWmsExecutionKind::wekDone, 3, 11, "4"));
  AddWmsTaskExecution(list, exec(TWmsExecutionKind::wekShortage, 1, 10, "5"));
  // A line or product of 0 means no restriction, so this sums 2 + 3 + 4 = 9. The shortage of 5
  // stays out, as the kind must always match.
  EXPECT_EQ(WmsExecutedQuantity(list, TWmsExecutionKind::wekDone, 0, 0), Qty("9"));
  EXPECT_EQ(WmsExecutedQuantity(list, TWmsExecutionKind::wekDone, 0, 10), Qty("5"));
  EXPECT_EQ(WmsExecutedQuantity(list, TWmsExecutionKind::wekDone, 2, 0), Qty("3"));
  EXPECT_EQ(WmsExecutedQuantity(list, TWmsExecutionKind::wekDone, 2, 11), Qty("0"));
  EXPECT_EQ(WmsExecutedQuantity(list, TWmsExecutionKind::wekShortage, 0, 0), Qty("5"));
  EXPECT_EQ(WmsExecutedQuantity(list, TWmsExecutionKind::wekPacked, 0, 0), Qty("0"));
}

TEST(WmsTaskFilter, ReadyFiltersAndMatching) {
  const TWmsTaskFilter all = WmsTaskFilterAll();
  // -1 stands for any warehouse. 0 does not: further down it fails to match a task of warehouse 4.
  // Empty sets of kinds and states restrict nothing.
  EXPECT_EQ(all.WarehouseId, -1);
  EXPECT_TRUE(all.Kinds.IsEmpty());
  EXPECT_TRUE(all.States.IsEmpty());
  const TWmsTaskFilter open = WmsTaskFilterOpen();
  EXPECT_EQ(open.WarehouseId, -1);
  for (int s = 1; s <= 6; ++s)
    EXPECT_EQ(open.States.Contains(WmsTaskStateFromDb(s)), s <= 4) << s;

  // The late hour matters: an end date of 5 March, given as midnight, must still take in a task
  // made at 23:00 that day.
  TWmsTask task = NewWmsTask(1, 4, TWmsTaskKind::wtkPicking, EncodeDateTime(2025, 3, 5, 23, 0, 0));
  struct Case {
    const char* what;
    TWmsTaskFilter filter;
    bool matches;
  };
  // Every case starts from the filter that lets all through and changes one field, so a mismatch
  // can come only from that field.
  auto with = [](auto change) {
    TWmsTaskFilter f = WmsTaskFilterAll();
    change(f);
    return f;
  };
  const Case cases[] = {
      {"all", all, true},
      {"open", open, true},
      {"warehouse 4", with([](auto& f) { f.WarehouseId = 4; }), true},
      {"warehouse 0", with([](auto& f) { f.WarehouseId = 0; }), false},
      {"picking", with([](auto& f) { f.Kinds = {TWmsTaskKind::wtkPicking}; }), true},
      {"receipt", with([](auto& f) { f.Kinds = {TWmsTaskKind::wtkReceipt}; }), false},
      {"done", with([](auto& f) { f.States = {TWmsTaskState::wtsDone}; }), false},
      {"to 5 March", with([](auto& f) { f.DateTo = EncodeDate(2025, 3, 5); }), true},
      {"to 4 March", with([](auto& f) { f.DateTo = EncodeDateTime(2025, 3, 4, 23, 59, 59); }),
       false},
      {"from 5 March noon", with([](auto& f) { f.DateFrom = EncodeDateTime(2025, 3, 5, 12, 0, 0); }),
       true},
      {"from 6 March", with([](auto& f) { f.DateFrom = EncodeDate(2025, 3, 6); }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(WmsTaskFilterMatches(c.filter, task), c.matches) << c.what;
  // The same task matched the open filter above; only its state has changed.
  task.State = TWmsTaskState::wtsCancelled;
  EXPECT_FALSE(WmsTaskFilterMatches(open, task));
}

TEST(WmsTaskFinish, SummaryAsTheOperatorReadsIt) {
  TWmsFinishResult result;
  result.DocumentNumbers = {"PZ 3/2025", "PZ 4/2025"};
  result.PutAwayTaskNumber = "ROZ 9/2025";
  result.Warnings = {"W"};
  // The parts come in a fixed order, documents, put-away task, then warnings, and a warning is
  // added as it is, without a label or a full stop.
  EXPECT_EQ(WmsFinishSummary(result), "Dokumenty: PZ 3/2025, PZ 4/2025. Rozlokowanie: ROZ 9/2025. W");

  result.DocumentNumbers.clear();
  // A part with nothing to say drops out together with its label.
  EXPECT_EQ(WmsFinishSummary(result), "Rozlokowanie: ROZ 9/2025. W");

  TWmsFinishResult differences;
  // One product is under its plan and one over it. Both are written the same way, as planned and
  // received, with the unit named once after the received quantity.
  differences.Differences = {{1, "T1", "Śruba", "szt", Qty("10"), Qty("8")},
                             {2, "T2", "Olej", "", Qty("3"), Qty("4")}};
  EXPECT_EQ(WmsReceiptDifferencesText(differences.Differences),
            "T1 Śruba: plan 10, przyjęto 8 szt; T2 Olej: plan 3, przyjęto 4");
  // In the summary the same list gets a label and a closing full stop, which the bare text lacks.
  EXPECT_EQ(WmsFinishSummary(differences),
            "Różnice wobec dokumentu: T1 Śruba: plan 10, przyjęto 8 szt; T2 Olej: plan 3, "
            "przyjęto 4.");
  EXPECT_EQ(WmsFinishSummary(TWmsFinishResult{}), "");
}

TEST(StockPurchase, PartyIsTheTrimmedSupplier) {
  TStockPurchase purchase;
  purchase.SupplierId = 12;
  // Only the outer spaces go: the space inside the name and the dashes of the tax number are kept
  // as entered.
  purchase.Supplier = "  Hurtownia Nowak ";
  purchase.SupplierTaxId = " 526-025-02-74 ";
  const TStockParty party = StockPurchaseParty(purchase);
  EXPECT_EQ(party.Id, 12);
  EXPECT_EQ(party.Name, "Hurtownia Nowak");
  EXPECT_EQ(party.TaxId, "526-025-02-74");
}

}  // namespace
}  // namespace trelvik
