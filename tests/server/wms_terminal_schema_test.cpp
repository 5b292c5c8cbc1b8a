// Module "WmsTerminal": the statements in the SQL Server dialects (recorded,
// never sent), the tables on SQLite, the repository's construction and
// schema operations, and the user usage check "WMS-terminale".

#include "server/wms_terminal_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/migrator.h"
#include "foundation/schema_test_util.h"
#include "foundation/user_repository.h"
#include "platform/argument_error.h"
#include "platform/db/query.h"
#include "server/wms_terminal_fixture.h"
#include "server/wms_terminal_repository.h"

namespace trelvik::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Pins down the WMS terminal module's schema from two sides. The WmsTerminalSchemaSql tests run
// one schema step on a recording connection and compare the text it would send, so a later step
// can be tested without running the earlier ones it alters. The WmsTerminalDb tests use SQLite
// databases and check what the tables, the repository and the usage check do with real rows. The
// registration tests change registries shared by the whole process and must leave the module
// registered. The texts below are the first step's output in sending order, and the compact mode
// test derives its expectation from them, so an edit here moves both tests.
const std::vector<std::string> kSqlServerTexts = {
    "CREATE TABLE wms_operator (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
    "id_uzytkownik INTEGER NOT NULL, skrot_pin NVARCHAR(128), kod_karty NVARCHAR(50), "
    "aktywny SMALLINT DEFAULT 1 NOT NULL, nieudane_proby INTEGER DEFAULT 0 NOT NULL, "
    "zablokowany_do DATETIME2, utworzyl NVARCHAR(100), data_utworzenia DATETIME2, "
    "zmienil NVARCHAR(100), data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 NOT NULL, "
    "CONSTRAINT fk_wms_operator_uzytkownik FOREIGN KEY (id_uzytkownik) REFERENCES uzytkownik "
    "(id), CONSTRAINT uq_wms_operator_uzytkownik UNIQUE (id_uzytkownik), "
    "CONSTRAINT ck_wms_operator_aktywny CHECK (aktywny IN (0, 1)))",
    "CREATE INDEX ix_wms_operator_kod_karty ON wms_operator (kod_karty)",
    "CREATE TABLE wms_terminal (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
    "identyfikator NVARCHAR(64) NOT NULL, nazwa NVARCHAR(100), "
    "zatwierdzony SMALLINT DEFAULT 0 NOT NULL, zablokowany SMALLINT DEFAULT 0 NOT NULL, "
    "zarejestrowany DATETIME2, zatwierdzil NVARCHAR(100), ostatnie_uzycie DATETIME2, "
    "ostatni_adres NVARCHAR(64), wersja INTEGER DEFAULT 0 NOT NULL, "
    "CONSTRAINT uq_wms_terminal_identyfikator UNIQUE (identyfikator), "
    "CONSTRAINT ck_wms_terminal_zatwierdzony CHECK (zatwierdzony IN (0, 1)), "
    "CONSTRAINT ck_wms_terminal_zablokowany CHECK (zablokowany IN (0, 1)))",
    "CREATE TABLE wms_sesja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
    "skrot_tokenu NVARCHAR(64) NOT NULL, id_uzytkownik INTEGER NOT NULL, "
    "id_wms_terminal INTEGER NOT NULL, id_firma INTEGER, id_magazyn INTEGER DEFAULT 0 NOT NULL, "
    "utworzona DATETIME2 NOT NULL, ostatnia_aktywnosc DATETIME2 NOT NULL, "
    "wygasa DATETIME2 NOT NULL, zakonczona SMALLINT DEFAULT 0 NOT NULL, "
    "CONSTRAINT fk_wms_sesja_uzytkownik FOREIGN KEY (id_uzytkownik) REFERENCES uzytkownik (id), "
    "CONSTRAINT fk_wms_sesja_terminal FOREIGN KEY (id_wms_terminal) REFERENCES wms_terminal "
    "(id), CONSTRAINT fk_wms_sesja_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
    "CONSTRAINT uq_wms_sesja_token UNIQUE (skrot_tokenu), "
    "CONSTRAINT ck_wms_sesja_zakonczona CHECK (zakonczona IN (0, 1)))",
    "CREATE INDEX ix_wms_sesja_terminal ON wms_sesja (id_wms_terminal)",
    "CREATE TABLE wms_operacja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
    "id_operacji NVARCHAR(64) NOT NULL, id_wms_sesja INTEGER, data DATETIME2 NOT NULL, "
    "wynik NVARCHAR(MAX), CONSTRAINT uq_wms_operacja UNIQUE (id_operacji))",
};

