// TWmsWriteLock: how the dispatcher takes the database's write lock for a
// request that writes, without ever waiting for it on the worker thread, so
// that a database another program keeps locked (the office's long posting)
// holds up no other request.
//
// A write tries the lock without waiting. When another program holds it,
// the request is set aside (the HTTP server hands it back later:
// TWmsHttpResponse::Later) and tries again, until its budget, counted from
// its first try, runs out: the connection's busy timeout for a terminal's
// write and a login, kPublicWriteWaitMs for registration, which anyone may
// send. Then it is refused with EDatabaseBusy (503 "zajeta"), as a wait of
// that long was before.
//
// While the lock is known taken, the requests set aside do not each try it:
// one of them, the prober, tries every kWriteRetryMs, the others wait until
// their budget ends, or until they are woken (the wake function) when a
// write got the lock or the prober left.
//
//   state   entered when              Begin then
//   free    (at start) a write got    tries: got -> free, and the others
//           the lock                  set aside are woken; taken -> taken,
//                                     set aside as the prober
//   taken   a write found the lock    tries only when the next probe is due
//           taken                     or its budget is over; otherwise set
//                                     aside, as the prober (until the next
//                                     probe) when no other one is, else
//                                     until its budget ends
//
// A terminal's writes keep their order: a write of a writer (the terminal's
// device) that has another write in hand (from its first Begin until Done)
// is set aside behind it, whatever connection it came on, and is woken when
// that one is done. A request that cannot be set aside (id 0: the head of
// a request, before its body) tries once and is refused at once.
//
// Not thread-safe: the dispatcher's worker thread owns it. Reads never come
// here: they answer from their snapshot whatever the state.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik {

// How long registration waits for the write lock.
inline constexpr int kPublicWriteWaitMs = 250;
// How often a write set aside tries the lock another program holds.
inline constexpr int kWriteRetryMs = 5;

class TWmsWriteLock {
 public:
  using TMoment = std::chrono::steady_clock::time_point;
  using TMomentClock = std::function<TMoment()>;

  TWmsWriteLock();
  // The monotonic clock of budgets and probes; an empty function restores
  // the steady clock.
  void SetClock(TMomentClock clock);
  // Called (on the worker) when the requests set aside should come back
  // now: a write got the lock after it was found taken, the prober or a
  // writer's write in hand is done.
  void SetWake(std::function<void()> wake) { FWake = std::move(wake); }

  // The budget of a terminal's write: the connection's busy timeout (its
  // option "BusyTimeout", else SQLite's default of this program, 5000 ms).
  static int BusyTimeoutMs(const TUniConnection& connection);

  // Starts the write transaction of request `id` of `writer` (empty: no
  // order to keep) on the connection: true when it is open. False when the
  // request is to be set aside until `retryAt`. Raises EDatabaseBusy
  // (kDatabaseBusyMessage) when its budget of `budgetMs` ran out (at once
  // for id 0), and what StartTransaction raises otherwise.
  bool Begin(TUniConnection& connection, uint64_t id, const std::string& writer, int budgetMs,
             TMoment& retryAt);
  // The request is answered (written, refused, or failed): its writer's
  // next write may go on. Nothing for a request that never began.
  void Done(uint64_t id);
  // A statement of request `id`'s write found a lock it would wait for and
  // the write was rolled back: the request waits as one that found the
  // lock taken, its writer's next writes behind it, and is to be tried
  // again at `retryAt` (kWriteRetryMs on). False when its budget of
  // `budgetMs` from its first Begin is over, or it has no writer (id 0, or
  // no write of a writer in hand).
  bool Retry(uint64_t id, int budgetMs, TMoment& retryAt);

  // Whether the lock was found taken by the last try.
  bool Taken() const { return FTaken; }
  // Requests waiting for the lock or behind their writer's write.
  size_t Waiting() const { return FWaiting.size(); }

 private:
  struct TInHand {
    std::string Writer;
    TMoment Since;  // its first Begin
  };

  bool TryBegin(TUniConnection& connection);
  void Wake();
  // Forgets requests whose budget ended long ago without Done (the server
  // stopped with them set aside).
  void Prune(TMoment now);
  void Leave(uint64_t id);

  TMomentClock FClock;
  std::function<void()> FWake;
  bool FTaken = false;
  TMoment FNextProbe{};
  uint64_t FProber = 0;  // 0: none
  // Requests waiting for the lock, by id, with the end of their budget:
  // from their first try until they get the lock or are answered.
  std::unordered_map<uint64_t, TMoment> FWaiting;
  // Each writer's writes in hand, the one going first in front, and the
  // writer of each.
  std::unordered_map<std::string, std::deque<uint64_t>> FWriters;
  std::unordered_map<uint64_t, TInHand> FWriterOf;
  TMoment FPrunedAt{};
};

}  // namespace trelvik
