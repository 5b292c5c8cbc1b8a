// Locations: the list with located quantities, finding by id and scanned
// code, saving with the uniqueness rules, bulk adding, blocking, deleting.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "wms_fixture.h"

namespace trelvik {
namespace {

using testing::Qty;
using testing::WmsDb;
using testing::WmsErrorOf;

class WmsLocations : public WmsDb {};

TEST_F(WmsLocations, SavedLocationIsTrimmedAndStoredWithNulls) {
  const TWmsZone zone = SaveZone("A");
  TWmsLocation l = DefaultWmsLocation(1, 0);
  l.Code = " A-01-02-03 ";
  l.Rack = " 01 ";
  l.ZoneId = zone.Id;
  l.PickOrder = 7;
  l.SingleProduct = true;
  l.BlockReason = "zostaje?";  // not blocked: no reason is kept
  Wms().SaveLocation(l, "Jan Kowalski");
  // The save writes the stored state back into its argument: the id, the trimmed texts, the zone's
  // code and the version. That is why `l` can be changed and saved again below without being read
  // anew.
  EXPECT_NE(l.Id, 0);
  EXPECT_EQ(l.Code, "A-01-02-03");
  EXPECT_EQ(l.Rack, "01");
  EXPECT_EQ(l.ZoneCode, "A");
  EXPECT_EQ(l.PickOrder, 7);
  EXPECT_TRUE(l.SingleProduct);
  EXPECT_TRUE(l.Active);
  EXPECT_EQ(l.BlockReason, "");
  EXPECT_EQ(l.Version, 1);
  // Empty texts are stored as NULL, not as empty strings, so queries on these columns have to test
  // for NULL.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja WHERE powod_blokady IS NULL AND "
                   "kod_kreskowy IS NULL AND kolumna IS NULL AND id_magazyn = 0"),
            1);

  l.Blocked = true;
  l.BlockReason = "  remont ";
  Wms().SaveLocation(l, "Jan");
  EXPECT_EQ(l.BlockReason, "remont");
  EXPECT_EQ(l.Version, 2);
  // Unblocking drops the reason even when the caller passes one, and it counts as a change of the
  // row, so the version goes from 2 to 3.
  Wms().SetLocationBlocked(1, 0, l.Id, false, "zostaje?", "Jan");
  ASSERT_TRUE(Wms().FindLocation(l.Id, l));
  EXPECT_FALSE(l.Blocked);
  EXPECT_EQ(l.BlockReason, "");
  EXPECT_EQ(l.Version, 3);
}

