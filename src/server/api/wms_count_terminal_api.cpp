// The count routes and their handlers: the sheet and location guards, the
// reading of request fields, and the calls into the count repository.

#include "server/api/wms_count_terminal_api.h"

#include "platform/text.h"
#include "server/json_fields.h"
#include "server/wms_api.h"
#include "server/wms_api_context.h"
#include "wms/counts/wms_count_schema.h"

namespace trelvik {
namespace {

// The sheet named by "arkusz" when it is an open sheet of the session's
// company and warehouse; otherwise 404 or 409 "spis". With `details` it
// comes with its locations and lines; the guards themselves need only its
// header row, which is all the handlers but the list of locations read of
// it here.
TWmsCountSheet RequireOpenSheet(TWmsApiContext& context, TWmsCountRepository& counts,
                                bool details) {
  // A missing "arkusz" reads as 0, and 0 is refused without a lookup.
  const int id = context.ParamInt("arkusz", 0);
  TWmsCountSheet sheet;
  const bool found = id != 0 && (details ? counts.FindSheet(id, sheet)
                                         : counts.FindSheetHeader(id, sheet));
  // A sheet of another company or warehouse gets the same 404 as one that does not exist. This
  // test must stay ahead of the Closed test, whose message carries the sheet's number and would
  // otherwise show it to a session the sheet does not belong to.
  if (!found || sheet.CompanyId != context.CompanyId() ||
      sheet.WarehouseId != context.WarehouseId())
    throw EWmsApiError(404, "spis", "Nie ma takiego arkusza spisu w magazynie sesji.");
  if (sheet.Closed)
    throw EWmsApiError(409, "spis", Format("Spis %s jest już zamknięty.", SheetNumber(sheet)));
  return sheet;
}

// The location of the session's warehouse that the code names, when it is
// on the sheet; otherwise 404 or 409 "lokalizacja".
TWmsLocation RequireSheetLocation(TWmsApiContext& context, TWmsCountRepository& counts,
                                  const TWmsCountSheet& sheet, const std::string& code) {
  // The code is resolved first because the sheet is searched by location id. A location that
  // exists but is not on the sheet is a conflict (409), so the handlers that come through here
  // never count at a place the sheet does not cover.
  TWmsLocation location = context.RequireLocation(code, "spis");
  if (!counts.SheetHasLocation(sheet.Id, location.Id))
    throw EWmsApiError(409, "lokalizacja",
                       Format("Lokalizacja %s nie należy do spisu %s.", location.Code,
                              SheetNumber(sheet)));
  return location;
}

// A body member that is exactly the JSON literal `literal` (true or false).
bool BodyLiteral(const TWmsApiContext& context, const char* name, bool literal) {
  const TJson* body = context.Body();
  if (!body || !body->is_object()) return false;
  const auto found = body->find(name);
  // No body, a body that is not an object, a missing member and a value of another type, such as
  // the string "true", all give false, whichever literal is asked for. Callers pick the literal so
  // that this false leads to their default.
  return found != body->end() && found->is_boolean() && found->get<bool>() == literal;
}

// The location guard over the "lokalizacja" field.
TWmsLocation RequireFieldLocation(TWmsApiContext& context, TWmsCountRepository& counts,
                                  const TWmsCountSheet& sheet) {
  return RequireSheetLocation(context, counts, sheet,
                              context.RequireParam("lokalizacja", "kod lokalizacji"));
}

std::optional<TJson> HandleCountSheets(TWmsApiContext& context) {
  TWmsCountRepository counts(&context.Services().Wms());
  TJson sheets = TJson::array();
  for (const TWmsCountSheet& sheet : counts.OpenSheets(context.CompanyId(), context.WarehouseId()))
    sheets.push_back(CountSheetJson(sheet, false));
  return sheets;
}

std::optional<TJson> HandleCountLocations(TWmsApiContext& context) {
  TWmsCountRepository counts(&context.Services().Wms());
  // The details are needed here: the loops below read Locations and Lines, which the header lookup
  // is not asked for.
  const TWmsCountSheet sheet = RequireOpenSheet(context, counts, true);
  TJson locations = TJson::array();
  for (const TWmsCountLocation& location : sheet.Locations) {
    // Lines are matched to the location by id and only the counted ones add up: three lines of
    // which two are counted give "pozycjeSpisane" 2. "spisana" is the location's own flag and is
    // not derived from this number.
    int countedLines = 0;
    for (const TWmsCountLine& line : sheet.Lines)
      if (line.LocationId == location.LocationId && line.IsCounted) ++countedLines;
    TJson json = TJson::object();
    json["id"] = location.LocationId;
    json["kod"] = location.LocationCode;
    json["strefa"] = location.ZoneName;
    json["spisana"] = location.Counted;
    json["pozycjeSpisane"] = countedLines;
    locations.push_back(std::move(json));
  }
  TJson answer = TJson::object();
  answer["arkusz"] = CountSheetJson(sheet, true);
  answer["lokalizacje"] = std::move(locations);
  return answer;
}

std::optional<TJson> HandleCountLocation(TWmsApiContext& context) {
  TWmsCountRepository counts(&context.Services().Wms());
  const TWmsCountSheet sheet = RequireOpenSheet(context, counts, false);
  // Here "kod" names the location, while in HandleCountScan it is the product code and the
  // location comes in "lokalizacja"; hence the direct call of RequireSheetLocation.
  const std::string code = context.RequireParam("kod", "kod lokalizacji");
  const TWmsLocation location = RequireSheetLocation(context, counts, sheet, code);
  return CountLocationJson(counts, sheet.Id, location);
}

std::optional<TJson> HandleCountScan(TWmsApiContext& context) {
  TWmsCountRepository counts(&context.Services().Wms());
  const TWmsCountSheet sheet = RequireOpenSheet(context, counts, false);
  const TWmsLocation location = RequireFieldLocation(context, counts, sheet);
  TWmsCountScan scan;
  scan.SheetId = sheet.Id;
  scan.LocationId = location.Id;
  scan.ProductCode = context.RequireParam("kod", "kod towaru");
  // Zero is the default quantity and passes the check below; only a negative one is refused,
  // before the repository is called.
  scan.Quantity = JsonQty(context.Body(), "ilosc", Currency());
  scan.Batch = JsonStr(context.Body(), "partia", "");
  scan.Expiry = JsonDate(context.Body(), "waznosc");
  // Only a literal true asks for replacement; a request without "zastap", or with the string
  // "true", leaves the flag false.
  scan.Replace = BodyLiteral(context, "zastap", true);
  scan.OperationId = context.OperationId();
  if (scan.Quantity < Currency()) throw EWmsApiError(400, "dane", "Ilość nie może być ujemna.");
  const TWmsCountScanResult result =
      counts.RegisterScan(context.CompanyId(), context.WarehouseId(), scan, context.UserName());
  return CountScanJson(counts, sheet.Id, result);
}

std::optional<TJson> HandleCountQuantity(TWmsApiContext& context) {
  TWmsCountRepository counts(&context.Services().Wms());
  const TWmsCountSheet sheet = RequireOpenSheet(context, counts, false);
  const TWmsLocation location = RequireFieldLocation(context, counts, sheet);
  const int productId = JsonInt(context.Body(), "towar", 0);
  // 0 is the default for a missing "towar", so it is refused. Unlike a scan, this request names
  // the product by id, not by code.
  if (productId == 0) throw EWmsApiError(400, "dane", "Podaj towar.");
  const Currency quantity = JsonQty(context.Body(), "ilosc", Currency());
  const std::string batch = JsonStr(context.Body(), "partia", "");
  const TDateTime expiry = JsonDate(context.Body(), "waznosc");
  const TWmsCountScanResult result =
      counts.SetCount(context.CompanyId(), context.WarehouseId(), sheet.Id, location.Id, productId,
                      batch, expiry, quantity, true, context.UserName());
  return CountScanJson(counts, sheet.Id, result);
}

std::optional<TJson> HandleCountClear(TWmsApiContext& context) {
  TWmsCountRepository counts(&context.Services().Wms());
  const TWmsCountSheet sheet = RequireOpenSheet(context, counts, false);
  const int lineId = JsonInt(context.Body(), "pozycja", 0);
  TWmsCountLine line;
  // ClearCount gets no sheet id, so this lookup is what confines the request to lines of the open
  // sheet checked above. A missing "pozycja" goes into it as 0.
  if (!counts.FindSheetLine(sheet.Id, lineId, line))
    throw EWmsApiError(404, "spis", "Nie ma takiej pozycji w arkuszu.");
  TWmsLocation location;
  // Loaded before the clearing, though only the answer needs it: a location that cannot be found
  // then fails the request while the count is still intact.
  if (!counts.Wms().FindLocation(line.LocationId, location))
    throw EWmsApiError(404, "lokalizacja", "Nie znaleziono lokalizacji pozycji.");
  counts.ClearCount(context.CompanyId(), context.WarehouseId(), lineId, context.UserName());
  return CountLocationJson(counts, sheet.Id, location);
}

std::optional<TJson> HandleLocationCounted(TWmsApiContext& context) {
  TWmsCountRepository counts(&context.Services().Wms());
  const TWmsCountSheet sheet = RequireOpenSheet(context, counts, false);
  const TWmsLocation location = RequireFieldLocation(context, counts, sheet);
  // Only a literal false unmarks the location: {"spisana": false} gives false, while a missing
  // body, a missing member or the string "false" marks it as counted.
  const bool counted = !BodyLiteral(context, "spisana", false);
  counts.SetLocationCounted(context.CompanyId(), context.WarehouseId(), sheet.Id, location.Id,
                            counted, context.UserName());
  return CountLocationJson(counts, sheet.Id, location);
}

}  // namespace

// Each route asks for waaCompany, and the handlers work within the session's company and
// warehouse. The flag before the handler is false for the GET routes, which read, and true for the
// POST routes, which change counts. The schema module is registered here too, so a caller that
// needs only the count routes can use this function by itself.
void RegisterCountRoutes() {
  using A = TWmsApiAuth;
  RegisterModule(kWmsCountSchemaModule);
  RegisterRoute("GET", "/api/v1/spis/arkusze", A::waaCompany, false, HandleCountSheets);
  RegisterRoute("GET", "/api/v1/spis/lokalizacje", A::waaCompany, false, HandleCountLocations);
  RegisterRoute("GET", "/api/v1/spis/lokalizacja", A::waaCompany, false, HandleCountLocation);
  RegisterRoute("POST", "/api/v1/spis/skan", A::waaCompany, true, HandleCountScan);
  RegisterRoute("POST", "/api/v1/spis/ilosc", A::waaCompany, true, HandleCountQuantity);
  RegisterRoute("POST", "/api/v1/spis/wyczysc", A::waaCompany, true, HandleCountClear);
  RegisterRoute("POST", "/api/v1/spis/spisana", A::waaCompany, true, HandleLocationCounted);
}

}  // namespace trelvik
