// Quantities finer than four decimals written by another program (SQLite's
// default VFS, a connection of its own): the triggers add each quantity
// rounded to four decimals, as the balance check sums the journal, so the
// check right after such writes repairs nothing, and a row inserted and
// deleted again leaves no balance behind. A database whose triggers still
// rounded only the new balance gets the rounding ones from the schema
// steps.

#include <gtest/gtest.h>

#include <map>

#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "platform/db/raw_sqlite_connection.h"
#include "stock/product_repository.h"
#include "stock/stock_balance.h"
#include "wms/wms_balance_check.h"
#include "wms/wms_balances.h"
#include "other_program.h"
#include "wms_stock_fixture.h"

namespace trelvik {
namespace {

using testing::Filled;
using testing::TRawSqlite;

class WmsBalanceRoundingTest : public testing::WmsStockDb {
 protected:
  void SetUp() override {
    WmsStockDb::SetUp();
    product_ = AddProduct("T1");
    // A receipt of 10 into MA, nothing put away yet.
    receipt_ = AddLine(product_, "10", warehouseA_);
    line_ = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn_pozycja"));
    values_ = {{"product", product_}, {"warehouse", warehouseA_}, {"l1", l1_},
               {"l2", l2_},           {"document", receipt_},     {"line", line_}};
  }

  // `sql` ("{name}" marks of the fixture's ids) written by another program.
  void OtherProgram(const std::string& sql) {
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec(Filled(sql, values_));
  }

  // The check on a connection of its own, as the action and the server run
  // it; the lines it reported.
  TBalanceCheckResult Check() {
    return testing::CheckOnOwnConnection(dir_.File("wms.db"), lines_);
  }

  // The product's stored balances, book stock (magazyn_stan),
  // the warehouse's book stock, the difference, the receipt's open part;
  // "-" for no row, several rows of one key joined by "+".
  std::string Balances() {
    auto of = [&](const std::string& table, const std::string& where) {
      TUniQuery q(Db(), "SELECT COALESCE(group_concat(printf('%.4f', ilosc), '+'), '-') FROM " +
                            table + " WHERE id_towar = " + std::to_string(product_) + where);
      q.Open();
      return q.Field(0).AsString();
    };
    const std::string inA = " AND id_magazyn = " + std::to_string(warehouseA_);
    return "A-01 " +
           of("wms_saldo_lokalizacji", " AND id_wms_lokalizacja = " + std::to_string(l1_)) +
           ", A-02 " +
           of("wms_saldo_lokalizacji", " AND id_wms_lokalizacja = " + std::to_string(l2_)) +
           ", stan " + of("magazyn_stan", inA) + ", magazyn " + of("wms_saldo_magazynu", inA) +
           ", różnica " + of("wms_saldo_roznicy", inA) + ", dokument " +
           of("wms_saldo_dokumentu", " AND id_magazyn_dokument = " + std::to_string(receipt_));
  }

  // The balance rows the check reported repaired.
  std::vector<std::string> RepairedLines() const {
    std::vector<std::string> repaired;
    for (const std::string& line : lines_)
      if (line.rfind("Poprawiono saldo", 0) == 0) repaired.push_back(line);
    return repaired;
  }

