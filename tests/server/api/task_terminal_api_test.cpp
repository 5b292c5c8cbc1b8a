// The task endpoints over real HTTP on 127.0.0.1 with a SQLite file: a
// receipt from its creation through steps to the PZ and its put-away task
// worked to the end, a picking task with a shortage and the packing check
// finished into its WZ, blind receipt, a refused finish that leaves
// nothing, repeated steps, and the error answers one case each.

#include "server/api/wms_task_terminal_api.h"

#include <gtest/gtest.h>

#include "server/json_fields.h"
#include "task_api_fixture.h"

namespace trelvik::testing {
namespace {

// Compares a quantity as written, decimals included: "5.0" and "5" are different results here,
// which a comparison of numbers would not show.
std::string Text(const TJson& number) { return JsonNumberText(number); }
// A whole number of an answer (numbers keep the text the answer wrote).
int Int(const TJson& number) { return std::stoi(JsonNumberText(number)); }

// Requests go over HTTP through Post, Get and Step, while Tasks() reaches the repository directly.
// The tests use the repository to prepare tasks and to check that what an answer claims is also
// what was stored.
class TaskEndpoints : public TaskApi {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because AddProduct needs the database to be ready.
    // GoogleTest runs this before each test, so the two ids belong to that test's own data.
    TaskApi::SetUp();
    t1_ = AddProduct("T1");
    t2_ = AddProduct("T2");
  }
  // A receipt of MA from a delivery of "Dostawca" with planned lines.
  TWmsTask Receipt(const std::vector<std::pair<int, int>>& lines) {
    // Builds the task by hand and not through CreateReceipt, so a test can choose the planned
    // quantities itself. An empty list gives a receipt without a plan.
    TWmsTask task = NewWmsTask(1, warehouseA_, TWmsTaskKind::wtkReceipt, Now());
    task.Party = TStockParty::Make(0, "Dostawca", "");
    task.DeliveryNumber = "D/7";
    for (const auto& [product, planned] : lines) {
      TWmsTaskLine line;
      line.ProductId = product;
      line.Planned = Currency(planned);
      task.Lines.push_back(line);
    }
    // The insert comes before the return because the tests build their requests from the task's
    // Id, which is known once the row is stored.
    Tasks().InsertTask(task, "Biuro");
    return task;
  }
  std::string Id(const TWmsTask& task) { return std::to_string(task.Id); }
  // Reads the task back, so the expected number comes from the stored row and not from the copy
  // the test holds.
  std::string Number(int taskId) { return WmsTaskNumber(Tasks().GetTask(taskId)); }
  TTaskAnswer Step(const TWmsTask& task, const std::string& members,
                   const std::string& operation = "") {
    // `members` is the inside of a JSON object without its braces and must not be empty, since a
    // comma is written before it. Task 7 with "kod":"T1" becomes {"zadanie":7,"kod":"T1"}.
    return Post("/api/v1/zadanie/krok", R"({"zadanie":)" + Id(task) + "," + members + "}",
                operation);
  }
  // Rows of the tables a step or a finish writes.
  std::string Footprint() {
    // Row counts reveal a row added or removed, but not one changed in place; the sum at the end
    // covers that for the tasks themselves.
    std::string text;
    for (const char* table : {"wms_zadanie", "wms_zadanie_pozycja", "wms_zadanie_wykonanie",
                              "wms_ruch", "magazyn_dokument", "magazyn_pozycja"})
      text += std::string(table) + "=" + std::to_string(Count(table)) + " ";
    // State and version are folded into one number: state 2 with version 3 gives 23, and a new
    // version gives 24. At least one task must exist, as SUM over no rows is NULL in SQL. With
    // several tasks, opposite changes could cancel out.
    return text + "stan=" + std::to_string(Scalar("SELECT SUM(stan * 10 + wersja) FROM wms_zadanie"));
  }

