#include "wms/wms_balances.h"

#include "foundation/db_dialect.h"
#include "stock/balance_triggers.h"
#include "stock/stock_schema_ddl.h"
#include "wms/wms_bound_balances.h"

namespace trelvik {

namespace {

using stock_schema::Execute;
using K = TBalanceKeyType;

const TBalanceTable kLocationBalance{"wms_saldo_lokalizacji",
                                     {{"id_wms_lokalizacja", K::bkInt, false},
                                      {"id_towar", K::bkInt, false},
                                      {"partia", K::bkText50, true},
                                      {"data_waznosci", K::bkDateTime, true},
                                      {"id_firma", K::bkInt, false},
                                      {"id_magazyn", K::bkInt, false}}};
const TBalanceTable kWarehouseBalance{
    "wms_saldo_magazynu", {{"id_magazyn", K::bkInt, false}, {"id_towar", K::bkInt, false}}};
const TBalanceTable kDifferenceBalance{
    "wms_saldo_roznicy", {{"id_magazyn", K::bkInt, false}, {"id_towar", K::bkInt, false}}};
const TBalanceTable kDocumentBalance{"wms_saldo_dokumentu",
                                     {{"id_magazyn", K::bkInt, false},
                                      {"id_magazyn_dokument", K::bkInt, false},
                                      {"id_towar", K::bkInt, false}}};

const TBalanceContribution kIntoLocation{
    &kLocationBalance, "wms_ruch", "r.id_wms_lokalizacja_do IS NOT NULL",
    {"r.id_wms_lokalizacja_do", "r.id_towar", "r.partia", "r.data_waznosci", "r.id_firma",
     "r.id_magazyn"},
    "r.ilosc"};
const TBalanceContribution kOutOfLocation{
    &kLocationBalance, "wms_ruch", "r.id_wms_lokalizacja_z IS NOT NULL",
    {"r.id_wms_lokalizacja_z", "r.id_towar", "r.partia", "r.data_waznosci", "r.id_firma",
     "r.id_magazyn"},
    "-r.ilosc"};
const TBalanceContribution kLineToWarehouse{&kWarehouseBalance, "magazyn_pozycja", "",
                                            {"COALESCE(r.id_magazyn, 0)", "r.id_towar"},
                                            "r.ilosc"};
const TBalanceContribution kLineToDifference{&kDifferenceBalance, "magazyn_pozycja", "",
                                             {"COALESCE(r.id_magazyn, 0)", "r.id_towar"},
                                             "r.ilosc"};
const TBalanceContribution kLineToDocument{
    &kDocumentBalance, "magazyn_pozycja", "",
    {"COALESCE(r.id_magazyn, 0)", "r.id_magazyn_dokument", "r.id_towar"}, "r.ilosc"};

// Leaving out what adds nothing (a transfer's -q and +q under one key of
// the difference balance, its 0 to a document) changes no sum: the balances
// filled from these contributions, and those CheckWmsBalances compares with
// them, are the ones the first triggers kept.
const TBalanceSet& Balances() {
  static const TBalanceSet set(
      {&kLocationBalance, &kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance},
      {
          kIntoLocation,
          kOutOfLocation,
          // Moves into the locations cover a receipt, moves out of them an
          // issue: the open part is the lines minus the covered part. A
          // transfer between two locations covers nothing and is left out.
          {&kDocumentBalance, "wms_ruch",
           "r.id_magazyn_dokument IS NOT NULL AND (r.id_wms_lokalizacja_z IS NULL OR "
           "r.id_wms_lokalizacja_do IS NULL)",
           {"r.id_magazyn", "r.id_magazyn_dokument", "r.id_towar"},
           "(CASE WHEN r.id_wms_lokalizacja_z IS NULL THEN -r.ilosc ELSE r.ilosc END)"},
          // Book stock less located stock of a warehouse's product, over every
          // company's moves: the products a reconciliation may list. A
          // transfer between two locations of the warehouse takes from one
          // and adds to the other under the same key, so only the moves into
          // or out of the locations count.
          {&kDifferenceBalance, "wms_ruch",
           "r.id_wms_lokalizacja_do IS NOT NULL AND r.id_wms_lokalizacja_z IS NULL",
           {"r.id_magazyn", "r.id_towar"}, "-r.ilosc"},
          {&kDifferenceBalance, "wms_ruch",
           "r.id_wms_lokalizacja_z IS NOT NULL AND r.id_wms_lokalizacja_do IS NULL",
           {"r.id_magazyn", "r.id_towar"}, "r.ilosc"},
          kLineToWarehouse,
          kLineToDifference,
          kLineToDocument,
      });
  return set;
}

// The contributions as step 4 wrote them into the triggers: a transfer
// added its 0 to the document and its -q and +q to the difference.
const TBalanceSet& FirstBalances() {
  static const TBalanceSet set(
      {&kLocationBalance, &kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance},
      {
          kIntoLocation,
          kOutOfLocation,
          {&kDocumentBalance, "wms_ruch", "r.id_magazyn_dokument IS NOT NULL",
           {"r.id_magazyn", "r.id_magazyn_dokument", "r.id_towar"},
           "(CASE WHEN r.id_wms_lokalizacja_z IS NULL THEN -r.ilosc WHEN "
           "r.id_wms_lokalizacja_do IS NULL THEN r.ilosc ELSE 0 END)"},
          {&kDifferenceBalance, "wms_ruch", "r.id_wms_lokalizacja_do IS NOT NULL",
           {"r.id_magazyn", "r.id_towar"}, "-r.ilosc"},
          {&kDifferenceBalance, "wms_ruch", "r.id_wms_lokalizacja_z IS NOT NULL",
           {"r.id_magazyn", "r.id_towar"}, "r.ilosc"},
          kLineToWarehouse,
          kLineToDifference,
          kLineToDocument,
      });
  return set;
}

std::string TriggerName(const char* source) { return std::string("tr_") + source + "_saldo"; }

// The columns whose update moves the balances (any for the journal): a
// line's price or batch written by the valuation leaves them.
std::string UpdateColumns(const char* source) {
  return std::string(source) == "magazyn_pozycja"
             ? "id_magazyn_dokument, id_towar, id_magazyn, ilosc"
             : "";
}

// The triggers of one journal table.
std::vector<std::string> Triggers(TUniConnection& connection, const char* source) {
  return Balances().TriggerSql(connection, source, TriggerName(source), UpdateColumns(source));
}

// The triggers of one journal table dropped and made again as a new
// database gets them.
void MakeTriggersAgain(TUniConnection& connection, const char* source) {
  for (const std::string& sql :
       TBalanceSet::DropTriggerSql(TriggerName(source), IsSqlServerConnection(connection)))
    Execute(connection, sql);
  for (const std::string& sql : Triggers(connection, source)) Execute(connection, sql);
}

}  // namespace

std::vector<std::string> WmsBalanceSchemaSql(TUniConnection& connection) {
  const TBalanceSet& set = Balances();
  std::vector<std::string> sql;
  for (const TBalanceTable* b : set.Tables()) sql.push_back(set.TableSql(connection, *b));
  // Each table by its key, the balance read from the index: the location's
  // rows (a location's stock, the triggers' look-up), a warehouse's book
  // stock, a warehouse's open documents.
  for (const TBalanceTable* b : set.Tables()) sql.push_back(set.KeyIndexSql(connection, *b));
  // A warehouse's and a product's rows (a product's places, reconciliation).
  sql.push_back(
      "CREATE INDEX ix_wms_saldo_lokalizacji_towar ON wms_saldo_lokalizacji (id_firma, "
      "id_magazyn, id_towar, partia, data_waznosci, ilosc)");
  // A product's lines and batch rows summed over every warehouse: read from
  // the index alone instead of a table row per line.
  sql.push_back(
      "CREATE INDEX ix_magazyn_pozycja_towar_ilosc ON magazyn_pozycja (id_towar, ilosc)");
  sql.push_back(
      "CREATE INDEX ix_magazyn_partia_towar_ilosc ON magazyn_partia (id_towar, ilosc, cena)");
  for (const char* source : {"wms_ruch", "magazyn_pozycja"})
    for (std::string& trigger : Triggers(connection, source)) sql.push_back(std::move(trigger));
  return sql;
}

std::vector<std::string> WmsBalanceFillSql() { return Balances().FillSql(); }

std::vector<std::string> WmsBalanceDropSql() {
  std::vector<std::string> sql;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"})
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source)))
      sql.push_back(std::move(drop));
  for (const TBalanceTable* b : Balances().Tables())
    sql.push_back(std::string("DROP TABLE ") + b->Table);
  sql.push_back("DROP INDEX ix_magazyn_pozycja_towar_ilosc");
  sql.push_back("DROP INDEX ix_magazyn_partia_towar_ilosc");
  return sql;
}

