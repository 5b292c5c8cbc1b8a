/*
 * Checks the user module's six migration steps by running them and reading back what they did. The
 * fixture registers the steps with the process-wide migrator and opens a SQLite file in a
 * temporary folder, where TUserRepository::CreateSchema is run on an empty database, on hand-made
 * older tables and on one with a clashing table. The SQL Server texts come another way: step
 * procedures are called directly on a recording connection and the captured statements are
 * compared. Step finds a step only after RegisterUserSchema has run.
 */
#include "foundation/user_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/migrator.h"
#include "foundation/user_repository.h"
#include "platform/db/query.h"
#include "schema_test_util.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using testing::CountRows;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::OpenSQLite;
using testing::RecordedSql;
using testing::SchemaHas;

// Searches the migrator's list for the user module's step of this number and throws when there is
// none, so a missing step ends the calling test.
const TDbMigration& Step(int version) {
  for (const TDbMigration& m : TDbMigrator::Global().Migrations())
    if (m.Module == kUserModule && m.Version == version) return m;
  throw std::runtime_error("no step");
}

// SQLite keeps a table's CREATE text in sqlite_master, so this helper works on SQLite connections
// only. An unknown name gives an empty string, which then fails the caller's comparison.
std::string TableSql(TUniConnection& c, const std::string& table) {
  TUniQuery q(c, "SELECT sql FROM sqlite_master WHERE name = :n");
  q.ParamByName("n") = table;
  q.Open();
  return q.Eof() ? "" : q.Field(0).AsString();
}

class UserSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log folder is set before the database is opened, so anything logged from then on goes to
    // the temporary folder.
    SetLogFolder(dir_.File("log"));
    conn_ = OpenSQLite(dir_.File("baza.db"));
    RegisterUserSchema();
  }
  // GoogleTest calls this before the members are destroyed, so the log folder is changed while
  // dir_ still exists.
  void TearDown() override { SetLogFolder(""); }

  void Exec(const std::string& sql) {
    TUniQuery q(*conn_, sql);
    q.Execute();
  }

  // Declared before conn_ because members are destroyed in reverse order: the connection must go
  // before the folder that holds its file. Unqualified testing here means trelvik::testing;
  // GoogleTest's own names need the leading ::.
  testing::TempDir dir_;
  std::unique_ptr<TUniConnection> conn_;
};

TEST_F(UserSchemaTest, RegistersSixStepsOnceInOrder) {
  // SetUp has already registered the steps, so the second call must leave the count unchanged.
  // Comparing with the earlier count assumes nothing about other modules in the shared migrator.
  const int before = TDbMigrator::Global().Count();
  RegisterUserSchema();
  EXPECT_EQ(TDbMigrator::Global().Count(), before);

  std::vector<std::string> descriptions;
  for (int version = 1; version <= 6; ++version) descriptions.push_back(Step(version).Description);
  EXPECT_THAT(
      descriptions,
      ElementsAre("Tabele użytkowników i uprawnień", "Skala okien użytkownika",
                  "Role użytkowników (nazwane zestawy uprawnień)",
                  "Zapamiętane logowanie na komputerze", "Firmy użytkownika i role w firmie",
                  "Uprawnienia: wysyłka i pobieranie"));
}

TEST_F(UserSchemaTest, EmptyDatabaseGetsEveryTableAndVersionSix) {
  TUserRepository repo(conn_.get());
  EXPECT_FALSE(repo.SchemaExists());
  repo.CreateSchema();
  EXPECT_TRUE(repo.SchemaExists());

  // The last three names are indexes, the others tables; SchemaHas is asked about both kinds in
  // the same way.
  for (const char* table : {"uzytkownik", "uzytkownik_uprawnienie", "rola", "rola_uprawnienie",
                            "uzytkownik_rola", "uzytkownik_zapamietanie", "uzytkownik_firma",
                            "uzytkownik_rola_firma", "ix_uzytkownik_rola_rola",
                            "ix_uzytkownik_zapamietanie_uzytk", "ix_uzytkownik_rola_firma_rola"})
    EXPECT_TRUE(SchemaHas(*conn_, table)) << table;
  // The version table holds one row per applied step, so six steps give six rows.
  EXPECT_EQ(CountRows(*conn_, "SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'Uzytkownicy'"), 6);
  EXPECT_EQ(TDbMigrator::Global().CurrentVersion(*conn_, kUserModule), 6);

  // The dialect helpers' words for SQLite, written as one statement each.
  EXPECT_EQ(TableSql(*conn_, "uzytkownik_zapamietanie"),
            "CREATE TABLE uzytkownik_zapamietanie (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
            "id_uzytkownik INTEGER NOT NULL, selektor VARCHAR(32) NOT NULL, skrot_klucza "
            "VARCHAR(64) NOT NULL, stanowisko VARCHAR(100), utworzono TIMESTAMP, wazny_do "
            "TIMESTAMP NOT NULL, ostatnie_uzycie TIMESTAMP, CONSTRAINT uq_uzytkownik_zapamietanie "
            "UNIQUE (selektor), CONSTRAINT fk_uzytkownik_zapamietanie_uzytkownik FOREIGN KEY "
            "(id_uzytkownik) REFERENCES uzytkownik (id) ON DELETE CASCADE)");

  // A second run finds everything applied.
  repo.CreateSchema();
  EXPECT_EQ(CountRows(*conn_, "SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'Uzytkownicy'"), 6);
}

