// Catalogue queries of the product repository: products with their computed
// stock, FIFO value and component count, set availability, look-ups by id,
// code, GTIN and scanned barcode, units, components, parents, the conversion
// of items to base units, the next free code and the product groups.
//
// A product's stock (its row's "stan", a component's, the stock that limits
// a set) is read from the balance per product and warehouse the triggers
// keep (stock/stock_balance.h), a row per warehouse, not from the lines.
//
// Nothing here writes or opens a transaction. Look-ups by code and GTIN go
// through the indexes of towar and towar_jednostka, so a scan costs the same
// in a catalogue of a thousand products as in one of a hundred thousand;
// lists take units, stock and recipes in company-wide queries grouped through
// maps instead of one query per product.

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/case_prefixes.h"
#include "platform/db/transaction.h"
#include "platform/polish_text.h"
#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

const char kProductColumns[] =
    "SELECT t.id, t.id_firma, t.rodzaj, t.kod, t.nazwa, t.jednostka, t.stawka_vat, "
    "t.cena_netto, t.cena_brutto, t.od_brutto, t.cena_zakupu, t.pkwiu, t.cn, t.gtin, t.gtu, "
    "t.grupa, t.opis, t.stan_minimalny, t.aktywny, t.utworzyl, t.data_utworzenia, t.zmienil, "
    "t.data_modyfikacji, t.wersja, t.partie, ";

// The product's row alone: the computed columns as constants, which
// FindProductRow then clears.
const std::string kProductRowSelect =
    std::string(kProductColumns) +
    "0 AS liczba_skladnikow, 0.0 AS stan, 0.0 AS wartosc FROM towar t WHERE t.id = :id";

const std::string kProductSelect =
    std::string(kProductColumns) +
    "(SELECT COUNT(*) FROM towar_skladnik s WHERE s.id_towar = t.id) AS liczba_skladnikow, "
    "(SELECT (COALESCE(SUM(m.ilosc), 0) + 0.0) FROM magazyn_stan m "
    "WHERE m.id_towar = t.id) AS stan, "
    "(SELECT (ROUND(COALESCE(SUM(b.ilosc * b.cena), 0), 4) + 0.0) FROM magazyn_partia b "
    "WHERE b.id_towar = t.id) AS wartosc "
    "FROM towar t WHERE ";

const char kUnitSelect[] =
    "SELECT id, id_towar, kolejnosc, jednostka, przelicznik, gtin FROM towar_jednostka "
    "WHERE id_towar = :id_towar ORDER BY kolejnosc, id";

// Whole sets that one goods component allows: 0 unless both the quantity in
// the set and the stock are positive. The small addend keeps an exact
// quotient such as 0.3 / 0.1 from falling to the integer below.
Currency WholeSets(Currency stock, Currency quantity) {
  if (quantity <= Currency() || stock <= Currency()) return Currency();
  return Currency::FromDouble(std::trunc(stock.ToDouble() / quantity.ToDouble() + 0.000000001));
}

// The number after the prefix of a generated code ("0012" of "USL-0012"):
// decimal digits forming a 32-bit number; -1 for anything else.
int64_t CodeNumber(std::string_view rest) {
  if (rest.empty()) return -1;
  int64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    if (n > INT_MAX) return -1;
  }
  return n;
}

bool SortsBefore(const TProduct& a, const TProduct& b) {
  const int byName = CompareUserLocale(a.Name, b.Name, true);
  if (byName != 0) return byName < 0;
  return CompareUserLocale(a.Code, b.Code, true) < 0;
}

}  // namespace

// --- Rows -------------------------------------------------------------------

