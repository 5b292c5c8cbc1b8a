// TWmsPinHashPool: the PIN hash work of terminal logins (a PBKDF2 hash of
// 600,000 rounds, about 75 ms), done on a few threads of its own, so that the
// worker thread, which answers every terminal, never spends its time on it.
//
// A login hands its work over under its request's id and is set aside; once
// the work is done the pool calls its done function (the dispatcher wakes
// the requests set aside), and the login, handled again, takes the result
// and goes on. At most `threads` works run at once and `waiting` more wait
// for a thread; a login that finds them all taken is refused at once, with
// nothing handed over (the login endpoint answers 503 "zajeta").
//
//   a request's work   moves on                          to
//   none               Check, room in the pool           waiting, then running
//   none               Check, the pool full              none (phFull)
//   waiting, running   the work ends                     done (done function)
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
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/wms_terminal.h"

namespace trelvik {

// Hash works running at once, and waiting for a thread at most.
inline constexpr size_t kPinHashThreads = 2;
inline constexpr size_t kPinHashWaiting = 8;
// A result nobody takes (its request dropped) is forgotten this long after.
inline constexpr std::chrono::seconds kPinHashKeptFor{60};
// A login set aside for its hash comes back at the latest this long after,
// should the pool's wake be lost.
inline constexpr std::chrono::seconds kPinHashLongestWait{10};
// The answer (503 "zajeta") to a login that finds the pool full.
inline constexpr char kPinHashBusyMessage[] =
    "Serwer sprawdza teraz zbyt wiele logowań naraz. Spróbuj ponownie za chwilę.";

class TWmsPinHashPool {
 public:
  using TWork = std::function<TWmsPinWork()>;
  enum class TState { phDone, phPending, phFull };

  explicit TWmsPinHashPool(size_t threads = kPinHashThreads, size_t waiting = kPinHashWaiting);
  ~TWmsPinHashPool();
  TWmsPinHashPool(const TWmsPinHashPool&) = delete;
  TWmsPinHashPool& operator=(const TWmsPinHashPool&) = delete;

  // Called on a pool thread after each work ends; an empty function none.
  // Once SetDone returns, the function it replaced is no longer running.
  void SetDone(std::function<void()> done);

  // The work of request `id`: phDone with its `result` when it has ended
  // (taken now: a later Check hands `work` over again); phPending when it
  // waits or runs, or was handed over now; phFull when the pool has no room
  // (nothing handed over). Raises what the work raised, once.
  TState Check(uint64_t id, const TWork& work, TWmsPinWork& result);
  // Whether Check of request `id` would not answer phFull: its work is
  // under way or done, or the pool has room for it.
  bool Admits(uint64_t id) const;
  // The request is answered: its result, or the work still to come, is no
  // longer wanted.
  void Forget(uint64_t id);
  // Works waiting or running.
  size_t Busy() const;

 private:
  struct TJob {
    uint64_t Id;
    TWork Work;
  };
  struct TEnded {
    TWmsPinWork Result;
    std::exception_ptr Error;
    std::chrono::steady_clock::time_point At;
  };

  void Run();
  bool Waiting(uint64_t id) const;
  bool Full() const;

  const size_t FThreadCount;
  const size_t FMaxWaiting;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TJob> FQueue;
  std::unordered_set<uint64_t> FRunning;
  std::unordered_set<uint64_t> FForgotten;  // running, no longer wanted
  std::unordered_map<uint64_t, TEnded> FEnded;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
  std::mutex FDoneMutex;  // held while the done function runs or changes
  std::function<void()> FDone;
};

}  // namespace trelvik
