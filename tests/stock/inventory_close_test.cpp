// Inventories closed into a PW and an RW, reopened and deleted through the
// inventory repository on a SQLite file: the settlement and the book stock
// written back into the lines, the refusals with their Polish messages, a
// failure injected late in every write that leaves nothing behind, and the
// whole close of a location count (create, count, close, read the
// documents) inside the caller's transaction.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "injected_failure.h"
#include "stock/inventory_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using testing::InjectedFailure;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using S = TStockSource;

// Runs inventories through closing, reopening and deleting, and checks the sheet, the settlement
// documents and the stock after each step. Tests of refusals and failures take a dump of the
// database once their setup is done, run the operation and expect an identical dump. The expected
// numbers rest on the fixture's stock of 10 screws at 1.50 and 4 nuts at 2.00, and on the
// documents already numbered, so a change to that stock shifts the literals here.
class InventoryCloseTest : public testing::InventoryDb {
 protected:
  // Finds the documents through their link to the inventory rather than by number. The surplus
  // receipt is expected before the shortage issue; a side without differences has no document.
  std::vector<TStockDocument> Settlement(int inventoryId) {
    return Repo().GetSourceDocuments(1, S::ssInventory, inventoryId);
  }
};

// The screw's book stock falls from 10 to 8 after the sheet is made, so the surplus must be 12 - 8
// = 4 and not 2. The nut is short by 4 - 1 = 3, and the washer matches its count, which leaves two
// differences.
TEST_F(InventoryCloseTest, ClosingSettlesTheCountAndWritesTheStockItComparedWith) {
  const int washer = Product("TOW-3", "Podkładka", "0.10");
  Stock(washer, "6", "0.10", 0, March(1));
  const TStockInventory open = Counted(MakeOf({screw_, nut_, washer}), {"12", "1", "6"});
  Issue(screw_, "2", March(15));  // the books change after the sheet was made

  const TStockCountResult result = Inventories().CloseInventory(1, open.Id, "Ewa");
  EXPECT_EQ(result.ReceiptNumber, "PW 4/2026");
  EXPECT_EQ(result.IssueNumber, "RW 2/2026");
  ASSERT_EQ(result.Plan.Differences.size(), 2u);

  const TStockInventory closed = Reread(open.Id);
  EXPECT_TRUE(closed.Closed);
  EXPECT_EQ(closed.Version, open.Version + 1);
  EXPECT_EQ(closed.ModifiedBy, "Ewa");
  EXPECT_EQ(closed.ReceiptNumber, "PW 4/2026");
  EXPECT_EQ(closed.IssueNumber, "RW 2/2026");
  EXPECT_THAT(Lines(closed), ElementsAre("TOW-1|1|8.0000|12.0000|1.5000",
                                         "TOW-2|2|4.0000|1.0000|2.0000",
                                         "TOW-3|3|6.0000|6.0000|0.1000"));
  // The settlement brings the books to the counts: 8 + 4 = 12 screws and 4 - 3 = 1 nut.
  EXPECT_EQ(StockIn(screw_, 0), Money("12"));
  EXPECT_EQ(StockIn(nut_, 0), Money("1"));

  const std::vector<TStockDocument> docs = Settlement(open.Id);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].Description, "Nadwyżki z inwentaryzacji");
  EXPECT_EQ(docs[1].Description, "Niedobory z inwentaryzacji");
  EXPECT_EQ(docs[0].SourceNumber, "INW 1/2026");
  EXPECT_EQ(docs[0].Date, March(20));
  // The surplus is valued at the purchase price: an inventory gives no price.
  EXPECT_THAT(StoredLines(docs[0].Id),
              ElementsAre("1|" + std::to_string(screw_) + "|4.0000|1.5000|1|-|-|-"));
}

// The sheets are numbered in the order they are made, which is why the closed one is INW 4/2026.
// Two sheets report 2 uncounted lines for different reasons: one has two lines and no counts, the
// other three lines and one count.
TEST_F(InventoryCloseTest, ClosingRefusesAndChangesNothing) {
  const TStockInventory empty = MakeOf({});
  const TStockInventory uncounted = Counted(MakeOf({screw_, nut_}), {});
  const int washer = Product("TOW-3", "Podkładka", "0.10");
  const TStockInventory partly = Counted(MakeOf({screw_, nut_, washer}), {"1"});
  const TStockInventory closed = Counted(MakeOf({screw_}), {"10"});
  Inventories().CloseInventory(1, closed.Id, "Jan");
  struct Case {
    int id;
    std::string message;
  } cases[] = {
      {empty.Id, "Arkusz inwentaryzacji INW 1/2026 jest pusty - dopisz towary."},
      {uncounted.Id,
       "Niespisane pozycje: 2 - wpisz ilości (towar nieznaleziony - 0) i zamknij inwentaryzację "
       "ponownie."},
      {partly.Id,
       "Niespisane pozycje: 2 - wpisz ilości (towar nieznaleziony - 0) i zamknij inwentaryzację "
       "ponownie."},
      {closed.Id,
       "Inwentaryzacja INW 4/2026 jest zamknięta - aby ją zmienić, otwórz ją ponownie."},
      {9999, "Nie znaleziono inwentaryzacji - mogła zostać usunięta."},
  };
  // Taken after the setup, which itself closes a sheet, so that one comparison covers all the
  // refused calls.
  const std::string before = FullDump();
  for (const Case& c : cases)
    EXPECT_EQ(RefusalOf([&] { Inventories().CloseInventory(1, c.id, "Ewa"); }), c.message);
  EXPECT_EQ(FullDump(), before);
}

