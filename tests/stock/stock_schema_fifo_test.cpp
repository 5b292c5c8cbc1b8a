// The opening contents that the FIFO/FEFO step writes from the stock as it
// stands when the step runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "stock/stock_schema.h"
#include "stock/stock_schema_fixture.h"

namespace trelvik::testing {
namespace {

using ::testing::ElementsAre;

// Migrates a database, in the second test stopping at version 8 to add products and lines, and
// compares what the remaining steps write with hand-worked layers, opening prices and the boundary
// line id. Product and Line write the old stock; Layers and OpeningPrices read the result back in
// a fixed order. The defaulted equality of the row type lets ElementsAre match whole rows, so an
// extra or missing layer fails as well as a wrong amount.
struct Layer {
  int ProductId, WarehouseId;
  Currency Price, Quantity;
  friend bool operator==(const Layer&, const Layer&) = default;
};
void PrintTo(const Layer& l, std::ostream* os) {
  *os << "{" << l.ProductId << ", " << l.WarehouseId << ", " << l.Price.ToString() << ", "
      << l.Quantity.ToString() << "}";
}

// The parse result is dereferenced unchecked, so the text must be a valid decimal.
Currency Dec(const char* text) { return *Currency::Parse(text); }

class StockFifoOpening : public StockSchemaDb {
 protected:
  // Sorted by product and warehouse because ElementsAre compares by position. The main warehouse
  // reads as 0.
  std::vector<Layer> Layers() {
    std::vector<Layer> layers;
    TUniQuery q(*db_,
                "SELECT id_towar, id_magazyn, cena, ilosc FROM magazyn_partia "
                "ORDER BY id_towar, id_magazyn");
    for (q.Open(); !q.Eof(); q.Next()) {
      layers.push_back({q.Field(0).AsInteger(), q.Field(1).AsInteger(), q.Field(2).AsCurrency(),
                        q.Field(3).AsCurrency()});
    }
    return layers;
  }
  std::vector<std::pair<int, Currency>> OpeningPrices() {
    std::vector<std::pair<int, Currency>> prices;
    TUniQuery q(*db_, "SELECT id_towar, cena FROM magazyn_fifo_otwarcie ORDER BY id_towar");
    for (q.Open(); !q.Eof(); q.Next()) {
      prices.emplace_back(q.Field(0).AsInteger(), q.Field(1).AsCurrency());
    }
    return prices;
  }
  // The code is built from the id, as codes must be unique within a company.
  void Product(int id, int kind, const char* purchasePrice) {
    TUniQuery q(*db_,
                "INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                "cena_zakupu) VALUES (:id, 1, :rodzaj, :kod, 'Towar', 'szt', '23', :cena)");
    q.ParamByName("id") = id;
    q.ParamByName("rodzaj") = kind;
    q.ParamByName("kod") = "T" + std::to_string(id);
    q.ParamByName("cena") = Dec(purchasePrice);
    q.Execute();
  }
  // Lines go to document 1, which the test must insert first. Warehouse 0 means the main one and
  // is stored as NULL.
  void Line(int productId, const char* quantity, int warehouseId = 0) {
    TUniQuery q(*db_,
                "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "id_magazyn) VALUES (1, 1, :towar, :ilosc, :magazyn)");
    q.ParamByName("towar") = productId;
    q.ParamByName("ilosc") = Dec(quantity);
    q.ParamByName("magazyn") = warehouseId == 0 ? TDbValue() : TDbValue(warehouseId);
    q.Execute();
  }
};

TEST_F(StockFifoOpening, EmptyDatabaseGetsABoundaryOfZeroAndNothingElse) {
  Migrate(kStockSchemaVersion);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_fifo"), 1);
  // With no lines there is no highest id, yet the boundary row must exist and hold 0, not NULL.
  EXPECT_EQ(Scalar("SELECT granica_pozycji FROM magazyn_fifo"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_fifo_otwarcie"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_partia"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_rozchod_partii"), 0);
}

TEST_F(StockFifoOpening, StockBeforeTheStepBecomesOpeningLayersAtPurchasePrice) {
  // Stops before the opening contents are written, so the rows below count as existing stock.
  Migrate(8);
  Exec("INSERT INTO magazyn (id, id_firma, kod, nazwa) VALUES (7, 1, 'M7', 'Siódemka')");
  Exec("INSERT INTO magazyn_dokument (id, id_firma, rodzaj, rok, numer_kolejny, data) "
       "VALUES (1, 1, 1, 2024, 1, '2024-05-01 00:00:00.000')");
  Product(1, 1, "2.5");     // goods: +10 and -4 in the main warehouse, +3 in warehouse 7
  Product(2, 1, "1");       // goods whose stock nets to zero
  Product(3, 1, "4");       // goods whose decimal lines net to zero
  Product(4, 1, "3");       // goods with negative stock in warehouse 7
  Product(5, 1, "8.125");   // goods without lines
  Product(6, 2, "0");       // service
  Product(7, 3, "12");      // set
  Product(8, 1, "0.5");     // filler lines, one each
  Line(1, "10");
  Line(1, "-4");
  Line(1, "3", 7);
  Line(2, "5");
  Line(2, "-5");
  // In binary floating point 0.1 + 0.2 - 0.3 leaves about 5.6e-17, enough to pass a "greater than
  // zero" test. No layer is expected for product 3, so the sum must come out as exactly zero.
  Line(3, "0.1");
  Line(3, "0.2");
  Line(3, "-0.3");
  Line(4, "-2", 7);
  // Adds 111 lines of one piece each; with the 9 above, the last line id is 120.
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 111) "
       "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc) "
       "SELECT 1, 1, 8, 1 FROM n");
  // The boundary check below rests on this id, so the test stops here if it differs.
  ASSERT_EQ(Scalar("SELECT MAX(id) FROM magazyn_pozycja"), 120);

  Migrate(kStockSchemaVersion);

  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_fifo"), 1);
  // The boundary is the highest line id present when the step ran.
  EXPECT_EQ(Scalar("SELECT granica_pozycji FROM magazyn_fifo"), 120);
  // Goods get an opening price whatever their stock, even product 5 without lines. The service (6)
  // and the set (7) get none.
  EXPECT_THAT(OpeningPrices(),
              ElementsAre(std::pair(1, Dec("2.5")), std::pair(2, Dec("1")), std::pair(3, Dec("4")),
                          std::pair(4, Dec("3")), std::pair(5, Dec("8.125")),
                          std::pair(8, Dec("0.5"))));
  // Product 1 has 10 - 4 = 6 in the main warehouse and 3 in warehouse 7. Zero stock (2, 3) and
  // negative stock (4) leave no layer.
  EXPECT_THAT(Layers(), ElementsAre(Layer{1, 0, Dec("2.5"), Dec("6")},
                                    Layer{1, 7, Dec("2.5"), Dec("3")},
                                    Layer{8, 0, Dec("0.5"), Dec("111")}));
  // The other columns of an opening layer take their defaults.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_partia WHERE id_pozycja_przychodu = 0 "
                   "AND id_dokument = 0 AND data IS NULL AND partia IS NULL "
                   "AND data_waznosci IS NULL AND kolejnosc = 0"),
            3);
  // Existing products and lines carry no batches.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar WHERE partie <> 0"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_pozycja WHERE partia IS NOT NULL "
                   "OR data_waznosci IS NOT NULL OR id_partia IS NOT NULL"),
            0);
}

}  // namespace
}  // namespace trelvik::testing
