// Delivery receipts priced by the purchase invoice that arrives after the
// goods: the average prices per product, the purchase prices and valuation
// that follow, the refusals, the lists, unlinking, and a failure at any
// step of a link leaving the receipt as it was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "injected_failure.h"
#include "stock/document_save_fixture.h"
#include "platform/text.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using testutil::Repeat;
using K = TStockDocumentKind;

// Prepares three products and short ways to make a delivery receipt and invoice items. Tests save
// a receipt, add its lines, link an invoice and read back what followed: line prices, purchase
// prices and the cost of later issues. Refused or failed links are checked by comparing database
// dumps taken before and after.
class DeliveryReceiptsTest : public testing::DocumentDb {
 protected:
  void SetUp() override {
    DocumentDb::SetUp();
    // This check answers true to whatever it is asked, so its verdict decides no test here.
    TProductRepository::RegisterDeliveryCheck([](TUniConnection&, int, int) { return true; });
    a_ = Product("A", "Farba", "1.00");
    b_ = Product("B", "Pędzel", "3.00");
    c_ = Product("C", "Taśma", "0.50");
    AddUnit(a_, 1, "karton", "12");
  }

  // The delivery source is what opens a purchase document to linking; one of the same kind made
  // from an invoice is refused. SaveDocument fills in the id, which the tests then use to add
  // lines.
  TStockDocument Receipt(TDateTime date = March(10)) {
    TStockDocument pz = NewStockDocument(1, K::sdkPurchase, date);
    pz.Source = TStockSource::ssDelivery;
    pz.Party.Name = "Dostawca";
    Repo().SaveDocument(pz, "Terminal");
    return pz;
  }
  static TStockSourceItem Item(int product, const char* quantity, const char* price,
                               const char* unit = "") {
    return MakeStockSourceItem(product, Money(quantity), Money(price), unit);
  }
  // Keeps the order of the list, so comparing ids also checks the sorting.
  std::vector<int> Ids(const std::vector<TStockDocument>& documents) {
    std::vector<int> ids;
    for (const TStockDocument& d : documents) ids.push_back(d.Id);
    return ids;
  }

