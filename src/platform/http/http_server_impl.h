// Inside THttpServer: the I/O thread's side (listening sockets, connections)
// and the worker's queue. Only http_server.cpp and http_session.h use it.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <condition_variable>
#include <deque>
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
  // Writes the worker's answer to the request the session read last; with
  // `close` the connection is closed after it.
  virtual void Answer(THttpServerResponse response, bool close) = 0;
  // Closes the connection now, or right after an answer being written.
  virtual void Shutdown() = 0;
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
  // Open connections by client address (RemoteAddressText), under CountMutex.
  std::unordered_map<std::string, size_t> PerAddress;

  // The connection cap in force, the shared body bytes taken (changed on
  // the I/O thread only, read by any) and the counts of Load.
  size_t ConnectionCap = 0;
  std::atomic<size_t> PoolUsed{0};
  std::atomic<size_t> Refused{0};
  std::atomic<size_t> AcceptErrors{0};

  // The worker's queue.
  struct TJob {
    std::shared_ptr<TSessionBase> Session;
    THttpServerRequest Request;
  };
  mutable std::mutex QueueMutex;
  std::condition_variable QueueChanged;
  std::deque<TJob> Queue;
  bool Stopping = false;

  TServerState(const THttpServerOptions& options, const THttpServerHandler& handler)
      : Options(options), Handler(handler) {}

  void Enqueue(std::shared_ptr<TSessionBase> session, THttpServerRequest request);
  // The target with the base path cut off; false when it lies under no
  // prefix's base path.
  bool MapTarget(const std::string& target, std::string& mapped) const;
  void Added(TSessionBase* session, std::weak_ptr<TSessionBase> weak, const std::string& address);
  void Removed(TSessionBase* session, const std::string& address);
  // True when the address may open one more connection.
  bool AddressHasRoom(const std::string& address) const;
  // Takes `bytes` of the body pool; false (nothing taken) when it has not
  // that much left. I/O thread only.
  bool TakePool(size_t bytes);
  void GivePool(size_t bytes);
};

// Starts a session for an accepted socket from `address` (http_session.cpp).
void StartSession(TServerState& state, net::ip::tcp::socket socket, bool secure,
                  const std::string& address);

// The server's own answers.
THttpServerResponse PlainAnswer(int status, const char* reason);

}  // namespace trelvik::http_detail
