// Authentication kept between requests: every change of what it read,
// made on the server's connection or by the office program on its own,
// takes effect on the very next request, and a session ended says why;
// session expiry follows the last request to the second.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/schema_test_util.h"
#include "platform/db/query.h"
#include "server/wms_api_fixture.h"
#include "server/wms_terminal.h"
#include "server/wms_terminal_fixture.h"

namespace trelvik::testing {
namespace {

// Messages are compared whole, so these must match the server's wording to the letter. The
// expectations put the status before them, as in "401 " + kIdle.
const char* const kIdle = "Sesja wygasła po 30 minutach bez pracy - zaloguj się ponownie.";
const char* const kBlocked =
    "Terminal zablokowano w programie - zaloguj się ponownie, gdy zostanie odblokowany.";
const char* const kOperatorChanged =
    "Dane operatora zmieniono w programie (login, PIN albo karta) - zaloguj się ponownie.";

// Two depths of authentication: the first route needs a live session only, the second also the
// session's company, the user's right and WMS switched on. Neither is registered as modifying, so
// no operation id is asked for.
void RegisterAuthRoutes() {
  RegisterRoute("GET", "/api/test/auth/sesja", TWmsApiAuth::waaSession, false,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  return TJson{{"login", c.User().Login}};
                });
  RegisterRoute("GET", "/api/test/auth/firma", TWmsApiAuth::waaCompany, false,
                [](TWmsApiContext& c) -> std::optional<TJson> {
                  return TJson{{"firma", c.Company().ShortName}};
                });
}

class WmsApiAuthTest : public WmsApiDb {
 protected:
  void SetUp() override {
    // The base goes first: it provides the database that the insert below writes to.
    WmsApiDb::SetUp();
    RegisterAuthRoutes();
    // Jan is an operator (with a PIN) before his sessions open, as every
    // user who logs in on a terminal is.
    Exec("INSERT INTO wms_operator (id_uzytkownik, skrot_pin, aktywny) VALUES (1, 'x', 1)");
  }

