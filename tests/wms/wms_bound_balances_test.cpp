// The balances the bounds of document moves read, kept by triggers: after
// each write of another program (documents inserted, changed, deleted,
// moved to another company, renumbered across the boundary; the boundary
// and the WMS switch changed) they equal the history summed here, as the
// bounds read it before they were kept; a damaged row is repaired by the
// balance check and the triggers go on from it; the schema step fills them
// from an existing history; and a bound reads one row of each balance.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>

#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "platform/db/raw_sqlite_connection.h"
#include "stock/balance_triggers.h"
#include "wms/wms_balances.h"
#include "wms/wms_bound_balances.h"
#include "other_program.h"
#include "wms_stock_fixture.h"

namespace trelvik {
namespace {

using testing::Filled;
using testing::Qty;
using testing::TRawSqlite;

// Per company, warehouse and product: what the documents above the
// boundary of a warehouse where WMS is on issued (each document's lines of
// the product summed, a negative sum issuing) less every move out of the
// locations, from the lines and the journal; one row per key that is not 0.
constexpr const char* kHistorySql =
    "SELECT firma, magazyn, towar, ROUND(SUM(ilosc), 4) FROM (SELECT d.id_firma AS firma, "
    "w.magazyn AS magazyn, w.towar AS towar, -w.ilosc AS ilosc FROM (SELECT id_magazyn_dokument "
    "AS dokument, COALESCE(id_magazyn, 0) AS magazyn, id_towar AS towar, ROUND(SUM(ilosc), 4) AS "
    "ilosc FROM magazyn_pozycja GROUP BY id_magazyn_dokument, COALESCE(id_magazyn, 0), "
    "id_towar) w INNER JOIN magazyn_dokument d ON d.id = w.dokument INNER JOIN wms_magazyn m ON "
    "m.id_firma = d.id_firma AND m.id_magazyn = w.magazyn WHERE m.wlaczony = 1 AND d.id > "
    "m.granica_dokumentu AND w.ilosc < 0 UNION ALL SELECT id_firma, id_magazyn, id_towar, "
    "-ilosc FROM wms_ruch WHERE id_wms_lokalizacja_do IS NULL) x GROUP BY firma, magazyn, towar "
    "HAVING ROUND(SUM(ilosc), 4) <> 0 ORDER BY firma, magazyn, towar";

constexpr const char* kKeptSql =
    "SELECT id_firma, id_magazyn, id_towar, ilosc FROM wms_saldo_wydan ORDER BY id_firma, "
    "id_magazyn, id_towar";

// Before each write: WMS on in MA (boundary 0) and in the main warehouse
// for both companies, off in MB. In MA a receipt of 10 of T1, put away,
// and 1 taken out; an issue of 4 of T1 (D2); an issue of 3 and 1 back of
// T1 and 5 of T2 (D3). An issue of 2 of T1 in the main warehouse (D4) and
// of 7 of T2 in MB (D5).
class WmsBoundBalancesTest : public testing::WmsStockDb {
 protected:
  void SetUp() override {
    WmsStockDb::SetUp();
    Enable(0);
    Exec("INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony) VALUES (2, 0, 1)");
    t1_ = AddProduct("T1");
    t2_ = AddProduct("T2");
    d1_ = AddLine(t1_, "10", warehouseA_);
    d2_ = AddLine(t1_, "-4", warehouseA_);
    d2Line_ = static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn_pozycja"));
    d3_ = AddLine(t1_, "-3", warehouseA_);
    AddLine(t1_, "1", warehouseA_, d3_);
    AddLine(t2_, "-5", warehouseA_, d3_);
    d4_ = AddLine(t1_, "-2", 0);
    d5_ = AddLine(t2_, "-7", warehouseB_);
    AddMove(warehouseA_, 0, l1_, t1_, "10");
    AddMove(warehouseA_, l1_, 0, t1_, "1");
    values_ = {{"t1", t1_}, {"t2", t2_},        {"A", warehouseA_}, {"B", warehouseB_},
               {"l1", l1_}, {"d1", d1_},        {"d2", d2_},        {"d3", d3_},
               {"d4", d4_}, {"d2line", d2Line_}};
  }

  void OtherProgram(const std::string& sql) {
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec(Filled(sql, values_));
  }

