// Terminal devices: registration, look-ups and the office's administration.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/text.h"
#include "server/wms_terminal_fixture.h"
#include "stock/stock_test_util.h"

namespace trelvik::testing {
namespace {

constexpr const char* kMissing = "Nie znaleziono terminala - mógł zostać usunięty.";

using DevicesTest = WmsTerminalDb;

TEST_F(DevicesTest, FirstContactCreatesAWaitingTerminal) {
  const TWmsTerminalDevice t = repo_->RegisterTerminal("  tablet-01_Ab  ", "  Skaner 1 ", " 10.0.0.7 ");
  EXPECT_GT(t.Id, 0);
  EXPECT_EQ(t.DeviceId, "tablet-01_Ab");
  EXPECT_EQ(t.Name, "Skaner 1");
  EXPECT_FALSE(t.Approved);
  EXPECT_FALSE(t.Blocked);
  EXPECT_EQ(Text(t.RegisteredAt), Text(now_));
  EXPECT_EQ(Text(t.LastUsedAt), Text(now_));
  EXPECT_EQ(t.LastAddress, "10.0.0.7");
  EXPECT_EQ(t.Version, 1);
  EXPECT_EQ(t.ActiveSessions, 0);
  EXPECT_EQ(TerminalStateText(t), "oczekuje");

  TWmsTerminalDevice found;
  ASSERT_TRUE(repo_->FindTerminalByDevice(" tablet-01_Ab ", found));
  EXPECT_EQ(found.Id, t.Id);
  EXPECT_FALSE(repo_->FindTerminalByDevice("   ", found));
  EXPECT_EQ(found.Id, 0);
  EXPECT_FALSE(repo_->FindTerminal(t.Id + 100, found));
}

TEST_F(DevicesTest, LaterContactKeepsNameAndStateAndRecordsUseAndAddress) {
  const int id = ApprovedTerminal();
  repo_->RenameTerminal(id, "Magazyn A");
  now_ = At(9, 15);
  const TWmsTerminalDevice t = repo_->RegisterTerminal(kDevice, "Inna nazwa", "");
  EXPECT_EQ(t.Id, id);
  EXPECT_EQ(t.Name, "Magazyn A");
  EXPECT_TRUE(t.Approved);
  EXPECT_EQ(t.Version, 3);  // approval and rename only
  EXPECT_EQ(Text(t.RegisteredAt), Text(At(8, 0)));
  EXPECT_EQ(Text(t.LastUsedAt), Text(At(9, 15)));
  EXPECT_EQ(t.LastAddress, "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal WHERE ostatni_adres IS NULL"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), 1);
}

TEST_F(DevicesTest, DefaultNameAndCuts) {
  const TWmsTerminalDevice unnamed = repo_->RegisterTerminal("ABCDEFGHIJ-42", "", "");
  EXPECT_EQ(unnamed.Name, "Terminal ABCDEFGH");
  const TWmsTerminalDevice cut = repo_->RegisterTerminal(
      "abcdefgh-2", testutil::Repeat("ż", 130), std::string(70, '1'));
  EXPECT_EQ(cut.Name, testutil::Repeat("ż", 100));
  EXPECT_EQ(cut.LastAddress, std::string(64, '1'));
}

TEST_F(DevicesTest, ControlAndInvisibleCharactersLeaveTheName) {
  struct Case {
    std::string sent, stored;
  } cases[] = {
      {"Skaner\r\n\x1b[31m 1", "Skaner [31m 1"},
      {"\t\x07Hala\x7f\xc2\x85" "B", "Hala B"},
      {"Łódź \xe2\x80\xae" "3 regał", "Łódź 3 regał"},  // a right-to-left override
      {"\n\r\t", "Terminal abcdefgh"},
      // Line and paragraph separators, and other spaces, are blanks.
      {"Hala\xe2\x80\xa8" "A\xe2\x80\xa9" "1", "Hala A 1"},
      {"Hala\xc2\xa0\xc2\xa0" "A\xe3\x80\x80" "2", "Hala A 2"},
      // Invisible characters go: zero width space, word joiner, byte order
      // mark, soft hyphen, Mongolian vowel separator, Arabic letter mark,
      // combining grapheme joiner, a tag character, a Hangul filler.
      {"Sk\xe2\x80\x8b" "a\xe2\x81\xa0" "n\xef\xbb\xbf" "e\xc2\xad" "r\xe1\xa0\x8e" " 1", "Skaner 1"},
      {"Skaner\xd8\x9c 2\xcd\x8f", "Skaner 2"},
      {"Skaner\xf3\xa0\x80\x81 3\xf3\xa0\x81\xbf", "Skaner 3"},
      {"\xe3\x85\xa4Skaner 4", "Skaner 4"},
      // A run of blanks is one, whatever stood between them.
      {"  Regał \xe2\x80\x8b  \t 5  ", "Regał 5"},
      {"\xe2\x80\x8b\xef\xbb\xbf \xe2\x80\xa8", "Terminal abcdefgh"},
      // Letters, marks and symbols that show stay.
      {"Wózek ż\xcc\x81 №7 ✓", "Wózek ż\xcc\x81 №7 ✓"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "abcdefgh-" + std::to_string(++n);
    // Each from its own address, below the limit of new terminals.
    EXPECT_EQ(repo_->RegisterTerminal(id, c.sent, "10.0.0." + std::to_string(n)).Name, c.stored)
        << c.sent;
  }
  const int id = ApprovedTerminal();
  repo_->RenameTerminal(id, "Wózek\x1b\x1b 7\n");
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminal(id, t));
  EXPECT_EQ(t.Name, "Wózek 7");
  EXPECT_EQ(ErrorOf([&] { repo_->RenameTerminal(id, "\x01\x02"); }), "Podaj nazwę terminala.");
  EXPECT_EQ(ErrorOf([&] { repo_->RenameTerminal(id, "\xe2\x80\x8b\xe2\x81\xa0"); }),
            "Podaj nazwę terminala.");
}

TEST_F(DevicesTest, ANameCutAtTheLimitEndsWithoutABlank) {
  const std::string sent = std::string(99, 'a') + " b";
  EXPECT_EQ(repo_->RegisterTerminal("abcdefgh-1", sent, "").Name, std::string(99, 'a'));
}

class RegistrationLimitsTest : public WmsTerminalDb {
 protected:
  // The limit the registration hit; nullopt when it registered.
  std::optional<TWmsRegistrationLimit> Register(const std::string& deviceId,
                                                const std::string& address) {
    try {
      repo_->RegisterTerminal(deviceId, "", address);
    } catch (const EWmsRegistrationLimit& e) {
      message_ = e.what();
      return e.Limit();
    }
    return std::nullopt;
  }
  // Waiting terminals written as another program would, never used.
  void AddWaiting(int count) {
    for (int i = 0; i < count; ++i) {
      Exec("INSERT INTO wms_terminal (identyfikator, nazwa, zatwierdzony, zablokowany, wersja) "
           "VALUES ('oczekujacy-" + std::to_string(i) + "', 'T', 0, 0, 1)");
    }
  }
  // `count` waiting terminals "<prefix>-<n>" of one address, registered a
  // minute apart from 2024-03-0<day> 06:00 on.
  void AddWaitingFrom(const std::string& prefix, const std::string& address, int count,
                      int day = 1) {
    for (int i = 0; i < count; ++i) {
      const std::string at = Format("'2024-03-%02d 06:%02d:00.000'", day, i);
      Exec("INSERT INTO wms_terminal (identyfikator, nazwa, zatwierdzony, zablokowany, "
           "zarejestrowany, ostatnie_uzycie, ostatni_adres, wersja) VALUES ('" + prefix + "-" +
           std::to_string(i) + "', 'T', 0, 0, " + at + ", " + at + ", '" + address + "', 1)");
    }
  }
  bool Waiting(const std::string& deviceId) {
    TWmsTerminalDevice t;
    return repo_->FindTerminalByDevice(deviceId, t) && !t.Approved && !t.Blocked;
  }
  std::string message_;
};

constexpr const char* kQueueFull =
    "Na zatwierdzenie czeka już 200 terminali - nowy terminal zarejestruje się, gdy "
    "administrator zatwierdzi albo usunie oczekujące terminale w oknie „Terminale WMS” "
    "programu.";

TEST_F(RegistrationLimitsTest, AtMost200TerminalsWaitAndARefusedOneStoresNothing) {
  // 25 addresses with 8 waiting each, less one: approved and blocked
  // terminals do not wait.
  for (int a = 1; a <= 25; ++a)
    AddWaitingFrom("adres-" + std::to_string(a), "10.0.1." + std::to_string(a), a == 25 ? 7 : 8);
  ApprovedTerminal("zatwierdzony-1");
  repo_->BlockTerminal(repo_->RegisterTerminal("zablokowany-1", "", "").Id, true, "Biuro");
  EXPECT_EQ(Register("ostatni-200", "10.0.1.25"), std::nullopt);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), kMaxWaitingTerminals + 2);

  // The queue is full and no address holds more than this one's 8.
  EXPECT_EQ(Register("nadmiarowy-1", "10.0.1.3"), TWmsRegistrationLimit::wrlWaiting);
  EXPECT_EQ(message_, kQueueFull);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal WHERE identyfikator = 'nadmiarowy-1'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), kMaxWaitingTerminals + 2);
  // A known device still calls in, and blocking one waiting makes room.
  now_ = At(9, 0);
  EXPECT_EQ(Register("adres-3-5", "10.0.0.4"), std::nullopt);
  EXPECT_EQ(Register(" zatwierdzony-1 ", "10.0.0.3"), std::nullopt);
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminalByDevice("adres-3-5", t));
  repo_->BlockTerminal(t.Id, true, "Biuro");
  EXPECT_EQ(Register("nadmiarowy-1", "10.0.1.3"), std::nullopt);
}

