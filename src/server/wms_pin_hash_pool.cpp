/*
 * Works out PIN hashes on a few threads behind a bounded line, so that callers only hand over and
 * collect. Check puts a job into FQueue, Run moves its id to FRunning and then its outcome to
 * FEnded, and a later Check with the same id takes it out; an id put out of the line stays in
 * FRefused until its login comes back. FMutex guards all of this but is released while a hash is
 * worked out and while the done function runs. FRefused and FAdmitted do not age, so a request has
 * to end in Forget or its marks may stay behind.
 */
#include "server/wms_pin_hash_pool.h"

#include <algorithm>

namespace trelvik {
namespace {

// Devices and addresses whose asks are remembered: past this many, those
// that asked nothing in the last two stretches are forgotten (they hold
// nothing either way).
constexpr size_t kAskedKept = 4096;

}  // namespace

TWmsPinHashPool::TWmsPinHashPool(size_t threads, std::chrono::milliseconds budget)
    : FThreadCount(std::max<size_t>(threads, 1)), FBudget(budget) {
  SetClock({});
}

TWmsPinHashPool::~TWmsPinHashPool() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
    FQueue.clear();
  }
  FChanged.notify_all();
  // A running work cannot be broken off, so this waits for it, and the done function may still be
  // called until the last join; what it uses has to live that long.
  for (std::thread& thread : FThreads) thread.join();
}

void TWmsPinHashPool::SetDone(std::function<void()> done) {
  std::lock_guard lock(FDoneMutex);
  FDone = std::move(done);
}

void TWmsPinHashPool::SetClock(TMomentClock clock) {
  std::lock_guard lock(FMutex);
  FClock = clock ? std::move(clock) : TMomentClock([] { return std::chrono::steady_clock::now(); });
}

TWmsPinHashPool::TJob TWmsPinHashPool::JobOf(uint64_t id, const TWmsPinClient& client,
                                             TMoment now) const {
  TJob job;
  job.Id = id;
  job.Device = "d:" + client.Device;
  job.Address = "a:" + client.Address;
  job.Weight = FAtWork.count(client.Device + "\n" + client.Address) > 0 ? kAdmissionWorkingWeight : 1;
  job.HandedOver = now;
  job.Due = now + FBudget;
  return job;
}

size_t TWmsPinHashPool::Asked(const std::string& key, TMoment now, size_t more) {
  if (more == 0) {
    auto found = FAsked.find(key);
    if (found == FAsked.end()) return 0;
  }
  TAsked& asked = FAsked[key];
  if (now - asked.From >= kAdmissionGrace) {
    // A stretch that ended less than one further grace ago becomes Before; after a longer silence
    // both counts are out of date. Five asks still count at 1.5 graces after From and are gone at
    // 2.
    asked.Before = now - asked.From >= 2 * kAdmissionGrace ? 0 : asked.Now;
    asked.Now = 0;
    asked.From = now;
  }
  asked.Now += more;
  const size_t held = asked.Now + asked.Before;
  if (more > 0 && FAsked.size() > kAskedKept) {
    std::erase_if(FAsked, [now](const auto& each) {
      return now - each.second.From >= 2 * kAdmissionGrace;
    });
  }
  return held;
}

TAdmissionClaim TWmsPinHashPool::ClaimOf(const TJob& job, TMoment now) {
  TAdmissionClaim claim;
  // The larger, not the sum: one login is asked under both keys and would count twice.
  claim.Held = std::max(Asked(job.Device, now, 0), Asked(job.Address, now, 0));
  claim.Weight = job.Weight;
  claim.Progress = job.HandedOver;
  claim.Serial = job.Serial;
  return claim;
}

size_t TWmsPinHashPool::Places(TMoment now) const {
  const auto budget = std::chrono::duration_cast<std::chrono::steady_clock::duration>(FBudget);
  // Until a work has ended its length is not known, only that the running
  // ones take at least what they took so far: each counts as the whole
  // budget long, one waiting per thread.
  auto work = FMeanWork > FMeanWork.zero() ? FMeanWork : budget;
  for (const auto& [id, running] : FRunning) work = std::max(work, now - running.Started);
  work = std::max(work, std::chrono::steady_clock::duration(1));
  // With a budget of 1500 ms and two threads, a mean of 75 ms gives 20 waiting per thread, 42
  // places in all; a work already running for 400 ms cuts that to 3 per thread, 8 places.
  const auto waiting = static_cast<size_t>(budget / work) * FThreadCount;
  return FThreadCount + std::max<size_t>(waiting, 1);
}

