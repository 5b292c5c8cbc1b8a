// Orders saved, read, cancelled and deleted through the order repository on
// a SQLite file: numbering per company, kind and year, versions and the
// conflict messages, lines in alternative units, the refusals with their
// Polish messages, open quantities, counterparty comparison, the last
// supplier, and a save that fails at any statement leaving nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "stock/order_repository_fixture.h"
#include "stock_test_util.h"

namespace trelvik {

// Reaches the row writers so the statement texts can be recorded.
struct TStockOrderRepositoryProbe {
  // Goes straight to InsertOrder, past SaveOrder, so the statements can be recorded on a
  // connection with no database behind it.
  static void Insert(TStockOrderRepository& repo, TStockOrder& order) {
    repo.InsertOrder(order, "Ewa", testing::March(1));
  }
};

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using OK = TStockOrderKind;

// No product has an alternative unit here; the tests that need a Karton add it themselves, so each
// shows the factor it relies on.
class OrderRepositoryTest : public testing::OrderDb {
 protected:
  void SetUp() override {
    OrderDb::SetUp();
    screw_ = Product("TOW-1", "Śruba", "1.50");
    nut_ = Product("TOW-2", "Nakrętka");
    service_ = Product("USL-1", "Montaż", "0", 2);
  }
  int screw_ = 0;
  int nut_ = 0;
  int service_ = 0;
};

// Both series start from 1: the two customer orders are ZK 1 and ZK 2, and the supplier order
// saved after them is ZD 1.
TEST_F(OrderRepositoryTest, NewOrdersAreNumberedPerKindAndYearAndReadBack) {
  const TStockOrder first = SaveOrder(OK::sokCustomer, {{screw_, "5"}, {nut_, "2", "", "3.5"}});
  const TStockOrder second = SaveOrder(OK::sokCustomer, {{screw_, "1"}});
  const TStockOrder supplier = SaveOrder(OK::sokSupplier, {{screw_, "7"}}, "Dostawca");
  EXPECT_EQ(StockOrderNumber(first), "ZK 1/2026");
  EXPECT_EQ(StockOrderNumber(second), "ZK 2/2026");
  EXPECT_EQ(StockOrderNumber(supplier), "ZD 1/2026");

  EXPECT_EQ(first.Version, 0);
  EXPECT_EQ(first.CreatedBy, "Jan");
  EXPECT_EQ(first.ModifiedAt, testing::FixtureNow());
  ASSERT_EQ(first.Lines.size(), 2u);
  EXPECT_EQ(first.Lines[1].Position, 2);
  EXPECT_EQ(first.Lines[1].Code, "TOW-2");
  EXPECT_EQ(first.Lines[1].Price, Money("3.5"));
  // The line was given no unit; the name of the base unit is filled in from the product.
  EXPECT_EQ(first.Lines[1].UnitName, "szt");

  TStockOrder found;
  // The lookup ignores case and blanks inside and around the number.
  ASSERT_TRUE(Orders().FindByNumber(1, "  zk 2 / 2026 ", found));
  EXPECT_EQ(found.Id, second.Id);
  // In turn: a year of two digits, a trailing character, an unknown prefix, a missing number, a
  // number not yet given, one too large for an int, and an empty text. Each must simply find
  // nothing, without throwing.
  for (const char* text : {"ZK 2/26", "ZK 2/2026x", "ZX 2/2026", "ZK /2026", "ZK 3/2026",
                           "ZK 99999999999/2026", ""}) {
    EXPECT_FALSE(Orders().FindByNumber(1, text, found)) << text;
    // The variable still holds the order found above when the loop starts, so a failed search has
    // to clear it and not leave the old order behind.
    EXPECT_EQ(found.Id, 0);
  }
  EXPECT_FALSE(Orders().FindByNumber(2, "ZK 2/2026", found));  // another company's number
  EXPECT_FALSE(Orders().FindOrder(999, found));
}

// One save removes a line, changes another and adds a third, so the three ways a line can be
// written are covered together.
TEST_F(OrderRepositoryTest, AnUpdateKeepsNumberMovesVersionAndRewritesLines) {
  TStockOrder o = SaveOrder(OK::sokCustomer, {{screw_, "5"}, {nut_, "2"}});
  // This id shows later that the remaining line was updated in place and not deleted and inserted
  // again.
  const int keptId = o.Lines[1].Id;
  // The new date falls in the next year, but the number given at the first save stays ZK 1/2026.
  o.Date = EncodeDate(2027, 1, 5);
  o.Lines.erase(o.Lines.begin());  // the unrealized first line goes
  o.Lines[0].Quantity = Money("4");
  // A service is accepted here because the order is a customer's; an order to a supplier refuses
  // it.
  o.Lines.push_back(MakeStockOrderLine(service_, Money("1"), Money("100"), "", Currency(1)));
  o.Notes = "  pilne  ";
  Orders().SaveOrder(o, "Ewa");

  EXPECT_EQ(StockOrderNumber(o), "ZK 1/2026");
  EXPECT_EQ(o.Date, EncodeDate(2027, 1, 5));
  EXPECT_EQ(o.Version, 1);
  EXPECT_EQ(o.ModifiedBy, "Ewa");
  EXPECT_EQ(o.CreatedBy, "Jan");
  EXPECT_EQ(o.Notes, "pilne");
  ASSERT_EQ(o.Lines.size(), 2u);
  EXPECT_EQ(o.Lines[0].Id, keptId);
  // The nut moved up from position 2 to 1 when the screw line went, so positions are given out
  // again on each save.
  EXPECT_EQ(o.Lines[0].Position, 1);
  EXPECT_EQ(o.Lines[0].Quantity, Money("4"));
  EXPECT_EQ(o.Lines[1].ProductId, service_);
  // Two rows in the whole table mean the removed line was really deleted and the kept one was not
  // written twice.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM zamowienie_pozycja"), 2);
}

TEST_F(OrderRepositoryTest, StaleVersionsAreConflicts) {
  TStockOrder o = SaveOrder(OK::sokCustomer, {{screw_, "5"}});
  // Both copies hold version 0. Saving one moves the stored version to 1, so the other is stale
  // although its content is the same.
  TStockOrder other = o;
  Orders().SaveOrder(other, "Ewa");
  try {
    Orders().SaveOrder(o, "Jan");
    FAIL() << "no conflict";
  } catch (const EProductConflictError& e) {
    // The message names the user who saved last, not the one whose save is refused.
    EXPECT_STREQ(e.what(),
                 "Zamówienie ZK 1/2026 zmienił w międzyczasie inny użytkownik (Ewa) - zamknij "
                 "okno i otwórz je ponownie.");
  }
  // Cancelling moves the version on as well.
  Orders().SetCancelled(1, other.Id, true, "Ola");
  Orders().SetCancelled(1, other.Id, false, "Ola");
  // The order has been restored and is no longer cancelled, so only the version can refuse this
  // save.
  EXPECT_THROW(Orders().SaveOrder(other, "Ewa"), EProductConflictError);
}

// Each case makes one change to a copy of the same saved order, and the exact message tells which
// rule refused it.
TEST_F(OrderRepositoryTest, RefusalsWriteNothing) {
  const int foreign = Goods("OBCY", "0", 2);
  AddUnit(screw_, 1, "Karton", "12");
  const TStockOrder saved = SaveOrder(OK::sokCustomer, {{screw_, "5"}, {nut_, "3"}});
  // The line has 24 realized against 5 ordered. The case that raises it to 20 is therefore still
  // below the realized quantity and has to be refused.
  Realize(saved.Lines[0].Id, "24");
  TStockOrder cancelled = SaveOrder(OK::sokCustomer, {{nut_, "1"}});
  Orders().SetCancelled(1, cancelled.Id, true, "Jan");
  // SetCancelled takes only the id, so the local copy is read again. With its old version the save
  // could fail as a conflict before it reached the refusal for a cancelled order.
  Orders().FindOrder(cancelled.Id, cancelled);

  struct Case {
    const char* name;
    std::function<void(TStockOrder&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", [](TStockOrder& o) { o.Id = 999; },
       "Nie znaleziono zamówienia - mogło zostać usunięte."},
      {"company", [](TStockOrder& o) { o.CompanyId = 2; }, "Zamówienie należy do innej firmy."},
      {"kind", [](TStockOrder& o) { o.Kind = OK::sokSupplier; },
       "Rodzaju zamówienia ZK 1/2026 nie zmienia się po zapisaniu."},
      {"cancelled", [&](TStockOrder& o) { o = cancelled; },
       "Zamówienie ZK 2/2026 jest anulowane - przywróć je, aby wprowadzić zmiany."},
      {"realized removed", [](TStockOrder& o) { o.Lines.erase(o.Lines.begin()); },
       "Pozycja TOW-1 Śruba ma realizację (24 szt) - nie można jej usunąć; zmniejsz ilość do "
       "zrealizowanej."},
      {"realized product", [&](TStockOrder& o) { o.Lines[0].ProductId = nut_; },
       "Pozycja TOW-1 Śruba ma realizację - nie można zmienić jej towaru."},
      {"below realized", [](TStockOrder& o) { o.Lines[0].Quantity = Money("20"); },
       "Pozycja 1 (TOW-1 Śruba): ilość nie może być mniejsza niż zrealizowana (24 szt)."},
      {"foreign product", [&](TStockOrder& o) { o.Lines[1].ProductId = foreign; },
       "Pozycja 2: nie znaleziono towaru w kartotece firmy."},
      {"missing product", [](TStockOrder& o) { o.Lines[1].ProductId = 0; },
       "Pozycja 2: nie znaleziono towaru w kartotece firmy."},
      {"unit", [](TStockOrder& o) { o.Lines[1].LineUnit = "Paleta"; },
       "Pozycja 2: towar TOW-2 Nakrętka nie ma jednostki „Paleta”."},
      {"line rule", [](TStockOrder& o) { o.Lines[1].Quantity = Money("0"); },
       "Pozycja 2 (TOW-2 Nakrętka): Ilość musi być większa od zera."},
      {"order rule", [](TStockOrder& o) { o.Party.Name = " "; }, "Podaj klienta zamówienia."},
      // Two lines of one stored id: the update of the first would lose the
      // second.
      {"same line twice",
       [&](TStockOrder& o) {
         // The copy keeps the stored id of the second line, which is what makes the save
         // ambiguous; the different quantity shows that the two are not the same entry.
         o.Lines.push_back(o.Lines[1]);
         o.Lines.back().Quantity = Money("7");
       },
       "Ta sama zapisana pozycja jest w zamówieniu dwa razy - zamknij okno i otwórz zamówienie "
       "ponownie."},
  };
  const std::string before = OrderDump();
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the changes from adding up.
    TStockOrder o = saved;
    c.change(o);
    EXPECT_EQ(RefusalOf([&] { Orders().SaveOrder(o, "Ewa"); }), c.message) << c.name;
    EXPECT_EQ(OrderDump(), before) << c.name;
  }
  // Goods only may be ordered from a supplier. This rule and the one for an empty order are tried
  // on new orders, with no saved state involved.
  TStockOrder supplier = Draft(OK::sokSupplier, {{service_, "1"}}, "Dostawca");
  EXPECT_EQ(RefusalOf([&] { Orders().SaveOrder(supplier, "Jan"); }),
            "Pozycja 1 (USL-1 Montaż): Do dostawcy zamawia się towary (bez usług i zestawów).");
  TStockOrder empty = Draft(OK::sokSupplier, {}, "Dostawca");
  EXPECT_EQ(RefusalOf([&] { Orders().SaveOrder(empty, "Jan"); }), "Dodaj pozycje zamówienia.");
  EXPECT_EQ(OrderDump(), before);
}

