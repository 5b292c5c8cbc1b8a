// Module "WmsSpis": the statements of its first step in the SQL Server
// dialect and its compact mode, the tables it leaves on SQLite with their
// constraints, its registration, and the repository's construction.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count_fixture.h"
#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "wms/counts/wms_count_schema.h"

namespace trelvik {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::CountDb;

// Returns the statements in the order they were sent. It also checks that none carries parameters,
// since a value passed beside the text would not show up in the comparisons.
std::vector<std::string> RecordedSql(TUniConnection& connection) {
  std::vector<std::string> texts;
  for (const TDbRecordedStatement& statement : connection.Recorded()) {
    texts.push_back(statement.SQL);
    EXPECT_TRUE(statement.Params.empty()) << statement.SQL;
  }
  return texts;
}

// The recording connection keeps the statements and runs none, so the server's dialect can be
// checked without a server. Whole texts are compared in order: a referenced table has to be
// created before the tables that point at it.
TEST(CountSchemaSqlServer, StepOneRecordsItsFiveStatementsInOrder) {
  auto connection = TUniConnection::CreateRecording();
  CreateCountTablesV1(*connection);
  // This is the shape of step one alone. Columns such as ostatni_ruch and wiedza are missing on
  // purpose, because steps three and five add them; putting them here as well would make those
  // steps fail on a new database.
  const std::vector<std::string> expected = {
      "CREATE TABLE wms_spis (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT "
      "NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, rok SMALLINT NOT NULL, numer_kolejny "
      "INTEGER NOT NULL, data DATETIME2 NOT NULL, opis NVARCHAR(500), zakres NVARCHAR(200), "
      "slepy SMALLINT DEFAULT 1 NOT NULL, blokada SMALLINT DEFAULT 0 NOT NULL, zamkniety "
      "SMALLINT DEFAULT 0 NOT NULL, tryb SMALLINT DEFAULT 1 NOT NULL, pw_nadwyzki SMALLINT "
      "DEFAULT 0 NOT NULL, id_inwentaryzacja INTEGER, utworzyl NVARCHAR(100), data_utworzenia "
      "DATETIME2, zmienil NVARCHAR(100), data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 "
      "NOT NULL, CONSTRAINT fk_wms_spis_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
      "CONSTRAINT fk_wms_spis_inwentaryzacja FOREIGN KEY (id_inwentaryzacja) REFERENCES "
      "inwentaryzacja (id), CONSTRAINT uq_wms_spis_numer UNIQUE (id_firma, rok, numer_kolejny), "
      "CONSTRAINT ck_wms_spis_tryb CHECK (tryb IN (1, 2)), CONSTRAINT ck_wms_spis_zamkniety "
      "CHECK (zamkniety IN (0, 1)))",
      "CREATE TABLE wms_spis_lokalizacja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_wms_spis "
      "INTEGER NOT NULL, id_wms_lokalizacja INTEGER NOT NULL, kod_lokalizacji NVARCHAR(30), "
      "kolejnosc INTEGER DEFAULT 0 NOT NULL, spisana SMALLINT DEFAULT 0 NOT NULL, zablokowana "
      "SMALLINT DEFAULT 0 NOT NULL, CONSTRAINT fk_wms_spis_lokalizacja_spis FOREIGN KEY "
      "(id_wms_spis) REFERENCES wms_spis (id), CONSTRAINT uq_wms_spis_lokalizacja UNIQUE "
      "(id_wms_spis, id_wms_lokalizacja))",
      "CREATE TABLE wms_spis_pozycja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_wms_spis "
      "INTEGER NOT NULL, id_wms_lokalizacja INTEGER NOT NULL, id_towar INTEGER NOT NULL, partia "
      "NVARCHAR(50), data_waznosci DATETIME2, stan DECIMAL(18,4) DEFAULT 0 NOT NULL, spisano "
      "DECIMAL(18,4), CONSTRAINT fk_wms_spis_pozycja_spis FOREIGN KEY (id_wms_spis) REFERENCES "
      "wms_spis (id), CONSTRAINT fk_wms_spis_pozycja_towar FOREIGN KEY (id_towar) REFERENCES "
      "towar (id), CONSTRAINT ck_wms_spis_pozycja_spisano CHECK (spisano IS NULL OR spisano >= "
      "0))",
      "CREATE INDEX ix_wms_spis_pozycja_spis ON wms_spis_pozycja (id_wms_spis, "
      "id_wms_lokalizacja)",
      "CREATE TABLE wms_spis_operacja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_wms_spis "
      "INTEGER NOT NULL, id_operacji NVARCHAR(40) NOT NULL, id_wms_spis_pozycja INTEGER, ilosc "
      "DECIMAL(18,4) DEFAULT 0 NOT NULL, data DATETIME2, uzytkownik NVARCHAR(100), CONSTRAINT "
      "fk_wms_spis_operacja_spis FOREIGN KEY (id_wms_spis) REFERENCES wms_spis (id), CONSTRAINT "
      "uq_wms_spis_operacja UNIQUE (id_operacji))",
  };
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

// The same step with the provider option set: the date columns change their type, while the number
// of statements and the identity key stay as they were.
TEST(CountSchemaSqlServer, CompactModeWritesDatetime) {
  auto connection = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  CreateCountTablesV1(*connection);
  const std::vector<std::string> texts = RecordedSql(*connection);
  // Stops the test on a mismatch, as texts[0] is read below.
  ASSERT_EQ(texts.size(), 5u);
  for (const std::string& sql : texts) EXPECT_THAT(sql, ::testing::Not(HasSubstr("DATETIME2")));
  // "DATETIME" alone would also be found inside "DATETIME2"; with " NOT NULL" right behind it, the
  // match fits the shorter type alone.
  EXPECT_THAT(texts[0], HasSubstr("data DATETIME NOT NULL"));
  EXPECT_THAT(texts[0], HasSubstr("id INT IDENTITY(1,1) NOT NULL PRIMARY KEY"));
}

// Step 3 adds the journal positions in one text for both dialects (and the
// compact mode): "ADD" without "COLUMN", as SQL Server needs and SQLite
// takes.
TEST(CountSchemaSqlServer, StepThreeAddsTheJournalPositions) {
  // An empty option list gives the plain server dialect, the other the compact mode; both must
  // yield the same two texts.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"SQL Server.Provider=prCompact"}}) {
    auto connection = TUniConnection::CreateRecording(options);
    AddCountJournalPositionsV3(*connection);
    // Both columns allow NULL and have no default, so rows counted before the step show that their
    // position is unknown instead of claiming position 0.
    EXPECT_THAT(RecordedSql(*connection),
                ElementsAreArray({"ALTER TABLE wms_spis_pozycja ADD ostatni_ruch INTEGER",
                                  "ALTER TABLE wms_spis_lokalizacja ADD ostatni_ruch INTEGER"}));
  }
}

// Step 4: the two tables and the settlements' index in the server's
// dialect, then the journal's moves read for the corrections of earlier
// closes (none on the recording connection).
TEST(CountSchemaSqlServer, StepFourAddsTheLinksAndTheSettlements) {
  // The unique key on id_wms_ruch lets a move have at most one correction link. In the settlements
  // id_towar may be NULL: such a row settles the location as a whole, and one with a product
  // settles that item.
  auto connection = TUniConnection::CreateRecording();
  AddCountCorrectionLinksV4(*connection);
  EXPECT_THAT(
      RecordedSql(*connection),
      ElementsAreArray(
          {"CREATE TABLE wms_spis_korekta (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_wms_ruch "
           "INTEGER NOT NULL, id_wms_spis INTEGER, ostatni_ruch INTEGER, CONSTRAINT "
           "fk_wms_spis_korekta_spis FOREIGN KEY (id_wms_spis) REFERENCES wms_spis (id), "
           "CONSTRAINT uq_wms_spis_korekta_ruch UNIQUE (id_wms_ruch))",
           "CREATE TABLE wms_spis_rozliczenie (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
           "id_wms_spis INTEGER NOT NULL, id_wms_lokalizacja INTEGER NOT NULL, id_towar INTEGER, "
           "partia NVARCHAR(50), data_waznosci DATETIME2, ostatni_ruch INTEGER NOT NULL, "
           "CONSTRAINT fk_wms_spis_rozliczenie_spis FOREIGN KEY (id_wms_spis) REFERENCES "
           "wms_spis (id), CONSTRAINT fk_wms_spis_rozliczenie_towar FOREIGN KEY (id_towar) "
           "REFERENCES towar (id))",
           "CREATE INDEX ix_wms_spis_rozliczenie_lokalizacja ON wms_spis_rozliczenie "
           "(id_wms_lokalizacja)",
           "SELECT id, id_firma, rok, numer_kolejny FROM wms_spis",
           "SELECT id, id_firma, rodzaj, id_wms_lokalizacja_z, id_wms_zadanie, uwagi FROM "
           "wms_ruch WHERE rodzaj IN (6, 7) OR (rodzaj = 1 AND id_wms_lokalizacja_z IS NULL) "
           "ORDER BY id"}));
}

// Step 5 in the server's dialect and its compact mode: the knowledge
// counter and its one row, the columns added with "ADD" alone (both refuse
// "ADD COLUMN"), the links of the previous step dropped, the closed sheets
// without settlements read (none on the recording connection), and every
// link copied into its move's row.
TEST(CountSchemaSqlServer, StepFiveAddsTheKnowledgeAndTheMarks) {
  // A connection is made anew for each mode, so the recorded list holds the statements of one run.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"SQL Server.Provider=prCompact"}}) {
    auto connection = TUniConnection::CreateRecording(options);
    AddCountKnowledgeV5(*connection);
    // The order carries meaning. The columns come before the statements that use them, and links
    // without a position are deleted before the final UPDATE, so none of them is copied into a
    // move. The SELECT takes closed sheets without any settlement, which leaves alone a sheet that
    // already has them; its ORDER BY makes the rebuilding go through the sheets by id.
    EXPECT_THAT(
        RecordedSql(*connection),
        ElementsAreArray(
            {"CREATE TABLE wms_spis_wiedza (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, ostatnia "
             "INTEGER DEFAULT 0 NOT NULL)",
             "INSERT INTO wms_spis_wiedza (ostatnia) VALUES (0)",
             "ALTER TABLE wms_spis_pozycja ADD wiedza INTEGER",
             "ALTER TABLE wms_spis_lokalizacja ADD wiedza INTEGER",
             "ALTER TABLE wms_spis_rozliczenie ADD wiedza INTEGER",
             "ALTER TABLE wms_ruch ADD id_wms_spis_korekta INTEGER",
             "ALTER TABLE wms_spis_korekta ADD pewna SMALLINT DEFAULT 1 NOT NULL",
             "DELETE FROM wms_spis_korekta WHERE ostatni_ruch IS NULL",
             "SELECT s.id, s.id_firma, s.id_magazyn, s.rok, s.numer_kolejny, s.tryb, "
             "s.data_modyfikacji FROM wms_spis s WHERE s.zamkniety = 1 AND NOT EXISTS (SELECT 1 "
             "FROM wms_spis_rozliczenie r WHERE r.id_wms_spis = s.id) ORDER BY s.id",
             "UPDATE wms_ruch SET id_wms_spis_korekta = (SELECT k.id FROM wms_spis_korekta k "
             "WHERE k.id_wms_ruch = wms_ruch.id) WHERE id IN (SELECT id_wms_ruch FROM "
             "wms_spis_korekta)"}));
  }
}

