/*
 * Checks the inventory record and the free functions over lists of inventories and lines, all in
 * memory. Two builders make the shared starting point, an open inventory with one counted and one
 * uncounted line, and the table-driven tests change a few fields of it and compare the result. Raw
 * writes an amount in steps of 0.0001, which lets the tables sit right beside a rounding point or
 * a limit. The validation tests also fix the order of the rules, since only the message of the
 * first broken one comes back.
 */
#include "stock/inventory_model.h"

#include <gtest/gtest.h>

#include <functional>

#include "stock/money.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using testutil::Raw;
using testutil::Repeat;

// Derives the code from the product id, so product 10 reads "T10", and the expected validation
// messages depend on that text. Price stays at its default; a test that values a difference sets
// it afterwards.
TStockInventoryLine Line(int id, int product, bool counted, Currency stock, Currency count) {
  TStockInventoryLine line;
  line.Id = id;
  line.ProductId = product;
  line.IsCounted = counted;
  line.Stock = stock;
  line.Counted = count;
  line.Code = "T" + std::to_string(product);
  line.Name = "Śruba M8";
  return line;
}

// Passes validation as it stands. Cases address its lines by index: Lines[0] is counted with 4
// against a stock of 5, Lines[1] is not counted, so reordering them would change what the cases
// below exercise.
TStockInventory Inventory() {
  TStockInventory inventory;
  inventory.InitNew(1, EncodeDate(2024, 6, 30));
  inventory.Lines = {Line(1, 10, true, Currency(5), Currency(4)),
                     Line(2, 11, false, Currency(3), Currency())};
  return inventory;
}

