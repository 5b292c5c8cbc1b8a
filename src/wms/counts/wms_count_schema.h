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

// Registers the modules the count tables refer to ("Firmy", the stock
// modules, "Wms") and then steps "WmsSpis" v1 (the tables) and v2 (the
// inventories of sheets closed earlier completed, see
// TWmsCountRepository::CompleteClosedInventories) on TDbMigrator::Global();
// a second call changes nothing.
void RegisterWmsCountSchema();

// Step 1: the four tables and the index of the lines, five statements in
// the connection's dialect. Database errors propagate.
void CreateCountTablesV1(TUniConnection& connection);

}  // namespace trelvik
