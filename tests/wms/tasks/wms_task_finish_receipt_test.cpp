// Finishing a receipt task: exactly one document (PW, PZ from a delivery,
// the PZ of a purchase invoice), its batches, the supplier orders it
// realizes, the receipt moves and the one follow-up put-away task; and a
// refused finish that leaves nothing.

#include <gtest/gtest.h>

#include <string>

#include "platform/db/query.h"
#include "task_work_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TaskErrorOf;
using testing::TaskWork;
using K = TWmsTaskKind;

// Finishes receipt tasks and checks the document, moves, order realization and put-away task that
// come out. Receipt builds a two-line task, Received records what was scanned against its lines,
// and Finish groups those records into document lines by product and batch. The party decides
// between PW and PZ, and the source decides whether a PZ belongs to a delivery or to a purchase
// invoice. With a receiving location set, the goods are also moved there and the put-away lines
// start from it.
class ReceiptFinish : public TaskWork {
 protected:
  // Plans 5 of product A at price 3 and 9 of product B without a price. The inserted task is
  // returned because Received needs the line ids given on saving.
  TWmsTask Receipt(const std::string& party = "") {
    TWmsTask task = Draft(K::wtkReceipt, warehouseA_);
    task.Party = TStockParty::Make(0, party, "");
    task.DeliveryNumber = "D/15";
    TWmsTaskLine a = PlanLine(productA_, "5");
    a.Price = Qty("3");
    task.Lines.push_back(a);
    task.Lines.push_back(PlanLine(productB_, "9"));
    return Insert(task);
  }
  // The index refers to the lines of the saved task. No move id is set, since the receipt moves
  // are made by Finish.
  void Received(const TWmsTask& task, int lineIndex, const char* quantity,
                const std::string& batch = "") {
    TWmsTaskExecution e;
    e.TaskId = task.Id;
    e.LineId = task.Lines[lineIndex].Id;
    e.ProductId = task.Lines[lineIndex].ProductId;
    e.Quantity = Qty(quantity);
    e.Batch = batch;
    Tasks().InsertTaskExecution(e);
  }
  TStockDocument Document(int id) {
    TStockDocument d;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; if the
    // document is missing, an empty one is returned and the caller's checks fail too.
    EXPECT_TRUE(Products().FindDocument(id, d));
    return d;
  }
};

// Four records give three document lines: product A 5, batch L1 3 + 2 = 5 and batch L2 4. The
// put-away task gets the same three lines.
TEST_F(ReceiptFinish, WithoutAPartyItIsAPwWithMovesAndOnePutAwayTask) {
  Configure(rcv_, 0);
  const TWmsTask task = Receipt();
  Received(task, 0, "5");
  Received(task, 1, "3", "L1");
  Received(task, 1, "2", "L1");
  Received(task, 1, "4", "L2");
  const TWmsFinishResult r = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  EXPECT_EQ(r.DocumentNumbers, std::vector<std::string>{"PW 1/2025"});
  EXPECT_EQ(r.PutAwayTaskNumber, "ROZ 1/2025");
  // Differences compare received with planned per product, not per batch: 5 + 4 = 9 of product B
  // meets its plan.
  EXPECT_TRUE(r.Differences.empty());
  const TStockDocument pw = Document(r.DocumentIds[0]);
  EXPECT_EQ(pw.Description, "Przyjęcie WMS PRZ 1/2025");
  ASSERT_EQ(pw.Lines.size(), 3u);
  EXPECT_EQ(pw.Lines[0].Price, Qty("3"));
  EXPECT_EQ(pw.Lines[1].Batch, "L1");
  EXPECT_EQ(pw.Lines[1].Quantity, Qty("5"));
  EXPECT_EQ(pw.Lines[2].Batch, "L2");
  EXPECT_EQ(Located(rcv_, productB_), Qty("9"));
  EXPECT_EQ(Located(rcv_, productA_), Qty("5"));
  const TWmsTask putAway = Tasks().GetTask(r.PutAwayTaskId);
  EXPECT_EQ(putAway.ParentTaskId, task.Id);
  EXPECT_EQ(putAway.Source, TWmsTaskSource::wtoDocument);
  EXPECT_EQ(putAway.SourceId, pw.Id);
  EXPECT_EQ(putAway.SourceNumber, "PW 1/2025");
  ASSERT_EQ(putAway.Lines.size(), 3u);
  EXPECT_EQ(putAway.Lines[1].FromLocationId, rcv_);
  EXPECT_EQ(putAway.Lines[1].Batch, "L1");
  const TWmsTask done = Tasks().GetTask(task.Id);
  EXPECT_EQ(done.State, TWmsTaskState::wtsDone);
  EXPECT_EQ(done.DocumentId, pw.Id);

  // A repeated finish would otherwise make a second PW and a second put-away task for the same
  // goods.
  const std::string before = Footprint();
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "Zadanie PRZ 1/2025 jest zakończone - bez zmian.");
  EXPECT_EQ(Footprint(), before);
}