TEST_F(WmsLocations, RefusedSavesWriteNothing) {
  const TWmsZone zoneOfA = SaveZone("ZA", warehouseA_);
  const TWmsLocation first = SaveLocation("A-01", 0, "111");
  const TWmsLocation second = SaveLocation("A-02");
  // Each `change` spoils an otherwise valid new location N-01, or replaces it with a saved one, so
  // that one rule refuses it.
  struct Case {
    const char* what;
    std::function<void(TWmsLocation&)> change;
    std::string message;
  };
  // Addresses and barcodes of a warehouse are checked against each other and without regard to
  // case. The barcode a-02 therefore clashes with the address A-02, a location that has no barcode
  // of its own.
  const Case cases[] = {
      {"empty address", [](TWmsLocation& l) { l.Code = ""; },
       "Podaj adres lokalizacji (np. A-01-02-03)."},
      {"negative pick order", [](TWmsLocation& l) { l.PickOrder = -2; },
       "Kolejność zbiórki nie może być ujemna."},
      {"missing warehouse", [](TWmsLocation& l) { l.WarehouseId = 777; },
       "Nie znaleziono magazynu - mógł zostać usunięty."},
      {"zone of another warehouse", [&](TWmsLocation& l) { l.ZoneId = zoneOfA.Id; },
       "Strefa lokalizacji musi być strefą tego magazynu."},
      {"missing zone", [](TWmsLocation& l) { l.ZoneId = 4242; },
       "Strefa lokalizacji musi być strefą tego magazynu."},
      {"missing location", [](TWmsLocation& l) { l.Id = 4242; },
       "Nie znaleziono lokalizacji - mogła zostać usunięta."},
      {"moved location",
       [&](TWmsLocation& l) {
         // Starting from the saved row keeps its id and version right, which leaves the change of
         // warehouse as the reason for the refusal.
         l = second;
         l.WarehouseId = warehouseA_;
       },
       "Lokalizacji nie przenosi się do innego magazynu."},
      {"address in another case", [](TWmsLocation& l) { l.Code = " a-01 "; },
       "Lokalizacja a-01 już jest w tym magazynie."},
      {"barcode of another", [](TWmsLocation& l) { l.Barcode = "111"; },
       "Kod kreskowy 111 ma już lokalizacja A-01."},
      {"address equal to a barcode", [](TWmsLocation& l) { l.Code = "111"; },
       "Kod kreskowy 111 ma już lokalizacja A-01."},
      {"barcode equal to an address without barcode", [](TWmsLocation& l) { l.Barcode = "a-02"; },
       "Kod kreskowy a-02 ma już lokalizacja A-02."},
      {"stale version",
       [&](TWmsLocation& l) {
         // The stored version is 1, so a copy claiming 7 does not match the row and must not
         // overwrite it.
         l = second;
         l.Description = "zmiana";
         l.Version = 7;
       },
       "Lokalizację zmienił w międzyczasie inny użytkownik - otwórz ją ponownie."},
  };
  (void)first;
  for (const Case& c : cases) {
    TWmsLocation location = DefaultWmsLocation(1, 0);
    location.Code = "N-01";
    c.change(location);
    EXPECT_EQ(WmsErrorOf([&] { Wms().SaveLocation(location, "Jan"); }), c.message) << c.what;
    // The two rows saved at the start, both at version 1, are the state that has to survive each
    // case. A case that wrote something would also make the later ones fail, so look at the first
    // failure.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja"), 2) << c.what;
    EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wms_lokalizacja"), 1) << c.what;
  }
}

TEST_F(WmsLocations, ListSumsMovesPerLocationAndLeavesOutInactiveOnes) {
  const int p1 = AddProduct("T1");
  const int p2 = AddProduct("T2");
  // B is saved before A so that the expected order cannot come from the ids.
  TWmsLocation b = SaveLocation("B", 0);
  TWmsLocation a = SaveLocation("A", 0);
  TWmsLocation c = SaveLocation("C", 0);
  TWmsLocation off = SaveLocation("D", 0);
  off.Active = false;
  Wms().SaveLocation(off, "Jan");
  Wms().SetLocationBlocked(1, 0, c.Id, true, "", "Jan");
  b.PickOrder = 5;
  Wms().SaveLocation(b, "Jan");
  AddMove(0, 0, a.Id, p1, "10");
  AddMove(0, a.Id, b.Id, p1, "2.5");
  AddMove(0, 0, a.Id, p2, "1");
  AddMove(0, a.Id, 0, p2, "1");        // p2 sums to 0 in A
  AddMove(warehouseA_, 0, a.Id, p1, "100");  // another warehouse's journal is not summed

  const std::vector<TWmsLocation> list = Wms().GetLocations(1, 0, false);
  ASSERT_EQ(list.size(), 3u);
  // Pick order sorts first and the address only within it: A and C have 0, so C comes before B
  // with its 5.
  EXPECT_EQ(list[0].Code, "A");
  // 10 came in and 2.5 went on to B. T2 came in and went out again, and a product whose sum is 0
  // is not counted, which leaves one.
  EXPECT_EQ(list[0].Quantity, Qty("7.5"));
  EXPECT_EQ(list[0].ProductCount, 1);
  EXPECT_EQ(list[1].Code, "C");  // blocked but listed
  EXPECT_EQ(list[1].Quantity, Qty("0"));
  EXPECT_EQ(list[1].ProductCount, 0);
  EXPECT_EQ(list[2].Code, "B");  // pick order 5
  EXPECT_EQ(list[2].Quantity, Qty("2.5"));
  EXPECT_EQ(Wms().GetLocations(1, 0, true).size(), 4u);

  // The rows alone: the same locations in the same order, no quantities.
  for (const bool inactive : {false, true}) {
    const std::vector<TWmsLocation> full = Wms().GetLocations(1, 0, inactive);
    const std::vector<TWmsLocation> rows = Wms().GetLocationRows(1, 0, inactive);
    ASSERT_EQ(rows.size(), full.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Id, full[i].Id);
      EXPECT_EQ(rows[i].Blocked, full[i].Blocked);
      EXPECT_EQ(rows[i].Quantity, Qty("0"));
      EXPECT_EQ(rows[i].ProductCount, 0);
    }
  }
}

