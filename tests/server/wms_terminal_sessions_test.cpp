// Sessions with their sliding expiry, and the stored answers of modifying
// requests with the purge.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/company_repository.h"
#include "foundation/migrator.h"
#include "foundation/schema_test_util.h"
#include "foundation/user_repository.h"
#include "foundation/user_schema.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "server/wms_terminal_fixture.h"
#include "server/wms_terminal_schema.h"

namespace trelvik::testing {
namespace {

class SessionsTest : public WmsTerminalDb {
 protected:
  void SetUp() override {
    WmsTerminalDb::SetUp();
    terminal_ = ApprovedTerminal();
  }
  // The database no longer ends sessions by itself.
  void DropSessionTriggers() {
    for (const char* name :
         {"tr_wms_operator_sesja_u", "tr_wms_operator_sesja_d", "tr_wms_terminal_sesja",
          "tr_uzytkownik_wms_sesja", "tr_wms_operator_sesja_i", "tr_wms_operator_sesja_uzytkownik",
          "tr_wms_terminal_sesja_i", "tr_uzytkownik_wms_sesja_i"})
      Exec(std::string("DROP TRIGGER ") + name);
  }
  int terminal_ = 0;
  // The session of the id as stored, ended or not.
  bool FindSessionRow(int id, TWmsTerminalSession& session) {
    const std::string hash = Text1("SELECT skrot_tokenu FROM wms_sesja WHERE id = " +
                                   std::to_string(id));
    TWmsTerminalDevice terminal;
    return repo_->ReadSession(hash, session, terminal) != TWmsSessionRead::wsrNone;
  }
  // A database of its own in the fixture's folder with the users' and the
  // companies' tables and the terminal module's steps up to `step`.
  std::unique_ptr<TUniConnection> DatabaseUpTo(int step, const char* file) {
    auto db = OpenSQLite(dir_.File(file));
    std::string error;
    for (const char* module : {kUserModule, kCompanyModule})
      EXPECT_TRUE(TDbMigrator::Global().MigrateModule(*db, module, error)) << error;
    void (*const steps[])(TUniConnection&) = {
        &CreateWmsTerminalTablesV1, &AddWmsOperationRequestHashV2,
        &CreateWmsTerminalSessionTriggersV3, &CreateWmsTerminalInsertTriggersV4,
        &BindWmsSessionsToTheirRowsV5};
    for (int i = 0; i < step; ++i) steps[i](*db);
    return db;
  }
  int SessionIdOf(const std::string& token) {
    return static_cast<int>(Scalar("SELECT id FROM wms_sesja WHERE skrot_tokenu = '" +
                                   HashSessionToken(token) + "'"));
  }
  std::string Text1(const std::string& sql) {
    TUniQuery query(*conn_, sql);
    query.Open();
    return query.Eof() ? std::string() : query.Field(0).AsString();
  }
};

TEST_F(SessionsTest, CreateStoresOnlyTheTokenHashAndReadsTheSessionBack) {
  TWmsTerminalSession s;
  const std::string token = repo_->CreateSession(kJan, terminal_, s);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_GT(s.Id, 0);
  EXPECT_EQ(s.UserId, kJan);
  EXPECT_EQ(s.TerminalId, terminal_);
  EXPECT_EQ(s.CompanyId, 0);
  EXPECT_EQ(s.WarehouseId, 0);
  EXPECT_EQ(Text(s.CreatedAt), Text(At(8, 0)));
  EXPECT_EQ(Text(s.LastActivityAt), Text(At(8, 0)));
  EXPECT_EQ(Text(s.ExpiresAt), Text(At(8, 30)));
  EXPECT_FALSE(s.Ended);
  EXPECT_EQ(s.UserName, "Jan Kowalski (jan)");
  EXPECT_EQ(s.TerminalName, "Terminal tablet-0");
  EXPECT_EQ(s.CompanyName, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE skrot_tokenu = '" +
                   HashSessionToken(token) + "' AND id_firma IS NULL"),
            1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE skrot_tokenu = '" + token + "'"), 0);

  TWmsTerminalSession other;
  repo_->CreateSession(kEwa, ApprovedTerminal("terminal-2"), other);
  EXPECT_EQ(other.UserName, "ewa");  // a blank full name gives the login alone
}

TEST_F(SessionsTest, CreateRefusesUnknownUsersAndTerminalsBeforeWriting) {
  TWmsTerminalSession s;
  EXPECT_EQ(ErrorOf([&] { repo_->CreateSession(99, terminal_, s); }),
            "Nie znaleziono użytkownika - mógł zostać usunięty.");
  EXPECT_EQ(ErrorOf([&] { repo_->CreateSession(kJan, terminal_ + 9, s); }),
            "Nie znaleziono terminala.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja"), 0);
}

TEST_F(SessionsTest, ANewLoginOnTheTerminalEndsItsOpenSession) {
  TWmsTerminalSession first, second;
  const std::string old = repo_->CreateSession(kJan, terminal_, first);
  now_ = At(8, 5);
  const std::string fresh = repo_->CreateSession(kEwa, terminal_, second);
  TWmsTerminalSession found;
  EXPECT_FALSE(repo_->FindSession(old, found));
  EXPECT_EQ(found.Id, 0);
  EXPECT_TRUE(repo_->FindSession(fresh, found));
  EXPECT_EQ(found.Id, second.Id);
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminal(terminal_, t));
  EXPECT_EQ(Text(t.LastUsedAt), Text(At(8, 5)));
}

