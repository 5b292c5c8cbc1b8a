// The book stock per product and warehouse the triggers keep
// (magazyn_stan): its statements on SQL Server, its building from lines that
// exist before the step, the product reads that take their stock from it,
// and the check that finds and rebuilds a tampered table. Every write of
// another program and the random sequences are in
// tests/wms/wms_balances_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "stock/product_repository_fixture.h"
#include "stock/fifo_change_counter.h"
#include "stock/stock_balance.h"

namespace trelvik {
namespace {

using ::testing::ElementsAreArray;

Currency Money(const char* text) { return *Currency::Parse(text); }

std::vector<std::string> RecordedSql(TUniConnection& connection) {
  std::vector<std::string> sql;
  for (const auto& s : connection.Recorded()) sql.push_back(s.SQL);
  return sql;
}

// The table, its unique index by product and warehouse, one statement
// trigger over inserted and deleted (each quantity rounded to four decimals
// before the statement's are summed), and the filling, in this order.
TEST(StockBalanceSqlServer, StepTwoRecordsTheTableItsTriggerAndItsFilling) {
  auto connection = TUniConnection::CreateRecording();
  CreateStockBalanceV2(*connection);
  const std::vector<std::string> expected = {
      "CREATE TABLE magazyn_stan (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_towar INTEGER "
      "NOT NULL, id_magazyn INTEGER NOT NULL, ilosc DECIMAL(18,4) DEFAULT 0 NOT NULL)",
      "CREATE UNIQUE INDEX ix_magazyn_stan ON magazyn_stan (id_towar, id_magazyn) INCLUDE "
      "(ilosc)",
      "CREATE TRIGGER tr_magazyn_pozycja_stan ON magazyn_pozycja AFTER INSERT, UPDATE, DELETE "
      "AS BEGIN SET NOCOUNT ON; DECLARE @s1 TABLE (id_towar INTEGER, id_magazyn INTEGER, "
      "ilosc DECIMAL(18,4)); INSERT INTO @s1 (id_towar, id_magazyn, ilosc) SELECT id_towar, "
      "id_magazyn, SUM(ROUND(x.ilosc, 4)) FROM (SELECT r.id_towar AS id_towar, "
      "COALESCE(r.id_magazyn, 0) AS id_magazyn, r.ilosc AS ilosc FROM inserted r UNION ALL SELECT r.id_towar AS "
      "id_towar, COALESCE(r.id_magazyn, 0) AS id_magazyn, -(r.ilosc) AS ilosc FROM deleted "
      "r) x GROUP BY id_towar, id_magazyn; INSERT INTO magazyn_stan (id_towar, id_magazyn, "
      "ilosc) SELECT d.id_towar, d.id_magazyn, 0 FROM @s1 d WHERE NOT EXISTS (SELECT 1 FROM "
      "magazyn_stan s WITH (UPDLOCK, HOLDLOCK) WHERE s.id_towar = d.id_towar AND "
      "s.id_magazyn = d.id_magazyn); UPDATE s SET ilosc = s.ilosc + d.ilosc FROM "
      "magazyn_stan s INNER JOIN @s1 d ON s.id_towar = d.id_towar AND s.id_magazyn = "
      "d.id_magazyn; DELETE s FROM magazyn_stan s INNER JOIN @s1 d ON s.id_towar = "
      "d.id_towar AND s.id_magazyn = d.id_magazyn WHERE s.ilosc = 0; END",
      "INSERT INTO magazyn_stan (id_towar, id_magazyn, ilosc) SELECT id_towar, id_magazyn, "
      "ROUND(SUM(ROUND(x.ilosc, 4)), 4) AS ilosc FROM (SELECT r.id_towar AS id_towar, "
      "COALESCE(r.id_magazyn, 0) AS id_magazyn, r.ilosc AS ilosc FROM magazyn_pozycja r) x "
      "GROUP BY id_towar, id_magazyn HAVING ROUND(SUM(ROUND(x.ilosc, 4)), 4) <> 0",
  };
  EXPECT_THAT(RecordedSql(*connection), ElementsAreArray(expected));
}

// Step 3 leaves SQL Server's statement trigger as it is.
TEST(StockBalanceSqlServer, StepThreeRecordsNothing) {
  auto connection = TUniConnection::CreateRecording();
  RecreateStockBalanceTriggersV3(*connection);
  EXPECT_TRUE(connection->Recorded().empty());
}

// Steps 5 to 9 (the guard against REPLACE, its rowids and defaults, the row
// moved in one step, the stash only under a statement that replaces, the
// change computed once) leave SQL Server's statement trigger as it is: it
// has no REPLACE, and its deleted rows hold whatever a statement removed.
TEST(StockBalanceSqlServer, StepsFiveToNineRecordNothing) {
  auto connection = TUniConnection::CreateRecording();
  GuardStockBalanceTriggersV5(*connection);
  CoverStockBalanceGuardV6(*connection);
  NetStockBalanceTriggersV7(*connection);
  ProbeStockBalanceGuardV8(*connection);
  OnceStockBalanceChangeV9(*connection);
  EXPECT_TRUE(connection->Recorded().empty());
}

// Step 4 drops the statement trigger and makes it again as step 2 now
// makes it, each quantity rounded first.
TEST(StockBalanceSqlServer, StepFourMakesTheTriggerAgain) {
  auto created = TUniConnection::CreateRecording();
  CreateStockBalanceV2(*created);
  std::string trigger;
  for (const std::string& sql : RecordedSql(*created))
    if (sql.rfind("CREATE TRIGGER tr_magazyn_pozycja_stan ", 0) == 0) trigger = sql;
  ASSERT_NE(trigger.find("SUM(ROUND(x.ilosc, 4))"), std::string::npos);
  auto connection = TUniConnection::CreateRecording();
  RoundStockBalanceTriggersV4(*connection);
  EXPECT_THAT(RecordedSql(*connection),
              ElementsAreArray({std::string("DROP TRIGGER tr_magazyn_pozycja_stan"), trigger}));
}

class StockBalanceTest : public testing::ProductRepositoryDb {
 protected:
  void SetUp() override {
    ProductRepositoryDb::SetUp();
    shop_ = AddWarehouseRow(1, "SKLEP", "Sklep");
    goods_ = AddProduct({.Code = "TOW-1"});
    other_ = AddProduct({.Code = "TOW-2"});
    set_ = AddProduct({.Kind = 3, .Code = "ZES-1"});
    AddComponent(set_, goods_, 1, "2");
    const int receipt = AddDocument();
    AddLine(receipt, goods_, "10");
    AddLine(receipt, goods_, "0.1");
    AddLine(receipt, other_, "0.1");
    AddLine(receipt, other_, "0.2");
    issue_ = AddDocument();
    AddLine(issue_, goods_, "-2.6");
    AddLine(issue_, other_, "-0.3");  // other_: 0.1 + 0.2 - 0.3, no row
    const int toShop = AddDocument(shop_);
    shopLine_ = AddLine(toShop, goods_, "4");
    Exec("UPDATE magazyn_pozycja SET id_magazyn = " + std::to_string(shop_) +
         " WHERE id = " + std::to_string(shopLine_));
  }