// The factor belongs to the saved line. If it followed the catalogue, a later change there would
// alter how many pieces an old order asks for.
TEST_F(OrderRepositoryTest, ALineKeepsTheFactorItWasSavedWith) {
  AddUnit(screw_, 1, "Karton", "12");
  AddUnit(screw_, 2, "Para", "1");
  // The unit is typed in lower case and still found; the line takes over the spelling of the
  // product.
  TStockOrder o = SaveOrder(OK::sokCustomer, {{screw_, "2", "karton"}, {screw_, "3", "Para"}});
  EXPECT_EQ(o.Lines[0].LineUnit, "Karton");  // as the product stores it
  EXPECT_EQ(o.Lines[0].Factor, Money("12"));
  EXPECT_EQ(o.Lines[1].LineUnit, "");  // factor 1 is the base unit
  // A unit with factor 1 is stored as the base unit, with both the unit and the factor NULL. Of
  // the two lines only the one entered as Para is stored that way.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM zamowienie_pozycja WHERE jednostka IS NULL AND "
                   "przelicznik IS NULL"),
            1);

  Exec("UPDATE towar_jednostka SET przelicznik = 10 WHERE jednostka = 'Karton'");
  // The new line is entered after the change and gets the factor 10, while the line saved earlier
  // stays at 12 within the same order.
  o.Lines.push_back(MakeStockOrderLine(screw_, Money("1"), Currency(), "Karton", Currency()));
  Orders().SaveOrder(o, "Jan");
  EXPECT_EQ(o.Lines[0].Factor, Money("12"));
  EXPECT_EQ(o.Lines[2].Factor, Money("10"));

  // The unit is even gone from the catalogue: the saved line still keeps it.
  Exec("DELETE FROM towar_jednostka WHERE jednostka = 'Karton'");
  o.Lines.pop_back();
  Orders().SaveOrder(o, "Jan");
  EXPECT_EQ(o.Lines[0].LineUnit, "Karton");
  EXPECT_EQ(o.Lines[0].Factor, Money("12"));
  // Two cartons at the saved factor are 2 x 12 = 24 pieces; the changed catalogue factor would
  // have given 20.
  EXPECT_EQ(OrderLineBaseQuantity(o.Lines[0]), Money("24"));
}

