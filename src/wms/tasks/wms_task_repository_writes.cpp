// Writing tasks: numbering, inserting a task with its lines and order links,
// inserting executions, and changing task and line states.

#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik {

namespace {

using TFrame = TStockRepositoryFrame;

// Every integer goes in as a plain 32-bit number, zero included. Ids that may be missing are bound
// with SetIdParam instead, because their columns allow NULL.
void BindInt(TUniQuery& query, std::string_view name, int value) {
  query.SetParamIfPresent(name, TDbValue(int32_t{value}));
}

// Trimmed and cut to `count` UTF-16 code units; NULL when empty.
void SetCutText(TUniQuery& query, std::string_view name, const std::string& text, int count) {
  // Trimming comes before the cut, so leading blanks do not use up the limit. With a count of 3, "
  // abcd" is stored as "abc". The count must not be negative, since the cast to size_t would turn
  // -1 into a huge limit.
  TFrame::SetTextParam(query, name, Utf16Left(Trim(text), static_cast<size_t>(count)));
}

}  // namespace

// Takes the highest stored number for the company, kind and year and adds one, so gaps stay open:
// after 1, 2 and 5 comes 6. With no rows MAX is NULL, and numbering starts at 1 because that has
// to read as 0. The number is not reserved, so it must be used in the same transaction; the
// constraint uq_wms_zadanie_numer refuses a duplicate.
int TWmsTaskRepository::NextTaskSequence(int companyId, TWmsTaskKind kind, int year) {
  return Frame().ScalarInt(
             "SELECT MAX(numer_kolejny) FROM wms_zadanie WHERE id_firma = :id_firma AND rodzaj "
             "= :rodzaj AND rok = :rok",
             {{"id_firma", companyId}, {"rodzaj", WmsTaskKindToDb(kind)}, {"rok", year}}) +
         1;
}

// Saves the rows through InsertTaskRows, then reads the task back, so the caller holds what was
// stored (cut texts, normalised values, timestamps) and not what it passed in.
void TWmsTaskRepository::InsertTask(TWmsTask& task, const std::string& user) {
  // The copy is needed because InsertTaskRows writes the year, number, task id and line ids
  // straight into the caller's object while it works.
  const TWmsTask given = task;
  try {
    InsertTaskRows(task, user);
  } catch (...) {
    task = given;  // no id or number of rows that were rolled back
    throw;
  }
  // The id is kept apart from the task because FindTask writes its answer into that same object.
  const int id = task.Id;
  if (!FindTask(id, task)) throw EWmsError("Nie znaleziono zapisanego zadania.");
}

