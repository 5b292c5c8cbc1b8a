// The balance check against writes of another program on the same file
// (SQLite's default VFS, a connection of its own): which of them the
// triggers follow at once and which only the check finds and repairs, the
// FIFO layers a deleted receipt line leaves behind, sums of quantities finer
// than the balances keep, and a repair that reads each key's journal again
// under the write lock.

#include "wms/wms_balance_check.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "platform/db/raw_sqlite_connection.h"
#include "platform/db/transaction.h"
#include "stock/product_repository.h"
#include "stock/balance_triggers.h"
#include "stock/stock_balance.h"
#include "wms/wms_balances.h"
#include "other_program.h"
#include "wms_stock_fixture.h"

namespace trelvik {
namespace {

using testing::Filled;
using testing::Qty;
using testing::TRawSqlite;

class WmsBalanceCheckTest : public testing::WmsStockDb {
 protected:
  void SetUp() override {
    WmsStockDb::SetUp();
    product_ = AddProduct("T1");
    // Two receipts of 80 and 20 into MA, 30 of them put into A-01.
    receipt_ = AddLine(product_, "80", warehouseA_);
    line_ = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn_pozycja"));
    AddLine(product_, "20", warehouseA_);
    secondLine_ = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn_pozycja"));
    Exec("UPDATE magazyn_pozycja SET cena = 10");
    AddMove(warehouseA_, 0, l1_, product_, "30");
    AddMove(warehouseA_, 0, l2_, product_, "5");
    move_ = static_cast<int>(Scalar("SELECT MIN(id) FROM wms_ruch"));
    secondMove_ = static_cast<int>(Scalar("SELECT MAX(id) FROM wms_ruch"));
    Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(receipt_));
    Products().RebuildFifo({product_});
    l3_ = SaveLocation("A-03", warehouseA_).Id;
    values_ = {{"l3", l3_}, {"product", product_},   {"warehouse", warehouseA_}, {"l1", l1_},
               {"l2", l2_},             {"line", line_},            {"line2", secondLine_},
               {"move", move_},         {"move2", secondMove_},     {"document", receipt_}};
  }

  // The check on a connection of its own, as the action and the server run
  // it; `hook`, when given, sees each of its statements.
  TBalanceCheckResult Check(const std::function<void(const std::string&)>& hook = {}) {
    return testing::CheckOnOwnConnection(dir_.File("wms.db"), lines_, hook);
  }

  // Every stored balance and every product's layers agree with the journal
  // and the lines.
  void ExpectAllAgree(const std::string& label) {
    EXPECT_EQ(CheckWmsBalances(Db(), false), 0) << label;
    EXPECT_EQ(CheckStockBalance(Db(), false), 0) << label;
    for (int id : Products().FifoProductIds())
      EXPECT_TRUE(Products().FifoValuationCurrent(id)) << label << ", product " << id;
  }

  int l3_ = 0;
  int product_ = 0, receipt_ = 0, line_ = 0, secondLine_ = 0, move_ = 0, secondMove_ = 0;
  std::map<std::string, int> values_;
  std::vector<std::string> lines_;
};

TEST_F(WmsBalanceCheckTest, ACheckRightAfterTheTriggersChangesNothing) {
  ExpectAllAgree("before");
  const TBalanceCheckResult result = Check();
  EXPECT_EQ(result.RepairedRows, 0);
  EXPECT_EQ(result.RevaluedProducts, 0);
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(BalanceCheckSummary(result),
            "Kontrola sald zakończona: poprawione wiersze sald: 0, przeliczone wyceny FIFO: 0.");
}

struct TOtherWrite {
  const char* Name;
  bool RecursiveTriggers;
  const char* Sql;  // "{name}" marks of the fixture's ids
  int RepairedRows;
  int RevaluedProducts;
};

// What another program writes, and what the check then finds: the triggers
// follow inserts, updates and deletes, and REPLACE whether the writer turned
// recursive triggers on (the replaced row's delete triggers fire then) or
// not (the rows the new one replaces are stashed before it and taken back
// after it); edits of the balance tables reach only the check. A change of
// the lines leaves the stored FIFO layers behind until the product is
// valued again.
const TOtherWrite kOtherWrites[] = {
    {"a line inserted", false,
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) "
     "VALUES ({document}, 3, {product}, 7, {warehouse})",
     0, 1},
    {"a line's quantity updated", false,
     "UPDATE magazyn_pozycja SET ilosc = 60 WHERE id = {line}", 0, 1},
    {"a receipt line deleted", false, "DELETE FROM magazyn_pozycja WHERE id = {line2}", 0, 1},
    {"a move inserted, updated and deleted", false,
     "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, id_towar, "
     "ilosc) VALUES (1, {warehouse}, '2026-03-14', 3, {l2}, {product}, 4); "
     "UPDATE wms_ruch SET ilosc = 12 WHERE id = {move}; DELETE FROM wms_ruch WHERE id = {move2}",
     0, 0},
    // The line of 80 replaced by one of 10: book stock (magazyn_stan), the
    // warehouse's, the difference, the document's balance and the
    // document's sum of lines lose the 80.
    {"INSERT OR REPLACE of a line", false,
     "INSERT OR REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
     "ilosc, cena, id_magazyn) VALUES ({line}, {document}, 1, {product}, 10, 10, {warehouse})",
     0, 1},
    {"INSERT OR REPLACE of a line, recursive triggers on", true,
     "INSERT OR REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
     "ilosc, cena, id_magazyn) VALUES ({line}, {document}, 1, {product}, 10, 10, {warehouse})",
     0, 1},
    // The move of 30 into A-01 replaced by one of 5: A-01's located stock,
    // the difference and the document's balance lose the 30.
    {"INSERT OR REPLACE of a move", false,
     "INSERT OR REPLACE INTO wms_ruch (id, id_firma, id_magazyn, data, rodzaj, "
     "id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) VALUES ({move}, 1, "
     "{warehouse}, '2026-03-14', 3, {l1}, {product}, 5, {document})",
     0, 0},
    {"INSERT OR REPLACE of a move, recursive triggers on", true,
     "INSERT OR REPLACE INTO wms_ruch (id, id_firma, id_magazyn, data, rodzaj, "
     "id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) VALUES ({move}, 1, "
     "{warehouse}, '2026-03-14', 3, {l1}, {product}, 5, {document})",
     0, 0},
    // The move into A-02 takes the id of the one into A-01, which goes
    // without its delete triggers: A-01 loses its 30, and the difference
    // and the document's balance lose it too.
    {"UPDATE OR REPLACE of a move", false,
     "UPDATE OR REPLACE wms_ruch SET id = {move} WHERE id = {move2}", 0, 0},
    {"located stock edited", false,
     "UPDATE wms_saldo_lokalizacji SET ilosc = ilosc + 100 WHERE id_wms_lokalizacja = {l1}", 1,
     0},
    {"a located stock row deleted and a stray one added", false,
     "DELETE FROM wms_saldo_lokalizacji WHERE id_wms_lokalizacja = {l2}; INSERT INTO "
     "wms_saldo_lokalizacji (id_wms_lokalizacja, id_towar, id_firma, id_magazyn, ilosc) VALUES "
     "({l2}, 999, 1, {warehouse}, 3)",
     2, 0},
    {"book stock edited", false,
     "UPDATE magazyn_stan SET ilosc = 500 WHERE id_towar = {product}; UPDATE wms_saldo_magazynu "
     "SET ilosc = 500 WHERE id_towar = {product}; UPDATE wms_saldo_roznicy SET ilosc = 0 WHERE "
     "id_towar = {product}; UPDATE wms_saldo_dokumentu SET ilosc = ilosc + 1",
     5, 0},
    // Quantities finer than four decimals: each 0.00004 adds 0 to the empty
    // A-03 and takes 0 from the difference balance, as the triggers round
    // it; summed first, the three would give 0.0001 and 64.9999.
    {"three moves of 0.00004", false,
     "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, id_towar, "
     "ilosc) VALUES (1, {warehouse}, '2026-03-14', 3, {l3}, {product}, 0.00004), (1, "
     "{warehouse}, '2026-03-14', 3, {l3}, {product}, 0.00004), (1, {warehouse}, '2026-03-14', 3, "
     "{l3}, {product}, 0.00004)",
     0, 0},
};

