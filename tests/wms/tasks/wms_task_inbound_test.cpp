// Creating receipt tasks (supplier order, purchase invoice, party alone) and
// put-away tasks for stock documents, with their refusals.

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
using testing::TaskNow;
using OK = TStockOrderKind;

// Creates receipt and put-away tasks through the repository and checks the lines planned for them.
// A receipt takes its lines from a supplier order, else from a purchase invoice, else it has a
// party and no lines; quantities and prices are turned into base units on the way. PutAwayTest
// builds on the same set-up with storage locations and plans the part of a document that its own
// moves have not covered yet. The refusal tests count task rows after each case, so they must not
// create a task beforehand.
class InboundTest : public PlanDb {
 protected:
  void SetUp() override {
    PlanDb::SetUp();
    // One carton of product A is 12 base units; the order test relies on this factor for its
    // quantities and prices.
    AddUnit(productA_, "karton", "12");
    service_ = AddProduct("U1");
  }

  TWmsTask Receipt(const TWmsReceiptRequest& request) {
    return Tasks().CreateReceipt(1, request, "Jan Kowalski");
  }

  // Created as an ordinary product; the supplier order test turns it into a service later.
  int service_ = 0;
};

// Planned is what is left in base units: 2 cartons x 12 = 24, less 6 already received, gives 18.
// The price follows the unit: 120 per carton / 12 = 10.
TEST_F(InboundTest, ReceiptFromASupplierOrderPlansWhatIsLeftInBaseUnits) {
  TStockOrder order = SaveOrder(OK::sokSupplier,
                                {{productA_, "2", "karton", "120"},
                                 {service_, "1", "", "50"},
                                 {productB_, "3", "", "7.5"},
                                 {productB_, "1", "", "1"}},
                                "Dostawca Sp. z o.o.");
  // Changed by SQL once the order is saved, so the order keeps this line and it is CreateReceipt
  // that leaves it out.
  Exec("UPDATE towar SET rodzaj = 2 WHERE id = " + std::to_string(service_));  // now a service
  // Realized quantities are in base units: 6 means six pieces, half a carton, not six cartons.
  Realize(order.Lines[0].Id, "6");
  Realize(order.Lines[3].Id, "1");  // fully received: no line
  TWmsReceiptRequest request;
  request.OrderId = order.Id;
  request.Purchase.Id = 55;  // an order wins over an invoice
  request.Priority = 7;
  request.DeliveryNumber = " WZ/77 ";
  request.Description = "Dostawa poranna";
  request.DueDate = EncodeDate(2025, 6, 12);

  const TWmsTask task = Receipt(request);
  EXPECT_EQ(WmsTaskNumber(task), "PRZ 1/2025");
  EXPECT_EQ(task.State, TWmsTaskState::wtsNew);
  // The requested 7 is not a priority the task keeps; it is stored as 2.
  EXPECT_EQ(task.Priority, 2);
  // The request gives no date, so the test clock's time is used.
  EXPECT_EQ(task.Date.Value(), TaskNow().Value());
  EXPECT_EQ(task.DueDate.Value(), EncodeDate(2025, 6, 12).Value());
  EXPECT_EQ(task.DeliveryNumber, "WZ/77");
  EXPECT_EQ(task.Description, "Dostawa poranna");
  EXPECT_EQ(task.Source, TWmsTaskSource::wtoSupplierOrder);
  EXPECT_EQ(task.SourceId, order.Id);
  EXPECT_EQ(task.SourceNumber, StockOrderNumber(order));
  EXPECT_EQ(task.Party.Name, "Dostawca Sp. z o.o.");
  EXPECT_EQ(task.CreatedBy, "Jan Kowalski");
  // Of the four order lines, the service and the fully received one are dropped.
  ASSERT_EQ(task.Lines.size(), 2u);
  EXPECT_EQ(task.Lines[0].ProductId, productA_);
  EXPECT_EQ(task.Lines[0].UnitName, "karton");
  EXPECT_EQ(task.Lines[0].Factor, Qty("12"));
  EXPECT_EQ(task.Lines[0].Planned, Qty("18"));
  EXPECT_EQ(task.Lines[0].Price, Qty("10"));
  // The link to the order line is kept, so a planned line can be traced back to what it realizes.
  EXPECT_EQ(task.Lines[0].SourceLineId, order.Lines[0].Id);
  EXPECT_EQ(task.Lines[1].ProductId, productB_);
  EXPECT_EQ(task.Lines[1].UnitName, "");
  EXPECT_EQ(task.Lines[1].Planned, Qty("3"));
  EXPECT_EQ(task.Lines[1].Price, Qty("7.5"));
}