TProduct TProductRepository::ProductRow(TUniQuery& query) {
  TStockRowReader row(query);
  TProduct p;
  p.Id = row.Int("id");
  p.CompanyId = row.Int("id_firma");
  p.Kind = ProductKindFromDb(row.Int("rodzaj"));
  p.Code = row.Text("kod");
  p.Name = row.Text("nazwa");
  p.UnitName = row.Text("jednostka");
  p.VatRate = row.Text("stawka_vat");
  p.NetPrice = row.Money("cena_netto");
  p.GrossPrice = row.Money("cena_brutto");
  p.FromGross = row.IsOne("od_brutto");
  p.PurchasePrice = row.Money("cena_zakupu");
  p.Pkwiu = row.Text("pkwiu");
  p.Cn = row.Text("cn");
  p.Gtin = row.Text("gtin");
  p.Gtu = row.Text("gtu");
  p.Group = row.Text("grupa");
  p.Description = row.Text("opis");
  p.MinStock = row.Money("stan_minimalny");
  p.Active = row.IsOne("aktywny");
  p.CreatedBy = row.Text("utworzyl");
  p.CreatedAt = row.Date("data_utworzenia");
  p.ModifiedBy = row.Text("zmienil");
  p.ModifiedAt = row.Date("data_modyfikacji");
  p.Version = row.Int("wersja");
  const bool batches = row.IsOne("partie");
  p.ComponentCount = row.Int("liczba_skladnikow");
  if (ProductHasStock(p.Kind)) {
    p.Stock = row.Money("stan");
    p.Available = p.Stock;
    p.TrackBatches = batches;
    p.FifoValue = RoundAmount(row.Money("wartosc"));
    p.HasFifoValue = true;
  }
  return p;
}

TProductUnit TProductRepository::UnitRow(TUniQuery& query) {
  TStockRowReader row(query);
  TProductUnit u;
  u.Id = row.Int("id");
  u.ProductId = row.Int("id_towar");
  u.Position = row.Int("kolejnosc");
  u.Name = row.Text("jednostka");
  u.Factor = row.Money("przelicznik");
  u.Gtin = row.Text("gtin");
  return u;
}

TProductComponent TProductRepository::ComponentRow(TUniQuery& query) {
  TStockRowReader row(query);
  TProductComponent c;
  c.Id = row.Int("id");
  c.ProductId = row.Int("id_towar");
  c.ComponentId = row.Int("id_towar_skladnik");
  c.Position = row.Int("kolejnosc");
  c.Quantity = row.Money("ilosc");
  c.Code = row.Text("kod");
  c.Name = row.Text("nazwa");
  c.UnitName = row.Text("jednostka");
  c.Kind = ProductKindFromDb(row.Int("rodzaj"));
  c.VatRate = row.Text("stawka_vat");
  c.NetPrice = row.Money("cena_netto");
  c.PurchasePrice = row.Money("cena_zakupu");
  if (ProductHasStock(c.Kind)) c.Stock = row.Money("stan");
  return c;
}

std::vector<TProduct> TProductRepository::ProductQuery(const std::string& where,
                                                       std::initializer_list<TIntParam> params) {
  auto query = NewQuery(kProductSelect + where);
  for (const TIntParam& p : params) SetParam(*query, p.Name, p.Value);
  std::vector<TProduct> products;
  for (query->Open(); !query->Eof(); query->Next()) products.push_back(ProductRow(*query));
  return products;
}

// --- Set availability and units of lists -------------------------------------

