// What orders receive from the documents that fulfil them: the WZ made for a
// customer order (with requested receipt lines or from office quantities),
// the realizations of a PZ and of a sales invoice, and the supplier orders
// proposed from minimum stock. A refused or failed issue leaves no document,
// line, valuation or realization behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "stock/order_repository_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using OK = TStockOrderKind;

std::string N(int value) { return std::to_string(value); }

// The screw, the nut and the service are created afresh for each test, and the screw gets a second
// unit, Karton, worth 12 pieces. The expected messages spell out the codes, names and units set up
// here, so a change to one of them changes the texts the tests compare.
class OrderRealizationsTest : public testing::OrderDb {
 protected:
  void SetUp() override {
    OrderDb::SetUp();
    screw_ = Product("TOW-1", "Śruba", "1.50");
    nut_ = Product("TOW-2", "Nakrętka", "0.20");
    service_ = Product("USL-1", "Montaż", "0", 2);
    AddUnit(screw_, 1, "Karton", "12");
  }

  // A batchLine of 0 requests no receipt. The issued line is then stored with a NULL request and
  // the stock is taken FIFO/FEFO; another value is the id of the receipt line to draw from.
  TStockIssueItem Item(int product, const std::string& quantity, int batchLine = 0) {
    return TStockIssueItem::Make(product, Money(quantity), batchLine, "");
  }
  // A PZ of company `company` from the supplier with one line per (product,
  // quantity); returns the document id.
  int Pz(const std::vector<std::pair<int, std::string>>& lines, int company = 1,
         int kind = testing::kPZ) {
    testing::DocumentSpec spec;
    spec.Kind = kind;
    spec.Company = company;
    spec.Date = March(12);
    const int id = Document(spec);
    int position = 0;
    // Positions start at 1 because the counter is raised before it is used.
    for (const auto& [product, quantity] : lines)
      Line({.Document = id, .Product = product, .Quantity = quantity, .Position = ++position});
    return id;
  }

  int screw_ = 0;
  int nut_ = 0;
  int service_ = 0;
};

// The receipts differ in price, so the price of an issued line tells which receipt it was drawn
// from.
TEST_F(OrderRealizationsTest, AnIssueWithBatchesShipsTheOrderFromTheRequestedReceipts) {
  const TStockLine first = Stock(screw_, "4", "1.00", 0, March(1));
  const TStockLine second = Stock(screw_, "3", "2.00", 0, March(2));
  Stock(screw_, "10", "3.00", 0, March(3));
  // The items issued below add up to 3 + 2 + 5 = 10, exactly the ordered quantity, which is why
  // the order ends fully realized.
  TStockOrder order = Draft(OK::sokCustomer, {{screw_, "10"}});
  order.PartyReference = "REF-7";
  Orders().SaveOrder(order, "Jan");

  const TStockDocument wz = Orders().CreateIssueWithBatches(
      order.Id, 0, {Item(screw_, "3", first.Id), Item(screw_, "2", second.Id), Item(screw_, "5")},
      March(13), "Terminal");
  EXPECT_EQ(wz.Kind, TStockDocumentKind::sdkSale);
  EXPECT_EQ(wz.OrderId, order.Id);
  EXPECT_EQ(wz.Party.Name, "Odbiorca");
  // The description carries the order number, and the customer's own reference follows it in
  // brackets.
  EXPECT_EQ(wz.Description, "Realizacja zamówienia ZK 1/2026 (REF-7)");
  ASSERT_EQ(wz.Lines.size(), 3u);
  EXPECT_EQ(LineRequest(wz.Lines[0].Id), first.Id);
  EXPECT_EQ(LineRequest(wz.Lines[1].Id), second.Id);
  EXPECT_EQ(LineRequest(wz.Lines[2].Id), -1);  // NULL: FIFO/FEFO
  EXPECT_EQ(LinePrice(wz.Lines[0].Id), Money("1.00"));
  EXPECT_EQ(LinePrice(wz.Lines[1].Id), Money("2.00"));

  TStockOrder after;
  Orders().FindOrder(order.Id, after);
  EXPECT_EQ(after.Lines[0].Realized, Money("10"));
  // State 2 is reached once the realized quantity covers the order; an order realized only in part
  // reports 1.
  EXPECT_EQ(StockOrderState(after), 2);

  // Nothing remains: a further issue is refused and writes nothing.
  const std::string before = OrderDump();
  EXPECT_EQ(RefusalOf([&] {
              Orders().CreateIssueWithBatches(order.Id, 0, {Item(screw_, "1")}, March(13), "T");
            }),
            "TOW-1 Śruba: do wydania w zamówieniu ZK 1/2026 pozostało 0 szt.");
  EXPECT_EQ(OrderDump(), before);
}

