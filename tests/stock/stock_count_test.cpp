// Stock-count settlement on a SQLite file: the plan of differences (summing
// items, pricing, uncounted stock, products passed over, order), the PW and
// RW it makes, rewrites and deletes, the texts per source, the documents'
// warehouse, removal, and failures at the end of the work (the FIFO
// rebuild) that leave nothing behind, also inside the caller's transaction.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "stock/document_save_fixture.h"
#include "stock_test_util.h"
#include "injected_failure.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using S = TStockSource;
using K = TStockDocumentKind;

// A price of "0" stands for no counted price, and warehouse 0 is the main warehouse, so a bare
// call counts a quantity there and leaves the pricing to the settlement.
TStockCountItem Item(int productId, const std::string& quantity, const std::string& price = "0",
                     int warehouse = 0) {
  return MakeStockCountItem(productId, Money(quantity), Money(price), warehouse);
}

// "product|warehouse|stock|counted|in count|price|warehouse name" per difference.
std::vector<std::string> Rows(const TStockCountPlan& plan) {
  std::vector<std::string> rows;
  for (const TStockCountDifference& d : plan.Differences) {
    rows.push_back(d.Code + "|" + std::to_string(d.WarehouseId) + "|" + d.Stock.ToString() + "|" +
                   d.Counted.ToString() + "|" + (d.InCount ? "spisany" : "-") + "|" +
                   d.Price.ToString() + "|" + d.WarehouseName);
  }
  return rows;
}

// Each test starts from two goods with a book stock of 10 in the main warehouse, received on 1
// March at their purchase prices. Those two receipts take the first PW numbers of 2026, which is
// why a settlement here gets PW 3. The tests work with company 1 and source id 7.
class StockCountTest : public testing::DocumentDb {
 protected:
  void SetUp() override {
    DocumentDb::SetUp();
    screw_ = Product("TOW-1", "Śruba", "1.50");
    nut_ = Product("TOW-2", "Nakrętka", "2.00");
    Stock(screw_, "10", "1.50", 0, March(1));
    Stock(nut_, "10", "2.00", 0, March(1));
  }

  TStockCountResult Settle(const std::vector<TStockCountItem>& items, S source = S::ssStockCount,
                           TDateTime date = March(20), bool onlyCounted = true) {
    // The document number is passed with stray spaces on purpose: the stored source number is
    // expected back as "SP 7/2026", trimmed and with the inner run collapsed.
    return Repo().SyncStockCount(1, 7, "  SP   7/2026 ", date, items, "Ewa", source, onlyCounted);
  }
  std::vector<TStockDocument> Documents(S source = S::ssStockCount) {
    // When both sides exist, the tests rely on the surplus receipt (PW) coming first and the
    // shortage issue (RW) second.
    return Repo().GetSourceDocuments(1, source, 7);
  }

  int screw_ = 0;
  int nut_ = 0;
};

