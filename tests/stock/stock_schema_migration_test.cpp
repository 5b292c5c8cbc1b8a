// Module "Towary" migrated on real SQLite files: the widening of the code
// checks by rewriting the stored table text, its failure paths, and the
// equality of a database migrated step by step with one migrated at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "stock/stock_schema.h"
#include "stock/stock_schema_fixture.h"

namespace trelvik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// True when the insert raises EDatabaseError.
bool InsertRefused(TUniQuery& insert) {
  // Takes a prepared query, so callers can bind values first. An accepted insert leaves its row in
  // the table, and later inserts must not collide with it.
  try {
    insert.Execute();
    return false;
  } catch (const EDatabaseError&) {
    return true;
  }
}

class StockMigration : public StockSchemaDb {
 protected:
  // Company and year are fixed, so the unique key (id_firma, rodzaj, rok, numer_kolejny) depends
  // on kind and sequence alone. Callers pass a new sequence for a kind they have already inserted;
  // otherwise a refusal could come from that key instead of the checks under test.
  bool DocumentRefused(int kind, int sequence, int source) {
    TUniQuery q(*db_,
                "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, zrodlo) "
                "VALUES (1, :rodzaj, 2024, :numer, '2024-05-01 00:00:00.000', :zrodlo)");
    q.ParamByName("rodzaj") = kind;
    q.ParamByName("numer") = sequence;
    q.ParamByName("zrodlo") = source;
    return InsertRefused(q);
  }
  // A line of product 1 on document 1.
  bool LineRefused(int role) {
    // Document 1 and product 1 must exist before the call, or the foreign keys can refuse the line
    // whatever its role. The repeated kolejnosc 1 does no harm, as no unique key covers it.
    TUniQuery q(*db_,
                "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "rola) VALUES (1, 1, 1, 5, :rola)");
    q.ParamByName("rola") = role;
    return InsertRefused(q);
  }
};

TEST_F(StockMigration, NewDatabaseGetsAllStepsAndWidenedChecks) {
  Migrate(kStockSchemaVersion);

  // A migrator without any steps is enough here, because the current version is read from the
  // database.
  TDbMigrator reader;
  EXPECT_EQ(reader.CurrentVersion(*db_, "Towary"), 11);
  // Eleven rows show that every step left its own record, not just the last one.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'Towary'"), 11);

  const std::string documents = Stored("magazyn_dokument");
  EXPECT_THAT(documents,
              HasSubstr("CONSTRAINT ck_magazyn_dokument_rodzaj CHECK (rodzaj BETWEEN 1 AND 20)"));
  EXPECT_THAT(documents,
              HasSubstr("CONSTRAINT ck_magazyn_dokument_zrodlo CHECK (zrodlo BETWEEN 0 AND 20)"));
  EXPECT_THAT(Stored("magazyn_pozycja"),
              HasSubstr("CONSTRAINT ck_magazyn_pozycja_rola CHECK (rola BETWEEN 1 AND 20)"));
  EXPECT_EQ(Scalar("PRAGMA writable_schema"), 0);

  // Editing sqlite_master skips the parsing that a normal CREATE goes through, so the file is
  // checked as a whole. SQLite answers with the single row "ok" when it finds no problem.
  TUniQuery check(*db_, "PRAGMA integrity_check");
  check.Open();
  EXPECT_EQ(check.Field(0).AsString(), "ok");

  // Added columns and edited checks leave the start of the stored text alone. A table rebuilt
  // under another name and then renamed would be stored with a quoted name and fail here.
  for (const char* table :
       {"towar", "towar_skladnik", "magazyn_dokument", "magazyn_pozycja", "magazyn", "zamowienie",
        "zamowienie_pozycja", "zamowienie_realizacja", "towar_jednostka", "cennik",
        "cennik_pozycja", "cennik_kontrahent", "inwentaryzacja", "inwentaryzacja_pozycja",
        "magazyn_partia", "magazyn_rozchod_partii", "magazyn_fifo", "magazyn_fifo_otwarcie"}) {
    EXPECT_THAT(Stored(table), StartsWith(std::string("CREATE TABLE ") + table + " (")) << table;
  }
  // The key and dialect words of SQLite.
  EXPECT_THAT(Stored("towar"),
              StartsWith("CREATE TABLE towar (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                         "id_firma INTEGER NOT NULL, rodzaj SMALLINT NOT NULL, "
                         "kod VARCHAR(50) NOT NULL"));
  EXPECT_THAT(Stored("inwentaryzacja"), HasSubstr("spis_do TIMESTAMP"));
}

