// The places THttpServer shares out, on its I/O thread: the open connections
// each client holds (counted against the cap and the client's share), the
// choice of a connection that gives way to a client below its share, and
// each client's places on the TLS handshake pool (http_server.h).
#include <algorithm>

#include "platform/http/http_server_impl.h"

namespace trelvik::http_detail {
namespace {

// Bytes a second the request has moved since it began, counted from a
// second at least, so that one just begun does not look fast for a few
// bytes that came with its first packet.
uint64_t RateOf(const TProgress& progress, Clock::time_point now) {
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - progress.Since);
  const uint64_t ms = static_cast<uint64_t>(std::max<int64_t>(age.count(), 1000));
  return progress.Bytes * 1000 / ms;
}

// The order in which connections give way: idle ones before requests, the
// longest idle first; requests the slowest first, of equals the oldest.
struct TCandidate {
  TSessionBase* Session = nullptr;
  bool Idle = false;
  uint64_t Rate = 0;
  Clock::time_point Since;

  bool Before(const TCandidate& other) const {
    if (Idle != other.Idle) return Idle;
    if (!Idle && Rate != other.Rate) return Rate < other.Rate;
    if (Since != other.Since) return Since < other.Since;
    return Session->Serial < other.Session->Serial;
  }
};

}  // namespace

void TServerState::Added(const std::shared_ptr<TSessionBase>& session) {
  Sessions.emplace(session.get(), session);
  {
    std::lock_guard lock(CountMutex);
    ++SessionCount;
  }
  auto& open = Shares[session->ShareKey];
  session->Serial = ++Admitted;
  session->Place = open.insert(open.end(), session.get());
  session->Listed = true;
  ++Open;
}

void TServerState::Closed(TSessionBase* session) {
  if (session->AwaitingPool) {
    // It waits for the pool no longer.
    session->AwaitingPool = false;
    CountHandshakes(0, -1);
    auto client = Handshakes.find(session->ShareKey);
    if (client != Handshakes.end()) {
      // Compared by owner, so that no hold is taken here (the session may
      // be going already).
      const std::weak_ptr<TSessionBase> going = session->weak_from_this();
      auto& waiting = client->second.Waiting;
      waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                   [&](const std::weak_ptr<TSessionBase>& held) {
                                     return held.expired() || (!held.owner_before(going) &&
                                                               !going.owner_before(held));
                                   }),
                    waiting.end());
      if (client->second.Running == 0 && waiting.empty()) Handshakes.erase(client);
    }
  }
  if (!session->Listed) return;
  session->Listed = false;
  --Open;
  auto share = Shares.find(session->ShareKey);
  if (share == Shares.end()) return;
  share->second.erase(session->Place);
  if (share->second.empty()) Shares.erase(share);
}

void TServerState::Removed(TSessionBase* session) {
  Closed(session);
  if (session->OnPool) {
    // Freed with the pool at stop, its handshake never ended: counted off,
    // nothing more started.
    session->OnPool = false;
    CountHandshakes(-1, 0);
    auto client = Handshakes.find(session->ShareKey);
    if (client != Handshakes.end() && client->second.Running > 0) --client->second.Running;
  }
  Sessions.erase(session);
  {
    std::lock_guard lock(CountMutex);
    --SessionCount;
  }
  CountChanged.notify_all();
}

size_t TServerState::HeldBy(const std::string& shareKey) const {
  auto share = Shares.find(shareKey);
  return share == Shares.end() ? 0 : share->second.size();
}

TSessionBase* TServerState::ShareVictim(const std::string& shareKey, Clock::time_point now) const {
  const size_t mine = HeldBy(shareKey);
  const size_t clients = Shares.size() + (mine == 0 ? 1 : 0);
  const size_t share = (ConnectionCap + clients - 1) / clients;
  if (mine >= share) return nullptr;
  // Of the clients holding their share or more, and two more than this one
  // (any number when this one holds none: with more clients than places, a
  // place changes hands; between clients one apart it would only swap),
  // the connection that makes the least progress gives way, unless it
  // makes enough.
  TCandidate victim;
  for (const auto& [key, open] : Shares) {
    const size_t held = open.size();
    if (key == shareKey || held < share || (mine > 0 && held < mine + 2)) continue;
    for (TSessionBase* session : open) {
      const TProgress progress = session->Progress();
      if (progress.Kind == TProgress::TKind::pkKept) continue;
      // Just answered: its client's next request is on its way.
      if (progress.Answered && now - progress.Since < Options.NextRequestGrace) continue;
      TCandidate candidate{session, progress.Kind == TProgress::TKind::pkIdle, 0, progress.Since};
      if (!candidate.Idle) {
        candidate.Rate = RateOf(progress, now);
        if (Options.MinBodyRate > 0 && candidate.Rate >= Options.MinBodyRate) continue;
      }
      if (!victim.Session || candidate.Before(victim)) victim = candidate;
    }
  }
  return victim.Session;
}

void TServerState::Handshake(const std::shared_ptr<TSessionBase>& session) {
  THandshakes& client = Handshakes[session->ShareKey];
  if (client.Running < std::max<size_t>(1, Options.HandshakesPerClient)) {
    ++client.Running;
    session->OnPool = true;
    CountHandshakes(1, 0);
    session->StartHandshake();
    return;
  }
  client.Waiting.push_back(session);
  session->AwaitingPool = true;
  CountHandshakes(0, 1);
}

void TServerState::HandshakeEnded(TSessionBase* session) {
  if (!session->OnPool) return;
  session->OnPool = false;
  CountHandshakes(-1, 0);
  auto client = Handshakes.find(session->ShareKey);
  if (client == Handshakes.end()) return;
  --client->second.Running;
  StartWaiting(session->ShareKey);
}

void TServerState::StartWaiting(const std::string& shareKey) {
  auto client = Handshakes.find(shareKey);
  while (client != Handshakes.end() && !client->second.Waiting.empty() &&
         client->second.Running < std::max<size_t>(1, Options.HandshakesPerClient)) {
    std::shared_ptr<TSessionBase> next = client->second.Waiting.front().lock();
    client->second.Waiting.pop_front();
    if (!next || !next->AwaitingPool) continue;
    next->AwaitingPool = false;
    CountHandshakes(0, -1);
    ++client->second.Running;
    next->OnPool = true;
    CountHandshakes(1, 0);
    next->StartHandshake();
    // Starting may have closed it, and the client's entry with it.
    client = Handshakes.find(shareKey);
  }
  if (client != Handshakes.end() && client->second.Running == 0 && client->second.Waiting.empty())
    Handshakes.erase(client);
}

void TServerState::CountHandshakes(long running, long waiting) {
  {
    std::lock_guard lock(CountMutex);
    PoolHandshakes = static_cast<size_t>(static_cast<long>(PoolHandshakes) + running);
    WaitingHandshakes = static_cast<size_t>(static_cast<long>(WaitingHandshakes) + waiting);
  }
  if (running < 0) CountChanged.notify_all();
}

}  // namespace trelvik::http_detail
