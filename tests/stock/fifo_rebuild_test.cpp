// The stored FIFO/FEFO valuation: layers, allocations and issue prices
// rewritten from all lines of a product, the cascade through assemblies and
// disassemblies, the opening balance, and the purchase price of the newest
// receipt. Every test runs on a SQLite file with lines written by plain SQL.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "stock/stock_lines_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::DocumentSpec;
using testing::kComponent;
using testing::kDKP;
using testing::kItem;
using testing::kKPL;
using testing::kPW;
using testing::kPZ;
using testing::kWZ;
using testing::March;
using testing::Money;

// The expected strings below list stored columns in a fixed order. A layer reads warehouse,
// receipt line, document, date, batch, expiry, price, quantity left, sequence. An allocation reads
// issue line, receipt line, warehouse, batch, expiry, quantity, price, shortage flag. Unset ids
// show as 0, unset texts and dates as "-".
class FifoRebuildTest : public testing::StockLinesDb {
 protected:
  // Receipt() and Issue() hand back only a line id, while a stored layer also names the document,
  // so the expectations look the header up here.
  int DocumentOf(int lineId) {
    return static_cast<int>(
        Scalar("SELECT id_magazyn_dokument FROM magazyn_pozycja WHERE id = " +
               std::to_string(lineId)));
  }
  std::string N(int id) { return std::to_string(id); }
};

TEST_F(FifoRebuildTest, ShortageIsPaidByTheNextReceiptAndPricesFollow) {
  // The purchase price matters here: it values whatever part of an issue no receipt covers.
  const int p = Goods("TOW-1", "3.00");
  const int r1 = Receipt(p, "5", "2.00", March(10));
  const int issue = Issue(p, "8", March(11));
  // Nothing is valued when lines are written; prices, layers and allocations change only once a
  // rebuild has run.
  Repo().RebuildFifo({p});

  // 5 from the receipt at 2.00 and 3 short at the purchase price 3.00.
  EXPECT_EQ(LinePrice(issue), Money("2.375"));
  EXPECT_THAT(Allocations(p), ElementsAre(N(issue) + "|" + N(r1) + "|0|-|-|5.0000|2.0000|0",
                                          N(issue) + "|0|0|-|-|3.0000|3.0000|1"));
  // A layer used up to zero is not stored at all.
  EXPECT_THAT(Layers(p), IsEmpty());

  // A later receipt pays the debt: the shortage part becomes a real one.
  const int r2 = Receipt(p, "10", "4.00", March(12));
  Repo().RebuildFifo({p});
  // The 3 pieces owed now cost 4.00 instead of 3.00: (5 * 2.00 + 3 * 4.00) / 8 = 2.75.
  EXPECT_EQ(LinePrice(issue), Money("2.75"));
  // Revaluing the issue must leave the receipts' own prices as entered.
  EXPECT_EQ(LinePrice(r1), Money("2.00"));
  EXPECT_EQ(LinePrice(r2), Money("4.00"));
  EXPECT_THAT(Allocations(p), ElementsAre(N(issue) + "|" + N(r1) + "|0|-|-|5.0000|2.0000|0",
                                          N(issue) + "|" + N(r2) + "|0|-|-|3.0000|4.0000|0"));
  // Paying the debt took 3 of the 10 pieces, so 7 remain. The sequence is 2 because the used-up
  // first receipt still counts in the numbering.
  EXPECT_THAT(Layers(p), ElementsAre("0|" + N(r2) + "|" + N(DocumentOf(r2)) +
                                     "|2026-03-12|-|-|4.0000|7.0000|2"));
}

TEST_F(FifoRebuildTest, RebuildRewritesInsteadOfAdding) {
  const int p = Goods("TOW-1");
  const int r1 = Receipt(p, "10", "5.00", March(10));
  // Dated the same day as the receipt and still fully covered by it, so the allocations below hold
  // no shortage row.
  const int issue = Issue(p, "4", March(10));
  Repo().RebuildFifo({p});
  // The second run meets the rows of the first; if it only inserted, every layer and allocation
  // below would appear twice.
  Repo().RebuildFifo({p});
  // 10 received less 4 issued leaves 6.
  EXPECT_THAT(Layers(p), ElementsAre("0|" + N(r1) + "|" + N(DocumentOf(r1)) +
                                     "|2026-03-10|-|-|5.0000|6.0000|1"));
  EXPECT_THAT(Allocations(p), ElementsAre(N(issue) + "|" + N(r1) + "|0|-|-|4.0000|5.0000|0"));

  // A changed receipt price reaches the issue at the next rebuild.
  Exec("UPDATE magazyn_pozycja SET cena = 6 WHERE id = " + N(r1));
  // The repository has already valued this product twice, so this also checks that it notices a
  // price changed by plain SQL.
  Repo().RebuildFifo({p});
  EXPECT_EQ(LinePrice(issue), Money("6.00"));
  EXPECT_THAT(Allocations(p), ElementsAre(N(issue) + "|" + N(r1) + "|0|-|-|4.0000|6.0000|0"));
}