  // "company/warehouse/product quantity" rows of `sql`, the warehouses and
  // products by their codes (the main warehouse "0"), joined by ", ".
  std::string Rows(const std::string& sql) {
    std::map<int, std::string> warehouses = {
        {0, "0"}, {warehouseA_, "MA"}, {warehouseB_, "MB"}, {warehouseC_, "MC"}};
    std::map<int, std::string> products = {{t1_, "T1"}, {t2_, "T2"}};
    std::string text;
    TUniQuery q(Db(), sql);
    for (q.Open(); !q.Eof(); q.Next()) {
      if (!text.empty()) text += ", ";
      text += std::to_string(q.Field(0).AsInteger()) + "/" + warehouses[q.Field(1).AsInteger()] +
              "/" + products[q.Field(2).AsInteger()] + " " +
              q.Field(3).AsCurrency().ToShortString();
    }
    return text;
  }
  std::string History() { return Rows(kHistorySql); }
  std::string Kept() { return Rows(kKeptSql); }

  int t1_ = 0, t2_ = 0, d1_ = 0, d2_ = 0, d2Line_ = 0, d3_ = 0, d4_ = 0, d5_ = 0;
  std::map<std::string, int> values_;
};

constexpr const char* kBefore = "1/0/T1 2, 1/MA/T1 5, 1/MA/T2 5";

struct TOtherWrite {
  const char* Name;
  const char* Sql;
  const char* After;  // the kept rows and the history's, as Rows lists them
};

const TOtherWrite kOtherWrites[] = {
    {"a new issue with two lines of one product",
     "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) VALUES (1, 2, "
     "2026, 100, '2026-03-14'); INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, "
     "id_towar, ilosc, id_magazyn) SELECT MAX(id), 1, {t1}, -2, {A} FROM magazyn_dokument; "
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) "
     "SELECT MAX(id), 2, {t1}, -1, {A} FROM magazyn_dokument",
     "1/0/T1 2, 1/MA/T1 8, 1/MA/T2 5"},
    {"an issue's quantity changed",
     "UPDATE magazyn_pozycja SET ilosc = -6 WHERE id = {d2line}", "1/0/T1 2, 1/MA/T1 7, 1/MA/T2 5"},
    {"an issue's line changed into a receipt",
     "UPDATE magazyn_pozycja SET ilosc = 4 WHERE id = {d2line}", "1/0/T1 2, 1/MA/T1 1, 1/MA/T2 5"},
    {"a receipt line added to an issue, its sum above 0",
     "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, id_magazyn) "
     "VALUES ({d3}, 4, {t1}, 5, {A})",
     "1/0/T1 2, 1/MA/T1 3, 1/MA/T2 5"},
    {"the receipt's line moved into an issue",
     "UPDATE magazyn_pozycja SET id_magazyn_dokument = {d2} WHERE id_magazyn_dokument = {d1}",
     "1/0/T1 2, 1/MA/T1 1, 1/MA/T2 5"},
    {"an issue's line moved to the main warehouse",
     "UPDATE magazyn_pozycja SET id_magazyn = NULL WHERE id = {d2line}",
     "1/0/T1 6, 1/MA/T1 1, 1/MA/T2 5"},
    {"an issue's line moved to a warehouse without WMS",
     "UPDATE magazyn_pozycja SET id_magazyn = {B} WHERE id = {d2line}",
     "1/0/T1 2, 1/MA/T1 1, 1/MA/T2 5"},
    {"an issue's line given another product",
     "UPDATE magazyn_pozycja SET id_towar = {t2} WHERE id = {d2line}",
     "1/0/T1 2, 1/MA/T1 1, 1/MA/T2 9"},
    {"every line of a product doubled in one statement",
     "UPDATE magazyn_pozycja SET ilosc = ilosc * 2 WHERE id_towar = {t1}",
     "1/0/T1 4, 1/MA/T1 11, 1/MA/T2 5"},
    {"an issue's lines deleted in one statement",
     "DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = {d3}", "1/0/T1 2, 1/MA/T1 3"},
    {"an issue deleted with its lines",
     "DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = {d3}; DELETE FROM "
     "magazyn_dokument WHERE id = {d3}",
     "1/0/T1 2, 1/MA/T1 3"},
    {"a document deleted before its lines",
     "DELETE FROM magazyn_dokument WHERE id = {d2}; DELETE FROM magazyn_pozycja WHERE "
     "id_magazyn_dokument = {d2}",
     "1/0/T1 2, 1/MA/T1 1, 1/MA/T2 5"},
    {"an issue moved to the other company",
     "UPDATE magazyn_dokument SET id_firma = 2 WHERE id = {d4}",
     "1/MA/T1 5, 1/MA/T2 5, 2/0/T1 2"},
    {"the boundary moved above an issue", "UPDATE wms_magazyn SET granica_dokumentu = {d2} WHERE "
     "id_magazyn = {A}", "1/0/T1 2, 1/MA/T1 1, 1/MA/T2 5"},
    {"the boundary moved above the issues and back",
     "UPDATE wms_magazyn SET granica_dokumentu = {d3} WHERE id_magazyn = {A}; UPDATE wms_magazyn "
     "SET granica_dokumentu = 0 WHERE id_magazyn = {A}",
     kBefore},
    {"an issue renumbered across the boundary with its lines",
     "UPDATE wms_magazyn SET granica_dokumentu = {d3} WHERE id_magazyn = {A}; UPDATE "
     "magazyn_dokument SET id = 1000 WHERE id = {d2}; UPDATE magazyn_pozycja SET "
     "id_magazyn_dokument = 1000 WHERE id_magazyn_dokument = {d2}",
     "1/0/T1 2, 1/MA/T1 3"},
    {"WMS switched off", "UPDATE wms_magazyn SET wlaczony = 0 WHERE id_magazyn = {A}",
     "1/0/T1 2, 1/MA/T1 -1"},
    {"WMS switched off and on",
     "UPDATE wms_magazyn SET wlaczony = 0 WHERE id_magazyn = {A}; UPDATE wms_magazyn SET "
     "wlaczony = 1 WHERE id_magazyn = {A}",
     kBefore},
    {"the settings of a warehouse deleted", "DELETE FROM wms_magazyn WHERE id_magazyn = {A}",
     "1/0/T1 2, 1/MA/T1 -1"},
    {"the settings of a warehouse inserted, WMS on",
     "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony) VALUES (1, {B}, 1)",
     "1/0/T1 2, 1/MA/T1 5, 1/MA/T2 5, 1/MB/T2 7"},
    {"the settings moved to another warehouse",
     "UPDATE wms_magazyn SET id_magazyn = {B} WHERE id_magazyn = {A}",
     "1/0/T1 2, 1/MA/T1 -1, 1/MB/T2 7"},
    {"a take-out inserted and deleted, another of the other company kept",
     "INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_z, id_towar, "
     "ilosc) VALUES (1, {A}, '2026-03-14', 2, {l1}, {t1}, 2), (2, 0, '2026-03-14', 2, {l1}, "
     "{t1}, 3); DELETE FROM wms_ruch WHERE id_firma = 1 AND ilosc = 2",
     "1/0/T1 2, 1/MA/T1 5, 1/MA/T2 5, 2/0/T1 -3"},
    {"a take-out's quantity changed",
     "UPDATE wms_ruch SET ilosc = 4 WHERE id_wms_lokalizacja_do IS NULL",
     "1/0/T1 2, 1/MA/T1 2, 1/MA/T2 5"},
};

class WmsBoundBalancesWriteTest : public WmsBoundBalancesTest,
                                  public ::testing::WithParamInterface<TOtherWrite> {};

TEST_P(WmsBoundBalancesWriteTest, TheKeptSumsEqualTheHistory) {
  ASSERT_EQ(Kept(), kBefore);
  ASSERT_EQ(History(), kBefore);
  OtherProgram(GetParam().Sql);
  EXPECT_EQ(History(), GetParam().After);
  EXPECT_EQ(Kept(), GetParam().After);
  // The document sums they follow too, and the check finds nothing.
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
}

INSTANTIATE_TEST_SUITE_P(OtherProgram, WmsBoundBalancesWriteTest,
                         ::testing::ValuesIn(kOtherWrites),
                         [](const ::testing::TestParamInfo<TOtherWrite>& info) {
                           return testing::CaseName(info.param.Name);
                         });

// A kept row written wrong and a document sum deleted by another program;
// a line changed after that (the issue D2 of 4 into a receipt of 3) leaves
// the kept issue where it was, as the deleted sum hid the issue. The check
// puts back every row, names each, and the triggers go on from the
// repaired rows.
TEST_F(WmsBoundBalancesTest, TheCheckRepairsDamagedRowsAndTheTriggersGoOnFromThem) {
  OtherProgram(
      "UPDATE wms_saldo_wydan SET ilosc = 50 WHERE id_towar = {t2}; DELETE FROM "
      "wms_saldo_pozycji WHERE id_magazyn_dokument = {d2}; UPDATE magazyn_pozycja SET ilosc = 3 "
      "WHERE id = {d2line}");
  EXPECT_EQ(History(), "1/0/T1 2, 1/MA/T1 1, 1/MA/T2 5");
  EXPECT_EQ(Kept(), "1/0/T1 2, 1/MA/T1 5, 1/MA/T2 50");
  std::vector<std::string> lines, repaired;
  const TBalanceCheckResult result = testing::CheckOnOwnConnection(dir_.File("wms.db"), lines);
  EXPECT_EQ(result.RepairedRows, 3);
  for (const std::string& line : lines)
    if (line.rfind("Poprawiono saldo", 0) == 0) repaired.push_back(line);
  const std::string ma = std::to_string(warehouseA_);
  EXPECT_EQ(repaired, (std::vector<std::string>{
                       "Poprawiono saldo wms_saldo_pozycji (id_magazyn_dokument = " +
                           std::to_string(d2_) + ", id_towar = " + std::to_string(t1_) +
                           ", id_magazyn = " + ma + "): było 7, jest 3.",
                       "Poprawiono saldo wms_saldo_wydan (id_firma = 1, id_magazyn = " + ma +
                           ", id_towar = " + std::to_string(t1_) + "): było 5, jest 1.",
                       "Poprawiono saldo wms_saldo_wydan (id_firma = 1, id_magazyn = " + ma +
                           ", id_towar = " + std::to_string(t2_) + "): było 50, jest 5."}));
  EXPECT_EQ(Kept(), History());
  EXPECT_EQ(Wms().DocumentMoveBounds(1, warehouseA_, t1_).NotTakenOut, Qty("1"));
  OtherProgram("UPDATE magazyn_pozycja SET ilosc = -2 WHERE id = {d2line}");
  EXPECT_EQ(Kept(), "1/0/T1 2, 1/MA/T1 3, 1/MA/T2 5");
  EXPECT_EQ(History(), Kept());
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
}

// A database at step 8 with a history written since the step's triggers
// were taken away (a boundary moved, a document deleted): step 9 fills
// both balances from it.
TEST_F(WmsBoundBalancesTest, StepNineFillsTheBalancesFromAnExistingHistory) {
  BeginSchemaChange(Db());
  for (const std::string& sql : WmsBoundBalanceDropSql()) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 9");
  EndSchemaChange(Db());
  OtherProgram(
      "UPDATE wms_magazyn SET granica_dokumentu = {d2} WHERE id_magazyn = {A}; DELETE FROM "
      "magazyn_pozycja WHERE id_magazyn_dokument = {d4}; INSERT INTO wms_ruch (id_firma, "
      "id_magazyn, data, rodzaj, id_wms_lokalizacja_z, id_towar, ilosc) VALUES (1, {A}, "
      "'2026-03-14', 2, {l1}, {t1}, 2)");
  UpgradeWmsModule();
  EXPECT_EQ(Kept(), "1/MA/T1 -1, 1/MA/T2 5");
  EXPECT_EQ(History(), Kept());
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  // Its triggers work from there on.
  OtherProgram("UPDATE wms_magazyn SET granica_dokumentu = 0 WHERE id_magazyn = {A}");
  EXPECT_EQ(Kept(), "1/MA/T1 3, 1/MA/T2 5");
}

// A repair of rows that changed since they were compared (here D3's sum
// of T1 written again by another program, and a take-out of T2, in
// between) reads their sums again: a
// document sum from the document's lines through the index by document, an
// issue row from the document sums of the product through their index by
// product (and the product's take-outs), never from the product's lines.
TEST_F(WmsBoundBalancesTest, ARepairReadsADocumentSumFromItsLinesAndAnIssueFromTheSums) {
  OtherProgram(
      "UPDATE wms_saldo_wydan SET ilosc = 50 WHERE id_towar = {t2}; UPDATE wms_saldo_pozycji SET "
      "ilosc = 1 WHERE id_magazyn_dokument = {d3} AND id_towar = {t1}");
  const TBalanceSet& set = WmsBoundBalanceSet();
  const TBalanceTable& documents = *set.Tables()[0];
  const TBalanceTable& issues = *set.Tables()[1];
  const std::vector<TBalanceDifference> wrongSum = set.Differences(Db(), documents);
  const std::vector<TBalanceDifference> wrongIssue = set.Differences(Db(), issues);
  ASSERT_EQ(wrongSum.size(), 1u);
  ASSERT_EQ(wrongIssue.size(), 1u);
  OtherProgram("UPDATE wms_saldo_pozycji SET ilosc = 7 WHERE id_magazyn_dokument = {d3} AND "
               "id_towar = {t1}");
  AddMove(warehouseA_, l1_, 0, t2_, "1");
  std::vector<std::string> sums;
  Db().SetStatementHookForTesting([&](const std::string& sql) {
    if (sql.rfind("SELECT ROUND(SUM(x.ilosc), 4) FROM (", 0) == 0) sums.push_back(sql);
  });
  size_t next = 0;
  EXPECT_EQ(set.Repair(Db(), documents, wrongSum, next, {std::chrono::hours(1), 0}).size(), 1u);
  next = 0;
  EXPECT_EQ(set.Repair(Db(), issues, wrongIssue, next, {std::chrono::hours(1), 0}).size(), 1u);
  Db().SetStatementHookForTesting({});
  EXPECT_EQ(Kept(), History());
  ASSERT_EQ(sums.size(), 2u);
  auto plan = [&](const std::string& sql, const std::vector<int>& key) {
    TUniQuery q(Db(), "EXPLAIN QUERY PLAN " + sql);
    for (size_t i = 0; i < key.size(); ++i) q.ParamByName("k" + std::to_string(i)) = key[i];
    std::string detail;
    for (q.Open(); !q.Eof(); q.Next()) detail += q.FieldByName("detail").AsString() + "; ";
    return detail;
  };
  const std::string document = plan(sums[0], {d3_, t1_, warehouseA_});
  EXPECT_NE(document.find("SEARCH r USING INDEX ix_magazyn_pozycja_dokument "
                          "(id_magazyn_dokument=?)"),
            std::string::npos)
      << document;
  EXPECT_EQ(sums[1].find("magazyn_pozycja "), std::string::npos) << sums[1];
  const std::string issue = plan(sums[1], {1, warehouseA_, t2_});
  EXPECT_NE(issue.find("SEARCH r USING INDEX ix_wms_saldo_pozycji_towar (id_towar=? AND "
                       "id_magazyn=?)"),
            std::string::npos)
      << issue;
  EXPECT_NE(issue.find("SEARCH r USING INDEX ix_wms_ruch_towar (id_towar=? AND id_magazyn=?)"),
            std::string::npos)
      << issue;
}

// The check repairs rows left as it compared them without reading their
// history again: it writes the sums its comparison read.
TEST_F(WmsBoundBalancesTest, TheCheckWritesRowsLeftAsComparedWithoutReadingTheirHistory) {
  OtherProgram(
      "UPDATE wms_saldo_wydan SET ilosc = 50 WHERE id_towar = {t2}; UPDATE wms_saldo_pozycji SET "
      "ilosc = 1 WHERE id_magazyn_dokument = {d3} AND id_towar = {t1}");
  std::vector<std::string> lines;
  int sums = 0;
  const TBalanceCheckResult result =
      testing::CheckOnOwnConnection(dir_.File("wms.db"), lines, [&](const std::string& sql) {
        if (sql.rfind("SELECT ROUND(SUM(x.ilosc), 4) FROM (", 0) == 0) ++sums;
      });
  EXPECT_EQ(result.RepairedRows, 2);  // D3's sum of T1, and T2's issue in MA
  EXPECT_EQ(sums, 0);
  EXPECT_EQ(Kept(), History());
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
}

// A database at step 9 whose history another program wrote through step
// 9's triggers: step 10 makes the lines' triggers again (nothing summed per
// line any more) and adds the indexes by product; the kept sums stay what
// they were, equal to the history, and the new triggers go on from them.
TEST_F(WmsBoundBalancesTest, StepTenKeepsTheSumsAndTheLinesTriggersGoOnFromThem) {
  BeginSchemaChange(Db());
  for (const std::string& sql : WmsBoundBalanceStepTenUndoSql(Db())) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 10");
  EndSchemaChange(Db());
  const std::string lineTrigger =
      "SELECT sql FROM sqlite_master WHERE name = 'tr_magazyn_pozycja_wydania_i'";
  auto text = [&](const std::string& sql) {
    TUniQuery q(Db(), sql);
    q.Open();
    return q.Eof() ? std::string() : q.Field(0).AsString();
  };
  ASSERT_NE(text(lineTrigger).find("GROUP BY"), std::string::npos);
  OtherProgram(
      "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
      "id_magazyn) VALUES ({d2}, 2, {t1}, -2, {A}), ({d3}, 4, {t2}, 6, {A})");
  EXPECT_EQ(Kept(), "1/0/T1 2, 1/MA/T1 7");
  UpgradeWmsModule();
  EXPECT_EQ(text(lineTrigger).find("GROUP BY"), std::string::npos) << text(lineTrigger);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                   "('ix_wms_saldo_pozycji_towar', 'ix_wms_saldo_dokumentu_towar', "
                   "'ix_towar_partie_wms')"),
            3);
  EXPECT_EQ(Kept(), "1/0/T1 2, 1/MA/T1 7");
  OtherProgram("UPDATE magazyn_pozycja SET ilosc = -9 WHERE id_magazyn_dokument = {d3} AND "
               "id_towar = {t2}");
  EXPECT_EQ(Kept(), "1/0/T1 2, 1/MA/T1 7, 1/MA/T2 18");
  EXPECT_EQ(History(), Kept());
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
}

