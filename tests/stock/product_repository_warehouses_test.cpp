/*
 * Tests how warehouses are saved, found, listed and deleted, and reaches two private operations
 * through the probe. Saved creates rows by the real save path, while Refusal and DeleteRefusal
 * turn a raised EProductError into its message, with an empty text meaning success. SaveWarehouse
 * refreshes the record passed to it, so tests go on with the id and version it brings back. The
 * last test uses a recording connection to read the SQL Server insert.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stock/product_repository.h"
#include "stock/product_repository_fixture.h"
#include "stock/product_repository_probe.h"

namespace trelvik {
namespace {

using testing::FixtureNow;
using Probe = TProductRepositoryProbe;

class WarehouseRepositoryTest : public testing::ProductRepositoryDb {
 protected:
  // The returned record carries the new id, version 0 and the audit fields, all of which a later
  // update of the same row builds on.
  TWarehouse Saved(int company, const std::string& code, const std::string& name,
                   bool active = true) {
    TWarehouse w = NewWarehouse(company);
    w.Code = code;
    w.Name = name;
    w.Active = active;
    Repo().SaveWarehouse(w, "Jan Nowak (jnowak)");
    return w;
  }

  // Takes a copy, so the caller's record stays as it was and can be changed and tried again.
  // Exceptions other than EProductError pass through and fail the test.
  std::string Refusal(TWarehouse w) {
    try {
      Repo().SaveWarehouse(w, "Ewa");
    } catch (const EProductError& e) {
      return e.what();
    }
    // Reaching this point means the save succeeded, so the row has been written.
    return "";
  }

  std::string DeleteRefusal(int id) {
    try {
      Repo().DeleteWarehouse(1, id);
    } catch (const EProductError& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(WarehouseRepositoryTest, CompanyWithoutRowsHasOnlyTheMainWarehouse) {
  EXPECT_FALSE(Repo().UsesWarehouses(1));
  EXPECT_TRUE(Repo().GetWarehouses(1, true).empty());
  TWarehouse w;
  // Old content in the record shows that FindWarehouse clears it even when it finds nothing.
  w.Name = "stare dane";
  EXPECT_FALSE(Repo().FindWarehouse(0, w));
  EXPECT_EQ(w.Name, "");
  EXPECT_FALSE(Repo().FindWarehouse(12345, w));
  Probe::RequireWarehouse(Repo(), 1, 0, true);  // the main warehouse always passes
  EXPECT_EQ(Probe::StoredWarehouseName(Repo(), 0), "");
}

TEST_F(WarehouseRepositoryTest, InsertStoresCollapsedTextsAuditAndVersionZero) {
  TWarehouse w = NewWarehouse(1);
  // Blanks at the ends are dropped and each inner run of blanks, tabs or line breaks becomes one
  // space, so this is stored as "SKLEP 1".
  w.Code = "  SKLEP \t 1 ";
  w.Name = "Sklep  przy\nrynku";
  Repo().SaveWarehouse(w, "Jan Nowak (jnowak)");

  EXPECT_GT(w.Id, 0);
  EXPECT_EQ(w.Code, "SKLEP 1");
  EXPECT_EQ(w.Name, "Sklep przy rynku");
  EXPECT_EQ(w.Description, "");
  EXPECT_TRUE(w.Active);
  EXPECT_EQ(w.Version, 0);
  EXPECT_EQ(w.CreatedBy, "Jan Nowak (jnowak)");
  EXPECT_EQ(w.ModifiedBy, "Jan Nowak (jnowak)");
  EXPECT_EQ(FormatDbDateTime(w.CreatedAt), "2026-03-14 09:30:00.000");
  EXPECT_EQ(FormatDbDateTime(w.ModifiedAt), "2026-03-14 09:30:00.000");
  // The empty description is stored as NULL but read back as an empty text.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn WHERE opis IS NULL AND wersja = 0"), 1);
  EXPECT_TRUE(Repo().UsesWarehouses(1));
  // The answer is given per company: a warehouse of company 1 does not switch company 2 over.
  EXPECT_FALSE(Repo().UsesWarehouses(2));
  EXPECT_EQ(Probe::StoredWarehouseName(Repo(), w.Id), "Sklep przy rynku");
}

TEST_F(WarehouseRepositoryTest, UpdateIncrementsTheVersionAndKeepsCreationAndCompany) {
  TWarehouse w = Saved(1, "SKLEP", "Sklep");
  // Moving the clock makes the two audit times differ: the change must show April while the
  // creation time stays in March.
  Repo().SetClock([] { return EncodeDateTime(2026, 4, 1, 8, 0, 0); });
  w.Name = "Sklep nowy";
  w.Active = false;
  Repo().SaveWarehouse(w, "Ewa");

  EXPECT_EQ(w.Version, 1);
  EXPECT_EQ(w.Name, "Sklep nowy");
  EXPECT_FALSE(w.Active);
  EXPECT_EQ(w.CompanyId, 1);
  EXPECT_EQ(w.CreatedBy, "Jan Nowak (jnowak)");
  EXPECT_EQ(w.ModifiedBy, "Ewa");
  EXPECT_EQ(FormatDbDateTime(w.CreatedAt), "2026-03-14 09:30:00.000");
  EXPECT_EQ(FormatDbDateTime(w.ModifiedAt), "2026-04-01 08:00:00.000");

  // The record of another company carrying this id and version is refused.
  TWarehouse foreign = w;
  // Id and version still match the stored row, so the company alone is what makes the save a
  // conflict.
  foreign.CompanyId = 2;
  foreign.Name = "Przejęty";
  EXPECT_THROW(Repo().SaveWarehouse(foreign, "Ola"), EProductConflictError);
  // Read again from the database, because a refused save must leave the stored name and company
  // alone.
  TWarehouse stored;
  ASSERT_TRUE(Repo().FindWarehouse(w.Id, stored));
  EXPECT_EQ(stored.Name, "Sklep nowy");
  EXPECT_EQ(stored.CompanyId, 1);
}

TEST_F(WarehouseRepositoryTest, StaleVersionIsAConflictAndChangesNothing) {
  TWarehouse first = Saved(1, "SKLEP", "Sklep");
  // Both records hold version 0. Saving the first raises the stored version to 1, so the second
  // then offers 0 against 1 and is refused.
  TWarehouse second = first;
  first.Name = "Sklep A";
  Repo().SaveWarehouse(first, "Ewa");

  second.Name = "Sklep B";
  try {
    Repo().SaveWarehouse(second, "Adam");
    FAIL();
  } catch (const EProductConflictError& e) {
    EXPECT_STREQ(e.what(),
                 "Magazyn SKLEP zmienił w międzyczasie inny użytkownik - zamknij okno i otwórz "
                 "je ponownie.");
  }
  TWarehouse stored;
  ASSERT_TRUE(Repo().FindWarehouse(first.Id, stored));
  EXPECT_EQ(stored.Name, "Sklep A");
  EXPECT_EQ(stored.Version, 1);
  // A refused save must not leave its transaction open, because later work on this connection
  // would join it and not be committed.
  EXPECT_FALSE(Db().InTransaction());
}

TEST_F(WarehouseRepositoryTest, CodesAreUniqueInACompanyWithoutRegardToCase) {
  const TWarehouse shop = Saved(1, "SKLEP", "Sklep");
  // SQLite's built-in case folding covers only ASCII letters, so this pair checks that Polish
  // letters are compared properly too.
  const TWarehouse city = Saved(1, "Łódź", "Oddział");

  TWarehouse again = NewWarehouse(1);
  again.Code = "sklep";
  again.Name = "Drugi";
  EXPECT_EQ(Refusal(again), "Skrót magazynu „sklep” jest już używany w tej firmie.");
  again.Code = "ŁÓDŹ";
  EXPECT_EQ(Refusal(again), "Skrót magazynu „ŁÓDŹ” jest już używany w tej firmie.");
  // Still the two rows saved at the start, so neither refusal wrote anything.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn"), 2);

  Saved(2, "sklep", "Sklep Bety");  // another company may use it
  // The copy keeps the id of the stored row, which lets the duplicate check leave that row out;
  // otherwise its own "SKLEP" would block "Sklep".
  TWarehouse same = shop;
  same.Code = "Sklep";  // a warehouse may change the case of its own code
  Repo().SaveWarehouse(same, "Ewa");
  EXPECT_EQ(same.Code, "Sklep");
  (void)city;
}

TEST_F(WarehouseRepositoryTest, InvalidWarehouseIsRefusedBeforeAnyWrite) {
  TWarehouse w = NewWarehouse(1);
  w.Code = "MG";
  // The reserved name is recognised in any case, and the message quotes it in its standard
  // spelling.
  w.Name = "magazyn główny";
  EXPECT_EQ(Refusal(w), "Nazwa „Magazyn główny” jest zarezerwowana dla magazynu głównego.");
  // A blank code counts as missing. The name is still the reserved one, so this message also shows
  // that the code is checked first.
  w.Code = " ";
  EXPECT_EQ(Refusal(w), "Podaj skrót magazynu (np. SKLEP).");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn"), 0);
}

TEST_F(WarehouseRepositoryTest, ListsAreSortedByCodeAndSkipInactiveOnRequest) {
  // Saved out of order so that sorting shows. The code "0" of company 2 would come first if
  // companies were mixed.
  Saved(1, "B", "Bis");
  Saved(1, "A", "Alfa");
  Saved(1, "C", "Cel", false);
  Saved(2, "0", "Obcy");
  std::vector<std::string> active, all;
  // The second argument asks for inactive warehouses as well, so C appears only in the list
  // fetched with true.
  for (const TWarehouse& w : Repo().GetWarehouses(1, false)) active.push_back(w.Code);
  for (const TWarehouse& w : Repo().GetWarehouses(1, true)) all.push_back(w.Code);
  EXPECT_EQ(active, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(all, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(WarehouseRepositoryTest, WarehousesReferredToCannotBeDeleted) {
  // Each of the first three is referred to from a different place: a document's target, a document
  // line and a stocktaking. The fourth has no references and must be deletable.
  const int target = Saved(1, "CEL", "Cel przesunięć").Id;
  const int lines = Saved(1, "POZ", "Pozycje").Id;
  const int counted = Saved(1, "INW", "Spisany").Id;
  const int unused = Saved(1, "WOLNY", "Wolny").Id;

  // The first document in a new database gets id 1, which the line inserted below relies on.
  AddDocument(0, target);  // only the target of a transfer
  const int product = AddProduct({.Code = "T1"});
  // Written by hand because AddLine does not set the warehouse of a line.
  Exec(
      "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
      "id_magazyn) VALUES (1, 1, " +
      std::to_string(product) + ", 1, " + std::to_string(lines) + ")");
  Exec(
      "INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data, id_magazyn) "
      "VALUES (1, 2026, 1, '2026-03-01 00:00:00.000', " +
      std::to_string(counted) + ")");

  EXPECT_EQ(DeleteRefusal(target),
            "Magazyn CEL - Cel przesunięć ma dokumenty magazynowe albo inwentaryzacje - zamiast "
            "usuwać, oznacz go jako nieaktywny.");
  EXPECT_THAT(DeleteRefusal(lines), ::testing::StartsWith("Magazyn POZ - Pozycje ma dokumenty"));
  EXPECT_THAT(DeleteRefusal(counted), ::testing::StartsWith("Magazyn INW - Spisany ma"));
  // An empty text means the delete went through, which leaves three of the four rows.
  EXPECT_EQ(DeleteRefusal(unused), "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn"), 3);
  Repo().DeleteWarehouse(1, unused);  // gone already: no error
  Repo().DeleteWarehouse(1, 0);       // the main warehouse has no row
}

TEST_F(WarehouseRepositoryTest, RequireWarehouseChecksCompanyAndActivity) {
  const int active = Saved(1, "SKLEP", "Sklep").Id;
  const int inactive = Saved(1, "STARY", "Stary magazyn", false).Id;
  struct Case {
    int company, warehouse;
    bool requireActive;
    std::string message;
  };
  // A warehouse of another company gets the same answer as one that does not exist, and 0 passes
  // for either company because the main warehouse needs no row.
  const Case cases[] = {
      {1, active, true, ""},
      {1, inactive, false, ""},  // reading or correcting old documents
      {1, inactive, true, "Magazyn STARY - Stary magazyn jest nieaktywny - wybierz inny magazyn."},
      {2, active, false, "Nie znaleziono magazynu - mógł zostać usunięty."},
      {1, 9999, false, "Nie znaleziono magazynu - mógł zostać usunięty."},
      {2, 0, true, ""},
  };
  for (const Case& c : cases) {
    // Starts empty for each case, so a check that raises nothing is compared with "".
    std::string message;
    try {
      Probe::RequireWarehouse(Repo(), c.company, c.warehouse, c.requireActive);
    } catch (const EProductError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.company << "/" << c.warehouse;
  }
}

TEST(WarehouseSqlServerTest, InsertTakesItsIdThroughOutput) {
  auto server = TUniConnection::CreateRecording();
  TProductRepository repo(server.get());
  TWarehouse w = NewWarehouse(1);
  w.Code = "SKLEP";
  w.Name = "Sklep";
  // The recording connection stores nothing, so the reload finds no row.
  EXPECT_THROW(repo.SaveWarehouse(w, "Ewa"), EProductError);
  std::vector<std::string> statements;
  // The insert is recorded before the failed reload raises, so its text is still available here.
  for (const auto& s : server->Recorded()) statements.push_back(s.SQL);
  // Contains is used because other statements are recorded around the insert. The version is the
  // literal 0 and not a parameter, so a new row starts at 0 whatever the record holds.
  EXPECT_THAT(statements,
              ::testing::Contains(
                  "INSERT INTO magazyn (id_firma, kod, nazwa, opis, aktywny, utworzyl, "
                  "data_utworzenia, zmienil, data_modyfikacji, wersja) OUTPUT INSERTED.id VALUES "
                  "(:id_firma, :kod, :nazwa, :opis, :aktywny, :utworzyl, :data_utworzenia, "
                  ":zmienil, :data_modyfikacji, 0)"));
}

}  // namespace
}  // namespace trelvik
