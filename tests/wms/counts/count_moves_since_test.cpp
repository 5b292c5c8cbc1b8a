// Counting while the warehouse works: each count states what its location
// held at its point of the move journal, and the close settles it against
// that, whatever moved in or out afterwards. A table of scripts (documents,
// validated moves, counts, marks) closed through the repository, each
// checked for the book stock, the located stock, the inventory's documents
// and the plan's warnings; then the positions recording stores, the
// journal read by its keys, and the plan of a closed sheet.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "count_fixture.h"
#include "platform/db/query.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::CountDb;
using testing::CountNow;
using testing::Qty;

// One step of a script. Products by code (NK1 and BL1 without batches, SR1
// with), locations by address.
enum class TDo {
  Receive,  // a PW of the product (with its batch)
  Issue,    // an RW of the product
  PutAway,  // a validated put-away into the location
  TakeOut,  // a validated take-out from the location
  Sheet,    // the sheet over is made
  Count,    // the count of the product (batch) in the location is set
  Mark,     // the location is marked counted
  Forget,   // the stored positions are cleared, as in a sheet counted before they were kept
};

struct TStep {
  TDo What;
  const char* Product = "";
  const char* Quantity = "";
  const char* Location = "A-01";
  const char* Batch = "";
};

TStep Receive(const char* product, const char* quantity, const char* batch = "") {
  return {TDo::Receive, product, quantity, "", batch};
}
TStep Issue(const char* product, const char* quantity) {
  return {TDo::Issue, product, quantity, ""};
}
TStep PutAway(const char* product, const char* quantity, const char* batch = "") {
  return {TDo::PutAway, product, quantity, "A-01", batch};
}
TStep TakeOut(const char* product, const char* quantity) {
  return {TDo::TakeOut, product, quantity, "A-01"};
}
TStep Count(const char* product, const char* quantity, const char* batch = "") {
  return {TDo::Count, product, quantity, "A-01", batch};
}
const TStep kSheet{TDo::Sheet};
const TStep kMark{TDo::Mark};
const TStep kForget{TDo::Forget};

struct TSinceCase {
  const char* Name;
  std::vector<TStep> Steps;
  TWmsCountMode Mode = TWmsCountMode::wcmBook;
  bool BookExcess = false;
  bool Block = false;
  // After the close: "code book" of every product with book stock,
  // "code|batch|quantity" of A-01's located stock, "kind|code|quantity" of
  // the lines of the inventory's PW (1) and RW (2), the plan's warnings.
  std::vector<std::string> Book, Located, Documents, Warnings;
};

void PrintTo(const TSinceCase& c, std::ostream* out) { *out << c.Name; }

const char* const kMovedIn =
    "Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto +100 szt - różnica liczona od stanu "
    "lokalizacji z chwili spisu.";
const char* const kMovedOut =
    "Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto -5 szt - różnica liczona od stanu "
    "lokalizacji z chwili spisu.";