  int t1_ = 0, t2_ = 0;
};

// A scanner sends FNC1 as a leading GS before GS1 data; the endpoints keep it
// for the recogniser instead of trimming it away with the blanks.
TEST_F(TaskEndpoints, ALeadingGroupSeparatorReachesTheRecogniser) {
  // The product needs a barcode of its own, so the longer form of AddProduct is named explicitly.
  // The scans below carry it as GS1 data: identifier 01, then the 14-digit GTIN 05901234123457,
  // which is the barcode with a leading zero.
  const int g1 = ApiFixture::AddProduct("G1", "5901234123457", "", false);
  const TWmsTask receipt = Receipt({{g1, 5}});
  ASSERT_EQ(Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(receipt) + "}").Status, 200);
  for (const char* code : {R"(\u001d0105901234123457)", R"( \u001d0105901234123457\r)"}) {
    SCOPED_TRACE(code);
    const TTaskAnswer answer = Step(receipt, std::string(R"("kod":")") + code + R"(","ilosc":1)");
    EXPECT_EQ(answer.Status, 200) << answer.Text;
  }
  // Two scans of 1 each must add up to 2, which proves that both were recorded for the task and
  // not merely answered with 200.
  EXPECT_EQ(Scalar("SELECT SUM(ilosc) FROM wms_zadanie_wykonanie"), 2);
}

TEST_F(TaskEndpoints, AReceiptGoesFromCreationToItsPzAndItsPutAwayIsWorkedToTheEnd) {
  // Judging by the tests here, the arguments are the receiving location, the shipping location,
  // the packing check and the blind receipt. A 0 stands where the test gives no location.
  Configure(rcv_, 0, false, false);
  TWmsReceiptRequest request;
  request.WarehouseId = warehouseA_;
  request.Party = TStockParty::Make(0, "Dostawca", "");
  request.DeliveryNumber = "D/1";
  const TWmsTask receipt = Tasks().CreateReceipt(1, request, "Biuro");
  const std::string number = Number(receipt.Id);

  TTaskAnswer answer = Get("/api/v1/zadania");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // Nobody has the task yet, so it is offered under "doWziecia"; the start below moves it to
  // "moje".
  EXPECT_EQ(WriteJson(answer.Data()["moje"]), "[]");
  ASSERT_EQ(answer.Data()["doWziecia"].size(), 1u);
  // Comparing the written text checks the order of the keys and the form of the numbers too. A
  // task without lines reports a progress of 0.
  EXPECT_EQ(WriteJson(answer.Data()["doWziecia"][0]),
            R"({"id":)" + Id(receipt) + R"(,"numer":")" + number +
                R"(","rodzaj":"PRZ","rodzajOpis":"Przyjęcie","stan":"Nowe","priorytet":2,)"
                R"("priorytetOpis":"zwykłe","moje":false,"przydzielone":"","zrodlo":"",)"
                R"("kontrahent":"Dostawca","opis":"","termin":"","liczbaPozycji":0,"postep":0})");

  answer = Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(receipt) + "}");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["stan"], "W toku");
  EXPECT_EQ(answer.Data()["moje"], true);
  EXPECT_EQ(answer.Data()["przydzielone"], "Jan Kowalski (jan)");
  EXPECT_EQ(Get("/api/v1/zadania").Data()["moje"].size(), 1u);

  // The receipt has no planned lines, so this scan creates the line it is recorded on. That is why
  // exactly one position is expected afterwards.
  answer = Step(receipt, R"("kod":"T1","ilosc":5)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["komunikat"], "Przyjęto 5 szt: T1 Towar T1.");
  EXPECT_EQ(Text(answer.Data()["krok"]["ilosc"]), "5.0");
  EXPECT_EQ(answer.Data()["krok"]["powtorzone"], false);
  ASSERT_EQ(answer.Data()["zadanie"]["pozycje"].size(), 1u);
  // Without a plan there is no next line to point to, yet the task does not count as done: the
  // worker decides when the delivery is complete and finishes it.
  EXPECT_EQ(Int(answer.Data()["zadanie"]["nastepna"]), 0);
  EXPECT_EQ(answer.Data()["zadanie"]["wykonane"], false);
  ASSERT_EQ(Step(receipt, R"("kod":"T2","ilosc":3)").Status, 200);

  answer = Post("/api/v1/zadanie/zakoncz", R"({"zadanie":)" + Id(receipt) + "}");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(Tasks().GetTask(receipt.Id).State, TWmsTaskState::wtsDone);
  ASSERT_EQ(answer.Data()["dokumenty"].size(), 1u);
  // The document numbers are not known in advance, so just their prefixes are checked. The values
  // are kept to build the whole expected message.
  const std::string pz = answer.Data()["dokumenty"][0];
  EXPECT_EQ(pz.substr(0, 3), "PZ ");
  const std::string putAwayNumber = answer.Data()["rozlokowanie"];
  EXPECT_EQ(putAwayNumber.substr(0, 4), "ROZ ");
  // Both products came from outside the (empty) document: the differences
  // follow the documents.
  EXPECT_EQ(answer.Data()["komunikat"],
            "Zakończono zadanie " + number + ". Dokumenty: " + pz + ". Rozlokowanie: " +
                putAwayNumber +
                ". Różnice wobec dokumentu: T1 Towar T1: plan 0, przyjęto 5 szt; T2 Towar T2: "
                "plan 0, przyjęto 3 szt.");
  EXPECT_EQ(WriteJson(answer.Data()["dokumenty"]), R"([")" + pz + R"("])");
  // Finishing the receipt places the goods in the receiving location; the put-away task then has
  // to carry them from there.
  EXPECT_EQ(Located(rcv_, t1_), Currency(5));

  // The put-away task, worked line by line from "nastepna" into P1.
  answer = Get("/api/v1/zadania");
  ASSERT_EQ(answer.Data()["doWziecia"].size(), 1u);
  EXPECT_EQ(answer.Data()["doWziecia"][0]["numer"], putAwayNumber);
  TWmsTask putAway = Tasks().GetTask(Int(answer.Data()["doWziecia"][0]["id"]));
  ASSERT_EQ(Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(putAway) + "}").Status, 200);
  answer = Get("/api/v1/zadanie?id=" + Id(putAway));
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // Two products need two rounds. The guard stops after five, so a "nastepna" that never reaches 0
  // fails the checks after the loop and does not hang the test.
  for (int guard = 0; guard < 5 && Int(answer.Data()["nastepna"]) != 0; ++guard) {
    const int lineId = Int(answer.Data()["nastepna"]);
    std::string code;
    for (const TJson& line : answer.Data()["pozycje"])
      if (Int(line["id"]) == lineId) code = line["kod"];
    // No quantity is sent, so the step takes what the line still has to move: the stock checks
    // below find 5 of T1 and 3 of T2 in P1.
    answer = Step(putAway, R"("pozycja":)" + std::to_string(lineId) + R"(,"kod":")" + code +
                               R"(","lokalizacja":"P1")");
    ASSERT_EQ(answer.Status, 200) << answer.Text;
    // A step wraps the task view in "zadanie", while the GET above answers the view itself.
    // Lifting it into "dane" lets the loop read both alike. The JSON library takes the assigned
    // value by copy, so overwriting the parent of the nested view is no problem.
    answer.Json["dane"] = answer.Data()["zadanie"];
  }
  EXPECT_EQ(answer.Data()["wykonane"], true);
  EXPECT_EQ(Int(answer.Data()["postep"]), 100);
  answer = Post("/api/v1/zadanie/zakoncz", R"({"zadanie":)" + Id(putAway) + "}");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // A put-away just moves goods between locations, so its finish yields neither a document nor a
  // further put-away task.
  EXPECT_EQ(answer.Data()["rozlokowanie"], "");
  EXPECT_EQ(WriteJson(answer.Data()["dokumenty"]), "[]");
  EXPECT_EQ(Located(p1_, t1_), Currency(5));
  EXPECT_EQ(Located(p1_, t2_), Currency(3));
  EXPECT_EQ(Located(rcv_, t1_), Currency());
  EXPECT_EQ(Tasks().GetTask(putAway.Id).State, TWmsTaskState::wtsDone);
}

