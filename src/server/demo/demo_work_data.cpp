#include "server/demo/demo_work_data.h"

#include <vector>

#include "foundation/company_repository.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "server/demo/demo_data.h"
#include "stock/order_model.h"
#include "stock/product_repository.h"
#include "stock/stock_document_model.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/wms_code_repository.h"
#include "wms/wms_repository.h"

namespace trelvik::demo {

namespace {

constexpr char kOffice[] = "Demonstracja";

// The company and warehouse of the demonstration data and the repositories
// the parts below write through.
struct TWork {
  TProductRepository& Products;
  TWmsRepository& Wms;
  int CompanyId;
  int WarehouseId;
};

int LocationId(TWork& work, const std::string& code) {
  TWmsLocation location;
  if (!work.Wms.FindLocationByCode(work.CompanyId, work.WarehouseId, code, location)) {
    throw EWmsError("Brak lokalizacji " + code + " w danych demonstracyjnych.");
  }
  return location.Id;
}

TProduct DemoProduct(TWork& work, const std::string& code) {
  TProduct product;
  if (!work.Products.FindByCode(work.CompanyId, code, product)) {
    throw EWmsError("Brak towaru " + code + " w danych demonstracyjnych.");
  }
  return product;
}

// A put-away covering the receipt document it places.
void PutAway(TWork& work, int documentId, int productId, const std::string& batch,
             TDateTime expiry, Currency quantity, const std::string& location) {
  TWmsMove move;
  move.CompanyId = work.CompanyId;
  move.WarehouseId = work.WarehouseId;
  move.Kind = TWmsMoveKind::wmkPutAway;
  move.ToLocationId = LocationId(work, location);
  move.ProductId = productId;
  move.Batch = batch;
  move.Expiry = expiry;
  move.Quantity = quantity;
  move.DocumentId = documentId;
  work.Wms.AddMove(move, kOffice);
}

// The PW of the opening stock.
int OpeningStockDocument(TWork& work) {
  for (const TStockDocument& document :
       work.Products.GetDocuments(work.CompanyId, 0, {TStockDocumentKind::sdkReceipt})) {
    if (document.Description == kDemoOpeningStock) return document.Id;
  }
  throw EWmsError("Brak dokumentu stanu początkowego w danych demonstracyjnych.");
}

TProduct AddProduct(TWork& work, const std::string& code, const std::string& name,
                    const std::string& unit, const std::string& vat, const char* price,
                    const std::string& gtin, bool batches) {
  TProduct product;
  product.CompanyId = work.CompanyId;
  product.Kind = TProductKind::pkGoods;
  product.Code = code;
  product.Name = name;
  product.UnitName = unit;
  product.VatRate = vat;
  product.PurchasePrice = *Currency::Parse(price);
  product.Gtin = gtin;
  product.TrackBatches = batches;
  product.Active = true;
  work.Products.SaveProduct(product, kOffice);
  return product;
}

// A stock document of the warehouse, saved without lines.
TStockDocument AddDocument(TWork& work, TStockDocumentKind kind, const std::string& description,
                           const std::string& party = "") {
  TStockDocument document = NewStockDocument(work.CompanyId, kind, Today());
  document.WarehouseId = work.WarehouseId;
  document.Description = description;
  if (!party.empty()) document.Party = TStockParty::Make(0, party, "");
  if (kind == TStockDocumentKind::sdkPurchase) document.Source = TStockSource::ssDelivery;
  work.Products.SaveDocument(document, kOffice);
  return document;
}

// A line of the product at its purchase price; with a batch when one is given.
void AddLine(TWork& work, const TStockDocument& document, const TProduct& product,
             Currency quantity, const std::string& batch = "", TDateTime expiry = TDateTime()) {
  TStockLine line =
      MakeStockLine(product.Id, quantity, product.PurchasePrice, TStockLineRole::slrItem);
  line.WarehouseId = work.WarehouseId;
  work.Products.SaveLine(document.CompanyId, document.Id, line, kOffice);
  if (!batch.empty())
    work.Products.SetLineBatch(work.CompanyId, line.Id, batch, expiry, 0, kOffice);
}

// The products received here, with batches and a weighed one, and the stock
// placed in locations by put-aways covering the PWs that brought it in:
// what the books hold lies in locations but 100 of the water and all the
// juice of the opening PW. The tea issued on a WZ waits to be taken out.
void AddStock(TWork& work) {
  const int opening = OpeningStockDocument(work);
  const TProduct cheese = AddProduct(work, kWorkBatchProductCode, "Ser żółty", "kg", "5",
                                     "21.00", Gtin13("590123400021"), true);
  const TProduct milk = AddProduct(work, kWorkTwoBatchProductCode, "Mleko UHT 3,2% 1 l", "szt",
                                   "5", "3.10", Gtin13("590123400022"), true);
  const TProduct sausage = AddProduct(work, kWorkWeighedProductCode, "Kiełbasa krakowska sucha",
                                      "kg", "5", "32.00", "", false);
  const TDateTime cheeseExpiry = EncodeDate(2030, 12, 31);
  const TDateTime milkExpiry1 = EncodeDate(2030, 5, 31);
  const TDateTime milkExpiry2 = EncodeDate(2030, 6, 30);
  const TStockDocument pw =
      AddDocument(work, TStockDocumentKind::sdkReceipt, "Towary na partie i ważone");
  AddLine(work, pw, cheese, Currency(4), kWorkBatch, cheeseExpiry);
  AddLine(work, pw, milk, Currency(12), "L2405", milkExpiry1);
  AddLine(work, pw, milk, Currency(24), "L2406", milkExpiry2);
  AddLine(work, pw, sausage, *Currency::Parse("15.5"));
  PutAway(work, pw.Id, cheese.Id, kWorkBatch, cheeseExpiry, 4, "A-01-02");
  PutAway(work, pw.Id, milk.Id, "L2405", milkExpiry1, 12, "A-02-02");
  PutAway(work, pw.Id, milk.Id, "L2406", milkExpiry2, 24, "A-02-02");
  PutAway(work, pw.Id, sausage.Id, "", TDateTime(), *Currency::Parse("15.5"), "K-02");

  // The opening PW: 20 of the water in A-01-01, the sugar, coffee and tea
  // in the picking locations and A-02 (a WZ, the one of the picking task's
  // finish and the tea's below, takes out only what the books no longer
  // hold), the flour and the goods T007 to T020 in A-01-03.
  auto stock = [&](const TProduct& product) {
    return work.Products.StockOf(product.Id, 0, work.WarehouseId);
  };
  const TProduct coffee = DemoProduct(work, kWorkShortProductCode);
  const TProduct tea = DemoProduct(work, kWorkIssueProductCode);
  PutAway(work, opening, DemoProduct(work, "T001").Id, "", TDateTime(), 20, "A-01-01");
  const TProduct sugar = DemoProduct(work, kWorkPickProductCode);
  PutAway(work, opening, sugar.Id, "", TDateTime(), stock(sugar), "K-01");
  PutAway(work, opening, coffee.Id, "", TDateTime(), 3, "K-02");
  PutAway(work, opening, coffee.Id, "", TDateTime(), stock(coffee) - Currency(3), "A-02-03");
  PutAway(work, opening, tea.Id, "", TDateTime(), stock(tea), "A-02-02");
  for (int number : {3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) {
    const TProduct product = DemoProduct(work, Format("T%03d", number));
    PutAway(work, opening, product.Id, "", TDateTime(), stock(product), "A-01-03");
  }
  const TStockDocument wz =
      AddDocument(work, TStockDocumentKind::sdkSale, "Wydanie do zdjęcia z lokalizacji",
                  "Bar Mleczny Pod Kasztanem");
  AddLine(work, wz, tea, Currency(6));
}

void AddSheet(TWmsCountRepository& counts, TWork& work, bool blind,
              const std::string& description, std::vector<int> locationIds) {
  TWmsCountSheet sheet;
  sheet.CompanyId = work.CompanyId;
  sheet.WarehouseId = work.WarehouseId;
  sheet.Date = Today();
  sheet.Description = description;
  sheet.Blind = blind;
  TWmsCountScope scope;
  scope.LocationIds = std::move(locationIds);
  counts.CreateSheet(sheet, scope, kOffice);
}

// Two tasks waiting to be taken: a put-away of a PZ from a delivery, and an
// urgent picking of one customer order whose second product lies both in a
// picking location and in a storage location (where a shortage reported in
// the first is re-allocated). The warehouse checks packing.
void AddTasks(TWork& work) {
  TWmsSettings settings = work.Wms.GetSettings(work.CompanyId, work.WarehouseId);
  settings.PackingCheck = true;
  work.Wms.SaveSettings(settings, kOffice);

  TWmsTaskRepository tasks(&work.Wms);
  const TStockDocument pz = AddDocument(work, TStockDocumentKind::sdkPurchase,
                                        "Dostawa do rozlokowania", "Młyn Zbożowy sp. z o.o.");
  AddLine(work, pz, DemoProduct(work, kWorkPutAwayProductCode), Currency(12));
  tasks.CreatePutAwayForDocument(work.CompanyId, work.WarehouseId, pz.Id, kOffice);

  TStockOrder order = NewStockOrder(work.CompanyId, TStockOrderKind::sokCustomer, Today());
  order.Party = TStockParty::Make(0, "Sklep Pod Lipą", "");
  order.Lines.push_back(MakeStockOrderLine(DemoProduct(work, kWorkPickProductCode).Id,
                                           Currency(4), Currency(5), "", Currency(1)));
  order.Lines.push_back(MakeStockOrderLine(DemoProduct(work, kWorkShortProductCode).Id,
                                           Currency(2), Currency(30), "", Currency(1)));
  tasks.Orders().SaveOrder(order, kOffice);
  const TWmsTask picking =
      tasks.CreatePicking(work.CompanyId, work.WarehouseId, {order.Id}, kOffice);
  tasks.SetPriority(picking.CompanyId, picking.WarehouseId, picking.Id, kWmsPriorityUrgent,
                    kOffice);
}

void AddScheme(TWmsCodeRepository& codes, int companyId, const std::string& name,
               TWmsCodeSchemeKind kind, const std::string& pattern, int decimals,
               const std::string& expiryAi) {
  TWmsCodeScheme scheme;
  scheme.CompanyId = companyId;
  scheme.WarehouseId = -1;
  scheme.Name = name;
  scheme.Kind = kind;
  scheme.Active = true;
  scheme.Pattern = pattern;
  scheme.Decimals = decimals;
  scheme.ExpiryAi = expiryAi;
  codes.SaveScheme(scheme, kOffice);
}

// GS1 labels (expiry in AI 17) and EAN-13 weight codes with prefix 20-29,
// five digits of the product code and the weight in grams, for every
// warehouse.
void AddCodeSchemes(TWork& work) {
  TWmsCodeRepository codes(&work.Wms);
  AddScheme(codes, work.CompanyId, "Etykiety GS1", TWmsCodeSchemeKind::wcsGs1, "", 0, "17");
  AddScheme(codes, work.CompanyId, "Kody wagowe", TWmsCodeSchemeKind::wcsWeight,
            "PP KKKKK WWWWW C", 3, "");
}

}  // namespace

void FillWorkData(TUniConnection& connection) {
  TCompanyRepository companies(&connection);
  const int companyId = companies.GetCompanies().front().Id;
  TProductRepository products(&connection);
  TWmsRepository wms(&connection, &products);
  TWork work{products, wms, companyId, products.GetWarehouses(companyId, false).front().Id};
  AddStock(work);
  TWmsCountRepository counts(&wms);
  AddSheet(counts, work, false, "Regał A-01",
           {LocationId(work, "A-01-01"), LocationId(work, "A-01-02")});
  AddSheet(counts, work, true, "Regał A-02 (ślepy)", {LocationId(work, "A-02-01")});
  AddTasks(work);
  AddCodeSchemes(work);
}

}  // namespace trelvik::demo