void TProductRepository::SetAvailability(std::vector<TProduct>& products, int companyId) {
  const bool hasSet = std::any_of(products.begin(), products.end(),
                                  [](const TProduct& p) { return p.Kind == TProductKind::pkSet; });
  if (!hasSet) return;

  std::unordered_map<int, Currency> stock;
  auto stockQuery = NewQuery(
      "SELECT m.id_towar, (COALESCE(SUM(m.ilosc), 0) + 0.0) AS stan FROM magazyn_stan m "
      "INNER JOIN towar t ON t.id = m.id_towar WHERE t.id_firma = :id_firma GROUP BY m.id_towar");
  SetParam(*stockQuery, "id_firma", companyId);
  for (stockQuery->Open(); !stockQuery->Eof(); stockQuery->Next())
    stock[ReadInt(*stockQuery, "id_towar")] = ReadCurrency(*stockQuery, "stan");

  std::unordered_map<int, Currency> sets;  // set id -> smallest number of whole sets
  auto recipeQuery = NewQuery(
      "SELECT s.id_towar, s.id_towar_skladnik, s.ilosc FROM towar_skladnik s "
      "INNER JOIN towar z ON z.id = s.id_towar INNER JOIN towar t ON t.id = s.id_towar_skladnik "
      "WHERE z.id_firma = :id_firma AND z.rodzaj = 3 AND t.rodzaj = 1");
  SetParam(*recipeQuery, "id_firma", companyId);
  for (recipeQuery->Open(); !recipeQuery->Eof(); recipeQuery->Next()) {
    const auto it = stock.find(ReadInt(*recipeQuery, "id_towar_skladnik"));
    const Currency n =
        WholeSets(it == stock.end() ? Currency() : it->second, ReadCurrency(*recipeQuery, "ilosc"));
    auto [entry, inserted] = sets.emplace(ReadInt(*recipeQuery, "id_towar"), n);
    if (!inserted && n < entry->second) entry->second = n;
  }

  for (TProduct& p : products) {
    if (p.Kind != TProductKind::pkSet) continue;
    const auto it = sets.find(p.Id);
    p.Available = it == sets.end() ? Currency() : it->second;
  }
}

void TProductRepository::LoadCompanyUnits(std::vector<TProduct>& products, int companyId) {
  if (products.empty()) return;
  std::unordered_map<int, std::vector<TProductUnit>> units;
  auto query = NewQuery(
      "SELECT j.id, j.id_towar, j.kolejnosc, j.jednostka, j.przelicznik, j.gtin "
      "FROM towar_jednostka j INNER JOIN towar t ON t.id = j.id_towar "
      "WHERE t.id_firma = :id_firma ORDER BY j.id_towar, j.kolejnosc, j.id");
  SetParam(*query, "id_firma", companyId);
  for (query->Open(); !query->Eof(); query->Next()) {
    TProductUnit unit = UnitRow(*query);
    units[unit.ProductId].push_back(std::move(unit));
  }
  for (TProduct& p : products) {
    auto it = units.find(p.Id);
    p.Units = it == units.end() ? std::vector<TProductUnit>() : it->second;
  }
}

// --- Lists and look-ups ------------------------------------------------------

std::vector<TProduct> TProductRepository::GetProducts(int companyId, const TProductFilter& filter) {
  TReadTransaction read(Connection());
  std::vector<TProduct> all = ProductQuery("t.id_firma = :id_firma", {{"id_firma", companyId}});
  std::vector<TProduct> products;
  for (TProduct& p : all) {
    if (ProductMatchesFilter(filter, p)) products.push_back(std::move(p));
  }
  SetAvailability(products, companyId);
  LoadCompanyUnits(products, companyId);
  std::sort(products.begin(), products.end(), SortsBefore);
  return products;
}

bool TProductRepository::FindProduct(int id, TProduct& product) {
  TReadTransaction read(Connection());
  product = TProduct();
  std::vector<TProduct> rows = ProductQuery("t.id = :id", {{"id", id}});
  if (rows.empty()) return false;
  product = std::move(rows.front());
  product.Components = GetComponents(id);
  product.Units = GetUnits(id);
  if (product.Kind == TProductKind::pkSet) {
    // The components just read carry the stock of each goods component over
    // all warehouses: the same numbers the company-wide availability query
    // gives, without reading the whole company.
    std::optional<Currency> smallest;
    for (const TProductComponent& c : product.Components) {
      if (c.Kind != TProductKind::pkGoods) continue;
      const Currency n = WholeSets(c.Stock, c.Quantity);
      if (!smallest || n < *smallest) smallest = n;
    }
    product.Available = smallest.value_or(Currency());
  }
  return true;
}

