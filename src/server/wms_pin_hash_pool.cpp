#include "server/wms_pin_hash_pool.h"

#include <algorithm>
#include <tuple>

namespace trelvik {
namespace {

// Turns remembered of devices and clients: past this many, those taken
// longer than kTurnsKept turns ago are forgotten (they sort first either
// way, as never taken).
constexpr size_t kTakenKept = 4096;
constexpr uint64_t kTurnsKept = 1024;

}  // namespace

TWmsPinHashPool::TWmsPinHashPool(size_t threads, size_t waiting, size_t perClient,
                                 std::chrono::milliseconds budget)
    : FThreadCount(std::max<size_t>(threads, 1)),
      FMaxWaiting(waiting),
      FPerClient(perClient),
      FBudget(budget) {
  SetClock({});
}

TWmsPinHashPool::~TWmsPinHashPool() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
    FQueue.clear();
  }
  FChanged.notify_all();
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

TWmsPinHashPool::TJob TWmsPinHashPool::JobOf(uint64_t id, const TWmsPinClient& client) const {
  TJob job;
  job.Id = id;
  job.Device = "d:" + client.Device;
  job.Client = "c:" + client.Device + "\n" + client.Address;
  job.Refusals = client.Refusals;
  job.Trusted = FTrusted.count(job.Client) > 0;
  return job;
}

std::deque<TWmsPinHashPool::TJob>::iterator TWmsPinHashPool::Waiting(uint64_t id) {
  return std::find_if(FQueue.begin(), FQueue.end(), [id](const TJob& job) { return job.Id == id; });
}

uint64_t TWmsPinHashPool::TakenAt(const std::string& key) const {
  auto found = FTaken.find(key);
  return found == FTaken.end() ? 0 : found->second;
}

bool TWmsPinHashPool::Before(const TJob& a, const TJob& b) const {
  return std::make_tuple(!a.Trusted, a.Refusals, TakenAt(a.Device), TakenAt(a.Client), a.Arrival) <
         std::make_tuple(!b.Trusted, b.Refusals, TakenAt(b.Device), TakenAt(b.Client), b.Arrival);
}

std::deque<TWmsPinHashPool::TJob>::iterator TWmsPinHashPool::Next() {
  return std::min_element(FQueue.begin(), FQueue.end(),
                          [this](const TJob& a, const TJob& b) { return Before(a, b); });
}

std::deque<TWmsPinHashPool::TJob>::iterator TWmsPinHashPool::Last() {
  return std::max_element(FQueue.begin(), FQueue.end(),
                          [this](const TJob& a, const TJob& b) { return Before(a, b); });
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

bool TWmsPinHashPool::Place(const TJob& job, std::deque<TJob>::iterator& displaced) {
  displaced = FQueue.end();
  // A client's works, running or waiting: the threads and its own line.
  auto own = static_cast<size_t>(std::count_if(
      FQueue.begin(), FQueue.end(), [&job](const TJob& each) { return each.Client == job.Client; }));
  own += static_cast<size_t>(std::count_if(FRunning.begin(), FRunning.end(), [&job](const auto& each) {
    return each.second == job.Client;
  }));
  if (own >= FThreadCount + FPerClient) return false;
  if (FQueue.size() + FRunning.size() < FThreadCount + FMaxWaiting) return true;
  if (FQueue.empty()) return false;
  // The line full: the work taken last gives way to one taken before it.
  auto last = Last();
  if (!Before(job, *last)) return false;
  displaced = last;
  return true;
}

bool TWmsPinHashPool::PendingLocked(uint64_t id, TMoment now, TMoment& retryAt,
                                    const TWmsPinClient* client) {
  if (FRunning.count(id) > 0) {
    retryAt = now + kPinHashLongestWait;
    return true;
  }
  auto waiting = Waiting(id);
  if (waiting == FQueue.end()) return false;
  if (waiting->Due <= now) {
    FQueue.erase(waiting);
    FRefused.insert(id);
    return false;
  }
  if (client) waiting->Refusals = client->Refusals;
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
  if (PendingLocked(id, now, retryAt, &client)) return TState::phPending;
  if (FRefused.erase(id) > 0) return TState::phFull;
  std::erase_if(FEnded, [now](const auto& each) { return now - each.second.At > kPinHashKeptFor; });
  Expire(now);
  TJob job = JobOf(id, client);
  job.Work = work;
  job.Arrival = ++FArrivals;
  job.Due = now + FBudget;
  std::deque<TJob>::iterator displaced;
  if (!Place(job, displaced)) return TState::phFull;
  if (displaced != FQueue.end()) {
    // Its login learns it when it comes back, at its budget's end at the
    // latest.
    FRefused.insert(displaced->Id);
    FQueue.erase(displaced);
  }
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
  if (FEnded.count(id) > 0 || PendingLocked(id, now, retryAt, &client)) return true;
  if (FRefused.count(id) > 0) return false;
  Expire(now);
  std::deque<TJob>::iterator displaced;
  TJob job = JobOf(id, client);
  job.Arrival = FArrivals + 1;
  return Place(job, displaced);
}

bool TWmsPinHashPool::Pending(uint64_t id, const TWmsPinClient& client, TMoment& retryAt) {
  std::lock_guard lock(FMutex);
  return PendingLocked(id, FClock(), retryAt, &client);
}

void TWmsPinHashPool::Succeeded(const TWmsPinClient& client) {
  std::lock_guard lock(FMutex);
  const TJob job = JobOf(0, client);
  FTaken.erase(job.Device);
  FTaken.erase(job.Client);
  const uint64_t success = ++FSuccesses;
  FTrusted[job.Client] = success;
  if (FTrusted.size() > kPinHashTrustedKept) {
    std::erase_if(FTrusted, [success](const auto& each) {
      return each.second + kPinHashTrustedKept / 2 < success;
    });
  }
}

void TWmsPinHashPool::Forget(uint64_t id) {
  std::lock_guard lock(FMutex);
  FEnded.erase(id);
  FRefused.erase(id);
  std::erase_if(FQueue, [id](const TJob& job) { return job.Id == id; });
  if (FRunning.count(id) > 0) FForgotten.insert(id);
}

size_t TWmsPinHashPool::Busy() const {
  std::lock_guard lock(FMutex);
  return FQueue.size() + FRunning.size();
}

void TWmsPinHashPool::Run() {
  for (;;) {
    TJob job;
    {
      std::unique_lock lock(FMutex);
      for (;;) {
        FChanged.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FStopping) return;
        Expire(FClock());
        if (!FQueue.empty()) break;
      }
      auto next = Next();
      job = std::move(*next);
      FQueue.erase(next);
      FRunning.emplace(job.Id, job.Client);
      const uint64_t turn = ++FTurns;
      if (FTaken.size() >= kTakenKept) {
        std::erase_if(FTaken, [turn](const auto& each) { return each.second + kTurnsKept < turn; });
      }
      FTaken[job.Device] = turn;
      FTaken[job.Client] = turn;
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
      if (FForgotten.erase(job.Id) == 0) FEnded[job.Id] = std::move(ended);
    }
    std::lock_guard lock(FDoneMutex);
    if (FDone) FDone();
  }
}

}  // namespace trelvik