// Each refusal is compared by its full text, so a case also shows which check answered, and the
// dump shows that nothing was written before it did.
TEST_F(OrderRealizationsTest, IssueRefusalsWriteNothing) {
  // Fifty screws are far more than the cases ask for, so no refusal here can be a shortage of
  // stock.
  Stock(screw_, "50", "1.00");
  // The service is on the order on purpose: its item gets past the check that the product was
  // ordered and reaches the refusal meant for services. The nut is left off for the opposite
  // reason.
  const TStockOrder order = SaveOrder(OK::sokCustomer, {{screw_, "5"}, {service_, "1"}});
  const TStockOrder supplier = SaveOrder(OK::sokSupplier, {{screw_, "5"}}, "Dostawca");
  // This becomes ZK 2/2026, not 3, because the supplier order saved before it is numbered in its
  // own ZD series.
  const TStockOrder cancelled = SaveOrder(OK::sokCustomer, {{screw_, "5"}});
  Orders().SetCancelled(1, cancelled.Id, true, "Jan");

  struct Case {
    int order;
    std::vector<TStockIssueItem> items;
    std::string message;
  };
  // In the last case each item fits into the 5 screws ordered, but 3 + 2.5 = 5.5 does not.
  // CreateIssueWithBatches therefore has to add up the items of one product before it compares
  // them with what remains, unlike CreateIssue, which looks at each item alone.
  const std::vector<Case> cases = {
      {999, {Item(screw_, "1")}, "Nie znaleziono zamówienia - mogło zostać usunięte."},
      {supplier.Id, {Item(screw_, "1")}, "Wydanie (WZ) realizuje zamówienie od klienta."},
      {cancelled.Id, {Item(screw_, "1")}, "Zamówienie ZK 2/2026 jest anulowane."},
      {order.Id, {Item(screw_, "0"), Item(nut_, "-1")},
       "Brak pozycji do wydania (ilość większa od zera)."},
      {order.Id, {Item(nut_, "1")}, "Towaru (id " + N(nut_) + ") nie ma w zamówieniu ZK 1/2026."},
      {order.Id, {Item(service_, "1")},
       "USL-1 Montaż to usługa - wydaje się tylko towary (usługę rozlicza faktura)."},
      {order.Id, {Item(screw_, "3"), Item(screw_, "2.5")},
       "TOW-1 Śruba: do wydania w zamówieniu ZK 1/2026 pozostało 5 szt."},
  };
  // The dump is taken after the cancellation above, so it holds the state the refusals have to
  // preserve.
  const std::string before = OrderDump();
  for (const Case& c : cases) {
    EXPECT_EQ(RefusalOf([&] {
                Orders().CreateIssueWithBatches(c.order, 0, c.items, March(13), "T");
              }),
              c.message);
    EXPECT_EQ(OrderDump(), before) << c.message;
  }
  // The office entry point takes other item types but has to give the same refusal for a supplier
  // order. For an empty selection it has a text of its own.
  EXPECT_EQ(RefusalOf([&] {
              Orders().CreateIssue(supplier.Id, {MakeStockSourceItem(screw_, Money("1"),
                                                                     Currency(), "")},
                                   March(13), "T");
            }),
            "Wydanie (WZ) realizuje zamówienie od klienta.");
  EXPECT_EQ(RefusalOf([&] { Orders().CreateIssue(order.Id, {}, March(13), "T"); }),
            "Zaznacz pozycje zamówienia do wydania (ilość większa od zera).");
  EXPECT_EQ(OrderDump(), before);

  // A zero item of a product not on the order is dropped.
  const TStockDocument wz = Orders().CreateIssueWithBatches(
      order.Id, 0, {Item(nut_, "0"), Item(screw_, "5")}, March(13), "T");
  // The nut on its own with quantity 1 was refused above as not ordered. With quantity 0 it is
  // removed before that check, so the screws are still issued.
  EXPECT_EQ(wz.Lines.size(), 1u);
}

