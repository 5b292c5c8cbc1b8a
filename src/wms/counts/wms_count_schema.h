// Schema module "WmsSpis": the location count sheets (wms_spis), their
// locations (wms_spis_lokalizacja), count lines (wms_spis_pozycja) and the
// terminal scans recorded under their operation ids (wms_spis_operacja).
//
// The tables refer to firma, towar and inwentaryzacja, so modules "Firmy"
// and "Towary" (and "Wms", whose locations the sheets list) are migrated
// first. Warehouse 0 (the main one) is stored as 0, never NULL.
//
// Registration is explicit and idempotent; the program (and each test
// binary) calls it where it registers its schema modules.
#pragma once

#include "platform/db/connection.h"

namespace trelvik {

inline constexpr const char* kWmsCountSchemaModule = "WmsSpis";
inline constexpr const char* kWmsCountStepV1Description =
    "Magazyn WMS: spis lokalizacji - arkusze, lokalizacje i pozycje spisu, operacje terminala";
inline constexpr const char* kWmsCountStepV2Description =
    "Magazyn WMS: spis lokalizacji - pełny arkusz i godziny spisu inwentaryzacji zamkniętych "
    "spisów (sekcja INW JPK_MAG (2))";
inline constexpr const char* kWmsCountStepV3Description =
    "Magazyn WMS: spis lokalizacji - ostatni ruch dziennika w chwili spisu pozycji i oznaczenia "
    "lokalizacji jako spisanej";

inline constexpr const char* kWmsCountStepV4Description =
    "Magazyn WMS: spis lokalizacji - korekty zamknięcia powiązane ze spisem i chwilą spisu, "
    "stan lokalizacji ustalony przez zamknięcie";

// Registers the modules the count tables refer to ("Firmy", the stock
// modules, "Wms") and then steps "WmsSpis" v1 (the tables), v2 (the
// inventories of sheets closed earlier completed, see
// TWmsCountRepository::CompleteClosedInventories), v3 (the journal
// positions of counts) and v4 (what closes settled, and their corrections
// linked) on TDbMigrator::Global(); a second call changes nothing.
void RegisterWmsCountSchema();

// Step 1: the four tables and the index of the lines, five statements in
// the connection's dialect. Database errors propagate.
void CreateCountTablesV1(TUniConnection& connection);

// Step 3: column ostatni_ruch (integer, NULL allowed) of wms_spis_pozycja
// and of wms_spis_lokalizacja: the id of the move journal's last move when
// the line's count was set, or when the location was marked counted (0 for
// an empty journal). NULL in every row the step finds: those counts were
// taken before positions were kept and are settled against the located
// stock of the close, as they always were.
void AddCountJournalPositionsV3(TUniConnection& connection);

// Step 4: what a close knew of each location it settled, and which moves
// are its corrections, so that later closes compare journal positions
// instead of reading the kind of a move or the text of its note.
//   wms_spis_korekta      one row per correction move a close recorded
//                         (id_wms_ruch, unique): the sheet (id_wms_spis) and
//                         the journal position of the count it corrected
//                         (ostatni_ruch)
//   wms_spis_rozliczenie  per counted location of a closed sheet, the
//                         position its close settled the location at (a row
//                         without a product: every item without a row of
//                         its own, the location's mark), and per counted
//                         item (id_towar, partia, data_waznosci) the
//                         position of its count; indexed by location
// Then the moves recorded before the step that the closes of that time
// recorded as corrections (IsCountCorrectionMove: a count gain or loss, or
// a put-away without source or task whose note is a close's) get a link
// without a position, to the sheet their note names when the company has
// one. Such a correction is read as this build read it before: a fix of
// the record by a count older than any count after it, never netted as
// goods. The sheets closed before the step left no settlement: their
// counts do not supersede later ones. Database errors propagate.
void AddCountCorrectionLinksV4(TUniConnection& connection);

}  // namespace trelvik
