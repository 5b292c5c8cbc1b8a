// The balance check against writes of another program on the same file
// (SQLite's default VFS, a connection of its own): which of them the
// triggers follow at once and which only the check finds and repairs, the
// FIFO layers a deleted receipt line leaves behind, sums of quantities finer
// than the balances keep, and a repair that reads each key's journal again
// under the write lock.

#include "wms/wms_balance_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "platform/db/query.h"
#include "platform/db/raw_sqlite_connection.h"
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

  // The check on a connection of its own, as the action and the server run it.
  TBalanceCheckResult Check() {
    return testing::CheckOnOwnConnection(dir_.File("wms.db"), lines_);
  }

  // Every stored balance and every product's layers agree with the journal
  // and the lines.
  void ExpectAllAgree(const std::string& label) {
    EXPECT_EQ(CheckWmsBalances(Db(), false), 0) << label;
    EXPECT_EQ(CheckStockBalance(Db(), false), 0) << label;
    for (int id : Products().FifoProductIds())
      EXPECT_TRUE(Products().FifoLayersCurrent(id)) << label << ", product " << id;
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
// follow inserts, updates and deletes, and REPLACE when the writer turned
// recursive triggers on (the replaced row's delete triggers fire then); a
// REPLACE without them and edits of the balance tables reach only the
// check. A change of the lines leaves the stored FIFO layers behind until
// the product is valued again.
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
    // warehouse's, the difference and the document's balance keep the 80.
    {"INSERT OR REPLACE of a line", false,
     "INSERT OR REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
     "ilosc, cena, id_magazyn) VALUES ({line}, {document}, 1, {product}, 10, 10, {warehouse})",
     4, 1},
    {"INSERT OR REPLACE of a line, recursive triggers on", true,
     "INSERT OR REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, "
     "ilosc, cena, id_magazyn) VALUES ({line}, {document}, 1, {product}, 10, 10, {warehouse})",
     0, 1},
    // The move of 30 into A-01 replaced by one of 5: A-01's located stock,
    // the difference and the document's balance keep the 30.
    {"INSERT OR REPLACE of a move", false,
     "INSERT OR REPLACE INTO wms_ruch (id, id_firma, id_magazyn, data, rodzaj, "
     "id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) VALUES ({move}, 1, "
     "{warehouse}, '2026-03-14', 3, {l1}, {product}, 5, {document})",
     3, 0},
    {"INSERT OR REPLACE of a move, recursive triggers on", true,
     "INSERT OR REPLACE INTO wms_ruch (id, id_firma, id_magazyn, data, rodzaj, "
     "id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) VALUES ({move}, 1, "
     "{warehouse}, '2026-03-14', 3, {l1}, {product}, 5, {document})",
     0, 0},
    // The move into A-02 takes the id of the one into A-01, which goes
    // without its delete triggers: A-01 keeps its 30, and the difference
    // and the document's balance keep it too.
    {"UPDATE OR REPLACE of a move", false,
     "UPDATE OR REPLACE wms_ruch SET id = {move} WHERE id = {move2}", 3, 0},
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
                           std::string name;
                           for (const char* c = info.param.Name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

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
                            "): zapisane warstwy nie zgadzały się z pozycjami dokumentów."}));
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
  const std::vector<TBalanceDifference> repaired = set.Repair(Db(), located, found);
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(repaired[0].Stored, Qty("5"));
  EXPECT_EQ(repaired[0].Journal, Qty("34"));
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
}

}  // namespace
}  // namespace trelvik
