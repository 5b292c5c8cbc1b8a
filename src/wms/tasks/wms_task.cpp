/*
 * Implements the task model's pure operations: enum values to stored numbers and texts, quantities
 * derived from lines and executions, list filtering, zone ranking and the finish texts. The
 * conversions rest on enum positions, so the text tables and the counts given to Decode must
 * follow the declaration order of the enums. The progress, remaining and open-line functions build
 * on one another, and the line quantities they compare are in base units. No state is kept between
 * calls; the functions that change anything change the list passed to them.
 */
#include "wms/tasks/wms_task.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

struct TKindText {
  const char* Code;
  const char* Name;
};

// Indexed by the position of the kind in TWmsTaskKind; reordering either one alone would give
// tasks the wrong code, which also appears in their numbers.
constexpr TKindText kKindTexts[] = {
    {"PRZ", "Przyjęcie"},  {"ROZ", "Rozlokowanie"}, {"KOM", "Kompletacja"},
    {"UZU", "Uzupełnienie"}, {"ZEB", "Do zebrania"},
};

// Same rule as the kind table: one name per TWmsTaskState, in its order.
constexpr const char* kStateNames[] = {"Nowe",       "Przydzielone", "W toku",
                                       "Wstrzymane", "Zakończone",   "Anulowane"};

template <typename E>
int Position(E value) {
  return static_cast<int>(value);
}

// The value at stored position `stored - offset` when it lies in 0..count-1.
template <typename E>
E Decode(int stored, int offset, int count, E fallback) {
  // With offset 1 a stored 3 becomes position 2, while a stored 0 becomes -1 and yields the
  // fallback.
  const int position = stored - offset;
  if (position < 0 || position >= count) return fallback;
  return static_cast<E>(position);
}

}  // namespace

// --- Stored codes and texts --------------------------------------------------

int WmsTaskKindToDb(TWmsTaskKind kind) { return Position(kind) + 1; }
int WmsTaskStateToDb(TWmsTaskState state) { return Position(state) + 1; }
// Stored without the shift of the other enums, so 0 in the database means no source;
// WmsTaskSourceFromDb passes offset 0 to match.
int WmsTaskSourceToDb(TWmsTaskSource source) { return Position(source); }
int WmsTaskLineStateToDb(TWmsTaskLineState state) { return Position(state) + 1; }
int WmsExecutionKindToDb(TWmsExecutionKind kind) { return Position(kind) + 1; }

TWmsTaskKind WmsTaskKindFromDb(int value) {
  // The count must grow with the enum, or a newly added kind would be written correctly and read
  // back as picking.
  return Decode(value, 1, 5, TWmsTaskKind::wtkPicking);
}
TWmsTaskState WmsTaskStateFromDb(int value) {
  return Decode(value, 1, 6, TWmsTaskState::wtsNew);
}
TWmsTaskSource WmsTaskSourceFromDb(int value) {
  return Decode(value, 0, 7, TWmsTaskSource::wtoNone);
}
TWmsTaskLineState WmsTaskLineStateFromDb(int value) {
  return Decode(value, 1, 3, TWmsTaskLineState::wlsOpen);
}
TWmsExecutionKind WmsExecutionKindFromDb(int value) {
  return Decode(value, 1, 3, TWmsExecutionKind::wekDone);
}

std::string WmsTaskKindCode(TWmsTaskKind kind) {
  const int p = Position(kind);
  // Only the upper bound needs a check, because the enum's underlying type is unsigned.
  return p < 5 ? kKindTexts[p].Code : std::string();
}

std::string WmsTaskKindName(TWmsTaskKind kind) {
  const int p = Position(kind);
  return p < 5 ? kKindTexts[p].Name : std::string();
}

std::string WmsTaskStateName(TWmsTaskState state) {
  const int p = Position(state);
  return p < 6 ? kStateNames[p] : std::string();
}

std::string WmsTaskLineStateName(TWmsTaskLineState state) {
  switch (state) {
    case TWmsTaskLineState::wlsDone: return "wykonana";
    case TWmsTaskLineState::wlsShort: return "brak";
    default: return "do wykonania";
  }
}

int NormalizeWmsTaskPriority(int priority) {
  return priority >= kWmsPriorityUrgent && priority <= kWmsPriorityLow ? priority
                                                                       : kWmsPriorityNormal;
}

std::string WmsTaskPriorityName(int priority) {
  switch (NormalizeWmsTaskPriority(priority)) {
    case kWmsPriorityUrgent: return "pilne";
    case kWmsPriorityLow: return "niski";
    default: return "zwykłe";
  }
}

