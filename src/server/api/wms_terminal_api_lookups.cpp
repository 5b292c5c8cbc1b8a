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

TProduct TWmsTerminalApi::RequireProduct(TWmsApiContext& context, int productId) {
  TProduct product;
  if (!context.Services().Products().FindProductRow(productId, product) ||
      product.CompanyId != context.CompanyId())
    throw EWmsApiError(404, "towar", "Nie znaleziono towaru - mógł zostać usunięty.");
  return product;
}

TJson TWmsTerminalApi::ProductJson(const TProduct& product) {
  TJson json = TJson::object();
  json["id"] = product.Id;
  json["kod"] = product.Code;
  json["nazwa"] = product.Name;
  json["jednostka"] = product.UnitName;
  json["partie"] = product.TrackBatches;
  return json;
}

TJson TWmsTerminalApi::StockItemJson(const TWmsStockItem& item, bool withProduct,
                                     bool withLocation) {
  TJson json = TJson::object();
  if (withLocation) {
    json["idLokalizacji"] = item.LocationId;
    json["lokalizacja"] = item.LocationCode;
    json["strefa"] = item.ZoneName;
  }
  if (withProduct) {
    json["idTowaru"] = item.ProductId;
    json["kod"] = item.ProductCode;
    json["nazwa"] = item.ProductName;
    json["jednostka"] = item.UnitName;
  }
  json["partia"] = item.Batch;
  json["waznosc"] = DateText(item.Expiry);
  json["ilosc"] = QtyJson(item.Quantity);
  return json;
}

TJson TWmsTerminalApi::LocationJson(TWmsApiContext& context, const TWmsLocation& location) {
  TJson goods = TJson::array();
  for (const TWmsStockItem& item :
       context.Services().Wms().GetStock(context.CompanyId(), context.WarehouseId(), location.Id, 0))
    goods.push_back(StockItemJson(item, true, false));
  TJson json = TJson::object();
  json["id"] = location.Id;
  json["kod"] = location.Code;
  json["strefa"] = location.ZoneName;
  json["stan"] = WmsLocationStatusText(location);
  json["towary"] = std::move(goods);
  return json;
}

TJson TWmsTerminalApi::ReconcileListJson(TWmsApiContext& context, bool putAway) {
  TReadTransaction read(context.Services().Connection());
  TWmsRepository& wms = context.Services().Wms();
  TJson goods = TJson::array();
  for (const TWmsReconcileItem& item :
       wms.GetReconciliation(context.CompanyId(), context.WarehouseId(), true)) {
    const Currency quantity = putAway ? item.ToPutAway() : item.ToPick();
    if (quantity <= Currency(0)) continue;
    TJson entry = TJson::object();
    entry["idTowaru"] = item.ProductId;
    entry["kod"] = item.ProductCode;
    entry["nazwa"] = item.ProductName;
    entry["jednostka"] = item.UnitName;
    entry["partia"] = item.Batch;
    entry["waznosc"] = DateText(item.Expiry);
    entry["ilosc"] = QtyJson(quantity);
    goods.push_back(std::move(entry));
  }
  TJson documents = TJson::array();
  for (const TWmsDocumentGap& gap : wms.GetDocumentGaps(context.CompanyId(), context.WarehouseId())) {
    const Currency quantity = putAway ? gap.Uncovered() : Currency(0) - gap.Uncovered();
    if (quantity <= Currency(0)) continue;
    TJson entry = TJson::object();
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
  const std::string code = context.RequireParam("kod", "kod towaru");
  // One snapshot for the whole answer, and one read lock instead of one per
  // statement.
  TReadTransaction read(context.Services().Connection());
  const TWmsScanResult scan = context.RequireProductCode(code);
  const TProduct product = RequireProduct(context, scan.ProductId);
  TWmsRepository& wms = context.Services().Wms();
  const int company = context.CompanyId();
  const int warehouse = context.WarehouseId();
  TJson json = ProductJson(product);
  json["jednostkaKodu"] = scan.UnitName.empty() ? product.UnitName : scan.UnitName;
  json["przelicznik"] = QtyJson(scan.Factor > Currency(0) ? scan.Factor : Currency(1));
  json["ilosc"] = QtyJson(scan.Quantity);
  json["partia"] = scan.Batch;
  json["waznosc"] = DateText(scan.Expiry);
  json["schemat"] = scan.SchemeName;
  // Book and located totals and the fixed place in one read.
  const TWmsRepository::TProductTotals totals = wms.ProductTotals(company, warehouse, product.Id);
  json["stanKsiegowy"] = QtyJson(totals.Book);
  json["wLokalizacjach"] = QtyJson(totals.Located);
  TJson places = TJson::array();
  for (const TWmsStockItem& item : wms.GetStock(company, warehouse, 0, product.Id))
    places.push_back(StockItemJson(item, false, true));
  json["lokalizacje"] = std::move(places);
  if (totals.HasPlace && totals.PlaceLocationId != 0) {
    TWmsLocation fixed;
    if (!totals.PlaceLocationCode.empty())
      json["lokalizacjaStala"] = totals.PlaceLocationCode;
    else if (wms.FindLocation(totals.PlaceLocationId, fixed))
      json["lokalizacjaStala"] = fixed.Code;
  }
  return json;
}

std::optional<TJson> TWmsTerminalApi::LocationLookup(TWmsApiContext& context) {
  const std::string code = context.RequireParam("kod", "kod lokalizacji");
  TReadTransaction read(context.Services().Connection());
  return LocationJson(context, context.RequireLocation(code, "skan"));
}

std::optional<TJson> TWmsTerminalApi::PutAwayList(TWmsApiContext& context) {
  return ReconcileListJson(context, true);
}

std::optional<TJson> TWmsTerminalApi::TakeOutList(TWmsApiContext& context) {
  return ReconcileListJson(context, false);
}

}  // namespace trelvik
