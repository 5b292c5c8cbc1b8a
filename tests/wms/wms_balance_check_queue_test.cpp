// The balance check's revaluation of many products: the products that
// differ wait in a queue and share write transactions, in their order;
// one whose lines change while it waits is valued again, one the database
// keeps locked is tried again at the end and named; a balance table's
// repairs share write transactions of the same budget; and a writer
// waiting for the lock gets it between two of the check's write
// transactions.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/raw_sqlite_connection.h"
#include "platform/db/transaction.h"
#include "stock/product_repository.h"
#include "wms/wms_balance_check.h"
#include "other_program.h"
#include "wms_stock_fixture.h"

namespace trelvik {
namespace {

using testing::TRawSqlite;

class WmsBalanceCheckQueueTest : public testing::WmsStockDb {
 protected:
  // Product `code` received (10 at 32) and issued (4), valued; its id.
  int Valued(const std::string& code) {
    const int product = AddProduct(code);
    for (const char* line : {"1, 10, 32", "4, -4, 0"}) {
      const std::string kind(line, 1);
      Exec("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) VALUES (1, " +
           kind + ", 2026, " + std::to_string(++number_) + ", '2026-03-1" + kind +
           " 00:00:00.000')");
      Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena) "
           "SELECT MAX(id), 1, " + std::to_string(product) + std::string(line + 1) +
           " FROM magazyn_dokument");
    }
    Products().RebuildFifo({product});
    return product;
  }

  // Another program prices the product's receipt at `price`.
  void Reprice(int product, const char* price) {
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec(std::string("UPDATE magazyn_pozycja SET cena = ") + price +
               " WHERE ilosc > 0 AND id_towar = " + std::to_string(product));
  }

  std::string IssuePrice(int product) {
    TUniQuery q(Db(), "SELECT cena FROM magazyn_pozycja WHERE ilosc < 0 AND id_towar = " +
                          std::to_string(product));
    q.Open();
    return q.Field(0).AsCurrency().ToShortString();
  }

  static std::string Revalued(const std::string& code, int product) {
    return "Przeliczono wycenę FIFO towaru " + code + " (id " + std::to_string(product) +
           "): zapisana wycena nie zgadzała się z pozycjami dokumentów.";
  }

  TBalanceCheckResult Check(const std::function<void(const std::string&)>& hook = {},
                            const TFifoWriteLimit& writeLimit = {kFifoWriteBudget, 0}) {
    return testing::CheckOnOwnConnection(dir_.File("wms.db"), lines_, hook, writeLimit);
  }

  int number_ = 100;
  std::vector<std::string> lines_;
};

TEST_F(WmsBalanceCheckQueueTest, ProductsThatDifferShareWriteTransactionsInTheirOrder) {
  std::vector<int> products;
  std::vector<std::string> expected;
  for (int n = 1; n <= 24; ++n) {
    const std::string code = "W" + std::to_string(n);
    products.push_back(Valued(code));
    expected.push_back(Revalued(code, products.back()));
  }
  {
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec("UPDATE magazyn_pozycja SET cena = CASE WHEN id_towar % 2 = 0 THEN 30 ELSE 34 END "
               "WHERE ilosc > 0");
  }
  // The writes that repair them, counted as the check counts them. Write
  // transactions of a quarter of them (and one more, so that a product's
  // writes are split between two transactions): one each would be 24.
  size_t writes = 0;
  {
    TReadTransaction read(Db());
    for (int product : products) writes += Products().CompareFifo(product).Writes();
  }
  const size_t limit = writes / 4 + 1;
  const TBalanceCheckResult result = Check({}, {{}, limit});
  EXPECT_EQ(result.RevaluedProducts, 24);
  EXPECT_EQ(lines_, expected);
  EXPECT_EQ(result.WriteTransactions, static_cast<int>((writes + limit - 1) / limit)) << writes;
  for (int product : products) {
    EXPECT_EQ(IssuePrice(product), product % 2 == 0 ? "30" : "34") << product;
    EXPECT_TRUE(Products().FifoValuationCurrent(product)) << product;
  }
  EXPECT_EQ(Check().RevaluedProducts, 0);
}

// W2's receipt is priced again once its first valuation is read, while W1
// and W3 wait beside it: W1 and W3 are written, W2 is valued again and
// written after them.
TEST_F(WmsBalanceCheckQueueTest, AProductWhoseLinesChangeWhileItWaitsIsValuedAgain) {
  const int w1 = Valued("W1"), w2 = Valued("W2"), w3 = Valued("W3");
  for (int product : {w1, w2, w3}) Reprice(product, "30");
  TRawSqlite other(dir_.File("wms.db"));
  int valuations = 0;
  const TBalanceCheckResult result = Check([&](const std::string& sql) {
    // The products' valuations read the counter in id order, W2 second.
    if (sql.find("SELECT licznik FROM magazyn_wycena_zmiany") == std::string::npos) return;
    if (++valuations == 2)
      other.Exec("UPDATE magazyn_pozycja SET cena = 20 WHERE ilosc > 0 AND id_towar = " +
                 std::to_string(w2));
  });
  EXPECT_EQ(result.RevaluedProducts, 3);
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(lines_, (std::vector<std::string>{Revalued("W1", w1), Revalued("W3", w3),
                                              Revalued("W2", w2)}));
  EXPECT_EQ(IssuePrice(w1), "30");
  EXPECT_EQ(IssuePrice(w2), "20");
  EXPECT_EQ(IssuePrice(w3), "30");
  for (int product : {w1, w2, w3}) EXPECT_TRUE(Products().FifoValuationCurrent(product));
}

