// Terminal steps of receipt, put-away and pick tasks: what each writes,
// the line chosen, the messages of refused steps, and one operation id
// recorded once.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "task_work_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TaskErrorOf;
using testing::TaskWork;
using K = TWmsTaskKind;

// The default resolution, counting how often each code was resolved.
class CountingResolver : public IWmsCodeResolver {
 public:
  // Keeps a reference only, so the repository has to outlive the resolver installed in it.
  explicit CountingResolver(TWmsRepository& wms) : wms_(wms) {}
  // The call is counted before it is passed on, so a code that resolves to nothing counts too.
  // Passing it to the default resolution keeps the answers the same as without this resolver.
  TWmsScanResult Resolve(int companyId, int warehouseId, const std::string& code,
                         const TStockParty&) override {
    ++calls[code];
    return wms_.DefaultResolveCode(companyId, warehouseId, code);
  }
  // The interface demands it; the test that installs this resolver assigns no codes.
  void AssignCode(int, const std::string&, int, const std::string&, const TStockParty&,
                  const std::string&) override {}
  // Keyed by the code as given; a code not asked for yet reads as 0.
  std::map<std::string, int> calls;

 private:
  TWmsRepository& wms_;
};

// The fixture builds a task of one kind, sends steps to it through Step, and reads back the task,
// the moves and the stock by location. Receipts write executions only, the other kinds also write
// stock moves where a destination is known. Most tests state the stock first, since what a step
// may take depends on it.
class TaskSteps : public TaskWork {
 protected:
  // Quantity "0" asks for all that is left on the line. A step without an operation id is not
  // checked for repeats, so tests that send several leave it out; those about repeats or refusals
  // of a known operation pass one.
  TWmsStepInput Step(const TWmsTask& task, const char* code, const char* quantity,
                     const char* location = "", const std::string& operation = "") {
    TWmsStepInput in;
    in.CompanyId = task.CompanyId;
    in.WarehouseId = task.WarehouseId;
    in.TaskId = task.Id;
    in.ProductCode = code;
    in.Quantity = Qty(quantity);
    in.LocationCode = location;
    in.OperationId = operation;
    in.UserId = 7;
    in.UserName = "Anna";
    return in;
  }
  TWmsTask Receipt(const char* planned) {
    TWmsTask task = Draft(K::wtkReceipt, warehouseA_);
    TWmsTaskLine line = PlanLine(productA_, planned);
    line.Price = Qty("3");
    task.Lines.push_back(line);
    return Insert(task);
  }
  // A source location of 0 means goods that came with the document and lie nowhere yet, which
  // gives a put-away move. With a real source location the step becomes a transfer.
  TWmsTask PutAway(int document, int from, int to, const char* planned) {
    TWmsTask task = Draft(K::wtkPutAway, warehouseA_);
    task.Source = TWmsTaskSource::wtoDocument;
    task.SourceId = document;
    TWmsTaskLine line = PlanLine(productA_, planned);
    line.FromLocationId = from;
    line.ToLocationId = to;
    task.Lines.push_back(line);
    return Insert(task);
  }
  // Narrowed to the task, so the moves that Stock makes while a test is prepared are not counted.
  std::vector<TWmsMove> Moves(int taskId) {
    TWmsMoveFilter filter;
    filter.WarehouseId = warehouseA_;
    filter.TaskId = taskId;
    return Wms().GetMoves(1, filter);
  }
};

TEST_F(TaskSteps, AReceiptStepRecordsAtTheReceivingLocationWithoutAMove) {
  Configure(rcv_, 0);
  const TWmsTask task = Receipt("5");
  TWmsStepInput in = Step(task, "", "0", "", "op-rec-0001");
  // The line is named by its id here, so no product scan is needed, and the quantity 0 becomes the
  // whole 5.
  in.LineId = task.Lines[0].Id;
  const TWmsStepResult r = Tasks().Confirm(in);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Message, "Przyjęto 5 szt: T1 Towar T1.");
  EXPECT_EQ(r.Quantity, Qty("5"));
  EXPECT_EQ(r.Remaining, Qty("0"));
  // Nothing remains, yet the task is not complete and the line below stays open: receiving the
  // planned quantity does not close a receipt line, as more may still be received on it.
  EXPECT_FALSE(r.TaskComplete);
  const TWmsTask read = Tasks().GetTask(task.Id);
  ASSERT_EQ(read.Executions.size(), 1u);
  EXPECT_EQ(read.Executions[0].LocationId, rcv_);
  EXPECT_EQ(read.Executions[0].MoveId, 0);
  EXPECT_EQ(read.Executions[0].OperationId, "op-rec-0001");
  EXPECT_EQ(read.State, TWmsTaskState::wtsInProgress);
  EXPECT_EQ(read.StartedAt, testing::TaskNow());
  EXPECT_EQ(read.Lines[0].State, TWmsTaskLineState::wlsOpen);
  EXPECT_EQ(Count("wms_ruch"), 0);
}

