// The terminal model: plain records of operators, terminal devices and
// terminal sessions, the outcome of a PIN check, the module's exception, and
// the small pure rules that the terminal store, the dispatcher and the
// terminal endpoints share: PIN format, device and operation identifiers,
// session expiry, session tokens and their stored hash, and the Polish texts
// of PIN results and device states.
//
// Nothing here touches the database. Only NewSessionToken draws from the
// system's random generator; every other function is pure and may be called
// from any thread.
//
// Session tokens are secrets: a token is handed to the terminal once, at
// login, and only its hash is stored. Never write a token into the log or a
// message.
#pragma once

#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/error.h"

namespace trelvik {

// A broken terminal rule, with its Polish message. The dispatcher answers it
// with 400 "blad".
TRELVIK_DECLARE_ERROR(EWmsTerminalError, TrelvikError);

inline constexpr int kPinMinLength = 4;
inline constexpr int kPinMaxLength = 12;
inline constexpr int kTerminalIdMinLength = 8;
inline constexpr int kTerminalIdMaxLength = 64;
inline constexpr int kOperationIdMinLength = 8;
inline constexpr int kOperationIdMaxLength = 64;
// A session dies after this much inactivity ...
inline constexpr int kSessionIdleSeconds = 1800;
// ... and at the latest this long after the login.
inline constexpr int kSessionMaxMinutes = 720;
// A session's activity is written only when it has moved this far since the
// stored one, so a burst of requests does not write (and commit) one row
// update each; the stored expiry (the office's view) then lags the true one
// by less than this, while the server decides by the last request it keeps.
inline constexpr int kSessionActivityWriteSeconds = 60;
// Random bytes behind a session token (256 bits; 64 hexadecimal digits).
inline constexpr int kSessionTokenBytes = 32;

// The terminal side of one user: a row of wms_operator joined with its user.
struct TWmsOperator {
  int Id = 0;            // 0 when the user has no operator row yet
  int UserId = 0;
  std::string PinHash;   // HashPassword format; empty when no PIN is set
  std::string CardCode;  // empty when none
  bool Active = false;   // true for a user without an operator row
  int FailedAttempts = 0;
  TDateTime LockedUntil;  // 0 when no lock was set
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
  std::string UserLogin;
  std::string UserName;
  bool UserActive = false;

  // PinHash, trimmed of characters up to code 32, is not empty.
  bool HasPin() const;
  // LockedUntil is set and `moment` is strictly before it.
  bool IsLocked(TDateTime moment) const;
};

// The outcome of a PIN check.
enum class TWmsPinResult {
  wprOk,        // the PIN is correct
  wprNoPin,     // no operator row or no PIN set
  wprWrongPin,
  wprLocked,    // locked now, or locked by this very attempt
  wprInactive,  // operator or user account inactive
};

// A login's PIN check as read before the PIN is looked at
// (TWmsTerminalRepository::PreparePinCheck): either decided without it, or
// to be decided by the PIN against the stored hash.
struct TWmsPinCheck {
  // wprOk: the PIN decides; wprNoPin, wprInactive, wprLocked: decided
  // without it (the PIN's hash work is spent on a hash no PIN matches).
  TWmsPinResult Verdict = TWmsPinResult::wprNoPin;
  std::string Hash;  // the stored hash the PIN decides against
  int OperatorId = 0;
  int FailedAttempts = 0;
  TDateTime LockedUntil;
  bool NeedsPin() const { return Verdict == TWmsPinResult::wprOk; }
};

// The hash work of one PIN check (TWmsTerminalRepository::PinWork), which
// any thread may do.
struct TWmsPinWork {
  std::string Hash;    // the check's Hash it was done against
  bool Matched = false;
  std::string Rehash;  // a matched legacy hash's replacement; else empty
};

// One terminal device: a row of wms_terminal.
struct TWmsTerminalDevice {
  int Id = 0;
  std::string DeviceId;  // 8 to 64 identifier characters
  std::string Name;      // at most 100 characters
  bool Approved = false;
  bool Blocked = false;
  TDateTime RegisteredAt;
  std::string ApprovedBy;
  TDateTime LastUsedAt;     // last registration call or login
  std::string LastAddress;  // at most 64 characters
  int Version = 0;
  int ActiveSessions = 0;  // open, unexpired sessions when read (not stored)
};

// Why a session ended, as wms_sesja.powod_zakonczenia keeps it
// (SessionEndCode): written once, where the session ends, by the server or
// by the database's triggers. An expired session keeps none (its times tell
// it), nor does one ended before the column came (wseUnknown).
enum class TWmsSessionEnd {
  wseUnknown,             // not recorded: NULL
  wseLogout,              // 1: logged out
  wseNewLogin,            // 2: a new login on the same terminal
  wseOtherTerminal,       // 3: the user logged in on another terminal
  wseOperatorChanged,     // 4: the user's login, the PIN or the card changed, the
                          //    operator row removed, replaced or moved to another user
  wseOperatorInactive,    // 5: the operator made inactive
  wseUserInactive,        // 6: the account made inactive, or gone
  wseTerminalBlocked,     // 7: the terminal blocked
  wseTerminalUnapproved,  // 8: the terminal's approval withdrawn
  wseTerminalChanged,     // 9: the terminal row gone, or another device's now
  wseEndedInOffice,       // 10: ended by an office operation (EndSession,
                          //     EndUserSessions of the office side), or by
                          //     another program writing the row ended without
                          //     a reason (a trigger gives it this one)
};

// The stored code of a reason: 1 to 10, 0 (stored as NULL) for wseUnknown.
int SessionEndCode(TWmsSessionEnd reason);
// The reason of a stored code; wseUnknown for NULL (0) or a code it does not
// know.
TWmsSessionEnd SessionEndFromCode(int code);

// One login of a user on a terminal: a row of wms_sesja with joined names.
//
// States:  open --expiry passes--> expired (row stays until the purge)
//          open --EndSession, EndUserSessions, a new login on the terminal,
//                 blocking the terminal, clearing the PIN, deactivating the
//                 operator--> ended, with its reason (TWmsSessionEnd)
// An ended or expired session never becomes open again. FindSession moves
// the expiry of an open session forward, never past 12 hours after login.
struct TWmsTerminalSession {
  int Id = 0;
  int UserId = 0;
  int TerminalId = 0;
  int CompanyId = 0;    // 0 until a company is chosen
  int WarehouseId = 0;  // 0 is the main warehouse
  TDateTime CreatedAt;
  TDateTime LastActivityAt;
  TDateTime ExpiresAt;
  bool Ended = false;
  TWmsSessionEnd EndReason = TWmsSessionEnd::wseUnknown;  // of an ended session
  std::string UserName;  // "Full Name (login)", or the login alone
  std::string TerminalName;
  std::string CompanyName;  // empty without a company