// Calling again changes nothing of a waiting terminal, so the purge a week
// after its registration comes whatever it sends; an approved one records
// its use and address as before.
TEST_F(RegistrationLimitsTest, AWaitingTerminalCalledAgainKeepsItsTimesAndAddress) {
  const TWmsTerminalDevice first = repo_->RegisterTerminal("czekajacy-1", "Skaner", "10.0.0.7");
  for (int day = 1; day <= 6; ++day) {
    now_ = TDateTime(At(8, 0).Value() + day);
    const TWmsTerminalDevice again = repo_->RegisterTerminal("czekajacy-1", "Inny", "10.0.0.99");
    EXPECT_EQ(Text(again.RegisteredAt), Text(At(8, 0))) << day;
    EXPECT_EQ(Text(again.LastUsedAt), Text(At(8, 0))) << day;
    EXPECT_EQ(again.LastAddress, "10.0.0.7") << day;
    EXPECT_EQ(again.Version, first.Version) << day;
  }
  now_ = TDateTime(At(8, 0).Value() + kWaitingTerminalDays);
  repo_->PurgeWaitingTerminals();
  EXPECT_FALSE(Waiting("czekajacy-1"));
}

// Ten waiting terminals per address, an IPv6 address counted by its /64;
// one approved makes room.
TEST_F(RegistrationLimitsTest, AtMostTenWaitPerAddress) {
  for (int i = 0; i < kWaitingTerminalsPerAddress; ++i) {
    // Ten minutes apart: the limit of new terminals in time plays no part.
    now_ = Plus(At(8, 0), i * 600);
    EXPECT_EQ(Register("siec-a-" + std::to_string(i), "2001:db8:0:1:0:0:0:" + std::to_string(i + 1)),
              std::nullopt)
        << i;
  }
  now_ = At(11, 0);
  EXPECT_EQ(Register("siec-a-10", "2001:db8:0:1:a:b:c:d"), TWmsRegistrationLimit::wrlAddressWaiting);
  EXPECT_EQ(message_,
            "Z tego adresu czeka już na zatwierdzenie 10 terminali - nowy terminal zarejestruje "
            "się, gdy administrator zatwierdzi albo usunie oczekujące terminale w oknie „Terminale "
            "WMS” programu.");
  EXPECT_FALSE(Waiting("siec-a-10"));
  // Another /64 goes on; an approval makes room in this one.
  EXPECT_EQ(Register("siec-b-0", "2001:db8:0:2:0:0:0:1"), std::nullopt);
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminalByDevice("siec-a-4", t));
  repo_->ApproveTerminal(t.Id, "Biuro");
  EXPECT_EQ(Register("siec-a-10", "2001:db8:0:1:a:b:c:d"), std::nullopt);
}

