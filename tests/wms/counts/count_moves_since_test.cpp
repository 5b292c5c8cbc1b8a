// Counting while the warehouse works: each count states what its location
// held at its point of the move journal, and the close settles it against
// that, whatever moved in or out afterwards, whatever another sheet over
// the same location corrected meanwhile, and whatever another program
// recorded from the location to itself. The newest knowledge of an item
// wins: another close's count at or after this one, or the office's count
// gain or loss after it, is not overturned, in whatever order the sheets
// close. A table of scripts (documents, validated moves, the office's gains
// and losses, counts, marks, a second sheet closed first) closed through
// the repository, each checked for the book stock, the located stock, the
// inventories' documents and the plan's warnings. The positions
// recording stores and the journal's reads are count_positions_test.cpp's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "count_fixture.h"
#include "platform/db/query.h"
#include "platform/text.h"

namespace trelvik {
namespace {

using ::testing::ElementsAreArray;
using testing::CountDb;
using testing::CountNow;
using testing::Qty;

// One step of a script. Products by code (NK1 and BL1 without batches, SR1
// with); every step works on location A-01. Two sheets over
// may be made: the sheet the script closes at its end (SPL 1/2026, made
// first) and the other one (SPL 2/2026), which the script may close first.
enum class TDo {
  Receive,       // a PW of the product (with its batch)
  Issue,         // an RW of the product
  PutAway,       // a validated put-away into the location
  TakeOut,       // a validated take-out from the location
  SelfMove,      // another program's move of the product from the location to itself
  Sheet,         // the sheet is made
  Count,         // the count of the product (batch) in the location is set
  SetLine,       // the count of the sheet's line of that batch is written as another program
                 // would, at the journal's last move
  Mark,          // the location is marked counted
  Close,         // the sheet is closed in the step's mode
  Forget,        // the stored positions are cleared, as in a sheet counted before they were kept
  Elsewhere,     // another program's move from A-02 to itself: the journal goes on, no stock moves
  OfficeGain,    // a PW and the office's count gain of its quantity into the location, linked
                 // to it (through the validated move when Checked, else as a correction)
  OfficeLoss,    // an RW and the office's count loss of its quantity, "Uszkodzenie"
  NotedPutAway,  // a PW and a validated put-away of it whose note is Note
  Rewrite,       // another program rewrites the other sheet's correction rows: Note "copy"
                 // (DELETE + INSERT of every column), "update" (UPDATE of the note and the
                 // time) or "bare" (DELETE + INSERT of the columns it knows, the link lost)
};

struct TStep {
  TDo What;
  const char* Product = "";
  const char* Quantity = "";
  const char* Batch = "";
  int Sheet = 0;  // 0 the sheet closed at the end, 1 the other sheet
  TWmsCountMode Mode = TWmsCountMode::wcmBook;
  const char* Note = "";
  bool Checked = false;
};

TStep Receive(const char* product, const char* quantity, const char* batch = "") {
  return {TDo::Receive, product, quantity, batch};
}
TStep Issue(const char* product, const char* quantity, const char* batch = "") {
  return {TDo::Issue, product, quantity, batch};
}
TStep PutAway(const char* product, const char* quantity, const char* batch = "") {
  return {TDo::PutAway, product, quantity, batch};
}
TStep TakeOut(const char* product, const char* quantity, const char* batch = "") {
  return {TDo::TakeOut, product, quantity, batch};
}
TStep OfficeGain(const char* quantity, bool checked) {
  return {TDo::OfficeGain, "NK1", quantity, "", 0, TWmsCountMode::wcmBook, "", checked};
}
TStep OfficeLoss(const char* quantity) { return {TDo::OfficeLoss, "NK1", quantity}; }
TStep NotedPutAway(const char* quantity, const char* note) {
  return {TDo::NotedPutAway, "NK1", quantity, "", 0, TWmsCountMode::wcmBook, note};
}
TStep Rewrite(const char* how) {
  return {TDo::Rewrite, "", "", "", 1, TWmsCountMode::wcmBook, how};
}
TStep SelfMove(const char* product, const char* quantity) {
  return {TDo::SelfMove, product, quantity};
}
TStep Count(const char* product, const char* quantity, const char* batch = "") {
  return {TDo::Count, product, quantity, batch};
}
TStep SetLine(const char* batch, const char* quantity) {
  return {TDo::SetLine, "", quantity, batch};
}
TStep OtherCount(const char* product, const char* quantity) {
  return {TDo::Count, product, quantity, "", 1};
}
TStep OtherClose(TWmsCountMode mode) { return {TDo::Close, "", "", "", 1, mode}; }
const TStep kSheet{TDo::Sheet};
const TStep kMark{TDo::Mark};
const TStep kForget{TDo::Forget};
const TStep kOtherSheet{TDo::Sheet, "", "", "", 1};
const TStep kOtherMark{TDo::Mark, "", "", "", 1};
const TStep kElsewhere{TDo::Elsewhere};

struct TSinceCase {
  const char* Name;
  std::vector<TStep> Steps;
  TWmsCountMode Mode = TWmsCountMode::wcmBook;
  bool BookExcess = false;
  bool Block = false;
  // After the close: "code book" of every product with book stock,
  // "code|batch|quantity" of A-01's located stock, "kind|code|quantity" of
  // the lines of the inventories' PWs (1) and RWs (2), the plan's warnings.
  std::vector<std::string> Book, Located, Documents, Warnings;
};

void PrintTo(const TSinceCase& c, std::ostream* out) { *out << c.Name; }

const char* const kMovedIn =
    "Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto +100 szt - różnica liczona od stanu "
    "lokalizacji z chwili spisu.";
const char* const kMovedOut =
    "Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto -5 szt - różnica liczona od stanu "
    "lokalizacji z chwili spisu.";

// The count raised to what had left since it.
std::string Raised(const char* raised, const char* found) {
  return Format(
      "Lokalizacja A-01, NK1 Towar NK1: po spisie zdjęto netto %s szt, więcej niż spisano (%s) - "
      "ilość spisana podniesiona do %s.",
      raised, found, raised);
}
// The other sheet's correction of A-01 after the count.
std::string Corrected(const char* net) {
  return Format(
      "Lokalizacja A-01, NK1 Towar NK1: po spisie korekta spisu SPL 2/2026 netto %s szt - "
      "poprawia zapis stanu, nie jest ruchem towaru; różnica liczona od stanu z chwili spisu po "
      "tej korekcie.",
      net);
}

// A newer count of the other sheet settled the item.
const char* const kSettledByOther =
    "Lokalizacja A-01, NK1 Towar NK1: spis SPL 2/2026 ustalił stan lokalizacji w chwili tego "
    "spisu lub później - ten spis go nie zmienia.";
// The rewritten correction whose link is lost.
const char* const kUntold =
    "Lokalizacja A-01, NK1 Towar NK1: po spisie ruch -2 szt z uwagą „Spis SPL 2/2026” może być "
    "korektą spisu, której nie da się pewnie powiązać z jej spisem - nie jest liczony jako ruch "
    "towaru ani nowszy stan lokalizacji.";
// The office fixed the record after the count.
const char* const kFixedByOffice =
    "Lokalizacja A-01, NK1 Towar NK1: po spisie zapisano nadwyżkę lub niedobór poza spisem - "
    "nowszy stan lokalizacji, ten spis go nie zmienia.";

const TSinceCase kCases[] = {
    {"PutAwayIntoTheCountedLocationKeepsItsGoods",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 120"},
     {"NK1||120"},
     {},
     {kMovedIn}},
    {"TakeOutOfTheCountedLocationIsNotBookedAgain",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Issue("NK1", "5"), TakeOut("NK1", "5")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 15"},
     {"NK1||15"},
     {},
     {kMovedOut}},
    {"CountedLessThenPutAwayIssuesOnlyTheShortage",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "18"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 118"},
     {"NK1||118"},
     {"2|NK1|-2"},
     {kMovedIn}},
    {"CountedMoreThenTakenOutReceivesOnlyTheSurplus",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "23"), kMark,
      Issue("NK1", "5"), TakeOut("NK1", "5")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 18"},
     {"NK1||18"},
     {"1|NK1|3"},
     {kMovedOut}},
    {"CountedEqualWithNothingMovedChangesNothing",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 20"},
     {"NK1||20"},
     {},
     {}},
    {"ARecountAfterAMoveStandsAtTheRecount",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100"), Count("NK1", "118")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 118"},
     {"NK1||118"},
     {"2|NK1|-2"},
     {}},
    {"AMoveBeforeTheCountIsPartOfWhatWasCounted",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Receive("NK1", "100"),
      PutAway("NK1", "100"), Count("NK1", "118"), kMark},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 118"},
     {"NK1||118"},
     {"2|NK1|-2"},
     {}},
    {"AnotherProductPutAwayAfterTheMarkIsNotWrittenOff",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Receive("BL1", "10"), PutAway("BL1", "10")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"BL1 10", "NK1 20"},
     {"BL1||10", "NK1||20"},
     {},
     {"Lokalizacja A-01, BL1 Towar BL1: po spisie ruchy netto +10 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu."}},
    {"AProductInAndOutAgainAfterTheMarkLeavesNothingToSettle",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      Receive("BL1", "10"), PutAway("BL1", "10"), Issue("BL1", "10"), TakeOut("BL1", "10")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"BL1 0", "NK1 20"},
     {"NK1||20"},
     {},
     {"Lokalizacja A-01, BL1 Towar BL1: po spisie ruchy netto 0 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu."}},
    {"AnotherBatchPutAwayAfterTheCountLeavesTheCountedBatchAlone",
     {Receive("SR1", "5", "P1"), PutAway("SR1", "5", "P1"), kSheet, Count("SR1", "4", "P1"), kMark,
      Receive("SR1", "7", "P2"), PutAway("SR1", "7", "P2")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"SR1 11"},
     {"SR1|P1|4", "SR1|P2|7"},
     {"2|SR1|-1"},
     {"Lokalizacja A-01, SR1 Towar SR1: po spisie ruchy netto +7 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu."}},
    {"ABlockedSheetStillLetsGoodsOutAndSettlesThemOnce",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "19"), kMark,
      Issue("NK1", "5"), TakeOut("NK1", "5")},
     TWmsCountMode::wcmBook,
     false,
     true,
     {"NK1 14"},
     {"NK1||14"},
     {"2|NK1|-1"},
     {kMovedOut}},
    {"MoreTakenOutThanCountedRaisesTheCount",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "15"), kMark,
      Issue("NK1", "18"), TakeOut("NK1", "18")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 0"},
     {},
     {"2|NK1|-2"},
     {"Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto -18 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu.",
      "Lokalizacja A-01, NK1 Towar NK1: po spisie zdjęto netto 18 szt, więcej niż spisano (15) - "
      "ilość spisana podniesiona do 18."}},
    {"PlacementModeMovesOnlyTheCountsSurplus",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "25"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmPlacement,
     false,
     false,
     {"NK1 120"},
     {"NK1||125"},
     {},
     {kMovedIn,
      "NK1 Towar NK1: spisano o 5 szt więcej niż stan nierozlokowany - różnica zostaje do "
      "wyjaśnienia (raport uzgodnienia: do zebrania)."}},
    {"PlacementModeWithTheBookExcessReceivesTheCountsSurplus",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "25"), kMark,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmPlacement,
     true,
     false,
     {"NK1 125"},
     {"NK1||125"},
     {"1|NK1|5"},
     {kMovedIn}},
    {"ASheetCountedBeforePositionsWereKeptKeepsTheOldRule",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark, kForget,
      Receive("NK1", "100"), PutAway("NK1", "100")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 20"},
     {"NK1||20"},
     {"2|NK1|-100"},
     {}},
    // Goods that left after the count lay there when it was counted: the
    // count is raised to the most that had left at any moment, not to the
    // net at the end.
    {"NothingFoundThenTakenOutAndMorePutAwayKeepsWhatWasPutAway",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kMark, Issue("NK1", "10"),
      TakeOut("NK1", "10"), Receive("NK1", "18"), PutAway("NK1", "18")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 18"},
     {"NK1||18"},
     {},
     {"Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto +8 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu.",
      Raised("10", "0")}},
    {"ACountRaisedToTheMostThatHadLeftKeepsWhatCameBack",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, Count("NK1", "2"), kMark,
      Issue("NK1", "8"), TakeOut("NK1", "8"), Receive("NK1", "3"), PutAway("NK1", "3")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 3"},
     {"NK1||3"},
     {"2|NK1|-2"},
     {kMovedOut, Raised("8", "2")}},
    {"AllTakenOutAndBroughtBackRefutesTheCount",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, Count("NK1", "2"), kMark,
      Issue("NK1", "10"), TakeOut("NK1", "10"), Receive("NK1", "10"), PutAway("NK1", "10")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 10"},
     {"NK1||10"},
     {},
     {"Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto 0 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu.",
      Raised("10", "2")}},
    // A move from the location to itself neither brings nor takes.
    {"AMoveWithinTheLocationIsNone",
     {Receive("NK1", "20"), PutAway("NK1", "20"), kSheet, Count("NK1", "20"), kMark,
      SelfMove("NK1", "10")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 20"},
     {"NK1||20"},
     {},
     {}},
    // The journal holds 12 where 10 lie. The other sheet counted later and
    // closed first: its count is the newest knowledge, and this close
    // changes nothing it settled.
    {"AnotherSheetsNewerCountClosedFirstStands",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, Count("NK1", "10"), kMark,
      kElsewhere, OtherCount("NK1", "10"), kOtherMark, OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 10"},
     {"NK1||10"},
     {"2|NK1|-2"},
     {kSettledByOther}},
    // Counted at the same position (nothing moved between): the close that
    // applied its count first stands.
    {"AnotherSheetsCountAtTheSamePositionClosedFirstStands",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, Count("NK1", "10"), kMark,
      OtherCount("NK1", "10"), kOtherMark, OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 10"},
     {"NK1||10"},
     {"2|NK1|-2"},
     {kSettledByOther}},
    // The other sheet's count is older: its correction fixed the record it
    // saw, which this count saw already; no goods came or went.
    {"AnotherSheetsCorrectionOfAnOlderCountIsNoMove",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, OtherCount("NK1", "10"),
      kOtherMark, kElsewhere, Count("NK1", "10"), kMark, OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 10"},
     {"NK1||10"},
     {"2|NK1|-2"},
     {Corrected("-2")}},
    {"AnotherSheetsCorrectionOfAnOlderCountAmongGoodsTakenOut",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, OtherCount("NK1", "10"),
      kOtherMark, kElsewhere, Count("NK1", "9"), kMark, Issue("NK1", "4"), TakeOut("NK1", "4"),
      OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 5"},
     {"NK1||5"},
     {"2|NK1|-2", "2|NK1|-1"},
     {"Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto -4 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu.",
      Corrected("-2")}},
    {"AnotherSheetsCorrectionBeforeTheCountIsPartOfWhatWasCounted",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, OtherCount("NK1", "10"),
      kOtherMark, OtherClose(TWmsCountMode::wcmBook), Count("NK1", "10"), kMark},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 10"},
     {"NK1||10"},
     {"2|NK1|-2"},
     {}},
    {"AnotherSheetsNewerCountAfterGoodsTakenOutStands",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, Count("NK1", "10"), kMark,
      Issue("NK1", "4"), TakeOut("NK1", "4"), OtherCount("NK1", "6"), kOtherMark,
      OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 6"},
     {"NK1||6"},
     {"2|NK1|-2"},
     {kSettledByOther}},
    {"APlacementCloseAfterAnotherSheetsNewerBookCorrection",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, Count("NK1", "10"), kMark,
      kElsewhere, OtherCount("NK1", "10"), kOtherMark, OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmPlacement,
     false,
     false,
     {"NK1 10"},
     {"NK1||10"},
     {"2|NK1|-2"},
     {kSettledByOther}},
    // The other sheet's placement close moved the record alone: the book
    // keeps its 12 (the loss is left to explain), the location the 10.
    {"AnotherSheetsPlacementLossLeavesWhatLiesThere",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, Count("NK1", "10"), kMark,
      kElsewhere, OtherCount("NK1", "10"), kOtherMark, OtherClose(TWmsCountMode::wcmPlacement)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 12"},
     {"NK1||10"},
     {},
     {kSettledByOther}},
    {"BothSheetsInPlacementModeLeaveWhatLiesThere",
     {Receive("NK1", "12"), PutAway("NK1", "12"), kSheet, kOtherSheet, Count("NK1", "10"), kMark,
      kElsewhere, OtherCount("NK1", "10"), kOtherMark, OtherClose(TWmsCountMode::wcmPlacement)},
     TWmsCountMode::wcmPlacement,
     false,
     false,
     {"NK1 12"},
     {"NK1||10"},
     {},
     {kSettledByOther}},
    // A placement close records its surplus as a put-away of the goods
    // waiting to be put away: linked to its sheet, a correction too.
    {"AnotherSheetsPlacementPutAwayOfAnOlderCountIsNoGoods",
     {Receive("NK1", "12"), PutAway("NK1", "10"), kSheet, kOtherSheet, OtherCount("NK1", "12"),
      kOtherMark, kElsewhere, Count("NK1", "12"), kMark, OtherClose(TWmsCountMode::wcmPlacement)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 12"},
     {"NK1||12"},
     {},
     {Corrected("+2")}},
    // The rows of the closing table: each sequence after a PW of 10 put
    // away, the sheet closed at the end in book mode.
    {"RowALossCountedLaterByAnotherSheet",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kOtherSheet, Count("NK1", "10"), kMark,
      kElsewhere, OtherCount("NK1", "6"), kOtherMark, OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 6"},
     {"NK1||6"},
     {"2|NK1|-4"},
     {kSettledByOther}},
    {"RowGoodsPutAwayThenAnotherSheetCountsAll",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kOtherSheet, Count("NK1", "10"), kMark,
      Receive("NK1", "9"), PutAway("NK1", "9"), OtherCount("NK1", "12"), kOtherMark,
      OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 12"},
     {"NK1||12"},
     {"2|NK1|-7"},
     {kSettledByOther}},
    {"RowAnotherSheetsLaterCountWithoutDifferenceStands",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kOtherSheet, Count("NK1", "12"), kMark,
      kElsewhere, OtherCount("NK1", "10"), kOtherMark, OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 10"},
     {"NK1||10"},
     {},
     {kSettledByOther}},
    {"RowTheOfficesGainAsACorrection",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, Count("NK1", "10"), kMark,
      OfficeGain("5", false)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 15"},
     {"NK1||15"},
     {},
     {kFixedByOffice}},
    {"RowTheOfficesGainAsAValidatedMove",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, Count("NK1", "10"), kMark,
      OfficeGain("5", true)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 15"},
     {"NK1||15"},
     {},
     {kFixedByOffice}},
    {"RowTheOfficesLossWithItsRw",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, Count("NK1", "10"), kMark,
      OfficeLoss("4")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 6"},
     {"NK1||6"},
     {},
     {kFixedByOffice}},
    // A note is only text.
    {"RowGoodsPutAwayWithTheSheetsOwnNumberAsNote",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, Count("NK1", "10"), kMark,
      NotedPutAway("6", "Spis SPL 1/2026")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 16"},
     {"NK1||16"},
     {},
     {"Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto +6 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu."}},
    {"RowGoodsPutAwayWithTheNumberOfNoSheetAsNote",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, Count("NK1", "10"), kMark,
      NotedPutAway("6", "Spis SPL 77/2026")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 16"},
     {"NK1||16"},
     {},
     {"Lokalizacja A-01, NK1 Towar NK1: po spisie ruchy netto +6 szt - różnica liczona od stanu "
      "lokalizacji z chwili spisu."}},
    // One batch stored as "P1" (5) and "p1" (3): P1 counted, 4 of it taken
    // out, then p1 counted. The earlier line is brought to the later one:
    // 1 and 3, the 4 that lie there.
    {"RowTwoSpellingsCountedAroundATakeOutInventNothing",
     {Receive("SR1", "5", "P1"), PutAway("SR1", "5", "P1"), Receive("SR1", "3", "p1"),
      PutAway("SR1", "3", "p1"), kSheet, SetLine("P1", "5"), Issue("SR1", "4", "P1"),
      TakeOut("SR1", "4", "P1"), SetLine("p1", "3"), kMark},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"SR1 4"},
     {"SR1|P1|4"},
     {},
     {"Lokalizacja A-01, SR1 Towar SR1, partia P1: pozycje spisane w różnych chwilach - towar "
      "zdjęty między nimi odliczony, ilość spisana 4 zamiast 8."}},
    // Two counted lines of one item (batches differing in case only, the
    // second counted by another program after a put-away of both): two parts
    // of the item, the goods put away between them (in either spelling)
    // brought to the part counted first.
    {"MergedCountsStandAtTheLatestOfThem",
     {Receive("SR1", "5", "P1"), PutAway("SR1", "5", "P1"), Receive("SR1", "3", "p1"),
      PutAway("SR1", "3", "p1"), kSheet, SetLine("P1", "5"), Receive("SR1", "2", "P1"),
      PutAway("SR1", "2", "P1"), Receive("SR1", "2", "p1"), PutAway("SR1", "2", "p1"),
      SetLine("p1", "7"), kMark},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"SR1 16"},
     {"SR1|P1|16"},
     {"1|SR1|4"},
     {"Lokalizacja A-01, SR1 Towar SR1, partia P1: pozycje spisane w różnych chwilach - towar "
      "odłożony między nimi doliczony, ilość spisana 16 zamiast 12."}},
    // Two parts of one batch: "P1" counted 5, 4 of "P1" put away, "p1" counted
    // 3. The later count cannot hold the 4 that came after the first: they
    // lie in the part counted first, 5 + 4 + 3.
    {"RowTwoPartsCountedAroundAPutAwayKeepWhatCame",
     {Receive("SR1", "5", "P1"), PutAway("SR1", "5", "P1"), Receive("SR1", "3", "p1"),
      PutAway("SR1", "3", "p1"), kSheet, SetLine("P1", "5"), Receive("SR1", "4", "P1"),
      PutAway("SR1", "4", "P1"), SetLine("p1", "3"), kMark},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"SR1 12"},
     {"SR1|P1|12"},
     {},
     {"Lokalizacja A-01, SR1 Towar SR1, partia P1: pozycje spisane w różnych chwilach - towar "
      "odłożony między nimi doliczony, ilość spisana 12 zamiast 8."}},
    // Knowledge in time order. The other sheet (S1) counts 10 and closes
    // with no difference, writing nothing; this sheet (S2), made after that
    // close, counts 7 of NK1 and 1 of BL1 with nothing moved in between:
    // the newer count stands.
    {"RowARecountAfterAQuietCloseStands",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kOtherSheet, OtherCount("NK1", "10"), kOtherMark,
      OtherClose(TWmsCountMode::wcmBook), kSheet, Count("NK1", "7"), Count("BL1", "1"), kMark},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"BL1 1", "NK1 7"},
     {"BL1||1", "NK1||7"},
     {"1|BL1|1", "2|NK1|-3"},
     {}},
    // The same with this sheet made before the close and counted after it.
    {"RowACountTakenAfterAQuietCloseStands",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kOtherSheet, OtherCount("NK1", "10"),
      kOtherMark, OtherClose(TWmsCountMode::wcmBook), Count("NK1", "7"), Count("BL1", "1"), kMark},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"BL1 1", "NK1 7"},
     {"BL1||1", "NK1||7"},
     {"1|BL1|1", "2|NK1|-3"},
     {}},
    // Both sheets open, this one counting after the other at one position:
    // the other closes first, this count is the newer one and stands.
    {"ALaterCountAtTheSamePositionClosedLastStands",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kOtherSheet, OtherCount("NK1", "10"),
      kOtherMark, Count("NK1", "8"), kMark, OtherClose(TWmsCountMode::wcmBook)},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 8"},
     {"NK1||8"},
     {"2|NK1|-2"},
     {}},
    // The other sheet (F) counts 8 of 10 and closes (a loss of 2); this
    // sheet (G) counts 6; another program rewrites F's correction; G closes.
    // The correction stays F's: 6.
    {"RowARewrittenCorrectionStaysTheClosesCopied",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kOtherSheet, OtherCount("NK1", "8"),
      kOtherMark, OtherClose(TWmsCountMode::wcmBook), Count("NK1", "6"), kMark, Rewrite("copy")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 6"},
     {"NK1||6"},
     {"2|NK1|-2", "2|NK1|-2"},
     {Corrected("-2")}},
    {"RowARewrittenCorrectionStaysTheClosesUpdated",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kOtherSheet, OtherCount("NK1", "8"),
      kOtherMark, OtherClose(TWmsCountMode::wcmBook), Count("NK1", "6"), kMark, Rewrite("update")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 6"},
     {"NK1||6"},
     {"2|NK1|-2", "2|NK1|-2"},
     {}},
    // Copied without the link: it cannot be told from the office's own
    // loss. Named in a warning, it is not newer knowledge.
    {"RowARewrittenCorrectionWithoutItsLinkIsNamedNotObeyed",
     {Receive("NK1", "10"), PutAway("NK1", "10"), kSheet, kOtherSheet, OtherCount("NK1", "8"),
      kOtherMark, OtherClose(TWmsCountMode::wcmBook), Count("NK1", "6"), kMark, Rewrite("bare")},
     TWmsCountMode::wcmBook,
     false,
     false,
     {"NK1 6"},
     {"NK1||6"},
     {"2|NK1|-2", "2|NK1|-2"},
     {kUntold}},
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
      case TDo::OfficeGain:
      case TDo::OfficeLoss:
      case TDo::NotedPutAway: {
        const bool loss = step.What == TDo::OfficeLoss;
        TStockDocument d = NewStockDocument(
            1, loss ? TStockDocumentKind::sdkIssue : TStockDocumentKind::sdkReceipt, CountNow());
        Products().SaveDocument(d, "Biuro");
        TStockLine line = MakeStockLine(Product(step.Product), Qty(step.Quantity), Qty("2"),
                                        TStockLineRole::slrItem);
        Products().SaveLine(1, d.Id, line, "Biuro");
        const int location = Location("A-01");
        const TWmsMoveKind kind = step.What == TDo::OfficeGain ? TWmsMoveKind::wmkCountGain
                                  : loss                      ? TWmsMoveKind::wmkCountLoss
                                                              : TWmsMoveKind::wmkPutAway;
        TWmsMove move = MakeWmsMove(1, 0, kind, loss ? location : 0, loss ? 0 : location,
                                    Product(step.Product), Qty(step.Quantity), "", TDateTime());
        move.DocumentId = d.Id;
        move.Note = loss ? "Uszkodzenie" : step.Note;
        if (step.What == TDo::OfficeGain && !step.Checked) {
          std::vector<TWmsMove> moves{move};
          Wms().AddCorrectionMoves(moves, "Biuro");
        } else {
          Wms().AddMove(move, "Biuro");
        }
        break;
      }
      case TDo::Elsewhere:
        AddMove(0, Location("A-02"), Location("A-02"), Product("BL1"), "1");
        break;
      case TDo::PutAway:
      case TDo::TakeOut: {
        const bool in = step.What == TDo::PutAway;
        const int location = Location("A-01");
        TWmsMove move = MakeWmsMove(1, 0, in ? TWmsMoveKind::wmkPutAway : TWmsMoveKind::wmkTakeOut,
                                    in ? 0 : location, in ? location : 0, Product(step.Product),
                                    Qty(step.Quantity), step.Batch, TDateTime());
        Wms().AddMove(move, "Ola");
        break;
      }
      case TDo::SelfMove:
        AddMove(0, Location("A-01"), Location("A-01"), Product(step.Product), step.Quantity);
        break;
      case TDo::Sheet: {
        TWmsCountScope scope;
        scope.LocationIds = {Location("A-01"), Location("A-02")};
        sheets_[step.Sheet] =
            NewSheet(scope, 0, EncodeDate(2026, 3, 14), step.Sheet == 0 && GetParam().Block).Id;
        break;
      }
      case TDo::Count:
        Counts().SetCount(1, 0, sheets_[step.Sheet], Location("A-01"), Product(step.Product),
                          step.Batch, TDateTime(), Qty(step.Quantity), true, "Jan");
        break;
      case TDo::SetLine:
        Exec("UPDATE wms_spis_wiedza SET ostatnia = ostatnia + 1");
        Exec(
            Format("UPDATE wms_spis_pozycja SET spisano = %s, ostatni_ruch = (SELECT MAX(id) "
                   "FROM wms_ruch), wiedza = (SELECT ostatnia FROM wms_spis_wiedza) WHERE "
                   "id_wms_spis = %d AND partia = '%s'",
                   step.Quantity, sheets_[step.Sheet], step.Batch));
        break;
      case TDo::Mark:
        Counts().SetLocationCounted(1, 0, sheets_[step.Sheet], Location("A-01"), true, "Jan");
        break;
      case TDo::Close:
        Counts().CloseSheet(1, 0, sheets_[step.Sheet], step.Mode, false, "Ewa");
        break;
      case TDo::Rewrite: {
        const std::string corrections =
            "SELECT id FROM wms_ruch WHERE uwagi = 'Spis SPL 2/2026' AND rodzaj IN (6, 7)";
        if (std::string(step.Note) == "update") {
          Exec(
              "UPDATE wms_ruch SET uwagi = 'Korekta spisu SPL 2/2026', data = '2026-03-15 "
              "08:00:00.000' WHERE id IN (" +
              corrections + ")");
          break;
        }
        const std::string columns =
            std::string(
                "id_firma, id_magazyn, data, uzytkownik, rodzaj, id_wms_lokalizacja_z, "
                "id_wms_lokalizacja_do, id_towar, partia, data_waznosci, ilosc, "
                "id_wms_zadanie, id_magazyn_dokument, uwagi") +
            (std::string(step.Note) == "copy" ? ", id_wms_spis_korekta" : "");
        Exec("CREATE TEMP TABLE przepisane AS SELECT * FROM wms_ruch WHERE id IN (" + corrections +
             ")");
        Exec("DELETE FROM wms_ruch WHERE id IN (SELECT id FROM przepisane)");
        Exec("INSERT INTO wms_ruch (" + columns + ") SELECT " + columns +
             " FROM przepisane ORDER BY id");
        Exec("DROP TABLE przepisane");
        break;
      }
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
  int sheets_[2] = {0, 0};
};

