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

// A list's rows as "kod ilosc" for the goods and "PW kod ilosc" (the
// document's kind, its product and quantity) for the documents.
std::string ListRows(const json& list) {
  std::string text;
  for (const json& row : list.at("towary"))
    text += Format("%s %g, ", row.at("kod").get<std::string>().c_str(), row.at("ilosc").get<double>());
  text += "| ";
  for (const json& row : list.at("dokumenty")) {
    text += Format("%s %s %g, ", row.at("dokument").get<std::string>().substr(0, 2).c_str(),
                   row.at("kod").get<std::string>().c_str(), row.at("ilosc").get<double>());
  }
  return text;
}

TEST_F(DemoFirstRunTest, EveryFlowFindsItsWork) {
  // The WZ of tea waits to be taken out, and only it.
  const TApiAnswer takeOut = Get("/api/v1/do-zebrania");
  ASSERT_EQ(takeOut.Status, 200) << takeOut.Text;
  EXPECT_EQ(ListRows(takeOut.Data()), "T006 6, | WZ T006 6, ");
  // Put away waits what the README's table says: 100 of the water and the
  // juice of the opening PW, the flour of the PZ; everything else the PWs
  // brought in lies in locations.
  const TApiAnswer putAway = Get("/api/v1/do-rozlokowania");
  ASSERT_EQ(putAway.Status, 200) << putAway.Text;
  EXPECT_EQ(ListRows(putAway.Data()),
            "T001 100, T002 80, T003 12, | PW T001 100, PW T002 80, PZ T003 12, ");
  // The stock placed at the start covers the PWs that brought it in.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_magazyn_dokument IS NULL"), 0);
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
