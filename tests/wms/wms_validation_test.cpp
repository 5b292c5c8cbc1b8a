// One table of cases per validator of the WMS records, each with the exact
// message of the rule it breaks.

#include <gtest/gtest.h>

#include <functional>

#include "wms/wms_model.h"
#include "wms_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;

// The count is of whole pieces, not bytes: Repeat("Ż", 20) is 20 characters but 40 bytes in UTF-8,
// which lets the cases tell a limit on characters from one on bytes. A count of 0 gives an empty
// string.
std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Sets the code alone and leaves the other fields at their defaults. The "valid" case proves that
// this passes, so any message in another case comes from what its change did.
TWmsZone ValidZone() {
  TWmsZone z;
  z.Code = "A";
  return z;
}

// An empty message means the zone is accepted. The limits count UTF-16 units after trimming: 20
// times "Ż" passes although it takes 40 bytes, 20 letters inside four spaces pass, but 11 emoji
// make 22 units and are refused by the limit of 20.
TEST(ValidateWmsZoneTest, Rules) {
  struct Case {
    const char* what;
    std::function<void(TWmsZone&)> change;
    std::string message;
  };
  // The last case breaks two rules at once, an empty code and a name of 101, and so fixes which
  // message wins: the code is checked before the name.
  const Case cases[] = {
      {"valid", [](TWmsZone&) {}, ""},
      {"empty name is fine", [](TWmsZone& z) { z.Name = ""; }, ""},
      {"blank code", [](TWmsZone& z) { z.Code = "   "; }, "Podaj skrót strefy (np. A)."},
      {"code of 20", [](TWmsZone& z) { z.Code = Repeat("Ż", 20); }, ""},
      {"code of 21", [](TWmsZone& z) { z.Code = Repeat("Ż", 21); },
       "Skrót strefy może mieć najwyżej 20 znaków."},
      {"code of 20 in spaces", [](TWmsZone& z) { z.Code = "  " + Repeat("x", 20) + "  "; }, ""},
      {"code of 10 surrogate pairs", [](TWmsZone& z) { z.Code = Repeat("😀", 11); },
       "Skrót strefy może mieć najwyżej 20 znaków."},
      {"name of 101", [](TWmsZone& z) { z.Name = Repeat("n", 101); },
       "Nazwa strefy może mieć najwyżej 100 znaków."},
      {"description of 501", [](TWmsZone& z) { z.Description = Repeat("o", 501); },
       "Opis strefy może mieć najwyżej 500 znaków."},
      {"code before name", [](TWmsZone& z) { z.Code = ""; z.Name = Repeat("n", 101); },
       "Podaj skrót strefy (np. A)."},
  };
  for (const Case& c : cases) {
    // A fresh zone for each case, so that one case's change cannot leak into the next.
    TWmsZone zone = ValidZone();
    c.change(zone);
    EXPECT_EQ(ValidateWmsZone(zone), c.message) << c.what;
  }
}

TEST(ValidateWmsLocationTest, Rules) {
  // One message serves rack, column, level and place, so it does not tell which of the four was
  // too long.
  const std::string parts = "Część adresu (regał, kolumna, poziom, miejsce) może mieć najwyżej 10 znaków.";
  struct Case {
    const char* what;
    std::function<void(TWmsLocation&)> change;
    std::string message;
  };
  // The limits are inclusive: a code of 30 or a place of 10 passes, and one character more is
  // refused. Spaces around the code do not count towards its 30.
  const Case cases[] = {
      {"valid", [](TWmsLocation&) {}, ""},
      {"empty code", [](TWmsLocation& l) { l.Code = " "; },
       "Podaj adres lokalizacji (np. A-01-02-03)."},
      {"code of 30 in spaces", [](TWmsLocation& l) { l.Code = " " + Repeat("a", 30) + " "; }, ""},
      {"code of 31", [](TWmsLocation& l) { l.Code = Repeat("a", 31); },
       "Adres lokalizacji może mieć najwyżej 30 znaków."},
      {"rack", [](TWmsLocation& l) { l.Rack = Repeat("r", 11); }, parts},
      {"column", [](TWmsLocation& l) { l.Column = Repeat("k", 11); }, parts},
      {"level", [](TWmsLocation& l) { l.Level = Repeat("p", 11); }, parts},
      {"place", [](TWmsLocation& l) { l.Place = Repeat("m", 11); }, parts},
      {"place of 10", [](TWmsLocation& l) { l.Place = Repeat("ł", 10); }, ""},
      {"barcode of 51", [](TWmsLocation& l) { l.Barcode = Repeat("9", 51); },
       "Kod kreskowy lokalizacji może mieć najwyżej 50 znaków."},
      {"reason of 201", [](TWmsLocation& l) { l.BlockReason = Repeat("p", 201); },
       "Powód blokady może mieć najwyżej 200 znaków."},
      {"description of 501", [](TWmsLocation& l) { l.Description = Repeat("o", 501); },
       "Opis lokalizacji może mieć najwyżej 500 znaków."},
      {"negative pick order", [](TWmsLocation& l) { l.PickOrder = -1; },
       "Kolejność zbiórki nie może być ujemna."},
      {"lengths before pick order",
       [](TWmsLocation& l) {
         // Both faults are set on purpose. The message about the description shows that the
         // lengths are checked before the sign of the pick order.
         l.PickOrder = -1;
         l.Description = Repeat("o", 501);
       },
       "Opis lokalizacji może mieć najwyżej 500 znaków."},
  };
  for (const Case& c : cases) {
    TWmsLocation location = DefaultWmsLocation(1, 0);
    // Filled in before the change runs, because an empty address is refused with its own message
    // and would hide the rule a case is meant to reach.
    location.Code = "A-01-02-03";
    c.change(location);
    EXPECT_EQ(ValidateWmsLocation(location), c.message) << c.what;
  }
}