  // Every product read that carries stock, against the sums of the lines.
  void ExpectStock(const char* goods, const char* inShop, const char* withoutIssue) {
    TProduct product;
    ASSERT_TRUE(Repo().FindProduct(goods_, product));
    EXPECT_EQ(product.Stock, Money(goods));
    EXPECT_EQ(Repo().StockOf(goods_, 0, -1), Money(goods));
    EXPECT_EQ(Repo().StockOf(goods_, 0, shop_), Money(inShop));
    EXPECT_EQ(Repo().StockOf(goods_, issue_, -1), Money(withoutIssue));
    ASSERT_TRUE(Repo().FindProduct(other_, product));
    EXPECT_EQ(product.Stock, Currency());
    ASSERT_TRUE(Repo().FindProduct(set_, product));
    ASSERT_EQ(product.Components.size(), 1u);
    EXPECT_EQ(product.Components[0].Stock, Money(goods));
    for (const TProduct& p : Repo().GetProducts(1, TProductFilter())) {
      if (p.Id == goods_) {
        EXPECT_EQ(p.Stock, Money(goods));
      }
      // Whole sets, each of two TOW-1.
      if (p.Id == set_) {
        EXPECT_EQ(p.Available, Currency::FromDouble(std::trunc(Money(goods).ToDouble() / 2)));
      }
    }
  }

