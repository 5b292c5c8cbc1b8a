// The terminal's task API: the open tasks of the session's warehouse, the
// view of one task and the six operations an operator performs on it. Every
// route is a company route; the six operations are modifying routes, so the
// dispatcher requires their operation id, runs them in the request's
// transaction and stores their answers.
//
//   GET  /api/v1/zadania            {"moje","doWziecia"}        [TaskJson]
//   GET  /api/v1/zadanie            ?id                         TaskViewJson
//   POST /api/v1/zadanie/start      zadanie                     TaskViewJson
//   POST /api/v1/zadanie/krok       zadanie, pozycja, lokalizacja, kod,
//                                   ilosc, partia, waznosc      step answer
//   POST /api/v1/zadanie/brak       zadanie, pozycja            step answer
//   POST /api/v1/zadanie/pakowanie  zadanie, kod, ilosc         step answer
//   POST /api/v1/zadanie/wstrzymaj  zadanie                     {"komunikat","zadanie"}
//   POST /api/v1/zadanie/zakoncz    zadanie                     {"komunikat",
//                                   "dokumenty","rozlokowanie","ostrzezenia"}
//
// A task that is missing, or of another company or warehouse than the
// session's, answers 404 "zadanie"; one assigned to another user 409
// "zadanie"; the operations after the start need the task assigned to the
// caller (409 "zadanie" "Najpierw rozpocznij zadanie %s."). A refused step,
// shortage or packing check answers 400 "zadanie", a refused start, pause or
// finish 409 "zadanie": every refusal is an error answer, so the dispatcher
// rolls back whatever the repository wrote before it refused. A changing
// operation answers the task read again after the change. A receipt in a
// warehouse with blind receipt never shows planned quantities.
//
// Each handler makes its own TWmsTaskRepository and TWmsTaskService on the
// services' WMS repository and frees both when it ends.
#pragma once

#include <string>

#include "server/json_text.h"
#include "wms/tasks/wms_task.h"
#include "wms/tasks/wms_task_service.h"

namespace trelvik {

// Registers the database module "WmsZadania" (RegisterModule) and then the
// eight routes in the order above. Idempotent.
void RegisterTaskRoutes();

// --- Answers (wms_task_terminal_api_json.cpp) ---------------------------------

// A task: "id", "numer", "rodzaj", "rodzajOpis", "stan", "priorytet",
// "priorytetOpis", "moje" (assigned by id to `userId`), "przydzielone",
// "zrodlo", "kontrahent", "opis", "termin" and, with `details`,
// "liczbaPozycji" and "postep".
TJson TaskJson(const TWmsTask& task, bool details, int userId);
// A line: "id", "lp", "idTowaru", "kod", "nazwa", "jednostka" (the base
// unit), "partie", "partia", "waznosc", "z", "do", "wykonano", "stan",
// "uwagi" and, with `plan`, "plan" and "pozostalo".
TJson TaskLineJson(const TWmsTaskLine& line, bool plan);
// Per product (order of its first line) with something picked or packed:
// "idTowaru", "kod", "nazwa", "jednostka", "zebrano", "spakowano".
TJson PackingJson(const TWmsTask& task);
// TaskJson (details exactly when ShowPlanned), "iloscPlanowana",
// "skanLokalizacji", "kontrolaPakowania", "pozycje" (without ShowPlanned
// only lines with something done), "nastepna", "wykonane" and, with the
// packing check, "pakowanie".
TJson TaskViewJson(const TWmsTerminalTask& view, int userId);
// "Zakończono zadanie %s. <summary>"; without ShowPlanned the differences
// are left out and, when there were any, replaced by "Przyjęte ilości różnią
// się od dokumentu - sprawdzi je biuro.".
std::string FinishMessage(const TWmsTerminalTask& view, const TWmsFinishResult& result);

}  // namespace trelvik
