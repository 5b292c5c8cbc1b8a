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
//   wms_task_repository_lookups.cpp reservations, pick candidates, the
//                                   product, code and location of a step
//   wms_task_repository_proposal.cpp  put-away proposals
//   wms_task_repository_inbound.cpp   creating receipt and put-away tasks
//   wms_task_repository_outbound.cpp  creating picking, collection and
//                                     replenishment tasks
//   wms_task_repository_lifecycle.cpp  assign, priority, start, pause, cancel
//   wms_task_repository_steps.cpp, _pick_step.cpp, _shortage.cpp
//                                     terminal steps, shortages, packing
//   wms_task_repository_finish*.cpp  finishing into stock documents
//
// Creating a task reads, checks and builds the whole task in memory first
// and writes it with InsertTask at the end: every refusal (EWmsError) comes
// before anything is written, and a database error inside the insert leaves
// nothing of the task.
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
// recording steps, finishing tasks and creating picking tasks between
// connections. On SQLite, and
// outside a transaction, it does nothing (SQLite writers are serialised by
// the database file itself).
//
// The repository borrows the WMS repository (which must outlive it) and owns
// an order repository on its product repository. It runs on the thread that
// owns the connection.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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

// Lines allocated from pick candidates: one open line per allocation (its
// location, pick order, batch and expiry, the target location and order
// given), then, for the part no candidate covers, one short line with the
// note kWmsShortAllocationNote, pick order kWmsShortLinePickOrder and no
// location, batch or target. The product's batch tracking decides whether
// expiry orders the candidates.
void AddAllocatedLines(TWmsTask& task, const TProduct& product, Currency quantity,
                       int targetLocationId, int orderId,
                       const std::vector<TWmsPickCandidate>& candidates);
// Sorts lines by PickOrder, then FromCode case-insensitively; equal lines
// keep their order.
void SortByPickOrder(std::vector<TWmsTaskLine>& lines);

