#include "wms/wms_balance_check.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "stock/balance_triggers.h"
#include "stock/fifo_repair.h"
#include "stock/product_repository.h"
#include "stock/stock_balance.h"
#include "wms/wms_balances.h"
#include "wms/wms_bound_balances.h"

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
  TReadTransaction read(connection);
  TUniQuery q(connection, "SELECT kod FROM towar WHERE id = :id");
  q.ParamByName("id") = productId;
  q.Open();
  return q.Eof() ? std::string("(usunięty)") : q.Field(0).AsString();
}

// A product whose lines changed under every attempt: tried again at the end.
struct TKeptChanging {};

// One run of the check on one connection.
class TBalanceCheck {
 public:
  TBalanceCheck(TUniConnection& connection, const std::function<void(const std::string&)>& report,
                const std::atomic<bool>* stop)
      : connection_(connection), report_(report), stop_(stop), products_(&connection) {}

  TBalanceCheckResult Run() {
    struct TLater {
      const TBalanceSet* Set;
      const TBalanceTable* Table;
      int Product;
    };
    std::vector<TLater> later;
    for (const TBalanceSet* set : {&StockBalanceSet(), &WmsBalanceSet(), &WmsBoundBalanceSet()})
      for (const TBalanceTable* table : set->Tables()) {
        if (Stopped()) return result_;
        if (!Tried([&] { CheckTable(*set, *table); })) later.push_back({set, table, 0});
      }
    std::vector<int> ids;
    {
      TReadTransaction read(connection_);
      ids = products_.FifoProductIds();
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      if (Stopped()) return result_;
      const int id = ids[i];
      if (!Tried([&] { CheckProduct(id, ids); })) later.push_back({nullptr, nullptr, id});
    }
    // What a busy database or changing lines kept back, once more.
    for (const TLater& item : later) {
      if (Stopped()) return result_;
      if (item.Table != nullptr) {
        if (!Tried([&] { CheckTable(*item.Set, *item.Table); }))
          result_.Unchecked.push_back(item.Table->Table);
      } else if (!Tried([&] { CheckProduct(item.Product, ids); })) {
        result_.Unchecked.push_back("wycena FIFO towaru " + ProductCode(connection_, item.Product) +
                                    " (id " + std::to_string(item.Product) + ")");
      }
    }
    return result_;
  }

 private:
  bool Stopped() {
    if (Stopping(stop_)) result_.Stopped = true;
    return result_.Stopped;
  }

  // Runs `work`; false when the database stayed locked or the lines kept
  // changing.
  template <typename TWork>
  bool Tried(TWork work) {
    try {
      work();
      return true;
    } catch (const EDatabaseBusy&) {
      return false;
    } catch (const TKeptChanging&) {
      return false;
    }
  }

  // `work` in a write transaction, timed from the lock to the commit.
  void Write(const std::function<void()>& work) {
    std::chrono::steady_clock::time_point locked;
    RunInTransaction(connection_, [&] {
      locked = std::chrono::steady_clock::now();
      work();
    });
    held_ = std::chrono::steady_clock::now() - locked;
    result_.LongestWrite = std::max(result_.LongestWrite, held_);
  }

  void CheckTable(const TBalanceSet& set, const TBalanceTable& table) {
    std::vector<TBalanceDifference> found;
    {
      TReadTransaction read(connection_);
      found = set.Differences(connection_, table);
    }
    if (found.empty()) return;
    std::vector<TBalanceDifference> repaired;
    Write([&] { repaired = set.Repair(connection_, table, found); });
    for (const TBalanceDifference& row : repaired) {
      ++result_.RepairedRows;
      report_(RepairLine(table, row));
    }
  }

  // Values and compares the product, and writes what differs. Products whose
  // receipt costs the repair changed are appended to `ids` (once more).
  void CheckProduct(int id, std::vector<int>& ids) {
    for (int attempt = 0; attempt < kFifoAttempts; ++attempt) {
      TFifoRepair repair;
      {
        TReadTransaction read(connection_);
        repair = products_.CompareFifo(id);
      }
      if (repair.Empty()) return;
      bool current = true;
      std::vector<int> next;
      for (bool first = true; current && !repair.Finished(); first = false) {
        if (Stopped()) return;
        // Between two of its transactions the check waits as long as the
        // last one held the lock: terminals' writes waiting for it get the
        // lock first, and the WAL is written back meanwhile.
        if (!first) std::this_thread::sleep_for(
              std::max<std::chrono::steady_clock::duration>(held_, kFifoPauseAtLeast));
        Write([&] {
          current = products_.FifoRepairCurrent(repair);
          if (current) products_.WriteFifoRepair(repair, kFifoWriteBudget, next);
        });
      }
      if (!current) continue;
      ++result_.RevaluedProducts;
      report_("Przeliczono wycenę FIFO towaru " + ProductCode(connection_, id) + " (id " +
              std::to_string(id) + "): zapisana wycena nie zgadzała się z pozycjami dokumentów.");
      for (int product : next)
        if (ids.size() < 2 * kMaxCheckedProducts) ids.push_back(product);
      return;
    }
    throw TKeptChanging{};
  }

  // A bound on products checked again after an assembly or disassembly cost
  // changed (a cycle of recipes could go on for ever).
  static constexpr size_t kMaxCheckedProducts = 1000000;

  TUniConnection& connection_;
  const std::function<void(const std::string&)>& report_;
  const std::atomic<bool>* stop_;
  TProductRepository products_;
  TBalanceCheckResult result_;
  std::chrono::steady_clock::duration held_{};  // the last write transaction
};

}  // namespace

TBalanceCheckResult RunBalanceCheck(TUniConnection& connection,
                                    const std::function<void(const std::string&)>& report,
                                    const std::atomic<bool>* stop) {
  return TBalanceCheck(connection, report, stop).Run();
}

std::string BalanceCheckSummary(const TBalanceCheckResult& result) {
  std::string text = std::string("Kontrola sald ") +
                     (result.Stopped ? "przerwana" : "zakończona") +
                     ": poprawione wiersze sald: " + std::to_string(result.RepairedRows) +
                     ", przeliczone wyceny FIFO: " + std::to_string(result.RevaluedProducts) + ".";
  if (result.Unchecked.empty()) return text;
  text += " Nie sprawdzono (baza danych zajęta lub zmieniana w trakcie): ";
  for (size_t i = 0; i < result.Unchecked.size(); ++i)
    text += (i > 0 ? ", " : "") + result.Unchecked[i];
  return text + ".";
}

}  // namespace trelvik