// The nuts are in stock (9 for 5) and come first, while the screws are short (2 for 5), so the
// issue fails on its second item and the part for the nuts must not survive.
TEST_F(OrderRealizationsTest, AShortageRollsTheWholeIssueBack) {
  Stock(screw_, "2", "1.00");
  Stock(nut_, "9", "1.00");
  const TStockOrder order = SaveOrder(OK::sokCustomer, {{nut_, "5"}, {screw_, "5"}});
  const std::string before = OrderDump();
  // The first pass leaves the transaction to the repository, which must undo its own work. In the
  // second the caller already holds one, and the failed issue must leave it in a state the caller
  // can still roll back.
  for (bool outer : {false, true}) {
    if (outer) Db().StartTransaction();
    EXPECT_THAT(RefusalOf([&] {
                  Orders().CreateIssueWithBatches(order.Id, 0, {Item(nut_, "5"), Item(screw_, "5")},
                                                  March(13), "T");
                }),
                StartsWith("Za mało towaru na stanie"));
    if (outer) Db().Rollback();
    // With an outer transaction the comparison comes after the caller's rollback, so that pass
    // checks the state both sides leave together.
    EXPECT_EQ(OrderDump(), before);
  }
}

// Quantities are entered in the unit of the item: one Karton counts as 12 screws, so the two screw
// items issue 12 + 15 = 27 pieces against 20 ordered.
TEST_F(OrderRealizationsTest, AnOfficeIssueChecksEachItemAndRecordsItsUnit) {
  Stock(screw_, "100", "1.00");
  const TStockOrder order = SaveOrder(OK::sokCustomer, {{screw_, "20"}});
  // Each item fits into the 20 remaining, together they do not: accepted,
  // and the realizations stop at what the order needs.
  const TStockDocument wz = Orders().CreateIssue(
      order.Id,
      {MakeStockSourceItem(screw_, Money("1"), Currency(), "Karton"),
       MakeStockSourceItem(screw_, Money("15"), Currency(), ""),
       MakeStockSourceItem(nut_, Money("0"), Currency(), "")},
      March(13), "Jan");
  // Three items were passed in, but the nut with quantity 0 makes no line, even though it is not
  // on the order.
  ASSERT_EQ(wz.Lines.size(), 2u);
  EXPECT_EQ(wz.WarehouseId, 0);
  // Lines of an issue hold negative quantities in the base unit, so one Karton becomes -12 while
  // the line still remembers the unit it was entered in.
  EXPECT_EQ(wz.Lines[0].Quantity, Money("-12"));
  EXPECT_EQ(wz.Lines[0].LineUnit, "Karton");
  EXPECT_EQ(wz.Lines[1].Quantity, Money("-15"));
  EXPECT_EQ(wz.Lines[1].LineUnit, "Karton");  // the unit of the first item of the product
  TStockOrder after;
  Orders().FindOrder(order.Id, after);
  // Of the 27 pieces issued only 20 count as realized; the surplus of 7 is not booked against the
  // order.
  EXPECT_EQ(after.Lines[0].Realized, Money("20"));

  // The realized 20 leave 20 - 20 = 0 to issue, so now even a single piece is refused.
  EXPECT_EQ(RefusalOf([&] {
              Orders().CreateIssue(order.Id,
                                   {MakeStockSourceItem(screw_, Money("1"), Currency(), "")},
                                   March(13), "Jan");
            }),
            "TOW-1 Śruba: do wydania w zamówieniu ZK 1/2026 pozostało 0 szt.");
}