TEST_F(StockCountTest, SurplusAndShortageArePricedByTheCountOrThePurchasePrice) {
  struct Case {
    // Quantities go in as short text and come back with four decimals, so "12" is compared as
    // "12.0000".
    std::string counted, price, stock, countedAfter, priceAfter;
  } cases[] = {
      {"12", "3", "10.0000", "12.0000", "3.0000"},     // surplus at the counted price
      {"12", "0", "10.0000", "12.0000", "1.5000"},     // no counted price: purchase price
      {"7", "3", "10.0000", "7.0000", "1.5000"},       // shortage: always the purchase price
      {"0", "0", "10.0000", "0.0000", "1.5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counted + " at " + c.price);
    // Only the plan is asked for and nothing is settled, so each case meets the same book stock of
    // 10.
    const TStockCountPlan plan =
        Repo().StockCountPlan(1, 7, March(20), {Item(screw_, c.counted, c.price)}, S::ssStockCount,
                              true);
    ASSERT_EQ(plan.Differences.size(), 1u);
    const TStockCountDifference& d = plan.Differences[0];
    EXPECT_EQ(d.Stock.ToString(), c.stock);
    EXPECT_EQ(d.Counted.ToString(), c.countedAfter);
    EXPECT_EQ(d.Price.ToString(), c.priceAfter);
    EXPECT_EQ(d.Code, "TOW-1");
    EXPECT_EQ(d.Name, "Śruba");
    EXPECT_EQ(d.UnitName, "szt");
    EXPECT_TRUE(d.InCount);
  }
  // Counted as on the books: no difference.
  EXPECT_TRUE(Repo()
                  .StockCountPlan(1, 7, March(20), {Item(screw_, "10")}, S::ssStockCount, true)
                  .Differences.empty());
}

TEST_F(StockCountTest, ItemsOfOneKeyAddUpAndEachWarehouseIsItsOwnDifference) {
  const int store = AddWarehouseRow(1, "M2", "Magazyn drugi");
  // The count date carries 18:00 as its fraction (0.75 of a day). The items mix two warehouses in
  // no order, and the last one names product 0, which must drop out without disturbing the rest.
  const TStockCountPlan plan = Repo().StockCountPlan(
      1, 7, TDateTime(March(20).Value() + 0.75),
      {Item(screw_, "5"), Item(screw_, "3", "0", store), Item(screw_, "4", "4"),
       Item(screw_, "1", "9", store), Item(0, "5")},
      S::ssStockCount, true);
  // The time of day is cut off, so the plan is dated by the whole day.
  EXPECT_EQ(plan.Date, March(20));
  // 5 + 4 = 9 against 10 in the main warehouse; 3 + 1 against none in the
  // other, priced by the first non-zero price.
  EXPECT_THAT(Rows(plan), ElementsAre("TOW-1|0|10.0000|9.0000|spisany|1.5000|Magazyn główny",
                                      "TOW-1|" + std::to_string(store) +
                                          "|0.0000|4.0000|spisany|9.0000|Magazyn drugi"));
}

TEST_F(StockCountTest, UncountedStockIsSettledAsCountedZeroUnlessOnlyCountedIsAsked) {
  // The washer exists to bring a negative book stock into the plan. Settling -2 as counted 0 gives
  // 0 - (-2) = 2, a surplus although nobody counted it, priced at the purchase price 0.10.
  const int washer = Product("TOW-3", "Podkładka", "0.10");
  Issue(washer, "2", March(2));  // book stock -2 (written past the checks)
  // With the last argument false, products with stock that are absent from the items are taken as
  // counted zero. The screw thus loses all its 10, while the nut, counted as 11, gains 1.
  const TStockCountPlan all =
      Repo().StockCountPlan(1, 7, March(20), {Item(nut_, "11")}, S::ssStockCount, false);
  // The counted ones first, then the uncounted ones by warehouse and id;
  // without warehouse rows the names stay empty.
  EXPECT_THAT(Rows(all), ElementsAre("TOW-2|0|10.0000|11.0000|spisany|2.0000|",
                                     "TOW-1|0|10.0000|0.0000|-|1.5000|",
                                     "TOW-3|0|-2.0000|0.0000|-|0.1000|"));
  // The same items with the flag set leave the screw and the washer alone, since their absence
  // from the count then says nothing about their stock.
  EXPECT_THAT(
      Rows(Repo().StockCountPlan(1, 7, March(20), {Item(nut_, "11")}, S::ssStockCount, true)),
      ElementsAre("TOW-2|0|10.0000|11.0000|spisany|2.0000|"));
}

TEST_F(StockCountTest, ServicesSetsOtherCompaniesAndMissingProductsMakeNoDifference) {
  const int service = Product("USL-1", "Montaż", "0", 2);
  const int set = Product("ZES-1", "Zestaw", "0", 3);
  const int foreign = Goods("OBCY", "1", 2);
  // The four products that cannot be settled here come before the nut, so the one expected row
  // also shows that passing them over does not end the work early.
  const TStockCountPlan plan = Repo().StockCountPlan(
      1, 7, March(20),
      {Item(service, "1"), Item(set, "1"), Item(foreign, "1"), Item(99999, "1"), Item(nut_, "9")},
      S::ssStockCount, true);
  EXPECT_THAT(Rows(plan), ElementsAre("TOW-2|0|10.0000|9.0000|spisany|2.0000|"));
}

TEST_F(StockCountTest, SettlingMakesAPwAndAnRwThatSettlingAgainRewritesInPlace) {
  // Against 10 of each, the screw has a surplus of 12 - 10 = 2 at the counted price 3.00, and the
  // nut a shortage of 7 - 10 = -3 at its purchase price 2.00. One item per side makes both
  // documents appear.
  const std::vector<TStockCountItem> items{Item(screw_, "12", "3"), Item(nut_, "7")};
  const TStockCountResult first = Settle(items);
  EXPECT_EQ(first.ReceiptNumber, "PW 3/2026");  // PW 1 and 2 hold the opening stock
  EXPECT_EQ(first.IssueNumber, "RW 1/2026");
  EXPECT_EQ(StockIn(screw_, 0), Money("12"));
  EXPECT_EQ(StockIn(nut_, 0), Money("7"));

  std::vector<TStockDocument> docs = Documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].Description, "Nadwyżki ze spisu z natury");
  EXPECT_EQ(docs[1].Description, "Niedobory ze spisu z natury");
  EXPECT_EQ(docs[0].SourceNumber, "SP 7/2026");
  EXPECT_EQ(docs[0].Date, March(20));
  EXPECT_EQ(docs[0].CreatedBy, "Ewa");
  // The documents hold the difference, not the counted quantity, and the issue keeps its quantity
  // negative: 2.0000 on the PW, -3.0000 on the RW.
  EXPECT_THAT(StoredLines(docs[0].Id),
              ElementsAre("1|" + std::to_string(screw_) + "|2.0000|3.0000|1|-|-|-"));
  EXPECT_THAT(StoredLines(docs[1].Id),
              ElementsAre("1|" + std::to_string(nut_) + "|-3.0000|2.0000|1|-|-|-"));

  // Again with the same items: the earlier settlement is not stock, so the
  // plan and the documents stay the same; only the versions move on.
  const TStockCountResult second = Settle(items);
  // If the first settlement counted as stock, the books would already read 12 and 7, no difference
  // would be found, and settling again would undo the correction.
  EXPECT_EQ(Rows(second.Plan), Rows(first.Plan));
  EXPECT_EQ(second.ReceiptNumber, first.ReceiptNumber);
  EXPECT_EQ(second.IssueNumber, first.IssueNumber);
  const std::vector<TStockDocument> again = Documents();
  ASSERT_EQ(again.size(), 2u);
  // The same id with a version one higher shows an update of the stored document, not a delete
  // followed by an insert; the number survives for the same reason.
  EXPECT_EQ(again[0].Id, docs[0].Id);
  EXPECT_EQ(again[0].Version, docs[0].Version + 1);
  EXPECT_EQ(StockIn(screw_, 0), Money("12"));
  EXPECT_EQ(StockIn(nut_, 0), Money("7"));

  // The count corrected so that no shortage remains: the RW goes.
  const TStockCountResult third = Settle({Item(screw_, "13", "3"), Item(nut_, "10")});
  // The screw's surplus is now 13 - 10 = 3 on the same PW. The nut agrees with the books, so its
  // side has no lines, no document and an empty number in the result.
  EXPECT_EQ(third.ReceiptNumber, "PW 3/2026");
  EXPECT_EQ(third.IssueNumber, "");
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(StockIn(nut_, 0), Money("10"));
  EXPECT_EQ(StockIn(screw_, 0), Money("13"));
}

