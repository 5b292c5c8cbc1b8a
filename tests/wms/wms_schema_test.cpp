// Module "Wms": the statements of its steps in the SQL Server dialect, the
// tables it leaves on SQLite with their constraints, its registration and the
// product usage check.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/migrator.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "wms/wms_schema.h"
#include "wms_fixture.h"

namespace trelvik {
namespace {

using ::testing::ElementsAreArray;
using testing::WmsDb;

std::vector<std::string> RecordedSql(TUniConnection& connection) {
  std::vector<std::string> texts;
  for (const TDbRecordedStatement& statement : connection.Recorded()) texts.push_back(statement.SQL);
  return texts;
}

const char* const kAudit =
    "utworzyl NVARCHAR(100), data_utworzenia DATETIME2, zmienil NVARCHAR(100), "
    "data_modyfikacji DATETIME2, wersja INTEGER DEFAULT 0 NOT NULL, ";

TEST(WmsSchemaSqlServer, StepOneRecordsItsStatementsInOrder) {
  auto connection = TUniConnection::CreateRecording();
  CreateWmsTablesV1(*connection);
  const std::string audit = kAudit;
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
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

TEST(WmsSchemaSqlServer, CompactModeWritesDatetime) {
  auto connection = TUniConnection::CreateRecording({"SQL Server.Provider=prCompact"});
  CreateWmsTablesV1(*connection);
  for (const std::string& sql : RecordedSql(*connection))
    EXPECT_EQ(sql.find("DATETIME2"), std::string::npos) << sql;
  EXPECT_NE(RecordedSql(*connection)[5].find("data DATETIME NOT NULL"), std::string::npos);
}

TEST(WmsSchemaSqlServer, StepTwoAddsTheJournalIndexesOnly) {
  auto connection = TUniConnection::CreateRecording();
  CreateWmsJournalIndexesV2(*connection);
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
  CreateWmsDocumentIndexV3(*connection);
  EXPECT_THAT(RecordedSql(*connection),
              ElementsAreArray({std::string("CREATE INDEX ix_wms_ruch_dokument_towar ON wms_ruch "
                                            "(id_magazyn_dokument, id_towar, id_magazyn)")}));
}

TEST(WmsSchemaRegistration, ThreeStepsAfterTheStockModulesAndTheUsageCheckOnce) {
  RegisterWms();
  RegisterWms();
  std::vector<const TDbMigration*> steps;
  for (const TDbMigration& m : TDbMigrator::Global().Migrations()) {
    if (m.Module == "Wms") steps.push_back(&m);
  }
  ASSERT_EQ(steps.size(), 3u);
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
  EXPECT_TRUE(TDbMigrator::Global().HasModule("Towary"));
  EXPECT_TRUE(TDbMigrator::Global().HasModule("Firmy"));
}

class WmsSchemaDb : public WmsDb {};

TEST_F(WmsSchemaDb, MigratedTablesKeepTheirConstraints) {
  EXPECT_TRUE(Wms().SchemaExists());
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'Wms'"), 3);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ix_wms_ruch_magazyn', "
                   "'ix_wms_ruch_do_towar', 'ix_wms_ruch_z_towar', 'ix_magazyn_pozycja_wms', "
                   "'ix_magazyn_partia_wms', 'ix_wms_ruch_dokument_towar')"),
            6);
  const int product = AddProduct("T1");
  auto refused = [&](const std::string& sql) {
    try {
      Exec(sql);
    } catch (const EDatabaseError&) {
      return true;
    }
    return false;
  };
  Exec("INSERT INTO wms_lokalizacja (id_firma, kod) VALUES (1, 'A')");
  EXPECT_EQ(Scalar("SELECT id_magazyn FROM wms_lokalizacja"), 0);  // NOT NULL DEFAULT 0
  EXPECT_EQ(Scalar("SELECT aktywna FROM wms_lokalizacja"), 1);
  EXPECT_TRUE(refused("INSERT INTO wms_lokalizacja (id_firma, kod) VALUES (1, 'A')"));
  EXPECT_TRUE(refused("INSERT INTO wms_lokalizacja (id_firma, kod) VALUES (9, 'B')"));
  EXPECT_TRUE(refused("INSERT INTO wms_lokalizacja (id_firma, kod, kolejnosc) VALUES (1, 'C', -1)"));
  EXPECT_TRUE(refused("INSERT INTO wms_strefa (id_firma, kod, rodzaj) VALUES (1, 'S', 21)"));
  const std::string move =
      "INSERT INTO wms_ruch (id_firma, data, rodzaj, id_towar, ilosc, id_wms_lokalizacja_do) "
      "VALUES (1, '2026-01-01', 1, " + std::to_string(product) + ", ";
  EXPECT_TRUE(refused(move + "0, 1)"));
  EXPECT_TRUE(refused(move + "1, NULL)"));
  Exec(move + "1, 1)");
  Exec("INSERT INTO wms_towar (id_firma, id_towar) VALUES (1, " + std::to_string(product) + ")");
  EXPECT_TRUE(refused("INSERT INTO wms_towar (id_firma, id_towar) VALUES (1, " +
                      std::to_string(product) + ")"));
}

// A database left at version 2 with moves linked to documents: step 3 adds
// the index, keeps every move, and the sum of a document's product reads
// through the new index.
TEST_F(WmsSchemaDb, StepThreeUpgradesAVersionTwoDatabaseWithItsMoves) {
  Exec("DROP INDEX ix_wms_ruch_dokument_towar");
  Exec("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 3");
  const int p = AddProduct("T1");
  const int q = AddProduct("T2");
  const int location = SaveLocation("A").Id;
  const int document = AddDocument();
  AddMove(0, 0, location, p, "2");
  AddMove(0, 0, location, q, "3");
  AddMove(0, 0, location, p, "4");
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(document));
  AddMove(0, 0, location, p, "5");