inline constexpr const char* kWmsShortAllocationNote = "Brak w lokalizacjach przy przydziale";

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
  // GetOpenTask of a task the caller's company and warehouse own; a task of
  // another is refused as a missing one.
  TWmsTask GetOpenTaskOf(int companyId, int warehouseId, int id);
  // Those refusals for a task read before.
  static void RequireOpenTaskOf(const TWmsTask& task, int companyId, int warehouseId);
  // That refusal for a task read before, unless it is open.
  static void RequireTaskOpen(const TWmsTask& task);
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
  // A new task of the kind dated now (the clock), with its source set.
  TWmsTask NewSourcedTask(int companyId, int warehouseId, TWmsTaskKind kind,
                          TWmsTaskSource source, int sourceId, const std::string& sourceNumber);

  // --- Look-ups for planning and steps (wms_task_repository_lookups.cpp) --
  // They only read; a missing product, code or location is an answer.

  // What the open lines of the warehouse's open picking, replenishment and
  // collection tasks (a paused one too) still lack at their source location,
  // per line: LocationId, Batch, Expiry and Available (the claim) set. Short
  // and done lines and receipt or put-away tasks claim nothing.
  std::vector<TWmsPickCandidate> OpenPickReservations(int companyId, int warehouseId,
                                                      int productId);
  // The product's located stock in the warehouse less the reservations of
  // the same location, batch and expiry, in the order of GetStock; never in
  // the receiving or shipping location, an excluded one, or one that is
  // missing, inactive or blocked; only positive quantities. Zones (inactive
  // ones too) give HasZone and ZoneKind; their kind is not tested here.
  std::vector<TWmsPickCandidate> PickCandidates(int companyId, int warehouseId, int productId,
                                                const std::vector<int>& excludedLocationIds);
  // The supplier whose code schemes read a task's scans: the party of a
  // receipt task, an empty party for every other kind.
  static TStockParty TaskSupplier(const TWmsTask& task);
  // The product of a step from a scanned code (resolved for the supplier,
  // else found as a barcode) or, without a code, from the product id; the
  // unit is the one the code names, else the one given. False (product
  // cleared, factor 1) when nothing of the company is found. Raises EWmsError
  // "Towar %s nie ma jednostki „%s”." for a unit the product lacks.
  bool ResolveStepProduct(int companyId, int warehouseId, const std::string& code, int productId,
                          const std::string& unitName, const TStockParty& supplier,
                          TProduct& product, Currency& factor);
  // Fills a step's batch and expiry (only when it has neither) and its
  // quantity (only when 0) from what its scanned product code carries.
  void CompleteStepFromCode(const TWmsTask& task, TWmsStepInput& input);
  // The location of the warehouse with that code, else the one the code
  // resolves to when it is of the same company and warehouse.
  bool FindStepLocation(int companyId, int warehouseId, const std::string& code,
                        TWmsLocation& location);

  // --- Put-away proposal (wms_task_repository_proposal.cpp) ---------------

  // Where a received product should go: its fixed place, else a location
  // holding the same product, batch and expiry, else an empty storage
  // location, else any empty location (pick order, code, id); 0 when none
  // qualifies. Never the receiving or shipping location, an inactive or
  // blocked one, or one in a receiving, shipping or quarantine zone.
  int ProposeLocation(int companyId, int warehouseId, int productId, const std::string& batch,
                      TDateTime expiry);

  // --- Creating tasks (wms_task_repository_inbound.cpp, _outbound.cpp) ----
  // Each returns the task as stored (read back) and raises EWmsError with
  // nothing written for a refusal; `user` is the creator's name.

  // A receipt task from the request's supplier order (lines of what is left
  // to receive), else from its purchase invoice (main warehouse only), else
  // for its party alone without lines.
  TWmsTask CreateReceipt(int companyId, const TWmsReceiptRequest& request,
                         const std::string& user);
  // A put-away task for what moves do not yet cover of the stock document's
  // receipts in the warehouse, by batch, with proposed destinations.
  TWmsTask CreatePutAwayForDocument(int companyId, int warehouseId, int documentId,
                                    const std::string& user);
  // One picking task for the goods the customer orders still lack, summed
  // per product, allocated over the pick candidates and brought to the
  // shipping location; what no location holds becomes a short line, last.
  // A repeated order id counts once. The orders are checked (none in
  // another open picking) in the transaction that inserts the task.
  TWmsTask CreatePicking(int companyId, int warehouseId, const std::vector<int>& orderIds,
                         const std::string& user);
  // A collection task for what the issue document took off the books and
  // moves have not yet taken out of the locations, by the batches issued.
  TWmsTask CreateCollect(int companyId, int warehouseId, int documentId, const std::string& user);
  // A replenishment task refilling the fixed places below their minimum up
  // to their maximum from other locations, non-picking zones first, without
  // short lines. When nothing needs refilling, or nothing can be found, an
  // empty task (Id 0) comes back and nothing is written.
  TWmsTask CreateReplenishment(int companyId, int warehouseId, const std::string& user);

  // --- Lifecycle (wms_task_repository_lifecycle.cpp) --------------------------
  // Each reads the task with GetOpenTaskOf in InTransaction and writes in
  // the same transaction (so a finished or cancelled task raises "Zadanie %s
  // jest %s - bez zmian." and a missing one, or one of another company or
  // warehouse than the caller's, "Nie znaleziono zadania - mogło zostać
  // usunięte."); no version is compared. `user` is the modifier's name.
  //
  //   operation     from               to
  //   Assign name   new                assigned (other open states keep theirs)
  //   Assign blank  assigned           new
  //   Start         any open           in progress (start date set once)
  //   Pause         any open           paused
  //   Resume        paused             in progress with executions, else
  //                                    assigned with a name, else new
  //   Cancel        any open           cancelled, refused once an execution
  //                                    carries a move

  // Sets (or with a blank name clears) the assigned operator, the name
  // trimmed and cut to 100 characters.
  void Assign(int companyId, int warehouseId, int taskId, int userId, const std::string& userName,
              const std::string& user);
  // Stores the normalised priority (outside 1..3: 2) and records the
  // modifier; the version rises by 2.
  void SetPriority(int companyId, int warehouseId, int taskId, int priority,
                   const std::string& user);
  // Raises "Zadanie %s jest przydzielone innemu użytkownikowi (%s)." for a
  // task assigned to another user id; assigns a task without an assigned
  // user id to the caller (a name the office gave is replaced when the
  // caller has an id) and puts it in progress.
  void Start(int companyId, int warehouseId, int taskId, int userId, const std::string& userName);
  void Pause(int companyId, int warehouseId, int taskId, const std::string& user);
  // Only a paused task changes; another open one is left alone silently.
  void Resume(int companyId, int warehouseId, int taskId, const std::string& user);
  // Raises "Zadanie %s ma wykonane ruchy w lokalizacjach - nie anuluje się
  // go, zakończ je (realizacja częściowa)." when an execution has a move.
  void Cancel(int companyId, int warehouseId, int taskId, const std::string& user);

  // --- Steps, shortages and packing (wms_task_repository_steps.cpp,
  // wms_task_repository_shortage.cpp) -------------------------------------
  // A step, a shortage report and a packing confirmation each write exactly
  // one execution carrying the terminal's operation id; an id already
  // stored is answered from its execution ("Operacja była już zapisana.",
  // Duplicate set) and nothing is written. A refusal raises EWmsError and
  // leaves nothing (the writes share one transaction).

  // Records one step of a receipt, put-away, picking, replenishment or
  // collection task: the execution, the move the step causes, the line's
  // state and the task's start. Stock and WMS refusals pass through.
  TWmsStepResult Confirm(const TWmsStepInput& input);
  // Confirm on `task`: the task input.TaskId as the caller has just read it
  // in the same transaction (lines and executions included), taken instead
  // of reading it again before the step; it must still be open, and the
  // operation id is still looked up before and again under the lock. A task
  // of another id is read afresh. On return `task` is the task as read again
  // for the answer (for an operation stored before, the task of its
  // execution); after a refusal it is unspecified.
  TWmsStepResult Confirm(const TWmsStepInput& input, TWmsTask& task);
  // Closes a pick line as short and re-allocates what it lacked from other
  // locations as new lines of the task.
  TWmsStepResult ReportShortage(int companyId, int warehouseId, int taskId, int lineId,
                                const std::string& operationId, const std::string& user);
  // Records packed goods of a picking task; never more than was picked.
  TWmsStepResult ConfirmPacking(int companyId, int warehouseId, int taskId,
                                const std::string& productCode, int productId, Currency quantity,
                                const std::string& unitName, const std::string& operationId,
                                const std::string& user);
  // Per product (first appearance) the planned and received sums of the
  // lines, those that differ.
  static std::vector<TWmsReceiptDifference> ReceiptDifferences(const TWmsTask& task);
  // "<code> <name>: zebrano <picked>, spakowano <packed>" per picked product
  // whose packed sum differs.
  static std::vector<std::string> PackingDifferences(const TWmsTask& task);

  // --- Finishing (wms_task_repository_finish.cpp, _finish_picking.cpp) -------

  // Finishes an open task under the document lock: a receipt into one
  // receipt document, its moves into the receiving location and one
  // put-away task; a picking task into one WZ per open order with take-out
  // moves; a collection fixes its document's batches; then the task is
  // done. The task is read again after the lock and must still be open,
  // else "Zadanie %s jest %s - bez zmian.". Every refusal (EWmsError,
  // EProductError) leaves nothing behind.
  TWmsFinishResult Finish(int companyId, int warehouseId, int taskId, const std::string& user);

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

  // What planning reads of one warehouse, read at most once per operation
  // (nothing is written while a task is being planned, so later reads
  // would give the same rows): settings, zones with inactive ones, and the
  // locations by id as far as they are asked for.
  struct TPlanSite {
    struct TLocationState {
      bool Found = false;           // a location of this company and warehouse
      bool Active = false;
      bool Blocked = false;
      int ZoneId = 0;
    };
    int CompanyId = 0;
    int WarehouseId = 0;
    TWmsSettings Settings;
    std::vector<TWmsZone> Zones;
    std::unordered_map<int, TLocationState> Locations;
    bool HasActiveList = false;
    std::vector<TWmsLocation> ActiveLocations;  // GetLocations, active only
  };
  TPlanSite OpenPlanSite(int companyId, int warehouseId);
  const TPlanSite::TLocationState& SiteLocation(TPlanSite& site, int locationId);
  // The zone of a location among the site's zones: false without one.
  static bool SiteZoneKind(const TPlanSite& site, int zoneId, TWmsZoneKind& kind);
  std::vector<TWmsPickCandidate> PickCandidatesAt(TPlanSite& site, int productId,
                                                  const std::vector<int>& excludedLocationIds);
  int ProposeLocationAt(TPlanSite& site, int productId, const std::string& batch,
                        TDateTime expiry);
  // What allocation needs of a product (Id, CompanyId, TrackBatches) from
  // its catalogue row; false when there is no such product. Planning reads
  // nothing else of it, so the whole product is not loaded.
  bool ReadPlanProduct(int productId, TProduct& product);
  // What the moves linked to a document covered of one product in the
  // warehouse, per batch and expiry as the moves carry them: moves into the
  // locations count positive, moves out of them negative.
  struct TBatchCoverage {
    std::string Batch;
    TDateTime Expiry;
    Currency Quantity;
  };
  std::vector<TBatchCoverage> DocumentBatchCoverage(int documentId, int warehouseId,
                                                    int productId);
  // Takes at most `limit` of the batch (SameBatch) from the positive
  // quantities of `coverage`, lowering them; returns what it took.
  static Currency TakeCoverage(std::vector<TBatchCoverage>& coverage, const std::string& batch,
                               TDateTime expiry, Currency limit);
  // The open picking task of the company (any warehouse) linked to the
  // order, newest first; false when there is none.
  bool FindOpenPickingOf(int companyId, int orderId, TWmsTask& task);

  // What a step recorded, for its answer.
  struct TStepOutcome {
    int LineId = 0;
    Currency Quantity;
    std::string Message;
  };
  // The answer of a step: the task read again, the line's remaining
  // quantity and whether the task has work left.
  TWmsStepResult BuildStepResult(const TWmsTask& task, int lineId, Currency quantity,
                                 const std::string& message);
  // BuildStepResult on `read`, the task as just read again after the step.
  static TWmsStepResult StepResultOf(const TWmsTask& read, int lineId, Currency quantity,
                                     const std::string& message);
  // The answer to an operation id stored before; false when it is new.
  bool DuplicateAnswer(const std::string& operationId, TWmsStepResult& result);
  // The same, with the task its answer was built from in `read`.
  bool DuplicateAnswer(const std::string& operationId, TWmsStepResult& result, TWmsTask& read);
  // Confirm with the task as read by the caller (`known`, null = read it);
  // `answered` receives the task the answer was built from.
  TWmsStepResult ConfirmStep(const TWmsStepInput& input, const TWmsTask* known,
                             TWmsTask& answered);
  // ResolveCode for a step's scanned code. Within one Confirm (inside its
  // transaction, after the lock) the code is resolved once: completing the
  // step from the code and finding its product ask the same question, and
  // nothing is written in between.
  TWmsScanResult ResolveStepCode(int companyId, int warehouseId, const std::string& code,
                                 const TStockParty& supplier);
  TStepOutcome ConfirmReceiptStep(const TWmsTask& task, const TWmsStepInput& input);
  TStepOutcome ConfirmPutAwayStep(const TWmsTask& task, const TWmsStepInput& input);
  TStepOutcome ConfirmPickStep(const TWmsTask& task, const TWmsStepInput& input);
  // The located quantity a picking line without destination may still take
  // at the location: located stock less this task's picks there.
  Currency PickableAtLocation(const TWmsTask& task, const TWmsTaskLine& line, int locationId,
                              const std::string& batch, TDateTime expiry);

  // CreatePicking inside its transaction, after the lock.
  TWmsTask CreatePickingUnderLock(int companyId, int warehouseId,
                                  const std::vector<int>& orderIds, const std::string& user);
  // Finish after its checks: the lock, the task read again and required
  // open, the work of its kind, the link and the done state.
  TWmsFinishResult FinishUnderLock(int companyId, int warehouseId, int taskId,
                                   const std::string& user);
  TWmsFinishResult FinishReceipt(TWmsTask& task, const std::string& user);
  TWmsFinishResult FinishPicking(TWmsTask& task, const std::string& user);
  TWmsFinishResult FinishCollect(TWmsTask& task, const std::string& user);
  // The receipt lines (id, quantity held) still holding the batch of the
  // product in the warehouse, in issue order.
  std::vector<std::pair<int, Currency>> BatchReceiptLines(int productId, int warehouseId,
                                                          const std::string& batch,
                                                          TDateTime expiry);

  // The code resolved last in the running Confirm; empty outside one.
  struct TStepScan {
    int CompanyId = 0;
    int WarehouseId = 0;
    std::string Code;
    TStockParty Supplier;
    TWmsScanResult Result;
  };
  std::optional<TStepScan> FStepScan;
  bool FInStep = false;

  TWmsRepository* FWms;                      // borrowed
  std::unique_ptr<TStockOrderRepository> FOrders;
  TUniConnection* FConnection;               // the WMS repository's
  bool FIsSqlServer;
};

}  // namespace trelvik
