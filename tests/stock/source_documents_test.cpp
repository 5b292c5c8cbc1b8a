// Documents that follow source documents: made, replaced and removed with
// the invoice or receipt, shortages reported rather than refused, batch
// data carried over, the refusals, and a failure at any step leaving the
// database as it was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "injected_failure.h"
#include "stock/document_save_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using K = TStockDocumentKind;
using S = TStockSource;

// Each test starts with two goods, one service product and 3 pieces of a_ at 1.00, so the stock,
// price or layers it expects can be worked out from that single entry plus the documents it syncs
// itself.
class SourceDocumentsTest : public testing::DocumentDb {
 protected:
  void SetUp() override {
    DocumentDb::SetUp();
    a_ = Product("A", "Farba", "1.00");
    b_ = Product("B", "Pędzel", "3.00");
    service_ = Product("USL", "Transport", "0", 2);
    AddUnit(a_, 1, "karton", "12");
    Stock(a_, "3", "1.00", 0, March(1));
  }

  // The source number is the same whatever the invoice id, so tests that need separate sales have
  // to pass different ids. Calling it twice with one id replaces the first document.
  TStockSyncResult Sale(int invoice, const std::vector<TStockSourceItem>& items,
                        TDateTime date = March(12)) {
    return Repo().SyncSourceDocument(1, K::sdkSale, S::ssSalesInvoice, invoice, "FV 1/2026",
                                     date, items, "Jan");
  }
  // The number is passed with blanks around and inside it, and has to be stored as "FZ 7/2026".
  // The user is a parameter so that a replacement can be told from the first save by who made it.
  TStockSyncResult Purchase(int invoice, const std::vector<TStockSourceItem>& items,
                            const std::string& user = "Jan") {
    return Repo().SyncSourceDocument(1, K::sdkPurchase, S::ssPurchaseInvoice, invoice,
                                     " FZ   7/2026 ", March(11), items, user);
  }
  // An empty unit means the quantity and price are per piece; with "karton" they are per carton
  // and get converted when the line is made.
  static TStockSourceItem Item(int product, const char* quantity, const char* price = "0",
                               const char* unit = "") {
    return MakeStockSourceItem(product, Money(quantity), Money(price), unit);
  }
  // A realization of a supplier order line by the document.
  void Realize(int documentId, int zrodlo) {
    // Every call makes an order of its own, numbered by the counter, so several realizations can
    // point at the same document within one test.
    Exec(
        "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, kontrahent_nazwa) "
        "VALUES (1, 2, 2026, " + std::to_string(++orders_) + ", '2026-03-01 00:00:00.000', 'D')");
    // Has to be read before the next insert, which changes the connection's last row id.
    const int64_t order = Scalar("SELECT last_insert_rowid()");
    Exec("INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc) VALUES (" +
         std::to_string(order) + ", 1, " + std::to_string(a_) + ", 10)");
    const int64_t line = Scalar("SELECT last_insert_rowid()");
    // The row is tied to its document by zrodlo and id_dokument together, without a foreign table
    // being named, so the same id can be recorded under different values of zrodlo.
    Exec("INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, data, "
         "ilosc) VALUES (" + std::to_string(line) + ", " + std::to_string(zrodlo) + ", " +
         std::to_string(documentId) + ", '2026-03-12 00:00:00.000', 1)");
  }

  int a_ = 0, b_ = 0, service_ = 0;
  int orders_ = 0;
};