TEST_F(InboundTest, ReceiptFromAPurchaseInvoiceConvertsToBaseUnits) {
  AddUnit(productB_, "opak", "1");
  AddUnit(productB_, "Zgrzewka", "6");
  AddUnit(productB_, "pół", "0.5");
  TWmsReceiptRequest request;
  request.Date = EncodeDate(2025, 6, 9);
  request.Purchase.Id = 81;
  request.Purchase.Number = "FZ 81/2025";
  request.Purchase.Supplier = " Hurtownia ";
  request.Purchase.SupplierId = 4;
  request.Purchase.SupplierTaxId = "526-025-02-74";
  // Builds one invoice line; the position given here comes back later as the task line's source
  // line id.
  auto line = [](int position, int product, const char* unit, const char* qty, const char* price) {
    TStockPurchaseLine l;
    l.Position = position;
    l.ProductId = product;
    l.UnitName = unit;
    l.Quantity = Qty(qty);
    l.NetPrice = Qty(price);
    return l;
  };
  // The last two lines must disappear: one has no product and the other has quantity 0.
  request.Purchase.Lines = {line(1, productB_, "opak", "5", "3"),
                            line(2, productB_, "zgrzewka", "2", "12"),
                            line(3, productB_, "pół", "4", "1"),
                            line(4, 0, "szt", "9", "1"),
                            line(5, productA_, "", "0", "1")};

  const TWmsTask task = Receipt(request);
  EXPECT_EQ(task.Date.Value(), EncodeDate(2025, 6, 9).Value());
  EXPECT_EQ(task.Source, TWmsTaskSource::wtoPurchaseInvoice);
  EXPECT_EQ(task.SourceId, 81);
  EXPECT_EQ(task.SourceNumber, "FZ 81/2025");
  EXPECT_EQ(task.Party.Id, 4);
  // The supplier's name is trimmed on its way from the invoice to the party.
  EXPECT_EQ(task.Party.Name, "Hurtownia");
  ASSERT_EQ(task.Lines.size(), 3u);
  EXPECT_EQ(task.Lines[0].UnitName, "");
  EXPECT_EQ(task.Lines[0].Planned, Qty("5"));
  // The invoice writes the unit in lower case; the match ignores case, and the task takes the
  // product's own spelling.
  EXPECT_EQ(task.Lines[1].UnitName, "Zgrzewka");
  EXPECT_EQ(task.Lines[1].Factor, Qty("6"));
  // 2 packs x 6 = 12 base units, and the price of 12 per pack becomes 12 / 6 = 2.
  EXPECT_EQ(task.Lines[1].Planned, Qty("12"));
  EXPECT_EQ(task.Lines[1].Price, Qty("2"));
  EXPECT_EQ(task.Lines[1].SourceLineId, 2);
  EXPECT_EQ(task.Lines[2].UnitName, "");
  EXPECT_EQ(task.Lines[2].Factor, Qty("0"));
  // 4 halves x 0.5 = 2 base units, and the price of 1 per half becomes 1 / 0.5 = 2, so the line's
  // value stays 4.
  EXPECT_EQ(task.Lines[2].Planned, Qty("2"));
  EXPECT_EQ(task.Lines[2].Price, Qty("2"));
}

// An empty receipt is allowed here: it is saved with no planned lines and no source.
TEST_F(InboundTest, ReceiptWithoutOrderOrInvoiceTakesTheParty) {
  TWmsReceiptRequest request;
  request.Party = TStockParty::Make(0, "Kurier", "");
  const TWmsTask task = Receipt(request);
  EXPECT_EQ(task.Source, TWmsTaskSource::wtoNone);
  EXPECT_EQ(task.Party.Name, "Kurier");
  EXPECT_TRUE(task.Lines.empty());
  EXPECT_GT(task.Id, 0);
}