// Writes the header, then the lines, then the order links, all in one transaction. The header has
// to come first: lines and links carry its id under a foreign key.
void TWmsTaskRepository::InsertTaskRows(TWmsTask& task, const std::string& user) {
  InTransaction([&] {
    // The year comes from the task's own date, not from today. A task dated 31 December and saved
    // in January takes the next number of the old year. It must be set before NextTaskSequence,
    // which counts within it.
    task.Year = YearOfDate(task.Date);
    task.Sequence = NextTaskSequence(task.CompanyId, task.Kind, task.Year);
    const TDateTime now = Now();
    // The parameters :utworzyl and :data_utworzenia each stand twice in VALUES, so a new row has
    // the same user and time as creator and last editor. The version starts at 1 and SetTaskState
    // raises it by one per call.
    auto q = Frame().NewQuery(Frame().InsertSql(
        "INSERT INTO wms_zadanie (id_firma, id_magazyn, rodzaj, rok, numer_kolejny, stan, "
        "priorytet, id_uzytkownik, przydzielony, zrodlo, id_zrodla, numer_zrodla, id_kontrahent, "
        "kontrahent_nazwa, kontrahent_identyfikator, numer_dostawy, data, termin, opis, "
        "id_magazyn_dokument, id_wms_zadanie_nadrzedne, utworzyl, data_utworzenia, zmienil, "
        "data_modyfikacji, wersja)",
        " VALUES (:id_firma, :id_magazyn, :rodzaj, :rok, :numer_kolejny, :stan, :priorytet, "
        ":id_uzytkownik, :przydzielony, :zrodlo, :id_zrodla, :numer_zrodla, :id_kontrahent, "
        ":kontrahent_nazwa, :kontrahent_identyfikator, :numer_dostawy, :data, :termin, :opis, "
        ":id_magazyn_dokument, :id_wms_zadanie_nadrzedne, :utworzyl, :data_utworzenia, "
        ":utworzyl, :data_utworzenia, 1)"));
    BindInt(*q, "id_firma", task.CompanyId);
    BindInt(*q, "id_magazyn", task.WarehouseId);
    BindInt(*q, "rodzaj", WmsTaskKindToDb(task.Kind));
    BindInt(*q, "rok", task.Year);
    BindInt(*q, "numer_kolejny", task.Sequence);
    BindInt(*q, "stan", WmsTaskStateToDb(task.State));
    // The table accepts only priorities 1 to 3, so the value is normalised before it is bound.
    BindInt(*q, "priorytet", NormalizeWmsTaskPriority(task.Priority));
    TFrame::SetIdParam(*q, "id_uzytkownik", task.AssignedUserId);
    TFrame::SetTextParam(*q, "przydzielony", task.AssignedUser);
    BindInt(*q, "zrodlo", WmsTaskSourceToDb(task.Source));
    TFrame::SetIdParam(*q, "id_zrodla", task.SourceId);
    SetCutText(*q, "numer_zrodla", task.SourceNumber, kWmsTaskSourceNumberMax);
    TFrame::SetIdParam(*q, "id_kontrahent", task.Party.Id);
    SetCutText(*q, "kontrahent_nazwa", task.Party.Name, kWmsTaskPartyNameMax);
    SetCutText(*q, "kontrahent_identyfikator", task.Party.TaxId, kWmsTaskPartyTaxIdMax);
    SetCutText(*q, "numer_dostawy", task.DeliveryNumber, kWmsTaskDeliveryNumberMax);
    TFrame::SetDateParam(*q, "data", task.Date);
    TFrame::SetDateParam(*q, "termin", task.DueDate);
    SetCutText(*q, "opis", task.Description, kWmsTaskDescriptionMax);
    TFrame::SetIdParam(*q, "id_magazyn_dokument", task.DocumentId);
    TFrame::SetIdParam(*q, "id_wms_zadanie_nadrzedne", task.ParentTaskId);
    TFrame::SetTextParam(*q, "utworzyl", user);
    TFrame::SetDateParam(*q, "data_utworzenia", now);
    // Runs the header insert and keeps the new key, which each line and link below needs.
    task.Id = Frame().NewId(*q);
    // Positions follow the order of the vector and start at 1: Lines[0] gets kolejnosc 1, Lines[1]
    // gets 2. Reading sorts by this column, so the caller's order is preserved.
    for (size_t i = 0; i < task.Lines.size(); ++i)
      task.Lines[i].Id = InsertTaskLine(task.Id, static_cast<int>(i) + 1, task.Lines[i]);
    // One statement is reused for all orders. The same order id twice in OrderIds breaks
    // uq_wms_zadanie_zamowienie and fails the whole insert, lines included.
    auto link = Frame().NewQuery(
        "INSERT INTO wms_zadanie_zamowienie (id_wms_zadanie, id_zamowienie) VALUES "
        "(:id_zadanie, :id_zamowienie)");
    for (int orderId : task.OrderIds) {
      BindInt(*link, "id_zadanie", task.Id);
      BindInt(*link, "id_zamowienie", orderId);
      link->Execute();
    }
  });
}

// Inserts one line under an existing header and returns its key. The line itself is const, so
// InsertTaskRows stores the key in it.
int TWmsTaskRepository::InsertTaskLine(int taskId, int position, const TWmsTaskLine& line) {
  auto q = Frame().NewQuery(Frame().InsertSql(
      "INSERT INTO wms_zadanie_pozycja (id_wms_zadanie, kolejnosc, id_towar, jednostka, "
      "przelicznik, ilosc_plan, cena, id_wms_lokalizacja_z, id_wms_lokalizacja_do, partia, "
      "data_waznosci, stan, id_zamowienie, id_pozycji_zrodla, uwagi)",
      " VALUES (:id_wms_zadanie, :kolejnosc, :id_towar, :jednostka, :przelicznik, :ilosc_plan, "
      ":cena, :id_wms_lokalizacja_z, :id_wms_lokalizacja_do, :partia, :data_waznosci, :stan, "
      ":id_zamowienie, :id_pozycji_zrodla, :uwagi)"));
  // Trimmed once, because the result decides both the unit and whether a factor is stored.
  const std::string unit = Trim(line.UnitName);
  BindInt(*q, "id_wms_zadanie", taskId);
  BindInt(*q, "kolejnosc", position);
  BindInt(*q, "id_towar", line.ProductId);
  TFrame::SetTextParam(*q, "jednostka", unit);
  // A factor is kept only beside a unit and only when above zero. A factor of 12 with a blank unit
  // becomes NULL, and so does a factor of 0 with a named unit.
  if (!unit.empty() && line.Factor > Currency())
    TFrame::SetCurrencyParam(*q, "przelicznik", line.Factor);
  else
    TFrame::SetParam(*q, "przelicznik", TDbValue());
  TFrame::SetCurrencyParam(*q, "ilosc_plan", line.Planned);
  TFrame::SetCurrencyParam(*q, "cena", line.Price);
  TFrame::SetIdParam(*q, "id_wms_lokalizacja_z", line.FromLocationId);
  TFrame::SetIdParam(*q, "id_wms_lokalizacja_do", line.ToLocationId);
  // Batch and expiry pass through the same normalising as in InsertTaskExecution, so planned and
  // executed values are stored in the same form.
  TFrame::SetTextParam(*q, "partia", NormalizeBatch(line.Batch));
  TFrame::SetDateParam(*q, "data_waznosci", NormalizeExpiry(line.Expiry));
  BindInt(*q, "stan", WmsTaskLineStateToDb(line.State));
  TFrame::SetIdParam(*q, "id_zamowienie", line.OrderId);
  TFrame::SetIdParam(*q, "id_pozycji_zrodla", line.SourceLineId);
  SetCutText(*q, "uwagi", line.Note, kWmsTaskNoteMax);
  return Frame().NewId(*q);
}

