// The answers of the task API. Keys are written in a fixed order;
// quantities through QtyJson, dates as "yyyy-mm-dd" (empty for none).

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "server/json_fields.h"
#include "server/api/wms_task_terminal_api.h"

namespace trelvik {

TJson TaskJson(const TWmsTask& task, bool details, int userId) {
  TJson json = TJson::object();
  json["id"] = task.Id;
  json["numer"] = WmsTaskNumber(task);
  json["rodzaj"] = WmsTaskKindCode(task.Kind);
  json["rodzajOpis"] = WmsTaskKindName(task.Kind);
  json["stan"] = WmsTaskStateName(task.State);
  json["priorytet"] = task.Priority;
  json["priorytetOpis"] = WmsTaskPriorityName(task.Priority);
  // The test for 0 keeps an unassigned task from counting as the caller's when `userId` is 0 as
  // well.
  json["moje"] = task.AssignedUserId != 0 && task.AssignedUserId == userId;
  json["przydzielone"] = task.AssignedUser;
  json["zrodlo"] = task.SourceNumber;
  json["kontrahent"] = task.Party.Name;
  json["opis"] = task.Description;
  json["termin"] = DateText(task.DueDate);
  // Both values say something about the task's planned content, so they are left out together. A
  // task read without its lines falls back to LineCount: no lines loaded and a LineCount of 12
  // gives 12.
  if (details) {
    json["liczbaPozycji"] =
        task.Lines.empty() ? task.LineCount : static_cast<int>(task.Lines.size());
    json["postep"] = WmsTaskProgress(task);
  }
  return json;
}

TJson TaskLineJson(const TWmsTaskLine& line, bool plan) {
  TJson json = TJson::object();
  json["id"] = line.Id;
  json["lp"] = line.Position;
  json["idTowaru"] = line.ProductId;
  json["kod"] = line.ProductCode;
  json["nazwa"] = line.ProductName;
  json["jednostka"] = line.BaseUnit;
  json["partie"] = line.TrackBatches;
  json["partia"] = line.Batch;
  json["waznosc"] = DateText(line.Expiry);
  json["z"] = line.FromCode;
  json["do"] = line.ToCode;
  json["wykonano"] = QtyJson(line.Done);
  json["stan"] = WmsTaskLineStateName(line.State);
  json["uwagi"] = line.Note;
  // Without the plan both keys are absent, since "wykonano" plus "pozostalo" would give the
  // planned quantity away.
  if (plan) {
    json["plan"] = QtyJson(line.Planned);
    json["pozostalo"] = QtyJson(WmsTaskLineRemaining(line));
  }
  return json;
}

// Gives one entry per product even when several lines carry it: for products A, B, A the second A
// is skipped. Code, name and unit come from the product's first line.
TJson PackingJson(const TWmsTask& task) {
  TJson products = TJson::array();
  std::vector<int> seen;
  for (const TWmsTaskLine& line : task.Lines) {
    if (std::find(seen.begin(), seen.end(), line.ProductId) != seen.end()) continue;
    seen.push_back(line.ProductId);
    // Both totals are taken from the task's executions by product id, not from the Done of this
    // line.
    const Currency picked =
        WmsExecutedQuantity(task.Executions, TWmsExecutionKind::wekDone, 0, line.ProductId);
    const Currency packed =
        WmsExecutedQuantity(task.Executions, TWmsExecutionKind::wekPacked, 0, line.ProductId);
    // A product picked but not yet packed stays listed, for example with 5 and 0; only one with
    // neither is dropped.
    if (picked == Currency() && packed == Currency()) continue;
    TJson json = TJson::object();
    json["idTowaru"] = line.ProductId;
    json["kod"] = line.ProductCode;
    json["nazwa"] = line.ProductName;
    json["jednostka"] = line.BaseUnit;
    json["zebrano"] = QtyJson(picked);
    json["spakowano"] = QtyJson(packed);
    products.push_back(std::move(json));
  }
  return products;
}

TJson TaskViewJson(const TWmsTerminalTask& view, int userId) {
  const TWmsTask& task = view.Task;
  const bool receipt = task.Kind == TWmsTaskKind::wtkReceipt;
  TJson json = TaskJson(task, view.ShowPlanned, userId);
  json["iloscPlanowana"] = view.ShowPlanned;
  json["skanLokalizacji"] = view.RequireLocationScan;
  json["kontrolaPakowania"] = view.PackingCheck;
  TJson lines = TJson::array();
  for (const TWmsTaskLine& line : task.Lines) {
    // Without planned quantities only what was received is listed: an
    // untouched line would show what the document expects.
    if (view.ShowPlanned || line.Done > Currency())
      lines.push_back(TaskLineJson(line, view.ShowPlanned));
  }
  json["pozycje"] = std::move(lines);
  // The index is checked against both ends before it is used. A receipt never names a next line.
  const bool hasNext = !receipt && view.NextLineIndex >= 0 &&
                       view.NextLineIndex < static_cast<int>(task.Lines.size());
  // Sends the line's id, not its index; 0 means there is no next line.
  json["nastepna"] = hasNext ? task.Lines[view.NextLineIndex].Id : 0;
  // Only -1 means that everything is done. An index past the last line gives neither a next line
  // nor "wykonane", and a receipt always answers false.
  json["wykonane"] = !receipt && view.NextLineIndex == -1;
  if (view.PackingCheck) json["pakowanie"] = PackingJson(task);
  return json;
}

std::string FinishMessage(const TWmsTerminalTask& view, const TWmsFinishResult& result) {
  // Works on a copy, so clearing the differences changes only this text; the caller still reads
  // the full result.
  TWmsFinishResult shown = result;
  const bool hadDifferences = !result.Differences.empty();
  if (!view.ShowPlanned) shown.Differences.clear();
  // Trim removes the space left after the full stop when the summary is empty.
  std::string text = Trim(Format("Zakończono zadanie %s. %s", WmsTaskNumber(view.Task),
                                 WmsFinishSummary(shown)));
  if (!view.ShowPlanned && hadDifferences)
    text += " Przyjęte ilości różnią się od dokumentu - sprawdzi je biuro.";
  return text;
}

}  // namespace trelvik
