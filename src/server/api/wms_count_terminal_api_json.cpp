// The answers of the count API: a sheet, a count line, a location of a sheet
// with its lines, and a scan's outcome. Keys are written in a fixed order;
// quantities through QtyJson, dates as "yyyy-mm-dd" (empty for none).

#include "server/json_fields.h"
#include "server/wms_api.h"
#include "server/api/wms_count_terminal_api.h"

namespace trelvik {

TJson CountSheetJson(const TWmsCountSheet& sheet, bool details) {
  TJson json = TJson::object();
  json["id"] = sheet.Id;
  json["numer"] = SheetNumber(sheet);
  json["data"] = DateText(sheet.Date);
  json["opis"] = sheet.Description;
  json["zakres"] = sheet.Scope;
  json["slepy"] = !ShowsWmsQuantity(sheet);
  json["lokalizacje"] = details ? CountLocationCount(sheet.Locations) : sheet.LocationCount;
  json["spisane"] =
      details ? CountCountedLocations(sheet.Locations) : sheet.CountedLocationCount;
  return json;
}

TJson CountLineJson(const TWmsCountLine& line, bool showWms) {
  TJson json = TJson::object();
  json["id"] = line.Id;
  json["idTowaru"] = line.ProductId;
  json["kod"] = line.ProductCode;
  json["nazwa"] = line.ProductName;
  json["jednostka"] = line.UnitName;
  json["partie"] = line.TrackBatches;
  json["partia"] = line.Batch;
  json["waznosc"] = DateText(line.Expiry);
  json["spisana"] = line.IsCounted;
  json["spisano"] = line.IsCounted ? QtyJson(line.Counted) : TJson(nullptr);
  if (showWms) json["stanWms"] = QtyJson(line.WmsQuantity);
  return json;
}

TJson CountLocationJson(TWmsCountRepository& counts, int sheetId, const TWmsLocation& location) {
  // Only this location's row and lines are read; the sheet's counts come
  // with the header.
  TWmsCountSheet sheet;
  if (!counts.FindSheetLocation(sheetId, location.Id, sheet))
    throw EWmsApiError(404, "spis", "Nie ma takiego arkusza spisu.");
  const int index = IndexOfCountLocation(sheet.Locations, location.Id);
  const bool showWms = ShowsWmsQuantity(sheet);

  TJson json = TJson::object();
  json["arkusz"] = CountSheetJson(sheet, false);
  json["id"] = location.Id;
  json["kod"] = location.Code;
  json["strefa"] = location.ZoneName;
  json["spisana"] = index >= 0 && sheet.Locations[index].Counted;
  TJson lines = TJson::array();
  for (const TWmsCountLine& line : LinesOfLocation(sheet.Lines, location.Id)) {
    // A blind sheet lists only what the operator counted: a line that only
    // carries the located quantity would give that quantity away.
    if (showWms || line.IsCounted) lines.push_back(CountLineJson(line, showWms));
  }
  json["pozycje"] = std::move(lines);
  return json;
}

TJson CountScanJson(TWmsCountRepository& counts, int sheetId, const TWmsCountScanResult& result) {
  TWmsLocation location;
  if (!counts.Wms().FindLocation(result.LocationId, location))
    throw EWmsApiError(404, "lokalizacja", "Nie znaleziono lokalizacji.");
  TJson json = CountLocationJson(counts, sheetId, location);
  TJson scan = TJson::object();
  scan["idPozycji"] = result.LineId;
  scan["idTowaru"] = result.ProductId;
  scan["kod"] = result.ProductCode;
  scan["nazwa"] = result.ProductName;
  scan["jednostka"] = result.UnitName;
  scan["dodano"] = QtyJson(result.Added);
  scan["spisano"] = QtyJson(result.Counted);
  scan["powtorzone"] = result.Repeated;
  json["skan"] = std::move(scan);
  return json;
}

}  // namespace trelvik
