// The count model: mode codes, sheet numbers, the validation's messages in
// order, scope matching and text, the count period and the line routines.

#include <gtest/gtest.h>

#include "wms/counts/wms_count_model.h"

namespace trelvik {
namespace {

// The date is the only field a default sheet lacks to pass validation, so each validation case
// starts here and breaks just what it names.
TWmsCountSheet ValidSheet() {
  TWmsCountSheet sheet;
  sheet.Date = EncodeDate(2025, 6, 30);
  return sheet;
}

// The name is fixed because the expected messages quote it: code B2 gives "B2 Śruba M6", an empty
// code the name alone.
TWmsCountLine Line(const std::string& code, bool counted, Currency quantity) {
  TWmsCountLine line;
  line.ProductCode = code;
  line.ProductName = "Śruba M6";
  line.IsCounted = counted;
  line.Counted = quantity;
  return line;
}

TWmsLocation Location(int id, const std::string& code, int zone = 0, const std::string& rack = "",
                      bool active = true) {
  TWmsLocation location;
  location.Id = id;
  location.Code = code;
  location.ZoneId = zone;
  location.Rack = rack;
  location.Active = active;
  return location;
}

TEST(CountModel, ModeCodesReadEveryOtherValueAsBook) {
  EXPECT_EQ(CountModeCode(TWmsCountMode::wcmBook), 1);
  EXPECT_EQ(CountModeCode(TWmsCountMode::wcmPlacement), 2);
  EXPECT_EQ(CountModeFromCode(2), TWmsCountMode::wcmPlacement);
  // Only 1 is the code of the book mode; the other four belong to no mode and still read as book,
  // so reading a code needs no error path.
  for (int code : {1, 0, 3, -1, 99}) EXPECT_EQ(CountModeFromCode(code), TWmsCountMode::wcmBook);
}

TEST(CountModel, SheetNumberAndVisibility) {
  TWmsCountSheet sheet;
  sheet.Year = 2025;
  // The year is already set here: it is the missing sequence that makes the sheet count as new.
  EXPECT_EQ(SheetNumber(sheet), "SPL (nowy)");
  sheet.Sequence = 7;
  EXPECT_EQ(SheetNumber(sheet), "SPL 7/2025");

  // Quantities are hidden only while a sheet is both blind and open. Closing it or clearing Blind
  // is enough to show them.
  sheet.Blind = true;
  EXPECT_FALSE(ShowsWmsQuantity(sheet));
  sheet.Closed = true;
  EXPECT_TRUE(ShowsWmsQuantity(sheet));
  sheet.Blind = false;
  sheet.Closed = false;
  EXPECT_TRUE(ShowsWmsQuantity(sheet));
}

// Which moves correct a location's record rather than move goods, and the
// sheet each names: the note a close writes on its moves.
TEST(CountModel, CorrectionMovesAndTheSheetTheyName) {
  TWmsCountSheet sheet;
  sheet.Sequence = 12;
  sheet.Year = 2026;
  EXPECT_EQ(CountCorrectionNote(sheet), "Spis SPL 12/2026");

  using K = TWmsMoveKind;
  // Gains and losses are corrections whatever their note says. A put-away is one only with no task
  // and a note in exactly the form a close writes: a trailing space, a missing number or year, or
  // a small first letter rules it out. Other kinds stay ordinary moves even with a matching note.
  // Sheet is compared only where Correction is true.
  struct {
    K Kind;
    int From, To, Task;
    const char* Note;
    bool Correction;
    const char* Sheet;
  } const cases[] = {
      {K::wmkCountGain, 0, 5, 0, "Spis SPL 12/2026", true, "SPL 12/2026"},
      {K::wmkCountLoss, 5, 0, 0, "Spis SPL 3/2025", true, "SPL 3/2025"},
      {K::wmkCountLoss, 5, 0, 0, "", true, "(bez opisu)"},
      {K::wmkCountGain, 0, 5, 0, " korekta ręczna ", true, "korekta ręczna"},
      // A close in placement mode records its surplus as a put-away.
      {K::wmkPutAway, 0, 5, 0, "Spis SPL 12/2026", true, "SPL 12/2026"},
      {K::wmkPutAway, 0, 5, 0, "Spis SPL 12/2026 ", false, ""},
      {K::wmkPutAway, 0, 5, 0, "Spis SPL 12/", false, ""},
      {K::wmkPutAway, 0, 5, 0, "Spis SPL /2026", false, ""},
      {K::wmkPutAway, 0, 5, 0, "Spis SPL (nowy)", false, ""},
      {K::wmkPutAway, 0, 5, 0, "spis SPL 12/2026", false, ""},
      {K::wmkPutAway, 0, 5, 7, "Spis SPL 12/2026", false, ""},
      {K::wmkPutAway, 0, 5, 0, "Terminal: T1", false, ""},
      {K::wmkTransfer, 4, 5, 0, "Spis SPL 12/2026", false, ""},
      {K::wmkTakeOut, 5, 0, 0, "Spis SPL 12/2026", false, ""},
      {K::wmkReceive, 0, 5, 0, "Spis SPL 12/2026", false, ""},
  };
  for (const auto& c : cases) {
    TWmsMove move = MakeWmsMove(1, 0, c.Kind, c.From, c.To, 9, Currency(1), "", TDateTime());
    move.TaskId = c.Task;
    move.Note = c.Note;
    EXPECT_EQ(IsCountCorrectionMove(move), c.Correction) << c.Note << " " << c.Task;
    // The name is the note without its leading "Spis ", so "Spis SPL 3/2025" gives "SPL 3/2025". A
    // handwritten note is returned trimmed, and an empty one gives "(bez opisu)".
    if (c.Correction) EXPECT_EQ(CorrectionMoveSheet(move), c.Sheet) << c.Note;
  }
}

// The rules run in the order date present, year 2000 to 2099, description, scope, lines, and only
// the first failure is reported. Cases named "before" break two rules at once to pin that order.
// Lengths are taken after trimming, so 500 letters between two pairs of spaces still pass.
TEST(CountModel, ValidationGivesTheFirstBrokenRule) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(TWmsCountSheet&);
    const char* message;
  };
  const Case cases[] = {
      {"valid", [](TWmsCountSheet&) {}, ""},
      {"no date", [](TWmsCountSheet& s) { s.Date = TDateTime(); }, "Podaj dzień spisu."},
      {"no date before a long text",
       [](TWmsCountSheet& s) {
         s.Date = TDateTime();
         s.Description = std::string(501, 'x');
       },
       "Podaj dzień spisu."},
      {"1999", [](TWmsCountSheet& s) { s.Date = EncodeDate(1999, 12, 31); },
       "Dzień spisu jest nieprawidłowy."},
      {"2100", [](TWmsCountSheet& s) { s.Date = EncodeDate(2100, 1, 1); },
       "Dzień spisu jest nieprawidłowy."},
      {"last valid day", [](TWmsCountSheet& s) { s.Date = EncodeDate(2099, 12, 31); }, ""},
      {"year before description",
       [](TWmsCountSheet& s) {
         s.Date = EncodeDate(1999, 1, 1);
         s.Description = std::string(501, 'x');
       },
       "Dzień spisu jest nieprawidłowy."},
      {"500 after trimming",
       [](TWmsCountSheet& s) { s.Description = "  " + std::string(500, 'x') + "  "; }, ""},
      {"500 Polish letters", [](TWmsCountSheet& s) {
         std::string text;
         // The letter takes two bytes in UTF-8, so the text is 1000 bytes long and passes only if
         // the limit counts characters.
         for (int i = 0; i < 500; ++i) text += "ż";
         s.Description = text;
       }, ""},
      {"501", [](TWmsCountSheet& s) { s.Description = std::string(501, 'x'); },
       "Opis spisu może mieć najwyżej 500 znaków."},
      {"description before scope",
       [](TWmsCountSheet& s) {
         s.Description = std::string(501, 'x');
         s.Scope = std::string(201, 'x');
       },
       "Opis spisu może mieć najwyżej 500 znaków."},
      {"scope 200", [](TWmsCountSheet& s) { s.Scope = std::string(200, 'x'); }, ""},
      {"scope 201", [](TWmsCountSheet& s) { s.Scope = std::string(201, 'x'); },
       "Opis zakresu może mieć najwyżej 200 znaków."},
      {"scope before lines",
       [](TWmsCountSheet& s) {
         s.Scope = std::string(201, 'x');
         s.Lines.push_back(Line("A1", true, Currency(-1)));
       },
       "Opis zakresu może mieć najwyżej 200 znaków."},
      {"negative count",
       [](TWmsCountSheet& s) {
         // Line A1 is valid and both later ones are negative; the message must name B2, the first
         // offender in list order.
         s.Lines.push_back(Line("A1", true, Currency(2)));
         s.Lines.push_back(Line("B2", true, Currency(-1)));
         s.Lines.push_back(Line("C3", true, Currency(-5)));
       },
       "Pozycja B2 Śruba M6: ilość spisana nie może być ujemna."},
      {"negative but not counted",
       [](TWmsCountSheet& s) { s.Lines.push_back(Line("A1", false, Currency(-1))); }, ""},
      {"zero counted", [](TWmsCountSheet& s) { s.Lines.push_back(Line("A1", true, Currency())); },
       ""},
      {"caption without code",
       [](TWmsCountSheet& s) { s.Lines.push_back(Line("", true, Currency(-1))); },
       "Pozycja Śruba M6: ilość spisana nie może być ujemna."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sheet for each case, so that one case's change does not leak into the next.
    TWmsCountSheet sheet = ValidSheet();
    c.change(sheet);
    EXPECT_EQ(ValidateCountSheet(sheet), c.message);
  }
}

TEST(CountModel, ScopeMatching) {
  TWmsCountScope all;
  EXPECT_TRUE(ScopeMatches(all, Location(1, "A-01")));
  // An empty scope still leaves out inactive locations; they come in only through IncludeInactive.
  EXPECT_FALSE(ScopeMatches(all, Location(1, "A-01", 0, "", false)));
  all.IncludeInactive = true;
  EXPECT_TRUE(ScopeMatches(all, Location(1, "A-01", 0, "", false)));

  TWmsCountScope zone;
  zone.ZoneId = 5;
  EXPECT_TRUE(ScopeMatches(zone, Location(1, "A-01", 5)));
  EXPECT_FALSE(ScopeMatches(zone, Location(1, "A-01", 6)));
  EXPECT_FALSE(ScopeMatches(zone, Location(1, "A-01", 0)));

  TWmsCountScope rack;
  // The rack is compared trimmed and without regard to case, Polish letters included, yet accents
  // still count: "ąb" finds "ĄB" but not "AB".
  rack.Rack = " ąb ";
  EXPECT_TRUE(ScopeMatches(rack, Location(1, "A-01", 0, "ĄB")));
  EXPECT_FALSE(ScopeMatches(rack, Location(1, "A-01", 0, "AB")));
  EXPECT_FALSE(ScopeMatches(rack, Location(1, "A-01", 0, "")));

  TWmsCountScope range;
  // Both ends belong to the range and are trimmed and compared without case, as the location's
  // code is.
  range.CodeFrom = "A-01";
  range.CodeTo = " a-99 ";
  EXPECT_TRUE(ScopeMatches(range, Location(1, "a-10")));
  EXPECT_TRUE(ScopeMatches(range, Location(1, "A-01")));
  EXPECT_TRUE(ScopeMatches(range, Location(1, " A-99 ")));
  EXPECT_FALSE(ScopeMatches(range, Location(1, "A-00")));
  EXPECT_FALSE(ScopeMatches(range, Location(1, "B-01")));
  // Codes compare as text, not as numbers: "A-991" begins with "A-99" and is longer, so it sorts
  // after the upper end.
  EXPECT_FALSE(ScopeMatches(range, Location(1, "A-991")));

  TWmsCountScope upTo;
  // An empty lower end leaves the range open downwards, so even "0" falls inside it.
  upTo.CodeTo = "B-99";
  EXPECT_TRUE(ScopeMatches(upTo, Location(1, "0")));
  EXPECT_FALSE(ScopeMatches(upTo, Location(1, "C-01")));
}

TEST(CountModel, ExplicitListIgnoresZoneRackAndRange) {
  TWmsCountScope scope;
  scope.LocationIds = {3, 7};
  scope.ZoneId = 5;
  scope.Rack = "01";
  scope.CodeFrom = "X";
  // Location 7 fails the zone, the rack and the range but is listed, so it matches; location 4
  // meets all three and is refused because it is not listed.
  EXPECT_TRUE(ScopeMatches(scope, Location(7, "A-01", 9, "02")));
  EXPECT_FALSE(ScopeMatches(scope, Location(4, "X-01", 5, "01")));
  // Being listed does not override the active check: location 3 is on the list but inactive, and
  // IncludeInactive is not set.
  EXPECT_FALSE(ScopeMatches(scope, Location(3, "A-01", 0, "", false)));
  EXPECT_EQ(ScopeText(scope, {}), "wskazane lokalizacje (2)");
}

TEST(CountModel, ScopeText) {
  TWmsZone zoneA;
  zoneA.Id = 5;
  zoneA.Code = "A";
  const std::vector<TWmsZone> zones = {zoneA};

  EXPECT_EQ(ScopeText(TWmsCountScope(), zones), "cały magazyn");

  TWmsCountScope scope;
  // Parts are joined in the order zone, rack, addresses, with values trimmed and an open end of
  // the range written as "...".
  scope.ZoneId = 5;
  scope.Rack = " 01 ";
  scope.CodeFrom = "A-01";
  EXPECT_EQ(ScopeText(scope, zones), "strefa A, regał 01, adresy A-01 - ...");

  TWmsCountScope upTo;
  upTo.CodeTo = " B-99";
  EXPECT_EQ(ScopeText(upTo, zones), "adresy ... - B-99");

  TWmsCountScope unknownZone;
  // A zone missing from the given list is shown by its id instead of a code.
  unknownZone.ZoneId = 42;
  EXPECT_EQ(ScopeText(unknownZone, zones), "strefa 42");

  TWmsCountScope blanks;
  // Fields holding only spaces count as unset, so the text falls back to the whole warehouse.
  blanks.Rack = "  ";
  blanks.CodeFrom = " ";
  EXPECT_EQ(ScopeText(blanks, zones), "cały magazyn");
}

TEST(CountModel, NormalizeCountTime) {
  EXPECT_EQ(NormalizeCountTime(TDateTime()).Value(), 0);
  // The two dates lie just outside the years 2000 to 2099, the same span the sheet's date must
  // keep to. Times beyond it become 0, which stands for unknown.
  EXPECT_EQ(NormalizeCountTime(EncodeDate(1999, 12, 31)).Value(), 0);
  EXPECT_EQ(NormalizeCountTime(EncodeDate(2100, 1, 1)).Value(), 0);
  const TDateTime t = EncodeDateTime(2025, 5, 1, 10, 0, 0);
  EXPECT_EQ(NormalizeCountTime(t).Value(), t.Value());
}

TEST(CountModel, CountPeriod) {
  TWmsCountSheet sheet;
  sheet.CreatedAt = EncodeDateTime(2025, 5, 1, 8, 0, 0);
  const TDateTime first = EncodeDateTime(2025, 5, 2, 9, 0, 0);
  const TDateTime last = EncodeDateTime(2025, 5, 2, 15, 0, 0);
  const TDateTime now = EncodeDateTime(2025, 5, 3, 12, 0, 0);
  // Both are reused by every call below, so CountPeriod has to write each of them every time; a
  // value it left alone would carry over.
  TDateTime start, end;

  CountPeriod(sheet, first, last, now, start, end);
  EXPECT_EQ(start.Value(), first.Value());
  EXPECT_EQ(end.Value(), last.Value());

  // With no operation times the period runs from the sheet's creation to now.
  CountPeriod(sheet, TDateTime(), TDateTime(), now, start, end);
  EXPECT_EQ(start.Value(), sheet.CreatedAt.Value());
  EXPECT_EQ(end.Value(), now.Value());

  // Only one operation time known: the sheet's life is the period.
  CountPeriod(sheet, first, EncodeDate(1990, 1, 1), now, start, end);
  EXPECT_EQ(start.Value(), sheet.CreatedAt.Value());
  EXPECT_EQ(end.Value(), now.Value());

  // An end before the start is raised to the start.
  CountPeriod(sheet, last, first, now, start, end);
  EXPECT_EQ(start.Value(), last.Value());
  EXPECT_EQ(end.Value(), last.Value());
  // The raise applies to the fallback period too: now is 1 April, before the creation on 1 May, so
  // the end becomes the creation time.
  CountPeriod(sheet, TDateTime(), TDateTime(), EncodeDateTime(2025, 4, 1, 0, 0, 0), start, end);
  EXPECT_EQ(end.Value(), sheet.CreatedAt.Value());

  // Without a creation time the start stays 0 and the end is not raised.
  TWmsCountSheet unstamped;
  CountPeriod(unstamped, TDateTime(), TDateTime(), now, start, end);
  EXPECT_EQ(start.Value(), 0);
  EXPECT_EQ(end.Value(), now.Value());
}

// The lines land at indexes 0, 1 and 2 with ids 10, 11 and 12. The second differs from the first
// only in location and the third only in its empty batch, so each search has to use the whole key.
TEST(CountModel, LinesFoundByLocationProductAndSameBatch) {
  std::vector<TWmsCountLine> lines;
  TWmsCountLine a;
  a.Id = 10;
  a.LocationId = 1;
  a.ProductId = 7;
  a.Batch = "a1";
  a.Expiry = EncodeDateTime(2026, 1, 1, 0, 0, 0);
  AddCountLine(lines, a);
  TWmsCountLine b = a;
  b.Id = 11;
  b.LocationId = 2;
  AddCountLine(lines, b);
  TWmsCountLine c = a;
  c.Id = 12;
  c.Batch = "";
  AddCountLine(lines, c);

  // The batch matches without regard to case or outer spaces, and the expiry by day alone, so
  // 14:00 on 1 January equals midnight; the next day, searched below, does not.
  EXPECT_EQ(FindCountLine(lines, 1, 7, "A1 ", EncodeDateTime(2026, 1, 1, 14, 0, 0)), 0);
  EXPECT_EQ(FindCountLine(lines, 2, 7, "a1", EncodeDate(2026, 1, 1)), 1);
  EXPECT_EQ(FindCountLine(lines, 1, 7, "", EncodeDate(2026, 1, 1)), 2);
  EXPECT_EQ(FindCountLine(lines, 1, 7, "a1", EncodeDate(2026, 1, 2)), -1);
  EXPECT_EQ(FindCountLine(lines, 1, 8, "a1", EncodeDate(2026, 1, 1)), -1);

  // Lines keep their list order: location 1 gives ids 10 and 12, skipping the one between them.
  const std::vector<TWmsCountLine> first = LinesOfLocation(lines, 1);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].Id, 10);
  EXPECT_EQ(first[1].Id, 12);
  EXPECT_TRUE(LinesOfLocation(lines, 3).empty());
  EXPECT_EQ(IndexOfCountLine(lines, 12), 2);
  EXPECT_EQ(IndexOfCountLine(lines, 13), -1);
}