class WmsBalanceCheckWriteTest : public WmsBalanceCheckTest,
                                 public ::testing::WithParamInterface<TOtherWrite> {};

TEST_P(WmsBalanceCheckWriteTest, WhatTheTriggersMissTheCheckFindsAndRepairs) {
  const TOtherWrite& write = GetParam();
  {
    TRawSqlite other(dir_.File("wms.db"));
    if (write.RecursiveTriggers) other.Exec("PRAGMA recursive_triggers = ON");
    other.Exec(Filled(write.Sql, values_));
  }
  const TBalanceCheckResult result = Check();
  EXPECT_EQ(result.RepairedRows, write.RepairedRows);
  EXPECT_EQ(result.RevaluedProducts, write.RevaluedProducts);
  EXPECT_EQ(lines_.size(), static_cast<size_t>(write.RepairedRows + write.RevaluedProducts));
  ExpectAllAgree("after the repair");
  const TBalanceCheckResult again = Check();
  EXPECT_EQ(again.RepairedRows + again.RevaluedProducts, 0) << "a second check";
}

INSTANTIATE_TEST_SUITE_P(OtherProgram, WmsBalanceCheckWriteTest, ::testing::ValuesIn(kOtherWrites),
                         [](const ::testing::TestParamInfo<TOtherWrite>& info) {
                           return testing::CaseName(info.param.Name);
                         });

// Another program rewriting rows through a conflict on their key or on
// another unique index (REPLACE INTO, INSERT OR REPLACE, UPDATE OR REPLACE),
// beside an UPDATE that changes the same: with recursive triggers off
// SQLite deletes the replaced rows without their delete triggers, with them
// on it fires them. Either way every kept balance equals what it is kept
// from, the stashes of replaced rows are left empty, and the check finds
// nothing to repair.
struct TReplace {
  const char* Name;
  const char* Sql;  // "{name}" marks of the fixture's ids
};

class WmsBalanceReplaceTest
    : public WmsBalanceCheckTest,
      public ::testing::WithParamInterface<std::tuple<TReplace, bool>> {
 protected:
  void SetUp() override {
    WmsBalanceCheckTest::SetUp();
    // A second product on the receipt, and an issue of 5 of the first
    // product above the WMS boundary (the bounds' kept issues).
    product2_ = AddProduct("T2");
    AddLine(product2_, "4", warehouseA_, receipt_);
    issue_ = AddLine(product_, "-5", warehouseA_);
    values_["product2"] = product2_;
    values_["issue"] = issue_;
  }
  int product2_ = 0, issue_ = 0;
};

