// Task flows worked through the terminal endpoints with stock as a real
// warehouse holds it, part of it booked but not yet in any location: a
// picking finished into its WZ, a collection line for an RW, a task the
// office assigned by name only, a receipt step with a batch the document
// would refuse, put-away planned per batch after a partial put-away, a
// purchase-invoice receipt in a warehouse other than the main one, and the
// steps not shown elsewhere (a collection step, a pick chosen by batch, a
// step in an alternative unit). After each, located stock stays within book
// stock.

#include <gtest/gtest.h>

#include "server/json_fields.h"
#include "task_api_fixture.h"

namespace trelvik::testing {
namespace {

using S = TWmsTaskState;

// A whole number of an answer (numbers keep the text the answer wrote).
int Int(const TJson& number) { return std::stoi(JsonNumberText(number)); }

class TaskFlows : public TaskApi {
 protected:
  struct DocLine {
    int Product;
    const char* Quantity;
    std::string Batch{};
    TDateTime Expiry{};
  };

  void SetUp() override {
    TaskApi::SetUp();
    t1_ = AddProduct("T1");
    tb_ = AddProduct("TB", true);
  }

  static std::string Id(int id) { return std::to_string(id); }
  TTaskAnswer Call(const char* action, int taskId, const std::string& members = "") {
    return Post(std::string("/api/v1/zadanie/") + action,
                R"({"zadanie":)" + Id(taskId) + (members.empty() ? "" : "," + members) + "}");
  }
  TTaskAnswer Step(int taskId, const std::string& members) { return Call("krok", taskId, members); }
  std::string Number(int taskId) { return WmsTaskNumber(Tasks().GetTask(taskId)); }
  S State(int taskId) { return Tasks().GetTask(taskId).State; }

  // A saved document of MA with its lines (batches set on receipt lines).
  TStockDocument Document(TStockDocumentKind kind, const std::vector<DocLine>& lines) {
    TStockDocument d = NewStockDocument(1, kind, Now());
    d.WarehouseId = warehouseA_;
    products_->SaveDocument(d, "Biuro");
    for (const DocLine& l : lines) {
      TStockLine line = MakeStockLine(l.Product, *Currency::Parse(l.Quantity), Currency(2),
                                      TStockLineRole::slrItem);
      line.WarehouseId = warehouseA_;
      products_->SaveLine(d.CompanyId, d.Id, line, "Biuro");
      if (!l.Batch.empty()) products_->SetLineBatch(1, line.Id, l.Batch, l.Expiry, 0, "Biuro");
    }
    TStockDocument stored;
    products_->FindDocument(d.Id, stored);
    return stored;
  }
  // Booked in MA and put into the location by a move of its PW.
  void Placed(int product, int location, const char* quantity, const std::string& batch,
              TDateTime expiry) {
    const TStockDocument pw = Document(TStockDocumentKind::sdkReceipt,
                                       {{product, quantity, batch, expiry}});
    TWmsMove move = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkPutAway, 0, location, product,
                                *Currency::Parse(quantity), batch, expiry);
    move.DocumentId = pw.Id;
    wms_->AddMove(move, "Biuro");
  }
  // A receipt task of MA from a delivery of "Dostawca", one planned line.
  TWmsTask Receipt(int product, int planned) {
    TWmsTask task = NewWmsTask(1, warehouseA_, TWmsTaskKind::wtkReceipt, Now());
    task.Party = TStockParty::Make(0, "Dostawca", "");
    TWmsTaskLine line;
    line.ProductId = product;
    line.Planned = Currency(planned);
    task.Lines.push_back(line);
    Tasks().InsertTask(task, "Biuro");
    return task;
  }

