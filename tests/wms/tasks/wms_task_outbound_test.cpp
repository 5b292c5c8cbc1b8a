// Creating picking tasks for customer orders, collection tasks for issue
// documents and replenishment tasks for fixed places, with their refusals.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plan_fixture.h"

namespace trelvik {
namespace {

using testing::PlanDb;
using testing::Qty;
using testing::TaskErrorOf;
using OK = TStockOrderKind;
using Z = TWmsZoneKind;

// Used for the expected line dumps as well as for the SQL conditions.
std::string Id(int id) { return std::to_string(id); }

// A-01 comes before A-02 in pick order, and the shipping location is the target of picking lines.
// Collection and replenishment tests build on the same places.
class OutboundTest : public PlanDb {
 protected:
  void SetUp() override {
    PlanDb::SetUp();
    shipping_ = AddPlace("WYD", 0);
    SetSiteLocations(0, 0, shipping_);
    l1_ = AddPlace("A-01", 1);
    l2_ = AddPlace("A-02", 2);
  }

  // Warehouse 0 is the one whose places SetUp prepares; the refusal cases pass others.
  TWmsTask Picking(const std::vector<int>& orders, int warehouse = 0) {
    return Tasks().CreatePicking(1, warehouse, orders, "Jan Kowalski");
  }