  // Id is set, not ended, and ExpiresAt strictly after `moment`.
  bool IsActive(TDateTime moment) const;
  bool HasCompany() const { return CompanyId != 0; }
};

// Approved and not blocked.
bool IsTerminalUsable(const TWmsTerminalDevice& terminal);
// "zablokowany", "zatwierdzony" or "oczekuje" (Blocked is tested first).
std::string TerminalStateText(const TWmsTerminalDevice& terminal);
// "zablokowany", "zatwierdzony" or "oczekuje na zatwierdzenie".
std::string TerminalStateDescription(const TWmsTerminalDevice& terminal);

// The Polish text of a PIN result; the empty text for a value outside the
// enumeration.
std::string PinResultText(TWmsPinResult result);
// The login's answer for a locked operator: until when (the local time of
// `until`, rounded up to the minute) and how long still (DurationText of
// `secondsLeft`), e.g. "Za dużo błędnych PIN-ów - operator zablokowany do
// 14:47, jeszcze 15 min (odblokowanie w programie)."
std::string PinLockedText(TDateTime until, int secondsLeft);
// A span of whole seconds as the terminal's answers say it: "45 s",
// "2 min", "1 min 30 s".
std::string DurationText(int seconds);

// Why a request's session is refused (401 "sesja"), each with the next step:
// the text of an ended session's reason. For wseUnknown (a session ended
// before reasons were kept) "Konto użytkownika jest nieaktywne - sesja
// zakończona." when the user is inactive or gone now, else "Sesja wygasła
// albo terminal został zablokowany - zaloguj się ponownie."; for
// wseUserInactive the former while the user is still inactive or gone, else
// that the account was switched off.
std::string SessionEndText(TWmsSessionEnd reason, bool userActiveNow);
// The text for a session read from its token that is no longer live at
// `now`: an ended one's reason (SessionEndText); else its terminal blocked
// or no longer approved; else it expired, 12 hours after the login or
// after 30 minutes without a request.
std::string SessionRefusalText(const TWmsTerminalSession& session,
                               const TWmsTerminalDevice& terminal, TDateTime now,
                               bool userActiveNow);

// The empty text for 4 to 12 ASCII digits, else the Polish message. The PIN
// is not trimmed; its length is tested first.
std::string ValidatePin(std::string_view pin);
// The empty text for 8 to 64 identifier characters, else the Polish message.
// The caller trims the identifier first.
std::string ValidateTerminalId(std::string_view deviceId);
// Not empty, and every character an ASCII letter, an ASCII digit, "-" or "_".
bool HasIdentifierChars(std::string_view text);
// 8 to 64 identifier characters, untrimmed.
bool IsValidOperationId(std::string_view operationId);

// The earlier of 30 minutes after the last activity and 12 hours after the
// creation.
TDateTime SessionExpiry(TDateTime createdAt, TDateTime lastActivityAt);
// Whether a request at `now` must write the session's activity: at least
// kSessionActivityWriteSeconds after the stored activity, or earlier than it
// (the clock went back).
bool SessionActivityDue(TDateTime storedActivityAt, TDateTime now);
// A fresh token of 64 lower-case hexadecimal digits from 32 random bytes.
// Raises the crypto layer's error when the generator fails.
std::string NewSessionToken();
// SHA-256 of the token's UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string HashSessionToken(std::string_view token);
// Whether two token hashes are equal, in time that depends only on their
// lengths.
bool SameTokenHash(std::string_view a, std::string_view b);
// What a stored operation answer is bound to: SHA-256 (64 lower-case
// hexadecimal digits) of the method, path and query of the request and its
// body text, each ended by a line feed.
std::string HashOperationRequest(std::string_view method, std::string_view path,
                                 std::string_view query, std::string_view body);

// Utf16Left of platform/text.h under its older name, kept for the callers
// that still use it; new code calls Utf16Left.
std::string TerminalTextLeft(std::string_view text, size_t count);

}  // namespace trelvik