  // The migrator remembers a migrated module per connection: the upgrade
  // opens the file anew.
  {
    TUniConnection connection;
    connection.ProviderName = "SQLite";
    connection.Database = dir_.File("wms.db");
    connection.Connect();
    std::string error;
    ASSERT_TRUE(TDbMigrator::Global().MigrateModule(connection, kWmsSchemaModule, error))
        << error;
  }
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'Wms'"), 3);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_wms_ruch_dokument_towar'"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch"), 4);
  EXPECT_EQ(Scalar("SELECT SUM(ilosc) FROM wms_ruch WHERE id_magazyn_dokument = " +
                   std::to_string(document) + " AND id_towar = " + std::to_string(p) +
                   " AND id_magazyn = 0"),
            6);
  TUniQuery plan(Db(),
                 "EXPLAIN QUERY PLAN SELECT SUM(ilosc) FROM wms_ruch WHERE id_magazyn_dokument = "
                 "1 AND id_towar = 1 AND id_magazyn = 0");
  std::string detail;
  for (plan.Open(); !plan.Eof(); plan.Next()) detail += plan.FieldByName("detail").AsString();
  EXPECT_THAT(detail, ::testing::HasSubstr("ix_wms_ruch_dokument_towar"));
}

TEST_F(WmsSchemaDb, UsageCheckNamesPlacesAndMovesAndKeepsTheProduct) {
  const int used = AddProduct("T1");
  const int placed = AddProduct("T2");
  const int unused = AddProduct("T3");
  const TWmsLocation a = SaveLocation("A");
  AddMove(0, 0, a.Id, used, "1");
  Exec("INSERT INTO wms_towar (id_firma, id_towar) VALUES (1, " + std::to_string(placed) + ")");
  EXPECT_EQ(WmsProductUsage(Db(), used), "ma lokalizacje albo ruchy w magazynie WMS");
  EXPECT_EQ(WmsProductUsage(Db(), placed), "ma lokalizacje albo ruchy w magazynie WMS");
  EXPECT_EQ(WmsProductUsage(Db(), unused), "");

  EXPECT_THROW(Products().DeleteProduct(used), EProductError);
  Products().DeleteProduct(unused);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM towar WHERE id = " + std::to_string(unused)), 0);
}

TEST(WmsSchemaUsage, AnswersEmptyWhereTheModuleWasNeverMigrated) {
  TUniConnection db;
  db.ProviderName = "SQLite";
  db.Database = ":memory:";
  db.Connect();
  EXPECT_EQ(WmsProductUsage(db, 1), "");
}

}  // namespace
}  // namespace trelvik