TEST_F(WmsLocations, FoundByBarcodeBeforeAddressAndByCaseFallback) {
  const TWmsLocation byAddress = SaveLocation("X-1", 0, "999");
  // This barcode may repeat the address X-1 because that location has a barcode of its own, 999;
  // an address without one is refused, as with A-02 in RefusedSavesWriteNothing. The text X-1 now
  // fits two locations, and the trimmed barcode has to win.
  const TWmsLocation byBarcode = SaveLocation("Y-1", 0, " X-1 ");
  TWmsLocation found;
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, " X-1 ", found));
  EXPECT_EQ(found.Id, byBarcode.Id);
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "999", found));
  EXPECT_EQ(found.Id, byAddress.Id);
  // SQLite compares case-sensitively; the list search ignores case and
  // goes by id.
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "x-1", found));
  // Nothing stored equals x-1 exactly, so the lower id wins here, though the exact X-1 above led
  // to the other location.
  EXPECT_EQ(found.Id, byAddress.Id);
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "y-1", found));
  EXPECT_EQ(found.Id, byBarcode.Id);
  EXPECT_EQ(found.Quantity, Qty("0"));
  EXPECT_FALSE(Wms().FindLocationByCode(1, warehouseA_, "X-1", found));
  EXPECT_FALSE(Wms().FindLocationByCode(2, 0, "X-1", found));
  // A code of blanks is empty once trimmed and finds nothing.
  EXPECT_FALSE(Wms().FindLocationByCode(1, 0, "  ", found));
  EXPECT_FALSE(Wms().FindLocation(0, found));
}