// 20 addresses fill the queue with their ten each; a 21st address is not
// refused: its terminal takes the place of the oldest waiting one of an
// address holding the most, which goes with its session and stored answer.
TEST_F(RegistrationLimitsTest, AFullQueueMakesRoomForAnAddressHoldingFewer) {
  for (int a = 1; a <= 20; ++a)
    AddWaitingFrom("adres-" + std::to_string(a), "10.0.2." + std::to_string(a), 10, a == 7 ? 1 : 2);
  // Address 7 holds the oldest terminals; its first has a session with an
  // answer (its approval withdrawn after a login).
  TWmsTerminalSession session;
  repo_->CreateSession(kJan, static_cast<int>(Scalar("SELECT id FROM wms_terminal WHERE "
                                                     "identyfikator = 'adres-7-0'")),
                       session);
  repo_->SaveOperation("operacja-0001", session.Id, "{}");
  TWmsDisplacedTerminal displaced;
  const TWmsTerminalDevice newcomer =
      repo_->RegisterTerminal("nowy-skaner-21", "", "10.0.2.21", &displaced);
  EXPECT_EQ(TerminalStateText(newcomer), "oczekuje");
  EXPECT_EQ(displaced.DeviceId, "adres-7-0");
  EXPECT_EQ(displaced.Address, "10.0.2.7");
  EXPECT_FALSE(Waiting("adres-7-0"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), kMaxWaitingTerminals);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja"), 0);
  // Address 7 holds 9 now, the others 10: the next from a new address
  // takes the oldest of those, address 1's first.
  EXPECT_EQ(Register("nowy-skaner-22", "10.0.2.22"), std::nullopt);
  EXPECT_FALSE(Waiting("adres-1-0"));
  EXPECT_TRUE(Waiting("adres-7-1"));
  // A registration that finds nothing to take is told nothing.
  repo_->RegisterTerminal("nowy-skaner-21", "", "10.0.2.21", &displaced);
  EXPECT_EQ(displaced.DeviceId, "");
}