TEST_F(SourceDocumentsTest, SalesInvoiceIssuesItsGoodsAndReportsShortages) {
  // The service is on the invoice but yields neither a line nor a shortage. For a_ there are 3
  // pieces against 5 sold, which leaves -2.
  const TStockSyncResult first = Sale(41, {Item(a_, "5"), Item(service_, "1")});
  EXPECT_EQ(first.Number, "WZ 1/2026");
  ASSERT_EQ(first.Shortages.size(), 1u);
  EXPECT_EQ(first.Shortages[0].ProductId, a_);
  EXPECT_EQ(first.Shortages[0].Stock, Money("3"));
  EXPECT_EQ(first.Shortages[0].Required, Money("5"));
  EXPECT_TRUE(first.Warnings.empty());
  EXPECT_EQ(StockIn(a_, 0), Money("-2"));

  const TStockDocument wz = Repo().RequireDocument(first.DocumentId);
  EXPECT_EQ(wz.Source, S::ssSalesInvoice);
  EXPECT_EQ(wz.SourceId, 41);
  EXPECT_EQ(wz.SourceNumber, "FV 1/2026");
  EXPECT_EQ(wz.Date, March(12));
  // An issue keeps its quantity with a minus sign. Its price is 1.00 although the invoice item was
  // passed with 0.
  EXPECT_EQ(StoredLines(wz.Id),
            (std::vector<std::string>{"1|" + std::to_string(a_) + "|-5.0000|1.0000|1|-|-|-"}));

  // Again: the old lines do not count against the new ones.
  const TStockSyncResult again = Sale(41, {Item(a_, "5")}, March(13) + 0.5);
  EXPECT_EQ(again.DocumentId, first.DocumentId);
  ASSERT_EQ(again.Shortages.size(), 1u);
  // The book stock is -2 at this moment, yet 3 is reported: without the 5 pieces of the document
  // being replaced it is -2 + 5 = 3.
  EXPECT_EQ(again.Shortages[0].Stock, Money("3"));
  const TStockDocument replaced = Repo().RequireDocument(first.DocumentId);
  EXPECT_EQ(replaced.Version, wz.Version + 1);
  // The half day in the date passed above is cut off; a document keeps the day alone.
  EXPECT_EQ(replaced.Date, March(13));
  EXPECT_EQ(StockIn(a_, 0), Money("-2"));
}

TEST_F(SourceDocumentsTest, SourceWithoutGoodsHasNoDocumentAndLosesTheOneItHad) {
  testing::RawProduct other;
  other.Company = 2;
  other.Code = "X";
  other.Name = "Obcy";
  const int foreign = AddProduct(other);
  // None of the three items can give a line for company 1: a service, a product of company 2 and
  // an id that no product has. They are passed over without a refusal, and DocumentId 0 says that
  // there is no document.
  EXPECT_EQ(Sale(5, {Item(service_, "1"), Item(foreign, "1"), Item(999, "1")}).DocumentId, 0);
  // The one document counted is the stock entry from SetUp.
  EXPECT_EQ(Count("magazyn_dokument"), 1);

  const TStockSyncResult made = Sale(5, {Item(a_, "1")});
  ASSERT_NE(made.DocumentId, 0);
  // The same invoice now holds only a service, so its issue is deleted rather than left empty, and
  // the piece it took returns to stock.
  const TStockSyncResult gone = Sale(5, {Item(service_, "2")});
  EXPECT_EQ(gone.DocumentId, 0);
  EXPECT_EQ(gone.Number, "");
  EXPECT_TRUE(Repo().GetSourceDocuments(1, S::ssSalesInvoice, 5).empty());
  EXPECT_EQ(StockIn(a_, 0), Money("3"));
  EXPECT_TRUE(Allocations(a_).empty());
}

TEST_F(SourceDocumentsTest, PurchaseInvoiceKeepsItsReceiptAndItsBatches) {
  const TStockSyncResult first =
      Purchase(7, {Item(a_, "2", "24.00", "karton"), Item(b_, "1", "5.00")});
  EXPECT_EQ(first.Number, "PZ 1/2026");
  // 24.00 for a carton of 12 makes 2.00 a piece.
  EXPECT_EQ(PurchasePrice(a_), Money("2.00"));
  const TStockDocument pz = Repo().RequireDocument(first.DocumentId);
  EXPECT_EQ(pz.SourceNumber, "FZ 7/2026");
  // The batch goes on the line of a_, which is first here and second after the replacement.
  // Carrying it over by position would hand it to b_.
  Repo().SetLineBatch(1, pz.Lines[0].Id, "L-17", EncodeDate(2027, 1, 31), 0, "Jan");
  Realize(pz.Id, 3);
  const int64_t realizations = Count("zamowienie_realizacja");

  // The lines come in reverse order and a_ is now given in pieces, 12 at 2.50, while the document
  // keeps its id and number.
  const TStockSyncResult again =
      Purchase(7, {Item(b_, "2", "6.00"), Item(a_, "12", "2.50")}, "Ewa");
  EXPECT_EQ(again.DocumentId, first.DocumentId);
  EXPECT_EQ(again.Number, "PZ 1/2026");
  const TStockDocument replaced = Repo().RequireDocument(first.DocumentId);
  EXPECT_EQ(replaced.Version, pz.Version + 1);
  EXPECT_EQ(replaced.ModifiedBy, "Ewa");
  EXPECT_EQ(StoredLines(pz.Id),
            (std::vector<std::string>{"1|" + std::to_string(b_) + "|2.0000|6.0000|1|-|-|-",
                                      "2|" + std::to_string(a_) + "|12.0000|2.5000|1|-|-|-"}));
  ASSERT_EQ(replaced.Lines.size(), 2u);
  EXPECT_EQ(replaced.Lines[1].Batch, "L-17");
  EXPECT_EQ(replaced.Lines[1].Expiry, EncodeDate(2027, 1, 31));
  EXPECT_EQ(PurchasePrice(a_), Money("2.50"));
  EXPECT_EQ(PurchasePrice(b_), Money("6.00"));
  // The receipt realizations are left to the caller to record again.
  EXPECT_EQ(Count("zamowienie_realizacja"), realizations - 1);
}

