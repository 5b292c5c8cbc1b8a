// The TLS handshakes' turns on their pool (http_handshake_turns.h).
#include "platform/http/http_handshake_turns.h"

#include <limits>
#include <vector>

namespace trelvik::http_detail {
namespace {

thread_local const TTurnLane* tRunningLane = nullptr;

}  // namespace

const TTurnLane* RunningLane() { return tRunningLane; }

void THandshakeTurns::MakeReady(const std::shared_ptr<TTurnLane>& lane) {
  lane->Ready = true;
  TClient& client = clients_[lane->Client];
  if (client.Key.empty()) client.Key = lane->Client;
  if (client.Ready.empty()) turns_.push_back(&client);
  client.Ready.push_back(lane);
}

void THandshakeTurns::Forget(TClient& client) {
  if (client.Open == 0 && client.Ready.empty()) clients_.erase(clients_.find(client.Key));
}

void THandshakeTurns::Opened(const std::string& client) {
  std::lock_guard lock(mutex_);
  TClient& entry = clients_[client];
  if (entry.Key.empty()) entry.Key = client;
  ++entry.Open;
}

void THandshakeTurns::Ended(const std::string& client) {
  std::lock_guard lock(mutex_);
  auto entry = clients_.find(client);
  if (entry == clients_.end() || entry->second.Open == 0) return;
  --entry->second.Open;
  Forget(entry->second);
}

void THandshakeTurns::Push(const std::shared_ptr<TTurnLane>& lane, TTurnStep step) {
  {
    std::lock_guard lock(mutex_);
    lane->Steps.push_back(std::move(step));
    if (lane->Running || lane->Ready) return;
    MakeReady(lane);
  }
  changed_.notify_one();
}

bool THandshakeTurns::Take(std::shared_ptr<TTurnLane>& lane, TTurnStep& step, bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) changed_.wait(lock, [&] { return stopping_ || !turns_.empty(); });
  if (stopping_ || turns_.empty()) return false;
  // The first in the turns of the clients keeping the fewest going (none
  // keeps fewer than one, but a lane whose handshake ended).
  auto next = turns_.begin();
  for (auto it = turns_.begin(); it != turns_.end() && (*next)->Open > 1; ++it)
    if ((*it)->Open < (*next)->Open) next = it;
  TClient& client = **next;
  turns_.erase(next);
  lane = std::move(client.Ready.front());
  client.Ready.pop_front();
  if (!client.Ready.empty()) turns_.push_back(&client);
  lane->Ready = false;
  lane->Running = true;
  step = std::move(lane->Steps.front());
  lane->Steps.pop_front();
  Forget(client);
  return true;
}

void THandshakeTurns::Done(const std::shared_ptr<TTurnLane>& lane) {
  {
    std::lock_guard lock(mutex_);
    lane->Running = false;
    if (lane->Steps.empty()) return;
    MakeReady(lane);
  }
  changed_.notify_one();
}

void THandshakeTurns::Run() {
  for (;;) {
    std::shared_ptr<TTurnLane> lane;
    TTurnStep step;
    if (!Take(lane, step)) return;
    tRunningLane = lane.get();
    try {
      step();
    } catch (...) {
      // A handler of the handshake raised: nothing of it is left to run.
    }
    tRunningLane = nullptr;
    // Freed before the lane's next step may start on another thread.
    step = TTurnStep();
    Done(lane);
  }
}

void THandshakeTurns::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void THandshakeTurns::Drop() {
  std::vector<TTurnStep> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, client] : clients_)
      for (auto& lane : client.Ready) {
        lane->Ready = false;
        for (auto& step : lane->Steps) dropped.push_back(std::move(step));
        lane->Steps.clear();
      }
    clients_.clear();
    turns_.clear();
  }
  // Outside the lock: a handler freed may free what pushes steps.
  dropped.clear();
}

std::deque<std::string> THandshakeTurns::Turns() const {
  std::lock_guard lock(mutex_);
  std::deque<std::string> turns;
  for (const TClient* client : turns_) turns.push_back(client->Key);
  return turns;
}

}  // namespace trelvik::http_detail