  Currency Money(const std::string& sql) {
    TUniQuery q(*db_, sql);
    q.Open();
    return q.Eof() || q.Field(0).IsNull() ? Currency() : q.Field(0).AsCurrency();
  }
  Currency Book(int product, int warehouse) { return wms_->BookQuantity(warehouse, product); }
  Currency LocatedIn(int product, int warehouse) {
    return wms_->LocatedQuantity(1, warehouse, product);
  }
  // Located stock never above book stock, per product and per batch.
  void ExpectLocatedWithinBook() {
    for (const TWmsReconcileItem& item : wms_->GetReconciliation(1, warehouseA_, false)) {
      SCOPED_TRACE(item.ProductCode + " " + item.Batch);
      EXPECT_LE(item.LocatedQuantity, item.BookQuantity);
    }
  }
  // What is left uncovered of the document's product in MA.
  Currency Uncovered(int documentId, int product) {
    Currency sum;
    for (const TWmsDocumentGap& gap : wms_->GetDocumentGaps(1, warehouseA_))
      if (gap.DocumentId == documentId && gap.ProductId == product) sum += gap.Uncovered();
    return sum;
  }
  int64_t MovesOf(int taskId, TWmsMoveKind kind) {
    return Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_zadanie = " + Id(taskId) +
                  " AND rodzaj = " + Id(WmsMoveKindToDb(kind)));
  }

  int t1_ = 0, tb_ = 0;
};

// 5 placed and 1 booked but unplaced; an order for 4 picked whole. The WZ
// issues 4 and the take-out covering it leaves the shipping location.
TEST_F(TaskFlows, APickingWithUnplacedStockFinishesIntoItsWz) {
  Configure(0, ship_, false, false);
  Stock(t1_, p1_, "5");
  Document(TStockDocumentKind::sdkReceipt, {{t1_, "1"}});
  const TWmsTask picking =
      Tasks().CreatePicking(1, warehouseA_, {CustomerOrder(t1_, "4")}, "Biuro");
  ASSERT_EQ(Call("start", picking.Id).Status, 200);
  TTaskAnswer answer = Step(picking.Id, R"("kod":"T1","lokalizacja":"P1","ilosc":4)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["krok"]["zadanieWykonane"], true);

  answer = Call("zakoncz", picking.Id);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  ASSERT_EQ(answer.Data()["dokumenty"].size(), 1u);
  const std::string wz = answer.Data()["dokumenty"][0];
  EXPECT_EQ(wz.substr(0, 3), "WZ ");
  EXPECT_EQ(State(picking.Id), S::wtsDone);
  const int wzId = Tasks().GetTask(picking.Id).DocumentId;
  EXPECT_EQ(Money("SELECT SUM(ilosc) FROM magazyn_pozycja WHERE id_magazyn_dokument = " +
                  Id(wzId)),
            Currency(-4));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = " +
                   Id(WmsMoveKindToDb(TWmsMoveKind::wmkTakeOut)) +
                   " AND ilosc = 4 AND id_wms_lokalizacja_z = " + Id(ship_) +
                   " AND id_magazyn_dokument = " + Id(wzId)),
            1);
  EXPECT_EQ(MovesOf(picking.Id, TWmsMoveKind::wmkPick), 1);
  EXPECT_EQ(Located(p1_, t1_), Currency(1));
  EXPECT_EQ(Located(ship_, t1_), Currency());
  EXPECT_EQ(Book(t1_, warehouseA_), Currency(2));
  EXPECT_EQ(LocatedIn(t1_, warehouseA_), Currency(1));
  EXPECT_EQ(Uncovered(wzId, t1_), Currency());
  ExpectLocatedWithinBook();
}