  // Calls the dispatcher directly, with no HTTP server or socket between, so the answer is
  // complete on return and a statement count covers just the request.
  TWmsHttpResponse Get(const std::string& path, const std::string& token) {
    TWmsHttpRequest request = TWmsHttpRequest::Make("GET", path);
    AddHeader(request.Headers, "Authorization", "Bearer " + token);
    return dispatcher_->Handle(request);
  }
  // The status and the error message (empty for a success).
  std::string Outcome(const std::string& path, const std::string& token) {
    const TWmsHttpResponse response = Get(path, token);
    TJson body;
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(TryParseJson(response.Body, body)) << response.Body;
    std::string message;
    if (body.contains("blad")) message = " " + body["blad"]["komunikat"].get<std::string>();
    // One string carries both results: "200" for a success, "409 Wybierz firmę i magazyn." for a
    // refusal.
    return std::to_string(response.Status) + message;
  }
  // Statements the server's connection runs during the call.
  int StatementsOf(const std::function<void()>& call) {
    int count = 0;
    // The hook sits on the server's connection, so statements on another connection are not
    // counted. It refers to the local counter and must be taken off before this function returns.
    db_->SetStatementHookForTesting([&count](const std::string&) { ++count; });
    call();
    db_->SetStatementHookForTesting({});
    return count;
  }
};

TEST_F(WmsApiAuthTest, AWarmSessionIsAuthenticatedWithoutAStatement) {
  const std::string token = Login(kApiJan);
  EXPECT_GT(StatementsOf([&] { EXPECT_EQ(Outcome("/api/test/auth/firma", token), "200"); }), 0);
  // Zero statements means the session, the user's right and the WMS setting were all answered from
  // what the previous request left in memory.
  EXPECT_EQ(StatementsOf([&] { EXPECT_EQ(Outcome("/api/test/auth/firma", token), "200"); }), 0);
  EXPECT_EQ(StatementsOf([&] { EXPECT_EQ(Outcome("/api/test/auth/sesja", token), "200"); }), 0);
  // Another session is kept beside the first.
  const TWmsTerminalDevice device = terminals_->RegisterTerminal("terminal-02", "", "127.0.0.1");
  terminals_->ApproveTerminal(device.Id, "Admin");
  TWmsTerminalSession other;
  // Opened through the repository on a second terminal, since a new login on the same terminal
  // would end the first session. No company is chosen for it, so Ewa's token is tried on the
  // session route only.
  const std::string second = terminals_->CreateSession(kApiEwa, device.Id, other);
  // The login was a write of the server's own: both are read again, once.
  EXPECT_GT(StatementsOf([&] { EXPECT_EQ(Outcome("/api/test/auth/sesja", second), "200"); }), 0);
  EXPECT_GT(StatementsOf([&] { EXPECT_EQ(Outcome("/api/test/auth/firma", token), "200"); }), 0);
  // Both tokens in one count: if keeping one session pushed out the other, at least one of these
  // requests would run a statement.
  EXPECT_EQ(StatementsOf([&] {
              EXPECT_EQ(Outcome("/api/test/auth/sesja", second), "200");
              EXPECT_EQ(Outcome("/api/test/auth/firma", token), "200");
            }),
            0);
  // A token of no session is looked up every time.
  EXPECT_GT(StatementsOf([&] { Outcome("/api/test/auth/sesja", std::string(64, 'a')); }), 0);
  EXPECT_GT(StatementsOf([&] { Outcome("/api/test/auth/sesja", std::string(64, 'a')); }), 0);
}

// One office change: made through the repositories and statements the
// office uses, on the connection given.
struct TOfficeChange {
  const char* Name;
  // The connection and the repository come from the same side, server or office; a change uses
  // whichever suits it. The id is that of the fixture's terminal, where the tested session was
  // opened.
  std::function<void(TUniConnection&, TWmsTerminalRepository&, int terminalId)> Make;
  std::string Outcome;  // of the next company route request
};

// A row's position is its test's parameter and part of its name, so a row put in the middle
// renumbers those after it. The 401 rows demand a new login; the 403 and 409 rows concern the
// company, the right or the warehouse.
const TOfficeChange kChanges[] = {
    {"blocking the terminal",
     [](TUniConnection&, TWmsTerminalRepository& t, int id) { t.BlockTerminal(id, true, "Admin"); },
     std::string("401 ") + kBlocked},
    {"a terminal marked blocked",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       // Written past the repository, so the change has to be noticed from the database and not
       // from a repository call.
       TUniQuery(c, "UPDATE wms_terminal SET zablokowany = 1").Execute();
     },
     std::string("401 ") + kBlocked},
    {"the user's right taken",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       TUniQuery(c, "DELETE FROM uzytkownik_uprawnienie WHERE id_uzytkownik = 1").Execute();
     },
     "403 Brak uprawnienia „Magazyn WMS - praca na terminalu” w tej firmie."},
    {"company access limited to another company",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       TUniQuery(c, "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
                    "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')")
           .Execute();
       // One row naming another company is enough to limit the user, and the session's company 1
       // is then refused.
       TUniQuery(c, "INSERT INTO uzytkownik_firma (id_uzytkownik, id_firma) VALUES (1, 2)")
           .Execute();
     },
     "403 Brak dostępu do firmy sesji - wybierz firmę ponownie."},
    {"WMS switched off",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       TUniQuery(c, "UPDATE wms_magazyn SET wlaczony = 0").Execute();
     },
     "409 WMS nie jest już włączony w magazynie sesji - wybierz magazyn ponownie."},
    {"the user deactivated",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       TUniQuery(c, "UPDATE uzytkownik SET aktywny = 0 WHERE id = 1").Execute();
     },
     "401 Konto użytkownika jest nieaktywne - sesja zakończona."},
    {"the operator deactivated",
     [](TUniConnection&, TWmsTerminalRepository& t, int) {
       t.SetOperatorActive(kApiJan, false, "Admin");
     },
     "401 Operatora wyłączono w programie - zaloguj się ponownie, gdy zostanie włączony."},
    {"a new PIN",
     [](TUniConnection&, TWmsTerminalRepository& t, int) { t.SetPin(kApiJan, "2468", "Admin"); },
     std::string("401 ") + kOperatorChanged},
    {"a new card", [](TUniConnection&, TWmsTerminalRepository& t, int) { t.SetCard(kApiJan, "K9", "Admin"); },
     std::string("401 ") + kOperatorChanged},
    {"the login renamed",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       // The session belongs to user id 1, which does not change, yet a new login name ends it
       // just as a new PIN or card does.
       TUniQuery(c, "UPDATE uzytkownik SET login = 'jan.k' WHERE id = 1").Execute();
     },
     std::string("401 ") + kOperatorChanged},
    {"the terminal blocked and unblocked by statements",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       // Both statements run before the next request, which finds the terminal unblocked again.
       // The session must still end, so comparing the current flag with the one read earlier would
       // not be enough.
       TUniQuery(c, "UPDATE wms_terminal SET zablokowany = 1").Execute();
       TUniQuery(c, "UPDATE wms_terminal SET zablokowany = 0").Execute();
     },
     std::string("401 ") + kBlocked},
    {"the approval withdrawn",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       TUniQuery(c, "UPDATE wms_terminal SET zatwierdzony = 0").Execute();
     },
     "401 Zatwierdzenie terminala cofnięto w programie - zaloguj się ponownie, gdy zostanie "
     "zatwierdzony."},
    {"the user deactivated and active again",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       // As with the terminal above, the account is active again when the request comes; the
       // message therefore says it was switched off, not that it is inactive.
       TUniQuery(c, "UPDATE uzytkownik SET aktywny = 0 WHERE id = 1").Execute();
       TUniQuery(c, "UPDATE uzytkownik SET aktywny = 1 WHERE id = 1").Execute();
     },
     "401 Konto użytkownika było wyłączone w programie - zaloguj się ponownie."},
    {"the user's sessions ended",
     [](TUniConnection&, TWmsTerminalRepository& t, int) { t.EndUserSessions(kApiJan, 0); },
     "401 Sesję zakończono w programie - zaloguj się ponownie."},
    {"the user logged in on another terminal",
     [](TUniConnection&, TWmsTerminalRepository& t, int) {
       const TWmsTerminalDevice other = t.RegisterTerminal("terminal-09", "", "127.0.0.1");
       t.ApproveTerminal(other.Id, "Admin");
       TWmsTerminalSession session;
       t.CreateSession(kApiJan, other.Id, session);
       // The reason passed here selects the message: the row above ends the sessions without
       // naming one and gets the general text.
       t.EndUserSessions(kApiJan, other.Id, TWmsSessionEnd::wseOtherTerminal);
     },
     "401 Operator zalogował się na innym terminalu - zaloguj się ponownie."},
    {"a session ended before its reasons were kept",
     [](TUniConnection& c, TWmsTerminalRepository&, int) {
       // Only the flag is set and no reason is given, so the answer falls back to the general
       // text.
       TUniQuery(c, "UPDATE wms_sesja SET zakonczona = 1").Execute();
     },
     "401 Sesję zakończono w programie - zaloguj się ponownie."},
};

