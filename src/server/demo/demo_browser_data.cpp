/*
 * Seeds the scenario of the browser tests on top of what FillDemo wrote. FillBrowserTestData takes
 * the first company and its first warehouse, receives a batch product, places stock, then makes
 * the count sheets and finally the tasks; its helpers share only the repositories and ids passed
 * to them. Products, documents and orders are saved before anything refers to them, because the
 * later calls need their ids. Locations and the products of the tasks are looked up by code, and a
 * missing one stops the run with EWmsError.
 */
#include "server/demo/demo_browser_data.h"

#include <vector>

#include "foundation/company_repository.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "server/demo/demo_data.h"
#include "stock/order_model.h"
#include "stock/product_repository.h"
#include "stock/stock_document_model.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/wms_repository.h"

namespace trelvik::demo {

namespace {

constexpr char kOffice[] = "Testy przeglądarki";

int LocationId(TWmsRepository& wms, int companyId, int warehouseId, const std::string& code) {
  TWmsLocation location;
  if (!wms.FindLocationByCode(companyId, warehouseId, code, location)) {
    throw EWmsError("Brak lokalizacji " + code + " w danych demonstracyjnych.");
  }
  return location.Id;
}

// The move names only a destination, with no source location and no document. Products not tracked
// by batch pass an empty batch and an empty TDateTime.
void PutAway(TWmsRepository& wms, int companyId, int warehouseId, int productId,
             const std::string& batch, TDateTime expiry, Currency quantity, int locationId) {
  TWmsMove move;
  move.CompanyId = companyId;
  move.WarehouseId = warehouseId;
  move.Kind = TWmsMoveKind::wmkPutAway;
  move.ToLocationId = locationId;
  move.ProductId = productId;
  move.Batch = batch;
  move.Expiry = expiry;
  move.Quantity = quantity;
  wms.AddMove(move, kOffice);
}

// The scope is given by location ids alone; its other fields keep their defaults.
void AddSheet(TWmsCountRepository& counts, int companyId, int warehouseId, bool blind,
              const std::string& description, std::vector<int> locationIds) {
  TWmsCountSheet sheet;
  sheet.CompanyId = companyId;
  sheet.WarehouseId = warehouseId;
  sheet.Date = Today();
  sheet.Description = description;
  sheet.Blind = blind;
  TWmsCountScope scope;
  scope.LocationIds = std::move(locationIds);
  counts.CreateSheet(sheet, scope, kOffice);
}

TProduct DemoProduct(TProductRepository& products, int companyId, const std::string& code) {
  TProduct product;
  if (!products.FindByCode(companyId, code, product)) {
    throw EWmsError("Brak towaru " + code + " w danych demonstracyjnych.");
  }
  return product;
}

// The two tasks of the browser tests, both waiting to be taken: a put-away of
// a fresh PW, and an urgent picking of one customer order whose second
// product lies both in a picking location (where the tests report a
// shortage) and in a storage location (which the shortage's re-allocation
// takes). The warehouse checks packing.
void AddTasks(TWmsRepository& wms, TProductRepository& products, int companyId, int warehouseId) {
  // The stored settings are read, changed in one flag and saved whole, which keeps the receiving
  // and shipping locations AddLayout put there.
  TWmsSettings settings = wms.GetSettings(companyId, warehouseId);
  settings.PackingCheck = true;
  wms.SaveSettings(settings, kOffice);

  TWmsTaskRepository tasks(&wms);
  const TProduct flour = DemoProduct(products, companyId, kBrowserPutAwayProductCode);
  TStockDocument pw = NewStockDocument(companyId, TStockDocumentKind::sdkReceipt, Today());
  pw.WarehouseId = warehouseId;
  pw.Description = "Dostawa do rozlokowania (testy przeglądarki)";
  products.SaveDocument(pw, kOffice);
  // The line has to be in the PW before the put-away task is created from that document. No
  // PutAway call here places these 12, so they are left for the task.
  TStockLine line =
      MakeStockLine(flour.Id, Currency(12), flour.PurchasePrice, TStockLineRole::slrItem);
  line.WarehouseId = warehouseId;
  products.SaveLine(pw.CompanyId, pw.Id, line, kOffice);
  tasks.CreatePutAwayForDocument(companyId, warehouseId, pw.Id, kOffice);

  const TProduct sugar = DemoProduct(products, companyId, kBrowserPickProductCode);
  const TProduct coffee = DemoProduct(products, companyId, kBrowserShortProductCode);
  // The whole book stock lies in locations: the WZ of the finish takes out
  // of the shipping location only what the books no longer hold.
  const Currency sugarStock = products.StockOf(sugar.Id, 0, warehouseId);
  // On fresh demonstration data sugar stands at 70 and coffee at 30.
  const Currency coffeeStock = products.StockOf(coffee.Id, 0, warehouseId);
  PutAway(wms, companyId, warehouseId, sugar.Id, "", TDateTime(), sugarStock,
          LocationId(wms, companyId, warehouseId, "K-01"));
  // K-02 gets 3 coffees and A-02-03 the other 27. The order below wants 2, so the picking location
  // can cover it alone, and a shortage reported there still finds enough in storage.
  PutAway(wms, companyId, warehouseId, coffee.Id, "", TDateTime(), 3,
          LocationId(wms, companyId, warehouseId, "K-02"));
  PutAway(wms, companyId, warehouseId, coffee.Id, "", TDateTime(), coffeeStock - Currency(3),
          LocationId(wms, companyId, warehouseId, "A-02-03"));
  TStockOrder order = NewStockOrder(companyId, TStockOrderKind::sokCustomer, Today());
  order.Party = TStockParty::Make(0, "Sklep Pod Lipą", "");
  order.Lines.push_back(MakeStockOrderLine(sugar.Id, Currency(4), Currency(5), "", Currency(1)));
  order.Lines.push_back(MakeStockOrderLine(coffee.Id, Currency(2), Currency(30), "", Currency(1)));
  tasks.Orders().SaveOrder(order, kOffice);
  // CreatePicking needs the id of the saved order, and the priority can only be set on the task it
  // returns.
  const TWmsTask picking = tasks.CreatePicking(companyId, warehouseId, {order.Id}, kOffice);
  tasks.SetPriority(picking.CompanyId, picking.WarehouseId, picking.Id, kWmsPriorityUrgent,
                    kOffice);
}

}  // namespace

// Both front() calls need a non-empty list, so a company and a warehouse must exist before this
// runs.
void FillBrowserTestData(TUniConnection& connection) {
  TCompanyRepository companies(&connection);
  const int companyId = companies.GetCompanies().front().Id;
  TProductRepository products(&connection);
  const int warehouseId = products.GetWarehouses(companyId, false).front().Id;
  TWmsRepository wms(&connection, &products);

  TProduct cheese;
  cheese.CompanyId = companyId;
  cheese.Kind = TProductKind::pkGoods;
  cheese.Code = kBrowserBatchProductCode;
  cheese.Name = "Ser żółty";
  cheese.UnitName = "kg";
  cheese.VatRate = "5";
  cheese.PurchasePrice = *Currency::Parse("21.00");
  // The body continues the numbering of the 20 demonstration products, which end at 020. Its
  // weighted sum is 55, so the check digit is 5.
  cheese.Gtin = Gtin13("590123400021");
  cheese.TrackBatches = true;
  cheese.Active = true;
  products.SaveProduct(cheese, kOffice);
  // The receipt line and the put-away share this date, so both describe batch L123 with the same
  // expiry.
  const TDateTime expiry = EncodeDate(2030, 12, 31);
  TStockDocument pw = NewStockDocument(companyId, TStockDocumentKind::sdkReceipt, Today());
  pw.WarehouseId = warehouseId;
  pw.Description = "Ser na partie (testy przeglądarki)";
  products.SaveDocument(pw, kOffice);
  TStockLine line;
  line.ProductId = cheese.Id;
  line.Quantity = Currency(10);
  line.Price = cheese.PurchasePrice;
  products.SaveLine(pw.CompanyId, pw.Id, line, kOffice);
  // The batch is attached by line id, so the line is saved first.
  products.SetLineBatch(companyId, line.Id, kBrowserBatch, expiry, 0, kOffice);

  TProduct water;
  products.FindByCode(companyId, "T001", water);
  const int a0101 = LocationId(wms, companyId, warehouseId, "A-01-01");
  const int a0102 = LocationId(wms, companyId, warehouseId, "A-01-02");
  // Only part of the stock is placed: 20 of the 120 waters, and 4 of the 10 cheeses below.
  PutAway(wms, companyId, warehouseId, water.Id, "", TDateTime(), 20, a0101);
  PutAway(wms, companyId, warehouseId, cheese.Id, kBrowserBatch, expiry, 4, a0102);

  TWmsCountRepository counts(&wms);
  // Created after the two put-aways, so that this sheet has located stock to show.
  AddSheet(counts, companyId, warehouseId, false, "Regał A-01", {a0101, a0102});
  AddSheet(counts, companyId, warehouseId, true, "Regał A-02 (ślepy)",
           {LocationId(wms, companyId, warehouseId, "A-02-01")});
  // The put-aways in AddTasks go to K-01, K-02 and A-02-03, none of which is on a count sheet.
  AddTasks(wms, products, companyId, warehouseId);
}

}  // namespace trelvik::demo