TEST_F(TaskSteps, AStepSentTwiceIsRecordedOnce) {
  const TWmsTask task = Receipt("5");
  Tasks().Confirm(Step(task, "T1", "2", "", "op-twice-01"));
  const std::string before = Footprint();
  // The repeat asks for 9 on purpose. The answer must come from the recorded step: quantity 2 and
  // 5 - 2 = 3 remaining.
  const TWmsStepResult again = Tasks().Confirm(Step(task, "T1", "9", "", "op-twice-01"));
  EXPECT_TRUE(again.Duplicate);
  EXPECT_EQ(again.Message, "Operacja była już zapisana.");
  EXPECT_EQ(again.Quantity, Qty("2"));
  EXPECT_EQ(again.LineId, task.Lines[0].Id);
  EXPECT_EQ(again.Remaining, Qty("3"));
  EXPECT_EQ(Footprint(), before);
}

TEST_F(TaskSteps, AProductOnNoLineGetsAnOffDocumentLine) {
  const TWmsTask task = Receipt("5");
  // T2 has no line and so no plan from which 0 could be filled in. The refusal must also leave no
  // empty line behind, hence the count of 1.
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T2", "0")); }),
            "Podaj ilość przyjmowanego towaru.");
  EXPECT_EQ(Count("wms_zadanie_pozycja"), 1);
  const TWmsStepResult r = Tasks().Confirm(Step(task, "T2", "2"));
  const TWmsTask read = Tasks().GetTask(task.Id);
  ASSERT_EQ(read.Lines.size(), 2u);
  EXPECT_EQ(read.Lines[1].Position, 2);
  EXPECT_EQ(read.Lines[1].Note, "Towar spoza dokumentu");
  EXPECT_EQ(read.Lines[1].Planned, Qty("0"));
  EXPECT_EQ(r.LineId, read.Lines[1].Id);
  // The line added by the step before is used again: 2 + 1 = 3 done and still two lines.
  Tasks().Confirm(Step(task, "T2", "1"));
  EXPECT_EQ(Tasks().GetTask(task.Id).Lines[1].Done, Qty("3"));
  EXPECT_EQ(Count("wms_zadanie_pozycja"), 2);
}

TEST_F(TaskSteps, ReceivingMoreThanPlannedIsAccepted) {
  const TWmsTask task = Receipt("10");
  const TWmsStepResult r = Tasks().Confirm(Step(task, "T1", "12"));
  // 12 of 10 gives a remaining of 0 and not -2.
  EXPECT_EQ(r.Remaining, Qty("0"));
  EXPECT_FALSE(r.TaskComplete);
  EXPECT_EQ(Tasks().GetTask(task.Id).Lines[0].State, TWmsTaskLineState::wlsOpen);
  // A product off the document would get its own line, but a code that finds no product at all is
  // refused.
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "XX", "1")); }),
            "Nie znaleziono towaru o kodzie XX.");
}

TEST_F(TaskSteps, PutAwayGoesToTheScannedLocationWithTheTasksDocument) {
  const int pw = ReceiveBook(productA_, "4");
  const TWmsTask task = PutAway(pw, 0, p1_, "4");
  // The line plans P1 but P2 is scanned, and the scan decides where the goods go. The quantity 0
  // becomes the planned 4, which finishes the only line and with it the task.
  const TWmsStepResult r = Tasks().Confirm(Step(task, "T1", "0", "P2", "op-put-0001"));
  EXPECT_EQ(r.Message, "Rozlokowano 4 szt: Towar T1 do P2.");
  EXPECT_TRUE(r.TaskComplete);
  const std::vector<TWmsMove> moves = Moves(task.Id);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].Kind, TWmsMoveKind::wmkPutAway);
  EXPECT_EQ(moves[0].ToLocationId, p2_);
  EXPECT_EQ(moves[0].DocumentId, pw);
  const TWmsTask read = Tasks().GetTask(task.Id);
  EXPECT_EQ(read.Lines[0].State, TWmsTaskLineState::wlsDone);
  EXPECT_EQ(read.Executions[0].MoveId, moves[0].Id);
  EXPECT_EQ(Located(p2_, productA_), Qty("4"));
}