// At step 9 another program wrote D2's sum of T1 (-4) as two rows of -3 and
// -1, as the triggers never do: step 10 merges them into one row of their
// sum before it makes the key unique, and the triggers go on from it.
TEST_F(WmsBoundBalancesTest, StepTenMergesAKeyWrittenTwiceBeforeMakingItUnique) {
  BeginSchemaChange(Db());
  for (const std::string& sql : WmsBoundBalanceStepTenUndoSql(Db())) Exec(sql);
  Exec("DELETE FROM wersja_bazy WHERE modul = 'Wms' AND wersja = 10");
  EndSchemaChange(Db());
  OtherProgram(
      "UPDATE wms_saldo_pozycji SET ilosc = -3 WHERE id_magazyn_dokument = {d2}; INSERT INTO "
      "wms_saldo_pozycji (id_magazyn_dokument, id_towar, id_magazyn, ilosc) VALUES ({d2}, {t1}, "
      "{A}, -1)");
  UpgradeWmsModule();
  EXPECT_EQ(Scalar(Filled("SELECT COUNT(*) FROM wms_saldo_pozycji WHERE id_magazyn_dokument = "
                          "{d2}",
                          values_)),
            1);
  EXPECT_EQ(CheckWmsBalances(Db(), false), 0);
  OtherProgram("UPDATE magazyn_pozycja SET ilosc = -6 WHERE id = {d2line}");
  EXPECT_EQ(Kept(), "1/0/T1 2, 1/MA/T1 7, 1/MA/T2 5");
  EXPECT_EQ(History(), Kept());
}