TEST_F(StockCountTest, TheTextsFollowTheSource) {
  struct Case {
    S source;
    const char* receipt;
    const char* issue;
  } cases[] = {
      {S::ssStockCount, "Nadwyżki ze spisu z natury", "Niedobory ze spisu z natury"},
      {S::ssInventory, "Nadwyżki z inwentaryzacji", "Niedobory z inwentaryzacji"},
  };
  for (const Case& c : cases) {
    // One surplus and one shortage of 1 each, so that both texts of the source can be read from a
    // single settlement.
    Settle({Item(screw_, "11"), Item(nut_, "9")}, c.source);
    const std::vector<TStockDocument> docs = Documents(c.source);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].Description, c.receipt);
    EXPECT_EQ(docs[1].Description, c.issue);
    // Removal puts the stock back to 10 and 10, so the next source again finds a surplus and a
    // shortage to describe.
    Repo().RemoveStockCount(1, 7, c.source);
  }
}

TEST_F(StockCountTest, DocumentsLieInTheWarehouseTheirLinesShare) {
  const int store = AddWarehouseRow(1, "M3", "Magazyn trzeci");
  const int other = AddWarehouseRow(1, "M4", "Magazyn czwarty");
  // Both new warehouses start empty, so each counted quantity is a surplus and the two lines land
  // on one PW.
  Settle({Item(screw_, "2", "1", store), Item(nut_, "3", "1", store)});
  EXPECT_EQ(Documents()[0].WarehouseId, store);
  Repo().RemoveStockCount(1, 7, S::ssStockCount);

  Settle({Item(screw_, "2", "1", store), Item(nut_, "3", "1", other)});
  const TStockDocument pw = Documents()[0];
  // Lines from different warehouses leave the header at 0, which is also the main warehouse's id.
  // Where the goods lie must then be read from the lines.
  EXPECT_EQ(pw.WarehouseId, 0);
  ASSERT_EQ(pw.Lines.size(), 2u);
  EXPECT_EQ(pw.Lines[0].WarehouseId, store);
  EXPECT_EQ(pw.Lines[1].WarehouseId, other);
}

TEST_F(StockCountTest, SettlingAgainKeepsTheBatchOfASurplus) {
  Settle({Item(screw_, "12", "3")});
  const TStockDocument pw = Documents()[0];
  // The batch and expiry are entered on the stored line after the settlement; the count items
  // themselves carry neither.
  Repo().SetLineBatch(1, pw.Lines[0].Id, "P-7", EncodeDate(2026, 9, 30), 0, "Ewa");
  Settle({Item(screw_, "13", "3")});
  const TStockDocument again = Documents()[0];
  ASSERT_EQ(again.Lines.size(), 1u);
  // Rewriting replaces the line, so its id changes. The batch survives because it is carried over
  // to the new line, whose quantity is the new surplus 13 - 10 = 3.
  EXPECT_NE(again.Lines[0].Id, pw.Lines[0].Id);
  EXPECT_EQ(again.Lines[0].Quantity, Money("3"));
  EXPECT_EQ(again.Lines[0].Batch, "P-7");
  EXPECT_EQ(again.Lines[0].Expiry, EncodeDate(2026, 9, 30));
}