  int shop_ = 0, goods_ = 0, other_ = 0, set_ = 0, issue_ = 0, shopLine_ = 0;
};

TEST_F(StockBalanceTest, ReadsAnswerTheSumsOfTheLinesAndZeroSumsKeepNoRow) {
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_stan"), 2);  // TOW-1 in two warehouses
  ExpectStock("11.5", "4", "14.1");
  Exec("DELETE FROM magazyn_pozycja WHERE id = " + std::to_string(shopLine_));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_stan"), 1);
  ExpectStock("7.5", "0", "10.1");
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
}

// The valuation rewrites line prices all the time: the update triggers
// (one for a line that keeps its product and warehouse, one for any other)
// wait for the columns the balance reads.
TEST_F(StockBalanceTest, OnlyUpdatesOfProductWarehouseOrQuantityMoveTheBalance) {
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND sql LIKE "
                   "'%AFTER UPDATE OF id_towar, id_magazyn, ilosc ON magazyn_pozycja%'"),
            2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
                   "'magazyn_pozycja' AND name GLOB 'tr_magazyn_pozycja_stan_u*'"),
            2);
  Exec("UPDATE magazyn_pozycja SET cena = 5, ilosc = ilosc * 2 WHERE id = " +
       std::to_string(shopLine_));
  ExpectStock("15.5", "8", "18.1");
  Exec("UPDATE magazyn_pozycja SET id_towar = " + std::to_string(other_) + " WHERE id = " +
       std::to_string(shopLine_));
  EXPECT_EQ(Repo().StockOf(goods_, 0, -1), Money("7.5"));
  EXPECT_EQ(Repo().StockOf(other_, 0, shop_), Money("8"));
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
}

