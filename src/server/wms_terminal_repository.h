// TWmsTerminalRepository: the data layer of the terminal model on the shared
// connection: terminal devices, operators with their PIN and card, sessions,
// and the stored answers of modifying terminal requests.
//
// The class is declared here whole and implemented by groups, one file each:
//   wms_terminal_repository.cpp           construction, schema operations
//   wms_terminal_repository_devices.cpp   terminal devices
//   wms_terminal_repository_operators.cpp operators, PINs, cards, lock-out
//   wms_terminal_repository_sessions.cpp  sessions, stored answers, purge
// The tables, the schema step and the user usage check "WMS-terminale" live
// in wms_terminal_schema.h; the query, parameter, new-id and transaction
// helpers come from TStockRepositoryFrame.
//
// Storage: an empty text, the date 0 and an optional id 0 are stored as NULL;
// flags as 1 or 0. Office-side updates increment wersja without comparing it
// (the last write wins). Broken rules raise EWmsTerminalError before anything
// is written; database errors propagate unchanged. Operations that write
// several rows run in a transaction that joins one already open on the
// connection (the dispatcher's around a modifying request).
//
// Session tokens: only their SHA-256 is stored; the plain token leaves the
// repository once, as the result of CreateSession, and is never logged.
//
// The repository borrows the connection (which must outlive it), keeps its
// clock, PIN verifier and the last request of each live session between
// calls, runs on the thread that owns the connection and takes no lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/db/connection.h"
#include "server/wms_terminal.h"
#include "stock/product_repository_frame.h"

namespace trelvik {

// Wrong PINs in a row that lock an operator, and for how long.
inline constexpr int kPinLockAttempts = 5;
inline constexpr int kPinLockSeconds = 900;
// Stored answers, and finished sessions, are purged after this many hours.
inline constexpr int kTerminalPurgeHours = 168;

// New terminals: at most this many may wait for approval (neither approved
// nor blocked), at most kWaitingTerminalsPerAddress of them from one client,
// at most kNewTerminalsPerAddress new ones may come from one client within
// kNewTerminalWindowSeconds, and a waiting terminal unused for
// kWaitingTerminalDays is removed. A client is its ClientShareKey (an IPv6
// client by its /64 prefix); a waiting terminal belongs to the client of
// its stored address.
inline constexpr int kMaxWaitingTerminals = 200;
inline constexpr int kWaitingTerminalsPerAddress = 10;
inline constexpr int kNewTerminalsPerAddress = 10;
inline constexpr int kNewTerminalWindowSeconds = 600;
inline constexpr int kWaitingTerminalDays = 7;

// Which limit refused a new terminal: the queue of waiting terminals, the
// new terminals of a client lately, the waiting terminals of a client.
enum class TWmsRegistrationLimit { wrlWaiting, wrlAddress, wrlAddressWaiting };

// A waiting terminal removed from the full queue to make room for a new
// terminal of a client holding fewer.
struct TWmsDisplacedTerminal {
  std::string DeviceId;  // empty when none was removed
  std::string Address;   // its stored address
};

// A new terminal refused by a limit of registration; nothing was stored.
class EWmsRegistrationLimit : public EWmsTerminalError {
 public:
  EWmsRegistrationLimit(TWmsRegistrationLimit limit, const std::string& message)
      : EWmsTerminalError(message), FLimit(limit) {}
  TWmsRegistrationLimit Limit() const { return FLimit; }

 private:
  TWmsRegistrationLimit FLimit;
};

// What ReadSession found for a token hash.
enum class TWmsSessionRead {
  wsrNone,             // no session has it
  wsrFound,            // the session, on the rows it was opened on
  wsrUserGone,         // its user row is gone
  wsrOperatorChanged,  // its user row holds another login now, or its user's
                       // operator row is gone or another's now (moved to
                       // another id, written anew)
  wsrTerminalChanged,  // its terminal row is gone or another device's now
};

// The reason a session ends with when ReadSession found its rows changed
// (wseUnknown for wsrNone and wsrFound).
inline TWmsSessionEnd SessionEndOf(TWmsSessionRead read) {
  switch (read) {
    case TWmsSessionRead::wsrUserGone:
      return TWmsSessionEnd::wseUserInactive;
    case TWmsSessionRead::wsrOperatorChanged:
      return TWmsSessionEnd::wseOperatorChanged;
    case TWmsSessionRead::wsrTerminalChanged:
      return TWmsSessionEnd::wseTerminalChanged;
    case TWmsSessionRead::wsrNone:
    case TWmsSessionRead::wsrFound:
      break;
  }
  return TWmsSessionEnd::wseUnknown;
}

// Checks a PIN against its stored hash; VerifyPassword unless replaced.
using TPinVerifier = std::function<bool(const std::string& pin, const std::string& hash)>;

class TWmsTerminalRepository : private TStockRepositoryFrame {
 public:
  // Raises EArgumentNilException "Repozytorium terminali WMS wymaga
  // połączenia z bazą danych." for a null connection and EWmsTerminalError
  // "Terminale WMS są obsługiwane w bazach SQL Server i SQLite (wybrano:
  // %s)." for another provider.
  explicit TWmsTerminalRepository(TUniConnection* connection);

