// The terminal API over real HTTP against the real executable while the
// office program writes the same database file through SQLite itself: every
// way it rewrites a row ends the sessions resting on it (REPLACE and UPSERT,
// recursive triggers off), and so does every way it replaces a row or moves
// it to another id (foreign keys off too); a move that waited for the
// office's write lock is checked again under it, and a database the office
// keeps locked makes no queue: writes are set aside until the busy timeout
// and refused then, reads answer meanwhile, a crowd of registrations leaves
// a look-up its answer within a second, and registration and login get the
// lock between the office's short commits. A login behind the office's lock
// waits as a move does and hands out its token only with its session
// written, reading what the office changed meanwhile; one waiting when the
// server stops hands out nothing, and a crowd of logins leaves the
// operator's own its turn.
//
// What takes time here is told apart by at least twenty times: a wait of
// the busy timeout (5 s), or a crowd's quarters of a second one after
// another, against requests answered at once, which take milliseconds; the
// bounds lie half way, so that a loaded machine's slower answers stay far
// within them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo_terminal_fixture.h"
#include "platform/db/raw_sqlite_connection.h"

namespace trelvik::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string kOperatorChanged =
    "Dane operatora zmieniono w programie (login, PIN albo karta) - zaloguj się ponownie.";
const std::string kOperatorOff =
    "Operatora wyłączono w programie - zaloguj się ponownie, gdy zostanie włączony.";
const std::string kAccountWasOff =
    "Konto użytkownika było wyłączone w programie - zaloguj się ponownie.";
const std::string kBlocked =
    "Terminal zablokowano w programie - zaloguj się ponownie, gdy zostanie odblokowany.";
const std::string kBusy = "Baza danych jest zajęta przez inny program. Spróbuj ponownie za chwilę.";
const std::string kOperator = "id_uzytkownik = (SELECT id FROM uzytkownik WHERE login = 'magazynier')";
const std::string kTerminal = std::string("identyfikator = '") + kDemoDevice + "'";

// The office's statements that write the rows of `table` matching `where`
// anew, changed by `set`: a REPLACE of a copy, as programs that save a
// whole record do.
std::vector<std::string> Replace(const std::string& table, const std::string& where,
                                 const std::string& set) {
  return {"CREATE TEMP TABLE kopia AS SELECT * FROM " + table + " WHERE " + where,
          "UPDATE kopia SET " + set, "REPLACE INTO " + table + " SELECT * FROM kopia",
          "DROP TABLE kopia"};
}
// The same through an UPSERT: the row inserted again, the conflict on its id
// updating it.
std::vector<std::string> Upsert(const std::string& table, const std::string& where,
                                const std::string& set) {
  return {"INSERT INTO " + table + " SELECT * FROM " + table + " WHERE " + where +
          " ON CONFLICT (id) DO UPDATE SET " + set};
}
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& next) {
  first.insert(first.end(), next.begin(), next.end());
  return first;
}

class TerminalOfficeHttpTest : public TDemoTerminalTest {
 protected:
  // The office program on the server's file: SQLite's own defaults, as
  // another program has them (no foreign keys, no recursive triggers).
  std::unique_ptr<TRawSqlite> OfficeConnection() {
    auto office = std::make_unique<TRawSqlite>(server_->Database());
    office->Exec("PRAGMA recursive_triggers = OFF");
    return office;
  }
  json PutAway() const {
    return {{"rodzaj", "rozlokowanie"}, {"kod", kDemoWaterGtin}, {"ilosc", 1},
            {"z", "PRZ-01"},           {"do", "A-01-01"}};
  }
  std::string NextOperation() { return "op-biuro-" + std::to_string(1000 + ++operations_); }
  // One request on a connection of its own; its answer, how long it took
  // from its sending and when it came.
  struct TTimed {
    TApiAnswer Answer;
    milliseconds Took{0};
    steady_clock::time_point Answered{};
  };
  // A client that gave up waiting (after a minute) reads as status 0.
  TTimed Timed(const std::string& method, const std::string& target, const json& body,
               const std::string& token, const std::string& operation = "") {
    TTimed timed;
    const auto start = steady_clock::now();
    try {
      THttpTestClient client(server_->Port());
      timed.Answer = Call(client, method, target, body, token, operation);
    } catch (const std::exception& e) {
      timed.Answer.Text = e.what();
    }
    timed.Answered = steady_clock::now();
    timed.Took = std::chrono::duration_cast<milliseconds>(timed.Answered - start);
    return timed;
  }

  int operations_ = 0;
};

