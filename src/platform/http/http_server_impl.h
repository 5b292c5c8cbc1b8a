// Inside THttpServer: the I/O thread's side (listening sockets, connections),
// the pool of TLS handshakes and the worker's queues. Only http_server.cpp,
// http_places.cpp and http_session.cpp use it (and the tests of the
// worker's queues).
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/http/admission.h"
#include "platform/http/http_handshake_turns.h"
#include "platform/http/http_server.h"

namespace trelvik::http_detail {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

// What a connection is doing, as the choice of one to give way at the cap
// sees it (http_server.h, places at the cap).
struct TProgress {
  enum class TKind {
    pkKept,     // never given up: closed, or with the worker
    pkIdle,     // between requests: nothing of a request received yet
    pkMoving,   // a request (or a TLS handshake) coming in
    pkWriting   // an answer being written
  };
  TKind Kind = TKind::pkKept;
  // Idle since, the request (or handshake) began, or (writing) the client
  // last took some of the answer.
  Clock::time_point Since;
  // Its grace to show progress runs from here: its accept, its handshake's
  // end or its last answer.
  Clock::time_point GraceFrom;
  // Received of the request since it began, or (writing) taken of the
  // answer.
  uint64_t Bytes = 0;
  // The request's header block has not all come yet.
  bool Head = false;
  // (Writing) when the answer began.
  Clock::time_point Began;
  // When its client last sent some of it (Since when nothing yet).
  Clock::time_point ReceivedAt;
  // (Idle, or a request coming) nothing has been answered on the
  // connection yet, nor does it have its client's stalled grace: nothing
  // shows for sure whose it is (within its grace TServerState::GiveWay
  // counts it as progressing).
  bool Fresh = false;
};

// One connection, as the server sees it. Every member runs on the I/O thread.
class TSessionBase : public std::enable_shared_from_this<TSessionBase> {
 public:
  virtual ~TSessionBase() = default;
  virtual void Run() = 0;
  virtual TProgress Progress() const = 0;
  // Writes the worker's answer to the request the session read last; with
  // `close` the connection is closed after it.
  virtual void Answer(THttpServerResponse response, bool close) = 0;
  // The worker's verdict on the head the session sent it (HeadCheck): an
  // answer refuses the request, none lets its body be read.
  virtual void HeadChecked(std::optional<THttpServerResponse> refusal) = 0;
  // Closes the connection now, or right after an answer being written.
  virtual void Shutdown() = 0;
  // Closes the connection now, whatever it is doing.
  virtual void Evict() = 0;
  // Its TLS handshake goes to the pool (TLS only).
  virtual void StartHandshake() {}

  // The client (RemoteAddressText), the key it is counted under
  // (ClientShareKey), its place in the order of admission, and while open
  // its place among the client's open connections (TServerState::Shares);
  // set by TServerState.
  std::string Address;
  std::string ShareKey;
  uint64_t Serial = 0;
  std::list<TSessionBase*>::iterator Place;
  bool Listed = false;
  // Its TLS handshake is on the pool now.
  bool OnPool = false;
  // What its last head said of its client (THttpClientOf): a terminal at
  // work, and the key of the client's turns on the worker (empty: ShareKey;
  // a terminal's names its device).
  bool Working = false;
  std::string TurnKey;
  // Let in beyond the cap until its head shows who it is (TServerState::
  // EndTrial); with ServedOnce, a stranger's kept there for one request,
  // answered and closed.
  bool OnTrial = false;
  bool ServedOnce = false;
  // Bytes of the body pool its request holds, and the client they are
  // counted under: a terminal at work's device (TurnKey), else ShareKey.
  size_t Pooled = 0;
  std::string PoolClient;
  // Writing an answer: listed in TServerState::Writers, whose sampling
  // notes when the client last took some of it.
  bool Writer = false;
  virtual void SampleTaken(Clock::time_point /*now*/) {}
  // Until its first answer, its grace runs from here when that is earlier
  // than its own start: the grace of its client's connection closed before
  // it (TServerState::Spent; max when none).
  Clock::time_point InheritedGrace = Clock::time_point::max();
};

struct TServerState {
  const THttpServerOptions& Options;
  const THttpServerHandler& Handler;
  std::vector<std::string> BasePaths;  // of the prefixes, in order

