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

// Registers the modules the count tables refer to ("Firmy", the stock
// modules, "Wms") and then steps "WmsSpis" v1 (the tables), v2 (the
// inventories of sheets closed earlier completed, see
// TWmsCountRepository::CompleteClosedInventories) and v3 (the journal
// positions of counts) on TDbMigrator::Global(); a second call changes
// nothing.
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

}  // namespace trelvik