TEST_F(ReceiptFinish, WithAPartyItIsAPzFromTheDeliveryRealizingSupplierOrders) {
  TStockOrder zd = NewStockOrder(1, TStockOrderKind::sokSupplier, testing::TaskNow());
  zd.Party = TStockParty::Make(0, "Dostawca", "");
  // The supplier order asks for 10 and only 5 are received, so it is realized in part.
  zd.Lines.push_back(MakeStockOrderLine(productA_, Qty("10"), Qty("3"), "", Currency(1)));
  Tasks().Orders().SaveOrder(zd, "Jan");
  TWmsTask task = Receipt("Dostawca");
  // The update has no WHERE because there is just one task. It changes only the stored row, so the
  // description below proves that Finish reads the task again from the database.
  Exec("UPDATE wms_zadanie SET numer_kolejny = 7, numer_zrodla = 'ZD 3/2025'");
  Received(task, 0, "5");
  const TWmsFinishResult r = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  const TStockDocument pz = Document(r.DocumentIds[0]);
  EXPECT_EQ(pz.Kind, TStockDocumentKind::sdkPurchase);
  EXPECT_EQ(pz.Source, TStockSource::ssDelivery);
  EXPECT_EQ(pz.SourceNumber, "D/15");
  EXPECT_EQ(pz.Party.Name, "Dostawca");
  EXPECT_EQ(pz.Description, "Przyjęcie WMS PRZ 7/2025 (ZD 3/2025)");
  // The order named here is the one saved above, not the ZD 3/2025 text written into the task's
  // source number.
  EXPECT_EQ(r.Warnings, std::vector<std::string>{"Realizuje: ZD 1/2025."});
  // Product A came in full, 5 of 5. Product B had 9 planned and none received, which is the one
  // difference.
  ASSERT_EQ(r.Differences.size(), 1u);
  EXPECT_EQ(r.Differences[0].ProductCode, "T2");
  // Without a receiving location: no move, put-away lines start nowhere.
  EXPECT_EQ(Count("wms_ruch"), 0);
  EXPECT_EQ(Tasks().GetTask(r.PutAwayTaskId).Lines.at(0).FromLocationId, 0);
}

// A name made of blanks counts as no party, so no PZ is made.
TEST_F(ReceiptFinish, APartyOfBlanksGivesAPw) {
  const TWmsTask task = Receipt("   ");
  Received(task, 0, "1");
  EXPECT_EQ(Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna").DocumentNumbers,
            std::vector<std::string>{"PW 1/2025"});
}

// One invoice line of 8 arrives as 6 in batch L1 and 2 without a batch. The PZ splits it in two,
// and the quantity without a batch keeps its own line.
TEST_F(ReceiptFinish, APurchaseInvoiceReceiptSplitsItsLineByBatch) {
  TWmsTask task = Draft(K::wtkReceipt, 0);
  // Warehouse 0 is the main one, where receipts from purchase invoices belong, and a task there
  // cannot be finished while WMS is off.
  SetWmsEnabled(1, 0, true);
  task.Source = TWmsTaskSource::wtoPurchaseInvoice;
  task.SourceId = 77;
  task.SourceNumber = "FZ 12/2025";
  task.Party = TStockParty::Make(0, "Dostawca", "");
  TWmsTaskLine line = PlanLine(productB_, "8");
  line.Price = Qty("4");
  task.Lines.push_back(line);
  task = Insert(task);
  Received(task, 0, "6", "L1");
  Received(task, 0, "2");
  const TWmsFinishResult r = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  const TStockDocument pz = Document(r.DocumentIds[0]);
  EXPECT_EQ(pz.Source, TStockSource::ssPurchaseInvoice);
  EXPECT_EQ(pz.SourceId, 77);
  ASSERT_EQ(pz.Lines.size(), 2u);
  EXPECT_EQ(pz.Lines[0].Quantity, Qty("6"));
  EXPECT_EQ(pz.Lines[0].Batch, "L1");
  EXPECT_EQ(pz.Lines[1].Quantity, Qty("2"));
  EXPECT_EQ(pz.Lines[1].Batch, "");
}

// The document is written first; the receipt move into the blocked
// receiving location is then refused, and the document must go with it.
TEST_F(ReceiptFinish, ARefusedReceiptMoveLeavesNothing) {
  Configure(rcv_, 0);
  const TWmsTask task = Receipt();
  Received(task, 0, "5");
  // Blocked after the goods are recorded and before the footprint, so the block itself is not
  // taken for a leftover of the refused finish.
  Wms().SetLocationBlocked(1, warehouseA_, rcv_, true, "remont", "Jan");
  const std::string before = Footprint();
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "Lokalizacja RCV jest zablokowana: remont - wybierz inną.");
  EXPECT_EQ(Footprint(), before);
  // Recording a receipt directly does not start the task, so the state to return to is new.
  EXPECT_EQ(Tasks().GetTask(task.Id).State, TWmsTaskState::wtsNew);
}

// Planned lines alone are not enough: without any recorded receipt there is nothing to put on a
// document.
TEST_F(ReceiptFinish, NothingReceivedIsRefused) {
  const TWmsTask task = Receipt();
  EXPECT_EQ(TaskErrorOf([&] { Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna"); }),
            "W zadaniu PRZ 1/2025 nic nie przyjęto - zeskanuj towar albo anuluj zadanie.");
}

}  // namespace
}  // namespace trelvik