TEST_F(StockCountTest, RemovingRestoresTheStockAndTheValuation) {
  const std::string before = Dump();
  Repo().RemoveStockCount(1, 7, S::ssStockCount);  // never settled: nothing happens
  EXPECT_EQ(Dump(), before);

  const std::vector<std::string> layers = Layers(screw_);
  Settle({Item(screw_, "12", "3"), Item(nut_, "7")});
  // This makes the last check meaningful: the settlement did change the screw's valuation layers,
  // so finding the old ones again is the work of the removal.
  EXPECT_NE(Layers(screw_), layers);
  Repo().RemoveStockCount(1, 7, S::ssStockCount);
  EXPECT_TRUE(Documents().empty());
  EXPECT_EQ(StockIn(screw_, 0), Money("10"));
  EXPECT_EQ(StockIn(nut_, 0), Money("10"));
  EXPECT_EQ(Layers(screw_), layers);
}

TEST_F(StockCountTest, ACountNeverSavedIsRefusedBeforeAnythingHappens) {
  const std::string before = Dump();
  // Source id 0 marks a count that has not been saved, so documents could not be tied to it. The
  // unchanged dump shows that the refusal comes before the first write.
  EXPECT_EQ(RefusalOf([&] {
              Repo().SyncStockCount(1, 0, "SP", March(20), {Item(screw_, "1")}, "Ewa",
                                    S::ssStockCount, true);
            }),
            "Zapisz spis z natury przed rozliczeniem z magazynem.");
  EXPECT_EQ(Dump(), before);
}

TEST_F(StockCountTest, ASecondDocumentOfASideLeftByAnotherProgramDoesNotCountTwice) {
  testing::DocumentSpec spec;
  spec.Kind = testing::kPW;
  spec.Date = EncodeDate(2025, 12, 30);  // a year of its own keeps its number free
  spec.Source = StockSourceToDb(S::ssStockCount);
  spec.SourceId = 7;
  const int stray = Document(spec);
  // The stray PW adds 5 screws under the same source and id. With it left out the stock is 10 and
  // the surplus 2; if it stayed, the books would end above the counted 12.
  Line({.Document = stray, .Product = screw_, .Quantity = "5", .Price = "1"});
  Settle({Item(screw_, "12", "3")});
  // Two receipts for one side are brought down to one, so later settlements have a single document
  // to rewrite.
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(StockIn(screw_, 0), Money("12"));
}

// A failure at the very end of the work (the rebuild of the last product's
// valuation) takes the whole settlement or removal back with it.
TEST_F(StockCountTest, AFailureInTheRebuildLeavesNothingBehind) {
  const std::vector<TStockCountItem> items{Item(screw_, "12", "3"), Item(nut_, "7")};
  const std::string fresh = Dump();
  {
    // The failure is tied to the nut's valuation rows, so the screw's share of the work can
    // already be written when it strikes. The block ends the injection before the next settlement,
    // which has to succeed.
    testing::InjectedFailure failure(Db(), testing::ValuationWrites("magazyn_partia", nut_));
    EXPECT_THROW(Settle(items), EDatabaseError);
  }
  EXPECT_EQ(Dump(), fresh);

  Settle(items);
  const std::string settled = Dump();
  {
    testing::InjectedFailure failure(Db(), testing::ValuationWrites("magazyn_partia", nut_));
    // Counting 10 and 10 leaves no difference, so this call would delete both documents. It covers
    // the removing path of a settlement, as the next line covers removal itself.
    EXPECT_THROW(Settle({Item(screw_, "10"), Item(nut_, "10")}), EDatabaseError);
    EXPECT_THROW(Repo().RemoveStockCount(1, 7, S::ssStockCount), EDatabaseError);
  }
  EXPECT_EQ(Dump(), settled);
}

TEST_F(StockCountTest, InsideTheCallersTransactionTheCallerDecides) {
  const std::string fresh = Dump();
  Db().StartTransaction();
  const TStockCountResult result = Settle({Item(screw_, "12", "3")});
  EXPECT_EQ(result.ReceiptNumber, "PW 3/2026");
  // A settlement that finds a transaction open must neither commit nor close it; otherwise the
  // rollback below could not take its documents back.
  EXPECT_TRUE(Db().InTransaction());
  Db().Rollback();
  EXPECT_EQ(Dump(), fresh);
}

}  // namespace
}  // namespace trelvik