// The office holds the write lock through the whole check: the queued
// products' write finds it taken, they are tried again at the end and
// named; once the office is done, the next check revalues them.
TEST_F(WmsBalanceCheckQueueTest, QueuedProductsTheDatabaseKeepsLockedAreNamed) {
  const int w1 = Valued("W1"), w2 = Valued("W2");
  for (int product : {w1, w2}) Reprice(product, "30");
  TRawSqlite office(dir_.File("wms.db"));
  office.Exec("BEGIN IMMEDIATE");
  office.Exec("CREATE TABLE biuro_blokada (x INTEGER)");
  TBalanceCheckResult result = Check();
  EXPECT_EQ(result.RevaluedProducts, 0);
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(BalanceCheckSummary(result),
            "Kontrola sald zakończona: poprawione wiersze sald: 0, przeliczone wyceny FIFO: 0. "
            "Nie sprawdzono (baza danych zajęta lub zmieniana w trakcie): wycena FIFO towaru W1 "
            "(id " + std::to_string(w1) + "), wycena FIFO towaru W2 (id " + std::to_string(w2) +
            ").");
  EXPECT_EQ(IssuePrice(w1), "32");
  office.Exec("ROLLBACK");
  result = Check();
  EXPECT_EQ(result.RevaluedProducts, 2);
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(IssuePrice(w1), "30");
  EXPECT_EQ(IssuePrice(w2), "30");
}

// Twelve damaged document sums (another program's direct edit) are repaired
// five keys a write transaction under a limit of five writes; when each
// key takes longer than the write budget of time (held here 12 ms a key),
// every write transaction repairs one key, and the lock is left free
// between them.
TEST_F(WmsBalanceCheckQueueTest, BalanceRepairsShareWriteTransactionsOfTheWriteBudget) {
  const int document = AddDocument();
  for (int n = 1; n <= 12; ++n)
    Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc) VALUES (" +
         std::to_string(document) + ", " + std::to_string(n) + ", " +
         std::to_string(AddProduct("S" + std::to_string(n))) + ", 5)");
  Check();
  auto damage = [&] {
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec("UPDATE wms_saldo_pozycji SET ilosc = ilosc + 1");
  };
  damage();
  TBalanceCheckResult result = Check({}, {{}, 5});
  EXPECT_EQ(result.RepairedRows, 12);
  EXPECT_EQ(result.RevaluedProducts, 0);
  EXPECT_EQ(result.WriteTransactions, 3);

  damage();
  int repairs = 0;
  result = Check([&](const std::string& sql) {
    if (sql.rfind("DELETE FROM wms_saldo_pozycji", 0) != 0) return;
    ++repairs;
    std::this_thread::sleep_for(kFifoWriteBudget + std::chrono::milliseconds(2));
  });
  EXPECT_EQ(repairs, 12);
  EXPECT_EQ(result.RepairedRows, 12);
  EXPECT_EQ(result.WriteTransactions, 12);
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(Check().RepairedRows, 0);
}

// A terminal's write that waits for the lock while the check repairs a
// balance table gets it before the check writes the product's valuation:
// after a write transaction the check leaves the lock free twice as long
// as it held it. The table's transaction is held a second here; a
// writer polling for the lock (SQLite's busy handler: at 228, 328, 428 ms
// of its wait, 100 ms apart from then on) finds it free within the pause
// of two seconds that follows (twenty of its looks), where a check that
// valued the product and began its next transaction at once would have
// taken the lock before the writer's next look.
TEST_F(WmsBalanceCheckQueueTest, AWriterWaitingForTheLockGetsItBetweenTheChecksTransactions) {
  const int w1 = Valued("W1");
  Reprice(w1, "30");
  {
    TRawSqlite other(dir_.File("wms.db"));
    other.Exec("UPDATE magazyn_stan SET ilosc = ilosc + 1");
  }
  std::atomic<bool> waiting{false}, written{false};
  std::thread writer;
  bool writtenFirst = false;
  const TBalanceCheckResult result = Check([&](const std::string& sql) {
    if (sql.rfind("DELETE FROM magazyn_stan", 0) == 0 && !writer.joinable()) {
      writer = std::thread([&] {
        TRawSqlite terminal(dir_.File("wms.db"));
        waiting = true;
        terminal.Exec("BEGIN IMMEDIATE");
        terminal.Exec("COMMIT");
        written = true;
      });
      while (!waiting) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    if (sql.rfind("UPDATE magazyn_pozycja SET cena", 0) == 0 && writer.joinable() &&
        !writtenFirst)
      writtenFirst = written.load();
  });
  if (writer.joinable()) writer.join();
  EXPECT_GE(result.RepairedRows, 1);
  EXPECT_EQ(result.RevaluedProducts, 1);
  EXPECT_EQ(result.WriteTransactions, 2);
  EXPECT_TRUE(written);
  EXPECT_TRUE(writtenFirst);
}

}  // namespace
}  // namespace trelvik
