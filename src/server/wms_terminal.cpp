/*
 * Holds the rules and Polish texts for terminal logins: who is locked, when a session lives or
 * ends, which PINs and identifiers are accepted, and how tokens and requests are hashed. The
 * functions keep no shared state; the current time comes in as an argument. Time comparisons go
 * through Milliseconds, so that IsActive, SessionExpiry and SessionRefusalText agree at the
 * boundaries. SessionRefusalText picks the reason for a session and leaves the wording of ended
 * ones to SessionEndText.
 */
#include "server/wms_terminal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/file_encryption.h"
#include "platform/byte_text.h"
#include "platform/crypto.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

// 24 * 60 * 60 * 1000: a TDateTime's Value counts days, with the time of day as the fraction.
constexpr double kMsPerDay = 86400000.0;

// Moments are compared to the millisecond, the precision they are stored
// with, so a value read back from the database equals the one written.
int64_t Milliseconds(TDateTime value) { return std::llround(value.Value() * kMsPerDay); }

// Rounds the start to a whole millisecond before adding, so that fractions of a double do not pile
// up in derived moments.
TDateTime AddMilliseconds(TDateTime value, int64_t ms) {
  return TDateTime(static_cast<double>(Milliseconds(value) + ms) / kMsPerDay);
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Plain ranges do not depend on the locale and accept a negative char, which isalnum must not be
// given.
bool IsIdentifierChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsAsciiDigit(c) || c == '-' ||
         c == '_';
}

// Identifier characters are ASCII, so a valid identifier has as many UTF-16
// units as bytes; other texts are counted properly for the length test.
bool IsIdentifier(std::string_view text, int minLength, int maxLength) {
  const size_t length = Utf16Length(text);
  return length >= static_cast<size_t>(minLength) && length <= static_cast<size_t>(maxLength) &&
         HasIdentifierChars(text);
}

}  // namespace

bool TWmsOperator::HasPin() const { return !Trim(PinHash).empty(); }

// At the very millisecond of LockedUntil the operator is free again, so a lock that has run out
// needs no clearing to stop working.
bool TWmsOperator::IsLocked(TDateTime moment) const {
  return LockedUntil.Value() != 0 && Milliseconds(moment) < Milliseconds(LockedUntil);
}

// Id 0 is a default-built record, meaning no session. A session whose ExpiresAt equals `moment`
// has already expired.
bool TWmsTerminalSession::IsActive(TDateTime moment) const {
  return Id != 0 && !Ended && Milliseconds(ExpiresAt) > Milliseconds(moment);
}

bool IsTerminalUsable(const TWmsTerminalDevice& terminal) {
  return terminal.Approved && !terminal.Blocked;
}

std::string TerminalStateText(const TWmsTerminalDevice& terminal) {
  if (terminal.Blocked) return "zablokowany";
  return terminal.Approved ? "zatwierdzony" : "oczekuje";
}

std::string TerminalStateDescription(const TWmsTerminalDevice& terminal) {
  if (terminal.Blocked) return "zablokowany";
  return terminal.Approved ? "zatwierdzony" : "oczekuje na zatwierdzenie";
}

std::string PinResultText(TWmsPinResult result) {
  switch (result) {
    case TWmsPinResult::wprOk:
      return "PIN poprawny";
    case TWmsPinResult::wprNoPin:
      return "Użytkownik nie ma PIN-u terminala - nadaj go w oknie „Operatorzy WMS”.";
    case TWmsPinResult::wprWrongPin:
      // Names both login and PIN, so the answer does not tell which of them was wrong.
      return "Nieprawidłowy login albo PIN.";
    case TWmsPinResult::wprLocked:
      return "Za dużo błędnych PIN-ów - operator zablokowany na chwilę (odblokowanie w "
             "programie).";
    case TWmsPinResult::wprInactive:
      return "Operator jest nieaktywny.";
  }
  return {};
}

// There is no unit above minutes: 90 gives "1 min 30 s", 120 gives "2 min" and 3600 gives "60
// min".
std::string DurationText(int seconds) {
  if (seconds < 60) return Format("%d s", seconds);
  std::string text = Format("%d min", seconds / 60);
  if (seconds % 60 != 0) text += Format(" %d s", seconds % 60);
  return text;
}