// The issue's table, then conflicts on other unique indexes and UPDATE OR
// REPLACE.
const TReplace kReplaces[] = {
    {"control UPDATE of a line's quantity",
     "UPDATE magazyn_pozycja SET ilosc = 7 WHERE id = {line}"},
    {"REPLACE INTO of a line with a new quantity",
     "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, "
     "id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, 7, cena, id_magazyn FROM "
     "magazyn_pozycja WHERE id = {line}"},
    {"INSERT OR REPLACE of a line with another product",
     "INSERT OR REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
     "ilosc, cena, id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, {product2}, ilosc, "
     "cena, id_magazyn FROM magazyn_pozycja WHERE id = {line}"},
    {"REPLACE of a line into another document",
     "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, "
     "id_magazyn) SELECT id, {issue}, kolejnosc, id_towar, ilosc, cena, id_magazyn FROM "
     "magazyn_pozycja WHERE id = {line}"},
    {"REPLACE of every line of a document with quantities doubled",
     "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, "
     "id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, ilosc * 2, cena, "
     "id_magazyn FROM magazyn_pozycja WHERE id_magazyn_dokument IN ({document}, {issue})"},
    {"UPDATE OR REPLACE of a line onto another line's id",
     "UPDATE OR REPLACE magazyn_pozycja SET id = {line} WHERE id = {line2}"},
    // Statements that meet a row and replace nothing leave it stashed;
    // the next statements take back nothing of it.
    {"INSERT OR IGNORE meeting a line then a new line",
     "INSERT OR IGNORE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
     "ilosc, id_magazyn) VALUES ({line}, {document}, 1, {product}, 3, {warehouse}); INSERT INTO "
     "magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) VALUES "
     "({document}, 5, {product}, 2, {warehouse})"},
    {"an upsert updating a line then the line moved to another id",
     "INSERT INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
     "id_magazyn) VALUES ({line}, {document}, 1, {product}, 3, {warehouse}) ON CONFLICT (id) DO "
     "UPDATE SET ilosc = excluded.ilosc; UPDATE magazyn_pozycja SET id = 100000 WHERE id = "
     "{line}"},
    // The receipt's header under the issue's id: it replaces the issue's
    // header through the key and its own through the number.
    {"INSERT OR REPLACE of a document meeting two rows on two unique indexes",
     "INSERT OR REPLACE INTO magazyn_dokument (id, id_firma, rodzaj, rok, numer_kolejny, data) "
     "SELECT {issue}, id_firma, rodzaj, rok, numer_kolejny, data FROM magazyn_dokument WHERE "
     "id = {document}"},
    {"UPDATE OR REPLACE of a document onto another's number",
     "UPDATE OR REPLACE magazyn_dokument SET (rodzaj, rok, numer_kolejny) = (SELECT rodzaj, rok, "
     "numer_kolejny FROM magazyn_dokument WHERE id = {issue}) WHERE id = {document}"},
    // A new settings row of the warehouse, WMS off, replacing the old one
    // through the company and warehouse alone.
    {"INSERT OR REPLACE of the WMS settings on their unique warehouse",
     "INSERT OR REPLACE INTO wms_magazyn (id_firma, id_magazyn, wlaczony) VALUES (1, "
     "{warehouse}, 0)"},
    {"REPLACE of a move on its id",
     "REPLACE INTO wms_ruch (id, id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
     "id_towar, ilosc) VALUES ({move}, 1, {warehouse}, '2026-03-14', 4, {l1}, {product}, 2)"},
    // The key set by its other names, which name no column of the table: the
    // issuing document moved away from its lines (their issue of 5 goes),
    // and rows moved onto others' ids.
    {"a document moved by SET rowid", "UPDATE magazyn_dokument SET rowid = 900000 WHERE id = {issue}"},
    {"a document moved by SET oid", "UPDATE magazyn_dokument SET oid = 900000 WHERE id = {issue}"},
    {"UPDATE OR REPLACE of a line onto another by SET rowid",
     "UPDATE OR REPLACE magazyn_pozycja SET rowid = {line} WHERE id = {line2}"},
    {"UPDATE OR REPLACE of a move onto another by SET oid",
     "UPDATE OR REPLACE wms_ruch SET oid = {move} WHERE id = {move2}"},
    {"UPDATE OR REPLACE of a document onto the issuing one by SET _rowid_",
     "UPDATE OR REPLACE magazyn_dokument SET _rowid_ = {issue} WHERE id = {document}"},
    {"UPDATE OR REPLACE of new WMS settings onto the warehouse's by SET _rowid_",
     "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony) VALUES (2, 0, 0); UPDATE OR "
     "REPLACE wms_magazyn SET _rowid_ = (SELECT id FROM wms_magazyn WHERE id_firma = 1 AND "
     "id_magazyn = {warehouse}) WHERE id_firma = 2 AND id_magazyn = 0"},
    // A NOT NULL column's default written by REPLACE in place of the NULL
    // the statement gives: the main warehouse's settings, with WMS on and an
    // issue of 3 above the boundary, replaced through the default 0.
    {"INSERT OR REPLACE of WMS settings meeting others through a default",
     "INSERT OR REPLACE INTO wms_magazyn (id_firma, id_magazyn, wlaczony) VALUES (1, 0, 1); "
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc) VALUES "
     "({issue}, 2, {product}, -3); INSERT OR REPLACE INTO wms_magazyn (id_firma, id_magazyn, "
     "wlaczony, granica_dokumentu) VALUES (1, NULL, 0, 0)"},
    {"UPDATE OR REPLACE of WMS settings onto others through a default",
     "INSERT OR REPLACE INTO wms_magazyn (id_firma, id_magazyn, wlaczony) VALUES (1, 0, 1); "
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc) VALUES "
     "({issue}, 2, {product}, -3); UPDATE OR REPLACE wms_magazyn SET id_magazyn = NULL WHERE "
     "id_firma = 1 AND id_magazyn = {warehouse}"},
    // A row stashed by a statement that wrote nothing for it, the row then
    // moved by SET rowid, then an unrelated line.
    {"DO NOTHING meeting a line, the line moved by SET rowid, then a new line",
     "INSERT INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
     "id_magazyn) VALUES ({line}, {document}, 1, {product}, 3, {warehouse}) ON CONFLICT DO "
     "NOTHING; UPDATE magazyn_pozycja SET rowid = 900000 WHERE id = {line}; INSERT INTO "
     "magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) VALUES "
     "({document}, 5, {product}, 2, {warehouse})"},
    {"INSERT OR IGNORE meeting a move, the move moved by SET _rowid_, then a new move",
     "INSERT OR IGNORE INTO wms_ruch (id, id_firma, id_magazyn, data, rodzaj, "
     "id_wms_lokalizacja_do, id_towar, ilosc) VALUES ({move}, 1, {warehouse}, '2026-03-14', 3, "
     "{l2}, {product}, 9); UPDATE wms_ruch SET _rowid_ = 900000 WHERE id = {move}; INSERT INTO "
     "wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, id_towar, ilosc) "
     "VALUES (1, {warehouse}, '2026-03-14', 3, {l2}, {product}, 1)"},
};

TEST_P(WmsBalanceReplaceTest, EveryKeptBalanceStaysItsDerivation) {
  const auto& [replace, recursive] = GetParam();
  {
    TRawSqlite other(dir_.File("wms.db"));
    if (recursive) other.Exec("PRAGMA recursive_triggers = ON");
    other.Exec(Filled(replace.Sql, values_));
  }
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  TUniQuery stashes(Db(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
                          "'zastapione_*'");
  int stashCount = 0;
  for (stashes.Open(); !stashes.Eof(); stashes.Next(), ++stashCount)
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + stashes.Field(0).AsString()), 0)
        << stashes.Field(0).AsString();
  EXPECT_EQ(stashCount, 7);
  const TBalanceCheckResult result = Check();
  EXPECT_EQ(result.RepairedRows, 0);
  EXPECT_EQ(lines_.size(), static_cast<size_t>(result.RevaluedProducts));
}

INSTANTIATE_TEST_SUITE_P(
    OtherProgram, WmsBalanceReplaceTest,
    ::testing::Combine(::testing::ValuesIn(kReplaces), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TReplace, bool>>& info) {
      return testing::CaseName(std::get<0>(info.param).Name) +
             (std::get<1>(info.param) ? "_recursive_on" : "_recursive_off");
    });

// A database whose triggers were made before the guard against REPLACE:
// there a REPLACE without recursive triggers leaves the balances wrong; the
// schema steps make the triggers again, the balances keep their sums, and
// a REPLACE then keeps them too.
TEST_F(WmsBalanceCheckTest, AnExistingDatabaseGetsTheGuardAndKeepsItsSums) {
  for (const std::string& sql : WmsBalanceGuardUndoSql(Db())) Exec(sql);
  for (const std::string& sql : StockBalanceGuardUndoSql(Db())) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 11) OR (modul = "
       "'TowaryIndeksy' AND wersja = 5)");
  EndSchemaChange(Db());
  const char* stashes = "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'zastapione%'";
  ASSERT_EQ(Scalar(stashes), 0);
  const std::string replace = Filled(
      "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, "
      "id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, ilosc + 7, cena, "
      "id_magazyn FROM magazyn_pozycja WHERE id = {line}",
      values_);
  TRawSqlite(dir_.File("wms.db")).Exec(replace);
  EXPECT_GT(CheckStockBalance(Db(), false), 0);
  EXPECT_GT(CheckWmsBalances(Db(), false), 0);
  CheckStockBalance(Db(), true);
  CheckWmsBalances(Db(), true);
  TRawSqlite(dir_.File("wms.db"))
      .Exec(Filled("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, "
                   "ilosc, id_magazyn) VALUES ({document}, 3, {product}, 6, {warehouse})",
                   values_));

  UpgradeWmsModule(kProductLookupSchemaModule);
  UpgradeWmsModule();
  EXPECT_EQ(Scalar(stashes), 7);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  TRawSqlite(dir_.File("wms.db")).Exec(replace);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  EXPECT_EQ(Check().RepairedRows, 0);
}

