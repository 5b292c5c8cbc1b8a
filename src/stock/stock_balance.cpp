/*
 * Builds and runs the SQL that keeps the stock balance table in step with the document lines
 * through database triggers. One shared TBalanceSet describes the table and what a line adds to
 * it, and the creation, upgrade, undo and check functions all draw on it. Upgrade steps run their
 * statements on the connection at once, while the functions returning SQL only hand over a list
 * that must be executed in its order. Steps 3 to 9 share one routine that drops the triggers and
 * makes them in the current form, so running several in a row ends in the same triggers as running
 * the last.
 */
#include "stock/stock_balance.h"

#include "foundation/db_dialect.h"
#include "stock/balance_triggers.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

namespace {

const TBalanceTable kStockBalance{"magazyn_stan",
                                  {{"id_towar", TBalanceKeyType::bkInt, false},
                                   {"id_magazyn", TBalanceKeyType::bkInt, false}}};

// Built on the first call and kept for the life of the program, so the references handed out stay
// valid. It holds a pointer to kStockBalance, which must therefore outlive it. A line with a NULL
// warehouse counts under warehouse 0: product 7, NULL and -2 lowers the row (7, 0) by 2.
const TBalanceSet& Balance() {
  static const TBalanceSet set(
      {&kStockBalance},
      {{&kStockBalance, "magazyn_pozycja", "", {"r.id_towar", "COALESCE(r.id_magazyn, 0)"},
        "r.ilosc"}});
  return set;
}

// Creation and removal both start from this name. Changing it would leave the triggers of existing
// databases in place beside the new ones, and lines would be counted twice.
constexpr const char* kTrigger = "tr_magazyn_pozycja_stan";
// A line's price or batch written by the valuation leaves the balance.
constexpr const char* kUpdateColumns = "id_towar, id_magazyn, ilosc";

std::vector<std::string> Triggers(TUniConnection& connection) {
  return Balance().TriggerSql(connection, "magazyn_pozycja", kTrigger, kUpdateColumns);
}

// The triggers dropped and made again as a new database gets them.
void MakeTriggersAgain(TUniConnection& connection) {
  // The drop has to come first, because the new triggers take the same names.
  for (const std::string& sql :
       TBalanceSet::DropTriggerSql(kTrigger, IsSqlServerConnection(connection)))
    stock_schema::Execute(connection, sql);
  for (const std::string& sql : Triggers(connection)) stock_schema::Execute(connection, sql);
}

}  // namespace

std::vector<std::string> StockBalanceSql(TUniConnection& connection) {
  const TBalanceSet& set = Balance();
  // By product first: a product's rows over every warehouse lie together.
  std::vector<std::string> sql = {set.TableSql(connection, kStockBalance),
                                  set.KeyIndexSql(connection, kStockBalance)};
  // The table must exist before anything writes to it, so the fill from the existing lines goes
  // last.
  for (std::string& trigger : Triggers(connection)) sql.push_back(std::move(trigger));
  for (std::string& fill : set.FillSql()) sql.push_back(std::move(fill));
  return sql;
}

// The triggers go first. They sit on magazyn_pozycja, so dropping magazyn_stan would not remove
// them, and later line writes would fail on the missing table.
std::vector<std::string> StockBalanceDropSql() {
  std::vector<std::string> sql = TBalanceSet::DropTriggerSql(kTrigger);
  sql.push_back("DROP TABLE magazyn_stan");
  return sql;
}

void CreateStockBalanceV2(TUniConnection& connection) {
  for (const std::string& sql : StockBalanceSql(connection))
    stock_schema::Execute(connection, sql);
}

void RecreateStockBalanceTriggersV3(TUniConnection& connection) {
  // SQL Server's statement trigger sums a statement's rows per key before
  // writing and stays as it is.
  if (IsSqlServerConnection(connection)) return;
  MakeTriggersAgain(connection);
}

// Has no dialect test, unlike the other trigger steps: the rounding applies to SQL Server as well.
void RoundStockBalanceTriggersV4(TUniConnection& connection) { MakeTriggersAgain(connection); }