// The counter of changes of a product's valuation follows a line of it
// moved to another rowid by any name of the key, replaced on its id by a
// line of another product, or met by another line an UPDATE OR REPLACE
// moves onto its id (which SQLite deletes without its delete trigger);
// each row of the table keeps to the one before it.
TEST_F(StockBalanceTest, TheFifoCounterCountsALineMovedOrReplacedOnItsRowid) {
  const int line = shopLine_;
  const int goodsLine =
      static_cast<int>(Scalar("SELECT MIN(id) FROM magazyn_pozycja WHERE id_towar = " +
                              std::to_string(goods_)));
  const int otherLine =
      static_cast<int>(Scalar("SELECT MIN(id) FROM magazyn_pozycja WHERE id_towar = " +
                              std::to_string(other_)));
  const std::string l = std::to_string(line);
  const struct {
    const char* What;
    std::string Sql;
  } cases[] = {
      {"SET rowid", "UPDATE magazyn_pozycja SET rowid = 900001 WHERE id = " + l},
      {"SET _rowid_", "UPDATE magazyn_pozycja SET _rowid_ = 900002 WHERE id = 900001"},
      {"SET oid", "UPDATE magazyn_pozycja SET oid = " + l + " WHERE id = 900002"},
      {"SET id", "UPDATE magazyn_pozycja SET id = 900003 WHERE id = " + l},
      {"REPLACE INTO with a line of another product",
       "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc) "
       "SELECT id, id_magazyn_dokument, 9, " + std::to_string(other_) +
           ", 0.5 FROM magazyn_pozycja WHERE id = 900003"},
      {"UPDATE OR REPLACE moving another product's line onto it",
       "UPDATE OR REPLACE magazyn_pozycja SET id = " + std::to_string(goodsLine) +
           " WHERE id = " + std::to_string(otherLine)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const int64_t before = FifoChangeCount(Db(), goods_);
    Exec(c.Sql);
    EXPECT_GT(FifoChangeCount(Db(), goods_), before);
    EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  }
}

// A database whose counter's triggers are those of step 1: a line moved by
// SET rowid or replaced by a line of another product leaves the counter;
// step 2 makes the triggers of a new database.
TEST_F(StockBalanceTest, StepTwoOfTheFifoCounterCoversRowidsAndReplacedLines) {
  auto triggers = [&] {
    TUniQuery q(Db(),
                "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master WHERE type = "
                "'trigger' AND name LIKE 'tr_magazyn_pozycja_wycena%' ORDER BY name)");
    q.Open();
    return q.Field(0).AsString();
  };
  const std::string current = triggers();
  BeginSchemaChange(Db());
  for (const std::string& sql : FifoChangeCounterStepTwoUndoSql()) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE modul = 'TowaryWycena' AND wersja = 2");
  EndSchemaChange(Db());
  EXPECT_NE(triggers(), current);
  const std::string moved = "UPDATE magazyn_pozycja SET rowid = rowid + 900000 WHERE id_towar = " +
                            std::to_string(goods_);
  int64_t before = FifoChangeCount(Db(), goods_);
  Exec(moved);
  EXPECT_EQ(FifoChangeCount(Db(), goods_), before);
  std::string error;
  ASSERT_TRUE(TDbMigrator::Global().MigrateModule(Db(), kFifoChangeSchemaModule, error)) << error;
  EXPECT_EQ(triggers(), current);
  before = FifoChangeCount(Db(), goods_);
  Exec(moved);
  EXPECT_GT(FifoChangeCount(Db(), goods_), before);
}

// A database whose lines were written before the step: the step sums them.
TEST_F(StockBalanceTest, StepTwoBuildsTheBalanceOfExistingLines) {
  // Taken back as a schema change, so the connection forgets that the
  // module was up to date.
  BeginSchemaChange(Db());
  for (const std::string& sql : StockBalanceDropSql()) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE modul = 'TowaryIndeksy' AND wersja = 2");
  EndSchemaChange(Db());
  AddLine(issue_, goods_, "-1");  // no trigger to count it now
  std::string error;
  ASSERT_TRUE(TDbMigrator::Global().MigrateModule(Db(), kProductLookupSchemaModule, error))
      << error;
  ExpectStock("10.5", "4", "14.1");
  AddLine(issue_, goods_, "-0.5");  // and the trigger again after it
  ExpectStock("10", "4", "14.1");
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
}

// A database whose triggers are still those of step 2, with lines written
// under them: step 3 makes the triggers of a new database, and the balance
// stays right through it.
TEST_F(StockBalanceTest, StepThreeMakesTheTriggersAgainAndKeepsTheBalance) {
  auto triggers = [&] {
    TUniQuery q(Db(),
                "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master WHERE type = "
                "'trigger' AND name LIKE 'tr_magazyn_pozycja_stan_%' ORDER BY name)");
    q.Open();
    return q.Field(0).AsString();
  };
  const std::string current = triggers();
  BeginSchemaChange(Db());
  for (const std::string& sql : StockBalanceTriggerUndoSql()) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE modul = 'TowaryIndeksy' AND wersja = 3");
  EndSchemaChange(Db());
  EXPECT_NE(triggers(), current);
  AddLine(issue_, goods_, "-1");
  Exec("UPDATE magazyn_pozycja SET ilosc = 3 WHERE id = " + std::to_string(shopLine_));
  ExpectStock("9.5", "3", "13.1");
  std::string error;
  ASSERT_TRUE(TDbMigrator::Global().MigrateModule(Db(), kProductLookupSchemaModule, error))
      << error;
  EXPECT_EQ(triggers(), current);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  ExpectStock("9.5", "3", "13.1");
  Exec("DELETE FROM magazyn_pozycja WHERE id = " + std::to_string(shopLine_));
  AddLine(issue_, goods_, "-0.5");
  ExpectStock("6", "0", "10.1");
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
}

TEST_F(StockBalanceTest, CheckFindsATamperedBalanceAndRebuildsIt) {
  Exec("UPDATE magazyn_stan SET ilosc = 99 WHERE id_magazyn = 0");
  Exec("DELETE FROM magazyn_stan WHERE id_magazyn = " + std::to_string(shop_));
  Exec("INSERT INTO magazyn_stan (id_towar, id_magazyn, ilosc) VALUES (" +
       std::to_string(other_) + ", 0, 1)");
  // The main warehouse's row differs (2), the shop's is missing (1), a row
  // of a zero sum is stored (1).
  EXPECT_EQ(CheckStockBalance(Db(), false), 4);
  EXPECT_EQ(Repo().StockOf(goods_, 0, 0), Money("99"));
  EXPECT_EQ(CheckStockBalance(Db(), true), 4);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  ExpectStock("11.5", "4", "14.1");
}

}  // namespace
}  // namespace trelvik