// The SQL of every table, index and trigger by its name.
std::map<std::string, std::string> SchemaSql(TUniConnection& db) {
  std::map<std::string, std::string> sql;
  TUniQuery q(db, "SELECT name, sql FROM sqlite_master WHERE type IN ('trigger', 'index', "
                  "'table') AND sql IS NOT NULL");
  for (q.Open(); !q.Eof(); q.Next()) sql[q.Field(0).AsString()] = q.Field(1).AsString();
  return sql;
}

// The rows left in the stashes of the guard against REPLACE.
int64_t StashedRows(TUniConnection& db) {
  std::vector<std::string> stashes;
  {
    TUniQuery q(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
                    "'zastapione_*'");
    for (q.Open(); !q.Eof(); q.Next()) stashes.push_back(q.Field(0).AsString());
  }
  EXPECT_FALSE(stashes.empty());
  int64_t rows = 0;
  for (const std::string& stash : stashes) {
    TUniQuery q(db, "SELECT COUNT(*) FROM " + stash);
    q.Open();
    rows += q.Field(0).AsInt64();
  }
  return rows;
}

// A line updated or replaced on its own id with a new quantity, the same
// product and warehouse, writes each balance row it reaches once (its
// warehouse's stock, book stock, difference, document and line rows), not
// a take-back and an add; counted by the database, the rows the guard keeps
// for a REPLACE (its probe's row, the row stashed, moved, dropped: 4 in each
// of the three sets of triggers) and the product's counter of changes
// besides. A REPLACE leaves nothing stashed.
TEST_F(WmsBalanceCheckTest, ALineKeptOrReplacedOnItsIdWritesEachBalanceRowOnce) {
  struct TCase {
    const char* What;
    const char* Sql;
    int Rows;
  };
  const TCase cases[] = {
      {"an UPDATE of the quantity", "UPDATE magazyn_pozycja SET ilosc = 70 WHERE id = {line}",
       1 + 5 + 1},
      {"a REPLACE INTO on its id",
       "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, "
       "id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, 60, cena, id_magazyn "
       "FROM magazyn_pozycja WHERE id = {line}",
       1 + 5 + 1 + 3 * 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRawSqlite other(dir_.File("wms.db"));
    const int64_t before = other.Integer("SELECT total_changes()");
    other.Exec(Filled(c.Sql, values_));
    EXPECT_EQ(other.Integer("SELECT total_changes()") - before, c.Rows);
    EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
    EXPECT_EQ(CheckStockBalance(Db(), false), 0);
    TUniQuery stashes(Db(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
                            "'zastapione_*'");
    for (stashes.Open(); !stashes.Eof(); stashes.Next())
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + stashes.Field(0).AsString()), 0)
          << stashes.Field(0).AsString();
  }
}

// A database whose triggers took a line kept or replaced on its id back and
// added it again, without unique indexes of the balances' keys: the schema
// steps add the indexes and make the triggers again as a new database has
// them, and the balances stay right through both.
TEST_F(WmsBalanceCheckTest, AnExistingDatabaseGetsTheTriggersThatMoveAKeptRowOnce) {
  const auto schema = [this] { return SchemaSql(Db()); };
  const std::map<std::string, std::string> fresh = schema();
  for (const std::string& sql : WmsBalanceCoveredGuardSql(Db())) Exec(sql);
  for (const std::string& sql : StockBalanceCoveredGuardSql(Db())) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 13) OR (modul = "
       "'TowaryIndeksy' AND wersja = 7)");
  EndSchemaChange(Db());
  ASSERT_NE(schema(), fresh);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ix_magazyn_stan_klucz', "
                   "'ix_wms_saldo_lokalizacji_klucz', 'ix_wms_saldo_magazynu_klucz', "
                   "'ix_wms_saldo_roznicy_klucz', 'ix_wms_saldo_dokumentu_klucz')"),
            0);
  const std::string rewrites = Filled(
      "UPDATE magazyn_pozycja SET ilosc = 70 WHERE id = {line}; REPLACE INTO magazyn_pozycja "
      "(id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) SELECT id, "
      "id_magazyn_dokument, kolejnosc, id_towar, ilosc + 1, id_magazyn FROM magazyn_pozycja; "
      "REPLACE INTO wms_ruch SELECT * FROM wms_ruch WHERE id = {move}; UPDATE wms_ruch SET "
      "ilosc = 4 WHERE id = {move2}",
      values_);
  TRawSqlite(dir_.File("wms.db")).Exec(rewrites);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);

  UpgradeWmsModule(kProductLookupSchemaModule);
  UpgradeWmsModule();
  EXPECT_EQ(schema(), fresh);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  TRawSqlite(dir_.File("wms.db")).Exec(rewrites);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  EXPECT_EQ(Check().RepairedRows, 0);
}