TEST_F(SessionsTest, TokenLookUpTrimsButKeepsCase) {
  TWmsTerminalSession s;
  const std::string token = repo_->CreateSession(kJan, terminal_, s);
  EXPECT_TRUE(repo_->FindSession("  " + token + "\t", s));
  EXPECT_FALSE(repo_->FindSession(UpperAscii(token), s));
  EXPECT_FALSE(repo_->FindSession("   ", s));
  EXPECT_FALSE(repo_->FindSession("", s));
}

TEST_F(SessionsTest, EveryRequestSlidesTheExpiryButNeverPastTwelveHours) {
  TWmsTerminalSession s;
  const std::string token = repo_->CreateSession(kJan, terminal_, s);
  for (TDateTime moment = At(8, 10); Text(moment) < Text(At(20, 0));
       moment = Plus(moment, 600)) {
    now_ = moment;
    ASSERT_TRUE(repo_->FindSession(token, s)) << Text(moment);
  }
  EXPECT_EQ(Text(s.LastActivityAt), Text(At(19, 50)));
  EXPECT_EQ(Text(s.ExpiresAt), Text(At(20, 0)));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE wygasa = '2024-03-05 20:00:00.000' AND "
                   "ostatnia_aktywnosc = '2024-03-05 19:50:00.000'"),
            1);
  now_ = At(20, 0);
  EXPECT_FALSE(repo_->FindSession(token, s));
  // A refusal ends nothing; the row waits for the purge.
  EXPECT_EQ(Scalar("SELECT zakonczona FROM wms_sesja"), 0);
}

TEST_F(SessionsTest, ThirtyIdleMinutesEndTheSession) {
  TWmsTerminalSession s;
  const std::string token = repo_->CreateSession(kJan, terminal_, s);
  now_ = At(8, 29, 59);
  EXPECT_TRUE(repo_->FindSession(token, s));
  EXPECT_EQ(Text(s.ExpiresAt), Text(At(8, 59, 59)));
  now_ = At(8, 59, 59);
  EXPECT_FALSE(repo_->FindSession(token, s));

  const std::string other = repo_->CreateSession(kJan, terminal_, s);
  now_ = Plus(At(8, 59, 59), 1860);  // 31 minutes later
  EXPECT_FALSE(repo_->FindSession(other, s));
}

// A request less than a minute after the stored activity answers the moved
// activity and expiry but writes nothing; the next one a minute or more
// after it writes both. So the stored expiry (the office's view) lags the
// true one by under a minute; the session itself lives by its last request.
TEST_F(SessionsTest, ActivityIsWrittenOncePerMinute) {
  TWmsTerminalSession s;
  const std::string token = repo_->CreateSession(kJan, terminal_, s);
  auto stored = [&] {
    TWmsTerminalSession row;
    for (const TWmsTerminalSession& active : repo_->GetActiveSessions())
      if (active.Id == s.Id) row = active;
    return Text(row.LastActivityAt) + " " + Text(row.ExpiresAt);
  };
  struct TStep {
    TDateTime Now;
    const char* Stored;  // activity and expiry in the row afterwards
  };
  const TStep steps[] = {
      {At(8, 0, 59), "2024-03-05 08:00:00.000 2024-03-05 08:30:00.000"},
      {At(8, 1, 0), "2024-03-05 08:01:00.000 2024-03-05 08:31:00.000"},
      {At(8, 1, 30), "2024-03-05 08:01:00.000 2024-03-05 08:31:00.000"},
      {At(8, 2, 0), "2024-03-05 08:02:00.000 2024-03-05 08:32:00.000"},
      {At(8, 31, 59), "2024-03-05 08:31:59.000 2024-03-05 09:01:59.000"},
      {At(8, 31, 0), "2024-03-05 08:31:00.000 2024-03-05 09:01:00.000"},  // the clock went back
  };
  for (const TStep& step : steps) {
    now_ = step.Now;
    ASSERT_TRUE(repo_->FindSession(token, s)) << Text(step.Now);
    EXPECT_EQ(Text(s.LastActivityAt), Text(step.Now));
    EXPECT_EQ(Text(s.ExpiresAt), Text(Plus(step.Now, 1800)));
    EXPECT_EQ(stored(), step.Stored) << Text(step.Now);
  }

  // Used at 09:00:30 (written) and at 09:00:59 (not written), the session
  // lives until 09:30:59 although the row says 09:30:30.
  now_ = At(9, 0, 30);
  ASSERT_TRUE(repo_->FindSession(token, s));
  now_ = At(9, 0, 59);
  ASSERT_TRUE(repo_->FindSession(token, s));
  EXPECT_EQ(stored(), "2024-03-05 09:00:30.000 2024-03-05 09:30:30.000");
  now_ = At(9, 30, 40);
  ASSERT_TRUE(repo_->FindSession(token, s));
  EXPECT_EQ(stored(), "2024-03-05 09:30:40.000 2024-03-05 10:00:40.000");
}

