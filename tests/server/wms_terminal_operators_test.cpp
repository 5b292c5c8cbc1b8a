// Operators: listing, PINs (hashed as passwords are), cards, the active flag
// and the lock-out of wrong PINs.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/password_hash.h"
#include "server/wms_terminal_fixture.h"

namespace trelvik::testing {
namespace {

// The full text expected when an operator change names a user id that does not exist, such as 99.
// ErrorOf results are compared with it exactly, so a reworded message breaks these checks.
constexpr const char* kMissingUser = "Nie znaleziono użytkownika - mógł zostać usunięty.";

// Adds two helpers to the shared database fixture. GoogleTest builds a new fixture object for each
// TEST_F, so the hash counters start at zero and empty in every test.
class OperatorsTest : public WmsTerminalDb {
 protected:
  // Reads the operator afresh, so a test sees what was stored. EXPECT_TRUE does not stop the test:
  // if the user is not found, the caller goes on with a default-constructed operator.
  TWmsOperator Operator(int userId) {
    TWmsOperator op;
    EXPECT_TRUE(repo_->FindOperator(userId, op));
    return op;
  }
  // Counts the PIN checks that reach the hash.
  void CountHashWork() {
    // The replacement still returns the real VerifyPassword result, so PIN answers stay the same.
    // Only checks made after this call are counted; the place of the call in a test decides what
    // the numbers include.
    repo_->SetPinVerifier([this](const std::string& pin, const std::string& hash) {
      ++hashChecks_;
      hashesChecked_.push_back(hash);
      return VerifyPassword(pin, hash);
    });
  }
  int hashChecks_ = 0;
  // The hashes in call order, which shows whether a check ran against the stored PIN hash or
  // against the decoy.
  std::vector<std::string> hashesChecked_;
};

TEST_F(OperatorsTest, UsersWithoutARowAreActiveOperatorsWithoutPin) {
  const std::vector<TWmsOperator> all = repo_->GetOperators();
  // ASSERT, because the lines below index the vector and would read past its end if a user were
  // missing.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].UserLogin, "ewa");
  EXPECT_EQ(all[1].UserLogin, "jan");
  EXPECT_EQ(all[2].UserLogin, "piotr");
  // Id 0 marks a user with no operator row yet. Such a user is listed all the same, with Active
  // true.
  EXPECT_EQ(all[1].Id, 0);
  EXPECT_TRUE(all[1].Active);
  EXPECT_TRUE(all[1].UserActive);
  // The user account has its own flag, separate from the operator's: piotr's account is off
  // although nobody has switched off the operator.
  EXPECT_FALSE(all[2].UserActive);
  EXPECT_FALSE(all[1].HasPin());
  EXPECT_EQ(all[1].UserName, " Jan Kowalski ");
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprNoPin);
  TWmsOperator op;
  EXPECT_FALSE(repo_->FindOperator(99, op));
  // An id that belongs to no user gets the same answer as a user without a PIN, so the result does
  // not tell the two apart.
  EXPECT_EQ(repo_->VerifyPin(99, "1234"), TWmsPinResult::wprNoPin);
}

TEST_F(OperatorsTest, SetPinStoresAPasswordHashAndClearsTheLock) {
  StoreCheapPin(kJan, "1111");
  // The lock runs to 09:00 and the clock is set to 08:05 below, so it is still in force when
  // SetPin runs. Without the clearing, the last VerifyPin would answer wprLocked.
  Exec("UPDATE wms_operator SET nieudane_proby = 3, zablokowany_do = '2024-03-05 09:00:00.000'");
  now_ = At(8, 5);
  repo_->SetPin(kJan, "123456", "Anna Admin (admin)");
  const TWmsOperator op = Operator(kJan);
  // rfind with position 0 can match only at the start, so this is a prefix test for the algorithm
  // and the iteration count.
  EXPECT_EQ(op.PinHash.rfind("pbkdf2-sha256$600000$", 0), 0u) << op.PinHash;
  EXPECT_TRUE(VerifyPassword("123456", op.PinHash));
  EXPECT_EQ(op.FailedAttempts, 0);
  EXPECT_EQ(op.LockedUntil.Value(), 0);
  EXPECT_EQ(op.ModifiedBy, "Anna Admin (admin)");
  EXPECT_EQ(Text(op.ModifiedAt), Text(At(8, 5)));
  EXPECT_EQ(op.Version, 3);  // created at 1 by the fixture's unlock, then 2, then 3
  EXPECT_EQ(repo_->VerifyPin(kJan, "123456"), TWmsPinResult::wprOk);
}

TEST_F(OperatorsTest, SetPinRefusesBadPinsAndUnknownUsersWithoutWriting) {
  EXPECT_EQ(ErrorOf([&] { repo_->SetPin(kJan, "12", "Admin"); }), "PIN musi mieć od 4 do 12 cyfr.");
  // Four characters pass the length rule, so this input gets as far as the digits rule.
  EXPECT_EQ(ErrorOf([&] { repo_->SetPin(kJan, "12a4", "Admin"); }),
            "PIN może zawierać tylko cyfry.");
  EXPECT_EQ(ErrorOf([&] { repo_->Unlock(99, "Admin"); }), kMissingUser);
  EXPECT_EQ(ErrorOf([&] { repo_->SetCard(99, "K-1", "Admin"); }), kMissingUser);
  // Rows are created on demand, so a count of zero proves that the refused calls did not leave an
  // empty row behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operator"), 0);
}

TEST_F(OperatorsTest, NewRowIsCreatedOnDemandWithCreator) {
  now_ = At(7, 30);
  repo_->SetOperatorActive(kEwa, true, "");
  const TWmsOperator op = Operator(kEwa);
  EXPECT_GT(op.Id, 0);
  EXPECT_TRUE(op.Active);
  // The row is inserted at version 1 and the change itself raises it to 2.
  EXPECT_EQ(op.Version, 2);
  // The empty user name passed above must be stored as NULL, for the creator and for the last
  // editor alike.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operator WHERE utworzyl IS NULL AND zmienil IS NULL "
                   "AND data_utworzenia = '2024-03-05 07:30:00.000'"),
            1);
}