// The office's issue of many lines of one product, as another program
// writes it, one INSERT a line: each line's triggers execute as many
// instructions at the 10th line as at the 290th, after a history of 40 such
// documents, and sort nothing (no sum grouped per line); the kept issue is
// the history's. (The first lines of a document and the one that empties
// the stock write rows the others only update.)
TEST_F(WmsBoundBalancesTest, ALineCostsTheSameAtAnyLengthOfItsDocumentAndSortsNothing) {
  TRawSqlite office(dir_.File("wms.db"));
  auto instructions = [&](int lines, int sign) {
    office.Exec("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) "
                "SELECT 1, 4, 2027, COALESCE(MAX(numer_kolejny), 0) + 1, '2027-01-04' FROM "
                "magazyn_dokument");
    const int64_t document = office.Integer("SELECT MAX(id) FROM magazyn_dokument");
    sqlite3_stmt* line = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(office.Db(),
                                 "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, "
                                 "id_towar, ilosc, id_magazyn) VALUES (?1, ?2, ?3, ?4, ?5)",
                                 -1, &line, nullptr),
              SQLITE_OK);
    std::vector<int> steps;
    int sorts = 0;
    for (int n = 1; n <= lines; ++n) {
      sqlite3_bind_int64(line, 1, document);
      sqlite3_bind_int(line, 2, n);
      sqlite3_bind_int(line, 3, t2_);
      sqlite3_bind_int(line, 4, sign * 5);
      sqlite3_bind_int(line, 5, warehouseA_);
      EXPECT_EQ(sqlite3_step(line), SQLITE_DONE);
      sqlite3_reset(line);
      steps.push_back(sqlite3_stmt_status(line, SQLITE_STMTSTATUS_VM_STEP, 1));
      sorts += sqlite3_stmt_status(line, SQLITE_STMTSTATUS_SORT, 1);
    }
    sqlite3_finalize(line);
    EXPECT_EQ(sorts, 0);
    return steps;
  };
  office.Exec("BEGIN");
  for (int day = 0; day < 20; ++day) {
    instructions(20, 1);
    instructions(20, -1);
  }
  const std::vector<int> receipt = instructions(300, 1);
  const std::vector<int> issue = instructions(300, -1);
  office.Exec("COMMIT");
  EXPECT_EQ(receipt[9], receipt[289]);
  EXPECT_EQ(issue[9], issue[289]);
  EXPECT_EQ(Kept(), "1/0/T1 2, 1/MA/T1 5, 1/MA/T2 3505");
  EXPECT_EQ(History(), Kept());
}