// The migrator is shared by the whole process, so registering can happen more than once; the
// second call must not add the steps again.
TEST(CountSchemaRegistration, FiveStepsOfWmsSpisAfterTheWmsModuleOnce) {
  RegisterWmsCountSchema();
  RegisterWmsCountSchema();
  const std::vector<TDbMigration>& steps = TDbMigrator::Global().Migrations();
  int wmsIndex = -1, countIndex = -1, countSteps = 0;
  // wmsIndex ends on the last step of "Wms" and countIndex stays on the first of "WmsSpis", so
  // comparing the two shows that the whole WMS module precedes the first count step. The count
  // tables hang on that module: step five alters wms_ruch.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].Module == "Wms") wmsIndex = static_cast<int>(i);
    if (steps[i].Module == "WmsSpis") {
      ++countSteps;
      if (countIndex < 0) countIndex = static_cast<int>(i);
    }
  }
  // Must stop the test when it fails: five steps at or after countIndex are what keeps countIndex
  // + 4 inside the list.
  ASSERT_EQ(countSteps, 5);
  EXPECT_LT(wmsIndex, countIndex);
  // The versions have to run from 1 to 5 without a gap and side by side in the list, since each
  // step builds on the tables of those before it.
  EXPECT_EQ(steps[countIndex].Version, 1);
  EXPECT_EQ(steps[countIndex].Description,
            "Magazyn WMS: spis lokalizacji - arkusze, lokalizacje i pozycje spisu, operacje "
            "terminala");
  EXPECT_EQ(steps[countIndex + 1].Module, "WmsSpis");
  EXPECT_EQ(steps[countIndex + 1].Version, 2);
  EXPECT_EQ(steps[countIndex + 1].Description,
            "Magazyn WMS: spis lokalizacji - pełny arkusz i godziny spisu inwentaryzacji "
            "zamkniętych spisów (sekcja INW JPK_MAG (2))");
  EXPECT_EQ(steps[countIndex + 2].Module, "WmsSpis");
  EXPECT_EQ(steps[countIndex + 2].Version, 3);
  EXPECT_EQ(steps[countIndex + 2].Description,
            "Magazyn WMS: spis lokalizacji - ostatni ruch dziennika w chwili spisu pozycji i "
            "oznaczenia lokalizacji jako spisanej");
  EXPECT_EQ(steps[countIndex + 3].Module, "WmsSpis");
  EXPECT_EQ(steps[countIndex + 3].Version, 4);
  EXPECT_EQ(steps[countIndex + 3].Description,
            "Magazyn WMS: spis lokalizacji - korekty zamknięcia powiązane ze spisem i chwilą "
            "spisu, stan lokalizacji ustalony przez zamknięcie");
  EXPECT_EQ(steps[countIndex + 4].Module, "WmsSpis");
  EXPECT_EQ(steps[countIndex + 4].Version, 5);
  EXPECT_EQ(steps[countIndex + 4].Description,
            "Magazyn WMS: spis lokalizacji - kolejność wiedzy spisów i zamknięć, znak korekty "
            "spisu w ruchu, rozliczenia zamkniętych wcześniej spisów odtworzone");
}