TEST_F(InventoryCloseTest, ClosedInventoriesAreNeitherSavedNorDeleted) {
  TStockInventory v = Counted(MakeOf({screw_}), {"11"});
  Inventories().CloseInventory(1, v.Id, "Jan");
  // CloseInventory was given only the id, so v is read again to carry the stored version and
  // closed state into the save.
  v = Reread(v.Id);
  const char kClosed[] =
      "Inwentaryzacja INW 1/2026 jest zamknięta - aby ją zmienić, otwórz ją ponownie.";
  EXPECT_EQ(RefusalOf([&] { Inventories().SaveInventory(v, "Ewa"); }), kClosed);
  EXPECT_EQ(RefusalOf([&] { Inventories().DeleteInventory(1, v.Id); }), kClosed);
  // The count times may still be given.
  v.CountStart = EncodeDateTime(2026, 3, 20, 8, 0, 0);
  Inventories().SaveCountTimes(v, "Ewa");
  EXPECT_EQ(v.CountStart, EncodeDateTime(2026, 3, 20, 8, 0, 0));
  EXPECT_TRUE(v.Closed);
}

// The version rises by 2, one for the close and one for the reopening, while reopening an open
// sheet leaves it alone. The second close gets PW 3/2026, the number a first close gets in the
// other tests, so removing the receipt frees its number.
TEST_F(InventoryCloseTest, ReopeningRemovesTheSettlementAndKeepsTheCounts) {
  const TStockInventory open = Counted(MakeOf({screw_, nut_}), {"12", "1"});
  Inventories().ReopenInventory(1, open.Id, "Ewa");  // open: nothing happens
  EXPECT_EQ(Reread(open.Id).Version, open.Version);

  Inventories().CloseInventory(1, open.Id, "Jan");
  Inventories().ReopenInventory(1, open.Id, "Ewa");
  const TStockInventory reopened = Reread(open.Id);
  EXPECT_FALSE(reopened.Closed);
  EXPECT_EQ(reopened.Version, open.Version + 2);
  EXPECT_EQ(reopened.ReceiptNumber, "");
  EXPECT_THAT(Lines(reopened),
              ElementsAre("TOW-1|1|10.0000|12.0000|1.5000", "TOW-2|2|4.0000|1.0000|2.0000"));
  EXPECT_TRUE(Settlement(open.Id).empty());
  EXPECT_EQ(StockIn(screw_, 0), Money("10"));
  EXPECT_EQ(StockIn(nut_, 0), Money("4"));

  // Closed again, the documents take the next numbers.
  EXPECT_EQ(Inventories().CloseInventory(1, open.Id, "Jan").ReceiptNumber, "PW 3/2026");
}

TEST_F(InventoryCloseTest, ReopeningIsRefusedWhenTheSurplusHasBeenIssued) {
  const TStockInventory v = Counted(MakeOf({screw_}), {"12"});
  Inventories().CloseInventory(1, v.Id, "Jan");
  // The count raised the stock from 10 to 12, so issuing 11 is possible and leaves 1. Without the
  // surplus of 2 the stock would be 10 - 11 = -1, and the reopening has to be refused.
  Issue(screw_, "11", March(25));
  const std::string before = FullDump();
  EXPECT_EQ(RefusalOf([&] { Inventories().ReopenInventory(1, v.Id, "Ewa"); }),
            "Nie można otworzyć inwentaryzacji INW 1/2026: towar TOW-1 Śruba z nadwyżki (PW "
            "3/2026) został już wydany - stan spadłby poniżej zera.");
  EXPECT_EQ(RefusalOf([&] { Inventories().ReopenInventory(1, 9999, "Ewa"); }),
            "Nie znaleziono inwentaryzacji - mogła zostać usunięta.");
  EXPECT_EQ(FullDump(), before);
}

TEST_F(InventoryCloseTest, DeletingRemovesAnOpenInventoryWithItsLines) {
  const TStockInventory v = Counted(MakeOf({screw_, nut_}), {"3"});
  const TStockInventory kept = MakeOf({nut_});
  Inventories().DeleteInventory(1, v.Id);
  TStockInventory gone;
  EXPECT_FALSE(Inventories().FindInventory(v.Id, gone));
  // Counts the lines of the whole table: the two of the deleted sheet must be gone and the single
  // line of the other sheet must remain.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM inwentaryzacja_pozycja"), 1);
  EXPECT_EQ(Reread(kept.Id).Lines.size(), 1u);
  EXPECT_EQ(RefusalOf([&] { Inventories().DeleteInventory(1, v.Id); }),
            "Nie znaleziono inwentaryzacji - mogła zostać usunięta.");
}

