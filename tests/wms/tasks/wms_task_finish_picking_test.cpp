// Finishing picking, collection, put-away and replenishment tasks: one WZ
// per open order with take-out moves, the packing check, batches, the
// undone-lines warning, and refusals that leave nothing behind.

#include <gtest/gtest.h>

#include <string>

#include "platform/db/query.h"
#include "stock/stock_batch.h"
#include "task_work_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TaskErrorOf;
using testing::TaskWork;
using K = TWmsTaskKind;
using S = TWmsTaskState;

// Drives warehouse tasks through Finish on a test database and checks what is left in documents,
// moves, stock and orders. A picking test puts goods into locations with Stock, opens orders, ties
// them to a task and records picks. Finish then turns those picks into one WZ per order that still
// needs goods. Refusal tests compare Footprint before and after the call, so the footprint has to
// be taken after the last set-up write. The last test goes past Finish into FinishUnderLock, to
// reach the state check made there.
class PickingFinish : public TaskWork {};

// The picks total 3 + 2 = 5 while the order asks for 4, so the WZ issues 4 and 1 piece stays in
// the shipping location with a warning. The surplus neither blocks the finish nor gets onto the
// document.
TEST_F(PickingFinish, OneOrderTakesWhatItNeedsAndTheSurplusStaysAtShipping) {
  // The first argument is the receiving location and the second the shipping location; 0 means
  // none is set.
  Configure(0, ship_);
  Stock(productA_, p1_, "5");
  Stock(productA_, p2_, "5");
  const int order = CustomerOrder(productA_, "4");
  TWmsTask task = PickingTask({order}, ship_, {{productA_, p1_, "3"}, {productA_, p2_, "2"}});
  RecordPick(task, 0, "3", p1_);
  RecordPick(task, 1, "2", p2_);

  const TWmsFinishResult result = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  ASSERT_EQ(result.DocumentIds.size(), 1u);
  EXPECT_EQ(result.DocumentNumbers, std::vector<std::string>{"WZ 1/2025"});
  ASSERT_EQ(result.Warnings.size(), 1u);
  EXPECT_EQ(result.Warnings[0],
            "Zebrano więcej niż pozostało w zamówieniach (1) - nadwyżka została w lokalizacji "
            "wydań.");
  const TWmsTask done = Tasks().GetTask(task.Id);
  EXPECT_EQ(done.State, S::wtsDone);
  EXPECT_EQ(done.DocumentId, result.DocumentIds[0]);
  EXPECT_EQ(done.ModifiedBy, "Anna");
  // Scalar reads one value without naming an order, which works because this task has a single
  // order and so one link row.
  EXPECT_EQ(Scalar("SELECT id_magazyn_dokument FROM wms_zadanie_zamowienie"),
            result.DocumentIds[0]);
  TStockDocument wz;
  ASSERT_TRUE(Products().FindDocument(result.DocumentIds[0], wz));
  // Issue lines carry negative quantities, so 4 pieces going out read as -4.
  EXPECT_EQ(StockLinesQuantity(wz.Lines, productA_), Qty("-4"));
  TWmsMoveFilter filter;
  filter.WarehouseId = warehouseA_;
  filter.DocumentId = wz.Id;
  // Filtering by the document leaves out the stock's put-away and the moves made while picking;
  // what remains is the take-out from shipping.
  const std::vector<TWmsMove> moves = Wms().GetMoves(1, filter);
  ASSERT_EQ(moves.size(), 2u);
  for (const TWmsMove& m : moves) {
    EXPECT_EQ(m.Kind, TWmsMoveKind::wmkTakeOut);
    EXPECT_EQ(m.FromLocationId, ship_);
    EXPECT_EQ(m.TaskId, task.Id);
  }
  // Only the sum is checked, so the test does not fix how the 4 pieces are divided between the two
  // moves.
  EXPECT_EQ(moves[0].Quantity + moves[1].Quantity, Qty("4"));
  EXPECT_EQ(Located(ship_, productA_), Qty("1"));
}

// Picks are shared out in the order of the list given to the task. Of 4 picked, the first order
// takes its 2 and the second gets the other 2 of the 3 it wants.
TEST_F(PickingFinish, TwoOrdersShareThePicksInTheirOrder) {
  Configure(0, ship_);
  Stock(productA_, p1_, "6");
  const int first = CustomerOrder(productA_, "2");
  const int second = CustomerOrder(productA_, "3");
  TWmsTask task = PickingTask({first, second}, ship_, {{productA_, p1_, "4"}});
  RecordPick(task, 0, "4", p1_);
  const TWmsFinishResult result = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  ASSERT_EQ(result.DocumentIds.size(), 2u);
  EXPECT_TRUE(result.Warnings.empty());
  TStockOrder order;
  ASSERT_TRUE(Tasks().Orders().FindOrder(second, order));
  EXPECT_EQ(OrderLineRemaining(order.Lines[0]), Qty("1"));
  // A partly realized order has to stay open, or its last piece could not be picked by a later
  // task.
  EXPECT_TRUE(IsStockOrderOpen(order));
  EXPECT_EQ(Located(ship_, productA_), Qty("0"));
}

