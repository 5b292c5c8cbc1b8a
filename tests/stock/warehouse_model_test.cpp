/*
 * Checks how warehouses are captioned, looked up in a list and validated, all on values in memory
 * without a database. Id 0 stands for the main warehouse, which has a fixed name and no code, and
 * several expectations follow from that. Shop supplies a warehouse with a non-zero id that the
 * caption and lookup tests use or alter, while the validation test fills a new warehouse from each
 * row of its table.
 */
#include "stock/warehouse_model.h"

#include <gtest/gtest.h>

#include "stock_test_util.h"

namespace trelvik {
namespace {

using testutil::Repeat;

TWarehouse Shop() {
  TWarehouse w = NewWarehouse(1);
  w.Id = 7;
  w.Code = "SKLEP";
  w.Name = "Sklep przy rynku";
  return w;
}

TEST(WarehouseModelTest, MainWarehouseAndCaptions) {
  const TWarehouse main = MainWarehouse(3);
  EXPECT_EQ(main.Id, 0);
  EXPECT_EQ(main.CompanyId, 3);
  EXPECT_EQ(main.Code, "");
  EXPECT_TRUE(main.Active);
  EXPECT_EQ(WarehouseCaption(main), "Magazyn główny");
  EXPECT_EQ(WarehouseCaption(Shop()), "SKLEP - Sklep przy rynku");

  // Id 0 alone is enough to drop the code from the caption, even though Code is still "SKLEP".
  TWarehouse unsaved = Shop();
  unsaved.Id = 0;
  EXPECT_EQ(WarehouseCaption(unsaved), "Sklep przy rynku");
  TWarehouse noCode = Shop();
  noCode.Code = "";
  EXPECT_EQ(WarehouseCaption(noCode), "Sklep przy rynku");
}

// An unknown id such as 99 gets the same name as id 0, so the name does not reveal a failed
// lookup; the index of -1 does.
TEST(WarehouseModelTest, NamesInAListFallBackToTheMainWarehouse) {
  std::vector<TWarehouse> list;
  AddWarehouse(list, Shop());
  EXPECT_EQ(IndexOfWarehouse(list, 7), 0);
  EXPECT_EQ(IndexOfWarehouse(list, 8), -1);
  EXPECT_EQ(WarehouseNameIn(list, 7), "Sklep przy rynku");
  EXPECT_EQ(WarehouseNameIn(list, 0), "Magazyn główny");
  EXPECT_EQ(WarehouseNameIn(list, 99), "Magazyn główny");
}

TEST(WarehouseModelTest, ValidationGivesTheFirstBrokenRule) {
  struct Case {
    std::string code, name, description, message;
  };
  // An empty message means valid. The 21-character code comes with an empty name and still gets
  // the message about the code, which fixes the order of the rules. Twenty "Ż" take 40 bytes in
  // UTF-8 and pass the limit of 20.
  const Case cases[] = {
      {"SKLEP", "Sklep", "", ""},
      {"  ", "Sklep", "", "Podaj skrót magazynu (np. SKLEP)."},
      {Repeat("K", 21), "", "", "Skrót magazynu może mieć najwyżej 20 znaków."},
      {Repeat("Ż", 20), "Sklep", "", ""},  // characters, not bytes
      {"S", " ", "", "Podaj nazwę magazynu."},
      {"S", Repeat("n", 101), "", "Nazwa magazynu może mieć najwyżej 100 znaków."},
      {"S", "magazyn główny", "",
       "Nazwa „Magazyn główny” jest zarezerwowana dla magazynu głównego."},
      {"S", " MAGAZYN GłóWNY ", "",
       "Nazwa „Magazyn główny” jest zarezerwowana dla magazynu głównego."},
      // Polish capitals are other letters to a comparison of A to Z only.
      {"S", "MAGAZYN GŁÓWNY", "", ""},
      {"S", "Sklep", Repeat("o", 501), "Opis magazynu może mieć najwyżej 500 znaków."},
      {"S", "Sklep", Repeat("o", 500), ""},
  };
  for (const Case& c : cases) {
    TWarehouse w = NewWarehouse(1);
    w.Code = c.code;
    w.Name = c.name;
    w.Description = c.description;
    EXPECT_EQ(ValidateWarehouse(w), c.message) << c.code << " / " << c.name;
  }
}

}  // namespace
}  // namespace trelvik