  net::io_context* Io = nullptr;
  // The TLS handshakes' reactor (a thread of its own runs it) and their
  // turns on the pool's threads.
  net::io_context* Pool = nullptr;
  THandshakeTurns* HandshakeTurns = nullptr;
  net::ssl::context* Tls = nullptr;

  // Connections alive, for Stop (I/O thread only) and their count (any).
  std::unordered_map<TSessionBase*, std::weak_ptr<TSessionBase>> Sessions;
  mutable std::mutex CountMutex;
  std::condition_variable CountChanged;
  size_t SessionCount = 0;
  // TLS handshakes on the pool (under CountMutex).
  size_t PoolHandshakes = 0;
  // Connections not yet closed (a closed one holds no descriptor, though its
  // object may live a little longer), and each client's of them, oldest
  // first, by share key. I/O thread only.
  size_t Open = 0;
  // With each client's connections, how many of them are a terminal at
  // work's, and the clients with one or more.
  struct TShare {
    std::list<TSessionBase*> Open;
    size_t Working = 0;
  };
  std::unordered_map<std::string, TShare> Shares;
  size_t WorkingClients = 0;
  // Connections let in beyond the cap until their heads are read, and
  // strangers' served once there (counted in Open too), by their order of
  // admission (Serial), and how many may be: a quarter of the descriptors
  // kept beyond the cap (kHttpReservedFiles), an eighth of the cap when
  // that is fewer. I/O thread only.
  size_t Trials = 0;
  size_t TrialPlaces = 0;
  std::map<uint64_t, TSessionBase*> TrialSessions;
  // Clients a request of which, begun, gave way at the cap or was closed as
  // too slow, none of whose requests came whole since: when that
  // connection's grace began, which their next connections' grace runs
  // from (so a client opening again at once whatever the server closes is
  // not new again with each connection); as many as the cap, the one noted
  // longest ago forgotten first. I/O thread only.
  std::list<std::pair<std::string, Clock::time_point>> Spent;
  std::unordered_map<std::string, std::list<std::pair<std::string, Clock::time_point>>::iterator>
      SpentOf;

  // The connection cap in force, the shared body bytes taken (changed on
  // the I/O thread only, read by any) and the counts of Load.
  size_t ConnectionCap = 0;
  std::atomic<size_t> PoolUsed{0};
  std::atomic<size_t> Refused{0};
  std::atomic<size_t> ClosedForShares{0};
  std::atomic<size_t> ClosedAsSlow{0};
  std::atomic<size_t> AcceptErrors{0};
  uint64_t Admitted = 0;  // connections admitted since Start (Serial)

  // The worker's queue: requests for the handler, and heads for HeadCheck,
  // one queue per client (share key), in arrival order; `Turns` holds the
  // clients with jobs queued, the next to be served first.
  struct TJob {
    std::shared_ptr<TSessionBase> Session;
    THttpServerRequest Request;
    bool HeadOnly = false;
    uint64_t Wakes = 0;  // Wakes when the worker took it
    // The client's turn key and whether it is a terminal at work, as its
    // connection's head said when the job was queued (empty: taken from
    // the session when queued again).
    std::string Key;
    bool Working = false;
    // Coming back from being set aside (till it is taken again).
    bool Returning = false;
  };
  mutable std::mutex QueueMutex;
  std::condition_variable QueueChanged;
  std::unordered_map<std::string, std::deque<TJob>> Queues;
  // The clients with jobs queued, the next to be served first: strangers,
  // and terminals at work, who as one weigh kAdmissionWorkingWeight
  // against the strangers' 1 (a stranger takes one turn after every that
  // many of theirs while both wait). A terminal is in ReturningTurns while
  // the job at its queue's front comes back from being set aside, in WorkingTurns otherwise; the two take turns about,
  // so that a crowd of terminals' writes set aside behind the office's
  // lock, all due when it lets go, delays a terminal's new request by one
  // of theirs, not by a round of them all.
  std::deque<std::string> Turns;
  std::deque<std::string> WorkingTurns;
  std::deque<std::string> ReturningTurns;
  size_t WorkingRun = 0;  // terminals' turns taken in a row
  bool ReturnedLast = false;  // the last terminal's turn was a returning one's
  size_t Queued = 0;
  bool Stopping = false;
  uint64_t RequestIds = 0;  // handed out since Start (THttpServerRequest::Id)
  uint64_t Wakes = 0;       // calls of Wake since Start
  // Requests the handler set aside, by Id (so the oldest first), each with
  // the moment it is due again.
  struct TAside {
    TJob Job;
    std::chrono::steady_clock::time_point RetryAt;
  };
  std::map<uint64_t, TAside> Aside;