TEST_F(OrderRepositoryTest, ALineIdOfAnotherOrderIsSavedAsANewLine) {
  const TStockOrder other = SaveOrder(OK::sokCustomer, {{nut_, "9"}});
  TStockOrder o = SaveOrder(OK::sokCustomer, {{screw_, "5"}});
  // The copied line brings the id it has in the other order. Trusting that id would overwrite a
  // line of an order that is not being saved.
  TStockOrderLine foreignLine = other.Lines[0];
  foreignLine.Quantity = Money("4");
  o.Lines.push_back(foreignLine);
  Orders().SaveOrder(o, "Jan");
  ASSERT_EQ(o.Lines.size(), 2u);
  EXPECT_NE(o.Lines[1].Id, other.Lines[0].Id);
  EXPECT_EQ(o.Lines[1].Quantity, Money("4"));
  TStockOrder again;
  Orders().FindOrder(other.Id, again);
  // The other order still has its 9 nuts: the quantity of 4 went into a new row and not into this
  // one.
  EXPECT_EQ(again.Lines[0].Quantity, Money("9"));
}

// A fully realized order can be neither cancelled nor deleted, a partly realized one can still be
// cancelled, and one with a WZ cannot be deleted even when no realization is recorded.
TEST_F(OrderRepositoryTest, CancellingRestoringAndDeleting) {
  TStockOrder done = SaveOrder(OK::sokCustomer, {{screw_, "2"}});
  Realize(done.Lines[0].Id, "2");
  EXPECT_EQ(RefusalOf([&] { Orders().SetCancelled(1, done.Id, true, "Ewa"); }),
            "Zamówienie ZK 1/2026 jest zrealizowane - nie anuluje się go.");
  EXPECT_EQ(RefusalOf([&] { Orders().DeleteOrder(1, done.Id); }),
            "Zamówienie ZK 1/2026 ma realizacje - zamiast usuwać, anuluj je.");

  TStockOrder partly = SaveOrder(OK::sokCustomer, {{screw_, "2"}});
  // One of two pieces is realized, which leaves the order open and so allows cancelling it.
  Realize(partly.Lines[0].Id, "1");
  Orders().SetCancelled(1, partly.Id, true, "Ewa");
  Orders().FindOrder(partly.Id, partly);
  EXPECT_TRUE(partly.Cancelled);
  EXPECT_EQ(partly.Version, 1);
  EXPECT_EQ(partly.ModifiedBy, "Ewa");
  Orders().SetCancelled(1, partly.Id, true, "Ola");  // already cancelled: nothing written
  Orders().FindOrder(partly.Id, partly);
  // The second call found the order already cancelled, so version and user are still those of the
  // first. Raising the version here would cause needless conflicts for anyone who has the order
  // open.
  EXPECT_EQ(partly.Version, 1);
  EXPECT_EQ(partly.ModifiedBy, "Ewa");
  Orders().SetCancelled(1, partly.Id, false, "Ola");
  Orders().FindOrder(partly.Id, partly);
  EXPECT_FALSE(partly.Cancelled);
  // The realization outlived the cancellation, so the restored order is partly realized again and
  // not new.
  EXPECT_EQ(StockOrderState(partly), 1);

  const TStockOrder shipped = SaveOrder(OK::sokCustomer, {{screw_, "2"}});
  testing::DocumentSpec wz;
  wz.Kind = testing::kWZ;
  wz.PartyName = "Odbiorca";
  // The WZ is tied to the order by its id alone and no realization row is written, so the refusal
  // below must come from looking for documents.
  wz.OrderId = shipped.Id;
  Document(wz);
  EXPECT_EQ(RefusalOf([&] { Orders().DeleteOrder(1, shipped.Id); }),
            "Do zamówienia ZK 3/2026 są wydania (WZ) - zamiast usuwać, anuluj je.");

  const TStockOrder free = SaveOrder(OK::sokCustomer, {{screw_, "2"}, {nut_, "1"}});
  Orders().DeleteOrder(1, free.Id);
  TStockOrder gone;
  EXPECT_FALSE(Orders().FindOrder(free.Id, gone));
  // The lines have to go together with the header, or rows would be left that belong to no order.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM zamowienie_pozycja WHERE id_zamowienie = " +
                   std::to_string(free.Id)),
            0);
  EXPECT_EQ(RefusalOf([&] { Orders().DeleteOrder(1, free.Id); }),
            "Nie znaleziono zamówienia - mogło zostać usunięte.");
  EXPECT_EQ(RefusalOf([&] { Orders().SetCancelled(1, free.Id, true, "Ewa"); }),
            "Nie znaleziono zamówienia - mogło zostać usunięte.");
}