std::deque<TWmsPinHashPool::TJob>::iterator TWmsPinHashPool::Waiting(uint64_t id) {
  return std::find_if(FQueue.begin(), FQueue.end(), [id](const TJob& job) { return job.Id == id; });
}

void TWmsPinHashPool::Expire(TMoment now) {
  for (auto job = FQueue.begin(); job != FQueue.end();) {
    if (job->Due > now) {
      ++job;
      continue;
    }
    FRefused.insert(job->Id);
    job = FQueue.erase(job);
  }
}

void TWmsPinHashPool::Ask(const TJob& job, TMoment now) {
  Asked(job.Device, now, 1);
  Asked(job.Address, now, 1);
}

std::deque<TWmsPinHashPool::TJob>::iterator TWmsPinHashPool::GivingWay(TMoment now, bool last,
                                                                    TAdmissionClaim& claim) {
  auto chosen = FQueue.begin();
  claim = ClaimOf(*chosen, now);
  for (auto each = std::next(FQueue.begin()); each != FQueue.end(); ++each) {
    const TAdmissionClaim other = ClaimOf(*each, now);
    // For the last one the arguments swap: the choice moves on whenever the chosen job would give
    // way before the other.
    if (last ? GivesWayBefore(claim, other) : GivesWayBefore(other, claim)) {
      chosen = each;
      claim = other;
    }
  }
  return chosen;
}

bool TWmsPinHashPool::Place(const TJob& job, TMoment now, std::deque<TJob>::iterator& displaced) {
  displaced = FQueue.end();
  if (FQueue.size() + FRunning.size() < Places(now)) return true;
  if (FQueue.empty()) return false;
  // Full: the waiting work that gives way first gives way to this one,
  // unless this one would give way before it.
  TAdmissionClaim firstClaim;
  const auto first = GivingWay(now, false, firstClaim);
  TAdmissionClaim own = ClaimOf(job, now);
  // The job has no serial yet; 0 would pass for the oldest, so it is compared under the number
  // Check would give it next.
  own.Serial = FSerials + 1;
  if (GivesWayBefore(own, firstClaim)) return false;
  displaced = first;
  return true;
}

bool TWmsPinHashPool::PendingLocked(uint64_t id, TMoment now, TMoment& retryAt) {
  if (FRunning.count(id) > 0) {
    retryAt = now + kPinHashLongestWait;
    return true;
  }
  auto waiting = Waiting(id);
  if (waiting == FQueue.end()) return false;
  if (waiting->Due <= now) {
    FQueue.erase(waiting);
    // Check looks into FRefused right after this call, so a job found late is answered phFull in
    // that same Check.
    FRefused.insert(id);
    return false;
  }
  retryAt = waiting->Due;
  return true;
}

TWmsPinHashPool::TState TWmsPinHashPool::Check(uint64_t id, const TWmsPinClient& client,
                                               const TWork& work, TWmsPinWork& result,
                                               TMoment& retryAt) {
  std::unique_lock lock(FMutex);
  const TMoment now = FClock();
  if (auto ended = FEnded.find(id); ended != FEnded.end()) {
    TEnded taken = std::move(ended->second);
    FEnded.erase(ended);
    if (taken.Error) std::rethrow_exception(taken.Error);
    result = std::move(taken.Result);
    return TState::phDone;
  }
  if (PendingLocked(id, now, retryAt)) return TState::phPending;
  if (FRefused.erase(id) > 0) return TState::phFull;
  std::erase_if(FEnded, [now](const auto& each) { return now - each.second.At > kPinHashKeptFor; });
  Expire(now);
  TJob job = JobOf(id, client, now);
  job.Work = work;
  // Admits may have counted this login already; a mark found and removed here keeps it from being
  // counted twice.
  if (FAdmitted.erase(id) == 0) Ask(job, now);
  std::deque<TJob>::iterator displaced;
  if (!Place(job, now, displaced)) return TState::phFull;
  if (displaced != FQueue.end()) {
    // Its login learns it when it comes back, at its budget's end at the
    // latest.
    FRefused.insert(displaced->Id);
    FQueue.erase(displaced);
  }
  job.Serial = ++FSerials;
  retryAt = job.Due;
  FQueue.push_back(std::move(job));
  if (FThreads.size() < FThreadCount && FThreads.size() < FQueue.size() + FRunning.size())
    FThreads.emplace_back([this] { Run(); });
  lock.unlock();
  FChanged.notify_one();
  return TState::phPending;
}