  int shipping_ = 0, l1_ = 0, l2_ = 0;
};

// A dumped line reads product, source, target, quantity, batch, state and note, where state 1 is
// open and 3 is short. Product A needs (5 - 2) + 4 = 7 pieces: 4 come from A-02, which is emptied,
// and 3 from A-01.
TEST_F(OutboundTest, PickingSumsProductsOverOrdersAndWalksInPickOrder) {
  const TStockOrder first =
      SaveOrder(OK::sokCustomer, {{productA_, "5"}, {productB_, "1"}}, "Odbiorca A");
  const TStockOrder second = SaveOrder(OK::sokCustomer, {{productA_, "4"}}, "Odbiorca B");
  Realize(first.Lines[0].Id, "2");  // 3 left
  PutStock(l2_, productA_, "4");
  PutStock(l1_, productA_, "20");
  // These 50 would cover the whole need on their own, so a plan that used the shipping location
  // would show at once.
  PutStock(shipping_, productA_, "50");  // never taken from

  const TWmsTask task = Picking({first.Id, second.Id});
  EXPECT_EQ(WmsTaskNumber(task), "KOM 1/2025");
  EXPECT_EQ(task.Source, TWmsTaskSource::wtoCustomerOrders);
  // With two orders there is no single source or customer, so both stay empty; the orders are kept
  // in OrderIds and their numbers are joined in the source number.
  EXPECT_EQ(task.SourceId, 0);
  EXPECT_EQ(task.Party.Name, "");
  EXPECT_EQ(task.SourceNumber, StockOrderNumber(first) + ", " + StockOrderNumber(second));
  EXPECT_EQ(task.OrderIds, (std::vector<int>{first.Id, second.Id}));
  // 7 pieces of T1: the smaller stock is emptied first, the walk is
  // by pick order; T2 has no stock and is short, last.
  EXPECT_EQ(LineDump(task.Id),
            (std::vector<std::string>{
                Id(productA_) + "|" + Id(l1_) + "|" + Id(shipping_) + "|3.0000||1|",
                Id(productA_) + "|" + Id(l2_) + "|" + Id(shipping_) + "|4.0000||1|",
                Id(productB_) + "|0|0|1.0000||3|Brak w lokalizacjach przy przydziale"}));
  // A line may sum several orders, so no line names one, not even the line of product B, which
  // only the first order wants.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_pozycja WHERE id_zamowienie IS NOT NULL"),
            0);
}

TEST_F(OutboundTest, OneOrderGivesSourceAndPartyAndCountsOnceWhenRepeated) {
  const TStockOrder order = SaveOrder(OK::sokCustomer, {{productA_, "2"}}, "Odbiorca");
  PutStock(l1_, productA_, "5");
  // The same order passed twice must not double the need: 2 pieces are planned, not 4.
  const TWmsTask task = Picking({order.Id, order.Id});
  EXPECT_EQ(task.SourceId, order.Id);
  EXPECT_EQ(task.Party.Name, "Odbiorca");
  EXPECT_EQ(task.SourceNumber, StockOrderNumber(order));
  EXPECT_EQ(task.OrderIds, (std::vector<int>{order.Id}));
  ASSERT_EQ(task.Lines.size(), 1u);
  EXPECT_EQ(task.Lines[0].Planned, Qty("2"));
}

TEST_F(OutboundTest, AnOrderInAClosedPickingTaskMayBePickedAgain) {
  const TStockOrder order = SaveOrder(OK::sokCustomer, {{productA_, "2"}});
  TWmsTask earlier = Draft(TWmsTaskKind::wtkPicking, warehouseA_);
  earlier.OrderIds = {order.Id};
  earlier = Insert(earlier);
  // Only the cancellation frees the order. An open task holds it even from another warehouse, as
  // the refusals below show, so the earlier task being in a different warehouse is not the reason.
  Tasks().SetTaskState(earlier.Id, "Jan", TWmsTaskState::wtsCancelled, false);
  EXPECT_GT(Picking({order.Id}).Id, 0);
}

// Each case must give its exact message and leave the task rows as they were, so the checks have
// to end before anything lasting is written.
TEST_F(OutboundTest, PickingRefusalsWriteNothing) {
  const TStockOrder open = SaveOrder(OK::sokCustomer, {{productA_, "1"}});
  const TStockOrder supplier = SaveOrder(OK::sokSupplier, {{productA_, "1"}}, "D");
  // Both the order and its product belong to company 2, while Picking asks for company 1. The
  // answer is the same as for a missing order.
  const TStockOrder foreign = SaveOrder(OK::sokCustomer, {{AddProduct("X", 2), "1"}}, "O", 2);
  const TStockOrder cancelled = SaveOrder(OK::sokCustomer, {{productA_, "1"}});
  Tasks().Orders().SetCancelled(1, cancelled.Id, true, "Jan");
  const int service = AddProduct("U1");
  const TStockOrder services = SaveOrder(OK::sokCustomer, {{service, "1"}});
  // The product becomes a service after its order is saved, so the refusal rests on the product's
  // present kind.
  Exec("UPDATE towar SET rodzaj = 2 WHERE id = " + Id(service));
  const TStockOrder linked = SaveOrder(OK::sokCustomer, {{productA_, "1"}});
  TWmsTask other = Draft(TWmsTaskKind::wtkPicking, warehouseA_);  // another warehouse
  other.OrderIds = {linked.Id};
  other = Insert(other);
  // A paused task counts as open and keeps its orders.
  Tasks().SetTaskState(other.Id, "Jan", TWmsTaskState::wtsPaused, false);
  // Counted after the paused task is inserted, because that task has rows of its own and the count
  // is therefore not zero.
  const int64_t before = TaskRows();
  // A new warehouse row for which this test never switches WMS on.
  const int off = AddWarehouseRow(1, "MB", "B");
  struct Case {
    const char* name;
    std::vector<int> orders;
    int warehouse;
    std::string message;
  } cases[] = {
      {"WMS off", {open.Id}, off,
       "WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS."},
      {"no orders", {}, 0, "Wybierz zamówienia od klientów (ZK) do kompletacji."},
      {"missing order", {open.Id, 999}, 0, "Nie znaleziono zamówienia - mogło zostać usunięte."},
      {"order of another company", {foreign.Id}, 0,
       "Nie znaleziono zamówienia - mogło zostać usunięte."},
      {"supplier order", {supplier.Id}, 0,
       StockOrderNumber(supplier) + " nie jest zamówieniem od klienta (ZK)."},
      {"cancelled order", {cancelled.Id}, 0,
       "Zamówienie " + StockOrderNumber(cancelled) + " nie ma pozycji do wydania."},
      {"order in an open picking task", {open.Id, linked.Id}, 0,
       "Zamówienie " + StockOrderNumber(linked) + " jest już w otwartej kompletacji " +
           WmsTaskNumber(other) + "."},
      {"services only", {services.Id}, 0, "Zamówienia nie mają towarów do wydania."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One bad order refuses the whole list: in {open.Id, 999} the first order could be picked, yet
    // no task is made for it.
    EXPECT_EQ(TaskErrorOf([&] { Picking(c.orders, c.warehouse); }), c.message);
    EXPECT_EQ(TaskRows(), before);
  }
}

class CollectTest : public OutboundTest {
 protected:
  // A PW of batches A 5, B 3, C 4 of T2 and 6 of T1, and an RW issuing
  // batch A 5 and B 3 of T2 and 6 of T1; the RW.
  TStockDocument IssueOfBatches() {
    const TStockDocument pw = SaveDocument(TStockDocumentKind::sdkReceipt,
                                           {{productB_, "5", "A", EncodeDate(2025, 7, 1)},
                                            {productB_, "3", "B", EncodeDate(2025, 8, 1)},
                                            {productB_, "4", "C", EncodeDate(2025, 9, 1)},
                                            {productA_, "6"}});
    const TStockDocument rw = SaveDocument(TStockDocumentKind::sdkIssue,
                                           {{productB_, "5"}, {productB_, "3"}, {productA_, "6"}});
    // The batch and expiry are left empty, and the id of the receipt line alone ties the issue to
    // its batch. The line of product A is not tied to any, so it may be collected from whatever
    // stock there is.
    Products().SetLineBatch(1, rw.Lines[0].Id, "", TDateTime(), pw.Lines[0].Id, "Jan");
    Products().SetLineBatch(1, rw.Lines[1].Id, "", TDateTime(), pw.Lines[1].Id, "Jan");
    return rw;
  }
  TWmsTask Collect(int documentId, int warehouse = 0) {
    return Tasks().CreateCollect(1, warehouse, documentId, "Jan Kowalski");
  }
};

// Batch A is covered by A-01. Batch B finds 2 of its 3 in A-02, so the last piece comes from batch
// C in A-03. Product A finds 4 of its 6. Collection lines have no target location, hence the 0 in
// that column.
TEST_F(CollectTest, IssuedBatchesComeFromTheLocationsHoldingThem) {
  const TStockDocument rw = IssueOfBatches();
  // A-03 holds batch C, which no issue line asks for, so it can only serve as a substitute.
  const int l3 = AddPlace("A-03", 3);
  PutStock(l1_, productB_, "5", "A", EncodeDate(2025, 7, 1));
  PutStock(l2_, productB_, "2", "B", EncodeDate(2025, 8, 1));  // one short of batch B
  PutStock(l3, productB_, "4", "C", EncodeDate(2025, 9, 1));
  PutStock(l3, productA_, "4");                                // two short of T1

  const TWmsTask task = Collect(rw.Id);
  EXPECT_EQ(task.Kind, TWmsTaskKind::wtkCollect);
  EXPECT_EQ(task.SourceId, rw.Id);
  EXPECT_EQ(task.SourceNumber, "RW 1/2025");
  // The missing 1 of batch B is taken from any batch (C); only what no
  // location holds (2 of T1) is short.
  EXPECT_EQ(LineDump(task.Id),
            (std::vector<std::string>{
                Id(productB_) + "|" + Id(l1_) + "|0|5.0000|A|1|",
                Id(productB_) + "|" + Id(l2_) + "|0|2.0000|B|1|",
                Id(productA_) + "|" + Id(l3) + "|0|4.0000||1|",
                Id(productB_) + "|" + Id(l3) + "|0|1.0000|C|1|",
                Id(productA_) + "|0|0|2.0000||3|Brak w lokalizacjach przy przydziale"}));
}

// Take-outs already made for the document carry their batch: with batch A
// taken out, only B is left to collect, though more of A still lies in A-01.
TEST_F(CollectTest, ABatchAlreadyTakenOutIsNotPlannedAgain) {
  const TStockDocument rw = IssueOfBatches();
  // After 5 are taken out, 4 of batch A remain here. A plan that looked only at the product's
  // total would be free to use them in place of batch B.
  PutStock(l1_, productB_, "9", "A", EncodeDate(2025, 7, 1));
  PutStock(l2_, productB_, "3", "B", EncodeDate(2025, 8, 1));
  PutStock(l2_, productA_, "6");
  // The negative quantity writes a take-out movement, which the update below ties to the document.
  // It must be the last movement written, because the update picks the row with the highest id.
  PutStock(l1_, productB_, "-5", "A", EncodeDate(2025, 7, 1));
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + Id(rw.Id) +
       " WHERE id = (SELECT MAX(id) FROM wms_ruch)");
  const TWmsTask task = Collect(rw.Id);
  // Of the 8 pieces of product B, the 5 taken out settle the line of batch A. That leaves 3 of
  // batch B, next to the untouched 6 of product A.
  EXPECT_EQ(LineDump(task.Id),
            (std::vector<std::string>{Id(productA_) + "|" + Id(l2_) + "|0|6.0000||1|",
                                      Id(productB_) + "|" + Id(l2_) + "|0|3.0000|B|1|"}));
}

TEST_F(CollectTest, RefusalsWriteNothing) {
  const TStockDocument pw = SaveDocument(TStockDocumentKind::sdkReceipt, {{productA_, "3"}});
  const TStockDocument rw = SaveDocument(TStockDocumentKind::sdkIssue, {{productA_, "2"}});
  // Only the movement matters here: once tied to the document it covers the 2 issued pieces, and
  // nothing is left to collect.
  PutStock(l1_, productA_, "-2");
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + Id(rw.Id) +
       " WHERE id = (SELECT MAX(id) FROM wms_ruch)");
  // The document is moved to another company after saving, so it does exist but must be answered
  // like a missing one.
  Exec("UPDATE magazyn_dokument SET id_firma = 2 WHERE id = " + Id(pw.Id));
  struct Case {
    const char* name;
    int warehouse;
    int document;
    std::string message;
  } cases[] = {
      {"WMS off", warehouseA_, rw.Id,
       "WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS."},
      {"missing document", 0, 9999, "Nie znaleziono dokumentu magazynowego."},
      {"document of another company", 0, pw.Id, "Nie znaleziono dokumentu magazynowego."},
      {"all taken out", 0, rw.Id, "Dokument RW 1/2025 nie ma towaru do zebrania z lokalizacji."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TaskErrorOf([&] { Collect(c.document, c.warehouse); }), c.message);
    // No task is inserted beforehand, so a refusal must leave the tables empty.
    EXPECT_EQ(TaskRows(), 0);
  }
}

