// Located stock summed from the journal, reconciliation with book stock and
// the document gaps.

#include "wms_stock_fixture.h"

namespace trelvik::testing {
namespace {

using WmsStockTest = WmsStockDb;

TEST_F(WmsStockTest, TransferMovesStockBetweenLocationsAndKeepsTheWarehouseTotal) {
  const int p = AddProduct("T1");
  AddMove(warehouseA_, 0, l1_, p, "10");
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, p), Qty("10"));
  AddMove(warehouseA_, l1_, l2_, p, "4");
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, p), Qty("10"));

  const auto all = Wms().GetStock(1, warehouseA_, 0, 0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].LocationCode, "A-01");
  EXPECT_EQ(all[0].Quantity, Qty("6"));
  EXPECT_EQ(all[0].ProductCode, "T1");
  EXPECT_EQ(all[0].UnitName, "szt");
  EXPECT_EQ(all[0].WarehouseId, warehouseA_);
  EXPECT_EQ(all[1].LocationCode, "A-02");
  EXPECT_EQ(all[1].Quantity, Qty("4"));

  const auto one = Wms().GetStock(1, warehouseA_, l2_, p);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].LocationId, l2_);
  EXPECT_TRUE(Wms().GetStock(1, warehouseA_, l2_, AddProduct("T2")).empty());
  // Another warehouse and another company see nothing of it.
  EXPECT_TRUE(Wms().GetStock(1, 0, 0, 0).empty());
  EXPECT_TRUE(Wms().GetStock(2, warehouseA_, 0, 0).empty());
}

// One location is read from both ends of its moves, only in the asked
// company and warehouse; a product emptied there is left out.
TEST_F(WmsStockTest, StockOfOneLocationSumsItsMovesInAndOut) {
  const int p = AddProduct("T1");
  const int q = AddProduct("T2");
  const int r = AddProduct("T3");
  AddMove(warehouseA_, 0, l1_, p, "10");
  AddMove(warehouseA_, l1_, l2_, p, "4");
  AddMove(warehouseA_, 0, l2_, q, "2");
  AddMove(warehouseA_, l2_, l1_, q, "0.5");
  AddMove(warehouseA_, 0, l1_, r, "1");
  AddMove(warehouseA_, l1_, 0, r, "1");
  AddMove(0, 0, l1_, p, "100");  // another warehouse's journal naming the location

  const auto items = Wms().GetStock(1, warehouseA_, l1_, 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].ProductId, p);
  EXPECT_EQ(items[0].Quantity, Qty("6"));
  EXPECT_EQ(items[1].ProductId, q);
  EXPECT_EQ(items[1].Quantity, Qty("0.5"));
  const auto second = Wms().GetStock(1, warehouseA_, l2_, 0);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].Quantity, Qty("4"));
  EXPECT_EQ(second[1].Quantity, Qty("1.5"));
  EXPECT_TRUE(Wms().GetStock(2, warehouseA_, l1_, 0).empty());
  ASSERT_EQ(Wms().GetStock(1, 0, l1_, 0).size(), 1u);
}

TEST_F(WmsStockTest, StockLeavesOutZeroSumsAndKeepsBatchesDifferingByCaseApart) {
  const int p = AddProduct("T1", 1, 1, true);
  AddMove(warehouseA_, 0, l1_, p, "3", "B1");
  AddMove(warehouseA_, 0, l1_, p, "2", "b1");
  AddMove(warehouseA_, 0, l2_, p, "1.5");
  AddMove(warehouseA_, l2_, 0, p, "1.5");
  const auto items = Wms().GetStock(1, warehouseA_, 0, p);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Batch, "B1");
  EXPECT_EQ(items[0].Quantity, Qty("3"));
  EXPECT_EQ(items[1].Batch, "b1");
  EXPECT_EQ(items[1].Quantity, Qty("2"));
}