TEST_F(TaskEndpoints, APickingTaskWithAShortageAndThePackingCheckFinishesIntoItsWz) {
  Configure(0, ship_, true, false);
  // P1 cannot fill the order of 4 alone, so the plan uses both places. The 5 in P2 are enough for
  // the whole order once P1 turns out to be empty.
  Stock(t1_, p1_, "2");
  Stock(t1_, p2_, "5");
  const int order = CustomerOrder(t1_, "4");
  const TWmsTask picking = Tasks().CreatePicking(1, warehouseA_, {order}, "Biuro");
  // Must be an ASSERT, because both lines are read by index below. Their order is not assumed: the
  // line from P1 is found by its location.
  ASSERT_EQ(picking.Lines.size(), 2u);
  TTaskAnswer answer = Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(picking) + "}");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["kontrolaPakowania"], true);
  EXPECT_EQ(WriteJson(answer.Data()["pakowanie"]), "[]");

  // P1 turns out empty: its line is closed short and re-allocated from P2.
  const int p1Line = picking.Lines[0].FromLocationId == p1_ ? picking.Lines[0].Id
                                                            : picking.Lines[1].Id;
  answer = Post("/api/v1/zadanie/brak",
                R"({"zadanie":)" + Id(picking) + R"(,"pozycja":)" + std::to_string(p1Line) + "}");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(Int(answer.Data()["krok"]["pozycja"]), p1Line);
  answer.Json["dane"] = answer.Data()["zadanie"];
  for (int guard = 0; guard < 5 && Int(answer.Data()["nastepna"]) != 0; ++guard) {
    const int lineId = Int(answer.Data()["nastepna"]);
    std::string from;
    for (const TJson& line : answer.Data()["pozycje"])
      if (Int(line["id"]) == lineId) from = line["z"];
    // The re-allocated work must not send the picker back to the place just reported empty.
    EXPECT_EQ(from, "P2");
    answer = Step(picking, R"("pozycja":)" + std::to_string(lineId) +
                               R"(,"kod":"T1","lokalizacja":")" + from + R"(")");
    ASSERT_EQ(answer.Status, 200) << answer.Text;
    answer.Json["dane"] = answer.Data()["zadanie"];
  }
  EXPECT_EQ(answer.Data()["wykonane"], true);
  // The full 4 arrive although P1 gave nothing, so the shortage was made up and did not shrink the
  // order.
  EXPECT_EQ(Located(ship_, t1_), Currency(4));

  answer = Post("/api/v1/zadanie/pakowanie", R"({"zadanie":)" + Id(picking) +
                                                 R"(,"kod":"T1","ilosc":4})");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(WriteJson(answer.Data()["zadanie"]["pakowanie"]),
            R"([{"idTowaru":)" + std::to_string(t1_) +
                R"(,"kod":"T1","nazwa":"Towar T1","jednostka":"szt","zebrano":4.0,"spakowano":4.0}])");

  answer = Post("/api/v1/zadanie/zakoncz", R"({"zadanie":)" + Id(picking) + "}");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  ASSERT_EQ(answer.Data()["dokumenty"].size(), 1u);
  // A JSON value has no substr, hence the explicit conversion to a string first.
  EXPECT_EQ(answer.Data()["dokumenty"][0].get<std::string>().substr(0, 3), "WZ ");
  // The WZ takes the goods out of the shipping location, so nothing is left there.
  EXPECT_EQ(Located(ship_, t1_), Currency());
  EXPECT_EQ(Tasks().GetTask(picking.Id).State, TWmsTaskState::wtsDone);
}