bool IsWmsTaskStateOpen(TWmsTaskState state) {
  // WmsTaskFilterOpen lists the same four states; a change to one has to be made in the other, or
  // lists and checks would disagree on what is open.
  return state == TWmsTaskState::wtsNew || state == TWmsTaskState::wtsAssigned ||
         state == TWmsTaskState::wtsInProgress || state == TWmsTaskState::wtsPaused;
}

bool IsWmsTaskOpen(const TWmsTask& task) { return IsWmsTaskStateOpen(task.State); }

// --- Tasks and lines ---------------------------------------------------------

TWmsTask NewWmsTask(int companyId, int warehouseId, TWmsTaskKind kind, TDateTime date) {
  TWmsTask task;
  task.CompanyId = companyId;
  task.WarehouseId = warehouseId;
  task.Kind = kind;
  task.Date = date;
  // The number prints this year, not the date, so a later change of Date alone leaves the number
  // as it was. Sequence stays 0 here, which WmsTaskNumber shows as "(nowe)".
  task.Year = YearOfDate(date);
  task.State = TWmsTaskState::wtsNew;
  task.Priority = kWmsPriorityNormal;
  return task;
}

std::string WmsTaskNumber(const TWmsTask& task) {
  if (task.Sequence <= 0) return WmsTaskKindCode(task.Kind) + " (nowe)";
  return Format("%s %d/%d", WmsTaskKindCode(task.Kind), task.Sequence, task.Year);
}

int WmsTaskProgress(const TWmsTask& task) {
  // Tasks read for a list carry no lines, so their totals serve as the source; loaded lines take
  // precedence over them.
  Currency planned = task.PlannedTotal;
  Currency done = task.DoneTotal;
  if (!task.Lines.empty()) {
    planned = WmsTaskLinesPlanned(task.Lines);
    done = WmsTaskLinesDone(task.Lines);
  }
  if (planned <= Currency()) return task.State == TWmsTaskState::wtsDone ? 100 : 0;
  // The wide type keeps the multiplication by 100 from overflowing on large raw values. The
  // division truncates, so 2 of 3 gives 66 and 100 appears only once the sum done reaches the
  // plan.
  const __int128 percent = static_cast<__int128>(done.Raw()) * 100 / planned.Raw();
  // Clamping comes before the narrowing cast; 12 done of 10 planned gives 120 and is shown as 100.
  // A surplus on one line can make up for another, so 100 does not prove that no line is open.
  return static_cast<int>(std::clamp<__int128>(percent, 0, 100));
}

Currency WmsTaskLineRemaining(const TWmsTaskLine& line) {
  // A reported shortage closes the rest of the line: planned 10 with 7 done leaves 0, not 3. The
  // done state has no such effect, and there the quantities decide.
  if (line.State == TWmsTaskLineState::wlsShort) return Currency();
  const Currency rest = line.Planned - line.Done;
  return rest < Currency() ? Currency() : rest;
}

Currency WmsTaskLinesPlanned(const std::vector<TWmsTaskLine>& lines) {
  Currency sum;
  for (const TWmsTaskLine& line : lines) sum += line.Planned;
  return sum;
}

Currency WmsTaskLinesDone(const std::vector<TWmsTaskLine>& lines) {
  Currency sum;
  for (const TWmsTaskLine& line : lines) sum += line.Done;
  return sum;
}

// Counts by quantity rather than by the State field, so a line still marked open but fully
// executed is not counted.
int WmsTaskOpenLineCount(const std::vector<TWmsTaskLine>& lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const TWmsTaskLine& l) {
    return WmsTaskLineRemaining(l) > Currency();
  }));
}

// Returns the first match. Lines not yet saved share the id 0, so looking up 0 finds just the
// first of them.
int IndexOfWmsTaskLine(const std::vector<TWmsTaskLine>& lines, int lineId) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Id == lineId) return static_cast<int>(i);
  }
  return -1;
}

void AddWmsTaskLine(std::vector<TWmsTaskLine>& lines, const TWmsTaskLine& line) {
  lines.push_back(line);
}

void DeleteWmsTaskLine(std::vector<TWmsTaskLine>& lines, int index) {
  // Converted to a signed value before subtracting, so an empty list gives -1 and every index is
  // refused.
  const int high = static_cast<int>(lines.size()) - 1;
  if (index < 0 || index > high)
    throw ERangeError(Format("Indeks %d poza zakresem tablicy (0..%d).", index, high));
  // Later lines move down by one index, but their Position fields keep their old values.
  lines.erase(lines.begin() + index);
}