TEST_F(FifoRebuildTest, StoredRowsFollowLinesAddedAndRemovedInOrder) {
  const int p = Goods("TOW-1");
  const int r1 = Receipt(p, "5", "1.00", March(1));
  const int r2 = Receipt(p, "5", "2.00", March(3));
  const int late = Issue(p, "4", March(4));
  Repo().RebuildFifo({p});
  // The highest id is remembered to show that a rebuild without changes adds no row above it.
  const int64_t lastId = Scalar("SELECT MAX(id) FROM magazyn_rozchod_partii");
  Repo().RebuildFifo({p});
  // Nothing changed: the rows stay as they are, ids included.
  EXPECT_EQ(Scalar("SELECT MAX(id) FROM magazyn_rozchod_partii"), lastId);
  EXPECT_THAT(Allocations(p), ElementsAre(N(late) + "|" + N(r1) + "|0|-|-|4.0000|1.0000|0"));

  // An earlier issue takes the first layer; the later one now spans both.
  const int early = Issue(p, "3", March(2));
  // The new issue has the highest line id but an earlier date, and the date decides who takes
  // first. It uses 3 of the 5 pieces of r1, so the later issue gets the remaining 2 there and 2
  // more from r2.
  Repo().RebuildFifo({p});
  EXPECT_THAT(Allocations(p), ElementsAre(N(early) + "|" + N(r1) + "|0|-|-|3.0000|1.0000|0",
                                          N(late) + "|" + N(r1) + "|0|-|-|2.0000|1.0000|0",
                                          N(late) + "|" + N(r2) + "|0|-|-|2.0000|2.0000|0"));
  // r1 is used up and gone; r2 keeps 5 - 2 = 3.
  EXPECT_THAT(Layers(p), ElementsAre("0|" + N(r2) + "|" + N(DocumentOf(r2)) +
                                     "|2026-03-03|-|-|2.0000|3.0000|2"));

  // Removing lines leaves fewer rows, still in the engine's order.
  Exec("DELETE FROM magazyn_pozycja WHERE id = " + N(early));
  Exec("DELETE FROM magazyn_pozycja WHERE id = " + N(late));
  Repo().RebuildFifo({p});
  EXPECT_THAT(Allocations(p), IsEmpty());
  // With no issues left both receipts are whole again, including the r1 layer that had no stored
  // row after the previous rebuild.
  EXPECT_THAT(Layers(p), ElementsAre("0|" + N(r1) + "|" + N(DocumentOf(r1)) +
                                         "|2026-03-01|-|-|1.0000|5.0000|1",
                                     "0|" + N(r2) + "|" + N(DocumentOf(r2)) +
                                         "|2026-03-03|-|-|2.0000|5.0000|2"));
}

TEST_F(FifoRebuildTest, StoredRowsInAnotherFormAreRewritten) {
  const int p = Goods("TOW-1");
  const int r1 = Receipt(p, "5", "1.00", March(1));
  const int issue = Issue(p, "2", March(2));
  Repo().RebuildFifo({p});
  // The same values in other forms, as another program might leave them: a
  // date without its time, an empty text where NULL belongs.
  Exec("UPDATE magazyn_partia SET data = substr(data, 1, 10)");
  // A stored row counts as unchanged only if its text has the form the rebuild writes. Comparing
  // parsed dates would find the same day and leave the short text in place.
  Repo().RebuildFifo({p});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_partia WHERE data = '2026-03-01 00:00:00.000'"),
            1);
  // The batch column reads as no batch either way, so only a check of the stored form can tell an
  // empty text from NULL.
  Exec("UPDATE magazyn_rozchod_partii SET partia = ''");
  Repo().RebuildFifo({p});
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_rozchod_partii WHERE partia IS NULL"), 1);
  EXPECT_THAT(Allocations(p), ElementsAre(N(issue) + "|" + N(r1) + "|0|-|-|2.0000|1.0000|0"));
}