TEST_F(TaskSteps, PutAwayFromASourceLocationIsATransfer) {
  Stock(productA_, rcv_, "4");
  const TWmsTask task = PutAway(0, rcv_, p1_, "4");
  // A put-away may not exceed its line, unlike a receipt: 5 is over the planned 4.
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T1", "5")); }),
            "Do rozlokowania w pozycji pozostało 4 szt.");
  // No location is scanned, so the goods go to the planned P1. 4 - 1 = 3 stay at the source and
  // the line remains open.
  Tasks().Confirm(Step(task, "T1", "1"));
  const std::vector<TWmsMove> moves = Moves(task.Id);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].Kind, TWmsMoveKind::wmkTransfer);
  EXPECT_EQ(moves[0].FromLocationId, rcv_);
  EXPECT_EQ(moves[0].DocumentId, 0);
  EXPECT_EQ(Located(rcv_, productA_), Qty("3"));
  EXPECT_EQ(Tasks().GetTask(task.Id).Lines[0].State, TWmsTaskLineState::wlsOpen);
}

TEST_F(TaskSteps, PutAwayWithoutADestinationOrALineIsRefused) {
  const int pw = ReceiveBook(productA_, "4");
  // The line has neither a source nor a destination, so each step below fails for the next thing
  // it lacks: the product, the location, then a location that exists.
  const TWmsTask task = PutAway(pw, 0, 0, "4");
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "", "1")); }),
            "Wybierz pozycję do rozlokowania (zeskanuj towar).");
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T1", "1")); }),
            "Zeskanuj lokalizację docelową.");
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T1", "1", "NOWHERE")); }),
            "Nie znaleziono lokalizacji NOWHERE w tym magazynie.");
  // A refused step must not start the task, so it is still new after three of them.
  EXPECT_EQ(Tasks().GetTask(task.Id).State, TWmsTaskState::wtsNew);
}

TEST_F(TaskSteps, PickStepsHonourTheRequiredLocationScan) {
  Configure(0, ship_, false, true);
  Stock(productA_, p1_, "5");
  const TWmsTask task = PickingTask({}, ship_, {{productA_, p1_, "3"}});
  const std::string before = Footprint();
  // The step carries an operation id but no location scan, and the setting asks for one.
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T1", "1", "", "op-scan-0001")); }),
            "Potwierdź lokalizację skanem jej etykiety.");
  EXPECT_EQ(Footprint(), before);
  // The same step without an operation id goes through unscanned, so the required scan applies to
  // steps that carry one. Keep the two apart when changing the check.
  const TWmsStepResult r = Tasks().Confirm(Step(task, "T1", "1"));
  EXPECT_EQ(r.Message, "Pobrano 1 szt: Towar T1.");
  EXPECT_EQ(r.Remaining, Qty("2"));
  Tasks().Confirm(Step(task, "T1", "2", "P1", "op-scan-0002"));
  const std::vector<TWmsMove> moves = Moves(task.Id);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].Kind, TWmsMoveKind::wmkPick);
  // The picks of 1 and 2 are moved to the destination: 3 are there and 5 - 3 = 2 stay in P1.
  EXPECT_EQ(Located(ship_, productA_), Qty("3"));
  EXPECT_EQ(Located(p1_, productA_), Qty("2"));
  EXPECT_TRUE(Tasks().GetTask(task.Id).Lines[0].State == TWmsTaskLineState::wlsDone);
}

