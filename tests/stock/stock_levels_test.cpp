// Book stock summed from the lines, stock and FIFO value at the end of a
// day, turnover lines and a product's movement list, on a SQLite file with
// lines written by plain SQL.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text.h"
#include "stock/stock_lines_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::DocumentSpec;
using testing::kMM;
using testing::kPW;
using testing::kRW;
using testing::kTransferOut;
using testing::March;
using testing::RawProduct;
using testing::Money;

// Renders products as text rows, so that a list is compared in one step together with its order.
// Warehouse -1 stands for all warehouses and 0 for the main one throughout these tests.
class StockLevelsTest : public testing::StockLinesDb {
 protected:
  // The "no value" mark is added only when HasFifoValue is false, so an expected row without it
  // also states that the product was valued, even if at 0.0000.
  static std::string Row(const TProduct& p) {
    return p.Code + "|" + p.Stock.ToString() + "|" + p.Available.ToString() + "|" +
           p.FifoValue.ToString() + "|" + p.PurchasePrice.ToString() +
           (p.HasFifoValue ? "" : "|no value");
  }
  std::vector<std::string> StockAt(TDateTime date, int warehouse) {
    std::vector<std::string> rows;
    for (const TProduct& p : Repo().GetStockAt(1, date, warehouse)) rows.push_back(Row(p));
    return rows;
  }
};

TEST_F(StockLevelsTest, StockOfCountsTheLinesWarehouseAndLeavesOneDocumentOut) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int p = Goods("TOW-1");
  const int other = Goods("TOW-2");
  Receipt(p, "10", "1.00", March(1));
  // The document names the shop, its line the main warehouse: the line counts.
  const int mixed = Document({.Kind = kPW, .Date = March(2), .Warehouse = shop});
  Line({.Document = mixed, .Product = p, .Quantity = "2"});
  // The reverse of the case above: the header stays with the main warehouse and the line goes to
  // the shop.
  const int shopReceipt = Document({.Kind = kPW, .Date = March(3)});
  Line({.Document = shopReceipt, .Product = p, .Quantity = "5", .Warehouse = shop});
  const int issue = Document({.Kind = kRW, .Date = March(4)});
  Line({.Document = issue, .Product = p, .Quantity = "-3.5"});
  // Another product's stock, large enough to spoil each figure below if the product were not
  // filtered.
  Receipt(other, "100", "1.00");

  struct Case {
    int except;
    int warehouse;
    const char* stock;
  };
  // All lines: 10 + 2 + 5 - 3.5 = 13.5, and 17 without the issue. The main warehouse holds 10 + 2
  // - 3.5 = 8.5, or 6.5 without the mixed document. Leaving out the shop's sole receipt gives 0,
  // as does a warehouse that has no lines.
  const Case cases[] = {{0, -1, "13.5"},          {issue, -1, "17"}, {0, 0, "8.5"},
                        {0, shop, "5"},           {shopReceipt, shop, "0"},
                        {mixed, 0, "6.5"},        {0, 99, "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Repo().StockOf(p, c.except, c.warehouse), Money(c.stock))
        << "except " << c.except << ", warehouse " << c.warehouse;
  }
  // A product without lines has zero stock; it is not an error.
  EXPECT_EQ(Repo().StockOf(12345, 0, -1), Currency());
}

