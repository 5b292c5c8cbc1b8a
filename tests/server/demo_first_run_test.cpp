// The data of a first run of trelvik_demo (no options) served by the real
// executable: the codes the README's "Try it" table names are read as it
// says, and the put-away, take-out, task and count flows find their work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

#include "demo_server.h"
#include "foundation/database.h"
#include "platform/text.h"

namespace trelvik {
namespace {

using json = nlohmann::json;
using testing::Call;
using testing::TApiAnswer;

class DemoFirstRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<testing::TDemoServer>(dir_.File("pd"), TRELVIK_DEMO_EXECUTABLE,
                                                     TRELVIK_EXECUTABLE,
                                                     std::vector<std::string>{});
    std::string output;
    ASSERT_TRUE(server_->Start(&output)) << output;
    client_ = std::make_unique<testing::THttpTestClient>(server_->Port());
    const TApiAnswer in = Call(*client_, "POST", "/api/v1/logowanie",
                               {{"urzadzenie", "terminal-demo-01"},
                                {"login", "magazynier"},
                                {"pin", "1234"}});
    ASSERT_EQ(in.Status, 200) << in.Text;
    token_ = in.Data().at("token");
    const json company = in.Data().at("firmy")[0];
    const TApiAnswer choice =
        Call(*client_, "POST", "/api/v1/firma",
             {{"firma", company.at("id")}, {"magazyn", company.at("magazyny")[0].at("id")}}, token_);
    ASSERT_EQ(choice.Status, 200) << choice.Text;
  }
  void TearDown() override {
    client_.reset();
    EXPECT_EQ(server_->Stop(), 0);
  }
  TApiAnswer Get(const std::string& target) { return Call(*client_, "GET", target, nullptr, token_); }
  int64_t Scalar(const std::string& sql) {
    TdmDatabase database;
    TDbConnectionParams params;
    params.Provider = "SQLite";
    params.Database = server_->Database();
    EXPECT_TRUE(database.Connect(params)) << database.LastError();
    return database.GetValue(sql, {}, {}).AsInt64();
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::TDemoServer> server_;
  std::unique_ptr<testing::THttpTestClient> client_;
  std::string token_;
};

TEST_F(DemoFirstRunTest, TheCodesOfTheTable) {
  struct Case {
    std::string code;
    std::string product;
    std::string scheme;
    double quantity;
    std::string batch;
    std::string expiry;
    size_t locations;  // stock rows in locations
  };
  const std::vector<Case> cases = {
      {"5901234000017", "T001", "", 0, "", "", 1},
      {"(01)05901234000215(10)L123(17)301231", "T021", "Etykiety GS1", 0, "L123", "2030-12-31", 1},
      {"0105901234000215" "10L123\x1d" "17301231", "T021", "Etykiety GS1", 0, "L123", "2030-12-31", 1},
      {"2801001012508", "1001", "Kody wagowe", 1.25, "", "", 1},
      {"5901234000222", "T022", "", 0, "", "", 2},
      {"5901234000062", "T006", "", 0, "", "", 1},
  };
  for (const Case& c : cases) {
    std::string encoded;
    for (unsigned char ch : c.code) {
      const bool plain = std::isalnum(ch) || ch == '-';
      encoded += plain ? std::string(1, static_cast<char>(ch)) : Format("%%%02X", int{ch});
    }
    const TApiAnswer product = Get("/api/v1/towar?kod=" + encoded);
    ASSERT_EQ(product.Status, 200) << c.code << " " << product.Text;
    EXPECT_EQ(product.Data().at("kod"), c.product) << c.code;
    EXPECT_EQ(product.Data().at("schemat"), c.scheme) << c.code;
    EXPECT_EQ(product.Data().at("ilosc"), c.quantity) << c.code;
    EXPECT_EQ(product.Data().at("partia"), c.batch) << c.code;
    EXPECT_EQ(product.Data().at("waznosc"), c.expiry) << c.code;
    EXPECT_EQ(product.Data().at("lokalizacje").size(), c.locations) << c.code;
  }
}

TEST_F(DemoFirstRunTest, EveryFlowFindsItsWork) {
  // The WZ of tea waits to be taken out, and only it.
  const TApiAnswer takeOut = Get("/api/v1/do-zebrania");
  ASSERT_EQ(takeOut.Status, 200) << takeOut.Text;
  ASSERT_EQ(takeOut.Data().at("dokumenty").size(), 1u) << takeOut.Text;
  EXPECT_EQ(takeOut.Data().at("dokumenty")[0].at("kod"), "T006");
  EXPECT_EQ(takeOut.Data().at("dokumenty")[0].at("ilosc"), 6.0);
  EXPECT_THAT(takeOut.Data().at("dokumenty")[0].at("dokument").get<std::string>(),
              ::testing::StartsWith("WZ "));
  // The PZ of flour waits to be put away beside the first PW.
  const TApiAnswer putAway = Get("/api/v1/do-rozlokowania");
  ASSERT_EQ(putAway.Status, 200) << putAway.Text;
  bool pz = false;
  for (const json& row : putAway.Data().at("dokumenty")) {
    if (row.at("kod") == "T003" && row.at("dokument").get<std::string>().rfind("PZ ", 0) == 0) {
      pz = row.at("ilosc") == 12.0;
    }
  }
  EXPECT_TRUE(pz) << putAway.Text;
  // One put-away and one picking task waiting, two open count sheets.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie WHERE rodzaj = 2"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_zadanie WHERE rodzaj = 3"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis"), 2);
  // A location holding several products and batches.
  const TApiAnswer location = Get("/api/v1/lokalizacja?kod=A-02-02");
  ASSERT_EQ(location.Status, 200) << location.Text;
  EXPECT_EQ(location.Data().at("towary").size(), 3u) << location.Text;
}

}  // namespace
}  // namespace trelvik
