#include "wms/wms_balance_check.h"

#include <vector>

#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "stock/balance_triggers.h"
#include "stock/product_repository.h"
#include "stock/stock_balance.h"
#include "wms/wms_balances.h"

namespace trelvik {

namespace {

std::string ValueText(const TDbValue& value) {
  return value.IsNull() ? std::string("NULL") : value.AsString();
}

std::string RepairLine(const TBalanceTable& balance, const TBalanceDifference& row) {
  std::string key;
  for (size_t i = 0; i < balance.Keys.size(); ++i) {
    if (i > 0) key += ", ";
    key += std::string(balance.Keys[i].Name) + " = " + ValueText(row.Key[i]);
  }
  return std::string("Poprawiono saldo ") + balance.Table + " (" + key + "): było " +
         row.Stored.ToShortString() + ", jest " + row.Journal.ToShortString() + ".";
}

bool Stopping(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

std::string ProductCode(TUniConnection& connection, int productId) {
  TUniQuery q(connection, "SELECT kod FROM towar WHERE id = :id");
  q.ParamByName("id") = productId;
  q.Open();
  return q.Eof() ? std::string("(usunięty)") : q.Field(0).AsString();
}

}  // namespace

TBalanceCheckResult RunBalanceCheck(TUniConnection& connection,
                                    const std::function<void(const std::string&)>& report,
                                    const std::atomic<bool>* stop) {
  TBalanceCheckResult result;
  for (const TBalanceSet* set : {&StockBalanceSet(), &WmsBalanceSet()}) {
    for (const TBalanceTable* balance : set->Tables()) {
      if (Stopping(stop)) {
        result.Stopped = true;
        return result;
      }
      std::vector<TBalanceDifference> found;
      {
        TReadTransaction read(connection);
        found = set->Differences(connection, *balance);
      }
      if (found.empty()) continue;
      for (const TBalanceDifference& row : set->Repair(connection, *balance, found)) {
        ++result.RepairedRows;
        report(RepairLine(*balance, row));
      }
    }
  }

  TProductRepository products(&connection);
  std::vector<int> ids;
  {
    TReadTransaction read(connection);
    ids = products.FifoProductIds();
  }
  for (int id : ids) {
    if (Stopping(stop)) {
      result.Stopped = true;
      return result;
    }
    {
      TReadTransaction read(connection);
      if (products.FifoLayersCurrent(id)) continue;
    }
    std::string code;
    RunInTransaction(connection, [&] {
      products.RebuildFifo({id});
      code = ProductCode(connection, id);
    });
    ++result.RevaluedProducts;
    report("Przeliczono wycenę FIFO towaru " + code + " (id " + std::to_string(id) +
           "): zapisane warstwy nie zgadzały się z pozycjami dokumentów.");
  }
  return result;
}

std::string BalanceCheckSummary(const TBalanceCheckResult& result) {
  return std::string("Kontrola sald ") + (result.Stopped ? "przerwana" : "zakończona") +
         ": poprawione wiersze sald: " + std::to_string(result.RepairedRows) +
         ", przeliczone wyceny FIFO: " + std::to_string(result.RevaluedProducts) + ".";
}

}  // namespace trelvik
