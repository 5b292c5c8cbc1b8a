// The TLS handshakes' turns on their pool (http_handshake_turns.h).
#include "platform/http/http_handshake_turns.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <vector>

namespace trelvik::http_detail {
namespace {

thread_local const TTurnLane* tRunningLane = nullptr;
// The turns whose reactor this thread runs; whether it is running their
// steps now (it runs those it owes before going back to the reactor), and
// how many it owes.
thread_local const THandshakeTurns* tRunner = nullptr;
thread_local bool tInTurns = false;
thread_local size_t tOwed = 0;

}  // namespace

const TTurnLane* RunningLane() { return tRunningLane; }

size_t THandshakeTurns::MakeReady(const std::shared_ptr<TTurnLane>& lane) {
  lane->Ready = true;
  TClient& client = clients_[lane->Client];
  if (client.Key.empty()) client.Key = lane->Client;
  if (client.Ready.empty()) Join(&client);
  client.Ready.push_back(lane);
  return Wake(client);
}

void THandshakeTurns::Join(TClient* client) {
  turns_.push_back(client);
  if (client->Weight > 1) ++heavy_;
}

void THandshakeTurns::Leave(std::deque<TClient*>::iterator client) {
  if ((*client)->Weight > 1) --heavy_;
  turns_.erase(client);
}

size_t THandshakeTurns::Wake(const TClient& client, size_t ready) {
  if (client.Open >= crowded_) {
    changed_.notify_one();
    return 0;
  }
  if (reactor_ == nullptr) {
    light_.notify_one();
    return 0;
  }
  if (tRunner == this && tInTurns) {
    tOwed += ready;
    return 0;
  }
  return ready;
}

void THandshakeTurns::Post(size_t tokens) {
  for (; tokens > 0; --tokens)
    net::post(*reactor_, [this] {
      const THandshakeTurns* runner = tRunner;
      tRunner = this;
      tInTurns = true;
      tOwed = 1;
      RunOwed();
      tInTurns = false;
      tRunner = runner;
    });
}

std::deque<THandshakeTurns::TClient*>::iterator THandshakeTurns::Next(bool light) {
  // The first in the turns of the clients keeping the fewest going for
  // their weight, of those keeping fewer than crowded_ or of those keeping
  // as many or more.
  auto next = turns_.end();
  for (auto it = turns_.begin(); it != turns_.end(); ++it) {
    if (((*it)->Open < crowded_) != light) continue;
    if (next == turns_.end() || (*it)->Open * (*next)->Weight < (*next)->Open * (*it)->Weight)
      next = it;
    // None keeps fewer than one (but a lane whose handshake ended), and
    // with none heavier ready none keeps fewer for its weight.
    if ((*next)->Open <= 1 && (heavy_ == 0 || (*next)->Weight > 1)) break;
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
  if (!entry.Ready.empty()) heavy_ = heavy_ - (entry.Weight > 1) + (weight > 1);
  entry.Weight = std::max<size_t>(1, weight);
  // Crowded now, its step ready is left to the others' threads.
  if (++entry.Open == crowded_ && !entry.Ready.empty()) Wake(entry);
}

void THandshakeTurns::Ended(const std::string& client) {
  size_t posts = 0;
  {
    std::lock_guard lock(mutex_);
    auto entry = clients_.find(client);
    if (entry == clients_.end() || entry->second.Open == 0) return;
    // Light again, its steps ready are the light threads' now.
    if (entry->second.Open-- == crowded_ && !entry->second.Ready.empty())
      posts = Wake(entry->second, entry->second.Ready.size());
    Forget(entry->second);
  }
  Post(posts);
}

void THandshakeTurns::Push(const std::shared_ptr<TTurnLane>& lane, TTurnStep step) {
  size_t posts = 0;
  {
    std::lock_guard lock(mutex_);
    lane->Steps.push_back(std::move(step));
    if (lane->Running || lane->Ready) return;
    posts = MakeReady(lane);
  }
  Post(posts);
}

void THandshakeTurns::Execute(const std::shared_ptr<TTurnLane>& lane, TTurnStep step,
                              bool never) {
  if (never || tRunner != this || tInTurns) return Push(lane, std::move(step));
  // A handler of the reactor: this thread owes the step made ready (none
  // when its lane was running or ready already), and runs it now.
  tInTurns = true;
  Push(lane, std::move(step));
  RunOwed();
  tInTurns = false;
}

bool THandshakeTurns::Take(std::shared_ptr<TTurnLane>& lane, TTurnStep& step, bool wait,
                           bool light) {
  std::unique_lock lock(mutex_);
  auto next = turns_.end();
  auto found = [&] { return stopping_ || (next = Next(light)) != turns_.end(); };
  if (wait)
    (light ? light_ : changed_).wait(lock, found);
  else
    found();
  if (stopping_ || next == turns_.end()) return false;
  TClient& client = **next;
  Leave(next);
  lane = std::move(client.Ready.front());
  client.Ready.pop_front();
  if (!client.Ready.empty()) Join(&client);
  lane->Ready = false;
  lane->Running = true;
  step = std::move(lane->Steps.front());
  lane->Steps.pop_front();
  Forget(client);
  return true;
}

void THandshakeTurns::Done(const std::shared_ptr<TTurnLane>& lane) {
  size_t posts = 0;
  {
    std::lock_guard lock(mutex_);
    lane->Running = false;
    if (lane->Steps.empty()) return;
    posts = MakeReady(lane);
  }
  Post(posts);
}

void THandshakeTurns::RunStep(const std::shared_ptr<TTurnLane>& lane, TTurnStep& step) {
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

void THandshakeTurns::RunOwed() {
  while (tOwed > 0) {
    --tOwed;
    std::shared_ptr<TTurnLane> lane;
    TTurnStep step;
    if (Take(lane, step, false, true)) RunStep(lane, step);
  }
}

void THandshakeTurns::Run(bool light) {
  for (;;) {
    std::shared_ptr<TTurnLane> lane;
    TTurnStep step;
    if (!Take(lane, step, true, light)) return;
    RunStep(lane, step);
  }
}

void THandshakeTurns::RunReactor() {
  if (reactor_ == nullptr) return;
  tRunner = this;
  reactor_->run();
  tRunner = nullptr;
}

void THandshakeTurns::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  light_.notify_all();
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
    heavy_ = 0;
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