TEST_F(UserSchemaTest, TablesOfOlderProgramsKeepTheirRows) {
  // This older layout lacks skala_okien and the unique constraint on login, and the rights table
  // below lacks wysylanie and pobieranie. Step 1 must accept both tables as they stand, and later
  // steps must add the columns.
  Exec(
      "CREATE TABLE uzytkownik (id INTEGER NOT NULL PRIMARY KEY, login VARCHAR(50) NOT NULL, "
      "imie_nazwisko VARCHAR(100), email VARCHAR(100), skrot_hasla VARCHAR(128) NOT NULL, "
      "administrator SMALLINT DEFAULT 0 NOT NULL, aktywny SMALLINT DEFAULT 1 NOT NULL, "
      "wymagana_zmiana_hasla SMALLINT DEFAULT 0 NOT NULL, uwagi VARCHAR(1000), "
      "data_utworzenia TIMESTAMP, data_modyfikacji TIMESTAMP, data_ostatniego_logowania "
      "TIMESTAMP)");
  Exec(
      "CREATE TABLE uzytkownik_uprawnienie (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "id_uzytkownik INTEGER NOT NULL, kod_funkcji VARCHAR(50) NOT NULL, podglad SMALLINT "
      "DEFAULT 0 NOT NULL, dodawanie SMALLINT DEFAULT 0 NOT NULL, edycja SMALLINT DEFAULT 0 NOT "
      "NULL, kasowanie SMALLINT DEFAULT 0 NOT NULL, wydruk SMALLINT DEFAULT 0 NOT NULL)");
  Exec("INSERT INTO uzytkownik (id, login, skrot_hasla) VALUES (1, 'jan', 'x'), (2, 'ewa', 'y')");
  // The three rows differ only in dodawanie and edycja, so the values of the added columns can be
  // traced to those two rights.
  Exec(
      "INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad, dodawanie, "
      "edycja) VALUES (1, 'DODAJ', 1, 1, 0), (1, 'ZMIEN', 1, 0, 1), (1, 'PATRZ', 1, 0, 0)");

  TUserRepository repo(conn_.get());
  // True before any step has run here: the older tables are enough, so SchemaExists does not mean
  // the schema is up to date.
  EXPECT_TRUE(repo.SchemaExists());
  repo.CreateSchema();

  // Both rows were inserted without this column, so a count of 2 shows that existing users receive
  // the value 100.
  EXPECT_EQ(CountRows(*conn_, "SELECT COUNT(*) FROM uzytkownik WHERE skala_okien = 100"), 2);
  TUniQuery q(*conn_,
              "SELECT kod_funkcji, wysylanie, pobieranie FROM uzytkownik_uprawnienie "
              "ORDER BY kod_funkcji");
  std::vector<std::string> rows;
  for (q.Open(); !q.Eof(); q.Next())
    rows.push_back(q.Field(0).AsString() + " " + q.Field(1).AsString() + " " +
                   q.Field(2).AsString());
  // A row with dodawanie or edycja receives both new rights: DODAJ (1, 0) and ZMIEN (0, 1) become
  // 1 1. PATRZ has only podglad and stays at 0 0, so viewing alone grants neither.
  EXPECT_THAT(rows, ElementsAre("DODAJ 1 1", "PATRZ 0 0", "ZMIEN 1 1"));
}

TEST_F(UserSchemaTest, AFailedStepRaisesTheMigratorsMessage) {
  // A table of another origin named like one of step 3 stops the step.
  Exec("CREATE TABLE rola (id INTEGER)");
  TUserRepository repo(conn_.get());
  try {
    repo.CreateSchema();
    // FAIL returns from the test, so the version checks below are not reached when no error was
    // raised.
    FAIL() << "no error";
  } catch (const EUserError& e) {
    // The expected part stops after the colon, leaving the text that follows it, the cause of the
    // failure, unchecked.
    EXPECT_THAT(e.what(),
                HasSubstr("Aktualizacja struktury bazy danych przerwana na kroku Uzytkownicy v3 "
                          "- Role użytkowników (nazwane zestawy uprawnień): "));
  }
  // Steps 1 and 2 remain applied when step 3 fails, so the version stands at the last completed
  // step.
  EXPECT_EQ(TDbMigrator::Global().CurrentVersion(*conn_, kUserModule), 2);
  EXPECT_FALSE(SchemaHas(*conn_, "rola_uprawnienie"));  // the step rolled back whole
}