void AddWmsTaskExecution(std::vector<TWmsTaskExecution>& list, const TWmsTaskExecution& item) {
  list.push_back(item);
}
void AddWmsTask(std::vector<TWmsTask>& list, const TWmsTask& item) { list.push_back(item); }
void AddWmsPickCandidate(std::vector<TWmsPickCandidate>& list, const TWmsPickCandidate& item) {
  list.push_back(item);
}
void AddWmsAllocation(std::vector<TWmsAllocation>& list, const TWmsAllocation& item) {
  list.push_back(item);
}
void AddWmsReceiptDifference(std::vector<TWmsReceiptDifference>& list,
                             const TWmsReceiptDifference& item) {
  list.push_back(item);
}

Currency WmsExecutedQuantity(const std::vector<TWmsTaskExecution>& executions,
                             TWmsExecutionKind kind, int lineId, int productId) {
  Currency sum;
  for (const TWmsTaskExecution& e : executions) {
    if (e.Kind != kind) continue;
    // Since 0 means no restriction, executions not tied to a line count in the sum over the whole
    // task but cannot be summed on their own.
    if (lineId != 0 && e.LineId != lineId) continue;
    if (productId != 0 && e.ProductId != productId) continue;
    sum += e.Quantity;
  }
  return sum;
}

// --- Filters -----------------------------------------------------------------

TWmsTaskFilter WmsTaskFilterAll() { return TWmsTaskFilter{}; }

TWmsTaskFilter WmsTaskFilterOpen() {
  TWmsTaskFilter filter;
  filter.States = {TWmsTaskState::wtsNew, TWmsTaskState::wtsAssigned,
                   TWmsTaskState::wtsInProgress, TWmsTaskState::wtsPaused};
  return filter;
}

bool WmsTaskFilterMatches(const TWmsTaskFilter& filter, const TWmsTask& task) {
  // Tested against >= 0 because 0 is a real choice, the main warehouse.
  if (filter.WarehouseId >= 0 && filter.WarehouseId != task.WarehouseId) return false;
  if (!filter.Kinds.IsEmpty() && !filter.Kinds.Contains(task.Kind)) return false;
  if (!filter.States.IsEmpty() && !filter.States.Contains(task.State)) return false;
  // The time of day is dropped on both sides, so a task dated 14:30 on the last day of the range
  // still matches.
  const double day = DateOf(task.Date);
  if (filter.DateFrom != 0 && day < DateOf(filter.DateFrom)) return false;
  if (filter.DateTo != 0 && day > DateOf(filter.DateTo)) return false;
  return true;
}

// --- Pick zones --------------------------------------------------------------

bool IsPickableZone(bool hasZone, TWmsZoneKind zoneKind) {
  // The missing zone is tested first, as zoneKind says nothing about a location without one.
  return !hasZone || zoneKind == TWmsZoneKind::wzkStorage || zoneKind == TWmsZoneKind::wzkPicking;
}

int WmsPickZoneRank(const TWmsPickCandidate& candidate) {
  // Has to come before the switch: ZoneKind defaults to storage, so a location without a zone
  // would otherwise rank 1.
  if (!candidate.HasZone) return 2;
  switch (candidate.ZoneKind) {
    case TWmsZoneKind::wzkPicking: return 0;
    case TWmsZoneKind::wzkStorage: return 1;
    // The allocator has already dropped such zones through IsPickableZone, so this rank matters
    // only to callers that do not filter.
    default: return 3;
  }
}

// --- Texts of a finish -------------------------------------------------------

std::string WmsReceiptDifferencesText(const std::vector<TWmsReceiptDifference>& differences) {
  std::vector<std::string> parts;
  for (const TWmsReceiptDifference& d : differences) {
    // Trimming removes the blank left at the end when the product has no unit name.
    parts.push_back(Trim(Format("%s %s: plan %s, przyjęto %s %s", d.ProductCode, d.ProductName,
                                FormatWmsQuantity(d.Planned), FormatWmsQuantity(d.Received),
                                d.UnitName)));
  }
  return JoinStrings(parts, "; ");
}

std::string WmsFinishSummary(const TWmsFinishResult& result) {
  std::string text;
  if (!result.DocumentNumbers.empty())
    text = "Dokumenty: " + JoinStrings(result.DocumentNumbers, ", ") + ".";
  // Each part is added with a leading blank; the trim removes it when no earlier part was written,
  // so the text never starts with a space.
  if (!result.PutAwayTaskNumber.empty())
    text = Trim(text + " Rozlokowanie: " + result.PutAwayTaskNumber + ".");
  if (!result.Differences.empty()) {
    text = Trim(text + " Różnice wobec dokumentu: " +
                WmsReceiptDifferencesText(result.Differences) + ".");
  }
  // Warnings are added as they stand, without a full stop, and an empty one leaves the text
  // unchanged.
  for (const std::string& warning : result.Warnings) text = Trim(text + " " + warning);
  return text;
}

}  // namespace trelvik
