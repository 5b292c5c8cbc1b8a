#include "wms/wms_balance_check.h"

#include <algorithm>
#include <deque>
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

// A product valued and compared, waiting in the queue for its writes.
struct TQueuedRepair {
  TFifoRepair Repair;
  int Valuations = 1;
  bool Stale = false;  // a write found its lines or valuation changed since
};

// One run of the check on one connection.
class TBalanceCheck {
 public:
  TBalanceCheck(TUniConnection& connection, const std::function<void(const std::string&)>& report,
                const std::atomic<bool>* stop, const TFifoWriteLimit& writeLimit)
      : connection_(connection),
        report_(report),
        stop_(stop),
        writeLimit_(writeLimit),
        products_(&connection) {}

  TBalanceCheckResult Run() {
    struct TLater {
      const TBalanceSet* Set;
      const TBalanceTable* Table;
    };
    std::vector<TLater> later;
    for (const TBalanceSet* set : {&StockBalanceSet(), &WmsBalanceSet(), &WmsBoundBalanceSet()})
      for (const TBalanceTable* table : set->Tables()) {
        if (Stopped()) return result_;
        if (!Tried([&] { CheckTable(*set, *table); })) later.push_back({set, table});
      }
    std::vector<int> ids;
    {
      TReadTransaction read(connection_);
      ids = products_.FifoProductIds();
    }
    std::vector<int> laterProducts;
    CheckProducts(ids, laterProducts);
    // What a busy database or changing lines kept back, once more.
    for (const TLater& item : later) {
      if (Stopped()) return result_;
      if (!Tried([&] { CheckTable(*item.Set, *item.Table); }))
        result_.Unchecked.push_back(item.Table->Table);
    }
    std::vector<int> unchecked;
    CheckProducts(laterProducts, unchecked);
    for (int id : unchecked) {
      if (Stopped()) return result_;
      result_.Unchecked.push_back("wycena FIFO towaru " + ProductCode(connection_, id) + " (id " +
                                  std::to_string(id) + ")");
    }
    return result_;
  }

 private:
  bool Stopped() {
    if (Stopping(stop_)) result_.Stopped = true;
    return result_.Stopped;
  }

  // Runs `work`; false when the database stayed locked.
  template <typename TWork>
  bool Tried(TWork work) {
    try {
      work();
      return true;
    } catch (const EDatabaseBusy&) {
      return false;
    }
  }

  // `work` in a write transaction, timed from the lock to the commit; begun
  // no sooner after the last one's commit than kFifoPauseFactor times as
  // long as that one held the lock (and kFifoPauseAtLeast), so that a
  // writer waiting for the lock meanwhile (a terminal's move, polling)
  // finds it free.
  void Write(const std::function<void()>& work) {
    std::this_thread::sleep_until(NextWrite());
    std::chrono::steady_clock::time_point locked;
    RunInTransaction(connection_, [&] {
      locked = std::chrono::steady_clock::now();
      work();
    });
    committed_ = std::chrono::steady_clock::now();
    held_ = committed_ - locked;
    result_.LongestWrite = std::max(result_.LongestWrite, held_);
    ++result_.WriteTransactions;
  }

  std::chrono::steady_clock::time_point NextWrite() const {
    return committed_ + std::max<std::chrono::steady_clock::duration>(kFifoPauseFactor * held_,
                                                                      kFifoPauseAtLeast);
  }

  void CheckTable(const TBalanceSet& set, const TBalanceTable& table) {
    std::vector<TBalanceDifference> found;
    {
      TReadTransaction read(connection_);
      found = set.Differences(connection_, table);
    }
    // Written in transactions of at most the write limit each (in
    // production kFifoWriteBudget of writing), the lock left free between
    // them as after a product's.
    for (size_t next = 0; next < found.size();) {
      if (Stopped()) return;
      std::vector<TBalanceDifference> repaired;
      Write([&] { repaired = set.Repair(connection_, table, found, next, writeLimit_); });
      for (const TBalanceDifference& row : repaired) {
        ++result_.RepairedRows;
        report_(RepairLine(table, row));
      }
    }
  }