// The PZ brings 7 + 3 = 10 screws. The older order takes the 6 it needs and the newer one the
// remaining 4 of its 8; its nut line gets nothing because the PZ has no nuts.
TEST_F(OrderRealizationsTest, APzRealizesTheSuppliersOpenOrdersOldestFirst) {
  const std::string supplier = "Dostawca";
  const TStockOrder older = SaveOrder(OK::sokSupplier, {{screw_, "6"}}, supplier, March(1));
  const TStockOrder newer =
      SaveOrder(OK::sokSupplier, {{screw_, "8"}, {nut_, "1"}}, supplier, March(2));
  // Another supplier's order carries the same date as the oldest one and could absorb the whole
  // delivery, so a missing comparison of suppliers would show up in the rows.
  SaveOrder(OK::sokSupplier, {{screw_, "50"}}, "Inny", March(1));
  const int pz = Pz({{screw_, "7"}, {screw_, "3"}});
  // The orders were saved with neither a party id nor a tax number, so only the name can match
  // them, and it has to do so despite the blanks around it.
  const TStockParty party = TStockParty::Make(4, "  Dostawca  ", "PL 111");

  EXPECT_THAT(Orders().SyncReceiptRealizations(1, pz, party),
              ElementsAre("ZD 1/2026", "ZD 2/2026"));
  // The part the expected rows share: source 3 marks a receipt, where an invoice is stored as 2,
  // followed by the id, number and date of the PZ.
  const std::string own = "|3|" + N(pz) + "|PZ 1/2026|2026-03-12|";
  EXPECT_THAT(Realizations(), ElementsAre(N(older.Lines[0].Id) + own + "6.0000",
                                          N(newer.Lines[0].Id) + own + "4.0000"));
  TStockDocument document;
  Repo().FindDocument(pz, document);
  // The synchronisation also writes the party into the document, with the name trimmed.
  EXPECT_EQ(document.Party.Id, 4);
  EXPECT_EQ(document.Party.Name, "Dostawca");
  EXPECT_EQ(document.Party.TaxId, "PL 111");

  // Synchronised again after a line dropped: its own rows no longer count.
  Exec("UPDATE magazyn_pozycja SET ilosc = 2 WHERE id_magazyn_dokument = " + N(pz) +
       " AND ilosc = 7");
  // The PZ now holds 2 + 3 = 5 screws. Its earlier 6 and 4 must be removed before the need is
  // worked out, otherwise the older order would look full; instead it takes the 5 and nothing is
  // left for the newer one.
  EXPECT_THAT(Orders().SyncReceiptRealizations(1, pz, party), ElementsAre("ZD 1/2026"));
  EXPECT_THAT(Realizations(), ElementsAre(N(older.Lines[0].Id) + own + "5.0000"));

  // A supplier without open orders: the party is set, the rows go.
  EXPECT_THAT(Orders().SyncReceiptRealizations(1, pz, TStockParty::Make(0, "Nowy", "")),
              IsEmpty());
  EXPECT_THAT(Realizations(), IsEmpty());
  Repo().FindDocument(pz, document);
  EXPECT_EQ(document.Party.Name, "Nowy");
  EXPECT_EQ(document.Party.Id, 0);
}

// An open order of the same supplier is waiting, so a wrongly accepted document would leave a
// realization. The three calls pass a receipt of another kind, a PZ of company 2 and an id with no
// document.
TEST_F(OrderRealizationsTest, OnlyAPzOfTheCompanyIsSynchronised) {
  SaveOrder(OK::sokSupplier, {{screw_, "6"}}, "Dostawca");
  const TStockParty party = TStockParty::Make(0, "Dostawca", "");
  const int receipt = Pz({{screw_, "5"}}, 1, testing::kPW);
  const int foreign = Pz({{Goods("OBCY", "0", 2), "5"}}, 2);
  const std::string before = OrderDump();
  EXPECT_THAT(Orders().SyncReceiptRealizations(1, receipt, party), IsEmpty());
  EXPECT_THAT(Orders().SyncReceiptRealizations(1, foreign, party), IsEmpty());
  EXPECT_THAT(Orders().SyncReceiptRealizations(1, 999, party), IsEmpty());
  EXPECT_EQ(OrderDump(), before);
}

