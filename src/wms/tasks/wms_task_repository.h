// TWmsTaskRepository: the data layer of warehouse tasks on the WMS
// repository's connection. It reads tasks with their lines, executions and
// customer orders, lists tasks by filter and the open tasks of one operator in
// working order, numbers tasks per company, kind and year, inserts a task
// with its lines and order links in one transaction, records executions,
// changes task and line states, finds an execution by the terminal's
// operation id, and guards that WMS is switched on in a warehouse.
//
// The class is declared here whole and implemented by groups, one file each:
//   wms_task_repository.cpp         construction, schema, lock, guards
//   wms_task_repository_reads.cpp   reading tasks, lists, executions
//   wms_task_repository_writes.cpp  numbering, inserts, state changes
// Further groups (proposals, creation, steps, finishing) add to the class.
//
// Storage rules (the helpers of TStockRepositoryFrame): ids 0, empty texts
// and dates 0 are written as NULL, except company and warehouse ids, which
// are always numbers (the main warehouse is stored as 0); stored codes are
// those of wms/tasks/wms_task.h; NULL reads back as 0 or empty. Texts are
// trimmed and cut to their column's length in UTF-16 code units.
//
// A task row changes state only through SetTaskState; nothing here deletes a
// task. Rows are never cached: every operation reads the database afresh.
//
// The lock: where the provider is SQL Server (its compact mode too) and a
// transaction is open, LockTaskDocuments takes the application lock
// "VEXO_WMS_DOKUMENTY", held until that transaction ends; it serialises
// recording steps and finishing tasks between connections. On SQLite, and
// outside a transaction, it does nothing (SQLite writers are serialised by
// the database file itself).
//
// The repository borrows the WMS repository (which must outlive it) and owns
// an order repository on its product repository. It runs on the thread that
// owns the connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stock/order_repository.h"
#include "stock/product_repository_frame.h"
#include "wms/tasks/stock_purchase.h"
#include "wms/tasks/wms_task.h"
#include "wms/wms_repository.h"

namespace trelvik {

// The input of creating a receipt task.
struct TWmsReceiptRequest {
  int WarehouseId = 0;
  int OrderId = 0;                // a supplier order, 0 = none
  TStockPurchase Purchase;        // Purchase.Id 0 = no invoice
  TStockParty Party;              // used without order and invoice
  std::string DeliveryNumber;
  TDateTime Date;                 // 0 = now
  TDateTime DueDate;
  std::string Description;
  int Priority = kWmsPriorityNormal;
};

class TWmsTaskRepository {
 public:
  // Raises EArgumentNilException "Repozytorium zadań WMS wymaga repozytorium
  // WMS." for a null WMS repository. The provider is not checked again (the
  // WMS repository did).
  explicit TWmsTaskRepository(TWmsRepository* wms);
  virtual ~TWmsTaskRepository();
  TWmsTaskRepository(const TWmsTaskRepository&) = delete;
  TWmsTaskRepository& operator=(const TWmsTaskRepository&) = delete;

  TWmsRepository& Wms() const { return *FWms; }
  TProductRepository& Products() const { return FWms->Products(); }
  TStockOrderRepository& Orders() const { return *FOrders; }
  TUniConnection& Connection() const { return *FConnection; }
  bool IsSqlServer() const { return FIsSqlServer; }

  // Whether table wms_zadanie exists.
  bool SchemaExists();
  // Migrates the WMS modules and then "WmsZadania" (RegisterWmsTaskSchema
  // must have run); raises EWmsError with the migrator's message.
  void CreateSchema();

  // The task with lines, executions and order ids, whatever its company
  // (callers check it); false with the record cleared when there is none.
  bool FindTask(int id, TWmsTask& task);
  // The company's tasks the filter accepts, without lines and executions,
  // newest date first, then highest id.
  std::vector<TWmsTask> GetTasks(int companyId, const TWmsTaskFilter& filter);
  // The open tasks of the warehouse assigned to nobody or to `userId`, in
  // working order: priority, due date (none counts as 31 December 2099),
  // date, id.
  std::vector<TWmsTask> OpenTasksFor(int companyId, int warehouseId, int userId);

  // --- Operations for the task service, creation and execution ------------

  // Runs `work` inside the transaction open on the connection, else in one
  // of its own (commit, or rollback and the same exception again).
  void InTransaction(const std::function<void()>& work) const;
  // The application lock described above.
  void LockTaskDocuments();
  // FindTask, or EWmsError "Nie znaleziono zadania - mogło zostać usunięte.".
  TWmsTask GetTask(int id);
  // GetTask, then EWmsError "Zadanie %s jest %s - bez zmian." (number, state
  // name in lower case) for a finished or cancelled task.
  TWmsTask GetOpenTask(int id);
  // The highest number of the company, kind and year plus one (1 for the
  // first). Not reserved: callers take it inside the insert's transaction.
  int NextTaskSequence(int companyId, TWmsTaskKind kind, int year);
  // Numbers the task by the year of its Date and inserts it with its lines
  // (positions 1, 2, ...) and order links in one transaction (joining an
  // open one); then `task` is the task read back. A failing line leaves
  // nothing of the task. Raises EWmsError "Nie znaleziono zapisanego
  // zadania." when the task cannot be read back; database errors pass.
  void InsertTask(TWmsTask& task, const std::string& user);
  // Inserts one line at `position`; returns its id.
  int InsertTaskLine(int taskId, int position, const TWmsTaskLine& line);
  // Inserts one execution dated now (the record's Date is not used), its
  // operation id trimmed and cut to 64 characters; returns its id. A repeated
  // operation id fails on the database's unique index (EDatabaseError).
  int InsertTaskExecution(const TWmsTaskExecution& execution);
  // Sets the state, modifier and modification time and raises the version
  // (not compared); `started` records the first start only once; done and
  // cancelled record the finish time.
  void SetTaskState(int taskId, const std::string& user, TWmsTaskState state, bool started);
  void SetTaskLineState(int lineId, TWmsTaskLineState state);
  // The execution recorded under the operation id (trimmed, cut to 64
  // characters); false for an empty id or none.
  bool FindExecutionByOperation(const std::string& operationId, TWmsTaskExecution& execution);
  // EWmsError "WMS nie jest włączony w tym magazynie - włącz go w
  // ustawieniach WMS." unless WMS is switched on in the warehouse.
  void RequireWmsEnabled(int companyId, int warehouseId);

 private:
  friend struct TWmsTaskRepositoryProbe;  // tests of the private operations

  const TStockRepositoryFrame& Frame() const { return FWms->Frame(); }
  TDateTime Now() const { return FWms->Clock()(); }

  // The rows of InsertTask inside one InTransaction; sets the task's Year,
  // Sequence, Id and its lines' ids.
  void InsertTaskRows(TWmsTask& task, const std::string& user);

  // Reads (wms_task_repository_reads.cpp).
  // The task rows of a statement made of the task select.
  std::vector<TWmsTask> TaskQuery(const std::string& sql,
                                  const std::function<void(TUniQuery&)>& bind);
  static TWmsTask ReadTaskRow(TUniQuery& query);
  static TWmsTaskLine ReadLineRow(TUniQuery& query);
  static TWmsTaskExecution ReadExecutionRow(TUniQuery& query);
  void LoadDetails(TWmsTask& task);

  TWmsRepository* FWms;                      // borrowed
  std::unique_ptr<TStockOrderRepository> FOrders;
  TUniConnection* FConnection;               // the WMS repository's
  bool FIsSqlServer;
};

}  // namespace trelvik
