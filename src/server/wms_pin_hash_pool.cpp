#include "server/wms_pin_hash_pool.h"

#include <algorithm>

namespace trelvik {

TWmsPinHashPool::TWmsPinHashPool(size_t threads, size_t waiting)
    : FThreadCount(std::max<size_t>(threads, 1)), FMaxWaiting(waiting) {}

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

bool TWmsPinHashPool::Waiting(uint64_t id) const {
  return std::any_of(FQueue.begin(), FQueue.end(), [id](const TJob& job) { return job.Id == id; });
}

TWmsPinHashPool::TState TWmsPinHashPool::Check(uint64_t id, const TWork& work,
                                               TWmsPinWork& result) {
  std::unique_lock lock(FMutex);
  const auto now = std::chrono::steady_clock::now();
  if (auto ended = FEnded.find(id); ended != FEnded.end()) {
    TEnded taken = std::move(ended->second);
    FEnded.erase(ended);
    if (taken.Error) std::rethrow_exception(taken.Error);
    result = std::move(taken.Result);
    return TState::phDone;
  }
  if (FRunning.count(id) > 0 || Waiting(id)) return TState::phPending;
  std::erase_if(FEnded, [now](const auto& each) { return now - each.second.At > kPinHashKeptFor; });
  if (Full()) return TState::phFull;
  FQueue.push_back({id, work});
  if (FThreads.size() < FThreadCount && FThreads.size() < FQueue.size() + FRunning.size())
    FThreads.emplace_back([this] { Run(); });
  lock.unlock();
  FChanged.notify_one();
  return TState::phPending;
}

bool TWmsPinHashPool::Full() const {
  // Every thread busy and the waiting line full.
  return FQueue.size() + FRunning.size() >= FThreadCount + FMaxWaiting;
}

bool TWmsPinHashPool::Admits(uint64_t id) const {
  std::lock_guard lock(FMutex);
  return !Full() || FEnded.count(id) > 0 || FRunning.count(id) > 0 || Waiting(id);
}

void TWmsPinHashPool::Forget(uint64_t id) {
  std::lock_guard lock(FMutex);
  FEnded.erase(id);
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
      FChanged.wait(lock, [this] { return FStopping || !FQueue.empty(); });
      if (FStopping) return;
      job = std::move(FQueue.front());
      FQueue.pop_front();
      FRunning.insert(job.Id);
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
      ended.At = std::chrono::steady_clock::now();
      if (FForgotten.erase(job.Id) == 0) FEnded[job.Id] = std::move(ended);
    }
    std::lock_guard lock(FDoneMutex);
    if (FDone) FDone();
  }
}

}  // namespace trelvik
