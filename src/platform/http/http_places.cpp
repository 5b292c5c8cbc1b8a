// The places THttpServer hands out, on its I/O thread: the open connections
// each client holds (counted against the cap and the client's limit), the
// choice of a connection that gives way at the cap, and each client's
// places on the TLS handshake pool (http_server.h).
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

// Whether the client takes the answer at the minimum rate: at least
// MinAnswerRate bytes a second since it began (counted from a second at
// least), and some within the time a send buffer's worth takes at that
// rate. A client reading at that rate frees its window only every few
// seconds, a few tens of KiB at once, and takes nothing in between.
bool TakenAtRate(const TProgress& progress, Clock::time_point now,
                 const THttpServerOptions& options) {
  if (options.MinAnswerRate == 0) return false;
  const uint64_t buffer = options.SendBuffer > 0 ? options.SendBuffer : kHttpSendBuffer;
  const std::chrono::milliseconds silence(buffer * 1000 / options.MinAnswerRate);
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - progress.Began);
  const uint64_t ms = static_cast<uint64_t>(std::max<int64_t>(age.count(), 1000));
  return progress.Bytes * 1000 / ms >= options.MinAnswerRate && now - progress.Since < silence;
}

// How far a stranger's connection is from keeping its place, as the choice
// of one to give way sees it: what made no progress within its grace goes
// first, then what is still within its grace (of the client holding most
// connections, then the oldest grace first, so a brand-new connection
// last), and only for a terminal at work what makes progress (a request
// moving at the minimum rate, an answer being taken). Within their grace
// the places are shared per client: a crowd reopening connections from a
// few addresses faster than they can show progress (a TLS handshake
// takes the pool's time) would otherwise turn the cap into a queue whose
// every connection, a newcomer's too, goes before its grace is over.
enum class TStanding { tsStalled, tsInGrace, tsMoving };

struct TCandidate {
  TSessionBase* Session = nullptr;
  TStanding Standing = TStanding::tsStalled;
  bool Idle = false;  // idle, or an answer not taken: before requests
  size_t Held = 0;    // connections its client holds
  size_t Weight = 1;  // its client's (admission.h)
  bool OverShare = false;  // its client holds more than its fair share of the cap
  uint64_t Rate = 0;  // of a body (a head not whole has none that counts)
  Clock::time_point Since;

  // Of a client holding more than its fair share: its connections that
  // make no progress or are within their grace go before any other
  // client's, so that a handshake of a client holding its share, kept past
  // its grace by the pool's queue under a flood, outlives the flood's.
  bool Crowded() const { return Standing != TStanding::tsMoving && OverShare; }
  // Whether its client holds more for its weight than the other's (as
  // GivesWayBefore compares them), or as much.
  bool HoldsMore(const TCandidate& other) const { return Held * other.Weight > other.Held * Weight; }
  bool HoldsAsMuch(const TCandidate& other) const { return Held * other.Weight == other.Held * Weight; }

