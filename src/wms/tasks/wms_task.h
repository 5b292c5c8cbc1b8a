// The warehouse task model: the five task kinds, the task, line and
// execution states, task sources and priorities with their stored codes and
// Polish texts; the records of a task with its lines and executions, of the
// task list filter, of pick-location allocation, of a terminal step and of a
// finished task; and the small pure operations on them (number text,
// progress, what a line still lacks, filter match, the finish summary).
//
// Nothing here touches the database and nothing raises, except
// DeleteWmsTaskLine with an index outside the list. Stored codes outside the
// tables never fail a read: each decoder has a fallback (a kind reads as
// picking, a state as new, a source as none, a line state as open, an
// execution kind as done).
//
// A task moves through these states (the store and the lifecycle change
// them; the model only names them):
//
//   state          stored  open  reached by
//   wtsNew         1       yes   creation
//   wtsAssigned    2       yes   assigning an operator
//   wtsInProgress  3       yes   the first start or step
//   wtsPaused      4       yes   pausing
//   wtsDone        5       no    finishing; a finished task changes no more
//   wtsCancelled   6       no    cancelling; likewise
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "stock/enum_set.h"
#include "stock/stock_document_model.h"
#include "wms/wms_model.h"

namespace trelvik {

enum class TWmsTaskKind : uint8_t { wtkReceipt, wtkPutAway, wtkPicking, wtkReplenish, wtkCollect };
using TWmsTaskKinds = TEnumSet<TWmsTaskKind>;

enum class TWmsTaskState : uint8_t {
  wtsNew,
  wtsAssigned,
  wtsInProgress,
  wtsPaused,
  wtsDone,
  wtsCancelled
};
using TWmsTaskStates = TEnumSet<TWmsTaskState>;

// Where a task comes from; SourceId holds the order, invoice or document id
// (for customer orders only when there is exactly one).
enum class TWmsTaskSource : uint8_t {
  wtoNone,
  wtoSupplierOrder,
  wtoPurchaseInvoice,
  wtoCustomerOrders,
  wtoDocument,
  wtoReceiptTask,
  wtoReplenishment
};

enum class TWmsTaskLineState : uint8_t { wlsOpen, wlsDone, wlsShort };

// Done: goods received, put away or taken; packed: confirmed at the packing
// check; shortage: a shortage reported at a line.
enum class TWmsExecutionKind : uint8_t { wekDone, wekPacked, wekShortage };

// Priorities: 1 urgent, 2 normal, 3 low.
inline constexpr int kWmsPriorityUrgent = 1;
inline constexpr int kWmsPriorityNormal = 2;
inline constexpr int kWmsPriorityLow = 3;

// The pick order a short line carries before saving, so it sorts last.
inline constexpr int kWmsShortLinePickOrder = INT_MAX;

// Limits of the stored texts, in UTF-16 code units of the trimmed text.
inline constexpr int kWmsTaskSourceNumberMax = 256;
inline constexpr int kWmsTaskPartyNameMax = 512;
inline constexpr int kWmsTaskPartyTaxIdMax = 50;
inline constexpr int kWmsTaskDeliveryNumberMax = 100;
inline constexpr int kWmsTaskDescriptionMax = 500;
inline constexpr int kWmsTaskNoteMax = 200;
inline constexpr int kWmsOperationIdMax = 64;

// One line of a task (a row of wms_zadanie_pozycja with product and
// location texts).
struct TWmsTaskLine {
  int Id = 0;
  int TaskId = 0;
  int Position = 0;               // 1-based order within the task
  int ProductId = 0;
  std::string UnitName;           // the source line's unit; empty = base unit
  Currency Factor;                // base units per UnitName; 0 = none stored
  Currency Planned;               // base units
  Currency Price;                 // per base unit
  int FromLocationId = 0;
  int ToLocationId = 0;
  std::string Batch;
  TDateTime Expiry;
  TWmsTaskLineState State = TWmsTaskLineState::wlsOpen;
  int OrderId = 0;
  int SourceLineId = 0;           // order line id or invoice line position
  std::string Note;
  Currency Done;                  // on reading: sum of the line's done executions
  std::string ProductCode, ProductName, BaseUnit;  // on reading
  bool TrackBatches = false;                       // on reading
  std::string FromCode, ToCode;                    // on reading
  // On reading the source location's pick order (0 without one); before
  // saving, an allocated line carries the allocation's pick order and a short
  // line kWmsShortLinePickOrder.
  int PickOrder = 0;
};

// One recorded execution (a row of wms_zadanie_wykonanie).
struct TWmsTaskExecution {
  int Id = 0;
  int TaskId = 0;
  int LineId = 0;                 // 0 = not tied to a line
  TWmsExecutionKind Kind = TWmsExecutionKind::wekDone;
  int ProductId = 0;
  Currency Quantity;              // base units
  std::string Batch;
  TDateTime Expiry;
  int LocationId = 0;
  std::string OperationId;        // the terminal's operation id, unique when set
  std::string UserName;
  TDateTime Date;                 // when it was recorded
  int MoveId = 0;
  std::string Note;
  std::string ProductCode, ProductName, LocationCode;  // on reading
};

// One task (a row of wms_zadanie with its children and computed values).
struct TWmsTask {
  int Id = 0;
  int CompanyId = 0;
  int WarehouseId = 0;            // 0 = the main warehouse
  TWmsTaskKind Kind = TWmsTaskKind::wtkReceipt;
  int Year = 0;
  int Sequence = 0;               // within company, kind and year
  TWmsTaskState State = TWmsTaskState::wtsNew;
  int Priority = kWmsPriorityNormal;
  int AssignedUserId = 0;
  std::string AssignedUser;
  TWmsTaskSource Source = TWmsTaskSource::wtoNone;
  int SourceId = 0;
  std::string SourceNumber;
  TStockParty Party;
  std::string DeliveryNumber;
  TDateTime Date;
  TDateTime DueDate;              // 0 = none
  std::string Description;
  int DocumentId = 0;             // the stock document the finish produced
  int ParentTaskId = 0;
  TDateTime StartedAt;            // the first start
  TDateTime FinishedAt;           // finish or cancellation
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
  std::vector<TWmsTaskLine> Lines;            // only for a single task
  std::vector<TWmsTaskExecution> Executions;  // only for a single task
  std::vector<int> OrderIds;                  // customer orders of a picking task
  std::string WarehouseName;      // on reading; "Magazyn główny" for 0
  std::string DocumentNumber;     // on reading
  int LineCount = 0;              // on reading
  Currency PlannedTotal;          // on reading
  Currency DoneTotal;             // on reading: done executions
};

// Filter of task lists. WarehouseId -1 = every warehouse; empty kinds and
// states = all; the dates are whole days, inclusive, 0 = no bound.
struct TWmsTaskFilter {
  int WarehouseId = -1;
  TWmsTaskKinds Kinds;
  TWmsTaskStates States;
  TDateTime DateFrom;
  TDateTime DateTo;
};

// A location from which a product can be taken.
struct TWmsPickCandidate {
  int LocationId = 0;
  std::string LocationCode;
  bool HasZone = false;           // the location belongs to a known zone
  TWmsZoneKind ZoneKind = TWmsZoneKind::wzkStorage;
  int PickOrder = 0;
  std::string Batch;
  TDateTime Expiry;
  Currency Available;             // free for new picks
};

// A quantity assigned to one location.
struct TWmsAllocation {
  int LocationId = 0;
  std::string LocationCode;
  int PickOrder = 0;
  std::string Batch;
  TDateTime Expiry;
  Currency Quantity;
};

// One step sent by a terminal.
struct TWmsStepInput {
  int CompanyId = 0;              // the caller's: the task must be theirs
  int WarehouseId = 0;
  int TaskId = 0;
  int LineId = 0;                 // 0 = the terminal chose no line
  std::string LocationCode;
  std::string ProductCode;
  int ProductId = 0;              // used when no code is given
  Currency Quantity;              // in UnitName; 0 = what the line still lacks
  std::string UnitName;
  std::string Batch;
  TDateTime Expiry;
  std::string OperationId;
  int UserId = 0;
  std::string UserName;
};

// The answer to a step, a shortage report or a packing check.
struct TWmsStepResult {
  bool Success = false;
  std::string Message;
  int LineId = 0;
  Currency Quantity;              // recorded, base units
  Currency Remaining;             // what the line still lacks
  bool Duplicate = false;         // the operation id was recorded before
  bool TaskComplete = false;
};

// A product whose received quantity differs from the plan.
struct TWmsReceiptDifference {
  int ProductId = 0;
  std::string ProductCode, ProductName, UnitName;
  Currency Planned;
  Currency Received;
};

// What finishing a task produced.
struct TWmsFinishResult {
  std::vector<int> DocumentIds;
  std::vector<std::string> DocumentNumbers;
  int PutAwayTaskId = 0;
  std::string PutAwayTaskNumber;
  std::vector<TWmsReceiptDifference> Differences;
  std::vector<std::string> Warnings;
};

// --- Stored codes and texts --------------------------------------------------

// Position plus one (source: the position itself).
int WmsTaskKindToDb(TWmsTaskKind kind);
int WmsTaskStateToDb(TWmsTaskState state);
int WmsTaskSourceToDb(TWmsTaskSource source);
int WmsTaskLineStateToDb(TWmsTaskLineState state);
int WmsExecutionKindToDb(TWmsExecutionKind kind);
// Stored values back; outside the tables: picking, new, none, open, done.
TWmsTaskKind WmsTaskKindFromDb(int value);
TWmsTaskState WmsTaskStateFromDb(int value);
TWmsTaskSource WmsTaskSourceFromDb(int value);
TWmsTaskLineState WmsTaskLineStateFromDb(int value);
TWmsExecutionKind WmsExecutionKindFromDb(int value);

// "PRZ", "ROZ", "KOM", "UZU", "ZEB".
std::string WmsTaskKindCode(TWmsTaskKind kind);
// "Przyjęcie", "Rozlokowanie", "Kompletacja", "Uzupełnienie", "Do zebrania".
std::string WmsTaskKindName(TWmsTaskKind kind);
// "Nowe", "Przydzielone", "W toku", "Wstrzymane", "Zakończone", "Anulowane".
std::string WmsTaskStateName(TWmsTaskState state);
// "do wykonania", "wykonana", "brak".
std::string WmsTaskLineStateName(TWmsTaskLineState state);

// 1..3; any other value becomes 2.
int NormalizeWmsTaskPriority(int priority);
// "pilne", "zwykłe" or "niski" of the normalised priority.
std::string WmsTaskPriorityName(int priority);

// The first four states.
bool IsWmsTaskStateOpen(TWmsTaskState state);
bool IsWmsTaskOpen(const TWmsTask& task);

// --- Tasks and lines ---------------------------------------------------------

// A zeroed task of that company, warehouse, kind and date, its year the
// date's year, state new, priority normal.
TWmsTask NewWmsTask(int companyId, int warehouseId, TWmsTaskKind kind, TDateTime date);
// "PRZ 12/2025"; "KOM (nowe)" while the sequence is not positive.
std::string WmsTaskNumber(const TWmsTask& task);
// Whole percent 0..100 of done against planned (the lines' sums when the
// task carries lines); without a positive plan 100 for a done task, else 0.
int WmsTaskProgress(const TWmsTask& task);
// Planned minus done, never negative; 0 for a short line.
Currency WmsTaskLineRemaining(const TWmsTaskLine& line);
Currency WmsTaskLinesPlanned(const std::vector<TWmsTaskLine>& lines);
Currency WmsTaskLinesDone(const std::vector<TWmsTaskLine>& lines);
// Lines whose remaining quantity is positive.
int WmsTaskOpenLineCount(const std::vector<TWmsTaskLine>& lines);
// The index of the line with that id; -1 when absent.
int IndexOfWmsTaskLine(const std::vector<TWmsTaskLine>& lines, int lineId);
void AddWmsTaskLine(std::vector<TWmsTaskLine>& lines, const TWmsTaskLine& line);
// Raises ERangeError "Indeks %d poza zakresem tablicy (0..%d)." for an index
// outside the list.
void DeleteWmsTaskLine(std::vector<TWmsTaskLine>& lines, int index);
void AddWmsTaskExecution(std::vector<TWmsTaskExecution>& list, const TWmsTaskExecution& item);
void AddWmsTask(std::vector<TWmsTask>& list, const TWmsTask& item);
void AddWmsPickCandidate(std::vector<TWmsPickCandidate>& list, const TWmsPickCandidate& item);
void AddWmsAllocation(std::vector<TWmsAllocation>& list, const TWmsAllocation& item);
void AddWmsReceiptDifference(std::vector<TWmsReceiptDifference>& list,
                             const TWmsReceiptDifference& item);
// The sum of the quantities of executions of that kind; a line id or product
// id other than 0 restricts the sum to that line or product.
Currency WmsExecutedQuantity(const std::vector<TWmsTaskExecution>& executions,
                             TWmsExecutionKind kind, int lineId, int productId);

// --- Filters -----------------------------------------------------------------

// Every warehouse, kind, state and date.
TWmsTaskFilter WmsTaskFilterAll();
// As WmsTaskFilterAll with the four open states.
TWmsTaskFilter WmsTaskFilterOpen();
// Warehouse, kind, state and the task's day within the bounds.
bool WmsTaskFilterMatches(const TWmsTaskFilter& filter, const TWmsTask& task);

// --- Pick zones (the allocator's rules) --------------------------------------

// No zone, or a storage or picking zone.
bool IsPickableZone(bool hasZone, TWmsZoneKind zoneKind);
// 0 picking zone, 1 storage zone, 2 no zone, 3 any other zone.
int WmsPickZoneRank(const TWmsPickCandidate& candidate);

// --- Texts of a finish -------------------------------------------------------

// "<code> <name>: plan <planned>, przyjęto <received> <unit>" per difference,
// each trimmed, joined with "; ".
std::string WmsReceiptDifferencesText(const std::vector<TWmsReceiptDifference>& differences);
// "Dokumenty: PZ 3/2025, PZ 4/2025. Rozlokowanie: ROZ 9/2025. W": the
// documents, the put-away task, the differences and the warnings, the text
// trimmed after each part.
std::string WmsFinishSummary(const TWmsFinishResult& result);

}  // namespace trelvik