// The orders are saved in an order that differs from their dates, and two dates occur twice, so
// both the sorting and the way ties are settled can be seen.
TEST_F(OrderRepositoryTest, ListsComeNewestFirstAndOpenOnesOldestFirst) {
  const TStockOrder a = SaveOrder(OK::sokCustomer, {{screw_, "1"}}, "Odbiorca", March(1));
  const TStockOrder b = SaveOrder(OK::sokSupplier, {{screw_, "1"}}, "Dostawca", March(3));
  const TStockOrder c = SaveOrder(OK::sokCustomer, {{screw_, "1"}}, "Odbiorca", March(3));
  const TStockOrder d = SaveOrder(OK::sokCustomer, {{screw_, "1"}}, "Odbiorca", March(2));
  const TStockOrder realized = SaveOrder(OK::sokCustomer, {{nut_, "1"}}, "Odbiorca", March(1));
  Realize(realized.Lines[0].Id, "1");
  Orders().SetCancelled(1, d.Id, true, "Jan");

  auto ids = [](const std::vector<TStockOrder>& orders) {
    std::vector<int> result;
    for (const TStockOrder& o : orders) result.push_back(o.Id);
    return result;
  };
  // An empty set of kinds means no filter. On equal dates the later id comes first: c before b on
  // 3 March, and the realized order before a on 1 March. The cancelled and the realized order are
  // listed as well.
  EXPECT_THAT(ids(Orders().GetOrders(1, {})), ElementsAre(c.Id, b.Id, d.Id, realized.Id, a.Id));
  EXPECT_THAT(ids(Orders().GetOrders(1, {OK::sokSupplier})), ElementsAre(b.Id));
  EXPECT_TRUE(Orders().GetOrders(2, {}).empty());
  // Cancelled and fully realized orders are not open, and b is of the other kind, so two remain,
  // now with the oldest first.
  EXPECT_THAT(ids(Orders().OpenOrders(1, OK::sokCustomer)), ElementsAre(a.Id, c.Id));
  const std::vector<TStockOrder> listed = Orders().GetOrders(1, {});
  EXPECT_EQ(listed[3].Lines[0].Realized, Money("1"));
  EXPECT_TRUE(listed[3].Realizations.empty());  // only FindOrder loads them

  TStockOrder found;
  Orders().FindOrder(realized.Id, found);
  ASSERT_EQ(found.Realizations.size(), 1u);
  EXPECT_EQ(found.Realizations[0].ProductText, "TOW-2 Nakrętka");
  EXPECT_EQ(found.Realizations[0].Source, TStockOrderSource::osrInvoice);
  // This is the date Realize writes for the document, not the date of the order, which is 1 March.
  EXPECT_EQ(found.Realizations[0].Date, March(3));

  // The supplier is matched by name, ignoring case and the trailing blank, because neither side
  // has an id or a tax number.
  EXPECT_THAT(ids(Orders().OpenSupplierOrders(1, TStockParty::Make(0, "DOSTAWCA ", ""))),
              ElementsAre(b.Id));
  EXPECT_TRUE(Orders().OpenSupplierOrders(1, TStockParty::Make(0, "Inny", "")).empty());
}