void CreateWmsBalancesV4(TUniConnection& connection) {
  for (const std::string& sql : WmsBalanceSchemaSql(connection)) Execute(connection, sql);
  for (const std::string& sql : WmsBalanceFillSql()) Execute(connection, sql);
}

void RecreateWmsBalanceTriggersV6(TUniConnection& connection) {
  // SQL Server's statement triggers sum a statement's rows per key before
  // writing: only that of the journal, whose contributions changed.
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    if (IsSqlServerConnection(connection) && std::string(source) != "wms_ruch") continue;
    MakeTriggersAgain(connection, source);
  }
}

void RoundWmsBalanceTriggersV8(TUniConnection& connection) {
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) MakeTriggersAgain(connection, source);
}

std::vector<std::string> WmsBalanceTriggerUndoSql() {
  std::vector<std::string> sql;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source)))
      sql.push_back(std::move(drop));
    for (std::string& trigger : FirstBalances().FirstSqliteTriggerSql(source, TriggerName(source)))
      sql.push_back(std::move(trigger));
  }
  return sql;
}

std::vector<std::string> WmsBalanceUnroundedTriggerSql() {
  std::vector<std::string> sql;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source)))
      sql.push_back(std::move(drop));
    for (std::string& trigger :
         Balances().UnroundedSqliteTriggerSql(source, TriggerName(source), UpdateColumns(source)))
      sql.push_back(std::move(trigger));
  }
  return sql;
}

