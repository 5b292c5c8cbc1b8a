// Terminal devices: registration, look-ups and the office's administration.

#include <gtest/gtest.h>

#include <map>
#include <vector>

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

TEST_F(DevicesTest, ControlCharactersLeaveTheName) {
  struct Case {
    std::string sent, stored;
  } cases[] = {
      {"Skaner\r\n\x1b[31m 1", "Skaner [31m 1"},
      {"\t\x07Hala\x7f\xc2\x85" "B", "Hala B"},
      {"Łódź \xe2\x80\xae" "3 regał", "Łódź  3 regał"},  // a right-to-left override
      {"\n\r\t", "Terminal abcdefgh"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "abcdefgh-" + std::to_string(++n);
    EXPECT_EQ(repo_->RegisterTerminal(id, c.sent, "").Name, c.stored) << c.sent;
  }
  const int id = ApprovedTerminal();
  repo_->RenameTerminal(id, "Wózek\x1b\x1b 7\n");
  TWmsTerminalDevice t;
  ASSERT_TRUE(repo_->FindTerminal(id, t));
  EXPECT_EQ(t.Name, "Wózek  7");
  EXPECT_EQ(ErrorOf([&] { repo_->RenameTerminal(id, "\x01\x02"); }), "Podaj nazwę terminala.");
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