TEST_F(InboundTest, ReceiptRefusalsWriteNothing) {
  const TStockOrder supplier = SaveOrder(OK::sokSupplier, {{productA_, "1"}}, "D");
  const TStockOrder customer = SaveOrder(OK::sokCustomer, {{productA_, "1"}});
  // Both the product and the order belong to company 2, while Receipt asks on behalf of company 1.
  // The answer is the same as for a missing order, so it does not reveal that the order exists.
  const TStockOrder foreign = SaveOrder(OK::sokSupplier, {{AddProduct("X", 2), "1"}}, "D", 2);
  const TStockOrder cancelled = SaveOrder(OK::sokSupplier, {{productA_, "1"}}, "D");
  Tasks().Orders().SetCancelled(1, cancelled.Id, true, "Jan");
  // Without this, the invoice case would stop at the WMS check and not reach its own refusal.
  SetWmsEnabled(1, warehouseA_, true);
  struct Case {
    const char* name;
    std::function<void(TWmsReceiptRequest&)> prepare;
    std::string message;
  } cases[] = {
      {"WMS off", [&](TWmsReceiptRequest& r) { r.WarehouseId = AddWarehouseRow(1, "MB", "B"); },
       "WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS."},
      {"missing order", [](TWmsReceiptRequest& r) { r.OrderId = 999; },
       "Nie znaleziono zamówienia do dostawcy - mogło zostać usunięte."},
      {"order of another company", [&](TWmsReceiptRequest& r) { r.OrderId = foreign.Id; },
       "Nie znaleziono zamówienia do dostawcy - mogło zostać usunięte."},
      {"customer order", [&](TWmsReceiptRequest& r) { r.OrderId = customer.Id; },
       "Przyjęcie realizuje zamówienie do dostawcy (ZD)."},
      {"cancelled order", [&](TWmsReceiptRequest& r) { r.OrderId = cancelled.Id; },
       "Zamówienie " + StockOrderNumber(cancelled) + " nie ma pozycji do przyjęcia."},
      {"invoice outside the main warehouse",
       [&](TWmsReceiptRequest& r) {
         // The order id is left at its default here, because an order would take the place of the
         // invoice and its warehouse rule would not be tested.
         r.WarehouseId = warehouseA_;
         r.Purchase.Id = 5;
       },
       "Przyjęcie z faktury zakupu - tylko do magazynu głównego (PZ z faktury jest w magazynie "
       "głównym)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWmsReceiptRequest request;
    c.prepare(request);
    EXPECT_EQ(TaskErrorOf([&] { Receipt(request); }), c.message);
    // Checked inside the loop, so a task left behind is reported under the case that made it.
    EXPECT_EQ(TaskRows(), 0);
  }
  // The same set-up accepts a valid supplier order, so the refusals above come from what each case
  // changed.
  TWmsReceiptRequest fine;
  fine.OrderId = supplier.Id;
  EXPECT_EQ(Receipt(fine).Lines.size(), 1u);
}

// Adds two storage locations to the inbound set-up. Cover puts goods into S-02 on behalf of a
// document, while a plain PutStock is stock that the document knows nothing about.
class PutAwayTest : public InboundTest {
 protected:
  void SetUp() override {
    InboundTest::SetUp();
    storage_ = AddZone("SK", TWmsZoneKind::wzkStorage);
    s1_ = AddPlace("S-01", 1, storage_);
    s2_ = AddPlace("S-02", 2, storage_);
  }

  // A move of the document's goods (into a location when positive, out of
  // one when negative).
  void Cover(int documentId, int productId, const std::string& quantity,
             const std::string& batch = "", TDateTime expiry = TDateTime()) {
    PutStock(s2_, productId, quantity, batch, expiry);
    // The move just written is found by its highest id, so no other move may be written between
    // PutStock and this update.
    Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(documentId) +
         " WHERE id = (SELECT MAX(id) FROM wms_ruch)");
  }

  // Warehouse 0 is the main one, the same as in the documents these tests save.
  TWmsTask PutAway(int documentId) {
    return Tasks().CreatePutAwayForDocument(1, 0, documentId, "Jan Kowalski");
  }

  int storage_ = 0, s1_ = 0, s2_ = 0;
};

// Each line plans its quantity less what the document's moves covered, and goes where the same
// goods already lie. Product A has 5 - 2 = 3 left, batch A 6 - 4 = 2, and batch B its full 8.
TEST_F(PutAwayTest, BatchesOfTheDocumentThenTheRestWithoutBatch) {
  const TDateTime a = EncodeDate(2025, 8, 1), b = EncodeDate(2025, 9, 1);
  const TStockDocument pw = SaveDocument(TStockDocumentKind::sdkReceipt,
                                         {{productB_, "6", "A", a}, {productB_, "8", "B", b},
                                          {productA_, "5"}});
  Cover(pw.Id, productB_, "4", "A", a);  // 10 of 14 still uncovered
  Cover(pw.Id, productA_, "2");
  // This stock is not tied to the document, so it does not reduce the 8 to put away; it only draws
  // batch B to S-01.
  PutStock(s1_, productB_, "1", "B", b);  // B already lies in S-01

  const TWmsTask task = PutAway(pw.Id);
  EXPECT_EQ(task.Kind, TWmsTaskKind::wtkPutAway);
  EXPECT_EQ(task.Source, TWmsTaskSource::wtoDocument);
  EXPECT_EQ(task.SourceId, pw.Id);
  EXPECT_EQ(task.SourceNumber, "PW 1/2025");
  // These are the product ids as text for the expected lines, not the batches that are also called
  // A and B.
  const std::string B = std::to_string(productB_), A = std::to_string(productA_);
  // Gaps come by product; each batch plans what its own moves left
  // uncovered: A 6 - 4 where A lies (S-02), B 8 where B lies (S-01), T1 to
  // its own stock.
  EXPECT_EQ(LineDump(task.Id),
            (std::vector<std::string>{A + "|0|" + std::to_string(s2_) + "|3.0000||1|",
                                      B + "|0|" + std::to_string(s2_) + "|2.0000|A|1|",
                                      B + "|0|" + std::to_string(s1_) + "|8.0000|B|1|"}));
}