// The office rewrites a row the session rests on and writes it back: the
// session is over for good, whichever way the row was written, and the
// terminal is told why.
TEST_F(TerminalOfficeHttpTest, EveryWayTheOfficeRewritesARowEndsTheSessionsOnIt) {
  Office([](TdmDatabase& db) {
    TUser user;
    user.Login = "tomek";
    user.PasswordHash = HashPassword("tomek-haslo");
    TUserRepository(&db.UniConnection()).Save(user);
  });
  const std::string tomek = "(SELECT id FROM uzytkownik WHERE login = 'tomek')";
  const std::string magazynier = "(SELECT id FROM uzytkownik WHERE login = 'magazynier')";
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::string ends;  // the 401's message; empty: the session goes on
  } cases[] = {
      {"the operator REPLACEd as it was", Replace("wms_operator", kOperator, "wersja = wersja + 1"),
       kOperatorChanged},
      {"the operator REPLACEd inactive, then active",
       Then(Replace("wms_operator", kOperator, "aktywny = 0"),
            Replace("wms_operator", kOperator, "aktywny = 1")),
       kOperatorOff},
      {"the operator UPSERTed inactive, then active",
       Then(Upsert("wms_operator", kOperator, "aktywny = 0"),
            Upsert("wms_operator", kOperator, "aktywny = 1")),
       kOperatorOff},
      {"the operator moved to another user and back",
       {"UPDATE wms_operator SET id_uzytkownik = " + tomek + " WHERE " + kOperator,
        "UPDATE wms_operator SET id_uzytkownik = " + magazynier + " WHERE id_uzytkownik = " +
            tomek},
       kOperatorChanged},
      {"the account REPLACEd inactive, then active",
       Then(Replace("uzytkownik", "login = 'magazynier'", "aktywny = 0"),
            Replace("uzytkownik", "login = 'magazynier'", "aktywny = 1")),
       kAccountWasOff},
      {"the account UPSERTed inactive, then active",
       Then(Upsert("uzytkownik", "login = 'magazynier'", "aktywny = 0"),
            Upsert("uzytkownik", "login = 'magazynier'", "aktywny = 1")),
       kAccountWasOff},
      {"the terminal REPLACEd blocked, then unblocked",
       Then(Replace("wms_terminal", kTerminal, "zablokowany = 1"),
            Replace("wms_terminal", kTerminal, "zablokowany = 0")),
       kBlocked},
      {"the terminal REPLACEd unapproved, then approved",
       Then(Replace("wms_terminal", kTerminal, "zatwierdzony = 0"),
            Replace("wms_terminal", kTerminal, "zatwierdzony = 1")),
       "Zatwierdzenie terminala cofnięto w programie - zaloguj się ponownie, gdy zostanie "
       "zatwierdzony."},
      {"the terminal UPSERTed blocked, then unblocked",
       Then(Upsert("wms_terminal", kTerminal, "zablokowany = 1"),
            Upsert("wms_terminal", kTerminal, "zablokowany = 0")),
       kBlocked},
      // What revokes nothing ends nothing.
      {"another operator, the account and the terminal REPLACEd as they were",
       Then(Replace("wms_operator", "id_uzytkownik = (SELECT id FROM uzytkownik WHERE login = 'ewa')",
                    "wersja = wersja + 1"),
            Then(Replace("uzytkownik", "login = 'magazynier'", "aktywny = 1"),
                 Replace("wms_terminal", kTerminal, "wersja = wersja + 1"))),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string token = Ready();
    const TApiAnswer before = Post("/api/v1/ruch", PutAway(), token, NextOperation());
    ASSERT_EQ(before.Status, 200) << before.Text;
    const int64_t moves = Moves();
    {
      auto office = OfficeConnection();
      for (const std::string& sql : c.writes) office->Exec(sql);
    }
    const std::string operation = NextOperation();
    const TApiAnswer after = Post("/api/v1/ruch", PutAway(), token, operation);
    if (!c.ends.empty()) {
      EXPECT_EQ(after.Status, 401) << after.Text;
      EXPECT_EQ(after.Code(), "sesja");
      EXPECT_EQ(after.Message(), c.ends);
      EXPECT_EQ(Moves(), moves);
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja WHERE id_operacji = '" + operation + "'"),
                0);
    } else {
      EXPECT_EQ(after.Status, 200) << after.Text;
      EXPECT_EQ(Moves(), moves + 1);
    }
  }
}