// Adding 59999 ms and dropping the seconds leaves a whole minute alone: 14:46:00.000 shows 14:46,
// while 14:46:00.001 shows 14:47. A lock until 23:59:30 shows 00:00, without a date.
std::string PinLockedText(TDateTime until, int secondsLeft) {
  // Rounded up: the operator may log in again from that minute on.
  const TCivilDateTime at = DecodeDateTime(AddMilliseconds(until, 59999));
  return Format("Za dużo błędnych PIN-ów - operator zablokowany do %02d:%02d, jeszcze %s "
                "(odblokowanie w programie).",
                at.Hour, at.Minute, DurationText(secondsLeft));
}

// The stored code is the enumerator's position, so reordering or inserting reasons would change
// the meaning of rows already written.
int SessionEndCode(TWmsSessionEnd reason) { return static_cast<int>(reason); }

TWmsSessionEnd SessionEndFromCode(int code) {
  // The bound names the last enumerator; a reason added after it must be put here too, or its code
  // reads back as wseUnknown.
  if (code < 0 || code > static_cast<int>(TWmsSessionEnd::wseEndedInOffice))
    return TWmsSessionEnd::wseUnknown;
  return static_cast<TWmsSessionEnd>(code);
}

std::string SessionEndText(TWmsSessionEnd reason, bool userActiveNow) {
  constexpr char kUserInactive[] = "Konto użytkownika jest nieaktywne - sesja zakończona.";
  switch (reason) {
    // Leaves the switch for the general texts at the end, as does a value outside the enumeration.
    case TWmsSessionEnd::wseUnknown:
      break;
    case TWmsSessionEnd::wseLogout:
      return "Wylogowano z terminala - zaloguj się ponownie.";
    case TWmsSessionEnd::wseNewLogin:
      return "Na tym terminalu zalogowano się od nowa - zaloguj się ponownie.";
    case TWmsSessionEnd::wseOtherTerminal:
      return "Operator zalogował się na innym terminalu - zaloguj się ponownie.";
    case TWmsSessionEnd::wseOperatorChanged:
      return "Dane operatora zmieniono w programie (login, PIN albo karta) - zaloguj się "
             "ponownie.";
    case TWmsSessionEnd::wseOperatorInactive:
      return "Operatora wyłączono w programie - zaloguj się ponownie, gdy zostanie włączony.";
    case TWmsSessionEnd::wseUserInactive:
      // The recorded reason may be out of date: once the account is active again, the user is told
      // to log in instead.
      if (!userActiveNow) return kUserInactive;
      return "Konto użytkownika było wyłączone w programie - zaloguj się ponownie.";
    case TWmsSessionEnd::wseTerminalBlocked:
      return "Terminal zablokowano w programie - zaloguj się ponownie, gdy zostanie odblokowany.";
    case TWmsSessionEnd::wseTerminalUnapproved:
      return "Zatwierdzenie terminala cofnięto w programie - zaloguj się ponownie, gdy zostanie "
             "zatwierdzony.";
    case TWmsSessionEnd::wseTerminalChanged:
      return "Terminal zmieniono albo usunięto w programie - musi go ponownie zatwierdzić "
             "administrator.";
    case TWmsSessionEnd::wseEndedInOffice:
      return "Sesję zakończono w programie - zaloguj się ponownie.";
  }
  if (!userActiveNow) return kUserInactive;
  return "Sesja wygasła albo terminal został zablokowany - zaloguj się ponownie.";
}

// Expects a session already found not to be live and does not check it: an open, unexpired one on
// a usable terminal would get the idle text. The order matters, as a recorded reason goes before
// the terminal's present state, and that before the times.
std::string SessionRefusalText(const TWmsTerminalSession& session,
                               const TWmsTerminalDevice& terminal, TDateTime now,
                               bool userActiveNow) {
  if (session.Ended) return SessionEndText(session.EndReason, userActiveNow);
  if (terminal.Blocked) return SessionEndText(TWmsSessionEnd::wseTerminalBlocked, userActiveNow);
  if (!terminal.Approved)
    return SessionEndText(TWmsSessionEnd::wseTerminalUnapproved, userActiveNow);
  const TDateTime limit = AddMilliseconds(session.CreatedAt, int64_t{kSessionMaxMinutes} * 60000);
  // Tests only the 12-hour limit, so the idle text is what remains. Login at 06:00, last request
  // at 07:00 and the next at 19:00 gives the 12-hour text, though the idle time ran out at 07:30.
  if (Milliseconds(now) >= Milliseconds(limit))
    return Format("Sesja wygasła %d godzin po zalogowaniu - zaloguj się ponownie.",
                  kSessionMaxMinutes / 60);
  return Format("Sesja wygasła po %d minutach bez pracy - zaloguj się ponownie.",
                kSessionIdleSeconds / 60);
}