// The collection line of an RW of 4 takes all four, one step at a time,
// each a take-out covering the RW.
TEST_F(TaskFlows, ACollectionLineTakesOutTheWholeIssueStepByStep) {
  Configure(0, 0, false, false);
  Stock(t1_, p1_, "5");
  Document(TStockDocumentKind::sdkReceipt, {{t1_, "1"}});
  const TStockDocument rw = Document(TStockDocumentKind::sdkIssue, {{t1_, "4"}});
  const TWmsTask collect = Tasks().CreateCollect(1, warehouseA_, rw.Id, "Biuro");
  ASSERT_EQ(collect.Lines.size(), 1u);
  ASSERT_EQ(Call("start", collect.Id).Status, 200);
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    const TTaskAnswer answer = Step(collect.Id, R"("kod":"T1","ilosc":1)");
    ASSERT_EQ(answer.Status, 200) << answer.Text;
    EXPECT_EQ(answer.Data()["komunikat"], "Pobrano 1 szt: Towar T1.");
    EXPECT_EQ(answer.Data()["krok"]["zadanieWykonane"], step == 4);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_zadanie = " + Id(collect.Id) +
                   " AND rodzaj = " + Id(WmsMoveKindToDb(TWmsMoveKind::wmkTakeOut)) +
                   " AND id_wms_lokalizacja_z = " + Id(p1_) +
                   " AND id_wms_lokalizacja_do IS NULL AND id_magazyn_dokument = " + Id(rw.Id)),
            4);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_wykonanie WHERE id_wms_zadanie = " +
                   Id(collect.Id) + " AND id_wms_lokalizacja = " + Id(p1_) +
                   " AND id_wms_ruch IS NOT NULL"),
            4);

  const TTaskAnswer answer = Call("zakoncz", collect.Id);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(WriteJson(answer.Data()["dokumenty"]), R"([")" + StockDocumentNumber(rw) + R"("])");
  EXPECT_EQ(WriteJson(answer.Data()["ostrzezenia"]), "[]");
  EXPECT_EQ(State(collect.Id), S::wtsDone);
  EXPECT_EQ(Located(p1_, t1_), Currency(1));
  EXPECT_EQ(Book(t1_, warehouseA_), Currency(2));
  EXPECT_EQ(Uncovered(rw.Id, t1_), Currency());
  ExpectLocatedWithinBook();
}

// Assigned by the office by name only: listed for taking, started by the
// operator, who then owns it by id and works it to the end.
TEST_F(TaskFlows, ATaskAssignedByNameOnlyIsTheStartingOperatorsOwn) {
  Configure(rcv_, 0, false, false);
  const TWmsTask receipt = Receipt(t1_, 5);
  Tasks().Assign(receipt.CompanyId, receipt.WarehouseId, receipt.Id, 0, "Jan Kowalski", "Biuro");
  const std::string number = Number(receipt.Id);
  TTaskAnswer answer = Get("/api/v1/zadania");
  ASSERT_EQ(answer.Data()["doWziecia"].size(), 1u);
  EXPECT_EQ(answer.Data()["doWziecia"][0]["przydzielone"], "Jan Kowalski");
  answer = Step(receipt.Id, R"("kod":"T1","ilosc":5)");
  EXPECT_EQ(answer.Status, 409);
  EXPECT_EQ(answer.Text, Failure("zadanie", "Najpierw rozpocznij zadanie " + number + "."));

  answer = Call("start", receipt.Id);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["stan"], "W toku");
  EXPECT_EQ(answer.Data()["moje"], true);
  EXPECT_EQ(Scalar("SELECT id_uzytkownik FROM wms_zadanie WHERE id = " + Id(receipt.Id)), 1);
  EXPECT_EQ(Get("/api/v1/zadania").Data()["moje"].size(), 1u);
  answer = Step(receipt.Id, R"("kod":"T1","ilosc":5)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  answer = Call("wstrzymaj", receipt.Id);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["zadanie"]["stan"], "Wstrzymane");
  ASSERT_EQ(Call("start", receipt.Id).Status, 200);
  answer = Call("zakoncz", receipt.Id);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(State(receipt.Id), S::wtsDone);
  EXPECT_EQ(Located(rcv_, t1_), Currency(5));
  EXPECT_EQ(Book(t1_, warehouseA_), Currency(5));
  ExpectLocatedWithinBook();
}