TEST_F(StockLevelsTest, StockAtTheEndOfADayWithFifoValue) {
  RawProduct raw;
  // The stored price of 9.99 must not appear in the rows: while layers remain, the price shown is
  // the FIFO value divided by the stock.
  const int a = Goods("A-TOW", "9.99");
  Receipt(a, "10", "2.00", March(10));
  Receipt(a, "5", "4.00", March(11));
  // Lines that sum to 0 leave the product out.
  const int zero = Goods("B-ZERO");
  Receipt(zero, "1", "1.00", March(10));
  Issue(zero, "1", March(10));
  // Negative stock: present, valued 0 (no layer left), price as stored.
  const int negative = Goods("C-MINUS", "3.00");
  Issue(negative, "2", March(10));
  // Inactive goods stay in the list as long as they have stock.
  raw.Code = "D-OFF";
  raw.Active = false;
  const int inactive = AddProduct(raw);
  Receipt(inactive, "1", "0.50", March(10));
  // Starts from a fresh spec, otherwise Active = false would carry over and the row could be
  // missing for the wrong reason. Kind 2 is left out of the stock list even though it has a
  // receipt.
  raw = RawProduct();
  raw.Code = "E-SERV";
  raw.Kind = 2;
  Receipt(AddProduct(raw), "1", "1.00", March(10));
  // Belongs to company 2 and must not show in the list of company 1.
  Line({.Document = Document({.Date = March(10), .Company = 2}),
        .Product = Goods("F-OTHER", "0", 2), .Quantity = "1", .Price = "1.00"});

  EXPECT_THAT(StockAt(March(10), -1),
              ElementsAre("A-TOW|10.0000|10.0000|20.0000|2.0000",
                          "C-MINUS|-2.0000|-2.0000|0.0000|3.0000",
                          "D-OFF|1.0000|1.0000|0.5000|0.5000"));
  // The next day's receipt counts from that day on, whatever the hour asked.
  EXPECT_THAT(StockAt(March(11) + 0.75, -1),
              ElementsAre("A-TOW|15.0000|15.0000|40.0000|2.6667",
                          "C-MINUS|-2.0000|-2.0000|0.0000|3.0000",
                          "D-OFF|1.0000|1.0000|0.5000|0.5000"));
  EXPECT_THAT(StockAt(March(9), -1), IsEmpty());
}

TEST_F(StockLevelsTest, StockAtInOneWarehouseValuesOnlyItsLayers) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int p = Goods("TOW-1");
  Receipt(p, "4", "1.00", March(1));
  Receipt(p, "5", "2.00", March(2));
  // The transfer takes the oldest layers first: 4 at 1.00 and 2 at 2.00. The shop receives them at
  // that cost, 8.00 in all, and the main warehouse keeps 3 at 2.00.
  Transfer(p, "6", 0, shop, March(3));

  EXPECT_THAT(StockAt(March(3), 0), ElementsAre("TOW-1|3.0000|3.0000|6.0000|2.0000"));
  // 8.00 / 6 = 1.3333: the cost moved with the goods, although the transfer lines themselves have
  // no price.
  EXPECT_THAT(StockAt(March(3), shop), ElementsAre("TOW-1|6.0000|6.0000|8.0000|1.3333"));
  EXPECT_THAT(StockAt(March(2), shop), IsEmpty());
  // Over all warehouses the transfer changes nothing: 6.00 + 8.00 = 14.00 for 9 pieces, or 1.5556
  // each.
  EXPECT_THAT(StockAt(March(3), -1), ElementsAre("TOW-1|9.0000|9.0000|14.0000|1.5556"));

  // Per warehouse: the main one first, then the company's by code, with names.
  const int store = AddWarehouseRow(1, "HURT", "Hurtownia", false);
  // Takes one piece of the shop's oldest layer, at 1.00, and leaves 5 pieces worth 7.00, or 1.4000
  // each. Both transfers fall on the same day, so this works only if the earlier one is applied
  // first.
  Transfer(p, "1", shop, store, March(3));
  std::vector<std::string> rows;
  for (const TWarehouseStock& s : Repo().GetWarehouseStockAt(1, March(3)))
    rows.push_back(std::to_string(s.WarehouseId) + "|" + s.WarehouseName + "|" + Row(s.Product));
  // HURT comes before SKLEP by code although its warehouse was added later and has the higher id.
  EXPECT_THAT(rows, ElementsAre("0|Magazyn główny|TOW-1|3.0000|3.0000|6.0000|2.0000",
                                std::to_string(store) + "|Hurtownia|TOW-1|1.0000|1.0000|1.0000|1.0000",
                                std::to_string(shop) + "|Sklep|TOW-1|5.0000|5.0000|7.0000|1.4000"));
}

