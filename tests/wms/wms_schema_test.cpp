// Module "Wms": the statements of its steps in the SQL Server dialect, the
// tables it leaves on SQLite with their constraints, its registration and the
// product usage check.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "foundation/migrator.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "wms/wms_balances.h"
#include "wms/wms_bound_balances.h"
#include "wms/wms_schema.h"
#include "wms_fixture.h"

namespace trelvik {
namespace {

using ::testing::ElementsAreArray;
using testing::WmsDb;

// Checks the WMS schema steps from two sides. For SQL Server a recording connection collects the
// statements a step issues, and the tests compare their texts and order with the expected ones, so
// a changed space in the generated SQL already fails. For SQLite the fixture's migrated database
// is used: constraints are tried with real inserts, and upgrades are tested by taking the database
// back to an earlier state, adding moves, running the module's upgrade and comparing indexes,
// balances and answers. The registration of the steps and the check that keeps a used product from
// being deleted are tested as well.
std::vector<std::string> RecordedSql(TUniConnection& connection) {
  std::vector<std::string> texts;
  for (const TDbRecordedStatement& statement : connection.Recorded()) texts.push_back(statement.SQL);
  return texts;
}

// These columns stand in four of the five tables of step 1; the journal wms_ruch has none of them.
// The text ends with a comma and a space because the table constraints follow it directly.
const char* const kAudit =
    "utworzyl NVARCHAR(100), data_utworzenia DATETIME2, zmienil NVARCHAR(100), "
    "data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 NOT NULL, ";

// The order matters to a real server: wms_lokalizacja refers to wms_strefa, and the settings,
// places and moves refer to wms_lokalizacja, so a table must exist before another one names it in
// a foreign key.
TEST(WmsSchemaSqlServer, StepOneRecordsItsStatementsInOrder) {
  auto connection = TUniConnection::CreateRecording();
  CreateWmsTablesV1(*connection);
  // Has to be a std::string: the pieces of the expected texts are plain literals, and two
  // character pointers cannot be joined with +.
  const std::string audit = kAudit;
  // id_magazyn has no foreign key and is NOT NULL with default 0, so 0 is a usable warehouse that
  // also takes part in the unique keys. In wms_ruch the quantity is above zero and the direction
  // follows from the filled locations: only id_wms_lokalizacja_do is a move in, only
  // id_wms_lokalizacja_z a move out, both a shift. A row with neither is refused by
  // ck_wms_ruch_lokalizacja.
  const std::vector<std::string> expected = {
      "CREATE TABLE wms_strefa (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT "
      "NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, kod NVARCHAR(20) NOT NULL, nazwa "
      "NVARCHAR(100), rodzaj SMALLINT NOT NULL, opis NVARCHAR(500), aktywna SMALLINT DEFAULT 1 "
      "NOT NULL, " + audit +
          "CONSTRAINT fk_wms_strefa_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
          "CONSTRAINT uq_wms_strefa_kod UNIQUE (id_firma, id_magazyn, kod), CONSTRAINT "
          "ck_wms_strefa_rodzaj CHECK (rodzaj BETWEEN 1 AND 20), CONSTRAINT ck_wms_strefa_aktywna "
          "CHECK (aktywna IN (0, 1)))",
      "CREATE TABLE wms_lokalizacja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER "
      "NOT NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, id_wms_strefa INTEGER, kod NVARCHAR(30) "
      "NOT NULL, regal NVARCHAR(10), kolumna NVARCHAR(10), poziom NVARCHAR(10), miejsce "
      "NVARCHAR(10), kod_kreskowy NVARCHAR(50), kolejnosc INTEGER DEFAULT 0 NOT NULL, "
      "jeden_towar SMALLINT DEFAULT 0 NOT NULL, zablokowana SMALLINT DEFAULT 0 NOT NULL, "
      "powod_blokady NVARCHAR(200), aktywna SMALLINT DEFAULT 1 NOT NULL, opis NVARCHAR(500), " +
          audit +
          "CONSTRAINT fk_wms_lokalizacja_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
          "CONSTRAINT fk_wms_lokalizacja_strefa FOREIGN KEY (id_wms_strefa) REFERENCES "
          "wms_strefa (id), CONSTRAINT uq_wms_lokalizacja_kod UNIQUE (id_firma, id_magazyn, "
          "kod), CONSTRAINT ck_wms_lokalizacja_kolejnosc CHECK (kolejnosc >= 0))",
      "CREATE INDEX ix_wms_lokalizacja_kod_kreskowy ON wms_lokalizacja (kod_kreskowy)",
      "CREATE TABLE wms_magazyn (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT "
      "NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, wlaczony SMALLINT DEFAULT 0 NOT NULL, "
      "data_wlaczenia DATETIME2, granica_dokumentu INTEGER DEFAULT 0 NOT NULL, "
      "kontrola_pakowania SMALLINT DEFAULT 0 NOT NULL, przyjecie_slepe SMALLINT DEFAULT 0 NOT "
      "NULL, wymagaj_skanu_lokalizacji SMALLINT DEFAULT 1 NOT NULL, id_wms_lokalizacja_przyjec "
      "INTEGER, id_wms_lokalizacja_wydan INTEGER, " + audit +
          "CONSTRAINT fk_wms_magazyn_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
          "CONSTRAINT fk_wms_magazyn_lokalizacja_przyjec FOREIGN KEY "
          "(id_wms_lokalizacja_przyjec) REFERENCES wms_lokalizacja (id), CONSTRAINT "
          "fk_wms_magazyn_lokalizacja_wydan FOREIGN KEY (id_wms_lokalizacja_wydan) REFERENCES "
          "wms_lokalizacja (id), CONSTRAINT uq_wms_magazyn UNIQUE (id_firma, id_magazyn), "
          "CONSTRAINT ck_wms_magazyn_wlaczony CHECK (wlaczony IN (0, 1)))",
      "CREATE TABLE wms_towar (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT "
      "NULL, id_towar INTEGER NOT NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, "
      "id_wms_lokalizacja INTEGER, stan_min DECIMAL(18,4) DEFAULT 0 NOT NULL, stan_max "
      "DECIMAL(18,4) DEFAULT 0 NOT NULL, " + audit +
          "CONSTRAINT fk_wms_towar_firma FOREIGN KEY (id_firma) REFERENCES firma (id), "
          "CONSTRAINT fk_wms_towar_towar FOREIGN KEY (id_towar) REFERENCES towar (id), "
          "CONSTRAINT fk_wms_towar_lokalizacja FOREIGN KEY (id_wms_lokalizacja) REFERENCES "
          "wms_lokalizacja (id), CONSTRAINT uq_wms_towar UNIQUE (id_towar, id_magazyn), "
          "CONSTRAINT ck_wms_towar_stany CHECK (stan_min >= 0 AND stan_max >= 0))",
      "CREATE TABLE wms_ruch (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT "
      "NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, data DATETIME2 NOT NULL, uzytkownik "
      "NVARCHAR(100), rodzaj SMALLINT NOT NULL, id_wms_lokalizacja_z INTEGER, "
      "id_wms_lokalizacja_do INTEGER, id_towar INTEGER NOT NULL, partia NVARCHAR(50), "
      "data_waznosci DATETIME2, ilosc DECIMAL(18,4) NOT NULL, id_wms_zadanie INTEGER, "
      "id_magazyn_dokument INTEGER, uwagi NVARCHAR(200), CONSTRAINT fk_wms_ruch_firma FOREIGN "
      "KEY (id_firma) REFERENCES firma (id), CONSTRAINT fk_wms_ruch_lokalizacja_z FOREIGN KEY "
      "(id_wms_lokalizacja_z) REFERENCES wms_lokalizacja (id), CONSTRAINT "
      "fk_wms_ruch_lokalizacja_do FOREIGN KEY (id_wms_lokalizacja_do) REFERENCES "
      "wms_lokalizacja (id), CONSTRAINT fk_wms_ruch_towar FOREIGN KEY (id_towar) REFERENCES "
      "towar (id), CONSTRAINT ck_wms_ruch_rodzaj CHECK (rodzaj BETWEEN 1 AND 20), CONSTRAINT "
      "ck_wms_ruch_ilosc CHECK (ilosc > 0), CONSTRAINT ck_wms_ruch_lokalizacja CHECK "
      "(id_wms_lokalizacja_z IS NOT NULL OR id_wms_lokalizacja_do IS NOT NULL))",
      "CREATE INDEX ix_wms_ruch_towar ON wms_ruch (id_towar, id_magazyn)",
      "CREATE INDEX ix_wms_ruch_lokalizacja_z ON wms_ruch (id_wms_lokalizacja_z)",
      "CREATE INDEX ix_wms_ruch_lokalizacja_do ON wms_ruch (id_wms_lokalizacja_do)",
      "CREATE INDEX ix_wms_ruch_dokument ON wms_ruch (id_magazyn_dokument)",
      "CREATE INDEX ix_wms_ruch_zadanie ON wms_ruch (id_wms_zadanie)",
  };
  // Compares number, order and text, so a statement added to step 1 fails here just as a missing
  // one does.
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

TEST(WmsSchemaSqlServer, CompactModeWritesDatetime) {
  // The connection option selects the compact provider mode, in which the dialect has to write the
  // older type DATETIME instead of DATETIME2.
  auto connection = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  CreateWmsTablesV1(*connection);
  for (const std::string& sql : RecordedSql(*connection))
    EXPECT_EQ(sql.find("DATETIME2"), std::string::npos) << sql;
  // Statement 5, counted from 0, creates wms_ruch: two tables, one index and two more tables come
  // before it. This shows that the date column is still written and has not merely lost its type
  // name.
  EXPECT_NE(RecordedSql(*connection)[5].find("data DATETIME NOT NULL"), std::string::npos);
}

TEST(WmsSchemaSqlServer, StepTwoAddsTheJournalIndexesOnly) {
  auto connection = TUniConnection::CreateRecording();
  CreateWmsJournalIndexesV2(*connection);
  // Each index ends with or contains ilosc beside the key columns, so a sum by warehouse, by
  // target or by source location can be read from the index alone. The last one belongs to
  // magazyn_partia, not to the journal, and step 5 does not drop it.
  const std::vector<std::string> expected = {
      "CREATE INDEX ix_wms_ruch_magazyn ON wms_ruch (id_firma, id_magazyn, id_towar, partia, "
      "data_waznosci, id_wms_lokalizacja_z, id_wms_lokalizacja_do, ilosc)",
      "CREATE INDEX ix_wms_ruch_do_towar ON wms_ruch (id_wms_lokalizacja_do, id_towar, partia, "
      "data_waznosci, ilosc, id_firma, id_magazyn)",
      "CREATE INDEX ix_wms_ruch_z_towar ON wms_ruch (id_wms_lokalizacja_z, id_towar, partia, "
      "data_waznosci, ilosc, id_firma, id_magazyn)",
      "CREATE INDEX ix_magazyn_partia_wms ON magazyn_partia (id_magazyn, id_towar, partia, "
      "data_waznosci, ilosc)",
  };
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

TEST(WmsSchemaSqlServer, StepThreeAddsTheDocumentIndexOnly) {
  auto connection = TUniConnection::CreateRecording();
  // Starts with the document, then the product and the warehouse, which are the three columns the
  // sum of a document's product filters by. The SQLite tests further down check that such a sum is
  // read through this index.
  CreateWmsDocumentIndexV3(*connection);
  EXPECT_THAT(RecordedSql(*connection),
              ElementsAreArray({std::string("CREATE INDEX ix_wms_ruch_dokument_towar ON wms_ruch "
                                            "(id_magazyn_dokument, id_towar, id_magazyn)")}));
}

// Step 5 on SQL Server drops the three covering indexes of step 2 and keeps
// the index by document whole: a filtered index would bind every writer of
// wms_ruch to the ANSI session options.
TEST(WmsSchemaSqlServer, StepFiveDropsTheJournalSumIndexesOnly) {
  auto connection = TUniConnection::CreateRecording();
  // Nothing is executed on a recording connection, so the step can run alone, without steps 1 to 4
  // before it. Its statements are then the only ones recorded.
  NarrowWmsJournalIndexesV5(*connection);
  EXPECT_THAT(RecordedSql(*connection),
              ElementsAreArray({std::string("DROP INDEX ix_wms_ruch_magazyn ON wms_ruch"),
                                std::string("DROP INDEX ix_wms_ruch_do_towar ON wms_ruch"),
                                std::string("DROP INDEX ix_wms_ruch_z_towar ON wms_ruch")}));
}

// Step 4 on SQL Server: the tables, their indexes (the key unique there,
// NULLs equal), the covering indexes of a product's lines and batch rows,
// one statement trigger per journal table over inserted and deleted (each
// quantity rounded to four decimals before the statement's are summed),
// and the filling of the balances from the journal, in this order.
TEST(WmsSchemaSqlServer, StepFourRecordsTheBalancesTheirTriggersAndTheirFilling) {
  auto connection = TUniConnection::CreateRecording();
  // The step writes four balances. By location a move adds its quantity at the target and
  // subtracts it at the source. By warehouse the document lines are summed. The difference balance
  // takes the lines plus moves out minus moves in: a receipt line of 10 with 8 put away leaves 2.
  // The document balance does the same for one document, so it reaches 0 when the moves cover the
  // lines. Shifts between two locations touch just the location balance.
  CreateWmsBalancesV4(*connection);
  // A trigger nets the statement first: inserted rows count with their sign, deleted rows with the
  // opposite one, so a line changed from 5 to 3 gives -2. It then adds missing balance rows with 0
  // under UPDLOCK and HOLDLOCK, which keeps two sessions from creating the same key, adds the net
  // amount and deletes rows that reach 0. Batch and expiry date are compared with an extra IS NULL
  // test because NULL = NULL is not true in SQL; without it a move without a batch would never
  // find its row.
  const std::vector<std::string> expected = {
      "CREATE TABLE wms_saldo_lokalizacji (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
      "id_wms_lokalizacja INTEGER NOT NULL, id_towar INTEGER NOT NULL, partia NVARCHAR(50), "
      "data_waznosci DATETIME2, id_firma INTEGER NOT NULL, id_magazyn INTEGER NOT NULL, "
      "ilosc DECIMAL(18,4) DEFAULT 0 NOT NULL)",
      "CREATE TABLE wms_saldo_magazynu (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
      "id_magazyn INTEGER NOT NULL, id_towar INTEGER NOT NULL, ilosc DECIMAL(18,4) DEFAULT 0 "
      "NOT NULL)",
      "CREATE TABLE wms_saldo_roznicy (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_magazyn "
      "INTEGER NOT NULL, id_towar INTEGER NOT NULL, ilosc DECIMAL(18,4) DEFAULT 0 NOT NULL)",
      "CREATE TABLE wms_saldo_dokumentu (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
      "id_magazyn INTEGER NOT NULL, id_magazyn_dokument INTEGER NOT NULL, id_towar INTEGER "
      "NOT NULL, ilosc DECIMAL(18,4) DEFAULT 0 NOT NULL)",
      "CREATE UNIQUE INDEX ix_wms_saldo_lokalizacji ON wms_saldo_lokalizacji "
      "(id_wms_lokalizacja, id_towar, partia, data_waznosci, id_firma, id_magazyn) INCLUDE "
      "(ilosc)",
      "CREATE UNIQUE INDEX ix_wms_saldo_magazynu ON wms_saldo_magazynu (id_magazyn, "
      "id_towar) INCLUDE (ilosc)",
      "CREATE UNIQUE INDEX ix_wms_saldo_roznicy ON wms_saldo_roznicy (id_magazyn, id_towar) "
      "INCLUDE (ilosc)",
      "CREATE UNIQUE INDEX ix_wms_saldo_dokumentu ON wms_saldo_dokumentu (id_magazyn, "
      "id_magazyn_dokument, id_towar) INCLUDE (ilosc)",
      "CREATE INDEX ix_wms_saldo_lokalizacji_towar ON wms_saldo_lokalizacji (id_firma, "
      "id_magazyn, id_towar, partia, data_waznosci, ilosc)",
      "CREATE INDEX ix_magazyn_pozycja_towar_ilosc ON magazyn_pozycja (id_towar, ilosc)",
      "CREATE INDEX ix_magazyn_partia_towar_ilosc ON magazyn_partia (id_towar, ilosc, cena)",
      "CREATE TRIGGER tr_wms_ruch_saldo ON wms_ruch AFTER INSERT, UPDATE, DELETE AS BEGIN "
      "SET NOCOUNT ON; DECLARE @s1 TABLE (id_wms_lokalizacja INTEGER, id_towar INTEGER, "
      "partia NVARCHAR(50), data_waznosci DATETIME2, id_firma INTEGER, id_magazyn INTEGER, "
      "ilosc DECIMAL(18,4)); INSERT INTO @s1 (id_wms_lokalizacja, id_towar, partia, "
      "data_waznosci, id_firma, id_magazyn, ilosc) SELECT id_wms_lokalizacja, id_towar, "
      "partia, data_waznosci, id_firma, id_magazyn, SUM(ROUND(x.ilosc, 4)) FROM (SELECT "
      "r.id_wms_lokalizacja_do AS id_wms_lokalizacja, r.id_towar AS id_towar, r.partia AS "
      "partia, r.data_waznosci AS data_waznosci, r.id_firma AS id_firma, r.id_magazyn AS "
      "id_magazyn, r.ilosc AS ilosc FROM inserted r WHERE r.id_wms_lokalizacja_do IS NOT "
      "NULL UNION ALL SELECT r.id_wms_lokalizacja_do AS id_wms_lokalizacja, r.id_towar AS "
      "id_towar, r.partia AS partia, r.data_waznosci AS data_waznosci, r.id_firma AS "
      "id_firma, r.id_magazyn AS id_magazyn, -(r.ilosc) AS ilosc FROM deleted r WHERE "
      "r.id_wms_lokalizacja_do IS NOT NULL UNION ALL SELECT r.id_wms_lokalizacja_z AS "
      "id_wms_lokalizacja, r.id_towar AS id_towar, r.partia AS partia, r.data_waznosci AS "
      "data_waznosci, r.id_firma AS id_firma, r.id_magazyn AS id_magazyn, -r.ilosc AS ilosc "
      "FROM inserted r WHERE r.id_wms_lokalizacja_z IS NOT NULL UNION ALL SELECT "
      "r.id_wms_lokalizacja_z AS id_wms_lokalizacja, r.id_towar AS id_towar, r.partia AS "
      "partia, r.data_waznosci AS data_waznosci, r.id_firma AS id_firma, r.id_magazyn AS "
      "id_magazyn, -(-r.ilosc) AS ilosc FROM deleted r WHERE r.id_wms_lokalizacja_z IS NOT "
      "NULL) x GROUP BY id_wms_lokalizacja, id_towar, partia, data_waznosci, id_firma, "
      "id_magazyn; INSERT INTO wms_saldo_lokalizacji (id_wms_lokalizacja, id_towar, partia, "
      "data_waznosci, id_firma, id_magazyn, ilosc) SELECT d.id_wms_lokalizacja, d.id_towar, "
      "d.partia, d.data_waznosci, d.id_firma, d.id_magazyn, 0 FROM @s1 d WHERE NOT EXISTS "
      "(SELECT 1 FROM wms_saldo_lokalizacji s WITH (UPDLOCK, HOLDLOCK) WHERE "
      "s.id_wms_lokalizacja = d.id_wms_lokalizacja AND s.id_towar = d.id_towar AND (s.partia "
      "= d.partia OR (s.partia IS NULL AND d.partia IS NULL)) AND (s.data_waznosci = "
      "d.data_waznosci OR (s.data_waznosci IS NULL AND d.data_waznosci IS NULL)) AND "
      "s.id_firma = d.id_firma AND s.id_magazyn = d.id_magazyn); UPDATE s SET ilosc = "
      "s.ilosc + d.ilosc FROM wms_saldo_lokalizacji s INNER JOIN @s1 d ON "
      "s.id_wms_lokalizacja = d.id_wms_lokalizacja AND s.id_towar = d.id_towar AND (s.partia "
      "= d.partia OR (s.partia IS NULL AND d.partia IS NULL)) AND (s.data_waznosci = "
      "d.data_waznosci OR (s.data_waznosci IS NULL AND d.data_waznosci IS NULL)) AND "
      "s.id_firma = d.id_firma AND s.id_magazyn = d.id_magazyn; DELETE s FROM "
      "wms_saldo_lokalizacji s INNER JOIN @s1 d ON s.id_wms_lokalizacja = "
      "d.id_wms_lokalizacja AND s.id_towar = d.id_towar AND (s.partia = d.partia OR "
      "(s.partia IS NULL AND d.partia IS NULL)) AND (s.data_waznosci = d.data_waznosci OR "
      "(s.data_waznosci IS NULL AND d.data_waznosci IS NULL)) AND s.id_firma = d.id_firma "
      "AND s.id_magazyn = d.id_magazyn WHERE s.ilosc = 0; DECLARE @s2 TABLE (id_magazyn "
      "INTEGER, id_towar INTEGER, ilosc DECIMAL(18,4)); INSERT INTO @s2 (id_magazyn, "
      "id_towar, ilosc) SELECT id_magazyn, id_towar, SUM(ROUND(x.ilosc, 4)) FROM (SELECT "
      "r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, -r.ilosc AS ilosc FROM inserted r WHERE "
      "r.id_wms_lokalizacja_do IS NOT NULL AND r.id_wms_lokalizacja_z IS NULL UNION ALL SELECT "
      "r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, -(-r.ilosc) AS ilosc FROM deleted r "
      "WHERE r.id_wms_lokalizacja_do IS NOT NULL AND r.id_wms_lokalizacja_z IS NULL UNION ALL "
      "SELECT r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, r.ilosc AS ilosc FROM "
      "inserted r WHERE r.id_wms_lokalizacja_z IS NOT NULL AND r.id_wms_lokalizacja_do IS NULL "
      "UNION ALL SELECT r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, -(r.ilosc) AS "
      "ilosc FROM deleted r WHERE r.id_wms_lokalizacja_z IS NOT NULL AND "
      "r.id_wms_lokalizacja_do IS NULL) x GROUP BY id_magazyn, id_towar; INSERT INTO "
      "wms_saldo_roznicy (id_magazyn, id_towar, ilosc) SELECT d.id_magazyn, d.id_towar, 0 FROM "
      "@s2 d WHERE NOT EXISTS (SELECT 1 FROM wms_saldo_roznicy s WITH (UPDLOCK, HOLDLOCK) "
      "WHERE s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar); UPDATE s SET ilosc = "
      "s.ilosc + d.ilosc FROM wms_saldo_roznicy s INNER JOIN @s2 d ON s.id_magazyn = "
      "d.id_magazyn AND s.id_towar = d.id_towar; DELETE s FROM wms_saldo_roznicy s INNER JOIN "
      "@s2 d ON s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar WHERE s.ilosc = 0; "
      "DECLARE @s3 TABLE (id_magazyn INTEGER, id_magazyn_dokument INTEGER, id_towar INTEGER, "
      "ilosc DECIMAL(18,4)); INSERT INTO @s3 (id_magazyn, id_magazyn_dokument, id_towar, "
      "ilosc) SELECT id_magazyn, id_magazyn_dokument, id_towar, SUM(ROUND(x.ilosc, 4)) FROM "
      "(SELECT r.id_magazyn AS id_magazyn, r.id_magazyn_dokument AS id_magazyn_dokument, r.id_towar AS "
      "id_towar, (CASE WHEN r.id_wms_lokalizacja_z IS NULL THEN -r.ilosc ELSE r.ilosc END) AS "
      "ilosc FROM inserted r WHERE r.id_magazyn_dokument IS NOT NULL AND "
      "(r.id_wms_lokalizacja_z IS NULL OR r.id_wms_lokalizacja_do IS NULL) UNION ALL SELECT "
      "r.id_magazyn AS id_magazyn, r.id_magazyn_dokument AS id_magazyn_dokument, r.id_towar AS "
      "id_towar, -((CASE WHEN r.id_wms_lokalizacja_z IS NULL THEN -r.ilosc ELSE r.ilosc END)) "
      "AS ilosc FROM deleted r WHERE r.id_magazyn_dokument IS NOT NULL AND "
      "(r.id_wms_lokalizacja_z IS NULL OR r.id_wms_lokalizacja_do IS NULL)) x GROUP BY "
      "id_magazyn, id_magazyn_dokument, id_towar; INSERT INTO "
      "wms_saldo_dokumentu (id_magazyn, id_magazyn_dokument, id_towar, ilosc) SELECT "
      "d.id_magazyn, d.id_magazyn_dokument, d.id_towar, 0 FROM @s3 d WHERE NOT EXISTS "
      "(SELECT 1 FROM wms_saldo_dokumentu s WITH (UPDLOCK, HOLDLOCK) WHERE s.id_magazyn = "
      "d.id_magazyn AND s.id_magazyn_dokument = d.id_magazyn_dokument AND s.id_towar = "
      "d.id_towar); UPDATE s SET ilosc = s.ilosc + d.ilosc FROM wms_saldo_dokumentu s INNER "
      "JOIN @s3 d ON s.id_magazyn = d.id_magazyn AND s.id_magazyn_dokument = "
      "d.id_magazyn_dokument AND s.id_towar = d.id_towar; DELETE s FROM wms_saldo_dokumentu "
      "s INNER JOIN @s3 d ON s.id_magazyn = d.id_magazyn AND s.id_magazyn_dokument = "
      "d.id_magazyn_dokument AND s.id_towar = d.id_towar WHERE s.ilosc = 0; END",
      "CREATE TRIGGER tr_magazyn_pozycja_saldo ON magazyn_pozycja AFTER INSERT, UPDATE, "
      "DELETE AS BEGIN SET NOCOUNT ON; DECLARE @s1 TABLE (id_magazyn INTEGER, id_towar "
      "INTEGER, ilosc DECIMAL(18,4)); INSERT INTO @s1 (id_magazyn, id_towar, ilosc) SELECT "
      "id_magazyn, id_towar, SUM(ROUND(x.ilosc, 4)) FROM (SELECT COALESCE(r.id_magazyn, 0) AS "
      "id_magazyn, r.id_towar AS id_towar, r.ilosc AS ilosc FROM inserted r UNION ALL SELECT "
      "COALESCE(r.id_magazyn, 0) AS id_magazyn, r.id_towar AS id_towar, -(r.ilosc) AS ilosc "
      "FROM deleted r) x GROUP BY id_magazyn, id_towar; INSERT INTO wms_saldo_magazynu "
      "(id_magazyn, id_towar, ilosc) SELECT d.id_magazyn, d.id_towar, 0 FROM @s1 d WHERE NOT "
      "EXISTS (SELECT 1 FROM wms_saldo_magazynu s WITH (UPDLOCK, HOLDLOCK) WHERE "
      "s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar); UPDATE s SET ilosc = "
      "s.ilosc + d.ilosc FROM wms_saldo_magazynu s INNER JOIN @s1 d ON s.id_magazyn = "
      "d.id_magazyn AND s.id_towar = d.id_towar; DELETE s FROM wms_saldo_magazynu s INNER "
      "JOIN @s1 d ON s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar WHERE s.ilosc = "
      "0; DECLARE @s2 TABLE (id_magazyn INTEGER, id_towar INTEGER, ilosc DECIMAL(18,4)); "
      "INSERT INTO @s2 (id_magazyn, id_towar, ilosc) SELECT id_magazyn, id_towar, "
      "SUM(ROUND(x.ilosc, 4)) FROM (SELECT COALESCE(r.id_magazyn, 0) AS id_magazyn, r.id_towar AS "
      "id_towar, r.ilosc AS ilosc FROM inserted r UNION ALL SELECT COALESCE(r.id_magazyn, 0) "
      "AS id_magazyn, r.id_towar AS id_towar, -(r.ilosc) AS ilosc FROM deleted r) x GROUP BY "
      "id_magazyn, id_towar; INSERT INTO wms_saldo_roznicy (id_magazyn, id_towar, ilosc) "
      "SELECT d.id_magazyn, d.id_towar, 0 FROM @s2 d WHERE NOT EXISTS (SELECT 1 FROM "
      "wms_saldo_roznicy s WITH (UPDLOCK, HOLDLOCK) WHERE s.id_magazyn = d.id_magazyn AND "
      "s.id_towar = d.id_towar); UPDATE s SET ilosc = s.ilosc + d.ilosc FROM "
      "wms_saldo_roznicy s INNER JOIN @s2 d ON s.id_magazyn = d.id_magazyn AND s.id_towar = "
      "d.id_towar; DELETE s FROM wms_saldo_roznicy s INNER JOIN @s2 d ON s.id_magazyn = "
      "d.id_magazyn AND s.id_towar = d.id_towar WHERE s.ilosc = 0; DECLARE @s3 TABLE "
      "(id_magazyn INTEGER, id_magazyn_dokument INTEGER, id_towar INTEGER, ilosc "
      "DECIMAL(18,4)); INSERT INTO @s3 (id_magazyn, id_magazyn_dokument, id_towar, ilosc) "
      "SELECT id_magazyn, id_magazyn_dokument, id_towar, SUM(ROUND(x.ilosc, 4)) FROM (SELECT "
      "COALESCE(r.id_magazyn, 0) AS id_magazyn, r.id_magazyn_dokument AS "
      "id_magazyn_dokument, r.id_towar AS id_towar, r.ilosc AS ilosc FROM inserted r UNION "
      "ALL SELECT COALESCE(r.id_magazyn, 0) AS id_magazyn, r.id_magazyn_dokument AS "
      "id_magazyn_dokument, r.id_towar AS id_towar, -(r.ilosc) AS ilosc FROM deleted r) x "
      "GROUP BY id_magazyn, id_magazyn_dokument, id_towar; INSERT INTO wms_saldo_dokumentu "
      "(id_magazyn, id_magazyn_dokument, id_towar, ilosc) SELECT d.id_magazyn, "
      "d.id_magazyn_dokument, d.id_towar, 0 FROM @s3 d WHERE NOT EXISTS (SELECT 1 FROM "
      "wms_saldo_dokumentu s WITH (UPDLOCK, HOLDLOCK) WHERE s.id_magazyn = d.id_magazyn AND "
      "s.id_magazyn_dokument = d.id_magazyn_dokument AND s.id_towar = d.id_towar); UPDATE s "
      "SET ilosc = s.ilosc + d.ilosc FROM wms_saldo_dokumentu s INNER JOIN @s3 d ON "
      "s.id_magazyn = d.id_magazyn AND s.id_magazyn_dokument = d.id_magazyn_dokument AND "
      "s.id_towar = d.id_towar; DELETE s FROM wms_saldo_dokumentu s INNER JOIN @s3 d ON "
      "s.id_magazyn = d.id_magazyn AND s.id_magazyn_dokument = d.id_magazyn_dokument AND "
      "s.id_towar = d.id_towar WHERE s.ilosc = 0; END",
      "INSERT INTO wms_saldo_lokalizacji (id_wms_lokalizacja, id_towar, partia, "
      "data_waznosci, id_firma, id_magazyn, ilosc) SELECT id_wms_lokalizacja, id_towar, "
      "partia, data_waznosci, id_firma, id_magazyn, ROUND(SUM(ROUND(x.ilosc, 4)), 4) AS ilosc FROM "
      "(SELECT r.id_wms_lokalizacja_do AS id_wms_lokalizacja, r.id_towar AS id_towar, "
      "r.partia AS partia, r.data_waznosci AS data_waznosci, r.id_firma AS id_firma, "
      "r.id_magazyn AS id_magazyn, r.ilosc AS ilosc FROM wms_ruch r WHERE "
      "r.id_wms_lokalizacja_do IS NOT NULL UNION ALL SELECT r.id_wms_lokalizacja_z AS "
      "id_wms_lokalizacja, r.id_towar AS id_towar, r.partia AS partia, r.data_waznosci AS "
      "data_waznosci, r.id_firma AS id_firma, r.id_magazyn AS id_magazyn, -r.ilosc AS ilosc "
      "FROM wms_ruch r WHERE r.id_wms_lokalizacja_z IS NOT NULL) x GROUP BY "
      "id_wms_lokalizacja, id_towar, partia, data_waznosci, id_firma, id_magazyn HAVING "
      "ROUND(SUM(ROUND(x.ilosc, 4)), 4) <> 0",
      "INSERT INTO wms_saldo_magazynu (id_magazyn, id_towar, ilosc) SELECT id_magazyn, "
      "id_towar, ROUND(SUM(ROUND(x.ilosc, 4)), 4) AS ilosc FROM (SELECT COALESCE(r.id_magazyn, 0) AS "
      "id_magazyn, r.id_towar AS id_towar, r.ilosc AS ilosc FROM magazyn_pozycja r) x GROUP "
      "BY id_magazyn, id_towar HAVING ROUND(SUM(ROUND(x.ilosc, 4)), 4) <> 0",
      "INSERT INTO wms_saldo_roznicy (id_magazyn, id_towar, ilosc) SELECT id_magazyn, "
      "id_towar, ROUND(SUM(ROUND(x.ilosc, 4)), 4) AS ilosc FROM (SELECT r.id_magazyn AS id_magazyn, "
      "r.id_towar AS id_towar, -r.ilosc AS ilosc FROM wms_ruch r WHERE "
      "r.id_wms_lokalizacja_do IS NOT NULL AND r.id_wms_lokalizacja_z IS NULL UNION ALL SELECT "
      "r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, r.ilosc AS ilosc FROM wms_ruch r "
      "WHERE r.id_wms_lokalizacja_z IS NOT NULL AND r.id_wms_lokalizacja_do IS NULL UNION ALL "
      "SELECT COALESCE(r.id_magazyn, 0) AS id_magazyn, r.id_towar AS "
      "id_towar, r.ilosc AS ilosc FROM magazyn_pozycja r) x GROUP BY id_magazyn, id_towar "
      "HAVING ROUND(SUM(ROUND(x.ilosc, 4)), 4) <> 0",
      "INSERT INTO wms_saldo_dokumentu (id_magazyn, id_magazyn_dokument, id_towar, ilosc) "
      "SELECT id_magazyn, id_magazyn_dokument, id_towar, ROUND(SUM(ROUND(x.ilosc, 4)), 4) AS ilosc "
      "FROM (SELECT r.id_magazyn AS id_magazyn, r.id_magazyn_dokument AS "
      "id_magazyn_dokument, r.id_towar AS id_towar, (CASE WHEN r.id_wms_lokalizacja_z IS "
      "NULL THEN -r.ilosc ELSE r.ilosc END) AS ilosc FROM wms_ruch r WHERE "
      "r.id_magazyn_dokument IS NOT NULL AND (r.id_wms_lokalizacja_z IS NULL OR "
      "r.id_wms_lokalizacja_do IS NULL) UNION ALL SELECT "
      "COALESCE(r.id_magazyn, 0) AS id_magazyn, r.id_magazyn_dokument AS "
      "id_magazyn_dokument, r.id_towar AS id_towar, r.ilosc AS ilosc FROM magazyn_pozycja r) "
      "x GROUP BY id_magazyn, id_magazyn_dokument, id_towar HAVING ROUND(SUM(ROUND(x.ilosc, 4)), 4) <> "
      "0"};
  // The filling at the end leaves out sums of 0 by its HAVING clause, just as the triggers delete
  // rows that reach 0. A filled table and one kept by the triggers therefore hold the same rows,
  // with no row standing for an empty balance.
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

// Step 6 on SQL Server makes the journal's trigger again as a new database
// gets it; that of the lines, whose contributions stayed, is left.
TEST(WmsSchemaSqlServer, StepSixMakesTheJournalsTriggerAgainOnly) {
  // The expected trigger is taken from what step 4 records, not written out again. If the
  // generated trigger changes, this test keeps demanding that an upgraded database and a new one
  // get the same text.
  auto created = TUniConnection::CreateRecording();
  CreateWmsBalancesV4(*created);
  std::string trigger;
  // rfind with position 0 tests the beginning of the text only. The space after the trigger's name
  // in the searched prefix keeps a trigger with a longer name from matching.
  for (const std::string& sql : RecordedSql(*created))
    if (sql.rfind("CREATE TRIGGER tr_wms_ruch_saldo ", 0) == 0) trigger = sql;
  // Stops the test if step 4 no longer makes a trigger of that name, as there would be nothing to
  // compare with.
  ASSERT_FALSE(trigger.empty());
  // A second recording connection, so that the statements of step 4 are not mixed with those of
  // step 6.
  auto connection = TUniConnection::CreateRecording();
  RecreateWmsBalanceTriggersV6(*connection);
  EXPECT_THAT(RecordedSql(*connection),
              ElementsAreArray({std::string("DROP TRIGGER tr_wms_ruch_saldo"), trigger}));
}

// Step 8 on SQL Server makes both tables' triggers again as step 4 now
// makes them, each quantity rounded first.
TEST(WmsSchemaSqlServer, StepEightMakesBothTriggersAgain) {
  auto created = TUniConnection::CreateRecording();
  CreateWmsBalancesV4(*created);
  // Filled in the order of creation: the trigger of wms_ruch comes first and that of
  // magazyn_pozycja second. The expected list below relies on these positions.
  std::vector<std::string> triggers;
  for (const std::string& sql : RecordedSql(*created))
    if (sql.rfind("CREATE TRIGGER ", 0) == 0) triggers.push_back(sql);
  // Must stop the test when it fails, because triggers[0] and triggers[1] are read below without
  // another check.
  ASSERT_EQ(triggers.size(), 2u);
  auto connection = TUniConnection::CreateRecording();
  RoundWmsBalanceTriggersV8(*connection);
  // For each table the old trigger is dropped before the new one of the same name is created. The
  // other order would fail on a real server, where the name would still be taken.
  EXPECT_THAT(RecordedSql(*connection),
              ElementsAreArray({std::string("DROP TRIGGER tr_wms_ruch_saldo"), triggers[0],
                                std::string("DROP TRIGGER tr_magazyn_pozycja_saldo"),
                                triggers[1]}));
}

// Step 9 on SQL Server: both balances, their unique indexes, the triggers
// of the lines (the document sums, and before they change the issues they
// make), of the journal (every take-out), of the documents and of the
// settings (over the rows whose joined columns changed), then the filling.
TEST(WmsSchemaSqlServer, StepNineRecordsTheBoundBalancesTheirTriggersAndTheirFilling) {
  auto connection = TUniConnection::CreateRecording();
  // The step keeps two balances. wms_saldo_pozycji sums the lines by document, product and
  // warehouse. wms_saldo_wydan holds, by company, warehouse and product, what documents issue
  // minus what moves take out: issues of 7 with 4 taken out leave 3. A document counts only while
  // its warehouse has wlaczony = 1 and its id is above granica_dokumentu; the take-outs count
  // without that condition.
  CreateWmsBoundBalancesV9(*connection);
  // A document's issue is its negative sum turned positive, or 0. The lines' trigger therefore
  // adds the issue after the statement minus the issue before: a sum going from -3 to -7 adds 7 -
  // 3 = 4, one going from 2 to -3 adds 3 - 0 = 3. It reads the sum before the statement from
  // wms_saldo_pozycji, so the change in issues has to be worked out before that table is updated
  // in the same trigger; otherwise the lines would be counted twice.
  const std::vector<std::string> expected = {
      "CREATE TABLE wms_saldo_pozycji (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
      "id_magazyn_dokument INTEGER NOT NULL, id_towar INTEGER NOT NULL, id_magazyn INTEGER NOT "
      "NULL, ilosc DECIMAL(18,4) DEFAULT 0 NOT NULL)",
      "CREATE TABLE wms_saldo_wydan (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER "
      "NOT NULL, id_magazyn INTEGER NOT NULL, id_towar INTEGER NOT NULL, ilosc DECIMAL(18,4) "
      "DEFAULT 0 NOT NULL)",
      "CREATE UNIQUE INDEX ix_wms_saldo_pozycji ON wms_saldo_pozycji (id_magazyn_dokument, "
      "id_towar, id_magazyn) INCLUDE (ilosc)",
      "CREATE UNIQUE INDEX ix_wms_saldo_wydan ON wms_saldo_wydan (id_firma, id_magazyn, "
      "id_towar) INCLUDE (ilosc)",
      "CREATE TRIGGER tr_magazyn_pozycja_wydania ON magazyn_pozycja AFTER INSERT, UPDATE, DELETE "
      "AS BEGIN SET NOCOUNT ON; DECLARE @s1 TABLE (id_magazyn_dokument INTEGER, id_towar "
      "INTEGER, id_magazyn INTEGER, ilosc DECIMAL(18,4)); INSERT INTO @s1 (id_magazyn_dokument, "
      "id_towar, id_magazyn, ilosc) SELECT id_magazyn_dokument, id_towar, id_magazyn, "
      "SUM(ROUND(x.ilosc, 4)) FROM (SELECT r.id_magazyn_dokument AS id_magazyn_dokument, "
      "r.id_towar AS id_towar, COALESCE(r.id_magazyn, 0) AS id_magazyn, r.ilosc AS ilosc FROM "
      "inserted r UNION ALL SELECT r.id_magazyn_dokument AS id_magazyn_dokument, r.id_towar AS "
      "id_towar, COALESCE(r.id_magazyn, 0) AS id_magazyn, -(r.ilosc) AS ilosc FROM deleted r) x "
      "GROUP BY id_magazyn_dokument, id_towar, id_magazyn; DECLARE @d1_1 TABLE (id_firma "
      "INTEGER, id_magazyn INTEGER, id_towar INTEGER, ilosc DECIMAL(18,4)); INSERT INTO @d1_1 "
      "(id_firma, id_magazyn, id_towar, ilosc) SELECT id_firma, id_magazyn, id_towar, "
      "SUM(ROUND(x.ilosc, 4)) FROM (SELECT d.id_firma AS id_firma, r.id_magazyn AS id_magazyn, "
      "r.id_towar AS id_towar, ((CASE WHEN r.ilosc_po < 0 THEN -r.ilosc_po ELSE 0 END)) - ((CASE "
      "WHEN r.ilosc < 0 THEN -r.ilosc ELSE 0 END)) AS ilosc FROM (SELECT v.id_magazyn_dokument "
      "AS id_magazyn_dokument, v.id_towar AS id_towar, v.id_magazyn AS id_magazyn, "
      "COALESCE(a.ilosc, 0) AS ilosc, COALESCE(a.ilosc, 0) + v.ilosc AS ilosc_po FROM @s1 v LEFT "
      "JOIN wms_saldo_pozycji a WITH (UPDLOCK, HOLDLOCK) ON a.id_magazyn_dokument = "
      "v.id_magazyn_dokument AND a.id_towar = v.id_towar AND a.id_magazyn = v.id_magazyn WHERE "
      "v.ilosc <> 0) r "
      "INNER JOIN magazyn_dokument d ON d.id = r.id_magazyn_dokument INNER JOIN wms_magazyn m ON "
      "m.id_firma = d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 AND "
      "r.id_magazyn_dokument > m.granica_dokumentu) x GROUP BY id_firma, id_magazyn, id_towar "
      "HAVING SUM(ROUND(x.ilosc, 4)) <> 0; INSERT INTO wms_saldo_wydan (id_firma, id_magazyn, "
      "id_towar, ilosc) SELECT d.id_firma, d.id_magazyn, d.id_towar, 0 FROM @d1_1 d WHERE NOT "
      "EXISTS (SELECT 1 FROM wms_saldo_wydan s WITH (UPDLOCK, HOLDLOCK) WHERE s.id_firma = "
      "d.id_firma AND s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar); UPDATE s SET "
      "ilosc = s.ilosc + d.ilosc FROM wms_saldo_wydan s INNER JOIN @d1_1 d ON s.id_firma = "
      "d.id_firma AND s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar; DELETE s FROM "
      "wms_saldo_wydan s INNER JOIN @d1_1 d ON s.id_firma = d.id_firma AND s.id_magazyn = "
      "d.id_magazyn AND s.id_towar = d.id_towar WHERE s.ilosc = 0; INSERT INTO wms_saldo_pozycji "
      "(id_magazyn_dokument, id_towar, id_magazyn, ilosc) SELECT d.id_magazyn_dokument, "
      "d.id_towar, d.id_magazyn, 0 FROM @s1 d WHERE NOT EXISTS (SELECT 1 FROM wms_saldo_pozycji "
      "s WITH (UPDLOCK, HOLDLOCK) WHERE s.id_magazyn_dokument = d.id_magazyn_dokument AND "
      "s.id_towar = d.id_towar AND s.id_magazyn = d.id_magazyn); UPDATE s SET ilosc = s.ilosc + "
      "d.ilosc FROM wms_saldo_pozycji s INNER JOIN @s1 d ON s.id_magazyn_dokument = "
      "d.id_magazyn_dokument AND s.id_towar = d.id_towar AND s.id_magazyn = d.id_magazyn; DELETE "
      "s FROM wms_saldo_pozycji s INNER JOIN @s1 d ON s.id_magazyn_dokument = "
      "d.id_magazyn_dokument AND s.id_towar = d.id_towar AND s.id_magazyn = d.id_magazyn WHERE "
      "s.ilosc = 0; END",
      "CREATE TRIGGER tr_wms_ruch_wydania ON wms_ruch AFTER INSERT, UPDATE, DELETE AS BEGIN SET "
      "NOCOUNT ON; DECLARE @s1 TABLE (id_firma INTEGER, id_magazyn INTEGER, id_towar INTEGER, "
      "ilosc DECIMAL(18,4)); INSERT INTO @s1 (id_firma, id_magazyn, id_towar, ilosc) SELECT "
      "id_firma, id_magazyn, id_towar, SUM(ROUND(x.ilosc, 4)) FROM (SELECT r.id_firma AS "
      "id_firma, r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, -r.ilosc AS ilosc FROM "
      "inserted r WHERE r.id_wms_lokalizacja_z IS NOT NULL AND r.id_wms_lokalizacja_do IS NULL "
      "UNION ALL SELECT r.id_firma AS id_firma, r.id_magazyn AS id_magazyn, r.id_towar AS "
      "id_towar, -(-r.ilosc) AS ilosc FROM deleted r WHERE r.id_wms_lokalizacja_z IS NOT NULL "
      "AND r.id_wms_lokalizacja_do IS NULL) x GROUP BY id_firma, id_magazyn, id_towar; INSERT "
      "INTO wms_saldo_wydan (id_firma, id_magazyn, id_towar, ilosc) SELECT d.id_firma, "
      "d.id_magazyn, d.id_towar, 0 FROM @s1 d WHERE NOT EXISTS (SELECT 1 FROM wms_saldo_wydan s "
      "WITH (UPDLOCK, HOLDLOCK) WHERE s.id_firma = d.id_firma AND s.id_magazyn = d.id_magazyn "
      "AND s.id_towar = d.id_towar); UPDATE s SET ilosc = s.ilosc + d.ilosc FROM wms_saldo_wydan "
      "s INNER JOIN @s1 d ON s.id_firma = d.id_firma AND s.id_magazyn = d.id_magazyn AND "
      "s.id_towar = d.id_towar; DELETE s FROM wms_saldo_wydan s INNER JOIN @s1 d ON s.id_firma = "
      "d.id_firma AND s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar WHERE s.ilosc = 0; "
      "END",
      "CREATE TRIGGER tr_magazyn_dokument_wydania ON magazyn_dokument AFTER INSERT, UPDATE, "
      "DELETE AS BEGIN SET NOCOUNT ON; DECLARE @c1 TABLE (id_firma INTEGER, id_magazyn INTEGER, "
      "id_towar INTEGER, ilosc DECIMAL(18,4)); INSERT INTO @c1 (id_firma, id_magazyn, id_towar, "
      "ilosc) SELECT id_firma, id_magazyn, id_towar, SUM(ROUND(x.ilosc, 4)) FROM (SELECT "
      "d.id_firma AS id_firma, r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, (CASE WHEN "
      "r.ilosc < 0 THEN -r.ilosc ELSE 0 END) AS ilosc FROM wms_saldo_pozycji r INNER JOIN "
      "(SELECT c.id, c.id_firma FROM inserted c WHERE NOT EXISTS (SELECT 1 FROM deleted o WHERE "
      "o.id = c.id AND o.id_firma = c.id_firma)) d ON d.id = r.id_magazyn_dokument INNER JOIN "
      "wms_magazyn m ON m.id_firma = d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony "
      "= 1 AND r.id_magazyn_dokument > m.granica_dokumentu UNION ALL SELECT d.id_firma AS "
      "id_firma, r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, -((CASE WHEN r.ilosc < 0 "
      "THEN -r.ilosc ELSE 0 END)) AS ilosc FROM wms_saldo_pozycji r INNER JOIN (SELECT c.id, "
      "c.id_firma FROM deleted c WHERE NOT EXISTS (SELECT 1 FROM inserted o WHERE o.id = c.id "
      "AND o.id_firma = c.id_firma)) d ON d.id = r.id_magazyn_dokument INNER JOIN wms_magazyn m "
      "ON m.id_firma = d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 AND "
      "r.id_magazyn_dokument > m.granica_dokumentu) x GROUP BY id_firma, id_magazyn, id_towar "
      "HAVING SUM(ROUND(x.ilosc, 4)) <> 0; INSERT INTO wms_saldo_wydan (id_firma, id_magazyn, "
      "id_towar, ilosc) SELECT d.id_firma, d.id_magazyn, d.id_towar, 0 FROM @c1 d WHERE NOT "
      "EXISTS (SELECT 1 FROM wms_saldo_wydan s WITH (UPDLOCK, HOLDLOCK) WHERE s.id_firma = "
      "d.id_firma AND s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar); UPDATE s SET "
      "ilosc = s.ilosc + d.ilosc FROM wms_saldo_wydan s INNER JOIN @c1 d ON s.id_firma = "
      "d.id_firma AND s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar; DELETE s FROM "
      "wms_saldo_wydan s INNER JOIN @c1 d ON s.id_firma = d.id_firma AND s.id_magazyn = "
      "d.id_magazyn AND s.id_towar = d.id_towar WHERE s.ilosc = 0; END",
      "CREATE TRIGGER tr_wms_magazyn_wydania ON wms_magazyn AFTER INSERT, UPDATE, DELETE AS "
      "BEGIN SET NOCOUNT ON; DECLARE @c1 TABLE (id_firma INTEGER, id_magazyn INTEGER, id_towar "
      "INTEGER, ilosc DECIMAL(18,4)); INSERT INTO @c1 (id_firma, id_magazyn, id_towar, ilosc) "
      "SELECT id_firma, id_magazyn, id_towar, SUM(ROUND(x.ilosc, 4)) FROM (SELECT d.id_firma AS "
      "id_firma, r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, (CASE WHEN r.ilosc < 0 THEN "
      "-r.ilosc ELSE 0 END) AS ilosc FROM wms_saldo_pozycji r INNER JOIN magazyn_dokument d ON "
      "d.id = r.id_magazyn_dokument INNER JOIN (SELECT c.id, c.id_firma, c.id_magazyn, "
      "c.wlaczony, c.granica_dokumentu FROM inserted c WHERE NOT EXISTS (SELECT 1 FROM deleted o "
      "WHERE o.id = c.id AND o.id_firma = c.id_firma AND o.id_magazyn = c.id_magazyn AND "
      "o.wlaczony = c.wlaczony AND o.granica_dokumentu = c.granica_dokumentu)) m ON m.id_firma = "
      "d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 AND r.id_magazyn_dokument "
      "> m.granica_dokumentu UNION ALL SELECT d.id_firma AS id_firma, r.id_magazyn AS "
      "id_magazyn, r.id_towar AS id_towar, -((CASE WHEN r.ilosc < 0 THEN -r.ilosc ELSE 0 END)) "
      "AS ilosc FROM wms_saldo_pozycji r INNER JOIN magazyn_dokument d ON d.id = "
      "r.id_magazyn_dokument INNER JOIN (SELECT c.id, c.id_firma, c.id_magazyn, c.wlaczony, "
      "c.granica_dokumentu FROM deleted c WHERE NOT EXISTS (SELECT 1 FROM inserted o WHERE o.id "
      "= c.id AND o.id_firma = c.id_firma AND o.id_magazyn = c.id_magazyn AND o.wlaczony = "
      "c.wlaczony AND o.granica_dokumentu = c.granica_dokumentu)) m ON m.id_firma = d.id_firma "
      "AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 AND r.id_magazyn_dokument > "
      "m.granica_dokumentu) x GROUP BY id_firma, id_magazyn, id_towar HAVING SUM(ROUND(x.ilosc, "
      "4)) <> 0; INSERT INTO wms_saldo_wydan (id_firma, id_magazyn, id_towar, ilosc) SELECT "
      "d.id_firma, d.id_magazyn, d.id_towar, 0 FROM @c1 d WHERE NOT EXISTS (SELECT 1 FROM "
      "wms_saldo_wydan s WITH (UPDLOCK, HOLDLOCK) WHERE s.id_firma = d.id_firma AND s.id_magazyn "
      "= d.id_magazyn AND s.id_towar = d.id_towar); UPDATE s SET ilosc = s.ilosc + d.ilosc FROM "
      "wms_saldo_wydan s INNER JOIN @c1 d ON s.id_firma = d.id_firma AND s.id_magazyn = "
      "d.id_magazyn AND s.id_towar = d.id_towar; DELETE s FROM wms_saldo_wydan s INNER JOIN @c1 "
      "d ON s.id_firma = d.id_firma AND s.id_magazyn = d.id_magazyn AND s.id_towar = d.id_towar "
      "WHERE s.ilosc = 0; END",
      "INSERT INTO wms_saldo_pozycji (id_magazyn_dokument, id_towar, id_magazyn, ilosc) SELECT "
      "id_magazyn_dokument, id_towar, id_magazyn, ROUND(SUM(ROUND(x.ilosc, 4)), 4) AS ilosc FROM "
      "(SELECT r.id_magazyn_dokument AS id_magazyn_dokument, r.id_towar AS id_towar, "
      "COALESCE(r.id_magazyn, 0) AS id_magazyn, r.ilosc AS ilosc FROM magazyn_pozycja r) x GROUP "
      "BY id_magazyn_dokument, id_towar, id_magazyn HAVING ROUND(SUM(ROUND(x.ilosc, 4)), 4) <> 0",
      "INSERT INTO wms_saldo_wydan (id_firma, id_magazyn, id_towar, ilosc) SELECT id_firma, "
      "id_magazyn, id_towar, ROUND(SUM(ROUND(x.ilosc, 4)), 4) AS ilosc FROM (SELECT r.id_firma "
      "AS id_firma, r.id_magazyn AS id_magazyn, r.id_towar AS id_towar, -r.ilosc AS ilosc FROM "
      "wms_ruch r WHERE r.id_wms_lokalizacja_z IS NOT NULL AND r.id_wms_lokalizacja_do IS NULL "
      "UNION ALL SELECT d.id_firma AS id_firma, r.id_magazyn AS id_magazyn, r.id_towar AS "
      "id_towar, (CASE WHEN r.ilosc < 0 THEN -r.ilosc ELSE 0 END) AS ilosc FROM (SELECT "
      "id_magazyn_dokument, id_towar, id_magazyn, ROUND(SUM(ROUND(x.ilosc, 4)), 4) AS ilosc FROM "
      "(SELECT r.id_magazyn_dokument AS id_magazyn_dokument, r.id_towar AS id_towar, "
      "COALESCE(r.id_magazyn, 0) AS id_magazyn, r.ilosc AS ilosc FROM magazyn_pozycja r) x GROUP "
      "BY id_magazyn_dokument, id_towar, id_magazyn HAVING ROUND(SUM(ROUND(x.ilosc, 4)), 4) <> "
      "0) r INNER JOIN magazyn_dokument d ON d.id = r.id_magazyn_dokument INNER JOIN wms_magazyn "
      "m ON m.id_firma = d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 AND "
      "r.id_magazyn_dokument > m.granica_dokumentu) x GROUP BY id_firma, id_magazyn, id_towar "
      "HAVING ROUND(SUM(ROUND(x.ilosc, 4)), 4) <> 0"};
  // The document and settings triggers compare inserted with deleted rows and pass over those
  // whose joined columns are equal, so editing another column moves no balance. Switching a
  // warehouse on adds its issues: the old row fails wlaczony = 1 and subtracts nothing. The last
  // filling sums the lines itself instead of reading wms_saldo_pozycji.
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

// `text` with each `from` (found exactly once) replaced by its `to`.
std::string Replaced(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& changes) {
  // The changes are applied one after another to the same text, so a later search runs over what
  // the earlier ones have already put in. Each searched text must be unique at that moment, not
  // just in the original.
  for (const auto& [from, to] : changes) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // The check above reports the missing text but does not stop the function: the ASSERT macros
    // return without a value and cannot be used where a string is returned. Going on with npos
    // would make replace throw, so the change is skipped.
    if (at == std::string::npos) continue;
    // The search goes on one character after the first hit, so an overlapping second occurrence is
    // noticed too.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  return text;
}

// Step 10 on SQL Server makes the triggers of the lines, the documents and
// the settings again as step 9 made them, but reading under locks held to
// the end of the transaction: the lines' trigger first locks the documents
// (an update lock) and the settings (a shared one) of the statement's
// lines whose sums change, then reads the document sums (under update
// locks, as before) and the same documents and settings again; those of the
// documents and the settings read the document sums and the other joined
// table under shared locks. The journal's trigger reads no joined row and
// stays. Then the indexes of the document sums and of the open documents
// by product.
TEST(WmsSchemaSqlServer, StepTenMakesTheTriggersAgainReadingTheRowsTheyJoinUnderLocks) {
  auto first = TUniConnection::CreateRecording();
  CreateWmsBoundBalancesV9(*first);
  // Keyed by trigger name, so the test does not depend on the order in which step 9 creates the
  // four triggers.
  std::map<std::string, std::string> triggers;
  // The prefix CREATE TRIGGER with its space is 15 characters long, so the name starts at position
  // 15 and runs to the next space. For the trigger of the lines this gives
  // tr_magazyn_pozycja_wydania.
  for (const std::string& sql : RecordedSql(*first))
    if (sql.rfind("CREATE TRIGGER ", 0) == 0) triggers[sql.substr(15, sql.find(' ', 15) - 15)] = sql;
  // Makes sure all four were collected: reading the map with a name it lacks would quietly add an
  // empty text.
  ASSERT_EQ(triggers.size(), 4u);
  auto connection = TUniConnection::CreateRecording();
  KeepWmsBoundBalancesPerLineV10(*connection);
  // The start of a join that reads the document sums under a shared lock held to the end of the
  // transaction. It occurs four times below, twice for each of the two triggers that read these
  // sums.
  const std::string sharedPozycji = "wms_saldo_pozycji r WITH (HOLDLOCK) INNER JOIN";
  // Each replacement names a text found once in its trigger. The two halves of the documents'
  // trigger join wms_magazyn with the same words, so the searched texts run on to UNION ALL in one
  // case and to the closing bracket with x in the other. In the settings' trigger the halves
  // differ by the minus sign and the additional brackets of the subtracted amount. The count read
  // into @l1_1 is not used afterwards; the reading itself takes the locks.
  const std::vector<std::string> expected = {
      "DROP TRIGGER tr_magazyn_pozycja_wydania",
      Replaced(triggers["tr_magazyn_pozycja_wydania"],
               {{"GROUP BY id_magazyn_dokument, id_towar, id_magazyn; DECLARE @d1_1",
                 "GROUP BY id_magazyn_dokument, id_towar, id_magazyn; DECLARE @l1_1 INT; SELECT "
                 "@l1_1 = COUNT(*) FROM @s1 r INNER JOIN magazyn_dokument d WITH (UPDLOCK, "
                 "HOLDLOCK) ON d.id = r.id_magazyn_dokument INNER JOIN wms_magazyn m WITH "
                 "(HOLDLOCK) ON m.id_firma = d.id_firma AND m.id_magazyn = r.id_magazyn WHERE "
                 "r.ilosc <> 0; DECLARE @d1_1"},
                {"v.ilosc <> 0) r INNER JOIN magazyn_dokument d ON",
                 "v.ilosc <> 0) r INNER JOIN magazyn_dokument d WITH (UPDLOCK, HOLDLOCK) ON"},
                {"INNER JOIN wms_magazyn m ON m.id_firma = d.id_firma AND m.id_magazyn = "
                 "r.id_magazyn WHERE m.wlaczony",
                 "INNER JOIN wms_magazyn m WITH (HOLDLOCK) ON m.id_firma = d.id_firma AND "
                 "m.id_magazyn = r.id_magazyn WHERE m.wlaczony"}}),
      "DROP TRIGGER tr_magazyn_dokument_wydania",
      Replaced(triggers["tr_magazyn_dokument_wydania"],
               {{"ilosc FROM wms_saldo_pozycji r INNER JOIN (SELECT c.id, c.id_firma FROM "
                 "inserted",
                 "ilosc FROM " + sharedPozycji + " (SELECT c.id, c.id_firma FROM inserted"},
                {"ilosc FROM wms_saldo_pozycji r INNER JOIN (SELECT c.id, c.id_firma FROM "
                 "deleted",
                 "ilosc FROM " + sharedPozycji + " (SELECT c.id, c.id_firma FROM deleted"},
                {"d.id = r.id_magazyn_dokument INNER JOIN wms_magazyn m ON m.id_firma = "
                 "d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 AND "
                 "r.id_magazyn_dokument > m.granica_dokumentu UNION ALL",
                 "d.id = r.id_magazyn_dokument INNER JOIN wms_magazyn m WITH (HOLDLOCK) ON "
                 "m.id_firma = d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 "
                 "AND r.id_magazyn_dokument > m.granica_dokumentu UNION ALL"},
                {"d.id = r.id_magazyn_dokument INNER JOIN wms_magazyn m ON m.id_firma = "
                 "d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 AND "
                 "r.id_magazyn_dokument > m.granica_dokumentu) x",
                 "d.id = r.id_magazyn_dokument INNER JOIN wms_magazyn m WITH (HOLDLOCK) ON "
                 "m.id_firma = d.id_firma AND m.id_magazyn = r.id_magazyn WHERE m.wlaczony = 1 "
                 "AND r.id_magazyn_dokument > m.granica_dokumentu) x"}}),
      "DROP TRIGGER tr_wms_magazyn_wydania",
      Replaced(triggers["tr_wms_magazyn_wydania"],
               {{"(CASE WHEN r.ilosc < 0 THEN -r.ilosc ELSE 0 END) AS ilosc FROM wms_saldo_pozycji "
                 "r INNER JOIN magazyn_dokument d ON",
                 "(CASE WHEN r.ilosc < 0 THEN -r.ilosc ELSE 0 END) AS ilosc FROM " + sharedPozycji +
                     " magazyn_dokument d WITH (HOLDLOCK) ON"},
                {"-((CASE WHEN r.ilosc < 0 THEN -r.ilosc ELSE 0 END)) AS ilosc FROM "
                 "wms_saldo_pozycji r INNER JOIN magazyn_dokument d ON",
                 "-((CASE WHEN r.ilosc < 0 THEN -r.ilosc ELSE 0 END)) AS ilosc FROM " +
                     sharedPozycji + " magazyn_dokument d WITH (HOLDLOCK) ON"}}),
      "CREATE INDEX ix_wms_saldo_pozycji_towar ON wms_saldo_pozycji (id_towar, id_magazyn)",
      "CREATE INDEX ix_wms_saldo_dokumentu_towar ON wms_saldo_dokumentu (id_magazyn, id_towar)",
      "CREATE INDEX ix_towar_partie_wms ON towar (id_firma, rodzaj) WHERE partie = 1"};
  // The trigger tr_wms_ruch_wydania appears nowhere in the list, so a step that dropped or rebuilt
  // it would fail here.
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

TEST(WmsSchemaSqlServer, StepSevenKeepsTheIndexesByDocumentAndTaskWhole) {
  auto connection = TUniConnection::CreateRecording();
  NarrowWmsJournalNullIndexesV7(*connection);
  // No statement at all means that both indexes stay on SQL Server as step 1 created them. The
  // narrowing itself is tested on SQLite, where this step does rebuild them for moves that have a
  // document or a task.
  EXPECT_TRUE(RecordedSql(*connection).empty());
}

TEST(WmsSchemaSqlServer, StepElevenChangesNothingWithoutReplace) {
  auto connection = TUniConnection::CreateRecording();
  // The step deals with rows replaced by INSERT OR REPLACE and UPDATE OR REPLACE, which are SQLite
  // statements. On SQL Server it must leave the triggers of the earlier steps as they are.
  GuardWmsBalanceTriggersV11(*connection);
  EXPECT_TRUE(RecordedSql(*connection).empty());
}

TEST(WmsSchemaSqlServer, StepTwelveChangesNothingWithoutReplaceOrRowid) {
  auto connection = TUniConnection::CreateRecording();
  // Covers the hidden row number of SQLite under its names rowid, _rowid_ and oid. SQL Server has
  // no such column, so the step must record nothing there.
  CoverWmsBalanceGuardV12(*connection);
  EXPECT_TRUE(RecordedSql(*connection).empty());
}

TEST(WmsSchemaSqlServer, StepsThirteenToFifteenChangeNothing) {
  // One connection serves the three steps, because the single check at the end has to hold for all
  // of them together.
  auto connection = TUniConnection::CreateRecording();
  NetWmsBalanceTriggersV13(*connection);
  ProbeWmsBalanceGuardV14(*connection);
  OnceWmsBalanceChangeV15(*connection);
  EXPECT_TRUE(RecordedSql(*connection).empty());
}

TEST(WmsSchemaRegistration, FifteenStepsAfterTheStockModulesAndTheUsageCheckOnce) {
  RegisterWms();
  // The second call is the point of the test: registering again must not add the steps a second
  // time, which would give 30 entries here instead of 15.
  RegisterWms();
  std::vector<const TDbMigration*> steps;
  for (const TDbMigration& m : TDbMigrator::Global().Migrations()) {
    // The migrator is shared by the whole program and holds the steps of other modules as well, so
    // those of this module are picked out by name, in the order the migrator keeps them.
    if (m.Module == "Wms") steps.push_back(&m);
  }
  // Has to stop the test when it fails, since the lines below read positions up to 14 directly.
  ASSERT_EQ(steps.size(), 15u);
  // Positions count from 0 and versions from 1, so a step stands at its version minus 1. Checking
  // both shows that the steps are kept in ascending order, which they need because the later ones
  // rebuild tables, indexes and triggers made by the earlier ones.
  EXPECT_EQ(steps[0]->Version, 1);
  EXPECT_EQ(steps[0]->Description,
            "Magazyn WMS: ustawienia WMS magazynów, strefy, lokalizacje, lokalizacje stałe "
            "towarów, ruchy WMS");
  EXPECT_EQ(steps[1]->Version, 2);
  EXPECT_EQ(steps[1]->Description,
            "Magazyn WMS: indeksy dziennika ruchów WMS (stany lokalizacji, magazynów i towarów)");
  EXPECT_EQ(steps[2]->Version, 3);
  EXPECT_EQ(steps[2]->Description,
            "Magazyn WMS: indeks ruchów WMS dokumentu i towaru (pokrycie dokumentów ruchami)");
  EXPECT_EQ(steps[3]->Version, 4);
  EXPECT_EQ(steps[3]->Description,
            "Magazyn WMS: salda lokalizacji, magazynów i dokumentów prowadzone wyzwalaczami z "
            "dziennika ruchów i pozycji dokumentów");
  EXPECT_EQ(steps[4]->Version, 5);
  EXPECT_EQ(steps[4]->Description,
            "Magazyn WMS: dziennik ruchów WMS bez indeksów sum (stany czytane z sald), indeks "
            "ruchów dokumentu i towaru tylko dla ruchów z dokumentem");
  EXPECT_EQ(steps[5]->Version, 6);
  EXPECT_EQ(steps[5]->Description,
            "Magazyn WMS: wyzwalacze sald zapisujące wiersz salda jednym przejściem, przesunięcie "
            "między lokalizacjami bez zapisów w saldach różnic i dokumentów");
  EXPECT_EQ(steps[7]->Version, 8);
  EXPECT_EQ(steps[7]->Description,
            "Magazyn WMS: wyzwalacze sald dodające każdą ilość zaokrągloną do czterech miejsc po "
            "przecinku, jak sumuje ją kontrola sald");
  EXPECT_EQ(steps[8]->Version, 9);
  EXPECT_EQ(steps[8]->Description,
            "Magazyn WMS: saldo wydań dokumentów ponad granicą i zdjęć z lokalizacji prowadzone "
            "wyzwalaczami (granice ruchów pokrywających dokumenty)");
  EXPECT_EQ(steps[9]->Version, 10);
  EXPECT_EQ(steps[9]->Description,
            "Magazyn WMS: wyzwalacze salda wydań zmieniające przy każdej pozycji dokumentu tylko "
            "jej wiersze, odnajdywane po kluczu (na SQL Server czytające dokumenty i ustawienia "
            "pod blokadą), indeksy sum dokumentów i otwartych dokumentów według towaru oraz "
            "towarów z partiami");
  // From this step to the last one the work concerns SQLite, and the tests above show that the
  // steps record nothing on SQL Server. They are registered in the same list all the same, so the
  // module has one numbering of versions.
  EXPECT_EQ(steps[10]->Version, 11);
  EXPECT_EQ(steps[10]->Description,
            "Magazyn WMS: wyzwalacze sald odejmujące także wiersze zastąpione przez REPLACE "
            "(INSERT OR REPLACE, UPDATE OR REPLACE) przy wyłączonych wyzwalaczach rekurencyjnych");
  EXPECT_EQ(steps[11]->Version, 12);
  EXPECT_EQ(steps[11]->Description,
            "Magazyn WMS: wyzwalacze sald odejmujące wiersze zastąpione także przy zmianie rowid, "
            "_rowid_ lub oid i przy wartości domyślnej wpisanej przez REPLACE, wyzwalacze "
            "dokumentów i ustawień WMS także przy zmianie rowid");
  EXPECT_EQ(steps[12]->Version, 13);
  EXPECT_EQ(steps[12]->Description,
            "Magazyn WMS: wyzwalacze sald zapisujące każdy wiersz salda przez unikalny indeks "
            "klucza i przesuwające go raz o różnicę przy zmianie lub zastąpieniu wiersza o tych "
            "samych kluczach");
  EXPECT_EQ(steps[13]->Version, 14);
  EXPECT_EQ(steps[13]->Description,
            "Magazyn WMS: wyzwalacze sald zapamiętujące wiersze do odjęcia tylko przy instrukcji "
            "zastępującej wiersze (REPLACE), bez wierszy zapamiętanych po końcu instrukcji");
  EXPECT_EQ(steps[14]->Version, 15);
  EXPECT_EQ(steps[14]->Description,
            "Magazyn WMS: wyzwalacze sald liczące raz różnicę wiersza zastąpionego przez "
            "REPLACE na tym samym id i odejmujące ruch zastąpiony bez tabeli tymczasowej");
  // The tables of step 1 have foreign keys to towar and firma, so the modules that create those
  // must be known to the same migrator.
  EXPECT_TRUE(TDbMigrator::Global().HasModule("Towary"));
  EXPECT_TRUE(TDbMigrator::Global().HasModule("Firmy"));
}

// Adds two helpers to the migrated SQLite database of the fixture: one that removes the balances,
// for tests that start before step 4, and one that returns the query plan of a statement, for
// tests that have to show which index is used.
class WmsSchemaDb : public WmsDb {
 protected:
  // Takes the database back to before step 4: no balance tables, no
  // triggers (those of step 9 included).
  void DropBalances() {
    // The balances of step 9 go before those of step 4, in the reverse order of their creation.
    // Both lists come from the modules that make the balances, so the tests need not repeat the
    // names of the tables and triggers.
    for (const std::string& sql : WmsBoundBalanceDropSql()) Exec(sql);
    for (const std::string& sql : WmsBalanceDropSql()) Exec(sql);
    // Step 10's index of the catalogue outlives the balance tables.
    Exec("DROP INDEX ix_towar_partie_wms");
  }
  // The query plan's details of `sql`, joined.
  std::string PlanOf(const std::string& sql) {
    // SQLite returns the plan as rows with a column named detail. The texts are joined without a
    // separator, so callers look for an index name inside the whole string and do not compare it.
    TUniQuery plan(Db(), "EXPLAIN QUERY PLAN " + sql);
    std::string detail;
    for (plan.Open(); !plan.Eof(); plan.Next()) detail += plan.FieldByName("detail").AsString();
    return detail;
  }
};

TEST_F(WmsSchemaDb, MigratedTablesKeepTheirConstraints) {
  EXPECT_TRUE(Wms().SchemaExists());
  // The highest recorded version equals the constant of the code, so the fixture's database has
  // been through the steps up to the newest.
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'Wms'"), kWmsSchemaVersion);
  // Step 2 creates these three indexes and step 5 drops them again, so none may be left in a fully
  // migrated database.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ix_wms_ruch_magazyn', "
                   "'ix_wms_ruch_do_towar', 'ix_wms_ruch_z_towar')"),
            0);
  // Counts two indexes by name alone and the third only if its stored definition ends with the
  // condition that leaves out moves without a document, which is how step 5 narrows it on SQLite.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ix_magazyn_pozycja_wms', "
                   "'ix_magazyn_partia_wms') OR (name = 'ix_wms_ruch_dokument_towar' AND sql "
                   "LIKE '% WHERE id_magazyn_dokument IS NOT NULL')"),
            3);
  const int product = AddProduct("T1");
  // Returns true when the database rejects the statement. Only EDatabaseError is taken as a
  // refusal; another kind of exception would leave the function and fail the test instead of
  // passing for a broken constraint.
  auto refused = [&](const std::string& sql) {
    try {
      Exec(sql);
    } catch (const EDatabaseError&) {
      return true;
    }
    return false;
  };
  // Names just the two columns that have no default and may not be NULL. The other required
  // columns must be filled by the table itself, which the next two checks confirm.
  Exec("INSERT INTO wms_lokalizacja (id_firma, kod) VALUES (1, 'A')");
  EXPECT_EQ(Scalar("SELECT id_magazyn FROM wms_lokalizacja"), 0);  // NOT NULL DEFAULT 0
  EXPECT_EQ(Scalar("SELECT aktywna FROM wms_lokalizacja"), 1);
  // Rejected as a duplicate of company 1, warehouse 0 and code A. This works because the warehouse
  // is 0 and not NULL: SQLite treats NULLs in a unique key as different, so a second row would be
  // let in.
  EXPECT_TRUE(refused("INSERT INTO wms_lokalizacja (id_firma, kod) VALUES (1, 'A')"));
  // No company has the id 9, so this is rejected only if SQLite checks foreign keys on the
  // connection, which it does when they are switched on for it.
  EXPECT_TRUE(refused("INSERT INTO wms_lokalizacja (id_firma, kod) VALUES (9, 'B')"));
  EXPECT_TRUE(refused("INSERT INTO wms_lokalizacja (id_firma, kod, kolejnosc) VALUES (1, 'C', -1)"));
  // The allowed kinds run from 1 to 20, so 21 is the first value above the range. Code S is not
  // used yet, so the unique key cannot be the cause of the refusal.
  EXPECT_TRUE(refused("INSERT INTO wms_strefa (id_firma, kod, rodzaj) VALUES (1, 'S', 21)"));
  // Stops before the last two values, the quantity and the target location, so that each check
  // below can spoil one of them and leave the rest of the move valid.
  const std::string move =
      "INSERT INTO wms_ruch (id_firma, data, rodzaj, id_towar, ilosc, id_wms_lokalizacja_do) "
      "VALUES (1, '2026-01-01', 1, " + std::to_string(product) + ", ";
  // A quantity of 0 breaks the rule that a move's amount is above zero. The direction of a move is
  // given by its locations, never by a sign.
  EXPECT_TRUE(refused(move + "0, 1)"));
  // The statement names no source, so a NULL target leaves the move without any location, which
  // the table refuses.
  EXPECT_TRUE(refused(move + "1, NULL)"));
  Exec(move + "1, 1)");
  // Without a warehouse in the statement the place goes to warehouse 0, so the same insert again
  // repeats product and warehouse and is refused by the unique key.
  Exec("INSERT INTO wms_towar (id_firma, id_towar) VALUES (1, " + std::to_string(product) + ")");
  EXPECT_TRUE(refused("INSERT INTO wms_towar (id_firma, id_towar) VALUES (1, " +
                      std::to_string(product) + ")"));
}

// A database left at version 2 with moves linked to documents: step 3 adds
// the index, keeps every move, and the sum of a document's product reads
// through the new index.
TEST_F(WmsSchemaDb, StepThreeUpgradesAVersionTwoDatabaseWithItsMoves) {
  // Puts the journal's indexes back to their state before they were dropped and narrowed. The
  // index of step 3 is still there after that, so it is removed separately in the next statement.
  for (const std::string& sql : WmsJournalIndexUndoSql()) Exec(sql);
  Exec("DROP INDEX ix_wms_ruch_dokument_towar");
  // Without their rows in the version table, steps 3 and later count as not run, and the upgrade
  // below runs them again. Every object they create has to be taken away first, or its creation
  // would fail because the name exists.
  Exec("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja >= 3");
  // Has to come before the moves are added. With the triggers gone, the moves reach the journal
  // only, and step 4 must later work out the balances from it, as in a real database of version 2.
  DropBalances();
  const int p = AddProduct("T1");
  const int q = AddProduct("T2");
  const int location = SaveLocation("A").Id;
  const int document = AddDocument();
  AddMove(0, 0, location, p, "2");
  AddMove(0, 0, location, q, "3");
  AddMove(0, 0, location, p, "4");
  // Has no condition on purpose: it links the three moves made so far. The move of 5 added after
  // it stays without a document.
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(document));
  AddMove(0, 0, location, p, "5");

  UpgradeWmsModule();
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'Wms'"), kWmsSchemaVersion);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_wms_ruch_dokument_towar'"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch"), 4);
  // Two of the four moves belong to the document and to product p: 2 + 4 = 6. The 3 is the other
  // product, and the 5 has no document.
  EXPECT_EQ(Scalar("SELECT SUM(ilosc) FROM wms_ruch WHERE id_magazyn_dokument = " +
                   std::to_string(document) + " AND id_towar = " + std::to_string(p) +
                   " AND id_magazyn = 0"),
            6);
  // The ids in the query are arbitrary, because the plan shows the chosen index and not the
  // result. The condition names the three leading columns of the index, which lets SQLite search
  // by all of them.
  EXPECT_THAT(PlanOf("SELECT SUM(ilosc) FROM wms_ruch WHERE id_magazyn_dokument = 1 AND "
                     "id_towar = 1 AND id_magazyn = 0"),
              ::testing::HasSubstr("ix_wms_ruch_dokument_towar"));
}

// A database left at version 4 with moves with and without a document:
// step 5 drops the journal's sum indexes and narrows the index by document,
// keeps every move, and every answer stays: the balances equal the
// journal's sums, a document's sum reads through the narrowed index, the
// move list of a location and the location's use read the journal.
TEST_F(WmsSchemaDb, StepFiveUpgradesAVersionFourDatabaseWithItsMoves) {
  for (const std::string& sql : WmsJournalIndexUndoSql()) Exec(sql);
  // Only the row of step 5 is removed, so the upgrade has this one step to run again, while the
  // balances and triggers of the other steps stay and follow the moves added below.
  Exec("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 5");
  const int p = AddProduct("T1");
  const int q = AddProduct("T2");
  const int a = SaveLocation("A").Id;
  const int b = SaveLocation("B").Id;
  const int document = AddDocument();
  // Product p: 2 come into A, 1.5 go from A to B and 0.5 leave from B. Product q: 3 come into A. A
  // location of 0 stands for no location, and the quantity may be written with a decimal comma.
  AddMove(0, 0, a, p, "2");
  AddMove(0, 0, a, q, "3");
  // Links the two receipts, the only moves so far. The shift and the take-out that follow stay
  // without a document, so both kinds of rows are present when the index is narrowed.
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(document));
  AddMove(0, a, b, p, "1,5");
  AddMove(0, b, 0, p, "0,5");
  // A filter by location finds moves that have it as source or as target. B is the target of the
  // shift and the source of the take-out, which gives two moves.
  TWmsMoveFilter ofB;
  ofB.LocationId = b;
  ASSERT_EQ(Wms().GetMoves(1, ofB).size(), 2u);

