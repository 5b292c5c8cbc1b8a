// A location counted while the warehouse works, against the real executable
// on the demonstration data: two terminals count a location over HTTP, a
// third puts goods away into it afterwards, and the office closes the sheet
// through the count repository on the same database file. The close settles
// only what the count found missing; the goods put away after it stay, in
// the books and in the location.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "demo_terminal_fixture.h"
#include "foundation/database.h"
#include "foundation/password_hash.h"
#include "foundation/user_repository.h"
#include "platform/datetime.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/wms_repository.h"

namespace trelvik::testing {
namespace {

using ::testing::ElementsAre;

class CountWhileWorkingHttpTest : public TDemoTerminalTest {
 protected:
  // A user with the terminal right and a PIN, logged in on a device of its
  // own (registered, then approved by the office) with the demonstration
  // warehouse chosen; the session's token.
  std::string Operator(const std::string& login, const std::string& pin,
                       const std::string& device) {
    const TApiAnswer registered =
        Post("/api/v1/terminal", {{"urzadzenie", device}, {"nazwa", "Skaner " + login}});
    EXPECT_EQ(registered.Status, 200) << registered.Text;
    Office([&](TdmDatabase& db) {
      TUserRepository users(&db.UniConnection());
      TUser user;
      user.Login = login;
      user.FullName = "Operator " + login;
      user.PasswordHash = HashPassword(login + "-haslo");
      SetFunctionPermissions(user.Permissions, "WMS_TERMINAL", {TUserPermission::upView});
      users.Save(user);
      TWmsTerminalRepository terminals(&db.UniConnection());
      terminals.SetPin(user.Id, pin, "Biuro");
      terminals.ApproveTerminal(registered.Data().at("id").get<int>(), "Biuro");
    });
    const TApiAnswer in =
        Post("/api/v1/logowanie", {{"urzadzenie", device}, {"login", login}, {"pin", pin}});
    EXPECT_EQ(in.Status, 200) << in.Text;
    const std::string token = in.Data().at("token");
    const TApiAnswer choice =
        Post("/api/v1/firma", {{"firma", CompanyId()}, {"magazyn", WarehouseId()}}, token);
    EXPECT_EQ(choice.Status, 200) << choice.Text;
    return token;
  }
  TApiAnswer PutAway(const std::string& token, int quantity, const std::string& operation) {
    return Post("/api/v1/ruch",
                {{"rodzaj", "rozlokowanie"}, {"kod", kDemoWaterGtin}, {"ilosc", quantity},
                 {"do", "A-01-01"}},
                token, operation);
  }
  // The water's book and located stock as the terminal reads them.
  std::string WaterStock(const std::string& token) {
    const TApiAnswer a = Get("/api/v1/towar?kod=T001", token);
    EXPECT_EQ(a.Status, 200) << a.Text;
    return Format("stan %g, w lokalizacjach %g", a.Data().at("stanKsiegowy").get<double>(),
                  a.Data().at("wLokalizacjach").get<double>());
  }
};

TEST_F(CountWhileWorkingHttpTest, GoodsPutAwayAfterTheCountStayThroughTheClose) {
  const std::string first = Ready();
  ASSERT_EQ(PutAway(first, 20, "op-spis-0001").Status, 200);

  // The office makes the sheet over A-01-01, without blocking it.
  const int company = CompanyId(), warehouse = WarehouseId();
  const int sheet = OfficeCountSheet("A-01-01");

  // Two terminals count the location: 10 and 8 of the 20 recorded there.
  const std::string second = Operator("ola", "5678", "skaner-spis-02");
  const json scan = {{"arkusz", sheet}, {"lokalizacja", "A-01-01"}, {"kod", kDemoWaterGtin}};
  json ten = scan, eight = scan;
  ten["ilosc"] = 10;
  eight["ilosc"] = 8;
  ASSERT_EQ(Post("/api/v1/spis/skan", ten, first, "op-spis-0002").Status, 200);
  const TApiAnswer counted = Post("/api/v1/spis/skan", eight, second, "op-spis-0003");
  ASSERT_EQ(counted.Status, 200) << counted.Text;
  EXPECT_EQ(counted.Data().at("skan").at("spisano"), 18.0) << counted.Text;
  const TApiAnswer marked =
      Post("/api/v1/spis/spisana", {{"arkusz", sheet}, {"lokalizacja", "A-01-01"}}, second,
           "op-spis-0004");
  ASSERT_EQ(marked.Status, 200) << marked.Text;

  // A third terminal puts the rest of the PW away into the counted location.
  const std::string third = Operator("piotr", "2468", "skaner-rozl-03");
  ASSERT_EQ(PutAway(third, 100, "op-spis-0005").Status, 200);
  EXPECT_EQ(WaterStock(third), "stan 120, w lokalizacjach 120");

  // The office closes the sheet in book mode.
  TWmsCountResult result;
  Office([&](TdmDatabase& db) {
    TProductRepository products(&db.UniConnection());
    TWmsRepository wms(&db.UniConnection(), &products);
    TWmsCountRepository counts(&wms);
    result = counts.CloseSheet(company, warehouse, sheet, TWmsCountMode::wcmBook, false, "Biuro");
  });
  EXPECT_THAT(result.Plan.Warnings,
              ElementsAre("Lokalizacja A-01-01, T001 Woda mineralna 1,5 l: po spisie ruchy netto "
                          "+100 szt - różnica liczona od stanu lokalizacji z chwili spisu."));
  ASSERT_EQ(result.Plan.Corrections.size(), 1u);
  EXPECT_EQ(result.Plan.Corrections[0].WmsQuantity, Currency(20));
  EXPECT_EQ(result.Plan.Corrections[0].Counted, Currency(18));
  EXPECT_EQ(result.ReceiptNumber, "");
  EXPECT_EQ(result.IssueNumber.substr(0, 5), "RW 1/");
  // The inventory's RW issues the 2 the count found missing, the loss is
  // moved out of the location against it, and the 100 stay.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM magazyn_dokument WHERE zrodlo = 6"), 1);
  EXPECT_EQ(Scalar("SELECT CAST(-SUM(p.ilosc) AS INTEGER) FROM magazyn_pozycja p INNER JOIN "
                   "magazyn_dokument d ON d.id = p.id_magazyn_dokument WHERE d.zrodlo = 6 AND "
                   "d.rodzaj = 2"),
            2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE rodzaj = 7 AND ilosc = 2 AND "
                   "id_magazyn_dokument IS NOT NULL"),
            1);
  EXPECT_EQ(WaterStock(first), "stan 118, w lokalizacjach 118");
}

}  // namespace
}  // namespace trelvik::testing