std::vector<std::string> StockBalanceTriggerUndoSql() {
  std::vector<std::string> sql = TBalanceSet::DropTriggerSql(kTrigger);
  for (std::string& trigger :
       Balance().FirstSqliteTriggerSql("magazyn_pozycja", kTrigger, kUpdateColumns))
    sql.push_back(std::move(trigger));
  return sql;
}

std::vector<std::string> StockBalanceUnroundedTriggerSql() {
  std::vector<std::string> sql = TBalanceSet::DropTriggerSql(kTrigger);
  for (std::string& trigger :
       Balance().UnroundedSqliteTriggerSql("magazyn_pozycja", kTrigger, kUpdateColumns))
    sql.push_back(std::move(trigger));
  return sql;
}

void GuardStockBalanceTriggersV5(TUniConnection& connection) {
  if (!IsSqlServerConnection(connection)) MakeTriggersAgain(connection);
}

std::vector<std::string> StockBalanceGuardUndoSql(TUniConnection& connection) {
  std::vector<std::string> sql = TBalanceSet::DropTriggerSql(kTrigger);
  for (std::string& trigger :
       Balance().UnguardedTriggerSql(connection, "magazyn_pozycja", kTrigger, kUpdateColumns))
    sql.push_back(std::move(trigger));
  return sql;
}

void CoverStockBalanceGuardV6(TUniConnection& connection) {
  if (!IsSqlServerConnection(connection)) MakeTriggersAgain(connection);
}

std::vector<std::string> StockBalanceFirstGuardSql(TUniConnection& connection) {
  std::vector<std::string> sql = TBalanceSet::DropTriggerSql(kTrigger);
  for (std::string& trigger :
       Balance().FirstGuardTriggerSql(connection, "magazyn_pozycja", kTrigger, kUpdateColumns))
    sql.push_back(std::move(trigger));
  return sql;
}

// The index is made before the triggers because they write balance rows through it. The early
// return skips both on SQL Server.
void NetStockBalanceTriggersV7(TUniConnection& connection) {
  if (IsSqlServerConnection(connection)) return;
  for (const std::string& sql : TBalanceSet::UniqueKeyIndexSql(kStockBalance))
    stock_schema::Execute(connection, sql);
  MakeTriggersAgain(connection);
}

std::vector<std::string> StockBalanceCoveredGuardSql(TUniConnection& connection) {
  std::vector<std::string> sql = TBalanceSet::DropTriggerSql(kTrigger);
  for (std::string& trigger :
       Balance().CoveredGuardTriggerSql(connection, "magazyn_pozycja", kTrigger, kUpdateColumns))
    sql.push_back(std::move(trigger));
  // Gives "DROP INDEX ix_magazyn_stan_klucz". The name is put together by hand and must stay equal
  // to the one UniqueKeyIndexSql creates. The drop comes after the triggers that use the index
  // have been replaced.
  sql.push_back(std::string("DROP INDEX ix_") + kStockBalance.Table + "_klucz");
  return sql;
}

void ProbeStockBalanceGuardV8(TUniConnection& connection) {
  if (!IsSqlServerConnection(connection)) MakeTriggersAgain(connection);
}

std::vector<std::string> StockBalanceNettedSql(TUniConnection& connection) {
  std::vector<std::string> sql = TBalanceSet::DropTriggerSql(kTrigger);
  for (std::string& trigger :
       Balance().NettedTriggerSql(connection, "magazyn_pozycja", kTrigger, kUpdateColumns))
    sql.push_back(std::move(trigger));
  return sql;
}

void OnceStockBalanceChangeV9(TUniConnection& connection) {
  if (!IsSqlServerConnection(connection)) MakeTriggersAgain(connection);
}

std::vector<std::string> StockBalanceProbedSql(TUniConnection& connection) {
  std::vector<std::string> sql = TBalanceSet::DropTriggerSql(kTrigger);
  for (std::string& trigger :
       Balance().ProbedTriggerSql(connection, "magazyn_pozycja", kTrigger, kUpdateColumns))
    sql.push_back(std::move(trigger));
  return sql;
}

// With rebuild false the table is only compared; the count of differing rows is returned either
// way.
int CheckStockBalance(TUniConnection& connection, bool rebuild) {
  return Balance().Check(connection, rebuild);
}

const TBalanceSet& StockBalanceSet() { return Balance(); }

}  // namespace trelvik