// Statements that meet an existing row without replacing it, under every
// conflict policy but REPLACE: each succeeds, or fails on the row it meets,
// as it would without the guard (an OR FAIL keeping the rows before, an OR
// ROLLBACK taking back its transaction), with the balances right and nothing
// stashed after it.
TEST_F(WmsBalanceCheckTest, AStatementThatReplacesNothingStashesNothing) {
  const std::string lines = "magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
                            "ilosc, cena, id_magazyn) ";
  // A copy of {line} at `id` with another quantity.
  auto line = [](const std::string& id) {
    return "SELECT " + id + ", id_magazyn_dokument, kolejnosc + 1, id_towar, 7, cena, "
           "id_magazyn FROM magazyn_pozycja WHERE id = {line}";
  };
  const std::string moves = "wms_ruch (id, id_firma, id_magazyn, data, rodzaj, "
                            "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc, "
                            "id_magazyn_dokument) ";
  const std::string move =
      "SELECT {move2}, id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
      "id_wms_lokalizacja_do, id_towar, 3, id_magazyn_dokument FROM wms_ruch WHERE id = {move}";
  struct TCase {
    std::string What, Sql;
    bool Fails;
    const char* Table;  // the table the statement writes, holding `Rows` after it
    int64_t Rows;
  };
  const TCase cases[] = {
      {"INSERT OR IGNORE onto a line", "INSERT OR IGNORE INTO " + lines + line("{line2}"), false,
       "magazyn_pozycja", 2},
      {"an upsert doing nothing",
       "INSERT INTO " + lines + line("{line2}") + " ON CONFLICT DO NOTHING", false,
       "magazyn_pozycja", 2},
      {"an upsert updating the line met",
       "INSERT INTO " + lines + line("{line2}") +
           " ON CONFLICT (id) DO UPDATE SET ilosc = excluded.ilosc",
       false, "magazyn_pozycja", 2},
      {"a plain INSERT onto a line", "INSERT INTO " + lines + line("{line2}"), true,
       "magazyn_pozycja", 2},
      {"INSERT OR ABORT onto a line", "INSERT OR ABORT INTO " + lines + line("{line2}"), true,
       "magazyn_pozycja", 2},
      {"INSERT OR ABORT of a new line", "INSERT OR ABORT INTO " + lines + line("NULL"), false,
       "magazyn_pozycja", 3},
      {"INSERT OR FAIL of a new line and then one onto a line",
       "INSERT OR FAIL INTO " + lines + line("900001") + " UNION ALL " + line("{line2}"), true,
       "magazyn_pozycja", 4},
      {"INSERT OR ROLLBACK onto a line in a transaction",
       "BEGIN; INSERT INTO " + lines + line("900002") + "; INSERT OR ROLLBACK INTO " + lines +
           line("{line2}"),
       true, "magazyn_pozycja", 4},
      {"UPDATE OR ABORT of a line onto another",
       "UPDATE OR ABORT magazyn_pozycja SET rowid = {line2} WHERE id = {line}", true,
       "magazyn_pozycja", 4},
      {"UPDATE OR FAIL of a move onto another",
       "UPDATE OR FAIL wms_ruch SET id = {move2} WHERE id = {move}", true, "wms_ruch", 2},
      {"INSERT OR IGNORE onto a move", "INSERT OR IGNORE INTO " + moves + move, false,
       "wms_ruch", 2},
      {"an upsert of a move updating the move met",
       "INSERT INTO " + moves + move + " ON CONFLICT (id) DO UPDATE SET ilosc = 2", false,
       "wms_ruch", 2},
      {"a document moved onto another by UPDATE OR IGNORE",
       "UPDATE OR IGNORE magazyn_dokument SET id = (SELECT MAX(id) FROM magazyn_dokument) "
       "WHERE id = {document}",
       false, "magazyn_dokument", Scalar("SELECT COUNT(*) FROM magazyn_dokument")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRawSqlite other(dir_.File("wms.db"));
    const int result = other.Run(Filled(c.Sql, values_));
    if (c.Fails) {
      EXPECT_EQ(result, SQLITE_CONSTRAINT);
    } else {
      EXPECT_EQ(result, SQLITE_OK) << sqlite3_errmsg(other.Db());
    }
    other.Run("ROLLBACK");
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + c.Table), c.Rows);
    EXPECT_EQ(StashedRows(Db()), 0);
    EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
    EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  }
}

// A database whose guard stashed the rows any statement met: an INSERT OR
// IGNORE onto a line leaves its row stashed. The schema steps make the
// triggers again as a new database has them: the same statement then
// leaves nothing, and a REPLACE is still taken back.
TEST_F(WmsBalanceCheckTest, AnExistingDatabaseGetsTheGuardThatStashesOnlyForAReplace) {
  const auto schema = [this] { return SchemaSql(Db()); };
  const std::map<std::string, std::string> fresh = schema();
  for (const std::string& sql : WmsBalanceNettedSql(Db())) Exec(sql);
  for (const std::string& sql : StockBalanceNettedSql(Db())) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 14) OR (modul = "
       "'TowaryIndeksy' AND wersja = 8)");
  EndSchemaChange(Db());
  ASSERT_NE(schema(), fresh);
  const std::string ignored = Filled(
      "INSERT OR IGNORE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
      "ilosc) SELECT id, id_magazyn_dokument, 2, id_towar, 5 FROM magazyn_pozycja WHERE id = "
      "{line}; INSERT OR IGNORE INTO wms_ruch SELECT * FROM wms_ruch WHERE id = {move}",
      values_);
  const std::string replaced = Filled(
      "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
      "id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, ilosc + 1, id_magazyn "
      "FROM magazyn_pozycja; REPLACE INTO wms_ruch (id, id_firma, id_magazyn, data, rodzaj, "
      "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) "
      "SELECT id, id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
      "id_wms_lokalizacja_do, id_towar, ilosc + 2, id_magazyn_dokument FROM wms_ruch",
      values_);
  TRawSqlite(dir_.File("wms.db")).Exec(ignored);
  EXPECT_GT(StashedRows(Db()), 0);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);

  UpgradeWmsModule(kProductLookupSchemaModule);
  UpgradeWmsModule();
  EXPECT_EQ(schema(), fresh);
  for (const std::string& sql : {ignored, replaced}) {
    TRawSqlite(dir_.File("wms.db")).Exec(sql);
    EXPECT_EQ(StashedRows(Db()), 0) << sql;
    EXPECT_EQ(CheckStockBalance(Db(), false), 0) << sql;
    EXPECT_EQ(CheckWmsBalances(Db(), false), 0) << sql;
  }
  EXPECT_EQ(Check().RepairedRows, 0);
}

// A database whose triggers computed a line's change in each statement of
// each balance when a REPLACE wrote it on its own id, and took a replaced
// move's contributions back in one trigger. The schema steps make the
// triggers again as a new database has them; a REPLACE of every line,
// finer than four decimals too, and of every move keeps the balances
// before and after.
TEST_F(WmsBalanceCheckTest, AnExistingDatabaseGetsTheGuardThatComputesAChangeOnce) {
  const auto schema = [this] { return SchemaSql(Db()); };
  const std::map<std::string, std::string> fresh = schema();
  for (const std::string& sql : WmsBalanceProbedSql(Db())) Exec(sql);
  for (const std::string& sql : StockBalanceProbedSql(Db())) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 15) OR (modul = "
       "'TowaryIndeksy' AND wersja = 9)");
  EndSchemaChange(Db());
  ASSERT_NE(schema(), fresh);
  auto replaced = [](const char* quantity) {
    return std::string("REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, "
                       "id_towar, ilosc, id_magazyn) SELECT id, id_magazyn_dokument, "
                       "kolejnosc, id_towar, ") +
           quantity + ", id_magazyn FROM magazyn_pozycja; REPLACE INTO wms_ruch (id, id_firma, "
                      "id_magazyn, data, rodzaj, id_wms_lokalizacja_z, id_wms_lokalizacja_do, "
                      "id_towar, ilosc, id_magazyn_dokument) SELECT id, id_firma, id_magazyn, "
                      "data, rodzaj, id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, " +
           quantity + ", id_magazyn_dokument FROM wms_ruch";
  };
  TRawSqlite(dir_.File("wms.db")).Exec(replaced("ilosc + 1.00006"));
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);

  UpgradeWmsModule(kProductLookupSchemaModule);
  UpgradeWmsModule();
  EXPECT_EQ(schema(), fresh);
  for (const char* quantity : {"ilosc - 1.00006", "ilosc + 0.00004", "ilosc + 2"}) {
    TRawSqlite(dir_.File("wms.db")).Exec(replaced(quantity));
    EXPECT_EQ(StashedRows(Db()), 0) << quantity;
    EXPECT_EQ(CheckStockBalance(Db(), false), 0) << quantity;
    EXPECT_EQ(CheckWmsBalances(Db(), false), 0) << quantity;
  }
  EXPECT_EQ(Check().RepairedRows, 0);
}