bool TProductRepository::FindProductRow(int id, TProduct& product) {
  product = TProduct();
  auto query = NewQuery(kProductRowSelect);
  SetParam(*query, "id", id);
  query->Open();
  if (query->Eof()) return false;
  product = ProductRow(*query);
  product.Stock = Currency();
  product.Available = Currency();
  product.FifoValue = Currency();
  product.HasFifoValue = false;
  return true;
}

TProduct TProductRepository::FindProductOrRaise(int id) {
  TProduct product;
  if (!FindProduct(id, product)) {
    throw EProductError(
        Format("Nie znaleziono pozycji kartoteki (id %d) - mogła zostać usunięta.", id));
  }
  return product;
}

TProduct TProductRepository::FindCompanyProductOrRaise(int companyId, int id) {
  TProduct product = FindProductOrRaise(id);
  if (product.CompanyId != companyId)
    throw EProductError("Pozycja należy do kartoteki innej firmy.");
  return product;
}

int TProductRepository::FindProductIdByCode(int companyId, const std::string& code) {
  TReadTransaction read(Connection());
  const std::string wanted = CollapseSpaces(code);
  // A code stored exactly as asked is found through the unique index of
  // (id_firma, kod); only when there is none are the codes of the company
  // compared one by one without regard to case.
  auto exact = NewQuery(
      "SELECT t.id FROM towar t WHERE t.id_firma = :id_firma AND t.kod = :kod ORDER BY t.id");
  SetParam(*exact, "id_firma", companyId);
  SetParam(*exact, "kod", wanted);
  exact->Open();
  if (!exact->Eof()) return exact->Field(0).AsInteger();
  exact->Close();

  if (!IsSqlServer()) {
    const int id = FindProductIdByCodeRanges(companyId, wanted);
    if (id >= 0) return id;
  }
  // SQL Server orders the index by the column's collation, in which a byte
  // range does not bound the case variants of a code; its usual
  // case-insensitive collation answers the exact probe above already.
  auto all = NewQuery("SELECT t.id, t.kod FROM towar t WHERE t.id_firma = :id_firma ORDER BY t.id");
  SetParam(*all, "id_firma", companyId);
  for (all->Open(); !all->Eof(); all->Next()) {
    if (SameTextUser(all->Field(1).AsString(), wanted)) return all->Field(0).AsInteger();
  }
  return 0;
}

int TProductRepository::FindProductIdByCodeRanges(int companyId, const std::string& wanted) {
  // The codes starting with a case variant of the wanted code's first
  // characters are read from the byte-ordered unique index (id_firma, kod),
  // one range per prefix, and compared as the full read compares; the
  // lowest id among the equal ones wins, as in id order.
  if (wanted.empty()) return 0;  // an empty code is found only exactly
  const std::vector<std::string> prefixes = CaseInsensitivePrefixes(wanted, kCodePrefixLimit);
  if (prefixes.empty()) return -1;
  auto range = NewQuery(
      "SELECT t.id, t.kod FROM towar t WHERE t.id_firma = :id_firma AND t.kod >= :od AND "
      "t.kod < :do");
  int found = 0;
  for (const std::string& prefix : prefixes) {
    SetParam(*range, "id_firma", companyId);
    SetParam(*range, "od", prefix);
    SetParam(*range, "do", PrefixUpperBound(prefix));
    for (range->Open(); !range->Eof(); range->Next()) {
      const int id = range->Field(0).AsInteger();
      if ((found == 0 || id < found) && SameTextUser(range->Field(1).AsString(), wanted))
        found = id;
    }
    range->Close();
  }
  return found;
}