// Thirty minutes after the last request, to the second, whether or not that
// request wrote its activity; the stored activity lags, the rule does not.
TEST_F(SessionsTest, ExpiryCountsFromTheLastRequestNotTheStoredActivity) {
  struct TCase {
    int Gap;  // seconds after the last request
    bool Live;
  } cases[] = {{1799, true}, {1800, false}, {1801, false}};
  for (const TCase& c : cases) {
    now_ = At(8, 0);
    TWmsTerminalSession s;
    const std::string token = repo_->CreateSession(kJan, terminal_, s);
    now_ = At(8, 0, 30);  // not written: under a minute after the login
    ASSERT_TRUE(repo_->FindSession(token, s));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE zakonczona = 0 AND wygasa = "
                     "'2024-03-05 08:30:00.000'"),
              1);
    now_ = Plus(At(8, 0, 30), c.Gap);
    EXPECT_EQ(repo_->FindSession(token, s), c.Live) << c.Gap;
  }
  // A repository that kept nothing (a restarted server) goes by the row.
  now_ = At(8, 0);
  TWmsTerminalSession s;
  const std::string token = repo_->CreateSession(kJan, terminal_, s);
  now_ = At(8, 0, 30);
  ASSERT_TRUE(repo_->FindSession(token, s));
  TWmsTerminalRepository restarted(conn_.get());
  restarted.SetClock([this] { return now_; });
  now_ = At(8, 30, 0);
  EXPECT_FALSE(restarted.FindSession(token, s));
}