  // Values the products of `ids` one after another, each in a read
  // transaction of its own, and queues those whose stored valuation
  // differs; once the queue holds kFifoQueuedWrites writes (or every
  // product is valued), writes it, the products in their order, in write
  // transactions of at most the write limit's writing each. Products
  // whose repair changed the costs of others add those to `ids`. Products
  // the database kept locked, or whose lines kept changing, go to `failed`.
  void CheckProducts(std::vector<int>& ids, std::vector<int>& failed) {
    std::deque<TQueuedRepair> queue;
    for (size_t i = 0;;) {
      if (Stopped()) return;
      if (i < ids.size() && queued_ < kFifoQueuedWrites) {
        const int id = ids[i++];
        if (!Tried([&] { Queue(id, 1, queue); })) failed.push_back(id);
      } else if (queue.empty()) {
        return;
      } else {
        std::vector<TQueuedRepair> stale;
        if (!Tried([&] { stale = WriteQueued(queue, ids); })) {
          // Rolled back: each product queued is valued again at the end.
          for (const TQueuedRepair& item : queue) failed.push_back(item.Repair.ProductId);
          queue.clear();
        }
        queued_ = 0;
        for (const TQueuedRepair& item : queue) queued_ += Left(item);
        // Lines changed under their valuation: valued again, or given up.
        for (const TQueuedRepair& item : stale) {
          const int id = item.Repair.ProductId;
          if (item.Valuations == kFifoAttempts ||
              !Tried([&] { Queue(id, item.Valuations + 1, queue); }))
            failed.push_back(id);
        }
      }
    }
  }

  static size_t Left(const TQueuedRepair& item) {
    return item.Repair.Writes() - item.Repair.Done;
  }

  // Values the product and queues it when its stored valuation differs.
  void Queue(int id, int valuations, std::deque<TQueuedRepair>& queue) {
    TQueuedRepair item;
    {
      TReadTransaction read(connection_);
      item.Repair = products_.CompareFifo(id);
    }
    if (item.Repair.Empty()) return;
    item.Valuations = valuations;
    queued_ += Left(item);
    queue.push_back(std::move(item));
  }

  // One write transaction of the queue's products from its front, each
  // first found as it was valued; then the finished ones reported and
  // dropped, and those found changed since taken out and returned.
  std::vector<TQueuedRepair> WriteQueued(std::deque<TQueuedRepair>& queue,
                                         std::vector<int>& ids) {
    std::vector<int> next;
    Write([&] {
      TFifoWriteBudget budget(writeLimit_);
      for (TQueuedRepair& item : queue) {
        if (budget.Spent()) break;
        item.Stale = !products_.FifoRepairCurrent(item.Repair);
        if (item.Stale) continue;
        products_.WriteFifoRepair(item.Repair, budget, next);
        if (!item.Repair.Finished()) break;
      }
    });
    for (int product : next)
      if (ids.size() < 2 * kMaxCheckedProducts) ids.push_back(product);
    std::vector<TQueuedRepair> stale;
    std::deque<TQueuedRepair> rest;
    for (TQueuedRepair& item : queue) {
      const int id = item.Repair.ProductId;
      if (item.Stale) {
        stale.push_back(std::move(item));
      } else if (item.Repair.Finished()) {
        ++result_.RevaluedProducts;
        report_("Przeliczono wycenę FIFO towaru " + ProductCode(connection_, id) + " (id " +
                std::to_string(id) + "): zapisana wycena nie zgadzała się z pozycjami dokumentów.");
      } else {
        rest.push_back(std::move(item));
      }
    }
    queue = std::move(rest);
    return stale;
  }

  // A bound on products checked again after an assembly or disassembly cost
  // changed (a cycle of recipes could go on for ever).
  static constexpr size_t kMaxCheckedProducts = 1000000;

  TUniConnection& connection_;
  const std::function<void(const std::string&)>& report_;
  const std::atomic<bool>* stop_;
  const TFifoWriteLimit writeLimit_;
  TProductRepository products_;
  TBalanceCheckResult result_;
  // The last write transaction: its commit, and how long it held the lock.
  std::chrono::steady_clock::time_point committed_{};
  std::chrono::steady_clock::duration held_{};
  size_t queued_ = 0;  // the writes CheckProducts' queue holds
};

}  // namespace

TBalanceCheckResult RunBalanceCheck(TUniConnection& connection,
                                    const std::function<void(const std::string&)>& report,
                                    const std::atomic<bool>* stop,
                                    const TFifoWriteLimit& writeLimit) {
  return TBalanceCheck(connection, report, stop, writeLimit).Run();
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