// Another program's trigger made before the balance triggers runs after
// their BEFORE triggers and may RAISE(IGNORE) a row a REPLACE would have
// written: the row it would have replaced stands, and where the ignored row
// is the statement's last its stashed copy is left (standing at its rowid,
// never taken back); the balances stay right through that statement and the
// next ones, which empty the stash.
TEST_F(WmsBalanceCheckTest, ARowAnotherProgramsTriggerIgnoresKeepsTheBalancesRight) {
  Exec("CREATE TRIGGER tr_inny_program BEFORE INSERT ON magazyn_pozycja FOR EACH ROW WHEN "
       "NEW.ilosc = 99 BEGIN SELECT RAISE(IGNORE); END");
  ProbeStockBalanceGuardV8(Db());
  ProbeWmsBalanceGuardV14(Db());
  EndSchemaChange(Db());
  const std::string replaced = Filled(
      "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
      "id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, CASE id WHEN {line} "
      "THEN 99 ELSE 40 END, id_magazyn FROM magazyn_pozycja ORDER BY id DESC",
      values_);
  TRawSqlite other(dir_.File("wms.db"));
  other.Exec(replaced);
  EXPECT_EQ(Scalar("SELECT ilosc FROM magazyn_pozycja WHERE id = " + std::to_string(line_)), 80);
  EXPECT_EQ(Scalar("SELECT ilosc FROM magazyn_pozycja WHERE id = " +
                   std::to_string(secondLine_)),
            40);
  // The ignored row was the statement's last: its copies are still stashed.
  EXPECT_GT(StashedRows(Db()), 0);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  for (const std::string& sql :
       {Filled("UPDATE magazyn_pozycja SET ilosc = 70 WHERE id = {line}", values_),
        Filled("UPDATE magazyn_pozycja SET rowid = 900001 WHERE id = {line}", values_),
        std::string("REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, "
                    "id_towar, ilosc, id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, "
                    "id_towar, 3, id_magazyn FROM magazyn_pozycja"),
        std::string("DELETE FROM magazyn_pozycja WHERE id = 900001")}) {
    other.Exec(sql);
    EXPECT_EQ(CheckStockBalance(Db(), false), 0) << sql;
    EXPECT_EQ(CheckWmsBalances(Db(), false), 0) << sql;
  }
  EXPECT_EQ(StashedRows(Db()), 0);
}

// A unique index of the journal limited by a condition, there when the
// triggers are made: a row meets another only where both are within the
// condition. A REPLACE through it is taken back; a row outside it meets
// nothing, under OR ABORT too.
TEST_F(WmsBalanceCheckTest, APartialUniqueIndexMeetsRowsWithinItsConditionOnly) {
  Exec("CREATE UNIQUE INDEX ux_wms_ruch_duzy ON wms_ruch (id_towar, id_wms_lokalizacja_do) "
       "WHERE ilosc >= 10");
  ProbeWmsBalanceGuardV14(Db());
  EndSchemaChange(Db());
  const std::string columns =
      "(id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, id_wms_lokalizacja_do, "
      "id_towar, ilosc, id_magazyn_dokument)";
  auto copy = [&](const char* quantity, const char* of) {
    return columns + " SELECT id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, "
                     "id_wms_lokalizacja_do, id_towar, " + quantity +
           ", id_magazyn_dokument FROM wms_ruch WHERE id = " + of;
  };
  struct TCase {
    std::string What, Sql;
    bool Fails;
    int64_t Moves;
  };
  // {move} holds 30 (within), {move2} 5 at another location.
  const TCase cases[] = {
      {"a row outside beside one within", "INSERT OR ABORT INTO wms_ruch " + copy("4", "{move}"),
       false, 3},
      {"a row within beside one outside",
       "INSERT OR ABORT INTO wms_ruch " + copy("12", "{move2}"), false, 4},
      {"a row within onto one within", "INSERT OR ABORT INTO wms_ruch " + copy("11", "{move}"),
       true, 4},
      {"a REPLACE within onto one within", "REPLACE INTO wms_ruch " + copy("11", "{move}"),
       false, 4},
      {"an INSERT OR IGNORE within onto one within",
       "INSERT OR IGNORE INTO wms_ruch " + copy("13", "(SELECT MAX(id) FROM wms_ruch)"), false,
       4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRawSqlite other(dir_.File("wms.db"));
    const int result = other.Run(Filled(c.Sql, values_));
    EXPECT_EQ(result, c.Fails ? SQLITE_CONSTRAINT : SQLITE_OK) << sqlite3_errmsg(other.Db());
    EXPECT_EQ(MoveRows(), c.Moves);
    EXPECT_EQ(StashedRows(Db()), 0);
    EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE ilosc = 30"), 0);
}

// A database whose guard was made before it covered the key's other names
// and REPLACE's defaults: there a line moved onto another by SET rowid and
// a document moved by SET oid leave balances wrong; the schema steps make
// the triggers again as a new database has them, and the same statements
// then keep every balance.
TEST_F(WmsBalanceCheckTest, AnExistingDatabaseGetsTheGuardOfRowidsAndDefaults) {
  const auto triggers = [this] {
    std::map<std::string, std::string> sql;
    TUniQuery q(Db(), "SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
    for (q.Open(); !q.Eof(); q.Next()) sql[q.Field(0).AsString()] = q.Field(1).AsString();
    return sql;
  };
  const std::map<std::string, std::string> fresh = triggers();
  for (const std::string& sql : WmsBalanceFirstGuardSql(Db())) Exec(sql);
  for (const std::string& sql : StockBalanceFirstGuardSql(Db())) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 12) OR (modul = "
       "'TowaryIndeksy' AND wersja = 6)");
  EndSchemaChange(Db());
  ASSERT_NE(triggers(), fresh);
  const int issue = AddLine(product_, "-5", warehouseA_);
  values_["issue"] = issue;
  const std::string moves = Filled(
      "UPDATE OR REPLACE magazyn_pozycja SET rowid = {line} WHERE id = {line2}; UPDATE "
      "magazyn_dokument SET oid = 900000 + oid WHERE id = {issue}",
      values_);
  TRawSqlite(dir_.File("wms.db")).Exec(moves);
  EXPECT_GT(CheckStockBalance(Db(), false), 0);
  EXPECT_GT(CheckWmsBalances(Db(), false), 0);
  CheckStockBalance(Db(), true);
  CheckWmsBalances(Db(), true);

  UpgradeWmsModule(kProductLookupSchemaModule);
  UpgradeWmsModule();
  EXPECT_EQ(triggers(), fresh);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  AddLine(product_, "20", warehouseA_, receipt_);
  const int last = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn_pozycja"));
  values_["line2"] = last;
  values_["issue"] = AddLine(product_, "-4", warehouseA_);
  TRawSqlite(dir_.File("wms.db")).Exec(Filled(
      "UPDATE OR REPLACE magazyn_pozycja SET rowid = {line} WHERE id = {line2}; UPDATE "
      "magazyn_dokument SET oid = 900000 + oid WHERE id = {issue}",
      values_));
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  EXPECT_EQ(Check().RepairedRows, 0);
}

TEST_F(WmsBalanceCheckTest, EachRepairedRowIsALineOfItsOwn) {
  TRawSqlite other(dir_.File("wms.db"));
  other.Exec(Filled(
      "UPDATE wms_saldo_lokalizacji SET ilosc = ilosc + 100 WHERE id_wms_lokalizacja = {l1}; "
      "DELETE FROM magazyn_pozycja WHERE id = {line2}",
      values_));
  // The server would accept a transfer of 50 out of A-01 that the journal
  // does not hold.
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, product_), Qty("135"));
  const TBalanceCheckResult result = Check();
  const std::string key = "id_wms_lokalizacja = " + std::to_string(l1_) +
                          ", id_towar = " + std::to_string(product_) +
                          ", partia = NULL, data_waznosci = NULL, id_firma = 1, id_magazyn = " +
                          std::to_string(warehouseA_);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "Poprawiono saldo wms_saldo_lokalizacji (" + key + "): było 130, jest 30.",
                        "Przeliczono wycenę FIFO towaru T1 (id " + std::to_string(product_) +
                            "): zapisana wycena nie zgadzała się z pozycjami dokumentów."}));
  EXPECT_EQ(BalanceCheckSummary(result),
            "Kontrola sald zakończona: poprawione wiersze sald: 1, przeliczone wyceny FIFO: 1.");
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, product_), Qty("35"));
  // The deleted receipt's layer is gone: 80 left in one layer.
  EXPECT_EQ(Scalar(Filled("SELECT COUNT(*) FROM magazyn_partia WHERE id_towar = {product}",
                          values_)),
            1);
  EXPECT_EQ(Scalar(Filled("SELECT COUNT(*) FROM magazyn_partia WHERE id_pozycja_przychodu = "
                          "{line2}",
                          values_)),
            0);
}