void GuardWmsBalanceTriggersV11(TUniConnection& connection) {
  if (IsSqlServerConnection(connection)) return;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) MakeTriggersAgain(connection, source);
  for (const std::string& sql : WmsBoundBalanceGuardSql(connection)) Execute(connection, sql);
}

void CoverWmsBalanceGuardV12(TUniConnection& connection) {
  GuardWmsBalanceTriggersV11(connection);
}

void NetWmsBalanceTriggersV13(TUniConnection& connection) {
  if (IsSqlServerConnection(connection)) return;
  for (const TBalanceTable* b : Balances().Tables())
    for (const std::string& sql : TBalanceSet::UniqueKeyIndexSql(*b)) Execute(connection, sql);
  GuardWmsBalanceTriggersV11(connection);
}

std::vector<std::string> WmsBalanceCoveredGuardSql(TUniConnection& connection) {
  std::vector<std::string> sql;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source)))
      sql.push_back(std::move(drop));
    for (std::string& trigger : Balances().CoveredGuardTriggerSql(
             connection, source, TriggerName(source), UpdateColumns(source)))
      sql.push_back(std::move(trigger));
  }
  for (std::string& statement : WmsBoundBalanceCoveredGuardSql(connection))
    sql.push_back(std::move(statement));
  for (const TBalanceTable* b : Balances().Tables())
    sql.push_back(std::string("DROP INDEX ix_") + b->Table + "_klucz");
  return sql;
}

void ProbeWmsBalanceGuardV14(TUniConnection& connection) {
  GuardWmsBalanceTriggersV11(connection);
}

std::vector<std::string> WmsBalanceNettedSql(TUniConnection& connection) {
  std::vector<std::string> sql;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source)))
      sql.push_back(std::move(drop));
    for (std::string& trigger : Balances().NettedTriggerSql(connection, source,
                                                            TriggerName(source),
                                                            UpdateColumns(source)))
      sql.push_back(std::move(trigger));
  }
  for (std::string& statement : WmsBoundBalanceNettedSql(connection))
    sql.push_back(std::move(statement));
  return sql;
}

void OnceWmsBalanceChangeV15(TUniConnection& connection) {
  GuardWmsBalanceTriggersV11(connection);
}

std::vector<std::string> WmsBalanceProbedSql(TUniConnection& connection) {
  std::vector<std::string> sql;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source)))
      sql.push_back(std::move(drop));
    for (std::string& trigger : Balances().ProbedTriggerSql(connection, source,
                                                            TriggerName(source),
                                                            UpdateColumns(source)))
      sql.push_back(std::move(trigger));
  }
  for (std::string& statement : WmsBoundBalanceProbedSql(connection))
    sql.push_back(std::move(statement));
  return sql;
}

std::vector<std::string> WmsBalanceFirstGuardSql(TUniConnection& connection) {
  std::vector<std::string> sql;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source)))
      sql.push_back(std::move(drop));
    for (std::string& trigger : Balances().FirstGuardTriggerSql(
             connection, source, TriggerName(source), UpdateColumns(source)))
      sql.push_back(std::move(trigger));
  }
  for (std::string& statement : WmsBoundBalanceFirstGuardSql(connection))
    sql.push_back(std::move(statement));
  return sql;
}

std::vector<std::string> WmsBalanceGuardUndoSql(TUniConnection& connection) {
  std::vector<std::string> sql;
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source)))
      sql.push_back(std::move(drop));
    for (std::string& trigger : Balances().UnguardedTriggerSql(
             connection, source, TriggerName(source), UpdateColumns(source)))
      sql.push_back(std::move(trigger));
  }
  for (std::string& statement : WmsBoundBalanceGuardUndoSql(connection))
    sql.push_back(std::move(statement));
  return sql;
}

int CheckWmsBalances(TUniConnection& connection, bool rebuild) {
  return Balances().Check(connection, rebuild) +
         WmsBoundBalanceSet().Check(connection, rebuild);
}

const TBalanceSet& WmsBalanceSet() { return Balances(); }

}  // namespace trelvik
