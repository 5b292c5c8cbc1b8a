/*
 * Checks how stock document lines are derived from something else: an assembly request, the items
 * of an invoice, or the differences of a stock count. The products are built in memory by small
 * helpers, so no database takes part. The fixture holds two goods, a service, a kit with a recipe
 * and a sales set, and the tests pass them to the functions under test. The resulting lines are
 * flattened to text and compared whole, which checks order, numbering, signs, prices and units at
 * once.
 */
#include "stock/stock_derived_lines.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using K = TStockDocumentKind;
using P = TProductKind;

// The text has to be a valid amount, since the parse result is dereferenced without a check.
Currency M(const char* text) { return *Currency::Parse(text); }

TProduct Product(int id, P kind, const std::string& code, const char* purchasePrice = "0") {
  TProduct p;
  p.Id = id;
  p.CompanyId = 1;
  p.Kind = kind;
  p.Code = code;
  p.Name = "Nazwa " + code;
  p.UnitName = "szt";
  p.PurchasePrice = M(purchasePrice);
  return p;
}

// A component carries its own copy of the product's code, name, unit, kind and price. That copy is
// enough to build a line even when the product itself is not in the list passed in.
TProductComponent Part(const TProduct& part, const char* quantity) {
  TProductComponent c;
  c.ComponentId = part.Id;
  c.Quantity = M(quantity);
  c.Code = part.Code;
  c.Name = part.Name;
  c.UnitName = part.UnitName;
  c.Kind = part.Kind;
  c.PurchasePrice = part.PurchasePrice;
  return c;
}

// The factor is the number of base units in one such unit: 12 for a "karton" of twelve.
TProductUnit Unit(const std::string& name, const char* factor) {
  TProductUnit u;
  u.Name = name;
  u.Factor = M(factor);
  return u;
}

// "position|product|quantity|price|role|set|unit|factor" of each line.
std::vector<std::string> Rows(const std::vector<TStockLine>& lines) {
  std::vector<std::string> rows;
  for (const TStockLine& l : lines) {
    // The role is printed as its stored code: 1 for an item, 2 for a component.
    rows.push_back(Format("%d|%d|%s|%s|%d|%d|%s|%s", l.Position, l.ProductId,
                          l.Quantity.ToString(), l.Price.ToString(), StockLineRoleToDb(l.Role),
                          l.SetId, l.LineUnit, l.Factor.ToString()));
  }
  return rows;
}

class DerivedLinesTest : public ::testing::Test {
 protected:
  DerivedLinesTest() {
    a_ = Product(1, P::pkGoods, "A", "1.50");
    b_ = Product(2, P::pkGoods, "B", "4.00");
    service_ = Product(3, P::pkService, "USL");
    // The kit's own price of 9.99 differs from its recipe cost of 6.50, so a line shows which of
    // the two was used.
    kit_ = Product(10, P::pkGoods, "KIT", "9.99");
    kit_.Components = {Part(a_, "3"), Part(service_, "1"), Part(b_, "0.5")};
    // "para" has factor 1 and so equals the base unit, a case that the merging of invoice items
    // treats specially.
    a_.Units = {Unit("karton", "12"), Unit("para", "1")};
    set_ = Product(20, P::pkSet, "ZES");
    set_.Components = {Part(a_, "2"), Part(service_, "1"), Part(b_, "1")};
  }

  TProduct a_, b_, service_, kit_, set_;
};

