/*
 * Registers migration steps on a TDbMigrator, runs them and compares the outcome in the schema,
 * the rows of wersja_bazy, the log file and the error text. MigratorTest works on a SQLite file in
 * a temporary folder, where steps built by Note append to runs_, so execution order and unwanted
 * repeats become visible. MigratorSqlServerTest uses recording connections instead and looks at
 * the statement texts. A successful module run is remembered for the connection, so a test that
 * edits wersja_bazy by hand must reconnect or register a further step before the migrator reads
 * the table again.
 */
#include "foundation/migrator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "foundation/db_dialect.h"
#include "foundation/log.h"
#include "foundation/table_cache.h"
#include "schema_test_util.h"
#include "support/temp_dir.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::CountRows;
using testing::OpenSQLite;
using testing::RecordedSql;
using testing::SchemaHas;

// Binary mode keeps the "\r\n" line ends that the log checks look for. A file that cannot be
// opened yields an empty string, which then fails the caller's HasSubstr check.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Googletest builds a new fixture for each test, so the tests share neither the database file nor
// registered steps. Members are destroyed in reverse order of declaration, so dir_ must stay
// first: conn_, whose database file lies in that folder, is then released before it.
class MigratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogFolder(dir_.File("log"));
    conn_ = OpenSQLite(dir_.File("baza.db"));
  }
  // TearDown runs before the members are destroyed, so the log setting stops pointing into dir_
  // while that object still exists.
  void TearDown() override { SetLogFolder(""); }

  // A step that notes its run in `runs_`.
  TDbMigrationProc Note(const std::string& name) {
    // The name is copied because the argument is gone by the time the step runs. The fixture is
    // held through `this`, so the step must not run after the test has ended.
    return [this, name](TUniConnection&) { runs_.push_back(name); };
  }
  std::string Migrate() {
    std::string error;
    // EXPECT rather than ASSERT: a failed run is reported with its error text, and the test goes
    // on to its remaining checks.
    EXPECT_TRUE(migrator_.Migrate(*conn_, error)) << error;
    return error;
  }
  std::string MigrateModuleError(const std::string& module) {
    std::string error;
    // Expects the run to be refused or to fail; a run that succeeds is reported as a test failure
    // here, before the caller compares the text.
    EXPECT_FALSE(migrator_.MigrateModule(*conn_, module, error));
    return error;
  }

  testing::TempDir dir_;
  std::unique_ptr<TUniConnection> conn_;
  TDbMigrator migrator_;
  std::vector<std::string> runs_;
};