// Only adds the row: it opens no transaction and leaves the task and line states alone, which
// SetTaskState and SetTaskLineState change. The table refuses a quantity of zero or less.
int TWmsTaskRepository::InsertTaskExecution(const TWmsTaskExecution& execution) {
  auto q = Frame().NewQuery(Frame().InsertSql(
      "INSERT INTO wms_zadanie_wykonanie (id_wms_zadanie, id_wms_zadanie_pozycja, rodzaj, "
      "id_towar, ilosc, partia, data_waznosci, id_wms_lokalizacja, id_operacji, uzytkownik, "
      "data, id_wms_ruch, uwagi)",
      " VALUES (:id_wms_zadanie, :id_wms_zadanie_pozycja, :rodzaj, :id_towar, :ilosc, :partia, "
      ":data_waznosci, :id_wms_lokalizacja, :id_operacji, :uzytkownik, :data, :id_wms_ruch, "
      ":uwagi)"));
  BindInt(*q, "id_wms_zadanie", execution.TaskId);
  TFrame::SetIdParam(*q, "id_wms_zadanie_pozycja", execution.LineId);
  BindInt(*q, "rodzaj", WmsExecutionKindToDb(execution.Kind));
  BindInt(*q, "id_towar", execution.ProductId);
  TFrame::SetCurrencyParam(*q, "ilosc", execution.Quantity);
  TFrame::SetTextParam(*q, "partia", NormalizeBatch(execution.Batch));
  TFrame::SetDateParam(*q, "data_waznosci", NormalizeExpiry(execution.Expiry));
  TFrame::SetIdParam(*q, "id_wms_lokalizacja", execution.LocationId);
  // An empty operation id becomes NULL, which the unique index ignores. A repeated id makes the
  // insert fail, and ids that differ only beyond the cut length count as the same.
  SetCutText(*q, "id_operacji", execution.OperationId, kWmsOperationIdMax);
  TFrame::SetTextParam(*q, "uzytkownik", execution.UserName);
  TFrame::SetDateParam(*q, "data", Now());
  TFrame::SetIdParam(*q, "id_wms_ruch", execution.MoveId);
  SetCutText(*q, "uwagi", execution.Note, kWmsTaskNoteMax);
  return Frame().NewId(*q);
}

// Builds the UPDATE from a fixed part and optional timestamps. It does not check whether the
// change of state is allowed, nor the current version, so callers decide that first. An unknown id
// updates no row and raises nothing here.
void TWmsTaskRepository::SetTaskState(int taskId, const std::string& user, TWmsTaskState state,
                                      bool started) {
  std::string sql =
      "UPDATE wms_zadanie SET stan = :stan, zmienil = :zmienil, data_modyfikacji = "
      ":data_modyfikacji, wersja = wersja + 1";
  // COALESCE keeps the first start: a task started at 8:00, paused and started again at 9:30 still
  // shows 8:00. The timestamps share one parameter, so a single bind fills them all.
  if (started) sql += ", data_rozpoczecia = COALESCE(data_rozpoczecia, :data_modyfikacji)";
  // Only done and cancelled write an end time; any other state leaves the column as it was.
  if (state == TWmsTaskState::wtsDone || state == TWmsTaskState::wtsCancelled)
    sql += ", data_zakonczenia = :data_modyfikacji";
  sql += " WHERE id = :id";
  auto q = Frame().NewQuery(sql);
  BindInt(*q, "stan", WmsTaskStateToDb(state));
  TFrame::SetTextParam(*q, "zmienil", user);
  TFrame::SetDateParam(*q, "data_modyfikacji", Now());
  BindInt(*q, "id", taskId);
  q->Execute();
}

// Touches the line alone. The header's version and modification time do not move, so a caller that
// wants them raised must also call SetTaskState.
void TWmsTaskRepository::SetTaskLineState(int lineId, TWmsTaskLineState state) {
  Frame().ExecSql("UPDATE wms_zadanie_pozycja SET stan = :stan WHERE id = :id",
                  {{"stan", WmsTaskLineStateToDb(state)}, {"id", lineId}});
}

}  // namespace trelvik
