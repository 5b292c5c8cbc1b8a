/*
 * Checks the product rules that work on values in memory: kinds, filters, prices, component costs,
 * units, look-ups and the validators. Cases for whole products start from Goods(), a valid
 * product, and change what the case is about. ValidateProduct judges the cleaned form that
 * NormalizeProduct gives, so untidy input can still be valid, and it returns a field with a
 * message. The component and unit validators return the message alone, empty when the input is
 * accepted.
 */
#include "stock/product_model.h"

#include <gtest/gtest.h>

#include "stock_test_util.h"

#include <functional>

namespace trelvik {
namespace {

using testutil::Raw;
using testutil::Repeat;

using K = TProductKind;

// Keeps the name and GTIN as given, blanks included, so that cases can hand over untidy units. An
// empty GTIN means that the unit has none.
TProductUnit Unit(int id, std::string name, Currency factor, std::string gtin = "") {
  TProductUnit unit;
  unit.Id = id;
  unit.Name = std::move(name);
  unit.Factor = factor;
  unit.Gtin = std::move(gtin);
  return unit;
}

// A valid product whose values later cases lean on: Id 10 is repeated by the "own component" case,
// CompanyId 1 is what "other company" departs from, and the unit with Id 1 holds the name and GTIN
// that new units collide with. Changing a value here can change what those cases test.
TProduct Goods() {
  TProduct p;
  p.Id = 10;
  p.CompanyId = 1;
  p.Kind = K::pkGoods;
  p.Code = "MŁ-01";
  p.Name = "Młotek ciesielski";
  p.UnitName = "szt";
  p.VatRate = "23";
  p.NetPrice = Currency(100);
  p.Active = true;
  p.Units = {Unit(1, "karton", Currency(12), "5901234123457")};
  return p;
}

TEST(ProductKindTest, StoredCodesAndTexts) {
  struct Case {
    int stored;
    K kind;
  };
  // Numbers outside 1 to 3 read as goods instead of causing an error.
  const Case cases[] = {{1, K::pkGoods}, {2, K::pkService}, {3, K::pkSet},
                        {0, K::pkGoods}, {4, K::pkGoods},  {-1, K::pkGoods}};
  for (const Case& c : cases) EXPECT_EQ(ProductKindFromDb(c.stored), c.kind) << c.stored;
  EXPECT_EQ(ProductKindToDb(K::pkGoods), 1);
  EXPECT_EQ(ProductKindToDb(K::pkSet), 3);
  EXPECT_EQ(ProductKindCaption(K::pkService), "Usługa");
  EXPECT_EQ(ProductKindPrefix(K::pkSet), "ZES");
  // A value outside the enum has no caption but still gets a prefix, so code built from the prefix
  // does not start with empty text.
  const K outside = static_cast<K>(7);
  EXPECT_EQ(ProductKindCaption(outside), "");
  EXPECT_EQ(ProductKindPrefix(outside), "TOW");
}

TEST(ProductKindTest, WhatAParentMayContain) {
  // These sets agree with what ValidateComponent accepts: a set takes goods and services but no
  // other set, goods take goods alone, and a service takes nothing.
  EXPECT_EQ(ComponentKindsOf(K::pkGoods), TProductKinds({K::pkGoods}));
  EXPECT_EQ(ComponentKindsOf(K::pkSet), TProductKinds({K::pkGoods, K::pkService}));
  EXPECT_TRUE(ComponentKindsOf(K::pkService).IsEmpty());
  EXPECT_TRUE(ProductHasStock(K::pkGoods));
  EXPECT_FALSE(ProductHasStock(K::pkSet));
}

TEST(ProductFilterTest, KindsAndActivity) {
  TProduct active_service = Goods();
  active_service.Kind = K::pkService;
  TProduct inactive_goods = Goods();
  inactive_goods.Active = false;
  struct Case {
    TProductFilter filter;
    // Refers to a local product without copying it, so both products have to be declared before
    // the table and outlive it.
    const TProduct& product;
    bool matches;
  };
  // An empty set of kinds puts no limit on the kind; it does not mean "no kind". The second
  // argument lets inactive products in. Either condition can reject a product by itself.
  const Case cases[] = {
      {MakeProductFilter({}, false), active_service, true},
      {MakeProductFilter({K::pkGoods}, false), active_service, false},
      {MakeProductFilter({K::pkGoods, K::pkService}, false), active_service, true},
      {MakeProductFilter({}, false), inactive_goods, false},
      {MakeProductFilter({K::pkGoods}, true), inactive_goods, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ProductMatchesFilter(cases[i].filter, cases[i].product), cases[i].matches) << i;
}

TEST(ProductTextTest, CodeAndNameOrNameAlone) {
  TProduct p = Goods();
  EXPECT_EQ(ProductText(p), "MŁ-01 Młotek ciesielski");
  p.Code = "";
  EXPECT_EQ(ProductText(p), "Młotek ciesielski");
}

TEST(RecalcPricesTest, DerivesTheOtherPrice) {
  TProduct p = Goods();
  p.VatRate = "8";
  p.FromGross = true;
  p.GrossPrice = Currency(10);
  // Does not match the gross price. With FromGross set it has to give way to 10 / 1.08 = 9.259,
  // rounded to 9.26, while the gross price stays as entered.
  p.NetPrice = Currency(1);
  RecalcPrices(p);
  EXPECT_EQ(p.NetPrice, Raw(92600));
  EXPECT_EQ(p.GrossPrice, Currency(10));

  // With the flag off the roles swap: GrossPrice still holds 10 from the first half and is
  // overwritten with 100 * 1.23.
  p.FromGross = false;
  p.VatRate = "23";
  p.NetPrice = Currency(100);
  RecalcPrices(p);
  EXPECT_EQ(p.GrossPrice, Currency(123));
}

TEST(ComponentCostTest, OnlyGoodsAddTheirCostAtFourDecimals) {
  TProductComponent goods;
  goods.Kind = K::pkGoods;
  goods.Quantity = Raw(15000);       // 1.5
  goods.PurchasePrice = Raw(23333);  // 2.3333 -> 3.49995 -> 3.5000 (tie to even)
  TProductComponent service = goods;
  service.Kind = K::pkService;
  EXPECT_EQ(ComponentCost(goods), Raw(35000));
  // ComponentCost multiplies whatever the kind is; leaving services out is the work of
  // ComponentsCost. The service therefore costs 3.50 here but adds nothing to the sum, which is
  // 3.50 + 0 + 3.50 = 7.
  EXPECT_EQ(ComponentCost(service), Raw(35000));
  EXPECT_EQ(ComponentsCost({goods, service, goods}), Currency(7));
  EXPECT_EQ(ComponentsCost({}), Currency());
}

TEST(ProductUnitTest, FactorAndNameOfAUnit) {
  TProduct p = Goods();
  p.UnitName = " szt ";
  struct Case {
    const char* name;
    Currency factor;
    const char* unit_name;
  };
  // A blank name stands for the base unit with factor 1. An unknown name gives factor 0 but still
  // returns the base unit's name, so a caller has to test the factor: the name alone does not show
  // that "paleta" was not found. Names come back in their stored spelling, so " Karton " gives
  // "karton" and the base unit keeps its blanks.
  const Case cases[] = {
      {"", Currency(1), " szt "},
      {"   ", Currency(1), " szt "},
      {"SZT", Currency(1), " szt "},
      {" Karton ", Currency(12), "karton"},
      {"paleta", Currency(), " szt "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProductUnitFactor(p, c.name), c.factor);
    EXPECT_EQ(ProductUnitName(p, c.name), c.unit_name);
  }
}

TEST(ProductUnitTest, FindFoldsOnlyAToZ) {
  // The result is a position in the vector, not the unit's Id: the unit with Id 1 is found at 0.
  // Blanks around the stored name and the searched name are both ignored.
  const std::vector<TProductUnit> units = {Unit(1, "karton", Currency(12)),
                                           Unit(2, " Łata ", Currency(3))};
  EXPECT_EQ(FindProductUnit(units, "KARTON "), 0);
  EXPECT_EQ(FindProductUnit(units, "Łata"), 1);
  // Ł and ł lie outside A to Z and stay different. ValidateProductUnit accepts such a pair in one
  // product for the same reason.
  EXPECT_EQ(FindProductUnit(units, "łata"), -1);
  EXPECT_EQ(FindProductUnit(units, "paleta"), -1);
}

// Code look-up folds more than FindProductUnit does: Polish letters count as well, and a run of
// blanks inside the code shrinks to one space, so "a \t 1" matches "A 1".
TEST(FindProductByCodeTest, CaseOfEveryLetterIgnoredAndSpacesCollapsed) {
  std::vector<TProduct> products(3, Goods());
  products[0].Code = "A 1";
  products[1].Code = "ŁÓDŹ-1";
  products[2].Code = "łódź-1";
  EXPECT_EQ(FindProductByCode(products, "  a \t 1 "), 0);
  EXPECT_EQ(FindProductByCode(products, "łódź-1"), 1);  // first match wins
  // Folding changes case only. Letters keep their Polish marks, so plain LODZ is a different code
  // from ŁÓDŹ.
  EXPECT_EQ(FindProductByCode(products, "LODZ-1"), -1);
  EXPECT_EQ(FindProductByCode(products, "B"), -1);
}

TEST(ProductArrayTest, IndexByIdAndByComponentProduct) {
  std::vector<TProductComponent> components;
  TProductComponent c;
  c.Id = 5;
  c.ComponentId = 40;
  AddProductComponent(components, c);
  // The same variable is reused for the second row, so the vector has to hold copies: the first
  // row must keep Id 5 and product 40.
  c.Id = 6;
  c.ComponentId = 41;
  AddProductComponent(components, c);
  EXPECT_EQ(ProductComponentCount(components), 2);
  EXPECT_EQ(IndexOfProductComponent(components, 6), 1);
  EXPECT_EQ(IndexOfComponentProduct(components, 40), 0);
  // 6 is the Id of a row, not of a product used as a component; the two look-ups must not be
  // swapped.
  EXPECT_EQ(IndexOfComponentProduct(components, 6), -1);
}

TEST(NormalizeProductTest, CleansEveryField) {
  TProduct p = Goods();
  p.Code = "  MŁ \t 01 ";
  p.Name = "Młotek\n ciesielski ";
  p.UnitName = " szt ";
  p.Pkwiu = " 25.73 ";
  p.Group = "  narzędzia   ręczne ";
  p.VatRate = " 0  wdt ";
  p.Cn = " 8205 20 00 ";
  p.Gtin = " 590 1234 123457 ";
  p.Gtu = " gtu_05 ";
  p.Description = "  linia 1\r\n  linia 2  ";
  p.NetPrice = Currency(10);
  // Disagrees with the net price of 10. FromGross is off, so the net price wins and this value is
  // lost.
  p.GrossPrice = Currency(99);
  // Blanks are treated by field. Code, name, group and rate shrink each run to one space; CN and
  // GTIN lose blanks altogether, so "8205 20 00" becomes "82052000"; the description is trimmed
  // only at its ends, which keeps its line break and the indent of the second line.
  const TProduct n = NormalizeProduct(p);
  EXPECT_EQ(n.Code, "MŁ 01");
  EXPECT_EQ(n.Name, "Młotek ciesielski");
  EXPECT_EQ(n.UnitName, "szt");
  EXPECT_EQ(n.Pkwiu, "25.73");
  EXPECT_EQ(n.Group, "narzędzia ręczne");
  EXPECT_EQ(n.VatRate, "0 WDT");
  EXPECT_EQ(n.Cn, "82052000");
  EXPECT_EQ(n.Gtin, "5901234123457");
  EXPECT_EQ(n.Gtu, "GTU_05");
  EXPECT_EQ(n.Description, "linia 1\r\n  linia 2");
  EXPECT_EQ(n.GrossPrice, Currency(10));  // 0 % from the net price
  // This passes the untidy p, not n. It is valid although its GTIN holds blanks and its GTU mark
  // is in lower case, because validation looks at the normalized form.
  EXPECT_TRUE(ValidateProduct(p).IsValid());
}

TEST(NormalizeProductTest, ServicesLoseStockSettingsAndUnknownRatesKeepPrices) {
  TProduct service = Goods();
  service.Kind = K::pkService;
  // Stock settings have no use for a service, so they are reset without an error. That is also why
  // ValidateProduct accepts a service with a negative MinStock.
  service.MinStock = Currency(5);
  service.TrackBatches = true;
  const TProduct n = NormalizeProduct(service);
  EXPECT_EQ(n.MinStock, Currency());
  EXPECT_FALSE(n.TrackBatches);

  TProduct goods = Goods();
  goods.MinStock = Currency(5);
  goods.TrackBatches = true;
  // A rate outside the list leaves both prices alone, even though 10 and 50 disagree.
  // Recalculating at 18 % would replace the entered 50 with 11.80 for a rate that validation
  // refuses anyway.
  goods.VatRate = "18";
  goods.NetPrice = Currency(10);
  goods.GrossPrice = Currency(50);
  const TProduct g = NormalizeProduct(goods);
  EXPECT_EQ(g.MinStock, Currency(5));
  EXPECT_TRUE(g.TrackBatches);
  EXPECT_EQ(g.NetPrice, Currency(10));
  EXPECT_EQ(g.GrossPrice, Currency(50));
}

// One failure is reported, the first in rule order, so a product with an empty name, a bad GTIN
// and a negative minimum stock gets the message about the name.
TEST(ValidateProductTest, EachRuleInOrder) {
  using F = TProductField;
  struct Case {
    const char* label;
    // Alters the product before validation cleans it, so rows can use typed forms such as blanks
    // inside a GTIN.
    std::function<void(TProduct&)> change;
    F field;
    std::string message;
  };
  // Lengths are counted after cleaning and in UTF-16 units, not bytes: fifty ż fit in a code,
  // while 26 emoji count as 52 and are refused. In the CN case 100 typed characters shrink to 50.
  // A GTIN of 21 digits gets the length message because that rule comes before the check digit.
  // The limit covers both sale prices: the highest net price passes at zw, where the gross price
  // equals it, and fails at 23, where the gross price is 1.23 times as large.
  const Case cases[] = {
      {"valid", [](TProduct&) {}, F::pdfNone, ""},
      {"code empty", [](TProduct& p) { p.Code = " \t "; }, F::pdfCode,
       "Podaj kod (indeks) pozycji - jest unikalny w firmie."},
      {"code 50", [](TProduct& p) { p.Code = Repeat("ż", 50); }, F::pdfNone, ""},
      {"code 51", [](TProduct& p) { p.Code = Repeat("ż", 51); }, F::pdfCode,
       "Kod może mieć najwyżej 50 znaków."},
      {"code of 26 characters outside the BMP", [](TProduct& p) { p.Code = Repeat("😀", 26); },
       F::pdfCode, "Kod może mieć najwyżej 50 znaków."},
      {"name empty, service", [](TProduct& p) { p.Name = ""; p.Kind = K::pkService; },
       F::pdfName, "Podaj nazwę (usługa)."},
      {"name empty, set", [](TProduct& p) { p.Name = "\n"; p.Kind = K::pkSet; }, F::pdfName,
       "Podaj nazwę (zestaw)."},
      {"name 512", [](TProduct& p) { p.Name = Repeat("ą", 512); }, F::pdfNone, ""},
      {"name 513", [](TProduct& p) { p.Name = Repeat("ą", 513); }, F::pdfName,
       "Nazwa może mieć najwyżej 512 znaków (pole P_7 faktury)."},
      {"unit empty", [](TProduct& p) { p.UnitName = " "; }, F::pdfUnit,
       "Podaj jednostkę miary (np. szt., kg, godz., kpl.)."},
      {"unit 21", [](TProduct& p) { p.UnitName = Repeat("x", 21); }, F::pdfUnit,
       "Jednostka miary może mieć najwyżej 20 znaków."},
      {"rate 18", [](TProduct& p) { p.VatRate = "18"; }, F::pdfVatRate,
       "Wybierz stawkę VAT z listy (23, 8, 5, 0 KR, 0 WDT, 0 EX, zw, oo, np I, np II)."},
      {"former rate 22", [](TProduct& p) { p.VatRate = "22"; }, F::pdfNone, ""},
      {"net negative", [](TProduct& p) { p.NetPrice = Raw(-100); }, F::pdfPrice,
       "Cena sprzedaży nie może być ujemna."},
      {"gross negative", [](TProduct& p) { p.FromGross = true; p.GrossPrice = Raw(-100); },
       F::pdfPrice, "Cena sprzedaży nie może być ujemna."},
      {"net at the limit", [](TProduct& p) { p.VatRate = "zw"; p.NetPrice = kMaxStockPrice; },
       F::pdfNone, ""},
      {"gross above the limit from the net price", [](TProduct& p) { p.NetPrice = kMaxStockPrice; },
       F::pdfPrice, "Cena sprzedaży jest zbyt duża."},
      {"net above the limit", [](TProduct& p) { p.VatRate = "zw"; p.NetPrice = Currency(100000000); },
       F::pdfPrice, "Cena sprzedaży jest zbyt duża."},
      {"purchase negative", [](TProduct& p) { p.PurchasePrice = Raw(-1); }, F::pdfPurchasePrice,
       "Cena zakupu nie może być ujemna ani zbyt duża."},
      {"purchase above", [](TProduct& p) { p.PurchasePrice = kMaxStockPrice + Raw(1); },
       F::pdfPurchasePrice, "Cena zakupu nie może być ujemna ani zbyt duża."},
      {"pkwiu 51", [](TProduct& p) { p.Pkwiu = Repeat("1", 51); }, F::pdfPkwiu,
       "Symbol PKWiU może mieć najwyżej 50 znaków."},
      {"cn 51", [](TProduct& p) { p.Cn = Repeat("1", 51); }, F::pdfCn,
       "Kod CN może mieć najwyżej 50 znaków."},
      {"cn 50 after blanks go", [](TProduct& p) { p.Cn = Repeat("1 ", 50); }, F::pdfNone, ""},
      {"gtin 21", [](TProduct& p) { p.Gtin = Repeat("1", 21); }, F::pdfGtin,
       "GTIN może mieć najwyżej 20 znaków."},
      {"gtin 11 digits", [](TProduct& p) { p.Gtin = "59012341234"; }, F::pdfGtin,
       "GTIN (kod EAN) musi mieć 8, 12, 13 albo 14 cyfr z poprawną cyfrą kontrolną."},
      {"gtin with a letter", [](TProduct& p) { p.Gtin = "590123412345A"; }, F::pdfGtin,
       "GTIN (kod EAN) musi mieć 8, 12, 13 albo 14 cyfr z poprawną cyfrą kontrolną."},
      {"gtin typed in groups", [](TProduct& p) { p.Gtin = "5 901234 123457"; }, F::pdfNone, ""},
      {"gtu 14", [](TProduct& p) { p.Gtu = "GTU_14"; }, F::pdfGtu,
       "Wybierz oznaczenie GTU z listy (GTU_01 - GTU_13) albo zostaw puste."},
      {"gtu in lower case", [](TProduct& p) { p.Gtu = "gtu_13"; }, F::pdfNone, ""},
      {"group 101", [](TProduct& p) { p.Group = Repeat("g", 101); }, F::pdfGroup,
       "Grupa może mieć najwyżej 100 znaków."},
      {"description 1001", [](TProduct& p) { p.Description = Repeat("ó", 1001); },
       F::pdfDescription, "Opis może mieć najwyżej 1000 znaków."},
      {"description 1000 with blanks around",
       [](TProduct& p) { p.Description = "  " + Repeat("ó", 1000) + "\n"; }, F::pdfNone, ""},
      {"min stock negative", [](TProduct& p) { p.MinStock = Raw(-1); }, F::pdfMinStock,
       "Stan minimalny nie może być ujemny ani zbyt duży."},
      {"min stock at the limit", [](TProduct& p) { p.MinStock = kMaxStockQuantity; }, F::pdfNone,
       ""},
      {"min stock above", [](TProduct& p) { p.MinStock = kMaxStockQuantity + Raw(1); },
       F::pdfMinStock, "Stan minimalny nie może być ujemny ani zbyt duży."},
      {"service min stock cleared", [](TProduct& p) { p.Kind = K::pkService; p.MinStock = Raw(-1); },
       F::pdfNone, ""},
      {"first rule wins", [](TProduct& p) { p.Name = ""; p.Gtin = "1"; p.MinStock = Raw(-1); },
       F::pdfName, "Podaj nazwę (towar)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each row, so one row's change cannot leak into the next.
    TProduct p = Goods();
    c.change(p);
    const TProductValidationResult result = ValidateProduct(p);
    EXPECT_EQ(result.Field, c.field);
    // The text is compared in full, so rewording a message, or changing a limit quoted in it,
    // means editing the table too.
    EXPECT_EQ(result.Message, c.message);
  }
}

// Each refused row breaks a single rule and keeps the others, so these rows do not settle which
// message wins when two rules are broken at once.
TEST(ValidateComponentTest, EachRuleInOrder) {
  struct Case {
    const char* label;
    K parent_kind;
    K part_kind;
    int part_id;
    int part_company;
    Currency quantity;
    std::string message;
  };
  const Currency one(1);
  // The parent's kind picks the message: a set is refused in a set and in goods, but only the
  // first message advises adding the inner set's components. kMaxStockQuantity is itself an
  // accepted quantity; the limit in the last row is 100000000, which is already too large.
  const Case cases[] = {
      {"goods in a set", K::pkSet, K::pkGoods, 20, 1, one, ""},
      {"service in a set", K::pkSet, K::pkService, 20, 1, one, ""},
      {"goods in goods", K::pkGoods, K::pkGoods, 20, 1, one, ""},
      {"parent is a service", K::pkService, K::pkGoods, 20, 1, one,
       "Usługa nie ma składników - składniki mają zestawy i towary kompletowane."},
      {"own component", K::pkSet, K::pkGoods, 10, 1, one, "Pozycja nie może być własnym składnikiem."},
      {"set in a set", K::pkSet, K::pkSet, 20, 1, one,
       "Zestaw nie może zawierać innego zestawu - dodaj jego składniki."},
      {"service in goods", K::pkGoods, K::pkService, 20, 1, one,
       "Recepturę kompletacji towaru tworzą tylko towary (bez usług i zestawów)."},
      {"set in goods", K::pkGoods, K::pkSet, 20, 1, one,
       "Recepturę kompletacji towaru tworzą tylko towary (bez usług i zestawów)."},
      {"other company", K::pkSet, K::pkGoods, 20, 2, one,
       "Składnik musi pochodzić z kartoteki tej samej firmy."},
      {"quantity zero", K::pkSet, K::pkGoods, 20, 1, Currency(),
       "Ilość składnika musi być większa od zera."},
      {"quantity negative", K::pkSet, K::pkGoods, 20, 1, Raw(-1),
       "Ilość składnika musi być większa od zera."},
      {"quantity just below the limit", K::pkSet, K::pkGoods, 20, 1, kMaxStockQuantity, ""},
      {"quantity at the limit", K::pkSet, K::pkGoods, 20, 1, Currency(100000000),
       "Ilość składnika jest zbyt duża."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TProduct parent = Goods();
    parent.Kind = c.parent_kind;
    TProduct part = Goods();
    part.Kind = c.part_kind;
    part.Id = c.part_id;
    part.CompanyId = c.part_company;
    EXPECT_EQ(ValidateComponent(parent, part, c.quantity), c.message);
  }
}

// Id 0 means not saved yet, so two zeros do not point at the same product. A bare comparison of
// Ids would refuse a new part for a new parent.
TEST(ValidateComponentTest, UnsavedPartIsNotItsOwnParent) {
  TProduct parent = Goods();
  parent.Id = 0;
  TProduct part = Goods();
  part.Id = 0;
  EXPECT_EQ(ValidateComponent(parent, part, Currency(1)), "");
}

TEST(ValidateProductUnitTest, EachRuleInOrder) {
  struct Case {
    const char* label;
    TProductUnit unit;
    std::string message;
    // Stands last and has a default, so rows for goods can leave it out; only the set row gives
    // it.
    K kind = K::pkGoods;
  };
  // A stored unit with the same Id as the candidate is left out of the duplicate checks; otherwise
  // changing karton's factor from 12 to 24 would collide with karton itself. Id 0 marks a new
  // unit, compared with all stored ones. Names are compared trimmed and folded from A to Z, and
  // the message quotes the trimmed text as typed, hence "KARTON". GTINs are trimmed as well and
  // must differ from the product's and from those of other units, but an empty GTIN is accepted.
  const Case cases[] = {
      {"valid", Unit(0, " paleta ", Currency(480), "96385074"), ""},
      {"edit of the stored unit itself", Unit(1, "karton", Currency(24), "5901234123457"), ""},
      {"set", Unit(0, "paleta", Currency(480)),
       "Zestaw sprzedaje się w swojej jednostce - bez jednostek alternatywnych.", K::pkSet},
      {"name empty", Unit(0, " \t ", Currency(1)), "Wpisz nazwę jednostki (np. karton, paleta)."},
      {"name 21", Unit(0, Repeat("ś", 21), Currency(1)),
       "Nazwa jednostki może mieć najwyżej 20 znaków."},
      {"base unit", Unit(0, "SZT", Currency(1)), "Jednostka „SZT” jest jednostką podstawową pozycji."},
      {"duplicate", Unit(0, " KARTON ", Currency(6)), "Pozycja ma już jednostkę „KARTON”."},
      {"duplicate only in Polish letters", Unit(0, "łata", Currency(3)), ""},
      {"factor zero", Unit(0, "paleta", Currency()),
       "Przelicznik musi być większy od zera (ile jednostek podstawowych w jednej jednostce)."},
      {"factor at the limit", Unit(0, "paleta", kMaxStockQuantity), ""},
      {"factor above", Unit(0, "paleta", kMaxStockQuantity + Raw(1)), "Przelicznik jest zbyt duży."},
      {"gtin bad", Unit(0, "paleta", Currency(2), "96385075"),
       "GTIN jednostki jest niepoprawny (8, 12, 13 albo 14 cyfr z cyfrą kontrolną)."},
      {"gtin of the product", Unit(0, "paleta", Currency(2), " 036000291452 "),
       "GTIN jednostki musi być inny niż GTIN pozycji (jednostki podstawowej)."},
      {"gtin of another unit", Unit(0, "paleta", Currency(2), "5901234123457 "),
       "GTIN 5901234123457 ma już jednostka „karton”."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TProduct p = Goods();
    p.Kind = c.kind;
    // Goods() sets no GTIN, so the collision with the product's own needs one here. It has to
    // differ from karton's, or the row that edits karton would be refused.
    p.Gtin = "036000291452";
    // Gives the "łata" row a stored name that differs only in the case of a Polish letter.
    p.Units.push_back(Unit(2, "Łata", Currency(3)));
    EXPECT_EQ(ValidateProductUnit(p, c.unit), c.message);
  }
}

}  // namespace
}  // namespace trelvik