TEST_F(TaskEndpoints, ABlindReceiptNeverShowsPlannedQuantities) {
  Configure(rcv_, 0, false, true);
  // Just 3 of the 5 T1 and none of the 4 T2 are received below, so both products differ from the
  // plan and the answers have something to keep quiet about.
  const TWmsTask receipt = Receipt({{t1_, 5}, {t2_, 4}});
  TTaskAnswer answer = Get("/api/v1/zadania");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  // This refers into `answer`, which is assigned again further down, so it may be read only before
  // that. The same holds for `view` below.
  const TJson& entry = answer.Data()["doWziecia"][0];
  EXPECT_FALSE(entry.contains("liczbaPozycji"));
  EXPECT_FALSE(entry.contains("postep"));
  ASSERT_EQ(Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(receipt) + "}").Status, 200);
  answer = Step(receipt, R"("kod":"T1","ilosc":3)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_FALSE(answer.Data()["krok"].contains("pozostalo"));
  const TJson& view = answer.Data()["zadanie"];
  EXPECT_EQ(view["iloscPlanowana"], false);
  // The plan has two lines, but one is shown: T2 has not been received, and listing it would tell
  // the worker what to expect.
  ASSERT_EQ(view["pozycje"].size(), 1u);
  EXPECT_FALSE(view["pozycje"][0].contains("plan"));
  EXPECT_FALSE(view["pozycje"][0].contains("pozostalo"));
  // These must not hint at the 2 missing T1 or at T2, so the values are the same as for a receipt
  // without any plan.
  EXPECT_EQ(Int(view["nastepna"]), 0);
  EXPECT_EQ(view["wykonane"], false);
  answer = Post("/api/v1/zadanie/zakoncz", R"({"zadanie":)" + Id(receipt) + "}");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  const std::string message = answer.Data()["komunikat"];
  // An open receipt's message says "plan 0, przyjęto 5 szt". Here the word must be missing
  // altogether, and a general notice about differences takes its place.
  EXPECT_EQ(message.find("plan"), std::string::npos) << message;
  EXPECT_NE(message.find(". Przyjęte ilości różnią się od dokumentu - sprawdzi je biuro."),
            std::string::npos)
      << message;
}

