// Shortage reports (the line closed short, the rest re-allocated as new
// lines), packing confirmations (never more than picked) and the two
// difference lists finishing uses.

#include <gtest/gtest.h>

#include <string>

#include "task_work_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TaskErrorOf;
using testing::TaskWork;
using K = TWmsTaskKind;

// Tests of what happens when the picked goods are not there, and of the check on what is packed.
// The fixture adds a third location, so a missing quantity can be split over two others, and the
// tests read the task back to see the lines and executions written. Refused and repeated calls are
// checked by comparing a Footprint taken before and after. The two difference lists at the end
// work on tasks built in memory and need no fixture.
class TaskShortage : public TaskWork {
 protected:
  // The base SetUp has to run first, as the warehouse the new location belongs to comes from it.
  void SetUp() override {
    TaskWork::SetUp();
    p3_ = AddLocation("P3", warehouseA_, 3);
  }
  int p3_ = 0;
};

TEST_F(TaskShortage, TheRestIsTakenFromOtherLocations) {
  // P1 gets no stock, so all 5 planned there are missing. P2 gives its 3 and P3 the other 2 of its
  // 4, which makes two new lines.
  Stock(productA_, p2_, "3");
  Stock(productA_, p3_, "4");
  const TWmsTask task = PickingTask({}, ship_, {{productA_, p1_, "5"}});
  const TWmsStepResult r = Tasks().ReportShortage(task.CompanyId, task.WarehouseId, task.Id,
                                                  task.Lines[0].Id, "op-short-001", "Anna");
  EXPECT_EQ(r.Message, "Brak w lokalizacji P1 - nowe pozycje zbiórki z innych lokalizacji: 2.");
  // The result reports 0 because nothing was moved; the missing 5 stand in the shortage execution.
  EXPECT_EQ(r.Quantity, Qty("0"));
  EXPECT_EQ(r.Remaining, Qty("0"));
  const TWmsTask read = Tasks().GetTask(task.Id);
  ASSERT_EQ(read.Lines.size(), 3u);
  // The reported line is kept and closed as short, and the new lines follow it, so positions
  // already given do not change. Each new line keeps the destination of the old one.
  EXPECT_EQ(read.Lines[0].State, TWmsTaskLineState::wlsShort);
  EXPECT_EQ(read.Lines[1].FromLocationId, p2_);
  EXPECT_EQ(read.Lines[1].Planned, Qty("3"));
  EXPECT_EQ(read.Lines[2].FromLocationId, p3_);
  EXPECT_EQ(read.Lines[2].Planned, Qty("2"));
  EXPECT_EQ(read.Lines[2].ToLocationId, ship_);
  EXPECT_EQ(read.Lines[2].Position, 3);
  EXPECT_EQ(read.Lines[1].Note, "Zamiast lokalizacji P1 (brak)");
  ASSERT_EQ(read.Executions.size(), 1u);
  EXPECT_EQ(read.Executions[0].Kind, TWmsExecutionKind::wekShortage);
  EXPECT_EQ(read.Executions[0].Quantity, Qty("5"));
  // A shortage counts as work on the task: it goes to in progress although nothing has been
  // picked.
  EXPECT_EQ(read.State, TWmsTaskState::wtsInProgress);

  // Taken after the first report, so an equal value later shows that the repeat added no second
  // set of lines and no second execution.
  const std::string before = Footprint();
  const TWmsStepResult again = Tasks().ReportShortage(task.CompanyId, task.WarehouseId, task.Id,
                                                      task.Lines[0].Id, "op-short-001", "Anna");
  EXPECT_TRUE(again.Duplicate);
  EXPECT_EQ(again.Message, "Operacja była już zapisana.");
  EXPECT_EQ(Footprint(), before);
}