// The case fallback reads only index ranges of the case variants (and of
// texts stored with leading blanks); its answer is the one the whole list of
// the warehouse, by id, gives.
TEST_F(WmsLocations, CaseFallbackAnswersAsTheWholeList) {
  SaveLocation("Łódź-1");
  SaveLocation("X-10");
  SaveLocation("straße-2");
  SaveLocation("K-3", 0, "kod-ab");
  SaveLocation("M-4", 0, "Paleta");
  SaveLocation("X-1", warehouseA_);  // another warehouse
  // Written past the repository's rules by another program: blanks around
  // the address, two addresses equal but for case (the lower id wins),
  // a barcode equal to another location's address but for case.
  Exec("INSERT INTO wms_lokalizacja (id_firma, id_magazyn, kod, kolejnosc) VALUES (1, 0, "
       "'  p-7 ', 0), (1, 0, 'dup', 0), (1, 0, 'DUP', 0)");
  Exec("INSERT INTO wms_lokalizacja (id_firma, id_magazyn, kod, kod_kreskowy, kolejnosc) VALUES "
       "(1, 0, 'N-5', 'x-10', 0)");
  std::vector<TWmsLocation> list = Wms().GetLocations(1, 0, true);
  // GetLocations sorts by pick order and address, while the fallback prefers the lowest id, so the
  // list has to be put in id order before it can serve as the expected answer.
  std::sort(list.begin(), list.end(),
            [](const TWmsLocation& a, const TWmsLocation& b) { return a.Id < b.Id; });
  // The codes reach letters outside ASCII, two ways of writing ß in capitals, blanks at the end, a
  // mere beginning of an address and bytes that are not valid UTF-8. The loop states no results of
  // its own; it asks that the query and FindWmsLocationInList agree.
  const char* codes[] = {"łÓDŹ-1", "ŁÓDŹ-1 ", "X-1", "STRASSE-2", "STRAẞE-2", "k-3",
                         "KOD-AB", "paleta", "P-7", "p-7", "Dup", "n-5", "Z-9", "Łódź",
                         "\xff\xfe"};
  for (const char* code : codes) {
    const int index = FindWmsLocationInList(list, code);
    TWmsLocation found;
    EXPECT_EQ(Wms().FindLocationByCode(1, 0, code, found), index >= 0) << code;
    // A miss has to leave id 0, so the id is compared in both outcomes.
    EXPECT_EQ(found.Id, index >= 0 ? list[static_cast<size_t>(index)].Id : 0) << code;
  }
  // Spot checks of the oracle itself.
  TWmsLocation found;
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "dUP", found));
  EXPECT_EQ(found.Code, "dup");
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "P-7", found));
  EXPECT_EQ(found.Code, "  p-7 ");
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "X-10", found));
  EXPECT_EQ(found.Code, "X-10");  // exact address before another's barcode
  // X-1 exists in warehouse A alone, and the X-10 of this warehouse must not match by its
  // beginning.
  EXPECT_FALSE(Wms().FindLocationByCode(1, 0, "x-1", found));
}

TEST_F(WmsLocations, CaseFallbackTakesTheLowestIdWhateverMatchedAndWhateverTheCodeOrder) {
  // Codes that only differ in case, as an import may leave them: the first
  // location (its address sorting last) matches by barcode, the second by
  // address, the third by its exact barcode.
  const TWmsLocation byBarcode = SaveLocation("z-1", 0, "B-1");
  const TWmsLocation byAddress = SaveLocation("A-2");
  const TWmsLocation exact = SaveLocation("W-2", 0, "B-3");
  // SaveLocation refuses codes that differ only in case, so the rows are saved with distinct codes
  // and changed by SQL afterwards.
  Exec("UPDATE wms_lokalizacja SET kod_kreskowy = 'k-7' WHERE id = " +
       std::to_string(byBarcode.Id));
  Exec("UPDATE wms_lokalizacja SET kod = 'k-7' WHERE id = " + std::to_string(byAddress.Id));
  Exec("UPDATE wms_lokalizacja SET kod_kreskowy = 'K-7' WHERE id = " + std::to_string(exact.Id));
  TWmsLocation found;
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "K-7", found));
  // The exact barcode wins although this location has the highest id of the three.
  EXPECT_EQ(found.Id, exact.Id);
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "k-7", found));
  EXPECT_EQ(found.Id, byBarcode.Id);  // an exact barcode before an exact address

  // With this barcode gone nothing equals K-7 exactly, and the search falls back to ignoring case.
  // The first location then wins by its id, although its address z-1 sorts last and it matches by
  // barcode.
  Exec("UPDATE wms_lokalizacja SET kod_kreskowy = NULL WHERE id = " + std::to_string(exact.Id));
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, " K-7 ", found));
  EXPECT_EQ(found.Id, byBarcode.Id);
  EXPECT_EQ(found.Code, "z-1");
  EXPECT_EQ(found.Barcode, "k-7");
  Exec("DELETE FROM wms_lokalizacja WHERE id = " + std::to_string(byBarcode.Id));
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "K-7", found));
  EXPECT_EQ(found.Id, byAddress.Id);
  EXPECT_FALSE(Wms().FindLocationByCode(1, 0, "K-8", found));
  // `found` still held the location of the previous search, so this shows that a miss resets the
  // result and does not leave an old one behind.
  EXPECT_EQ(found.Id, 0);
}