TEST_F(RegistrationLimitsTest, TenNewTerminalsPerAddressWithinTenMinutes) {
  for (int i = 0; i < kNewTerminalsPerAddress; ++i) {
    now_ = Plus(At(8, 0), i * 30);  // 8:00:00 to 8:04:30
    EXPECT_EQ(Register("adres-a-" + std::to_string(i), " 10.0.0.7 "), std::nullopt) << i;
  }
  now_ = At(8, 5);
  EXPECT_EQ(Register("adres-a-10", "10.0.0.7"), TWmsRegistrationLimit::wrlAddress);
  EXPECT_EQ(message_, "Za dużo nowych terminali z tego adresu - spróbuj ponownie za 5 min.");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), kNewTerminalsPerAddress);
  // Known devices of the address and new ones of another address go on.
  EXPECT_EQ(Register("adres-a-3", "10.0.0.7"), std::nullopt);
  EXPECT_EQ(Register("adres-b-0", "10.0.0.8"), std::nullopt);
  // A refusal does not count: the first registration leaves the window at
  // 8:10 and one new terminal may come then.
  now_ = Plus(At(8, 9), 59);
  EXPECT_EQ(Register("adres-a-10", "10.0.0.7"), TWmsRegistrationLimit::wrlAddress);
  EXPECT_EQ(message_, "Za dużo nowych terminali z tego adresu - spróbuj ponownie za 1 min.");
  // (The office approves one of the ten, which leaves room among the
  // address's waiting terminals.)
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminalByDevice("adres-a-0", t));
  repo_->ApproveTerminal(t.Id, "Biuro");
  now_ = At(8, 10);
  EXPECT_EQ(Register("adres-a-10", "10.0.0.7"), std::nullopt);
  EXPECT_EQ(Register("adres-a-11", "10.0.0.7"), TWmsRegistrationLimit::wrlAddress);
}