TEST_F(StockMigration, DocumentKindAndSourceChecksWidenAtStep2) {
  struct Case {
    int Kind, Source;
    bool AcceptedAtV1, AcceptedAtV2;
  };
  // Version 1 allows kinds 1 to 6 and sources 0 to 2; version 2 allows 1 to 20 and 0 to 20. So 7/0
  // fails at first on the kind alone, 1/3 on the source alone, and 0/0 fails both times because
  // kinds start at 1.
  const Case cases[] = {
      {6, 2, true, true},   {7, 0, false, true},  {1, 3, false, true},
      {20, 20, false, true}, {21, 0, false, false}, {1, 21, false, false},
      {0, 0, false, false},
  };
  Migrate(1);
  // The number runs on through both loops, 1 to 7 and then 8 to 14, so 6/2, accepted as number 1,
  // does not clash with itself when inserted again as number 8.
  int sequence = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(DocumentRefused(c.Kind, ++sequence, c.Source), !c.AcceptedAtV1)
        << c.Kind << "/" << c.Source;
  }
  Migrate(2);
  for (const Case& c : cases) {
    EXPECT_EQ(DocumentRefused(c.Kind, ++sequence, c.Source), !c.AcceptedAtV2)
        << c.Kind << "/" << c.Source;
  }
}

TEST_F(StockMigration, LineRoleCheckWidensAtStep3AndOldRowsKeepTheMainWarehouse) {
  Migrate(2);
  Exec("INSERT INTO towar (id, id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) "
       "VALUES (1, 1, 1, 'T1', 'Towar', 'szt', '23')");
  // The lines below hang on this document, which gets id 1 as the first row of the table; hence
  // ASSERT.
  ASSERT_FALSE(DocumentRefused(1, 1, 0));
  // The accepted line gets id 1 and is the old row examined after step 3.
  EXPECT_FALSE(LineRefused(2));
  EXPECT_TRUE(LineRefused(3));

  Migrate(3);
  EXPECT_FALSE(LineRefused(3));
  EXPECT_FALSE(LineRefused(20));
  EXPECT_TRUE(LineRefused(21));

  // Counting with the id in the condition fails both when the row is lost and when a column was
  // filled.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_dokument WHERE id = 1 "
                   "AND id_magazyn IS NULL AND id_magazyn_docelowy IS NULL"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_pozycja WHERE id = 1 AND id_magazyn IS NULL"), 1);
  // The new warehouse columns are foreign keys.
  EXPECT_TRUE(IsRefused("UPDATE magazyn_pozycja SET id_magazyn = 99 WHERE id = 1"));
}

TEST_F(StockMigration, RewriteStoresTheSchemaVersionItReadPlusOne) {
  Migrate(1);
  // SQLite compares this number to decide whether a cached schema is stale. The step is called
  // directly, without the migrator, so that the difference comes from the rewrite alone.
  const int64_t before = Scalar("PRAGMA schema_version");
  db_->StartTransaction();
  WidenDocumentKindsV2(*db_);
  EXPECT_EQ(Scalar("PRAGMA schema_version"), before + 1);
  EXPECT_EQ(Scalar("PRAGMA writable_schema"), 0);
  // The same connection already enforces the new text.
  EXPECT_FALSE(DocumentRefused(20, 1, 20));
  db_->Commit();
}

// A table whose text already holds the wide checks (made so by another
// program) must come out unchanged: matching "zrodlo BETWEEN 0 AND 2" or
// "rola BETWEEN 1 AND 2" without the closing parenthesis would turn the wide
// check into "AND 200".
TEST_F(StockMigration, RewriteLeavesAnAlreadyWideTableTextUnchanged) {
  Migrate(2);
  const std::string documents = Stored("magazyn_dokument");
  // Runs the same widening a second time on a table that step 2 has already widened.
  db_->StartTransaction();
  WidenDocumentKindsV2(*db_);
  db_->Commit();
  EXPECT_EQ(Stored("magazyn_dokument"), documents);
  EXPECT_TRUE(DocumentRefused(1, 1, 21));

  // Widens the role check by hand while the database is still at version 2, so step 3 meets a text
  // with nothing left to replace. The raised schema_version makes SQLite read the edited text
  // again.
  const int64_t version = Scalar("PRAGMA schema_version");
  db_->StartTransaction();
  Exec("PRAGMA writable_schema = ON");
  Exec("UPDATE sqlite_master SET sql = REPLACE(sql, 'rola BETWEEN 1 AND 2)', "
       "'rola BETWEEN 1 AND 20)') WHERE name = 'magazyn_pozycja'");
  Exec("PRAGMA schema_version = " + std::to_string(version + 1));
  Exec("PRAGMA writable_schema = OFF");
  db_->Commit();

  Migrate(3);
  EXPECT_THAT(Stored("magazyn_pozycja"), HasSubstr("CHECK (rola BETWEEN 1 AND 20)"));
  EXPECT_THAT(Stored("magazyn_pozycja"), Not(HasSubstr("AND 200")));
  EXPECT_THAT(Stored("magazyn_dokument"), Not(HasSubstr("AND 200")));
}