  UpgradeWmsModule();
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'Wms'"), kWmsSchemaVersion);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ix_wms_ruch_magazyn', "
                   "'ix_wms_ruch_do_towar', 'ix_wms_ruch_z_towar')"),
            0);
  // The stored definition must end with the condition, so an index of the same name left whole
  // would not be counted. That shows step 5 has run again.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_wms_ruch_dokument_towar' "
                   "AND sql LIKE '% WHERE id_magazyn_dokument IS NOT NULL'"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch"), 4);
  // The check compares the kept balances with sums made afresh from the journal and the lines; 0
  // means that it found no difference.
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  // B received 1.5 and gave 0.5, so 1 is left. The triggers kept this number while the moves were
  // added, and the step must not disturb it.
  EXPECT_EQ(Scalar("SELECT ilosc FROM wms_saldo_lokalizacji WHERE id_wms_lokalizacja = " +
                   std::to_string(b)),
            1);
  // The document has the receipts of both products, and the condition on q picks the one of 3.
  EXPECT_EQ(Scalar("SELECT SUM(ilosc) FROM wms_ruch WHERE id_magazyn_dokument = " +
                   std::to_string(document) + " AND id_towar = " + std::to_string(q) +
                   " AND id_magazyn = 0"),
            3);
  EXPECT_THAT(PlanOf("SELECT SUM(ilosc) FROM wms_ruch WHERE id_magazyn_dokument = 1 AND "
                     "id_towar = 1 AND id_magazyn = 0"),
              ::testing::HasSubstr("ix_wms_ruch_dokument_towar"));
  EXPECT_EQ(Wms().GetMoves(1, ofB).size(), 2u);
  try {
    // The balance of B would not explain the refusal alone: the message speaks of moves, so the
    // journal is what is asked, now without the indexes by location that step 5 removed.
    Wms().DeleteLocation(1, 0, b);
    // Reached only if the deletion went through. The exception is caught by hand instead of with a
    // macro because the text of the message has to be compared.
    FAIL() << "a location with moves was deleted";
  } catch (const EWmsError& e) {
    EXPECT_STREQ(e.what(),
                 "Lokalizacja B ma ruchy WMS - nie usuwa się jej, oznacz ją jako nieaktywną.");
  }
}

