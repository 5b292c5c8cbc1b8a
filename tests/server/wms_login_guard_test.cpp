// The memory of refused logins: the back-off per device and per address,
// its window and doubling, the reset by a success, the refusals counted
// for the hash pool's turns, the lock of logins no operator row counts, and
// the Polish wait message.
#include "server/wms_login_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/user_repository.h"
#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik::testing {
namespace {

using std::chrono::seconds;

class LoginGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guard_.SetClock([this] { return now_; });
  }
  // What the last of the refusals answered: the refusals that started a
  // back-off (0: none started).
  int Fail(int times, const std::string& device = "dev-1", const std::string& address = "10.0.0.1") {
    int started = 0;
    for (int i = 0; i < times; ++i) started = guard_.Failed(device, address);
    return started;
  }
  int Wait(const std::string& device = "dev-1", const std::string& address = "10.0.0.1") {
    return guard_.WaitSeconds(device, address);
  }

  TWmsLoginGuard guard_;
  TWmsLoginGuard::TMoment now_ = TWmsLoginGuard::TMoment(seconds(100000));
};

TEST_F(LoginGuardTest, TheTenthRefusalStartsThirtySecondsForTheDeviceAndTheAddress) {
  EXPECT_EQ(Fail(9), 0);
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(Fail(1), 10);  // the ten that started it, for the log
  EXPECT_EQ(Wait(), 30);
  EXPECT_EQ(Wait("dev-2", "10.0.0.1"), 30);  // another device, the same address
  EXPECT_EQ(Wait("dev-1", "10.0.0.2"), 30);  // the same device, another address
  EXPECT_EQ(Wait("dev-2", "10.0.0.2"), 0);
  now_ += std::chrono::milliseconds(29500);
  EXPECT_EQ(Wait(), 1);  // rounded up
  now_ += std::chrono::milliseconds(500);
  EXPECT_EQ(Wait(), 0);
}

TEST_F(LoginGuardTest, EachFurtherRefusalDoublesTheBackOffUpToFifteenMinutes) {
  Fail(10);
  const int expected[] = {60, 120, 240, 480, 900, 900};
  for (int backoff : expected) {
    now_ += seconds(Wait());
    EXPECT_EQ(Fail(1), 1);  // one more refusal starts each doubled one
    EXPECT_EQ(Wait(), backoff);
  }
  // A refusal ten minutes after the last back-off ended starts nothing.
  now_ += seconds(900 + 600);
  EXPECT_EQ(Fail(1), 0);
  EXPECT_EQ(Wait(), 0);
}

TEST_F(LoginGuardTest, OnlyTenRefusalsWithinTenMinutesStartTheBackOff) {
  // Ten refusals 66 s apart span 594 s; 67 s apart, 603 s.
  const struct {
    int gap;
    int firstWaitAt;  // the refusal after which the back-off starts; 0: never
  } cases[] = {{66, 10}, {67, 0}};
  for (const auto& c : cases) {
    const std::string device = "gap-" + std::to_string(c.gap);
    int startedAt = 0;
    for (int i = 1; i <= 30 && startedAt == 0; ++i) {
      const int started = guard_.Failed(device, device);
      EXPECT_EQ(started != 0, Wait(device, device) > 0) << i;
      if (started != 0) startedAt = i;
      now_ += seconds(c.gap);
    }
    EXPECT_EQ(startedAt, c.firstWaitAt) << c.gap;
  }
}

TEST_F(LoginGuardTest, ASuccessClearsTheDeviceAndTheAddress) {
  Fail(10);
  now_ += seconds(30);
  guard_.Succeeded("dev-1", "10.0.0.1");
  Fail(1);
  EXPECT_EQ(Wait(), 0);
  Fail(8);
  EXPECT_EQ(Wait(), 0);
  Fail(1);
  EXPECT_EQ(Wait(), 30);  // counting starts again from the first
}

TEST_F(LoginGuardTest, AnUncountedLoginLocksAtTheFifthRefusalForFifteenMinutes) {
  const TWmsPinResult wrong = TWmsPinResult::wprWrongPin, locked = TWmsPinResult::wprLocked;
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(guard_.RefuseUncounted("l:nikt"), wrong) << i;
  EXPECT_EQ(guard_.LockLeft("l:nikt").count(), 0);
  EXPECT_EQ(guard_.RefuseUncounted("l:nikt"), locked);
  EXPECT_EQ(guard_.LockLeft("l:nikt"), seconds(900));
  EXPECT_EQ(guard_.RefuseUncounted("l:inny"), wrong);  // each login on its own
  EXPECT_EQ(guard_.LockLeft("l:inny").count(), 0);
  now_ += std::chrono::milliseconds(898500);
  EXPECT_EQ(guard_.LockLeft("l:nikt").count(), 1500);
  now_ += std::chrono::milliseconds(500);
  EXPECT_EQ(guard_.RefuseUncounted("l:nikt"), locked);
  now_ += seconds(1);
  EXPECT_EQ(guard_.LockLeft("l:nikt").count(), 0);
  // Back to clear, as an operator after the lock: counting from 1.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(guard_.RefuseUncounted("l:nikt"), wrong) << i;
  EXPECT_EQ(guard_.RefuseUncounted("l:nikt"), locked);
}

// An unknown login is counted under the folding of the login look-up: two
// texts share a key exactly when the look-up takes them for one login.
TEST(LoginGuardKey, FoldsAsTheLoginLookUpDoes) {
  const std::string key = TWmsLoginGuard::LoginKey("nikt");
  EXPECT_EQ(key.size(), 66u);
  EXPECT_EQ(key.substr(0, 2), "l:");
  const char* same[] = {"nikt", "NIKT", "  Nikt\t", "nikt\u200b", "n\u200bi\u00adkt",
                        "\u2060nikt"};
  const char* other[] = {"nikt2", "nikt 2", "níkt", "nik", ""};
  for (const char* text : same) {
    EXPECT_EQ(TWmsLoginGuard::LoginKey(text), key) << text;
    EXPECT_EQ(TUserRepository::LoginKey(text), TUserRepository::LoginKey("nikt")) << text;
  }
  for (const char* text : other) {
    EXPECT_NE(TWmsLoginGuard::LoginKey(text), key) << text;
    EXPECT_NE(CompareUserLocale(TrimWhiteSpace(text), "nikt", /*ignoreCase=*/true), 0) << text;
  }
  EXPECT_EQ(TWmsLoginGuard::LoginKey(std::string(100000, 'x')).size(), 66u);
}

TEST(LoginGuardMessage, SaysWhenToTryAgain) {
  const struct {
    int seconds;
    const char* when;
  } cases[] = {{1, "1 s"}, {30, "30 s"}, {59, "59 s"}, {60, "1 min"}, {90, "1 min 30 s"},
               {900, "15 min"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TWmsLoginGuard::WaitMessage(c.seconds),
              std::string("Za dużo nieudanych logowań z tego terminala lub adresu - spróbuj "
                          "ponownie za ") +
                  c.when + ".");
  }
}

}  // namespace
}  // namespace trelvik::testing