TEST_F(MigratorTest, RegistrationRefusesBadSteps) {
  // The one valid step. The first two cases collide with it although they differ in letter case or
  // outer blanks, which shows how module names are compared. Their messages quote the name as the
  // caller wrote it, less the blanks.
  migrator_.AddCommon("Firmy", 3, "Firmy", {"CREATE TABLE firma (id INTEGER)"});
  // The cases run in order on the same migrator, so a refused step that was kept by mistake would
  // show up in the count at the end.
  struct Case {
    std::function<void()> Register;
    std::string Message;
  } cases[] = {
      {[&] { migrator_.AddCommon("firmy", 3, "x", {"SELECT 1"}); },
       "Moduł firmy: krok w wersji 3 jest już zarejestrowany."},
      {[&] { migrator_.AddCommon(" FIRMY ", 3, "x", {"SELECT 1"}); },
       "Moduł FIRMY: krok w wersji 3 jest już zarejestrowany."},
      {[&] { migrator_.AddCommon("Firmy", 0, "x", {"SELECT 1"}); },
       "Moduł Firmy: numer wersji kroku musi być większy od zera (podano 0)."},
      {[&] { migrator_.AddCommon("Firmy", -2, "x", {"SELECT 1"}); },
       "Moduł Firmy: numer wersji kroku musi być większy od zera (podano -2)."},
      {[&] { migrator_.AddCommon("  ", 1, "x", {"SELECT 1"}); }, "Podaj nazwę modułu kroku migracji."},
      {[&] { migrator_.AddCommon("A|B", 1, "x", {"SELECT 1"}); },
       "Nazwa modułu \"A|B\" nie może zawierać znaku \"|\"."},
      {[&] { migrator_.Add("Towary", 1, "x", {" ", ""}, {"\t"}, {}); },
       "Moduł Towary v1: krok nie zawiera instrukcji."},
      {[&] { migrator_.AddCommon("Towary", 1, "x", {}); },
       "Moduł Towary v1: krok nie zawiera instrukcji."},
      {[&] { migrator_.AddProc("Towary", 1, "x", nullptr); },
       "Moduł Towary v1: krok nie zawiera instrukcji."},
  };
  for (const Case& c : cases) {
    try {
      c.Register();
      // Reached when the registration did not throw. An exception of another type than
      // EDbMigration is not caught here and fails the test as well.
      ADD_FAILURE() << "no error for: " << c.Message;
    } catch (const EDbMigration& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
  // Still the one valid step: the nine refusals added nothing, and the three attempts with Towary
  // did not even leave the module name behind.
  EXPECT_EQ(migrator_.Count(), 1);
  EXPECT_FALSE(migrator_.HasModule("Towary"));
  EXPECT_TRUE(migrator_.HasModule(" firmy "));
}

TEST_F(MigratorTest, BlankStatementsAreDroppedAndModuleTrimmed) {
  // The lists are for SQL Server, SQLite and SQL Server compact, in that order. Here they shrink
  // from 2, 2 and 1 entries to 1, 1 and 0, because entries of nothing but white space are dropped.
  // The step is accepted since two lists still hold a statement.
  migrator_.Add(" Towary ", 1, "Towar", {"CREATE TABLE a (id INT)", "  "},
                {"", "CREATE TABLE a (id INTEGER)"}, {"\r\n"});
  const TDbMigration& step = migrator_.Migrations()[0];
  EXPECT_EQ(step.Module, "Towary");
  EXPECT_THAT(step.SqlServer, ElementsAre("CREATE TABLE a (id INT)"));
  EXPECT_THAT(step.SQLite, ElementsAre("CREATE TABLE a (id INTEGER)"));
  EXPECT_TRUE(step.SqlServerCompact.empty());
}

TEST_F(MigratorTest, ModulesRunInOrderOfFirstRegistration) {
  // Towary takes first place through this registration, although its version 1 arrives third and
  // in capitals. Within a module the version decides, so the order is Towary 1, Towary 2, Firmy 1,
  // Firmy 2.
  migrator_.AddProc("Towary", 2, "Drugi", Note("Towary 2"));
  migrator_.AddProc("Firmy", 1, "Firmy", Note("Firmy 1"));
  migrator_.AddProc("TOWARY", 1, "Pierwszy", Note("Towary 1"));
  migrator_.AddProc("Firmy", 2, "Firmy 2", Note("Firmy 2"));
  // The listing runs no step. It writes the module name as that step was registered, hence TOWARY
  // for version 1 and Towary for version 2.
  EXPECT_THAT(migrator_.GetPending(*conn_),
              ElementsAre("TOWARY v1 - Pierwszy", "Towary v2 - Drugi", "Firmy v1 - Firmy",
                          "Firmy v2 - Firmy 2"));
  Migrate();
  EXPECT_THAT(runs_, ElementsAre("Towary 1", "Towary 2", "Firmy 1", "Firmy 2"));
  EXPECT_TRUE(migrator_.GetPending(*conn_).empty());
  EXPECT_EQ(migrator_.CurrentVersion(*conn_, "Towary"), 2);
}

TEST_F(MigratorTest, VersionTableIsCreatedAlsoWithNothingPending) {
  Migrate();
  EXPECT_TRUE(SchemaHas(*conn_, "wersja_bazy"));
  EXPECT_EQ(CountRows(*conn_, "SELECT COUNT(*) FROM wersja_bazy"), 0);
  // A module without rows in wersja_bazy has version 0, which no step can carry because
  // registration demands a number above zero.
  EXPECT_EQ(migrator_.CurrentVersion(*conn_, "Firmy"), 0);
}

TEST_F(MigratorTest, EachStepLeavesItsRow) {
  // The two variables must be set before the run, as the wykonal column is expected to hold them
  // joined by a backslash.
  setenv("USERDOMAIN", "BIURO", 1);
  setenv("USERNAME", "jan", 1);
  migrator_.AddCommon("Firmy", 1, "Tabela firm", {"CREATE TABLE firma (id INTEGER)"});
  TDateTime before = Now();
  Migrate();
  TUniQuery q(*conn_, "SELECT modul, wersja, opis, data_wykonania, wykonal FROM wersja_bazy");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Field(0).AsString(), "Firmy");
  EXPECT_EQ(q.Field(1).AsInteger(), 1);
  EXPECT_EQ(q.Field(2).AsString(), "Tabela firm");
  // A TDateTime counts days, so 1.0 / 86400 is one second. The slack on both sides keeps rounding
  // of the stored time from failing the check.
  EXPECT_GE(q.Field(3).AsDateTime().Value(), before.Value() - 1.0 / 86400);
  EXPECT_LE(q.Field(3).AsDateTime().Value(), Now().Value() + 1.0 / 86400);
  EXPECT_EQ(q.Field(4).AsString(), "BIURO\\jan");
  // One step must leave exactly one row.
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_THAT(ReadFile(LogFileName()),
              HasSubstr("[INFORMACJA] Zaktualizowano strukturę bazy danych: Firmy v1 - Tabela firm\r\n"));
  // The environment belongs to the whole process, so the values are removed again for the tests
  // that follow.
  unsetenv("USERDOMAIN");
  unsetenv("USERNAME");
}

TEST_F(MigratorTest, SecondRunChangesNothing) {
  migrator_.AddCommon("Firmy", 1, "Tabela", {"CREATE TABLE firma (id INTEGER)"});
  // A repeat of this step would not raise an error but would add a second row to firma, which the
  // count below would reveal. A repeat of step 1 would fail on the existing table.
  migrator_.AddProc("Firmy", 2, "Wiersz", [](TUniConnection& c) {
    ExecParamSQL(c, "INSERT INTO firma (id) VALUES (1)");
  });
  Migrate();
  Migrate();
  std::string error;
  EXPECT_TRUE(migrator_.MigrateModule(*conn_, "Firmy", error)) << error;
  // A second connection to the same file has made no run of its own, so what was applied has to be
  // learned from the database. The lower-case name must reach the same module.
  auto fresh = OpenSQLite(dir_.File("baza.db"));
  EXPECT_TRUE(migrator_.MigrateModule(*fresh, "firmy", error)) << error;
  EXPECT_EQ(CountRows(*conn_, "SELECT COUNT(*) FROM firma"), 1);
  EXPECT_EQ(CountRows(*conn_, "SELECT COUNT(*) FROM wersja_bazy"), 2);
}

TEST_F(MigratorTest, ModuleFoundUpToDateAnswersWithoutReadingAgain) {
  migrator_.AddProc("Firmy", 1, "Krok", Note("Firmy 1"));
  std::string error;
  ASSERT_TRUE(migrator_.MigrateModule(*conn_, "Firmy", error)) << error;
  // Another program empties wersja_bazy: a run that read it would apply
  // the step again.
  auto other = OpenSQLite(dir_.File("baza.db"));
  // The rows are deleted through another connection, so nothing on conn_ tells the migrator about
  // it.
  ExecParamSQL(*other, "DELETE FROM wersja_bazy");
  ASSERT_TRUE(migrator_.MigrateModule(*conn_, "Firmy", error)) << error;
  EXPECT_THAT(runs_, ElementsAre("Firmy 1"));

  // A further registered step makes the next call read the table again.
  migrator_.AddProc("Firmy", 2, "Krok 2", Note("Firmy 2"));
  ASSERT_TRUE(migrator_.MigrateModule(*conn_, "Firmy", error)) << error;
  // Both steps run, not just the new one: the table was read again and found empty, so version 1
  // counted as missing too.
  EXPECT_THAT(runs_, ElementsAre("Firmy 1", "Firmy 1", "Firmy 2"));

  // So does a reconnect.
  ExecParamSQL(*other, "DELETE FROM wersja_bazy WHERE wersja = 2");
  conn_->Disconnect();
  conn_->Connect();
  ASSERT_TRUE(migrator_.MigrateModule(*conn_, "Firmy", error)) << error;
  // Only the row of version 2 was deleted before the reconnect, so version 1 is still on record
  // and step 2 alone is repeated.
  EXPECT_THAT(runs_, ElementsAre("Firmy 1", "Firmy 1", "Firmy 2", "Firmy 2"));
}

TEST_F(MigratorTest, FailingStepStopsTheRunAndRollsBack) {
  // Versions 1 to 3 succeed and create t1 to t3. They show that earlier steps stay committed when
  // a later one fails.
  for (int v = 1; v <= 3; ++v) {
    migrator_.AddCommon("Towary", v, "Krok " + std::to_string(v),
                        {"CREATE TABLE t" + std::to_string(v) + " (id INTEGER)"});
  }
  // Creates a table, writes to an older one and then throws, so the rollback has both a schema
  // change and a data change to undo.
  migrator_.AddProc("Towary", 4, "Krok 4", [](TUniConnection& c) {
    ExecParamSQL(c, "CREATE TABLE t4 (id INTEGER)");
    ExecParamSQL(c, "INSERT INTO t1 (id) VALUES (1)");
    // Asking here gives the table lookup a chance to remember that t4 exists. The same question
    // after the run must be answered with no.
    EXPECT_TRUE(TableExists(c, "t4"));
    throw std::runtime_error("awaria kroku");
  });
  // Neither the next version of the failing module nor the module after it may run, which is why
  // runs_ has to stay empty.
  migrator_.AddProc("Towary", 5, "Krok 5", Note("Towary 5"));
  migrator_.AddProc("Firmy", 1, "Firmy", Note("Firmy 1"));

  std::string error;
  EXPECT_FALSE(migrator_.Migrate(*conn_, error));
  const std::string expected =
      "Aktualizacja struktury bazy danych przerwana na kroku Towary v4 - Krok 4: awaria kroku";
  EXPECT_EQ(error, expected);
  EXPECT_TRUE(runs_.empty());
  EXPECT_FALSE(SchemaHas(*conn_, "t4"));
  EXPECT_FALSE(TableExists(*conn_, "t4"));
  // t1 itself was committed with step 1; the row inserted by step 4 is gone.
  EXPECT_EQ(CountRows(*conn_, "SELECT COUNT(*) FROM t1"), 0);
  EXPECT_TRUE(SchemaHas(*conn_, "t3"));
  // The version stops at the last committed step, so the next run starts with version 4 again.
  EXPECT_EQ(migrator_.CurrentVersion(*conn_, "Towary"), 3);
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_THAT(ReadFile(LogFileName()), HasSubstr("[BŁĄD] " + expected + "\r\n"));

  // The next run tries the step again.
  EXPECT_FALSE(migrator_.MigrateModule(*conn_, "Towary", error));
  EXPECT_EQ(error, expected);
}

TEST_F(MigratorTest, DatabaseErrorOfAStatementFailsTheStep) {
  // The second statement fails because the first has just created the same table. Both belong to
  // one step, so the first is undone with it and no version row is written.
  migrator_.AddCommon("Towary", 1, "Zły", {"CREATE TABLE a (id INTEGER)", "CREATE TABLE a (id INTEGER)"});
  std::string error = MigrateModuleError("Towary");
  // Only the beginning is compared, because the rest is the wording of the database.
  EXPECT_THAT(error, ::testing::StartsWith(
                         "Aktualizacja struktury bazy danych przerwana na kroku Towary v1 - Zły: "));
  EXPECT_FALSE(SchemaHas(*conn_, "a"));
  EXPECT_EQ(CountRows(*conn_, "SELECT COUNT(*) FROM wersja_bazy"), 0);
}

TEST_F(MigratorTest, RunsAreRefusedWithoutAUsableConnection) {
  migrator_.AddProc("Firmy", 1, "Krok", Note("Firmy 1"));
  std::string error;
  // A null pointer is answered with an error text like the other refusals, not with an exception.
  EXPECT_FALSE(migrator_.Migrate(nullptr, error));
  EXPECT_EQ(error, "Aktualizacja struktury bazy danych: brak połączenia z bazą.");

  // A step has to be committed or rolled back by itself, which a transaction opened by the caller
  // would prevent. Both entry points refuse, and the transaction is left for the caller to end.
  conn_->StartTransaction();
  EXPECT_FALSE(migrator_.Migrate(*conn_, error));
  EXPECT_EQ(error, "Aktualizacja struktury bazy danych nie może być wykonana w otwartej transakcji.");
  EXPECT_EQ(MigrateModuleError("Firmy"),
            "Aktualizacja struktury bazy danych nie może być wykonana w otwartej transakcji.");
  conn_->Rollback();
  EXPECT_FALSE(SchemaHas(*conn_, "wersja_bazy"));  // nothing was read or made

  EXPECT_EQ(MigrateModuleError("Magazyn"),
            "Aktualizacja struktury bazy danych: moduł Magazyn nie ma zarejestrowanych kroków.");
  EXPECT_EQ(MigrateModuleError("  "), "Aktualizacja struktury bazy danych: podaj nazwę modułu.");

  // Comes last because the schema check above needs the open connection.
  conn_->Disconnect();
  EXPECT_EQ(MigrateModuleError("Firmy"), "Aktualizacja struktury bazy danych: brak połączenia z bazą.");
  EXPECT_TRUE(runs_.empty());
}

// SQLite keeps tables, indexes and views in one namespace, so an index or a view can occupy the
// name wersja_bazy. The index makes creating the table fail, the view makes reading it fail, and
// in both cases no step may run.
TEST_F(MigratorTest, UnusableVersionTableStopsTheRunBeforeAnyStep) {
  struct Case {
    std::string Blocker;  // what stands where wersja_bazy should be
    std::string Prefix;   // of the error, followed by the database's reason
  } cases[] = {
      // Not a table, so the table test misses it, but its name is taken.
      {"CREATE INDEX wersja_bazy ON blokada (id)",
       "Nie można utworzyć tabeli wersji bazy danych: "},
      // Found by the table test, but it has no columns to read.
      {"CREATE VIEW wersja_bazy AS SELECT id FROM blokada",
       "Nie można odczytać tabeli wersji bazy danych: "},
  };
  migrator_.AddProc("Firmy", 1, "Krok", Note("Firmy 1"));
  // Both blockers are built on this table, so it must exist before the loop.
  ExecParamSQL(*conn_, "CREATE TABLE blokada (id INTEGER)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Blocker);
    ExecParamSQL(*conn_, c.Blocker);
    std::string error;
    EXPECT_FALSE(migrator_.Migrate(*conn_, error));
    EXPECT_THAT(error, ::testing::StartsWith(c.Prefix));
    // Something must follow the prefix, otherwise the reason given by the database would have been
    // lost.
    EXPECT_GT(error.size(), c.Prefix.size());
    EXPECT_EQ(MigrateModuleError("Firmy"), error);
    EXPECT_TRUE(runs_.empty());
    EXPECT_FALSE(conn_->InTransaction());
    EXPECT_THAT(ReadFile(LogFileName()), HasSubstr("[BŁĄD] " + error + "\r\n"));
    // Frees the name for the next case. An index and a view need different DROP statements, so the
    // kind is taken from the text of the blocker.
    ExecParamSQL(*conn_, c.Blocker.find("INDEX") != std::string::npos ? "DROP INDEX wersja_bazy"
                                                                       : "DROP VIEW wersja_bazy");
  }
  // With the name free again the run makes the table and applies the step.
  conn_->Disconnect();
  conn_->Connect();
  Migrate();
  EXPECT_THAT(runs_, ElementsAre("Firmy 1"));
}

TEST_F(MigratorTest, StepWithoutStatementsForTheDialect) {
  migrator_.AddProc("Towary", 1, "Pierwszy", Note("Towary 1"));
  // The SQLite list is empty, yet registration accepts the step because the SQL Server list is
  // not. The gap shows when the step is reached on a SQLite connection.
  migrator_.Add("Towary", 2, "Tylko serwer", {"CREATE TABLE a (id INT)"}, {});
  migrator_.AddProc("Towary", 3, "Trzeci", Note("Towary 3"));
  EXPECT_EQ(MigrateModuleError("Towary"),
            "Aktualizacja struktury bazy danych przerwana na kroku Towary v2 - Tylko serwer: "
            "Brak instrukcji dla typu bazy \"SQLite\".");
  // Step 1 stays applied and step 3 is not tried, since versions of a module are not skipped.
  EXPECT_THAT(runs_, ElementsAre("Towary 1"));
  EXPECT_FALSE(SchemaHas(*conn_, "a"));
  EXPECT_EQ(migrator_.CurrentVersion(*conn_, "Towary"), 1);
}

TEST_F(MigratorTest, StatementsOfTheConnectionsDialectRun) {
  migrator_.Add("Towary", 1, "Tabela", {"CREATE TABLE serwer (id INT)"},
                {"CREATE TABLE lite (id INTEGER)", "INSERT INTO lite (id) VALUES (7)"});
  migrator_.AddCommon("Towary", 2, "Wspólny", {"CREATE TABLE wspolna (id INTEGER)"});
  Migrate();
  EXPECT_TRUE(SchemaHas(*conn_, "lite"));
  EXPECT_FALSE(SchemaHas(*conn_, "serwer"));
  EXPECT_TRUE(SchemaHas(*conn_, "wspolna"));
  // lite holds a single row, so the number returned is its id, 7, and not a row count. It proves
  // that the second statement of the list ran too.
  EXPECT_EQ(CountRows(*conn_, "SELECT id FROM lite"), 7);
}

TEST_F(MigratorTest, DeferredModuleIsLeftToMigrateModule) {
  migrator_.AddProc("Firmy", 1, "Firmy", Note("Firmy 1"));
  migrator_.AddProc("WmsSpis", 1, "Spis", Note("WmsSpis 1"));
  // Names are matched without regard to case and outer blanks. Deferring a module twice or passing
  // a blank name raises no error.
  migrator_.DeferModule(" wmsspis ");
  migrator_.DeferModule("WMSSPIS");
  migrator_.DeferModule(" ");
  EXPECT_TRUE(migrator_.IsDeferred("WmsSpis"));
  EXPECT_FALSE(migrator_.IsDeferred("Firmy"));

  EXPECT_THAT(migrator_.GetPending(*conn_), ElementsAre("Firmy v1 - Firmy"));
  Migrate();
  EXPECT_THAT(runs_, ElementsAre("Firmy 1"));
  std::string error;
  // Naming the module directly runs it in spite of the deferral, which affects Migrate and
  // GetPending.
  EXPECT_TRUE(migrator_.MigrateModule(*conn_, "WmsSpis", error)) << error;
  EXPECT_THAT(runs_, ElementsAre("Firmy 1", "WmsSpis 1"));
  EXPECT_EQ(migrator_.CurrentVersion(*conn_, "WmsSpis"), 1);
}

TEST_F(MigratorTest, RowsInAnotherLetterCaseCountAsApplied) {
  migrator_.AddCommon("Firmy", 1, "Tabela", {"CREATE TABLE firma (id INTEGER)"});
  migrator_.AddProc("Firmy", 2, "Drugi", Note("Firmy 2"));
  Migrate();
  // Replaces the rows written by the run with hand-made ones whose module names differ in case and
  // blanks.
  ExecParamSQL(*conn_, "DELETE FROM wersja_bazy");
  ExecParamSQL(*conn_,
               "INSERT INTO wersja_bazy (modul, wersja, opis, data_wykonania) "
               "VALUES ('FIRMY', 1, 'x', '2020-01-01 00:00:00.000'), "
               "(' firmy ', 2, 'x', '2020-01-01 00:00:00.000')");
  // The first run noted Firmy 2 here. Without clearing, the check below could not tell that entry
  // from a repeat.
  runs_.clear();
  // Without the reconnect the module would pass as up to date from memory, and the changed rows
  // would not be read at all.
  conn_->Disconnect();
  conn_->Connect();
  Migrate();
  EXPECT_TRUE(runs_.empty());
  EXPECT_TRUE(migrator_.GetPending(*conn_).empty());
}

TEST_F(MigratorTest, DestroyedMigratorLeavesNoMarks) {
  auto temporary = std::make_unique<TDbMigrator>();
  temporary->AddProc("Firmy", 1, "Krok", Note("Firmy 1"));
  std::string error;
  ASSERT_TRUE(temporary->MigrateModule(*conn_, "Firmy", error)) << error;
  // Built before the reset, because the prefix has to be asked of the living migrator. The module
  // name stands in it in capitals.
  const std::string mark = temporary->ModuleMarkPrefix() + "1|FIRMY";
  EXPECT_TRUE(IsModuleMigrated(*conn_, mark));
  // The connection outlives this migrator, so the marks it left there must go with it.
  temporary.reset();
  EXPECT_FALSE(IsModuleMigrated(*conn_, mark));
}

// SQL Server statements, checked on a connection that records them.
class MigratorSqlServerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogFolder(dir_.File("log")); }
  void TearDown() override { SetLogFolder(""); }
  testing::TempDir dir_;
};

