// TDemoTerminalTest: the terminal API over real HTTP against the real
// executable on the demonstration data, with the office program beside it
// on the same database file. Besides the demonstration operator
// "magazynier" (PIN 1234, terminal right, the approved device kDemoDevice),
// user "ewa": active, PIN 4321, no WMS right anywhere.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "demo_server.h"
#include "foundation/database.h"
#include "foundation/password_hash.h"
#include "foundation/user_repository.h"
#include "platform/datetime.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/wms_repository.h"

namespace trelvik::testing {

inline constexpr char kDemoDevice[] = "terminal-demo-01";
inline constexpr char kDemoWaterGtin[] = "5901234000017";  // T001, 120 szt on the PW

class TDemoTerminalTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    server_ = std::make_unique<TDemoServer>(dir_.File("pd"), TRELVIK_DEMO_EXECUTABLE,
                                            TRELVIK_EXECUTABLE);
    AddUserWithoutRight();
    std::string output;
    ASSERT_TRUE(server_->Start(&output)) << output;
    client_ = std::make_unique<THttpTestClient>(server_->Port());
  }
  void TearDown() override {
    client_.reset();
    EXPECT_EQ(server_->Stop(), 0);
  }

  // The office side on the same database file, while the server runs.
  void Office(const std::function<void(TdmDatabase&)>& work) {
    TdmDatabase database;
    TDbConnectionParams params;
    params.Provider = "SQLite";
    params.Database = server_->Database();
    ASSERT_TRUE(database.Connect(params)) << database.LastError();
    work(database);
  }
  int64_t Scalar(const std::string& sql) {
    int64_t value = 0;
    Office([&](TdmDatabase& db) { value = db.GetValue(sql, {}, {}).AsInt64(); });
    return value;
  }
  void AddUserWithoutRight() {
    Office([](TdmDatabase& db) {
      TUserRepository users(&db.UniConnection());
      TUser user;
      user.Login = "ewa";
      user.PasswordHash = HashPassword("ewa-haslo");
      users.Save(user);
      TWmsTerminalRepository(&db.UniConnection()).SetPin(user.Id, "4321", "Biuro");
    });
  }

  TApiAnswer Get(const std::string& target, const std::string& token = "") {
    return Call(*client_, "GET", target, nullptr, token);
  }
  TApiAnswer Post(const std::string& target, const json& body, const std::string& token = "",
                  const std::string& operation = "") {
    return Call(*client_, "POST", target, body, token, operation);
  }
  std::string Login(const std::string& login = "magazynier",
                    const std::string& device = kDemoDevice) {
    const TApiAnswer a =
        Post("/api/v1/logowanie", {{"urzadzenie", device}, {"login", login}, {"pin", "1234"}});
    EXPECT_EQ(a.Status, 200) << a.Text;
    return a.Status == 200 ? a.Data().at("token").get<std::string>() : "";
  }
  // Logged in with the demonstration warehouse chosen.
  std::string Ready() {
    const std::string token = Login();
    const TApiAnswer a = Post("/api/v1/firma", {{"firma", CompanyId()}, {"magazyn", WarehouseId()}},
                              token);
    EXPECT_EQ(a.Status, 200) << a.Text;
    return token;
  }
  // How many times the warning is in the server's log, whole and alone on
  // its line; `part` counts the lines holding that text.
  int Warnings(const std::string& text) {
    return Count("[OSTRZEŻENIE] " + text + "\r\n");
  }
  int Count(const std::string& part) {
    std::ifstream in(server_->Folder() + "/trelvik.log");
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    int count = 0;
    for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++count;
    return count;
  }
  // The office's count sheet of today over one location of the
  // demonstration warehouse (not blind, not blocking), made through the
  // count repository; its id.
  int OfficeCountSheet(const std::string& locationCode) {
    const int company = CompanyId(), warehouse = WarehouseId();
    int id = 0;
    Office([&](TdmDatabase& db) {
      TProductRepository products(&db.UniConnection());
      TWmsRepository wms(&db.UniConnection(), &products);
      TWmsLocation location;
      ASSERT_TRUE(wms.FindLocationByCode(company, warehouse, locationCode, location));
      TWmsCountRepository counts(&wms);
      TWmsCountSheet sheet;
      sheet.CompanyId = company;
      sheet.WarehouseId = warehouse;
      sheet.Date = Today();
      TWmsCountScope scope;
      scope.LocationIds = {location.Id};
      counts.CreateSheet(sheet, scope, "Biuro");
      id = sheet.Id;
    });
    return id;
  }
  int CompanyId() { return static_cast<int>(Scalar("SELECT MIN(id) FROM firma")); }
  int WarehouseId() { return static_cast<int>(Scalar("SELECT MIN(id) FROM magazyn")); }
  int64_t Moves() { return Scalar("SELECT COUNT(*) FROM wms_ruch"); }

  TempDir dir_;
  std::unique_ptr<TDemoServer> server_;
  std::unique_ptr<THttpTestClient> client_;
};

}  // namespace trelvik::testing
