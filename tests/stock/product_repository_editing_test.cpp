/*
 * Exercises the writing side of the product repository: saving and deleting products, alternative
 * units and set components. Most tests write through the repository and then check two things, the
 * object it hands back and the rows counted by direct SQL, so a refusal must also leave the tables
 * unchanged. Versions guard against concurrent edits, and a replaceable clock lets a test act in
 * the middle of a save. Refusals are compared by their full message, since the text tells which
 * rule fired. One test uses a recording connection instead of the database to check the SQL Server
 * form of the insert.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stock/product_repository.h"
#include "stock/product_repository_fixture.h"
#include "stock/product_repository_probe.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using testing::FixtureNow;
using testing::NewGoods;

// Valid GTINs (check digits correct).
constexpr const char* kGtinA = "5901234123457";
// To add another number, work out its check digit: the first twelve digits are weighted 1, 3, 1, 3
// and so on. Here that is 17 + 3 x 23 = 86, and 4 brings it up to 90, so the last digit is 4.
constexpr const char* kGtinB = "5901234123464";
constexpr const char* kGtinC = "5901234123471";
constexpr const char* kGtinD = "5901234123488";

// Common helpers for the editing tests. The save calls update the object they are given, so tests
// read the outcome from that object as well as from the tables.
class CatalogueEditingTest : public testing::ProductRepositoryDb {
 protected:
  // Works on its own copy and returns it after SaveProduct has filled in the id, version and
  // normalised texts. A refusal passes through as an exception, so use this for saves that must
  // succeed.
  TProduct Saved(TProduct p, const std::string& user = "Jan Nowak (jnowak)") {
    Repo().SaveProduct(p, user);
    return p;
  }

  // Turns a refusal into its message. An accepted call gives an empty text, so comparing with the
  // expected message also fails when nothing was refused. Exceptions of unrelated types are not
  // caught and fail the test.
  template <typename Fn>
  std::string Refusal(Fn&& fn) {
    try {
      fn();
    } catch (const EProductError& e) {
      return e.what();
    }
    return "";
  }

  // Takes the product by value, so the caller's object stays as it was whatever the save does to
  // it.
  std::string SaveRefusal(TProduct p) {
    return Refusal([&] { Repo().SaveProduct(p, "Ewa"); });
  }

  // Leaves the unit's id unset, which makes SaveUnit append a new row. The factor text must parse,
  // as the result is used unchecked.
  TProductUnit Unit(int productId, const std::string& name, const char* factor,
                    const std::string& gtin = "") {
    TProductUnit u;
    u.ProductId = productId;
    u.Name = name;
    u.Factor = *Currency::Parse(factor);
    u.Gtin = gtin;
    return u;
  }

  // Also leaves the id unset, so SaveComponent treats the result as a new recipe line.
  TProductComponent Component(int parentId, int componentId, const char* quantity) {
    TProductComponent c;
    c.ProductId = parentId;
    c.ComponentId = componentId;
    c.Quantity = *Currency::Parse(quantity);
    return c;
  }

  // Returns pairs of id and position. The table name is joined into the text because SQL cannot
  // bind a name as a parameter; callers pass literals. Ordering by id after position keeps the
  // result stable even if two rows shared a position.
  std::vector<std::pair<int, int>> Positions(const std::string& table, int productId) {
    TUniQuery q(Db(), "SELECT id, kolejnosc FROM " + table +
                          " WHERE id_towar = :id ORDER BY kolejnosc, id");
    q.ParamByName("id") = productId;
    std::vector<std::pair<int, int>> rows;
    for (q.Open(); !q.Eof(); q.Next())
      rows.emplace_back(q.Field(0).AsInteger(), q.Field(1).AsInteger());
    return rows;
  }
};

// --- Saving products ----------------------------------------------------------------

TEST_F(CatalogueEditingTest, NewProductIsStoredNormalisedWithAuditAndVersionZero) {
  // Outer blanks must go and inner runs, tabs included, must shrink to one space. The GTIN loses
  // its inner blanks altogether.
  TProduct p = NewGoods("  MŁ-01 ", "  Młotek \t duży ");
  p.Gtin = "590 1234 123457";
  p.Pkwiu = "";
  const TProduct saved = Saved(p);

  EXPECT_GT(saved.Id, 0);
  EXPECT_EQ(saved.Code, "MŁ-01");
  EXPECT_EQ(saved.Name, "Młotek duży");
  EXPECT_EQ(saved.Gtin, kGtinA);
  EXPECT_EQ(saved.GrossPrice, *Currency::Parse("12.3"));  // derived from the net price
  EXPECT_EQ(saved.Version, 0);
  EXPECT_EQ(saved.CreatedBy, "Jan Nowak (jnowak)");
  EXPECT_EQ(saved.ModifiedBy, "Jan Nowak (jnowak)");
  EXPECT_EQ(saved.CreatedAt.Value(), FixtureNow().Value());
  EXPECT_EQ(saved.ModifiedAt.Value(), FixtureNow().Value());
  EXPECT_TRUE(saved.Active);
  // Checked in the table itself, because an empty text and a NULL look the same once read back
  // into a product.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar WHERE pkwiu IS NULL AND opis IS NULL AND "
                   "aktywny = 1 AND partie = 0 AND wersja = 0"),
            1);
}

TEST_F(CatalogueEditingTest, UpdateIncrementsTheVersionAndKeepsTheCreation) {
  TProduct p = Saved(NewGoods("T1", "Młotek"));
  // Moves the clock on, so that a creation time overwritten by the update would show up as a wrong
  // date.
  Repo().SetClock([] { return EncodeDateTime(2026, 5, 1, 12, 0, 0); });
  p.Name = "Młotek ciesielski";
  p.TrackBatches = true;
  Repo().SaveProduct(p, "Ewa");
  EXPECT_EQ(p.Version, 1);
  EXPECT_EQ(p.Name, "Młotek ciesielski");
  EXPECT_TRUE(p.TrackBatches);
  EXPECT_EQ(p.CreatedBy, "Jan Nowak (jnowak)");
  EXPECT_EQ(p.ModifiedBy, "Ewa");
  EXPECT_EQ(FormatDbDateTime(p.CreatedAt), "2026-03-14 09:30:00.000");
  EXPECT_EQ(FormatDbDateTime(p.ModifiedAt), "2026-05-01 12:00:00.000");
}

TEST_F(CatalogueEditingTest, StaleVersionNamesTheLastModifierAndWritesNothing) {
  TProduct mine = Saved(NewGoods("T1", "Młotek"));
  // Both copies carry version 0. Saving the first raises the stored version to 1, so the second no
  // longer matches and has to be refused.
  TProduct theirs = mine;
  theirs.Name = "Młotek Ewy";
  Repo().SaveProduct(theirs, "Ewa");

  mine.Name = "Mój młotek";
  // Caught by hand rather than through Refusal because the exception type matters here: a conflict
  // must be distinguishable from a broken rule.
  try {
    Repo().SaveProduct(mine, "Adam");
    FAIL();
  } catch (const EProductConflictError& e) {
    // The product name in the message is the one now stored, not the one the refused copy tried to
    // write.
    EXPECT_STREQ(e.what(),
                 "Pozycję T1 Młotek Ewy zmienił w międzyczasie inny użytkownik (Ewa) - zamknij "
                 "okno i otwórz ją ponownie.");
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar WHERE nazwa = 'Młotek Ewy' AND wersja = 1"), 1);
}

TEST_F(CatalogueEditingTest, ChangeBetweenTheCheckAndTheUpdateIsAConflictWithoutAName) {
  TProduct p = Saved(NewGoods("T1", "Młotek"));
  // The clock is read after the checks and before the write: a write landing
  // exactly there is still caught by the update's version, and as it runs
  // in the save's own transaction, the refusal takes it back too.
  Repo().SetClock([this, id = p.Id] {
    // Stands in for another user's write. The check has already passed with version 0 at this
    // point, so only the version condition of the update itself can notice the change to 1.
    Exec("UPDATE towar SET wersja = wersja + 1, nazwa = 'Cudzy' WHERE id = " + std::to_string(id));
    return FixtureNow();
  });
  p.Name = "Mój";
  try {
    Repo().SaveProduct(p, "Adam");
    FAIL();
  } catch (const EProductConflictError& e) {
    // This message quotes the name from the object being saved and gives no user, unlike the
    // conflict found by the earlier check.
    EXPECT_STREQ(e.what(),
                 "Pozycję T1 Mój zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz "
                 "ją ponownie.");
  }
  // The refused save must not leave a transaction open. Version 0 and the old name in the next
  // check show that the callback's own update was rolled back with it.
  EXPECT_FALSE(Db().InTransaction());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar WHERE nazwa = 'Młotek' AND wersja = 0"), 1);
}

TEST_F(CatalogueEditingTest, RefusedSavesNameTheBrokenRuleAndChangeNothing) {
  const TProduct stored = Saved(NewGoods("MŁ-01", "Młotek"));
  // The carton gives the unit name and GTIN rules something to clash with, and the service below
  // does the same for the code rule.
  TProductUnit carton = Unit(stored.Id, "karton", "12", kGtinB);
  Repo().SaveUnit(1, carton);
  TProduct service = NewGoods("USL-1", "Montaż");
  service.Kind = TProductKind::pkService;
  Saved(service);

  struct Case {
    std::function<void(TProduct&)> change;
    std::string message;
  };
  // Each change breaks one rule on an otherwise acceptable copy of the stored product. Names and
  // codes are compared without regard to case, hence " KARTON" and "usl-1".
  const Case cases[] = {
      {[](TProduct& p) { p.Name = " "; }, "Podaj nazwę (towar)."},
      {[](TProduct& p) { p.CompanyId = 2; }, "Pozycja należy do kartoteki innej firmy."},
      {[](TProduct& p) { p.Kind = TProductKind::pkService; },
       "Rodzaju pozycji nie można zmienić po zapisaniu (towar) - dodaj nową pozycję."},
      {[](TProduct& p) { p.UnitName = " KARTON"; },
       "Jednostka „karton” jest już jednostką alternatywną pozycji - zmień jednostkę "
       "podstawową albo usuń jednostkę alternatywną."},
      {[](TProduct& p) { p.Gtin = kGtinB; },
       "GTIN 5901234123464 ma jednostka alternatywna „karton” tej pozycji."},
      {[](TProduct& p) { p.Code = "usl-1"; },
       "Kod usl-1 ma już pozycja „Montaż” (usługa) - kod musi być unikalny w kartotece firmy."},
      {[](TProduct& p) {
         // A zero id makes the copy a new product, so its code now clashes with the very row it
         // was copied from.
         p.Id = 0;
         p.Code = "mł-01";
       },
       "Kod mł-01 ma już pozycja „Młotek” (towar) - kod musi być unikalny w kartotece firmy."},
      {[](TProduct& p) { p.Id = 999; },
       "Nie znaleziono pozycji kartoteki (id 999) - mogła zostać usunięta."},
  };
  TProduct current;
  // Read after the carton was saved, so that every copy starts from the row as it now stands and
  // is not refused for an outdated version.
  ASSERT_TRUE(Repo().FindProduct(stored.Id, current));
  for (const Case& c : cases) {
    TProduct p = current;
    // Changed before the case's own edit, so a save that slipped through would be seen in the
    // count of rows still named "Młotek" below.
    p.Name = "Zmieniony";
    c.change(p);
    EXPECT_EQ(SaveRefusal(p), c.message);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar WHERE nazwa = 'Młotek' AND wersja = 0"), 1);

  // Codes are unique within one company, so the same code in company 2 must be accepted.
  TProduct elsewhere = NewGoods("MŁ-01", "Młotek Bety");  // another company's catalogue
  elsewhere.CompanyId = 2;
  EXPECT_GT(Saved(elsewhere).Id, 0);
}

// The valuation depends on the purchase price (the price of a shortage and of
// opening stock) and on batch tracking; a save that changes either rebuilds
// the product, any other save leaves its stored valuation alone. The line is
// written without a rebuild, so a layer appears only when the save rebuilt.
TEST_F(CatalogueEditingTest, SavesThatChangeThePurchasePriceOrBatchesRebuildTheValuation) {
  // The layer count tells whether the save rebuilt the valuation: 1 after a rebuild, 0 if it was
  // left alone.
  struct Case {
    const char* name;
    std::function<void(TProduct&)> change;
    int64_t layers;
  };
  const Case cases[] = {
      {"name only", [](TProduct& p) { p.Name = "Młotek ciesielski"; }, 0},
      {"nothing", [](TProduct&) {}, 0},
      {"purchase price", [](TProduct& p) { p.PurchasePrice = *Currency::Parse("7.5"); }, 1},
      {"batch tracking", [](TProduct& p) { p.TrackBatches = true; }, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own code, T1 to T4, as a repeated code would be refused. A
    // fresh product also starts without layers from the previous case.
    TProduct p = Saved(NewGoods("T" + std::to_string(++n), "Młotek"));
    AddLine(AddDocument(), p.Id, "5", "4");
    c.change(p);
    Repo().SaveProduct(p, "Ewa");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_partia WHERE id_towar = " +
                     std::to_string(p.Id)),
              c.layers);
  }
}

// The recording connection keeps the statements it receives, so the SQL Server text can be checked
// without a server.
TEST(CatalogueSqlServerTest, NewProductIsInsertedWithOutput) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository repo(server.get());
  TProduct p = NewGoods("T1", "Młotek");
  // Nothing is stored by a recording connection, so the reload fails.
  EXPECT_THROW(repo.SaveProduct(p, "Ewa"), EProductError);
  std::vector<std::string> statements;
  for (const auto& s : server->Recorded()) statements.push_back(s.SQL);
  // Contains is used because the save may send other statements around the insert. OUTPUT
  // INSERTED.id returns the new key from the insert itself, and the version is a literal 0 rather
  // than a parameter.
  EXPECT_THAT(statements,
              ::testing::Contains(
                  "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                  "cena_netto, cena_brutto, od_brutto, cena_zakupu, pkwiu, cn, gtin, gtu, grupa, "
                  "opis, stan_minimalny, aktywny, utworzyl, data_utworzenia, zmienil, "
                  "data_modyfikacji, wersja, partie) OUTPUT INSERTED.id VALUES (:id_firma, "
                  ":rodzaj, :kod, :nazwa, :jednostka, :stawka_vat, :cena_netto, :cena_brutto, "
                  ":od_brutto, :cena_zakupu, :pkwiu, :cn, :gtin, :gtu, :grupa, :opis, "
                  ":stan_minimalny, :aktywny, :utworzyl, :data_utworzenia, :zmienil, "
                  ":data_modyfikacji, 0, :partie)"));
}

// --- Usage and deletion --------------------------------------------------------------

TEST_F(CatalogueEditingTest, UsageListsEveryReferenceInOrder) {
  // A product without references gives an empty text, which is also the answer for an id that does
  // not exist.
  const int id = AddProduct({.Code = "T1", .Name = "Młotek"});
  EXPECT_EQ(Repo().ProductUsage(id), "");
  EXPECT_EQ(Repo().ProductUsage(424242), "");  // the product need not exist

  const int set1 = AddProduct({.Kind = 3, .Code = "Z1", .Name = "Zestaw 1"});
  const int set2 = AddProduct({.Kind = 3, .Code = "Z2", .Name = "Zestaw 2"});
  AddComponent(set1, id, 1, "1");
  AddComponent(set2, id, 1, "2");
  const int other = AddProduct({.Code = "T2"});
  const int doc = AddDocument();
  AddLine(doc, id, "1");
  AddLine(doc, other, "1", "0", id);  // a line of a set made of this product
  EXPECT_EQ(Repo().ProductUsage(id),
            "ma pozycje dokumentów magazynowych (2); jest składnikiem: Z1 Zestaw 1, Z2 Zestaw 2");

  // Orders, price lists and stocktakings are inserted directly. Their lines refer to parent id 1,
  // so each parent must be the first row in its table.
  Exec(
      "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, kontrahent_nazwa) "
      "VALUES (1, 1, 2026, 1, '2026-03-01 00:00:00.000', 'Klient')");
  Exec(
      "INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc) "
      "VALUES (1, 1, " +
      std::to_string(id) + ", 3)");
  Exec("INSERT INTO cennik (id_firma, nazwa) VALUES (1, 'Hurt')");
  Exec("INSERT INTO cennik_pozycja (id_cennik, id_towar, cena_netto) VALUES (1, " +
       std::to_string(id) + ", 9)");
  Exec(
      "INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data) "
      "VALUES (1, 2026, 1, '2026-03-01 00:00:00.000')");
  Exec(
      "INSERT INTO inwentaryzacja_pozycja (id_inwentaryzacja, kolejnosc, id_towar) "
      "VALUES (1, 1, " +
      std::to_string(id) + ")");
  // Checks are registered on the class, not on one repository, so this one would stay active for
  // later tests. It is therefore removed right after the call, before the assertion.
  TProductRepository::RegisterUsageCheck("WMS-test", [](TUniConnection&, int) {
    return std::string("ma lokalizacje w magazynie testowym");
  });
  const std::string usage = Repo().ProductUsage(id);
  TProductRepository::UnregisterUsageCheck("WMS-test");
  // The order of the parts is fixed: document lines, orders, price lists, stocktakings, recipes,
  // and then the registered check.
  EXPECT_EQ(usage,
            "ma pozycje dokumentów magazynowych (2); jest w zamówieniach (pozycji: 1); jest w "
            "cennikach (pozycji: 1); jest w inwentaryzacjach (pozycji: 1); jest składnikiem: Z1 "
            "Zestaw 1, Z2 Zestaw 2; ma lokalizacje w magazynie testowym");
}

TEST_F(CatalogueEditingTest, UsedProductIsNotDeleted) {
  const int id = AddProduct({.Code = "T1", .Name = "Młotek"});
  AddLine(AddDocument(), id, "1");
  // One document line is enough to block deletion. The refusal passes on the usage text and
  // suggests marking the product inactive instead.
  EXPECT_EQ(Refusal([&] { Repo().DeleteProduct(1, id); }),
            "Nie można usunąć pozycji T1 Młotek: ma pozycje dokumentów magazynowych (1). Zamiast "
            "usuwać, oznacz ją jako nieaktywną.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar"), 1);
  EXPECT_EQ(Refusal([&] { Repo().DeleteProduct(1, 777); }),
            "Nie znaleziono pozycji kartoteki (id 777) - mogła zostać usunięta.");
}

TEST_F(CatalogueEditingTest, DeletionTakesUnitsRecipeAndOpeningValuationAlong) {
  const int part = AddProduct({.Code = "P"});
  const int id = AddProduct({.Code = "T1"});
  // Carries a unit of its own, so a deletion that removed units without regard to the product
  // would show in the count below.
  const int keep = AddProduct({.Code = "T2"});
  AddUnit(id, 1, "karton", "12");
  AddUnit(keep, 1, "karton", "6");
  AddComponent(id, part, 1, "2");
  Exec("INSERT INTO magazyn_fifo_otwarcie (id_towar, cena) VALUES (" + std::to_string(id) + ", 5)");
  Repo().DeleteProduct(1, id);
  // Three products less the deleted one. The part remains although the recipe line that referred
  // to it is gone.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar"), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar_jednostka"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar_skladnik"), 0);
  EXPECT_EQ(
      Scalar("SELECT COUNT(*) FROM magazyn_fifo_otwarcie WHERE id_towar = " + std::to_string(id)),
      0);
}

// --- Units ------------------------------------------------------------------------------

TEST_F(CatalogueEditingTest, UnitsAreAppendedNormalisedAndUpdatedInPlace) {
  const int id = Saved(NewGoods("T1", "Młotek")).Id;
  // The name gets the same blank handling as a product name, and the GTIN loses all its blanks
  // before it is stored.
  TProductUnit carton = Unit(id, "  karton \t duży ", "12", " 590 1234 123464 ");
  Repo().SaveUnit(1, carton);
  TProductUnit pallet = Unit(id, "paleta", "480");
  Repo().SaveUnit(1, pallet);
  EXPECT_EQ(carton.Name, "karton duży");
  EXPECT_EQ(carton.Gtin, kGtinB);
  EXPECT_EQ(carton.Position, 1);
  EXPECT_EQ(pallet.Position, 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar_jednostka WHERE gtin IS NULL"), 1);

  // The first save put the row's id into carton, so this save updates that row and keeps position
  // 1. Clearing the GTIN stores NULL, which raises the count of units without one from 1 to 2.
  carton.Factor = Currency(10);
  carton.Gtin = "";
  Repo().SaveUnit(1, carton);
  EXPECT_EQ(carton.Factor, Currency(10));
  EXPECT_EQ(carton.Position, 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar_jednostka WHERE gtin IS NULL"), 2);
}

TEST_F(CatalogueEditingTest, UnitGtinMustNotIdentifyAnotherProduct) {
  TProduct own = NewGoods("T1", "Młotek");
  own.Gtin = kGtinA;
  const int id = Saved(own).Id;
  TProduct other = NewGoods("T2", "Śruba");
  other.Gtin = kGtinC;
  const int otherId = Saved(other).Id;
  TProductUnit otherUnit = Unit(otherId, "karton", "50", kGtinD);
  Repo().SaveUnit(1, otherUnit);
  // Here the number is a product's code, not its GTIN. Scanning tries unit GTINs before codes, so
  // a unit with this number would hide the product; the save has to refuse it.
  Saved(NewGoods(kGtinB, "Kod jak GTIN"));

  struct Case {
    TProductUnit unit;
    std::string message;
  };
  // The first four cases try the number where it is already taken: the product's own GTIN, another
  // product's GTIN, another product's unit and a product code. The last two cover a unit named
  // like the base unit and a product that does not exist.
  const Case cases[] = {
      {Unit(id, "karton", "12", kGtinA),
       "GTIN jednostki musi być inny niż GTIN pozycji (jednostki podstawowej)."},
      {Unit(id, "karton", "12", kGtinC), "GTIN 5901234123471 ma już pozycja T2 Śruba."},
      {Unit(id, "karton", "12", kGtinD),
       "GTIN 5901234123488 ma już jednostka „karton” pozycji T2 Śruba."},
      {Unit(id, "karton", "12", kGtinB),
       "GTIN 5901234123464 ma już jednostka „szt” pozycji 5901234123464 Kod jak GTIN."},
      {Unit(id, "szt", "12"), "Jednostka „szt” jest jednostką podstawową pozycji."},
      {Unit(9999, "karton", "12"),
       "Nie znaleziono pozycji kartoteki (id 9999) - mogła zostać usunięta."},
  };
  for (const Case& c : cases) {
    TProductUnit u = c.unit;
    EXPECT_EQ(Refusal([&] { Repo().SaveUnit(1, u); }), c.message);
  }
  // Keeps the id of T2's carton but claims to belong to T1. The save must match both id and
  // product, or it would change or move another product's unit.
  TProductUnit foreign = otherUnit;
  foreign.ProductId = id;  // a unit of another product
  EXPECT_EQ(Refusal([&] { Repo().SaveUnit(1, foreign); }),
            "Nie znaleziono jednostki - mogła zostać usunięta.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar_jednostka"), 1);
}

TEST_F(CatalogueEditingTest, DeletingAUnitRenumbersTheRest) {
  const int id = AddProduct({.Code = "T1"});
  const int a = AddUnit(id, 1, "a", "2");
  const int b = AddUnit(id, 2, "b", "3");
  const int c = AddUnit(id, 3, "c", "4");
  // Removing the middle unit moves c from position 3 to 2, so the positions stay 1, 2 without a
  // gap.
  Repo().DeleteUnit(1, b);
  EXPECT_THAT(Positions("towar_jednostka", id), ElementsAre(std::pair{a, 1}, std::pair{c, 2}));
  EXPECT_EQ(Refusal([&] { Repo().DeleteUnit(1, b); }),
            "Nie znaleziono jednostki - mogła zostać usunięta.");
}

// --- Components ---------------------------------------------------------------------------

TEST_F(CatalogueEditingTest, ComponentsAreAppendedUpdatedAndRefusedTwice) {
  const int set = AddProduct({.Kind = 3, .Code = "Z", .Name = "Zestaw"});
  const int screw = AddProduct({.Code = "T2", .Name = "Śruba"});
  const int fitting = AddProduct({.Kind = 2, .Code = "U1", .Name = "Montaż"});
  // Positions are assigned on saving: the first component gets 1 and the next one 2. The name is
  // filled in as well, although the helper does not set it.
  TProductComponent first = Component(set, screw, "4");
  Repo().SaveComponent(1, first);
  TProductComponent second = Component(set, fitting, "1");
  Repo().SaveComponent(1, second);
  EXPECT_EQ(first.Position, 1);
  EXPECT_EQ(second.Position, 2);
  EXPECT_EQ(first.Name, "Śruba");

  // first now holds its row's id, so saving it again changes the quantity in place and is not
  // taken for a duplicate of itself.
  first.Quantity = Currency(6);
  Repo().SaveComponent(1, first);
  EXPECT_EQ(first.Quantity, Currency(6));
  EXPECT_EQ(first.Position, 1);

  struct Case {
    TProductComponent component;
    std::string message;
  };
  // Combines an unknown id with a component already in the set. The duplicate message is expected,
  // so that check comes before the row is looked up.
  TProductComponent stranger = Component(set, screw, "1");
  stranger.Id = 4242;
  const Case cases[] = {
      {Component(set, screw, "1"), "Składnik T2 Śruba jest już w składzie - zmień jego ilość."},
      {Component(set, 9999, "1"), "Wybierz składnik z kartoteki."},
      {Component(set, set, "1"), "Pozycja nie może być własnym składnikiem."},
      {Component(set, AddProduct({.Code = "T3"}), "0"),
       "Ilość składnika musi być większa od zera."},
      {stranger, "Składnik T2 Śruba jest już w składzie - zmień jego ilość."},
      {Component(9999, screw, "1"),
       "Nie znaleziono pozycji kartoteki (id 9999) - mogła zostać usunięta."},
  };
  for (const Case& c : cases) {
    TProductComponent component = c.component;
    EXPECT_EQ(Refusal([&] { Repo().SaveComponent(1, component); }), c.message);
  }
  // Same unknown id, but with a component that is not in the set yet, so the save gets past the
  // duplicate check and reports the row as not found.
  TProductComponent unknown = Component(set, AddProduct({.Code = "T4"}), "1");
  unknown.Id = 4242;
  EXPECT_EQ(Refusal([&] { Repo().SaveComponent(1, unknown); }),
            "Nie znaleziono składnika - mógł zostać usunięty.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar_skladnik"), 2);
}

TEST_F(CatalogueEditingTest, RecipesMayNotContainThemselves) {
  const int a = AddProduct({.Code = "A", .Name = "Szafa"});
  const int b = AddProduct({.Code = "B", .Name = "Drzwi"});
  const int c = AddProduct({.Code = "C", .Name = "Zawias"});
  // A contains B from here on, so putting A into B would close a cycle of two.
  TProductComponent bInA = Component(a, b, "2");
  Repo().SaveComponent(1, bInA);
  TProductComponent direct = Component(b, a, "1");
  EXPECT_EQ(Refusal([&] { Repo().SaveComponent(1, direct); }),
            "Towar A Szafa zawiera już (także pośrednio) B Drzwi - receptura nie może tworzyć "
            "cyklu.");

  // Extends the chain to A, B, C. A inside C is refused as well, which takes a walk through B
  // rather than a look at A's direct components.
  TProductComponent cInB = Component(b, c, "3");
  Repo().SaveComponent(1, cInB);
  TProductComponent indirect = Component(c, a, "1");
  EXPECT_EQ(Refusal([&] { Repo().SaveComponent(1, indirect); }),
            "Towar A Szafa zawiera już (także pośrednio) C Zawias - receptura nie może tworzyć "
            "cyklu.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar_skladnik"), 2);

  // A cycle already in the data does not make the walk loop.
  const int x = AddProduct({.Code = "X"});
  const int y = AddProduct({.Code = "Y"});
  // AddComponent writes the rows without the recipe check, which is the way to plant a cycle that
  // SaveComponent refuses.
  AddComponent(x, y, 1, "1");
  AddComponent(y, x, 1, "1");
  // The walk goes from X to Y and back to X without meeting A. It has to recognise X as visited
  // and end with false.
  EXPECT_FALSE(TProductRepositoryProbe::ContainsComponent(Repo(), x, a));
  EXPECT_TRUE(TProductRepositoryProbe::ContainsComponent(Repo(), x, y));
}

TEST_F(CatalogueEditingTest, DeletingAndMovingComponentsKeepsPositionsDense) {
  const int set = AddProduct({.Kind = 3, .Code = "Z"});
  const int c1 = AddComponent(set, AddProduct({.Code = "P1"}), 1, "1");
  const int c2 = AddComponent(set, AddProduct({.Code = "P2"}), 2, "1");
  const int c3 = AddComponent(set, AddProduct({.Code = "P3"}), 3, "1");

  // A move past either end does nothing and raises no error, so the order stays as stored.
  Repo().MoveComponent(1, c1, -1);  // nothing before the first
  Repo().MoveComponent(1, c3, 1);   // nothing after the last
  EXPECT_THAT(Positions("towar_skladnik", set),
              ElementsAre(std::pair{c1, 1}, std::pair{c2, 2}, std::pair{c3, 3}));
  Repo().MoveComponent(1, c1, 1);
  EXPECT_THAT(Positions("towar_skladnik", set),
              ElementsAre(std::pair{c2, 1}, std::pair{c1, 2}, std::pair{c3, 3}));
  // The two components exchange places; the ones between do not shift. From c2, c1, c3 the move by
  // -2 gives c3, c1, c2, whereas shifting would have given c3, c2, c1.
  Repo().MoveComponent(1, c3, -2);
  EXPECT_THAT(Positions("towar_skladnik", set),
              ElementsAre(std::pair{c3, 1}, std::pair{c1, 2}, std::pair{c2, 3}));

  // c1 stood in the middle, so c2 moves up from position 3 to 2.
  Repo().DeleteComponent(1, c1);
  EXPECT_THAT(Positions("towar_skladnik", set), ElementsAre(std::pair{c3, 1}, std::pair{c2, 2}));
  // Both calls are wrapped in std::function because two lambdas have different types and the
  // braced list needs a single one. Once the component is gone, deleting and moving it must give
  // the same message.
  for (auto op : {std::function<void()>([&] { Repo().DeleteComponent(1, c1); }),
                  std::function<void()>([&] { Repo().MoveComponent(1, c1, 1); })}) {
    EXPECT_EQ(Refusal(op), "Nie znaleziono składnika - mógł zostać usunięty.");
  }
}

}  // namespace
}  // namespace trelvik
