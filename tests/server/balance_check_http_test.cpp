// The balance check beside the real server: a product with a long history
// whose first receipt's price another program changed is revalued while a
// terminal records moves, and none of the terminal's moves is refused as
// busy: the check values outside the write lock and writes in short
// transactions (wms/wms_balance_check.h).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "demo_server.h"
#include "foundation/database.h"
#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "server/daily_balance_check.h"
#include "stock/product_repository.h"

namespace trelvik {
namespace {

using json = nlohmann::json;
using testing::Call;
using testing::TApiAnswer;

constexpr char kDevice[] = "terminal-demo-01";
// Receipts of 10 and issues of 9 by turns, one document each: book stock
// grows by 1 every two lines.
constexpr int kHistoryLines = 20000;

class BalanceCheckHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing::TDemoServer>(dir_.File("pd"), TRELVIK_DEMO_EXECUTABLE,
                                                     TRELVIK_EXECUTABLE);
    std::string output;
    ASSERT_TRUE(server_->Start(&output)) << output;
  }
  void TearDown() override { EXPECT_EQ(server_->Stop(), 0); }

  TDbConnectionParams Params() const {
    TDbConnectionParams params;
    params.Provider = "SQLite";
    params.Database = server_->Database();
    return params;
  }

  // The product "HIST" with its history in the WMS warehouse, valued; its id.
  int AddHistory() {
    TdmDatabase database;
    EXPECT_TRUE(database.Connect(Params())) << database.LastError();
    TUniConnection& db = database.UniConnection();
    int product = 0;
    RunInTransaction(db, [&] {
      const auto scalar = [&](const std::string& sql) {
        TUniQuery q(db, sql);
        q.Open();
        return q.Field(0).AsInteger();
      };
      company_ = scalar("SELECT MIN(id) FROM firma");
      warehouse_ = scalar("SELECT MIN(id) FROM magazyn");
      TUniQuery(db, "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                    "cena_zakupu) VALUES (" + std::to_string(company_) +
                        ", 1, 'HIST', 'Towar z historią', 'szt', '23', 2)")
          .Execute();
      product = scalar("SELECT last_insert_rowid()");
      TUniQuery doc(db, "INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, "
                        "data, id_magazyn) VALUES (:f, :r, 2020, :n, :d, :m)");
      TUniQuery line(db, "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, "
                         "ilosc, cena, rola, id_magazyn) VALUES (last_insert_rowid(), 1, :t, :i, "
                         ":c, 1, :m)");
      for (int i = 0; i < kHistoryLines; ++i) {
        const bool receipt = i % 2 == 0;
        doc.ParamByName("f") = company_;
        doc.ParamByName("r") = receipt ? 1 : 2;
        doc.ParamByName("n") = 900000 + i;
        doc.ParamByName("d") = EncodeDate(2020, 1, 1) + i / 50;
        doc.ParamByName("m") = warehouse_;
        doc.Execute();
        line.ParamByName("t") = product;
        line.ParamByName("i") = Currency(receipt ? 10 : -9);
        line.ParamByName("c") = receipt ? Currency(2 + i % 7) : Currency();
        line.ParamByName("m") = warehouse_;
        line.Execute();
      }
      TProductRepository(&db).RebuildFifo({product});
    });
    return product;
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::TDemoServer> server_;
  int company_ = 0, warehouse_ = 0;
};

TEST_F(BalanceCheckHttpTest, ATerminalsMovesDuringARevaluationAreNeverRefusedBusy) {
  const int product = AddHistory();
  testing::THttpTestClient client(server_->Port());
  const TApiAnswer login = Call(client, "POST", "/api/v1/logowanie",
                                {{"urzadzenie", kDevice}, {"login", "magazynier"}, {"pin", "1234"}});
  ASSERT_EQ(login.Status, 200) << login.Text;
  const std::string token = login.Data().at("token");
  ASSERT_EQ(Call(client, "POST", "/api/v1/firma", {{"firma", company_}, {"magazyn", warehouse_}},
                 token)
                .Status,
            200);
  {
    // Another program changes the first receipt's price: every issue that
    // took from it costs something else now.
    TdmDatabase other;
    ASSERT_TRUE(other.Connect(Params()));
    TUniQuery(other.UniConnection(),
              "UPDATE magazyn_pozycja SET cena = 40 WHERE id = (SELECT MIN(id) FROM "
              "magazyn_pozycja WHERE id_towar = " + std::to_string(product) + ")")
        .Execute();
  }

  std::atomic<bool> done{false};
  TBalanceCheckResult result;
  std::string failure;
  std::thread check([&] {
    try {
      result = CheckBalancesOn(Params(), [](const std::string&) {});
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  });
  std::vector<TApiAnswer> refused;
  int during = 0;
  for (int seq = 1; !done; ++seq) {
    const TApiAnswer a = Call(client, "POST", "/api/v1/ruch",
                              {{"rodzaj", "rozlokowanie"}, {"towar", product}, {"ilosc", 1},
                               {"do", "A-01-01"}},
                              token, "op-check-" + std::to_string(seq));
    if (a.Status != 200) refused.push_back(a);
    if (!done) ++during;
  }
  check.join();
  ASSERT_TRUE(failure.empty()) << failure;
  EXPECT_TRUE(result.Complete());
  EXPECT_EQ(result.RevaluedProducts, 1);
  EXPECT_GT(during, 0);
  RecordProperty("moves_during_check", during);
  for (const TApiAnswer& a : refused) ADD_FAILURE() << a.Status << " " << a.Text;
  // Its write transactions are short: far below the 5 s a terminal's write
  // waits for the lock (generous for a loaded machine; each writes for at
  // most 10 ms before its commit).
  EXPECT_LT(std::chrono::duration<double>(result.LongestWrite).count(), 2.5);
  // And what it wrote is what a fresh valuation gives.
  TdmDatabase office;
  ASSERT_TRUE(office.Connect(Params()));
  TProductRepository products(&office.UniConnection());
  TReadTransaction read(office.UniConnection());
  EXPECT_TRUE(products.FifoValuationCurrent(product));
}

}  // namespace
}  // namespace trelvik