// Customer orders count as reserved and supplier orders as ordered, both in the base unit and less
// what has been realized.
TEST_F(OrderRepositoryTest, OpenQuantitiesCountGoodsOfOpenOrdersOnly) {
  AddUnit(screw_, 1, "Karton", "12");
  const TStockOrder customer =
      SaveOrder(OK::sokCustomer, {{screw_, "1", "Karton"}, {service_, "5"}, {nut_, "2"}});
  // One Karton is 12 pieces, and with 5 realized 12 - 5 = 7 remain reserved. The 5 units of the
  // service are never counted.
  Realize(customer.Lines[0].Id, "5");
  Realize(customer.Lines[2].Id, "2");  // fully realized: no entry for nuts
  const TStockOrder supplier = SaveOrder(OK::sokSupplier, {{screw_, "8"}}, "Dostawca");
  // The quantity of 100 is large so that a cancelled order counted by mistake would be obvious.
  const TStockOrder cancelled = SaveOrder(OK::sokCustomer, {{screw_, "100"}});
  Orders().SetCancelled(1, cancelled.Id, true, "Jan");

  const std::vector<TStockOrderQuantity> all = Orders().Quantities(1, 0);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].ProductId, screw_);
  EXPECT_EQ(all[0].Reserved, Money("7"));
  EXPECT_EQ(all[0].Ordered, Money("8"));
  EXPECT_EQ(Orders().ReservedOf(1, screw_, 0), Money("7"));
  // Leaving out the order itself lets it be judged without its own reservation standing in its
  // way.
  EXPECT_EQ(Orders().ReservedOf(1, screw_, customer.Id), Money("0"));
  EXPECT_EQ(Orders().ReservedOf(1, nut_, 0), Money("0"));
  // Without the supplier order nothing is on order, but the entry stays because the customer's 7
  // pieces are still reserved.
  EXPECT_EQ(Orders().Quantities(1, supplier.Id)[0].Ordered, Money("0"));
  EXPECT_TRUE(Orders().Quantities(2, 0).empty());
}