// One location read alone (the move's answer, the location look-up) gives
// GetStock of that location row for row: equal names kept in the order of
// the balances, a NULL batch before an empty one, expiries stored as text
// and as a number, letter case and Polish letters ordered by their bytes.
TEST_F(WmsStockTest, OneLocationReadAloneIsItsGetStockRowForRow) {
  const char* names[] = {"Śruba", "Śruba", "Zebra", "zebra", "Żuraw", "Ząb", "Śruba"};
  std::vector<int> products;
  for (size_t i = 0; i < std::size(names); ++i) {
    products.push_back(AddProduct("P" + std::to_string(i), 1, 1, true));
    Exec("UPDATE towar SET nazwa = '" + std::string(names[i]) + "' WHERE id = " +
         std::to_string(products.back()));
  }
  const TDateTime may = EncodeDateTime(2026, 5, 1, 0, 0, 0);
  const TDateTime june = EncodeDateTime(2026, 6, 1, 0, 0, 0);
  for (size_t i = 0; i < products.size(); ++i) {
    const int p = products[i];
    AddMove(warehouseA_, 0, l1_, p, "1");
    AddMove(warehouseA_, 0, l1_, p, "2", "B", june);
    AddMove(warehouseA_, 0, l1_, p, "3", "b", may);
    AddMove(warehouseA_, 0, l1_, p, "0.5", i % 2 ? "A" : "a");
  }
  const std::string move =
      "INSERT INTO wms_ruch (id_firma, id_magazyn, data, uzytkownik, rodzaj, "
      "id_wms_lokalizacja_do, id_towar, partia, data_waznosci, ilosc) VALUES (1, " +
      std::to_string(warehouseA_) + ", '2026-01-05 08:00:00.000', 'x', 1, " + std::to_string(l1_) +
      ", ";
  Exec(move + std::to_string(products[0]) + ", '', NULL, 4)");
  Exec(move + std::to_string(products[1]) + ", NULL, 46000.5, 5)");
  Exec(move + std::to_string(products[2]) + ", 'B', 46000, 6)");
  AddMove(warehouseA_, 0, l2_, products[3], "7");
  AddMove(0, 0, l1_, products[4], "8");  // another warehouse

  TWmsLocation location;
  ASSERT_TRUE(Wms().FindLocation(l1_, location));
  const auto expected = Wms().GetStock(1, warehouseA_, l1_, 0);
  const auto read = Wms().GetLocationStock(1, warehouseA_, location);
  ASSERT_EQ(read.size(), expected.size());
  ASSERT_EQ(read.size(), 4 * products.size() + 3);
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    const TWmsStockItem& a = read[i];
    const TWmsStockItem& b = expected[i];
    EXPECT_EQ(a.ProductId, b.ProductId);
    EXPECT_EQ(a.ProductName, b.ProductName);
    EXPECT_EQ(a.ProductCode, b.ProductCode);
    EXPECT_EQ(a.UnitName, b.UnitName);
    EXPECT_EQ(a.Batch, b.Batch);
    EXPECT_EQ(a.Expiry, b.Expiry);
    EXPECT_EQ(a.Quantity, b.Quantity);
    EXPECT_EQ(a.LocationId, b.LocationId);
    EXPECT_EQ(a.LocationCode, b.LocationCode);
    EXPECT_EQ(a.ZoneName, b.ZoneName);
    EXPECT_EQ(a.PickOrder, b.PickOrder);
    EXPECT_EQ(a.WarehouseId, b.WarehouseId);
  }
  // The three products named "Śruba" without batch and expiry, in the
  // balances' order, then the first one's empty batch.
  size_t first = 0;
  while (first < read.size() && read[first].ProductName != "Śruba") ++first;
  ASSERT_LE(first + 4, read.size());
  EXPECT_EQ(read[first].ProductId, products[0]);
  EXPECT_EQ(read[first + 1].ProductId, products[1]);
  EXPECT_EQ(read[first + 2].ProductId, products[6]);
  EXPECT_EQ(read[first + 3].ProductId, products[0]);
  EXPECT_EQ(read[first + 3].Quantity, Qty("4"));
  EXPECT_TRUE(Wms().GetLocationStock(2, warehouseA_, location).empty());
}

TEST_F(WmsStockTest, ReconciliationJoinsBatchesByNumberAndDayAndShowsWhatIsLeft) {
  const TDateTime day = EncodeDateTime(2026, 6, 30, 0, 0, 0);
  const int batch = AddProduct("PB", 1, 1, true);
  const int plain = AddProduct("PP");
  const int even = AddProduct("PE");
  AddBatch(batch, warehouseA_, "B1", day, "8");
  AddMove(warehouseA_, 0, l1_, batch, "5", "b1", EncodeDateTime(2026, 6, 30, 14, 0, 0));
  AddLine(plain, "10", warehouseA_);
  AddMove(warehouseA_, 0, l1_, plain, "3", "X9");
  AddMove(warehouseA_, 0, l2_, plain, "1", "Y7");
  AddLine(even, "5", warehouseA_);
  AddMove(warehouseA_, 0, l2_, even, "5");
  // Book and located both 0: never listed.
  const int gone = AddProduct("PG");
  AddLine(gone, "2", warehouseA_);
  AddLine(gone, "-2", warehouseA_);

  const auto items = Wms().GetReconciliation(1, warehouseA_, false);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ProductId, plain);
  EXPECT_FALSE(items[0].TrackBatches);
  EXPECT_EQ(items[0].BookQuantity, Qty("10"));
  EXPECT_EQ(items[0].LocatedQuantity, Qty("4"));
  EXPECT_EQ(items[0].ToPutAway(), Qty("6"));
  EXPECT_EQ(items[1].ProductId, even);
  EXPECT_EQ(items[2].ProductId, batch);
  EXPECT_TRUE(items[2].TrackBatches);
  EXPECT_EQ(items[2].Batch, "B1");
  EXPECT_EQ(items[2].BookQuantity, Qty("8"));
  EXPECT_EQ(items[2].LocatedQuantity, Qty("5"));

  const auto differences = Wms().GetReconciliation(1, warehouseA_, true);
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(differences[0].ProductId, plain);
  EXPECT_EQ(differences[1].ProductId, batch);
}