TEST_F(FifoRebuildTest, ListedProductsAreRebuiltOnceAndMissingOnesOnlyCleared) {
  const int a = Goods("TOW-A");
  const int b = Goods("TOW-B");
  Receipt(a, "1", "1.00");
  Receipt(b, "2", "2.00");
  // Stale rows of a product that no longer exists, and of one not listed.
  Exec("INSERT INTO magazyn_partia (id_towar, ilosc, cena) VALUES (999, 1, 1)");
  Exec("INSERT INTO magazyn_rozchod_partii (id_towar, id_pozycja, ilosc, cena) "
       "VALUES (999, 1, 1, 1)");
  // This product has no lines, so a rebuild would remove the layer inserted next; the row
  // surviving shows that unlisted products are left alone.
  const int c = Goods("TOW-C");
  Exec("INSERT INTO magazyn_partia (id_towar, ilosc, cena) VALUES (" + N(c) + ", 3, 3)");

  // The list holds a 0, a repeated product and an id with no product row; none of them may stop
  // the others from being rebuilt.
  Repo().RebuildFifo({0, a, a, b, 999});
  // Listing the product twice must not store its layer twice.
  EXPECT_EQ(Layers(a).size(), 1u);
  EXPECT_EQ(Layers(b).size(), 1u);
  EXPECT_THAT(Layers(999), IsEmpty());
  EXPECT_THAT(Allocations(999), IsEmpty());
  // The columns left out of the hand-written insert show as 0 and "-".
  EXPECT_EQ(Layers(c), std::vector<std::string>{"0|0|0|-|-|-|3.0000|3.0000|0"});
}

TEST_F(FifoRebuildTest, RequestsForLinesThatAreNoLongerReceiptsAreDropped) {
  struct Case {
    const char* name;
    int target;  // 0: valid receipt, 1: deleted line, 2: another product's receipt, 3: an issue
    // Expected price of the issue: 2.00 if the request is honoured, 1.00 if plain FIFO order
    // applies.
    Currency price;
    // Whether the request is still on the line after the rebuild.
    bool kept;
  };
  const Case cases[] = {{"receipt of the product", 0, Money("2.00"), true},
                        {"deleted line", 1, Money("1.00"), false},
                        {"receipt of another product", 2, Money("1.00"), false},
                        {"issue line", 3, Money("1.00"), false}};
  const int other = Goods("TOW-X");
  const int otherReceipt = Receipt(other, "5", "9.00", March(1));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new product for each case keeps the lines of one case out of the valuation of the next.
    const int p = Goods("TOW-" + N(++n));
    Receipt(p, "5", "1.00", March(1));
    const int second = Receipt(p, "5", "2.00", March(2));
    // Takes 1 of the 5 pieces at 1.00 and doubles as the target of the last case. The 4 left still
    // cover the issue of 2 below, so a dropped request gives exactly 1.00.
    const int firstIssue = Issue(p, "1", March(3));
    // Indexed by Case::target, so the order must match the numbers explained there.
    const int targets[] = {second, 999999, otherReceipt, firstIssue};
    const int issue = Issue(p, "2", March(3), 0, targets[c.target]);
    Repo().RebuildFifo({p});
    EXPECT_EQ(LinePrice(issue), c.price);
    // A dropped request is cleared on the line itself, not just ignored in the calculation; -1 is
    // how LineRequest reports that none is set.
    EXPECT_EQ(LineRequest(issue), c.kept ? second : -1);
  }
}

TEST_F(FifoRebuildTest, TransferMovesCostAndIdentityToTheTargetWarehouse) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int p = Goods("TOW-1");
  const int r1 = Receipt(p, "4", "1.00", March(1));
  const int r2 = Receipt(p, "5", "2.00", March(2));
  const auto mm = Transfer(p, "6", 0, shop, March(3));
  Repo().RebuildFifo({p});

  // Both halves carry the mean cost of what was moved: (4 * 1.00 + 2 * 2.00) / 6 = 1.3333.
  EXPECT_EQ(LinePrice(mm.Out), Money("1.3333"));
  EXPECT_EQ(LinePrice(mm.In), Money("1.3333"));
  // Moved layers take the document and date of the transfer but keep the line id of the original
  // receipt.
  const std::string moved = "|" + N(mm.Document) + "|2026-03-03|-|-|";
  // The goods arrive as one layer per source, 4 at 1.00 and 2 at 2.00, not as 6 at the rounded
  // mean, so no cost is lost in rounding. Their sequence goes on after the two receipts.
  EXPECT_THAT(Layers(p),
              ElementsAre("0|" + N(r2) + "|" + N(DocumentOf(r2)) + "|2026-03-02|-|-|2.0000|3.0000|2",
                          N(shop) + "|" + N(r1) + moved + "1.0000|4.0000|3",
                          N(shop) + "|" + N(r2) + moved + "2.0000|2.0000|4"));
  // Only the outgoing half consumes layers, so the incoming half has no allocation.
  EXPECT_THAT(Allocations(p), ElementsAre(N(mm.Out) + "|" + N(r1) + "|0|-|-|4.0000|1.0000|0",
                                          N(mm.Out) + "|" + N(r2) + "|0|-|-|2.0000|2.0000|0"));
}