// The strongest evidence both sides have decides: tax digits first, then ids, and names only when
// neither can be compared. Once a level decides, the weaker ones are not consulted, even if they
// say otherwise.
TEST(StockOrderSamePartyTest, TaxDigitsThenIdsThenNames) {
  struct Case {
    TStockParty left, right;
    bool same;
  };
  // Equal digits match despite different names, and different digits separate parties with the
  // same id and name. If one side has no tax number, ids 5 and 5 match while 5 and 6 do not. Names
  // ignore case, Polish letters included, and outer blanks, but two empty names are not the same
  // party. In the last row PL has no digits and so counts as no tax number, and with one id at 0
  // the names decide.
  const Case cases[] = {
      {{0, "Alfa", "PL 526-025-02-74"}, {0, "Inna nazwa", "5260250274"}, true},
      {{5, "Alfa", "5260250274"}, {5, "Alfa", "7251801126"}, false},
      {{5, "Alfa", ""}, {5, "Beta", "7251801126"}, true},
      {{5, "Alfa", ""}, {6, "Alfa", ""}, false},
      {{0, "Łódź Handel ", ""}, {0, " łódź handel", ""}, true},
      {{0, "Alfa", ""}, {0, "Beta", ""}, false},
      {{0, "", ""}, {0, "", ""}, false},
      {{0, "Alfa", "PL"}, {7, "alfa", ""}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TStockOrderRepository::SameParty(c.left, c.right), c.same)
        << c.left.Name << " / " << c.right.Name;
  }
}