  // "SQL Server" (its compact mode too) and "SQLite", A to Z case ignored.
  static bool IsSupportedProvider(std::string_view provider);

  TUniConnection& Connection() const { return TStockRepositoryFrame::Connection(); }
  // Every "now" of the store; the local time unless replaced (an empty
  // function restores it).
  const TClock& Clock() const { return TStockRepositoryFrame::Clock(); }
  void SetClock(TClock clock) { TStockRepositoryFrame::SetClock(std::move(clock)); }
  // The PIN check behind VerifyPin; an empty function restores
  // VerifyPassword.
  void SetPinVerifier(TPinVerifier verifier);

  // --- Schema (office side) -------------------------------------------------

  // Whether table wms_sesja exists.
  bool SchemaExists();
  // Migrates "Uzytkownicy", "Firmy" and "WmsTerminal", each only when it has
  // registered steps. Raises EWmsTerminalError with the migrator's message at
  // the first failing module; modules before it stay migrated.
  void CreateSchema();

  // --- Terminal devices -------------------------------------------------------
  // Out records are cleared first and filled only on true.

  // Every terminal by name, then id.
  std::vector<TWmsTerminalDevice> GetTerminals();
  bool FindTerminal(int id, TWmsTerminalDevice& terminal);
  // By the trimmed device identifier; false for an empty one.
  bool FindTerminalByDevice(const std::string& deviceId, TWmsTerminalDevice& terminal);
  // First contact creates an unapproved terminal (the cleaned name given,
  // or "Terminal " and the identifier's first 8 characters); later contacts
  // of an approved or blocked terminal store the time and address only,
  // those of a waiting one change nothing (so its registration, last use
  // and address stay, and the purge of waiting terminals cannot be put off
  // by calling again). Raises EWmsTerminalError for an invalid identifier,
  // and EWmsRegistrationLimit, storing nothing, for a new terminal beyond
  // kNewTerminalsPerAddress from the client lately (wrlAddress), of a
  // client with kWaitingTerminalsPerAddress waiting (wrlAddressWaiting), or
  // while kMaxWaitingTerminals wait and no client holds more waiting ones
  // than this client (wrlWaiting). When the queue is full and another
  // client holds more, the new terminal takes the place of that client's
  // oldest waiting terminal (by registration, then id; the most holding
  // client, ties to the one with the oldest terminal), deleted as
  // DeleteTerminal does in the same transaction and told in `displaced`
  // when given.
  //
  // A name is cleaned: control characters, line and paragraph separators
  // and other spaces become a blank; format characters and the other
  // invisible ones (default ignorable) are removed; runs of blanks become
  // one and the ends are trimmed.
  TWmsTerminalDevice RegisterTerminal(const std::string& deviceId, const std::string& name,
                                      const std::string& address,
                                      TWmsDisplacedTerminal* displaced = nullptr);
  // Sets the approval (the block stays). Raises EWmsTerminalError "Nie
  // znaleziono terminala - mógł zostać usunięty." for a missing terminal.
  void ApproveTerminal(int id, const std::string& user);
  // Blocks (ending the terminal's open sessions, wseTerminalBlocked) or
  // unblocks; raises as ApproveTerminal. `user` is accepted and not stored.
  void BlockTerminal(int id, bool blocked, const std::string& user);
  // Raises EWmsTerminalError for a blank name or one over 100 characters; a
  // missing terminal changes nothing.
  void RenameTerminal(int id, const std::string& name);
  // Deletes the terminal with its sessions and their stored answers.
  void DeleteTerminal(int id);
  // Deletes, as DeleteTerminal, every waiting terminal whose last use (its
  // registration when none is stored) is kWaitingTerminalDays or more ago.
  void PurgeWaitingTerminals();

