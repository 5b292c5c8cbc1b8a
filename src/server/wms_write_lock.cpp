#include "server/wms_write_lock.h"

#include "platform/db/sqlite_driver.h"
#include "platform/error.h"

namespace trelvik {

TWmsWriteLock::TWmsWriteLock() { SetClock({}); }

void TWmsWriteLock::SetClock(TMomentClock clock) {
  FClock = clock ? std::move(clock) : TMomentClock([] { return std::chrono::steady_clock::now(); });
}

bool TWmsWriteLock::InForce(const THoldOff& holdOff) const {
  return holdOff.On && FClock() < holdOff.Until;
}

void TWmsWriteLock::Enter(THoldOff& holdOff) {
  holdOff.On = true;
  holdOff.Until = FClock() + std::chrono::seconds(kWriteHoldOffSeconds);
}

bool TWmsWriteLock::HoldingOff(int maxWaitMs) const {
  return InForce(FAll) || (maxWaitMs >= 0 && InForce(FBounded));
}

void TWmsWriteLock::Begin(TUniConnection& connection, int maxWaitMs) {
  const auto begin = [&] { connection.StartTransaction(); };
  const bool bounded = maxWaitMs >= 0;
  const bool holdingOff = HoldingOff(maxWaitMs);
  // The writes behind one that waited out its whole wait would each wait
  // as long: those of its kind try without waiting for a while.
  if (holdingOff || bounded) {
    FLastWaitMs = holdingOff ? 0 : maxWaitMs;
    if (!connection.RunWaitingAtMost(FLastWaitMs, begin)) {
      if (!holdingOff) Enter(FBounded);
      throw EDatabaseBusy(kDatabaseBusyMessage);
    }
  } else {
    FLastWaitMs = -1;
    try {
      begin();
    } catch (const EDatabaseBusy&) {
      Enter(FAll);
      throw;
    }
  }
  FAll.On = false;
  FBounded.On = false;
}

}  // namespace trelvik
