// The terminal's count API: the open count sheets of the session's
// warehouse, a sheet's locations, one location with its lines, and four
// changing operations (a scan, a counted quantity set, a line cleared, a
// location marked counted in full). Every route is a company route; the
// four operations are modifying routes, so the dispatcher requires their
// operation id, runs them in the request's transaction and stores their
// answers.
//
//   GET  /api/v1/spis/arkusze      open sheets               [CountSheetJson]
//   GET  /api/v1/spis/lokalizacje  ?arkusz                   {"arkusz","lokalizacje"}
//   GET  /api/v1/spis/lokalizacja  ?arkusz&kod               CountLocationJson
//   POST /api/v1/spis/skan         arkusz, lokalizacja, kod, ilosc, partia,
//                                  waznosc, zastap           CountScanJson
//   POST /api/v1/spis/ilosc        arkusz, lokalizacja, towar, ilosc,
//                                  partia, waznosc           CountScanJson
//   POST /api/v1/spis/wyczysc      arkusz, pozycja           CountLocationJson
//   POST /api/v1/spis/spisana      arkusz, lokalizacja,
//                                  spisana                   CountLocationJson
//
// A sheet that is missing, or of another company or warehouse than the
// session's, answers 404 "spis"; a closed one 409 "spis"; a location code
// the warehouse does not know 404 "lokalizacja", one that is not on the
// sheet 409 "lokalizacja". A changing operation answers the sheet and the
// location read again after the change. While a blind sheet is open its
// answers carry no located quantity ("stanWms") and no line nobody counted.
//
// Each handler creates its own TWmsCountRepository on the services' WMS
// repository and frees it when it ends.
#pragma once

#include "server/json_text.h"
#include "wms/counts/wms_count_model.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/wms_model.h"

namespace trelvik {

// Registers the database module "WmsSpis" (RegisterModule) and then the
// seven routes in the order above. Idempotent: a second call replaces the
// routes with equal ones.
void RegisterCountRoutes();

// --- Answers (wms_count_terminal_api_json.cpp) --------------------------------

// A sheet: "id", "numer", "data", "opis", "zakres", "slepy", "lokalizacje",
// "spisane". With `details` (a sheet read with its locations) the two counts
// come from Locations, else from LocationCount and CountedLocationCount.
TJson CountSheetJson(const TWmsCountSheet& sheet, bool details);
// A line: "id", "idTowaru", "kod", "nazwa", "jednostka", "partie", "partia",
// "waznosc", "spisana", "spisano" (null while uncounted) and, with
// `showWms`, "stanWms".
TJson CountLineJson(const TWmsCountLine& line, bool showWms);
// The sheet read again by id with the location: "arkusz", "id", "kod",
// "strefa", "spisana", "pozycje" (every line of the location, or only the
// counted ones while the sheet hides located quantities). Raises
// EWmsApiError 404 "spis" "Nie ma takiego arkusza spisu." when the sheet is
// gone.
TJson CountLocationJson(TWmsCountRepository& counts, int sheetId, const TWmsLocation& location);
// CountLocationJson of the result's location with "skan" appended. Raises
// EWmsApiError 404 "lokalizacja" "Nie znaleziono lokalizacji." when that
// location is gone.
TJson CountScanJson(TWmsCountRepository& counts, int sheetId, const TWmsCountScanResult& result);

}  // namespace trelvik
