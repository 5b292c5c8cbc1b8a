// The plan of closing a sheet: corrections of counted locations only
// (located stock without a count counts as 0, counts of goods not held add
// a correction, batches compared ignoring case), book items per product, and
// the book difference of each mode with the placement warning.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count_fixture.h"
#include "platform/text.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using testing::CountDb;
using testing::CountErrorOf;
using testing::Qty;

// "location|product|batch|located|counted" per correction.
std::vector<std::string> Corrections(const TWmsCountPlan& plan) {
  std::vector<std::string> rows;
  for (const TWmsCountCorrection& c : plan.Corrections) {
    rows.push_back(c.LocationCode + "|" + c.ProductCode + "|" + c.Batch + "|" +
                   c.WmsQuantity.ToString() + "|" + c.Counted.ToString());
  }
  return rows;
}

// "product|located difference|unlocated|book difference" per book item.
std::vector<std::string> Book(const TWmsCountPlan& plan) {
  std::vector<std::string> rows;
  for (const TWmsCountBookItem& b : plan.Book) {
    rows.push_back(b.ProductCode + "|" + b.LocatedDifference.ToString() + "|" +
                   b.Unlocated.ToString() + "|" + b.BookDifference.ToString());
  }
  return rows;
}

class CountPlan : public CountDb {
 protected:
  void SetUp() override {
    CountDb::SetUp();
    a01_ = SaveLocation("A-01");
    a02_ = SaveLocation("A-02");
    a03_ = SaveLocation("A-03");
    screw_ = AddProduct("SR1", 1, 1, true);
    nut_ = AddProduct("NK1");
    bolt_ = AddProduct("BL1");
  }

  TWmsCountSheet Sheet() {
    TWmsCountScope scope;
    scope.LocationIds = {a01_.Id, a02_.Id, a03_.Id};
    return NewSheet(scope);
  }
  void Set(int sheet, int location, int product, const char* quantity,
           const std::string& batch = "") {
    Counts().SetCount(1, 0, sheet, location, product, batch, TDateTime(), Qty(quantity), true,
                      "Jan");
  }
  void Mark(int sheet, int location) {
    Counts().SetLocationCounted(1, 0, sheet, location, true, "Jan");
  }

  TWmsLocation a01_, a02_, a03_;
  int screw_ = 0, nut_ = 0, bolt_ = 0;
};

TEST_F(CountPlan, WithoutCountedLocationsOnlyWarns) {
  AddMove(0, 0, a01_.Id, nut_, "10");
  const TWmsCountSheet sheet = Sheet();
  Set(sheet.Id, a01_.Id, nut_, "7");
  const TWmsCountPlan plan = Counts().Plan(1, 0, sheet.Id, TWmsCountMode::wcmBook, true);
  EXPECT_THAT(plan.Warnings,
              ElementsAre("Żadna lokalizacja nie jest oznaczona jako spisana - różnice liczy "
                          "się tylko w spisanych lokalizacjach."));
  EXPECT_TRUE(plan.Corrections.empty());
  EXPECT_TRUE(plan.Book.empty());
  EXPECT_FALSE(plan.BookExcess);
  EXPECT_EQ(CountErrorOf([&] { Counts().Plan(1, 0, 9999, TWmsCountMode::wcmBook, false); }),
            "Nie znaleziono spisu lokalizacji - mógł zostać usunięty.");
}

TEST_F(CountPlan, BookModeCorrectsCountedLocationsOnly) {
  AddMove(0, 0, a01_.Id, nut_, "10");
  AddMove(0, 0, a01_.Id, bolt_, "2");
  AddMove(0, 0, a02_.Id, nut_, "6");
  AddMove(0, 0, a03_.Id, nut_, "1");
  const TWmsCountSheet sheet = Sheet();
  Set(sheet.Id, a01_.Id, bolt_, "2");       // no difference
  Set(sheet.Id, a02_.Id, nut_, "6");
  Set(sheet.Id, a02_.Id, screw_, "4", " p1 ");  // not held: a gain of 4
  Set(sheet.Id, a03_.Id, nut_, "9");        // location not marked counted
  Mark(sheet.Id, a01_.Id);                  // nut 10 never counted: a loss of 10
  Mark(sheet.Id, a02_.Id);

  const TWmsCountPlan plan = Counts().Plan(1, 0, sheet.Id, TWmsCountMode::wcmBook, true);
  EXPECT_THAT(Corrections(plan), ElementsAre("A-01|NK1||10.0000|0.0000",
                                             "A-02|SR1|p1|0.0000|4.0000"));
  // Unlocated: no book stock, 17 of the nut in locations.
  EXPECT_THAT(Book(plan), ElementsAre("NK1|-10.0000|-17.0000|-10.0000",
                                      "SR1|4.0000|0.0000|4.0000"));
  EXPECT_FALSE(plan.BookExcess);
  EXPECT_TRUE(plan.Warnings.empty());
}