TEST_F(RegistrationLimitsTest, AWaitingTerminalUnusedForSevenDaysIsPurged) {
  // 2024-03-05 08:00 is now: one waiting terminal last used exactly seven
  // days ago, one a minute later, one with only its registration stored.
  Exec("INSERT INTO wms_terminal (identyfikator, zatwierdzony, zablokowany, zarejestrowany, "
       "ostatnie_uzycie, wersja) VALUES ('stary-00', 0, 0, '2024-02-01 08:00:00.000', "
       "'2024-02-27 08:00:00.000', 1), ('swiezy-00', 0, 0, '2024-02-01 08:00:00.000', "
       "'2024-02-27 08:01:00.000', 1), ('bez-uzycia', 0, 0, '2024-02-20 08:00:00.000', NULL, 1), "
       "('bez-dat-00', 0, 0, NULL, NULL, 1), ('zatw-0000', 1, 0, '2024-01-01 08:00:00.000', "
       "'2024-01-01 08:00:00.000', 1), ('blok-0000', 0, 1, '2024-01-01 08:00:00.000', "
       "'2024-01-01 08:00:00.000', 1)");
  // Its approval withdrawn by another program, with a session and an answer.
  const int withdrawn = ApprovedTerminal("wycofany-1");
  TWmsTerminalSession session;
  repo_->CreateSession(kJan, withdrawn, session);
  repo_->SaveOperation("operacja-0001", session.Id, "{}");
  Exec("UPDATE wms_terminal SET zatwierdzony = 0, ostatnie_uzycie = '2024-02-01 08:00:00.000' "
       "WHERE identyfikator = 'wycofany-1'");

  repo_->PurgeWaitingTerminals();
  std::vector<std::string> left;
  for (const TWmsTerminalDevice& t : repo_->GetTerminals()) left.push_back(t.DeviceId);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bez-dat-00", "blok-0000", "swiezy-00", "zatw-0000"}));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja"), 0);
}

TEST_F(DevicesTest, InvalidIdentifiersWriteNothing) {
  for (const std::string& id : std::vector<std::string>{"", "   ", "1234567", "tablet.01", "tablet-ó1",
                                                         std::string(65, 'x')}) {
    EXPECT_EQ(ErrorOf([&] { repo_->RegisterTerminal(id, "", ""); }),
              "Nieprawidłowy identyfikator terminala (litery, cyfry, „-” i „_”, od 8 do 64 "
              "znaków).")
        << id;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_terminal"), 0);
}

TEST_F(DevicesTest, ApprovalAndBlockMoveBetweenStates) {
  const int id = repo_->RegisterTerminal(kDevice, "", "").Id;
  repo_->ApproveTerminal(id, "Anna Admin (admin)");
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminal(id, t));
  EXPECT_TRUE(IsTerminalUsable(t));
  EXPECT_EQ(t.ApprovedBy, "Anna Admin (admin)");
  EXPECT_EQ(t.Version, 2);

  repo_->BlockTerminal(id, true, "Admin");
  repo_->ApproveTerminal(id, "");  // approving under a block keeps it blocked
  ASSERT_TRUE(repo_->FindTerminal(id, t));
  EXPECT_EQ(TerminalStateText(t), "zablokowany");
  EXPECT_FALSE(IsTerminalUsable(t));
  EXPECT_EQ(t.ApprovedBy, "");

  repo_->BlockTerminal(id, false, "Admin");
  ASSERT_TRUE(repo_->FindTerminal(id, t));
  EXPECT_EQ(TerminalStateText(t), "zatwierdzony");
  EXPECT_EQ(t.Version, 5);

  EXPECT_EQ(ErrorOf([&] { repo_->ApproveTerminal(id + 1, "Admin"); }), kMissing);
  EXPECT_EQ(ErrorOf([&] { repo_->BlockTerminal(id + 1, true, "Admin"); }), kMissing);
}

TEST_F(DevicesTest, BlockingEndsSessionsThatStayEndedAfterUnblocking) {
  const int id = ApprovedTerminal();
  TWmsTerminalSession session;
  const std::string token = repo_->CreateSession(kJan, id, session);
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminal(id, t));
  EXPECT_EQ(t.ActiveSessions, 1);

  repo_->BlockTerminal(id, true, "Admin");
  repo_->BlockTerminal(id, true, "Admin");  // blocking again is allowed
  repo_->BlockTerminal(id, false, "Admin");
  EXPECT_FALSE(repo_->FindSession(token, session));
  ASSERT_TRUE(repo_->FindTerminal(id, t));
  EXPECT_EQ(t.ActiveSessions, 0);
  // The terminal can log in again.
  const std::string again = repo_->CreateSession(kJan, id, session);
  EXPECT_TRUE(repo_->FindSession(again, session));
}