// The two cases differ in the type of data_wykonania, DATETIME2 on the full server and DATETIME in
// compact mode. The step itself is the same text in both.
TEST_F(MigratorSqlServerTest, VersionTableAndStepStatements) {
  struct Case {
    std::vector<std::string> Options;
    std::string CreateTable;
    std::string StepSql;
  } cases[] = {
      {{},
       "CREATE TABLE wersja_bazy (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, modul NVARCHAR(50) "
       "NOT NULL, wersja INTEGER NOT NULL, opis NVARCHAR(200), data_wykonania DATETIME2 NOT NULL, "
       "wykonal NVARCHAR(100), CONSTRAINT uq_wersja_bazy_modul_wersja UNIQUE (modul, wersja))",
       "CREATE TABLE a (id INT)"},
      {{"SQL Server.Provider=prCompact"},
       "CREATE TABLE wersja_bazy (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, modul NVARCHAR(50) "
       "NOT NULL, wersja INTEGER NOT NULL, opis NVARCHAR(200), data_wykonania DATETIME NOT NULL, "
       "wykonal NVARCHAR(100), CONSTRAINT uq_wersja_bazy_modul_wersja UNIQUE (modul, wersja))",
       "CREATE TABLE a (id INT)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CreateTable);
    auto conn = TUniConnection::CreateRecording(c.Options);
    // A new migrator per case, as registering Towary version 1 twice on the same one would be
    // refused.
    TDbMigrator migrator;
    // Statements for SQL Server only serve its compact mode as well.
    migrator.Add("Towary", 1, "Tabela", {"CREATE TABLE a (id INT)"}, {"CREATE TABLE a (id INTEGER)"});
    std::string error;
    ASSERT_TRUE(migrator.MigrateModule(*conn, "Towary", error)) << error;
    std::vector<std::string> sql = RecordedSql(*conn);
    // Contains is used because the run may send further statements around the ones checked here.
    EXPECT_THAT(sql, ::testing::Contains(c.CreateTable));
    EXPECT_THAT(sql, ::testing::Contains(c.StepSql));
    EXPECT_THAT(sql, ::testing::Contains(
                         "INSERT INTO wersja_bazy (modul, wersja, opis, data_wykonania, wykonal) "
                         "VALUES (:modul, :wersja, :opis, :data_wykonania, :wykonal)"));
  }
}

TEST_F(MigratorSqlServerTest, CompactStatementsWinOnCompact) {
  auto conn = TUniConnection::CreateRecording({"Provider=prCompact"});
  TDbMigrator migrator;
  // The texts are not SQL, which is enough on a connection that records statements. With a compact
  // list present, the SQL Server list must not run in addition to it.
  migrator.Add("Towary", 1, "Tabela", {"SERWER"}, {"LITE"}, {"COMPACT"});
  std::string error;
  ASSERT_TRUE(migrator.MigrateModule(*conn, "Towary", error)) << error;
  std::vector<std::string> sql = RecordedSql(*conn);
  EXPECT_THAT(sql, ::testing::Contains("COMPACT"));
  EXPECT_THAT(sql, ::testing::Not(::testing::Contains("SERWER")));
}

}  // namespace
}  // namespace trelvik
