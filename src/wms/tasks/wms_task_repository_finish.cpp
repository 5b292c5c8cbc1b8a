// Finishing a task: the document lock, the finishing work of the task's
// kind, the warning of undone lines, the link to the document produced and
// the done state, all in one transaction.

#include <algorithm>

#include "platform/text.h"
#include "platform/polish_text.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

// Reads the task and the WMS switch before opening the transaction, so a task that cannot be
// finished is refused without taking the document lock. The result is filled through the lambda's
// reference; an exception inside leaves Finish and no result is returned.
TWmsFinishResult TWmsTaskRepository::Finish(int companyId, int warehouseId, int taskId,
                                            const std::string& user) {
  const TWmsTask first = GetOpenTaskOf(companyId, warehouseId, taskId);
  RequireWmsEnabled(first.CompanyId, first.WarehouseId);
  TWmsFinishResult result;
  InTransaction([&] { result = FinishUnderLock(companyId, warehouseId, taskId, user); });
  return result;
}

TWmsFinishResult TWmsTaskRepository::FinishUnderLock(int companyId, int warehouseId, int taskId,
                                                     const std::string& user) {
  LockTaskDocuments();
  // Read again under the lock: another connection may have finished or
  // cancelled the task since it was read, and must not be finished twice.
  TWmsTask task = GetOpenTaskOf(companyId, warehouseId, taskId);
  TWmsFinishResult result;
  // The kind methods take the task by reference because FinishReceipt and FinishPicking store the
  // document they produced in task.DocumentId, which the link step below reads. Put-away and
  // replenishment have no document work here, so their result stays empty.
  switch (task.Kind) {
    case TWmsTaskKind::wtkReceipt:
      result = FinishReceipt(task, user);
      break;
    case TWmsTaskKind::wtkPicking:
      result = FinishPicking(task, user);
      break;
    case TWmsTaskKind::wtkCollect:
      result = FinishCollect(task, user);
      break;
    case TWmsTaskKind::wtkPutAway:
    case TWmsTaskKind::wtkReplenish:
      break;
  }
  if (task.Kind == TWmsTaskKind::wtkPutAway || task.Kind == TWmsTaskKind::wtkReplenish ||
      task.Kind == TWmsTaskKind::wtkCollect) {
    // Undone quantity is a warning and does not stop the finish. Remainders are added across all
    // lines, so 2 left on one line and 3 on another give one warning with 5.
    Currency rest;
    for (const TWmsTaskLine& line : task.Lines) rest += WmsTaskLineRemaining(line);
    if (rest > Currency()) {
      result.Warnings.push_back(Format("Niewykonane pozycje: %s (zostają w uzgodnieniu WMS).",
                                       FormatWmsQuantity(rest)));
    }
  }
  // Zero means there is no document to link, and the column is then left untouched.
  if (task.DocumentId != 0) {
    Frame().ExecSql("UPDATE wms_zadanie SET id_magazyn_dokument = :id_dokument WHERE id = :id",
                    {{"id_dokument", task.DocumentId}, {"id", task.Id}});
  }
  // The state changes last, so an exception from any earlier step leaves the task open.
  SetTaskState(task.Id, user, TWmsTaskState::wtsDone, false);
  return result;
}

// Compares planned and received per product, not per line: lines of one product planned 10 and 5
// but done 8 and 7 both total 15 and give no difference.
std::vector<TWmsReceiptDifference> TWmsTaskRepository::ReceiptDifferences(const TWmsTask& task) {
  std::vector<TWmsReceiptDifference> all;
  for (const TWmsTaskLine& line : task.Lines) {
    auto it = std::find_if(all.begin(), all.end(), [&](const TWmsReceiptDifference& d) {
      return d.ProductId == line.ProductId;
    });
    if (it == all.end()) {
      TWmsReceiptDifference d;
      d.ProductId = line.ProductId;
      d.ProductCode = line.ProductCode;
      d.ProductName = line.ProductName;
      d.UnitName = line.BaseUnit;
      all.push_back(d);
      // push_back may reallocate the vector and invalidate the old iterator, so it is taken again
      // from the end.
      it = all.end() - 1;
    }
    it->Planned += line.Planned;
    it->Received += line.Done;
  }
  std::vector<TWmsReceiptDifference> differences;
  for (const TWmsReceiptDifference& d : all) {
    if (d.Planned != d.Received) differences.push_back(d);
  }
  return differences;
}

// Compares totals per product, whatever the batch or location. Each picked product is checked
// once, at its first done execution, and an empty result lets FinishPicking go on.
std::vector<std::string> TWmsTaskRepository::PackingDifferences(const TWmsTask& task) {
  std::vector<std::string> texts;
  std::vector<int> seen;
  for (const TWmsTaskExecution& e : task.Executions) {
    if (e.Kind != TWmsExecutionKind::wekDone) continue;
    if (std::find(seen.begin(), seen.end(), e.ProductId) != seen.end()) continue;
    seen.push_back(e.ProductId);
    const Currency picked =
        WmsExecutedQuantity(task.Executions, TWmsExecutionKind::wekDone, 0, e.ProductId);
    const Currency packed =
        WmsExecutedQuantity(task.Executions, TWmsExecutionKind::wekPacked, 0, e.ProductId);
    if (picked != packed) {
      texts.push_back(Format("%s %s: zebrano %s, spakowano %s", e.ProductCode, e.ProductName,
                             FormatWmsQuantity(picked), FormatWmsQuantity(packed)));
    }
  }
  return texts;
}

}  // namespace trelvik