// Works on its own copy of the text, so the shared constants stay as they are. The searched text
// must not be empty: an empty one matches at every position and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the text just put in, so a replacement that contains the searched
  // text is not replaced again. In "a DATETIME2, b" the match is at 2, the eight characters of
  // DATETIME go in, and the next search starts at 10, on the comma.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The comparison covers number and order as well as wording. Order matters on a real server:
// wms_sesja has a foreign key to wms_terminal, so that table must come first, and an index can
// only follow its table.
TEST(WmsTerminalSchemaSql, SqlServerStatementsWordForWord) {
  auto connection = TUniConnection::CreateRecording();
  CreateWmsTerminalTablesV1(*connection);
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(kSqlServerTexts));
}

TEST(WmsTerminalSchemaSql, TheRequestHashColumnIsAddedInEachDialect) {
  // The options choose the dialect: none gives the full server's form, the prCompact provider the
  // compact one. The two expected texts differ only in the word COLUMN.
  struct Case {
    std::vector<std::string> options;
    const char* sql;
  } cases[] = {
      {{}, "ALTER TABLE wms_operacja ADD skrot_zadania NVARCHAR(64)"},
      {{"SQL Server.Provider=prCompact"},
       "ALTER TABLE wms_operacja ADD COLUMN skrot_zadania NVARCHAR(64)"},
  };
  for (const Case& c : cases) {
    // Adds the expected statement to a failure message, which tells the two passes of the loop
    // apart.
    SCOPED_TRACE(c.sql);
    // A new recording for each case, because the matcher below accepts exactly one statement.
    auto connection = TUniConnection::CreateRecording(c.options);
    AddWmsOperationRequestHashV2(*connection);
    EXPECT_THAT(RecordedSql(*connection), ElementsAre(c.sql));
  }
}

