// Finishing a collection task: the issue lines of its document learn which
// receipt line holds the batch collected; several batches only warn.

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "task_work_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::TaskWork;

// Sets up a collection in steps that depend on each other: Issue saves the document, Collection
// makes a task pointing to it, and Collected records what was taken. Receipts with the batches
// come from ReceiveBook, and Finish then connects the collected batch with the issue line.
class CollectFinish : public TaskWork {
 protected:
  // An RW of `quantity` of the product in MA; returns it.
  TStockDocument Issue(int productId, const char* quantity) {
    TStockDocument rw = NewStockDocument(1, TStockDocumentKind::sdkIssue, testing::TaskNow());
    rw.WarehouseId = warehouseA_;
    Products().SaveDocument(rw, "Jan");
    TStockLine line = MakeStockLine(productId, Qty(quantity), Currency(), TStockLineRole::slrItem);
    Products().SaveLine(rw.CompanyId, rw.Id, line, "Jan");
    // The line was saved separately from rw, so the document is read again to bring its lines and
    // number into the returned object.
    Products().FindDocument(rw.Id, rw);
    return rw;
  }
  TWmsTask Collection(const TStockDocument& document, int productId, const char* planned) {
    TWmsTask task = Draft(TWmsTaskKind::wtkCollect, warehouseA_);
    // Source and SourceId together tie the task to the document. The line has a source location
    // but no destination.
    task.Source = TWmsTaskSource::wtoDocument;
    task.SourceId = document.Id;
    TWmsTaskLine line = PlanLine(productId, planned);
    line.FromLocationId = p1_;
    task.Lines.push_back(line);
    return Insert(task);
  }
  // Writes an execution on the task's first line and no move. Calling it again adds a second
  // execution, which is how a test collects from several batches.
  void Collected(const TWmsTask& task, const char* quantity, const std::string& batch) {
    TWmsTaskExecution e;
    e.TaskId = task.Id;
    e.LineId = task.Lines[0].Id;
    e.ProductId = task.Lines[0].ProductId;
    e.Quantity = Qty(quantity);
    e.Batch = batch;
    e.LocationId = p1_;
    Tasks().InsertTaskExecution(e);
  }
  // Gives the id of the receipt's first line, the value BatchLineId is compared with. at(0) throws
  // if the document has no lines, so a failed read ends the test.
  int ReceiptLineOf(int documentId) {
    TStockDocument d;
    Products().FindDocument(documentId, d);
    return d.Lines.at(0).Id;
  }
};

TEST_F(CollectFinish, OneBatchOnOneLineRequestsTheFirstReceiptLineHoldingIt) {
  // The L0 receipt is booked earlier for the same product, so choosing simply the oldest receipt
  // line would give the wrong id; the match has to be made by batch.
  const int other = ReceiveBook(productB_, "3", "L0");
  const int pw = ReceiveBook(productB_, "5", "L1");
  (void)other;
  const TStockDocument rw = Issue(productB_, "2");
  // The plan is 3 but 2 are collected, which leaves the one line incomplete and accounts for the
  // warning expected below. Finishing still succeeds.
  const TWmsTask task = Collection(rw, productB_, "3");
  Collected(task, "2", "L1");
  const TWmsFinishResult result = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  EXPECT_EQ(result.DocumentIds, std::vector<int>{rw.Id});
  EXPECT_EQ(result.DocumentNumbers, std::vector<std::string>{"RW 1/2025"});
  EXPECT_EQ(result.Warnings,
            std::vector<std::string>{"Niewykonane pozycje: 1 (zostają w uzgodnieniu WMS)."});
  TStockDocument read;
  ASSERT_TRUE(Products().FindDocument(rw.Id, read));
  EXPECT_EQ(read.Lines[0].BatchLineId, ReceiptLineOf(pw));
  const TWmsTask done = Tasks().GetTask(task.Id);
  // The issue document existed before the task, so it is reported in DocumentIds while the task's
  // own DocumentId stays 0.
  EXPECT_EQ(done.DocumentId, 0);
  EXPECT_EQ(done.State, TWmsTaskState::wtsDone);
}

TEST_F(CollectFinish, SeveralBatchesOnlyWarn) {
  ReceiveBook(productB_, "5", "L1");
  ReceiveBook(productB_, "5", "L2");
  const TStockDocument rw = Issue(productB_, "2");
  const TWmsTask task = Collection(rw, productB_, "2");
  // One from each batch adds up to the 2 planned, so no warning about incomplete lines joins the
  // one on batches. The whole list is compared, and an extra warning would fail the test.
  Collected(task, "1", "L1");
  Collected(task, "1", "L2");
  const TWmsFinishResult result = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  EXPECT_EQ(result.Warnings,
            std::vector<std::string>{Format("Towar (id %d) zebrano z kilku partii - partie "
                                            "dokumentu RW 1/2025 zostają według FEFO.",
                                            productB_)});
  TStockDocument read;
  Products().FindDocument(rw.Id, read);
  // With two batches collected for one line no receipt line is chosen, and the field stays 0.
  EXPECT_EQ(read.Lines[0].BatchLineId, 0);
}

TEST_F(CollectFinish, AVanishedDocumentOnlyWarns) {
  ReceiveBook(productA_, "5");
  const TStockDocument rw = Issue(productA_, "2");
  const TWmsTask task = Collection(rw, productA_, "2");
  Collected(task, "2", "");
  // The document is deleted after the collection is recorded and before Finish, so the task still
  // holds the id of a document that is gone. Finish must then return a warning instead of raising
  // an error, and report no documents.
  Products().DeleteDocument(1, rw.Id);
  const TWmsFinishResult result = Tasks().Finish(task.CompanyId, task.WarehouseId, task.Id, "Anna");
  EXPECT_TRUE(result.DocumentIds.empty());
  EXPECT_EQ(result.Warnings,
            std::vector<std::string>{
                "Dokument zadania został usunięty - zebrany towar zostaje poza lokalizacjami."});
}

}  // namespace
}  // namespace trelvik