// The answer for a code is kept between calls; whatever changes the
// locations or zones, on this connection or another program's, shows at the
// next call.
TEST_F(WmsLocations, AKeptAnswerFollowsEveryChangeOfLocationsAndZones) {
  const TWmsZone zone = SaveZone("Z");
  const TWmsLocation first = SaveLocation("A-1", 0, "", zone.Id);
  // A second connection to the same file plays the other program: its writes do not pass through
  // the repository, which therefore gets no call that could tell it of them.
  TUniConnection office;
  office.ProviderName = "SQLite";
  office.Database = dir_.File("wms.db");
  office.Connect();
  const auto officeExec = [&](const std::string& sql) { TUniQuery(office, sql).Execute(); };
  // A miss is returned as a default location with id 0, so hits and misses can be checked in one
  // expression.
  const auto find = [&](const std::string& code) {
    TWmsLocation found;
    return Wms().FindLocationByCode(1, 0, code, found) ? found : TWmsLocation();
  };
  ASSERT_EQ(find("A-1").Id, first.Id);
  EXPECT_EQ(find("A-1").ZoneName, zone.Name);
  // Asking for a code that does not exist yet matters: if the miss were kept too long, the row
  // inserted below by the other connection would stay unseen.
  EXPECT_EQ(find("N-1").Id, 0);

  officeExec("UPDATE wms_strefa SET nazwa = 'Przyjęcia' WHERE id = " + std::to_string(zone.Id));
  EXPECT_EQ(find("A-1").ZoneName, "Przyjęcia");
  officeExec("UPDATE wms_lokalizacja SET zablokowana = 1 WHERE id = " + std::to_string(first.Id));
  // The small letter sends this search through the case fallback, so the change has to show there
  // as well as in an exact match.
  EXPECT_TRUE(find("a-1").Blocked);
  officeExec(
      "INSERT INTO wms_lokalizacja (id_firma, id_magazyn, kod, aktywna, zablokowana, kolejnosc, "
      "jeden_towar, utworzyl, data_utworzenia, wersja) VALUES (1, 0, 'N-1', 1, 0, 0, 0, 'biuro', "
      "'2026-03-14 09:00:00.000', 1)");
  EXPECT_NE(find("N-1").Id, 0);

  // An answer found inside a transaction must not outlive its rollback: B-1 is found while the
  // transaction is open and has to be gone afterwards.
  Db().StartTransaction();
  const TWmsLocation undone = SaveLocation("B-1");
  EXPECT_EQ(find("B-1").Id, undone.Id);
  Db().Rollback();
  EXPECT_EQ(find("B-1").Id, 0);

  TWmsLocation renamed = find("A-1");
  renamed.Code = "A-2";
  Wms().SaveLocation(renamed, "Jan Kowalski");
  // The rename has to end the answer for the old address as well as give one for the new, which
  // leads to the same id.
  EXPECT_EQ(find("A-1").Id, 0);
  EXPECT_EQ(find("A-2").Id, first.Id);
}

TEST_F(WmsLocations, BulkAddSkipsExistingAddressesAndInsertsActiveUnblocked) {
  SaveLocation("A-01", 0, "B1");
  const TWmsZone zone = SaveZone("Z");
  std::vector<TWmsLocation> batch(4, DefaultWmsLocation(9, 9));  // company and warehouse replaced
  batch[0].Code = " a-01 ";
  batch[1].Code = "A-02";
  batch[1].ZoneId = zone.Id;
  batch[1].Blocked = true;
  batch[1].Active = false;
  batch[2].Code = "a-02";
  batch[3].Code = "A-03";
  batch[3].Barcode = " B3 ";
  std::vector<std::string> skipped{"stare"};
  // a-01 equals the stored A-01 and a-02 the entry just before it, both but for case, which leaves
  // A-02 and A-03 to insert. An address repeated within the batch is thus skipped like one already
  // stored.
  EXPECT_EQ(Wms().AddLocations(1, 0, batch, "Jan", skipped), 2);
  // The skipped addresses are reported trimmed but in the caller's spelling, not the stored one,
  // and the stale entry is gone.
  EXPECT_EQ(skipped, (std::vector<std::string>{"a-01", "a-02"}));
  TWmsLocation a2;
  ASSERT_TRUE(Wms().FindLocationByCode(1, 0, "A-02", a2));
  // The entry asked for an inactive, blocked location; the bulk add sets both flags itself but
  // keeps the zone.
  EXPECT_TRUE(a2.Active);
  EXPECT_FALSE(a2.Blocked);
  EXPECT_EQ(a2.ZoneId, zone.Id);
  EXPECT_EQ(a2.Version, 1);
  EXPECT_EQ(a2.CreatedBy, "Jan");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja WHERE kod_kreskowy = 'B3'"), 1);
}

