// Reading tasks: one task with its lines, executions and orders, the task
// list by filter, the open tasks of an operator, an execution by operation id.

#include <algorithm>

#include "platform/text.h"
#include "server/wms_terminal.h"
#include "stock/stock_document_model.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

constexpr const char* kTaskSelect =
    "SELECT z.id, z.id_firma, z.id_magazyn, z.rodzaj, z.rok, z.numer_kolejny, z.stan, "
    "z.priorytet, z.id_uzytkownik, z.przydzielony, z.zrodlo, z.id_zrodla, z.numer_zrodla, "
    "z.id_kontrahent, z.kontrahent_nazwa, z.kontrahent_identyfikator, z.numer_dostawy, z.data, "
    "z.termin, z.opis, z.id_magazyn_dokument, z.id_wms_zadanie_nadrzedne, z.data_rozpoczecia, "
    "z.data_zakonczenia, z.utworzyl, z.data_utworzenia, z.zmienil, z.data_modyfikacji, "
    "z.wersja, m.nazwa AS magazyn_nazwa, d.rodzaj AS dokument_rodzaj, d.rok AS dokument_rok, "
    "d.numer_kolejny AS dokument_numer, (SELECT COUNT(*) FROM wms_zadanie_pozycja p WHERE "
    "p.id_wms_zadanie = z.id) AS liczba_pozycji, (SELECT (COALESCE(SUM(p.ilosc_plan), 0) + "
    "0.0) FROM wms_zadanie_pozycja p WHERE p.id_wms_zadanie = z.id) AS suma_planu, (SELECT "
    "(COALESCE(SUM(w.ilosc), 0) + 0.0) FROM wms_zadanie_wykonanie w WHERE w.id_wms_zadanie = "
    "z.id AND w.rodzaj = 1) AS suma_wykonania FROM wms_zadanie z LEFT JOIN magazyn m ON m.id = "
    "z.id_magazyn LEFT JOIN magazyn_dokument d ON d.id = z.id_magazyn_dokument";

constexpr const char* kLineSelect =
    "SELECT p.id, p.id_wms_zadanie, p.kolejnosc, p.id_towar, p.jednostka, p.przelicznik, "
    "p.ilosc_plan, p.cena, p.id_wms_lokalizacja_z, p.id_wms_lokalizacja_do, p.partia, "
    "p.data_waznosci, p.stan, p.id_zamowienie, p.id_pozycji_zrodla, p.uwagi, t.kod, t.nazwa, "
    "t.jednostka AS jednostka_towaru, t.partie, lz.kod AS z_kod, lz.kolejnosc AS z_kolejnosc, "
    "ld.kod AS do_kod, (SELECT (COALESCE(SUM(w.ilosc), 0) + 0.0) FROM wms_zadanie_wykonanie w "
    "WHERE w.id_wms_zadanie_pozycja = p.id AND w.rodzaj = 1) AS wykonano FROM "
    "wms_zadanie_pozycja p INNER JOIN towar t ON t.id = p.id_towar LEFT JOIN wms_lokalizacja lz "
    "ON lz.id = p.id_wms_lokalizacja_z LEFT JOIN wms_lokalizacja ld ON ld.id = "
    "p.id_wms_lokalizacja_do WHERE p.id_wms_zadanie = :id ORDER BY p.kolejnosc, p.id";

constexpr const char* kExecutionSelect =
    "SELECT w.id, w.id_wms_zadanie, w.id_wms_zadanie_pozycja, w.rodzaj, w.id_towar, w.ilosc, "
    "w.partia, w.data_waznosci, w.id_wms_lokalizacja, w.id_operacji, w.uzytkownik, w.data, "
    "w.id_wms_ruch, w.uwagi, t.kod, t.nazwa, l.kod AS lokalizacja_kod FROM "
    "wms_zadanie_wykonanie w INNER JOIN towar t ON t.id = w.id_towar LEFT JOIN wms_lokalizacja "
    "l ON l.id = w.id_wms_lokalizacja";
