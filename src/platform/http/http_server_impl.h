// Inside THttpServer: the I/O thread's side (listening sockets, connections)
// and the worker's queue. Only http_server.cpp and http_session.h use it.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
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
#include <vector>

#include "platform/http/http_server.h"

namespace trelvik::http_detail {

namespace net = boost::asio;

// One connection, as the server sees it. Every member runs on the I/O thread.
class TSessionBase : public std::enable_shared_from_this<TSessionBase> {
 public:
  virtual ~TSessionBase() = default;
  virtual void Run() = 0;
  // Open, and nothing of it with the worker: waiting for or reading a
  // header block (its TLS handshake included), reading a body, writing an
  // answer, or throwing away the rest of a body after the answer. Such a
  // connection may be closed to make room for another client's share.
  virtual bool Evictable() const = 0;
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

  // The client (RemoteAddressText), the key it is counted under
  // (ClientShareKey), its place in the order of admission, and while open
  // its place among the client's open connections (TServerState::Shares);
  // set by TServerState.
  std::string Address;
  std::string ShareKey;
  uint64_t Serial = 0;
  std::list<TSessionBase*>::iterator Place;
  bool Listed = false;
};

struct TServerState {
  const THttpServerOptions& Options;
  const THttpServerHandler& Handler;
  std::vector<std::string> BasePaths;  // of the prefixes, in order

  net::io_context* Io = nullptr;
  net::ssl::context* Tls = nullptr;

  // Connections alive, for Stop (I/O thread only) and their count (any).
  std::unordered_map<TSessionBase*, std::weak_ptr<TSessionBase>> Sessions;
  mutable std::mutex CountMutex;
  std::condition_variable CountChanged;
  size_t SessionCount = 0;
  // Connections not yet closed (a closed one holds no descriptor, though its
  // object may live a little longer), and each client's of them, oldest
  // first, by share key. I/O thread only.
  size_t Open = 0;
  std::unordered_map<std::string, std::list<TSessionBase*>> Shares;

  // The connection cap in force, the shared body bytes taken (changed on
  // the I/O thread only, read by any) and the counts of Load.
  size_t ConnectionCap = 0;
  std::atomic<size_t> PoolUsed{0};
  std::atomic<size_t> Refused{0};
  std::atomic<size_t> ClosedForShares{0};
  std::atomic<size_t> ClosedAsSlow{0};
  std::atomic<size_t> AcceptErrors{0};
  uint64_t Admitted = 0;  // connections admitted since Start (Serial)

  // The worker's queue: requests for the handler, and heads for HeadCheck.
  struct TJob {
    std::shared_ptr<TSessionBase> Session;
    THttpServerRequest Request;
    bool HeadOnly = false;
    uint64_t Wakes = 0;  // Wakes when the worker took it
  };
  mutable std::mutex QueueMutex;
  std::condition_variable QueueChanged;
  std::deque<TJob> Queue;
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

  // Queues a request (numbered here) or a head for the worker.
  void Enqueue(std::shared_ptr<TSessionBase> session, THttpServerRequest request,
               bool headOnly = false);
  // The set-aside requests, QueueMutex held by the caller:
  // puts a request the handler answered Later aside until `retryAt`, or
  // due at once when Wake was called while the handler had it (false, the
  // job left to the caller, while stopping);
  bool SetAside(TJob& job, std::chrono::steady_clock::time_point retryAt);
  // takes the oldest one due at `now`; false when none is;
  bool TakeDue(std::chrono::steady_clock::time_point now, TJob& job);
  // makes every one due now;
  void WakeAside();
  // waits until a request may be taken (one queued, one set aside due, or
  // Wake called) or the server stops; the caller looks again after it.
  void WaitForWork(std::unique_lock<std::mutex>& lock);
  // The target with the base path cut off; false when it lies under no
  // prefix's base path.
  bool MapTarget(const std::string& target, std::string& mapped) const;
  // A new connection, open, counted under its ShareKey.
  void Added(const std::shared_ptr<TSessionBase>& session);
  // The connection is closed: it no longer counts against the cap or its
  // client's share. Once; later calls do nothing.
  void Closed(TSessionBase* session);
  // The connection's object is going (Closed first, when it was not).
  void Removed(TSessionBase* session);
  // Open connections of the client with this share key.
  size_t HeldBy(const std::string& shareKey) const;
  // With the cap reached: the connection to close so that a client with
  // this share key, holding fewer than its share, gets one; null when that
  // client has its share already or no other client has one to spare (see
  // http_server.h, fair shares).
  TSessionBase* ShareVictim(const std::string& shareKey) const;
  // Tells OnRefusal, swallowing what it raises.
  void Tell(THttpRefusalKind kind, const std::string& address) const;
  // Takes `bytes` of the body pool; false (nothing taken) when it has not
  // that much left. I/O thread only.
  bool TakePool(size_t bytes);
  void GivePool(size_t bytes);
};

// Starts a session for an accepted socket from `address`, counted under
// `shareKey` (http_session.cpp).
void StartSession(TServerState& state, net::ip::tcp::socket socket, bool secure,
                  const std::string& address, const std::string& shareKey);

// The server's own answers.
THttpServerResponse PlainAnswer(int status, const char* reason);

}  // namespace trelvik::http_detail