// Each write fails at one of its last statements; nothing of it stays.
TEST_F(InventoryCloseTest, AFailureLateInAnyWriteLeavesNothingBehind) {
  const TStockInventory counted = Counted(MakeOf({screw_, nut_}), {"12", "1"});
  // Counting 5 nuts against 4 gives this sheet a surplus, so reopening it has a receipt to remove
  // before the flag is written.
  const TStockInventory closed = Counted(MakeOf({nut_}, March(21)), {"5"});
  Inventories().CloseInventory(1, closed.Id, "Jan");
  struct Case {
    const char* name;
    std::vector<testing::InjectedTrigger> triggers;
    std::function<void()> work;
  } cases[] = {
      {"close: the closed flag",
       {{"BEFORE UPDATE ON inwentaryzacja", "NEW.zamknieta = 1"}},
       [&] { Inventories().CloseInventory(1, counted.Id, "Ewa"); }},
      {"close: the rebuild", testing::ValuationWrites("magazyn_partia", nut_),
       [&] { Inventories().CloseInventory(1, counted.Id, "Ewa"); }},
      {"reopen: the open flag",
       {{"BEFORE UPDATE ON inwentaryzacja", "NEW.zamknieta = 0"}},
       [&] { Inventories().ReopenInventory(1, closed.Id, "Ewa"); }},
      {"create: the last line",
       {{"BEFORE INSERT ON inwentaryzacja_pozycja", "NEW.id_towar = " + std::to_string(nut_)}},
       [&] {
         TStockInventory v = Header();
         Inventories().CreateInventoryOf(v, {screw_, nut_}, "Ewa");
       }},
      {"save: the last line",
       {{"BEFORE UPDATE ON inwentaryzacja_pozycja", "NEW.id_towar = " + std::to_string(nut_)}},
       [&] {
         // Works on a copy, so counted stays as it was made. The trigger sits on the nut's line
         // although only the screw's line is changed: the case relies on the save updating
         // unchanged lines too.
         TStockInventory v = counted;
         v.Description = "zmiana";
         v.Lines[0].Counted = Money("2");
         Inventories().SaveInventory(v, "Ewa");
       }},
      {"delete: the header",
       {{"BEFORE DELETE ON inwentaryzacja", "1 = 1"}},
       [&] { Inventories().DeleteInventory(1, counted.Id); }},
  };
  // One dump serves all the cases, since each must bring the database back to this state before
  // the next begins.
  const std::string before = FullDump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block drops the triggers before the dump is compared. The next case creates
      // triggers under the same names, counted from zero again, and would fail on any left behind.
      InjectedFailure failure(Db(), c.triggers);
      EXPECT_THROW(c.work(), EDatabaseError);
    }
    EXPECT_EQ(FullDump(), before);
  }
}

// Closing a location count: the inventory is made, counted, closed and its
// documents read in the one transaction the caller holds.
TEST_F(InventoryCloseTest, TheWholeCloseJoinsTheCallersTransaction) {
  // The screw's 11 against 10 gives a surplus and the nut's 4 equals its stock, so a receipt is
  // made and the issue number stays empty. The documents are read before any commit, which works
  // because the reading uses the caller's transaction.
  auto closeCount = [&] {
    TStockInventory v = Header();
    v.Description = "Spis lokalizacji WMS";
    Inventories().CreateInventoryOf(v, {screw_, nut_}, "Ewa");
    v.Lines[0].Counted = Money("11");
    v.Lines[0].IsCounted = true;
    v.Lines[1].Counted = Money("4");
    v.Lines[1].IsCounted = true;
    Inventories().SaveInventory(v, "Ewa");
    const TStockCountResult result = Inventories().CloseInventory(1, v.Id, "Ewa");
    EXPECT_EQ(result.ReceiptNumber, "PW 3/2026");
    EXPECT_EQ(result.IssueNumber, "");
    EXPECT_EQ(Settlement(v.Id).size(), 1u);
    return v.Id;
  };
  const std::string before = FullDump();
  Db().StartTransaction();
  closeCount();
  // The repository must leave the transaction open; had it committed on its own, the rollback
  // below could not restore the dump.
  EXPECT_TRUE(Db().InTransaction());
  Db().Rollback();
  EXPECT_EQ(FullDump(), before);

  Db().StartTransaction();
  // The same steps expect PW 3/2026 again, so the rollback must also have given back the document
  // number.
  const int id = closeCount();
  Db().Commit();
  EXPECT_TRUE(Reread(id).Closed);
  EXPECT_EQ(StockIn(screw_, 0), Money("11"));
}

}  // namespace
}  // namespace trelvik