// The office moves a row the session rests on to another id, writes it
// anew for another person or device, or sets a flag the server reads as
// inactive, in ways no trigger sees (recursive triggers and foreign keys
// off): the session is bound to the rows it was opened on, so the next
// request ends it, writes nothing, and a row that later takes the old id
// revives nothing.
TEST_F(TerminalOfficeHttpTest, EveryOfficeWriteThatReplacesOrMovesARowEndsTheSessionsOnIt) {
  const std::string userGone = "Konto użytkownika jest nieaktywne - sesja zakończona.";
  const std::string ewa = "(SELECT id FROM uzytkownik WHERE login = 'ewa')";
  const std::string stranger = "terminal-obcy-01";
  const std::string addStranger =
      "INSERT INTO wms_terminal (identyfikator, nazwa, zatwierdzony, zablokowany, wersja) VALUES "
      "('" + stranger + "', 'Obcy', 1, 0, 1)";
  Office([&](TdmDatabase& db) { db.ExecSQL(addStranger, {}, {}); });
  const std::string saveAccount =
      "CREATE TABLE kopia_konta AS SELECT * FROM uzytkownik WHERE login = 'magazynier'";
  const std::string deleteAccount = "DELETE FROM uzytkownik WHERE login = 'magazynier'";
  const std::vector<std::string> accountBack = {"INSERT INTO uzytkownik SELECT * FROM kopia_konta",
                                                "DROP TABLE kopia_konta"};
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::string message;  // empty: the session goes on
    // Written after the refusal; the session stays refused after them.
    std::vector<std::string> revive;
    // Written at the end, so the next case logs in as before.
    std::vector<std::string> restore;
    bool newOperator = false;  // the operator row is given back by SetPin
  } cases[] = {
      {"the operator row's id taken by another user's row (UPDATE OR REPLACE)",
       {"UPDATE OR REPLACE wms_operator SET id = (SELECT id FROM wms_operator WHERE " + kOperator +
        ") WHERE id_uzytkownik = " + ewa},
       kOperatorChanged, {}, {}, true},
      {"the account deleted and inserted with another login in one transaction",
       {"BEGIN", "CREATE TEMP TABLE kopia AS SELECT * FROM uzytkownik WHERE login = 'magazynier'",
        deleteAccount, "UPDATE kopia SET login = 'zenon'",
        "INSERT INTO uzytkownik SELECT * FROM kopia", "DROP TABLE kopia", "COMMIT"},
       kOperatorChanged, {}, {"UPDATE uzytkownik SET login = 'magazynier' WHERE login = 'zenon'"}},
      {"the account deleted and the next user created with its id",
       {saveAccount, deleteAccount,
        "INSERT INTO uzytkownik (id, login, skrot_hasla, aktywny) SELECT id, 'nowy', 'x', 1 FROM "
        "kopia_konta"},
       kOperatorChanged, {}, Then({"DELETE FROM uzytkownik WHERE login = 'nowy'"}, accountBack)},
      {"the account deleted, then the same row inserted again after a refusal",
       {saveAccount, deleteAccount}, userGone, accountBack, {}},
      {"the terminal row's id taken by another device's row (UPDATE OR REPLACE)",
       {"UPDATE OR REPLACE wms_terminal SET id = (SELECT id FROM wms_terminal WHERE " + kTerminal +
        ") WHERE identyfikator = '" + stranger + "'"},
       "Terminal zmieniono albo usunięto w programie - musi go ponownie zatwierdzić administrator.", {},
       {"UPDATE wms_terminal SET identyfikator = '" + std::string(kDemoDevice) +
            "' WHERE identyfikator = '" + stranger + "'",
        addStranger}},
      {"the account's flag the text 'nie', then 1",
       {"UPDATE uzytkownik SET aktywny = 'nie' WHERE login = 'magazynier'",
        "UPDATE uzytkownik SET aktywny = 1 WHERE login = 'magazynier'"},
       kAccountWasOff, {}, {}},
      {"the account's flag the text 'nie'",
       {"UPDATE uzytkownik SET aktywny = 'nie' WHERE login = 'magazynier'"}, userGone, {},
       {"UPDATE uzytkownik SET aktywny = 1 WHERE login = 'magazynier'"}},
      {"the operator's flag the text 'nie' (checks ignored), then 1",
       {"PRAGMA ignore_check_constraints = ON",
        "UPDATE wms_operator SET aktywny = 'nie' WHERE " + kOperator,
        "UPDATE wms_operator SET aktywny = 1 WHERE " + kOperator},
       kOperatorOff, {}, {}},
      // The same rows written anew as they were end nothing.
      {"the account deleted and inserted as it was in one transaction",
       {"BEGIN", "CREATE TEMP TABLE kopia AS SELECT * FROM uzytkownik WHERE login = 'magazynier'",
        deleteAccount, "INSERT INTO uzytkownik SELECT * FROM kopia", "DROP TABLE kopia", "COMMIT"},
       "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string token = Ready();
    const std::string session = "SELECT zakonczona FROM wms_sesja WHERE skrot_tokenu = '" +
                                HashSessionToken(token) + "'";
    ASSERT_EQ(Post("/api/v1/ruch", PutAway(), token, NextOperation()).Status, 200);
    const int64_t moves = Moves();
    auto office = [this](const std::vector<std::string>& writes) {
      auto connection = OfficeConnection();
      connection->Exec("PRAGMA foreign_keys = OFF");
      for (const std::string& sql : writes) connection->Exec(sql);
    };
    office(c.writes);
    const std::string operation = NextOperation();
    const TApiAnswer after = Post("/api/v1/ruch", PutAway(), token, operation);
    if (c.message.empty()) {
      EXPECT_EQ(after.Status, 200) << after.Text;
      EXPECT_EQ(Moves(), moves + 1);
      continue;
    }
    EXPECT_EQ(after.Status, 401) << after.Text;
    EXPECT_EQ(after.Code(), "sesja");
    EXPECT_EQ(after.Message(), c.message);
    EXPECT_EQ(Moves(), moves);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja WHERE id_operacji = '" + operation + "'"),
              0);
    EXPECT_EQ(Scalar(session), 1);  // ended, not only refused
    if (!c.revive.empty()) {
      office(c.revive);
      const TApiAnswer again = Post("/api/v1/ruch", PutAway(), token, NextOperation());
      EXPECT_EQ(again.Status, 401) << again.Text;
      EXPECT_EQ(again.Message(), kAccountWasOff);
      EXPECT_EQ(Moves(), moves);
    }
    office(c.restore);
    if (c.newOperator) {
      Office([](TdmDatabase& db) {
        const int id = static_cast<int>(
            db.GetValue("SELECT id FROM uzytkownik WHERE login = 'magazynier'", {}, {}).AsInt64());
        TWmsTerminalRepository(&db.UniConnection()).SetPin(id, "1234", "Biuro");
      });
    }
  }
}

