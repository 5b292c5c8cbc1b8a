/*
 * Checks remembered logins: the repository issues a selector and a secret for a user and
 * workstation, stores a hash of the secret, and later signs the user in with the pair. Most tests
 * create a token, change the clock or the database, present the token and then inspect its row
 * with plain SQL. The clock is now_, which tests assign to move time. A use can change what it
 * tests, since success extends the expiry and many refusals delete the row, so the order of uses
 * within a test matters.
 */
#include "foundation/remembered_logins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "foundation/user_repository.h"
#include "platform/text.h"
#include "user_test_util.h"

namespace trelvik {
namespace {

using ::testing::HasSubstr;
using testing::MakeUser;
using ::testing::Not;

// The default of both Create and Use, so a token made and used without naming a station matches.
constexpr const char* kStation = "KASA-1";

class RememberedLoginTest : public testing::UserRepositoryTest {
 protected:
  // The base class must be set up first, because Saved needs its repository. Tokens made by Create
  // belong to this user.
  void SetUp() override {
    UserRepositoryTest::SetUp();
    userId_ = Saved(MakeUser("jan", "Jan Kowalski")).Id;
  }

  // The selector finds the row and the secret proves the right to it; the table holds the secret
  // only as a hash.
  struct TToken {
    std::string Selector;
    std::string Secret;
  };
  TToken Create(const std::string& station = kStation) {
    TToken t;
    repo_->CreateRememberToken(userId_, station, t.Selector, t.Secret);
    return t;
  }

  // For tests that need just the result; the signed-in user is dropped.
  TLoginResult Use(const TToken& t, const std::string& station = kStation) {
    TUser user;
    return Use(t, station, user);
  }
  TLoginResult Use(const TToken& t, const std::string& station, TUser& user) {
    return repo_->AuthenticateToken(t.Selector, t.Secret, station, user);
  }

  // Asks the table directly, because presenting the token to find out could itself extend or
  // delete the row.
  bool RowExists(const TToken& t) {
    return Value("SELECT COUNT(*) FROM uzytkownik_zapamietanie WHERE selektor = :s",
                 {{"s", t.Selector}})
               .AsInteger() == 1;
  }
  // A column name cannot be a bound parameter, so it is joined into the text; the selector is
  // bound.
  std::string Column(const TToken& t, const std::string& column) {
    return Value("SELECT " + column + " FROM uzytkownik_zapamietanie WHERE selektor = :s",
                 {{"s", t.Selector}})
        .AsString();
  }