// A receipt's price changed by another program after its layer was used up:
// only the allocations and the issue's price tell, and the check revalues.
class WmsBalanceCheckValuationTest : public WmsBalanceCheckTest {
 protected:
  // A document of `kind` dated `day` March 2026 with one line of the
  // product; the line's id.
  int Document(int kind, int day, const char* quantity, const char* price) {
    Exec("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) VALUES (1, " +
         std::to_string(kind) + ", 2026, " + std::to_string(++number_) + ", '2026-03-" +
         std::to_string(10 + day) + " 00:00:00.000')");
    Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena) "
         "VALUES (last_insert_rowid(), 1, " + std::to_string(valued_) + ", " + quantity + ", " +
         price + ")");
    return static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn_pozycja"));
  }
  std::string Price(int line) {
    TUniQuery q(Db(), "SELECT cena FROM magazyn_pozycja WHERE id = " + std::to_string(line));
    q.Open();
    return q.Field(0).AsCurrency().ToShortString();
  }

  int number_ = 100;
  int valued_ = 0;
};

TEST_F(WmsBalanceCheckValuationTest, APriceOfAUsedUpLayerChangedByAnotherProgramIsRevalued) {
  valued_ = AddProduct("W1");
  const int pw = Document(1, 1, "15.5", "32");
  Document(3, 2, "10", "50");
  const int wz = Document(4, 3, "-20", "0");
  Products().RebuildFifo({valued_});
  ASSERT_EQ(Price(wz), "36.05");
  const std::string pwPart =
      "SELECT cena FROM magazyn_rozchod_partii WHERE id_pozycja_przychodu = " + std::to_string(pw);
  {
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec("UPDATE magazyn_pozycja SET cena = 30 WHERE id = " + std::to_string(pw));
  }
  // The layers in stock (5.5 of the PZ) are as they were: only the whole
  // valuation tells.
  EXPECT_FALSE(Products().FifoValuationCurrent(valued_));
  const TBalanceCheckResult result = Check();
  EXPECT_EQ(result.RepairedRows, 0);
  EXPECT_EQ(result.RevaluedProducts, 1);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "Przeliczono wycenę FIFO towaru W1 (id " + std::to_string(valued_) +
                        "): zapisana wycena nie zgadzała się z pozycjami dokumentów."}));
  EXPECT_EQ(Price(wz), "34.5");
  EXPECT_EQ(Scalar(pwPart), 30);
  ExpectAllAgree("after the check");
  // A fresh valuation writes nothing more.
  TProductRepository fresh(&Db());
  RunInTransaction(Db(), [&] { fresh.RebuildFifo({valued_}); });
  EXPECT_EQ(Price(wz), "34.5");
  EXPECT_EQ(Check().RevaluedProducts, 0);
}

// Every part of the stored valuation that differs is found and written
// back, each kind on its own: a layer, an allocation, an issue's price, a
// request for a line that is no longer a receipt, surplus rows.
TEST_F(WmsBalanceCheckValuationTest, EveryPartOfTheStoredValuationIsCompared) {
  valued_ = AddProduct("W1");
  const int pw = Document(1, 1, "15.5", "32");
  Document(3, 2, "10", "50");
  const int wz = Document(4, 3, "-20", "0");
  Products().RebuildFifo({valued_});
  const char* edits[] = {
      "UPDATE magazyn_partia SET cena = 1 WHERE id_towar = {p}",
      "UPDATE magazyn_rozchod_partii SET ilosc = 4 WHERE id_towar = {p} AND "
      "id_pozycja_przychodu = {pw}",
      "UPDATE magazyn_pozycja SET cena = 99 WHERE id = {wz}",
      "UPDATE magazyn_pozycja SET id_partia = 999999 WHERE id = {wz}",
      "INSERT INTO magazyn_rozchod_partii (id_towar, id_pozycja, id_pozycja_przychodu, "
      "id_magazyn, ilosc, cena, brak) VALUES ({p}, {wz}, 0, 0, 1, 1, 1)",
      "DELETE FROM magazyn_rozchod_partii WHERE id_towar = {p}",
  };
  for (const char* edit : edits) {
    const std::string sql = Filled(edit, {{"p", valued_}, {"pw", pw}, {"wz", wz}});
    {
      TRawSqlite other(dir_.File("wms.db"));
      other.Exec(sql);
    }
    EXPECT_EQ(Check().RevaluedProducts, 1) << sql;
    ExpectAllAgree(sql);
    EXPECT_EQ(Price(wz), "36.05") << sql;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_pozycja WHERE id_partia IS NOT NULL"), 0)
        << sql;
  }
}