// The parameter is a row of kChanges and whether the office's own connection makes the change.
class WmsApiOfficeChangeTest : public WmsApiAuthTest,
                               public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(WmsApiOfficeChangeTest, TakesEffectOnTheNextRequest) {
  const TOfficeChange& change = kChanges[std::get<0>(GetParam())];
  const bool byOffice = std::get<1>(GetParam());
  const std::string token = Login(kApiJan);
  // The session must be warm before the change. A cold one would be read from the database anyway,
  // and the last check would pass even if changes went unnoticed.
  ASSERT_EQ(Outcome("/api/test/auth/firma", token), "200");
  ASSERT_EQ(Outcome("/api/test/auth/firma", token), "200");  // kept

  std::unique_ptr<TUniConnection> office;
  // Declared after the connection whose raw pointer it holds, so it is destroyed first.
  std::unique_ptr<TWmsTerminalRepository> officeTerminals;
  if (byOffice) {
    // A second connection to the same file stands for the office program: none of its writes pass
    // through the server's connection.
    office = OpenSQLite(dir_.File("wms.db"));
    officeTerminals = std::make_unique<TWmsTerminalRepository>(office.get());
  }
  // The conditional evaluates only the chosen side, so the null office pointers are not
  // dereferenced in the server's run.
  change.Make(byOffice ? *office : *db_, byOffice ? *officeTerminals : *terminals_, terminalId_);
  EXPECT_EQ(Outcome("/api/test/auth/firma", token), change.Outcome) << change.Name;
}