TEST(CountModel, ListRoutinesAndDifference) {
  std::vector<TWmsCountLocation> locations;
  TWmsCountLocation l;
  l.LocationId = 4;
  AddCountLocation(locations, l);
  // The same variable is changed and added again. The list holds copies, so location 4 stays
  // uncounted and only one counted location is expected.
  l.LocationId = 9;
  l.Counted = true;
  AddCountLocation(locations, l);
  EXPECT_EQ(CountLocationCount(locations), 2);
  EXPECT_EQ(IndexOfCountLocation(locations, 9), 1);
  EXPECT_EQ(IndexOfCountLocation(locations, 5), -1);
  EXPECT_EQ(CountCountedLocations(locations), 1);

  std::vector<TWmsCountSheet> sheets;
  TWmsCountSheet s;
  s.Id = 3;
  AddCountSheet(sheets, s);
  EXPECT_EQ(CountSheetCount(sheets), 1);
  EXPECT_EQ(IndexOfCountSheet(sheets, 3), 0);
  EXPECT_EQ(IndexOfCountSheet(sheets, 4), -1);

  std::vector<TWmsCountBookItem> book;
  TWmsCountBookItem item;
  item.ProductId = 8;
  AddCountBookItem(book, item);
  EXPECT_EQ(IndexOfCountBookItem(book, 8), 0);
  EXPECT_EQ(IndexOfCountBookItem(book, 1), -1);

  std::vector<TWmsCountCorrection> corrections;
  TWmsCountCorrection correction;
  correction.WmsQuantity = *Currency::Parse("5.5");
  correction.Counted = Currency(3);
  AddCountCorrection(corrections, correction);
  EXPECT_EQ(CountCorrectionCount(corrections), 1);
  // The difference is the counted quantity minus the WMS one, 3 - 5.5 = -2.5, so a shortage comes
  // out negative.
  EXPECT_EQ(CorrectionDifference(correction), *Currency::Parse("-2.5"));
}

}  // namespace
}  // namespace trelvik