// The office holds its write transaction, makes the operator inactive and
// commits 1.5 s later; a move sent meanwhile authenticated before the
// commit and waited for the lock (its answer came after the commit began):
// under the lock it is refused, and writes nothing. A commit that revokes
// nothing lets the waiting move through.
TEST_F(TerminalOfficeHttpTest, AMoveThatWaitedForTheLockChecksItsSessionAgainUnderIt) {
  const struct {
    const char* name;
    std::string write;
    int status;
  } cases[] = {
      {"the operator made inactive", "UPDATE wms_operator SET aktywny = 0 WHERE " + kOperator, 401},
      {"a product renamed", "UPDATE towar SET nazwa = nazwa || ' ' WHERE kod = 'T001'", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Office([](TdmDatabase& db) {
      db.ExecSQL("UPDATE wms_operator SET aktywny = 1", {}, {});
    });
    const std::string token = Ready();
    // The session's reads are kept from this move on.
    ASSERT_EQ(Post("/api/v1/ruch", PutAway(), token, NextOperation()).Status, 200);
    const int64_t moves = Moves();
    std::atomic<bool> holding{false}, committing{false};
    std::thread office([&] {
      auto connection = OfficeConnection();
      connection->Exec("BEGIN IMMEDIATE");
      connection->Exec(c.write);
      holding = true;
      std::this_thread::sleep_for(milliseconds(1500));
      committing = true;
      connection->Exec("COMMIT");
    });
    while (!holding) std::this_thread::sleep_for(milliseconds(5));
    const std::string operation = NextOperation();
    const TTimed move = Timed("POST", "/api/v1/ruch", PutAway(), token, operation);
    const bool afterTheCommit = committing;
    office.join();
    EXPECT_EQ(move.Answer.Status, c.status) << move.Answer.Text;
    EXPECT_TRUE(afterTheCommit);  // it waited for the office's commit
    if (c.status == 401) {
      EXPECT_EQ(move.Answer.Code(), "sesja");
      EXPECT_EQ(move.Answer.Message(), kOperatorOff);
      EXPECT_EQ(Moves(), moves);
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja WHERE id_operacji = '" + operation + "'"),
                0);
    } else {
      EXPECT_EQ(Moves(), moves + 1);
    }
  }
}

// The office holds its write lock: three moves of one terminal
// and a look-up sent together; the moves are set aside, each till its busy
// timeout (5 s) ends, the later ones behind the first, and refused then,
// while the look-up answers from its snapshot before any of them. Once the
// office lets go, the next move takes the lock again.
TEST_F(TerminalOfficeHttpTest, BehindALockedDatabaseWritesAreSetAsideAndReadsAnswer) {
  const std::string token = Ready();
  const int64_t moves = Moves();
  auto office = OfficeConnection();
  office->Exec("BEGIN IMMEDIATE");
  office->Exec("UPDATE towar SET nazwa = nazwa");
  std::vector<TTimed> answers(4);
  std::vector<steady_clock::time_point> answered(4);
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    // In this order, a tenth of a second apart.
    std::this_thread::sleep_for(milliseconds(i == 0 ? 0 : 100));
    senders.emplace_back([&, i] {
      answers[i] = i < 3 ? Timed("POST", "/api/v1/ruch", PutAway(), token, "op-zajeta-" + std::to_string(i + 1))
                         : Timed("GET", "/api/v1/towar?kod=" + std::string(kDemoWaterGtin), nullptr, token);
      answered[i] = steady_clock::now();
    });
  }
  for (std::thread& sender : senders) sender.join();
  office->Exec("ROLLBACK");

  const TTimed& lookUp = answers[3];
  EXPECT_EQ(lookUp.Answer.Status, 200) << lookUp.Answer.Text;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i].Answer.Status, 503) << answers[i].Answer.Text;
    EXPECT_EQ(answers[i].Answer.Code(), "zajeta");
    EXPECT_EQ(answers[i].Answer.Message(), kBusy);
    EXPECT_GE(answers[i].Took, milliseconds(4500));  // its busy timeout, set aside
    EXPECT_LT(answered[3], answered[i]);  // the look-up did not wait for it
  }
  EXPECT_EQ(Moves(), moves);
  const TApiAnswer later = Post("/api/v1/ruch", PutAway(), token, "op-zajeta-1");
  EXPECT_EQ(later.Status, 200) << later.Text;
  EXPECT_EQ(Moves(), moves + 1);
}

