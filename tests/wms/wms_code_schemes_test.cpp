// Code schemes on SQLite: positions kept without gaps when schemes are
// added, deleted and moved; saves with their checks and the version; the
// choice of schemes that apply to a recognition; the product usage check.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wms/wms_code_schema.h"
#include "wms_code_fixture.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using testing::WmsCodeDb;
using testing::WmsErrorOf;

// The tests here drive Codes() against the SQLite database of WmsCodeDb and compare what it stores
// and reads back. Order joins name and position into one string, so a single ElementsAre catches a
// wrong sequence, a gap and a repeated number at once.
class CodeSchemesTest : public WmsCodeDb {
 protected:
  // Passing true lists inactive schemes as well. They hold positions like the active ones, so
  // leaving them out would look like a gap.
  std::vector<std::string> Order(int company = 1) {
    std::vector<std::string> names;
    for (const TWmsCodeScheme& s : Codes().GetSchemes(company, true))
      names.push_back(s.Name + "@" + std::to_string(s.Position));
    return names;
  }
};

TEST_F(CodeSchemesTest, ConstructionNeedsTheWmsRepository) {
  // EXPECT_THROW would check the type alone; catching by hand lets the message be compared too.
  try {
    TWmsCodeRepository codes(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium kodów WMS wymaga repozytorium WMS.");
  }
  EXPECT_TRUE(Codes().SchemaExists());
  EXPECT_EQ(&Codes().Wms(), &Wms());
}

TEST_F(CodeSchemesTest, NewSchemesGoLastAndAreReadBackAsStored) {
  TWmsCodeScheme first = SaveScheme("  Pierwszy  ", TWmsCodeSchemeKind::wcsOperator, " OP: ");
  EXPECT_EQ(first.Position, 1);
  EXPECT_EQ(first.Name, "Pierwszy");
  EXPECT_EQ(first.Prefix, "OP:");
  EXPECT_EQ(first.Version, 1);
  // -1 means every warehouse and is stored as NULL, which the count below confirms. Warehouse 0 is
  // a value of its own, stored as 0, so the two must not be merged.
  EXPECT_EQ(first.WarehouseId, -1);
  EXPECT_EQ(first.CreatedBy, "Jan Kowalski");
  EXPECT_EQ(first.ModifiedBy, "Jan Kowalski");
  EXPECT_EQ(first.CreatedAt, testing::WmsNow());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_schemat_kodu WHERE id_magazyn IS NULL"), 1);

  TWmsCodeScheme second;
  second.CompanyId = 1;
  second.WarehouseId = 0;
  second.Name = "Drugi";
  second.Kind = TWmsCodeSchemeKind::wcsGs1;
  second.ExpiryAi = "15";
  second.Supplier = TStockParty::Make(7, " Hurtownia ", " 526-025-02-74 ");
  Codes().SaveScheme(second, "Anna");
  EXPECT_EQ(second.Position, 2);
  EXPECT_EQ(second.WarehouseId, 0);
  // Active was not set above, so a scheme saved without it stays inactive.
  EXPECT_FALSE(second.Active);
  EXPECT_EQ(second.ExpiryAi, "15");
  EXPECT_EQ(second.Supplier.Name, "Hurtownia");
  EXPECT_EQ(second.Supplier.TaxId, "526-025-02-74");
  EXPECT_EQ(second.Supplier.Id, 7);

  // Another company numbers its own schemes from 1.
  TWmsCodeScheme other = second;
  // A zero Id makes the save an insert. The copied Position 2 is ignored: company 2 has no
  // schemes, so its highest position counts as 0 and the new one gets 1.
  other.Id = 0;
  other.CompanyId = 2;
  Codes().SaveScheme(other, "Anna");
  EXPECT_EQ(other.Position, 1);
}

TEST_F(CodeSchemesTest, SaveRefusesBrokenRulesForeignWarehousesAndStaleVersions) {
  TWmsCodeScheme weight;
  weight.CompanyId = 1;
  weight.WarehouseId = -1;
  weight.Name = "Waga";
  weight.Kind = TWmsCodeSchemeKind::wcsWeight;
  weight.Pattern = "PPKKKKKWWWWWC";
  // Five is one past the limit. The refused save must leave no row behind, which the count of 1
  // after the next save shows.
  weight.Decimals = 5;
  EXPECT_EQ(WmsErrorOf([&] { Codes().SaveScheme(weight, "Jan"); }),
            "Kod wagowy: od 0 do 4 miejsc dziesiętnych.");
  weight.Decimals = 3;
  weight.ExpiryAi = "17";  // only GS1 schemes keep it
  Codes().SaveScheme(weight, "Jan");
  EXPECT_EQ(weight.ExpiryAi, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_schemat_kodu WHERE ai_daty IS NULL"), 1);

  TWmsCodeScheme foreign = weight;
  foreign.Id = 0;
  foreign.WarehouseId = warehouseC_;  // a warehouse of company 2
  EXPECT_EQ(WmsErrorOf([&] { Codes().SaveScheme(foreign, "Jan"); }),
            "Nie znaleziono magazynu schematu - mógł zostać usunięty.");
  // Only the warehouse differs from the refused attempt, so the refusal came from the warehouse
  // and from no other field.
  foreign.WarehouseId = warehouseA_;
  Codes().SaveScheme(foreign, "Jan");
  EXPECT_EQ(foreign.WarehouseId, warehouseA_);

  // This copy keeps version 1 while the save below raises the row to 2, so the later save of the
  // copy finds no row with its version.
  TWmsCodeScheme stale = weight;
  weight.Description = "Waga sklepowa";
  Codes().SaveScheme(weight, "Anna");
  EXPECT_EQ(weight.Version, 2);
  EXPECT_EQ(weight.ModifiedBy, "Anna");
  EXPECT_EQ(weight.Position, 1);
  stale.Name = "Inna";
  EXPECT_EQ(WmsErrorOf([&] { Codes().SaveScheme(stale, "Jan"); }),
            "Schemat kodów zmienił w międzyczasie inny użytkownik - otwórz go ponownie.");
  TWmsCodeScheme stored;
  ASSERT_TRUE(Codes().FindScheme(weight.Id, stored));
  EXPECT_EQ(stored.Name, "Waga");
  EXPECT_FALSE(Codes().FindScheme(9999, stored));
  // The output still held the scheme found above; a miss has to reset it, not leave the old one in
  // place.
  EXPECT_EQ(stored.Id, 0);
}

TEST_F(CodeSchemesTest, DeletingClosesTheGapAndUnknownIdsAreIgnored) {
  SaveScheme("A");
  const TWmsCodeScheme b = SaveScheme("B");
  SaveScheme("C");
  Codes().DeleteScheme(1, b.Id);
  // The repeated delete must neither fail nor shift again: C went from 3 to 2 with the first call,
  // and a second shift would put it at 1.
  Codes().DeleteScheme(1, b.Id);
  EXPECT_THAT(Order(), ElementsAre("A@1", "C@2"));
}

TEST_F(CodeSchemesTest, MovingRewritesEveryPositionButNoVersion) {
  const TWmsCodeScheme a = SaveScheme("A");
  SaveScheme("B");
  const TWmsCodeScheme c = SaveScheme("C");
  // A is already first, C is already last and a step of 0 goes nowhere. None of the three calls
  // may write, so no row carries Anna's name.
  Codes().MoveScheme(1, a.Id, -1, "Anna");
  Codes().MoveScheme(1, c.Id, +1, "Anna");
  Codes().MoveScheme(1, a.Id, 0, "Anna");
  EXPECT_THAT(Order(), ElementsAre("A@1", "B@2", "C@3"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_schemat_kodu WHERE zmienil = 'Anna'"), 0);

  // A goes from 1 to 3, B from 2 to 1 and C from 3 to 2. All three rows change, so all three get
  // the new editor, while the version stays 1.
  Codes().MoveScheme(1, a.Id, +2, "Anna");
  EXPECT_THAT(Order(), ElementsAre("B@1", "C@2", "A@3"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_schemat_kodu WHERE zmienil = 'Anna'"), 3);
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wms_schemat_kodu"), 1);

  // An editor holding the scheme from before the move still saves it, and
  // the save keeps the new position.
  TWmsCodeScheme held = a;
  held.Description = "Po przesunięciu";
  Codes().SaveScheme(held, "Jan");
  // The held copy still says position 1, but an update does not write the position, so the value
  // read back is 3.
  EXPECT_EQ(held.Position, 3);

  Codes().MoveScheme(1, a.Id, -2, "Jan");
  EXPECT_THAT(Order(), ElementsAre("A@1", "B@2", "C@3"));
  // Unlike a delete, a move of an unknown id is reported.
  EXPECT_EQ(WmsErrorOf([&] { Codes().MoveScheme(1, 9999, 1, "Jan"); }),
            "Nie znaleziono schematu kodów - mógł zostać usunięty.");
}

TEST_F(CodeSchemesTest, SchemesForKeepsActiveOnesOfTheWarehouseAndSupplierInOrder) {
  const TStockParty hurt = TStockParty::Make(0, "Hurtownia", "526-025-02-74");
  auto save = [&](const std::string& name, int warehouse, const TStockParty& supplier,
                  bool active = true) {
    TWmsCodeScheme s;
    s.CompanyId = 1;
    s.Name = name;
    s.WarehouseId = warehouse;
    s.Supplier = supplier;
    s.Active = active;
    Codes().SaveScheme(s, "Jan");
    return s;
  };
  save("wszędzie", -1, {});
  save("nieaktywny", -1, {}, false);
  save("magazyn A", warehouseA_, {});
  save("główny", 0, {});
  save("dostawca", -1, hurt);
  const TWmsCodeScheme last = save("ostatni", -1, {});
  // Six schemes are stored and the inactive one counts too, so the last goes from 6 to 1.
  Codes().MoveScheme(1, last.Id, -5, "Jan");

  auto names = [&](int warehouse, const TStockParty& supplier) {
    std::vector<std::string> list;
    for (const TWmsCodeScheme& s : Codes().SchemesFor(1, warehouse, supplier))
      list.push_back(s.Name);
    return list;
  };
  EXPECT_THAT(names(0, {}), ElementsAre("ostatni", "wszędzie", "główny"));
  // The supplier matches by tax id: the dashes are ignored, and the different name and Id do not
  // matter.
  EXPECT_THAT(names(warehouseA_, TStockParty::Make(3, "Inna nazwa", "5260250274")),
              ElementsAre("ostatni", "wszędzie", "magazyn A", "dostawca"));
  // The same name with a different tax id is a different supplier, so its scheme drops out.
  EXPECT_THAT(names(warehouseA_, TStockParty::Make(0, "Hurtownia", "7251801126")),
              ElementsAre("ostatni", "wszędzie", "magazyn A"));
  EXPECT_TRUE(Codes().SchemesFor(2, 0, {}).empty());
}

TEST_F(CodeSchemesTest, ProductWithSupplierCodesCannotBeDeleted) {
  const int product = AddProduct("TOW1");
  EXPECT_EQ(WmsCodeProductUsage(Db(), product), "");
  SaveSupplierCode("X-1", product);
  EXPECT_EQ(WmsCodeProductUsage(Db(), product), "ma kody dostawców w oznaczaniu towaru WMS");
  EXPECT_THAT(Products().ProductUsage(product),
              ::testing::HasSubstr("ma kody dostawców w oznaczaniu towaru WMS"));
  // The registration outlives this test, so it is put back at the end. The checks between are
  // EXPECTs, which do not leave the test early and skip that step.
  UnregisterWmsCodeProductUsage();
  EXPECT_THAT(Products().ProductUsage(product),
              ::testing::Not(::testing::HasSubstr("kody dostawców")));
  RegisterWmsCodeProductUsage();
}

TEST(CodeSchemaUsage, AnswersNothingBeforeTheTablesExist) {
  // An in-memory SQLite database starts empty, so a query on the supplier codes would fail here;
  // the check has to answer with an empty text instead.
  TUniConnection db;
  db.ProviderName = "SQLite";
  db.Database = ":memory:";
  db.Connect();
  EXPECT_EQ(WmsCodeProductUsage(db, 1), "");
}

}  // namespace
}  // namespace trelvik