// The fixed place F-01 lies in a picking zone and holds 3 of product A. The refill quantities
// below are the target less these 3.
class ReplenishTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    storage_ = AddZone("SK", Z::wzkStorage);
    picking_ = AddZone("KM", Z::wzkPicking);
    fixed_ = AddPlace("F-01", 1, picking_);
    PutStock(fixed_, productA_, "3");
  }
  TWmsTask Replenish() { return Tasks().CreateReplenishment(1, 0, "Jan Kowalski"); }
  int storage_ = 0, picking_ = 0, fixed_ = 0;
};

TEST_F(ReplenishTest, RefillsUpToTheMaximumFromOtherZonesFirstWithoutShortLines) {
  // Holding 3 is below the minimum of 5, so the place is refilled to the maximum: 20 - 3 = 17.
  AddFixedPlace(productA_, fixed_, "5", "20");
  // S-01 comes after K-01 in pick order (9 against 2), so its being chosen shows that the zone
  // decides before the walking order.
  const int store = AddPlace("S-01", 9, storage_);
  const int pick = AddPlace("K-01", 2, picking_);
  PutStock(store, productA_, "10");
  // These 30 could cover all 17 pieces, but a picking zone is not touched while another zone has
  // stock, not even for the 7 still missing.
  PutStock(pick, productA_, "30");
  const TWmsTask task = Replenish();
  EXPECT_EQ(WmsTaskNumber(task), "UZU 1/2025");
  EXPECT_EQ(task.Source, TWmsTaskSource::wtoReplenishment);
  EXPECT_EQ(task.SourceNumber, "Lokalizacje stałe");
  // 17 are missing; the storage zone holds 10 and the rest is not a line.
  EXPECT_EQ(LineDump(task.Id), (std::vector<std::string>{Id(productA_) + "|" + Id(store) + "|" +
                                                         Id(fixed_) + "|10.0000||1|"}));
}

