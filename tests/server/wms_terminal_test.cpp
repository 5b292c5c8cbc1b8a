// The pure rules of the terminal model: PIN and identifier formats, session
// expiry, tokens and the state texts.

#include "server/wms_terminal.h"

#include <gtest/gtest.h>

#include <set>

#include "server/wms_terminal_fixture.h"

namespace trelvik {
namespace {

using testing::At;
using testing::Text;

// Checks the rules behind a warehouse terminal login as plain function calls: a value goes in and
// a result or an exact Polish message is compared. Validators answer with an empty string for good
// input, so tables of cases can hold the expected message directly. Times are passed in as
// arguments, which lets the tests stand exactly on a boundary and one second before it. The
// session tests build on each other: one computes the expiry, one compares it with the present
// moment, and one explains a refusal, reusing the texts for recorded endings. Each test makes its
// own objects, so their order does not matter.
constexpr const char* kPinLength = "PIN musi mieć od 4 do 12 cyfr.";
constexpr const char* kPinDigits = "PIN może zawierać tylko cyfry.";
constexpr const char* kBadTerminal =
    "Nieprawidłowy identyfikator terminala (litery, cyfry, „-” i „_”, od 8 do 64 znaków).";

// The edges of the range, 4 and 12, are accepted, while 3 and 13 are refused. The case " 123"
// shows that the PIN is not trimmed before counting: with its space it has four characters and
// fails on digits, whereas a trimmed "123" would get the length message.
TEST(WmsTerminalRules, PinFormat) {
  struct Case {
    std::string Pin;
    std::string Message;
  };
  const Case cases[] = {
      {"1234", ""},
      {"123456789012", ""},
      {"123", kPinLength},
      {"1234567890123", kPinLength},
      {"", kPinLength},
      {"12a4", kPinDigits},
      {" 123", kPinDigits},
      {"12a", kPinLength},                  // length is tested first
      {"ąęść", kPinDigits},                 // four characters, not eight bytes
      {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4", kPinDigits},  // Arabic-Indic digits
  };
  for (const Case& c : cases) EXPECT_EQ(ValidatePin(c.Pin), c.Message) << c.Pin;
}

// Both ends of the range, 8 and 64, are accepted. "tablet.01", "tabletół01" and "tablet 01" are
// long enough, so only their characters can refuse them; letters outside ASCII do not count as
// letters here.
TEST(WmsTerminalRules, DeviceIdentifier) {
  struct Case {
    std::string Id;
    bool Valid;
  };
  const Case cases[] = {
      {"aB3-x_Z9qq", true},
      {"12345678", true},
      {std::string(64, 'a'), true},
      {"1234567", false},
      {std::string(65, 'a'), false},
      {"tablet.01", false},
      {"tabletół01", false},
      {"tablet 01", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidateTerminalId(c.Id), c.Valid ? "" : kBadTerminal) << c.Id;
}

// Same alphabet and length limits as the terminal identifier, but the answer is a plain bool. "
// abcdefgh" and "abcdefgh\n" would both become valid if trimmed, so they must stay refused.
TEST(WmsTerminalRules, OperationIdentifier) {
  struct Case {
    std::string Id;
    bool Valid;
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789ABCDEF", true},
      {"op-1_abc", true},
      {std::string(64, 'Z'), true},
      {"abcdefg", false},
      {std::string(65, 'Z'), false},
      {"abcd efgh", false},
      {" abcdefgh", false},  // never trimmed
      {"abcdefgh\n", false},
      {"żółw-123", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidOperationId(c.Id), c.Valid) << c.Id;
  // The character check alone has no minimum of eight, yet it still refuses an empty string, which
  // has no bad character to find.
  EXPECT_FALSE(HasIdentifierChars(""));
  EXPECT_TRUE(HasIdentifierChars("a"));
}

// The first argument is the login and the second the last activity; the result is the earlier of
// login plus 12 hours and activity plus 30 minutes. Activity at 19:45 would give 20:15, so the
// 12-hour limit cuts it to 20:00. Activity at 19:29:59 gives 19:59:59, one second under that
// limit, so the idle rule still decides.
TEST(WmsTerminalRules, SessionExpiryIsIdleOrTwelveHoursWhicheverComesFirst) {
  EXPECT_EQ(Text(SessionExpiry(At(8, 0), At(8, 0))), Text(At(8, 30)));
  EXPECT_EQ(Text(SessionExpiry(At(8, 0), At(8, 10))), Text(At(8, 40)));
  EXPECT_EQ(Text(SessionExpiry(At(8, 0), At(19, 45))), Text(At(20, 0)));
  EXPECT_EQ(Text(SessionExpiry(At(8, 0), At(19, 29, 59))), Text(At(19, 59, 59)));
}

TEST(WmsTerminalRules, SessionIsActiveStrictlyBeforeItsExpiry) {
  TWmsTerminalSession s;
  s.Id = 7;
  s.ExpiresAt = At(8, 30);
  EXPECT_TRUE(s.IsActive(At(8, 29, 59)));
  // The expiry moment itself is already outside the session.
  EXPECT_FALSE(s.IsActive(At(8, 30)));
  s.Ended = true;
  EXPECT_FALSE(s.IsActive(At(8, 0)));
  // Cleared again so that the zero Id is the only thing left that can make the session inactive.
  s.Ended = false;
  s.Id = 0;
  EXPECT_FALSE(s.IsActive(At(8, 0)));
  EXPECT_FALSE(s.HasCompany());
  s.CompanyId = 3;
  EXPECT_TRUE(s.HasCompany());
}

// A default operator is neither locked nor has a PIN. The lock ends at LockedUntil itself, so at
// 8:15 the operator may try again. A hash made only of whitespace counts as no PIN.
TEST(WmsTerminalRules, OperatorLockAndPin) {
  TWmsOperator op;
  EXPECT_FALSE(op.IsLocked(At(8, 0)));
  op.LockedUntil = At(8, 15);
  EXPECT_TRUE(op.IsLocked(At(8, 14, 59)));
  EXPECT_FALSE(op.IsLocked(At(8, 15)));
  EXPECT_FALSE(op.HasPin());
  op.PinHash = " \t ";
  EXPECT_FALSE(op.HasPin());
  op.PinHash = "abc";
  EXPECT_TRUE(op.HasPin());
}

// Blocking outranks approval: a blocked terminal shows the same state whether or not it was
// approved. Only the waiting state has a description longer than its short text.
TEST(WmsTerminalRules, TerminalStates) {
  struct Case {
    bool Approved, Blocked, Usable;
    const char* Text;
    const char* Description;
  };
  const Case cases[] = {
      {false, false, false, "oczekuje", "oczekuje na zatwierdzenie"},
      {true, false, true, "zatwierdzony", "zatwierdzony"},
      {true, true, false, "zablokowany", "zablokowany"},
      {false, true, false, "zablokowany", "zablokowany"},
  };
  for (const Case& c : cases) {
    TWmsTerminalDevice t;
    t.Approved = c.Approved;
    t.Blocked = c.Blocked;
    EXPECT_EQ(IsTerminalUsable(t), c.Usable);
    EXPECT_EQ(TerminalStateText(t), c.Text);
    EXPECT_EQ(TerminalStateDescription(t), c.Description);
  }
}

TEST(WmsTerminalRules, PinResultTexts) {
  EXPECT_EQ(PinResultText(TWmsPinResult::wprOk), "PIN poprawny");
  EXPECT_EQ(PinResultText(TWmsPinResult::wprNoPin),
            "Użytkownik nie ma PIN-u terminala - nadaj go w oknie „Operatorzy WMS”.");
  // One message covers a bad login and a bad PIN, so the answer does not tell which of them was
  // wrong.
  EXPECT_EQ(PinResultText(TWmsPinResult::wprWrongPin), "Nieprawidłowy login albo PIN.");
  EXPECT_EQ(PinResultText(TWmsPinResult::wprLocked),
            "Za dużo błędnych PIN-ów - operator zablokowany na chwilę (odblokowanie w programie).");
  EXPECT_EQ(PinResultText(TWmsPinResult::wprInactive), "Operator jest nieaktywny.");
  // A value outside the enum yields an empty text instead of one of the other messages.
  EXPECT_EQ(PinResultText(static_cast<TWmsPinResult>(99)), "");
}

// The login's answer for a locked operator says until when (rounded up to
// the minute from which the operator may log in) and how long still.
TEST(WmsTerminalRules, LockedPinTextSaysUntilWhen) {
  EXPECT_EQ(PinLockedText(At(14, 47), 900),
            "Za dużo błędnych PIN-ów - operator zablokowany do 14:47, jeszcze 15 min "
            "(odblokowanie w programie).");
  // 14:46:01 is shown as 14:47, because at 14:46 the lock would still hold. The remaining time is
  // a separate argument in seconds: 61 becomes "1 min 1 s".
  EXPECT_EQ(PinLockedText(At(14, 46, 1), 61),
            "Za dużo błędnych PIN-ów - operator zablokowany do 14:47, jeszcze 1 min 1 s "
            "(odblokowanie w programie).");
  // Rounding up may cross midnight, so 23:59:30 is shown as 00:00.
  EXPECT_EQ(PinLockedText(At(23, 59, 30), 45),
            "Za dużo błędnych PIN-ów - operator zablokowany do 00:00, jeszcze 45 s "
            "(odblokowanie w programie).");
  EXPECT_EQ(DurationText(59), "59 s");
  // A zero part is left out: 120 seconds gives "2 min", without "0 s".
  EXPECT_EQ(DurationText(120), "2 min");
}

TEST(WmsTerminalRules, SessionEndReasonsKeepTheirStoredCodes) {
  // The round trip shows that no two codes from 0 to 10 share a reason. It would still pass if
  // both functions were renumbered together, hence the literal codes below.
  for (int code = 0; code <= 10; ++code)
    EXPECT_EQ(SessionEndCode(SessionEndFromCode(code)), code);
  EXPECT_EQ(SessionEndCode(TWmsSessionEnd::wseLogout), 1);
  EXPECT_EQ(SessionEndCode(TWmsSessionEnd::wseEndedInOffice), 10);
  // Codes just outside the range on either side fall back to the unknown reason.
  EXPECT_EQ(SessionEndFromCode(11), TWmsSessionEnd::wseUnknown);
  EXPECT_EQ(SessionEndFromCode(-1), TWmsSessionEnd::wseUnknown);
}

// Each ending says why, with the next step; the texts of the dispatcher's
// own cases stay for them: a session whose ending was not recorded, and a
// user who is inactive or gone.
TEST(WmsTerminalRules, EachSessionEndingSaysWhy) {
  using R = TWmsSessionEnd;
  // The user's activity changes the text only for an unknown ending and for wseUserInactive. With
  // wseUserInactive and an active user, the account has been enabled again since, so the text
  // invites a new login. The wseOperatorChanged row passes false to show that a recorded reason
  // keeps its own text.
  const std::string gone = "Sesja wygasła albo terminal został zablokowany - zaloguj się ponownie.";
  const std::string inactive = "Konto użytkownika jest nieaktywne - sesja zakończona.";
  const struct {
    R Reason;
    bool UserActive;
    std::string Text;
  } cases[] = {
      {R::wseUnknown, true, gone},
      {R::wseUnknown, false, inactive},
      {R::wseUserInactive, false, inactive},
      {R::wseUserInactive, true,
       "Konto użytkownika było wyłączone w programie - zaloguj się ponownie."},
      {R::wseLogout, true, "Wylogowano z terminala - zaloguj się ponownie."},
      {R::wseNewLogin, true, "Na tym terminalu zalogowano się od nowa - zaloguj się ponownie."},
      {R::wseOtherTerminal, true,
       "Operator zalogował się na innym terminalu - zaloguj się ponownie."},
      {R::wseOperatorChanged, false,
       "Dane operatora zmieniono w programie (login, PIN albo karta) - zaloguj się ponownie."},
      {R::wseOperatorInactive, true,
       "Operatora wyłączono w programie - zaloguj się ponownie, gdy zostanie włączony."},
      {R::wseTerminalBlocked, true,
       "Terminal zablokowano w programie - zaloguj się ponownie, gdy zostanie odblokowany."},
      {R::wseTerminalUnapproved, true,
       "Zatwierdzenie terminala cofnięto w programie - zaloguj się ponownie, gdy zostanie "
       "zatwierdzony."},
      {R::wseTerminalChanged, true,
       "Terminal zmieniono albo usunięto w programie - musi go ponownie zatwierdzić "
       "administrator."},
      {R::wseEndedInOffice, true, "Sesję zakończono w programie - zaloguj się ponownie."},
  };
  for (const auto& c : cases) {
    // The rows share one assertion, so the trace names the reason code of the row that failed.
    SCOPED_TRACE(SessionEndCode(c.Reason));
    EXPECT_EQ(SessionEndText(c.Reason, c.UserActive), c.Text);
  }
}

// A session no longer live: ended (its reason), on a terminal blocked or no
// longer approved, else expired, 12 hours after the login or idle.
TEST(WmsTerminalRules, ARefusedSessionIsToldWhyItIsNoLongerLive) {
  TWmsTerminalSession session;
  session.Id = 1;
  session.CreatedAt = At(8, 0);
  session.ExpiresAt = At(9, 0);
  TWmsTerminalDevice usable;
  usable.Approved = true;
  // Copied from the usable terminal, so it is approved and blocked at once; the block must be the
  // reason given.
  TWmsTerminalDevice blocked = usable;
  blocked.Blocked = true;
  // Left at its defaults, neither approved nor blocked.
  TWmsTerminalDevice waiting;
  const std::string idle = "Sesja wygasła po 30 minutach bez pracy - zaloguj się ponownie.";
  EXPECT_EQ(SessionRefusalText(session, usable, At(9, 0), true), idle);
  // The idle limit passed at 9:00, and the idle text holds until 12 hours after CreatedAt. From
  // 20:00 the other text takes over, although ExpiresAt is still 9:00.
  EXPECT_EQ(SessionRefusalText(session, usable, At(19, 59, 59), true), idle);
  EXPECT_EQ(SessionRefusalText(session, usable, At(20, 0), true),
            "Sesja wygasła 12 godzin po zalogowaniu - zaloguj się ponownie.");
  EXPECT_EQ(SessionRefusalText(session, blocked, At(8, 30), true),
            SessionEndText(TWmsSessionEnd::wseTerminalBlocked, true));
  EXPECT_EQ(SessionRefusalText(session, waiting, At(8, 30), true),
            SessionEndText(TWmsSessionEnd::wseTerminalUnapproved, true));
  // The recorded ending must win even though the terminal is blocked and the 12 hours are over.
  session.Ended = true;
  session.EndReason = TWmsSessionEnd::wseOtherTerminal;
  EXPECT_EQ(SessionRefusalText(session, blocked, At(20, 0), true),
            SessionEndText(TWmsSessionEnd::wseOtherTerminal, true));
}

// Returns true for an empty string too, so callers also check the length.
bool IsLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(WmsTerminalRules, TokensAreFreshLowerHexAndHashedStably) {
  std::set<std::string> tokens;
  for (int i = 0; i < 20; ++i) {
    const std::string token = NewSessionToken();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(IsLowerHex(token)) << token;
    tokens.insert(token);
  }
  // The set drops duplicates, so a size of 20 means that no token was repeated.
  EXPECT_EQ(tokens.size(), 20u);
  const std::string token = *tokens.begin();
  EXPECT_EQ(HashSessionToken(token), HashSessionToken(token));
  EXPECT_EQ(HashSessionToken(token).size(), 64u);
  EXPECT_TRUE(IsLowerHex(HashSessionToken(token)));
  EXPECT_NE(HashSessionToken(token), token);
  // SHA-256 of "abc".
  EXPECT_EQ(HashSessionToken("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(SameTokenHash(HashSessionToken("abc"), HashSessionToken("abc")));
  EXPECT_FALSE(SameTokenHash(HashSessionToken("abc"), HashSessionToken("abd")));
  // Values of different lengths are unequal even when one is the beginning of the other.
  EXPECT_FALSE(SameTokenHash("ab", "abc"));
}

// The limit is neither bytes nor whole characters: "Łódź" takes four units but seven bytes in
// UTF-8. A pair that would only half fit is dropped whole, so the result may be shorter than the
// limit.
TEST(WmsTerminalRules, TextCutCountsUtf16UnitsAndKeepsPairsWhole) {
  EXPECT_EQ(TerminalTextLeft("Łódź-1", 4), "Łódź");
  // The literal is split before "c" because c is a hex digit and would otherwise be read as part
  // of the \x80 escape.
  EXPECT_EQ(TerminalTextLeft("ab\xF0\x9F\x98\x80" "c", 3), "ab");  // the emoji needs two units
  EXPECT_EQ(TerminalTextLeft("ab\xF0\x9F\x98\x80" "c", 4), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(TerminalTextLeft("abc", 10), "abc");
}

}  // namespace
}  // namespace trelvik
