// TWmsRefusalLog: what the server refused, in the log, so that the
// administrator sees an attack: a line at level warning (LogWarning) when
// logins are held back, when a new terminal is refused or displaced by the
// registration's limits, and when connections are refused or closed by the
// HTTP server's limits, each with the client's address, the device where
// known, and how many were refused.
//
// At most one line per kind and client per minute, so that a flood cannot
// fill the disk (TLogThrottle): the first refusal of a kind from a client is
// written at once with its count; the ones that follow within the minute
// are counted, and their sum is written by the first refusal after the
// minute (of any kind or client; looked for at most once a second). A
// client is its ClientShareKey: an IPv6 client by its /64 prefix. Of each
// kind, at most kNamedPerMinute clients a minute get lines of their own
// (the first ones refused in it); the refusals of the kind from any other
// client in that minute are summed under the address "inne adresy", so a
// crowd of rotating addresses writes a few lines a minute, not one per
// address. At most kMaxClients kinds and clients are kept apart; beyond
// them, refusals of new ones are counted under "inne adresy" too.
//
// Thread-safe: the HTTP server's I/O thread and the worker both write here.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/log_throttle.h"

namespace trelvik {

enum class TWmsRefusalKind {
  wrkLoginThrottle,        // logins held back after refused ones
  wrkRegistrationRate,     // too many new terminals from the client lately
  wrkRegistrationWaiting,  // the client has its most waiting terminals
  wrkRegistrationQueue,    // the queue of waiting terminals full
  wrkRegistrationDisplaced,  // a waiting terminal removed for another's share
  wrkConnectionCap,        // a connection refused: the server's cap reached
  wrkConnectionAddress,    // a connection refused: the client's limit reached
  wrkConnectionClosed,     // a connection closed for another client's share
  wrkConnectionSlow        // a connection closed: its request or answer too slow
};

class TWmsRefusalLog {
 public:
  using TMoment = std::chrono::steady_clock::time_point;
  using TMomentClock = std::function<TMoment()>;
  using TWriter = std::function<void(const std::string& line)>;

  static constexpr int kLineSeconds = 60;
  static constexpr size_t kMaxClients = 4096;
  static constexpr size_t kNamedPerMinute = 8;

  TWmsRefusalLog();

  // The monotonic clock and the writer of the lines (LogWarning); empty
  // functions restore them. Set before use.
  void SetClock(TMomentClock clock);
  void SetWriter(TWriter writer);

  // `count` refusals of this kind of the client at `address`, from the
  // terminal `device` when known (empty otherwise). Never raises.
  void Refused(TWmsRefusalKind kind, const std::string& address, const std::string& device = {},
               int count = 1);

  // The line: the kind's text, then in parentheses the address, the device
  // when known and the count, e.g. "Logowania wstrzymane po nieudanych
  // próbach (adres 10.0.0.7, terminal skaner-01, odrzuconych logowań: 10)."
  // Characters of the address and the device other than printable ASCII
  // become "?", and each is cut to 64.
  static std::string LineText(TWmsRefusalKind kind, const std::string& address,
                              const std::string& device, int count);

 private:
  // What a kind and client's line names.
  struct TRefused {
    TWmsRefusalKind Kind{};
    std::string Address;  // of the last refusal counted
    std::string Device;   // the last one known
  };

  // Each kind's clients named in its current minute.
  struct TNamed {
    TMoment Since{};
    bool Begun = false;
    std::unordered_set<std::string> Clients;
  };

  TLogThrottle<TRefused> FThrottle;
  std::mutex FMutex;
  TMomentClock FClock;
  std::unordered_map<int, TNamed> FNamed;  // by kind
};

}  // namespace trelvik