TEST_F(ReplenishTest, PickingZonesServeWhenNothingElseCan) {
  // The quantity is therefore 5 - 3 = 2, although K-01 has far more.
  AddFixedPlace(productA_, fixed_, "5", "0");  // no maximum: up to the minimum
  const int pick = AddPlace("K-01", 2, picking_);
  // The quarantine zone is not a picking zone. If it counted as another zone with stock, K-01
  // would be passed over and nothing planned.
  const int quarantine = AddPlace("Q-01", 3, AddZone("KW", Z::wzkQuarantine));
  PutStock(pick, productA_, "30");
  PutStock(quarantine, productA_, "30");  // never a source, nor a preference
  const TWmsTask task = Replenish();
  EXPECT_EQ(LineDump(task.Id), (std::vector<std::string>{Id(productA_) + "|" + Id(pick) + "|" +
                                                         Id(fixed_) + "|2.0000||1|"}));
}

TEST_F(ReplenishTest, NothingToRefillWritesNothing) {
  // The place holds exactly its minimum of 3. Only falling below it starts a refill, even though
  // the maximum is 10.
  AddFixedPlace(productA_, fixed_, "3", "10");  // at its minimum
  AddFixedPlace(productB_, fixed_, "5", "10");  // below it, but no stock anywhere else
  PutStock(fixed_, productB_, "1");             // its own location is never a source
  const TWmsTask task = Replenish();
  // Having nothing to refill is not an error: the task comes back without an id or lines. WMS
  // being switched off, by contrast, is refused.
  EXPECT_EQ(task.Id, 0);
  EXPECT_TRUE(task.Lines.empty());
  EXPECT_EQ(TaskRows(), 0);
  SetWmsEnabled(1, 0, false);
  EXPECT_EQ(TaskErrorOf([&] { Replenish(); }),
            "WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS.");
}