  int product_ = 0, receipt_ = 0, line_ = 0;
  std::map<std::string, int> values_;
  std::vector<std::string> lines_;
};

// A move of another program: into A-01 ("do"), out of it ("z") or between
// of `quantity`, with the receipt named or not.
std::string MoveSql(const char* into, const char* from, const char* quantity,
                    bool document = false) {
  return std::string("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, ") +
         "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, ilosc, id_magazyn_dokument) "
         "VALUES (1, {warehouse}, '2026-03-14', 3, " +
         from + ", " + into + ", {product}, " + quantity + ", " +
         (document ? "{document}" : "NULL") + ");";
}

struct TFineWrite {
  const char* Name;
  std::string Sql;
  const char* Balances;  // as WmsBalanceRoundingTest::Balances lists them after the write
};

// Before each: a receipt line of 10, nothing located. 0.00005 is rounded
// away from zero (0.0001), 0.00004 to 0, each on its own: the balances are
// the journal's sums of the rounded quantities.
const TFineWrite kFineWrites[] = {
    {"a put-away of 1 and a take-out of 0.00005",
     MoveSql("{l1}", "NULL", "1") + MoveSql("NULL", "{l1}", "0.00005"),
     "A-01 0.9999, A-02 -, stan 10.0000, magazyn 10.0000, różnica 9.0001, dokument 10.0000"},
    {"a put-away of 0.00005 inserted and deleted",
     MoveSql("{l1}", "NULL", "0.00005") + "DELETE FROM wms_ruch WHERE ilosc = 0.00005",
     "A-01 -, A-02 -, stan 10.0000, magazyn 10.0000, różnica 10.0000, dokument 10.0000"},
    {"a put-away of the receipt of 0.00005 inserted and deleted",
     MoveSql("{l1}", "NULL", "0.00005", true) + "DELETE FROM wms_ruch WHERE ilosc = 0.00005",
     "A-01 -, A-02 -, stan 10.0000, magazyn 10.0000, różnica 10.0000, dokument 10.0000"},
    {"a put-away of the receipt of 0.00005", MoveSql("{l1}", "NULL", "0.00005", true),
     "A-01 0.0001, A-02 -, stan 10.0000, magazyn 10.0000, różnica 9.9999, dokument 9.9999"},
    // Summed first, the two would add 0.0001 (of 0.00012).
    {"two put-aways of 0.00006 in one statement",
     "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, "
     "id_towar, ilosc) VALUES (1, {warehouse}, '2026-03-14', 3, {l1}, {product}, 0.00006), "
     "(1, {warehouse}, '2026-03-14', 3, {l1}, {product}, 0.00006)",
     "A-01 0.0002, A-02 -, stan 10.0000, magazyn 10.0000, różnica 9.9998, dokument 10.0000"},
    {"a put-away of 0.00005 updated to 0.00004, then to 2.00006",
     MoveSql("{l1}", "NULL", "0.00005") +
         "UPDATE wms_ruch SET ilosc = 0.00004; UPDATE wms_ruch SET ilosc = 2.00006",
     "A-01 2.0001, A-02 -, stan 10.0000, magazyn 10.0000, różnica 7.9999, dokument 10.0000"},
    {"a transfer of 0.00005 from A-01 to A-02 after a put-away of 1",
     MoveSql("{l1}", "NULL", "1") + MoveSql("{l2}", "{l1}", "0.00005"),
     "A-01 0.9999, A-02 0.0001, stan 10.0000, magazyn 10.0000, różnica 9.0000, dokument "
     "10.0000"},
    {"a line of 0.00005 inserted and deleted",
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) "
     "VALUES ({document}, 2, {product}, 0.00005, {warehouse}); DELETE FROM magazyn_pozycja "
     "WHERE ilosc = 0.00005",
     "A-01 -, A-02 -, stan 10.0000, magazyn 10.0000, różnica 10.0000, dokument 10.0000"},
    {"a line of -0.00005",
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) "
     "VALUES ({document}, 2, {product}, -0.00005, {warehouse})",
     "A-01 -, A-02 -, stan 9.9999, magazyn 9.9999, różnica 9.9999, dokument 9.9999"},
    // The change of a line replaced on its id is its new quantity rounded
    // less its old one rounded (0.0001 - 10.0001, not -10.00002 rounded).
    {"a line replaced on its id by 10.00006, then by 0.00004",
     "REPLACE INTO magazyn_pozycja (id, id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
     "id_magazyn) SELECT id, id_magazyn_dokument, kolejnosc, id_towar, 10.00006, id_magazyn "
     "FROM magazyn_pozycja WHERE id = {line}; REPLACE INTO magazyn_pozycja (id, "
     "id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) SELECT id, "
     "id_magazyn_dokument, kolejnosc, id_towar, 0.00004, id_magazyn FROM magazyn_pozycja WHERE "
     "id = {line}",
     "A-01 -, A-02 -, stan -, magazyn -, różnica -, dokument -"},
    {"a line's quantity updated to 10.00006, then to 0.00004",
     "UPDATE magazyn_pozycja SET ilosc = 10.00006 WHERE id = {line}; UPDATE magazyn_pozycja SET "
     "ilosc = 0.00004 WHERE id = {line}",
     "A-01 -, A-02 -, stan -, magazyn -, różnica -, dokument -"},
};

class WmsBalanceRoundingWriteTest : public WmsBalanceRoundingTest,
                                    public ::testing::WithParamInterface<TFineWrite> {};

