// TWmsLoginGuard: what the terminal login remembers of refused logins
// between requests, so that failed logins are no lever against the server
// and no way to learn which logins exist.
//
// Throttle, per terminal device and per client address: after 10 refused
// logins within 10 minutes from one device or one address, a login from it
// is refused at once, without any PIN hash work, for a back-off of 30 s; each
// further refusal (within 10 minutes after the back-off ends) doubles it, up
// to 15 minutes. A successful login from a device and address clears both.
//
// Lock of uncounted logins: a refused login that no operator row counts (an
// unknown login or card, a user without PIN, an inactive operator or
// account) is counted here under what identifies it, by the rule of the
// operator lock-out: the fifth refusal in a row locks it for 900 s, during
// which it is answered as locked; afterwards it counts from 0 again. An
// unknown login is counted under LoginKey, which folds it as the login
// look-up does, so every variant of it (other case, blanks around, an
// invisible character) counts and locks together, exactly as the variants
// of a real login do; an unknown card likewise under CardKey of the card as
// the card look-up folds it (a code scheme's prefix in any case, blanks).
//
// Usage (the login endpoint):
//   if (int wait = guard.WaitSeconds(device, address)) -> 429 WaitMessage(wait)
//   ... a refused login: if (int n = guard.Failed(device, address)) -> log n
//       (the back-off started: TWmsRefusalLog)
//   ... a refused login that no operator row counted:
//       result = guard.RefuseUncounted(key)   (wprWrongPin or wprLocked;
//       guard.LockLeft(key) tells how long the lock still lasts)
//   ... a successful login: guard.Succeeded(device, address)
//
// Everything is kept in memory (a restart forgets it), each table bounded in
// size. The address is the caller's to choose: the login endpoint gives
// the client's ClientShareKey, so an IPv6 client counts by its /64 prefix.
// Times come from a monotonic clock, replaceable for tests. Not
// thread-safe: the login runs on the worker thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/wms_terminal.h"

namespace trelvik {

// Refused logins from one device or address within the window that start
// the back-off, the window, the first back-off and its ceiling.
inline constexpr int kLoginThrottleFailures = 10;
inline constexpr int kLoginThrottleWindowSeconds = 600;
inline constexpr int kLoginBackoffSeconds = 30;
inline constexpr int kLoginBackoffMaxSeconds = 900;

class TWmsLoginGuard {
 public:
  using TMoment = std::chrono::steady_clock::time_point;
  using TMomentClock = std::function<TMoment()>;

  TWmsLoginGuard();

  // The monotonic clock of every decision; an empty function restores the
  // steady clock.
  void SetClock(TMomentClock clock);

  // Whole seconds (rounded up) until a login from the device or the address
  // may be tried again; 0 when it may be tried now.
  int WaitSeconds(const std::string& device, const std::string& address);
  // A refused login from the device and the address. Returns how many
  // refused logins started a back-off of the device or the address now: the
  // kLoginThrottleFailures within the window for a new one, 1 for one that
  // doubles a back-off going on; 0 when none started.
  int Failed(const std::string& device, const std::string& address);
  // A successful login from them: their refusals are forgotten.
  void Succeeded(const std::string& device, const std::string& address);

  // One refusal of the login identified by `key` that no operator row
  // counts: wprLocked when it is locked now or by this refusal, else
  // wprWrongPin.
  TWmsPinResult RefuseUncounted(const std::string& key);
  // How long the login identified by `key` stays locked (rounded up to the
  // millisecond); 0 when it is not locked.
  std::chrono::milliseconds LockLeft(const std::string& key) const;
  // The key of a login name that names no user: the same for every text
  // the login look-up takes for the same login (TUserRepository::LoginKey),
  // of a fixed length whatever the login's.
  static std::string LoginKey(std::string_view login);
  // The key of a card that names no operator, given as the card look-up
  // folds it (TWmsTerminalApi::FoldCard), of a fixed length whatever the
  // card's.
  static std::string CardKey(std::string_view foldedCard);

  // The Polish answer of a throttled login: "Za dużo nieudanych logowań z
  // tego terminala lub adresu - spróbuj ponownie za 45 s." (or "za 2 min",
  // "za 1 min 30 s").
  static std::string WaitMessage(int seconds);

 private:
  static constexpr size_t kMaxKept = 65536;

  struct TFailures {
    std::deque<TMoment> Recent;  // the last refusals, at most the threshold
    int Backoffs = 0;            // back-offs started in a row
    TMoment Until{};             // end of the back-off in force
  };
  struct TUncounted {
    int Count = 0;
    TMoment LockedUntil{};
    TMoment Last{};
  };

  int WaitOf(const std::string& key, TMoment now) const;
  int FailedKey(const std::string& key, TMoment now);
  void Prune(TMoment now);

  TMomentClock FClock;
  std::unordered_map<std::string, TFailures> FFailures;  // "d:" device, "a:" address
  std::unordered_map<std::string, TUncounted> FUncounted;
};

}  // namespace trelvik