// Only a PZ with a named party counts, the latest date wins, and on equal dates the one entered
// later.
TEST_F(OrderRepositoryTest, LastSupplierIsTheNewestPzNamingAParty) {
  EXPECT_EQ(Orders().LastSupplier(1, screw_).Name, "");
  auto pz = [&](TDateTime date, const std::string& party, const std::string& taxId) {
    testing::DocumentSpec spec;
    spec.Kind = testing::kPZ;
    spec.Date = date;
    // A PZ without a party also gets no party id, so nothing on it could be taken for a supplier.
    spec.PartyId = party.empty() ? 0 : 3;
    spec.PartyName = party;
    spec.PartyTaxId = taxId;
    Line({.Document = Document(spec), .Product = screw_, .Quantity = "1"});
  };
  pz(March(5), "Stary", "");
  pz(March(8), "Pierwszy", "111");
  // Same day as the document before it but entered later, so this one has to win; the blanks
  // around its tax number have to be trimmed.
  pz(March(8), "Drugi", " 222 ");
  pz(March(9), "", "");  // no party: passed over
  const TStockParty last = Orders().LastSupplier(1, screw_);
  EXPECT_EQ(last.Name, "Drugi");
  EXPECT_EQ(last.TaxId, "222");
  EXPECT_EQ(last.Id, 3);
  // Suppliers are looked up per product: the documents above contain only screws, so the nut still
  // has none.
  EXPECT_EQ(Orders().LastSupplier(1, nut_).Name, "");
}