// A failing update of the table text fails the step: nothing of it stays,
// and the writable schema is off again.
TEST_F(StockMigration, FailedRewriteRollsBackAndSwitchesTheWritableSchemaOff) {
  Migrate(1);
  const std::string documents = Stored("magazyn_dokument");
  // A registered function with the same name and argument count takes the place of SQLite's own
  // REPLACE, so the error arises inside the update of the table text.
  db_->RegisterFunction("REPLACE", 3, [](const std::vector<TDbValue>&) -> TDbValue {
    throw EDatabaseError("zastąpienie odrzucone");
  });

  std::string error;
  // Called directly because Migrate would assert success.
  EXPECT_FALSE(MigrateStockTo(*db_, 2, error));
  EXPECT_THAT(error, StartsWith("Aktualizacja struktury bazy danych przerwana na kroku Towary v2 - "
                                "Towary: rodzaje i źródła dokumentów magazynowych - rozliczenie "
                                "spisu z natury (PW / RW): "));
  EXPECT_THAT(error, HasSubstr("zastąpienie odrzucone"));
  EXPECT_EQ(Scalar("PRAGMA writable_schema"), 0);
  EXPECT_EQ(Stored("magazyn_dokument"), documents);
  // Without a row for version 2 the step still counts as not applied and a later run can repeat
  // it.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'Towary' AND wersja = 2"), 0);
  // Kind 7 is still refused, so the connection also works with the old check, not just the stored
  // text.
  EXPECT_TRUE(DocumentRefused(7, 1, 0));
}

// Step 3 fails after its rewrite (a stray table magazyn): the rewrite is
// rolled back with the rest, and the step applies once the cause is gone.
TEST_F(StockMigration, StepFailingAfterTheRewriteLeavesNoTrace) {
  Migrate(2);
  // Step 3 creates its own table magazyn after widening the role check, so the name clash stops it
  // halfway.
  Exec("CREATE TABLE magazyn (id INTEGER PRIMARY KEY)");
  const std::string lines = Stored("magazyn_pozycja");

  std::string error;
  EXPECT_FALSE(MigrateStockTo(*db_, 3, error));
  EXPECT_THAT(error, StartsWith("Aktualizacja struktury bazy danych przerwana na kroku Towary v3 - "
                                "Towary: kilka magazynów - kartoteka magazynów, magazyn dokumentu "
                                "i pozycji, przesunięcia MM: "));
  EXPECT_EQ(Stored("magazyn_pozycja"), lines);
  // Confirms that the text compared above was the narrow one; otherwise the equality would prove
  // nothing about the rollback.
  EXPECT_THAT(lines, HasSubstr("CHECK (rola BETWEEN 1 AND 2)"));
  EXPECT_EQ(Scalar("PRAGMA writable_schema"), 0);
  TDbMigrator reader;
  EXPECT_EQ(reader.CurrentVersion(*db_, "Towary"), 2);

  Exec("DROP TABLE magazyn");
  Migrate(kStockSchemaVersion);
  EXPECT_THAT(Stored("magazyn_pozycja"), HasSubstr("CHECK (rola BETWEEN 1 AND 20)"));
}

TEST(StockMigrationOrder, StepByStepAndAtOnceEndIdentical) {
  TempDir dir;
  auto stepwise = OpenSqlite(dir.File("krokami.db"));
  auto atOnce = OpenSqlite(dir.File("naraz.db"));
  for (TUniConnection* db : {stepwise.get(), atOnce.get()}) {
    MigrateCompanies(*db);
  }
  std::string error;
  for (int version = 1; version <= kStockSchemaVersion; ++version) {
    // Each pass builds a new migrator that knows one step more, so every step runs in a separate
    // migration.
    ASSERT_TRUE(MigrateStockTo(*stepwise, version, error)) << version << ": " << error;
  }
  ASSERT_TRUE(MigrateStockTo(*atOnce, kStockSchemaVersion, error)) << error;

  const std::vector<std::string> objects = SchemaObjects(*atOnce);
  EXPECT_EQ(SchemaObjects(*stepwise), objects);
  // Guards against two empty or nearly empty lists passing as equal.
  EXPECT_GT(objects.size(), 40u);
}

}  // namespace
}  // namespace trelvik::testing
