// The route and module registers, the services bundle and the request
// context's readers and look-ups.
#include "server/wms_api.h"

#include <gtest/gtest.h>

#include "platform/argument_error.h"
#include "server/wms_api_context.h"
#include "server/wms_api_fixture.h"

namespace trelvik {
namespace {

// Makes a handler that ignores the context and answers n. The register tests need it just to be
// non-empty; none of them calls it.
TWmsApiHandler Answer(int n) {
  return [n](TWmsApiContext&) -> std::optional<TJson> { return TJson(n); };
}


// The registers are shared by the whole process, so a route left behind would be seen by the next
// test. The paths used here belong to these tests alone.
class RouteRegister : public ::testing::Test {
 protected:
  void TearDown() override {
    // Removes each path under both methods, including pairs the test didn't register, so a test
    // needn't track what it added.
    for (const char* path : {"/api/v1/rej-stan", "/api/v1/rej-ruch", "/api/v1/rej-oba"}) {
      RemoveRoute("GET", path);
      RemoveRoute("POST", path);
    }
  }
};

TEST_F(RouteRegister, ASecondRegistrationReplacesTheFirstAndMovesToTheEnd) {
  RegisterRoute("get", "/api/v1/rej-stan", TWmsApiAuth::waaSession, false, Answer(1));
  RegisterRoute("POST", "/api/v1/rej-ruch", TWmsApiAuth::waaCompany, true, Answer(2));
  // Counted after the first two registrations: an unchanged size after the third shows that it
  // replaced an entry. The first was given as "get" and the third as "GET", so the method's case
  // doesn't make a separate route.
  const size_t before = Routes().size();
  RegisterRoute("GET", "/api/v1/rej-stan", TWmsApiAuth::waaPublic, false, Answer(3));
  EXPECT_EQ(Routes().size(), before);
  const TWmsApiRoute& last = Routes().back();
  EXPECT_EQ(last.Method, "GET");
  EXPECT_EQ(last.Path, "/api/v1/rej-stan");
  EXPECT_EQ(last.Auth, TWmsApiAuth::waaPublic);
}

// FAIL() returns from the test, so if the first call didn't throw, the second half wouldn't run.
TEST_F(RouteRegister, RefusesARouteWithoutHandlerOrOutsideTheApi) {
  try {
    RegisterRoute("GET", "/api/v1/rej-stan", TWmsApiAuth::waaPublic, false, nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Ścieżka API WMS wymaga obsługi.");
  }
  try {
    // The prefix check minds the case, unlike FindRoute, which accepts /API/V1/ for a route
    // registered in lower case.
    RegisterRoute("GET", "/API/v1/rej-stan", TWmsApiAuth::waaPublic, false, Answer(1));
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Ścieżka API WMS musi zaczynać się od /api/ (/API/v1/rej-stan).");
  }
}

TEST_F(RouteRegister, FindsByPathAndMethodIgnoringCaseAndOneTrailingSlash) {
  RegisterRoute("GET", "/api/v1/rej-stan", TWmsApiAuth::waaPublic, false, Answer(1));
  RegisterRoute("GET", "/api/v1/rej-oba", TWmsApiAuth::waaSession, false, Answer(2));
  RegisterRoute("POST", "/api/v1/rej-oba", TWmsApiAuth::waaCompany, true, Answer(3));
  TWmsApiRoute route;
  // Starts as true, so the EXPECT_FALSE below shows that FindRoute sets it on a hit too.
  bool mismatch = true;
  EXPECT_TRUE(FindRoute("get", "/API/V1/REJ-STAN", route, mismatch));
  EXPECT_FALSE(mismatch);
  EXPECT_EQ(route.Path, "/api/v1/rej-stan");
  EXPECT_TRUE(FindRoute("GET", "/api/v1/rej-stan/", route, mismatch));
  // One slash is dropped, which leaves "/api/v1/rej-stan/", and no route has that path. An unknown
  // path isn't a method mismatch, so the flag stays false.
  EXPECT_FALSE(FindRoute("GET", "/api/v1/rej-stan//", route, mismatch));
  EXPECT_FALSE(mismatch);

  // Here the path is known but has no POST, and the flag tells this apart from an unknown path.
  // The route variable held a hit earlier, so its empty fields show that a failed look-up clears
  // it.
  EXPECT_FALSE(FindRoute("POST", "/api/v1/rej-stan", route, mismatch));
  EXPECT_TRUE(mismatch);
  EXPECT_TRUE(route.Path.empty());
  EXPECT_FALSE(route.Handler);

  // One path can carry two routes; each method brings its own Auth and Modifies.
  EXPECT_TRUE(FindRoute("POST", "/api/v1/rej-oba", route, mismatch));
  EXPECT_EQ(route.Method, "POST");
  EXPECT_EQ(route.Auth, TWmsApiAuth::waaCompany);
  EXPECT_TRUE(route.Modifies);
  EXPECT_TRUE(FindRoute("GET", "/api/v1/rej-oba", route, mismatch));
  EXPECT_EQ(route.Auth, TWmsApiAuth::waaSession);
  EXPECT_FALSE(route.Modifies);
}

TEST(ModuleRegister, KeepsOneNameIgnoringCaseInRegistrationOrder) {
  // Modules may already be registered, so positions are taken relative to this count. Three calls
  // add two entries: "rejtesta" repeats the first name, while the leading space of " RejTestB" is
  // kept and not trimmed.
  const size_t before = Modules().size();
  RegisterModule("RejTestA");
  RegisterModule("rejtesta");
  RegisterModule(" RejTestB");
  ASSERT_EQ(Modules().size(), before + 2);
  EXPECT_EQ(Modules()[before], "RejTestA");
  EXPECT_EQ(Modules()[before + 1], " RejTestB");
}

}  // namespace

namespace testing {
namespace {

// Builds request contexts by hand, with no dispatcher or token involved, so the readers and
// look-ups are tested apart from routing and login.
class WmsApiContextTest : public WmsApiDb {
 protected:
  // A context of a session of jan in company 1 and the given warehouse.
  std::unique_ptr<TWmsApiContext> Context(const std::string& url, const std::string& body = "",
                                          int warehouseId = 0) {
    // An empty body leaves this without a value, which is how a request without JSON reaches the
    // context.
    std::optional<TJson> json;
    if (!body.empty()) {
      TJson parsed;
      EXPECT_TRUE(TryParseJson(body, parsed));
      json = parsed;
    }
    auto context = std::make_unique<TWmsApiContext>(TWmsHttpRequest::Make("GET", url, body),
                                                    *services_, std::move(json));
    // The session exists in memory only; the context needs just its company and warehouse here, so
    // no row is created. The user, though, is read from the database, which supplies the name and
    // login.
    TWmsTerminalSession session;
    session.CompanyId = 1;
    session.WarehouseId = warehouseId;
    context->SetSession(session);
    TUser user;
    users_->FindById(kApiJan, user);
    context->SetUser(user);
    return context;
  }