// The office holds its write lock (a long posting) while 64 keep-alive
// connections from one address loop registrations with an empty body: each
// is set aside for its quarter of a second, not waited for on the worker,
// so a look-up from another address is answered in milliseconds (it waited
// 16 s behind the crowd when each registration waited its turn on the
// worker: the bound is half of that). And the crowd gets its 256 refusals
// within 30 s (over a minute when each waited on the worker).
TEST_F(TerminalOfficeHttpTest, ACrowdOfRegistrationsIsSetAsideWhileALookUpAnswers) {
  const std::string token = Ready();
  auto office = OfficeConnection();
  office->Exec("BEGIN IMMEDIATE");
  office->Exec("UPDATE towar SET nazwa = nazwa");
  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::mutex mutex;
  std::vector<std::string> others;
  std::vector<std::thread> crowd;
  for (int i = 0; i < 64; ++i) {
    crowd.emplace_back([&] {
      try {
        THttpTestClient client(server_->Port(), false, "", "127.0.0.3");
        while (!done) {
          const TApiAnswer a = Call(client, "POST", "/api/v1/terminal", json::object());
          if (a.Status == 503 && a.Message() == kBusy) {
            ++refused;
          } else {
            std::lock_guard<std::mutex> lock(mutex);
            others.push_back(a.Text);
          }
        }
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex);
        others.push_back(e.what());
      }
    });
  }
  // Until the crowd has had `count` refusals, for 30 s at most.
  const auto until = steady_clock::now() + std::chrono::seconds(30);
  const auto refusedUpTo = [&](int count) {
    while (refused < count && steady_clock::now() < until)
      std::this_thread::sleep_for(milliseconds(10));
  };
  // Once a round of the crowd was refused, the look-up queues behind a round.
  refusedUpTo(64);
  THttpTestClient reader(server_->Port(), false, "", "127.0.0.2");
  const auto start = steady_clock::now();
  const TApiAnswer lookUp =
      Call(reader, "GET", "/api/v1/towar?kod=" + std::string(kDemoWaterGtin), nullptr, token);
  const auto took = steady_clock::now() - start;
  refusedUpTo(256);
  done = true;
  for (std::thread& t : crowd) t.join();
  office->Exec("ROLLBACK");
  EXPECT_EQ(lookUp.Status, 200) << lookUp.Text;
  EXPECT_LT(took, milliseconds(8000));
  EXPECT_TRUE(others.empty()) << others.size() << ": " << others.front();
  EXPECT_GE(refused, 256);
}