constexpr const char* kExecutionOrder = " ORDER BY w.data, w.id";

constexpr const char* kOrderIdSelect =
    "SELECT id_zamowienie FROM wms_zadanie_zamowienie WHERE id_wms_zadanie = :id ORDER BY id";

void BindInt(TUniQuery& query, std::string_view name, int value) {
  query.SetParamIfPresent(name, TDbValue(int32_t{value}));
}

// The states condition of a list: the stored codes of the states asked for
// and, when new tasks are asked for, the codes outside the table (they read
// as new). So the database leaves out what the filter would drop and keeps
// every row it would accept; the parameters are named after the codes.
std::string StatesCondition(const TWmsTaskStates& states) {
  std::vector<std::string> codes;
  for (int code = 1; code <= 6; ++code) {
    if (states.Contains(WmsTaskStateFromDb(code))) codes.push_back(":stan_" + std::to_string(code));
  }
  std::string condition = " AND (z.stan IN (" + JoinStrings(codes, ", ") + ")";
  if (states.Contains(TWmsTaskState::wtsNew)) condition += " OR z.stan < 1 OR z.stan > 6";
  return condition + ")";
}

TDateTime DueOrLast(const TWmsTask& task) {
  static const TDateTime kNoDue = EncodeDate(2099, 12, 31);
  return task.DueDate.Value() == 0 ? kNoDue : task.DueDate;
}

}  // namespace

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
  t.WarehouseName = t.WarehouseId == 0 ? "Magazyn główny" : r.Text("magazyn_nazwa");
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

std::vector<TWmsTask> TWmsTaskRepository::TaskQuery(const std::string& condition,
                                                    const std::function<void(TUniQuery&)>& bind) {
  auto query = Frame().NewQuery(kTaskSelect + condition);
  bind(*query);
  std::vector<TWmsTask> tasks;
  for (query->Open(); !query->Eof(); query->Next()) tasks.push_back(ReadTaskRow(*query));
  return tasks;
}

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
  task = TWmsTask{};
  bool found = false;
  InTransaction([&] {
    std::vector<TWmsTask> rows =
        TaskQuery(" WHERE z.id = :id", [id](TUniQuery& q) { BindInt(q, "id", id); });
    if (rows.empty()) return;
    task = std::move(rows.front());
    LoadDetails(task);
    found = true;
  });
  return found;
}

std::vector<TWmsTask> TWmsTaskRepository::GetTasks(int companyId, const TWmsTaskFilter& filter) {
  std::string condition = " WHERE z.id_firma = :id_firma";
  if (filter.WarehouseId >= 0) condition += " AND z.id_magazyn = :id_magazyn";
  if (filter.DateFrom.Value() != 0) condition += " AND z.data >= :data_od";
  if (filter.DateTo.Value() != 0) condition += " AND z.data < :data_do";
  if (!filter.States.IsEmpty()) condition += StatesCondition(filter.States);
  condition += " ORDER BY z.data DESC, z.id DESC";
  std::vector<TWmsTask> rows = TaskQuery(condition, [&](TUniQuery& q) {
    BindInt(q, "id_firma", companyId);
    BindInt(q, "id_magazyn", filter.WarehouseId);
    TStockRepositoryFrame::SetDateParam(q, "data_od", DateOf(filter.DateFrom));
    TStockRepositoryFrame::SetDateParam(q, "data_do", DateOf(filter.DateTo) + 1);
    for (int code = 1; code <= 6; ++code) BindInt(q, "stan_" + std::to_string(code), code);
  });
  std::vector<TWmsTask> tasks;
  for (TWmsTask& task : rows) {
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
    if (task.AssignedUserId == 0 || task.AssignedUserId == userId)
      tasks.push_back(std::move(task));
  }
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
  const std::string id = TerminalTextLeft(Trim(operationId), kWmsOperationIdMax);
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