TEST_F(DerivedLinesTest, AssemblyRequestsAreRefusedInOrder) {
  TProduct serviceOnly = kit_;
  // A recipe made only of services has nothing to take from stock and is refused just like an
  // empty one.
  serviceOnly.Components = {Part(service_, "1")};
  TProduct noRecipe = kit_;
  noRecipe.Components.clear();
  const TProduct none;
  struct Case {
    const TProduct* product;
    Currency quantity;
    const char* message;
  };
  // Several rows break two rules at once, which fixes the order: product chosen, its kind, its
  // recipe, then the quantity. The service with quantity 0 is refused for its kind. The largest
  // quantity is 99,999,999.9999, raw 999,999,999,999, and one raw step more is too much.
  const Case cases[] = {
      {&none, M("1"), "Wybierz towar do kompletacji."},
      {&set_, M("1"),
       "Kompletuje się tylko towary (zestaw sprzedaje się jako całość - bez kompletacji)."},
      {&service_, M("0"),
       "Kompletuje się tylko towary (zestaw sprzedaje się jako całość - bez kompletacji)."},
      {&noRecipe, M("1"),
       "Towar KIT Nazwa KIT nie ma receptury - dodaj składniki w oknie towaru (zakładka "
       "„Składniki”)."},
      {&serviceOnly, M("0"),
       "Towar KIT Nazwa KIT nie ma receptury - dodaj składniki w oknie towaru (zakładka "
       "„Składniki”)."},
      {&kit_, M("0"), "Ilość musi być większa od zera."},
      {&kit_, M("-2"), "Ilość musi być większa od zera."},
      {&kit_, Currency::FromRaw(999'999'999'999 + 1), "Ilość jest zbyt duża."},
      {&kit_, Currency::FromRaw(999'999'999'999), ""},
      {&kit_, M("0.0001"), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidateAssembly(*c.product, c.quantity), c.message) << c.quantity.ToString();
}

TEST_F(DerivedLinesTest, AssemblyTakesPartsOutAndPutsTheProductInDismantlingTheReverse) {
  // 3 x 1.50 + 0.5 x 4.00 = 6.50.
  EXPECT_EQ(ProductRecipeCost(kit_), M("6.50"));
  // Two kits come in at 6.50 while 2 x 3 = 6 of A and 2 x 0.5 = 1 of B go out; the service gets no
  // line. The value balances: 13.00 in, and 9.00 + 4.00 out.
  EXPECT_EQ(Rows(AssemblyLines(kit_, M("2"), false)),
            (std::vector<std::string>{"1|10|2.0000|6.5000|1|0||1.0000",
                                      "2|1|-6.0000|1.5000|2|0||1.0000",
                                      "3|2|-1.0000|4.0000|2|0||1.0000"}));
  // Dismantling flips the signs alone; order, roles and prices stay as they were.
  EXPECT_EQ(Rows(AssemblyLines(kit_, M("2"), true)),
            (std::vector<std::string>{"1|10|-2.0000|6.5000|1|0||1.0000",
                                      "2|1|6.0000|1.5000|2|0||1.0000",
                                      "3|2|1.0000|4.0000|2|0||1.0000"}));
  const std::vector<TStockLine> lines = AssemblyLines(kit_, M("1"), false);
  EXPECT_EQ(lines[1].Code, "A");
  EXPECT_EQ(lines[1].UnitName, "szt");
}

TEST_F(DerivedLinesTest, InvoiceItemsMergeByProductSetAndUnit) {
  const std::vector<TProduct> products = {a_, b_, service_, set_};
  const std::vector<TStockSourceItem> items = {
      MakeStockSourceItem(1, M("2"), M("24.00"), "KARTON"),  // 24 base units at 2.00
      MakeStockSourceItem(2, M("1"), M("5"), ""),
      MakeStockSourceItem(1, M("1"), M("30.00"), "karton"),  // merged, first price stays
      MakeStockSourceItem(1, M("3"), M("1.00"), "szt"),      // the base unit
      MakeStockSourceItem(1, M("4"), M("1.00"), "skrzynia"), // a unit A lacks: base, factor 1
      MakeStockSourceItem(1, M("5"), M("1.00"), "para"),     // factor 1: no line unit
      MakeStockSourceItem(3, M("7"), M("1.00"), ""),         // service
      MakeStockSourceItem(99, M("7"), M("1.00"), ""),        // not listed
      MakeStockSourceItem(2, M("0"), M("1.00"), ""),         // quantity 0
      MakeStockSourceItem(20, M("1"), M("50.00"), ""),       // a set on a PZ
  };
  // The unit name is matched without regard to case, and 2 + 1 cartons make 36 base units at 24.00
  // / 12 = 2.00; the later 30.00 does not change that price. The items in "szt", "skrzynia" and
  // "para" share one line without a unit, 3 + 4 + 5 = 12. Lines follow the first appearance of
  // their key.
  EXPECT_EQ(Rows(SourceDocumentLines(K::sdkPurchase, items, products)),
            (std::vector<std::string>{"1|1|36.0000|2.0000|1|0|karton|12.0000",
                                      "2|2|1.0000|5.0000|1|0||1.0000",
                                      "3|1|12.0000|1.0000|1|0||1.0000"}));
}

TEST_F(DerivedLinesTest, SetSoldOnAnIssueBecomesItsGoodsComponents) {
  TProduct missingPart = Product(30, P::pkGoods, "C", "7.00");
  // The part has to be added before the set is copied into the product list below. C itself is
  // left out of that list.
  set_.Components.push_back(Part(missingPart, "0.5"));
  const std::vector<TProduct> products = {a_, b_, service_, set_};
  const std::vector<TStockSourceItem> items = {
      MakeStockSourceItem(20, M("3"), M("50"), "karton"),  // the set's unit is not applied
      MakeStockSourceItem(1, M("1"), M("9"), ""),
      MakeStockSourceItem(20, M("1"), M("50"), ""),
  };
  // Both set items merge to 4 sets: 4 x 2 = 8 of A, 4 x 1 = 4 of B and 4 x 0.5 = 2 of C. A sold on
  // its own stays a separate line because it belongs to no set. Lines of an issue take the
  // purchase price, not the invoice's 50 or 9.
  const std::vector<TStockLine> lines = SourceDocumentLines(K::sdkSale, items, products);
  EXPECT_EQ(Rows(lines), (std::vector<std::string>{"1|1|-8.0000|1.5000|2|20||1.0000",
                                                   "2|2|-4.0000|4.0000|2|20||1.0000",
                                                   "3|30|-2.0000|7.0000|2|20||1.0000",
                                                   "4|1|-1.0000|1.5000|1|0||1.0000"}));
  EXPECT_EQ(lines[0].SetName, "Nazwa ZES");
  EXPECT_EQ(lines[2].Code, "C");  // made from the component's data
  EXPECT_EQ(lines[3].SetName, "");
}

TEST_F(DerivedLinesTest, ItemsThatCancelOutGiveNoLine) {
  const std::vector<TProduct> products = {a_, b_};
  const std::vector<TStockSourceItem> items = {
      MakeStockSourceItem(1, M("2"), M("1"), ""), MakeStockSourceItem(2, M("1"), M("1"), ""),
      MakeStockSourceItem(1, M("-2"), M("1"), "")};
  // Product 1 sums to 2 - 2 = 0 and is dropped before numbering, so B gets position 1. On a PW the
  // price is B's purchase price 4.00, not the item's 1.
  EXPECT_EQ(Rows(SourceDocumentLines(K::sdkReceipt, items, products)),
            (std::vector<std::string>{"1|2|1.0000|4.0000|1|0||1.0000"}));
}

TEST_F(DerivedLinesTest, KindsWithoutASignDoNotComeFromInvoices) {
  struct Case {
    K kind;
    const char* message;
  };
  const Case cases[] = {{K::sdkAssembly, "Dokument „Kompletacja” nie powstaje z faktury."},
                        {K::sdkDisassembly, "Dokument „Dekompletacja” nie powstaje z faktury."}};
  for (const Case& c : cases) {
    // The starting text matches no expected message, so a kind accepted without an exception fails
    // the comparison.
    std::string message = "(bez błędu)";
    try {
      // The kind alone is refused, even with no items to turn into lines.
      SourceDocumentLines(c.kind, {}, {});
    } catch (const EProductError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
  }
}

TEST_F(DerivedLinesTest, CountDifferencesSplitIntoReceiptAndIssueLines) {
  TStockCountPlan plan;
  // Only the first entry names the tuple type, and the rest take it from there. The differences
  // are +2, -3, 0 and +1; product 3 agrees with the books and gets a line on neither side.
  for (const auto& [product, stock, counted] :
       {std::tuple{1, "3", "5"}, {2, "4", "1"}, {3, "2", "2"}, {4, "0", "1"}}) {
    TStockCountDifference d;
    d.ProductId = product;
    d.Stock = M(stock);
    d.Counted = M(counted);
    d.Price = M("2.50");
    d.WarehouseId = 7;
    plan.Differences.push_back(d);
  }
  EXPECT_EQ(Rows(StockCountLines(plan, true)),
            (std::vector<std::string>{"1|1|2.0000|2.5000|1|0||1.0000",
                                      "2|4|1.0000|2.5000|1|0||1.0000"}));
  const std::vector<TStockLine> issue = StockCountLines(plan, false);
  EXPECT_EQ(Rows(issue), (std::vector<std::string>{"1|2|-3.0000|2.5000|1|0||1.0000"}));
  EXPECT_EQ(issue[0].WarehouseId, 7);
}

}  // namespace
}  // namespace trelvik