// The database ends the sessions resting on a row that changes, whichever
// program writes it, and writes why: a later undo (unblocking,
// reactivating) revives none.
TEST_F(SessionsTest, WhatASessionRestsOnChangedByAnyWriterEndsItForGood) {
  const int other = ApprovedTerminal("tablet-02_Cd");
  const std::string terminal = std::to_string(terminal_);
  using R = TWmsSessionEnd;
  const R kept = R::wseUnknown;  // the session goes on
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    R ends;                // why jan's session on the fixture's terminal ends
    bool ewaEnds = false;  // ewa's on another
  };
  const Case cases[] = {
      {"a new PIN hash", {"UPDATE wms_operator SET skrot_pin = 'x' WHERE id_uzytkownik = 1"},
       R::wseOperatorChanged},
      {"the PIN removed", {"UPDATE wms_operator SET skrot_pin = NULL WHERE id_uzytkownik = 1"},
       R::wseOperatorChanged},
      {"a new card", {"UPDATE wms_operator SET kod_karty = 'K2' WHERE id_uzytkownik = 1"},
       R::wseOperatorChanged},
      {"the card removed", {"UPDATE wms_operator SET kod_karty = NULL WHERE id_uzytkownik = 1"},
       R::wseOperatorChanged},
      {"the operator inactive and active again",
       {"UPDATE wms_operator SET aktywny = 0 WHERE id_uzytkownik = 1",
        "UPDATE wms_operator SET aktywny = 1 WHERE id_uzytkownik = 1"},
       R::wseOperatorInactive},
      {"the account inactive and active again",
       {"UPDATE uzytkownik SET aktywny = 0 WHERE id = 1", "UPDATE uzytkownik SET aktywny = 1 WHERE id = 1"},
       R::wseUserInactive},
      {"the terminal blocked and unblocked",
       {"UPDATE wms_terminal SET zablokowany = 1 WHERE id = " + terminal,
        "UPDATE wms_terminal SET zablokowany = 0 WHERE id = " + terminal},
       R::wseTerminalBlocked},
      {"the approval withdrawn and given again",
       {"UPDATE wms_terminal SET zatwierdzony = 0 WHERE id = " + terminal,
        "UPDATE wms_terminal SET zatwierdzony = 1 WHERE id = " + terminal},
       R::wseTerminalUnapproved},
      {"the operator row deleted", {"DELETE FROM wms_operator WHERE id_uzytkownik = 1"},
       R::wseOperatorChanged},
      // A REPLACE deletes the old row without its triggers and inserts.
      {"the operator row written anew as it was",
       {"REPLACE INTO wms_operator SELECT * FROM wms_operator WHERE id_uzytkownik = 1"},
       R::wseOperatorChanged},
      {"the operator row written anew inactive",
       {"REPLACE INTO wms_operator (id, id_uzytkownik, skrot_pin, kod_karty, aktywny) SELECT id, "
        "id_uzytkownik, skrot_pin, kod_karty, 0 FROM wms_operator WHERE id_uzytkownik = 1"},
       R::wseOperatorInactive},
      {"the operator row moved to another user",
       {"UPDATE wms_operator SET id_uzytkownik = 3 WHERE id_uzytkownik = 1"},
       R::wseOperatorChanged},
      {"ewa's operator row taken over by jan",
       {"REPLACE INTO wms_operator (id, id_uzytkownik, skrot_pin, aktywny) SELECT id, 1, 'x', 1 "
        "FROM wms_operator WHERE id_uzytkownik = 2"},
       R::wseOperatorChanged, true},
      // What revokes nothing.
      {"wrong PINs counted and a lock",
       {"UPDATE wms_operator SET nieudane_proby = 3, zablokowany_do = '2024-03-05 09:00:00.000'"},
       kept},
      {"the same PIN hash, card and flag written again",
       {"UPDATE wms_operator SET skrot_pin = skrot_pin, kod_karty = kod_karty, aktywny = 1"}, kept},
      {"the terminal approved again and renamed",
       {"UPDATE wms_terminal SET zatwierdzony = 1, nazwa = 'Nowa', wersja = wersja + 1"}, kept},
      {"the account renamed", {"UPDATE uzytkownik SET imie_nazwisko = 'Jan K.', aktywny = 1 WHERE id = 1"}, kept},
      {"another terminal blocked",
       {"UPDATE wms_terminal SET zablokowany = 1 WHERE id <> " + terminal,
        "UPDATE wms_terminal SET zablokowany = 0"},
       kept, true},
      {"the account and the terminal written anew as they were",
       {"REPLACE INTO uzytkownik SELECT * FROM uzytkownik WHERE id = 1",
        "REPLACE INTO wms_terminal SELECT * FROM wms_terminal WHERE id = " + terminal},
       kept},
      {"a new terminal, waiting, and another blocked",
       {"INSERT INTO wms_terminal (identyfikator) VALUES ('nowy-terminal')",
        "INSERT INTO wms_terminal (identyfikator, zatwierdzony, zablokowany) VALUES "
        "('zablokowany-terminal', 1, 1)"},
       kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreCheapPin(kJan, "1234");
    Exec("UPDATE wms_operator SET kod_karty = 'K1', aktywny = 1 WHERE id_uzytkownik = 1");
    StoreCheapPin(kEwa, "1234");
    TWmsTerminalSession s;
    const std::string jan = repo_->CreateSession(kJan, terminal_, s);
    const std::string ewa = repo_->CreateSession(kEwa, other, s);
    for (const std::string& sql : c.writes) Exec(sql);
    const bool ends = c.ends != kept;
    EXPECT_EQ(repo_->FindSession(jan, s), !ends);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE zakonczona = 1 AND id_uzytkownik = 1 "
                     "AND id_wms_terminal = " + terminal + " AND skrot_tokenu = '" +
                     HashSessionToken(jan) + "'"),
              ends ? 1 : 0);
    // Why, as the trigger that ended it wrote it; the read after it kept it.
    EXPECT_EQ(Scalar("SELECT IFNULL(powod_zakonczenia, 0) FROM wms_sesja WHERE skrot_tokenu = '" +
                     HashSessionToken(jan) + "'"),
              SessionEndCode(c.ends));
    EXPECT_EQ(repo_->FindSession(ewa, s), !c.ewaEnds);
  }
}

