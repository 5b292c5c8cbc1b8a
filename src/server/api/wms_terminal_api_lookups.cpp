// The look-up and list routes of the terminal API and the JSON builders the
// move route shares; everything is read in the session's company and
// warehouse.

#include "platform/db/transaction.h"
#include "platform/text.h"
#include "server/json_fields.h"
#include "server/api/wms_terminal_api.h"
#include "stock/product_repository.h"
#include "wms/wms_repository.h"

namespace trelvik {

// A product found but belonging to another company is refused exactly like a missing one, so the
// answer does not tell the two cases apart. The company is compared only after the row was found,
// as until then the product holds no row to compare.
TProduct TWmsTerminalApi::RequireProduct(TWmsApiContext& context, int productId) {
  TProduct product;
  if (!context.Services().Products().FindProductRow(productId, product) ||
      product.CompanyId != context.CompanyId())
    throw EWmsApiError(404, "towar", "Nie znaleziono towaru - mógł zostać usunięty.");
  return product;
}

namespace {

// The members of the product object, inside an object already begun.
void ProductJsonMembers(TJsonWriter& json, const TProduct& product) {
  // Neither opens nor closes the object, because ProductLookup goes on adding its own keys to the
  // same one; a key added here must not clash with those. "partie" is the flag for batch tracking,
  // while the look-up's "partia" is the batch text.
  json.Key("id").Int(product.Id);
  json.Key("kod").String(product.Code);
  json.Key("nazwa").String(product.Name);
  json.Key("jednostka").String(product.UnitName);
  json.Key("partie").Bool(product.TrackBatches);
}

}  // namespace

void TWmsTerminalApi::ProductJson(TJsonWriter& json, const TProduct& product) {
  json.BeginObject();
  ProductJsonMembers(json, product);
  json.EndObject();
}

// The caller leaves out the part that its surrounding object already states: LocationJson asks for
// the product only, ProductLookup for the location only. "kod" is therefore always the product's
// code, the location's code being "lokalizacja".
void TWmsTerminalApi::StockItemJson(TJsonWriter& json, const TWmsStockItem& item,
                                    bool withProduct, bool withLocation) {
  json.BeginObject();
  if (withLocation) {
    json.Key("idLokalizacji").Int(item.LocationId);
    json.Key("lokalizacja").String(item.LocationCode);
    json.Key("strefa").String(item.ZoneName);
  }
  if (withProduct) {
    json.Key("idTowaru").Int(item.ProductId);
    json.Key("kod").String(item.ProductCode);
    json.Key("nazwa").String(item.ProductName);
    json.Key("jednostka").String(item.UnitName);
  }
  json.Key("partia").String(item.Batch);
  json.Key("waznosc").String(DateText(item.Expiry));
  WriteQty(json.Key("ilosc"), item.Quantity);
  json.EndObject();
}

// Writes one complete value, so it serves both as a whole answer and after a Key call, as in the
// move's "zrodlo" and "cel". The move calls it after AddMove, so the stock listed there already
// includes that move.
void TWmsTerminalApi::LocationJson(TJsonWriter& json, TWmsApiContext& context,
                                   const TWmsLocation& location) {
  json.BeginObject();
  json.Key("id").Int(location.Id);
  json.Key("kod").String(location.Code);
  json.Key("strefa").String(location.ZoneName);
  json.Key("stan").String(WmsLocationStatusText(location));
  json.Key("towary").BeginArray();
  for (const TWmsStockItem& item : context.Services().Wms().GetLocationStock(
           context.CompanyId(), context.WarehouseId(), location))
    StockItemJson(json, item, true, false);
  json.EndArray();
  json.EndObject();
}

TJson TWmsTerminalApi::ReconcileListJson(TWmsApiContext& context, bool putAway) {
  // Working out the offers takes several reads; holding one read transaction over them keeps the
  // goods and the documents in step with each other.
  TReadTransaction read(context.Services().Connection());
  const TWmsRepository::TMoveOffers offers =
      context.Services().Wms().GetMoveOffers(context.CompanyId(), context.WarehouseId(), putAway);
  // Begun as an array, so that a list without rows is answered as an empty array and not as null.
  TJson goods = TJson::array();
  for (const auto& [item, quantity] : offers.Goods) {
    TJson entry = TJson::object();
    entry["idTowaru"] = item.ProductId;
    entry["kod"] = item.ProductCode;
    entry["nazwa"] = item.ProductName;
    entry["jednostka"] = item.UnitName;
    entry["partia"] = item.Batch;
    entry["waznosc"] = DateText(item.Expiry);
    // The quantity paired with the item in the offers, not the item's own Quantity field.
    entry["ilosc"] = QtyJson(quantity);
    goods.push_back(std::move(entry));
  }
  TJson documents = TJson::array();
  for (const auto& [gap, quantity] : offers.Documents) {
    TJson entry = TJson::object();
    // The move route takes this id back as "dokument" and the product id below as "towar". Unlike
    // the goods, these rows name no batch or expiry.
    entry["idDokumentu"] = gap.DocumentId;
    entry["dokument"] = gap.DocumentNumber;
    entry["rodzaj"] = gap.DocumentKind;
    entry["data"] = DateText(gap.DocumentDate);
    entry["idTowaru"] = gap.ProductId;
    entry["kod"] = gap.ProductCode;
    entry["nazwa"] = gap.ProductName;
    entry["jednostka"] = gap.UnitName;
    entry["ilosc"] = QtyJson(quantity);
    documents.push_back(std::move(entry));
  }
  TJson json = TJson::object();
  json["towary"] = std::move(goods);
  json["dokumenty"] = std::move(documents);
  return json;
}

std::optional<TJson> TWmsTerminalApi::ProductLookup(TWmsApiContext& context) {
  // Read before the transaction opens, so a request without a code is refused without touching the
  // database.
  const std::string code = context.RequireParam("kod", "kod towaru");
  // One snapshot for the whole answer, and one read lock instead of one per
  // statement.
  TReadTransaction read(context.Services().Connection());
  const TWmsScanResult scan = context.RequireProductCode(code);
  const TProduct product = RequireProduct(context, scan.ProductId);
  TWmsRepository& wms = context.Services().Wms();
  const int company = context.CompanyId();
  const int warehouse = context.WarehouseId();
  // The product object's members, then the look-up's own.
  TJsonWriter json;
  json.BeginObject();
  ProductJsonMembers(json, product);
  // A scan that names no unit is answered with the product's own unit.
  json.Key("jednostkaKodu").String(scan.UnitName.empty() ? product.UnitName : scan.UnitName);
  // A factor that is not positive becomes 1, so the terminal can always multiply by it: 12 stays
  // 12, 0 is sent as 1.
  WriteQty(json.Key("przelicznik"), scan.Factor > Currency(0) ? scan.Factor : Currency(1));
  // The quantity as the scan gave it, without the factor applied.
  WriteQty(json.Key("ilosc"), scan.Quantity);
  json.Key("partia").String(scan.Batch);
  json.Key("waznosc").String(DateText(scan.Expiry));
  json.Key("schemat").String(scan.SchemeName);
  // Book and located totals and the fixed place in one read.
  const TWmsRepository::TProductTotals totals = wms.ProductTotals(company, warehouse, product.Id);
  WriteQty(json.Key("stanKsiegowy"), totals.Book);
  WriteQty(json.Key("wLokalizacjach"), totals.Located);
  json.Key("lokalizacje").BeginArray();
  // The rows are not narrowed to one location, hence each carries its location; the product is
  // already in the outer object.
  for (const TWmsStockItem& item : wms.GetStock(company, warehouse, 0, product.Id))
    StockItemJson(json, item, false, true);
  json.EndArray();
  // Without a fixed place the key "lokalizacjaStala" is left out altogether, not sent empty.
  if (totals.HasPlace && totals.PlaceLocationId != 0) {
    TWmsLocation fixed;
    // The location is read separately only when the totals came without its code; if that read
    // finds nothing, the key is left out as well.
    if (!totals.PlaceLocationCode.empty())
      json.Key("lokalizacjaStala").String(totals.PlaceLocationCode);
    else if (wms.FindLocation(totals.PlaceLocationId, fixed))
      json.Key("lokalizacjaStala").String(fixed.Code);
  }
  json.EndObject();
  return RawJson(json.Take());
}

std::optional<TJson> TWmsTerminalApi::LocationLookup(TWmsApiContext& context) {
  const std::string code = context.RequireParam("kod", "kod lokalizacji");
  TReadTransaction read(context.Services().Connection());
  TJsonWriter json;
  // The location is resolved before LocationJson starts writing, so an unknown code raises its
  // refusal with no JSON begun. The move passes "z" or "do" where "skan" stands here.
  LocationJson(json, context, context.RequireLocation(code, "skan"));
  return RawJson(json.Take());
}

// Reads no request parameter: the session's company and warehouse alone decide the list, which is
// returned whole.
std::optional<TJson> TWmsTerminalApi::PutAwayList(TWmsApiContext& context) {
  return ReconcileListJson(context, true);
}

// The rows have the same shape as those of PutAwayList; only the direction of the offers differs.
std::optional<TJson> TWmsTerminalApi::TakeOutList(TWmsApiContext& context) {
  return ReconcileListJson(context, false);
}

}  // namespace trelvik