  bool Before(const TCandidate& other) const {
    if (Crowded() != other.Crowded()) return Crowded();
    if (Standing != other.Standing) return Standing < other.Standing;
    if (Standing == TStanding::tsInGrace) {
      if (!HoldsAsMuch(other)) return HoldsMore(other);
      if (Since != other.Since) return Since < other.Since;
      return Session->Serial < other.Session->Serial;
    }
    if (Idle != other.Idle) return Idle;
    if (!HoldsAsMuch(other)) return HoldsMore(other);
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
  auto& open = Shares[session->ShareKey].Open;
  session->Serial = ++Admitted;
  session->InheritedGrace = GraceLeft(session->ShareKey);
  if (session->OnTrial) {
    ++Trials;
    TrialSessions.emplace(session->Serial, session.get());
  }
  session->Place = open.insert(open.end(), session.get());
  session->Listed = true;
  ++Open;
}

void TServerState::Closed(TSessionBase* session) {
  Writing(session, false);
  if (session->OnTrial) {
    session->OnTrial = false;
    --Trials;
    TrialSessions.erase(session->Serial);
  }
  if (!session->Listed) return;
  session->Listed = false;
  --Open;
  auto share = Shares.find(session->ShareKey);
  if (share == Shares.end()) return;
  share->second.Open.erase(session->Place);
  if (session->Working && --share->second.Working == 0) --WorkingClients;
  if (share->second.Open.empty()) Shares.erase(share);
}

void TServerState::Classified(TSessionBase* session, bool working) {
  if (session->Working == working) return;
  session->Working = working;
  if (!session->Listed) return;
  TShare& share = Shares[session->ShareKey];
  if (working) {
    if (share.Working++ == 0) ++WorkingClients;
  } else if (--share.Working == 0) {
    --WorkingClients;
  }
}

void TServerState::Removed(TSessionBase* session) {
  Closed(session);
  if (session->OnPool) {
    // Freed with the pool at stop, its handshake never ended: counted off.
    session->OnPool = false;
    CountHandshakes(-1);
  }
  Sessions.erase(session);
  {
    std::lock_guard lock(CountMutex);
    --SessionCount;
  }
  CountChanged.notify_all();
}

size_t TServerState::WeightOf(const std::string& shareKey) const {
  auto share = Shares.find(shareKey);
  return share == Shares.end() ? 1 : WeightOf(share->second);
}

size_t TServerState::HeldBy(const std::string& shareKey) const {
  auto share = Shares.find(shareKey);
  return share == Shares.end() ? 0 : share->second.Open.size();
}

TSessionBase* TServerState::GiveWay(const std::string& asking, bool forWorking,
                                    Clock::time_point now, const TSessionBase* except) const {
  const auto grace = Options.ProgressGrace;
  // Every client holding connections asks for its share of the cap, and
  // the one asking (a stranger until its head is read).
  const size_t totalWeight = Shares.size() + WorkingClients * (kAdmissionWorkingWeight - 1) +
                             (Shares.count(asking) == 0 ? 1 : 0);
  TCandidate victim;
  for (const auto& [key, share] : Shares) {
    const std::list<TSessionBase*>& open = share.Open;
    const size_t weight = WeightOf(share);
    const bool overShare = open.size() > FairShare(ConnectionCap, weight, totalWeight);
    for (TSessionBase* session : open) {
      // A terminal at work never gives way.
      if (session->Working || session == except) continue;
      const TProgress progress = session->Progress();
      // Within its grace, its first request not answered yet, of a client
      // holding its share or less (a terminal's new connection, it may be,
      // whose head is not read yet or whose token is not known live yet):
      // it counts as progressing, and keeps its place.
      if (progress.Fresh && !overShare && now - progress.GraceFrom < grace) continue;
      TCandidate candidate{session, TStanding::tsStalled, false, open.size(), weight, overShare,
                           0, progress.Since};
      switch (progress.Kind) {
        case TProgress::TKind::pkKept:
          continue;
        case TProgress::TKind::pkIdle:
          candidate.Idle = true;
          if (now - progress.GraceFrom < grace) candidate.Standing = TStanding::tsInGrace;
          break;
        case TProgress::TKind::pkWriting:
          // An answer the client takes some of keeps its place, as one it
          // takes at the minimum rate does; one it has taken nothing of
          // for the grace, and slower, gives way as an idle one.
          candidate.Idle = true;
          if (now - progress.Since < grace || TakenAtRate(progress, now, Options))
            candidate.Standing = TStanding::tsMoving;
          break;
        case TProgress::TKind::pkMoving:
          if (!progress.Head) candidate.Rate = RateOf(progress, now);
          // A header block is small and comes at once: one not whole by
          // the end of its grace makes no progress, however fast its bytes
          // came, and within its grace it is as new as its connection (a
          // burst of a head never ended does not keep a newcomer from the
          // place it needs to show its own head).
          if (!progress.Head && Options.MinBodyRate > 0 && candidate.Rate >= Options.MinBodyRate &&
              now - progress.ReceivedAt < std::max<Clock::duration>(grace, kAdmissionGrace))
            candidate.Standing = TStanding::tsMoving;
          else if (now - progress.GraceFrom < grace)
            candidate.Standing = TStanding::tsInGrace;
          break;
      }
      if (candidate.Standing == TStanding::tsInGrace) candidate.Since = progress.GraceFrom;
      if (candidate.Standing == TStanding::tsMoving && !forWorking) continue;
      if (!victim.Session || candidate.Before(victim)) victim = candidate;
    }
  }
  return victim.Session;
}

void TServerState::GraceSpent(const TSessionBase* session, Clock::time_point now) {
  // Only a request begun that made no progress counts: a terminal at work
  // is never taken for a crowd, and a connection whose head had not come
  // (a newcomer's, closed as it connected while the cap turns over) nor a
  // handshake passes nothing on, so that the client's next connections are
  // new again.
  if (session->Working || session->OnPool) return;
  const TProgress progress = session->Progress();
  if (progress.Kind != TProgress::TKind::pkMoving || progress.Bytes == 0) return;
  const Clock::time_point from = std::min(progress.GraceFrom, now);
  Progressed(session->ShareKey);
  Spent.emplace_back(session->ShareKey, from);
  SpentOf[session->ShareKey] = std::prev(Spent.end());
  if (Spent.size() > ConnectionCap) {
    SpentOf.erase(Spent.front().first);
    Spent.pop_front();
  }
}

Clock::time_point TServerState::GraceLeft(const std::string& shareKey) const {
  auto spent = SpentOf.find(shareKey);
  return spent == SpentOf.end() ? Clock::time_point::max() : spent->second->second;
}

void TServerState::Progressed(const std::string& shareKey) {
  auto spent = SpentOf.find(shareKey);
  if (spent == SpentOf.end()) return;
  Spent.erase(spent->second);
  SpentOf.erase(spent);
}

void TServerState::GiveUp(TSessionBase* session, Clock::time_point now) {
  ++ClosedForShares;
  Tell(THttpRefusalKind::hrkClosedForShare, session->Address);
  GraceSpent(session, now);
  session->Evict();
}

bool TServerState::EndTrial(TSessionBase* session, Clock::time_point now) {
  if (!session->OnTrial || session->ServedOnce) return false;
  auto leave = [&] {
    TrialSessions.erase(session->Serial);
    session->OnTrial = false;
    --Trials;
    return false;
  };
  if (Open - Trials < ConnectionCap) return leave();
  if (TSessionBase* victim = GiveWay(session->ShareKey, session->Working, now, session)) {
    GiveUp(victim, now);
    return leave();
  }
  if (session->Working) return leave();
  // A stranger's, nothing giving way to it: served once where it is.
  session->ServedOnce = true;
  return true;
}

TSessionBase* TServerState::TrialGivingWay() const {
  TSessionBase* victim = nullptr;
  TAdmissionClaim worst;
  for (const auto& [serial, session] : TrialSessions) {
    const TProgress progress = session->Progress();
    if (progress.Kind == TProgress::TKind::pkKept) continue;
    const TAdmissionClaim claim{HeldBy(session->ShareKey), WeightOf(session->ShareKey),
                                progress.Kind == TProgress::TKind::pkWriting ? progress.Since
                                                                             : progress.ReceivedAt,
                                serial};
    if (victim == nullptr || GivesWayBefore(claim, worst)) {
      victim = session;
      worst = claim;
    }
  }
  return victim;
}

void TServerState::Writing(TSessionBase* session, bool writing) {
  if (session->Writer == writing) return;
  session->Writer = writing;
  if (writing)
    Writers.insert(session);
  else
    Writers.erase(session);
}

void TServerState::SampleWriters(Clock::time_point now) {
  for (TSessionBase* session : Writers) session->SampleTaken(now);
}

void TServerState::Handshake(const std::shared_ptr<TSessionBase>& session) {
  session->OnPool = true;
  CountHandshakes(1);
  session->StartHandshake();
}

void TServerState::HandshakeEnded(TSessionBase* session) {
  if (!session->OnPool) return;
  session->OnPool = false;
  CountHandshakes(-1);
}

void TServerState::CountHandshakes(long running) {
  {
    std::lock_guard lock(CountMutex);
    PoolHandshakes = static_cast<size_t>(static_cast<long>(PoolHandshakes) + running);
  }
  if (running < 0) CountChanged.notify_all();
}

}  // namespace trelvik::http_detail