// Sessions opened before the step on rows it would have ended.
TEST_F(SessionsTest, TheTriggerStepEndsSessionsAlreadyOpenOnRevokedRows) {
  const int other = ApprovedTerminal("tablet-02_Cd");
  const int third = ApprovedTerminal("tablet-03_Ef");
  DropSessionTriggers();
  TWmsTerminalSession s;
  const std::string jan = repo_->CreateSession(kJan, terminal_, s);
  const std::string ewa = repo_->CreateSession(kEwa, other, s);
  const std::string blocked = repo_->CreateSession(kJan, third, s);
  Exec("UPDATE wms_terminal SET zablokowany = 1 WHERE id = " + std::to_string(third));
  StoreCheapPin(kEwa, "1234");
  Exec("UPDATE wms_operator SET aktywny = 0 WHERE id_uzytkownik = 2");
  CreateWmsTerminalSessionTriggersV3(*conn_);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE zakonczona = 1"), 2);
  EXPECT_TRUE(repo_->FindSession(jan, s));
  Exec("UPDATE wms_terminal SET zablokowany = 0");
  EXPECT_FALSE(repo_->FindSession(blocked, s));
  // And the triggers are in place.
  Exec("UPDATE uzytkownik SET aktywny = 0 WHERE id = 1");
  EXPECT_FALSE(repo_->FindSession(jan, s));
}

// Sessions a REPLACE left open before the step: those of a user whose
// operator row it took away.
TEST_F(SessionsTest, TheInsertTriggerStepEndsSessionsLeftWithoutAnOperator) {
  const int other = ApprovedTerminal("tablet-02_Cd");
  StoreCheapPin(kJan, "1234");
  StoreCheapPin(kEwa, "1234");
  DropSessionTriggers();
  TWmsTerminalSession s;
  const std::string jan = repo_->CreateSession(kJan, terminal_, s);
  const std::string ewa = repo_->CreateSession(kEwa, other, s);
  Exec("DELETE FROM wms_operator WHERE id_uzytkownik = 2");
  CreateWmsTerminalInsertTriggersV4(*conn_);
  EXPECT_TRUE(repo_->FindSession(jan, s));
  EXPECT_FALSE(repo_->FindSession(ewa, s));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE zakonczona = 1"), 1);
  // And the triggers are in place.
  Exec("REPLACE INTO wms_operator SELECT * FROM wms_operator WHERE id_uzytkownik = 1");
  EXPECT_FALSE(repo_->FindSession(jan, s));
}

// A database whose sessions were opened before the step that binds them to
// their rows: the sessions open at the upgrade go on bound to the rows as
// they are then; those whose user row is gone, or whose user's flag reads
// inactive now, are ended; and the triggers read the flag anew.
TEST_F(SessionsTest, TheBindingStepKeepsOpenSessionsOnTheirRowsAndEndsTheRest) {
  auto old = DatabaseUpTo(4, "przed.db");
  auto exec = [&](const std::string& sql) { TUniQuery(*old, sql).Execute(); };
  auto scalar = [&](const std::string& sql) { return CountRows(*old, sql); };
  const char* const logins[] = {"jan", "ewa", "ola", "adam"};
  for (int user = 1; user <= 4; ++user) {
    const std::string id = std::to_string(user);
    exec("INSERT INTO uzytkownik (id, login, skrot_hasla, aktywny) VALUES (" + id + ", '" +
         logins[user - 1] + "', 'x', 1)");
    exec("INSERT INTO wms_operator (id_uzytkownik, skrot_pin) VALUES (" + id + ", 'x')");
    exec("INSERT INTO wms_terminal (identyfikator, zatwierdzony) VALUES ('tablet-0" + id + "', 1)");
    const std::string hash = HashSessionToken(std::string("sesja-") + logins[user - 1]);
    exec("INSERT INTO wms_sesja (skrot_tokenu, id_uzytkownik, id_wms_terminal, utworzona, "
         "ostatnia_aktywnosc, wygasa) VALUES ('" + hash + "', " + id + ", " + id +
         ", '2024-03-05 08:00:00.000', '2024-03-05 08:00:00.000', '2024-03-05 08:30:00.000')");
  }
  // Before the step: ola's flag the text 'nie' (the old triggers let it
  // pass), adam's row gone.
  exec("UPDATE uzytkownik SET aktywny = 'nie' WHERE id = 3");
  exec("PRAGMA foreign_keys = OFF");
  exec("DELETE FROM uzytkownik WHERE id = 4");
  exec("PRAGMA foreign_keys = ON");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM wms_sesja WHERE zakonczona = 1"), 0);

  BindWmsSessionsToTheirRowsV5(*old);
  RecordWmsSessionEndReasonsV6(*old);  // what today's repository reads
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM wms_sesja WHERE zakonczona = 1 AND id_uzytkownik IN (3, "
                   "4)"),
            2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM wms_sesja s INNER JOIN wms_operator o ON o.id = "
                   "s.id_wms_operator WHERE s.id_uzytkownik = 1 AND s.login_uzytkownika = 'jan' "
                   "AND s.identyfikator_terminala = 'tablet-01'"),
            1);
  TWmsTerminalRepository repo(old.get());
  repo.SetClock([this] { return now_; });
  TWmsTerminalSession s;
  EXPECT_TRUE(repo.FindSession("sesja-jan", s));
  EXPECT_TRUE(repo.FindSession("sesja-ewa", s));
  EXPECT_FALSE(repo.FindSession("sesja-ola", s));
  EXPECT_FALSE(repo.FindSession("sesja-adam", s));
  // Bound to the rows as they were at the upgrade: ewa's account written
  // anew under another login ends her session.
  exec("UPDATE uzytkownik SET login = 'ewa2' WHERE id = 2");
  EXPECT_FALSE(repo.FindSession("sesja-ewa", s));
  EXPECT_EQ(scalar("SELECT zakonczona FROM wms_sesja WHERE id_uzytkownik = 2"), 1);
  // And the triggers read the flag as the server does.
  exec("UPDATE uzytkownik SET aktywny = 'nie' WHERE id = 1");
  EXPECT_EQ(scalar("SELECT zakonczona FROM wms_sesja WHERE id_uzytkownik = 1"), 1);
}