// With no shipping location a recorded pick moves nothing; the take-out is made by Finish straight
// from the pick location, leaving 5 - 3 = 2 there.
TEST_F(PickingFinish, WithoutShippingLocationTheGoodsLeaveThePickLocations) {
  Stock(productA_, p1_, "5");
  const int order = CustomerOrder(productA_, "3");
  TWmsTask task = PickingTask({order}, 0, {{productA_, p1_, "3"}});
  RecordPick(task, 0, "3", p1_);
  EXPECT_EQ(Count("wms_ruch"), 1);  // only the stock's put-away
  Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  EXPECT_EQ(Located(p1_, productA_), Qty("2"));
}

// Two receipts of the same batch are separate receipt lines. Issuing 4 uses up the first receipt's
// 2 and takes 2 of the second's 5, so the WZ gets two lines although the pick was a single one.
TEST_F(PickingFinish, PickedBatchesAreRequestedReceiptLineByReceiptLine) {
  const TDateTime expiry = EncodeDate(2026, 1, 31);
  Stock(productB_, p1_, "2", "L1", expiry);
  Stock(productB_, p1_, "5", "L1", expiry);
  const int order = CustomerOrder(productB_, "4");
  TWmsTask task = PickingTask({order}, 0, {{productB_, p1_, "4"}});
  RecordPick(task, 0, "4", p1_, "L1", expiry);
  const TWmsFinishResult result = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  std::vector<Currency> parts;
  for (const TStockBatchUse& use : Products().GetLineBatches(result.DocumentIds[0])) {
    EXPECT_EQ(use.Batch, "L1");
    // A zero here would mean that the issued quantity is not tied to the receipt it came from.
    EXPECT_NE(use.SourceLineId, 0);
    parts.push_back(use.Quantity);
  }
  EXPECT_EQ(parts, (std::vector<Currency>{Qty("2"), Qty("2")}));
  TStockDocument wz;
  ASSERT_TRUE(Products().FindDocument(result.DocumentIds[0], wz));
  ASSERT_EQ(wz.Lines.size(), 2u);
  EXPECT_NE(wz.Lines[0].BatchLineId, 0);
  // The batch name is L1 on both lines, so the receipt line id is what tells them apart.
  EXPECT_NE(wz.Lines[1].BatchLineId, wz.Lines[0].BatchLineId);
}

TEST_F(PickingFinish, PackingDifferencesRefuseWhileTheCheckIsOn) {
  // The third argument switches the packing check on; the tests that leave it out finish without
  // any packed quantities.
  Configure(0, ship_, true);
  Stock(productA_, p1_, "5");
  const int order = CustomerOrder(productA_, "4");
  TWmsTask task = PickingTask({order}, ship_, {{productA_, p1_, "4"}});
  RecordPick(task, 0, "4", p1_);
  RecordPacked(task, productA_, "3");
  const std::string before = Footprint();
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "Kontrola pakowania - zebrane i spakowane towary różnią się: T1 Towar T1: zebrano 4, "
            "spakowano 3.");
  EXPECT_EQ(Footprint(), before);
  // Packed records add up: 3 + 1 = 4 now equals the picked 4, and the same task finishes. This
  // also shows that the refusal left it open.
  RecordPacked(task, productA_, "1");
  EXPECT_EQ(Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna").DocumentIds.size(),
            1u);
}

// The WZ is saved first; the take-out from a shipping location set only
// after the picks is then refused, and the WZ must go with it.
TEST_F(PickingFinish, ARefusedTakeOutLeavesNoWzBehind) {
  Stock(productA_, p1_, "5");
  const int order = CustomerOrder(productA_, "3");
  TWmsTask task = PickingTask({order}, 0, {{productA_, p1_, "3"}});
  RecordPick(task, 0, "3", p1_);
  // The pick was recorded with no shipping location, so the goods still lie in P1. Setting SHIP
  // now makes Finish look for 3 pieces where there are 0.
  Configure(0, ship_);
  const std::string before = Footprint();
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "W lokalizacji SHIP jest 0 szt (T1 Towar T1) - za mało na 3 szt.");
  EXPECT_EQ(Footprint(), before);
  EXPECT_EQ(Tasks().GetTask(task.Id).State, S::wtsNew);
  TStockOrder read;
  ASSERT_TRUE(Tasks().Orders().FindOrder(order, read));
  // The full 3 remain to be issued, so the order's realization was undone together with the WZ.
  EXPECT_EQ(OrderLineRemaining(read.Lines[0]), Qty("3"));
  EXPECT_EQ(Located(p1_, productA_), Qty("5"));
}

