// Assemblies and dismantlings written from a recipe: the lines, the stock
// they move, the valuation that re-costs them, the refusals, and a failure
// at any step (the last rebuild included) leaving nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "injected_failure.h"
#include "stock/document_save_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using testing::March;
using testing::Money;
using testing::RefusalOf;

// Sets up one recipe and its stock anew for each test: a KIT takes 3 of A, one service and 0.5 of
// B, and warehouse 0 holds 13 of A and 5 of B. Tests save through Assemble, then read back lines,
// stock and prices, or compare whole database dumps when nothing may have been written.
class AssemblySaveTest : public testing::DocumentDb {
 protected:
  void SetUp() override {
    DocumentDb::SetUp();
    a_ = Product("A", "Deska", "1.50");
    b_ = Product("B", "Klej", "4.00");
    // The service stands between the two parts in the recipe, yet saved documents carry only the
    // product, A and B, numbered 1 to 3 without a gap.
    const int service = Product("USL", "Montaż", "0", 2);
    kit_ = Product("KIT", "Regał");
    AddComponent(kit_, a_, 1, "3");
    AddComponent(kit_, service, 2, "1");
    AddComponent(kit_, b_, 3, "0.5");
    // A is taken first from 3 at 1.00, then from 10 at 2.00.
    Stock(a_, "3", "1.00", 0, March(1));
    Stock(a_, "10", "2.00", 0, March(2));
    Stock(b_, "5", "4.00", 0, March(2));
  }

  // A product of 0 stands for the KIT. The date lies after every stock entry made here, so all
  // layers can be taken, and the description's stray spaces let a test see them trimmed and
  // collapsed.
  TStockDocument Assemble(const std::string& quantity, bool dismantling = false,
                          int warehouse = 0, int product = 0) {
    return Repo().SaveAssembly(1, product ? product : kit_, Money(quantity), March(10),
                               "  Montaż   regałów ", dismantling, "Jan", warehouse);
  }

  int a_ = 0, b_ = 0, kit_ = 0;
};

TEST_F(AssemblySaveTest, AssemblyMovesStockAndIsValuedFromTheLayersTaken) {
  const TStockDocument kpl = Assemble("2");
  EXPECT_EQ(StockDocumentNumber(kpl), "KPL 1/2026");
  EXPECT_EQ(kpl.Description, "Montaż regałów");
  EXPECT_EQ(kpl.CreatedBy, "Jan");
  // The recipe priced the product at 6*2.00 + 1*4.00 = 16.00 for two; FIFO
  // took 3 at 1.00 and 3 at 2.00 of A: 13.00, so 6.50 each.
  EXPECT_EQ(StoredLines(kpl.Id),
            (std::vector<std::string>{"1|" + std::to_string(kit_) + "|2.0000|6.5000|1|-|-|-",
                                      "2|" + std::to_string(a_) + "|-6.0000|1.5000|2|-|-|-",
                                      "3|" + std::to_string(b_) + "|-1.0000|4.0000|2|-|-|-"}));
  // Two kits use 2*3 = 6 of the 13 A and 2*0.5 = 1 of the 5 B.
  EXPECT_EQ(StockIn(kit_, 0), Money("2"));
  EXPECT_EQ(StockIn(a_, 0), Money("7"));
  EXPECT_EQ(StockIn(b_, 0), Money("4"));
  // The purchase price follows the valuation, 13.00 / 2 = 6.50, and not the recipe's first
  // estimate of 16.00 / 2 = 8.00.
  EXPECT_EQ(PurchasePrice(kit_), Money("6.50"));
  EXPECT_EQ(Layers(kit_).size(), 1u);

  // Dismantling has its own number series and turns the signs round: one kit goes out, 3 of A and
  // 0.5 of B come back, so A rises from 7 to 10.
  const TStockDocument dkp = Assemble("1", true);
  EXPECT_EQ(StockDocumentNumber(dkp), "DKP 1/2026");
  ASSERT_EQ(dkp.Lines.size(), 3u);
  EXPECT_EQ(dkp.Lines[0].Quantity, Money("-1"));
  EXPECT_EQ(dkp.Lines[1].Quantity, Money("3"));
  EXPECT_EQ(dkp.Lines[2].Quantity, Money("0.5"));
  EXPECT_EQ(StockIn(kit_, 0), Money("1"));
  EXPECT_EQ(StockIn(a_, 0), Money("10"));
}