TEST(CountRepositoryFrame, RefusesAMissingWmsRepository) {
  // Caught by hand because the message is compared too. FAIL returns from the test instead of
  // throwing, so the handler below does not see it.
  try {
    TWmsCountRepository repository(nullptr);
    FAIL() << "no exception";
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Spis lokalizacji wymaga repozytorium WMS.");
  }
}

using CountSchemaSqlite = CountDb;

// The fixture's database was built by the real migration, so this checks what SQLite stored, not
// what a recording connection was sent.
TEST_F(CountSchemaSqlite, TablesUseSqliteTypes) {
  EXPECT_TRUE(Counts().SchemaExists());
  EXPECT_FALSE(Counts().IsSqlServer());
  // SQLite keeps the text of each CREATE TABLE in sqlite_master, so the types can be compared as
  // they were written.
  TUniQuery q(Db(), "SELECT sql FROM sqlite_master WHERE name = 'wms_spis'");
  q.Open();
  const std::string sql = q.Field(0).AsString();
  // SQLite accepts AUTOINCREMENT on an INTEGER PRIMARY KEY alone, hence INTEGER and not the
  // server's INT. It also keeps the id of a deleted row from being given to a new one.
  EXPECT_THAT(sql, HasSubstr("id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT"));
  EXPECT_THAT(sql, HasSubstr("opis VARCHAR(500)"));
  EXPECT_THAT(sql, HasSubstr("data TIMESTAMP NOT NULL"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_wms_spis_pozycja_spis'"),
            1);
  // A second migration finds the module current.
  Counts().CreateSchema();
}

// A database counted before step 3: the step finds the sheet's rows, adds
// the columns empty, and the plan settles those counts against the located
// stock of now, as before.
TEST_F(CountSchemaSqlite, StepThreeLeavesEarlierCountsWithoutPositions) {
  const int location = SaveLocation("A-01").Id;
  const int product = AddProduct("T1");
  // Written before the sheet is made, so the sheet starts with one line holding 5 located pieces.
  AddMove(0, 0, location, product, "5");
  TWmsCountScope scope;
  scope.LocationIds = {location};
  const int sheetId = NewSheet(scope).Id;
  // Counted exactly as located, so at this moment the sheet has no difference to settle.
  Counts().SetCount(1, 0, sheetId, location, product, "", TDateTime(), testing::Qty("5"), true,
                    "Jan");
  Counts().SetLocationCounted(1, 0, sheetId, location, true, "Jan");
  // Back to before the step, as the rows were written then.
  Exec("ALTER TABLE wms_spis_pozycja DROP COLUMN ostatni_ruch");
  Exec("ALTER TABLE wms_spis_lokalizacja DROP COLUMN ostatni_ruch");
  // Just the row of step 3 is removed. Steps 4 and 5 stay recorded and their tables stay in place,
  // so the migration has the one missing step to run.
  Exec("DELETE FROM wersja_bazy WHERE modul = 'WmsSpis' AND wersja = 3");

  {
    // The upgrade of a server's start: a connection of its own.
    TUniConnection connection;
    // Opens the same file as the fixture's connection, so the rows written above are the ones the
    // step finds.
    connection.ProviderName = "SQLite";
    connection.Database = dir_.File("spis.db");
    connection.Connect();
    std::string error;
    // The error text is printed on failure, and the test ends there, as the reads below need the
    // columns back.
    ASSERT_TRUE(TDbMigrator::Global().MigrateModule(connection, "WmsSpis", error)) << error;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wersja_bazy WHERE modul = 'WmsSpis' AND wersja = 3"), 1);
  TWmsCountSheet sheet;
  ASSERT_TRUE(Counts().FindSheet(sheetId, sheet));
  ASSERT_EQ(sheet.Lines.size(), 1u);
  // The step adds the columns but does not guess when the old counts were made, so both positions
  // read as absent.
  EXPECT_FALSE(sheet.Lines[0].LastMoveId.has_value());
  EXPECT_FALSE(sheet.Locations[0].LastMoveId.has_value());
  // The move comes after the count and brings the located stock to 5 + 2 = 7. With no position to
  // tell the plan that the 2 arrived later, it compares the count of 5 with 7 and proposes a
  // correction.
  AddMove(0, 0, location, product, "2");
  const TWmsCountPlan plan = Counts().Plan(1, 0, sheetId, TWmsCountMode::wcmPlacement, false);
  ASSERT_EQ(plan.Corrections.size(), 1u);
  EXPECT_EQ(plan.Corrections[0].WmsQuantity, testing::Qty("7"));
  EXPECT_EQ(plan.Corrections[0].Counted, testing::Qty("5"));
}

// A database whose closes recorded their corrections before step 4: step 4
// links what those closes recognised as corrections by kind and note, and
// step 5 drops those guesses and rebuilds what the close of the sheet would
// write now: its correction linked (the move carrying the link), its
// counted location and item settled at their positions; the office's gain
// without a note and goods put away with a close's note by a task stay
// unlinked. A count closed afterwards gives way to the newer close and to
// the office's fix after it.
TEST_F(CountSchemaSqlite, StepsFourAndFiveRebuildWhatEarlierClosesSettledAndLinked) {
  // Two sheets cover the same location. The older one counts 10 and stays open, the newer one
  // counts 6 and is closed; after the upgrade the older must not undo what the newer settled.
  const int a01 = SaveLocation("A-01").Id;
  const int a02 = SaveLocation("A-02").Id;
  const int product = AddProduct("T1");
  AddMove(0, 0, a01, product, "10");
  TWmsCountScope scope;
  scope.LocationIds = {a01};
  const int older = NewSheet(scope).Id;  // SPL 1/2026, closed last
  const int newer = NewSheet(scope).Id;  // SPL 2/2026
  Counts().SetCount(1, 0, older, a01, product, "", TDateTime(), testing::Qty("10"), true, "Jan");
  Counts().SetLocationCounted(1, 0, older, a01, true, "Jan");
  // Both ends of the move are A-02, so the stock of A-01 does not change, but the journal grows by
  // one id. That gives the newer sheet's count a later position than the older one's.
  AddMove(0, a02, a02, product, "1");
  // 6 counted against 10 located: closing the sheet writes a shortage of 4.
  Counts().SetCount(1, 0, newer, a01, product, "", TDateTime(), testing::Qty("6"), true, "Jan");
  Counts().SetLocationCounted(1, 0, newer, a01, true, "Jan");
  // Taken after the counting and before the close, because the close adds a move of its own. This
  // is the position that the rebuilt link and settlements must carry.
  const int64_t newerCount = Scalar("SELECT MAX(id) FROM wms_ruch");
  Counts().CloseSheet(1, 0, newer, TWmsCountMode::wcmPlacement, false, "Ewa");
  // The office's gain without a note, and goods put away with a close's
  // note by a task (not a correction then either).
  std::vector<TWmsMove> office{MakeWmsMove(1, 0, TWmsMoveKind::wmkCountGain, 0, a01, product,
                                           testing::Qty("2"), "", TDateTime())};
  // Made after the close, so it is newer than both counts; with it the located stock of A-01 is 10
  // - 4 + 2 = 8.
  Wms().AddCorrectionMoves(office, "Biuro");
  // Built to look like a correction: kind 1, no source location and the very note of the newer
  // sheet's close. The task id is what sets it apart, and the upgrade must leave it without a
  // link.
  Exec("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, "
       "id_towar, ilosc, id_wms_zadanie, uwagi) VALUES (1, 0, '2026-03-14 10:00:00.000', 1, " +
       std::to_string(a02) + ", " + std::to_string(product) + ", 1, 7, 'Spis SPL 2/2026')");
  // The shortage written by the close. Its id is read before the downgrade, to be compared with
  // the rebuilt link.
  const int64_t closeMove = Scalar("SELECT MIN(id) FROM wms_ruch WHERE rodzaj = 7");
  // Back to before step 4, as the rows were written then.
  DowngradeBeforeCountStepFour();
  {
    // As at a server's start, the upgrade runs on a connection of its own, closed again at the end
    // of the block before the results are read.
    TUniConnection connection;
    connection.ProviderName = "SQLite";
    connection.Database = dir_.File("spis.db");
    connection.Connect();
    std::string error;
    ASSERT_TRUE(TDbMigrator::Global().MigrateModule(connection, "WmsSpis", error)) << error;
  }
  // Reaching 5 shows that both missing steps ran.
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'WmsSpis'"), 5);
  std::vector<std::string> links;
  // The join goes through the column on the move, so a link that step five failed to copy into
  // wms_ruch would be missing from the list.
  TUniQuery q(Db(),
              "SELECT r.rodzaj, k.id_wms_spis, k.ostatni_ruch, k.pewna FROM wms_spis_korekta k "
              "INNER JOIN wms_ruch r ON r.id_wms_spis_korekta = k.id ORDER BY r.id");
  for (q.Open(); !q.Eof(); q.Next())
    links.push_back(q.Field(0).AsString() + "|" + q.Field(1).AsString() + "|" +
                    q.Field(2).AsString() + "|" + q.Field(3).AsString());
  // One link in all: kind 7, the newer sheet, the position of its count, and pewna at 1. The
  // office's gain and the task's move are absent.
  EXPECT_THAT(links, ElementsAreArray({Format("7|%d|%d|1", newer, static_cast<int>(newerCount))}));
  // Checks the same pair from the other side: the link names the move that carries it.
  EXPECT_EQ(Scalar("SELECT id_wms_ruch FROM wms_spis_korekta"), closeMove);
  std::vector<std::string> settled;
  // COALESCE turns the missing product of a whole-location row into 0, so it can be told from the
  // row of an item.
  TUniQuery r(Db(),
              "SELECT id_wms_spis, id_wms_lokalizacja, COALESCE(id_towar, 0), ostatni_ruch FROM "
              "wms_spis_rozliczenie ORDER BY id");
  for (r.Open(); !r.Eof(); r.Next())
    settled.push_back(r.Field(0).AsString() + "|" + r.Field(1).AsString() + "|" +
                      r.Field(2).AsString() + "|" + r.Field(3).AsString());
  // First the location as a whole, then the item, both at the position of the count and not at
  // that of the close.
  EXPECT_THAT(
      settled,
      ElementsAreArray({Format("%d|%d|0|%d", newer, a01, static_cast<int>(newerCount)),
                        Format("%d|%d|%d|%d", newer, a01, product, static_cast<int>(newerCount))}));

  // The older sheet says 10 while 8 are located, so a plain comparison would add 2 and spoil the
  // newer result. Its count lies before the newer close and the office's gain, so the plan
  // corrects nothing and explains why in one warning.
  const TWmsCountPlan plan = Counts().Plan(1, 0, older, TWmsCountMode::wcmBook, false);
  EXPECT_TRUE(plan.Corrections.empty());
  EXPECT_THAT(plan.Warnings,
              ElementsAreArray({"Lokalizacja A-01, T1 Towar T1: po spisie zapisano nadwyżkę lub "
                                "niedobór poza spisem - nowszy stan lokalizacji, ten spis go nie "
                                "zmienia."}));
}

// The rows are inserted with plain SQL, past the repository and its own checks, so a refusal here
// comes from the tables themselves.
TEST_F(CountSchemaSqlite, ConstraintsRefuseNegativeCountsRepeatedOperationsAndOddModes) {
  const int product = AddProduct("T1");
  // Columns left out take their defaults, which the sum below reads.
  Exec("INSERT INTO wms_spis (id_firma, rok, numer_kolejny, data) VALUES (1, 2026, 1, "
       "'2026-03-14 00:00:00.000')");
  // SQLite answers with the last insert of this connection, so it must be read before anything
  // else is inserted.
  const int64_t sheet = Scalar("SELECT last_insert_rowid()");
  // One number for three defaults: 1 x 100 for slepy, 1 x 10 for tryb and 0 for zamkniety give
  // 110.
  EXPECT_EQ(Scalar("SELECT slepy * 100 + tryb * 10 + zamkniety FROM wms_spis"), 110);

  // The statement is left open at spisano so that each case can add its value. Location 1 need not
  // exist, as that column has no foreign key; the product has one, so a real product is used.
  const std::string line = "INSERT INTO wms_spis_pozycja (id_wms_spis, id_wms_lokalizacja, "
                           "id_towar, spisano) VALUES (" +
                           std::to_string(sheet) + ", 1, " + std::to_string(product) + ", ";
  // The check allows both zero and NULL: counted with nothing found, and not counted yet.
  Exec(line + "0)");
  Exec(line + "NULL)");
  EXPECT_THROW(Exec(line + "-1)"), EDatabaseError);

  const std::string op = "INSERT INTO wms_spis_operacja (id_wms_spis, id_operacji) VALUES (" +
                         std::to_string(sheet) + ", 'op-00000001')";
  Exec(op);
  // The unique key covers id_operacji alone, without the sheet, so an id used on one sheet is
  // refused on every other sheet too.
  EXPECT_THROW(Exec(op), EDatabaseError);

  // The table knows modes 1 and 2.
  EXPECT_THROW(Exec("UPDATE wms_spis SET tryb = 3"), EDatabaseError);
  // The date differs, but the company, the year and the number repeat, and those three make the
  // key.
  EXPECT_THROW(Exec("INSERT INTO wms_spis (id_firma, rok, numer_kolejny, data) VALUES (1, 2026, "
                    "1, '2026-03-15 00:00:00.000')"),
               EDatabaseError);
}

}  // namespace
}  // namespace trelvik