// The office holds the lock 10 ms at a time, 10 ms apart (its commits not
// waiting for the disk, so that a loaded disk does not stretch them):
// registration and login, which wait for the lock up to 25 times as long,
// get it between two commits.
TEST_F(TerminalOfficeHttpTest, RegistrationAndLoginGetTheLockBetweenTheOfficesShortCommits) {
  std::atomic<bool> done{false};
  std::thread office([&] {
    auto connection = OfficeConnection();
    connection->Exec("PRAGMA synchronous = OFF");
    while (!done) {
      if (connection->Run("BEGIN IMMEDIATE") == SQLITE_OK) {
        connection->Run("UPDATE towar SET nazwa = nazwa");
        std::this_thread::sleep_for(milliseconds(10));
        connection->Run("COMMIT");
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  });
  int registered = 0, loggedIn = 0;
  std::vector<std::string> refused;
  for (int i = 0; i < 10; ++i) {
    const TApiAnswer registration =
        Post("/api/v1/terminal", {{"urzadzenie", "skaner-biuro-" + std::to_string(i)}});
    const TApiAnswer login = Post(
        "/api/v1/logowanie", {{"urzadzenie", kDemoDevice}, {"login", "magazynier"}, {"pin", "1234"}});
    registered += registration.Status == 200 ? 1 : 0;
    loggedIn += login.Status == 200 ? 1 : 0;
    for (const TApiAnswer* a : {&registration, &login})
      if (a->Status != 200) refused.push_back(a->Text);
  }
  done = true;
  office.join();
  EXPECT_GE(registered, 9);
  EXPECT_GE(loggedIn, 9);
  for (const std::string& text : refused)
    EXPECT_EQ(text, R"({"ok":false,"blad":{"kod":"zajeta","komunikat":")" + kBusy + R"("}})");
}

// The office holds its write lock: the operator's login is set aside as a
// move is, the sessions it will end (another user's on the device, the
// operator's on another terminal) working meanwhile, and is answered only
// once the office commits, its session written then with those endings. The
// company choice, a write too, waits for the office's next commit alike.
TEST_F(TerminalOfficeHttpTest, ALoginBehindTheOfficesLockIsAnsweredOnceItsSessionIsWritten) {
  const TApiAnswer ewaLogin =
      Post("/api/v1/logowanie", {{"urzadzenie", kDemoDevice}, {"login", "ewa"}, {"pin", "4321"}});
  ASSERT_EQ(ewaLogin.Status, 200) << ewaLogin.Text;
  const std::string ewa = ewaLogin.Data().at("token").get<std::string>();
  ASSERT_EQ(Post("/api/v1/terminal", {{"urzadzenie", "skaner-drugi-01"}}).Status, 200);
  Office([](TdmDatabase& db) {
    TWmsTerminalRepository terminals(&db.UniConnection());
    TWmsTerminalDevice device;
    ASSERT_TRUE(terminals.FindTerminalByDevice("skaner-drugi-01", device));
    terminals.ApproveTerminal(device.Id, "Biuro");
  });
  const std::string elsewhere = Login("magazynier", "skaner-drugi-01");
  const int company = CompanyId(), warehouse = WarehouseId();
  const int64_t sessions = Scalar("SELECT COUNT(*) FROM wms_sesja");

  auto office = OfficeConnection();
  office->Exec("BEGIN IMMEDIATE");
  office->Exec("UPDATE towar SET nazwa = nazwa");
  std::atomic<bool> committed{false};
  bool loginAfterCommit = false;
  int64_t writtenAtAnswer = 0;
  TTimed login;
  std::thread loginThread([&] {
    login = Timed("POST", "/api/v1/logowanie",
                  {{"urzadzenie", kDemoDevice}, {"login", "magazynier"}, {"pin", "1234"}}, "");
    loginAfterCommit = committed;
    writtenAtAnswer = Scalar("SELECT COUNT(*) FROM wms_sesja");
  });
  std::this_thread::sleep_for(milliseconds(500));
  // Nothing of the login yet: the sessions it will end still work.
  EXPECT_EQ(Get("/api/v1/firmy", ewa).Status, 200);
  EXPECT_EQ(Get("/api/v1/firmy", elsewhere).Status, 200);
  committed = true;
  office->Exec("COMMIT");
  loginThread.join();
  ASSERT_EQ(login.Answer.Status, 200) << login.Answer.Text;
  EXPECT_TRUE(loginAfterCommit);
  EXPECT_EQ(writtenAtAnswer, sessions + 1);
  const std::string token = login.Answer.Data().at("token").get<std::string>();
  const std::string reason =
      "SELECT s.powod_zakonczenia FROM wms_sesja s INNER JOIN uzytkownik u ON u.id = "
      "s.id_uzytkownik WHERE s.zakonczona = 1 AND ";
  EXPECT_EQ(Scalar(reason + "u.login = 'ewa'"), SessionEndCode(TWmsSessionEnd::wseNewLogin));
  EXPECT_EQ(Scalar(reason + "s.identyfikator_terminala = 'skaner-drugi-01'"),
            SessionEndCode(TWmsSessionEnd::wseOtherTerminal));
  EXPECT_EQ(Get("/api/v1/firmy", ewa).Message(),
            "Na tym terminalu zalogowano się od nowa - zaloguj się ponownie.");
  EXPECT_EQ(Get("/api/v1/firmy", elsewhere).Message(),
            "Operator zalogował się na innym terminalu - zaloguj się ponownie.");
  EXPECT_EQ(Get("/api/v1/towar?kod=" + std::string(kDemoWaterGtin), token).Code(), "firma");

  office->Exec("BEGIN IMMEDIATE");
  office->Exec("UPDATE towar SET nazwa = nazwa");
  committed = false;
  TTimed chosen;
  bool chosenAfterCommit = false;
  std::thread chooser([&] {
    chosen = Timed("POST", "/api/v1/firma", {{"firma", company}, {"magazyn", warehouse}}, token);
    chosenAfterCommit = committed;
  });
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(Get("/api/v1/firmy", token).Status, 200);  // reads answer meanwhile
  committed = true;
  office->Exec("COMMIT");
  chooser.join();
  EXPECT_EQ(chosen.Answer.Status, 200) << chosen.Answer.Text;
  EXPECT_TRUE(chosenAfterCommit);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja s INNER JOIN uzytkownik u ON u.id = "
                   "s.id_uzytkownik WHERE s.zakonczona = 0 AND u.login = 'magazynier' AND "
                   "s.identyfikator_terminala = '" + std::string(kDemoDevice) +
                   "' AND s.id_firma = " + std::to_string(company)),
            1);
  EXPECT_EQ(Get("/api/v1/towar?kod=" + std::string(kDemoWaterGtin), token).Status, 200);
  const TApiAnswer moved = Post("/api/v1/ruch", PutAway(), token, NextOperation());
  EXPECT_EQ(moved.Status, 200) << moved.Text;
}