TEST_F(WmsLocations, BulkAddWithOneBadEntryInsertsNothing) {
  SaveLocation("A-01", 0, "B1");
  const TWmsZone zoneOfA = SaveZone("Z", warehouseA_);
  struct Case {
    const char* what;
    std::function<void(TWmsLocation&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"long address", [](TWmsLocation& l) { l.Code = std::string(31, 'x'); },
       "Lokalizacja " + std::string(31, 'x') + ": Adres lokalizacji może mieć najwyżej 30 znaków."},
      {"zone of another warehouse", [&](TWmsLocation& l) { l.ZoneId = zoneOfA.Id; },
       "Strefa lokalizacji musi być strefą tego magazynu."},
      {"barcode taken", [](TWmsLocation& l) { l.Barcode = "b1"; },
       "Kod kreskowy b1 (lokalizacja C-01) ma już inna lokalizacja."},
      {"barcode of an earlier entry", [](TWmsLocation& l) { l.Barcode = "a-05"; },
       "Kod kreskowy a-05 (lokalizacja C-01) ma już inna lokalizacja."},
  };
  for (const Case& c : cases) {
    std::vector<TWmsLocation> batch(2, DefaultWmsLocation(1, 0));
    batch[0].Code = "A-05";
    batch[1].Code = "C-01";
    // The bad entry is the second one, so a batch written entry by entry would leave A-05 behind
    // and the count below would be 2.
    c.change(batch[1]);
    std::vector<std::string> skipped;
    EXPECT_EQ(WmsErrorOf([&] { Wms().AddLocations(1, 0, batch, "Jan", skipped); }), c.message)
        << c.what;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja"), 1) << c.what;
  }
  std::vector<std::string> skipped;
  // The warehouse is checked even when there is nothing to add, so an empty batch does not hide a
  // missing one.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddLocations(1, 555, {}, "Jan", skipped); }),
            "Nie znaleziono magazynu - mógł zostać usunięty.");
}