TEST_F(TaskShortage, WhatNoLocationCoversIsNamed) {
  Stock(productA_, p2_, "3");
  const TWmsTask task = PickingTask({}, ship_, {{productA_, p1_, "5"}});
  // Only 3 of the 5 are found, in P2, so one line is added and the message names the 2 left over.
  EXPECT_EQ(Tasks()
                .ReportShortage(task.CompanyId, task.WarehouseId, task.Id, task.Lines[0].Id,
                                "op-short-002", "Anna")
                .Message,
            "Brak w lokalizacji P1 - nowe pozycje zbiórki z innych lokalizacji: 1. Brakuje 2 "
            "szt.");
  const TWmsTask other = PickingTask({}, ship_, {{productB_, p1_, "2"}});
  EXPECT_EQ(Tasks()
                .ReportShortage(other.CompanyId, other.WarehouseId, other.Id, other.Lines[0].Id,
                                "op-short-003", "Anna")
                .Message,
            "Brak w lokalizacji P1 - towaru nie ma w innych lokalizacjach (realizacja "
            "częściowa). Brakuje 2 szt.");
  // With no stock of the product anywhere no line is added; the short line stays the only one.
  EXPECT_EQ(Tasks().GetTask(other.Id).Lines.size(), 1u);
}

TEST_F(TaskShortage, RefusalsLeaveNothing) {
  TWmsTask putAway = Draft(K::wtkPutAway, warehouseA_);
  putAway.Lines.push_back(PlanLine(productA_, "2"));
  putAway = Insert(putAway);
  const TWmsTask task = PickingTask({}, ship_, {{productA_, p1_, "5"}});
  // The line is closed and its execution written directly, since P1 holds no stock here that a
  // real step could take.
  Tasks().SetTaskLineState(task.Lines[0].Id, TWmsTaskLineState::wlsDone);
  Tasks().InsertTaskExecution([&] {
    TWmsTaskExecution e;
    e.TaskId = task.Id;
    e.LineId = task.Lines[0].Id;
    e.ProductId = productA_;
    e.Quantity = Qty("5");
    return e;
  }());
  // Taken after the preparation, so it covers only the three refused reports.
  const std::string before = Footprint();
  EXPECT_EQ(TaskErrorOf([&] {
              Tasks().ReportShortage(putAway.CompanyId, putAway.WarehouseId, putAway.Id,
                                     putAway.Lines[0].Id, "op-s-0004", "A");
            }),
            "Brak zgłasza się w zbiórce (kompletacja, do zebrania, uzupełnienie).");
  // No line of the task has the id 999.
  EXPECT_EQ(TaskErrorOf([&] {
              Tasks().ReportShortage(task.CompanyId, task.WarehouseId, task.Id, 999, "op-s-0005",
                                     "A");
            }),
            "Nie znaleziono pozycji zadania.");
  EXPECT_EQ(TaskErrorOf([&] {
              Tasks().ReportShortage(task.CompanyId, task.WarehouseId, task.Id, task.Lines[0].Id,
                                     "op-s-0006", "A");
            }),
            "Pozycja 1 jest wykonana.");
  EXPECT_EQ(Footprint(), before);
}