// What the office changes in the transaction a login waits behind is what
// the login reads: a change made and undone leaves the new session open and
// ends the one before it with its reason; a change left in place refuses
// the login, writing no session. A session the office ends after the login
// is ended: it was written before the login was answered.
TEST_F(TerminalOfficeHttpTest, ALoginReadsWhatTheOfficeChangedInTheTransactionItWaitedBehind) {
  const struct {
    const char* name;
    std::string change;
    std::string undo;
    TWmsSessionEnd reason;  // of the session before, the change undone
    int status;             // of the login, the change in place
    const char* code;
  } cases[] = {
      {"the PIN changed", "UPDATE wms_operator SET skrot_pin = '" + HashPassword("5555") +
                              "' WHERE " + kOperator,
       "UPDATE wms_operator SET skrot_pin = '" + HashPassword("1234") + "' WHERE " + kOperator,
       TWmsSessionEnd::wseOperatorChanged, 401, "logowanie"},
      {"the operator made inactive", "UPDATE wms_operator SET aktywny = 0 WHERE " + kOperator,
       "UPDATE wms_operator SET aktywny = 1 WHERE " + kOperator,
       TWmsSessionEnd::wseOperatorInactive, 401, "logowanie"},
      {"the terminal blocked", "UPDATE wms_terminal SET zablokowany = 1 WHERE " + kTerminal,
       "UPDATE wms_terminal SET zablokowany = 0 WHERE " + kTerminal,
       TWmsSessionEnd::wseTerminalBlocked, 403, "terminal"},
      {"the account made inactive", "UPDATE uzytkownik SET aktywny = 0 WHERE login = 'magazynier'",
       "UPDATE uzytkownik SET aktywny = 1 WHERE login = 'magazynier'",
       TWmsSessionEnd::wseUserInactive, 401, "logowanie"},
  };
  const json right = {{"urzadzenie", kDemoDevice}, {"login", "magazynier"}, {"pin", "1234"}};
  const std::string last = "(SELECT MAX(id) FROM wms_sesja)";
  for (const auto& c : cases) {
    for (const bool undone : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (undone ? ", then undone" : ""));
      const std::string before = Login();
      const int64_t sessions = Scalar("SELECT COUNT(*) FROM wms_sesja");
      auto office = OfficeConnection();
      office->Exec("BEGIN IMMEDIATE");
      std::thread officeThread([&] {
        std::this_thread::sleep_for(milliseconds(500));
        office->Exec(c.change);
        if (undone) office->Exec(c.undo);
        office->Exec("COMMIT");
      });
      const TTimed login = Timed("POST", "/api/v1/logowanie", right, "");
      officeThread.join();
      const TApiAnswer old = Get("/api/v1/firmy", before);
      EXPECT_EQ(old.Status, 401);
      if (undone) {
        ASSERT_EQ(login.Answer.Status, 200) << login.Answer.Text;
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja"), sessions + 1);
        EXPECT_EQ(Scalar("SELECT zakonczona FROM wms_sesja WHERE id = " + last), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE zakonczona = 1 AND "
                         "powod_zakonczenia = " + std::to_string(SessionEndCode(c.reason)) +
                         " AND id = (SELECT MAX(id) FROM wms_sesja WHERE id < " + last + ")"),
                  1);
        const std::string token = login.Answer.Data().at("token").get<std::string>();
        EXPECT_EQ(Get("/api/v1/firmy", token).Status, 200);
      } else {
        EXPECT_EQ(login.Answer.Status, c.status) << login.Answer.Text;
        EXPECT_EQ(login.Answer.Code(), c.code);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja"), sessions);
        office->Exec(c.undo);
      }
    }
  }
  // Written before it was answered, the session is ended by the office's
  // later change, whenever that comes.
  const std::string token = Login();
  auto office = OfficeConnection();
  office->Exec("UPDATE wms_operator SET aktywny = 0 WHERE " + kOperator);
  office->Exec("UPDATE wms_operator SET aktywny = 1 WHERE " + kOperator);
  const TApiAnswer ended = Get("/api/v1/firmy", token);
  EXPECT_EQ(ended.Status, 401);
  EXPECT_EQ(ended.Message(), kOperatorOff);
}