TEST_F(TaskSteps, PickLinesAreChosenInThreePasses) {
  const int p3 = AddLocation("P3", warehouseA_, 3);
  Stock(productA_, p1_, "5");
  Stock(productA_, p2_, "5");
  Stock(productA_, p3, "5");
  const TWmsTask task =
      PickingTask({}, ship_, {{productA_, p1_, "2"}, {productA_, p2_, "2"}});
  // The first pass takes the line planned at the scanned location, here the second line, although
  // the first is open too.
  EXPECT_EQ(Tasks().Confirm(Step(task, "T1", "1", "P2")).LineId, task.Lines[1].Id);
  // Without a scan the first line of the product with something left is taken.
  EXPECT_EQ(Tasks().Confirm(Step(task, "T1", "1")).LineId, task.Lines[0].Id);
  const TWmsStepResult third = Tasks().Confirm(Step(task, "T1", "1", "P3"));
  EXPECT_EQ(third.LineId, task.Lines[0].Id);
  EXPECT_EQ(Located(p3, productA_), Qty("4"));
  // The line at P2 has 1 of 2 done. The excess is refused, not spread over other lines.
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T1", "5", "P2")); }),
            "W pozycji pozostało 1 szt - zeskanowano więcej.");
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T2", "1", "P2")); }),
            "Brak pozycji do wykonania dla tego towaru i lokalizacji.");
}

TEST_F(TaskSteps, APickWithoutDestinationChecksWhatTheLocationStillHolds) {
  Stock(productA_, p1_, "4");
  const TWmsTask task = PickingTask({}, 0, {{productA_, p1_, "6"}});
  // Without a destination no move is written, so the stock of P1 still reads 4 after this pick.
  Tasks().Confirm(Step(task, "T1", "3", "P1"));
  EXPECT_EQ(Count("wms_ruch"), 1);  // only the stock's put-away
  // The line would allow 3 more, but the location would not: the 3 picked without a move are taken
  // off the 4, which leaves 1.
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T1", "2", "P1")); }),
            "W lokalizacji jest 1 szt towaru Towar T1 - za mało na 2.");
  Tasks().Confirm(Step(task, "T1", "1", "P1"));
  EXPECT_EQ(Tasks().GetTask(task.Id).Lines[0].Done, Qty("4"));
}

TEST_F(TaskSteps, APickSentTwiceWritesOneExecutionAndOneMove) {
  Stock(productA_, p1_, "5");
  const TWmsTask task = PickingTask({}, ship_, {{productA_, p1_, "3"}});
  Tasks().Confirm(Step(task, "T1", "1", "P1", "op-pick-0001"));
  // Were the repeat carried out, P1 would hold 3 and not 4.
  const TWmsStepResult again = Tasks().Confirm(Step(task, "T1", "1", "P1", "op-pick-0001"));
  EXPECT_TRUE(again.Duplicate);
  EXPECT_EQ(Count("wms_zadanie_wykonanie"), 1);
  EXPECT_EQ(Moves(task.Id).size(), 1u);
  EXPECT_EQ(Located(p1_, productA_), Qty("4"));
}

TEST_F(TaskSteps, AStepResolvesItsProductCodeOncePerStep) {
  Stock(productA_, p1_, "5");
  const TWmsTask task = PickingTask({}, ship_, {{productA_, p1_, "3"}});
  auto resolver = std::make_shared<CountingResolver>(Wms());
  Wms().InstallCodeResolver(resolver);
  EXPECT_EQ(Tasks().Confirm(Step(task, "T1", "1", "P1", "op-once-0001")).Message,
            "Pobrano 1 szt: Towar T1.");
  // One step needs the product in several places, so the first resolution is kept for the rest of
  // that step.
  EXPECT_EQ(resolver->calls["T1"], 1);
  // A refused step keeps nothing for the next one, which resolves anew.
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T1", "5", "P1", "op-once-0002")); }),
            "W pozycji pozostało 2 szt - zeskanowano więcej.");
  // The refused step resolved the code once as well, for its own use.
  EXPECT_EQ(resolver->calls["T1"], 2);
  EXPECT_EQ(Tasks().Confirm(Step(task, "T1", "2", "P1", "op-once-0003")).Remaining, Qty("0"));
  EXPECT_EQ(resolver->calls["T1"], 3);
  // Outside a step every call asks the resolver.
  TProduct product;
  Currency factor;
  // Called directly and not from Confirm, so there is no kept resolution and the count goes up to
  // 4.
  EXPECT_TRUE(Tasks().ResolveStepProduct(1, warehouseA_, "T1", 0, "", TStockParty(), product,
                                         factor));
  EXPECT_EQ(product.Id, productA_);
  EXPECT_EQ(resolver->calls["T1"], 4);
  // From here on the default resolution is back and the counter no longer grows.
  Wms().RemoveCodeResolver();
  EXPECT_EQ(Located(p1_, productA_), Qty("2"));
}

