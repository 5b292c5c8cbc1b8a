// A save fails as a whole: whatever step of it fails (a shortage, a version
// conflict, a database error at any statement) nothing of it remains, also
// when the steps run inside a transaction the caller holds (the finish of a
// receipt task followed by the issue of an order). And two saves of one
// company, kind and year never share a number, whether they come from two
// connections in turn, from a writer that waits for another's transaction,
// or from a writer that slips a number in between.
//
// Database errors are injected with SQLite triggers that abort one statement.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/document_save_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using testing::March;
using testing::Money;
using K = TStockDocumentKind;

const char kInjected[] = "wstrzyknięty błąd";

struct Trigger {
  std::string event;  // "BEFORE INSERT ON magazyn_partia"
  std::string when;   // "NEW.id_towar = 2"
};

struct FinishOptions {
  std::string issued = "2";
  const TStockDocument* stale = nullptr;  // saved again at the end
};

class DocumentAtomicityTest : public testing::DocumentDb {
 protected:
  void SetUp() override {
    DocumentDb::SetUp();
    TProductRepository::RegisterDeliveryCheck([](TUniConnection&, int, int) { return true; });
    screw_ = Product("TOW-1", "Śruba", "1.00");
    nut_ = Product("TOW-2", "Nakrętka");
    Exec(
        "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, kontrahent_nazwa) "
        "VALUES (1, 1, 2026, 1, '2026-03-01 00:00:00.000', 'Odbiorca')");
    order_ = static_cast<int>(Scalar("SELECT last_insert_rowid()"));
    Exec("INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc) VALUES (" +
         std::to_string(order_) + ", 1, " + std::to_string(screw_) + ", 10)");
    existing_ = Stock(screw_, "4", "1.50", 0, March(1)).DocumentId;
  }

  // SQLite triggers that abort the statement they fire on.
  void Inject(const std::vector<Trigger>& triggers) {
    for (size_t i = 0; i < triggers.size(); ++i) {
      Exec("CREATE TRIGGER wstrzykniecie" + std::to_string(i) + " " + triggers[i].event + " WHEN " +
           triggers[i].when + " BEGIN SELECT RAISE(ABORT, '" + kInjected + "'); END");
    }
    injected_ = triggers.size();
  }
  void RemoveInjected() {
    for (size_t i = 0; i < injected_; ++i) Exec("DROP TRIGGER wstrzykniecie" + std::to_string(i));
    injected_ = 0;
  }
  // Any write to the product's rows of a valuation table, however the
  // rebuild writes them.
  static std::vector<Trigger> Valuation(const std::string& table, int productId) {
    const std::string id = std::to_string(productId);
    return {{"BEFORE INSERT ON " + table, "NEW.id_towar = " + id},
            {"BEFORE UPDATE ON " + table, "OLD.id_towar = " + id},
            {"BEFORE DELETE ON " + table, "OLD.id_towar = " + id}};
  }

  // What the task subsystem does in one request: the PZ of a finished
  // receipt with its lines and a batch, then the WZ of a picking task for a
  // customer order, taken from the received batch.
  void Finish(const FinishOptions& options) {
    TStockDocument pz = NewStockDocument(1, K::sdkPurchase, March(10));
    pz.Source = TStockSource::ssDelivery;
    pz.Party.Name = "Dostawca";
    Repo().SaveDocument(pz, "Terminal");
    const TStockLine received = SaveItem(pz.Id, screw_, "5", "2.00");
    SaveItem(pz.Id, nut_, "3", "1.00");
    Repo().SetLineBatch(1, received.Id, "P1", EncodeDate(2026, 9, 1), 0, "Terminal");

    TStockDocument wz = NewStockDocument(1, K::sdkSale, March(11));
    wz.Party.Name = "Odbiorca";
    wz.OrderId = order_;
    Repo().SaveDocument(wz, "Terminal");
    const TStockLine picked = SaveItem(wz.Id, screw_, options.issued);
    Repo().SetLineBatch(1, picked.Id, "", 0, received.Id, "Terminal");
    if (options.stale) {
      TStockDocument again = *options.stale;
      Repo().SaveDocument(again, "Terminal");
    }
  }

  // Runs the finish in the caller's transaction; the message of what it
  // raised, after the caller's rollback.
  std::string FailedFinish(const FinishOptions& options = {}) {
    Db().StartTransaction();
    try {
      Finish(options);
    } catch (const std::exception& e) {
      Db().Rollback();
      return e.what();
    }
    Db().Commit();
    return "(bez błędu)";
  }