// What the finish would refuse on the receipt document, the step refuses
// with the same message, storing nothing; a sound batch then goes through
// to the PZ.
TEST_F(TaskFlows, AReceiptStepRefusesABatchTheDocumentWouldRefuse) {
  Configure(rcv_, 0, false, false);
  const TWmsTask receipt = Receipt(tb_, 2);
  ASSERT_EQ(Call("start", receipt.Id).Status, 200);
  const std::string longBatch(60, 'L');
  struct Case {
    std::string members;
    const char* message;
  } cases[] = {
      {R"("kod":"TB","ilosc":2,"partia":")" + longBatch + R"(")",
       "Numer partii może mieć najwyżej 50 znaków."},
      {R"("kod":"TB","ilosc":2,"partia":"L1","waznosc":"1999-12-31")",
       "Data ważności jest nieprawidłowa."},
      {R"("kod":"TB","ilosc":2,"partia":"L1","waznosc":"2100-01-01")",
       "Data ważności jest nieprawidłowa."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const TTaskAnswer answer = Step(receipt.Id, c.members);
    EXPECT_EQ(answer.Status, 400);
    EXPECT_EQ(answer.Text, Failure("zadanie", c.message));
    EXPECT_EQ(Count("wms_zadanie_wykonanie"), 0);
    EXPECT_EQ(Count("wms_zadanie_pozycja"), 1);
  }
  TTaskAnswer answer = Step(receipt.Id, R"("kod":"TB","ilosc":2,"partia":"L1","waznosc":"2027-03-31")");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  answer = Call("zakoncz", receipt.Id);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(State(receipt.Id), S::wtsDone);
  EXPECT_EQ(Money("SELECT SUM(ilosc) FROM magazyn_partia WHERE partia = 'L1' AND id_magazyn = " +
                  Id(warehouseA_)),
            Currency(2));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE partia = 'L1' AND id_wms_lokalizacja_do = " +
                   Id(rcv_)),
            1);
  ExpectLocatedWithinBook();
}

// A PW of batch A 6 and B 8 with 4 of A already put away: the plan asks for
// A 2 and B 8; after A 2 and B 4 a new plan asks for B 4 alone.
TEST_F(TaskFlows, PutAwayIsPlannedPerBatchAfterAPartialPutAway) {
  Configure(0, 0, false, false);
  const TDateTime a = EncodeDate(2027, 5, 1), b = EncodeDate(2027, 6, 1);
  const TStockDocument pw =
      Document(TStockDocumentKind::sdkReceipt, {{tb_, "6", "A", a}, {tb_, "8", "B", b}});
  TWmsMove early = MakeWmsMove(1, warehouseA_, TWmsMoveKind::wmkPutAway, 0, p1_, tb_, Currency(4),
                               "A", a);
  early.DocumentId = pw.Id;
  wms_->AddMove(early, "Biuro");

  const TWmsTask first = Tasks().CreatePutAwayForDocument(1, warehouseA_, pw.Id, "Biuro");
  ASSERT_EQ(first.Lines.size(), 2u);
  EXPECT_EQ(first.Lines[0].Batch, "A");
  EXPECT_EQ(first.Lines[0].Planned, Currency(2));
  EXPECT_EQ(first.Lines[1].Batch, "B");
  EXPECT_EQ(first.Lines[1].Planned, Currency(8));
  ASSERT_EQ(Call("start", first.Id).Status, 200);
  TTaskAnswer answer =
      Step(first.Id, R"("kod":"TB","partia":"A","waznosc":"2027-05-01","lokalizacja":"P1","ilosc":2)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  answer =
      Step(first.Id, R"("kod":"TB","partia":"B","waznosc":"2027-06-01","lokalizacja":"P2","ilosc":4)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  answer = Call("zakoncz", first.Id);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(WriteJson(answer.Data()["ostrzezenia"]),
            R"(["Niewykonane pozycje: 4 (zostają w uzgodnieniu WMS)."])");

  const TWmsTask second = Tasks().CreatePutAwayForDocument(1, warehouseA_, pw.Id, "Biuro");
  ASSERT_EQ(second.Lines.size(), 1u);
  EXPECT_EQ(second.Lines[0].Batch, "B");
  EXPECT_EQ(second.Lines[0].Planned, Currency(4));
  ASSERT_EQ(Call("start", second.Id).Status, 200);
  answer = Step(second.Id, R"("kod":"TB","lokalizacja":"P2")");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  ASSERT_EQ(Call("zakoncz", second.Id).Status, 200);

  EXPECT_EQ(Located(p1_, tb_), Currency(6));
  EXPECT_EQ(Located(p2_, tb_), Currency(8));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE partia = 'B' AND id_wms_lokalizacja_do = " +
                   Id(p2_) + " AND id_magazyn_dokument = " + Id(pw.Id)),
            2);
  EXPECT_EQ(Uncovered(pw.Id, tb_), Currency());
  EXPECT_EQ(Book(tb_, warehouseA_), Currency(14));
  ExpectLocatedWithinBook();
}

