// Valuation runs on hand-computed cases: each expectation below was worked
// out on paper from the receipts, issues and transfers of its case.
#include "stock/fifo_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fifo_moves.h"

namespace trelvik {
namespace {

using namespace fifo_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs small histories of stock moves through TStockFifo::Run and compares the layers, allocations
// and line costs with results worked out by hand. Valuate supplies the two fixed prices, and
// DescribeAll turns each part of the result into text, so that one ElementsAre checks content and
// order together. In these texts 4@5 is a quantity at a unit price, src the receipt line the stock
// came from (0 for none), # the layer's sequence number, and L the line an allocation or cost
// belongs to. The last tests leave the engine out: they call CompareFifoMoves directly, or query
// results filled in by hand.
const Currency kOpeningPrice = C("6");
const Currency kShortagePrice = C("3");

// A date of 0 sets no limit, so by default the whole history is valued.
TFifoResult Valuate(const std::vector<TFifoMove>& moves, bool fefo = false, TDateTime date = 0) {
  return TStockFifo::Run(moves, fefo, kOpeningPrice, kShortagePrice, date);
}

TEST(FifoEngine, EmptyInputGivesEmptyResult) {
  TFifoResult result = Valuate({});
  EXPECT_THAT(result.Slices, IsEmpty());
  EXPECT_THAT(result.Allocations, IsEmpty());
  EXPECT_THAT(result.Costs, IsEmpty());
  // Warehouse -1 asks for the total over all warehouses, which has to be zero here rather than
  // fail.
  EXPECT_EQ(result.Quantity(-1), Currency());
  EXPECT_EQ(result.Value(-1), Currency());
}

// The issue is listed first, and in the second pair it also has the lower document number.
// Receipts still go first within a day, so 10 - 4 leaves 6 at 5 and nothing is short.
TEST(FifoEngine, IssueOnTheDayOfTheReceiptFindsItWhicheverDocumentCameFirst) {
  for (const auto& [receipt_doc, issue_doc] : {std::pair{1, 2}, std::pair{2, 1}}) {
    SCOPED_TRACE(Format("receipt document %d, issue document %d", receipt_doc, issue_doc));
    TFifoResult result =
        Valuate({Issue(2, issue_doc, 1, C("4")), Receipt(1, receipt_doc, 1, C("10"), C("5"))});
    EXPECT_THAT(DescribeAll(result.Slices),
                ElementsAre(Format("w0 src1 6@5 #1 doc%d day1", receipt_doc)));
    EXPECT_THAT(DescribeAll(result.Allocations), ElementsAre("L2 w0 src1 4@5"));
    EXPECT_THAT(DescribeAll(result.Costs), ElementsAre("L2 5"));
  }
}

// One layer of 5 at 2.00, an issue of 8 (3 short at 3.00), then a receipt at
// 4.00 that pays what it can of the debt.
TEST(FifoEngine, LaterReceiptPaysTheShortageAndRecostsTheIssue) {
  const std::vector<TFifoMove> base = {Receipt(1, 1, 1, C("5"), C("2")),
                                       Issue(2, 2, 2, C("8"))};
  // The issue costs (5 x 2 + 3 x 3) / 8 = 2.375 while 3 of its 8 are still priced at the shortage
  // price.
  TFifoResult before = Valuate(base);
  EXPECT_THAT(DescribeAll(before.Allocations),
              ElementsAre("L2 w0 src1 5@2", "L2 w0 short 3@3"));
  EXPECT_THAT(DescribeAll(before.Costs), ElementsAre("L2 2.375"));
  EXPECT_THAT(before.Slices, IsEmpty());

  struct Case {
    const char* received;
    std::vector<std::string> allocations;
    const char* cost;
    std::vector<std::string> slices;
  };
  // Paying a debt replaces the short part with a new part at the receipt's price, added after the
  // existing ones; a debt paid in part keeps its short part with what remains. Fully paid, the
  // issue costs (10 + 3 x 4) / 8 = 2.75. A receipt of 10 keeps 7 as layer #2, since the used-up
  // layer's number is not given out again.
  const Case cases[] = {
      {"10", {"L2 w0 src1 5@2", "L2 w0 src3 3@4"}, "L2 2.75", {"w0 src3 7@4 #2 doc3 day3"}},
      // Exactly the debt: the receipt is used up and leaves no layer.
      {"3", {"L2 w0 src1 5@2", "L2 w0 src3 3@4"}, "L2 2.75", {}},
      // Part of the debt: (10 + 1 x 3 + 2 x 4) / 8.
      {"2", {"L2 w0 src1 5@2", "L2 w0 short 1@3", "L2 w0 src3 2@4"}, "L2 2.625", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    std::vector<TFifoMove> moves = base;
    moves.push_back(Receipt(3, 3, 3, C(c.received), C("4")));
    TFifoResult result = Valuate(moves);
    EXPECT_THAT(DescribeAll(result.Allocations), ElementsAreArray(c.allocations));
    EXPECT_THAT(DescribeAll(result.Costs), ElementsAre(c.cost));
    EXPECT_THAT(DescribeAll(result.Slices), ElementsAreArray(c.slices));
  }
}

TEST(FifoEngine, DebtsArePaidOnlyInTheirWarehouseAndOldestFirst) {
  TFifoResult result = Valuate({
      Issue(1, 1, 1, C("3")),
      Issue(2, 2, 2, C("2")),
      Receipt(3, 3, 3, C("10"), C("5"), /*warehouse=*/1),
      Receipt(4, 4, 4, C("4"), C("1")),
  });
  EXPECT_THAT(DescribeAll(result.Slices), ElementsAre("w1 src3 10@5 #1 doc3 day3"));
  EXPECT_THAT(DescribeAll(result.Allocations),
              ElementsAre("L2 w0 short 1@3", "L1 w0 src4 3@1", "L2 w0 src4 1@1"));
  EXPECT_THAT(DescribeAll(result.Costs), ElementsAre("L1 1", "L2 2"));
}

// Layers created in the order: expiry day 121, no expiry, day 60, day 60.
TEST(FifoEngine, FefoTakesTheEarliestExpiryFirstAndFifoTakesTheOldest) {
  const std::vector<TFifoMove> moves = {
      Receipt(1, 1, 1, C("1"), C("1"), 0, "", Day(121)),
      Receipt(2, 2, 2, C("1"), C("2")),
      Receipt(3, 3, 3, C("1"), C("3"), 0, "", Day(60)),
      Receipt(10, 10, 3, C("1"), C("4"), 0, "", Day(60) + 0.7),
      Issue(20, 20, 5, C("4")),
  };
  struct Case {
    bool fefo;
    std::vector<std::string> allocations;
  };
  const Case cases[] = {
      {true, {"L20 w0 src3 1@3", "L20 w0 src10 1@4", "L20 w0 src1 1@1", "L20 w0 src2 1@2"}},
      {false, {"L20 w0 src1 1@1", "L20 w0 src2 1@2", "L20 w0 src3 1@3", "L20 w0 src10 1@4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fefo);
    TFifoResult result = Valuate(moves, c.fefo);
    EXPECT_THAT(DescribeAll(result.Allocations), ElementsAreArray(c.allocations));
    // The issue empties all four layers, so both orders cost (1 + 2 + 3 + 4) / 4 = 2.5; only the
    // allocations tell them apart.
    EXPECT_THAT(DescribeAll(result.Costs), ElementsAre("L20 2.5"));
    EXPECT_THAT(result.Slices, IsEmpty());
  }
}

TEST(FifoEngine, RequestedReceiptLineGoesFirstInItsWarehouse) {
  struct Case {
    int requested;
    bool fefo;
    std::vector<std::string> allocations;
    const char* cost;
  };
  const Case cases[] = {
      {0, false, {"L10 w0 src1 5@1", "L10 w0 src2 2@2"}, "L10 1.2857"},
      {2, false, {"L10 w0 src2 5@2", "L10 w0 src1 2@1"}, "L10 1.7143"},
      {1, false, {"L10 w0 src1 5@1", "L10 w0 src2 2@2"}, "L10 1.2857"},
      // A line with no layer in the issue's warehouse changes nothing.
      {3, false, {"L10 w0 src1 5@1", "L10 w0 src2 2@2"}, "L10 1.2857"},
      {99, false, {"L10 w0 src1 5@1", "L10 w0 src2 2@2"}, "L10 1.2857"},
      // The request beats an earlier expiry; without one FEFO decides.
      {0, true, {"L10 w0 src2 5@2", "L10 w0 src1 2@1"}, "L10 1.7143"},
      {1, true, {"L10 w0 src1 5@1", "L10 w0 src2 2@2"}, "L10 1.2857"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("requested %d, fefo %d", c.requested, c.fefo));
    TFifoResult result = Valuate(
        {
            Receipt(1, 1, 1, C("5"), C("1"), 0, "", Day(50)),
            Receipt(2, 2, 2, C("5"), C("2"), 0, "", Day(40)),
            Receipt(3, 3, 3, C("5"), C("3"), /*warehouse=*/1),
            Issue(10, 10, 5, C("7"), 0, c.requested),
        },
        c.fefo);
    EXPECT_THAT(DescribeAll(result.Allocations), ElementsAreArray(c.allocations));
    EXPECT_THAT(DescribeAll(result.Costs), ElementsAre(c.cost));
  }
}

// Receipt 2 ends up as two layers in warehouse 0: what never left, and what
// went to warehouse 1 and came back. A request takes both, oldest first.
TEST(FifoEngine, RequestTakesEveryLayerOfTheLineInTheWarehouseOldestFirst) {
  std::vector<TFifoMove> moves = {Receipt(1, 1, 1, C("5"), C("1")),
                                  Receipt(2, 2, 1, C("5"), C("2"))};
  AddTransfer(moves, 10, 10, 2, 1, C("6"), 0, 1);
  AddTransfer(moves, 20, 11, 3, 1, C("5"), 1, 0, /*requested=*/2);
  moves.push_back(Issue(30, 30, 4, C("6"), 0, /*requested=*/2));
  TFifoResult result = Valuate(moves);
  EXPECT_THAT(DescribeAll(result.Allocations),
              ElementsAre("L10 w0 src1 5@1", "L10 w0 src2 1@2", "L20 w1 src2 1@2",
                          "L20 w1 src1 4@1", "L30 w0 src2 4@2", "L30 w0 src2 1@2",
                          "L30 w0 src1 1@1"));
  EXPECT_THAT(DescribeAll(result.Costs),
              ElementsAre("L10 1.1667", "L11 1.1667", "L20 1.2", "L21 1.2", "L30 1.8333"));
  EXPECT_THAT(DescribeAll(result.Slices),
              ElementsAre("w1 src1 1@1 #3 doc10 day2", "w0 src1 3@1 #6 doc11 day3"));
}

// Warehouse 0 holds 4 at 1.00 and 5 at 2.00; 6 go to warehouse 1.
TEST(FifoEngine, TransferMovesCostAndIdentityToTheTargetWarehouse) {
  std::vector<TFifoMove> moves = {
      Receipt(1, 1, 1, C("4"), C("1"), 0, "A", Day(90)),
      Receipt(2, 2, 2, C("5"), C("2"), 0, "B", Day(80)),
  };
  AddTransfer(moves, 20, 10, 3, 1, C("6"), 0, 1);
  TFifoResult result = Valuate(moves);
  // Each part taken becomes a layer of its own in the target. It keeps its source line, price,
  // batch and expiry, but gets a new sequence number and the transfer's document and day. The
  // average (4 x 1 + 2 x 2) / 6 = 1.3333 is only the cost of the two transfer lines, not the price
  // of the moved layers.
  EXPECT_THAT(DescribeAll(result.Slices),
              ElementsAre("w0 src2 3@2 #2 doc2 day2 B exp80", "w1 src1 4@1 #3 doc10 day3 A exp90",
                          "w1 src2 2@2 #4 doc10 day3 B exp80"));
  EXPECT_THAT(DescribeAll(result.Allocations),
              ElementsAre("L20 w0 src1 4@1 A", "L20 w0 src2 2@2 B"));
  EXPECT_THAT(DescribeAll(result.Costs), ElementsAre("L20 1.3333", "L21 1.3333"));
  EXPECT_EQ(result.Quantity(0), C("3"));
  EXPECT_EQ(result.Quantity(1), C("6"));

  // The moved layers still answer to their receipt line in the target.
  moves.push_back(Issue(30, 30, 4, C("3"), /*warehouse=*/1, /*requested=*/2));
  result = Valuate(moves);
  EXPECT_THAT(DescribeAll(result.Allocations),
              ElementsAre("L20 w0 src1 4@1 A", "L20 w0 src2 2@2 B", "L30 w1 src2 2@2 B",
                          "L30 w1 src1 1@1 A"));
}

// Warehouse 0 holds 2 at 1.00 and sends 5: the 3 it lacks travel at the
// shortage price and stay owed by warehouse 0 without ever being re-costed.
TEST(FifoEngine, TransferShortageIsOwedBySourceButNeverRecosted) {
  std::vector<TFifoMove> moves = {Receipt(1, 1, 1, C("2"), C("1"))};
  AddTransfer(moves, 20, 10, 2, 1, C("5"), 0, 1);
  moves.push_back(Receipt(30, 30, 3, C("10"), C("4")));
  moves.push_back(Issue(40, 40, 4, C("4"), /*warehouse=*/1));
  // Receipt 30 loses 3 of its 10 to warehouse 0's debt, yet no allocation names it and the short
  // part stays at 3. The transfer keeps its cost of (2 x 1 + 3 x 3) / 5 = 2.2, and the issue from
  // warehouse 1 draws on the layer with source 0: (2 x 1 + 2 x 3) / 4 = 2.
  TFifoResult result = Valuate(moves);
  EXPECT_THAT(DescribeAll(result.Slices),
              ElementsAre("w1 src0 1@3 #3 doc10 day2", "w0 src30 7@4 #4 doc30 day3"));
  EXPECT_THAT(DescribeAll(result.Allocations),
              ElementsAre("L20 w0 src1 2@1", "L20 w0 short 3@3", "L40 w1 src1 2@1",
                          "L40 w1 src0 2@3"));
  EXPECT_THAT(DescribeAll(result.Costs), ElementsAre("L20 2.2", "L21 2.2", "L40 2"));
}

TEST(FifoEngine, IncomingHalfWithoutItsOutgoingHalfIsAnOrdinaryReceipt) {
  // With the outgoing half counted as opening, the incoming line has nothing to take its cost
  // from. It becomes a layer under its own line number 21 and at its own price, and like any
  // receipt it gets no cost entry.
  auto [outgoing, incoming] = Transfer(20, 10, 3, 1, C("5"), 0, 1);
  outgoing.Opening = true;  // recorded before valuation: only summed
  TFifoResult result = Valuate({outgoing, incoming, Receipt(30, 30, 4, C("3"), C("1"))});
  // Warehouse 0 owes the 5 of its opening balance; the receipt of 3 pays it.
  EXPECT_THAT(DescribeAll(result.Slices), ElementsAre("w1 src21 5@77 #1 doc10 day3"));
  EXPECT_THAT(result.Allocations, IsEmpty());
  EXPECT_THAT(result.Costs, IsEmpty());
}

// Two line pairs of one transfer that share a position each move their own
// stock: 2 at 1.00 with the first pair, 3 at 2.00 with the second.
TEST(FifoEngine, TransferPairsSharingAPositionArePairedInOrder) {
  std::vector<TFifoMove> moves = {Receipt(1, 1, 1, C("2"), C("1")),
                                  Receipt(2, 2, 2, C("3"), C("2"))};
  AddTransfer(moves, 20, 10, 3, 1, C("2"), 0, 1);
  AddTransfer(moves, 22, 10, 3, 1, C("3"), 0, 1);
  TFifoResult result = Valuate(moves);
  EXPECT_THAT(DescribeAll(result.Slices),
              ElementsAre("w1 src1 2@1 #3 doc10 day3", "w1 src2 3@2 #4 doc10 day3"));
  // Both outgoing halves are valued before either incoming one, as the sign sorts before the line
  // number. Two outgoing halves therefore wait under the same document and position, and 21 has to
  // find 20 while 23 finds 22.
  EXPECT_THAT(DescribeAll(result.Costs), ElementsAre("L20 1", "L22 2", "L21 1", "L23 2"));
  EXPECT_EQ(result.Quantity(1), C("5"));
  EXPECT_EQ(result.Quantity(0), Currency());
}

TEST(FifoEngine, OpeningBalanceIsOneLayerPerWarehouseAtTheOpeningPrice) {
  struct Case {
    const char* name;
    std::vector<TFifoMove> moves;
    std::vector<std::string> slices;
    std::vector<std::string> allocations;
  };
  // Opening lines are summed per warehouse before anything else is valued, so 10 - 3 gives one
  // layer of 7 and no allocation. A negative sum is a debt that the next receipt pays without a
  // trace: 5 received less 2 leaves 3. A sum of zero leaves neither layer nor debt.
  const Case cases[] = {
      {"plus 10 minus 3", {Opening(1, C("10")), Opening(2, C("-3"))}, {"w0 src0 7@6 #1"}, {}},
      {"minus 2 eats the first 2 received",
       {Opening(1, C("-2")), Receipt(5, 5, 1, C("5"), C("4"))},
       {"w0 src5 3@4 #1 doc5 day1"},
       {}},
      {"warehouses in ascending id",
       {Opening(1, C("4"), 1), Opening(2, C("5"), 0)},
       {"w0 src0 5@6 #1", "w1 src0 4@6 #2"},
       {}},
      {"issued like any layer",
       {Opening(1, C("10")), Issue(5, 5, 1, C("4"))},
       {"w0 src0 6@6 #1"},
       {"L5 w0 src0 4@6"}},
      {"summing to zero", {Opening(1, C("2")), Opening(2, C("-2"))}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFifoResult result = Valuate(c.moves);
    EXPECT_THAT(DescribeAll(result.Slices), ElementsAreArray(c.slices));
    EXPECT_THAT(DescribeAll(result.Allocations), ElementsAreArray(c.allocations));
    // Starts away from zero so that the check below sees CostOf reset the price when it finds no
    // entry.
    Currency price = C("1");
    EXPECT_FALSE(result.CostOf(1, price));  // opening lines are never costed
    EXPECT_EQ(price, Currency());
  }
}

TEST(FifoEngine, DateLimitKeepsLinesOfThatDayAndDropsLaterOnes) {
  TFifoMove late_opening = Opening(9, C("4"));
  late_opening.Date = Day(3);
  const std::vector<TFifoMove> moves = {
      Receipt(1, 1, 2, C("5"), C("1")), Receipt(2, 2, 3, C("5"), C("2")),
      Issue(3, 3, 2, C("2")), Issue(4, 4, 3, C("1")), late_opening,
  };
  // The limit counts as a whole day, whatever its time. The opening line dated on day 3 is left
  // out as well, so layer #1 is receipt 1 with 5 - 2 = 3.
  TFifoResult result = Valuate(moves, false, Day(2) + 0.75);
  EXPECT_THAT(DescribeAll(result.Slices), ElementsAre("w0 src1 3@1 #1 doc1 day2"));
  Currency price;
  EXPECT_TRUE(result.CostOf(3, price));
  EXPECT_EQ(price, C("1"));
  EXPECT_FALSE(result.CostOf(4, price));
  EXPECT_FALSE(result.CostOf(1, price));  // receipts have no cost

  // Without the limit the opening line is valued first in spite of its later date. Its layer of 4
  // serves both issues, 2 + 1, and leaves 1 at 6.
  result = Valuate(moves);
  EXPECT_THAT(DescribeAll(result.Slices),
              ElementsAre("w0 src0 1@6 #1", "w0 src1 5@1 #2 doc1 day2",
                          "w0 src2 5@2 #3 doc2 day3"));
}

// All on one day, written in the worst order: the receipts come in first,
// then the transfer, then the issue.
TEST(FifoEngine, OnOneDayReceiptsComeBeforeTransfersAndTransfersBeforeIssues) {
  // Document numbers run against the expected order: issue 1, transfer 2, receipts 3 and 4. Going
  // by document, the issue and the transfer would both find warehouse 0 empty; going by class, 10
  // - 4 - 3 leaves 3.
  std::vector<TFifoMove> moves = {Issue(1, 1, 1, C("3"))};
  AddTransfer(moves, 10, 2, 1, 1, C("4"), 0, 1);
  moves.push_back(Receipt(21, 4, 1, C("1"), C("5"), /*warehouse=*/1));
  moves.push_back(Receipt(20, 3, 1, C("10"), C("2")));
  TFifoResult result = Valuate(moves);
  EXPECT_THAT(DescribeAll(result.Slices),
              ElementsAre("w0 src20 3@2 #1 doc3 day1", "w1 src21 1@5 #2 doc4 day1",
                          "w1 src20 4@2 #3 doc2 day1"));
  EXPECT_THAT(DescribeAll(result.Allocations), ElementsAre("L10 w0 src20 4@2", "L1 w0 src20 3@2"));
  EXPECT_THAT(DescribeAll(result.Costs), ElementsAre("L10 2", "L11 2", "L1 2"));
}

TEST(FifoEngine, CompareFifoMovesOrdersByDayClassDocumentSignPositionLine) {
  auto [out, in] = Transfer(10, 5, 1, 2, C("1"), 0, 1);
  in.Position = 1;  // the sign decides before the position
  // A quantity of 0 has no sign to show its direction, so its class has to come from elsewhere
  // than the sign.
  TFifoMove zero_issue = Issue(30, 1, 1, C("0"));
  // The later time goes with the lower document number, so a comparison that looked at the time
  // would reverse this pair.
  TFifoMove late_in_day = Receipt(40, 2, 1, C("1"), C("1"));
  late_in_day.Date = Day(1) + 0.9;
  TFifoMove early_in_day = Receipt(41, 3, 1, C("1"), C("1"));
  early_in_day.Date = Day(1) + 0.1;
  // Position 1 has the higher line number, 51 against 50, which proves that the position is
  // compared before the line.
  TFifoMove same_doc_pos1 = Receipt(51, 7, 1, C("1"), C("1"));
  TFifoMove same_doc_pos2 = Receipt(50, 7, 1, C("1"), C("1"));
  same_doc_pos2.Position = 2;
  TFifoMove same_pos_line60 = Receipt(60, 8, 1, C("1"), C("1"));
  TFifoMove same_pos_line61 = Receipt(61, 8, 1, C("1"), C("1"));

  struct Case {
    const char* name;
    TFifoMove a, b;
  };
  const Case cases[] = {
      {"earlier day first, whatever the class", Issue(1, 9, 1, C("1")),
       Receipt(2, 1, 2, C("1"), C("1"))},
      {"receipt before transfer", Receipt(2, 9, 1, C("1"), C("1")), out},
      {"transfer before issue", in, Issue(1, 1, 1, C("1"))},
      {"an issue of 0 is an issue", Receipt(2, 9, 1, C("1"), C("1")), zero_issue},
      {"document ascending", Issue(1, 1, 1, C("1")), Issue(2, 2, 1, C("1"))},
      {"time of day does not count", late_in_day, early_in_day},
      {"outgoing half before incoming half", out, in},
      {"position ascending", same_doc_pos1, same_doc_pos2},
      {"line ascending", same_pos_line60, same_pos_line61},
  };
  // Both directions are checked because sorting needs an order that reverses when its arguments
  // are swapped; the check after the loop adds that a move equals itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(CompareFifoMoves(c.a, c.b), 0);
    EXPECT_GT(CompareFifoMoves(c.b, c.a), 0);
  }
  EXPECT_EQ(CompareFifoMoves(out, out), 0);
}

TEST(FifoEngine, ZeroLinesAreIgnoredAndReceiptLayersTakeTrimmedBatchAndDays) {
  TFifoMove receipt = Receipt(1, 1, 1, C("5"), C("1"), 0, "  A1 ", Day(40) + 0.6);
  receipt.Date = Day(1) + 0.3;
  TFifoResult result =
      Valuate({receipt, Receipt(2, 2, 1, C("0"), C("9")), Issue(3, 3, 2, C("0"))});
  EXPECT_THAT(DescribeAll(result.Slices), ElementsAre("w0 src1 5@1 #1 doc1 day1 A1 exp40"));
  // The raw values prove that the stored date and expiry have lost their fractions, not merely
  // that they print as whole days.
  EXPECT_EQ(result.Slices[0].SourceDate.Value(), Day(1).Value());
  EXPECT_EQ(result.Slices[0].Expiry.Value(), Day(40).Value());
  EXPECT_THAT(result.Allocations, IsEmpty());
  EXPECT_THAT(result.Costs, IsEmpty());
}

TEST(FifoEngine, ValueRoundsTheTotalNotEachLayer) {
  // Rounded one by one, the two layers of 0.0025 in warehouse 0 would each give 0; their sum of
  // 0.005 rounds to 0.01. Over all warehouses, 0.005 + 2.01 = 2.015 rounds to 2.02.
  TFifoResult result;
  TFifoSlice slice;
  slice.Quantity = C("1");
  slice.Price = C("0.0025");
  result.Slices = {slice, slice};
  slice.WarehouseId = 1;
  slice.Quantity = C("2");
  slice.Price = C("1.005");
  result.Slices.push_back(slice);

  struct Case {
    int warehouse;
    const char* quantity;
    const char* value;
  };
  const Case cases[] = {{0, "2", "0.01"}, {1, "2", "2.01"}, {-1, "4", "2.02"}, {5, "0", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warehouse);
    EXPECT_EQ(result.Quantity(c.warehouse), C(c.quantity));
    EXPECT_EQ(result.Value(c.warehouse), C(c.value));
  }
}

TEST(FifoEngine, CostOfAnswersTheFirstEntryOfTheLine) {
  TFifoResult result;
  result.Costs = {{5, C("2")}, {6, C("4")}, {5, C("3")}};
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    if (indexed) result.IndexCosts();
    Currency price = C("9");
    EXPECT_TRUE(result.CostOf(5, price));
    EXPECT_EQ(price, C("2"));
    EXPECT_TRUE(result.CostOf(6, price));
    EXPECT_EQ(price, C("4"));
    // The price still holds 4 from the query before, so a zero afterwards shows that a miss clears
    // it.
    EXPECT_FALSE(result.CostOf(7, price));
    EXPECT_EQ(price, Currency());
  }
}

}  // namespace
}  // namespace trelvik