TEST_F(FifoRebuildTest, BatchTrackingTakesTheEarliestExpiryFirst) {
  for (const bool fefo : {true, false}) {
    SCOPED_TRACE(fefo ? "FEFO" : "FIFO");
    const int p = Goods(fefo ? "TOW-FEFO" : "TOW-FIFO");
    if (fefo) TrackBatches(p);
    // All three receipts share one document and date, which leaves the position to decide the FIFO
    // order.
    const int doc = Document({.Date = March(1)});
    const int may = Line({.Document = doc, .Product = p, .Quantity = "1", .Price = "1.00",
                          .Position = 1, .Batch = "  L1 ", .Expiry = EncodeDate(2026, 5, 1)});
    Line({.Document = doc, .Product = p, .Quantity = "1", .Price = "2.00", .Position = 2});
    const int april = Line({.Document = doc, .Product = p, .Quantity = "1", .Price = "3.00",
                            .Position = 3, .Batch = "L3", .Expiry = EncodeDate(2026, 4, 1)});
    const int issue = Issue(p, "1", March(2));
    Repo().RebuildFifo({p});
    // With batch tracking the April expiry goes first although it was entered last; without it
    // position 1 wins and expiries play no part.
    EXPECT_THAT(Allocations(p),
                ElementsAre(fefo ? N(issue) + "|" + N(april) + "|0|L3|2026-04-01|1.0000|3.0000|0"
                                 : N(issue) + "|" + N(may) + "|0|L1|2026-05-01|1.0000|1.0000|0"));
    // Layers keep the trimmed batch and the expiry day of their receipt.
    const std::vector<std::string> layers = Layers(p);
    ASSERT_EQ(layers.size(), 2u);
    // Layers come in sequence order. FEFO leaves sequences 1 and 2, so the dated layer is at index
    // 0; FIFO leaves 2 and 3, so it is at index 1.
    EXPECT_EQ(layers[fefo ? 0 : 1],
              fefo ? "0|" + N(may) + "|" + N(doc) + "|2026-03-01|L1|2026-05-01|1.0000|1.0000|1"
                   : "0|" + N(april) + "|" + N(doc) + "|2026-03-01|L3|2026-04-01|3.0000|1.0000|3");
  }
}