  TServerState(const THttpServerOptions& options, const THttpServerHandler& handler)
      : Options(options), Handler(handler) {}

  // At the back of its client's queue (a request numbered here); the
  // client's turn comes after every client already waiting when it had none
  // queued.
  void Enqueue(std::shared_ptr<TSessionBase> session, THttpServerRequest request,
               bool headOnly = false);
  // At the front of its client's queue, before the client's later jobs (a
  // request handed to the worker again); any thread. Nothing once stopping.
  void PutBack(TJob job);
  // The next job: set-aside requests that are due go first to the front of
  // their clients' queues (the oldest first), then the clients are taken in
  // turns, one job each. Waits until a job can be taken: one queued, one set
  // aside due (its RetryAt, or Wake), the server stopping or `until`. False
  // when stopping, or when nothing could be taken by `until`. The job
  // carries the Wakes counted when it was taken.
  bool TakeJob(TJob& job, Clock::time_point until = Clock::time_point::max());
  // Every job queued or set aside, taken out (at stop): nothing is queued
  // afterwards.
  std::vector<TJob> DropJobs();
  // Jobs queued, of every client. Any thread.
  size_t QueuedJobs() const;
  // The set-aside requests, QueueMutex held by the caller:
  // puts a request the handler answered Later aside until `retryAt`, or
  // due at once when Wake was called while the handler had it (false, the
  // job left to the caller, while stopping);
  bool SetAside(TJob& job, Clock::time_point retryAt);
  // makes every one due now.
  void WakeAside();
  // A request the handler answered Later, classified again from its head
  // as ClientOf tells now (outside QueueMutex, before SetAside): a token
  // its handling found live since its head was read makes it a terminal at
  // work's, taken in that terminal's turns when it comes back (and a token
  // found dead a stranger's).
  void ClassifyAgain(TJob& job) const;

 private:
  // QueueMutex held: a job at the front of its client's queue.
  void PushFront(TJob job);
  // QueueMutex held: the job's turn key and kind, from its session when
  // not set; the turns the client joins when its queue was empty.
  static void KeyOf(TJob& job);
  std::deque<std::string>& TurnsOf(const TJob& job) {
    return !job.Working ? Turns : job.Returning ? ReturningTurns : WorkingTurns;
  }
  // QueueMutex held: moves the set-aside requests due at `now` to the
  // fronts of their clients' queues, oldest first; the earliest RetryAt of
  // those left (max when none).
  Clock::time_point PromoteDue(Clock::time_point now);