// The server stops while a login waits behind the office's lock: the login
// gets no token, nothing of it is in the database, and the device's session
// from before it still works after the restart.
TEST_F(TerminalOfficeHttpTest, ALoginWaitingWhenTheServerStopsHandsOutNoToken) {
  const std::string before = Login();
  const int64_t sessions = Scalar("SELECT COUNT(*) FROM wms_sesja");
  auto office = OfficeConnection();
  office->Exec("BEGIN IMMEDIATE");
  office->Exec("UPDATE towar SET nazwa = nazwa");
  TTimed lost;
  std::thread loginThread([&] {
    lost = Timed("POST", "/api/v1/logowanie",
                 {{"urzadzenie", kDemoDevice}, {"login", "magazynier"}, {"pin", "1234"}}, "");
  });
  std::this_thread::sleep_for(milliseconds(500));
  client_.reset();
  EXPECT_EQ(server_->Stop(), 0);
  loginThread.join();
  office->Exec("ROLLBACK");
  EXPECT_NE(lost.Answer.Status, 200) << lost.Answer.Text;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja"), sessions);
  std::string output;
  ASSERT_TRUE(server_->Start(&output)) << output;
  client_ = std::make_unique<THttpTestClient>(server_->Port());
  EXPECT_EQ(Get("/api/v1/firmy", before).Status, 200);
}

// Another operator's PIN logs in from 16 addresses on 8 devices while the
// office holds its lock: every login waits for the lock alike, none takes a
// place another needs, and the operator's own login, sent last, is answered
// with its session written once the office commits. Every token handed out
// names a session in the database.
TEST_F(TerminalOfficeHttpTest, ACrowdOfLoginsBehindTheOfficesLockLeavesTheOperatorsOwnLogin) {
  constexpr int kInsiders = 16;
  Office([](TdmDatabase& db) {
    TWmsTerminalRepository terminals(&db.UniConnection());
    for (int i = 0; i < 8; ++i) {
      const TWmsTerminalDevice device =
          terminals.RegisterTerminal("skaner-obcy-0" + std::to_string(i), "", "10.9.0.1");
      terminals.ApproveTerminal(device.Id, "Biuro");
    }
  });
  ASSERT_FALSE(Login().empty());  // the operator's device and address, known
  auto office = OfficeConnection();
  office->Exec("BEGIN IMMEDIATE");
  office->Exec("UPDATE towar SET nazwa = nazwa");
  std::vector<TApiAnswer> crowd(kInsiders);
  std::vector<std::thread> insiders;
  for (int i = 0; i < kInsiders; ++i) {
    insiders.emplace_back([&, i] {
      try {
        THttpTestClient client(server_->Port(), false, "", "127.0.0." + std::to_string(10 + i));
        crowd[static_cast<size_t>(i)] =
            Call(client, "POST", "/api/v1/logowanie",
                 {{"urzadzenie", "skaner-obcy-0" + std::to_string(i % 8)},
                  {"login", "ewa"},
                  {"pin", "4321"}});
      } catch (const std::exception& e) {
        crowd[static_cast<size_t>(i)].Text = e.what();
      }
    });
  }
  std::this_thread::sleep_for(milliseconds(500));
  std::atomic<bool> committed{false};
  bool afterCommit = false;
  TTimed own;
  std::thread operatorThread([&] {
    own = Timed("POST", "/api/v1/logowanie",
                {{"urzadzenie", kDemoDevice}, {"login", "magazynier"}, {"pin", "1234"}}, "");
    afterCommit = committed;
  });
  std::this_thread::sleep_for(milliseconds(500));
  committed = true;
  office->Exec("COMMIT");
  operatorThread.join();
  for (std::thread& t : insiders) t.join();
  ASSERT_EQ(own.Answer.Status, 200) << own.Answer.Text;
  EXPECT_TRUE(afterCommit);
  const std::string token = own.Answer.Data().at("token").get<std::string>();
  EXPECT_EQ(Get("/api/v1/firmy", token).Status, 200);
  const std::string stored = "SELECT COUNT(*) FROM wms_sesja WHERE skrot_tokenu = ";
  EXPECT_EQ(Scalar(stored + "'" + HashSessionToken(token) + "'"), 1);
  // The crowd's logins: answered as written ones (the PIN pool may turn
  // some away), never a token without its session.
  int answered = 0;
  for (const TApiAnswer& a : crowd) {
    if (a.Status == 200) {
      ++answered;
      EXPECT_EQ(Scalar(stored + "'" + HashSessionToken(a.Data().at("token").get<std::string>()) +
                       "'"),
                1);
    } else {
      EXPECT_EQ(a.Status, 503) << a.Text;
      EXPECT_EQ(a.Code(), "zajeta");
    }
  }
  EXPECT_GT(answered, 0);
}

}  // namespace
}  // namespace trelvik::testing
