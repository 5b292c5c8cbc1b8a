// TWmsPinHashPool: the PIN hash work of terminal logins (a PBKDF2 hash of
// 600,000 rounds, about 75 ms), done on a few threads of its own, so that the
// worker thread, which answers every terminal, never spends its time on it.
//
// A login hands its work over under its request's id and its client, and is
// set aside (the worker answers the others meanwhile); once the work is done
// the pool calls its done function (the dispatcher wakes the requests set
// aside), and the login, handled again, takes the result and goes on.
//
// Turns: at most `threads` works run at once; the others wait, and a thread
// that comes free takes the waiting work of, in order:
//   1. a client (its device and address together) whose login succeeded
//      lately (Succeeded; the last kPinHashTrustedKept of them), before
//      others: a terminal at work before devices' ids tried from elsewhere;
//   2. the client with the fewest refused logins counted against its device
//      and address (TWmsPinClient::Refusals, as the login guard counts
//      them, as of the login's last coming back), so that a crowd of wrong
//      PINs gives way to a terminal whose logins succeed;
//   3. of those, the device whose work was taken longest ago (never first,
//      and so is one whose login succeeded since),
//      then of that device's clients the address whose work was taken
//      longest ago: each device, and each address on it, in turn, however
//      many works another holds;
//   4. a client's own works in the order they came.
// A client (its device and address together) has at most `threads` +
// `perClient` works running or waiting, the pool `threads` + `waiting`: a
// login beyond its client's share is refused at once with nothing handed
// over (the login endpoint answers 503 "zajeta"); one that finds the pool
// full takes the place of the waiting work that would be taken last, when
// it would be taken before it, else is refused alike. A work taken from the
// line so, or waiting past its `budget` (from when it was handed over), is
// not worked out: its login is refused with the same answer when it comes
// back (at its budget's end at the latest). A work that runs is never given
// up.
//
//   a request's work   moves on                          to
//   none               Check, its place in the line      waiting, then running
//   none               Check, no place                   none (phFull)
//   waiting            its budget over, or its place     refused
//                      taken by a login taken before it
//   refused            Check                             none (phFull)
//   running            the work ends                     done (done function)
//   done               Check                             none (the result taken)
//   any                Forget (the request is answered)  none
//
// The threads start with the first work and end with the pool, which waits
// for the works running and drops those waiting. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/wms_terminal.h"

namespace trelvik {

// Hash works running at once, waiting for a thread at most, and waiting at
// most of one client besides a thread each.
inline constexpr size_t kPinHashThreads = 2;
inline constexpr size_t kPinHashWaiting = 64;
inline constexpr size_t kPinHashPerClient = 2;
// Clients whose logins succeeded remembered, the latest.
inline constexpr size_t kPinHashTrustedKept = 4096;
// How long a login's work may wait for a thread before it is refused.
inline constexpr std::chrono::milliseconds kPinHashBudget{1500};
// A result nobody takes (its request dropped) is forgotten this long after.
inline constexpr std::chrono::seconds kPinHashKeptFor{60};
// A login set aside while its hash runs comes back at the latest this long
// after, should the pool's wake be lost.
inline constexpr std::chrono::seconds kPinHashLongestWait{10};
// The answer (503 "zajeta") to a login the pool has no place or no time for.
inline constexpr char kPinHashBusyMessage[] =
    "Serwer sprawdza teraz zbyt wiele logowań naraz. Spróbuj ponownie za chwilę.";

// Whose login a hash work is: the terminal's device id it names (empty
// when none) and the request's address (ClientShareKey), and the refused
// logins counted against them lately (TWmsLoginGuard::Refusals).
struct TWmsPinClient {
  std::string Device;
  std::string Address;
  int Refusals = 0;
};

class TWmsPinHashPool {
 public:
  using TWork = std::function<TWmsPinWork()>;
  using TMoment = std::chrono::steady_clock::time_point;
  using TMomentClock = std::function<TMoment()>;
  enum class TState { phDone, phPending, phFull };

  explicit TWmsPinHashPool(size_t threads = kPinHashThreads, size_t waiting = kPinHashWaiting,
                           size_t perClient = kPinHashPerClient,
                           std::chrono::milliseconds budget = kPinHashBudget);
  ~TWmsPinHashPool();
  TWmsPinHashPool(const TWmsPinHashPool&) = delete;
  TWmsPinHashPool& operator=(const TWmsPinHashPool&) = delete;