TEST_P(WmsBalanceRoundingWriteTest, TheTriggersKeepTheSumsTheCheckComparesWith) {
  const TFineWrite& write = GetParam();
  OtherProgram(write.Sql);
  EXPECT_EQ(Balances(), write.Balances);
  const TBalanceCheckResult result = Check();
  EXPECT_EQ(result.RepairedRows, 0);
  EXPECT_EQ(RepairedLines(), std::vector<std::string>());
  EXPECT_EQ(Balances(), write.Balances) << "after the check";
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  EXPECT_EQ(CheckStockBalance(Db(), false), 0);
}

INSTANTIATE_TEST_SUITE_P(OtherProgram, WmsBalanceRoundingWriteTest,
                         ::testing::ValuesIn(kFineWrites),
                         [](const ::testing::TestParamInfo<TFineWrite>& info) {
                           return testing::CaseName(info.param.Name);
                         });

// A database whose triggers are those of WMS step 6 and of step 3 of the
// products' stock, which rounded only the new balance: a put-away of 1 and
// a take-out of 0.00005 leave 1 in A-01 where the journal sums 0.9999, a
// move of 0.00005 inserted and deleted a row of 0.0001 in A-02, and the
// difference drifts with each of them; the check repairs all three. WMS step 8 and the
// stock's step 4 make the triggers of a new database; the same writes then
// leave what the journal sums.
TEST_F(WmsBalanceRoundingTest, TheStepsMakeTriggersThatRoundEachQuantity) {
  auto triggers = [&] {
    TUniQuery q(Db(),
                "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND (name LIKE "
                "'tr_%_saldo_%' OR name LIKE 'tr_magazyn_pozycja_stan_%') AND name NOT GLOB "
                "'*_z[a-z]' AND name NOT GLOB '*_un' ORDER BY name");
    std::vector<std::pair<std::string, std::string>> all;
    for (q.Open(); !q.Eof(); q.Next())
      all.push_back({q.Field(0).AsString(), q.Field(1).AsString()});
    return all;
  };
  const auto current = triggers();
  ASSERT_EQ(current.size(), 9u);
  BeginSchemaChange(Db());
  for (const std::string& sql : WmsBalanceUnroundedTriggerSql()) Exec(sql);
  for (const std::string& sql : StockBalanceUnroundedTriggerSql()) Exec(sql);
  Exec(
      "DELETE FROM wersja_bazy WHERE (modul = 'Wms' AND wersja = 8) OR (modul = "
      "'TowaryIndeksy' AND wersja = 4)");
  EndSchemaChange(Db());
  const auto unrounded = triggers();
  ASSERT_EQ(unrounded.size(), 9u);
  for (size_t i = 0; i < unrounded.size(); ++i) EXPECT_NE(unrounded[i].second, current[i].second);

  const std::string putAwayAndTakeOut =
      MoveSql("{l1}", "NULL", "1") + MoveSql("NULL", "{l1}", "0.00005");
  const std::string insertedAndDeleted = MoveSql("{l2}", "NULL", "0.00005") +
                                         "DELETE FROM wms_ruch WHERE id_wms_lokalizacja_do = {l2};";
  OtherProgram(putAwayAndTakeOut + insertedAndDeleted);
  EXPECT_EQ(Balances(),
            "A-01 1.0000, A-02 0.0001, stan 10.0000, magazyn 10.0000, różnica 9.0002, dokument "
            "10.0000");
  EXPECT_EQ(Check().RepairedRows, 3);  // and the difference
  const std::string repaired =
      "A-01 0.9999, A-02 -, stan 10.0000, magazyn 10.0000, różnica 9.0001, dokument 10.0000";
  EXPECT_EQ(Balances(), repaired);

  UpgradeWmsModule();
  UpgradeWmsModule(kProductLookupSchemaModule);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'Wms'"), kWmsSchemaVersion);
  EXPECT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'TowaryIndeksy'"),
            kProductLookupSchemaVersion);
  EXPECT_EQ(triggers(), current);
  EXPECT_EQ(Balances(), repaired);
  OtherProgram(putAwayAndTakeOut + insertedAndDeleted +
               "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
               "id_magazyn) VALUES ({document}, 2, {product}, -0.00005, {warehouse})");
  EXPECT_EQ(Balances(),
            "A-01 1.9998, A-02 -, stan 9.9999, magazyn 9.9999, różnica 8.0001, dokument 9.9999");
  EXPECT_EQ(Check().RepairedRows, 0);
  EXPECT_EQ(RepairedLines(), std::vector<std::string>());
}

}  // namespace
}  // namespace trelvik