  int a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(DeliveryReceiptsTest, InvoicePricesEveryLineOfAProductAtItsAverage) {
  const TStockDocument pz = Receipt();
  SaveItem(pz.Id, a_, "2", "1.00");
  SaveItem(pz.Id, b_, "1", "3.00");
  SaveItem(pz.Id, a_, "3", "1.00");
  // Dated a day after the receipt, so its 4 pieces of A come out of the 5 received and must take
  // on the invoice's price.
  const TStockDocument rw = SaveNew(K::sdkIssue, March(11));
  const TStockLine issued = SaveItem(rw.Id, a_, "4");

  // A averages (2*10.00 + 3*12.00) / 5 = 11.20. C is not on the receipt, so its item changes
  // nothing, and B's items of zero and negative quantity are left out, so B keeps 3.00.
  Repo().LinkPurchaseInvoice(pz.Id, 501, "  FZ   12/2026 ",
                             {Item(a_, "2", "10.00"), Item(c_, "9", "9.00"), Item(b_, "0", "7"),
                              Item(a_, "3", "12.00"), Item(b_, "-1", "7")},
                             "Ewa");
  const TStockDocument linked = Repo().RequireDocument(pz.Id);
  EXPECT_EQ(linked.PurchaseInvoiceId, 501);
  EXPECT_EQ(linked.PurchaseInvoiceNumber, "FZ 12/2026");
  // Adding the three lines did not raise the version; only the link did, by one.
  EXPECT_EQ(linked.Version, pz.Version + 1);
  EXPECT_EQ(linked.ModifiedBy, "Ewa");
  EXPECT_TRUE(IsDeliveryReceipt(linked));
  const std::string a = std::to_string(a_), b = std::to_string(b_);
  EXPECT_EQ(StoredLines(pz.Id), (std::vector<std::string>{"1|" + a + "|2.0000|11.2000|1|-|-|-",
                                                          "2|" + b + "|1.0000|3.0000|1|-|-|-",
                                                          "3|" + a + "|3.0000|11.2000|1|-|-|-"}));
  EXPECT_EQ(PurchasePrice(a_), Money("11.20"));
  EXPECT_EQ(PurchasePrice(b_), Money("3.00"));
  EXPECT_EQ(PurchasePrice(c_), Money("0.50"));
  EXPECT_EQ(LinePrice(issued.Id), Money("11.20"));  // the issue was valued anew

  // The same invoice again re-prices: a carton of 12 at 30.00 is 2.50 each.
  Repo().LinkPurchaseInvoice(pz.Id, 501, "FZ 12/2026", {Item(a_, "1", "30.00", "karton")}, "Ewa");
  // The invoice's 12 pieces differ from the 5 received: its quantities only weigh the average and
  // do not alter the receipt.
  EXPECT_EQ(LinePrice(issued.Id), Money("2.50"));
  EXPECT_EQ(Repo().RequireDocument(pz.Id).Version, pz.Version + 2);
}

TEST_F(DeliveryReceiptsTest, ItemsAreAveragedAtFourDecimalsTiesToEven) {
  const TStockDocument pz = Receipt();
  // The receipt holds 8, but the averages below divide by the invoice's own quantities, 2 and then
  // 3.
  const TStockLine line = SaveItem(pz.Id, a_, "8", "1.00");
  // 0.0005 over 2 units is 0.00025: ties to even gives 0.0002, not 0.0003.
  Repo().LinkPurchaseInvoice(pz.Id, 9, "F", {Item(a_, "1", "0.0005"), Item(a_, "1", "0")}, "Ewa");
  EXPECT_EQ(LinePrice(line.Id), Money("0.0002"));
  Repo().LinkPurchaseInvoice(pz.Id, 9, "F", {Item(a_, "1", "1"), Item(a_, "2", "2")}, "Ewa");
  // (1*1 + 2*2) / 3 = 1.66666..., which rounds up at the fourth decimal. The zero-priced item
  // before it also counted towards its average.
  EXPECT_EQ(LinePrice(line.Id), Money("1.6667"));
}

TEST_F(DeliveryReceiptsTest, OnlyAnUnlinkedOrSameInvoiceDeliveryReceiptIsLinked) {
  const TStockDocument pz = Receipt();
  SaveItem(pz.Id, a_, "1", "1");
  // An empty item list still ties the receipt to invoice 7, which the later cases rely on.
  Repo().LinkPurchaseInvoice(pz.Id, 7, "FZ 7", {}, "Ewa");
  const TStockDocument pw = SaveNew(K::sdkReceipt);
  const TStockDocument wz = SaveNew(K::sdkSale);
  // This document shares the kind and the number series of a delivery receipt, hence PZ 2, and
  // differs by its source alone.
  const int invoicePz =
      Repo()
          .SyncSourceDocument(1, K::sdkPurchase, TStockSource::ssPurchaseInvoice, 3, "FZ 3",
                              March(10), {Item(a_, "1", "1")}, "Jan")
          .DocumentId;
  struct Case {
    int document;
    int invoice;
    std::string message;
  };
  // Invoice 0 is tried on a receipt that is already linked, so the missing choice is reported
  // ahead of the earlier link.
  const Case cases[] = {
      {pw.Id, 7, "Dokument PW 1/2026 nie jest przyjęciem z dostawy (PZ bez faktury)."},
      {wz.Id, 7, "Dokument WZ 1/2026 nie jest przyjęciem z dostawy (PZ bez faktury)."},
      {invoicePz, 7, "Dokument PZ 2/2026 nie jest przyjęciem z dostawy (PZ bez faktury)."},
      {pz.Id, 0, "Wybierz fakturę zakupu."},
      {pz.Id, 8, "Do dokumentu PZ 1/2026 dołączono już fakturę FZ 7."},
      {999, 7, "Nie znaleziono dokumentu magazynowego (id 999) - mógł zostać usunięty."},
  };
  const std::string before = Dump();
  for (const Case& c : cases) {
    EXPECT_EQ(RefusalOf([&] {
                Repo().LinkPurchaseInvoice(c.document, c.invoice, "FZ 8", {Item(a_, "1", "5")},
                                           "Ewa");
              }),
              c.message);
    EXPECT_EQ(Dump(), before) << c.message;
  }
}

TEST_F(DeliveryReceiptsTest, ListsAndUnlinking) {
  // Saved out of date order, so the lists below can only match if they are sorted by date and not
  // by id.
  const TStockDocument late = Receipt(March(12));
  const TStockDocument early = Receipt(March(9));
  const TStockDocument free = Receipt(March(10));
  // A receipt of another kind, which none of the lists may show.
  SaveNew(K::sdkReceipt);
  for (const TStockDocument* d : {&late, &early, &free}) SaveItem(d->Id, a_, "1", "1");
  Repo().LinkPurchaseInvoice(late.Id, 70, "FZ 70", {Item(a_, "1", "4")}, "Ewa");
  Repo().LinkPurchaseInvoice(early.Id, 70, "FZ 70", {Item(a_, "1", "4")}, "Ewa");
  // With the flag false every delivery receipt of the company is listed, linked or not. With it
  // true only those whose invoice equals the last argument are, where 0 means no invoice yet.
  EXPECT_EQ(Ids(Repo().GetDeliveryReceipts(1, false, 0)),
            (std::vector<int>{early.Id, free.Id, late.Id}));
  EXPECT_EQ(Ids(Repo().GetDeliveryReceipts(1, true, 0)), (std::vector<int>{free.Id}));
  EXPECT_EQ(Ids(Repo().GetDeliveryReceipts(1, true, 70)), (std::vector<int>{early.Id, late.Id}));
  EXPECT_TRUE(Repo().GetDeliveryReceipts(2, false, 0).empty());
  EXPECT_EQ(Repo().GetDeliveryReceipts(1, true, 70)[0].Lines.size(), 1u);

  const std::string before = Dump();
  EXPECT_EQ(Repo().UnlinkPurchaseInvoice(1, 71), 0);
  EXPECT_EQ(Repo().UnlinkPurchaseInvoice(2, 70), 0);
  // An unlinked receipt holds invoice 0, so without a guard this call would match the free one and
  // touch it.
  EXPECT_EQ(Repo().UnlinkPurchaseInvoice(1, 0), 0);
  EXPECT_EQ(Dump(), before);

  const int version = Repo().RequireDocument(late.Id).Version;
  // Returns how many receipts were released; each one's version goes up, as the check on the late
  // one shows.
  EXPECT_EQ(Repo().UnlinkPurchaseInvoice(1, 70), 2);
  const TStockDocument unlinked = Repo().RequireDocument(late.Id);
  EXPECT_EQ(unlinked.PurchaseInvoiceId, 0);
  EXPECT_EQ(unlinked.PurchaseInvoiceNumber, "");
  EXPECT_EQ(unlinked.Version, version + 1);
  EXPECT_EQ(unlinked.Lines[0].Price, Money("4"));  // the invoice's price stays
  EXPECT_EQ(Ids(Repo().GetDeliveryReceipts(1, true, 0)),
            (std::vector<int>{early.Id, free.Id, late.Id}));
}

TEST_F(DeliveryReceiptsTest, LongInvoiceNumberIsCutWithoutSplittingACharacter) {
  EXPECT_EQ(Utf16Left("ąbc", 2), "ąb");
  // The third unit would be the first half of the pair, so the whole character is dropped and two
  // units remain.
  EXPECT_EQ(Utf16Left("ab\xF0\x9F\x93\xA6", 3), "ab");  // a surrogate pair counts two
  EXPECT_EQ(Utf16Left("ab\xF0\x9F\x93\xA6", 4), "ab\xF0\x9F\x93\xA6");
  const TStockDocument pz = Receipt();
  SaveItem(pz.Id, a_, "1", "1");
  // Each letter is one UTF-16 unit though two bytes in UTF-8, and the last character is two units,
  // 257 in all. The stored number loses that character whole and keeps all 255 letters.
  Repo().LinkPurchaseInvoice(pz.Id, 5, Repeat("ż", 255) + "\xF0\x9F\x93\xA6", {}, "Ewa");
  EXPECT_EQ(Repo().RequireDocument(pz.Id).PurchaseInvoiceNumber, Repeat("ż", 255));
}

TEST_F(DeliveryReceiptsTest, AFailureAtAnyStepOfALinkLeavesNothing) {
  const TStockDocument pz = Receipt();
  SaveItem(pz.Id, a_, "2", "1");
  SaveItem(pz.Id, b_, "2", "1");
  // The issue of B gives the valuation a withdrawal to cost again, which the last case needs in
  // order to fail there.
  const TStockDocument rw = SaveNew(K::sdkIssue, March(11));
  SaveItem(rw.Id, b_, "1");
  struct Case {
    const char* step;
    std::vector<testing::InjectedTrigger> triggers;
  };
  // B comes after A, so A has already been re-priced or re-valued when a step of B fails, and the
  // rollback must undo that too.
  const Case cases[] = {
      {"header", {{"BEFORE UPDATE OF id_faktura_zakupu ON magazyn_dokument", "1"}}},
      {"price of the last product", {{"BEFORE UPDATE OF cena ON magazyn_pozycja",
                                      "NEW.id_towar = " + std::to_string(b_)}}},
      {"purchase price", {{"BEFORE UPDATE OF cena_zakupu ON towar", "1"}}},
      {"valuation of the last product", testing::ValuationWrites("magazyn_rozchod_partii", b_)},
  };
  const std::string before = Dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    testing::InjectedFailure failure(Db(), c.triggers);
    try {
      // Both prices differ from the received 1, so the link has real changes to write at each
      // step.
      Repo().LinkPurchaseInvoice(pz.Id, 3, "FZ 3", {Item(a_, "2", "5"), Item(b_, "2", "6")},
                                 "Ewa");
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      // Only the injected message counts; another database error would mean the step was never
      // reached.
      EXPECT_THAT(e.what(), HasSubstr(testing::kInjectedFailure));
    }
    // Covers the whole database, so a changed purchase price or issue cost would show as well as a
    // changed receipt.
    EXPECT_EQ(Dump(), before);
    EXPECT_FALSE(Db().InTransaction());
  }
}

}  // namespace
}  // namespace trelvik