TEST_F(TaskShortage, PackingNeverExceedsPicking) {
  Stock(productA_, p1_, "5");
  const TWmsTask task = PickingTask({}, ship_, {{productA_, p1_, "3"}});
  // 2 of the planned 3 are picked and 1 is packed. A packing quantity of 0 takes what is still
  // unpacked, 2 - 1 = 1. The limit is the picked 2 and not the planned 3, as the total in the
  // message shows.
  RecordPick(task, 0, "2", p1_);
  RecordPacked(task, productA_, "1");
  const TWmsStepResult r = Tasks().ConfirmPacking(task.CompanyId, task.WarehouseId, task.Id, "T1",
                                                  0, Qty("0"), "", "op-pack-001", "Anna");
  EXPECT_EQ(r.Message, "Spakowano 1 szt: T1 Towar T1 (razem 2 z 2).");
  EXPECT_EQ(r.Quantity, Qty("1"));
  const std::string before = Footprint();
  // All 2 picked are packed by now, so 2 more would make 4.
  EXPECT_EQ(TaskErrorOf([&] {
              Tasks().ConfirmPacking(task.CompanyId, task.WarehouseId, task.Id, "T1", 0, Qty("2"),
                                     "", "op-pack-002", "Anna");
            }),
            "Zebrano 2 szt towaru T1 Towar T1, spakowano już 2 - za dużo.");
  EXPECT_EQ(TaskErrorOf([&] {
              Tasks().ConfirmPacking(task.CompanyId, task.WarehouseId, task.Id, "T2", 0, Qty("1"),
                                     "", "op-pack-003", "Anna");
            }),
            "Towaru T2 Towar T2 nie zebrano w tym zadaniu.");
  EXPECT_EQ(Footprint(), before);
  // The same operation id again: it is answered from the record and not taken as a new packing,
  // although everything picked is already packed.
  EXPECT_TRUE(Tasks()
                  .ConfirmPacking(task.CompanyId, task.WarehouseId, task.Id, "T1", 0, Qty("0"), "",
                                  "op-pack-001", "Anna")
                  .Duplicate);
  EXPECT_EQ(Footprint(), before);

  // The task has no lines at all; the refusal is about its kind.
  TWmsTask replenish = Draft(K::wtkReplenish, warehouseA_);
  replenish = Insert(replenish);
  EXPECT_EQ(TaskErrorOf([&] {
              Tasks().ConfirmPacking(replenish.CompanyId, replenish.WarehouseId, replenish.Id, "T1",
                                     0, Qty("1"), "", "op-pack-004", "A");
            }),
            "Kontrola pakowania dotyczy kompletacji.");
}

TEST(TaskDifferences, ReceiptDifferencesKeepOnlyProductsThatDiffer) {
  TWmsTask task;
  auto line = [](int product, const char* code, const char* planned, const char* done) {
    TWmsTaskLine l;
    l.ProductId = product;
    l.ProductCode = code;
    l.ProductName = std::string("Towar ") + code;
    l.BaseUnit = "szt";
    l.Planned = Qty(planned);
    l.Done = Qty(done);
    return l;
  };
  // A matches its plan and is left out. B is under with 3 of 5 and C is over with 2 of 0, so both
  // directions count as a difference. A line with no plan, such as a product off the document
  // gets, looks like C.
  task.Lines = {line(1, "A", "10", "10"), line(2, "B", "5", "3"), line(3, "C", "0", "2")};
  const std::vector<TWmsReceiptDifference> d = TWmsTaskRepository::ReceiptDifferences(task);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].ProductCode, "B");
  EXPECT_EQ(d[0].Received, Qty("3"));
  EXPECT_EQ(d[1].ProductCode, "C");
  EXPECT_EQ(d[1].UnitName, "szt");
}

TEST(TaskDifferences, PackingDifferencesListPickedProductsOnly) {
  TWmsTask task;
  // No line id is set, because picked and packed quantities are compared by product.
  auto exec = [](TWmsExecutionKind kind, int product, const char* quantity) {
    TWmsTaskExecution e;
    e.Kind = kind;
    e.ProductId = product;
    e.ProductCode = "K" + std::to_string(product);
    e.ProductName = "Nazwa";
    e.Quantity = Qty(quantity);
    return e;
  };
  using E = TWmsExecutionKind;
  // Product 1 has 4 picked and 3 packed and is listed; product 2 agrees at 2. Product 3 is packed
  // but was never picked, so it is not listed although its quantities differ.
  task.Executions = {exec(E::wekDone, 1, "4"), exec(E::wekDone, 2, "2"),
                     exec(E::wekPacked, 1, "3"), exec(E::wekPacked, 2, "2"),
                     exec(E::wekPacked, 3, "1")};
  EXPECT_EQ(TWmsTaskRepository::PackingDifferences(task),
            std::vector<std::string>{"K1 Nazwa: zebrano 4, spakowano 3"});
}

}  // namespace
}  // namespace trelvik