// After A 6 and B 4 were put away only B is left; a batch written in
// another case on the moves is the same batch.
TEST_F(PutAwayTest, APlanAfterPartialPutAwayAsksOnlyForTheBatchesLeft) {
  const TDateTime a = EncodeDate(2025, 8, 1), b = EncodeDate(2025, 9, 1);
  const TStockDocument pw = SaveDocument(TStockDocumentKind::sdkReceipt,
                                         {{productB_, "6", "A", a}, {productB_, "8", "B", b}});
  Cover(pw.Id, productB_, "4", "A", a);
  // 4 + 2 covers the 6 of batch A only if "a" and "A" are taken as the same batch; otherwise 2
  // pieces would still be planned for it.
  Cover(pw.Id, productB_, "2", "a", a);
  Cover(pw.Id, productB_, "4", "B", b);
  const TWmsTask task = PutAway(pw.Id);
  // Batch B has 8 - 4 = 4 left, and the fully covered batch A gives no line.
  EXPECT_EQ(LineDump(task.Id),
            (std::vector<std::string>{std::to_string(productB_) + "|0|" + std::to_string(s2_) +
                                      "|4.0000|B|1|"}));
}

// A negative move raises what is uncovered above the document's own 14: 14 + 6 = 20. The batches
// take 6 and 8, and the remaining 6 go on a line without a batch.
TEST_F(PutAwayTest, MoreUncoveredThanTheBatchLinesGivesABatchlessLine) {
  const TDateTime a = EncodeDate(2025, 8, 1), b = EncodeDate(2025, 9, 1);
  const TStockDocument pw = SaveDocument(TStockDocumentKind::sdkReceipt,
                                         {{productB_, "6", "A", a}, {productB_, "8", "B", b}});
  // Stock from outside the document has to be there first, so that there is something for the next
  // line to take out.
  PutStock(s2_, productB_, "6", "A", a);
  Cover(pw.Id, productB_, "-6", "A", a);  // taken out against the document: 20 uncovered
  const TWmsTask task = PutAway(pw.Id);
  ASSERT_EQ(task.Lines.size(), 3u);
  EXPECT_EQ(task.Lines[0].Planned, Qty("6"));
  EXPECT_EQ(task.Lines[1].Planned, Qty("8"));
  EXPECT_EQ(task.Lines[2].Planned, Qty("6"));
  EXPECT_EQ(task.Lines[2].Batch, "");
  EXPECT_EQ(task.Lines[2].ToLocationId, s1_);  // the empty storage location
}

TEST_F(PutAwayTest, RefusalsWriteNothing) {
  const TStockDocument done = SaveDocument(TStockDocumentKind::sdkReceipt, {{productA_, "3"}});
  // All 3 pieces are covered, which leaves this document nothing to put away.
  Cover(done.Id, productA_, "3");
  // The inner SaveDocument runs first and creates the document for company 1; the update then
  // hands it to company 2.
  Exec("UPDATE magazyn_dokument SET id_firma = 2 WHERE id = " +
       std::to_string(SaveDocument(TStockDocumentKind::sdkReceipt, {{productA_, "1"}}).Id));
  // The document saved last has the highest id, so this picks the one just handed over.
  const int foreign = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn_dokument"));
  struct Case {
    const char* name;
    int warehouse;
    int document;
    std::string message;
  } cases[] = {
      {"WMS off", warehouseA_, done.Id,
       "WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS."},
      {"missing document", 0, 9999, "Nie znaleziono dokumentu magazynowego."},
      {"document of another company", 0, foreign, "Nie znaleziono dokumentu magazynowego."},
      {"all put away", 0, done.Id, "Dokument PW 1/2025 nie ma towaru do rozlokowania."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TaskErrorOf([&] {
                Tasks().CreatePutAwayForDocument(1, c.warehouse, c.document, "Jan");
              }),
              c.message);
    // No case may leave a task behind, not even the covered document, whose refusal comes from
    // having no lines to plan.
    EXPECT_EQ(TaskRows(), 0);
  }
}

}  // namespace
}  // namespace trelvik