TEST(WmsTerminalSchemaSql, CompactModeUsesItsDateAndLongTextTypes) {
  auto connection = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  CreateWmsTerminalTablesV1(*connection);
  std::vector<std::string> expected;
  // Both substitutions run over each text, and a text with neither type passes through unchanged,
  // as the two CREATE INDEX statements do. NVARCHAR(MAX) occurs only in wms_operacja, for the
  // stored answer. Neither searched text contains the other, so the order of the two calls does
  // not matter.
  for (const std::string& sql : kSqlServerTexts)
    expected.push_back(Replaced(Replaced(sql, "DATETIME2", "DATETIME"), "NVARCHAR(MAX)", "NTEXT"));
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

// SQL Server takes one trigger per table for all its events; each ends
// the sessions of the rows it sees revoked.
TEST(WmsTerminalSchemaSql, SessionTriggersOnSqlServerOnePerTable) {
  auto connection = TUniConnection::CreateRecording();
  CreateWmsTerminalSessionTriggersV3(*connection);
  const std::vector<std::string> sent = RecordedSql(*connection);
  // A fatal check, since the lines below index up to sent[3] and would read past the end of a
  // shorter list.
  ASSERT_EQ(sent.size(), 4u);
  // The texts run on to AS, so a trigger with one event more or less does not match. Only the
  // operator's trigger also takes DELETE at this step: removing the operator row revokes the login
  // just as changing it does.
  const char* tables[] = {"wms_operator AFTER UPDATE, DELETE AS", "wms_terminal AFTER UPDATE AS",
                          "uzytkownik AFTER UPDATE AS"};
  for (size_t i = 0; i < 3; ++i) {
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(sent[i].rfind("CREATE TRIGGER ", 0), 0u) << sent[i];
    EXPECT_NE(sent[i].find(std::string(" ON ") + tables[i]), std::string::npos) << sent[i];
    EXPECT_NE(sent[i].find("UPDATE s SET zakonczona = 1 FROM wms_sesja s"), std::string::npos);
  }
  // The last statement is a single clean-up, not a trigger. Triggers act only on later writes, so
  // sessions already open on revoked rows have to be ended here once.
  EXPECT_EQ(sent[3].rfind("UPDATE wms_sesja SET zakonczona = 1 WHERE zakonczona = 0", 0), 0u);
}

// A session ended by another program's write of the row alone takes the
// office's reason on SQL Server too: only an end without a reason, from an
// open session.
TEST(WmsTerminalSchemaSql, ADirectEndTakesTheOfficesReasonOnSqlServer) {
  auto connection = TUniConnection::CreateRecording();
  // The joins pair the row after the write (i) with the row before it (d). A flag going from 0 to
  // 1 with no reason gets 10; the same change with reason 6 keeps 6; a row that was already 1 is
  // left alone, even with no reason. The trigger's own update does not change the flag, so the row
  // it writes would not meet the condition a second time.
  RecordDirectSessionEndsV7(*connection);
  EXPECT_THAT(RecordedSql(*connection),
              ElementsAre("CREATE TRIGGER tr_wms_sesja_powod ON wms_sesja AFTER UPDATE AS BEGIN "
                          "SET NOCOUNT ON; UPDATE s SET powod_zakonczenia = 10 FROM wms_sesja s "
                          "INNER JOIN inserted i ON i.id = s.id INNER JOIN deleted d ON d.id = "
                          "i.id WHERE i.zakonczona <> 0 AND d.zakonczona = 0 AND "
                          "i.powod_zakonczenia IS NULL; END"));
}

// SQL Server fires its triggers for every row a statement inserts (MERGE
// included): the one trigger per table takes the insert too, and the
// operator's ends both users' sessions when the row moves to another user.
TEST(WmsTerminalSchemaSql, InsertTriggersOnSqlServerWordForWord) {
  auto connection = TUniConnection::CreateRecording();
  // ALTER replaces the bodies under the names already in use, so there is still one trigger per
  // table and no second one doing the same work.
  CreateWmsTerminalInsertTriggersV4(*connection);
  // EXCEPT compares the columns with NULL equal to NULL: a PIN hash going from NULL to a value
  // counts as a change, NULL staying NULL does not, whereas <> would give unknown in both cases.
  // The terminal and user triggers look only at the new state, so writing a good row anew ends
  // nothing there. The clean-up now also ends sessions of users without an active operator. Its
  // NOT IN relies on wms_operator.id_uzytkownik being NOT NULL, as a single NULL in that list
  // would make it match nothing.
  EXPECT_THAT(
      RecordedSql(*connection),
      ElementsAre(
          "ALTER TRIGGER tr_wms_operator_sesja ON wms_operator AFTER INSERT, UPDATE, DELETE AS "
          "BEGIN SET NOCOUNT ON; UPDATE s SET zakonczona = 1 FROM wms_sesja s WHERE s.zakonczona "
          "= 0 AND (EXISTS (SELECT 1 FROM deleted d LEFT JOIN inserted i ON i.id = d.id WHERE "
          "d.id_uzytkownik = s.id_uzytkownik AND (i.id IS NULL OR i.aktywny = 0 OR EXISTS "
          "(SELECT i.id_uzytkownik, i.skrot_pin, i.kod_karty EXCEPT SELECT d.id_uzytkownik, "
          "d.skrot_pin, d.kod_karty))) OR EXISTS (SELECT 1 FROM inserted i LEFT JOIN deleted d "
          "ON d.id = i.id WHERE i.id_uzytkownik = s.id_uzytkownik AND (d.id IS NULL OR "
          "i.aktywny = 0 OR EXISTS (SELECT i.id_uzytkownik, i.skrot_pin, i.kod_karty EXCEPT "
          "SELECT d.id_uzytkownik, d.skrot_pin, d.kod_karty)))); END",
          "ALTER TRIGGER tr_wms_terminal_sesja ON wms_terminal AFTER INSERT, UPDATE AS BEGIN SET "
          "NOCOUNT ON; UPDATE s SET zakonczona = 1 FROM wms_sesja s INNER JOIN inserted i ON "
          "i.id = s.id_wms_terminal WHERE s.zakonczona = 0 AND (i.zablokowany <> 0 OR "
          "i.zatwierdzony = 0); END",
          "ALTER TRIGGER tr_uzytkownik_wms_sesja ON uzytkownik AFTER INSERT, UPDATE AS BEGIN SET "
          "NOCOUNT ON; UPDATE s SET zakonczona = 1 FROM wms_sesja s INNER JOIN inserted i ON "
          "i.id = s.id_uzytkownik WHERE s.zakonczona = 0 AND i.aktywny = 0; END",
          "UPDATE wms_sesja SET zakonczona = 1 WHERE zakonczona = 0 AND (id_wms_terminal IN "
          "(SELECT id FROM wms_terminal WHERE zablokowany <> 0 OR zatwierdzony = 0) OR "
          "id_uzytkownik IN (SELECT id FROM uzytkownik WHERE aktywny = 0) OR id_uzytkownik NOT "
          "IN (SELECT id_uzytkownik FROM wms_operator WHERE aktywny = 1))"));
}

// The step that binds sessions to their rows: the three columns, the open
// sessions filled from their rows, the triggers that read the flag read it
// as the server does (NULL inactive), and the sessions it shuts ended.
TEST(WmsTerminalSchemaSql, BindingStepOnSqlServerWordForWord) {
  auto connection = TUniConnection::CreateRecording();
  // The order of the statements carries the result. The columns must exist before they are filled,
  // and the filling must come before the check for NULL, or that check would end every open
  // session. A session whose user or terminal row is gone gets NULL from the subquery and is
  // ended.
  BindWmsSessionsToTheirRowsV5(*connection);
  // ISNULL decides the case of an empty flag: with aktywny NULL, "aktywny = 0" is unknown and the
  // session would stay open, while ISNULL(NULL, 0) = 0 is true and ends it. The terminal's trigger
  // is not altered here; its two flags are NOT NULL columns. A NULL id_wms_operator is not tested
  // by the second UPDATE, since the last one ends sessions of users without an active operator.
  EXPECT_THAT(
      RecordedSql(*connection),
      ElementsAre(
          "ALTER TABLE wms_sesja ADD id_wms_operator INTEGER",
          "ALTER TABLE wms_sesja ADD login_uzytkownika NVARCHAR(50)",
          "ALTER TABLE wms_sesja ADD identyfikator_terminala NVARCHAR(64)",
          "UPDATE wms_sesja SET id_wms_operator = (SELECT o.id FROM wms_operator o WHERE "
          "o.id_uzytkownik = wms_sesja.id_uzytkownik), login_uzytkownika = (SELECT u.login FROM "
          "uzytkownik u WHERE u.id = wms_sesja.id_uzytkownik), identyfikator_terminala = (SELECT "
          "t.identyfikator FROM wms_terminal t WHERE t.id = wms_sesja.id_wms_terminal) WHERE "
          "zakonczona = 0",
          "UPDATE wms_sesja SET zakonczona = 1 WHERE zakonczona = 0 AND (login_uzytkownika IS "
          "NULL OR identyfikator_terminala IS NULL)",
          "ALTER TRIGGER tr_wms_operator_sesja ON wms_operator AFTER INSERT, UPDATE, DELETE AS "
          "BEGIN SET NOCOUNT ON; UPDATE s SET zakonczona = 1 FROM wms_sesja s WHERE s.zakonczona "
          "= 0 AND (EXISTS (SELECT 1 FROM deleted d LEFT JOIN inserted i ON i.id = d.id WHERE "
          "d.id_uzytkownik = s.id_uzytkownik AND (i.id IS NULL OR ISNULL(i.aktywny, 0) = 0 OR "
          "EXISTS (SELECT i.id_uzytkownik, i.skrot_pin, i.kod_karty EXCEPT SELECT "
          "d.id_uzytkownik, d.skrot_pin, d.kod_karty))) OR EXISTS (SELECT 1 FROM inserted i LEFT "
          "JOIN deleted d ON d.id = i.id WHERE i.id_uzytkownik = s.id_uzytkownik AND (d.id IS "
          "NULL OR ISNULL(i.aktywny, 0) = 0 OR EXISTS (SELECT i.id_uzytkownik, i.skrot_pin, "
          "i.kod_karty EXCEPT SELECT d.id_uzytkownik, d.skrot_pin, d.kod_karty)))); END",
          "ALTER TRIGGER tr_uzytkownik_wms_sesja ON uzytkownik AFTER INSERT, UPDATE AS BEGIN SET "
          "NOCOUNT ON; UPDATE s SET zakonczona = 1 FROM wms_sesja s INNER JOIN inserted i ON "
          "i.id = s.id_uzytkownik WHERE s.zakonczona = 0 AND ISNULL(i.aktywny, 0) = 0; END",
          "UPDATE wms_sesja SET zakonczona = 1 WHERE zakonczona = 0 AND (id_wms_terminal IN "
          "(SELECT id FROM wms_terminal WHERE zablokowany <> 0 OR zatwierdzony = 0) OR "
          "id_uzytkownik IN (SELECT id FROM uzytkownik WHERE ISNULL(aktywny, 0) = 0) OR "
          "id_uzytkownik NOT IN (SELECT id_uzytkownik FROM wms_operator WHERE ISNULL(aktywny, 0) "
          "<> 0))"));
}

// The step that keeps why a session ended: the column, and each trigger
// altered to write the reason where it ends sessions.
TEST(WmsTerminalSchemaSql, EndReasonStepOnSqlServerWordForWord) {
  auto connection = TUniConnection::CreateRecording();
  // The step fills in nothing for sessions that ended earlier, so their reason stays NULL. The
  // triggers write flag and reason in one UPDATE, limited to sessions still open, so a later write
  // cannot replace the first reason.
  RecordWmsSessionEndReasonsV6(*connection);
  // The operator's CASE gives 5 if the written row is inactive, otherwise 4. A DELETE leaves
  // inserted empty, so it gives 4; a new PIN written together with aktywny = 0 gives 5. For a
  // terminal the block is tested first, so one that is both blocked and unapproved gives 7, not 8.
  // The user's trigger has a single cause and writes 6.
  EXPECT_THAT(
      RecordedSql(*connection),
      ElementsAre(
          "ALTER TABLE wms_sesja ADD powod_zakonczenia SMALLINT",
          "ALTER TRIGGER tr_wms_operator_sesja ON wms_operator AFTER INSERT, UPDATE, DELETE AS "
          "BEGIN SET NOCOUNT ON; UPDATE s SET zakonczona = 1, powod_zakonczenia = CASE WHEN "
          "EXISTS (SELECT 1 FROM inserted i WHERE i.id_uzytkownik = s.id_uzytkownik AND "
          "ISNULL(i.aktywny, 0) = 0) THEN 5 ELSE 4 END FROM wms_sesja s WHERE s.zakonczona = 0 "
          "AND (EXISTS (SELECT 1 FROM deleted d LEFT JOIN inserted i ON i.id = d.id WHERE "
          "d.id_uzytkownik = s.id_uzytkownik AND (i.id IS NULL OR ISNULL(i.aktywny, 0) = 0 OR "
          "EXISTS (SELECT i.id_uzytkownik, i.skrot_pin, i.kod_karty EXCEPT SELECT "
          "d.id_uzytkownik, d.skrot_pin, d.kod_karty))) OR EXISTS (SELECT 1 FROM inserted i LEFT "
          "JOIN deleted d ON d.id = i.id WHERE i.id_uzytkownik = s.id_uzytkownik AND (d.id IS "
          "NULL OR ISNULL(i.aktywny, 0) = 0 OR EXISTS (SELECT i.id_uzytkownik, i.skrot_pin, "
          "i.kod_karty EXCEPT SELECT d.id_uzytkownik, d.skrot_pin, d.kod_karty)))); END",
          "ALTER TRIGGER tr_wms_terminal_sesja ON wms_terminal AFTER INSERT, UPDATE AS BEGIN SET "
          "NOCOUNT ON; UPDATE s SET zakonczona = 1, powod_zakonczenia = CASE WHEN i.zablokowany "
          "<> 0 THEN 7 ELSE 8 END FROM wms_sesja s INNER JOIN inserted i ON i.id = "
          "s.id_wms_terminal WHERE s.zakonczona = 0 AND (i.zablokowany <> 0 OR i.zatwierdzony = "
          "0); END",
          "ALTER TRIGGER tr_uzytkownik_wms_sesja ON uzytkownik AFTER INSERT, UPDATE AS BEGIN SET "
          "NOCOUNT ON; UPDATE s SET zakonczona = 1, powod_zakonczenia = 6 FROM wms_sesja s INNER "
          "JOIN inserted i ON i.id = s.id_uzytkownik WHERE s.zakonczona = 0 AND ISNULL(i.aktywny, "
          "0) = 0; END"));
}

TEST(WmsTerminalSchemaSql, RepositoryInsertsTakeTheirIdFromOutputOnSqlServer) {
  auto connection = TUniConnection::CreateRecording();
  TWmsTerminalRepository repo(connection.get());
  // The recording connection returns no rows, so the new terminal cannot be
  // read back; the statements sent are what counts here.
  EXPECT_THROW(repo.RegisterTerminal("tablet-0001", "Skaner", ""), EWmsTerminalError);
  const std::vector<std::string> sent = RecordedSql(*connection);
  // Looks for the whole statement anywhere in the list, so other statements sent around it do not
  // matter. OUTPUT INSERTED.id makes the INSERT itself return the new id. The literals fix the
  // starting state: a new terminal is neither approved nor blocked, its version is 1 rather than
  // the column's default 0, and one parameter serves as both registration time and last use.
  EXPECT_NE(std::find(sent.begin(), sent.end(),
                      "INSERT INTO wms_terminal (identyfikator, nazwa, zatwierdzony, zablokowany, "
                      "zarejestrowany, ostatnie_uzycie, ostatni_adres, wersja) OUTPUT "
                      "INSERTED.id VALUES (:identyfikator, :nazwa, 0, 0, :zarejestrowany, "
                      ":zarejestrowany, :ostatni_adres, 1)"),
            sent.end());
  // last_insert_rowid is SQLite's function and unknown to SQL Server, so it may appear in none of
  // the statements.
  for (const std::string& sql : sent) EXPECT_EQ(sql.find("last_insert_rowid"), std::string::npos);
}

TEST(WmsTerminalRepositoryFrame, RefusesMissingConnectionAndOtherProviders) {
  // A try block instead of EXPECT_THROW, because the message matters too. FAIL does not throw; it
  // records the failure and returns, so the catch below cannot hide a constructor that accepted
  // the null pointer.
  try {
    TWmsTerminalRepository repo(nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Repozytorium terminali WMS wymaga połączenia z bazą danych.");
  }
  // Only the provider's name is set and no database is opened, so the refusal has to come from the
  // name alone.
  TUniConnection oracle;
  oracle.ProviderName = "Oracle";
  try {
    TWmsTerminalRepository repo(&oracle);
    FAIL();
  } catch (const EWmsTerminalError& e) {
    EXPECT_STREQ(e.what(), "Terminale WMS są obsługiwane w bazach SQL Server i SQLite (wybrano: "
                           "Oracle).");
  }
  // The provider's name is compared without regard to case: both spellings here differ from the
  // "SQLite" and "SQL Server" of the message above.
  EXPECT_TRUE(TWmsTerminalRepository::IsSupportedProvider("sqlite"));
  EXPECT_TRUE(TWmsTerminalRepository::IsSupportedProvider("SQL SERVER"));
  EXPECT_FALSE(TWmsTerminalRepository::IsSupportedProvider("ODBC"));
}

TEST_F(WmsTerminalDb, SchemaCreatesTheFourTablesOnce) {
  // Nothing in this test has built the schema yet, so this relies on the fixture having done it.
  EXPECT_TRUE(repo_->SchemaExists());
  for (const char* name : {"wms_operator", "wms_terminal", "wms_sesja", "wms_operacja",
                           "ix_wms_operator_kod_karty", "ix_wms_sesja_terminal"})
    EXPECT_TRUE(SchemaHas(*conn_, name)) << name;
  // One row is kept for each schema step, so seven stands for steps V1 to V7. A new step raises
  // this number and the one at the end of the test.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'WmsTerminal'"), 7);
  // The comparison is made in SQL, where a match yields 1, because Scalar returns a number and not
  // a text.
  EXPECT_EQ(Scalar("SELECT opis = 'Terminale WMS: operatorzy z PIN-em, terminale, sesje i "
                   "operacje terminali' FROM wersja_bazy WHERE modul = 'WmsTerminal' AND "
                   "wersja = 1"),
            1);
  // The tables' names alone would not show that the later steps ran, so the columns added by V2,
  // V5 and V6 are counted here and below.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pragma_table_info('wms_operacja') WHERE name = "
                   "'skrot_zadania'"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pragma_table_info('wms_sesja') WHERE name IN "
                   "('id_wms_operator', 'login_uzytkownika', 'identyfikator_terminala', "
                   "'powod_zakonczenia')"),
            4);
  repo_->CreateSchema();  // nothing left to do
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'WmsTerminal'"), 7);
}