// A maximum of 0 means no upper limit, so 5/0 passes with a location while 5/3 is refused.
// Location 0 means the product has no fixed place: 0/50 is still accepted as bare limits, but a
// minimum above 0 needs a location to replenish, even when the maximum is in order, as in 10/50.
TEST(ValidateWmsProductPlaceTest, Rules) {
  struct Case {
    int product, location;
    const char* min;
    const char* max;
    std::string message;
  };
  // Currency keeps four decimal places, so -0.0001 is the smallest negative amount and shows that
  // the sign test has no tolerance.
  const Case cases[] = {
      {7, 3, "5", "10", ""},
      {7, 3, "5", "0", ""},    // no maximum
      {7, 0, "0", "50", ""},   // limits only
      {0, 3, "0", "0", "Wybierz towar."},
      {7, 3, "-1", "0", "Stan minimalny i maksymalny nie mogą być ujemne."},
      {7, 3, "0", "-0.0001", "Stan minimalny i maksymalny nie mogą być ujemne."},
      {7, 3, "5", "3", "Stan minimalny nie może być większy niż maksymalny."},
      {7, 0, "5", "0", "Uzupełnianie (stan minimalny) wymaga lokalizacji stałej towaru."},
      {7, 0, "10", "50", "Uzupełnianie (stan minimalny) wymaga lokalizacji stałej towaru."},
  };
  for (const Case& c : cases) {
    TWmsProductPlace place;
    place.ProductId = c.product;
    place.LocationId = c.location;
    place.MinQuantity = Qty(c.min);
    place.MaxQuantity = Qty(c.max);
    EXPECT_EQ(ValidateWmsProductPlace(place), c.message) << c.min << "/" << c.max;
  }
}

// Location 0 stands for outside the locations, and the kind decides which ends must be set.
// Put-away, receipt and count gain take only a target, take-out and count loss only a source,
// while transfer, pick and replenishment need both, and they must differ.
TEST(ValidateWmsMoveTest, Rules) {
  using K = TWmsMoveKind;
  struct Case {
    K kind;
    int from, to, product;
    const char* quantity;
    std::string batch, note, message;
  };
  // The quantity must be above zero for either direction, since the direction comes from the two
  // ends and not from a sign. The count gain from 3 to 0 breaks two rules, a source given and a
  // target missing, and expects the message about the source, so that check comes first. The batch
  // limit of 50 is applied after trimming.
  const Case cases[] = {
      {K::wmkTransfer, 1, 2, 5, "1", "", "", ""},
      {K::wmkTransfer, 1, 2, 0, "1", "", "", "Wybierz towar."},
      {K::wmkTransfer, 1, 2, 5, "0", "", "", "Ilość musi być większa od zera."},
      {K::wmkTransfer, 1, 2, 5, "-2", "", "", "Ilość musi być większa od zera."},
      {K::wmkTransfer, 1, 2, 5, "1", " " + Repeat("b", 50) + " ", "", ""},
      {K::wmkTransfer, 1, 2, 5, "1", Repeat("b", 51), "", "Numer partii może mieć najwyżej 50 znaków."},
      {K::wmkTransfer, 1, 2, 5, "1", "", Repeat("u", 201), "Uwagi ruchu mogą mieć najwyżej 200 znaków."},
      {K::wmkPutAway, 0, 2, 5, "1", "", "", ""},
      {K::wmkPutAway, 1, 2, 5, "1", "", "",
       "Ruch „Rozlokowanie” jest spoza lokalizacji - bez lokalizacji źródłowej."},
      {K::wmkReceive, 0, 0, 5, "1", "", "", "Wybierz lokalizację docelową."},
      {K::wmkCountGain, 3, 0, 5, "1", "", "",
       "Ruch „Nadwyżka spisu” jest spoza lokalizacji - bez lokalizacji źródłowej."},
      {K::wmkTakeOut, 1, 0, 5, "1", "", "", ""},
      {K::wmkTakeOut, 0, 0, 5, "1", "", "", "Wybierz lokalizację, z której zdejmowany jest towar."},
      {K::wmkTakeOut, 1, 2, 5, "1", "", "",
       "Ruch „Zdjęcie (wydanie)” jest poza lokalizacje - bez lokalizacji docelowej."},
      {K::wmkCountLoss, 1, 2, 5, "1", "", "",
       "Ruch „Niedobór spisu” jest poza lokalizacje - bez lokalizacji docelowej."},
      {K::wmkPick, 0, 2, 5, "1", "", "", "Wybierz lokalizację źródłową."},
      {K::wmkPick, 1, 0, 5, "1", "", "", "Wybierz lokalizację docelową."},
      {K::wmkReplenish, 4, 4, 5, "1", "", "", "Lokalizacja docelowa musi być inna niż źródłowa."},
  };
  for (const Case& c : cases) {
    TWmsMove move = MakeWmsMove(1, 0, c.kind, c.from, c.to, c.product, Qty(c.quantity), c.batch,
                                TDateTime());
    // MakeWmsMove takes no note, so it is set on the finished move before validating.
    move.Note = c.note;
    EXPECT_EQ(ValidateWmsMove(move), c.message)
        << WmsMoveKindName(c.kind) << " " << c.from << "->" << c.to;
  }
}

}  // namespace
}  // namespace trelvik