TEST_F(SourceDocumentsTest, Refusals) {
  // Makes PZ 1/2026 for purchase invoice 8, which the last case runs into.
  Purchase(8, {Item(a_, "1", "1")});
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string message;
  };
  const std::string kindMessage =
      "Z faktury powstaje tylko wydanie ze sprzedaży (WZ) albo przyjęcie z zakupu (PZ).";
  auto sync = [&](K kind, S source, int id) {
    // Copies kind, source and id, because the returned function runs after the parameters of sync
    // are gone.
    return [=, this] {
      Repo().SyncSourceDocument(1, kind, source, id, "FV 2", March(12), {Item(a_, "1")}, "Jan");
    };
  };
  const Case cases[] = {
      {"RW", sync(K::sdkIssue, S::ssSalesInvoice, 1), kindMessage},
      {"PW", sync(K::sdkReceipt, S::ssPurchaseInvoice, 1), kindMessage},
      {"KPL", sync(K::sdkAssembly, S::ssSalesInvoice, 1), kindMessage},
      {"MM", sync(K::sdkTransfer, S::ssSalesInvoice, 1), kindMessage},
      {"no source", sync(K::sdkSale, S::ssNone, 1), kindMessage},
      {"no source id", sync(K::sdkSale, S::ssSalesInvoice, 0), kindMessage},
      {"other kind",
       [&] {
         // Invoice 8 is recognized by source and id, as the number given here differs from the
         // stored one. The message repeats the given number with its blanks, not the tidied form.
         Repo().SyncSourceDocument(1, K::sdkSale, S::ssPurchaseInvoice, 8, " FZ  8 ", March(12),
                                   {Item(a_, "1")}, "Jan");
       },
       "Faktura  FZ  8  ma już dokument magazynowy innego rodzaju (PZ 1/2026)."},
  };
  const std::string before = Dump();
  for (const Case& c : cases) {
    EXPECT_EQ(RefusalOf(c.run), c.message) << c.name;
    // Compared after every case, so a refusal that had already written something is reported under
    // its own name.
    EXPECT_EQ(Dump(), before) << c.name;
  }
}

TEST_F(SourceDocumentsTest, RemovingTheSourceRemovesItsDocumentAndRealizations) {
  const std::string empty = Dump();
  // Removing the document of an invoice that has none is no error and writes nothing.
  Repo().RemoveSourceDocument(1, S::ssPurchaseInvoice, 9);
  EXPECT_EQ(Dump(), empty);

  const int pz = Purchase(9, {Item(a_, "4", "2.00")}).DocumentId;
  Realize(pz, 3);
  Realize(pz, 1);
  Realize(pz, 2);  // an invoice realization stays: it refers to the invoice
  EXPECT_EQ(PurchasePrice(a_), Money("2.00"));
  Repo().RemoveSourceDocument(1, S::ssPurchaseInvoice, 9);
  EXPECT_TRUE(Repo().GetSourceDocuments(1, S::ssPurchaseInvoice, 9).empty());
  // Of the three rows, with zrodlo 3, 1 and 2, the one with 2 is left.
  EXPECT_EQ(Count("zamowienie_realizacja"), 1);
  // The price falls back from 2.00 to 1.00, and the single layer left is that of the 3 pieces from
  // SetUp.
  EXPECT_EQ(PurchasePrice(a_), Money("1.00"));
  EXPECT_EQ(StockIn(a_, 0), Money("3"));
  EXPECT_EQ(Layers(a_).size(), 1u);
}