// A receipt of a purchase invoice in MA: its PZ, lines and book stock are in
// MA, where the receipt move put the goods.
TEST_F(TaskFlows, APurchaseInvoiceReceiptBooksIntoTheTasksWarehouse) {
  Configure(rcv_, 0, false, false);
  TWmsTask task = NewWmsTask(1, warehouseA_, TWmsTaskKind::wtkReceipt, Now());
  task.Source = TWmsTaskSource::wtoPurchaseInvoice;
  task.SourceId = 77;
  task.SourceNumber = "FZ 5/2026";
  task.Party = TStockParty::Make(0, "Dostawca", "");
  TWmsTaskLine line;
  line.ProductId = t1_;
  line.Planned = Currency(5);
  line.Price = Currency(3);
  task.Lines.push_back(line);
  Tasks().InsertTask(task, "Biuro");
  ASSERT_EQ(Call("start", task.Id).Status, 200);
  ASSERT_EQ(Step(task.Id, R"("kod":"T1","ilosc":5)").Status, 200);

  const TTaskAnswer answer = Call("zakoncz", task.Id);
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  const int pz = Tasks().GetTask(task.Id).DocumentId;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_dokument WHERE id = " + Id(pz) +
                   " AND id_magazyn = " + Id(warehouseA_) + " AND id_zrodlo = 77 AND zrodlo = " +
                   Id(StockSourceToDb(TStockSource::ssPurchaseInvoice))),
            1);
  EXPECT_EQ(Money("SELECT SUM(ilosc) FROM magazyn_pozycja WHERE id_magazyn = " + Id(warehouseA_) +
                  " AND id_magazyn_dokument = " + Id(pz)),
            Currency(5));
  EXPECT_EQ(Book(t1_, warehouseA_), Currency(5));
  EXPECT_EQ(Book(t1_, 0), Currency());
  EXPECT_EQ(Located(rcv_, t1_), Currency(5));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_magazyn_dokument = " + Id(pz) +
                   " AND id_magazyn = " + Id(warehouseA_) + " AND rodzaj = " +
                   Id(WmsMoveKindToDb(TWmsMoveKind::wmkReceive))),
            1);
  EXPECT_EQ(State(task.Id), S::wtsDone);
  ExpectLocatedWithinBook();
}

// An invoice whose PZ the office already made in the main warehouse cannot
// be received into MA: the finish is refused and leaves everything as it was.
TEST_F(TaskFlows, APurchaseInvoiceWithItsPzElsewhereIsNotReceivedHere) {
  Configure(rcv_, 0, false, false);
  const TStockSyncResult office = products_->SyncSourceDocument(
      1, TStockDocumentKind::sdkPurchase, TStockSource::ssPurchaseInvoice, 78, "FZ 6/2026", Now(),
      {MakeStockSourceItem(t1_, Currency(2), Currency(3), "")}, "Biuro");
  TWmsTask task = NewWmsTask(1, warehouseA_, TWmsTaskKind::wtkReceipt, Now());
  task.Source = TWmsTaskSource::wtoPurchaseInvoice;
  task.SourceId = 78;
  task.SourceNumber = "FZ 6/2026";
  Tasks().InsertTask(task, "Biuro");
  ASSERT_EQ(Call("start", task.Id).Status, 200);
  ASSERT_EQ(Step(task.Id, R"("kod":"T1","ilosc":2)").Status, 200);
  const int64_t moves = Count("wms_ruch"), lines = Count("magazyn_pozycja");

  const TTaskAnswer answer = Call("zakoncz", task.Id);
  EXPECT_EQ(answer.Status, 409);
  EXPECT_EQ(answer.Text, Failure("zadanie", "Faktura FZ 6/2026 ma już dokument " + office.Number +
                                                " w innym magazynie - przyjmij towar w tamtym "
                                                "magazynie."));
  EXPECT_EQ(State(task.Id), S::wtsInProgress);
  EXPECT_EQ(Count("wms_ruch"), moves);
  EXPECT_EQ(Count("magazyn_pozycja"), lines);
  EXPECT_EQ(Count("magazyn_dokument"), 1);
  EXPECT_EQ(Book(t1_, 0), Currency(2));
  EXPECT_EQ(Book(t1_, warehouseA_), Currency());
}