// Database errors injected at each statement of a save leave the database as
// it was, on its own and inside a transaction the caller holds.
TEST_F(OrderRepositoryTest, ASaveFailingAtAnyStatementLeavesNothing) {
  TStockOrder stored = SaveOrder(OK::sokCustomer, {{screw_, "5"}, {nut_, "1"}});
  const std::string nut = std::to_string(nut_);
  // Both triggers fire only for nut lines. In the new order the nut comes second, so the header
  // and the screw line are already written when the insert fails, and there is something to undo.
  const char* triggers[] = {
      "BEFORE INSERT ON zamowienie_pozycja WHEN NEW.id_towar = ",
      "BEFORE UPDATE ON zamowienie_pozycja WHEN NEW.id_towar = ",
  };
  for (bool outer : {false, true}) {
    for (const char* trigger : triggers) {
      SCOPED_TRACE(std::string(trigger) + (outer ? " (caller's transaction)" : ""));
      Exec(std::string("CREATE TRIGGER wstrzykniecie ") + trigger + nut +
           " BEGIN SELECT RAISE(ABORT, 'wstrzyknięty błąd'); END");
      const std::string before = OrderDump();
      TStockOrder fresh = Draft(OK::sokCustomer, {{screw_, "1"}, {nut_, "1"}});
      // The changes go into a copy, which leaves the stored order with its original version for
      // the save at the end.
      TStockOrder changed = stored;
      changed.Notes = "zmiana";
      changed.Lines.erase(changed.Lines.begin());
      changed.Lines[0].Quantity = Money("2");
      // The removed screw, the changed nut and this added nut make the save delete, update and
      // insert. The update trigger stops it at the changed line, the insert trigger at this one.
      changed.Lines.push_back(MakeStockOrderLine(nut_, Money("3"), Currency(), "", Currency()));
      const bool inserts = std::string(trigger).find("INSERT") != std::string::npos;
      for (TStockOrder* o : {&fresh, &changed}) {
        if (o == &fresh && !inserts) continue;  // a new order updates no line
        if (outer) Db().StartTransaction();
        // On its own the save has to roll back before the error leaves it. Inside the caller's
        // transaction it must pass the error on and leave the final rollback to the caller.
        EXPECT_THROW(Orders().SaveOrder(*o, "Ewa"), EDatabaseError);
        if (outer) Db().Rollback();
        EXPECT_FALSE(Db().InTransaction());
        EXPECT_EQ(OrderDump(), before);
      }
      // Each round creates a trigger of the same name, so the old one has to be dropped first;
      // left in place, it would also fail the save after the loops.
      Exec("DROP TRIGGER wstrzykniecie");
    }
  }
  Orders().SaveOrder(stored, "Ewa");  // the version was never moved on
  EXPECT_EQ(stored.Version, 1);
}

// The recording connection keeps the statements it is given, so the SQL Server texts can be
// checked without a server.
TEST(StockOrderSqlServerTest, HeaderInsertReadsTheNewIdThroughOutput) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository products(server.get());
  TStockOrderRepository orders(&products);
  TStockOrder o = NewStockOrder(1, TStockOrderKind::sokSupplier, March(2));
  o.Party.Name = "Dostawca";
  o.Lines.push_back(MakeStockOrderLine(7, Money("2"), Money("1"), "", Currency(1)));
  TStockOrderRepositoryProbe::Insert(orders, o);
  // Only the texts are compared, not the parameter values.
  std::vector<std::string> statements;
  for (const auto& s : server->Recorded()) statements.push_back(s.SQL);
  // OUTPUT INSERTED.id returns the generated key from the insert itself, so no second query is
  // needed to learn it. Its place before VALUES is fixed by the syntax. The literal zeros make a
  // new order start out not cancelled and at version 0.
  EXPECT_THAT(
      statements,
      ::testing::Contains(
          "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, termin, "
          "id_kontrahent, kontrahent_nazwa, kontrahent_identyfikator, numer_kontrahenta, uwagi, "
          "anulowane, utworzyl, data_utworzenia, zmienil, data_modyfikacji, wersja) OUTPUT "
          "INSERTED.id VALUES (:id_firma, :rodzaj, :rok, :numer_kolejny, :data, :termin, "
          ":id_kontrahent, :kontrahent_nazwa, :kontrahent_identyfikator, :numer_kontrahenta, "
          ":uwagi, 0, :utworzyl, :data_utworzenia, :zmienil, :data_modyfikacji, 0)"));
  // The line insert has no OUTPUT clause, so the ids of new lines are not returned by this
  // statement.
  EXPECT_THAT(statements,
              ::testing::Contains(
                  "INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc, "
                  "cena, jednostka, przelicznik) VALUES (:id_zamowienie, :kolejnosc, :id_towar, "
                  ":ilosc, :cena, :jednostka, :przelicznik)"));
}

TEST(StockOrderRepositoryTest, NeedsAProductRepository) {
  try {
    // The missing repository is refused in the constructor, before any order could be read or
    // saved through it.
    TStockOrderRepository orders(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium zamówień wymaga repozytorium kartoteki towarów.");
  }
}

}  // namespace
}  // namespace trelvik