// An inserted line's issue trigger writes the document's sum and the issue
// row through their unique keys (step 10's indexes) and needs no temporary
// table: SQLite runs an INSERT ... SELECT through one whenever the trigger
// read the table it inserts into before. Its program, in the plan of a
// line's insert, opens none.
TEST_F(WmsBoundBalancesTest, ALinesIssueTriggerOpensNoTemporaryTable) {
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                   "('ix_wms_saldo_pozycji_klucz', 'ix_wms_saldo_wydan_klucz') AND sql LIKE "
                   "'CREATE UNIQUE INDEX %'"),
            2);
  TUniQuery plan(Db(), Filled("EXPLAIN INSERT INTO magazyn_pozycja (id_magazyn_dokument, "
                              "kolejnosc, id_towar, ilosc, id_magazyn) VALUES ({d2}, 9, {t1}, "
                              "-1, {A})",
                              values_));
  std::string program;
  int opened = 0, programs = 0;
  for (plan.Open(); !plan.Eof(); plan.Next()) {
    // A trigger's program starts with an Init whose p4 names it.
    const std::string start = plan.FieldByName("p4").AsString();
    if (start.rfind("-- TRIGGER ", 0) == 0) {
      program = start.substr(11);
      if (program == "tr_magazyn_pozycja_wydania_i") ++programs;
    }
    if (program == "tr_magazyn_pozycja_wydania_i" &&
        plan.FieldByName("opcode").AsString() == "OpenEphemeral")
      ++opened;
  }
  EXPECT_EQ(programs, 1);
  EXPECT_EQ(opened, 0);
}