TEST_F(OperatorsTest, ABlankPinHashCountsAsNoPin) {
  // Called only to create the row; without it the UPDATE below would match nothing and the test
  // would pass for the wrong reason.
  repo_->Unlock(kJan, "Admin");
  Exec("UPDATE wms_operator SET skrot_pin = '   '");
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprNoPin);
}

TEST_F(OperatorsTest, InactiveOperatorOrAccountGetsInactiveForTheHashWorkOfAWrongPin) {
  CountHashWork();
  StoreCheapPin(kJan, "1234");
  repo_->SetOperatorActive(kJan, false, "Admin");
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprInactive);
  EXPECT_EQ(repo_->VerifyPin(kJan, "9999"), TWmsPinResult::wprInactive);
  // The wrong PIN 9999 is not counted while the operator is inactive.
  EXPECT_EQ(Operator(kJan).FailedAttempts, 0);

  StoreCheapPin(kPiotr, "1234");  // an inactive user account
  EXPECT_EQ(repo_->VerifyPin(kPiotr, "1234"), TWmsPinResult::wprInactive);
  // Each refusal checked the PIN against a hash no PIN matches.
  EXPECT_EQ(hashChecks_, 3);
  // Two checks for jan and one for piotr. The right PIN was also held against the decoy, never
  // against the stored hash.
  EXPECT_EQ(hashesChecked_, std::vector<std::string>(3, DummyPasswordHash()));
}