TEST_F(CountPlan, BatchesDifferingInCaseStayApartInStockAndMeetInCounts) {
  AddMove(0, 0, a01_.Id, screw_, "5", "a1");
  AddMove(0, 0, a01_.Id, screw_, "3", "A1");
  const TWmsCountSheet sheet = Sheet();
  Set(sheet.Id, a01_.Id, screw_, "8", "a1");
  Mark(sheet.Id, a01_.Id);
  const TWmsCountPlan plan = Counts().Plan(1, 0, sheet.Id, TWmsCountMode::wcmBook, false);
  // Stock and lines both read "A1" first (ordinal order), so the count of 8
  // lands on it, while the other stock row of the same batch stays at 0.
  EXPECT_THAT(Corrections(plan), ElementsAre("A-01|SR1|A1|3.0000|8.0000",
                                             "A-01|SR1|a1|5.0000|0.0000"));
  EXPECT_THAT(Book(plan), ElementsAre("SR1|0.0000|-8.0000|0.0000"));
}

TEST_F(CountPlan, PlacementModeSendsOnlyTheExcessToTheBook) {
  struct Case {
    const char* book;
    bool excess;
    const char* bookDifference;
    const char* warned;  // the quantity the warning names, "" for none
  } cases[] = {
      {"12", false, "0.0000", "3"},  // unlocated 2
      {"12", true, "3.0000", ""},
      {"6", true, "5.0000", ""},     // unlocated -4
      {"6", false, "0.0000", "5"},
      {"20", false, "0.0000", ""},   // unlocated 10 takes the whole surplus
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.book) + (c.excess ? " z nadwyżką" : ""));
    const int product = AddProduct(std::string("P") + c.book + (c.excess ? "X" : ""));
    TStockDocument d = NewStockDocument(1, TStockDocumentKind::sdkReceipt, EncodeDate(2026, 3, 1));
    Products().SaveDocument(d, "Jan");
    TStockLine line = MakeStockLine(product, Qty(c.book), Qty("1"), TStockLineRole::slrItem);
    Products().SaveLine(d.CompanyId, d.Id, line, "Jan");
    AddMove(0, 0, a01_.Id, product, "10");
    TWmsCountScope scope;
    scope.LocationIds = {a01_.Id};
    const TWmsCountSheet sheet = NewSheet(scope);
    Set(sheet.Id, a01_.Id, product, "15");
    Mark(sheet.Id, a01_.Id);

    const TWmsCountPlan plan = Counts().Plan(1, 0, sheet.Id, TWmsCountMode::wcmPlacement, c.excess);
    EXPECT_EQ(plan.BookExcess, c.excess);
    ASSERT_EQ(plan.Book.size(), 1u);
    EXPECT_EQ(plan.Book[0].LocatedDifference, Qty("5"));
    EXPECT_EQ(plan.Book[0].BookDifference.ToString(), c.bookDifference);
    if (*c.warned == 0) {
      EXPECT_TRUE(plan.Warnings.empty());
    } else {
      EXPECT_THAT(plan.Warnings,
                  ElementsAre(Format("%s Towar %s: spisano o %s szt więcej niż stan "
                                     "nierozlokowany - różnica zostaje do wyjaśnienia (raport "
                                     "uzgodnienia: do zebrania).",
                                     plan.Book[0].ProductCode, plan.Book[0].ProductCode,
                                     c.warned)));
    }
    // Settled again: the next case starts with an empty location.
    Counts().DeleteSheet(1, 0, sheet.Id, "Jan");
    AddMove(0, a01_.Id, 0, product, "10");
  }
}

}  // namespace
}  // namespace trelvik