  int screw_ = 0;
  int nut_ = 0;
  int order_ = 0;
  size_t injected_ = 0;
  int existing_ = 0;
};

TEST_F(DocumentAtomicityTest, FinishCommitsDocumentsLinesBatchesRealizationsAndValuation) {
  Db().StartTransaction();
  Finish({});
  Db().Commit();
  EXPECT_EQ(Count("magazyn_dokument"), 3);
  EXPECT_EQ(Count("magazyn_pozycja"), 4);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_pozycja WHERE partia = 'P1'"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM zamowienie_realizacja WHERE zrodlo = 1"), 1);
  // The issue was taken from the received batch, not from the older stock.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_rozchod_partii WHERE partia = 'P1' "
                   "AND ilosc = 2 AND cena = 2"),
            1);
  EXPECT_EQ(PurchasePrice(screw_), Money("2.00"));
}

TEST_F(DocumentAtomicityTest, AFailureAnywhereInTheCallersTransactionLeavesNothing) {
  struct Case {
    const char* step;
    std::vector<Trigger> triggers;
  };
  const std::string nut = std::to_string(nut_);
  const Case cases[] = {
      {"second header inserted", {{"AFTER INSERT ON magazyn_dokument", "NEW.rodzaj = 4"}}},
      {"header touched after its insert", {{"BEFORE UPDATE OF zmienil ON magazyn_dokument", "1"}}},
      {"second line inserted", {{"BEFORE INSERT ON magazyn_pozycja", "NEW.id_towar = " + nut}}},
      {"purchase price refreshed", {{"BEFORE UPDATE OF cena_zakupu ON towar", "1"}}},
      {"layers of the second product", Valuation("magazyn_partia", nut_)},
      {"allocations of the first product", Valuation("magazyn_rozchod_partii", screw_)},
      {"batch of the receipt",
       {{"BEFORE UPDATE OF partia ON magazyn_pozycja", "NEW.partia IS NOT NULL"}}},
      {"realization of the order", {{"BEFORE INSERT ON zamowienie_realizacja", "1"}}},
      {"request of the issue",
       {{"BEFORE UPDATE OF id_partia ON magazyn_pozycja", "NEW.id_partia IS NOT NULL"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const std::string before = Dump();
    Inject(c.triggers);
    EXPECT_THAT(FailedFinish(), HasSubstr(kInjected));
    RemoveInjected();
    EXPECT_EQ(Dump(), before);
    EXPECT_FALSE(Db().InTransaction());
  }
}

TEST_F(DocumentAtomicityTest, ShortageOrConflictLateInTheFinishUndoesItsEarlierSaves) {
  const std::string before = Dump();
  EXPECT_EQ(FailedFinish({.issued = "10"}),
            "Za mało towaru na stanie (stan nie może spaść poniżej zera): TOW-1 Śruba: potrzeba "
            "10 szt, na stanie 9 szt.");
  EXPECT_EQ(Dump(), before);

  TStockDocument stale = Repo().RequireDocument(existing_);
  TStockDocument theirs = stale;
  theirs.Description = "Zmiana biura";
  Repo().SaveDocument(theirs, "Biuro");
  const std::string changed = Dump();
  stale.Description = "Zmiana terminala";
  EXPECT_EQ(FailedFinish({.stale = &stale}),
            "Dokument PW 1/2026 zmienił w międzyczasie inny użytkownik (Biuro) - zamknij okno i "
            "otwórz go ponownie.");
  EXPECT_EQ(Dump(), changed);
}

TEST_F(DocumentAtomicityTest, EveryOperationOnItsOwnLeavesNothingWhenItsLastStepFails) {
  const TStockDocument pw = SaveNew(K::sdkReceipt, March(5));
  const TStockLine line = SaveItem(pw.Id, nut_, "6", "1.00");
  const TStockDocument rw = SaveNew(K::sdkIssue, March(6));
  const TStockLine issue = SaveItem(rw.Id, nut_, "1");

  struct Case {
    const char* operation;
    std::vector<Trigger> triggers;
    std::function<void()> run;
  };
  const std::vector<Trigger> layers = Valuation("magazyn_partia", nut_);
  const Case cases[] = {
      {"new line", layers, [&] { SaveItem(pw.Id, nut_, "2", "3.00"); }},
      {"changed line", layers,
       [&] {
         TStockLine l = line;
         l.Quantity = Money("9");
         Repo().SaveLine(pw.CompanyId, pw.Id, l, "Jan");
       }},
      {"deleted line", layers, [&] { Repo().DeleteLine(1, issue.Id, "Jan"); }},
      {"deleted document", layers, [&] { Repo().DeleteDocument(1, rw.Id); }},
      {"moved date", layers,
       [&] {
         TStockDocument d = Repo().RequireDocument(pw.Id);
         d.Date = March(7);
         Repo().SaveDocument(d, "Jan");
       }},
      {"batch", layers, [&] { Repo().SetLineBatch(1, line.Id, "B", 0, 0, "Jan"); }},
      {"split", layers,
       [&] {
         Repo().SplitLineBatches(1, line.Id,
                                 {TStockLineBatchSplit::Make(Money("2"), "A", 0),
                                  TStockLineBatchSplit::Make(Money("4"), "B", 0)},
                                 "Jan");
       }},
      {"new header", {{"AFTER INSERT ON magazyn_dokument", "1"}}, [&] { SaveNew(K::sdkReceipt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::string before = Dump();
    Inject(c.triggers);
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr(kInjected));
    }
    RemoveInjected();
    EXPECT_EQ(Dump(), before);
    EXPECT_FALSE(Db().InTransaction());
  }
}

TEST_F(DocumentAtomicityTest, TwoConnectionsSavingInTurnNeverShareANumber) {
  auto second = OpenSecond();
  TProductRepository other(second.get());
  other.SetClock(&testing::FixtureNow);
  std::set<int> sequences;
  for (int i = 0; i < 6; ++i) {
    TProductRepository& repo = i % 2 == 0 ? Repo() : other;
    TStockDocument d = NewStockDocument(1, K::sdkIssue, March(10 + i));
    repo.SaveDocument(d, "Jan");
    EXPECT_TRUE(sequences.insert(d.Sequence).second) << d.Sequence;
  }
  EXPECT_EQ(sequences, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(DocumentAtomicityTest, WriterThatCannotWaitForAnOpenTransactionWritesNothing) {
  auto second = OpenSecond({"SQLite.BusyTimeout=0"});
  TProductRepository other(second.get());
  other.SetClock(&testing::FixtureNow);

  Db().StartTransaction();
  TStockDocument first = NewStockDocument(1, K::sdkIssue, March(10));
  Repo().SaveDocument(first, "Jan");
  TStockDocument blocked = NewStockDocument(1, K::sdkIssue, March(10));
  EXPECT_THROW(other.SaveDocument(blocked, "Ewa"), EDatabaseError);
  EXPECT_FALSE(second->InTransaction());
  Db().Commit();

  other.SaveDocument(blocked, "Ewa");
  EXPECT_EQ(StockDocumentNumber(first), "RW 1/2026");
  EXPECT_EQ(StockDocumentNumber(blocked), "RW 2/2026");
}

TEST_F(DocumentAtomicityTest, NumberTakenInBetweenIsRefusedByTheUniqueKey) {
  // A writer outside this server takes the number the save has just read.
  Exec(
      "CREATE TRIGGER wyscig BEFORE INSERT ON magazyn_dokument WHEN NEW.opis = 'wyścig' BEGIN "
      "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, opis) VALUES "
      "(NEW.id_firma, NEW.rodzaj, NEW.rok, NEW.numer_kolejny, NEW.data, 'obcy'); END");
  const std::string before = Dump();
  TStockDocument d = NewStockDocument(1, K::sdkIssue, March(10));
  d.Description = "wyścig";
  EXPECT_THROW(Repo().SaveDocument(d, "Jan"), EDatabaseError);
  EXPECT_EQ(d.Id, 0);
  EXPECT_EQ(Dump(), before);

  d.Description = "";
  Repo().SaveDocument(d, "Jan");
  EXPECT_EQ(StockDocumentNumber(d), "RW 1/2026");
}

TEST_F(DocumentAtomicityTest, NextSequenceIsTheHighestPlusOne) {
  Exec(
      "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) VALUES "
      "(1, 2, 2026, 41, '2026-01-01 00:00:00.000')");
  EXPECT_EQ(TStockDocumentProbe::NextDocumentSequence(Repo(), 1, K::sdkIssue, 2026), 42);
  EXPECT_EQ(TStockDocumentProbe::NextDocumentSequence(Repo(), 1, K::sdkIssue, 2025), 1);
  EXPECT_EQ(TStockDocumentProbe::NextDocumentSequence(Repo(), 2, K::sdkIssue, 2026), 1);
  EXPECT_EQ(TStockDocumentProbe::NextDocumentSequence(Repo(), 1, K::sdkReceipt, 2026), 2);
}

}  // namespace
}  // namespace trelvik