TEST_F(OperatorsTest, EveryRefusalCostsOneFullHashLikeAWrongPin) {
  // The real PIN hash, and the work each answer costs, counted in PBKDF2
  // derivations.
  repo_->SetPin(kJan, "1234", "Admin");
  // Returns the growth of a running total, so derivations spent earlier, for example by SetPin, do
  // not count.
  auto cost = [&](int userId, const std::string& pin, TWmsPinResult expected) {
    const uint64_t before = PasswordDerivationCount();
    EXPECT_EQ(repo_->VerifyPin(userId, pin), expected) << userId << " " << pin;
    return PasswordDerivationCount() - before;
  };
  EXPECT_EQ(cost(kJan, "0000", TWmsPinResult::wprWrongPin), 1u);
  EXPECT_EQ(cost(kJan, "1234", TWmsPinResult::wprOk), 1u);
  EXPECT_EQ(cost(kEwa, "1234", TWmsPinResult::wprNoPin), 1u);
  EXPECT_EQ(cost(99, "1234", TWmsPinResult::wprNoPin), 1u);
  repo_->SetOperatorActive(kJan, false, "Admin");
  EXPECT_EQ(cost(kJan, "1234", TWmsPinResult::wprInactive), 1u);
  // Made active again so that the next refusal comes from the lock alone.
  repo_->SetOperatorActive(kJan, true, "Admin");
  Exec("UPDATE wms_operator SET zablokowany_do = '2024-03-05 09:00:00.000'");
  EXPECT_EQ(cost(kJan, "1234", TWmsPinResult::wprLocked), 1u);
  const uint64_t before = PasswordDerivationCount();
  // Spends the work of one check with no user involved.
  repo_->SpendPinWork("1234");
  EXPECT_EQ(PasswordDerivationCount() - before, 1u);
}

TEST_F(OperatorsTest, FourWrongPinsThenTheRightOneResetTheCounter) {
  StoreCheapPin(kJan, "1234");
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(repo_->VerifyPin(kJan, "0000"), TWmsPinResult::wprWrongPin);
    EXPECT_EQ(Operator(kJan).FailedAttempts, i);
  }
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprOk);
  EXPECT_EQ(Operator(kJan).FailedAttempts, 0);
  // The count starts again from nothing: four more wrong PINs do not lock.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(repo_->VerifyPin(kJan, "0000"), TWmsPinResult::wprWrongPin);
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprOk);
}

TEST_F(OperatorsTest, FifthWrongPinLocksForFifteenMinutesWithoutTryingThePin) {
  StoreCheapPin(kJan, "1234");
  const int versionBefore = Operator(kJan).Version;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(repo_->VerifyPin(kJan, "0000"), TWmsPinResult::wprWrongPin);
  // The fifth wrong PIN already answers wprLocked, not wprWrongPin.
  EXPECT_EQ(repo_->VerifyPin(kJan, "0000"), TWmsPinResult::wprLocked);
  TWmsOperator op = Operator(kJan);
  // Locking sets the counter back to 0, so the count starts anew once the lock has ended.
  EXPECT_EQ(op.FailedAttempts, 0);
  EXPECT_EQ(Text(op.LockedUntil), Text(At(8, 15)));
  EXPECT_EQ(op.Version, versionBefore);  // the lock-out is no office change

  // Installed only now, so the five checks above stay out of the list.
  CountHashWork();
  // One second before the lock ends at 08:15:00.
  now_ = At(8, 14, 59);
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprLocked);
  EXPECT_EQ(repo_->VerifyPin(kJan, "0000"), TWmsPinResult::wprLocked);
  // The right PIN is not tried while locked; the work is spent on a decoy.
  EXPECT_EQ(hashesChecked_, std::vector<std::string>(2, DummyPasswordHash()));
  // Wrong PINs entered during the lock are not counted and so do not build up towards another one.
  EXPECT_EQ(Operator(kJan).FailedAttempts, 0);

  // The end time itself is no longer locked: at exactly 08:15:00 the PIN is tried again.
  now_ = At(8, 15);  // the lock ends
  EXPECT_EQ(repo_->VerifyPin(kJan, "0000"), TWmsPinResult::wprWrongPin);
  op = Operator(kJan);
  EXPECT_EQ(op.FailedAttempts, 1);
  EXPECT_EQ(Text(op.LockedUntil), Text(At(8, 15)));  // kept until a correct PIN
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprOk);
  op = Operator(kJan);
  EXPECT_EQ(op.FailedAttempts, 0);
  EXPECT_EQ(op.LockedUntil.Value(), 0);
  EXPECT_EQ(hashChecks_, 4);  // two decoys, two PINs
}

