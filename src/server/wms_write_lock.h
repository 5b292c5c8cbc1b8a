// TWmsWriteLock: how the dispatcher takes the database's write lock for a
// request that writes, so that a database another program keeps locked
// builds no queue of requests on the one worker thread, each waiting out
// its wait before its 503.
//
// A write waits for the lock up to the connection's busy timeout (a
// terminal's write), or up to a shorter bound (registration and login,
// which anyone may send: kPublicWriteWaitMs). Two hold-offs, each entered
// when a wait of its kind runs out in full and left when any write gets the
// lock or kWriteHoldOffSeconds after entering:
//
//   state            entered when               Begin then
//   waiting          (at start; any write       waits as asked
//                    gets the lock)
//   bounded off      a bounded wait ran out     a bounded write tries without
//                                               waiting; a write of the busy
//                                               timeout still waits
//   all off          the busy timeout ran out   every write tries without
//                                               waiting
//
// Trying without waiting raises EDatabaseBusy at once when another program
// holds the lock, so a crowd of registrations behind the office's long
// posting costs one bounded wait, not one each. Reads never come here: they
// answer from their snapshot whatever the state.
//
// Not thread-safe: the dispatcher's worker thread owns it.
#pragma once

#include <chrono>
#include <functional>

#include "platform/db/connection.h"

namespace trelvik {

// How long registration and login wait for the write lock.
inline constexpr int kPublicWriteWaitMs = 250;
// How long writes try the lock without waiting after one waited out its
// wait.
inline constexpr int kWriteHoldOffSeconds = 5;

class TWmsWriteLock {
 public:
  using TMoment = std::chrono::steady_clock::time_point;
  using TMomentClock = std::function<TMoment()>;

  TWmsWriteLock();
  // The monotonic clock of the hold-offs; an empty function restores the
  // steady clock.
  void SetClock(TMomentClock clock);

  // Starts the request's write transaction on the connection, waiting for
  // the lock as the state says: up to `maxWaitMs` when not negative (a
  // bounded wait; at most the busy timeout), else up to the busy timeout.
  // Raises EDatabaseBusy (kDatabaseBusyMessage) when the lock could not be
  // had, and what StartTransaction raises otherwise.
  void Begin(TUniConnection& connection, int maxWaitMs = -1);
  // Whether Begin with this `maxWaitMs` now tries without waiting.
  bool HoldingOff(int maxWaitMs = -1) const;
  // How the last Begin waited for the lock: 0 when it tried without
  // waiting, its bound when bounded, -1 up to the busy timeout.
  int LastWaitMs() const { return FLastWaitMs; }

 private:
  struct THoldOff {
    bool On = false;
    TMoment Until{};
  };
  bool InForce(const THoldOff& holdOff) const;
  void Enter(THoldOff& holdOff);

  TMomentClock FClock;
  THoldOff FAll;      // a busy timeout waited out
  THoldOff FBounded;  // a bounded wait waited out
  int FLastWaitMs = -1;
};

}  // namespace trelvik