TEST_F(OrderRealizationsTest, AnInvoiceRealizesTheCustomerOrdersItNames) {
  // Two lines of one product show that the quantity runs on from the first line into the second.
  const TStockOrder order = SaveOrder(OK::sokCustomer, {{screw_, "10"}, {screw_, "5"}});
  SaveOrder(OK::sokSupplier, {{screw_, "10"}}, "Dostawca");
  const TStockOrder cancelled = SaveOrder(OK::sokCustomer, {{screw_, "10"}});
  Orders().SetCancelled(1, cancelled.Id, true, "Jan");
  // The list names one order twice in different spellings, then a supplier order, a cancelled
  // order, plain text and a number nobody has. Only the first order may be realized, and only
  // once.
  const std::vector<std::string> numbers = {"ZK 1/2026", " zk 1/2026", "ZD 1/2026", "ZK 2/2026",
                                            "faktura", "ZK 9/2026"};
  // One Karton is 12 screws: the first line takes its 10 and the second the other 2 of its 5. The
  // service is not on the order and leaves no row.
  const std::vector<TStockSourceItem> items = {
      MakeStockSourceItem(screw_, Money("1"), Money("120"), "Karton"),
      MakeStockSourceItem(service_, Money("1"), Money("50"), "")};

  EXPECT_THAT(Orders().SyncInvoiceRealizations(1, 77, "FV 5/2026", March(13), numbers, items),
              ElementsAre("ZK 1/2026"));
  const std::string own = "|2|77|FV 5/2026|2026-03-13|";
  EXPECT_THAT(Realizations(), ElementsAre(N(order.Lines[0].Id) + own + "10.0000",
                                          N(order.Lines[1].Id) + own + "2.0000"));

  // Again with a date of 0: the database refuses and the earlier rows stay.
  const std::string before = OrderDump();
  EXPECT_THROW(Orders().SyncInvoiceRealizations(1, 77, "FV 5/2026", TDateTime(), numbers, items),
               EDatabaseError);
  // Replacing the rows is one unit: when the insert fails, the removal of the earlier rows has to
  // be undone with it.
  EXPECT_EQ(OrderDump(), before);

  // Numbers that match nothing still remove the invoice's earlier rows.
  EXPECT_THAT(Orders().SyncInvoiceRealizations(1, 77, "FV 5/2026", March(13), {"x"}, items),
              IsEmpty());
  EXPECT_THAT(Realizations(), IsEmpty());
  // An invoice id of 0 realizes nothing, even though the numbers and items would match.
  EXPECT_THAT(Orders().SyncInvoiceRealizations(1, 0, "", March(13), numbers, items), IsEmpty());
  EXPECT_THAT(Realizations(), IsEmpty());
}

TEST_F(OrderRealizationsTest, RemovingAnInvoiceTouchesOnlyTheCompanysOrders) {
  const TStockOrder order = SaveOrder(OK::sokCustomer, {{screw_, "10"}});
  Realize(order.Lines[0].Id, "2", 77);
  // The id is right but the order belongs to company 1, so a call for company 2 removes nothing.
  // An id of 0 does not act as a wildcard either.
  Orders().RemoveInvoiceRealizations(2, 77);
  EXPECT_EQ(Realizations().size(), 1u);
  Orders().RemoveInvoiceRealizations(1, 0);
  EXPECT_EQ(Realizations().size(), 1u);
  Orders().RemoveInvoiceRealizations(1, 77);
  EXPECT_THAT(Realizations(), IsEmpty());
}