int TProductRepository::FindProductIdByGtin(int companyId, const std::string& gtin, bool& active) {
  active = false;
  auto query = NewQuery(
      "SELECT t.id, t.aktywny FROM towar t WHERE t.id_firma = :id_firma AND t.gtin = :gtin "
      "ORDER BY t.id");
  SetParam(*query, "id_firma", companyId);
  SetParam(*query, "gtin", gtin);
  query->Open();
  if (query->Eof()) return 0;
  active = query->Field(1).AsInteger() == 1;
  return query->Field(0).AsInteger();
}

bool TProductRepository::FindByCode(int companyId, const std::string& code, TProduct& product) {
  TReadTransaction read(Connection());
  product = TProduct();
  const int id = FindProductIdByCode(companyId, code);
  return id != 0 && FindProduct(id, product);
}

bool TProductRepository::FindByGtin(int companyId, const std::string& gtin, TProduct& product) {
  TReadTransaction read(Connection());
  product = TProduct();
  const std::string text = BlankFreeCode(gtin);
  if (text.empty()) return false;
  bool active = false;
  const int id = FindProductIdByGtin(companyId, text, active);
  return id != 0 && FindProduct(id, product);
}

bool TProductRepository::FindByBarcode(int companyId, const std::string& code, TProduct& product,
                                       std::string& unitName) {
  TReadTransaction read(Connection());
  product = TProduct();
  std::string baseUnit;
  const int id = FindIdByBarcode(companyId, code, unitName, baseUnit);
  if (id != 0 && FindProduct(id, product)) return true;
  product = TProduct();
  unitName.clear();
  return false;
}

int TProductRepository::FindIdByBarcode(int companyId, const std::string& code,
                                        std::string& unitName, std::string& baseUnit) {
  TReadTransaction read(Connection());
  unitName.clear();
  baseUnit.clear();
  const std::string text = BlankFreeCode(code);
  if (text.empty()) return 0;

  // The base unit and the active flag of a product row; false when the row
  // is gone.
  auto row = NewQuery("SELECT t.jednostka, t.aktywny FROM towar t WHERE t.id = :id");
  bool active = false;
  auto readRow = [&](int id) {
    SetParam(*row, "id", id);
    row->Open();
    const bool found = !row->Eof();
    if (found) {
      TStockRowReader fields(*row);
      baseUnit = fields.Text("jednostka");
      active = fields.IsOne("aktywny");
    }
    row->Close();
    return found;
  };

  // The first product with this GTIN decides: when it is inactive, a second
  // one with the same GTIN is not taken; the unit and code steps follow.
  int id = FindProductIdByGtin(companyId, text, active);
  if (id != 0 && active && readRow(id)) {
    unitName = baseUnit;
    return id;
  }

  auto unit = NewQuery(
      "SELECT j.id_towar, j.jednostka FROM towar_jednostka j INNER JOIN towar t "
      "ON t.id = j.id_towar WHERE t.id_firma = :id_firma AND t.aktywny = 1 AND j.gtin = :gtin");
  SetParam(*unit, "id_firma", companyId);
  SetParam(*unit, "gtin", text);
  unit->Open();
  if (!unit->Eof()) {
    id = unit->Field(0).AsInteger();
    std::string name = unit->Field(1).AsString();
    unit->Close();
    if (readRow(id)) {
      unitName = std::move(name);
      return id;
    }
  }
  unit->Close();

  id = FindProductIdByCode(companyId, text);
  if (id != 0 && readRow(id) && active) {
    unitName = baseUnit;
    return id;
  }
  baseUnit.clear();
  return 0;
}

std::vector<TProductUnit> TProductRepository::GetUnits(int productId) {
  auto query = NewQuery(kUnitSelect);
  SetParam(*query, "id_towar", productId);
  std::vector<TProductUnit> units;
  for (query->Open(); !query->Eof(); query->Next()) units.push_back(UnitRow(*query));
  return units;
}

