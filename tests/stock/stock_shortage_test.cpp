// The shortage check as a pure computation: signed lines summed per product
// and warehouse against a stock function, and the Polish refusal.

#include "stock/stock_shortage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "stock/product_model.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The text must be a number Currency can parse, because the result is dereferenced without a
// check.
Currency Q(const char* text) { return *Currency::Parse(text); }

// The sign of the quantity is the direction of the movement: negative takes stock out of the
// warehouse, positive brings it in. Code and name are built from the product id, so product 1
// gives "T1" and "Towar 1".
TStockLine Line(int product, const char* quantity, int warehouse) {
  TStockLine l = MakeStockLine(product, Q(quantity), Currency(), TStockLineRole::slrItem);
  l.WarehouseId = warehouse;
  l.Code = "T" + std::to_string(product);
  l.Name = "Towar " + std::to_string(product);
  l.UnitName = "szt";
  return l;
}

// "product/warehouse: stock -> required" per shortage.
std::vector<std::string> Texts(const std::vector<TStockShortage>& shortages) {
  // An empty warehouse name still leaves the space before it, which is why the expected text for
  // warehouse 0 ends in a blank.
  std::vector<std::string> out;
  for (const TStockShortage& s : shortages)
    out.push_back(std::to_string(s.ProductId) + "/" + std::to_string(s.WarehouseId) + ": " +
                  s.Stock.ToString() + " -> " + s.Required.ToString() + " " + s.WarehouseName);
  return out;
}

class ShortageTest : public ::testing::Test {
 protected:
  // Clears asked_ first, so after a call it holds the questions of that call alone, in the order
  // they were put.
  std::vector<TStockShortage> Run(const std::vector<TStockLine>& lines) {
    asked_.clear();
    return ComputeStockShortages(
        lines,
        [this](int product, int warehouse) {
          asked_.push_back(std::to_string(product) + "/" + std::to_string(warehouse));
          // A pair the test never set is inserted here as a default Currency.
          return stock_[{product, warehouse}];
        },
        [](int warehouse) {
          // Warehouse 0 gets an empty name and the others "M" plus their id, so 2 reads "M2".
          return warehouse == 0 ? std::string() : "M" + std::to_string(warehouse);
        });
  }
  std::map<std::pair<int, int>, Currency> stock_;
  std::vector<std::string> asked_;
};

TEST_F(ShortageTest, NetChangePerProductAndWarehouseDecides) {
  struct Case {
    const char* name;
    std::vector<TStockLine> lines;
    std::vector<std::string> expected;
  };
  stock_[{1, 2}] = Q("2");
  stock_[{1, 0}] = Q("0");
  stock_[{5, 2}] = Q("3");
  // The second number expected is the whole net outflow, not the missing part: +5 and -8 need 3
  // while stock holds 2. The fractions add up to exactly 2.0000, equal to the stock, so the
  // slightest rounding upwards would report a shortage. In the last case 5/2 comes first because
  // its first line does, though its total of 5 is complete only at the third line.
  const Case cases[] = {
      {"+5 and -8 against 2: short by 3",
       {Line(1, "5", 2), Line(1, "-8", 2)},
       {"1/2: 2.0000 -> 3.0000 M2"}},
      {"+5 and -8 against 3: enough", {Line(5, "5", 2), Line(5, "-8", 2)}, {}},
      {"a transfer out of an empty main warehouse is short there only",
       {Line(1, "-5", 0), Line(1, "5", 2)},
       {"1/0: 0.0000 -> 5.0000 "}},
      {"exactly down to zero is allowed", {Line(1, "-2", 2)}, {}},
      {"a receipt alone is never examined", {Line(7, "4", 0)}, {}},
      {"fractions summed exactly", {Line(1, "-1.0001", 2), Line(1, "-0.9999", 2)}, {}},
      {"two pairs reported in order of their first line",
       {Line(5, "-4", 2), Line(1, "-3", 2), Line(5, "-1", 2)},
       {"5/2: 3.0000 -> 5.0000 M2", "1/2: 2.0000 -> 3.0000 M2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Texts(Run(c.lines)), c.expected);
  }
}

// Product 1 has three lines that net to -3 yet leads to one question, and product 3 with its net
// +5 leads to none.
TEST_F(ShortageTest, StockIsAskedOnlyForNegativePairsAndOncePerPair) {
  stock_[{1, 2}] = Q("10");
  Run({Line(1, "-1", 2), Line(3, "5", 2), Line(1, "-1", 2), Line(1, "-1", 2)});
  EXPECT_THAT(asked_, ElementsAre("1/2"));
}

TEST_F(ShortageTest, WarehouseNamesAreOptional) {
  // An empty name function is accepted; code and unit still come through from the line.
  const auto shortages =
      ComputeStockShortages({Line(1, "-1", 4)}, [](int, int) { return Currency(); }, {});
  ASSERT_EQ(shortages.size(), 1u);
  EXPECT_EQ(shortages[0].WarehouseName, "");
  EXPECT_EQ(shortages[0].Code, "T1");
  EXPECT_EQ(shortages[0].UnitName, "szt");
}

// The two shortages differ in their optional parts: flour has neither code nor warehouse, and both
// vanish with their spacing and brackets. Quantities are written the Polish way, so 1234.5 becomes
// "1 234,5" and 2 loses its decimals.
TEST(ShortageTextTest, MessageListsEveryShortage) {
  TStockShortage screw;
  screw.Code = "T1";
  screw.Name = "Śruba";
  screw.UnitName = "szt";
  screw.Stock = Q("2");
  screw.Required = Q("5");
  screw.WarehouseName = "Sklep";
  TStockShortage flour;
  flour.Name = "Mąka";
  flour.UnitName = "kg";
  flour.Stock = Q("1234.5");
  flour.Required = Q("2000.25");

  EXPECT_EQ(StockShortageText(screw), "T1 Śruba: potrzeba 5 szt, na stanie 2 szt (Sklep)");
  EXPECT_EQ(StockShortageText(flour), "Mąka: potrzeba 2 000,25 kg, na stanie 1 234,5 kg");
  // FAIL ends the test when nothing is thrown, so a missing refusal cannot pass unnoticed.
  try {
    RaiseShortages({screw, flour});
    FAIL() << "no refusal";
  } catch (const EProductError& e) {
    EXPECT_STREQ(
        e.what(),
        "Za mało towaru na stanie (stan nie może spaść poniżej zera): T1 Śruba: potrzeba "
        "5 szt, na stanie 2 szt (Sklep); Mąka: potrzeba 2 000,25 kg, na stanie 1 234,5 kg.");
  }
  // An empty list raises nothing, so the result of a check can be handed over without asking first
  // whether it is empty.
  EXPECT_NO_THROW(RaiseShortages({}));
}

}  // namespace
}  // namespace trelvik
