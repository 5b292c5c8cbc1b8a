/*
 * Lets write requests take turns at the database's write lock without blocking a thread in a busy
 * wait. Begin either opens the transaction, throws EDatabaseBusy once the request's budget is
 * spent, or returns false with the moment to call again. Requests of one writer queue in order of
 * arrival, and while the lock is held elsewhere one waiting request probes for all. Done must
 * follow under the same id, because a successful Begin leaves the request at the head of its
 * writer's queue.
 */
#include "server/wms_write_lock.h"

#include <algorithm>

#include "platform/db/sqlite_driver.h"
#include "platform/db/value.h"
#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {
namespace {

using std::chrono::milliseconds;

// A request set aside, or a writer's write in hand, that was never answered
// (the server stopped meanwhile) is forgotten this long after it came.
constexpr auto kForgetAfter = std::chrono::seconds(60);

}  // namespace

TWmsWriteLock::TWmsWriteLock() { SetClock({}); }

// An empty clock selects steady_clock, so FClock is callable without a check.
void TWmsWriteLock::SetClock(TMomentClock clock) {
  FClock = clock ? std::move(clock) : TMomentClock([] { return std::chrono::steady_clock::now(); });
}

int TWmsWriteLock::BusyTimeoutMs(const TUniConnection& connection) {
  const std::string busy = Trim(connection.SpecificOption("BusyTimeout"));
  if (!busy.empty()) {
    try {
      return std::max(0, TDbValue(busy).AsInteger());
    } catch (const std::exception&) {
      // As the connection took it: its own default.
    }
  }
  return TSqliteOpenOptions().BusyTimeoutMs;
}

bool TWmsWriteLock::TryBegin(TUniConnection& connection) {
  return connection.RunWaitingAtMost(0, [&] { connection.StartTransaction(); });
}

void TWmsWriteLock::Wake() {
  if (FWake) FWake();
}

bool TWmsWriteLock::Begin(TUniConnection& connection, uint64_t id, const std::string& writer,
                          int budgetMs, TMoment& retryAt) {
  const TMoment now = FClock();
  Prune(now);
  if (id != 0 && !writer.empty() && FWriterOf.find(id) == FWriterOf.end()) {
    FWriters[writer].push_back(id);
    FWriterOf.emplace(id, TInHand{writer, now});
  }
  // With id 0 the deadline stays at now, so such a call gets one attempt and then throws.
  TMoment deadline = now;
  if (id != 0) {
    auto [wait, fresh] = FWaiting.try_emplace(id);
    // Only the first call sets the deadline: with a budget of 5000 ms, a repeat after 300 ms has
    // 4700 ms left.
    if (fresh) wait->second = now + milliseconds(std::max(budgetMs, 0));
    deadline = wait->second;
  }
  const bool over = now >= deadline;
  // Behind another write of its writer: it waits for that one to be done.
  if (!writer.empty() && id != 0 && FWriters[writer].front() != id) {
    if (over) throw EDatabaseBusy(kDatabaseBusyMessage);
    retryAt = deadline;
    return false;
  }
  // While the lock is known to be taken, calls before the next probe skip the database, except for
  // a last attempt at the deadline.
  if (!FTaken || now >= FNextProbe || over) {
    if (TryBegin(connection)) {
      FWaiting.erase(id);
      if (FProber == id) FProber = 0;
      if (FTaken) {
        // The others set aside may have it now, one after another.
        FTaken = false;
        if (!FWaiting.empty()) Wake();
      }
      return true;
    }
    FTaken = true;
    FNextProbe = now + milliseconds(kWriteRetryMs);
  }
  if (over) throw EDatabaseBusy(kDatabaseBusyMessage);
  if (FProber == 0 || FWaiting.find(FProber) == FWaiting.end()) FProber = id;
  // Requests other than the prober sleep until their deadline and count on Wake to be called
  // sooner.
  retryAt = FProber == id ? std::min(FNextProbe, deadline) : deadline;
  return false;
}

bool TWmsWriteLock::Retry(uint64_t id, int budgetMs, TMoment& retryAt) {
  const auto inHand = FWriterOf.find(id);
  if (id == 0 || inHand == FWriterOf.end()) return false;
  const TMoment now = FClock();
  // The budget runs from the first Begin, not from this call, and the request keeps its place in
  // the queue.
  const TMoment deadline = inHand->second.Since + milliseconds(std::max(budgetMs, 0));
  if (now >= deadline) return false;
  FWaiting[id] = deadline;
  retryAt = std::min(now + milliseconds(kWriteRetryMs), deadline);
  return true;
}

void TWmsWriteLock::Done(uint64_t id) {
  if (id == 0) return;
  Leave(id);
}

void TWmsWriteLock::Leave(uint64_t id) {
  bool wake = false;
  if (FWaiting.erase(id) > 0 && FProber == id) {
    // Another one set aside takes over the probing.
    FProber = 0;
    wake = !FWaiting.empty();
  }
  auto inHand = FWriterOf.find(id);
  if (inHand != FWriterOf.end()) {
    auto line = FWriters.find(inHand->second.Writer);
    if (line != FWriters.end()) {
      std::deque<uint64_t>& ids = line->second;
      // Read before the removal, since only the head's departure lets the next write proceed.
      const bool first = !ids.empty() && ids.front() == id;
      ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
      // The writer's next write goes on.
      if (ids.empty())
        FWriters.erase(line);
      else if (first)
        wake = true;
    }
    FWriterOf.erase(inHand);
  }
  if (wake) Wake();
}

void TWmsWriteLock::Prune(TMoment now) {
  if (now - FPrunedAt < std::chrono::seconds(1)) return;
  FPrunedAt = now;
  std::vector<uint64_t> stale;
  for (const auto& [id, deadline] : FWaiting)
    if (now - deadline > kForgetAfter) stale.push_back(id);
  for (const auto& [id, inHand] : FWriterOf)
    if (now - inHand.Since > kForgetAfter) stale.push_back(id);
  // Leave erases from both maps, so ids are collected first; one listed twice is harmless.
  for (uint64_t id : stale) Leave(id);
}

}  // namespace trelvik
