#include "stock/stock_balance.h"

#include "stock/balance_triggers.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

namespace {

const TBalanceTable kStockBalance{"magazyn_stan",
                                  {{"id_towar", TBalanceKeyType::bkInt, false},
                                   {"id_magazyn", TBalanceKeyType::bkInt, false}}};

const TBalanceSet& Balance() {
  static const TBalanceSet set(
      {&kStockBalance},
      {{&kStockBalance, "magazyn_pozycja", "", {"r.id_towar", "COALESCE(r.id_magazyn, 0)"},
        "r.ilosc"}});
  return set;
}

constexpr const char* kTrigger = "tr_magazyn_pozycja_stan";

}  // namespace

std::vector<std::string> StockBalanceSql(TUniConnection& connection) {
  const TBalanceSet& set = Balance();
  // By product first: a product's rows over every warehouse lie together.
  std::vector<std::string> sql = {set.TableSql(connection, kStockBalance),
                                  set.KeyIndexSql(connection, kStockBalance)};
  // A line's price or batch written by the valuation leaves the balance.
  for (std::string& trigger :
       set.TriggerSql(connection, "magazyn_pozycja", kTrigger, "id_towar, id_magazyn, ilosc"))
    sql.push_back(std::move(trigger));
  for (std::string& fill : set.FillSql()) sql.push_back(std::move(fill));
  return sql;
}

std::vector<std::string> StockBalanceDropSql() {
  std::vector<std::string> sql;
  for (const char* suffix : {"_i", "_u", "_d"})
    sql.push_back(std::string("DROP TRIGGER ") + kTrigger + suffix);
  sql.push_back("DROP TABLE magazyn_stan");
  return sql;
}

void CreateStockBalanceV2(TUniConnection& connection) {
  for (const std::string& sql : StockBalanceSql(connection))
    stock_schema::Execute(connection, sql);
}

int CheckStockBalance(TUniConnection& connection, bool rebuild) {
  return Balance().Check(connection, rebuild);
}

}  // namespace trelvik