TEST_F(TaskEndpoints, AFinishRefusedAfterItsDocumentWasWrittenLeavesNothing) {
  Configure(rcv_, 0, false, false);
  const TWmsTask receipt = Receipt({{t1_, 5}});
  ASSERT_EQ(Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(receipt) + "}").Status, 200);
  ASSERT_EQ(Step(receipt, R"("kod":"T1","ilosc":5)").Status, 200);
  // The block comes after the step, so the step is accepted and it is the finish that meets the
  // blocked location.
  wms_->SetLocationBlocked(1, warehouseA_, rcv_, true, "remont", "Jan");
  // Taken after the step and the block, so the comparison below covers the finish alone.
  const std::string before = Footprint();
  const TTaskAnswer answer = Post("/api/v1/zadanie/zakoncz", R"({"zadanie":)" + Id(receipt) + "}");
  EXPECT_EQ(answer.Status, 409);
  EXPECT_EQ(answer.Text,
            Failure("zadanie", "Lokalizacja RCV jest zablokowana: remont - wybierz inną."));
  // Equal footprints mean that documents, moves and the task's state and version were all rolled
  // back together; a kept document with a task still in progress would let a second finish write
  // it twice.
  EXPECT_EQ(Footprint(), before);
  EXPECT_EQ(Count("magazyn_dokument"), 0);
  EXPECT_EQ(Tasks().GetTask(receipt.Id).State, TWmsTaskState::wtsInProgress);
}

TEST_F(TaskEndpoints, ARepeatedStepRecordsOneExecutionAndOneMove) {
  Stock(t1_, p1_, "6");
  // The lambda, called on the spot, lets the task be filled field by field and still be const. Its
  // line plans 6, so a step of 2 leaves room for a wrongly repeated one to show.
  const TWmsTask putAway = [&] {
    TWmsTask task = NewWmsTask(1, warehouseA_, TWmsTaskKind::wtkPutAway, Now());
    TWmsTaskLine line;
    line.ProductId = t1_;
    line.Planned = Currency(6);
    line.FromLocationId = p1_;
    line.ToLocationId = p2_;
    task.Lines.push_back(line);
    Tasks().InsertTask(task, "Biuro");
    return task;
  }();
  ASSERT_EQ(Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(putAway) + "}").Status, 200);
  const std::string body = R"("kod":"T1","ilosc":2)";
  const TTaskAnswer first = Step(putAway, body, "krok-0000001");
  ASSERT_EQ(first.Status, 200) << first.Text;
  // Counted after the first step, so moves that came from setting up the stock do not matter.
  const int64_t moves = Count("wms_ruch");
  // The dispatcher answers from its store...
  const TTaskAnswer replay = Step(putAway, body, "krok-0000001");
  // The stored answer comes back unchanged, with the message of the original step. The
  // repository's own recognition below answers differently, which tells the two safeguards apart.
  EXPECT_EQ(replay.Text, first.Text);
  // ...and with the stored answer gone the repository recognises the id.
  Exec("DELETE FROM wms_operacja");
  const TTaskAnswer again = Step(putAway, body, "krok-0000001");
  ASSERT_EQ(again.Status, 200) << again.Text;
  EXPECT_EQ(again.Data()["komunikat"], "Operacja była już zapisana.");
  EXPECT_EQ(again.Data()["krok"]["powtorzone"], true);
  EXPECT_EQ(Count("wms_zadanie_wykonanie"), 1);
  EXPECT_EQ(Count("wms_ruch"), moves);
  // A step applied twice would have left 4 here.
  EXPECT_EQ(Located(p2_, t1_), Currency(2));
}

TEST_F(TaskEndpoints, PausingAnswersTheMessageAndTheTaskAsStored) {
  const TWmsTask receipt = Receipt({{t1_, 5}});
  ASSERT_EQ(Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(receipt) + "}").Status, 200);
  const TTaskAnswer answer = Post("/api/v1/zadanie/wstrzymaj", R"({"zadanie":)" + Id(receipt) + "}");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(answer.Data()["komunikat"], "Zadanie " + Number(receipt.Id) + " wstrzymane.");
  EXPECT_EQ(answer.Data()["zadanie"]["stan"], "Wstrzymane");
  EXPECT_EQ(Tasks().GetTask(receipt.Id).State, TWmsTaskState::wtsPaused);
}