// The range ends before its upper bound, so it follows the table's size: 16 rows, each run on both
// sides, give 32 tests.
INSTANTIATE_TEST_SUITE_P(Changes, WmsApiOfficeChangeTest,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kChanges))),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           // A gtest name may not hold blanks, so the row's number stands in for
                           // its text: "0_server", "0_office".
                           return std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_office" : "_server");
                         });

TEST_F(WmsApiAuthTest, AChangeUndoneTakesEffectAsWell) {
  const std::string token = Login(kApiJan);
  auto office = OpenSQLite(dir_.File("wms.db"));
  TUniQuery(*office, "UPDATE wms_magazyn SET wlaczony = 0").Execute();
  EXPECT_EQ(Outcome("/api/test/auth/firma", token),
            "409 WMS nie jest już włączony w magazynie sesji - wybierz magazyn ponownie.");
  // The 409 did not end the session: the same token works again without a new login.
  TUniQuery(*office, "UPDATE wms_magazyn SET wlaczony = 1").Execute();
  EXPECT_EQ(Outcome("/api/test/auth/firma", token), "200");
  // The server's own company choice is read at the next request too.
  terminals_->SetSessionCompany(SessionId(token), 0, 0);
  EXPECT_EQ(Outcome("/api/test/auth/firma", token), "409 Wybierz firmę i magazyn.");
}

// With the session kept, expiry is still decided at every request from its
// last request, whether or not that request wrote its activity.
TEST_F(WmsApiAuthTest, AKeptSessionExpiresThirtyMinutesAfterItsLastRequest) {
  TDateTime now = At(8, 0);
  // The clock reads the local variable, so assigning to now moves the repository's time.
  terminals_->SetClock([&now] { return now; });
  struct TCase {
    // Seconds from the last request, one on either side of the 1800 that make thirty minutes; the
    // limit itself is not tried.
    int Gap;
    std::string Outcome;
  } cases[] = {{1799, "200"}, {1801, std::string("401 ") + kIdle}};
  for (const TCase& c : cases) {
    now = At(8, 0);
    const std::string token = Login(kApiJan);
    // This request is what tells the two starting points apart. The 1799 case asks at 8:30:29,
    // which is 1829 seconds after the login, and passes only if the idle time runs from here.
    now = At(8, 0, 30);  // kept, not written
    ASSERT_EQ(Outcome("/api/test/auth/firma", token), "200");
    now = Plus(At(8, 0, 30), c.Gap);
    EXPECT_EQ(Outcome("/api/test/auth/firma", token), c.Outcome) << c.Gap;
  }
}

TEST_F(WmsApiAuthTest, AKeptSessionEndsTwelveHoursAfterTheLogin) {
  TDateTime now = At(8, 0);
  terminals_->SetClock([&now] { return now; });
  const std::string token = Login(kApiJan);
  // Steps of 1200 seconds stay under the thirty idle minutes, so only the age of the login can end
  // the session. The last request of the loop is at 19:40.
  for (now = At(8, 20); Text(now) < Text(At(20, 0)); now = Plus(now, 1200))
    ASSERT_EQ(Outcome("/api/test/auth/sesja", token), "200") << Text(now);
  now = At(19, 59, 59);
  EXPECT_EQ(Outcome("/api/test/auth/sesja", token), "200");
  // The limit is inclusive: at exactly twelve hours the session is over, though its last request
  // was one second earlier.
  now = At(20, 0);
  EXPECT_EQ(Outcome("/api/test/auth/sesja", token),
            "401 Sesja wygasła 12 godzin po zalogowaniu - zaloguj się ponownie.");
}

}  // namespace
}  // namespace trelvik::testing