const TSinceCase kCases[] = {
    {"PutAwayIntoTheCountedLocationKeepsItsGoods",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 120"}, {"NK1||120"}, {}, {kMovedIn}},
    {"TakeOutOfTheCountedLocationIsNotBookedAgain",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Issue("NK1", "5"), TakeOut("NK1", "5")},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 15"}, {"NK1||15"}, {}, {kMovedOut}},
    {"CountedLessThenPutAwayIssuesOnlyTheShortage",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "18"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 118"}, {"NK1||118"}, {"2|NK1|-2"}, {kMovedIn}},
    {"CountedMoreThenTakenOutReceivesOnlyTheSurplus",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "23"), kMark,
      Issue("NK1", "5"), TakeOut("NK1", "5")},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 18"}, {"NK1||18"}, {"1|NK1|3"}, {kMovedOut}},
    {"CountedEqualWithNothingMovedChangesNothing",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 20"}, {"NK1||20"}, {}, {}},
    {"ARecountAfterAMoveStandsAtTheRecount",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100"), Count("NK1", "118")},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 118"}, {"NK1||118"}, {"2|NK1|-2"}, {}},
    {"AMoveBeforeTheCountIsPartOfWhatWasCounted",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Receive("NK1", "100"),
      PutAway("NK1", "100"), Count("NK1", "118"), kMark},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 118"}, {"NK1||118"}, {"2|NK1|-2"}, {}},
    {"AnotherProductPutAwayAfterTheMarkIsNotWrittenOff",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Receive("BL1", "10"), PutAway("BL1", "10")},
     TWmsCountMode::wcmBook, false, false,
     {"BL1 10", "NK1 20"}, {"BL1||10", "NK1||20"}, {},
     {"Lokalizacja A-01, BL1 Towar BL1: po spisie ruchy netto +10 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu."}},
    {"AProductInAndOutAgainAfterTheMarkLeavesNothingToSettle",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Receive("BL1", "10"), PutAway("BL1", "10"), Issue("BL1", "10"), TakeOut("BL1", "10")},
     TWmsCountMode::wcmBook, false, false,
     {"BL1 0", "NK1 20"}, {"NK1||20"}, {},
     {"Lokalizacja A-01, BL1 Towar BL1: po spisie ruchy netto 0 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu."}},
    {"AnotherBatchPutAwayAfterTheCountLeavesTheCountedBatchAlone",
     {Receive("SR1", "5", "P1"), PutAway("SR1", "5", "P1"), kSheet, Count("SR1", "4", "P1"),
      kMark, Receive("SR1", "7", "P2"), PutAway("SR1", "7", "P2")},
     TWmsCountMode::wcmBook, false, false,
     {"SR1 11"}, {"SR1|P1|4", "SR1|P2|7"}, {"2|SR1|-1"},
     {"Lokalizacja A-01, SR1 Towar SR1: po spisie ruchy netto +7 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu."}},
    {"ABlockedSheetStillLetsGoodsOutAndSettlesThemOnce",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "19"), kMark,
      Issue("NK1", "5"), TakeOut("NK1", "5")},
     TWmsCountMode::wcmBook, false, true,
     {"NK1 14"}, {"NK1||14"}, {"2|NK1|-1"}, {kMovedOut}},
    {"MoreTakenOutThanCountedRaisesTheCount",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "15"), kMark,
      Issue("NK1", "18"), TakeOut("NK1", "18")},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 0"}, {}, {"2|NK1|-2"},
     {"Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto -18 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu.",
      "Lokalizacja A-01, NK1 Towar NK1: po spisie zdjęto netto 18 szt, więcej niż spisano (15) - "
      "ilość spisana podniesiona do 18."}},
    {"PlacementModeMovesOnlyTheCountsSurplus",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "25"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmPlacement, false, false,
     {"NK1 120"}, {"NK1||125"}, {},
     {kMovedIn,
      "NK1 Towar NK1: spisano o 5 szt więcej niż stan nierozlokowany - różnica zostaje do "
      "wyjaśnienia (raport uzgodnienia: do zebrania)."}},
    {"PlacementModeWithTheBookExcessReceivesTheCountsSurplus",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "25"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmPlacement, true, false,
     {"NK1 125"}, {"NK1||125"}, {"1|NK1|5"}, {kMovedIn}},
    {"ASheetCountedBeforePositionsWereKeptKeepsTheOldRule",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark, kForget,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmBook, false, false,
     {"NK1 20"}, {"NK1||20"}, {"2|NK1|-100"}, {}},
};

class CountMovesSince : public CountDb, public ::testing::WithParamInterface<TSinceCase> {
 protected:
  void SetUp() override {
    CountDb::SetUp();
    locations_["A-01"] = SaveLocation("A-01").Id;
    locations_["A-02"] = SaveLocation("A-02").Id;
    products_["NK1"] = AddProduct("NK1");
    products_["BL1"] = AddProduct("BL1");
    products_["SR1"] = AddProduct("SR1", 1, 1, true);
  }

  int Product(const char* code) { return products_.at(code); }
  int Location(const char* code) { return locations_.at(code); }

  void Run(const TStep& step) {
    switch (step.What) {
      case TDo::Receive:
      case TDo::Issue: {
        TStockDocument d = NewStockDocument(
            1, step.What == TDo::Receive ? TStockDocumentKind::sdkReceipt
                                         : TStockDocumentKind::sdkIssue,
            CountNow());
        Products().SaveDocument(d, "Biuro");
        TStockLine line =
            MakeStockLine(Product(step.Product), Qty(step.Quantity), Qty("2"), TStockLineRole::slrItem);
        Products().SaveLine(1, d.Id, line, "Biuro");
        if (*step.Batch) Products().SetLineBatch(1, line.Id, step.Batch, TDateTime(), 0, "Biuro");
        break;
      }
      case TDo::PutAway:
      case TDo::TakeOut: {
        const bool in = step.What == TDo::PutAway;
        const int location = Location(step.Location);
        TWmsMove move = MakeWmsMove(1, 0, in ? TWmsMoveKind::wmkPutAway : TWmsMoveKind::wmkTakeOut,
                                    in ? 0 : location, in ? location : 0, Product(step.Product),
                                    Qty(step.Quantity), step.Batch, TDateTime());
        Wms().AddMove(move, "Ola");
        break;
      }
      case TDo::Sheet: {
        TWmsCountScope scope;
        scope.LocationIds = {Location("A-01"), Location("A-02")};
        sheet_ = NewSheet(scope, 0, EncodeDate(2026, 3, 14), GetParam().Block).Id;
        break;
      }
      case TDo::Count:
        Counts().SetCount(1, 0, sheet_, Location(step.Location), Product(step.Product), step.Batch,
                          TDateTime(), Qty(step.Quantity), true, "Jan");
        break;
      case TDo::Mark:
        Counts().SetLocationCounted(1, 0, sheet_, Location(step.Location), true, "Jan");
        break;
      case TDo::Forget:
        Exec("UPDATE wms_spis_pozycja SET ostatni_ruch = NULL");
        Exec("UPDATE wms_spis_lokalizacja SET ostatni_ruch = NULL");
        break;
    }
  }

