// TWmsPinHashPool: the PIN hash work of terminal logins (a PBKDF2 hash of
// 600,000 rounds, about 75 ms), done on a few threads of its own, so that the
// worker thread, which answers every terminal, never spends its time on it.
//
// A login hands its work over under its request's id and its client, and is
// set aside (the worker answers the others meanwhile); once the work is done
// the pool calls its done function (the dispatcher wakes the requests set
// aside), and the login, handled again, takes the result and goes on.
//
// Turns, by the one rule of every scarce place (platform/http/admission.h):
// the place is the hash works running or waiting, `threads` running at once
// and as many waiting as the threads can end within the `budget` at the
// length of a work as measured (its mean, or the running work's time when
// longer; before any work has ended, the whole budget: one waiting per
// thread); a client is the device its login names and its address
// (ClientShareKey) together, holding what either of them asked lately: the
// logins handed over or refused in the last kAdmissionGrace (and the one
// before it), so that a device named from many addresses at once, or an
// address that asks again at once whatever the answer, holds much. A client
// whose login succeeded lately (Succeeded; the last kPinHashAtWorkKept of
// them) is a terminal at work and weighs kAdmissionWorkingWeight, any other
// 1. Of the works waiting, the one of the client holding most for its
// weight, then the oldest handed over, gives way first (GivesWayBefore):
//   - a thread that comes free takes the work that gives way last;
//   - a login that finds the place full takes the place of the work that
//     gives way first, unless its own would give way before it: then it is
//     refused at once with nothing handed over (the login endpoint answers
//     503 "zajeta").
// A work taken from the line so, or waiting past its `budget` (from when it
// was handed over), is not worked out: its login is refused with the same
// answer when it comes back (at its budget's end at the latest). A work
// that runs is never given up.
//
//   a request's work   moves on                          to
//   none               Check, its place in the line      waiting, then running
//   none               Check, no place                   none (phFull)
//   waiting            its budget over, or its place     refused
//                      taken by a login that gives way after it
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

#include "platform/http/admission.h"
#include "server/wms_terminal.h"

namespace trelvik {

// Hash works running at once.
inline constexpr size_t kPinHashThreads = 2;
// Clients whose logins succeeded remembered, the latest.
inline constexpr size_t kPinHashAtWorkKept = 4096;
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
// when none) and the request's address (ClientShareKey).
struct TWmsPinClient {
  std::string Device;
  std::string Address;
};

class TWmsPinHashPool {
 public:
  using TWork = std::function<TWmsPinWork()>;
  using TMoment = std::chrono::steady_clock::time_point;
  using TMomentClock = std::function<TMoment()>;
  enum class TState { phDone, phPending, phFull };

  explicit TWmsPinHashPool(size_t threads = kPinHashThreads,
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
  // for it. The login counts as asked from here (once a request).
  bool Admits(uint64_t id, const TWmsPinClient& client);
  // Whether the work of request `id` waits or runs still (within its
  // budget), and till when its login may stay set aside, as Check.
  bool Pending(uint64_t id, TMoment& retryAt);
  // A login of the client succeeded: it is a terminal at work (till
  // kPinHashAtWorkKept clients succeeded after it).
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
    std::string Device;   // "d:" and the device id
    std::string Address;  // "a:" and the address
    size_t Weight = 1;
    uint64_t Serial = 0;  // order of handing over
    TMoment HandedOver{};
    TMoment Due{};  // its budget's end
  };
  struct TEnded {
    TWmsPinWork Result;
    std::exception_ptr Error;
    TMoment At;
  };
  // Logins a device or an address asked in the current stretch of
  // kAdmissionGrace and in the one before it.
  struct TAsked {
    size_t Now = 0;
    size_t Before = 0;
    TMoment From{};  // the current stretch's start
  };

  void Run();
  // Under the lock: the works waiting past their budget refused.
  void Expire(TMoment now);
  // Under the lock: the logins `key` asked lately, after `more` asked now.
  size_t Asked(const std::string& key, TMoment now, size_t more);
  TJob JobOf(uint64_t id, const TWmsPinClient& client, TMoment now) const;
  // Under the lock: `job`'s login asked by its device and its address.
  void Ask(const TJob& job, TMoment now);
  // Under the lock: the claim of `job`'s client.
  TAdmissionClaim ClaimOf(const TJob& job, TMoment now);
  // Under the lock, the line not empty: the waiting work that gives way
  // first (`last`: last), and its claim.
  std::deque<TJob>::iterator GivingWay(TMoment now, bool last, TAdmissionClaim& claim);
  // Under the lock: the works running and waiting the place holds at most.
  size_t Places(TMoment now) const;
  // Under the lock: whether a place is found for `job` (its ask counted);
  // `displaced` the waiting work that gives way for it (end when none).
  bool Place(const TJob& job, TMoment now, std::deque<TJob>::iterator& displaced);
  std::deque<TJob>::iterator Waiting(uint64_t id);
  bool PendingLocked(uint64_t id, TMoment now, TMoment& retryAt);

  const size_t FThreadCount;
  const std::chrono::milliseconds FBudget;
  TMomentClock FClock;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TJob> FQueue;
  // Works running: their client's keys and when each started.
  struct TRunning {
    TMoment Started;
  };
  std::unordered_map<uint64_t, TRunning> FRunning;
  std::unordered_set<uint64_t> FForgotten;  // running, no longer wanted
  std::unordered_set<uint64_t> FRefused;    // out of the line, not worked out
  std::unordered_set<uint64_t> FAdmitted;   // asked through Admits, not yet handed over
  std::unordered_map<uint64_t, TEnded> FEnded;
  std::unordered_map<std::string, TAsked> FAsked;
  // The mean length of a work ended (zero before the first).
  std::chrono::steady_clock::duration FMeanWork{};
  // Clients at work ("device\naddress"), with the order of their last
  // success.
  std::unordered_map<std::string, uint64_t> FAtWork;
  uint64_t FSuccesses = 0;
  uint64_t FSerials = 0;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
  std::mutex FDoneMutex;  // held while the done function runs or changes
  std::function<void()> FDone;
};

}  // namespace trelvik