TEST_F(WmsStockTest, ReconciliationShowsGoodsLocatedBeyondTheBooks) {
  const int p = AddProduct("T1");
  AddMove(warehouseA_, 0, l1_, p, "2");
  const auto items = Wms().GetReconciliation(1, warehouseA_, true);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].BookQuantity, Qty("0"));
  EXPECT_EQ(items[0].ToPick(), Qty("2"));
}

// The lists' reconciliation: of the products without batches, the put-away
// list reads those whose books hold more than their locations, the
// take-out list those whose locations hold more; a batch product is read
// whole by both (here its batches differ with equal totals). The items
// come as GetReconciliation gives them, the others left out.
TEST_F(WmsStockTest, TheListsReconciliationReadsTheProductsWhoseDifferenceIsOnTheirSide) {
  const int t1 = AddProduct("T1"), t2 = AddProduct("T2"), t3 = AddProduct("T3", 1, 1, true);
  AddLine(t1, "5", warehouseA_);
  AddMove(warehouseA_, 0, l1_, t2, "4");
  AddLine(t3, "3", warehouseA_);
  AddBatch(t3, warehouseA_, "B1", TDateTime(), "3");
  AddMove(warehouseA_, 0, l1_, t3, "3", "B2");
  auto items = [](const std::vector<TWmsReconcileItem>& list) {
    std::string text;
    for (const TWmsReconcileItem& item : list)
      text += item.ProductCode + (item.Batch.empty() ? "" : "/" + item.Batch) + " " +
              item.Difference().ToShortString() + "; ";
    return text;
  };
  EXPECT_EQ(items(Wms().GetReconciliation(1, warehouseA_, true)),
            "T1 5; T3/B1 3; T2 -4; T3/B2 -3; ");
  EXPECT_EQ(items(Wms().GetReconciliationToMove(1, warehouseA_, true)),
            "T1 5; T3/B1 3; T3/B2 -3; ");
  EXPECT_EQ(items(Wms().GetReconciliationToMove(1, warehouseA_, false)),
            "T3/B1 3; T2 -4; T3/B2 -3; ");
}

TEST_F(WmsStockTest, GapsListDocumentsAfterTheBoundaryWithTheirUncoveredQuantities) {
  const int p = AddProduct("T1");
  const int l0 = SaveLocation("G-01", 0).Id;
  AddLine(p, "7", 0);  // at the boundary fixed by switching WMS on below
  Enable(0);
  const int receipt = AddLine(p, "10", 0);
  const int issue = AddLine(p, "-4", 0);
  const int covered = AddLine(p, "3", 0);
  const int full = AddLine(p, "2", 0);
  auto moveFor = [&](int from, int to, const char* quantity, int document) {
    AddMove(0, from, to, p, quantity);
    Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(document) +
         " WHERE id = (SELECT MAX(id) FROM wms_ruch)");
  };
  moveFor(0, l0, "10", covered);
  moveFor(0, l0, "2", full);
  moveFor(l0, 0, "1", issue);
  AddMove(0, 0, l0, p, "0.5");  // no document

  const auto gaps = Wms().GetDocumentGaps(1, 0);
  ASSERT_EQ(gaps.size(), 3u);
  EXPECT_EQ(gaps[0].DocumentId, receipt);
  EXPECT_EQ(gaps[0].Uncovered(), Qty("10"));
  EXPECT_EQ(gaps[0].DocumentKind, "Przyjęcie wewnętrzne");
  EXPECT_EQ(gaps[0].DocumentNumber, "PW 2/2026");
  EXPECT_EQ(gaps[0].DocumentDate.Value(), WmsNow().Value());
  EXPECT_EQ(gaps[0].ProductCode, "T1");
  EXPECT_EQ(gaps[0].UnitName, "szt");
  EXPECT_EQ(gaps[1].DocumentId, issue);
  EXPECT_EQ(gaps[1].DocumentQuantity, Qty("-4"));
  EXPECT_EQ(gaps[1].CoveredQuantity, Qty("-1"));
  EXPECT_EQ(gaps[1].Uncovered(), Qty("-3"));
  // 10 moved in against a line of 3 shows the surplus.
  EXPECT_EQ(gaps[2].DocumentId, covered);
  EXPECT_EQ(gaps[2].Uncovered(), Qty("-7"));
}