TEST_F(WmsTerminalDb, TablesRefuseBadFlagsDuplicatesAndUnknownUsers) {
  // User 1 exists, so only the value 2 can be refused. The refused insert must leave no row
  // behind, or the valid insert for the same user below would break the unique constraint.
  EXPECT_THROW(Exec("INSERT INTO wms_operator (id_uzytkownik, aktywny) VALUES (1, 2)"),
               EDatabaseError);
  // Depends on the connection enforcing foreign keys, which SQLite does only when that is switched
  // on.
  EXPECT_THROW(Exec("INSERT INTO wms_operator (id_uzytkownik) VALUES (99)"), EDatabaseError);
  Exec("INSERT INTO wms_operator (id_uzytkownik) VALUES (1)");
  EXPECT_THROW(Exec("INSERT INTO wms_operator (id_uzytkownik) VALUES (1)"), EDatabaseError);
  // Folds three defaults into one number: active 1 * 10 + 0 failed attempts + version 0 = 10. A
  // default of 1 for either counter would give 11.
  EXPECT_EQ(Scalar("SELECT aktywny * 10 + nieudane_proby + wersja FROM wms_operator"), 10);
  Exec("INSERT INTO wms_terminal (identyfikator) VALUES ('abcdefgh')");
  EXPECT_THROW(Exec("INSERT INTO wms_terminal (identyfikator) VALUES ('abcdefgh')"),
               EDatabaseError);
  // The identifier is a new one, so the refusal comes from the flag's check and not from the
  // unique constraint.
  EXPECT_THROW(Exec("INSERT INTO wms_terminal (identyfikator, zablokowany) VALUES ('x', 5)"),
               EDatabaseError);
}