std::vector<TProductComponent> TProductRepository::GetComponents(int productId) {
  auto query = NewQuery(
      "SELECT s.id, s.id_towar, s.id_towar_skladnik, s.kolejnosc, s.ilosc, t.kod, t.nazwa, "
      "t.jednostka, t.rodzaj, t.stawka_vat, t.cena_netto, t.cena_zakupu, "
      "(SELECT (COALESCE(SUM(m.ilosc), 0) + 0.0) FROM magazyn_stan m "
      "WHERE m.id_towar = t.id) AS stan "
      "FROM towar_skladnik s INNER JOIN towar t ON t.id = s.id_towar_skladnik "
      "WHERE s.id_towar = :id_towar ORDER BY s.kolejnosc, s.id");
  SetParam(*query, "id_towar", productId);
  std::vector<TProductComponent> components;
  for (query->Open(); !query->Eof(); query->Next()) components.push_back(ComponentRow(*query));
  return components;
}

std::vector<TProduct> TProductRepository::GetParents(int productId) {
  return ProductQuery(
      "t.id IN (SELECT s.id_towar FROM towar_skladnik s WHERE s.id_towar_skladnik = :id)",
      {{"id", productId}});
}

std::vector<TStockSourceItem> TProductRepository::BaseItems(
    const std::vector<TStockSourceItem>& items) {
  std::map<int, TProduct> loaded;
  std::vector<TStockSourceItem> result;
  result.reserve(items.size());
  for (TStockSourceItem item : items) {
    if (Trim(item.UnitName).empty()) {
      result.push_back(std::move(item));
      continue;
    }
    auto it = loaded.find(item.ProductId);
    if (it == loaded.end()) {
      TProduct product;  // a product that is not found stays empty
      FindProduct(item.ProductId, product);
      it = loaded.emplace(item.ProductId, std::move(product)).first;
    }
    const Currency factor = ProductUnitFactor(it->second, item.UnitName);
    if (factor > Currency() && factor != Currency(1)) {
      item.Quantity = BaseQuantity(item.Quantity, factor);
      item.Price = BasePrice(item.Price, factor);
    }
    item.UnitName.clear();
    result.push_back(std::move(item));
  }
  return result;
}

std::string TProductRepository::NextCode(int companyId, TProductKind kind) {
  const std::string prefix = ProductKindPrefix(kind) + "-";
  std::vector<std::string> codes;
  auto query = NewQuery("SELECT t.kod FROM towar t WHERE t.id_firma = :id_firma");
  SetParam(*query, "id_firma", companyId);
  for (query->Open(); !query->Eof(); query->Next()) codes.push_back(query->Field(0).AsString());

  int64_t n = 0;
  for (const std::string& code : codes) {
    if (code.size() > prefix.size() && StartsWithAscii(code, prefix))
      n = std::max(n, CodeNumber(std::string_view(code).substr(prefix.size())));
  }
  for (;;) {
    ++n;
    std::string digits = std::to_string(n);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    const std::string candidate = prefix + digits;
    const bool taken = std::any_of(codes.begin(), codes.end(), [&](const std::string& code) {
      return SameTextUser(code, candidate);
    });
    if (!taken) return candidate;
  }
}

std::vector<std::string> TProductRepository::GetGroups(int companyId) {
  auto query =
      NewQuery("SELECT DISTINCT grupa FROM towar WHERE id_firma = :id_firma AND grupa IS NOT NULL");
  SetParam(*query, "id_firma", companyId);
  std::vector<std::string> groups;
  for (query->Open(); !query->Eof(); query->Next()) {
    std::string group = query->Field(0).AsString();
    if (group.empty()) continue;
    const bool known = std::any_of(groups.begin(), groups.end(),
                                   [&](const std::string& g) { return SameTextUser(g, group); });
    if (!known) groups.push_back(std::move(group));
  }
  std::sort(groups.begin(), groups.end(), [](const std::string& a, const std::string& b) {
    return CompareUserLocale(a, b, true) < 0;
  });
  return groups;
}

}  // namespace trelvik
