#include "wms/wms_bound_balances.h"

#include <functional>

#include "foundation/db_dialect.h"
#include "stock/balance_triggers.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

namespace {

using stock_schema::Execute;
using K = TBalanceKeyType;

// Keyed by the document first: a document's rows are read when its
// company changes, and the documents above a boundary when it moves.
// A document's sum is repaired from the document's lines. Both have a
// unique index of their key on SQLite too (step 10), so a line's triggers
// write them through their keys.
const TBalanceTable kLineBalance{"wms_saldo_pozycji",
                                 {{"id_magazyn_dokument", K::bkInt, false},
                                  {"id_towar", K::bkInt, false},
                                  {"id_magazyn", K::bkInt, false}},
                                 true,
                                 true};
const TBalanceTable kIssueBalance{
    "wms_saldo_wydan",
    {{"id_firma", K::bkInt, false}, {"id_magazyn", K::bkInt, false}, {"id_towar", K::bkInt, false}},
    false,
    true};

const TBalanceSet& Balances() {
  static const TBalanceSet set(
      {&kLineBalance, &kIssueBalance},
      {
          {&kLineBalance, "magazyn_pozycja", "",
           {"r.id_magazyn_dokument", "r.id_towar", "COALESCE(r.id_magazyn, 0)"}, "r.ilosc"},
          // Every move out of the locations, whatever it covers.
          {&kIssueBalance, "wms_ruch",
           "r.id_wms_lokalizacja_z IS NOT NULL AND r.id_wms_lokalizacja_do IS NULL",
           {"r.id_firma", "r.id_magazyn", "r.id_towar"}, "-r.ilosc"},
      },
      {
          // A document of the warehouse's company above its boundary, while
          // WMS is on, issues what its lines of the product sum below 0.
          {&kIssueBalance,
           &kLineBalance,
           {{"magazyn_dokument", "d", "d.id = r.id_magazyn_dokument", {"id", "id_firma"}},
            {"wms_magazyn", "m", "m.id_firma = d.id_firma AND m.id_magazyn = r.id_magazyn",
             {"id", "id_firma", "id_magazyn", "wlaczony", "granica_dokumentu"}}},
           "m.wlaczony = 1 AND r.id_magazyn_dokument > m.granica_dokumentu",
           {"d.id_firma", "r.id_magazyn", "r.id_towar"},
           "(CASE WHEN r.ilosc < 0 THEN -r.ilosc ELSE 0 END)"},
      });
  return set;
}

std::string TriggerName(const char* table) { return std::string("tr_") + table + "_wydania"; }

// The tables whose rows the balances read, and the columns whose update
// moves them (any for the journal); the documents' and the settings'
// triggers wait for the columns the balances join.
struct TSource {
  const char* Table;
  const char* UpdateColumns;
  bool Joined;
};
const TSource kSources[] = {
    {"magazyn_pozycja", "id_magazyn_dokument, id_towar, id_magazyn, ilosc", false},
    {"wms_ruch", "", false},
    {"magazyn_dokument", "", true},
    {"wms_magazyn", "", true},
};

// The triggers of one source as a new database gets them now (`first`
// false) or as step 9 made them.
std::vector<std::string> SourceTriggers(TUniConnection& connection, const TSource& source,
                                        bool first) {
  const TBalanceSet& set = Balances();
  const std::string name = TriggerName(source.Table);
  if (source.Joined)
    return first ? set.FirstJoinTriggerSql(connection, source.Table, name)
                 : set.JoinTriggerSql(connection, source.Table, name);
  return first ? set.FirstDerivedTriggerSql(connection, source.Table, name, source.UpdateColumns)
               : set.TriggerSql(connection, source.Table, name, source.UpdateColumns);
}

// The sources whose triggers step 10 makes again: on SQLite the lines'
// (the joined tables' row triggers stay as they were), on SQL Server the
// lines', the documents' and the settings' (the journal's reads no joined
// row).
bool MadeAgainInStepTen(const TSource& source, bool sqlServer) {
  if (std::string(source.Table) == "wms_ruch") return false;
  return sqlServer || !source.Joined;
}

// Step 10's indexes: the document sums of a product in a warehouse (the
// balance check's repair of an issue row reads them), the open part of the
// documents of a warehouse's product (the put-away and take-out lists read
// the documents of the products that have something to move), and a
// company's products with batches (the lists read those whole: without it
// every product of the company was read to find them; partial, so products
// without batches cost the catalogue's writes nothing).
const char* const kStepTenIndexes[] = {
    "CREATE INDEX ix_wms_saldo_pozycji_towar ON wms_saldo_pozycji (id_towar, id_magazyn)",
    "CREATE INDEX ix_wms_saldo_dokumentu_towar ON wms_saldo_dokumentu (id_magazyn, id_towar)",
    "CREATE INDEX ix_towar_partie_wms ON towar (id_firma, rodzaj) WHERE partie = 1",
};

}  // namespace

std::vector<std::string> WmsBoundBalanceSchemaSql(TUniConnection& connection) {
  const TBalanceSet& set = Balances();
  std::vector<std::string> sql;
  for (const TBalanceTable* b : set.Tables()) sql.push_back(set.TableSql(connection, *b));
  for (const TBalanceTable* b : set.Tables()) sql.push_back(set.KeyIndexSql(connection, *b));
  for (const TSource& source : kSources)
    for (std::string& trigger : SourceTriggers(connection, source, true))
      sql.push_back(std::move(trigger));
  return sql;
}