TEST_F(WmsTerminalDb, CreateSchemaBringsUsersAndCompaniesAlongOnANewDatabase) {
  // A second, empty file beside the fixture's own. The repository gets a plain pointer to this
  // connection, which is declared first and therefore outlives it.
  auto other = OpenSQLite(dir_.File("inne.db"));
  TWmsTerminalRepository repo(other.get());
  repo.CreateSchema();
  EXPECT_TRUE(repo.SchemaExists());
  // The terminal tables have foreign keys to uzytkownik and firma, so creating this module's
  // schema has to bring those two along.
  EXPECT_TRUE(SchemaHas(*other, "uzytkownik"));
  EXPECT_TRUE(SchemaHas(*other, "firma"));
}

TEST_F(WmsTerminalDb, RegistrationIsIdempotent) {
  // Taken while the module is already registered; otherwise the first call below would rightly
  // raise the count.
  const int steps = TDbMigrator::Global().Count();
  RegisterWmsTerminalModule();
  RegisterWmsTerminalModule();
  EXPECT_EQ(TDbMigrator::Global().Count(), steps);
  // Counts the name instead of just looking for it, so that a second registration of the same
  // check would show as 2.
  int checks = 0;
  for (const std::string& name : TUserRepository::UsageCheckNames())
    checks += name == "WMS-terminale" ? 1 : 0;
  EXPECT_EQ(checks, 1);
}