  // Turns a refusal into one string, such as "400 dane Podaj kod towaru.", so a single comparison
  // checks status, code and message. "(nic)" means that nothing was thrown; exceptions of other
  // types pass through and fail the test.
  template <typename Action>
  static std::string ApiError(Action&& action) {
    try {
      action();
    } catch (const EWmsApiError& e) {
      return std::to_string(e.Status()) + " " + e.Code() + " " + e.what();
    }
    return "(nic)";
  }
};

TEST_F(WmsApiContextTest, ServicesRefuseAMissingRepository) {
  try {
    // The product repository is the missing one; the message speaks of the connection and
    // repositories together.
    TWmsApiServices services(db_.get(), users_.get(), nullptr, wms_.get(), terminals_.get(), "1");
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Serwer WMS wymaga połączenia z bazą i repozytoriów.");
  }
  const TDateTime fixed = EncodeDateTime(2024, 5, 6, 7, 8, 9);
  // The clock is set on the terminal repository and read through the services, so both work with
  // the same time.
  terminals_->SetClock([fixed] { return fixed; });
  EXPECT_EQ(services_->Now(), fixed);
  EXPECT_EQ(services_->Version(), "1.0.0.0");
}

TEST_F(WmsApiContextTest, ParamTakesTheQueryBeforeTheBody) {
  // An empty value in the query counts as absent, so the body's "A" is used; in the next case "B"
  // is filled in and wins.
  EXPECT_EQ(Context("/api/x?kod=&x=1", R"({"kod":"A"})")->Param("kod"), "A");
  EXPECT_EQ(Context("/api/x?kod=B", R"({"kod":"A"})")->Param("kod"), "B");
  // Names match ignoring case, and each "+" decodes to a space that Param keeps; trimming is left
  // to ParamInt and RequireParam.
  EXPECT_EQ(Context("/api/x?KOD=+b+")->Param("kod"), " b ");
  // A JSON number keeps the text it was sent with, so 2.50 doesn't become 2.5.
  EXPECT_EQ(Context("/api/x", R"({"ilosc":2.50})")->Param("ilosc"), "2.50");
  EXPECT_EQ(Context("/api/x")->Param("kod"), "");
}

TEST_F(WmsApiContextTest, ParamIntAndRequireParam) {
  EXPECT_EQ(Context("/api/x?n=+12+")->ParamInt("n", 7), 12);
  EXPECT_EQ(Context("/api/x?n=-3")->ParamInt("n", 7), -3);
  // Text that isn't a whole int gives the default 7 and no error. The last value, 99999999999, has
  // digits only but exceeds a 32-bit int.
  for (const char* bad : {"12a", "", "1.5", "99999999999"})
    EXPECT_EQ(Context(std::string("/api/x?n=") + bad)->ParamInt("n", 7), 7) << bad;
  EXPECT_EQ(Context("/api/x", R"({"n":"5"})")->ParamInt("n", 7), 5);
  EXPECT_EQ(Context("/api/x?kod=+A1+")->RequireParam("kod", "kod towaru"), "A1");
  // Three pluses decode to three spaces, which trim to nothing, so the parameter counts as
  // missing. The second argument completes the message.
  EXPECT_EQ(ApiError([&] { Context("/api/x?kod=+++")->RequireParam("kod", "kod towaru"); }),
            "400 dane Podaj kod towaru.");
}

TEST_F(WmsApiContextTest, UserNameAndSessionIds) {
  auto context = Context("/api/x", "", warehouseA_);
  EXPECT_EQ(context->UserName(), "Jan Kowalski (jan)");
  EXPECT_EQ(context->CompanyId(), 1);
  EXPECT_EQ(context->WarehouseId(), warehouseA_);
}

// Context leaves the warehouse at 0 unless told otherwise, so A-01, saved in warehouse 0, is found
// by its code in any case or by its barcode. B-01 exists, but in warehouseA_, and is refused like
// an unknown code. The second argument ends up in the message's brackets.
TEST_F(WmsApiContextTest, RequireLocationInTheSessionsWarehouse) {
  const TWmsLocation main = AddLocation("A-01", 0, "590000000001");
  AddLocation("B-01", warehouseA_);
  EXPECT_EQ(Context("/api/x")->RequireLocation("a-01", "z").Id, main.Id);
  EXPECT_EQ(Context("/api/x")->RequireLocation("590000000001", "z").Id, main.Id);
  EXPECT_EQ(ApiError([&] { Context("/api/x")->RequireLocation("B-01", "do"); }),
            "404 lokalizacja Nie ma lokalizacji B-01 w tym magazynie (do).");
}

// A product's code where a location is asked for is named as the product,
// by its code, GTIN or carton GTIN alike; a code naming nothing, or a
// location of another warehouse, is no location here.
TEST_F(WmsApiContextTest, RequireLocationNamesAProductsCodeAsAProduct) {
  AddProduct("TOW-1", "5901234123457", "15901234123454");
  AddLocation("B-01", warehouseA_);
  auto context = Context("/api/x");
  for (const std::string code : {"5901234123457", "15901234123454", "TOW-1"}) {
    // The message repeats the scanned code, then gives the product's code and name. AddProduct
    // names the product "Towar " plus its code, hence "TOW-1 Towar TOW-1".
    EXPECT_EQ(ApiError([&] { context->RequireLocation(code, "skan"); }),
              "404 lokalizacja Kod " + code + " to towar TOW-1 Towar TOW-1, a nie lokalizacja.");
  }
  EXPECT_EQ(ApiError([&] { context->RequireLocation("XYZ", "skan"); }),
            "404 lokalizacja Nie ma lokalizacji XYZ w tym magazynie (skan).");
  EXPECT_EQ(ApiError([&] { context->RequireLocation("B-01", "skan"); }),
            "404 lokalizacja Nie ma lokalizacji B-01 w tym magazynie (skan).");
}

TEST_F(WmsApiContextTest, RequireProductCode) {
  const int product = AddProduct("TOW-1", "5901234123457", "15901234123454");
  AddLocation("A-01", 0);
  auto context = Context("/api/x");
  // The spaces around the code are dropped before the look-up, and the result carries the trimmed
  // code.
  const TWmsScanResult base = context->RequireProductCode(" TOW-1 ");
  EXPECT_EQ(base.Kind, TWmsScanKind::wskProduct);
  EXPECT_EQ(base.ProductId, product);
  EXPECT_EQ(base.Code, "TOW-1");
  // An empty UnitName with factor 1 stands for the product's own unit, whether its code or its
  // GTIN was scanned. The carton's GTIN gives "karton" and 12, the factor AddProduct stored.
  EXPECT_EQ(base.UnitName, "");
  EXPECT_EQ(base.Factor, Currency(1));
  EXPECT_EQ(context->RequireProductCode("5901234123457").UnitName, "");
  const TWmsScanResult carton = context->RequireProductCode("15901234123454");
  EXPECT_EQ(carton.UnitName, "karton");
  EXPECT_EQ(carton.Factor, Currency(12));
  // A location's code is recognised but refused, the mirror image of a product's code given to
  // RequireLocation.
  EXPECT_EQ(ApiError([&] { context->RequireProductCode("A-01"); }),
            "404 towar Kod A-01 to lokalizacja A-01, a nie towar.");
  // The code resolution's reason, when it gives one, is the message.
  EXPECT_EQ(ApiError([&] { context->RequireProductCode("XYZ"); }),
            "404 towar Nieznany kod XYZ - to nie jest lokalizacja magazynu ani GTIN lub kod "
            "towaru.");
}

}  // namespace
}  // namespace testing
}  // namespace trelvik
