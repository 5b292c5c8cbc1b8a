// Reading tasks: one task with its lines, executions and orders, the task
// list by filter, the open tasks of an operator, an execution by operation id.

#include <algorithm>

#include "platform/db/transaction.h"
#include "platform/text.h"
#include "stock/stock_document_model.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/tasks/wms_task_sql.h"

namespace trelvik {

namespace {

using namespace wms_task_sql;

// Binds through SetParamIfPresent because GetTasks binds the warehouse and all six state codes for
// each list, whichever of them the built statement mentions.
void BindInt(TUniQuery& query, std::string_view name, int value) {
  query.SetParamIfPresent(name, TDbValue(int32_t{value}));
}

// The list statement of GetTasks. The filter's states are also asked of
// the database, so it leaves out what WmsTaskFilterMatches would drop and
// keeps every row it would accept: the stored codes of the states asked for
// and, when new tasks are asked for, the codes outside the table (they read
// as new), each set of codes its own branch of a UNION ALL so that every
// branch seeks ix_wms_zadanie_stan. The branches keep the list order (date,
// then id, both descending; by position, as a compound statement orders).
std::string ListSql(const std::string& where, const TWmsTaskStates& states) {
  // An empty state set means no condition on the state. The statement is then a single select, so
  // it can sort by column name.
  if (states.IsEmpty()) return kTaskSelect + where + " ORDER BY z.data DESC, z.id DESC";
  std::vector<std::string> codes;
  // Each wanted code becomes a named parameter: if the codes 2 and 3 are asked for, the list reads
  // ":stan_2, :stan_3". GetTasks binds the same names, so the prefix and the range 1 to 6 must
  // stay equal in both places.
  for (int code = 1; code <= 6; ++code) {
    if (states.Contains(WmsTaskStateFromDb(code))) codes.push_back(":stan_" + std::to_string(code));
  }
  std::string sql = kTaskSelect + where + " AND z.stan IN (" + JoinStrings(codes, ", ") + ")";
  // The three branches cover 1 to 6, above 6 and below 1. They can't overlap, so UNION ALL returns
  // no task twice and needs no duplicate removal.
  if (states.Contains(TWmsTaskState::wtsNew)) {
    sql += std::string(" UNION ALL ") + kTaskSelect + where + " AND z.stan > 6";
    sql += std::string(" UNION ALL ") + kTaskSelect + where + " AND z.stan < 1";
  }
  // The numbers are positions in the column list of kTaskSelect. Adding or moving a column before
  // the eighteenth changes the sort without any error, so this line has to follow the select.
  return sql + " ORDER BY 18 DESC, 1 DESC";  // z.data, z.id
}

// A zero due date means none was set. Mapping it to the end of 2099 puts such tasks behind dated
// ones of the same priority, and two undated tasks compare as equal, which leaves the decision to
// the next sort key.
TDateTime DueOrLast(const TWmsTask& task) {
  static const TDateTime kNoDue = EncodeDate(2099, 12, 31);
  return task.DueDate.Value() == 0 ? kNoDue : task.DueDate;
}

}  // namespace

// Maps one row of kTaskSelect by column name. It fills the header only: the lines, executions and
// order ids stay empty until LoadDetails runs, while the line count and the two totals come from
// the row itself, so a list can show them without loading lines.
TWmsTask TWmsTaskRepository::ReadTaskRow(TUniQuery& query) {
  TStockRowReader r(query);
  TWmsTask t;
  t.Id = r.Int("id");
  t.CompanyId = r.Int("id_firma");
  t.WarehouseId = r.Int("id_magazyn");
  t.Kind = WmsTaskKindFromDb(r.Int("rodzaj"));
  t.Year = r.Int("rok");
  t.Sequence = r.Int("numer_kolejny");
  t.State = WmsTaskStateFromDb(r.Int("stan"));
  t.Priority = NormalizeWmsTaskPriority(r.Int("priorytet"));
  t.AssignedUserId = r.Int("id_uzytkownik");
  t.AssignedUser = r.Text("przydzielony");
  t.Source = WmsTaskSourceFromDb(r.Int("zrodlo"));
  t.SourceId = r.Int("id_zrodla");
  t.SourceNumber = r.Text("numer_zrodla");
  const int partyId = r.Int("id_kontrahent");
  const std::string partyName = r.Text("kontrahent_nazwa");
  t.Party = TStockParty::Make(partyId, partyName, r.Text("kontrahent_identyfikator"));
  t.DeliveryNumber = r.Text("numer_dostawy");
  t.Date = r.Date("data");
  t.DueDate = r.Date("termin");
  t.Description = r.Text("opis");
  t.DocumentId = r.Int("id_magazyn_dokument");
  t.ParentTaskId = r.Int("id_wms_zadanie_nadrzedne");
  t.StartedAt = r.Date("data_rozpoczecia");
  t.FinishedAt = r.Date("data_zakonczenia");
  t.CreatedBy = r.Text("utworzyl");
  t.CreatedAt = r.Date("data_utworzenia");
  t.ModifiedBy = r.Text("zmienil");
  t.ModifiedAt = r.Date("data_modyfikacji");
  t.Version = r.Int("wersja");
  // Warehouse 0 is the main warehouse and gets a fixed name here instead of the one from the row.
  t.WarehouseName = t.WarehouseId == 0 ? "Magazyn główny" : r.Text("magazyn_nazwa");
  // The document number is not read as text but composed from kind, year and sequence, so a
  // temporary document carries just those three. The null test keeps a task whose document columns
  // came back empty from getting a number made of zeros.
  const bool hasDocument = !r.Field("dokument_rodzaj").IsNull();
  if (t.DocumentId != 0 && hasDocument) {
    TStockDocument document;
    document.Kind = StockDocumentKindFromDb(r.Int("dokument_rodzaj"));
    document.Year = r.Int("dokument_rok");
    document.Sequence = r.Int("dokument_numer");
    t.DocumentNumber = StockDocumentNumber(document);
  }
  t.LineCount = r.Int("liczba_pozycji");
  t.PlannedTotal = r.Money("suma_planu");
  t.DoneTotal = r.Money("suma_wykonania");
  return t;
}

// Maps one row of kLineSelect. Besides the stored line it takes the product, the codes of both
// locations and the executed quantity from the row, so a line needs no further queries.
TWmsTaskLine TWmsTaskRepository::ReadLineRow(TUniQuery& query) {
  TStockRowReader r(query);
  TWmsTaskLine l;
  l.Id = r.Int("id");
  l.TaskId = r.Int("id_wms_zadanie");
  l.Position = r.Int("kolejnosc");
  l.ProductId = r.Int("id_towar");
  l.UnitName = r.Text("jednostka");
  l.Factor = r.Money("przelicznik");
  l.Planned = r.Money("ilosc_plan");
  l.Price = r.Money("cena");
  l.FromLocationId = r.Int("id_wms_lokalizacja_z");
  l.ToLocationId = r.Int("id_wms_lokalizacja_do");
  l.Batch = r.Text("partia");
  l.Expiry = r.Date("data_waznosci");
  l.State = WmsTaskLineStateFromDb(r.Int("stan"));
  l.OrderId = r.Int("id_zamowienie");
  l.SourceLineId = r.Int("id_pozycji_zrodla");
  l.Note = r.Text("uwagi");
  l.ProductCode = r.Text("kod");
  l.ProductName = r.Text("nazwa");
  l.BaseUnit = r.Text("jednostka_towaru");
  l.TrackBatches = r.NonZero("partie");
  l.FromCode = r.Text("z_kod");
  l.PickOrder = r.Int("z_kolejnosc");
  l.ToCode = r.Text("do_kod");
  l.Done = r.Money("wykonano");
  return l;
}

// Serves both LoadDetails and FindExecutionByOperation. Both build on kExecutionSelect, so a
// column read here has to be in that select.
TWmsTaskExecution TWmsTaskRepository::ReadExecutionRow(TUniQuery& query) {
  TStockRowReader r(query);
  TWmsTaskExecution e;
  e.Id = r.Int("id");
  e.TaskId = r.Int("id_wms_zadanie");
  e.LineId = r.Int("id_wms_zadanie_pozycja");
  e.Kind = WmsExecutionKindFromDb(r.Int("rodzaj"));
  e.ProductId = r.Int("id_towar");
  e.Quantity = r.Money("ilosc");
  e.Batch = r.Text("partia");
  e.Expiry = r.Date("data_waznosci");
  e.LocationId = r.Int("id_wms_lokalizacja");
  e.OperationId = r.Text("id_operacji");
  e.UserName = r.Text("uzytkownik");
  e.Date = r.Date("data");
  e.MoveId = r.Int("id_wms_ruch");
  e.Note = r.Text("uwagi");
  e.ProductCode = r.Text("kod");
  e.ProductName = r.Text("nazwa");
  e.LocationCode = r.Text("lokalizacja_kod");
  return e;
}

// Runs a header statement and keeps the row order of the database. The callback binds after the
// query is created and before it opens, so each caller supplies its own parameters.
std::vector<TWmsTask> TWmsTaskRepository::TaskQuery(const std::string& sql,
                                                    const std::function<void(TUniQuery&)>& bind) {
  auto query = Frame().NewQuery(sql);
  bind(*query);
  std::vector<TWmsTask> tasks;
  for (query->Open(); !query->Eof(); query->Next()) tasks.push_back(ReadTaskRow(*query));
  return tasks;
}

// Replaces the three lists of a task whose header is already read. They are cleared first, so
// loading the same task twice does not double them. The three queries are separate, and FindTask
// calls this inside its read transaction to keep them consistent.
void TWmsTaskRepository::LoadDetails(TWmsTask& task) {
  task.Lines.clear();
  task.Executions.clear();
  task.OrderIds.clear();
  auto lines = Frame().NewQuery(kLineSelect);
  BindInt(*lines, "id", task.Id);
  for (lines->Open(); !lines->Eof(); lines->Next()) task.Lines.push_back(ReadLineRow(*lines));
  auto executions =
      Frame().NewQuery(std::string(kExecutionSelect) + " WHERE w.id_wms_zadanie = :id" +
                       kExecutionOrder);
  BindInt(*executions, "id", task.Id);
  for (executions->Open(); !executions->Eof(); executions->Next())
    task.Executions.push_back(ReadExecutionRow(*executions));
  auto orders = Frame().NewQuery(kOrderIdSelect);
  BindInt(*orders, "id", task.Id);
  for (orders->Open(); !orders->Eof(); orders->Next())
    task.OrderIds.push_back(orders->Field(0).AsInteger());
}

bool TWmsTaskRepository::FindTask(int id, TWmsTask& task) {
  // The result is reset before the query, so after a miss the caller holds a blank task and not
  // the previous one. The id is taken by value, so passing the id of the same task object works.
  task = TWmsTask{};
  // One read transaction: the lines and executions belong to the header read.
  TReadTransaction read(Connection());
  std::vector<TWmsTask> rows =
      TaskQuery(kTaskSelect + std::string(" WHERE z.id = :id"), [id](TUniQuery& q) { BindInt(q, "id", id); });
  if (rows.empty()) return false;
  task = std::move(rows.front());
  LoadDetails(task);
  return true;
}

std::vector<TWmsTask> TWmsTaskRepository::GetTasks(int companyId, const TWmsTaskFilter& filter) {
  std::string condition = " WHERE z.id_firma = :id_firma";
  // Only a negative warehouse id means all warehouses. Zero is the main warehouse and must be
  // filtered like the others.
  if (filter.WarehouseId >= 0) condition += " AND z.id_magazyn = :id_magazyn";
  if (filter.DateFrom.Value() != 0) condition += " AND z.data >= :data_od";
  if (filter.DateTo.Value() != 0) condition += " AND z.data < :data_do";
  std::vector<TWmsTask> rows = TaskQuery(ListSql(condition, filter.States), [&](TUniQuery& q) {
    BindInt(q, "id_firma", companyId);
    BindInt(q, "id_magazyn", filter.WarehouseId);
    TStockRepositoryFrame::SetDateParam(q, "data_od", DateOf(filter.DateFrom));
    // The last day counts in full. For a DateTo of 10 March 14:00 the bound is 11 March 00:00, and
    // with the strict comparison a task dated 10 March 23:59 is still listed.
    TStockRepositoryFrame::SetDateParam(q, "data_do", DateOf(filter.DateTo) + 1);
    for (int code = 1; code <= 6; ++code) BindInt(q, "stan_" + std::to_string(code), code);
  });
  std::vector<TWmsTask> tasks;
  for (TWmsTask& task : rows) {
    // The database only narrows the rows, the filter function decides. Conditions of the filter
    // that are not in the SQL take effect here, and the order of the rows is kept.
    if (WmsTaskFilterMatches(filter, task)) tasks.push_back(std::move(task));
  }
  return tasks;
}

std::vector<TWmsTask> TWmsTaskRepository::OpenTasksFor(int companyId, int warehouseId,
                                                       int userId) {
  TWmsTaskFilter filter = WmsTaskFilterOpen();
  filter.WarehouseId = warehouseId;
  std::vector<TWmsTask> tasks;
  for (TWmsTask& task : GetTasks(companyId, filter)) {
    // A task without an assigned user is offered to each operator, a task assigned to someone else
    // is left out.
    if (task.AssignedUserId == 0 || task.AssignedUserId == userId)
      tasks.push_back(std::move(task));
  }
  // Lower priority numbers come first, then the earlier due date, then the earlier task date. The
  // id comes last because std::sort does not keep the order of equal elements, so without it equal
  // tasks could change places between two calls.
  std::sort(tasks.begin(), tasks.end(), [](const TWmsTask& a, const TWmsTask& b) {
    if (a.Priority != b.Priority) return a.Priority < b.Priority;
    if (DueOrLast(a) != DueOrLast(b)) return DueOrLast(a) < DueOrLast(b);
    if (a.Date != b.Date) return a.Date < b.Date;
    return a.Id < b.Id;
  });
  return tasks;
}

bool TWmsTaskRepository::FindExecutionByOperation(const std::string& operationId,
                                                  TWmsTaskExecution& execution) {
  execution = TWmsTaskExecution{};
  // The id is trimmed and cut to the maximum length before the search, so an overlong id is looked
  // up by its shortened form.
  const std::string id = Utf16Left(Trim(operationId), kWmsOperationIdMax);
  // A blank id identifies no operation. Steps sent without one are therefore not taken for repeats
  // of each other.
  if (id.empty()) return false;
  auto query = Frame().NewQuery(std::string(kExecutionSelect) +
                                " WHERE w.id_operacji = :id_operacji" + kExecutionOrder);
  query->SetParamIfPresent("id_operacji", TDbValue(id));
  query->Open();
  if (query->Eof()) return false;
  execution = ReadExecutionRow(*query);
  return true;
}

}  // namespace trelvik