// Two connections create a picking of the same order: the second, slipping
// in while the first has checked the order but not yet inserted its task,
// cannot take the write lock the first holds; tried again afterwards, it is
// refused. The order is planned once.
TEST_F(OutboundTest, ASecondConnectionCannotPickAnOrderTheFirstIsPicking) {
  const TStockOrder order = SaveOrder(OK::sokCustomer, {{productA_, "2"}}, "Odbiorca");
  PutStock(l1_, productA_, "5");
  TUniConnection other;
  other.ProviderName = "SQLite";
  // The second connection opens the fixture's own database file, so both compete for the same
  // lock.
  other.Database = dir_.File("tasks.db");
  // The second attempt runs inside a statement of the first, which cannot finish and release its
  // lock meanwhile. Waiting longer would not help, so the attempt gives up after 50 ms.
  other.SpecificOptions = {"SQLite.BusyTimeout=50"};
  other.Connect();
  TProductRepository otherProducts(&other);
  TWmsRepository otherWms(&other, &otherProducts);
  TWmsTaskRepository otherTasks(&otherWms);
  auto otherPicking = [&] {
    return TaskErrorOf([&] { otherTasks.CreatePicking(1, 0, {order.Id}, "Ewa"); });
  };

  // If the hook never fires, this text stays and the comparison below fails, so the test cannot
  // pass without a real attempt.
  std::string slipped = "(nie próbowano)";
  Db().SetStatementHookForTesting([&](const std::string& sql) {
    // The first statement that reads the links between tasks and orders marks the moment when the
    // first connection is checking the order. Earlier statements pass by.
    if (sql.find("FROM wms_zadanie_zamowienie") == std::string::npos) return;
    // Taking the hook out first limits it to one attempt, since later statements on this table
    // would match as well.
    Db().SetStatementHookForTesting(nullptr);
    try {
      slipped = otherPicking();
    } catch (const std::exception& e) {
      // An error that is not a task refusal is caught here and kept as text, so that it does not
      // break off the picking of the first connection.
      slipped = e.what();
    }
  });
  // The first picking must go through in spite of the attempt made in the middle of it.
  const TWmsTask first = Picking({order.Id});
  EXPECT_EQ(slipped, "Baza danych jest zajęta przez inny program. Spróbuj ponownie za chwilę.");
  // With the lock released the second connection gets as far as the order check and sees the first
  // one's task, so the refusal now names that task instead of a busy database.
  EXPECT_EQ(otherPicking(), "Zamówienie " + StockOrderNumber(order) +
                                " jest już w otwartej kompletacji " + WmsTaskNumber(first) + ".");
  // A single link row shows that neither attempt of the second connection left anything behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_zamowienie WHERE id_zamowienie = " +
                   Id(order.Id)),
            1);
}

}  // namespace
}  // namespace trelvik