  // Called on a pool thread after each work ends; an empty function none.
  // Once SetDone returns, the function it replaced is no longer running.
  void SetDone(std::function<void()> done);
  // The monotonic clock of the budgets; an empty function restores the
  // steady clock. For tests, before the first work.
  void SetClock(TMomentClock clock);

  // The work of request `id` of `client`: phDone with its `result` when it
  // has ended (taken now: a later Check hands `work` over again);
  // phPending when it waits or runs, or was handed over now, with the
  // moment its login is to come back at the latest in `retryAt` (its
  // budget's end while it waits); phFull when the pool has no place for it
  // or it waited past its budget or lost its place (nothing more to come).
  // Raises what the work raised, once.
  TState Check(uint64_t id, const TWmsPinClient& client, const TWork& work, TWmsPinWork& result,
               TMoment& retryAt);
  // Whether Check of request `id` of `client` would not answer phFull: its
  // work is under way (within its budget) or done, or the pool has a place
  // for it.
  bool Admits(uint64_t id, const TWmsPinClient& client);
  // Whether the work of request `id` waits or runs still (within its
  // budget), and till when its login may stay set aside, as Check; a work
  // waiting takes its client's refusals as they are now.
  bool Pending(uint64_t id, const TWmsPinClient& client, TMoment& retryAt);
  // A login of the client succeeded: its works go before others' (till
  // kPinHashTrustedKept clients succeeded after it), and its device and
  // address are taken as never taken before in their next turns.
  void Succeeded(const TWmsPinClient& client);
  // The request is answered: its result, or the work still to come, is no
  // longer wanted.
  void Forget(uint64_t id);
  // Works waiting or running.
  size_t Busy() const;

 private:
  struct TJob {
    uint64_t Id = 0;
    TWork Work;
    std::string Device;  // "d:" and the device id
    std::string Client;  // "c:", the device id, a line feed, the address
    int Refusals = 0;
    bool Trusted = false;
    uint64_t Arrival = 0;
    TMoment Due{};  // its budget's end
  };
  struct TEnded {
    TWmsPinWork Result;
    std::exception_ptr Error;
    TMoment At;
  };

  void Run();
  // Under the lock: the works waiting past their budget refused.
  void Expire(TMoment now);
  // Under the lock: whether `a` is taken before `b`.
  bool Before(const TJob& a, const TJob& b) const;
  // Under the lock: the waiting work taken next, and the one taken last.
  std::deque<TJob>::iterator Next();
  std::deque<TJob>::iterator Last();
  uint64_t TakenAt(const std::string& key) const;
  // Under the lock: where Check would put `id`'s work; false when nowhere.
  // `displaced` the waiting work whose place it takes (end when none).
  bool Place(const TJob& job, std::deque<TJob>::iterator& displaced);
  std::deque<TJob>::iterator Waiting(uint64_t id);
  bool PendingLocked(uint64_t id, TMoment now, TMoment& retryAt, const TWmsPinClient* client);
  TJob JobOf(uint64_t id, const TWmsPinClient& client) const;

  const size_t FThreadCount;
  const size_t FMaxWaiting;
  const size_t FPerClient;
  const std::chrono::milliseconds FBudget;
  TMomentClock FClock;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TJob> FQueue;
  std::unordered_map<uint64_t, std::string> FRunning;  // its client
  std::unordered_set<uint64_t> FForgotten;  // running, no longer wanted
  std::unordered_set<uint64_t> FRefused;    // out of the line, not worked out
  std::unordered_map<uint64_t, TEnded> FEnded;
  // The turn at which a work of each device and each client was last taken.
  std::unordered_map<std::string, uint64_t> FTaken;
  uint64_t FTurns = 0;
  // Clients whose logins succeeded, with the order of their last success.
  std::unordered_map<std::string, uint64_t> FTrusted;
  uint64_t FSuccesses = 0;
  uint64_t FArrivals = 0;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
  std::mutex FDoneMutex;  // held while the done function runs or changes
  std::function<void()> FDone;
};

}  // namespace trelvik