// The difference is the count less the stock, and zero while the line is not counted, whatever
// number Counted holds. Its value is the difference times the price, rounded to 0.01 with halves
// going away from zero.
TEST(InventoryLineTest, DifferenceOnlyForCountedLines) {
  struct Case {
    const char* label;
    bool counted;
    Currency stock, count, price, difference, value;
  };
  // The surplus case counts 7 against 5: the difference 2 times 0.3333 is 0.6666, which rounds to
  // 0.67. At price 1 a difference of 0.0050 gives 0.01 and -0.0050 gives -0.01, while 0.0049 gives
  // 0. A count of 0 is a real count, here a loss of 5 worth -12.50.
  const Case cases[] = {
      {"uncounted", false, Currency(5), Currency(9), Currency(2), Currency(), Currency()},
      {"counted 0", true, Currency(5), Currency(), Raw(25000), Currency(-5), Raw(-125000)},
      {"surplus", true, Currency(5), Raw(70000), Raw(3333), Currency(2), Raw(6700)},
      {"rounded half away", true, Currency(), Raw(50), Currency(1), Raw(50), Raw(100)},
      {"negative half away", true, Raw(50), Currency(), Currency(1), Raw(-50), Raw(-100)},
      {"below the half", true, Currency(), Raw(49), Currency(1), Raw(49), Currency()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TStockInventoryLine line = Line(1, 10, c.counted, c.stock, c.count);
    line.Price = c.price;
    EXPECT_EQ(line.Difference(), c.difference);
    EXPECT_EQ(line.DifferenceValue(), c.value);
  }
}

TEST(InventoryLineTest, ProductTextIsTrimmed) {
  TStockInventoryLine line = Line(1, 10, false, Currency(), Currency());
  EXPECT_EQ(line.ProductText(), "T10 Śruba M8");
  // With no code the separating blank must go as well, or the text would start with a space.
  line.Code = "";
  EXPECT_EQ(line.ProductText(), "Śruba M8");
}

TEST(InventoryTest, NumberStateAndCountTimes) {
  TStockInventory inventory = Inventory();
  EXPECT_EQ(inventory.Number(), "INW (nowa)");
  inventory.Sequence = 7;
  inventory.Year = 2024;
  EXPECT_EQ(inventory.Number(), "INW 7/2024");

  struct State {
    bool blind, closed;
    const char* text;
    bool shows_stock;
  };
  // Blind hides the stock only while the inventory is open: once closed, the state text drops the
  // blind remark and the stock shows again.
  for (const State& s : {State{false, false, "otwarta", true},
                         State{true, false, "otwarta, spis ślepy", false},
                         State{true, true, "zamknięta", true},
                         State{false, true, "zamknięta", true}}) {
    inventory.Blind = s.blind;
    inventory.Closed = s.closed;
    EXPECT_EQ(inventory.StateText(), s.text);
    EXPECT_EQ(inventory.ShowsStock(), s.shows_stock);
  }

  const TDateTime nine = EncodeDateTime(2024, 6, 30, 9, 0, 0);
  const TDateTime noon = EncodeDateTime(2024, 6, 30, 12, 0, 0);
  struct Times {
    TDateTime start, end;
    bool has;
  };
  // Both times must be set, and the end may equal the start but not precede it; 0 stands for a
  // time not set.
  for (const Times& t : {Times{nine, noon, true}, Times{nine, nine, true}, Times{noon, nine, false},
                         Times{nine, 0, false}, Times{0, noon, false}}) {
    inventory.CountStart = t.start;
    inventory.CountEnd = t.end;
    EXPECT_EQ(inventory.HasCountTimes(), t.has);
  }
}

// Fills the record with leftovers first, so a checked field that InitNew did not reset would show
// its old value.
TEST(InventoryTest, InitNewLeavesNothingBehind) {
  TStockInventory inventory = Inventory();
  inventory.Id = 4;
  inventory.Version = 3;
  inventory.Sequence = 2;
  inventory.Year = 2023;
  inventory.Description = "stara";
  inventory.WarehouseName = "Sklep";
  inventory.ReceiptNumber = "PW 1/2023";
  inventory.Closed = true;
  inventory.CountStart = 1;
  // The date keeps the day alone: 14:30 on 2025-02-03 becomes 2025-02-03.
  inventory.InitNew(9, EncodeDateTime(2025, 2, 3, 14, 30, 0));
  EXPECT_EQ(inventory.CompanyId, 9);
  EXPECT_EQ(inventory.Date, EncodeDate(2025, 2, 3));
  EXPECT_EQ(inventory.Id, 0);
  EXPECT_EQ(inventory.Version, 0);
  EXPECT_EQ(inventory.Sequence, 0);
  EXPECT_EQ(inventory.Year, 0);
  EXPECT_TRUE(inventory.Lines.empty());
  EXPECT_EQ(inventory.Description, "");
  EXPECT_EQ(inventory.WarehouseName, "");
  EXPECT_EQ(inventory.ReceiptNumber, "");
  EXPECT_FALSE(inventory.Closed);
  EXPECT_EQ(inventory.CountStart, 0);
}

TEST(InventoryListTest, SearchCountAndNumbering) {
  std::vector<TStockInventoryLine> lines;
  AddInventoryLine(lines, Line(5, 10, true, Currency(), Currency()));
  AddInventoryLine(lines, Line(6, 11, false, Currency(), Currency()));
  AddInventoryLine(lines, Line(7, 11, true, Currency(), Currency(2)));
  NumberInventoryLines(lines);
  EXPECT_EQ(InventoryLineCount(lines), 3);
  // Counted means the flag, not the quantity: the line with id 5 is counted with 0 and is
  // included.
  EXPECT_EQ(CountedLineCount(lines), 2);
  EXPECT_EQ(IndexOfInventoryLine(lines, 7), 2);
  EXPECT_EQ(IndexOfInventoryProduct(lines, 11), 1);  // first match
  EXPECT_EQ(IndexOfInventoryProduct(lines, 12), -1);
  EXPECT_EQ(lines[2].Position, 3);

  std::vector<TStockInventory> inventories;
  TStockInventory inventory = Inventory();
  inventory.Id = 8;
  AddInventory(inventories, inventory);
  EXPECT_EQ(InventoryCount(inventories), 1);
  EXPECT_EQ(IndexOfInventory(inventories, 8), 0);
  EXPECT_EQ(IndexOfInventory(inventories, 9), -1);
}

TEST(ValidateStockInventoryTest, EachRuleInOrder) {
  const std::string bad_time = "Początek albo koniec spisu ma nieprawidłową datę.";
  const std::string reversed = "Koniec spisu jest wcześniejszy niż jego początek.";
  const TDateTime nine = EncodeDateTime(2024, 6, 30, 9, 0, 0);
  const TDateTime noon = EncodeDateTime(2024, 6, 30, 12, 0, 0);
  struct Case {
    const char* label;
    std::function<void(TStockInventory&)> change;
    std::string message;
  };
  // An empty message means the inventory is accepted. Neighbouring cases sit on both sides of a
  // limit: 1999-12-31 is refused and 2000-01-01 accepted, 2099-12-31 accepted and 2100-01-01
  // refused. The description is measured in characters after trimming, so 500 letters ł, 1000
  // bytes in UTF-8, pass with blanks around them.
  const Case cases[] = {
      {"valid", [](TStockInventory&) {}, ""},
      {"no day, before anything else",
       [](TStockInventory& i) {
         i.Date = 0;
         // The long description and the negative count would fail too, so the message about the
         // missing day shows that the date is checked first.
         i.Description = Repeat("x", 600);
         i.Lines[0].Counted = Raw(-1);
       },
       "Podaj dzień inwentaryzacji."},
      {"1999", [](TStockInventory& i) { i.Date = EncodeDate(1999, 12, 31); },
       "Dzień inwentaryzacji jest nieprawidłowy."},
      {"2000", [](TStockInventory& i) { i.Date = EncodeDate(2000, 1, 1); }, ""},
      {"2099", [](TStockInventory& i) { i.Date = EncodeDate(2099, 12, 31); }, ""},
      {"2100", [](TStockInventory& i) { i.Date = EncodeDate(2100, 1, 1); },
       "Dzień inwentaryzacji jest nieprawidłowy."},
      {"description 500 with blanks around",
       [](TStockInventory& i) { i.Description = "  " + Repeat("ł", 500) + "\r\n"; }, ""},
      {"description 501", [](TStockInventory& i) { i.Description = Repeat("ł", 501); },
       "Opis może mieć najwyżej 500 znaków."},
      {"counted at the limit", [](TStockInventory& i) { i.Lines[0].Counted = kMaxStockQuantity; },
       ""},
      {"counted above the limit",
       [](TStockInventory& i) { i.Lines[0].Counted = kMaxStockQuantity + Raw(1); },
       "Pozycja T10 Śruba M8: ilość spisana nie może być ujemna ani zbyt duża."},
      {"counted negative, line without code",
       [](TStockInventory& i) {
         i.Lines[0].Counted = Raw(-1);
         i.Lines[0].Code = "";
       },
       "Pozycja Śruba M8: ilość spisana nie może być ujemna ani zbyt duża."},
      {"uncounted negative is not examined",
       [](TStockInventory& i) { i.Lines[1].Counted = Currency(-3); }, ""},
      {"first bad line in array order",
       [](TStockInventory& i) {
         // Lines[1] and the appended line are both bad; the message must name T11, the earlier one
         // in the vector.
         i.Lines[1].IsCounted = true;
         i.Lines[1].Counted = Raw(-1);
         i.Lines.push_back(Line(3, 12, true, Currency(), Raw(-1)));
       },
       "Pozycja T11 Śruba M8: ilość spisana nie może być ujemna ani zbyt duża."},
      {"counted line before the count times",
       [&](TStockInventory& i) {
         i.Lines[0].Counted = Raw(-1);
         i.CountStart = EncodeDate(1999, 1, 1);
       },
       "Pozycja T10 Śruba M8: ilość spisana nie może być ujemna ani zbyt duża."},
      {"only a start", [&](TStockInventory& i) { i.CountStart = nine; }, ""},
      {"only an end", [&](TStockInventory& i) { i.CountEnd = noon; }, ""},
      {"equal times", [&](TStockInventory& i) { i.CountStart = i.CountEnd = nine; }, ""},
      {"times on another day",
       [&](TStockInventory& i) {
         i.CountStart = EncodeDate(2030, 1, 1);
         i.CountEnd = EncodeDate(2030, 1, 2);
       },
       ""},
      {"start after end",
       [&](TStockInventory& i) {
         i.CountStart = noon;
         i.CountEnd = nine;
       },
       reversed},
      {"start in 2100", [&](TStockInventory& i) { i.CountStart = EncodeDate(2100, 1, 1); },
       bad_time},
      {"end in 1999 and before the start",
       [&](TStockInventory& i) {
         // Breaks two rules at once: the year range is reported ahead of the reversed order.
         i.CountStart = noon;
         i.CountEnd = EncodeDate(1999, 12, 31);
       },
       bad_time},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TStockInventory inventory = Inventory();
    c.change(inventory);
    EXPECT_EQ(ValidateStockInventory(inventory), c.message);
  }
}

TEST(ValidateStockInventoryTest, CountTimesAloneIgnoreTheRest) {
  TStockInventory inventory = Inventory();
  // A missing day fails the full validation, yet the count times are judged alone.
  inventory.Date = 0;
  EXPECT_EQ(ValidateInventoryCountTimes(inventory), "");
  inventory.CountEnd = EncodeDate(1999, 5, 5);
  EXPECT_EQ(ValidateInventoryCountTimes(inventory),
            "Początek albo koniec spisu ma nieprawidłową datę.");
}

}  // namespace
}  // namespace trelvik