bool TWmsPinHashPool::Admits(uint64_t id, const TWmsPinClient& client) {
  std::lock_guard lock(FMutex);
  const TMoment now = FClock();
  TMoment retryAt;
  if (FEnded.count(id) > 0 || PendingLocked(id, now, retryAt)) return true;
  if (FRefused.count(id) > 0) return false;
  Expire(now);
  const TJob job = JobOf(id, client, now);
  if (FAdmitted.insert(id).second) Ask(job, now);
  std::deque<TJob>::iterator displaced;
  // Only a forecast: the displaced job stays in the line and no place is held, so Check may still
  // answer phFull.
  return Place(job, now, displaced);
}

bool TWmsPinHashPool::Pending(uint64_t id, TMoment& retryAt) {
  std::lock_guard lock(FMutex);
  return PendingLocked(id, FClock(), retryAt);
}

void TWmsPinHashPool::Succeeded(const TWmsPinClient& client) {
  std::lock_guard lock(FMutex);
  const uint64_t success = ++FSuccesses;
  FAtWork[client.Device + "\n" + client.Address] = success;
  if (FAtWork.size() > kPinHashAtWorkKept) {
    std::erase_if(FAtWork, [success](const auto& each) {
      // The sweep goes down to about half, so it does not run again at the next success: at
      // success 5000 the entries numbered 2952 and up stay.
      return each.second + kPinHashAtWorkKept / 2 < success;
    });
  }
}

void TWmsPinHashPool::Forget(uint64_t id) {
  std::lock_guard lock(FMutex);
  FEnded.erase(id);
  FRefused.erase(id);
  FAdmitted.erase(id);
  std::erase_if(FQueue, [id](const TJob& job) { return job.Id == id; });
  // The running work cannot be stopped, so the mark tells Run to drop its result.
  if (FRunning.count(id) > 0) FForgotten.insert(id);
}

size_t TWmsPinHashPool::Busy() const {
  std::lock_guard lock(FMutex);
  return FQueue.size() + FRunning.size();
}

void TWmsPinHashPool::Run() {
  for (;;) {
    TJob job;
    TMoment started;
    {
      std::unique_lock lock(FMutex);
      for (;;) {
        FChanged.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FStopping) return;
        started = FClock();
        Expire(started);
        if (!FQueue.empty()) break;
      }
      TAdmissionClaim lastClaim;
      const auto last = GivingWay(started, true, lastClaim);
      job = std::move(*last);
      FQueue.erase(last);
      // Recorded under the same lock that takes it out of the line; between two locks a Check
      // would find the id nowhere and hand the work over again.
      FRunning.emplace(job.Id, TRunning{started});
    }
    TEnded ended;
    try {
      ended.Result = job.Work();
    } catch (...) {
      ended.Error = std::current_exception();
    }
    {
      std::lock_guard lock(FMutex);
      FRunning.erase(job.Id);
      ended.At = FClock();
      const auto took = ended.At - started;
      // A mean of 80 ms and a work of 160 ms give (560 + 160) / 8 = 90 ms, so one slow work moves
      // the mean by an eighth of the difference.
      FMeanWork = FMeanWork == FMeanWork.zero() ? took : (FMeanWork * 7 + took) / 8;
      if (FForgotten.erase(job.Id) == 0) FEnded[job.Id] = std::move(ended);
    }
    // Called after the result is stored and FMutex released, so a login woken by the done function
    // finds its result, and the function may ask the pool itself.
    std::lock_guard lock(FDoneMutex);
    if (FDone) FDone();
  }
}

}  // namespace trelvik
