// Inventories made, read and saved through the inventory repository on a
// SQLite file: sheets from book stock (goods, stock, activity and group
// filters) and from chosen goods, numbering per company and year, the
// refusals with their Polish messages, versions, line removal and the book
// stock recomputed when the day changes; the statement of a new header on
// SQL Server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stock/inventory_fixture.h"
#include "stock_test_util.h"

namespace trelvik {

// Reaches the header insert so its statement can be recorded.
struct TStockInventoryRepositoryProbe {
  // Runs the header insert alone, with a fixed user and time, so no warehouse or goods have to
  // exist.
  static void Insert(TStockInventoryRepository& repo, TStockInventory& inventory) {
    repo.InsertInventory(inventory, "Ewa", testing::March(1));
  }
};

namespace {

using ::testing::ElementsAre;
using testing::March;
using testing::Money;
using testing::RefusalOf;

// Each test starts with 10 screws and 4 nuts received on March 1 into warehouse 0, and headers are
// dated March 20 unless a test says otherwise.
class InventoryRepositoryTest : public testing::InventoryDb {};

// A stock other than zero puts a good on the sheet, even a negative or an inactive one;
// includeZero adds the active goods at zero. The expected rows run by product name, Listwa to
// Zawias, with Ś standing before W as in Polish and not after Z as in byte order.
TEST_F(InventoryRepositoryTest, ASheetFromBookStockListsGoodsWithStock) {
  testing::RawProduct p;
  p.Code = "TOW-3";
  p.Name = "Wkręt";
  const int inactiveWithStock = AddProduct(p);
  Stock(inactiveWithStock, "5", "1", 0, March(2));
  Exec("UPDATE towar SET aktywny = 0 WHERE id = " + std::to_string(inactiveWithStock));
  p.Code = "TOW-4";
  p.Name = "Kołek";
  p.Active = false;
  AddProduct(p);  // inactive, no stock: never listed
  const int negative = Product("TOW-5", "Listwa", "3");
  // Issued without any receipt, so the stock is -2; it is listed because it is not zero, and
  // priced at 3 though nothing was received.
  Issue(negative, "2", March(3));
  Product("TOW-6", "Zawias", "4");  // active, no stock
  // These two differ from the goods in the last argument and stay off both sheets, even with zero
  // stock included.
  Product("USL-1", "Montaż", "0", 2);
  Product("ZES-1", "Zestaw", "0", 3);
  Issue(nut_, "4", March(25));  // after the day: still on the books then

  struct Case {
    bool includeZero;
    std::vector<std::string> lines;
  } cases[] = {
      {false,
       {"TOW-5|1|-2.0000|-|3.0000", "TOW-2|2|4.0000|-|2.0000", "TOW-1|3|10.0000|-|1.5000",
        "TOW-3|4|5.0000|-|1.0000"}},
      {true,
       {"TOW-5|1|-2.0000|-|3.0000", "TOW-2|2|4.0000|-|2.0000", "TOW-1|3|10.0000|-|1.5000",
        "TOW-3|4|5.0000|-|1.0000", "TOW-6|5|0.0000|-|4.0000"}},
  };
  for (const Case& c : cases) {
    TStockInventory v = Header();
    Inventories().CreateInventory(v, c.includeZero, "Jan");
    EXPECT_EQ(Lines(v), c.lines) << c.includeZero;
  }
}

TEST_F(InventoryRepositoryTest, AGroupIsStoredCollapsedAndMatchedWithoutRegardToCase) {
  testing::RawProduct p;
  p.Code = "TOW-3";
  p.Name = "Zawias";
  p.Group = " Okucia Łazienkowe ";
  Stock(AddProduct(p), "1", "1", 0, March(2));
  TStockInventory v = Header();
  // The text given has outer blanks, a tab and other letter case than the product's group. The
  // record keeps its case and only the blanks are collapsed. Matching Ł with ł needs more than
  // SQLite's own LOWER, which folds ASCII letters only.
  v.Group = "  okucia \t łazienkowe ";
  Inventories().CreateInventory(v, false, "Jan");
  EXPECT_EQ(v.Group, "okucia łazienkowe");
  EXPECT_THAT(Lines(v), ElementsAre("TOW-3|1|1.0000|-|1.0000"));
}

TEST_F(InventoryRepositoryTest, NewInventoriesAreNumberedPerCompanyAndYearAndReadBack) {
  TStockInventory first = Header(TDateTime(March(20).Value() + 0.5));
  first.Description = "  Spis roczny ";
  first.Blind = true;
  first.CountStart = EncodeDateTime(2026, 3, 20, 8, 0, 0);
  Inventories().CreateInventoryOf(first, {nut_}, "Jan");
  // Second of the same company and year, so it gets 2, while the one of 2027 starts again from 1.
  const TStockInventory second = MakeOf({screw_});
  const TStockInventory nextYear = MakeOf({screw_}, EncodeDate(2027, 1, 4));

  EXPECT_EQ(first.Number(), "INW 1/2026");
  EXPECT_EQ(second.Number(), "INW 2/2026");
  EXPECT_EQ(nextYear.Number(), "INW 1/2027");
  EXPECT_EQ(first.Date, March(20));
  EXPECT_EQ(first.Description, "Spis roczny");
  EXPECT_TRUE(first.Blind);
  EXPECT_FALSE(first.Closed);
  EXPECT_EQ(first.CountStart, EncodeDateTime(2026, 3, 20, 8, 0, 0));
  EXPECT_EQ(first.CountEnd, TDateTime());
  EXPECT_EQ(first.WarehouseName, "Magazyn główny");
  EXPECT_EQ(first.CreatedBy, "Jan");
  EXPECT_EQ(first.ModifiedAt, testing::FixtureNow());
  EXPECT_EQ(first.Version, 0);
  ASSERT_EQ(first.Lines.size(), 1u);
  EXPECT_NE(first.Lines[0].Id, 0);
  EXPECT_EQ(first.Lines[0].Name, "Nakrętka");
  EXPECT_EQ(first.Lines[0].UnitName, "szt");

  // Newest day first, then the newest number; another company sees none.
  std::vector<std::string> numbers;
  for (const TStockInventory& v : Inventories().GetInventories(1)) numbers.push_back(v.Number());
  EXPECT_THAT(numbers, ElementsAre("INW 1/2027", "INW 2/2026", "INW 1/2026"));
  EXPECT_TRUE(Inventories().GetInventories(2).empty());
  // Starts from a filled record, so the checks below prove that a failed search clears it instead
  // of leaving the old id and lines.
  TStockInventory missing = first;
  EXPECT_FALSE(Inventories().FindInventory(9999, missing));
  EXPECT_EQ(missing.Id, 0);
  EXPECT_TRUE(missing.Lines.empty());
}

TEST_F(InventoryRepositoryTest, ChosenGoodsMakeOneLineEachInTheOrderGiven) {
  const int store = AddWarehouseRow(1, "M2", "Magazyn drugi");
  // The second warehouse now holds 3 nuts and no screws, the main one 4 and 10. The sheet must use
  // its own warehouse, so it shows 3 and 0.
  Stock(nut_, "3", "2", store, March(5));
  TStockInventory v = Header(March(20), store);
  // The nut is named twice and gets one line, at the place of its first mention; the screw is
  // listed although this warehouse has none.
  Inventories().CreateInventoryOf(v, {nut_, screw_, nut_}, "Jan");
  EXPECT_THAT(Lines(v), ElementsAre("TOW-2|1|3.0000|-|2.0000", "TOW-1|2|0.0000|-|1.5000"));
  EXPECT_EQ(v.WarehouseName, "Magazyn drugi");
  TStockInventory empty = Header();
  Inventories().CreateInventoryOf(empty, {}, "Jan");
  EXPECT_TRUE(empty.Lines.empty());
  EXPECT_NE(empty.Id, 0);
}

TEST_F(InventoryRepositoryTest, CreatingRefusesAndStoresNothing) {
  const int service = Product("USL-1", "Montaż", "0", 2);
  const int set = Product("ZES-1", "Zestaw", "0", 3);
  const int foreign = Goods("OBCY", "1", 2);
  const int foreignStore = AddWarehouseRow(2, "B1", "Magazyn Bety");
  const char kNotGoods[] = "Do arkusza dopisuje się towary z kartoteki firmy.";
  // A header and goods to try, and the refusal expected. One unsuitable good is enough to refuse
  // the whole list, as where the service stands beside the screw.
  struct Case {
    TStockInventory header;
    std::vector<int> products;
    std::string message;
  } cases[] = {
      {Header(TDateTime()), {screw_}, "Podaj dzień inwentaryzacji."},
      {Header(EncodeDate(1999, 12, 31)), {screw_}, "Dzień inwentaryzacji jest nieprawidłowy."},
      {Header(March(20), foreignStore), {screw_}, "Nie znaleziono magazynu inwentaryzacji."},
      {Header(March(20), 9999), {screw_}, "Nie znaleziono magazynu inwentaryzacji."},
      {Header(), {screw_, service}, kNotGoods},
      {Header(), {set}, kNotGoods},
      {Header(), {foreign}, kNotGoods},
      {Header(), {9999}, kNotGoods},
  };
  // Taken after the goods and warehouses above were added, so the comparison at the end sees only
  // what the refused calls wrote.
  const std::string before = FullDump();
  for (const Case& c : cases) {
    TStockInventory v = c.header;
    v.Description = "bez zmian";
    EXPECT_EQ(RefusalOf([&] { Inventories().CreateInventoryOf(v, c.products, "Jan"); }),
              c.message);
    EXPECT_EQ(v.Description, "bez zmian");
    EXPECT_EQ(v.Id, 0);
  }
  EXPECT_EQ(RefusalOf([&] {
              TStockInventory v = Header(March(20), foreignStore);
              Inventories().CreateInventory(v, true, "Jan");
            }),
            "Nie znaleziono magazynu inwentaryzacji.");
  EXPECT_EQ(FullDump(), before);
}

TEST_F(InventoryRepositoryTest, ANewLineCarriesTheCatalogueAndTheBookStockOfTheDay) {
  const TStockInventory v = MakeOf({nut_});
  TProduct screw;
  ASSERT_TRUE(Repo().FindProduct(screw_, screw));
  const TStockInventoryLine line = Inventories().NewLine(v, screw);
  EXPECT_EQ(line.InventoryId, v.Id);
  EXPECT_EQ(line.ProductId, screw_);
  EXPECT_EQ(line.Stock, Money("10"));
  EXPECT_EQ(line.Price, Money("1.5"));
  EXPECT_EQ(line.Code, "TOW-1");
  EXPECT_FALSE(line.IsCounted);
  EXPECT_EQ(line.Position, 0);
}

TEST_F(InventoryRepositoryTest, SavingStoresCountsAndLinesUnderTheVersion) {
  TStockInventory v = MakeOf({screw_});
  TProduct nut;
  ASSERT_TRUE(Repo().FindProduct(nut_, nut));
  TStockInventoryLine added = Inventories().NewLine(v, nut);
  added.Stock = Money("99");  // recomputed for a new line
  // Positions follow the order of the vector, so the new nut line becomes 1 and the stored screw
  // line moves to 2.
  v.Lines.insert(v.Lines.begin(), added);
  // A count of zero is still a count, dumped as 0.0000, where an uncounted line shows a dash.
  v.Lines[1].Counted = Money("0");
  v.Lines[1].IsCounted = true;
  v.Description = " Po spisie ";
  // The warehouse is fixed at creation: the stock comes from the main one.
  const int store = AddWarehouseRow(1, "M2", "Magazyn drugi");
  Stock(nut_, "3", "2", store, March(5));
  v.WarehouseId = store;
  Inventories().SaveInventory(v, "Ewa");
  // The save puts back the warehouse stored at creation, and the nut's stock is the 4 of warehouse
  // 0, neither the 99 passed in nor the 3 of the second one.
  EXPECT_EQ(v.WarehouseId, 0);
  EXPECT_THAT(Lines(v), ElementsAre("TOW-2|1|4.0000|-|2.0000", "TOW-1|2|10.0000|0.0000|1.5000"));
  EXPECT_EQ(v.Version, 1);
  EXPECT_EQ(v.Description, "Po spisie");
  EXPECT_EQ(v.ModifiedBy, "Ewa");

  // The same day keeps the stock of stored lines; another day recomputes all.
  Issue(screw_, "3", March(15));
  // The issue of March 15 falls before the inventory day, so a recomputation would already give 10
  // - 3 = 7 screws; the 77 surviving the save shows that none took place.
  v.Lines[1].Stock = Money("77");
  Inventories().SaveInventory(v, "Ewa");
  EXPECT_EQ(v.Lines[1].Stock, Money("77"));
  // A changed day discards the 77: the screw becomes 10 less the 3 issued on March 15, while the
  // nut stays at 4.
  v.Date = March(16);
  Inventories().SaveInventory(v, "Ewa");
  EXPECT_THAT(Lines(v), ElementsAre("TOW-2|1|4.0000|-|2.0000", "TOW-1|2|7.0000|0.0000|1.5000"));
  EXPECT_EQ(v.Version, 3);
}

TEST_F(InventoryRepositoryTest, SavingRefusesAndLeavesTheRecordAsPassed) {
  // Made and then saved once, so it has version 1 by Jan, with the screw counted as 9 and the nut
  // uncounted. The cases lean on both: a counted line cannot be removed, and Lines[1] is the
  // uncounted one.
  const TStockInventory stored = Counted(MakeOf({screw_, nut_}), {"9"});
  const int service = Product("USL-1", "Montaż", "0", 2);
  const int bolt = Product("TOW-3", "Śruba M8", "1.00");
  TStockInventory deleted = MakeOf({});
  Inventories().DeleteInventory(1, deleted.Id);
  struct Case {
    std::function<void(TStockInventory&)> change;
    std::string message;
  } cases[] = {
      {[](TStockInventory& v) { v.Version = 0; },
       "Inwentaryzację INW 1/2026 zmienił w międzyczasie inny użytkownik (Jan) - zamknij okno i "
       "otwórz ją ponownie."},
      {[&](TStockInventory& v) { v = deleted; },
       "Nie znaleziono inwentaryzacji - mogła zostać usunięta."},
      {[](TStockInventory& v) { v.Date = TDateTime(); }, "Podaj dzień inwentaryzacji."},
      {[](TStockInventory& v) { v.Lines.push_back(v.Lines[0]); },
       "Towar TOW-1 Śruba jest w arkuszu dwa razy."},
      {[&](TStockInventory& v) {
         v.Lines.push_back(v.Lines[0]);
         v.Lines.back().Id = 0;
         v.Lines.back().ProductId = service;
       },
       "Do arkusza dopisuje się towary z kartoteki firmy."},
      // A line naming an id the inventory does not hold is a new line too.
      {[&](TStockInventory& v) {
         v.Lines.push_back(v.Lines[0]);
         v.Lines.back().Id = 9999;
         v.Lines.back().ProductId = service;
       },
       "Do arkusza dopisuje się towary z kartoteki firmy."},
      {[](TStockInventory& v) { v.Lines.erase(v.Lines.begin()); },
       "Pozycja TOW-1 Śruba jest spisana - nie można jej usunąć z arkusza (wyczyść spis)."},
      // A stored line keeps its product: its count and book stock are that
      // product's.
      {[&](TStockInventory& v) { v.Lines[1].ProductId = bolt; },
       "Pozycja TOW-2 Nakrętka jest już zapisana w arkuszu - jej towaru nie zmienia się (usuń "
       "ją i dopisz inny towar jako nową pozycję)."},
      {[&](TStockInventory& v) {
         v.Lines.push_back(v.Lines[1]);
         // Another product keeps the check for a repeated product quiet, so the repeated line id
         // is what gets refused.
         v.Lines.back().ProductId = bolt;
       },
       "Ta sama zapisana pozycja jest w arkuszu dwa razy - zamknij okno i otwórz inwentaryzację "
       "ponownie."},
      // Another company's record carrying this inventory's id and version.
      {[](TStockInventory& v) { v.CompanyId = 2; },
       "Inwentaryzację INW 1/2026 zmienił w międzyczasie inny użytkownik - zamknij okno i "
       "otwórz ją ponownie."},
  };
  const std::string before = FullDump();
  for (const Case& c : cases) {
    TStockInventory v = stored;
    c.change(v);
    // Copied after the change: a refusal must hand back what the caller passed, not the stored
    // state.
    const TStockInventory passed = v;
    EXPECT_EQ(RefusalOf([&] { Inventories().SaveInventory(v, "Ewa"); }), c.message);
    EXPECT_EQ(Lines(v), Lines(passed));
    EXPECT_EQ(v.Version, passed.Version);
  }
  EXPECT_EQ(FullDump(), before);

  // A stale version is a conflict.
  TStockInventory stale = stored;
  // Higher than the stored 1, so a version differing either way is refused, not only an older one.
  stale.Version = 7;
  EXPECT_THROW(Inventories().SaveInventory(stale, "Ewa"), EProductConflictError);

  // Clearing the count first lets the line go.
  TStockInventory v = stored;
  // Dropping the flag is enough, the quantity 9 may stay. It has to be saved first, since the
  // removal is judged by the stored line. The save also brings v to the new version, so the second
  // one is no conflict.
  v.Lines[0].IsCounted = false;
  Inventories().SaveInventory(v, "Ewa");
  v.Lines.erase(v.Lines.begin());
  Inventories().SaveInventory(v, "Ewa");
  EXPECT_THAT(Lines(v), ElementsAre("TOW-2|1|4.0000|-|2.0000"));
}

TEST_F(InventoryRepositoryTest, CountTimesAreSavedAloneUnderTheVersion) {
  TStockInventory v = MakeOf({screw_});
  v.Description = "nie zapisany";
  v.CountStart = EncodeDateTime(2026, 3, 20, 8, 0, 0);
  v.CountEnd = EncodeDateTime(2026, 3, 20, 15, 30, 0);
  // Stores the two times, the user and a new version, then v shows the stored record, which is why
  // the unsaved description is gone.
  Inventories().SaveCountTimes(v, "Ewa");
  EXPECT_EQ(v.Version, 1);
  EXPECT_EQ(v.Description, "");
  EXPECT_EQ(v.CountEnd, EncodeDateTime(2026, 3, 20, 15, 30, 0));
  EXPECT_EQ(v.ModifiedBy, "Ewa");

  TStockInventory wrong = v;
  wrong.CountEnd = EncodeDateTime(2026, 3, 20, 7, 0, 0);
  EXPECT_EQ(RefusalOf([&] { Inventories().SaveCountTimes(wrong, "Ewa"); }),
            "Koniec spisu jest wcześniejszy niż jego początek.");
  wrong = v;
  wrong.Version = 0;
  EXPECT_THROW(Inventories().SaveCountTimes(wrong, "Ewa"), EProductConflictError);
  // Neither refused call raised the version.
  EXPECT_EQ(Reread(v.Id).Version, 1);
}

TEST(StockInventorySqlServerTest, HeaderInsertReadsTheNewIdThroughOutput) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository products(server.get());
  TStockInventoryRepository inventories(&products);
  TStockInventory v;
  v.InitNew(1, March(2));
  TStockInventoryRepositoryProbe::Insert(inventories, v);
  std::vector<std::string> statements;
  for (const auto& s : server->Recorded()) statements.push_back(s.SQL);
  // SQL Server hands back the generated id through OUTPUT within the insert itself. The closed
  // flag and the version are literal zeros, so a new header cannot start closed or at another
  // version. Contains lets other statements pass.
  EXPECT_THAT(statements,
              ::testing::Contains(
                  "INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data, id_magazyn, "
                  "grupa, opis, slepa, zamknieta, spis_od, spis_do, utworzyl, data_utworzenia, "
                  "zmienil, data_modyfikacji, wersja) OUTPUT INSERTED.id VALUES (:id_firma, "
                  ":rok, :numer_kolejny, :data, :id_magazyn, :grupa, :opis, :slepa, 0, :spis_od, "
                  ":spis_do, :utworzyl, :data_utworzenia, :zmienil, :data_modyfikacji, 0)"));
}

TEST(StockInventoryRepositoryTest, NeedsAProductRepository) {
  // Written out because the text of the exception is checked besides its type; reaching FAIL means
  // a null repository was accepted.
  try {
    TStockInventoryRepository inventories(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium inwentaryzacji wymaga repozytorium kartoteki towarów.");
  }
}

}  // namespace
}  // namespace trelvik