std::string ValidatePin(std::string_view pin) {
  const size_t length = Utf16Length(pin);
  // Also turns away the empty PIN, which the all_of below would accept. "12a" gets the length
  // message, "12ab" the digits one.
  if (length < static_cast<size_t>(kPinMinLength) || length > static_cast<size_t>(kPinMaxLength))
    return Format("PIN musi mieć od %d do %d cyfr.", kPinMinLength, kPinMaxLength);
  if (!std::all_of(pin.begin(), pin.end(), IsAsciiDigit)) return "PIN może zawierać tylko cyfry.";
  return {};
}

std::string ValidateTerminalId(std::string_view deviceId) {
  if (IsIdentifier(deviceId, kTerminalIdMinLength, kTerminalIdMaxLength)) return {};
  return Format(
      "Nieprawidłowy identyfikator terminala (litery, cyfry, „-” i „_”, od %d do %d znaków).",
      kTerminalIdMinLength, kTerminalIdMaxLength);
}

bool HasIdentifierChars(std::string_view text) {
  // all_of is true for an empty range, hence the separate test.
  return !text.empty() && std::all_of(text.begin(), text.end(), IsIdentifierChar);
}

bool IsValidOperationId(std::string_view operationId) {
  return IsIdentifier(operationId, kOperationIdMinLength, kOperationIdMaxLength);
}

// Login at 08:00 sets the limit at 20:00: activity at 10:00 gives 10:30, activity at 19:45 gives
// 20:00 and not 20:15.
TDateTime SessionExpiry(TDateTime createdAt, TDateTime lastActivityAt) {
  const TDateTime idle = AddMilliseconds(lastActivityAt, int64_t{kSessionIdleSeconds} * 1000);
  const TDateTime limit = AddMilliseconds(createdAt, int64_t{kSessionMaxMinutes} * 60 * 1000);
  return Milliseconds(idle) < Milliseconds(limit) ? idle : limit;
}

bool SessionActivityDue(TDateTime storedActivityAt, TDateTime now) {
  const int64_t moved = Milliseconds(now) - Milliseconds(storedActivityAt);
  // With 10:00:00 stored, 10:00:59.999 writes nothing and 10:01:00 writes. A clock set back writes
  // at once, or the stored activity would stay in the future.
  return moved < 0 || moved >= int64_t{kSessionActivityWriteSeconds} * 1000;
}

std::string NewSessionToken() {
  TBytes bytes = TFileEncryption::RandomBytes(kSessionTokenBytes);
  // A short result must not become a token, as it would have fewer random bits than promised.
  if (bytes.size() != static_cast<size_t>(kSessionTokenBytes))
    throw ECryptoError("Nie udało się wylosować tokenu sesji terminala.");
  std::string token = HexLower(bytes);
  // Wipes the raw bytes once they are encoded; the returned text is the caller's to protect.
  SecureZero(bytes);
  return token;
}

std::string HashSessionToken(std::string_view token) {
  // Hashes the digits as text, without decoding them, so the same token in upper case has another
  // hash.
  return HexLower(Sha256(BytesOf(token)));
}

std::string HashOperationRequest(std::string_view method, std::string_view path,
                                 std::string_view query, std::string_view body) {
  std::string text;
  text.reserve(method.size() + path.size() + query.size() + body.size() + 4);
  for (std::string_view part : {method, path, query, body}) {
    text += part;
    // The line feed keeps the parts apart: path "/a" with query "b" must not hash like path "/ab"
    // with no query. Changing the order or the separator would stop repeated requests from
    // matching hashes already stored.
    text += '\n';
  }
  return HexLower(Sha256(BytesOf(text)));
}

bool SameTokenHash(std::string_view a, std::string_view b) {
  return ConstantTimeEqual(BytesOf(a), BytesOf(b));
}

std::string TerminalTextLeft(std::string_view text, size_t count) { return Utf16Left(text, count); }

}  // namespace trelvik