// Only the assigned user id counts: a name without an id is unassigned.
TEST_F(TaskEndpoints, ListsTheCallersTasksUnderMojeAndUnassignedOnesUnderDoWziecia) {
  const TWmsTask mine = Receipt({{t1_, 5}});
  const TWmsTask named = Receipt({{t1_, 5}});
  // User 1 is the one the requests are sent as, so this task counts as the caller's own.
  Tasks().Start(mine.CompanyId, mine.WarehouseId, mine.Id, 1, "Jan Kowalski");
  Exec("UPDATE wms_zadanie SET przydzielony = 'Ewa Nowak' WHERE id = " + Id(named));
  const TTaskAnswer answer = Get("/api/v1/zadania");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  ASSERT_EQ(answer.Data()["moje"].size(), 1u);
  EXPECT_EQ(Int(answer.Data()["moje"][0]["id"]), mine.Id);
  EXPECT_EQ(answer.Data()["moje"][0]["moje"], true);
  ASSERT_EQ(answer.Data()["doWziecia"].size(), 1u);
  EXPECT_EQ(Int(answer.Data()["doWziecia"][0]["id"]), named.Id);
  EXPECT_EQ(answer.Data()["doWziecia"][0]["moje"], false);
  EXPECT_EQ(Int(answer.Data()["doWziecia"][0]["liczbaPozycji"]), 1);
  // Being offered a task is not enough to work on it: it has not been started, so the step is
  // refused.
  EXPECT_EQ(Post("/api/v1/zadanie/krok", R"({"zadanie":)" + Id(named) + R"(,"kod":"T1"})").Status,
            409);
}

// The keys of an object in the order the answer wrote them.
std::string Keys(const TJson& object) {
  // The comma goes before each key but the first, so an empty object gives an empty text. This
  // relies on TJson keeping insertion order; a sorting JSON type would hide a changed order.
  std::string keys;
  for (const auto& [key, value] : object.items()) keys += (keys.empty() ? "" : ",") + key;
  return keys;
}

TEST_F(TaskEndpoints, WritesTheViewAndTheStepAnswerWithKeysInTheirOrder) {
  Configure(0, ship_, true, false);
  Stock(t1_, p1_, "3");
  const TWmsTask picking =
      Tasks().CreatePicking(1, warehouseA_, {CustomerOrder(t1_, "2")}, "Biuro");
  ASSERT_EQ(Post("/api/v1/zadanie/start", R"({"zadanie":)" + Id(picking) + "}").Status, 200);
  // One of the ordered 2 is picked, leaving the line half done: 1.0 remains, progress is 50, and
  // "nastepna" still points to the same line.
  const TTaskAnswer answer = Step(picking, R"("kod":"T1","lokalizacja":"P1","ilosc":1)");
  ASSERT_EQ(answer.Status, 200) << answer.Text;
  EXPECT_EQ(Keys(answer.Data()), "komunikat,krok,zadanie");
  EXPECT_EQ(Keys(answer.Data()["krok"]), "pozycja,ilosc,pozostalo,powtorzone,zadanieWykonane");
  EXPECT_EQ(Text(answer.Data()["krok"]["pozostalo"]), "1.0");
  const TJson& view = answer.Data()["zadanie"];
  EXPECT_EQ(Keys(view),
            "id,numer,rodzaj,rodzajOpis,stan,priorytet,priorytetOpis,moje,przydzielone,zrodlo,"
            "kontrahent,opis,termin,liczbaPozycji,postep,iloscPlanowana,skanLokalizacji,"
            "kontrolaPakowania,pozycje,nastepna,wykonane,pakowanie");
  // "plan" and "pozostalo" close the list; they are the two keys a blind receipt leaves out.
  EXPECT_EQ(Keys(view["pozycje"][0]),
            "id,lp,idTowaru,kod,nazwa,jednostka,partie,partia,waznosc,z,do,wykonano,stan,uwagi,"
            "plan,pozostalo");
  EXPECT_EQ(Int(view["nastepna"]), picking.Lines[0].Id);
  EXPECT_EQ(Int(view["postep"]), 50);
}