// A database whose sessions ended before the step that keeps their
// reasons: those keep none (their ending answers as before), the open ones
// go on, and the triggers write the reason from then on.
TEST_F(SessionsTest, TheReasonStepLeavesEarlierEndingsWithoutAReason) {
  auto old = DatabaseUpTo(5, "przed6.db");
  auto exec = [&](const std::string& sql) { TUniQuery(*old, sql).Execute(); };
  auto scalar = [&](const std::string& sql) { return CountRows(*old, sql); };
  exec("INSERT INTO uzytkownik (id, login, skrot_hasla, aktywny) VALUES (1, 'jan', 'x', 1)");
  exec("INSERT INTO wms_operator (id_uzytkownik, skrot_pin) VALUES (1, 'x')");
  exec("INSERT INTO wms_terminal (identyfikator, zatwierdzony) VALUES ('tablet-01', 1)");
  for (const char* token : {"sesja-stara", "sesja-otwarta"}) {
    exec("INSERT INTO wms_sesja (skrot_tokenu, id_uzytkownik, id_wms_terminal, utworzona, "
         "ostatnia_aktywnosc, wygasa, id_wms_operator, login_uzytkownika, "
         "identyfikator_terminala) SELECT '" + HashSessionToken(token) +
         "', 1, 1, '2024-03-05 08:00:00.000', '2024-03-05 08:00:00.000', '2024-03-05 "
         "08:30:00.000', o.id, 'jan', 'tablet-01' FROM wms_operator o");
  }
  exec("UPDATE wms_sesja SET zakonczona = 1 WHERE skrot_tokenu = '" +
       HashSessionToken("sesja-stara") + "'");

  RecordWmsSessionEndReasonsV6(*old);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM wms_sesja WHERE powod_zakonczenia IS NULL"), 2);
  TWmsTerminalRepository repo(old.get());
  repo.SetClock([this] { return now_; });
  TWmsTerminalSession s;
  TWmsTerminalDevice t;
  ASSERT_EQ(repo.ReadSession(HashSessionToken("sesja-stara"), s, t), TWmsSessionRead::wsrFound);
  EXPECT_TRUE(s.Ended);
  EXPECT_EQ(s.EndReason, TWmsSessionEnd::wseUnknown);
  EXPECT_TRUE(repo.FindSession("sesja-otwarta", s));
  exec("UPDATE wms_operator SET kod_karty = 'K1'");
  EXPECT_EQ(scalar("SELECT powod_zakonczenia FROM wms_sesja WHERE skrot_tokenu = '" +
                   HashSessionToken("sesja-otwarta") + "'"),
            SessionEndCode(TWmsSessionEnd::wseOperatorChanged));
}

