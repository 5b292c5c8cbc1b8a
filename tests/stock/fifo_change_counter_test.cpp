// The counter of changes a product's valuation is computed from: the SQL
// Server dialect's statements as step 1 records them (its behaviour on
// SQLite: tests/wms/wms_balance_check_test.cpp, which writes as another
// program would).
#include "stock/fifo_change_counter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/migrator.h"
#include "platform/db/connection.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;

// Compares the SQL that FifoChangeCounterSql builds for a recording connection, word for word and
// in order, with one table and two triggers. Both triggers collect the affected products in @t and
// add 1 to each one's licznik, so one statement raises a product's count once, however many of its
// lines it touched. The second test runs the registered step 2 on such a connection and expects no
// statement at all.
TEST(FifoChangeCounterSqlServer, StepOneRecordsTheTableAndAStatementTriggerPerTable) {
  auto connection = TUniConnection::CreateRecording();
  // INTERSECT treats two NULLs as equal, so a line counts as changed only when a listed column
  // really differs; the price takes part only where ilosc is above 0. Comparing inserted with
  // deleted both ways catches a line moved from product 3 to product 8 under both numbers, and
  // UNION keeps @t's primary key unique. UPDATE has to run before INSERT: the other way round, a
  // new row would start at 2 instead of 1.
  EXPECT_THAT(
      FifoChangeCounterSql(*connection),
      ElementsAre(
          "CREATE TABLE magazyn_wycena_zmiany (id_towar INTEGER NOT NULL PRIMARY KEY, licznik "
          "BIGINT DEFAULT 0 NOT NULL)",
          "CREATE TRIGGER tr_magazyn_pozycja_wycena ON magazyn_pozycja AFTER INSERT, UPDATE, "
          "DELETE AS BEGIN SET NOCOUNT ON; DECLARE @t TABLE (id_towar INT NOT NULL PRIMARY "
          "KEY); INSERT INTO @t (id_towar) SELECT a.id_towar FROM inserted a WHERE NOT EXISTS "
          "(SELECT 1 FROM deleted b WHERE b.id = a.id AND EXISTS (SELECT a.id_towar, "
          "a.id_magazyn_dokument, a.kolejnosc, a.ilosc, a.rola, a.id_magazyn, a.partia, "
          "a.data_waznosci, a.id_partia, CASE WHEN a.ilosc > 0 THEN a.cena END INTERSECT SELECT "
          "b.id_towar, b.id_magazyn_dokument, b.kolejnosc, b.ilosc, b.rola, b.id_magazyn, "
          "b.partia, b.data_waznosci, b.id_partia, CASE WHEN b.ilosc > 0 THEN b.cena END)) "
          "UNION SELECT a.id_towar FROM deleted a WHERE NOT EXISTS (SELECT 1 FROM inserted b "
          "WHERE b.id = a.id AND EXISTS (SELECT a.id_towar, a.id_magazyn_dokument, a.kolejnosc, "
          "a.ilosc, a.rola, a.id_magazyn, a.partia, a.data_waznosci, a.id_partia, CASE WHEN "
          "a.ilosc > 0 THEN a.cena END INTERSECT SELECT b.id_towar, b.id_magazyn_dokument, "
          "b.kolejnosc, b.ilosc, b.rola, b.id_magazyn, b.partia, b.data_waznosci, b.id_partia, "
          "CASE WHEN b.ilosc > 0 THEN b.cena END)); UPDATE z SET licznik = z.licznik + 1 FROM "
          "magazyn_wycena_zmiany z INNER JOIN @t t ON t.id_towar = z.id_towar; INSERT INTO "
          "magazyn_wycena_zmiany (id_towar, licznik) SELECT t.id_towar, 1 FROM @t t WHERE NOT "
          "EXISTS (SELECT 1 FROM magazyn_wycena_zmiany z WHERE z.id_towar = t.id_towar); END",
          "CREATE TRIGGER tr_magazyn_dokument_wycena ON magazyn_dokument AFTER UPDATE AS BEGIN "
          "SET NOCOUNT ON; DECLARE @t TABLE (id_towar INT NOT NULL PRIMARY KEY); INSERT INTO @t "
          "(id_towar) SELECT DISTINCT p.id_towar FROM magazyn_pozycja p INNER JOIN inserted i "
          "ON i.id = p.id_magazyn_dokument INNER JOIN deleted d ON d.id = i.id WHERE NOT EXISTS "
          "(SELECT i.data, i.rodzaj INTERSECT SELECT d.data, d.rodzaj); UPDATE z SET licznik = "
          "z.licznik + 1 FROM magazyn_wycena_zmiany z INNER JOIN @t t ON t.id_towar = "
          "z.id_towar; INSERT INTO magazyn_wycena_zmiany (id_towar, licznik) SELECT t.id_towar, "
          "1 FROM @t t WHERE NOT EXISTS (SELECT 1 FROM magazyn_wycena_zmiany z WHERE z.id_towar "
          "= t.id_towar); END"));
}

// Step 2 mends SQLite's triggers only: SQL Server has no REPLACE nor rowid.
TEST(FifoChangeCounterSqlServer, StepTwoRecordsNothing) {
  auto connection = TUniConnection::CreateRecording();
  RegisterFifoChangeSchema();
  int found = 0;
  for (const TDbMigration& step : TDbMigrator::Global().Migrations())
    if (step.Module == kFifoChangeSchemaModule && step.Version == 2) {
      step.Proc(*connection);
      ++found;
    }
  // Without this count the test would pass even if no step 2 were registered, as nothing would
  // then be recorded either.
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(connection->Recorded().empty());
}

}  // namespace
}  // namespace trelvik