// One case of each error answer.
TEST_F(TaskEndpoints, AnswersEachRefusalWithItsStatusCodeAndMessage) {
  Stock(t1_, p1_, "6");
  // Each task stands for one situation: not started, started by the caller, assigned to another
  // user, cancelled, and in another warehouse. The calls below bring them there through the
  // repository.
  const TWmsTask open = Receipt({{t1_, 5}});
  const TWmsTask mine = Receipt({{t1_, 5}});
  const TWmsTask others = Receipt({{t1_, 5}});
  const TWmsTask cancelled = Receipt({{t1_, 5}});
  TWmsTask elsewhere = NewWmsTask(1, 0, TWmsTaskKind::wtkReceipt, Now());
  Tasks().InsertTask(elsewhere, "Biuro");
  // Unlike a bare name, the user id 2 makes this a real assignment, so the caller is turned away
  // with the other user's name.
  Tasks().Assign(others.CompanyId, others.WarehouseId, others.Id, 2, "Ewa Nowak", "Biuro");
  Tasks().Cancel(cancelled.CompanyId, cancelled.WarehouseId, cancelled.Id, "Biuro");
  Tasks().Start(mine.CompanyId, mine.WarehouseId, mine.Id, 1, "Jan Kowalski");
  const std::string notFound = "Nie znaleziono zadania w tym magazynie - mogło zostać usunięte.";
  struct TCase {
    std::string Method, Target, Body;
    int Status;
    std::string Code, Message;
  };
  const std::string id = Id(mine);
  // The cases share their tasks, so each refusal must leave them unchanged. The last one needs a
  // task with nothing received; an accepted step before it would change its answer. A missing or
  // unreadable id, and a task of another warehouse, get the same 404.
  const std::vector<TCase> cases = {
      {"GET", "/api/v1/zadanie", "", 404, "zadanie", notFound},
      {"GET", "/api/v1/zadanie?id=x", "", 404, "zadanie", notFound},
      {"GET", "/api/v1/zadanie?id=" + Id(elsewhere), "", 404, "zadanie", notFound},
      {"GET", "/api/v1/zadanie?id=" + Id(others), "", 409, "zadanie",
       "Zadanie " + Number(others.Id) + " jest przydzielone innemu użytkownikowi (Ewa Nowak)."},
      {"POST", "/api/v1/zadanie/krok", R"({"zadanie":)" + Id(open) + R"(,"kod":"T1"})", 409,
       "zadanie", "Najpierw rozpocznij zadanie " + Number(open.Id) + "."},
      {"POST", "/api/v1/zadanie/krok", R"({"zadanie":)" + id + R"(,"ilosc":-1})", 400, "dane",
       "Podaj kod towaru."},
      {"POST", "/api/v1/zadanie/krok", R"({"zadanie":)" + id + R"(,"kod":"T1","ilosc":-1})", 400,
       "dane", "Ilość nie może być ujemna."},
      {"POST", "/api/v1/zadanie/pakowanie", R"({"zadanie":)" + id + R"(,"kod":"T1","ilosc":-2})",
       400, "dane", "Ilość nie może być ujemna."},
      {"POST", "/api/v1/zadanie/brak", R"({"zadanie":)" + id + "}", 400, "dane",
       "Podaj pozycję zadania."},
      {"POST", "/api/v1/zadanie/krok", R"({"zadanie":)" + id + R"(,"kod":"XX9"})", 400,
       "zadanie", "Nie znaleziono towaru o kodzie XX9."},
      {"POST", "/api/v1/zadanie/start", R"({"zadanie":)" + Id(cancelled) + "}", 409, "zadanie",
       "Zadanie " + Number(cancelled.Id) + " jest anulowane - bez zmian."},
      {"POST", "/api/v1/zadanie/zakoncz", R"({"zadanie":)" + id + "}", 409, "zadanie",
       "W zadaniu " + Number(mine.Id) +
           " nic nie przyjęto - zeskanuj towar albo anuluj zadanie."},
  };
  // The checks are EXPECTs, so a failing case does not stop the rest, and the target and body
  // printed with it tell which one it was.
  for (const TCase& c : cases) {
    const TTaskAnswer answer = c.Method == "GET" ? Get(c.Target) : Post(c.Target, c.Body);
    EXPECT_EQ(answer.Status, c.Status) << c.Target << " " << c.Body;
    EXPECT_EQ(answer.Text, Failure(c.Code, c.Message)) << c.Target << " " << c.Body;
  }
}

}  // namespace
}  // namespace trelvik::testing