// Two different reasons for having nothing to issue: first the task has no picks, then it has
// picks but its order no longer takes goods.
TEST_F(PickingFinish, NothingPickedOrNothingLeftToIssueIsRefused) {
  Stock(productA_, p1_, "5");
  const int order = CustomerOrder(productA_, "2");
  TWmsTask task = PickingTask({order}, 0, {{productA_, p1_, "2"}});
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "W zadaniu KOM 1/2025 nic nie zebrano - anuluj zadanie albo zbierz towar.");
  RecordPick(task, 0, "2", p1_);
  // Cancelling comes before the footprint is taken, so that the comparison covers the refused
  // finish alone.
  Tasks().Orders().SetCancelled(1, order, true, "Jan");
  const std::string before = Footprint();
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "Zamówienia kompletacji są już zrealizowane - brak pozycji do wydania.");
  EXPECT_EQ(Footprint(), before);
}

TEST_F(PickingFinish, ASecondFinishIsRefusedAndWritesNothing) {
  Stock(productA_, p1_, "5");
  const int order = CustomerOrder(productA_, "2");
  TWmsTask task = PickingTask({order}, 0, {{productA_, p1_, "2"}});
  RecordPick(task, 0, "2", p1_);
  Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  // Taken after the successful finish; a second WZ or further moves would show up as a difference.
  const std::string before = Footprint();
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "Zadanie KOM 1/2025 jest zakończone - bez zmian.");
  EXPECT_EQ(Footprint(), before);
}

// These kinds finish without a document, and undone lines only give a warning: 2 + 1.5 = 3.5,
// written with a decimal comma.
TEST_F(PickingFinish, PutAwayAndReplenishmentFinishWithTheUndoneRest) {
  TWmsTask putAway = Draft(K::wtkPutAway, warehouseA_);
  putAway.Lines = {PlanLine(productA_, "2"), PlanLine(productA_, "1.5")};
  putAway = Insert(putAway);
  TWmsFinishResult result =
      Tasks().Finish(putAway.CompanyId, putAway.WarehouseId, putAway.Id, "Anna");
  EXPECT_EQ(result.Warnings,
            std::vector<std::string>{"Niewykonane pozycje: 3,5 (zostają w uzgodnieniu WMS)."});
  EXPECT_TRUE(result.DocumentIds.empty());
  EXPECT_EQ(Tasks().GetTask(putAway.Id).State, S::wtsDone);
  EXPECT_EQ(Tasks().GetTask(putAway.Id).FinishedAt, testing::TaskNow());

  TWmsTask replenish = Draft(K::wtkReplenish, warehouseA_);
  replenish.Lines = {PlanLine(productA_, "2")};
  replenish = Insert(replenish);
  // A line marked short counts as dealt with, so its 2 pieces raise no warning although nothing
  // was moved.
  Tasks().SetTaskLineState(replenish.Lines[0].Id, TWmsTaskLineState::wlsShort);
  EXPECT_TRUE(Tasks()
                  .Finish(replenish.CompanyId, replenish.WarehouseId, replenish.Id, "Anna")
                  .Warnings.empty());
}

TEST_F(PickingFinish, FinishIsRefusedWhereWmsIsOff) {
  TWmsTask task = Insert(Draft(K::wtkPutAway, warehouseA_));
  // Switched off after the task is inserted, so the refusal comes from Finish and not from
  // creating the task.
  SetWmsEnabled(1, warehouseA_, false);
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS.");
  EXPECT_EQ(Tasks().GetTask(task.Id).State, S::wtsNew);
}

}  // namespace

// A finish that found the task open before the lock (another connection
// finishing it meanwhile) must find it open again under the lock.
struct TWmsTaskRepositoryProbe {
  // The operator name is fixed here, and the caller has to open the transaction itself.
  static TWmsFinishResult FinishUnderLock(TWmsTaskRepository& repo, const TWmsTask& task) {
    return repo.FinishUnderLock(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  }
};

namespace {

TEST_F(PickingFinish, UnderTheLockTheTaskMustStillBeOpen) {
  Stock(productA_, p1_, "5");
  const int order = CustomerOrder(productA_, "2");
  TWmsTask task = PickingTask({order}, 0, {{productA_, p1_, "2"}});
  RecordPick(task, 0, "2", p1_);
  // The finish of another connection, done between the first reading and
  // the lock.
  TWmsTaskRepository other(&Wms());
  // This is a second repository object over the same Wms(). Its finish is complete before the
  // probe runs, while the local task variable still holds the state read earlier.
  other.Finish(task.CompanyId, task.WarehouseId, task.Id, "Ewa");
  const std::string before = Footprint();
  EXPECT_EQ(
      TaskErrorOf([&] {
        // The error has to pass out through InTransaction to reach TaskErrorOf, so the footprint
        // below also covers the rollback.
        Tasks().InTransaction([&] { TWmsTaskRepositoryProbe::FinishUnderLock(Tasks(), task); });
      }),
      "Zadanie KOM 1/2025 jest zakończone - bez zmian.");
  EXPECT_EQ(Footprint(), before);
}

}  // namespace
}  // namespace trelvik