// The proposed quantity is the minimum less what is in stock and on order, plus what customers
// still wait for. Products whose supplier is the same party are gathered into one order.
TEST_F(OrderRealizationsTest, ProposalsRestoreMinimumStockPerLastSupplier) {
  const int bolt = Product("TOW-3", "Wkręt", "0.10");
  const int washer = Product("TOW-4", "Podkładka", "0.05");
  const int pin = Product("TOW-5", "Kołek", "0.01");
  // The minimum is set on the service too, so its absence from the proposal shows that services
  // are passed over.
  Exec("UPDATE towar SET stan_minimalny = 10");
  // The pin has no stock at all and would need 10, but an inactive product is not proposed.
  Exec("UPDATE towar SET aktywny = 0 WHERE id = " + N(pin));
  Receipt(screw_, "4", "1.00");
  Receipt(nut_, "4", "1.00");
  // The bolt stands exactly at its minimum of 10, and that calls for no order.
  Receipt(bolt, "10", "1.00");
  // Once the supplier order below is saved, the nut comes to 4 - 3 + 9 = 10, its minimum, and so
  // needs nothing more.
  SaveOrder(OK::sokCustomer, {{screw_, "3"}, {nut_, "3"}});
  SaveOrder(OK::sokSupplier, {{screw_, "5"}, {nut_, "9"}}, "Dostawca");
  // Records a PZ that names a supplier. The quantity is tiny but still counts as stock, which is
  // where the odd fractions in the expected quantities come from.
  auto lastBought = [&](int product, const std::string& party, const std::string& taxId) {
    testing::DocumentSpec spec;
    spec.Kind = testing::kPZ;
    spec.PartyName = party;
    spec.PartyTaxId = taxId;
    Line({.Document = Document(spec), .Product = product, .Quantity = "0.0001"});
  };
  // The names differ, but both tax numbers have the same digits, so the screw and the washer share
  // a supplier and thus a proposal.
  lastBought(screw_, "Alfa", "526-025-02-74");
  lastBought(washer, "Alfa Sp. z o.o.", "PL5260250274");

  const std::vector<TStockOrder> proposals = Orders().ProposeSupplierOrders(1, March(14));
  ASSERT_EQ(proposals.size(), 1u);
  const TStockOrder& p = proposals[0];
  // A proposal is not saved and has no number yet.
  EXPECT_EQ(StockOrderNumber(p), "ZD (nowe)");
  EXPECT_EQ(p.Party.Name, "Alfa Sp. z o.o.");  // the supplier of the first product met
  EXPECT_EQ(p.Notes, "Uzupełnienie stanu minimalnego.");
  EXPECT_EQ(p.Date, March(14));
  ASSERT_EQ(p.Lines.size(), 2u);
  // Sorted as the catalogue lists them: Podkładka before Śruba.
  EXPECT_EQ(p.Lines[0].ProductId, washer);
  EXPECT_EQ(p.Lines[0].Position, 1);
  // Only the 0.0001 from the PZ is in stock: 10 - 0.0001 = 9.9999.
  EXPECT_EQ(p.Lines[0].Quantity, Money("9.9999"));
  EXPECT_EQ(p.Lines[0].Price, Money("0.05"));
  EXPECT_EQ(p.Lines[1].ProductId, screw_);
  EXPECT_EQ(p.Lines[1].Position, 2);
  EXPECT_EQ(p.Lines[1].Quantity, Money("3.9999"));  // 10 - (4.0001 + 5 - 3)
  EXPECT_EQ(p.Lines[1].Code, "TOW-1");
}

TEST_F(OrderRealizationsTest, ProductsWithoutASupplierShareOneProposal) {
  Exec("UPDATE towar SET stan_minimalny = 2 WHERE id IN (" + N(screw_) + ", " + N(nut_) + ")");
  std::vector<TStockOrder> proposals = Orders().ProposeSupplierOrders(1, March(14));
  ASSERT_EQ(proposals.size(), 1u);
  // SameParty answers false for two nameless parties, yet products with no known supplier must end
  // up together in one order.
  EXPECT_EQ(proposals[0].Party.Name, "");
  ASSERT_EQ(proposals[0].Lines.size(), 2u);
  EXPECT_EQ(proposals[0].Lines[1].Position, 2);
  // The proposal cannot be saved until someone names the supplier. The refused attempt uses up no
  // number, as the save below still gets the first one.
  EXPECT_EQ(RefusalOf([&] { Orders().SaveOrder(proposals[0], "Jan"); }),
            "Podaj dostawcę zamówienia.");
  proposals[0].Party.Name = "Nowy dostawca";
  Orders().SaveOrder(proposals[0], "Jan");
  EXPECT_EQ(StockOrderNumber(proposals[0]), "ZD 1/2026");
}

}  // namespace
}  // namespace trelvik