TEST_F(TaskSteps, ReplenishmentAndCollectionMoveTheirOwnWay) {
  Stock(productA_, p1_, "5");
  TWmsTask replenish = Draft(K::wtkReplenish, warehouseA_);
  TWmsTaskLine line = PlanLine(productA_, "2");
  line.FromLocationId = p1_;
  line.ToLocationId = p2_;
  replenish.Lines.push_back(line);
  replenish = Insert(replenish);
  // The quantity 0 becomes the planned 2. The move is recorded as a replenishment and not as a
  // pick, although it also takes goods from a location.
  Tasks().Confirm(Step(replenish, "T1", "0", "P1"));
  EXPECT_EQ(Moves(replenish.Id).at(0).Kind, TWmsMoveKind::wmkReplenish);
  EXPECT_EQ(Located(p2_, productA_), Qty("2"));
}

TEST_F(TaskSteps, AStepOnAFinishedTaskIsRefused) {
  const TWmsTask task = Receipt("5");
  // The state is written directly, so the test needs no finishing with its documents.
  Tasks().SetTaskState(task.Id, "K", TWmsTaskState::wtsDone, false);
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(task, "T1", "1")); }),
            "Zadanie PRZ 1/2025 jest zakończone - bez zmian.");
}

// The task a caller has just read stands for the step's own read before the
// step; what comes back is the task as read for the answer.
TEST_F(TaskSteps, AStepOnATaskReadBeforeAnswersAsOneThatReadsItAndGivesBackTheAnsweredTask) {
  Stock(productA_, p1_, "5");
  const TWmsTask task = PickingTask({}, ship_, {{productA_, p1_, "3"}});
  TWmsTask read = Tasks().GetTask(task.Id);
  // The task goes in as read before the step and comes back as read after it, so the caller needs
  // no further read to show 1 of 3 done.
  const TWmsStepResult r = Tasks().Confirm(Step(task, "T1", "1", "P1", "op-read-0001"), read);
  EXPECT_EQ(r.Message, "Pobrano 1 szt: Towar T1.");
  EXPECT_EQ(r.Remaining, Qty("2"));
  EXPECT_FALSE(r.TaskComplete);
  ASSERT_EQ(read.Id, task.Id);
  EXPECT_EQ(read.State, TWmsTaskState::wtsInProgress);
  EXPECT_EQ(read.Lines.at(0).Done, Qty("1"));
  EXPECT_EQ(read.Executions.size(), 1u);

  // A repeated operation answers from its execution's task, whatever task
  // the caller read, and gives that task back.
  const TWmsTask other = Receipt("5");
  TWmsTask otherRead = Tasks().GetTask(other.Id);
  // The operation id belongs to the picking task, so nothing is received for the 2 asked here.
  // Remaining is that of the pick line, 3 - 1 = 2, and the caller's task is replaced by the
  // picking task.
  const TWmsStepResult again =
      Tasks().Confirm(Step(other, "T1", "2", "", "op-read-0001"), otherRead);
  EXPECT_TRUE(again.Duplicate);
  EXPECT_EQ(again.Remaining, Qty("2"));
  EXPECT_EQ(otherRead.Id, task.Id);

  // A task of another id than the step's is not taken: the step reads its own.
  TWmsTask wrong = Tasks().GetTask(other.Id);
  // The receipt passed in is ignored and replaced. The step takes the last 2 of 3, which completes
  // the task and leaves 5 - 3 = 2 in P1.
  const TWmsStepResult last = Tasks().Confirm(Step(task, "T1", "2", "P1", "op-read-0002"), wrong);
  EXPECT_TRUE(last.TaskComplete);
  EXPECT_EQ(wrong.Id, task.Id);
  EXPECT_EQ(Located(p1_, productA_), Qty("2"));

  // The task read is still required open.
  Tasks().SetTaskState(other.Id, "K", TWmsTaskState::wtsDone, false);
  // Read after the state was changed, so the task handed in is itself the finished one.
  TWmsTask done = Tasks().GetTask(other.Id);
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Confirm(Step(other, "T1", "1"), done); }),
            "Zadanie " + WmsTaskNumber(other) + " jest zakończone - bez zmian.");
}

}  // namespace
}  // namespace trelvik