TEST_F(StockLevelsTest, TurnoverListsEveryLineInDateDocumentAndPositionOrder) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int a = Goods("TOW-A");
  const int b = Goods("TOW-B");
  // Created first but dated later than the next document, so sorting by id instead of date would
  // put it at the top.
  const int late = Document({.Kind = kRW, .Date = March(5)});
  Line({.Document = late, .Product = a, .Quantity = "-1", .Price = "2.00", .Position = 1});
  const int early = Document({.Kind = kPW, .Date = March(2)});
  // Position 2 is inserted before position 1, so insertion order would list the lines the wrong
  // way round.
  Line({.Document = early, .Product = b, .Quantity = "3", .Price = "1.50", .Position = 2});
  Line({.Document = early, .Product = a, .Quantity = "4", .Price = "2.00", .Position = 1});
  const auto mm = Transfer(a, "1", 0, shop, March(5));
  Line({.Document = Document({.Date = March(1), .Company = 2}),  // another company
        .Product = Goods("TOW-Z", "0", 2), .Quantity = "9", .Price = "9.00"});

  // An empty date sets no upper limit. The value keeps the sign of the quantity, so an issue of 1
  // at 2.00 reads -2.0000.
  const auto rows = [&](TDateTime to, int warehouse) {
    std::vector<std::string> out;
    for (const TStockTurnoverMovement& m : Repo().GetTurnoverMovements(1, to, warehouse))
      out.push_back(Format("%d|%d|%s|%s|%s|%s|%d", m.ProductId, m.DocumentId,
                           StockDocumentKindCode(m.Kind), FormatIsoDate(m.Date),
                           m.Quantity.ToString(), m.Value().ToString(), m.WarehouseId));
    return out;
  };
  const std::string e = std::to_string(early) + "|PW|2026-03-02|";
  const std::string l = std::to_string(late) + "|RW|2026-03-05|";
  const std::string t = std::to_string(mm.Document) + "|MM|2026-03-05|";
  const std::string A = std::to_string(a) + "|";
  const std::string B = std::to_string(b) + "|";
  // The halves of a transfer share their position; their order is the database's.
  const std::vector<std::string> all = rows(TDateTime(), -1);
  ASSERT_EQ(all.size(), 5u);
  // The issue precedes the transfer of the same day because its document has the lower id.
  EXPECT_THAT(std::vector<std::string>(all.begin(), all.begin() + 3),
              ElementsAre(A + e + "4.0000|8.0000|0", B + e + "3.0000|4.5000|0",
                          A + l + "-1.0000|-2.0000|0"));
  EXPECT_THAT(std::vector<std::string>(all.begin() + 3, all.end()),
              UnorderedElementsAre(A + t + "1.0000|0.0000|" + std::to_string(shop),
                                   A + t + "-1.0000|0.0000|0"));
  EXPECT_THAT(rows(March(4), -1), ElementsAre(A + e + "4.0000|8.0000|0", B + e + "3.0000|4.5000|0"));
  // Filtering by warehouse splits the transfer: the shop sees its incoming half and not the
  // outgoing one.
  EXPECT_THAT(rows(TDateTime(), shop), ElementsAre(A + t + "1.0000|0.0000|" + std::to_string(shop)));
}

TEST_F(StockLevelsTest, MovementsCarryARunningBalanceOverAllWarehouses) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int p = Goods("TOW-1");
  const int receipt = Document({.Kind = kPW, .Date = March(1), .SourceNumber = "FV 1/2026",
                                .Description = "Dostawa"});
  Line({.Document = receipt, .Product = p, .Quantity = "10", .Price = "2.00"});
  const auto mm = Transfer(p, "4", 0, shop, March(2));
  // Another product's receipt on the same day; it must neither appear in the list nor change the
  // balance.
  Receipt(Goods("TOW-2"), "5", "1.00", March(1));

  std::vector<std::string> rows;
  for (const TStockMovement& m : Repo().GetMovements(p))
    rows.push_back(Format("%d|%s|%s|%s|%s|%s|%s|%s|%d|%s", m.DocumentId, m.Number,
                          FormatIsoDate(m.Date), m.Quantity.ToString(), m.Price.ToString(),
                          m.Balance.ToString(), m.SourceNumber, m.Description, m.WarehouseId,
                          m.WarehouseName));
  const std::string r = std::to_string(receipt);
  const std::string t = std::to_string(mm.Document);
  // The balance runs 10, 10 + 4 = 14, 14 - 4 = 10. It covers all warehouses, so a transfer leaves
  // it where it was; a balance per warehouse would read 4 and 6 on the last two rows. The incoming
  // half comes first, as it was inserted first.
  EXPECT_THAT(rows,
              ElementsAre(r + "|PW 1/2026|2026-03-01|10.0000|2.0000|10.0000|FV 1/2026|Dostawa|0|"
                              "Magazyn główny",
                          t + "|MM 2/2026|2026-03-02|4.0000|0.0000|14.0000|||" +
                              std::to_string(shop) + "|Sklep",
                          t + "|MM 2/2026|2026-03-02|-4.0000|0.0000|10.0000|||0|Magazyn główny"));
  EXPECT_THAT(Repo().GetMovements(9999), IsEmpty());
}

}  // namespace
}  // namespace trelvik