TEST_F(WmsLocations, DeletingIsRefusedWhileAnythingRefersToTheLocation) {
  const int product = AddProduct("T1");
  const TWmsLocation moved = SaveLocation("M");
  const TWmsLocation placed = SaveLocation("P");
  const TWmsLocation receiving = SaveLocation("R");
  const TWmsLocation free = SaveLocation("F");
  AddMove(0, 0, moved.Id, product, "1");
  AddMove(0, moved.Id, 0, product, "1");  // empty now, still refused
  // Makes P the product's fixed location, the second of the three kinds of reference that prevent
  // a deletion.
  Exec("INSERT INTO wms_towar (id_firma, id_towar, id_wms_lokalizacja) VALUES (1, " +
       std::to_string(product) + ", " + std::to_string(placed.Id) + ")");
  TWmsSettings settings = Wms().GetSettings(1, 0);
  settings.ReceivingLocationId = receiving.Id;
  Wms().SaveSettings(settings, "Jan");

  EXPECT_EQ(WmsErrorOf([&] { Wms().DeleteLocation(1, 0, moved.Id); }),
            "Lokalizacja M ma ruchy WMS - nie usuwa się jej, oznacz ją jako nieaktywną.");
  EXPECT_EQ(WmsErrorOf([&] { Wms().DeleteLocation(1, 0, placed.Id); }),
            "Lokalizacja P jest lokalizacją stałą towaru - najpierw zmień lokalizację stałą.");
  EXPECT_EQ(WmsErrorOf([&] { Wms().DeleteLocation(1, 0, receiving.Id); }),
            "Lokalizacja R jest lokalizacją przyjęć albo wydań w ustawieniach WMS magazynu.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja"), 4);
  Wms().DeleteLocation(1, 0, free.Id);
  // Deleting a location already gone, or id 0, does nothing and raises no error. Blocking one that
  // is gone is refused, as the last check shows.
  Wms().DeleteLocation(1, 0, free.Id);
  Wms().DeleteLocation(1, 0, 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja"), 3);
  EXPECT_EQ(WmsErrorOf([&] { Wms().SetLocationBlocked(1, 0, free.Id, true, "x", "Jan"); }),
            "Nie znaleziono lokalizacji - mogła zostać usunięta.");
}