// Another program holds the write lock: a table whose repair found it taken
// is tried again at the end of the run, and what is still locked then is
// named in the summary.
TEST_F(WmsBalanceCheckTest, ABusyTableIsTriedAgainAtTheEndAndWhatStaysBusyIsNamed) {
  const std::string edit = Filled(
      "UPDATE magazyn_stan SET ilosc = 500 WHERE id_towar = {product}; UPDATE wms_saldo_magazynu "
      "SET ilosc = 500 WHERE id_towar = {product}",
      values_);
  TRawSqlite office(dir_.File("wms.db"));
  office.Exec(edit);
  office.Exec("BEGIN IMMEDIATE");
  office.Exec("CREATE TABLE biuro_blokada (x INTEGER)");
  // Locked all along: both tables stay unchecked.
  TBalanceCheckResult result = Check();
  EXPECT_EQ(result.RepairedRows, 0);
  EXPECT_EQ(result.Unchecked, (std::vector<std::string>{"magazyn_stan", "wms_saldo_magazynu"}));
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(BalanceCheckSummary(result),
            "Kontrola sald zakończona: poprawione wiersze sald: 0, przeliczone wyceny FIFO: 0. "
            "Nie sprawdzono (baza danych zajęta lub zmieniana w trakcie): magazyn_stan, "
            "wms_saldo_magazynu.");
  // The office commits while the check values the products: the tables
  // found busy before are repaired at the end of the same run.
  bool committed = false;
  result = Check([&](const std::string& sql) {
    if (committed || sql.find("UNION SELECT id_towar FROM magazyn_partia") == std::string::npos)
      return;
    committed = true;
    office.Exec("COMMIT");
  });
  EXPECT_TRUE(committed);
  EXPECT_EQ(result.RepairedRows, 2);
  EXPECT_TRUE(result.Unchecked.empty());
  EXPECT_TRUE(result.Complete());
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0].rfind("Poprawiono saldo magazyn_stan (", 0), 0u) << lines_[0];
  ExpectAllAgree("after the end of the run");
}

// The product's lines change between the valuation and its write: the
// product is valued again and what is written is what the new lines give.
TEST_F(WmsBalanceCheckValuationTest, LinesChangedBetweenTheValuationAndItsWriteAreValuedAgain) {
  valued_ = AddProduct("W1");
  const int pw = Document(1, 1, "15.5", "32");
  Document(3, 2, "10", "50");
  const int wz = Document(4, 3, "-20", "0");
  Products().RebuildFifo({valued_});
  TRawSqlite other(dir_.File("wms.db"));
  other.Exec("UPDATE magazyn_pozycja SET cena = 30 WHERE id = " + std::to_string(pw));
  // Once the first valuation is read, the receipt's price changes again.
  int valuations = 0;
  const TBalanceCheckResult result = Check([&](const std::string& sql) {
    if (sql.find("SELECT licznik FROM magazyn_wycena_zmiany") == std::string::npos) return;
    if (++valuations == 1)
      other.Exec("UPDATE magazyn_pozycja SET cena = 20 WHERE id = " + std::to_string(pw));
  });
  EXPECT_EQ(result.RevaluedProducts, 1);
  // (15.5 * 20 + 4.5 * 50) / 20
  EXPECT_EQ(Price(wz), "26.75");
  ExpectAllAgree("after the second valuation");
}

// What moves the counter of changes a valuation is checked against, and
// what does not: the valuation's own price writes of issue lines.
TEST_F(WmsBalanceCheckValuationTest, TheCounterOfChangesFollowsWhatTheValuationReads) {
  valued_ = AddProduct("W1");
  const int pw = Document(1, 1, "15.5", "32");
  const int wz = Document(4, 3, "-20", "0");
  const std::string counter =
      "SELECT licznik FROM magazyn_wycena_zmiany WHERE id_towar = " + std::to_string(valued_);
  const std::string document =
      std::to_string(Scalar("SELECT id_magazyn_dokument FROM magazyn_pozycja WHERE id = " +
                            std::to_string(wz)));
  struct Case {
    std::string Sql;
    int Grows;
  } cases[] = {
      {"UPDATE magazyn_pozycja SET cena = 31 WHERE id = " + std::to_string(pw), 1},
      {"UPDATE magazyn_pozycja SET cena = 31 WHERE id = " + std::to_string(pw), 0},
      {"UPDATE magazyn_pozycja SET cena = 7 WHERE id = " + std::to_string(wz), 0},
      {"UPDATE magazyn_pozycja SET ilosc = -19 WHERE id = " + std::to_string(wz), 1},
      {"UPDATE magazyn_pozycja SET id_partia = " + std::to_string(pw) + " WHERE id = " +
           std::to_string(wz), 1},
      {"UPDATE magazyn_dokument SET data = '2026-03-20 00:00:00.000' WHERE id = " + document, 1},
      {"UPDATE magazyn_dokument SET opis = 'x' WHERE id = " + document, 0},
      {"INSERT OR REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
       "ilosc, cena) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena FROM "
       "magazyn_pozycja WHERE id = " + std::to_string(wz), 1},
      {"DELETE FROM magazyn_pozycja WHERE id = " + std::to_string(wz), 1},
  };
  for (const Case& c : cases) {
    const int64_t before = Scalar(counter);
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec(c.Sql);
    EXPECT_EQ(Scalar(counter) - before, c.Grows) << c.Sql;
  }
}

TEST_F(WmsBalanceCheckTest, TheRepairReadsEachKeysJournalAgainInsideItsTransaction) {
  Exec(Filled("UPDATE wms_saldo_lokalizacji SET ilosc = 1 WHERE id_wms_lokalizacja = {l1}",
              values_));
  Exec(Filled("UPDATE wms_saldo_lokalizacji SET ilosc = 2 WHERE id_wms_lokalizacja = {l2}",
              values_));
  const TBalanceSet& set = WmsBalanceSet();
  const TBalanceTable& located = *set.Tables().front();
  const std::vector<TBalanceDifference> found = set.Differences(Db(), located);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Stored, Qty("1"));
  EXPECT_EQ(found[0].Journal, Qty("30"));
  // Between the comparison and the repair a terminal moves 4 more into
  // A-01, and another program mends A-02 itself.
  AddMove(warehouseA_, 0, l1_, product_, "4");
  Exec(Filled("UPDATE wms_saldo_lokalizacji SET ilosc = 5 WHERE id_wms_lokalizacja = {l2}",
              values_));
  size_t next = 0;
  const std::vector<TBalanceDifference> repaired =
      set.Repair(Db(), located, found, next, {std::chrono::hours(1), 0});
  EXPECT_EQ(next, 2u);
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(repaired[0].Stored, Qty("5"));
  EXPECT_EQ(repaired[0].Journal, Qty("34"));
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
}

}  // namespace
}  // namespace trelvik