// However long the history, a bound reads one row of each balance through
// its key.
TEST_F(WmsBoundBalancesTest, ABoundReadsOneRowOfEachBalanceByItsKey) {
  std::string bounds;
  Db().SetStatementHookForTesting([&](const std::string& sql) {
    if (sql.find("AS wydane") != std::string::npos) bounds = sql;
  });
  const TWmsRepository::TMoveBounds read = Wms().DocumentMoveBounds(1, warehouseA_, t1_);
  Db().SetStatementHookForTesting({});
  EXPECT_EQ(read.NotTakenOut, Qty("5"));
  ASSERT_FALSE(bounds.empty());
  std::string plan;
  TUniQuery q(Db(), "EXPLAIN QUERY PLAN " + bounds);
  q.ParamByName("id_firma") = 1;
  q.ParamByName("id_magazyn") = warehouseA_;
  q.ParamByName("id_towar") = t1_;
  for (q.Open(); !q.Eof(); q.Next()) plan += q.FieldByName("detail").AsString() + "; ";
  EXPECT_NE(plan.find("SEARCH b USING COVERING INDEX ix_wms_saldo_magazynu"), std::string::npos)
      << plan;
  EXPECT_NE(plan.find("SEARCH s USING COVERING INDEX ix_wms_saldo_lokalizacji_towar"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("SEARCH w USING COVERING INDEX ix_wms_saldo_wydan"), std::string::npos)
      << plan;
  EXPECT_EQ(plan.find("SCAN", plan.find("SCAN CONSTANT ROW") + 1), std::string::npos) << plan;
}

}  // namespace
}  // namespace trelvik
