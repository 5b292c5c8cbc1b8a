// The TLS handshakes' turns on their pool (http_handshake_turns.h).
#include "platform/http/http_handshake_turns.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace trelvik::http_detail {
namespace {

thread_local const TTurnLane* tRunningLane = nullptr;
// The turns whose pool this thread is of (Run).
thread_local const THandshakeTurns* tPool = nullptr;

}  // namespace

const TTurnLane* RunningLane() { return tRunningLane; }

void THandshakeTurns::MakeReady(const std::shared_ptr<TTurnLane>& lane) {
  lane->Ready = true;
  lane->ReadySince = ++readied_;
  TClient& client = clients_[lane->Client];
  if (client.Key.empty()) client.Key = lane->Client;
  if (client.Ready.empty()) readyClients_.push_back(&client);
  client.Ready.push_back(lane);
}

TAdmissionClaim THandshakeTurns::ClaimOf(const TClient& client) {
  TAdmissionClaim claim;
  claim.Held = client.Open;
  claim.Weight = client.Weight;
  // The order in which the steps became ready is their progress's.
  claim.Serial = client.Ready.back()->ReadySince;
  return claim;
}

std::vector<THandshakeTurns::TClient*>::iterator THandshakeTurns::Next() {
  // Of each client, its step ready last gives way after its others.
  auto next = readyClients_.begin();
  if (next == readyClients_.end()) return next;
  TAdmissionClaim nextClaim = ClaimOf(**next);
  for (auto it = std::next(next); it != readyClients_.end(); ++it) {
    const TAdmissionClaim claim = ClaimOf(**it);
    if (GivesWayBefore(nextClaim, claim)) {
      next = it;
      nextClaim = claim;
    }
  }
  return next;
}

void THandshakeTurns::Forget(TClient& client) {
  if (client.Open == 0 && client.Ready.empty()) clients_.erase(clients_.find(client.Key));
}

void THandshakeTurns::Opened(const std::string& client, size_t weight) {
  std::lock_guard lock(mutex_);
  TClient& entry = clients_[client];
  if (entry.Key.empty()) entry.Key = client;
  entry.Weight = std::max<size_t>(1, weight);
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
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    lane->Steps.push_back(std::move(step));
    if (lane->Running || lane->Ready) return;
    MakeReady(lane);
    // A thread of the pool takes a step once its handler or step is over.
    wake = tPool != this && WakeOne();
  }
  if (wake) Wake();
}

bool THandshakeTurns::WakeOne() {
  if (readyClients_.empty() || waiting_ <= wakes_) return false;
  ++wakes_;
  return true;
}

void THandshakeTurns::Wake() {
  net::post(reactor_, [this] {
    std::lock_guard lock(mutex_);
    --wakes_;
  });
}

bool THandshakeTurns::Take(std::shared_ptr<TTurnLane>& lane, TTurnStep& step) {
  std::lock_guard lock(mutex_);
  auto next = Next();
  if (stopping_ || next == readyClients_.end()) return false;
  TakeOf(next, lane, step);
  return true;
}

void THandshakeTurns::TakeOf(std::vector<TClient*>::iterator next,
                             std::shared_ptr<TTurnLane>& lane, TTurnStep& step) {
  TClient& client = **next;
  lane = std::move(client.Ready.back());
  client.Ready.pop_back();
  if (client.Ready.empty()) {
    *next = readyClients_.back();
    readyClients_.pop_back();
  }
  lane->Ready = false;
  lane->Running = true;
  step = std::move(lane->Steps.front());
  lane->Steps.pop_front();
  Forget(client);
}

void THandshakeTurns::Done(const std::shared_ptr<TTurnLane>& lane) {
  std::lock_guard lock(mutex_);
  lane->Running = false;
  if (!lane->Steps.empty()) MakeReady(lane);
}

void THandshakeTurns::Run() {
  const THandshakeTurns* pool = tPool;
  tPool = this;
  for (;;) {
    // Every handler ready runs first, making its step ready, so that the
    // rule chooses among every event come.
    reactor_.poll();
    std::shared_ptr<TTurnLane> lane;
    TTurnStep step;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      auto next = Next();
      if (next == readyClients_.end()) {
        ++waiting_;
      } else {
        TakeOf(next, lane, step);
        // Steps left ready go to a waiting thread.
        wake = WakeOne();
      }
    }
    if (wake) Wake();
    if (!lane) {
      reactor_.run_one();
      std::lock_guard lock(mutex_);
      --waiting_;
      if (reactor_.stopped()) break;
      continue;
    }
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
  tPool = pool;
}

void THandshakeTurns::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  reactor_.stop();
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
    readyClients_.clear();
  }
  // Outside the lock: a handler freed may free what pushes steps.
  dropped.clear();
}

size_t THandshakeTurns::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::deque<std::string> THandshakeTurns::Turns() const {
  std::lock_guard lock(mutex_);
  std::vector<const TClient*> ready(readyClients_.begin(), readyClients_.end());
  std::sort(ready.begin(), ready.end(), [](const TClient* a, const TClient* b) {
    return GivesWayBefore(ClaimOf(*b), ClaimOf(*a));
  });
  std::deque<std::string> turns;
  for (const TClient* client : ready) turns.push_back(client->Key);
  return turns;
}

}  // namespace trelvik::http_detail