 public:
  // The target with the base path cut off; false when it lies under no
  // prefix's base path.
  bool MapTarget(const std::string& target, std::string& mapped) const;
  // A new connection, open, counted under its ShareKey.
  void Added(const std::shared_ptr<TSessionBase>& session);
  // The connection is closed: it no longer counts against the cap or its
  // client's share, nor waits for the handshake pool. Once; later calls do
  // nothing.
  void Closed(TSessionBase* session);
  // The connection's object is going (Closed first, when it was not).
  void Removed(TSessionBase* session);
  // Open connections of the client with this share key.
  size_t HeldBy(const std::string& shareKey) const;
  // The weight of a client (admission.h): a terminal at work's when one of
  // its connections carries a live session, its address's others (heads
  // not read yet, or showing no session) counted under it; else 1.
  static size_t WeightOf(const TShare& share) {
    return share.Working > 0 ? kAdmissionWorkingWeight : 1;
  }
  size_t WeightOf(const std::string& shareKey) const;
  // The connection's last head shows a terminal at work, or not.
  void Classified(TSessionBase* session, bool working);
  // With the cap reached: the connection to close to make room for a new
  // one of the client `asking` (a stranger until its head is read) or, with
  // `forWorking`, for a terminal at work; null when none may give way
  // (http_server.h, places at the cap). http_places.cpp.
  TSessionBase* GiveWay(const std::string& asking, bool forWorking, Clock::time_point now,
                        const TSessionBase* except = nullptr) const;
  // The connection is closed to make room or as too slow: when it is a
  // stranger's request begun, its client's next connections inherit its
  // grace (Spent).
  void GraceSpent(const TSessionBase* session, Clock::time_point now);
  // The grace a new connection of the client inherits (max: none).
  Clock::time_point GraceLeft(const std::string& shareKey) const;
  // A request of the client came whole: its next connections' grace is
  // their own.
  void Progressed(const std::string& shareKey);
  // Closes the connection to make room for another (told to OnRefusal).
  void GiveUp(TSessionBase* session, Clock::time_point now);
  // The head of a connection let in beyond the cap is read: it stays when
  // the open connections are within the cap again, when a connection gives
  // way to it, or when it is a terminal at work's; a stranger's that
  // nothing gives way to is served once where it is (true).
  bool EndTrial(TSessionBase* session, Clock::time_point now);
  // With every place beyond the cap taken: the one of them to give way to a
  // new connection (admission.h: of the client holding most connections for
  // its weight, the one whose last bytes came first; none with the
  // worker); null when none may.
  TSessionBase* TrialGivingWay() const;
  // Connections writing an answer, sampled every kHttpSamplePeriod for
  // what their clients took of it (TSessionBase::SampleTaken).
  std::unordered_set<TSessionBase*> Writers;
  void Writing(TSessionBase* session, bool writing);
  void SampleWriters(Clock::time_point now);
  // The session's TLS handshake goes to the pool (StartHandshake), and has
  // left it.
  void Handshake(const std::shared_ptr<TSessionBase>& session);
  void HandshakeEnded(TSessionBase* session);
  // Tells OnRefusal, swallowing what it raises.
  void Tell(THttpRefusalKind kind, const std::string& address) const;
  // Takes `bytes` of the body pool for the session's body. With the pool
  // full, bodies still coming of the client holding most of it for its
  // weight (admission.h) give way, its body whose last piece came first
  // first, while that client holds more for its weight than the session's
  // would with the bytes; false (nothing taken) when none may. I/O thread
  // only.
  bool TakePool(TSessionBase* session, size_t bytes);
  // The session's part of the pool goes back (none taken again: once).
  void GivePool(TSessionBase* session);
  // Bytes of the pool each client holds (TSessionBase::PoolClient), and the
  // sessions holding some.
  std::unordered_map<std::string, size_t> PoolHeld;
  std::unordered_set<TSessionBase*> PoolHolders;

 private:
  void CountHandshakes(long running);
};

// Starts a session for an accepted socket from `address`, counted under
// `shareKey` (http_session.cpp).
void StartSession(TServerState& state, net::ip::tcp::socket socket, bool secure,
                  const std::string& address, const std::string& shareKey, bool trial);

// How often the answers being written are looked at for what their clients
// took of them: a few times within a grace.
inline constexpr std::chrono::milliseconds kHttpSamplePeriod = kAdmissionGrace / 5;

// The server's own answers.
THttpServerResponse PlainAnswer(int status, const char* reason);

// The key of a terminal at work's turns on the worker: its address and the
// device its session belongs to.
inline std::string WorkingTurnKey(const std::string& shareKey, const std::string& device) {
  return "w|" + shareKey + "|" + device;
}

}  // namespace trelvik::http_detail