TEST_P(CountMovesSince, TheCloseSettlesTheCountAtItsMoment) {
  const TSinceCase& c = GetParam();
  for (const TStep& step : c.Steps) Run(step);

  const TWmsCountPlan preview = Counts().Plan(1, 0, sheets_[0], c.Mode, c.BookExcess);
  const TWmsCountResult result =
      Counts().CloseSheet(1, 0, sheets_[0], c.Mode, c.BookExcess, "Ewa");
  EXPECT_THAT(result.Plan.Warnings, ElementsAreArray(c.Warnings));
  EXPECT_EQ(preview.Warnings, result.Plan.Warnings);
  EXPECT_THAT(BookStock(), ElementsAreArray(c.Book));
  EXPECT_THAT(LocatedStock(), ElementsAreArray(c.Located));
  EXPECT_THAT(Documents(), ElementsAreArray(c.Documents));
  // The books and the locations agree again wherever the count left them
  // and no close in placement mode left the book apart on purpose.
  const bool placementClosed = std::any_of(c.Steps.begin(), c.Steps.end(), [](const TStep& s) {
    return s.What == TDo::Close && s.Mode == TWmsCountMode::wcmPlacement;
  });
  if (c.Mode == TWmsCountMode::wcmBook && !placementClosed) {
    for (const auto& [code, id] : products_)
      EXPECT_EQ(Wms().BookQuantity(0, id), Wms().LocatedQuantity(1, 0, id)) << code;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CountMovesSince, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace trelvik