// Whatever the accounting program stores in a flag, the server and the
// triggers read it alike: a session ends exactly when the server reads the
// user or the operator inactive.
TEST_F(SessionsTest, TheTriggersAndTheServerReadTheActiveFlagAlike) {
  TUserRepository users(conn_.get());
  const struct {
    const char* value;
    bool active;
  } values[] = {{"1", true},      {"0", false},     {"-1", true},   {"2", true},
                {"0.5", true},    {"'1'", true},    {"'nie'", false}, {"'tak'", false},
                {"''", false},    {"' 1x'", false}, {"x'01'", false},
  };
  for (const char* table : {"uzytkownik", "wms_operator"}) {
    const bool account = table == std::string("uzytkownik");
    const std::string where = account ? " WHERE id = 1" : " WHERE id_uzytkownik = 1";
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(table) + " " + v.value);
      StoreCheapPin(kJan, "1234");
      Exec("UPDATE wms_operator SET kod_karty = 'K1' WHERE id_uzytkownik = 1");
      TWmsTerminalSession s;
      const std::string token = repo_->CreateSession(kJan, terminal_, s);
      // The operator's flag takes only 0 and 1 unless the writer turns its
      // check off, as another program may.
      Exec("PRAGMA ignore_check_constraints = ON");
      Exec(std::string("UPDATE ") + table + " SET aktywny = " + v.value + where);
      Exec("PRAGMA ignore_check_constraints = OFF");
      TUser user;
      ASSERT_TRUE(users.FindById(kJan, user));
      TWmsOperator op;
      ASSERT_TRUE(repo_->FindOperator(kJan, op));
      if (account) {
        EXPECT_EQ(user.IsActive, v.active);
        EXPECT_EQ(op.UserActive, v.active);
      } else {
        EXPECT_EQ(op.Active, v.active);
        EXPECT_EQ(repo_->FindUserByCard("K1"), v.active ? kJan : 0);
      }
      EXPECT_EQ(Scalar("SELECT zakonczona FROM wms_sesja WHERE id = " + std::to_string(s.Id)),
                v.active ? 0 : 1);
      Exec(std::string("UPDATE ") + table + " SET aktywny = 1" + where);
    }
  }
}

TEST_F(SessionsTest, CompanyAndWarehouseAreStoredOnTheSession) {
  TWmsTerminalSession s;
  const std::string token = repo_->CreateSession(kJan, terminal_, s);
  repo_->SetSessionCompany(s.Id, kCompany, 4);
  ASSERT_TRUE(repo_->FindSession(token, s));
  EXPECT_TRUE(s.HasCompany());
  EXPECT_EQ(s.CompanyId, kCompany);
  EXPECT_EQ(s.WarehouseId, 4);
  EXPECT_EQ(s.CompanyName, "Alfa");
  repo_->SetSessionCompany(s.Id, 0, 0);
  ASSERT_TRUE(repo_->FindSession(token, s));
  EXPECT_FALSE(s.HasCompany());
  EXPECT_EQ(s.CompanyName, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE id_firma IS NULL AND id_magazyn = 0"), 1);
}

// Each ending writes its reason, once: a session ended before keeps why.
TEST_F(SessionsTest, EndingSessions) {
  const int second = ApprovedTerminal("terminal-2");
  const int third = ApprovedTerminal("terminal-3");
  TWmsTerminalSession a, b, c;
  const std::string ta = repo_->CreateSession(kJan, terminal_, a);
  const std::string tb = repo_->CreateSession(kJan, second, b);
  const std::string tc = repo_->CreateSession(kEwa, third, c);
  TWmsTerminalSession found;
  auto reason = [&](int id) {
    TWmsTerminalSession read;
    EXPECT_TRUE(FindSessionRow(id, read));
    return read.EndReason;
  };

  repo_->EndUserSessions(kJan, second, TWmsSessionEnd::wseOtherTerminal);
  EXPECT_FALSE(repo_->FindSession(ta, found));
  EXPECT_TRUE(repo_->FindSession(tb, found));
  EXPECT_EQ(reason(a.Id), TWmsSessionEnd::wseOtherTerminal);
  repo_->EndUserSessions(kJan, 0);
  EXPECT_FALSE(repo_->FindSession(tb, found));
  EXPECT_TRUE(repo_->FindSession(tc, found));
  EXPECT_EQ(reason(a.Id), TWmsSessionEnd::wseOtherTerminal);
  EXPECT_EQ(reason(b.Id), TWmsSessionEnd::wseEndedInOffice);
  repo_->EndSession(c.Id, TWmsSessionEnd::wseLogout);
  repo_->EndSession(c.Id);
  EXPECT_FALSE(repo_->FindSession(tc, found));
  EXPECT_EQ(reason(c.Id), TWmsSessionEnd::wseLogout);
  // A new login on a terminal ends its session for that reason.
  const std::string again = repo_->CreateSession(kEwa, second, found);
  repo_->CreateSession(kJan, second, found);
  EXPECT_EQ(reason(SessionIdOf(again)), TWmsSessionEnd::wseNewLogin);
  // The office's operations on operators and terminals.
  StoreCheapPin(kJan, "1234");
  StoreCheapPin(kEwa, "1234");
  TWmsTerminalSession d, e, f;
  repo_->CreateSession(kJan, terminal_, d);
  repo_->CreateSession(kEwa, third, e);
  repo_->ClearPin(kJan, "Admin");
  repo_->SetOperatorActive(kEwa, false, "Admin");
  EXPECT_EQ(reason(d.Id), TWmsSessionEnd::wseOperatorChanged);
  EXPECT_EQ(reason(e.Id), TWmsSessionEnd::wseOperatorInactive);
  repo_->SetOperatorActive(kEwa, true, "Admin");
  repo_->CreateSession(kEwa, third, f);
  repo_->BlockTerminal(third, true, "Admin");
  EXPECT_EQ(reason(f.Id), TWmsSessionEnd::wseTerminalBlocked);
}

TEST_F(SessionsTest, ActiveSessionsListTheMostRecentlyActiveFirst) {
  const int second = ApprovedTerminal("terminal-2");
  const int third = ApprovedTerminal("terminal-3");
  TWmsTerminalSession a, b, c;
  const std::string ta = repo_->CreateSession(kJan, terminal_, a);
  repo_->CreateSession(kEwa, second, b);
  now_ = At(8, 20);
  repo_->CreateSession(kPiotr, third, c);
  EXPECT_TRUE(repo_->FindSession(ta, a));
  repo_->EndSession(c.Id);
  now_ = At(8, 31);  // b expired at 08:30
  const std::vector<TWmsTerminalSession> active = repo_->GetActiveSessions();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].Id, a.Id);
  now_ = At(8, 10);
  std::vector<int> ids;
  for (const TWmsTerminalSession& s : repo_->GetActiveSessions()) ids.push_back(s.Id);
  EXPECT_EQ(ids, (std::vector<int>{a.Id, b.Id}));  // a was active at 08:20
}

