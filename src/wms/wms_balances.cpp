#include "wms/wms_balances.h"

#include "foundation/db_dialect.h"
#include "stock/balance_triggers.h"
#include "stock/stock_schema_ddl.h"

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

const TBalanceSet& Balances() {
  static const TBalanceSet set(
      {&kLocationBalance, &kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance},
      {
          {&kLocationBalance, "wms_ruch", "r.id_wms_lokalizacja_do IS NOT NULL",
           {"r.id_wms_lokalizacja_do", "r.id_towar", "r.partia", "r.data_waznosci", "r.id_firma",
            "r.id_magazyn"},
           "r.ilosc"},
          {&kLocationBalance, "wms_ruch", "r.id_wms_lokalizacja_z IS NOT NULL",
           {"r.id_wms_lokalizacja_z", "r.id_towar", "r.partia", "r.data_waznosci", "r.id_firma",
            "r.id_magazyn"},
           "-r.ilosc"},
          // Moves into the locations cover a receipt, moves out of them an
          // issue: the open part is the lines minus the covered part.
          {&kDocumentBalance, "wms_ruch", "r.id_magazyn_dokument IS NOT NULL",
           {"r.id_magazyn", "r.id_magazyn_dokument", "r.id_towar"},
           "(CASE WHEN r.id_wms_lokalizacja_z IS NULL THEN -r.ilosc WHEN "
           "r.id_wms_lokalizacja_do IS NULL THEN r.ilosc ELSE 0 END)"},
          // Book stock less located stock of a warehouse's product, over every
          // company's moves: the products a reconciliation may list.
          {&kDifferenceBalance, "wms_ruch", "r.id_wms_lokalizacja_do IS NOT NULL",
           {"r.id_magazyn", "r.id_towar"}, "-r.ilosc"},
          {&kDifferenceBalance, "wms_ruch", "r.id_wms_lokalizacja_z IS NOT NULL",
           {"r.id_magazyn", "r.id_towar"}, "r.ilosc"},
          {&kWarehouseBalance, "magazyn_pozycja", "",
           {"COALESCE(r.id_magazyn, 0)", "r.id_towar"}, "r.ilosc"},
          {&kDifferenceBalance, "magazyn_pozycja", "",
           {"COALESCE(r.id_magazyn, 0)", "r.id_towar"}, "r.ilosc"},
          {&kDocumentBalance, "magazyn_pozycja", "",
           {"COALESCE(r.id_magazyn, 0)", "r.id_magazyn_dokument", "r.id_towar"}, "r.ilosc"},
      });
  return set;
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
  for (const char* source : {"wms_ruch", "magazyn_pozycja"}) {
    for (std::string& trigger :
         set.TriggerSql(connection, source, std::string("tr_") + source + "_saldo"))
      sql.push_back(std::move(trigger));
  }
  return sql;
}

std::vector<std::string> WmsBalanceFillSql() { return Balances().FillSql(); }

std::vector<std::string> WmsBalanceDropSql() {
  std::vector<std::string> sql;
  for (const char* table : {"wms_ruch", "magazyn_pozycja"})
    for (const char* suffix : {"_i", "_u", "_d"})
      sql.push_back(std::string("DROP TRIGGER tr_") + table + "_saldo" + suffix);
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

int CheckWmsBalances(TUniConnection& connection, bool rebuild) {
  return Balances().Check(connection, rebuild);
}

}  // namespace trelvik