TEST(UserSchemaDialect, SqlServerStatementsOfTheSteps) {
  // This test has no fixture, so it must register the steps itself before Step can find them.
  RegisterUserSchema();
  auto server = TUniConnection::CreateRecording();
  // Calls the procedures directly, without the migrator around them. Steps 2 and 6 are not run,
  // and the step 1 texts below accordingly have no skala_okien, wysylanie or pobieranie.
  for (int version : {1, 3, 4, 5}) Step(version).Proc(*server);
  // Only the DDL: the table test may add its own reads.
  std::vector<std::string> sql;
  // rfind with position 0 tests only the start of the text, so this keeps CREATE TABLE and CREATE
  // INDEX statements in the order they were issued.
  for (const std::string& text : RecordedSql(*server))
    if (text.rfind("CREATE ", 0) == 0) sql.push_back(text);
  // Matches a whole statement exactly, unlike the HasSubstr checks further down, which look only
  // at how a table's statement begins.
  auto has = [&sql](const std::string& text) {
    return std::find(sql.begin(), sql.end(), text) != sql.end();
  };
  // The user id has no IDENTITY, so an insert must supply it, while the rights table below numbers
  // its own rows. Text columns are NVARCHAR and times DATETIME2, where SQLite gets VARCHAR and
  // TIMESTAMP.
  EXPECT_TRUE(has(
      "CREATE TABLE uzytkownik (id INTEGER NOT NULL PRIMARY KEY, login NVARCHAR(50) NOT NULL, "
      "imie_nazwisko NVARCHAR(100), email NVARCHAR(100), skrot_hasla NVARCHAR(128) NOT NULL, "
      "administrator SMALLINT DEFAULT 0 NOT NULL, aktywny SMALLINT DEFAULT 1 NOT NULL, "
      "wymagana_zmiana_hasla SMALLINT DEFAULT 0 NOT NULL, uwagi NVARCHAR(1000), data_utworzenia "
      "DATETIME2, data_modyfikacji DATETIME2, data_ostatniego_logowania DATETIME2, CONSTRAINT "
      "uq_uzytkownik_login UNIQUE (login))"));
  EXPECT_TRUE(has(
      "CREATE TABLE uzytkownik_uprawnienie (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
      "id_uzytkownik INTEGER NOT NULL, kod_funkcji NVARCHAR(50) NOT NULL, podglad SMALLINT "
      "DEFAULT 0 NOT NULL, dodawanie SMALLINT DEFAULT 0 NOT NULL, edycja SMALLINT DEFAULT 0 NOT "
      "NULL, kasowanie SMALLINT DEFAULT 0 NOT NULL, wydruk SMALLINT DEFAULT 0 NOT NULL, "
      "CONSTRAINT uq_uzytkownik_uprawnienie UNIQUE (id_uzytkownik, kod_funkcji), CONSTRAINT "
      "fk_uzytkownik_uprawnienie_uzytkownik FOREIGN KEY (id_uzytkownik) REFERENCES uzytkownik "
      "(id) ON DELETE CASCADE)"));
  // Deleting a user removes these rows by cascade. The key to rola has no cascade, so the server
  // refuses to delete a role that is still assigned here.
  EXPECT_TRUE(
      has("CREATE TABLE uzytkownik_rola_firma (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
          "id_uzytkownik INTEGER NOT NULL, id_rola INTEGER NOT NULL, id_firma INTEGER NOT NULL, "
          "CONSTRAINT uq_uzytkownik_rola_firma UNIQUE (id_uzytkownik, id_rola, id_firma), "
          "CONSTRAINT fk_uzytkownik_rola_firma_uzytk FOREIGN KEY (id_uzytkownik) REFERENCES "
          "uzytkownik (id) ON DELETE CASCADE, CONSTRAINT fk_uzytkownik_rola_firma_rola FOREIGN KEY "
          "(id_rola) REFERENCES rola (id))"));
  // Tables first, each index after its table.
  EXPECT_THAT(
      sql,
      ElementsAre(HasSubstr("CREATE TABLE uzytkownik ("),
                  HasSubstr("CREATE TABLE uzytkownik_uprawnienie ("),
                  HasSubstr("CREATE TABLE rola ("), HasSubstr("CREATE TABLE rola_uprawnienie ("),
                  HasSubstr("CREATE TABLE uzytkownik_rola ("),
                  "CREATE INDEX ix_uzytkownik_rola_rola ON uzytkownik_rola (id_rola)",
                  HasSubstr("CREATE TABLE uzytkownik_zapamietanie ("),
                  "CREATE INDEX ix_uzytkownik_zapamietanie_uzytk ON "
                  "uzytkownik_zapamietanie (id_uzytkownik)",
                  HasSubstr("CREATE TABLE uzytkownik_firma ("),
                  HasSubstr("CREATE TABLE uzytkownik_rola_firma ("),
                  "CREATE INDEX ix_uzytkownik_rola_firma_rola ON uzytkownik_rola_firma "
                  "(id_rola)"));

  // With this provider option the date columns must come out as DATETIME instead of DATETIME2.
  auto compact = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  Step(4).Proc(*compact);
  // front() is taken without the CREATE filter used above, so step 4 must issue its CREATE TABLE
  // before any other statement.
  EXPECT_THAT(RecordedSql(*compact).front(),
              HasSubstr("utworzono DATETIME, wazny_do DATETIME NOT NULL"));
}

}  // namespace
}  // namespace trelvik