  std::vector<std::string> BookStock() {
    std::vector<std::string> rows;
    for (const auto& [code, id] : products_) {
      const Currency book = Wms().BookQuantity(0, id);
      if (!book.IsZero() || Scalar("SELECT COUNT(*) FROM magazyn_pozycja WHERE id_towar = " +
                                   std::to_string(id)) > 0)
        rows.push_back(code + " " + FormatWmsQuantity(book));
    }
    return rows;
  }
  std::vector<std::string> LocatedStock() {
    std::vector<std::string> rows;
    for (const TWmsStockItem& item : Wms().GetStock(1, 0, Location("A-01"), 0))
      rows.push_back(item.ProductCode + "|" + item.Batch + "|" + FormatWmsQuantity(item.Quantity));
    return rows;
  }
  std::vector<std::string> Documents() {
    std::vector<std::string> rows;
    TUniQuery q(Db(),
                "SELECT d.rodzaj, t.kod, p.ilosc FROM magazyn_dokument d INNER JOIN magazyn_pozycja "
                "p ON p.id_magazyn_dokument = d.id INNER JOIN towar t ON t.id = p.id_towar WHERE "
                "d.zrodlo = 6 ORDER BY d.id, p.id");
    for (q.Open(); !q.Eof(); q.Next()) {
      rows.push_back(q.Field(0).AsString() + "|" + q.Field(1).AsString() + "|" +
                     FormatWmsQuantity(TStockRepositoryFrame::CurrencyOf(q.Field(2))));
    }
    return rows;
  }

  std::map<std::string, int> products_, locations_;
  int sheet_ = 0;
};