// A database left at version 6 with moves with and without a document or a
// task: step 7 narrows both indexes to the moves that have one, every move
// stays, the moves without either are no longer in them, and the reads by
// document and by task still go through them with the same answers.
TEST_F(WmsSchemaDb, StepSevenUpgradesAVersionSixDatabaseWithItsMoves) {
  // Drops the narrowed indexes so that the two statements below can create them again over whole
  // columns, in the form that step 1 gives them.
  for (const char* index : {"ix_wms_ruch_dokument", "ix_wms_ruch_zadanie"})
    Exec(std::string("DROP INDEX ") + index);
  Exec("CREATE INDEX ix_wms_ruch_dokument ON wms_ruch (id_magazyn_dokument)");
  Exec("CREATE INDEX ix_wms_ruch_zadanie ON wms_ruch (id_wms_zadanie)");
  // With just this row gone, the upgrade runs step 7 alone and finds the database as step 6 left
  // it.
  Exec("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 7");
  const int p = AddProduct("T1");
  const int a = SaveLocation("A").Id;
  const int b = SaveLocation("B").Id;
  const int document = AddDocument();
  // The four moves are a receipt of 5 into A, shifts of 2 and 1 from A to B, and a take-out of 0.5
  // from B. The amounts differ, so the statements below can pick a move by its quantity.
  AddMove(0, 0, a, p, "5");
  AddMove(0, a, b, p, "2");
  AddMove(0, a, b, p, "1");
  AddMove(0, b, 0, p, "0,5");
  // Only the receipt has no source location, so it alone gets the document.
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(document) +
       " WHERE id_wms_lokalizacja_z IS NULL");
  // The column has no foreign key in step 1, so the number 7 needs no task behind it. Just the
  // shift of 2 gets it; the other three moves keep NULL and must be left out of the narrowed
  // index.
  Exec("UPDATE wms_ruch SET id_wms_zadanie = 7 WHERE ilosc = 2");

  UpgradeWmsModule();
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'Wms'"), kWmsSchemaVersion);
  // Counts each of the two names only together with its own condition at the end of the stored
  // definition, so the result is 2 when both were narrowed and each to the right column.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE (name = 'ix_wms_ruch_dokument' AND "
                   "sql LIKE '% WHERE id_magazyn_dokument IS NOT NULL') OR (name = "
                   "'ix_wms_ruch_zadanie' AND sql LIKE '% WHERE id_wms_zadanie IS NOT NULL')"),
            2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch"), 4);
  // Narrowing an index must not touch the rows: one of the four moves still has a task and the
  // other three are still in the table.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_zadanie IS NOT NULL"), 1);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  // An index limited to rows with a task can serve this query because a column equal to 7 cannot
  // be NULL. SQLite draws that conclusion itself, so the statements that read by task need no
  // additional condition.
  EXPECT_THAT(PlanOf("SELECT id FROM wms_ruch WHERE id_wms_zadanie = 7"),
              ::testing::HasSubstr("ix_wms_ruch_zadanie"));
  EXPECT_THAT(PlanOf("SELECT id FROM wms_ruch WHERE id_magazyn_dokument = 1"),
              ::testing::HasSubstr("ix_wms_ruch_dokument"));
  // The same question asked through the repository, to show that the reading code still gets its
  // answer: of the four moves only the shift of 2 carries the task.
  TWmsMoveFilter ofTask;
  ofTask.TaskId = 7;
  const std::vector<TWmsMove> taskMoves = Wms().GetMoves(1, ofTask);
  ASSERT_EQ(taskMoves.size(), 1u);
  EXPECT_EQ(taskMoves[0].Quantity, testing::Qty("2"));
  // A move given a task after the step is found by it.
  AddMove(0, b, a, p, "0,25");
  // The move was inserted without a task and so was not in the index. The update has to bring it
  // in, which the database does when the row begins to meet the condition.
  Exec("UPDATE wms_ruch SET id_wms_zadanie = 7 WHERE ilosc = 0.25");
  // A further move without a task, made after the step. It must not turn up in the list, so the
  // count is 2: the moves of 2 and 0.25.
  AddMove(0, b, a, p, "0,125");
  EXPECT_EQ(Wms().GetMoves(1, ofTask).size(), 2u);
}