TEST_F(OperatorsTest, CorrectPinWritesNothingWhenThereIsNothingToClear) {
  StoreCheapPin(kJan, "1234");
  // From here an UPDATE that reaches a row of this table fails, so the PIN has to be stored first.
  // With no failed attempts and no lock to clear, VerifyPin must get by without one.
  Exec("CREATE TRIGGER tr_operator_update BEFORE UPDATE ON wms_operator "
       "BEGIN SELECT RAISE(ABORT, 'zapis'); END");
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprOk);
}

TEST_F(OperatorsTest, UnlockEndsALockAtOnce) {
  StoreCheapPin(kJan, "1234");
  // Five wrong PINs set the lock. The clock does not move afterwards, so the correct PIN can pass
  // only because of Unlock.
  for (int i = 0; i < 5; ++i) repo_->VerifyPin(kJan, "0000");
  repo_->Unlock(kJan, "Admin");
  EXPECT_EQ(repo_->VerifyPin(kJan, "1234"), TWmsPinResult::wprOk);
}

TEST_F(OperatorsTest, CardsAreUniqueAcrossOperatorsActiveOrNot) {
  repo_->SetCard(kJan, "  K-100 ", "Admin");
  EXPECT_EQ(Operator(kJan).CardCode, "K-100");
  // The code is trimmed on lookup as well as on storing, so stray spaces from either side still
  // match.
  EXPECT_EQ(repo_->FindUserByCard(" K-100 "), kJan);
  // The uniqueness check has to leave out the user's own row, or saving an unchanged card would be
  // refused.
  repo_->SetCard(kJan, "K-100", "Admin");  // the user's own card again
  repo_->SetOperatorActive(kJan, false, "Admin");
  EXPECT_EQ(repo_->FindUserByCard("K-100"), 0);  // inactive operators are not found
  // The inactive operator cannot be found by the card but still holds it, so nobody else can take
  // it.
  EXPECT_EQ(ErrorOf([&] { repo_->SetCard(kEwa, "K-100", "Admin"); }),
            "Kartę K-100 ma już inny operator.");
  EXPECT_EQ(ErrorOf([&] { repo_->SetCard(kEwa, std::string(51, 'k'), "Admin"); }),
            "Kod karty może mieć najwyżej 50 znaków.");
  // Exactly 50 characters is the longest code accepted; 51 was refused above.
  repo_->SetCard(kEwa, std::string(50, 'k'), "Admin");
  repo_->SetCard(kJan, "", "Admin");
  // An empty code is stored as NULL, not as an empty text.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_operator WHERE id_uzytkownik = 1 AND kod_karty IS "
                   "NULL"),
            1);
  // An empty code finds nobody, although jan's row now has no card.
  EXPECT_EQ(repo_->FindUserByCard(""), 0);
}

TEST_F(OperatorsTest, ANewPinOrCardClearingThePinOrDeactivatingEndsSessions) {
  const int terminal = ApprovedTerminal();
  // Creates jan's operator row before the first session is opened, because the creation of a row
  // would itself end that session. It also gives the first case a card to repeat.
  repo_->SetCard(kJan, "K1", "Admin");
  // The cases run in order on the same operator and build on each other: the new PIN comes before
  // the PIN is cleared, and K2 before the card is cleared.
  const struct {
    const char* name;
    std::function<void()> change;
    bool ends;
  } cases[] = {
      {"the same card again", [&] { repo_->SetCard(kJan, "K1", "Admin"); }, false},
      {"unlock", [&] { repo_->Unlock(kJan, "Admin"); }, false},
      {"activating an active operator", [&] { repo_->SetOperatorActive(kJan, true, "Admin"); },
       false},
      {"a new PIN", [&] { repo_->SetPin(kJan, "2468", "Admin"); }, true},
      {"a new card", [&] { repo_->SetCard(kJan, "K2", "Admin"); }, true},
      {"the card cleared", [&] { repo_->SetCard(kJan, "", "Admin"); }, true},
      {"the PIN cleared", [&] { repo_->ClearPin(kJan, "Admin"); }, true},
      {"deactivating", [&] { repo_->SetOperatorActive(kJan, false, "Admin"); }, true},
  };
  for (const auto& c : cases) {
    TWmsTerminalSession s;
    // Each case gets a session of its own, so one ended by an earlier case cannot hide the effect
    // of the next.
    const std::string token = repo_->CreateSession(kJan, terminal, s);
    c.change();
    EXPECT_EQ(repo_->FindSession(token, s), !c.ends) << c.name;
  }
  EXPECT_FALSE(Operator(kJan).HasPin());

  // A session needs an operator row with a PIN, so the database takes a
  // user's new operator row for one that replaced the row the session
  // rested on: the first row of a user with an open session ends it too.
  TWmsTerminalSession s;
  const std::string first = repo_->CreateSession(kEwa, terminal, s);  // no operator row yet
  repo_->SetOperatorActive(kEwa, true, "Admin");
  EXPECT_FALSE(repo_->FindSession(first, s));
  const std::string second = repo_->CreateSession(kEwa, terminal, s);
  // The same call as before, but the row now exists and is already active, so the session stays
  // open. It was the new row that ended the first one.
  repo_->SetOperatorActive(kEwa, true, "Admin");
  EXPECT_TRUE(repo_->FindSession(second, s));
  repo_->SetOperatorActive(kEwa, false, "Admin");
  EXPECT_FALSE(repo_->FindSession(second, s));
}