TEST_F(SessionsTest, AnswersAreStoredOncePerOperationAndFoundByAnyone) {
  TWmsTerminalSession s;
  repo_->CreateSession(kJan, terminal_, s);
  std::string answer = "left over";
  EXPECT_FALSE(repo_->FindOperation("operacja-0001", answer));
  EXPECT_EQ(answer, "");
  const std::string json = "{\"ok\":true,\"dane\":{\"nazwa\":\"Łódź\"}}";
  repo_->SaveOperation("operacja-0001", s.Id, json);
  EXPECT_TRUE(repo_->FindOperation("operacja-0001", answer));
  EXPECT_EQ(answer, json);
  EXPECT_THROW(repo_->SaveOperation("operacja-0001", 0, "{}"), EDatabaseError);
  repo_->SaveOperation("operacja-0002", 0, "");
  EXPECT_TRUE(repo_->FindOperation("operacja-0002", answer));
  EXPECT_EQ(answer, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja WHERE id_wms_sesja IS NULL"), 1);
}

TEST_F(SessionsTest, InvalidOperationIdsAreNotStored) {
  for (const std::string& id : std::vector<std::string>{"", "krotki", "z odstepem", " operacja-1",
                                                         std::string(65, 'a')}) {
    EXPECT_EQ(ErrorOf([&] { repo_->SaveOperation(id, 0, "{}"); }),
              "Nieprawidłowy identyfikator operacji terminala.")
        << id;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja"), 0);
}

TEST_F(SessionsTest, PurgeDropsOldAnswersAndOldFinishedSessionsNobodyRefersTo) {
  TWmsTerminalSession old, referred, recent;
  now_ = EncodeDateTime(2024, 2, 26, 8, 0, 0);  // eight days before the fixture's day
  repo_->CreateSession(kJan, terminal_, old);
  repo_->CreateSession(kEwa, ApprovedTerminal("terminal-2"), referred);
  repo_->SaveOperation("stara-operacja", old.Id, "{}");
  now_ = EncodeDateTime(2024, 2, 28, 9, 0, 0);
  repo_->SaveOperation("mloda-operacja", referred.Id, "{}");
  now_ = At(8, 0);
  const std::string live = repo_->CreateSession(kPiotr, ApprovedTerminal("terminal-3"), recent);

  repo_->PurgeOld();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja WHERE id_operacji = 'stara-operacja'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE id = " + std::to_string(old.Id)), 0);
  // Expired eight days ago, but a younger answer still refers to it.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE id = " + std::to_string(referred.Id)), 1);
  TWmsTerminalSession found;
  EXPECT_TRUE(repo_->FindSession(live, found));

  now_ = EncodeDateTime(2024, 3, 6, 9, 30, 0);  // the answer of 28.02 09:00 is now too old
  repo_->PurgeOld();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE id = " + std::to_string(referred.Id)), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja WHERE id = " + std::to_string(recent.Id)), 1);
}

}  // namespace
}  // namespace trelvik::testing