TEST_F(WmsSchemaDb, UsageCheckNamesPlacesAndMovesAndKeepsTheProduct) {
  const int used = AddProduct("T1");
  const int placed = AddProduct("T2");
  const int unused = AddProduct("T3");
  const TWmsLocation a = SaveLocation("A");
  AddMove(0, 0, a.Id, used, "1");
  // This product has a fixed place but no moves, and the first one has a move but no place. Either
  // alone must be enough to count as used.
  Exec("INSERT INTO wms_towar (id_firma, id_towar) VALUES (1, " + std::to_string(placed) + ")");
  EXPECT_EQ(WmsProductUsage(Db(), used), "ma lokalizacje albo ruchy w magazynie WMS");
  EXPECT_EQ(WmsProductUsage(Db(), placed), "ma lokalizacje albo ruchy w magazynie WMS");
  // An empty text means that nothing in this module holds the product. Other texts are the reason
  // for keeping it.
  EXPECT_EQ(WmsProductUsage(Db(), unused), "");

  // Goes through the product repository, which knows the WMS tables only by way of the usage check
  // that the module registers. The exception shows that the check is asked before a product is
  // deleted.
  EXPECT_THROW(Products().DeleteProduct(1, used), EProductError);
  // The product without a place or a move must still be deletable, so the check does not block
  // deletion in general.
  Products().DeleteProduct(1, unused);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar WHERE id = " + std::to_string(unused)), 0);
}

TEST(WmsSchemaUsage, AnswersEmptyWhereTheModuleWasNeverMigrated) {
  TUniConnection db;
  db.ProviderName = "SQLite";
  // A new in-memory database has no tables at all, neither those of WMS nor those of the
  // catalogue.
  db.Database = ":memory:";
  db.Connect();
  // The check must notice that its tables are missing and answer that the product is not used. If
  // it queried them directly, SQLite would raise an error for a table that does not exist, and
  // deleting a product would fail in a database without this module.
  EXPECT_EQ(WmsProductUsage(db, 1), "");
}

}  // namespace
}  // namespace trelvik
