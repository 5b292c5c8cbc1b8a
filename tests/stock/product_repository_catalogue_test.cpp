/*
 * Exercises the reading side of the product repository against a database that each test fills for
 * itself. Rows go in through the fixture's helpers or raw SQL, so a test can store combinations
 * such as stock on a service, and come back through lookups, lists, barcode scans, unit conversion
 * and code numbering. Results are compared with amounts worked out by hand from those rows.
 * BarcodeTest adds a shared set of colliding codes and GTINs on top of the common fixture. Much of
 * the data is stored out of order or under a second company, so that sorting and company limits
 * show in the results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stock/product_repository.h"
#include "stock/product_repository_fixture.h"
#include "stock/product_repository_probe.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using testing::RawProduct;

// Amounts are given as text so that a value like 0.0833 is an exact decimal. The parse result is
// dereferenced unchecked, so the text must be a valid number.
Currency Dec(const char* text) { return *Currency::Parse(text); }

// Base for the query tests. Stock opens a new document for each call, so repeated calls add up as
// separate receipts.
class CatalogueQueryTest : public testing::ProductRepositoryDb {
 protected:
  // Book stock through one receipt line.
  void Stock(int productId, const char* quantity) { AddLine(AddDocument(), productId, quantity); }

  // Keeps the order of the products, which lets a list test check sorting and filtering in one
  // comparison.
  std::vector<std::string> Codes(const std::vector<TProduct>& products) {
    std::vector<std::string> codes;
    for (const TProduct& p : products) codes.push_back(p.Code);
    return codes;
  }
};

// --- The product row ----------------------------------------------------------------

TEST_F(CatalogueQueryTest, GoodsCarryBookStockFifoValueAndTheirRow) {
  // Fields not named here keep the fixture's defaults; the unit "szt" and VAT rate "23" expected
  // below come from there.
  const int id = AddProduct({.Code = "T1",
                             .Name = "Młotek",
                             .Gtin = "5901234123457",
                             .Group = "Narzędzia",
                             .PurchasePrice = "12.5"});
  // Sets the remaining columns directly in the row. No modification time is written, which is why
  // ModifiedAt is expected to be zero further down.
  Exec(
      "UPDATE towar SET partie = 1, od_brutto = 1, cena_netto = 10, cena_brutto = 12.3, "
      "stan_minimalny = 2.5, utworzyl = 'Ewa', data_utworzenia = '2026-01-02 03:04:05.006' "
      "WHERE id = " +
      std::to_string(id));
  // The stock expected below is the sum of the lines: 10 - 4.25 + 0.5 = 6.25. The negative line
  // takes stock out, and the last one belongs to a second warehouse.
  const int doc = AddDocument();
  AddLine(doc, id, "10");
  AddLine(doc, id, "-4.25");
  AddLine(AddDocument(AddWarehouseRow(1, "M7", "Siódmy")), id, "0.5");  // every warehouse counts
  AddLayer(id, "2", "1.2525");  // 2.505: four decimals in SQL, two after
  AddLayer(id, "1", "0");

  TProduct p;
  ASSERT_TRUE(Repo().FindProduct(id, p));
  EXPECT_EQ(p.Id, id);
  EXPECT_EQ(p.CompanyId, 1);
  EXPECT_EQ(p.Kind, TProductKind::pkGoods);
  EXPECT_EQ(p.Code, "T1");
  EXPECT_EQ(p.Name, "Młotek");
  EXPECT_EQ(p.UnitName, "szt");
  EXPECT_EQ(p.VatRate, "23");
  EXPECT_EQ(p.NetPrice, Currency(10));
  EXPECT_EQ(p.GrossPrice, Dec("12.3"));
  EXPECT_TRUE(p.FromGross);
  EXPECT_EQ(p.PurchasePrice, Dec("12.5"));
  EXPECT_EQ(p.Gtin, "5901234123457");
  EXPECT_EQ(p.Group, "Narzędzia");
  EXPECT_EQ(p.Pkwiu, "");  // NULL reads as the empty text
  EXPECT_EQ(p.MinStock, Dec("2.5"));
  EXPECT_TRUE(p.Active);
  EXPECT_TRUE(p.TrackBatches);
  EXPECT_EQ(p.CreatedBy, "Ewa");
  EXPECT_EQ(FormatDbDateTime(p.CreatedAt), "2026-01-02 03:04:05.006");
  EXPECT_EQ(p.ModifiedAt.Value(), 0.0);
  EXPECT_EQ(p.Stock, Dec("6.25"));
  EXPECT_EQ(p.Available, Dec("6.25"));
  // 2 x 1.2525 + 1 x 0 = 2.505, which rounds up to 2.51. The layer with price zero adds nothing to
  // the sum.
  EXPECT_EQ(p.FifoValue, Dec("2.51"));
  EXPECT_TRUE(p.HasFifoValue);
  EXPECT_EQ(p.ComponentCount, 0);
}

// The row gets the batch flag, a stock line and a valuation layer on purpose. The kind alone has
// to suppress them all when the product is read, so leftovers in the tables cannot give a service
// a stock.
TEST_F(CatalogueQueryTest, ServicesHaveNoStockWhateverTheTablesHold) {
  const int id = AddProduct({.Kind = 2, .Code = "U1"});
  Exec("UPDATE towar SET partie = 1 WHERE id = " + std::to_string(id));
  Stock(id, "5");
  AddLayer(id, "5", "3");
  TProduct p;
  ASSERT_TRUE(Repo().FindProduct(id, p));
  EXPECT_EQ(p.Kind, TProductKind::pkService);
  EXPECT_EQ(p.Stock, Currency());
  EXPECT_EQ(p.Available, Currency());
  EXPECT_EQ(p.FifoValue, Currency());
  EXPECT_FALSE(p.HasFifoValue);
  EXPECT_FALSE(p.TrackBatches);
}

// --- Set availability -----------------------------------------------------------------

TEST_F(CatalogueQueryTest, SetsAreAvailableAsFarAsTheirGoodsComponentsAllow) {
  // Four goods with stocks of 7, 0, -1 and 0.3 cover the plain, empty, negative and fractional
  // cases. The service has no stock line at all.
  const int g7 = AddProduct({.Code = "G7"});
  const int g0 = AddProduct({.Code = "G0"});
  const int gMinus = AddProduct({.Code = "GM"});
  const int g03 = AddProduct({.Code = "G03"});
  const int service = AddProduct({.Kind = 2, .Code = "S"});
  Stock(g7, "7");
  Stock(g0, "0");
  Stock(gMinus, "-1");
  Stock(g03, "0.3");

  struct Case {
    const char* code;
    std::vector<std::pair<int, const char*>> components;
    const char* available;
  };
  // A set's availability is the smallest whole number of sets that its goods allow. Z-A gives 7 /
  // 2 = 3.5, so 3. Z-E takes the lower of 3 and 0.3 / 0.2 = 1.5, so 1. Negative stock counts as
  // zero, and services neither limit a set nor make one available. Z-F would drop to 2 if the
  // division were done in binary floating point, where 0.3 / 0.1 falls just below 3.
  const Case cases[] = {
      {"Z-A", {{g7, "2"}}, "3"},
      {"Z-B", {{g0, "1"}}, "0"},
      {"Z-C", {{gMinus, "1"}}, "0"},
      {"Z-D", {{service, "1"}}, "0"},  // services do not make a set available
      {"Z-E", {{g7, "2"}, {g03, "0.2"}}, "1"},
      {"Z-F", {{g03, "0.1"}}, "3"},  // 0.3 / 0.1 is a whole 3
      {"Z-G", {{g7, "2"}, {service, "5"}}, "3"},
      {"Z-H", {}, "0"},
  };
  std::map<int, std::string> expected;
  for (const Case& c : cases) {
    const int set = AddProduct({.Kind = 3, .Code = c.code});
    int position = 0;
    for (const auto& [component, quantity] : c.components)
      AddComponent(set, component, ++position, quantity);
    // Remembered by id so that the list query after the loop can be held to the same figures as
    // the single lookup.
    expected[set] = c.available;
    TProduct found;
    ASSERT_TRUE(Repo().FindProduct(set, found));
    EXPECT_EQ(found.Available, Dec(c.available)) << c.code;
    EXPECT_EQ(found.ComponentCount, static_cast<int>(c.components.size())) << c.code;
  }
  // Lists and single lookups must agree on availability. The at() call throws if the list returns
  // a set this test did not create.
  for (const TProduct& p : Repo().GetProducts(1, MakeProductFilter({TProductKind::pkSet}, true)))
    EXPECT_EQ(p.Available, Dec(expected.at(p.Id).c_str())) << p.Code;
}

// --- Lists -------------------------------------------------------------------------------

TEST_F(CatalogueQueryTest, ProductListsAreFilteredSortedAndCarryTheirUnits) {
  // The names decide the order, not the codes: alfa, Alfa, beta, Cebula, ćma, Zawias. A2 is stored
  // before a1 but expected after it, so insertion order does not settle names that differ just in
  // case.
  const int beta = AddProduct({.Code = "B", .Name = "beta"});
  AddProduct({.Code = "A2", .Name = "Alfa"});
  const int alfa = AddProduct({.Code = "a1", .Name = "alfa"});
  AddProduct({.Code = "Ć", .Name = "ćma"});
  AddProduct({.Code = "C", .Name = "Cebula"});
  AddProduct({.Code = "X", .Name = "Aaa nieaktywny", .Active = false});
  AddProduct({.Kind = 2, .Code = "U", .Name = "Aaa usługa"});
  AddProduct({.Company = 2, .Code = "OBCY", .Name = "Aaa obcy"});
  // Position 2 is stored before position 1, so the order checked below must come from the position
  // and not from the ids.
  AddUnit(beta, 2, "paleta", "100");
  AddUnit(beta, 1, "karton", "12", "5901234123464");
  const int part = AddProduct({.Code = "P", .Name = "Zawias"});
  AddComponent(alfa, part, 1, "2");

  const std::vector<TProduct> goods =
      Repo().GetProducts(1, MakeProductFilter({TProductKind::pkGoods}, false));
  EXPECT_THAT(Codes(goods), ElementsAre("a1", "A2", "B", "C", "Ć", "P"));
  const TProduct& b = goods[2];
  ASSERT_EQ(b.Units.size(), 2u);
  EXPECT_EQ(b.Units[0].Name, "karton");
  EXPECT_EQ(b.Units[0].Factor, Currency(12));
  EXPECT_EQ(b.Units[0].Gtin, "5901234123464");
  EXPECT_EQ(b.Units[1].Name, "paleta");
  // A list fills in the number of components but leaves the component rows themselves unloaded;
  // FindProduct is the call that loads them.
  EXPECT_EQ(goods[0].ComponentCount, 1);
  EXPECT_TRUE(goods[0].Components.empty());

  // Company 1 holds eight products: seven goods, one of them inactive, and one service. The
  // default filter takes both kinds and drops the inactive one, leaving 7; passing true lets it
  // back in.
  EXPECT_EQ(Repo().GetProducts(1, TProductFilter()).size(), 7u);  // inactive excluded
  EXPECT_EQ(Repo().GetProducts(1, MakeProductFilter({}, true)).size(), 8u);
  EXPECT_TRUE(Repo().GetProducts(3, MakeProductFilter({}, true)).empty());
}

// Units and components are inserted with the higher position first, so reading them in id order
// would fail the checks.
TEST_F(CatalogueQueryTest, UnitsComponentsAndParentsInStoredOrder) {
  const int goods =
      AddProduct({.Code = "G", .Name = "Gwóźdź", .Unit = "kg", .PurchasePrice = "3.5"});
  const int service = AddProduct({.Kind = 2, .Code = "S", .Name = "Montaż"});
  const int set = AddProduct({.Kind = 3, .Code = "Z", .Name = "Zestaw"});
  const int other = AddProduct({.Kind = 3, .Code = "Z2", .Name = "Zestaw 2"});
  Stock(goods, "4");
  Stock(service, "9");
  const int second = AddComponent(set, service, 2, "1");
  const int first = AddComponent(set, goods, 1, "0.25");
  AddComponent(other, goods, 1, "1");
  const int u2 = AddUnit(goods, 2, "worek", "25");
  const int u1 = AddUnit(goods, 1, "paczka", "5");

  const std::vector<TProductComponent> components = Repo().GetComponents(set);
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0].Id, first);
  EXPECT_EQ(components[0].ProductId, set);
  EXPECT_EQ(components[0].ComponentId, goods);
  EXPECT_EQ(components[0].Position, 1);
  EXPECT_EQ(components[0].Quantity, Dec("0.25"));
  EXPECT_EQ(components[0].Code, "G");
  EXPECT_EQ(components[0].Name, "Gwóźdź");
  EXPECT_EQ(components[0].UnitName, "kg");
  EXPECT_EQ(components[0].VatRate, "23");
  EXPECT_EQ(components[0].PurchasePrice, Dec("3.5"));
  EXPECT_EQ(components[0].Stock, Currency(4));
  EXPECT_EQ(components[1].Id, second);
  EXPECT_EQ(components[1].Kind, TProductKind::pkService);
  EXPECT_EQ(components[1].Stock, Currency());  // only goods have stock

  const std::vector<TProductUnit> units = Repo().GetUnits(goods);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].Id, u1);
  EXPECT_EQ(units[1].Id, u2);
  EXPECT_EQ(units[1].Factor, Currency(25));

  // Sorted here so that the check does not depend on the order in which GetParents returns the
  // sets.
  std::vector<std::string> parents;
  for (const TProduct& p : Repo().GetParents(goods)) parents.push_back(p.Code);
  std::sort(parents.begin(), parents.end());
  EXPECT_THAT(parents, ElementsAre("Z", "Z2"));
  EXPECT_TRUE(Repo().GetParents(set).empty());

  TProduct p;
  ASSERT_TRUE(Repo().FindProduct(set, p));
  EXPECT_EQ(p.Components.size(), 2u);
  // p still holds the set from the successful lookup, so the zero id on the next line shows that a
  // failed lookup clears its output.
  EXPECT_FALSE(Repo().FindProduct(99999, p));
  EXPECT_EQ(p.Id, 0);
  // The probe reaches the variant that throws instead of returning false. FAIL covers the case
  // where nothing is thrown.
  try {
    TProductRepositoryProbe::FindProductOrRaise(Repo(), 99999);
    FAIL();
  } catch (const EProductError& e) {
    EXPECT_STREQ(e.what(), "Nie znaleziono pozycji kartoteki (id 99999) - mogła zostać usunięta.");
  }
}

// --- Look-ups ---------------------------------------------------------------------------

class BarcodeTest : public CatalogueQueryTest {
 protected:
  // The base SetUp runs first because the inserts below need the fixture ready. The rows are
  // chosen to collide, so that each lookup step can be told apart by which product it returns.
  void SetUp() override {
    CatalogueQueryTest::SetUp();
    hammer_ = AddProduct({.Code = "TOW-0001", .Name = "Młotek", .Gtin = "5901234123457"});
    AddUnit(hammer_, 1, "Karton", "12", "5901234123464");
    // Inactive, with a GTIN of its own and one on its unit. Scanning must not find it by any
    // route, while the plain code and GTIN lookups must.
    old_ = AddProduct({.Code = "STARY", .Gtin = "4006381333931", .Active = false});
    AddUnit(old_, 1, "paczka", "6", "96385074");
    spaced_ = AddProduct({.Code = "ABC 1", .Name = "Z odstępem"});
    // A product whose code is the GTIN of the hammer's carton.
    AddProduct({.Code = "5901234123464", .Name = "Kod jak GTIN kartonu"});
    // Two products share a GTIN; the first of them is inactive.
    sharedInactive_ = AddProduct({.Code = "W1", .Gtin = "12345670", .Active = false});
    AddProduct({.Code = "W2", .Gtin = "12345670"});
    byCode_ = AddProduct({.Code = "12345670", .Name = "Kod jak wspólny GTIN"});
    polish_ = AddProduct({.Code = "ŁÓDŹ-1", .Name = "Łódka"});
    // Shares its GTIN with the inactive product's unit, so a scan in company 1 that ignored the
    // company would return this row.
    AddProduct({.Company = 2, .Code = "OBCY", .Gtin = "96385074"});
  }

  // Ids filled in by SetUp. The case tables have to be built inside the test bodies, which run
  // after it; zero doubles as "not found" in those tables.
  int hammer_ = 0, old_ = 0, spaced_ = 0, sharedInactive_ = 0, byCode_ = 0, polish_ = 0;
};

TEST_F(BarcodeTest, ScannedCodesFollowGtinThenUnitGtinThenCode) {
  struct Case {
    const char* scanned;
    int product;  // 0: not found
    const char* unit;
  };
  // Blanks are stripped from the scanned text first, then the product GTIN, the unit GTIN and the
  // code are tried in that order. "12345670" shows the fall-through: the GTIN step meets an
  // inactive owner and yields nothing, although W2 is active with the same GTIN, and the code step
  // then finds byCode_.
  const Case cases[] = {
      {" 590 1234 123457 ", hammer_, "szt"},  // product GTIN, base unit
      {"5901234123464", hammer_, "Karton"},   // unit GTIN comes before a code
      {"4006381333931", 0, ""},               // inactive by GTIN
      {"96385074", 0, ""},                    // unit of an inactive product
      {"STARY", 0, ""},                       // inactive by code
      {"tow-0001", hammer_, "szt"},           // code, case ignored
      {"łódź-1", polish_, "szt"},             // Polish letters too
      {"ABC 1", 0, ""},                       // blanks go before the code step
      {"12345670", byCode_, "szt"},           // first GTIN owner inactive: code step
      {"OBCY", 0, ""},                        // another company
      {"   ", 0, ""},
      {"nic", 0, ""},
  };
  for (const Case& c : cases) {
    // Stale values go in so that a miss has to clear both the product and the unit, not just
    // return false.
    TProduct p;
    p.Name = "stare dane";
    std::string unit = "stara";
    const bool found = Repo().FindByBarcode(1, c.scanned, p, unit);
    EXPECT_EQ(found, c.product != 0) << c.scanned;
    EXPECT_EQ(p.Id, c.product) << c.scanned;
    EXPECT_EQ(unit, c.unit) << c.scanned;
    if (!found) {
      EXPECT_EQ(p.Name, "") << c.scanned;
    }
    // The id-only lookup must reach the same answer as the full one. It also reports the base
    // unit: a scanned carton gives "Karton" as the unit and "szt" as the base unit.
    std::string idUnit = "stara", baseUnit = "stara";
    EXPECT_EQ(Repo().FindIdByBarcode(1, c.scanned, idUnit, baseUnit), c.product) << c.scanned;
    EXPECT_EQ(idUnit, c.unit) << c.scanned;
    EXPECT_EQ(baseUnit, c.product != 0 ? "szt" : "") << c.scanned;
  }
  TProduct p;
  std::string unit;
  ASSERT_TRUE(Repo().FindByBarcode(1, "5901234123464", p, unit));
  EXPECT_EQ(p.Units.size(), 1u);  // the whole product, as FindProduct loads it
  EXPECT_EQ(ProductUnitFactor(p, unit), Currency(12));
}

TEST_F(BarcodeTest, CodeAndGtinLookupsFindInactiveProducts) {
  struct Case {
    bool byGtin;
    const char* text;
    int product;
  };
  // Unlike scanning, these lookups return inactive products. A code keeps single blanks inside, so
  // "  ABC   1 " matches "ABC 1" but "ABC1" does not; a GTIN loses all its blanks.
  const Case cases[] = {
      {false, "stary", old_},
      {false, "  ABC   1 ", spaced_},  // blanks collapsed, not removed
      {false, "ABC1", 0},
      {false, "łódź-1", polish_},
      {false, "OBCY", 0},
      {true, "4006 3813 33931", old_},
      {true, "12345670", sharedInactive_},  // the first in the database's order
      {true, "5901234123464", 0},           // unit GTINs are not searched
      {true, "96385074", 0},
      {true, " ", 0},
  };
  for (const Case& c : cases) {
    TProduct p;
    const bool found = c.byGtin ? Repo().FindByGtin(1, c.text, p) : Repo().FindByCode(1, c.text, p);
    EXPECT_EQ(found, c.product != 0) << c.text;
    EXPECT_EQ(p.Id, c.product) << c.text;
  }
}

// --- Conversions, codes and groups -------------------------------------------------------

TEST_F(CatalogueQueryTest, ItemsAreConvertedToBaseUnits) {
  const int id = AddProduct({.Code = "T", .Unit = "szt"});
  AddUnit(id, 1, "karton", "12");
  struct Case {
    int product;
    const char* unit;
    const char* quantity;
    const char* price;
    const char* baseQuantity;
    const char* basePrice;
  };
  // The quantity is multiplied by the unit's factor and the price divided by it, so the line keeps
  // its value: 2 cartons at 120 become 24 pieces at 10. The second case gives 1 / 12 = 0.08333...,
  // kept to four decimals. An unknown unit or product leaves the numbers as they are.
  const Case cases[] = {
      {id, "karton", "2", "120", "24", "10"},
      {id, " KARTON ", "0.5", "1", "6", "0.0833"},
      {id, "szt", "3", "7", "3", "7"},     // the base unit itself
      {id, "paleta", "3", "7", "3", "7"},  // a unit the product lacks
      {id, "", "3", "7", "3", "7"},
      {99999, "karton", "3", "7", "3", "7"},  // a product that is gone
  };
  std::vector<TStockSourceItem> items;
  for (const Case& c : cases)
    items.push_back(MakeStockSourceItem(c.product, Dec(c.quantity), Dec(c.price), c.unit));
  const std::vector<TStockSourceItem> base = Repo().BaseItems(items);
  ASSERT_EQ(base.size(), items.size());
  // Results must match the input one to one and in order. The unit name comes back empty, which
  // the blank-unit case shows to be left unconverted, so converting twice does not multiply twice.
  for (size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(base[i].ProductId, cases[i].product);
    EXPECT_EQ(base[i].Quantity, Dec(cases[i].baseQuantity)) << i;
    EXPECT_EQ(base[i].Price, Dec(cases[i].basePrice)) << i;
    EXPECT_EQ(base[i].UnitName, "") << i;
  }
}

TEST_F(CatalogueQueryTest, NextCodeFollowsTheHighestNumberOfTheKind) {
  // With no products stored, numbering starts at 1, padded to four digits.
  EXPECT_EQ(Repo().NextCode(1, TProductKind::pkGoods), "TOW-0001");
  AddProduct({.Kind = 2, .Code = "USL-0007"});
  AddProduct({.Kind = 2, .Code = "usl-0012"});
  AddProduct({.Kind = 2, .Code = "USL-A1"});
  // The number is above 2147483647, so it must be skipped rather than overflow or become the
  // highest. The next service code then follows "usl-0012", found without regard to case.
  AddProduct({.Kind = 2, .Code = "USL-99999999999"});  // no 32-bit number
  AddProduct({.Code = "TOW-9999"});
  AddProduct({.Code = "TOW-0001"});
  AddProduct({.Company = 2, .Code = "ZES-0041"});
  EXPECT_EQ(Repo().NextCode(1, TProductKind::pkService), "USL-0013");
  // 9999 + 1 needs five digits: the padding is a minimum width, not a limit. The lower TOW-0001
  // stored afterwards does not matter, since the highest number counts and not the latest row.
  EXPECT_EQ(Repo().NextCode(1, TProductKind::pkGoods), "TOW-10000");
  // ZES-0041 belongs to company 2, so numbering for company 1 still starts from the beginning.
  EXPECT_EQ(Repo().NextCode(1, TProductKind::pkSet), "ZES-0001");
}

TEST_F(CatalogueQueryTest, GroupsAreDistinctWithoutRegardToCaseAndSorted) {
  AddProduct({.Code = "1", .Group = "Chemia"});
  AddProduct({.Code = "2", .Group = "CHEMIA"});
  AddProduct({.Code = "3", .Group = "dom"});
  AddProduct({.Code = "4", .Group = "Ćwiczenia"});
  AddProduct({.Code = "5", .Group = "agd"});
  // Ć must sort between c and d as in the Polish alphabet; plain byte order would put it after
  // every ASCII letter.
  AddProduct({.Code = "6"});
  AddProduct({.Company = 2, .Code = "7", .Group = "Obca"});
  const std::vector<std::string> groups = Repo().GetGroups(1);
  // Seven rows shrink to four groups: two spellings merge, the product without a group gives no
  // empty entry, and the other company's group stays out.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0], "agd");
  // Either stored spelling may stand for the merged group, so the test does not fix which one.
  EXPECT_THAT(groups[1], ::testing::AnyOf("Chemia", "CHEMIA"));
  EXPECT_EQ(groups[2], "Ćwiczenia");
  EXPECT_EQ(groups[3], "dom");
}

}  // namespace
}  // namespace trelvik