TEST_F(SourceDocumentsTest, SourceDocumentsComeByKindThenAge) {
  // The PW is made between the two RW, so neither the order of insertion nor its reverse gives the
  // expected result. The document of source id 5 and the one of company 2 must not appear.
  const int rw = Document({.Kind = testing::kRW, .Source = 3, .SourceId = 4});
  const int pw = Document({.Kind = testing::kPW, .Source = 3, .SourceId = 4});
  const int rw2 = Document({.Kind = testing::kRW, .Source = 3, .SourceId = 4});
  Document({.Kind = testing::kRW, .Source = 3, .SourceId = 5});
  Document({.Kind = testing::kRW, .Company = 2, .Source = 3, .SourceId = 4});
  std::vector<int> ids;
  for (const TStockDocument& d : Repo().GetSourceDocuments(1, S::ssStockCount, 4))
    ids.push_back(d.Id);
  EXPECT_EQ(ids, (std::vector<int>{pw, rw, rw2}));
}

TEST_F(SourceDocumentsTest, AFailureAtAnyStepLeavesNothing) {
  const TStockSyncResult existing = Purchase(10, {Item(a_, "2", "2.00"), Item(b_, "1", "4")});
  // Gives the replacement a batch to carry over; without it the update of partia would have
  // nothing to write.
  Repo().SetLineBatch(1, Repo().RequireDocument(existing.DocumentId).Lines[0].Id, "P", 0, 0, "Jan");
  struct Case {
    const char* step;
    std::vector<testing::InjectedTrigger> triggers;
    std::function<void()> run;
  };
  // Swaps the lines and changes the quantities and the price of a_, so the replacement has to
  // write the batch, the purchase price and the valuation.
  auto replace = [&] { Purchase(10, {Item(b_, "3", "4"), Item(a_, "1", "3.00")}); };
  // Invoice 11 has no document yet, so this inserts a header and two lines, the second of which
  // meets the condition on kolejnosc.
  auto fresh = [&] { Sale(11, {Item(a_, "1"), Item(b_, "1")}); };
  const Case cases[] = {
      {"new header", {{"AFTER INSERT ON magazyn_dokument", "1"}}, fresh},
      {"last new line", {{"BEFORE INSERT ON magazyn_pozycja", "NEW.kolejnosc = 2"}}, fresh},
      {"valuation of the last product", testing::ValuationWrites("magazyn_rozchod_partii", b_),
       fresh},
      {"realizations removed", {{"BEFORE DELETE ON zamowienie_realizacja", "1"}}, replace},
      {"header updated", {{"BEFORE UPDATE OF numer_zrodla ON magazyn_dokument", "1"}}, replace},
      {"batch carried over", {{"BEFORE UPDATE OF partia ON magazyn_pozycja", "1"}}, replace},
      {"purchase price", {{"BEFORE UPDATE OF cena_zakupu ON towar", "NEW.id = " +
                                                                     std::to_string(a_)}},
       replace},
      {"valuation of an old product", testing::ValuationWrites("magazyn_partia", a_), replace},
      {"document removed", {{"BEFORE DELETE ON magazyn_dokument", "1"}},
       [&] { Repo().RemoveSourceDocument(1, S::ssPurchaseInvoice, 10); }},
      {"valuation after removal", testing::ValuationWrites("magazyn_partia", b_),
       [&] { Repo().RemoveSourceDocument(1, S::ssPurchaseInvoice, 10); }},
  };
  // Without a realization to delete, the trigger of the "realizations removed" case would never
  // fire. It is added before the dump, so the dump holds it too.
  Realize(existing.DocumentId, 3);
  const std::string before = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // Lives for one pass of the loop, so each case meets its own triggers.
    testing::InjectedFailure failure(Db(), c.triggers);
    try {
      c.run();
      // Reached when no trigger fired, which means that the case no longer hits the step it names.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr(testing::kInjectedFailure));
    }
    EXPECT_EQ(Dump(), before);
    // A transaction left open would show the same data but hold up the next case.
    EXPECT_FALSE(Db().InTransaction());
  }
}

TEST_F(SourceDocumentsTest, InsideTheCallersTransactionTheCallerDecides) {
  const std::string before = Dump();
  Db().StartTransaction();
  Sale(12, {Item(a_, "1")});
  Purchase(13, {Item(b_, "1", "2")});
  // Neither call may end a transaction it did not start: a commit inside Sale or Purchase would
  // survive the rollback below.
  EXPECT_TRUE(Db().InTransaction());
  Db().Rollback();
  EXPECT_EQ(Dump(), before);
}

}  // namespace
}  // namespace trelvik