// The legacy MD5 hash costs no derivation of its own: a refusal against it
// gets the full hash work besides, and the first correct PIN replaces it.
TEST_F(OperatorsTest, ALegacyPinHashCostsAFullHashAndIsReplacedAtTheNextCorrectPin) {
  repo_->Unlock(kJan, "Admin");  // the operator row
  Exec("UPDATE wms_operator SET skrot_pin = '" + LegacyPasswordHash("1234") + "'");
  auto cost = [&](const std::string& pin, TWmsPinResult expected) {
    const uint64_t before = PasswordDerivationCount();
    EXPECT_EQ(repo_->VerifyPin(kJan, pin), expected) << pin;
    return PasswordDerivationCount() - before;
  };
  EXPECT_EQ(cost("0000", TWmsPinResult::wprWrongPin), 1u);
  // A wrong PIN must leave the legacy hash as it was; only a correct one gives the text needed to
  // build the new hash.
  EXPECT_EQ(Operator(kJan).PinHash, LegacyPasswordHash("1234"));
  EXPECT_EQ(cost("1234", TWmsPinResult::wprOk), 2u);  // the check, then the new hash
  const TWmsOperator op = Operator(kJan);
  TPasswordHashParts parts;
  // ASSERT, because the iteration count below means something only if the stored text could be
  // parsed.
  ASSERT_TRUE(ParsePasswordHash(op.PinHash, parts)) << op.PinHash;
  EXPECT_EQ(parts.Iterations, DefaultPasswordIterations());
  EXPECT_TRUE(VerifyPassword("1234", op.PinHash));
  EXPECT_EQ(op.FailedAttempts, 0);
  // The hash is now PBKDF2, so the check itself is the one derivation and nothing is written anew.
  EXPECT_EQ(cost("1234", TWmsPinResult::wprOk), 1u);
  EXPECT_EQ(cost("0000", TWmsPinResult::wprWrongPin), 1u);
  // A damaged text matches nothing and costs as much.
  Exec("UPDATE wms_operator SET skrot_pin = 'pbkdf2-sha256$zepsuty'");
  EXPECT_EQ(cost("1234", TWmsPinResult::wprWrongPin), 1u);
}

TEST_F(OperatorsTest, ClearPinCreatesTheRowForAUserWithoutOne) {
  const int terminal = ApprovedTerminal();
  TWmsTerminalSession s;
  const std::string token = repo_->CreateSession(kEwa, terminal, s);
  // There is no PIN to clear, yet the call still creates an active row and the open session ends.
  repo_->ClearPin(kEwa, "Admin");
  const TWmsOperator op = Operator(kEwa);
  EXPECT_GT(op.Id, 0);
  EXPECT_TRUE(op.Active);
  EXPECT_FALSE(op.HasPin());
  EXPECT_FALSE(repo_->FindSession(token, s));
}

}  // namespace
}  // namespace trelvik::testing