TEST_F(AssemblySaveTest, AssemblyInAWarehouseUsesItsStock) {
  const int shop = AddWarehouseRow(1, "SKL", "Sklep");
  // Exactly what two kits need, 6 of A and 1 of B, so the shop may fall to zero but a larger need
  // would be refused.
  Stock(a_, "6", "2.00", shop, March(3));
  Stock(b_, "1", "4.00", shop, March(3));
  const TStockDocument kpl = Assemble("2", false, shop);
  EXPECT_EQ(kpl.WarehouseId, shop);
  for (const TStockLine& l : kpl.Lines) EXPECT_EQ(l.WarehouseId, shop);
  EXPECT_EQ(StockIn(kit_, shop), Money("2"));
  EXPECT_EQ(StockIn(a_, shop), Money("0"));
  // The main stock of 13 stays whole, which shows that the parts were not taken from warehouse 0.
  EXPECT_EQ(StockIn(a_, 0), Money("13"));
}

TEST_F(AssemblySaveTest, RefusalsWriteNothing) {
  testing::RawProduct foreignProduct;
  foreignProduct.Company = 2;
  foreignProduct.Code = "OBCY";
  foreignProduct.Name = "Obcy";
  const int other = AddProduct(foreignProduct);
  const int bare = Product("GOL", "Bez receptury");
  const int closed = AddWarehouseRow(1, "ZAM", "Zamknięty", false);
  const int foreign = AddWarehouseRow(2, "OBC", "Obcy magazyn");
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string message;
  };
  // The missing date calls the repository directly because Assemble always passes one. Five kits
  // need 15 of A against 13 in stock, but only 2.5 of B against 5, so the message names A alone.
  const Case cases[] = {
      {"no date", [&] { Repo().SaveAssembly(1, kit_, Money("1"), 0, "", false, "Jan", 0); },
       "Podaj datę dokumentu."},
      {"closed warehouse", [&] { Assemble("1", false, closed); },
       "Magazyn ZAM - Zamknięty jest nieaktywny - wybierz inny magazyn."},
      {"another company's warehouse", [&] { Assemble("1", false, foreign); },
       "Nie znaleziono magazynu - mógł zostać usunięty."},
      {"missing product", [&] { Assemble("1", false, 0, 999); },
       "Nie znaleziono pozycji kartoteki (id 999) - mogła zostać usunięta."},
      {"another company's product", [&] { Assemble("1", false, 0, other); },
       "Towar należy do kartoteki innej firmy."},
      {"no recipe", [&] { Assemble("1", false, 0, bare); },
       "Towar GOL Bez receptury nie ma receptury - dodaj składniki w oknie towaru (zakładka "
       "„Składniki”)."},
      {"quantity", [&] { Assemble("0"); }, "Ilość musi być większa od zera."},
      {"parts short", [&] { Assemble("5"); },
       "Za mało towaru na stanie (stan nie może spaść poniżej zera): A Deska: potrzeba 15 szt, "
       "na stanie 13 szt."},
      {"product short on a dismantling", [&] { Assemble("1", true); },
       "Za mało towaru na stanie (stan nie może spaść poniżej zera): KIT Regał: potrzeba 1 szt, "
       "na stanie 0 szt."},
  };
  // Taken after the extra products and warehouses are added, so any later difference comes from a
  // refused save.
  const std::string before = Dump();
  for (const Case& c : cases) {
    EXPECT_EQ(RefusalOf(c.run), c.message) << c.name;
    EXPECT_EQ(Dump(), before) << c.name;
  }
}

TEST_F(AssemblySaveTest, AFailureAtAnyStepLeavesNothing) {
  struct Case {
    const char* step;
    std::vector<testing::InjectedTrigger> triggers;
  };
  const Case cases[] = {
      {"header", {{"AFTER INSERT ON magazyn_dokument", "1"}}},
      {"last line", {{"BEFORE INSERT ON magazyn_pozycja", "NEW.kolejnosc = 3"}}},
      {"purchase price", {{"BEFORE UPDATE OF cena_zakupu ON towar", "1"}}},
      {"valuation of a part", testing::ValuationWrites("magazyn_rozchod_partii", b_)},
      {"valuation of the product, rebuilt last", testing::ValuationWrites("magazyn_partia", kit_)},
  };
  const std::string before = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    testing::InjectedFailure failure(Db(), c.triggers);
    try {
      Assemble("2");
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      // Checking the text tells the injected error from any other database error, which would pass
      // the catch without proving that the step was reached.
      EXPECT_THAT(e.what(), HasSubstr(testing::kInjectedFailure));
    }
    EXPECT_EQ(Dump(), before);
    // A transaction left open would carry over into the next case, as all cases share one
    // connection.
    EXPECT_FALSE(Db().InTransaction());
  }
}

}  // namespace
}  // namespace trelvik