std::vector<std::string> WmsBoundBalanceStepTenSql(TUniConnection& connection) {
  const bool sqlServer = IsSqlServerConnection(connection);
  std::vector<std::string> sql;
  // SQLite's triggers write both balances through unique keys, which SQL
  // Server's key indexes are already.
  if (!sqlServer)
    for (const TBalanceTable* b : Balances().Tables())
      for (std::string& statement : TBalanceSet::UniqueKeyIndexSql(*b))
        sql.push_back(std::move(statement));
  for (const TSource& source : kSources) {
    if (!MadeAgainInStepTen(source, sqlServer)) continue;
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source.Table), sqlServer))
      sql.push_back(std::move(drop));
    for (std::string& trigger : SourceTriggers(connection, source, false))
      sql.push_back(std::move(trigger));
  }
  for (const char* index : kStepTenIndexes) sql.push_back(index);
  return sql;
}

std::vector<std::string> WmsBoundBalanceStepTenUndoSql(TUniConnection& connection) {
  std::vector<std::string> sql;
  for (const TSource& source : kSources) {
    if (!MadeAgainInStepTen(source, false)) continue;
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source.Table)))
      sql.push_back(std::move(drop));
    for (std::string& trigger : SourceTriggers(connection, source, true))
      sql.push_back(std::move(trigger));
  }
  sql.push_back("DROP INDEX ix_wms_saldo_pozycji_towar");
  sql.push_back("DROP INDEX ix_wms_saldo_dokumentu_towar");
  sql.push_back("DROP INDEX ix_towar_partie_wms");
  for (const TBalanceTable* b : Balances().Tables())
    sql.push_back(std::string("DROP INDEX ix_") + b->Table + "_klucz");
  return sql;
}

namespace {

// Each source's triggers dropped and made again as `made` gives them.
std::vector<std::string> MadeAgain(
    const std::function<std::vector<std::string>(const TSource&, const std::string&)>& made) {
  std::vector<std::string> sql;
  for (const TSource& source : kSources) {
    const std::string name = TriggerName(source.Table);
    for (std::string& drop : TBalanceSet::DropTriggerSql(name)) sql.push_back(std::move(drop));
    for (std::string& trigger : made(source, name)) sql.push_back(std::move(trigger));
  }
  return sql;
}

}  // namespace

std::vector<std::string> WmsBoundBalanceGuardSql(TUniConnection& connection) {
  if (IsSqlServerConnection(connection)) return {};
  return MadeAgain([&](const TSource& source, const std::string&) {
    return SourceTriggers(connection, source, false);
  });
}

std::vector<std::string> WmsBoundBalanceGuardUndoSql(TUniConnection& connection) {
  return MadeAgain([&](const TSource& source, const std::string& name) {
    return MadeAgainInStepTen(source, false)
               ? Balances().UnguardedTriggerSql(connection, source.Table, name,
                                                source.UpdateColumns)
               : SourceTriggers(connection, source, true);
  });
}

std::vector<std::string> WmsBoundBalanceFirstGuardSql(TUniConnection& connection) {
  return MadeAgain([&](const TSource& source, const std::string& name) {
    return source.Joined ? Balances().FirstGuardJoinTriggerSql(connection, source.Table, name)
                         : Balances().FirstGuardTriggerSql(connection, source.Table, name,
                                                           source.UpdateColumns);
  });
}

std::vector<std::string> WmsBoundBalanceCoveredGuardSql(TUniConnection& connection) {
  return MadeAgain([&](const TSource& source, const std::string& name) {
    return source.Joined ? Balances().NettedJoinTriggerSql(connection, source.Table, name)
                         : Balances().CoveredGuardTriggerSql(connection, source.Table, name,
                                                             source.UpdateColumns);
  });
}

std::vector<std::string> WmsBoundBalanceNettedSql(TUniConnection& connection) {
  return MadeAgain([&](const TSource& source, const std::string& name) {
    return source.Joined ? Balances().NettedJoinTriggerSql(connection, source.Table, name)
                         : Balances().NettedTriggerSql(connection, source.Table, name,
                                                       source.UpdateColumns);
  });
}

std::vector<std::string> WmsBoundBalanceProbedSql(TUniConnection& connection) {
  return MadeAgain([&](const TSource& source, const std::string& name) {
    return source.Joined ? SourceTriggers(connection, source, false)
                         : Balances().ProbedTriggerSql(connection, source.Table, name,
                                                       source.UpdateColumns);
  });
}

void KeepWmsBoundBalancesPerLineV10(TUniConnection& connection) {
  for (const std::string& sql : WmsBoundBalanceStepTenSql(connection)) Execute(connection, sql);
}

std::vector<std::string> WmsBoundBalanceFillSql() { return Balances().FillSql(); }

std::vector<std::string> WmsBoundBalanceDropSql() {
  std::vector<std::string> sql;
  for (const TSource& source : kSources)
    for (std::string& drop : TBalanceSet::DropTriggerSql(TriggerName(source.Table)))
      sql.push_back(std::move(drop));
  for (const TBalanceTable* b : Balances().Tables())
    sql.push_back(std::string("DROP TABLE ") + b->Table);
  return sql;
}

void CreateWmsBoundBalancesV9(TUniConnection& connection) {
  for (const std::string& sql : WmsBoundBalanceSchemaSql(connection)) Execute(connection, sql);
  for (const std::string& sql : WmsBoundBalanceFillSql()) Execute(connection, sql);
}

const TBalanceSet& WmsBoundBalanceSet() { return Balances(); }

}  // namespace trelvik