  // --- Operators ----------------------------------------------------------------
  // A user without a wms_operator row is an active operator without PIN or
  // card (Id 0). Office settings create the row on demand and raise
  // EWmsTerminalError "Nie znaleziono użytkownika - mógł zostać usunięty."
  // for an unknown user.

  // Every user by login, then id.
  std::vector<TWmsOperator> GetOperators();
  // True when the user exists, with or without an operator row.
  bool FindOperator(int userId, TWmsOperator& op);
  // The user of the active operator holding the (trimmed) card; 0 for none.
  int FindUserByCard(const std::string& cardCode);
  // Stores the hash of a valid PIN and clears the lock-out; raises the PIN
  // message of ValidatePin as EWmsTerminalError. A new PIN hash or card, or
  // deactivating, ends the user's open sessions (the database's triggers).
  void SetPin(int userId, const std::string& pin, const std::string& user);
  // Removes the PIN, clears the lock-out, ends the user's sessions
  // (wseOperatorChanged).
  void ClearPin(int userId, const std::string& user);
  // Stores the trimmed card code, or clears it when empty. Raises
  // EWmsTerminalError for a code over 50 characters or one another user
  // holds (active or not).
  void SetCard(int userId, const std::string& cardCode, const std::string& user);
  // Deactivating ends the user's sessions (wseOperatorInactive).
  void SetOperatorActive(int userId, bool active, const std::string& user);
  void Unlock(int userId, const std::string& user);
  // The PIN check of a login: wprNoPin, wprInactive and wprLocked are decided
  // without looking at the PIN, yet each costs one check against a hash no
  // PIN matches, as much as a wrong PIN; a wrong PIN counts, and the
  // fifth in a row locks the operator for 15 minutes; a correct one clears
  // the counter. A stored text that costs no derivation (the legacy MD5, a
  // damaged text) gets the full hash work besides; a correct PIN replaces a
  // legacy MD5 with the current hash. Each change is written at once,
  // outside any transaction of this repository. Never raises for a missing
  // user or operator.
  TWmsPinResult VerifyPin(int userId, const std::string& pin);
  // VerifyPin in three parts, so that its hash work may be done on another
  // thread while the connection serves others: PreparePinCheck reads the
  // operator and decides what needs no PIN (wprNoPin, wprInactive,
  // wprLocked); PinWork is the hash work (the PIN against the stored hash,
  // or against the decoy hash when decided without it; thread-safe,
  // touches no database); FinishPinCheck writes what the outcome changes
  // (counter, lock, a legacy hash replaced) for the check read in the same
  // write transaction, and returns the result.
  TWmsPinCheck PreparePinCheck(int userId);
  TWmsPinWork PinWork(const TWmsPinCheck& check, const std::string& pin) const;
  TWmsPinResult FinishPinCheck(const TWmsPinCheck& check, const TWmsPinWork& work);
  // The hash work of one PIN check, spent on a login refused before any
  // operator is known (an unknown login or card, an inactive account).
  void SpendPinWork(const std::string& pin) const;

  // --- Sessions and stored answers ----------------------------------------------

