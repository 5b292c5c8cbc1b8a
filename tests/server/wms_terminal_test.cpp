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

constexpr const char* kPinLength = "PIN musi mieć od 4 do 12 cyfr.";
constexpr const char* kPinDigits = "PIN może zawierać tylko cyfry.";
constexpr const char* kBadTerminal =
    "Nieprawidłowy identyfikator terminala (litery, cyfry, „-” i „_”, od 8 do 64 znaków).";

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
  EXPECT_FALSE(HasIdentifierChars(""));
  EXPECT_TRUE(HasIdentifierChars("a"));
}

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
  EXPECT_FALSE(s.IsActive(At(8, 30)));
  s.Ended = true;
  EXPECT_FALSE(s.IsActive(At(8, 0)));
  s.Ended = false;
  s.Id = 0;
  EXPECT_FALSE(s.IsActive(At(8, 0)));
  EXPECT_FALSE(s.HasCompany());
  s.CompanyId = 3;
  EXPECT_TRUE(s.HasCompany());
}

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
  EXPECT_EQ(PinResultText(TWmsPinResult::wprWrongPin), "Nieprawidłowy login albo PIN.");
  EXPECT_EQ(PinResultText(TWmsPinResult::wprLocked),
            "Za dużo błędnych PIN-ów - operator zablokowany na chwilę (odblokowanie w programie).");
  EXPECT_EQ(PinResultText(TWmsPinResult::wprInactive), "Operator jest nieaktywny.");
  EXPECT_EQ(PinResultText(static_cast<TWmsPinResult>(99)), "");
}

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
  EXPECT_FALSE(SameTokenHash("ab", "abc"));
}

TEST(WmsTerminalRules, TextCutCountsUtf16UnitsAndKeepsPairsWhole) {
  EXPECT_EQ(TerminalTextLeft("Łódź-1", 4), "Łódź");
  EXPECT_EQ(TerminalTextLeft("ab\xF0\x9F\x98\x80" "c", 3), "ab");  // the emoji needs two units
  EXPECT_EQ(TerminalTextLeft("ab\xF0\x9F\x98\x80" "c", 4), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(TerminalTextLeft("abc", 10), "abc");
}

}  // namespace
}  // namespace trelvik
