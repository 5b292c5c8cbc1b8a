// Module "WmsZadania": its statements in the SQL Server dialect, the
// constraints its tables keep on SQLite, its registration, and the
// delivery-receipt check that lets Stock save a PZ from a delivery only where
// WMS is on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "task_fixture.h"
#include "wms/tasks/wms_task_schema.h"

namespace trelvik {
namespace {

using ::testing::ElementsAreArray;
using testing::TaskDb;

// Keeps the texts in the order they were sent, so a test can compare both wording and sequence.
std::vector<std::string> RecordedSql(TUniConnection& connection) {
  std::vector<std::string> texts;
  for (const TDbRecordedStatement& s : connection.Recorded()) texts.push_back(s.SQL);
  return texts;
}

// Compares the complete statements, so any change to a column, default or constraint shows up
// here. Databases that have already run step one do not run it again, so a later change to the
// tables belongs in a new step.
TEST(WmsTaskSchemaSqlServer, StepOneRecordsItsStatementsInOrder) {
  auto connection = TUniConnection::CreateRecording();
  CreateTaskTablesV1(*connection);
  // The order matters: a table must exist before another can refer to it, so tasks come before
  // lines, and lines before executions. The unique index on the operation id leaves out NULL,
  // because SQL Server would otherwise accept just one execution without an id.
  const std::vector<std::string> expected = {
      "CREATE TABLE wms_zadanie (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT "
      "NULL, id_magazyn INTEGER DEFAULT 0 NOT NULL, rodzaj SMALLINT NOT NULL, rok SMALLINT NOT "
      "NULL, numer_kolejny INTEGER NOT NULL, stan SMALLINT DEFAULT 1 NOT NULL, priorytet "
      "SMALLINT DEFAULT 2 NOT NULL, id_uzytkownik INTEGER, przydzielony NVARCHAR(100), zrodlo "
      "SMALLINT DEFAULT 0 NOT NULL, id_zrodla INTEGER, numer_zrodla NVARCHAR(256), "
      "id_kontrahent INTEGER, kontrahent_nazwa NVARCHAR(512), kontrahent_identyfikator "
      "NVARCHAR(50), numer_dostawy NVARCHAR(100), data DATETIME2 NOT NULL, termin DATETIME2, "
      "opis NVARCHAR(500), id_magazyn_dokument INTEGER, id_wms_zadanie_nadrzedne INTEGER, "
      "data_rozpoczecia DATETIME2, data_zakonczenia DATETIME2, utworzyl NVARCHAR(100), "
      "data_utworzenia DATETIME2, zmienil NVARCHAR(100), data_modyfikacji DATETIME2, wersja "
      "INTEGER DEFAULT 0 NOT NULL, CONSTRAINT fk_wms_zadanie_firma FOREIGN KEY (id_firma) "
      "REFERENCES firma (id), CONSTRAINT uq_wms_zadanie_numer UNIQUE (id_firma, rodzaj, rok, "
      "numer_kolejny), CONSTRAINT ck_wms_zadanie_rodzaj CHECK (rodzaj BETWEEN 1 AND 20), "
      "CONSTRAINT ck_wms_zadanie_stan CHECK (stan BETWEEN 1 AND 20), CONSTRAINT "
      "ck_wms_zadanie_priorytet CHECK (priorytet BETWEEN 1 AND 3))",
      "CREATE INDEX ix_wms_zadanie_stan ON wms_zadanie (id_firma, id_magazyn, stan)",
      "CREATE TABLE wms_zadanie_pozycja (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
      "id_wms_zadanie INTEGER NOT NULL, kolejnosc INTEGER NOT NULL, id_towar INTEGER NOT NULL, "
      "jednostka NVARCHAR(20), przelicznik DECIMAL(18,4), ilosc_plan DECIMAL(18,4) DEFAULT 0 NOT "
      "NULL, cena DECIMAL(18,4) DEFAULT 0 NOT NULL, id_wms_lokalizacja_z INTEGER, "
      "id_wms_lokalizacja_do INTEGER, partia NVARCHAR(50), data_waznosci DATETIME2, stan "
      "SMALLINT DEFAULT 1 NOT NULL, id_zamowienie INTEGER, id_pozycji_zrodla INTEGER, uwagi "
      "NVARCHAR(200), CONSTRAINT fk_wms_zadanie_pozycja_zadanie FOREIGN KEY (id_wms_zadanie) "
      "REFERENCES wms_zadanie (id), CONSTRAINT fk_wms_zadanie_pozycja_towar FOREIGN KEY "
      "(id_towar) REFERENCES towar (id), CONSTRAINT ck_wms_zadanie_pozycja_ilosc CHECK "
      "(ilosc_plan >= 0), CONSTRAINT ck_wms_zadanie_pozycja_stan CHECK (stan BETWEEN 1 AND "
      "20))",
      "CREATE INDEX ix_wms_zadanie_pozycja_zadanie ON wms_zadanie_pozycja (id_wms_zadanie)",
      "CREATE INDEX ix_wms_zadanie_pozycja_towar ON wms_zadanie_pozycja (id_towar)",
      "CREATE TABLE wms_zadanie_wykonanie (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
      "id_wms_zadanie INTEGER NOT NULL, id_wms_zadanie_pozycja INTEGER, rodzaj SMALLINT DEFAULT "
      "1 NOT NULL, id_towar INTEGER NOT NULL, ilosc DECIMAL(18,4) NOT NULL, partia "
      "NVARCHAR(50), data_waznosci DATETIME2, id_wms_lokalizacja INTEGER, id_operacji "
      "NVARCHAR(64), uzytkownik NVARCHAR(100), data DATETIME2 NOT NULL, id_wms_ruch INTEGER, "
      "uwagi NVARCHAR(200), CONSTRAINT fk_wms_zadanie_wykonanie_zadanie FOREIGN KEY "
      "(id_wms_zadanie) REFERENCES wms_zadanie (id), CONSTRAINT "
      "fk_wms_zadanie_wykonanie_pozycja FOREIGN KEY (id_wms_zadanie_pozycja) REFERENCES "
      "wms_zadanie_pozycja (id), CONSTRAINT fk_wms_zadanie_wykonanie_towar FOREIGN KEY "
      "(id_towar) REFERENCES towar (id), CONSTRAINT ck_wms_zadanie_wykonanie_ilosc CHECK "
      "(ilosc > 0), CONSTRAINT ck_wms_zadanie_wykonanie_rodzaj CHECK (rodzaj BETWEEN 1 AND "
      "20))",
      "CREATE INDEX ix_wms_zadanie_wykonanie_zadanie ON wms_zadanie_wykonanie (id_wms_zadanie)",
      "CREATE INDEX ix_wms_zadanie_wykonanie_pozycja ON wms_zadanie_wykonanie "
      "(id_wms_zadanie_pozycja)",
      "CREATE UNIQUE INDEX ux_wms_zadanie_wykonanie_operacja ON wms_zadanie_wykonanie "
      "(id_operacji) WHERE id_operacji IS NOT NULL",
      "CREATE TABLE wms_zadanie_zamowienie (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
      "id_wms_zadanie INTEGER NOT NULL, id_zamowienie INTEGER NOT NULL, id_magazyn_dokument "
      "INTEGER, CONSTRAINT fk_wms_zadanie_zamowienie_zadanie FOREIGN KEY (id_wms_zadanie) "
      "REFERENCES wms_zadanie (id), CONSTRAINT uq_wms_zadanie_zamowienie UNIQUE "
      "(id_wms_zadanie, id_zamowienie))",
  };
  // The matcher requires the same number of statements in the same order, so an additional
  // statement fails the test as well.
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

TEST(WmsTaskSchemaRegistration, OneStepAfterTheWmsModuleAndTheDeliveryCheck) {
  RegisterWmsTasks();
  // The second call is intentional: registering again must not add a second step.
  RegisterWmsTasks();
  int steps = 0;
  const TDbMigration* step = nullptr;
  for (const TDbMigration& m : TDbMigrator::Global().Migrations()) {
    if (m.Module == "WmsZadania") {
      ++steps;
      step = &m;
    }
  }
  // ASSERT ends the test here if no step was found. With EXPECT the lines below would go on to use
  // a null pointer.
  ASSERT_EQ(steps, 1);
  EXPECT_EQ(step->Version, 1);
  EXPECT_EQ(step->Description,
            "Magazyn WMS: zadania (przyjęcia, rozlokowanie, kompletacja, uzupełnianie, do "
            "zebrania), pozycje, wykonania");
  // The tasks build on the WMS module, so that module has to be registered as well.
  EXPECT_TRUE(TDbMigrator::Global().HasModule("Wms"));
}

class WmsTaskSchemaDb : public TaskDb {
 protected:
  // Tells whether the database rejected the statement. Other exceptions pass through and fail the
  // test. If the statement is accepted, its row stays in the table and counts in later checks.
  bool Refused(const std::string& sql) {
    try {
      Exec(sql);
    } catch (const EDatabaseError&) {
      return true;
    }
    return false;
  }
  // Builds an insert with the required columns only. Both additions are appended as they are and
  // must start with a comma: ", priorytet" with ", 4" adds one column and its value.
  std::string Task(int sequence, const std::string& extra = "", const std::string& values = "") {
    return "INSERT INTO wms_zadanie (id_firma, rodzaj, rok, numer_kolejny, data" + extra +
           ") VALUES (1, 3, 2025, " + std::to_string(sequence) + ", '2025-06-01'" + values + ")";
  }
};

TEST_F(WmsTaskSchemaDb, TablesKeepTheirKeysChecksAndDefaults) {
  EXPECT_TRUE(Tasks().SchemaExists());
  EXPECT_EQ(Scalar("SELECT wersja FROM wersja_bazy WHERE modul = 'WmsZadania'"), 1);
  Exec(Task(1));
  // Packs three defaults into one number: state 1 * 100 + priority 2 * 10 + source 0 = 120.
  EXPECT_EQ(Scalar("SELECT stan * 100 + priorytet * 10 + zrodlo FROM wms_zadanie"), 120);
  EXPECT_EQ(Scalar("SELECT id_magazyn FROM wms_zadanie"), 0);
  EXPECT_TRUE(Refused(Task(1)));  // uq_wms_zadanie_numer
  Exec("INSERT INTO wms_zadanie (id_firma, rodzaj, rok, numer_kolejny, data) "
       "VALUES (1, 2, 2025, 1, '2025-06-01')");  // another kind may have number 1
  // Uses the free number 2, so the refusal comes from the priority check and not from the unique
  // number. The state check below does the same.
  EXPECT_TRUE(Refused(Task(2, ", priorytet", ", 4")));
  EXPECT_TRUE(Refused(Task(2, ", stan", ", 0")));
  EXPECT_TRUE(Refused("INSERT INTO wms_zadanie (id_firma, rodzaj, rok, numer_kolejny, data) "
                      "VALUES (9, 3, 2025, 5, '2025-06-01')"));  // no such company
  const std::string product = std::to_string(productA_);
  // Refers to task 1, the first row inserted above, so the foreign key is satisfied and the
  // quantity alone decides.
  const std::string line = "INSERT INTO wms_zadanie_pozycja (id_wms_zadanie, kolejnosc, id_towar, "
                           "ilosc_plan) VALUES (1, 1, " + product + ", ";
  EXPECT_TRUE(Refused(line + "-1)"));
  // Zero is allowed as a planned quantity, while an executed quantity must be greater than zero.
  Exec(line + "0)");
  EXPECT_TRUE(Refused("INSERT INTO wms_zadanie_pozycja (id_wms_zadanie, kolejnosc, id_towar) "
                      "VALUES (99, 1, " + product + ")"));
  const std::string execution =
      "INSERT INTO wms_zadanie_wykonanie (id_wms_zadanie, id_towar, data, ilosc, id_operacji) "
      "VALUES (1, " + product + ", '2025-06-01', ";
  EXPECT_TRUE(Refused(execution + "0, NULL)"));
  Exec(execution + "1, 'OP-1')");
  EXPECT_TRUE(Refused(execution + "2, 'OP-1')"));  // ux_wms_zadanie_wykonanie_operacja
  // Two executions without an operation id may stand side by side, since the unique index covers
  // only rows that have one.
  Exec(execution + "1, NULL)");
  Exec(execution + "1, NULL)");
  // One execution with an id and two without make 3. The two refused ones left no row behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie_wykonanie"), 3);
  Exec("INSERT INTO wms_zadanie_zamowienie (id_wms_zadanie, id_zamowienie) VALUES (1, 5)");
  EXPECT_TRUE(Refused(
      "INSERT INTO wms_zadanie_zamowienie (id_wms_zadanie, id_zamowienie) VALUES (1, 5)"));
}

// A missing row and a row that is switched off give the same answer, no. The main warehouse, 0,
// has a switch of its own and does not follow warehouse A.
TEST_F(WmsTaskSchemaDb, DeliveryCheckAnswersWhetherWmsIsOn) {
  EXPECT_FALSE(WmsDeliveryReceiptCheck(Db(), 1, warehouseA_));  // no row
  SetWmsEnabled(1, warehouseA_, false);
  EXPECT_FALSE(WmsDeliveryReceiptCheck(Db(), 1, warehouseA_));
  SetWmsEnabled(1, warehouseA_, true);
  EXPECT_TRUE(WmsDeliveryReceiptCheck(Db(), 1, warehouseA_));
  EXPECT_FALSE(WmsDeliveryReceiptCheck(Db(), 2, warehouseA_));
  EXPECT_FALSE(WmsDeliveryReceiptCheck(Db(), 1, 0));
  SetWmsEnabled(1, 0, true);
  EXPECT_TRUE(WmsDeliveryReceiptCheck(Db(), 1, 0));

  // A new in-memory database has no tables at all. The check must answer no here instead of
  // failing, so that stock documents also work where WMS was not set up.
  TUniConnection bare;
  bare.ProviderName = "SQLite";
  bare.Database = ":memory:";
  bare.Connect();
  EXPECT_FALSE(WmsDeliveryReceiptCheck(bare, 1, 0));
}

// Shows the check from the side of Stock: the same document is saved or refused depending on the
// switch and on whether the check is registered.
TEST_F(WmsTaskSchemaDb, StockSavesAPzFromADeliveryOnlyWhereWmsIsOn) {
  RegisterWmsDeliveryCheck();
  // Builds a new document for each attempt, so nothing an earlier save may have written into it
  // affects the next one.
  auto delivery = [&] {
    TStockDocument d = NewStockDocument(1, TStockDocumentKind::sdkPurchase, testing::TaskNow());
    d.Source = TStockSource::ssDelivery;
    d.Party = TStockParty::Make(7, "Hurtownia Wschód", "5260001122");
    d.WarehouseId = warehouseA_;
    return d;
  };
  const std::string refusal =
      "Przyjęcie z dostawy bez faktury (PZ z dostawy) jest tylko w magazynie z włączonym WMS - "
      "poza WMS towar bez faktury przyjmuje się przyjęciem wewnętrznym (PW).";
  // Returns the message of the refusal, or "(nic)" when the save succeeds. Errors of other types
  // are not caught and fail the test.
  auto saveError = [&] {
    TStockDocument d = delivery();
    try {
      Products().SaveDocument(d, "Jan");
    } catch (const EProductError& e) {
      return std::string(e.what());
    }
    return std::string("(nic)");
  };
  EXPECT_EQ(saveError(), refusal);
  SetWmsEnabled(1, warehouseA_, true);
  EXPECT_EQ(saveError(), "(nic)");
  UnregisterWmsDeliveryCheck();
  // WMS is still on in the warehouse, yet the save is refused again: without a registered check,
  // Stock treats the answer as no.
  EXPECT_EQ(saveError(), refusal);
}

}  // namespace
}  // namespace trelvik
