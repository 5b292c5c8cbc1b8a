#include "server/wms_write_lock.h"

#include "platform/db/sqlite_driver.h"
#include "platform/error.h"

namespace trelvik {

TWmsWriteLock::TWmsWriteLock() { SetClock({}); }

void TWmsWriteLock::SetClock(TMomentClock clock) {
  FClock = clock ? std::move(clock) : TMomentClock([] { return std::chrono::steady_clock::now(); });
}

bool TWmsWriteLock::HoldingOff() const { return FHoldingOff && FClock() < FHoldOffUntil; }

void TWmsWriteLock::Begin(TUniConnection& connection, int maxWaitMs) {
  const auto begin = [&] { connection.StartTransaction(); };
  const bool holdingOff = HoldingOff();
  if (holdingOff || maxWaitMs >= 0) {
    if (!connection.RunWaitingAtMost(holdingOff ? 0 : maxWaitMs, begin))
      throw EDatabaseBusy(kDatabaseBusyMessage);
  } else {
    try {
      begin();
    } catch (const EDatabaseBusy&) {
      // The whole busy timeout went by: the requests behind this one would
      // each wait as long, so they try without waiting for a while.
      FHoldingOff = true;
      FHoldOffUntil = FClock() + std::chrono::seconds(kWriteHoldOffSeconds);
      throw;
    }
  }
  FHoldingOff = false;
}

}  // namespace trelvik
