// Schema step "WmsSpis" v2 on sheets closed before closing wrote the full
// sheet and the count times: missing lines appended with the book stock of
// the count day, an inventory made for a book sheet without one, count times
// written only where both are missing, reopened inventories and open
// sheets left alone, and the step run once through the migrator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "count_fixture.h"
#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "wms/counts/wms_count_schema.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using testing::CountDb;
using testing::Qty;

class CountInventories : public CountDb {
 protected:
  void SetUp() override {
    CountDb::SetUp();
    a01_ = SaveLocation("A-01");
    nut_ = AddProduct("NK1");
    bolt_ = AddProduct("BL1");
    washer_ = AddProduct("PD1");
    Book(nut_, "10", "2");
    Book(bolt_, "4", "1.5");
    AddMove(0, 0, a01_.Id, nut_, "10");
    AddMove(0, 0, a01_.Id, bolt_, "4");
  }

  void Book(int product, const char* quantity, const char* price) {
    TStockDocument d = NewStockDocument(1, TStockDocumentKind::sdkReceipt, EncodeDate(2026, 3, 1));
    Products().SaveDocument(d, "Jan");
    TStockLine line = MakeStockLine(product, Qty(quantity), Qty(price), TStockLineRole::slrItem);
    Products().SaveLine(d.CompanyId, d.Id, line, "Jan");
  }
  // A sheet over A-01 closed in the mode with the nut counted 9, the bolt 4
  // and the washer 0 (a line without stock).
  TWmsCountSheet Closed(TWmsCountMode mode) {
    TWmsCountScope scope;
    scope.LocationIds = {a01_.Id};
    const TWmsCountSheet sheet = NewSheet(scope);
    for (auto [product, quantity] : {std::pair{nut_, "9"}, {bolt_, "4"}, {washer_, "0"}})
      Counts().SetCount(1, 0, sheet.Id, a01_.Id, product, "", TDateTime(), Qty(quantity), true,
                        "Jan");
    Counts().SetLocationCounted(1, 0, sheet.Id, a01_.Id, true, "Jan");
    Counts().CloseSheet(1, 0, sheet.Id, mode, false, "Ewa");
    TWmsCountSheet closed;
    Counts().FindSheet(sheet.Id, closed);
    return closed;
  }
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    TUniQuery q(Db(), sql);
    for (q.Open(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Field(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> Lines(int inventory) {
    return Rows("SELECT kolejnosc, id_towar, printf('%.4f', stan), printf('%.4f', spisano), "
                "printf('%.4f', cena) FROM inwentaryzacja_pozycja WHERE id_inwentaryzacja = " +
                std::to_string(inventory) + " ORDER BY kolejnosc");
  }
  std::string Header(int inventory) {
    const auto rows = Rows(
        "SELECT numer_kolejny, zamknieta, COALESCE(strftime('%H:%M', spis_od), '-'), "
        "COALESCE(strftime('%H:%M', spis_do), '-'), wersja FROM inwentaryzacja WHERE id = " +
        std::to_string(inventory));
    return rows.empty() ? "(brak)" : rows.front();
  }
  void Step() { TWmsCountRepository::CompleteClosedInventories(Db()); }
  std::string Id(int id) { return std::to_string(id); }

  TWmsLocation a01_;
  int nut_ = 0, bolt_ = 0, washer_ = 0;
};

TEST_F(CountInventories, MissingLinesAndCountTimesAreCompletedOnce) {
  const TWmsCountSheet sheet = Closed(TWmsCountMode::wcmBook);
  const int inventory = sheet.InventoryId;
  // As an earlier close left it: only the product with a difference (the
  // second line), no times.
  Exec("DELETE FROM inwentaryzacja_pozycja WHERE id_towar <> " + Id(nut_));
  Exec("UPDATE inwentaryzacja SET spis_od = NULL, spis_do = NULL, wersja = 5");
  Exec("UPDATE wms_spis_operacja SET data = NULL");
  Step();
  EXPECT_THAT(Lines(inventory), ElementsAre("2|" + Id(nut_) + "|10.0000|9.0000|2.0000",
                                            "3|" + Id(bolt_) + "|4.0000|4.0000|1.5000",
                                            "4|" + Id(washer_) + "|0.0000|0.0000|0.0000"));
  EXPECT_EQ(Header(inventory), "1|1|09:30|09:30|6");
  // Run again, nothing is missing and both times are kept.
  Exec("UPDATE inwentaryzacja SET spis_od = '2026-03-14 08:00:00'");
  Step();
  EXPECT_EQ(Header(inventory), "1|1|08:00|09:30|6");
  EXPECT_EQ(Lines(inventory).size(), 3u);
  // The book stock did not change.
  EXPECT_EQ(Wms().BookQuantity(0, bolt_), Qty("4"));
}

TEST_F(CountInventories, ABookSheetWithoutInventoryGetsAClosedOne) {
  const TWmsCountSheet sheet = Closed(TWmsCountMode::wcmBook);
  Exec("UPDATE wms_spis SET id_inwentaryzacja = NULL");
  Step();
  const int made = static_cast<int>(Scalar("SELECT id_inwentaryzacja FROM wms_spis"));
  ASSERT_NE(made, sheet.InventoryId);
  // Inserted with version 1, raised once by the count times.
  EXPECT_EQ(Header(made), "2|1|09:30|09:30|2");
  EXPECT_THAT(Rows("SELECT opis, utworzyl, zmienil, COALESCE(id_magazyn, 'NULL') FROM "
                   "inwentaryzacja WHERE id = " + Id(made)),
              ElementsAre("Spis lokalizacji WMS SPL 1/2026 (wskazane lokalizacje (1))|Ewa|Ewa|NULL"));
  // The nut's stock of the count day is 9 after the first inventory's RW.
  EXPECT_THAT(Lines(made), ElementsAre("1|" + Id(nut_) + "|9.0000|9.0000|2.0000",
                                       "2|" + Id(bolt_) + "|4.0000|4.0000|1.5000",
                                       "3|" + Id(washer_) + "|0.0000|0.0000|0.0000"));
}

TEST_F(CountInventories, ReopenedInventoriesPlacementSheetsAndOpenSheetsAreLeftAlone) {
  const TWmsCountSheet reopened = Closed(TWmsCountMode::wcmBook);
  Exec("DELETE FROM inwentaryzacja_pozycja WHERE id_towar <> " + Id(nut_));
  Exec("UPDATE inwentaryzacja SET zamknieta = 0, spis_od = NULL, spis_do = NULL");
  const std::string before = Header(reopened.InventoryId);

  // Placement: the bolt's surplus goes to the book, so it has an inventory;
  // it gets times, never lines.
  AddMove(0, a01_.Id, 0, bolt_, "1");
  TWmsCountScope scope;
  scope.LocationIds = {a01_.Id};
  const TWmsCountSheet placement = NewSheet(scope);
  Counts().SetCount(1, 0, placement.Id, a01_.Id, bolt_, "", TDateTime(), Qty("6"), true, "Jan");
  Counts().SetLocationCounted(1, 0, placement.Id, a01_.Id, true, "Jan");
  Counts().CloseSheet(1, 0, placement.Id, TWmsCountMode::wcmPlacement, true, "Ewa");
  const int placed = static_cast<int>(
      Scalar("SELECT id_inwentaryzacja FROM wms_spis WHERE id = " + Id(placement.Id)));
  ASSERT_NE(placed, 0);
  Exec("UPDATE inwentaryzacja SET spis_od = NULL, spis_do = NULL WHERE id = " + Id(placed));
  const auto placedLines = Lines(placed);
  const TWmsCountSheet open = NewSheet(scope);

  Step();
  EXPECT_EQ(Header(reopened.InventoryId), before);
  EXPECT_EQ(Lines(reopened.InventoryId).size(), 1u);
  EXPECT_EQ(Lines(placed), placedLines);
  EXPECT_EQ(Header(placed).substr(4), "09:30|09:30|3");
  EXPECT_EQ(Scalar("SELECT id_inwentaryzacja IS NULL FROM wms_spis WHERE id = " + Id(open.Id)), 1);
}

TEST_F(CountInventories, WithoutCountTimesTheStockComesFromTheDocuments) {
  const TWmsCountSheet sheet = Closed(TWmsCountMode::wcmBook);
  Exec("DELETE FROM inwentaryzacja_pozycja WHERE id_towar <> " + Id(nut_));
  Exec("UPDATE towar SET cena_zakupu = 3 WHERE id = " + Id(bolt_));
  Exec("ALTER TABLE inwentaryzacja DROP COLUMN spis_do");
  Exec("ALTER TABLE inwentaryzacja DROP COLUMN spis_od");
  Step();
  // No FIFO prices: the catalogue's purchase price.
  EXPECT_THAT(Lines(sheet.InventoryId), ElementsAre("2|" + Id(nut_) + "|10.0000|9.0000|2.0000",
                                                    "3|" + Id(bolt_) + "|4.0000|4.0000|3.0000",
                                                    "4|" + Id(washer_) + "|0.0000|0.0000|0.0000"));
}

TEST_F(CountInventories, TheMigratorRunsTheStepOnce) {
  const TWmsCountSheet sheet = Closed(TWmsCountMode::wcmBook);
  // The migrator remembers a migrated module per connection: each run
  // opens the file anew.
  auto migrate = [&] {
    TUniConnection connection;
    connection.ProviderName = "SQLite";
    connection.Database = dir_.File("spis.db");
    connection.Connect();
    std::string error;
    EXPECT_TRUE(TDbMigrator::Global().MigrateModule(connection, kWmsCountSchemaModule, error))
        << error;
  };
  Exec("DELETE FROM inwentaryzacja_pozycja WHERE id_towar <> " + Id(nut_));
  Exec("DELETE FROM wersja_bazy WHERE modul = 'WmsSpis' AND wersja = 2");
  migrate();
  EXPECT_EQ(Lines(sheet.InventoryId).size(), 3u);
  Exec("DELETE FROM inwentaryzacja_pozycja WHERE id_towar <> " + Id(nut_));
  migrate();
  EXPECT_EQ(Lines(sheet.InventoryId).size(), 1u);
}

// The provider name is compared without regard to case: a connection named
// "sql server" is asked in SQL Server's words, never SQLite's.
TEST(CountInventoriesDialect, AProviderNameInAnyCaseSpeaksItsOwnDialect) {
  for (const char* name : {"SQL Server", "sql server", "Sql Server"}) {
    auto connection = TUniConnection::CreateRecording();
    connection->ProviderName = name;
    TWmsCountRepository::CompleteClosedInventories(*connection);
    ASSERT_FALSE(connection->Recorded().empty()) << name;
    EXPECT_THAT(connection->Recorded().front().SQL, ::testing::HasSubstr("INFORMATION_SCHEMA"))
        << name;
    for (const TDbRecordedStatement& statement : connection->Recorded())
      EXPECT_THAT(statement.SQL, ::testing::Not(::testing::HasSubstr("PRAGMA"))) << name;
  }
}

}  // namespace
}  // namespace trelvik