TEST_F(WmsTerminalDb, UsageCheckKeepsOperatorsAndSessionHoldersFromDeletion) {
  TUserRepository users(conn_.get());
  // Jan has neither an operator row nor a session yet, and an empty text means the user is not in
  // use.
  EXPECT_EQ(users.UsageDescription(kJan), "");
  repo_->Unlock(kJan, "Admin");  // an operator row without PIN or card
  EXPECT_EQ(users.UsageDescription(kJan), "jest operatorem terminali WMS (PIN, sesje)");

  TWmsTerminalSession session;
  repo_->CreateSession(kEwa, ApprovedTerminal(), session);
  // Ending a session only marks its row, so the user still counts as in use afterwards.
  repo_->EndSession(session.Id);
  EXPECT_EQ(WmsTerminalUserUsage(*conn_, kEwa), "jest operatorem terminali WMS (PIN, sesje)");
  EXPECT_EQ(WmsTerminalUserUsage(*conn_, kPiotr), "");
  // The deletion must consult the registered check. Its text is only searched for within the
  // message, which may say more around it.
  try {
    users.Delete(kEwa);
    FAIL();
  } catch (const TrelvikError& e) {
    EXPECT_NE(std::string(e.what()).find("jest operatorem terminali WMS (PIN, sesje)"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(WmsTerminalDb, UsageCheckIsSilentWithoutTheTerminalTables) {
  auto bare = OpenSQLite(dir_.File("bez_terminali.db"));
  // Without the tables the check has to answer "not in use" instead of failing on a query, so that
  // databases that never had the terminal module can still use it.
  EXPECT_EQ(WmsTerminalUserUsage(*bare, kJan), "");
}

TEST_F(WmsTerminalDb, UnregisterRemovesTheUsageCheck) {
  UnregisterWmsTerminalModule();
  // A non-fatal check on purpose: a fatal one would leave the test before the module is registered
  // again.
  for (const std::string& name : TUserRepository::UsageCheckNames()) EXPECT_NE(name, "WMS-terminale");
  // The registry is shared by the whole process, so the check is put back for tests that run later
  // in it.
  RegisterWmsTerminalModule();
}

}  // namespace
}  // namespace trelvik::testing
