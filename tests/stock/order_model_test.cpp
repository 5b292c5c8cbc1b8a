/*
 * Checks the rules for stock orders: stored codes, numbering, line arithmetic, order state,
 * validation and the sharing of a delivered quantity among lines. Line() and Order() build a small
 * valid order that a test then changes in one respect, so a failure points at one rule. Quantities
 * ordered are in the line's own unit, while realized and remaining quantities are in base units,
 * and much of the arithmetic tested here is the conversion between them. Validation results are
 * compared by field and by the exact Polish message.
 */
#include "stock/order_model.h"

#include <gtest/gtest.h>

#include <functional>

#include "stock_test_util.h"

namespace trelvik {
namespace {

using testutil::Raw;
using testutil::Repeat;
using F = TStockOrderField;
using OK = TStockOrderKind;

// Builds a line priced at 2 whose id doubles as its position. Realized is in base units even when
// a unit and factor are given: Line(1, 10, Raw(25000), Currency(12), "karton", Currency(12))
// orders 2.5 cartons, 30 pieces, of which 12 pieces are realized. "szt" is the base unit caption
// that shows when the line has no usable unit of its own.
TStockOrderLine Line(int id, int product, Currency quantity, Currency realized = Currency(),
                     std::string unit = "", Currency factor = Currency(1)) {
  TStockOrderLine line = MakeStockOrderLine(product, quantity, Currency(2), unit, factor);
  line.Id = id;
  line.Position = id;
  line.Realized = realized;
  line.Code = "K-" + std::to_string(product);
  line.Name = "Kątownik";
  line.UnitName = "szt";
  return line;
}

// A valid, unnumbered order with one open line of 5 pieces and no due date. Tests rely on it
// passing ValidateStockOrder unchanged, so a new mandatory field must be filled in here as well.
TStockOrder Order(OK kind = OK::sokCustomer) {
  TStockOrder order = NewStockOrder(1, kind, EncodeDate(2025, 5, 6));
  order.Party = TStockParty{3, "Hurtownia Ala", "123"};
  order.Lines = {Line(1, 10, Currency(5))};
  return order;
}

// The numbers are the stored form, so changing one would give existing records another meaning.
// Reading is tolerant: an unknown kind becomes a customer order and an unknown source an issue,
// without an error. The values 0 and 4 sit just outside the source codes 1 to 3.
TEST(StockOrderCodesTest, StoredCodesAndUnknownValues) {
  EXPECT_EQ(StockOrderKindToDb(OK::sokCustomer), 1);
  EXPECT_EQ(StockOrderKindToDb(OK::sokSupplier), 2);
  EXPECT_EQ(StockOrderKindFromDb(2), OK::sokSupplier);
  for (int value : {1, 0, 3, -2}) EXPECT_EQ(StockOrderKindFromDb(value), OK::sokCustomer) << value;
  using S = TStockOrderSource;
  for (S source : {S::osrIssue, S::osrInvoice, S::osrReceipt})
    EXPECT_EQ(StockOrderSourceFromDb(StockOrderSourceToDb(source)), source);
  EXPECT_EQ(StockOrderSourceToDb(S::osrReceipt), 3);
  for (int value : {0, 4, 9, -1}) EXPECT_EQ(StockOrderSourceFromDb(value), S::osrIssue) << value;
  EXPECT_EQ(StockOrderKindCode(OK::sokCustomer), "ZK");
  EXPECT_EQ(StockOrderKindCode(OK::sokSupplier), "ZD");
}

TEST(StockOrderNumberTest, NumberedOrNew) {
  TStockOrder order = Order(OK::sokSupplier);
  // Sequence 0 marks an order without a number yet, so the kind code is followed by "(nowe)" even
  // though the year is already set.
  EXPECT_EQ(StockOrderNumber(order), "ZD (nowe)");
  order.Sequence = 7;
  order.Year = 2025;
  EXPECT_EQ(StockOrderNumber(order), "ZD 7/2025");
  order.Kind = OK::sokCustomer;
  order.Sequence = 12;
  order.Year = 2024;
  EXPECT_EQ(StockOrderNumber(order), "ZK 12/2024");
}

// Covers the two builders and the normaliser. NewStockOrder drops the time of day and takes the
// year from the date, so 22:15 on 31 December 2023 still belongs to 2023.
TEST(StockOrderBuildersTest, NewOrderLineAndNormalisation) {
  const TStockOrder order =
      NewStockOrder(4, OK::sokSupplier, EncodeDateTime(2023, 12, 31, 22, 15, 0));
  EXPECT_EQ(order.CompanyId, 4);
  EXPECT_EQ(order.Kind, OK::sokSupplier);
  EXPECT_EQ(order.Date, EncodeDate(2023, 12, 31));
  EXPECT_EQ(order.Year, 2023);
  EXPECT_EQ(order.Sequence, 0);

  const TStockOrderLine in_unit = MakeStockOrderLine(5, Currency(2), Currency(3), " karton ", Currency(12));
  EXPECT_EQ(in_unit.LineUnit, "karton");
  EXPECT_EQ(in_unit.Factor, Currency(12));
  // A blank unit means the base unit, so the factor of 12 passed with it is replaced by 1.
  // Otherwise 2 pieces would count as 24.
  EXPECT_EQ(MakeStockOrderLine(5, Currency(2), Currency(3), "  ", Currency(12)).Factor, Currency(1));

  TStockOrder o = Order();
  o.Date = EncodeDateTime(2025, 5, 6, 10, 0, 0);
  o.DueDate = EncodeDateTime(2025, 5, 9, 8, 30, 0);
  o.Party = TStockParty{3, " Hurtownia \t Ala ", " 12  3 "};
  o.PartyReference = " ZAM  5 ";
  // Notes may span several lines, so only their outer whitespace is removed; the line break and
  // the indentation after it stay. In the one-line fields above, inner runs of blanks and tabs
  // shrink to a single space.
  o.Notes = "  pilne\r\n  na rano  ";
  const TStockOrder n = NormalizeStockOrder(o);
  EXPECT_EQ(n.Date, EncodeDate(2025, 5, 6));
  EXPECT_EQ(n.DueDate, EncodeDate(2025, 5, 9));
  EXPECT_EQ(n.Party.Name, "Hurtownia Ala");
  EXPECT_EQ(n.Party.TaxId, "12 3");
  EXPECT_EQ(n.PartyReference, "ZAM 5");
  EXPECT_EQ(n.Notes, "pilne\r\n  na rano");
}

// A line's quantity times its factor gives the base quantity, and remaining is that minus
// Realized, never below zero. For 2.5 cartons of 12 with 12 pieces realized: 30 in base units, 18
// remaining, 1 carton realized. A factor of zero or less counts as 1 and the caption falls back to
// the base unit, so the number and its unit stay consistent.
TEST(OrderLineTest, ArithmeticInBaseUnits) {
  struct Case {
    const char* label;
    TStockOrderLine line;
    // The realized quantity in the line's unit is a rounded quotient: 1 piece of a pack of 3 shows
    // as 0.3333. It suits display, while comparisons should stay in base units.
    Currency factor, base, remaining, realized_in_unit;
    const char* unit_caption;
  };
  const Case cases[] = {
      {"base unit", Line(1, 10, Currency(5), Currency(2)), Currency(1), Currency(5), Currency(3),
       Currency(2), "szt"},
      {"cartons of 12", Line(1, 10, Raw(25000), Currency(12), "karton", Currency(12)),
       Currency(12), Currency(30), Currency(18), Currency(1), "karton"},
      {"unit with factor 0 counts as base", Line(1, 10, Currency(5), Currency(1), "karton", Currency()),
       Currency(1), Currency(5), Currency(4), Currency(1), "szt"},
      {"negative factor counts as base", Line(1, 10, Currency(5), Currency(), "karton", Raw(-3)),
       Currency(1), Currency(5), Currency(5), Currency(), "szt"},
      {"realized beyond the order", Line(1, 10, Currency(5), Currency(7)), Currency(1), Currency(5),
       Currency(), Currency(7), "szt"},
      {"a third of a unit", Line(1, 10, Currency(1), Currency(1), "paczka", Currency(3)),
       Currency(3), Currency(3), Currency(2), Raw(3333), "paczka"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(OrderLineFactor(c.line), c.factor);
    EXPECT_EQ(OrderLineBaseQuantity(c.line), c.base);
    EXPECT_EQ(OrderLineRemaining(c.line), c.remaining);
    // A line counts as realized exactly when nothing remains, which includes deliveries beyond the
    // ordered quantity.
    EXPECT_EQ(IsOrderLineRealized(c.line), c.remaining.IsZero());
    EXPECT_EQ(OrderLineRealizedInUnit(c.line), c.realized_in_unit);
    EXPECT_EQ(OrderLineUnitCaption(c.line), c.unit_caption);
  }
}

TEST(OrderLineTest, CaptionAndProductRemaining) {
  TStockOrderLine line = Line(1, 10, Currency(5));
  EXPECT_EQ(OrderLineCaption(line), "K-10 Kątownik");
  // With no code, the caption must not start with a stray space.
  line.Code = "";
  EXPECT_EQ(OrderLineCaption(line), "Kątownik");
  const std::vector<TStockOrderLine> lines = {Line(1, 10, Currency(5), Currency(1)),
                                              Line(2, 11, Currency(5)),
                                              Line(3, 10, Currency(2), Currency(3))};
  EXPECT_EQ(OrderProductRemaining(lines, 10), Currency(4));
  EXPECT_EQ(OrderProductRemaining(lines, 12), Currency());
}

// The functions that return a base quantity must raise when it does not fit, but the ones that
// only compare or cap it must still answer. An order with such a line can therefore be validated,
// given a state and served.
TEST(OrderLineTest, HugeLinesAreComparedWithoutRaising) {
  // 99,999,999 cartons of 99,999,999 pieces leave the 64-bit range.
  const TStockOrderLine huge =
      Line(1, 10, Currency(99999999), Currency(), "karton", Currency(99999999));
  EXPECT_THROW(OrderLineBaseQuantity(huge), ECurrencyOverflow);
  EXPECT_THROW(OrderLineRemaining(huge), ECurrencyOverflow);
  EXPECT_FALSE(IsOrderLineRealized(huge));
  TStockOrder order = Order();
  order.Lines = {huge};
  EXPECT_EQ(StockOrderState(order), 0);
  EXPECT_TRUE(ValidateStockOrder(order).IsValid());
  std::vector<TStockOrderLine> lines = {huge};
  const auto shares = AllocateOrderQuantity(lines, 10, Currency(5));
  ASSERT_EQ(shares.size(), 1u);
  // The huge remainder exceeds the 5 pieces on offer, so the line takes the full 5, in base units.
  EXPECT_EQ(shares[0].Quantity, Currency(5));
}

// States are 0 for nothing realized, 1 for partly, 2 for fully and 3 for cancelled. Cancellation
// wins over whatever the lines say. An order without lines is 0, so a check that all lines are
// realized must not pass on an empty list. A single ten-thousandth is enough to leave state 0.
TEST(StockOrderStateTest, FollowsRealizations) {
  struct Case {
    const char* label;
    std::vector<TStockOrderLine> lines;
    bool cancelled;
    int state;
  };
  const Case cases[] = {
      {"no lines", {}, false, 0},
      {"nothing realized", {Line(1, 10, Currency(5)), Line(2, 11, Currency(1))}, false, 0},
      {"partly", {Line(1, 10, Currency(5), Currency(5)), Line(2, 11, Currency(1))}, false, 1},
      {"partly within a line", {Line(1, 10, Currency(5), Raw(1))}, false, 1},
      {"realized", {Line(1, 10, Currency(5), Currency(5)), Line(2, 11, Currency(1), Currency(2))},
       false, 2},
      {"cancelled when partly", {Line(1, 10, Currency(5), Currency(1))}, true, 3},
      {"cancelled when realized", {Line(1, 10, Currency(5), Currency(5))}, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TStockOrder order = Order();
    order.Lines = c.lines;
    order.Cancelled = c.cancelled;
    EXPECT_EQ(StockOrderState(order), c.state);
    // Open means states 0 and 1, so both a fully realized and a cancelled order are closed.
    EXPECT_EQ(IsStockOrderOpen(order), c.state <= 1);
  }
}

// Either sign of a realization is enough: a nonzero Realized on a line, or a realization record.
TEST(StockOrderStateTest, RealizationsOfRecordsOrLines) {
  TStockOrder order = Order();
  EXPECT_FALSE(HasOrderRealizations(order));
  order.Lines[0].Realized = Raw(1);
  EXPECT_TRUE(HasOrderRealizations(order));
  // Realized goes back to zero so that the record added next is the only thing that can make the
  // result true.
  order.Lines[0].Realized = Currency();
  order.Realizations.push_back(TStockOrderRealization{});
  EXPECT_TRUE(HasOrderRealizations(order));
}

// Validation stops at the first broken rule, so the order of checks decides which message the user
// sees. The "no date" row also blanks the party name to prove that the date is checked first.
// Several rows sit on both sides of a limit: 31 December 2099 passes and 1 January 2100 fails, 512
// characters pass and 513 fail.
TEST(ValidateStockOrderTest, EachRuleInOrder) {
  struct Case {
    const char* label;
    // Applied to a fresh Order(), so a row states only what differs from a valid order.
    std::function<void(TStockOrder&)> change;
    F field;
    std::string message;
  };
  const Case cases[] = {
      {"valid", [](TStockOrder&) {}, F::sofNone, ""},
      {"no date", [](TStockOrder& o) { o.Date = 0; o.Party.Name = ""; }, F::sofDate,
       "Podaj datę zamówienia."},
      {"1999", [](TStockOrder& o) { o.Date = EncodeDate(1999, 12, 31); }, F::sofDate,
       "Data zamówienia jest nieprawidłowa."},
      {"2100", [](TStockOrder& o) { o.Date = EncodeDate(2100, 1, 1); }, F::sofDate,
       "Data zamówienia jest nieprawidłowa."},
      {"2099", [](TStockOrder& o) { o.Date = o.DueDate = EncodeDate(2099, 12, 31); }, F::sofNone,
       ""},
      {"due before the date", [](TStockOrder& o) { o.DueDate = EncodeDate(2025, 5, 5); },
       F::sofDueDate, "Termin realizacji nie może być wcześniejszy niż data zamówienia."},
      {"due later on the same day",
       [](TStockOrder& o) {
         o.Date = EncodeDateTime(2025, 5, 6, 18, 0, 0);
         // Due at 7:00 for an order dated 18:00 the same day is accepted, because whole days are
         // compared, not times.
         o.DueDate = EncodeDateTime(2025, 5, 6, 7, 0, 0);
       },
       F::sofNone, ""},
      {"customer missing", [](TStockOrder& o) { o.Party.Name = " \t"; }, F::sofParty,
       "Podaj klienta zamówienia."},
      {"supplier missing",
       [](TStockOrder& o) { o.Kind = OK::sokSupplier; o.Party.Name = ""; }, F::sofParty,
       "Podaj dostawcę zamówienia."},
      {"party 512", [](TStockOrder& o) { o.Party.Name = Repeat("ź", 512); }, F::sofNone, ""},
      {"party 513", [](TStockOrder& o) { o.Party.Name = Repeat("ź", 513); }, F::sofParty,
       "Nazwa kontrahenta może mieć najwyżej 512 znaków."},
      {"tax id 51", [](TStockOrder& o) { o.Party.TaxId = Repeat("1", 51); }, F::sofParty,
       "Identyfikator kontrahenta może mieć najwyżej 50 znaków."},
      {"reference 101", [](TStockOrder& o) { o.PartyReference = Repeat("r", 101); },
       F::sofReference, "Numer zamówienia kontrahenta może mieć najwyżej 100 znaków."},
      {"notes 1000 with blanks around",
       [](TStockOrder& o) { o.Notes = "\n " + Repeat("u", 1000) + " "; }, F::sofNone, ""},
      {"notes 1001", [](TStockOrder& o) { o.Notes = Repeat("u", 1001); }, F::sofNotes,
       "Uwagi mogą mieć najwyżej 1000 znaków."},
      {"no lines", [](TStockOrder& o) { o.Lines.clear(); }, F::sofLines,
       "Dodaj pozycje zamówienia."},
      {"quantity zero",
       [](TStockOrder& o) { o.Lines.push_back(Line(2, 11, Currency())); }, F::sofLines,
       "Pozycja 2: ilość musi być większa od zera."},
      {"below realized",
       [](TStockOrder& o) { o.Lines.push_back(Line(2, 11, Currency(5), Currency(7))); },
       F::sofLines,
       "Pozycja 2 (K-11 Kątownik): ilość nie może być mniejsza niż zrealizowana (7 szt)."},
      {"below realized in cartons",
       [](TStockOrder& o) {
         // Both sides are compared in pieces: 1 carton of 10 is 10 pieces, below the 12,345.678
         // realized. The message converts the realized quantity to the line's unit, giving 1
         // 234,5678 karton.
         o.Lines.push_back(Line(2, 11, Currency(1), Raw(123456780), "karton", Currency(10)));
       },
       F::sofLines,
       "Pozycja 2 (K-11 Kątownik): ilość nie może być mniejsza niż zrealizowana (1 234,5678 "
       "karton)."},
      {"equal to realized", [](TStockOrder& o) { o.Lines[0].Realized = Currency(5); }, F::sofNone,
       ""},
      {"price negative", [](TStockOrder& o) { o.Lines[0].Price = Raw(-1); }, F::sofLines,
       "Pozycja 1: cena nie może być ujemna ani zbyt duża."},
      {"price at the limit", [](TStockOrder& o) { o.Lines[0].Price = kMaxStockPrice; }, F::sofNone,
       ""},
      {"price above", [](TStockOrder& o) { o.Lines[0].Price = kMaxStockPrice + Raw(1); },
       F::sofLines, "Pozycja 1: cena nie może być ujemna ani zbyt duża."},
      {"line by line: the first line's price before the second's quantity",
       [](TStockOrder& o) {
         o.Lines[0].Price = Raw(-1);
         o.Lines.push_back(Line(2, 11, Currency()));
       },
       F::sofLines, "Pozycja 1: cena nie może być ujemna ani zbyt duża."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TStockOrder order = Order();
    c.change(order);
    const TStockOrderValidationResult result = ValidateStockOrder(order);
    EXPECT_EQ(result.Field, c.field);
    EXPECT_EQ(result.Message, c.message);
  }
}

// Checks one entry before it becomes an order line, so errors name the product, quantity or price
// field instead of the line list. The kind matters: a service may be ordered by a customer but not
// from a supplier, and a set is refused for both, with different messages. The "no product" row
// also has a zero quantity, which shows that the product is checked first.
TEST(ValidateStockOrderLineTest, EachRuleInOrder) {
  using K = TProductKind;
  struct Case {
    const char* label;
    OK kind;
    int product_id;
    K product_kind;
    Currency quantity, price;
    F field;
    std::string message;
  };
  // A valid quantity and price, so that a row fails only on the value it replaces.
  const Currency one(1);
  const Case cases[] = {
      {"goods to a supplier", OK::sokSupplier, 5, K::pkGoods, one, one, F::sofNone, ""},
      {"service to a customer", OK::sokCustomer, 5, K::pkService, one, one, F::sofNone, ""},
      {"no product", OK::sokCustomer, 0, K::pkGoods, Currency(), one, F::sofProduct,
       "Wybierz pozycję z kartoteki."},
      {"service to a supplier", OK::sokSupplier, 5, K::pkService, one, one, F::sofProduct,
       "Do dostawcy zamawia się towary (bez usług i zestawów)."},
      {"set to a supplier", OK::sokSupplier, 5, K::pkSet, one, one, F::sofProduct,
       "Do dostawcy zamawia się towary (bez usług i zestawów)."},
      {"set to a customer", OK::sokCustomer, 5, K::pkSet, one, one, F::sofProduct,
       "Zestawu nie dodaje się do zamówienia - dodaj jego składniki albo sprzedaj zestaw na "
       "fakturze."},
      {"quantity zero", OK::sokCustomer, 5, K::pkGoods, Currency(), one, F::sofQuantity,
       "Ilość musi być większa od zera."},
      {"quantity at the limit", OK::sokCustomer, 5, K::pkGoods, kMaxStockQuantity, one, F::sofNone,
       ""},
      {"quantity 100,000,000", OK::sokCustomer, 5, K::pkGoods, Currency(100000000), one,
       F::sofQuantity, "Ilość jest zbyt duża."},
      {"price negative", OK::sokCustomer, 5, K::pkGoods, one, Raw(-1), F::sofPrice,
       "Cena nie może być ujemna ani zbyt duża."},
      {"price at the limit", OK::sokSupplier, 5, K::pkGoods, one, kMaxStockPrice, F::sofNone, ""},
      {"price above", OK::sokSupplier, 5, K::pkGoods, one, kMaxStockPrice + Raw(1), F::sofPrice,
       "Cena nie może być ujemna ani zbyt duża."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TProduct product;
    product.Id = c.product_id;
    product.Kind = c.product_kind;
    const TStockOrderValidationResult result =
        ValidateStockOrderLine(c.kind, product, c.quantity, c.price);
    EXPECT_EQ(result.Field, c.field);
    EXPECT_EQ(result.Message, c.message);
  }
}

TEST(AllocateOrderQuantityTest, ServesLinesInOrderUpToTheirRemaining) {
  std::vector<TStockOrderLine> lines = {
      Line(1, 10, Currency(5), Currency(1)),  // 4 remaining
      Line(2, 11, Currency(9)),               // another product
      Line(3, 10, Currency(1), Currency(1)),  // nothing remaining
      Line(4, 10, Raw(5000), Currency(), "karton", Currency(6)),  // 3 remaining
  };
  auto shares = AllocateOrderQuantity(lines, 10, Currency(6));
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].LineId, 1);
  EXPECT_EQ(shares[0].Quantity, Currency(4));
  EXPECT_EQ(shares[1].LineId, 4);
  EXPECT_EQ(shares[1].Quantity, Currency(2));
  EXPECT_EQ(lines[0].Realized, Currency(5));
  EXPECT_EQ(lines[3].Realized, Currency(2));
  EXPECT_EQ(lines[1].Realized, Currency());

  // A later call sees the earlier shares; the surplus goes nowhere.
  shares = AllocateOrderQuantity(lines, 10, Currency(100));
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].LineId, 4);
  EXPECT_EQ(shares[0].Quantity, Currency(1));
  EXPECT_EQ(OrderProductRemaining(lines, 10), Currency());

  // A zero or negative quantity allocates nothing; a negative one must not reduce Realized.
  for (Currency nothing : {Currency(), Raw(-1)})
    EXPECT_TRUE(AllocateOrderQuantity(lines, 11, nothing).empty());
  EXPECT_EQ(lines[1].Realized, Currency());
}

// Positions count from 1 while indexes count from 0, so the line with id 9 has position 2 and
// index 1. Lookups go by id, not position, and return -1 when nothing matches.
TEST(StockOrderArrayTest, IndexAndNumbering) {
  std::vector<TStockOrderLine> lines;
  AddOrderLine(lines, Line(7, 10, Currency(1)));
  AddOrderLine(lines, Line(9, 10, Currency(1)));
  // Overwrites the positions that Line() copied from the ids: 7 and 9 become 1 and 2.
  NumberOrderLines(lines);
  EXPECT_EQ(OrderLineCount(lines), 2);
  EXPECT_EQ(lines[1].Position, 2);
  EXPECT_EQ(IndexOfOrderLine(lines, 9), 1);
  EXPECT_EQ(IndexOfOrderLine(lines, 8), -1);
  std::vector<TStockOrder> orders;
  TStockOrder order = Order();
  order.Id = 4;
  AddStockOrder(orders, order);
  EXPECT_EQ(IndexOfStockOrder(orders, 4), 0);
  EXPECT_EQ(IndexOfStockOrder(orders, 0), -1);
}

}  // namespace
}  // namespace trelvik