  // Ends the terminal's open sessions (wseNewLogin), opens a new one for
  // the user and returns its token (the only copy). The session remembers what it was
  // opened on: the user's operator row (none when the user has none), the
  // user's login and the terminal's device id. Raises EWmsTerminalError
  // "Nie znaleziono użytkownika - mógł zostać usunięty." or "Nie znaleziono
  // terminala." before writing anything.
  std::string CreateSession(int userId, int terminalId, TWmsTerminalSession& session);
  // True when the (trimmed) token belongs to a live session on a usable
  // terminal; its activity and expiry then move forward. ReadSession
  // followed by ContinueSession: false ends the session only when its rows
  // are no longer those it was opened on (with SessionEndOf the read).
  bool FindSession(const std::string& token, TWmsTerminalSession& session);
  // The session whose token has this hash (HashSessionToken) as stored, with
  // its terminal; no clock, nothing written. wsrFound only while its user
  // row exists with the login it had at login, the user's operator row is
  // the one it had (or still none), and its terminal row exists with the
  // device id it had; otherwise wsrUserGone, wsrOperatorChanged or
  // wsrTerminalChanged with `session` as stored (the caller ends it, with
  // SessionEndOf the read, unless it ended before) and no terminal. What it reads
  // may be kept while the rows behind it stay the same (the dispatcher
  // keeps it).
  TWmsSessionRead ReadSession(const std::string& tokenHash, TWmsTerminalSession& session,
                              TWmsTerminalDevice& terminal);
  // The rest of FindSession for a session as ReadSession read it, kept or
  // fresh: true when it is live now, by the last request this repository
  // served it (ContinueSession keeps it) or the stored activity when later,
  // and its terminal is usable; `session` then carries the activity and
  // expiry moved to now. The activity is written only once it has moved
  // kSessionActivityWriteSeconds past the one written, so the stored
  // activity and expiry (the office's view) may lag; the rule does not.
  bool ContinueSession(TWmsTerminalSession& session, const TWmsTerminalDevice& terminal);
  // Company 0 is stored as NULL; warehouse 0 stays 0 (the main warehouse).
  void SetSessionCompany(int sessionId, int companyId, int warehouseId);
  // Ends the session, when open, for `reason` (an office operation's unless
  // told: a logout, the dispatcher's findings).
  void EndSession(int sessionId, TWmsSessionEnd reason = TWmsSessionEnd::wseEndedInOffice);
  // Ends the user's open sessions on every terminal but `exceptTerminalId`
  // (0: on every terminal) for `reason` (an office operation's unless told:
  // the login elsewhere's wseOtherTerminal).
  void EndUserSessions(int userId, int exceptTerminalId,
                       TWmsSessionEnd reason = TWmsSessionEnd::wseEndedInOffice);
  // Open, unexpired sessions, the most recently active first.
  std::vector<TWmsTerminalSession> GetActiveSessions();
  // The token hashes of the sessions not ended nor expired (those expired
  // within the last two minutes included: the stored expiry may lag).
  std::unordered_set<std::string> OpenSessionTokenHashes();
  // The answer stored under the operation id, whoever stored it.
  bool FindOperation(const std::string& operationId, std::string& result);
  // The same, with the user whose session stored it (0 when that session is
  // gone or none was recorded) and the hash of the request it answered
  // (HashOperationRequest; empty for an answer stored without one).
  bool FindOperation(const std::string& operationId, std::string& result, int& ownerUserId,
                     std::string& requestHash);
  // Stores the answer with the hash of its request (empty: none); opens no
  // transaction (the caller's holds it). Raises EWmsTerminalError
  // "Nieprawidłowy identyfikator operacji terminala." for an invalid id; a
  // repeated id fails on the unique constraint.
  void SaveOperation(const std::string& operationId, int sessionId, const std::string& result,
                     const std::string& requestHash = {});
  // Deletes answers older than 168 hours and finished sessions whose last
  // activity is older than that and that no stored answer refers to.
  void PurgeOld();

 private:
  TDateTime Now() const { return ClockNow(); }
  void RequireUser(int userId);
  int EnsureOperator(int userId, const std::string& user);
  // One office-side update of the operator row, with zmienil,
  // data_modyfikacji and wersja; `bind` sets the statement's own parameters.
  void UpdateOperator(int userId, const std::string& user, const std::string& sql,
                      const std::function<void(TUniQuery&)>& bind,
                      const std::function<void()>& after = {});
  std::vector<TWmsTerminalDevice> ReadTerminals(const std::string& where,
                                                const std::function<void(TUniQuery&)>& bind);
  // Raises EWmsRegistrationLimit when a new terminal of the client would
  // pass a limit of registration; returns the waiting terminal whose place
  // it takes (Id 0: none). Inside the registration's transaction.
  TWmsTerminalDevice CheckNewTerminalAllowed(const std::string& client, TDateTime now);
  // The statements of DeleteTerminal, in the caller's transaction.
  void DeleteTerminalRows(int id);
  std::vector<TWmsOperator> ReadOperators(const std::string& tail, int userId);
  std::vector<TWmsTerminalSession> ReadSessions(const std::string& where,
                                                const std::function<void(TUniQuery&)>& bind);
  bool FindSessionById(int id, TWmsTerminalSession& session);

  // A session's last request, kept here, and the activity last written.
  struct TKeptActivity {
    TDateTime Last;
    TDateTime Written;
  };

  TPinVerifier FPinVerifier;
  std::unordered_map<int, TKeptActivity> FActivity;  // by session id
  // When each client (ClientShareKey) made its new terminals of the last
  // kNewTerminalWindowSeconds, the oldest first.
  std::unordered_map<std::string, std::vector<TDateTime>> FNewTerminals;
};

}  // namespace trelvik