TEST_F(FifoRebuildTest, LinesUpToTheBoundaryAreOneOpeningLayer) {
  struct Case {
    const char* name;
    const char* openingPrice;  // nullptr: no opening price row
    // The expected unit cost of the opening layer, and so of the issue taken from it.
    const char* cost;
  };
  const Case cases[] = {{"opening price row", "1.50", "1.50"},
                        {"purchase price", nullptr, "2.20"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int p = Goods("TOW-" + N(++n), "2.20");
    if (c.openingPrice) SetOpeningPrice(p, c.openingPrice);
    Receipt(p, "10", "1.00", March(1));
    const int oldIssue = Line({.Document = Document({.Kind = testing::kRW, .Date = March(2)}),
                               .Product = p, .Quantity = "-3", .Price = "7.77"});
    // The boundary is a line id: the receipt and the old issue were written first and fall under
    // it, the issue added below does not.
    SetFifoBoundary(oldIssue);
    Reopen();
    const int issue = Issue(p, "2", March(3));
    Repo().RebuildFifo({p});

    // Lines inside the opening balance are not revalued, so the entered 7.77 stays.
    EXPECT_EQ(LinePrice(oldIssue), Money("7.77"));
    EXPECT_EQ(LinePrice(issue), Money(c.cost));
    // The opening layer starts at 10 - 3 = 7 and the new issue takes 2, leaving 5. It stands for
    // many lines, so it names neither a receipt nor a document, and the receipt's 1.00 is not its
    // price.
    EXPECT_THAT(Layers(p), ElementsAre("0|0|0|-|-|-|" + Money(c.cost).ToString() +
                                       "|5.0000|1"));
    EXPECT_THAT(Allocations(p), ElementsAre(N(issue) + "|0|0|-|-|2.0000|" +
                                            Money(c.cost).ToString() + "|0"));
  }
}

TEST_F(FifoRebuildTest, NewComponentCostRepricesTheAssemblyAndRebuildsTheAssembledProduct) {
  const int part = Goods("TOW-C");
  const int assembled = Goods("TOW-A", "4.00");
  const int receipt = Receipt(part, "10", "2.00", March(1));
  const int kpl = Document({.Kind = kKPL, .Date = March(2)});
  const int component = Line({.Document = kpl, .Product = part, .Quantity = "-4",
                              .Price = "2.00", .Role = kComponent, .Position = 1});
  const int item = Line({.Document = kpl, .Product = assembled, .Quantity = "2",
                         .Price = "4.00", .Position = 2});
  const int sale = Issue(assembled, "1", March(3));
  Repo().RebuildFifo({part, assembled});
  EXPECT_EQ(LinePrice(sale), Money("4.00"));

  Exec("UPDATE magazyn_pozycja SET cena = 3 WHERE id = " + N(receipt));
  // Only the component is listed; the assembled product has to be reached through the assembly
  // document.
  Repo().RebuildFifo({part});
  EXPECT_EQ(LinePrice(component), Money("3.00"));
  // 4 components at 3.00 cost 12.00, spread over 2 assembled pieces: 6.00 each.
  EXPECT_EQ(LinePrice(item), Money("6.00"));
  // Unlike a disassembly, an assembly does set the purchase price of what it produces.
  EXPECT_EQ(PurchasePrice(assembled), Money("6.00"));
  EXPECT_EQ(LinePrice(sale), Money("6.00"));
  EXPECT_THAT(Layers(assembled), ElementsAre("0|" + N(item) + "|" + N(kpl) +
                                             "|2026-03-02|-|-|6.0000|1.0000|1"));
}

TEST_F(FifoRebuildTest, DisassemblySpreadsItsCostOverTheParts) {
  struct Case {
    const char* name;
    const char* priceA;
    const char* priceB;
    const char* purchaseA;
    const char* purchaseB;
    const char* expectA;
    const char* expectB;
    const char* saleOfA;  // a part that kept its price is not rebuilt
  };
  // The cost to spread is 10.00 over 2 of A and 1 of B. In the first two rows the weights already
  // add up to it: 2 * 3 + 4 and 2 * 1 + 8. By quantity, A's share is 6.6667, or 3.33335 a piece,
  // stored as 3.3334.
  const Case cases[] = {
      {"by current value", "3.00", "4.00", "0", "0", "3.00", "4.00", "0"},
      {"by purchase value", "0", "0", "1.00", "8.00", "1.00", "8.00", "1.00"},
      {"by quantity", "0", "0", "0", "0", "3.3334", "3.3333", "3.3334"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const int whole = Goods("TOW-X" + N(n));
    const int a = Goods("TOW-A" + N(n), c.purchaseA);
    const int b = Goods("TOW-B" + N(n), c.purchaseB);
    Receipt(whole, "1", "10.00", March(1));
    const int dkp = Document({.Kind = kDKP, .Date = March(2)});
    // Entered without a price: the 10.00 comes from the receipt it consumes, which is why the
    // whole must be valued before its parts.
    Line({.Document = dkp, .Product = whole, .Quantity = "-1", .Position = 1});
    const int lineA = Line({.Document = dkp, .Product = a, .Quantity = "2", .Price = c.priceA,
                            .Role = kComponent, .Position = 2});
    const int lineB = Line({.Document = dkp, .Product = b, .Quantity = "1", .Price = c.priceB,
                            .Role = kComponent, .Position = 3});
    const int saleOfA = Issue(a, "1", March(3));
    // The parts are not listed, so their new prices and the sale of A show how far the cascade
    // went.
    Repo().RebuildFifo({whole});
    EXPECT_EQ(LinePrice(lineA), Money(c.expectA));
    EXPECT_EQ(LinePrice(lineB), Money(c.expectB));
    // In the first case A's line price does not change, so A is not rebuilt and its sale keeps the
    // stored 0.
    EXPECT_EQ(LinePrice(saleOfA), Money(c.saleOfA));
    // A disassembly is no purchase: the parts' purchase prices stay.
    EXPECT_EQ(PurchasePrice(a), Money(c.purchaseA));
  }
}

TEST_F(FifoRebuildTest, RebuildJoinsTheCallersTransaction) {
  const int p = Goods("TOW-1");
  Receipt(p, "1", "1.00");
  Db().StartTransaction();
  Repo().RebuildFifo({p});
  // A rebuild that committed by itself would end the caller's transaction here, and the rollback
  // below could no longer undo the layer.
  EXPECT_TRUE(Db().InTransaction());
  EXPECT_EQ(Layers(p).size(), 1u);
  Db().Rollback();
  EXPECT_THAT(Layers(p), IsEmpty());
}

TEST_F(FifoRebuildTest, PurchasePriceComesFromTheNewestPricedReceipt) {
  const int p = Goods("TOW-1", "1.00");
  Receipt(p, "1", "2.00", March(1), 0, kPW);
  Receipt(p, "1", "3.00", March(5), 0, kPZ);
  // Same date as the 3.00 receipt, so the tie must be broken within the day. Among these lines the
  // highest position wins, 3.50, although the line with position 1 is written after it.
  const int sameDay = Document({.Kind = kPZ, .Date = March(5)});
  Line({.Document = sameDay, .Product = p, .Quantity = "1", .Price = "3.10", .Position = 2});
  Line({.Document = sameDay, .Product = p, .Quantity = "1", .Price = "3.50", .Position = 3});
  Line({.Document = sameDay, .Product = p, .Quantity = "1", .Price = "3.20", .Position = 1});
  // Newer, but none of them is a priced purchase.
  Line({.Document = Document({.Kind = kPW, .Date = March(6), .Source = 3}), .Product = p,
        .Quantity = "1", .Price = "9.00"});
  // An issue document does not count even when its line has a positive quantity and a price.
  Line({.Document = Document({.Kind = kWZ, .Date = March(7)}), .Product = p, .Quantity = "1",
        .Price = "8.00"});
  // The right kind of document and a late date, but a zero price is skipped, not taken as the new
  // price.
  Receipt(p, "1", "0", March(7), 0, kPW);
  // A component line of an assembly is not what the assembly produces, so its price is ignored.
  Line({.Document = Document({.Kind = kKPL, .Date = March(8)}), .Product = p, .Quantity = "1",
        .Price = "7.00", .Role = kComponent});
  Line({.Document = Document({.Kind = kDKP, .Date = March(8)}), .Product = p, .Quantity = "1",
        .Price = "6.00", .Role = kItem});

  TProductRepositoryProbe::RefreshPurchasePrice(Repo(), p);
  EXPECT_EQ(PurchasePrice(p), Money("3.50"));

  const int none = Goods("TOW-2", "1.25");
  Issue(none, "1");
  // With no priced receipt to go by, the price already on the product stays instead of being
  // reset.
  TProductRepositoryProbe::RefreshPurchasePrice(Repo(), none);
  EXPECT_EQ(PurchasePrice(none), Money("1.25"));
}

// The newest receipts of the company are looked at first; a product whose
// newest priced receipt is older than a few hundred receipts of other
// products still gets it, and a receipt back-dated after them does not win.
TEST_F(FifoRebuildTest, PurchasePriceOfAProductReceivedLongAgo) {
  const int p = Goods("TOW-1", "1.00");
  const int other = Goods("TOW-2");
  Receipt(p, "1", "2.00", March(1), 0, kPZ);
  // The dates run from March 2 to March 21, so all 250 are newer than the only receipt of the
  // product so far.
  for (int i = 0; i < 250; ++i) Receipt(other, "1", "4.00", March(2 + i % 20), 0, kPW);
  // Written last but dated before the March 1 receipt: choosing by line id would give 5.00 here.
  Receipt(p, "1", "5.00", EncodeDate(2026, 2, 1), 0, kPZ);
  TProductRepositoryProbe::RefreshPurchasePrice(Repo(), p);
  EXPECT_EQ(PurchasePrice(p), Money("2.00"));
  // Later than every other receipt by date, so it replaces the price found by the longer search.
  Receipt(p, "1", "6.00", March(25), 0, kPW);
  TProductRepositoryProbe::RefreshPurchasePrice(Repo(), p);
  EXPECT_EQ(PurchasePrice(p), Money("6.00"));
}

}  // namespace
}  // namespace trelvik