TEST_F(DevicesTest, ActiveSessionsCountOnlyOpenUnexpiredOnes) {
  const int a = ApprovedTerminal("terminal-A");
  const int b = ApprovedTerminal("terminal-B");
  const int c = ApprovedTerminal("terminal-C");
  TWmsTerminalSession s;
  repo_->CreateSession(kJan, a, s);
  repo_->CreateSession(kEwa, b, s);
  repo_->EndSession(s.Id);
  now_ = At(8, 10);
  repo_->CreateSession(kPiotr, c, s);
  now_ = At(8, 35);  // a expired at 08:30, c lives until 08:40
  std::map<int, int> counts;
  for (const TWmsTerminalDevice& t : repo_->GetTerminals()) counts[t.Id] = t.ActiveSessions;
  EXPECT_EQ(counts[a], 0);
  EXPECT_EQ(counts[b], 0);
  EXPECT_EQ(counts[c], 1);
}

TEST_F(DevicesTest, TerminalsListByNameThenId) {
  const int z = repo_->RegisterTerminal("device-zz", "Zeta", "").Id;
  const int a2 = repo_->RegisterTerminal("device-a2", "Alfa", "").Id;
  const int a1 = repo_->RegisterTerminal("device-a1", "Alfa", "").Id;
  std::vector<int> ids;
  for (const TWmsTerminalDevice& t : repo_->GetTerminals()) ids.push_back(t.Id);
  EXPECT_EQ(ids, (std::vector<int>{a2, a1, z}));
}

TEST_F(DevicesTest, RenameRules) {
  const int id = ApprovedTerminal();
  EXPECT_EQ(ErrorOf([&] { repo_->RenameTerminal(id, "  "); }), "Podaj nazwę terminala.");
  EXPECT_EQ(ErrorOf([&] { repo_->RenameTerminal(id, std::string(101, 'n')); }),
            "Nazwa terminala może mieć najwyżej 100 znaków.");
  repo_->RenameTerminal(id, " " + testutil::Repeat("ł", 100) + " ");
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminal(id, t));
  EXPECT_EQ(t.Name, testutil::Repeat("ł", 100));
  repo_->RenameTerminal(id + 50, "Nic");  // a missing terminal changes nothing
}

TEST_F(DevicesTest, DeleteRemovesSessionsAndTheirAnswersAndTheDeviceRegistersAnew) {
  const int id = ApprovedTerminal();
  const int other = ApprovedTerminal("terminal-2");
  TWmsTerminalSession s, kept;
  repo_->CreateSession(kJan, id, s);
  repo_->SaveOperation("operacja-1", s.Id, "{\"ok\":true}");
  repo_->CreateSession(kEwa, other, kept);
  repo_->SaveOperation("operacja-2", kept.Id, "{}");
  repo_->SaveOperation("operacja-3", 0, "{}");

  repo_->DeleteTerminal(id);
  repo_->DeleteTerminal(id);  // gone already: nothing happens
  TWmsTerminalDevice t;
  EXPECT_FALSE(repo_->FindTerminal(id, t));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_sesja"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operacja"), 2);
  const TWmsTerminalDevice again = repo_->RegisterTerminal(kDevice, "", "");
  EXPECT_NE(again.Id, id);
  EXPECT_FALSE(again.Approved);
}

TEST_F(DevicesTest, WritesJoinTheCallersTransaction) {
  conn_->StartTransaction();
  const int id = repo_->RegisterTerminal(kDevice, "", "").Id;
  repo_->BlockTerminal(id, true, "Admin");
  EXPECT_TRUE(conn_->InTransaction());
  conn_->Rollback();
  TWmsTerminalDevice t;
  EXPECT_FALSE(repo_->FindTerminalByDevice(kDevice, t));
}

}  // namespace
}  // namespace trelvik::testing
