/*
 * Builds a small working warehouse in an empty database and approves terminals on it later.
 * FillDemo runs the parts in the order their ids require: company, warehouse, WMS settings,
 * layout, products with stock, then the operator and the terminal. The settings object travels
 * through AddLayout, which completes it with location ids and saves it again. Other code finds
 * this data by fixed values, such as the company's short name, the product codes and the opening
 * document's description, so changing one of them affects more than this data.
 */
#include "server/demo/demo_data.h"

#include <vector>

#include "foundation/company_repository.h"
#include "foundation/password_hash.h"
#include "foundation/user_repository.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "stock/stock_document_model.h"
#include "wms/wms_repository.h"

namespace trelvik::demo {

namespace {

constexpr char kOffice[] = "Demonstracja";

// Quantity is in whole units. Price is text that Currency::Parse must accept, as its result is
// dereferenced directly.
struct TDemoProduct {
  const char* Name;
  const char* Unit;
  int Quantity;
  const char* Price;
};

// The position in this list decides the product code: the first row becomes T001, the fifth,
// coffee, T005. The browser and work data look products up by these codes, so rows must not be
// reordered or inserted in between. A row added at the end would become T021, the code
// FillBrowserTestData gives its own cheese.
const std::vector<TDemoProduct>& DemoProducts() {
  static const std::vector<TDemoProduct> products = {
      {"Woda mineralna 1,5 l", "szt", 120, "1.20"},  {"Sok jabłkowy 1 l", "szt", 80, "2.90"},
      {"Mąka pszenna 1 kg", "szt", 60, "2.10"},      {"Cukier biały 1 kg", "szt", 70, "3.40"},
      {"Kawa ziarnista 500 g", "szt", 30, "24.50"},  {"Herbata czarna 100 tor.", "szt", 40, "8.90"},
      {"Makaron świderki 500 g", "szt", 90, "2.60"}, {"Ryż biały 1 kg", "szt", 50, "4.10"},
      {"Olej rzepakowy 1 l", "szt", 45, "6.30"},     {"Ocet spirytusowy 0,5 l", "szt", 35, "1.80"},
      {"Płyn do naczyń 1 l", "szt", 25, "5.20"},     {"Ręcznik papierowy 2 rolki", "opak", 40, "4.70"},
      {"Papier toaletowy 8 rolek", "opak", 30, "9.90"},
      {"Worki na śmieci 60 l", "opak", 55, "3.30"},  {"Rękawice robocze", "para", 100, "2.20"},
      {"Taśma pakowa 48 mm", "szt", 75, "3.60"},     {"Folia stretch 23 µm", "szt", 20, "18.00"},
      {"Karton 60x40x40", "szt", 150, "2.40"},       {"Etykiety 100x150", "rolka", 15, "21.00"},
      {"Marker permanentny czarny", "szt", 60, "2.80"},
  };
  return products;
}

int AddCompany(TUniConnection& connection) {
  TCompanyRepository companies(&connection);
  TCompany company;
  company.Kind = TCompanyKind::ckBusiness;
  // ApproveWaitingTerminals recognises the demonstration data by this short name.
  company.ShortName = kDemoCompany;
  company.Name = "Hurtownia Demo sp. z o.o.";
  company.Nip = "5260250274";
  company.AddressLine1 = "ul. Magazynowa 1";
  company.AddressLine2 = "00-001 Warszawa";
  companies.Save(company);
  return company.Id;
}

int AddUser(TUniConnection& connection) {
  TUserRepository users(&connection);
  TUser user;
  user.Login = kDemoLogin;
  user.FullName = "Jan Magazynier";
  user.PasswordHash = HashPassword(kDemoPassword);
  const TUserPermissions all = {TUserPermission::upView, TUserPermission::upAdd,
                                TUserPermission::upEdit};
  // The operator gets view, add and edit rights on these four functions; no other function is
  // granted here.
  for (const char* function : {"WMS_TERMINAL", "WMS_TASKS", "STOCK", "PRODUCTS"}) {
    SetFunctionPermissions(user.Permissions, function, all);
  }
  users.Save(user);
  return user.Id;
}

// Zones, then locations; the receiving and shipping locations are named in
// the warehouse's WMS settings.
void AddLayout(TWmsRepository& wms, TWmsSettings& settings) {
  struct TZoneDef {
    const char* Code;
    const char* Name;
    TWmsZoneKind Kind;
    std::vector<std::string> Locations;
  };
  const std::vector<TZoneDef> zones = {
      {"PRZ", "Przyjęcia", TWmsZoneKind::wzkReceiving, {"PRZ-01"}},
      {"A", "Regały A", TWmsZoneKind::wzkStorage,
       {"A-01-01", "A-01-02", "A-01-03", "A-02-01", "A-02-02", "A-02-03"}},
      {"KOM", "Kompletacja", TWmsZoneKind::wzkPicking, {"K-01", "K-02"}},
      {"WYD", "Wydania", TWmsZoneKind::wzkShipping, {"WYD-01"}},
  };
  for (const TZoneDef& def : zones) {
    TWmsZone zone;
    zone.CompanyId = settings.CompanyId;
    zone.WarehouseId = settings.WarehouseId;
    zone.Code = def.Code;
    zone.Name = def.Name;
    zone.Kind = def.Kind;
    zone.Active = true;
    wms.SaveZone(zone, kOffice);
    // The order restarts in each zone: A-01-01 gets 1 and A-02-03 gets 6, while K-01 gets 1 again.
    int pickOrder = 0;
    for (const std::string& code : def.Locations) {
      TWmsLocation location = DefaultWmsLocation(settings.CompanyId, settings.WarehouseId);
      location.ZoneId = zone.Id;
      location.Code = code;
      location.PickOrder = ++pickOrder;
      wms.SaveLocation(location, kOffice);
      // The ids are known only after SaveLocation. The codes are matched literally, so renaming
      // either location in the table above means changing it here too, or the setting keeps its
      // default.
      if (code == "PRZ-01") settings.ReceivingLocationId = location.Id;
      if (code == "WYD-01") settings.ShippingLocationId = location.Id;
    }
  }
  // Without this second save the two location ids would stay in memory only.
  wms.SaveSettings(settings, kOffice);
}

// The 20 products and their stock on one PW of the warehouse.
void AddProductsAndStock(TProductRepository& products, int companyId, int warehouseId) {
  TStockDocument pw = NewStockDocument(companyId, TStockDocumentKind::sdkReceipt, Today());
  pw.WarehouseId = warehouseId;
  // FillWorkData finds the opening document by this exact description.
  pw.Description = kDemoOpeningStock;
  products.SaveDocument(pw, kOffice);
  int number = 0;
  for (const TDemoProduct& def : DemoProducts()) {
    ++number;
    TProduct product;
    product.CompanyId = companyId;
    product.Kind = TProductKind::pkGoods;
    product.Code = Format("T%03d", number);
    product.Name = def.Name;
    product.UnitName = def.Unit;
    product.VatRate = "23";
    product.PurchasePrice = *Currency::Parse(def.Price);
    // The running number fills the last three digits of the 12-digit body, so product 1 has the
    // body 590123400001.
    product.Gtin = Gtin13(Format("590123400%03d", number));
    product.Active = true;
    products.SaveProduct(product, kOffice);
    // The line needs the ids of both the saved document and the saved product, and it is priced at
    // the purchase price.
    TStockLine line;
    line.ProductId = product.Id;
    line.Quantity = Currency(def.Quantity);
    line.Price = product.PurchasePrice;
    products.SaveLine(pw.CompanyId, pw.Id, line, kOffice);
  }
}

}  // namespace

// Digits at even indexes, counted from 0 on the left, weigh 1 and the others 3; the check digit
// raises the sum to a multiple of 10. For 590123400001 the sum is 53 and the digit 7. For
// 590123400013 it is 60, where the outer % 10 turns 10 into 0 instead of a character past '9'. The
// body is not checked, so callers must pass 12 digits.
std::string Gtin13(const std::string& body) {
  int sum = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const int digit = body[i] - '0';
    sum += (i % 2 == 0) ? digit : 3 * digit;
  }
  return body + static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool HasData(TUniConnection& connection) {
  TUniQuery query(connection, "SELECT COUNT(*) FROM firma");
  query.Open();
  return query.Field(0).AsInteger() > 0;
}

std::vector<std::string> ApproveWaitingTerminals(TUniConnection& connection) {
  TUniQuery demo(connection, "SELECT COUNT(*) FROM firma WHERE nazwa_skrocona = :nazwa");
  demo.ParamByName("nazwa") = std::string(kDemoCompany);
  demo.Open();
  // This test comes before any terminal is touched, so a database without the demonstration
  // company is left unchanged.
  if (demo.Field(0).AsInteger() == 0)
    throw EWmsTerminalError(
        "Baza nie zawiera danych demonstracyjnych - terminale zatwierdza administrator w oknie "
        "„Terminale WMS” programu.");
  TWmsTerminalRepository terminals(&connection);
  std::vector<std::string> approved;
  for (const TWmsTerminalDevice& terminal : terminals.GetTerminals()) {
    // Blocked terminals stay blocked, and those already approved are not reported again.
    if (terminal.Approved || terminal.Blocked) continue;
    terminals.ApproveTerminal(terminal.Id, kOffice);
    approved.push_back(terminal.Name);
  }
  return approved;
}

void FillDemo(TUniConnection& connection) {
  const int companyId = AddCompany(connection);
  TProductRepository products(&connection);
  TWarehouse warehouse = NewWarehouse(companyId);
  warehouse.Code = kDemoWarehouseCode;
  warehouse.Name = "Magazyn wysokiego składowania";
  products.SaveWarehouse(warehouse, kOffice);

  TWmsRepository wms(&connection, &products);
  TWmsSettings settings;
  settings.CompanyId = companyId;
  settings.WarehouseId = warehouse.Id;
  settings.Enabled = true;
  // WMS is switched on before the layout is written; AddLayout later saves the same object with
  // the locations added.
  wms.SaveSettings(settings, kOffice);
  AddLayout(wms, settings);
  AddProductsAndStock(products, companyId, warehouse.Id);

  const int userId = AddUser(connection);
  TWmsTerminalRepository terminals(&connection);
  // The PIN is not part of the saved user; it is set separately, by user id.
  terminals.SetPin(userId, kDemoPin, kOffice);
  const TWmsTerminalDevice terminal =
      terminals.RegisterTerminal(kDemoTerminalId, "Terminal demonstracyjny", "127.0.0.1");
  // Registration alone would leave the terminal waiting, so it is approved here for the operator
  // to log in at once.
  terminals.ApproveTerminal(terminal.Id, kOffice);
}

}  // namespace trelvik::demo