// A pick naming a batch takes the line of that batch, wherever the lines
// stand; the move carries the batch.
TEST_F(TaskFlows, APickStepChoosesTheLineOfTheScannedBatch) {
  Configure(0, ship_, false, false);
  const TDateTime a = EncodeDate(2027, 5, 1), b = EncodeDate(2027, 6, 1);
  Placed(tb_, p1_, "3", "A", a);
  Placed(tb_, p1_, "3", "B", b);
  TWmsTask picking = NewWmsTask(1, warehouseA_, TWmsTaskKind::wtkPicking, Now());
  for (const auto& [batch, expiry] : {std::pair{"A", a}, std::pair{"B", b}}) {
    TWmsTaskLine line;
    line.ProductId = tb_;
    line.Planned = Currency(2);
    line.FromLocationId = p1_;
    line.ToLocationId = ship_;
    line.Batch = batch;
    line.Expiry = expiry;
    picking.Lines.push_back(line);
  }
  Tasks().InsertTask(picking, "Biuro");
  ASSERT_EQ(Call("start", picking.Id).Status, 200);
  TTaskAnswer answer =
      Step(picking.Id, R"("kod":"TB","lokalizacja":"P1","partia":"B","waznosc":"2027-06-01","ilosc":1)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(Int(answer.Data()["krok"]["pozycja"]), picking.Lines[1].Id);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_zadanie = " + Id(picking.Id) +
                   " AND partia = 'B' AND id_wms_lokalizacja_z = " + Id(p1_) +
                   " AND id_wms_lokalizacja_do = " + Id(ship_)),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_wykonanie WHERE id_wms_zadanie_pozycja = " +
                   Id(picking.Lines[1].Id) + " AND partia = 'B'"),
            1);
  EXPECT_EQ(Tasks().GetTask(picking.Id).Lines[0].Done, Currency());
  ExpectLocatedWithinBook();
}

// A carton's GTIN scanned with quantity 1 records 12 pieces.
TEST_F(TaskFlows, AStepInAnAlternativeUnitRecordsBaseUnits) {
  Configure(0, ship_, false, false);
  Exec("INSERT INTO towar_jednostka (id_towar, kolejnosc, jednostka, przelicznik, gtin) VALUES (" +
       Id(t1_) + ", 1, 'karton', 12, '15901234123454')");
  Stock(t1_, p1_, "30");
  TWmsTask picking = NewWmsTask(1, warehouseA_, TWmsTaskKind::wtkPicking, Now());
  TWmsTaskLine line;
  line.ProductId = t1_;
  line.Planned = Currency(24);
  line.FromLocationId = p1_;
  line.ToLocationId = ship_;
  picking.Lines.push_back(line);
  Tasks().InsertTask(picking, "Biuro");
  ASSERT_EQ(Call("start", picking.Id).Status, 200);
  const TTaskAnswer answer = Step(picking.Id, R"("kod":"15901234123454","ilosc":1)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["komunikat"], "Pobrano 12 szt: Towar T1.");
  EXPECT_EQ(JsonNumberText(answer.Data()["krok"]["ilosc"]), "12.0");
  EXPECT_EQ(JsonNumberText(answer.Data()["krok"]["pozostalo"]), "12.0");
  EXPECT_EQ(Located(ship_, t1_), Currency(12));
  EXPECT_EQ(Located(p1_, t1_), Currency(18));
  EXPECT_EQ(Money("SELECT ilosc FROM wms_zadanie_wykonanie WHERE id_wms_zadanie = " +
                  Id(picking.Id)),
            Currency(12));
  ExpectLocatedWithinBook();
}

}  // namespace
}  // namespace trelvik::testing