  int32_t userId_ = 0;
};

TEST(RememberKeyHash, IsTheLowerCaseSha256OfTheSecretText) {
  // The published SHA-256 test value for the three bytes of "abc": the secret is hashed as text,
  // not decoded from hex first.
  EXPECT_EQ(RememberKeyHash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Trimmed first, then cut: 99 + 2 letters make 101, so the "b" falls off. Cutting first would
  // spend two of the 100 places on the leading spaces.
  EXPECT_EQ(RememberStationName("  " + std::string(99, 'x') + "ąb  "), std::string(99, 'x') + "ą");
  // 100 UTF-16 units, the column's count; an emoji is never cut in half.
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "😀";
  // An emoji is 2 units in UTF-16 and 4 bytes in UTF-8, so 100 units hold 50 of them, 200 bytes.
  EXPECT_EQ(RememberStationName(emoji), emoji.substr(0, 50 * 4));
  // 1 + 49 * 2 = 99 units. A fiftieth emoji would make 101, so one unit stays unused.
  EXPECT_EQ(RememberStationName("x" + emoji), "x" + emoji.substr(0, 49 * 4));
}

TEST_F(RememberedLoginTest, FailedPasswordChangeKeepsTheOldHashAndTheRememberedLogins) {
  const TToken first = Create();
  const TToken second = Create("KASA-2");
  const std::string oldHash =
      Value("SELECT skrot_hasla FROM uzytkownik WHERE id = :id", {{"id", userId_}}).AsString();
  // The database refuses to end the remembered logins, after the new hash
  // has been written in the same transaction.
  ExecSql(
      "CREATE TRIGGER zatrzymaj BEFORE DELETE ON uzytkownik_zapamietanie "
      "BEGIN SELECT RAISE(ABORT, 'usuwanie zablokowane'); END");
  try {
    repo_->ChangePassword(userId_, "Nowe-Hasło2");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "usuwanie zablokowane");
  }
  // The failed change must end its own transaction; left open, it would take in the statements
  // that follow.
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Value("SELECT skrot_hasla FROM uzytkownik WHERE id = :id", {{"id", userId_}}).AsString(),
            oldHash);
  EXPECT_EQ(repo_->RememberTokenCount(userId_), 2);
  EXPECT_TRUE(RowExists(first));
  EXPECT_TRUE(RowExists(second));
  // With the trigger in place, a refused token could not be deleted, and Use would raise instead
  // of answering.
  ExecSql("DROP TRIGGER zatrzymaj");
  EXPECT_EQ(Use(first), TLoginResult::lrSuccess);
}

TEST_F(RememberedLoginTest, AFreshTokenIsRandomHexAndOnlyItsHashIsStored) {
  const TToken t = Create("  Biuro księgowe  ");
  // regex_match must cover the whole text, so these patterns also fix the lengths: 32 and 64
  // digits, that is 16 and 32 bytes.
  const std::regex selector("[0-9a-f]{32}"), secret("[0-9a-f]{64}");
  EXPECT_TRUE(std::regex_match(t.Selector, selector)) << t.Selector;
  EXPECT_TRUE(std::regex_match(t.Secret, secret)) << t.Secret;
  const TToken other = Create();
  EXPECT_NE(other.Selector, t.Selector);
  EXPECT_NE(other.Secret, t.Secret);

  EXPECT_EQ(Column(t, "skrot_klucza"), RememberKeyHash(t.Secret));
  EXPECT_NE(Column(t, "skrot_klucza"), t.Secret);
  EXPECT_EQ(Column(t, "id_uzytkownik"), std::to_string(userId_));
  EXPECT_EQ(Column(t, "stanowisko"), "Biuro księgowe");
  EXPECT_EQ(Column(t, "utworzono"), "2024-03-05 14:07:09.123");
  EXPECT_EQ(Column(t, "ostatnie_uzycie"), "2024-03-05 14:07:09.123");
  // Thirty days on: 26 days reach 31 March, 4 more give 4 April, at the same time of day.
  EXPECT_EQ(Column(t, "wazny_do"), "2024-04-04 14:07:09.123");
  EXPECT_EQ(repo_->RememberTokenCount(userId_), 2);
}

TEST_F(RememberedLoginTest, ASuccessfulUseSignsInAndSlidesTheExpiry) {
  const TToken t = Create();
  // Plants an earlier login so that the previous and the new time can be told apart in the
  // returned user.
  ExecSql("UPDATE uzytkownik SET data_ostatniego_logowania = :t",
          {{"t", EncodeDateTime(2024, 3, 1, 8, 0, 0)}});
  now_ = EncodeDateTime(2024, 3, 20, 7, 15, 0);

  TUser user;
  ASSERT_EQ(Use(t, kStation, user), TLoginResult::lrSuccess);
  EXPECT_EQ(user.Id, userId_);
  EXPECT_EQ(user.PermissionsCompanyId, 0);
  EXPECT_EQ(FormatDbDateTime(user.PreviousLoginAt), "2024-03-01 08:00:00.000");
  EXPECT_EQ(FormatDbDateTime(user.LastLoginAt), "2024-03-20 07:15:00.000");
  EXPECT_EQ(Value("SELECT data_ostatniego_logowania FROM uzytkownik").AsString(),
            "2024-03-20 07:15:00.000");
  // Counted from this use, not from the creation: 20 March + 30 days. The creation time below
  // stays as it was.
  EXPECT_EQ(Column(t, "wazny_do"), "2024-04-19 07:15:00.000");
  EXPECT_EQ(Column(t, "ostatnie_uzycie"), "2024-03-20 07:15:00.000");
  EXPECT_EQ(Column(t, "utworzono"), "2024-03-05 14:07:09.123");

  // Used again within 30 days of the last use, long after the first expiry.
  now_ = EncodeDateTime(2024, 4, 19, 7, 0, 0);
  // Fifteen minutes before the extended end at 07:15, and 15 days after the original one on 4
  // April.
  EXPECT_EQ(Use(t), TLoginResult::lrSuccess);
}

TEST_F(RememberedLoginTest, TheExpiryMomentItselfIsStillValid) {
  const TToken onTime = Create();
  // A second token is needed because using the first extends it; this one keeps its original
  // expiry.
  const TToken late = Create();
  const TDateTime created = now_;
  now_ = TDateTime(created.Value() + 30);
  EXPECT_EQ(Use(onTime), TLoginResult::lrSuccess);
  // TDateTime counts in days, so 1.0 / 86400 is one second.
  now_ = TDateTime(created.Value() + 30 + 1.0 / 86400);
  EXPECT_EQ(Use(late), TLoginResult::lrRememberExpired);
  EXPECT_FALSE(RowExists(late));
  EXPECT_TRUE(RowExists(onTime));
}

TEST_F(RememberedLoginTest, TheWorkstationNameMatchesIgnoringCaseAndSpaces) {
  const TToken polish = Create("Księgowość");
  const TToken longName = Create(std::string(120, 'k'));
  EXPECT_EQ(Column(longName, "stanowisko"), std::string(100, 'k'));
  // The order matters: the refused station comes last because it deletes the row that the first
  // case needs. Case is ignored for Polish letters too, but "Ksiegowosc" without the accents is
  // another name.
  struct {
    const TToken* Token;
    std::string Station;
    TLoginResult Result;
  } cases[] = {
      {&polish, "  KSIĘGOWOŚĆ ", TLoginResult::lrSuccess},
      // A long name was stored cut; presenting it whole must still match.
      {&longName, std::string(120, 'k'), TLoginResult::lrSuccess},
      {&polish, "Ksiegowosc", TLoginResult::lrRememberExpired},
  };
  for (const auto& c : cases) EXPECT_EQ(Use(*c.Token, c.Station), c.Result) << c.Station;
  EXPECT_FALSE(RowExists(polish));  // presented on another workstation: gone
  EXPECT_TRUE(RowExists(longName));
}

TEST_F(RememberedLoginTest, ForgedOrUnknownTokensAreRefusedAndDeleted) {
  const TToken t = Create();
  const TToken upperSecret{t.Selector, UpperAscii(t.Secret)};
  // An unknown selector finds no row, so the token whose secret was borrowed survives.
  EXPECT_EQ(Use(TToken{"0123456789abcdef0123456789abcdef", t.Secret}),
            TLoginResult::lrRememberExpired);
  EXPECT_TRUE(RowExists(t));
  // Filled in beforehand to show that a refusal clears the caller's user instead of leaving old
  // data in it.
  TUser user = MakeUser("poprzedni");
  EXPECT_EQ(Use(upperSecret, kStation, user), TLoginResult::lrRememberExpired);
  EXPECT_EQ(user, EmptyUser());
  EXPECT_FALSE(RowExists(t));
  EXPECT_EQ(Use(t), TLoginResult::lrRememberExpired);  // the real secret comes too late
}

TEST_F(RememberedLoginTest, AStoredHashInCapitalsStillMatches) {
  const TToken t = Create();
  // Case is ignored for the stored hash only. The secret itself is exact, as its hash changes with
  // the case of its letters.
  ExecSql("UPDATE uzytkownik_zapamietanie SET skrot_klucza = :h",
          {{"h", UpperAscii(RememberKeyHash(t.Secret))}});
  EXPECT_EQ(Use(t), TLoginResult::lrSuccess);
}

TEST_F(RememberedLoginTest, BlankPartsAnswerExpiredWithoutTouchingTheTable) {
  const TToken t = Create();
  // Unlike a wrong secret, a blank one does not delete the row, even beside a real selector.
  const TToken blanks[] = {{"", t.Secret}, {"   ", t.Secret}, {t.Selector, ""}, {t.Selector, " "}};
  for (const TToken& blank : blanks)
    EXPECT_EQ(Use(blank), TLoginResult::lrRememberExpired) << "[" << blank.Selector << "]";
  EXPECT_TRUE(RowExists(t));
  EXPECT_EQ(Use(t), TLoginResult::lrSuccess);
}

TEST_F(RememberedLoginTest, AnInactiveUserKeepsHisTokenButIsNotSignedIn) {
  const TToken t = Create();
  ExecSql("UPDATE uzytkownik SET aktywny = 0");
  TUser user;
  // The token itself is valid here, so it is kept; the refusal also leaves the last login time
  // unset.
  EXPECT_EQ(Use(t, kStation, user), TLoginResult::lrInactive);
  EXPECT_EQ(user, EmptyUser());
  EXPECT_TRUE(RowExists(t));
  EXPECT_TRUE(Value("SELECT data_ostatniego_logowania FROM uzytkownik").IsNull());
}

TEST_F(RememberedLoginTest, ATokenOfAVanishedUserIsDeleted) {
  const TToken t = Create();
  // Another program removed the user without the cascade.
  ExecSql("PRAGMA foreign_keys = OFF");
  // With foreign keys enforced, this would remove the token row as well, and the check below would
  // prove nothing.
  ExecSql("DELETE FROM uzytkownik");
  EXPECT_EQ(Use(t), TLoginResult::lrRememberExpired);
  EXPECT_FALSE(RowExists(t));
}

TEST_F(RememberedLoginTest, CountAndDeletionIncludeExpiredTokens) {
  const TToken a = Create();
  const TToken b = Create();
  Create();
  // Twice the 30 days. Expiry alone removes nothing: a row goes when it is presented or deleted
  // explicitly.
  now_ = TDateTime(now_.Value() + 60);  // all expired, none presented
  EXPECT_EQ(repo_->RememberTokenCount(userId_), 3);
  repo_->DeleteRememberToken(a.Selector);
  EXPECT_FALSE(RowExists(a));
  EXPECT_TRUE(RowExists(b));
  repo_->DeleteRememberTokens(userId_);
  EXPECT_EQ(repo_->RememberTokenCount(userId_), 0);
}

TEST_F(RememberedLoginTest, SecretsNeverReachTheLog) {
  const TToken t = Create();
  TUser user;
  repo_->Authenticate("jan", "Bardzo-tajne-9", user);
  // Changes the first digit to "f"; a secret that already starts with it stays valid. The log must
  // be clean of it either way.
  Use(TToken{t.Selector, "f" + t.Secret.substr(1)});
  // Whatever the sign-ins write to the log (today: nothing), never the
  // password or a part of a token.
  std::string logged;
  // Iterating over a missing folder would throw. Without one the text stays empty and the checks
  // pass.
  if (std::filesystem::exists(dir_.File("log"))) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("log"))) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      logged += s.str();
    }
  }
  EXPECT_THAT(logged, Not(HasSubstr("Bardzo-tajne-9")));
  // The 63 digits shared by the real and the altered secret, so one search covers both.
  EXPECT_THAT(logged, Not(HasSubstr(t.Secret.substr(1))));
  EXPECT_THAT(logged, Not(HasSubstr(t.Selector)));
}

}  // namespace
}  // namespace trelvik