TEST_F(WmsStockTest, GapsWithWmsOffListOnlyDocumentsMovesReferTo) {
  const int p = AddProduct("T1");
  const int l0 = SaveLocation("G-01", 0).Id;
  const int full = AddLine(p, "10", 0);
  AddLine(p, "5", 0);  // no move: not listed while WMS is off
  const int gone = AddDocument();
  AddMove(0, 0, l0, p, "10");
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(full) +
       " WHERE id = (SELECT MAX(id) FROM wms_ruch)");
  AddMove(0, 0, l0, p, "2");
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(gone) +
       " WHERE id = (SELECT MAX(id) FROM wms_ruch)");
  Exec("DELETE FROM magazyn_dokument WHERE id = " + std::to_string(gone));

  const auto gaps = Wms().GetDocumentGaps(1, 0);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].DocumentNumber, "(usunięty dokument)");
  EXPECT_EQ(gaps[0].DocumentQuantity, Qty("0"));
  EXPECT_EQ(gaps[0].Uncovered(), Qty("-2"));
  EXPECT_EQ(gaps[0].DocumentKind, "");
}

// The look-up's one read of the totals and the fixed place answers as the
// three separate reads do, for a product without a place, with a place in a
// location, with a place holding only limits, and in another warehouse.
TEST_F(WmsStockTest, ProductTotalsAnswerAsTheSeparateReads) {
  const int placed = AddProduct("T1");
  const int limits = AddProduct("T2");
  const int bare = AddProduct("T3");
  AddLine(placed, "12.5", warehouseA_);
  AddLine(placed, "-2", warehouseA_);
  AddLine(placed, "7", 0);
  AddMove(warehouseA_, 0, l1_, placed, "6");
  AddMove(warehouseA_, l1_, l2_, placed, "1.25");
  AddMove(0, 0, l1_, placed, "100");  // another warehouse's journal
  AddMove(warehouseA_, 0, l2_, limits, "3");
  for (auto [product, location] : {std::pair{placed, l2_}, std::pair{limits, 0}}) {
    TWmsProductPlace place;
    place.CompanyId = 1;
    place.ProductId = product;
    place.WarehouseId = warehouseA_;
    place.LocationId = location;
    place.MaxQuantity = Qty("10");
    Wms().SaveProductPlace(place, "Jan");
  }
  struct TCase {
    int Product;
    int Warehouse;
    bool HasPlace;
    int PlaceLocation;
    const char* PlaceCode;
  };
  const TCase cases[] = {{placed, warehouseA_, true, l2_, "A-02"},
                         {limits, warehouseA_, true, 0, ""},
                         {bare, warehouseA_, false, 0, ""},
                         {placed, 0, false, 0, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Product) + " in " + std::to_string(c.Warehouse));
    const TWmsRepository::TProductTotals totals = Wms().ProductTotals(1, c.Warehouse, c.Product);
    EXPECT_EQ(totals.Book, Wms().BookQuantity(c.Warehouse, c.Product));
    EXPECT_EQ(totals.Located, Wms().LocatedQuantity(1, c.Warehouse, c.Product));
    TWmsProductPlace place;
    EXPECT_EQ(Wms().FindProductPlace(c.Product, c.Warehouse, place), c.HasPlace);
    EXPECT_EQ(totals.HasPlace, c.HasPlace);
    EXPECT_EQ(totals.PlaceLocationId, c.PlaceLocation);
    EXPECT_EQ(totals.PlaceLocationCode, c.PlaceCode);
    EXPECT_EQ(totals.PlaceLocationCode, place.LocationCode);
  }
  const TWmsRepository::TProductTotals placedTotals = Wms().ProductTotals(1, warehouseA_, placed);
  EXPECT_EQ(placedTotals.Book, Qty("10.5"));
  EXPECT_EQ(placedTotals.Located, Qty("6"));
  EXPECT_EQ(Wms().ProductTotals(2, warehouseA_, placed).Located, Qty("0"));  // another company
}

}  // namespace
}  // namespace trelvik::testing