TEST_P(CountMovesSince, TheCloseSettlesTheCountAtItsMoment) {
  const TSinceCase& c = GetParam();
  for (const TStep& step : c.Steps) Run(step);

  const TWmsCountPlan preview = Counts().Plan(1, 0, sheet_, c.Mode, c.BookExcess);
  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet_, c.Mode, c.BookExcess, "Ewa");
  EXPECT_THAT(result.Plan.Warnings, ElementsAreArray(c.Warnings));
  EXPECT_EQ(preview.Warnings, result.Plan.Warnings);
  EXPECT_THAT(BookStock(), ElementsAreArray(c.Book));
  EXPECT_THAT(LocatedStock(), ElementsAreArray(c.Located));
  EXPECT_THAT(Documents(), ElementsAreArray(c.Documents));
  // The books and the locations agree again wherever the count left them.
  if (c.Mode == TWmsCountMode::wcmBook) {
    for (const auto& [code, id] : products_)
      EXPECT_EQ(Wms().BookQuantity(0, id), Wms().LocatedQuantity(1, 0, id)) << code;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CountMovesSince, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

class CountPositions : public CountDb {
 protected:
  void SetUp() override {
    CountDb::SetUp();
    a01_ = SaveLocation("A-01").Id;
    a02_ = SaveLocation("A-02").Id;
    nut_ = AddProduct("NK1");
    TWmsCountScope scope;
    scope.LocationIds = {a01_, a02_};
    sheet_ = NewSheet(scope).Id;
  }
  // The stored position of the sheet's line and of a location; -1 for none.
  int64_t LinePosition() {
    return Scalar("SELECT COALESCE(ostatni_ruch, -1) FROM wms_spis_pozycja");
  }
  int64_t LocationPosition(int location) {
    return Scalar("SELECT COALESCE(ostatni_ruch, -1) FROM wms_spis_lokalizacja WHERE "
                  "id_wms_lokalizacja = " + std::to_string(location));
  }
  int64_t LastMove() { return Scalar("SELECT MAX(id) FROM wms_ruch"); }
  void Set(const char* quantity, bool replace) {
    Counts().SetCount(1, 0, sheet_, a01_, nut_, "", TDateTime(), Qty(quantity), replace, "Jan");
  }
  void Mark(int location, bool counted) {
    Counts().SetLocationCounted(1, 0, sheet_, location, counted, "Jan");
  }

  int a01_ = 0, a02_ = 0, nut_ = 0, sheet_ = 0;
};

TEST_F(CountPositions, ACountAndAMarkRememberTheJournalsLastMove) {
  // An empty journal is position 0, not none.
  Mark(a02_, true);
  EXPECT_EQ(LocationPosition(a02_), 0);

  AddMove(0, 0, a01_, nut_, "5");
  Set("4", true);
  EXPECT_EQ(LinePosition(), LastMove());
  AddMove(0, 0, a01_, nut_, "1");
  Set("1", false);  // an added count is set again
  EXPECT_EQ(LinePosition(), LastMove());

  Mark(a01_, true);
  const int64_t marked = LastMove();
  EXPECT_EQ(LocationPosition(a01_), marked);
  AddMove(0, 0, a01_, nut_, "1");
  Mark(a01_, true);  // marked again: still the first moment
  EXPECT_EQ(LocationPosition(a01_), marked);
  Mark(a01_, false);
  EXPECT_EQ(LocationPosition(a01_), -1);
  Mark(a01_, true);
  EXPECT_EQ(LocationPosition(a01_), LastMove());

  // A cleared count stands nowhere; the sheet's reads carry both.
  TWmsCountSheet sheet;
  ASSERT_TRUE(Counts().FindSheet(sheet_, sheet));
  ASSERT_EQ(sheet.Lines.size(), 1u);
  EXPECT_EQ(sheet.Lines[0].LastMoveId, std::optional<int>(static_cast<int>(LastMove()) - 1));
  EXPECT_EQ(sheet.Locations[0].LastMoveId, std::optional<int>(static_cast<int>(LastMove())));
  EXPECT_EQ(sheet.Locations[1].LastMoveId, std::optional<int>(0));
  Counts().ClearCount(1, 0, sheet.Lines[0].Id, "Jan");
  EXPECT_EQ(LinePosition(), -1);
}

// What recording and planning read of the journal: its key's last entry
// and, per counted location, the moves after the counts through the indexes
// by either end; never a scan of its history.
TEST_F(CountPositions, TheJournalIsReadByItsKeysOnly) {
  for (int i = 0; i < 3; ++i) AddMove(0, 0, a01_, nut_, "1");
  std::vector<std::string> statements;
  Db().SetStatementHookForTesting([&](const std::string& sql) {
    if (sql.find("wms_ruch") != std::string::npos) statements.push_back(sql);
  });
  Set("3", true);
  Mark(a01_, true);
  AddMove(0, a01_, 0, nut_, "1");
  Counts().Plan(1, 0, sheet_, TWmsCountMode::wcmBook, false);
  Db().SetStatementHookForTesting(nullptr);

  std::string plans;
  for (const std::string& sql : statements) {
    TUniQuery plan(Db(), "EXPLAIN QUERY PLAN " + sql);
    for (plan.Open(); !plan.Eof(); plan.Next()) plans += plan.FieldByName("detail").AsString() + "\n";
  }
  EXPECT_THAT(plans, Not(HasSubstr("SCAN wms_ruch")));
  EXPECT_THAT(plans, HasSubstr("SEARCH wms_ruch USING INDEX ix_wms_ruch_lokalizacja_do "
                               "(id_wms_lokalizacja_do=? AND rowid>?)"));
  EXPECT_THAT(plans, HasSubstr("SEARCH wms_ruch USING INDEX ix_wms_ruch_lokalizacja_z "
                               "(id_wms_lokalizacja_z=? AND rowid>?)"));
}

// A closed sheet is planned against the stock of now: its close's own
// corrections, recorded after its counts, are not netted as moves since.
TEST_F(CountPositions, AClosedSheetIsPlannedAgainstTheStockOfNow) {
  AddMove(0, 0, a01_, nut_, "5");
  Set("3", true);
  Mark(a01_, true);
  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheet_, TWmsCountMode::wcmPlacement, false, "Ewa");
  ASSERT_EQ(result.MoveCount, 1);
  const TWmsCountPlan plan = Counts().Plan(1, 0, sheet_, TWmsCountMode::wcmPlacement, false);
  EXPECT_TRUE(plan.Corrections.empty());
  EXPECT_TRUE(plan.Warnings.empty());
}

}  // namespace
}  // namespace trelvik