// Blocking many locations at once answers as blocking each on its own, also
// where rows written past the repository's rules make the uniqueness check
// fail: the same message for the same location, the same rows otherwise.
TEST_F(WmsLocations, BlockingManyAnswersAsBlockingEach) {
  SaveLocation("Z-1", 0, "KZ-1");
  SaveLocation("DUP", warehouseA_);  // another warehouse does not count
  Exec("INSERT INTO wms_lokalizacja (id_firma, id_magazyn, kod, kod_kreskowy, kolejnosc, "
       "wersja) VALUES (1, 0, 'dup', NULL, 0, 1), (1, 0, 'DUP ', NULL, 0, 1), (1, 0, 'N-5', "
       "'x-10', 0, 1), (1, 0, 'X-10', NULL, 0, 1), (1, 0, 'łódź-1', 'B-1', 0, 1), (1, 0, "
       "'ŁÓDŹ-2', ' b-1', 0, 1), (1, 0, '  q-7 ', NULL, 0, 1), (1, 0, 'lodz-1', NULL, 0, 1)");
  // Newest first, another order than the list's.
  auto idsOf = [&] {
    std::vector<int> ids;
    TUniQuery q(Db(), "SELECT id FROM wms_lokalizacja WHERE id_magazyn = 0 ORDER BY id DESC");
    for (q.Open(); !q.Eof(); q.Next()) ids.push_back(q.Field(0).AsInteger());
    return ids;
  };
  std::vector<int> ids = idsOf();
  // Writes the stored rows out as one text, so that two outcomes can be compared whole. NULL
  // appears as "-", which keeps it apart from an empty string.
  auto rows = [&] {
    std::string text;
    TUniQuery q(Db(),
                "SELECT id, kod, COALESCE(kod_kreskowy, '-'), zablokowana, "
                "COALESCE(powod_blokady, '-'), wersja, COALESCE(zmienil, '-') FROM "
                "wms_lokalizacja ORDER BY id");
    for (q.Open(); !q.Eof(); q.Next()) {
      for (int i = 0; i < 7; ++i) text += q.Field(i).AsString() + "|";
      text += "\n";
    }
    return text;
  };
  // One answer and the rows it leaves, inside a transaction rolled back.
  auto attempt = [&](const std::function<void()>& action) {
    // The rollback gives each attempt the same starting rows; without it the second way of
    // blocking would meet a version already raised by the first.
    Db().StartTransaction();
    std::string answer = WmsErrorOf(action);
    answer += "\n" + rows();
    Db().Rollback();
    return answer;
  };
  const std::string before = rows();
  std::string firstRefusal;
  for (int id : ids) {
    SCOPED_TRACE(id);
    const std::string single =
        attempt([&] { Wms().SetLocationBlocked(1, 0, id, true, " spis ", "Jan"); });
    EXPECT_EQ(attempt([&] { Wms().SetLocationsBlocked(1, 0, {id}, true, " spis ", "Jan"); }),
              single);
    // rfind with position 0 looks at the start of the text only, so this keeps the first answer
    // that is not "(nic)", cut before the listed rows. As `ids` is walked in the same order, it is
    // the message the whole list has to give later.
    if (firstRefusal.empty() && single.rfind("(nic)", 0) != 0)
      firstRefusal = single.substr(0, single.find('\n'));
  }
  // From the newest row back, lodz-1 and q-7 pass, and ŁÓDŹ-2 is the first refused: its barcode,
  // trimmed to b-1, equals B-1 but for case.
  EXPECT_EQ(firstRefusal, "Kod kreskowy b-1 ma już lokalizacja łódź-1.");
  // Clashes are met from either side: N-5 is refused for its barcode x-10 and X-10 for its
  // address, each message naming the other location. Case and outer blanks are ignored but Polish
  // letters are not, so lodz-1 does not clash with łódź-1.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"dup", "Lokalizacja dup już jest w tym magazynie."},
      {"DUP ", "Lokalizacja DUP już jest w tym magazynie."},
      {"N-5", "Kod kreskowy x-10 ma już lokalizacja X-10."},
      {"X-10", "Kod kreskowy X-10 ma już lokalizacja N-5."},
      {"łódź-1", "Kod kreskowy B-1 ma już lokalizacja ŁÓDŹ-2."},
      {"lodz-1", "(nic)"},
      {"  q-7 ", "(nic)"},
  };
  for (const auto& [code, message] : expected) {
    SCOPED_TRACE(code);
    // Looks the row up by its text as stored, blanks included, so the codes in the table above
    // must match the inserted ones exactly.
    const int id = static_cast<int>(Scalar("SELECT id FROM wms_lokalizacja WHERE id_magazyn = 0 "
                                           "AND kod = '" + code + "'"));
    const std::string answer =
        attempt([&] { Wms().SetLocationsBlocked(1, 0, {id}, true, "spis", "Jan"); });
    EXPECT_EQ(answer.substr(0, answer.find('\n')), message);
  }
  // The whole list stops at the first refused location and writes nothing.
  EXPECT_EQ(WmsErrorOf([&] { Wms().SetLocationsBlocked(1, 0, ids, true, "spis", "Jan"); }),
            firstRefusal);
  // lodz-1 and q-7 stand before the refused location and could be blocked on their own, so
  // unchanged rows show that the call takes effect as a whole or not at all.
  EXPECT_EQ(rows(), before);

  // Without the rows that clash, every location is blocked with the trimmed
  // reason and unblocked without one, each save raising the version.
  Exec("DELETE FROM wms_lokalizacja WHERE kod IN ('DUP ', 'X-10', 'ŁÓDŹ-2')");
  // One location of each clashing pair is left. The ids are read again because blocking a location
  // that no longer exists is refused.
  ids = idsOf();
  Wms().SetLocationsBlocked(1, 0, ids, true, " spis ", "Jan");
  // The rows started at version 1 and the attempts above were rolled back, so one successful call
  // has to bring each of them to 2.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja WHERE id_magazyn = 0 AND zablokowana = "
                   "1 AND powod_blokady = 'spis' AND wersja = 2 AND zmienil = 'Jan'"),
            static_cast<int64_t>(ids.size()));
  // Blocking saves the whole location, so the address stored with blanks around it is now trimmed
  // as well.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja WHERE kod = 'q-7'"), 1);
  Wms().SetLocationsBlocked(1, 0, ids, false, "zostaje?", "Ewa");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_lokalizacja WHERE id_magazyn = 0 AND zablokowana = "
                   "0 AND powod_blokady IS NULL AND wersja = 3 AND zmienil = 'Ewa'"),
            static_cast<int64_t>(ids.size()));
}

}  // namespace
}  // namespace trelvik
