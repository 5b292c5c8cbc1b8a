// TWmsWriteLock: how the dispatcher takes the database's write lock for a
// request that writes, so that a database another program keeps locked
// builds no queue of requests on the one worker thread, each waiting out
// the busy timeout before its 503.
//
// States (Begin moves between them):
//   waiting   (at start) Begin waits for the lock up to the connection's
//             busy timeout, or up to the shorter wait asked for
//             (registration and login: kPublicWriteWaitMs). A busy
//             timeout waited out in full -> holding off.
//   holding off  Begin tries the lock without waiting and raises
//             EDatabaseBusy at once when another program holds it. The
//             lock taken by any request, or kWriteHoldOffSeconds after
//             entering -> waiting.
// Reads never come here: they answer from their snapshot whatever the
// state.
//
// Not thread-safe: the dispatcher's worker thread owns it.
#pragma once

#include <chrono>
#include <functional>

#include "platform/db/connection.h"

namespace trelvik {

// How long registration and login wait for the write lock.
inline constexpr int kPublicWriteWaitMs = 250;
// How long writes try the lock without waiting after one waited out the
// busy timeout.
inline constexpr int kWriteHoldOffSeconds = 5;

class TWmsWriteLock {
 public:
  using TMoment = std::chrono::steady_clock::time_point;
  using TMomentClock = std::function<TMoment()>;

  TWmsWriteLock();
  // The monotonic clock of the hold-off; an empty function restores the
  // steady clock.
  void SetClock(TMomentClock clock);

  // Starts the request's write transaction on the connection, waiting for
  // the lock as the state says: up to `maxWaitMs` when not negative (and
  // the busy timeout is longer), else up to the busy timeout. Raises
  // EDatabaseBusy (kDatabaseBusyMessage) when the lock could not be had,
  // and what StartTransaction raises otherwise.
  void Begin(TUniConnection& connection, int maxWaitMs = -1);
  // Whether Begin now tries without waiting.
  bool HoldingOff() const;

 private:
  TMomentClock FClock;
  bool FHoldingOff = false;
  TMoment FHoldOffUntil{};
};

}  // namespace trelvik
