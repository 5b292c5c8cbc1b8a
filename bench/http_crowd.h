// What the HTTP benchmarks share: connections from chosen loopback
// addresses (each address stands for one client), a newcomer that asks and
// times its answers, and TCrowd, one thread that drives many connections at
// once (each sends its request, at a pace or at once, reads its answers,
// sends again, and connects again whenever the server closes it), so that
// a crowd of a thousand clients costs the benchmark one thread.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server.h"

namespace trelvik::bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The page the crowd benchmarks' clients ask for.
inline THttpServerResponse OkAnswer(const THttpServerRequest&) {
  THttpServerResponse answer;
  answer.Status = 200;
  answer.Reason = "OK";
  answer.Body = "ok";
  return answer;
}

// The loopback address of client `n` of a crowd: 127.1.0.1, 127.1.0.2, ...
// 250 to each third byte.
inline std::string CrowdAddress(int n) {
  return "127.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

// A connection to the loopback port from 127.0.0.1 or from `source`, with a
// receive window of `window` bytes (0: the system's), non-blocking when
// asked; -1 when it failed. A blocking one gives up connecting, sending or
// receiving after 5 s (a server whose queue of connections is full drops
// the connection's first packet, and the system would try for minutes).
inline int Connect(uint16_t port, const char* source = nullptr, int window = 0,
                   bool nonBlocking = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (window > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  if (!nonBlocking) {
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  if (source != nullptr) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Non-blocking, the connection may still be under way (writable once made).
  if (nonBlocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      !(nonBlocking && errno == EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Room for `count` client sockets and the server's side of them.
inline void RaiseFileLimit(size_t count) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * count + 256) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2 * count + 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The status of an answer (its first line), 0 when it is none.
inline int StatusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// The status of the answer to `request` sent on a new connection from
// `source`, read to the server's close; 0 when none came within five
// seconds.
inline int AskFrom(uint16_t port, const char* source,
                   const std::string& request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: "
                                                "close\r\n\r\n") {
  const int fd = Connect(port, source);
  if (fd < 0) return 0;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    char buffer[4096];
    ssize_t n = 0;
    if (::poll(&entry, 1, 5000) <= 0 || (n = ::recv(fd, buffer, sizeof buffer, 0)) <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return StatusOf(answer);
}

// The client on another address that asks while a crowd holds the server:
// how many of its requests were answered 200 or 503, how long each took,
// and how many within a bound.
class TNewcomer {
 public:
  explicit TNewcomer(double boundMs = 1000) : boundMs_(boundMs) {}
  // One answer of `status` that took `ms`.
  void Count(int status, double ms) {
    times_.push_back(ms);
    answered_ += status == 200;
    busy_ += status == 503;
    inTime_ += status == 200 && ms <= boundMs_;
  }
  void Ask(uint16_t port, const char* source = "127.0.0.18") {
    const auto start = Clock::now();
    const int status = AskFrom(port, source);
    Count(status, MsSince(start));
  }
  // The counters answered, busy, in_time (answered 200 within the bound),
  // slowest_ms and median_ms, as shares of the state's iterations.
  void Report(benchmark::State& state) {
    std::sort(times_.begin(), times_.end());
    const double asked = static_cast<double>(times_.size());
    state.counters["answered"] = asked > 0 ? answered_ / asked : 0;
    state.counters["busy"] = asked > 0 ? busy_ / asked : 0;
    state.counters["in_time"] = asked > 0 ? inTime_ / asked : 0;
    state.counters["slowest_ms"] = times_.empty() ? 0 : times_.back();
    state.counters["median_ms"] = times_.empty() ? 0 : times_[times_.size() / 2];
  }
  // The counters <name>_asked, <name>_served (answered 200), <name>_busy
  // (503), <name>_in_time (200 within the bound), <name>_median_ms and
  // <name>_worst_ms (of every request, answered or not), as counts.
  void ReportAs(benchmark::State& state, const std::string& name) const {
    std::vector<double> times = times_;
    std::sort(times.begin(), times.end());
    state.counters[name + "_asked"] = static_cast<double>(times.size());
    state.counters[name + "_served"] = static_cast<double>(answered_);
    state.counters[name + "_busy"] = static_cast<double>(busy_);
    state.counters[name + "_in_time"] = static_cast<double>(inTime_);
    state.counters[name + "_median_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters[name + "_worst_ms"] = times.empty() ? 0 : times.back();
  }

 private:
  double boundMs_;
  size_t answered_ = 0, busy_ = 0, inTime_ = 0;
  std::vector<double> times_;
};

// The length of a complete answer at the front of `in` (headers and the
// body its Content-Length gives), 0 while it is incomplete.
inline size_t AnswerLength(const std::string& in) {
  const size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  size_t body = 0;
  const size_t field = in.find("Content-Length: ");
  if (field != std::string::npos && field < end) body = std::strtoul(in.c_str() + field + 16, nullptr, 10);
  return in.size() >= end + 4 + body ? end + 4 + body : 0;
}

// A crowd of connections driven by one thread. Each member, from its own
// address, sends its request (`Lead` bytes at once, then `Piece` bytes
// every `Every`, or all at once when Every is zero), reads every answer,
// and after each answer sends the request again when `Again` is set (after
// `Pause`); whenever the server closes it, it connects again at once and
// starts over (unless `Reopen` is off). Answers are counted by status.
class TCrowd {
 public:
  struct TKind {
    std::string Request;
    size_t Lead = 0;                       // with Every: bytes sent at once first
    size_t Piece = 0;                      // with Every: bytes per step
    std::chrono::milliseconds Every{0};    // 0: as fast as the socket takes
    bool Again = true;                     // keep-alive: send again after an answer
    std::chrono::milliseconds Pause{0};    // between an answer and the next request
    int Window = 0;                        // receive window (0: the system's)
    // Any bytes received end the connection (counted as a reply), and the
    // member connects again: for a crowd that is not speaking HTTP.
    bool OneReply = false;
    bool Read = true;     // off: answers are never read, only the close is noticed
    bool Reopen = true;   // off: a member the server closes stays closed
  };
  // The request of the crowd's member `n` (from 0), in place of the kind's.
  using TRequestOf = std::function<std::string(int n)>;

  TCrowd(uint16_t port, TKind kind)
      : port_(port),
        kind_(std::move(kind)),
        request_(std::make_shared<const std::string>(kind_.Request)) {}
  ~TCrowd() { Stop(); }

  // Adds `perAddress` members on each of `addresses` crowd addresses,
  // connecting them at once, each with the request `requestOf` gives when
  // given.
  void Add(int addresses, int perAddress, int firstAddress = 0, const TRequestOf& requestOf = {}) {
    for (int a = firstAddress; a < firstAddress + addresses; ++a)
      for (int i = 0; i < perAddress; ++i) {
        members_.push_back({});
        members_.back().Source = CrowdAddress(a);
        members_.back().Request =
            requestOf ? std::make_shared<const std::string>(
                            requestOf(static_cast<int>(members_.size()) - 1))
                      : request_;
        Open(members_.back());
      }
  }
  // Adds `count` members on the one address `source` (any loopback address).
  void AddFrom(const std::string& source, int count) {
    for (int i = 0; i < count; ++i) {
      members_.push_back({});
      members_.back().Source = source;
      members_.back().Request = request_;
      Open(members_.back());
    }
  }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (TMember& member : members_)
      if (member.Fd >= 0) ::close(member.Fd);
    members_.clear();
  }
  size_t Members() const { return members_.size(); }
  size_t Answers(int status) const {
    return status == 200 ? ok_ : status == 401 ? unauthorized_ : status == 503 ? busy_ : other_;
  }
  size_t AllAnswers() const { return ok_ + unauthorized_ + busy_ + other_; }
  size_t Replies() const { return replies_; }
  size_t Reconnects() const { return reconnects_; }
  // Members closed for good (Reopen off) before any answer came.
  size_t Dropped() const { return dropped_; }
  // When the latest answer came (the epoch before any).
  Clock::time_point LastAnswer() const { return Clock::time_point(Clock::duration(last_.load())); }

 private:
  struct TMember {
    int Fd = -1;
    std::string Source;
    std::shared_ptr<const std::string> Request;
    size_t Sent = 0;
    std::string In;
    Clock::time_point From;  // the current request's first byte
    bool Waiting = false;    // sent whole, waiting for its answer
    size_t Answers = 0;      // on this connection
  };

  void Open(TMember& member) {
    member.Fd = Connect(port_, member.Source.c_str(), kind_.Window, true);
    if (member.Fd < 0) member.Fd = -2;  // not connected: tried again in the next round
    member.Sent = 0;
    member.In.clear();
    member.From = Clock::now();
    member.Waiting = false;
    member.Answers = 0;
  }
  // What the member may have sent by now.
  size_t Allowed(const TMember& member, Clock::time_point now) const {
    const size_t whole = member.Request->size();
    if (now < member.From) return 0;
    if (kind_.Every.count() == 0) return whole;
    const auto steps = (now - member.From) / kind_.Every + 1;
    return std::min(whole, kind_.Lead + static_cast<size_t>(steps) * kind_.Piece);
  }
  void Count(const std::string& answer) {
    last_ = Clock::now().time_since_epoch().count();
    switch (StatusOf(answer)) {
      case 200: ++ok_; break;
      case 401: ++unauthorized_; break;
      case 503: ++busy_; break;
      default: ++other_;
    }
  }
  void Run() {
    std::vector<pollfd> entries;
    char buffer[65536];
    while (!stop_) {
      const auto now = Clock::now();
      entries.resize(members_.size());
      for (size_t i = 0; i < members_.size(); ++i) {
        TMember& member = members_[i];
        short events = kind_.Read ? POLLIN | POLLRDHUP : POLLRDHUP;
        if (!member.Waiting && member.Sent < Allowed(member, now)) events |= POLLOUT;
        // A member closed for good (-1) is left out; one that could not
        // connect (-2) is tried again.
        entries[i] = {member.Fd == -2 ? -1 : member.Fd, events, 0};
        if (member.Fd == -2) entries[i].revents = 0;
      }
      ::poll(entries.data(), entries.size(), 10);
      for (size_t i = 0; i < members_.size(); ++i) {
        TMember& member = members_[i];
        if (member.Fd == -1) continue;
        const short seen = entries[i].revents;
        bool closed = member.Fd < 0 || (seen & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (!closed && (seen & POLLIN)) {
          const ssize_t n = ::recv(member.Fd, buffer, sizeof buffer, 0);
          if (n > 0 && kind_.OneReply) {
            ++replies_;
            closed = true;
          } else if (n > 0) {
            member.In.append(buffer, static_cast<size_t>(n));
          } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            closed = true;
          }
          while (size_t length = AnswerLength(member.In)) {
            Count(member.In);
            ++member.Answers;
            const size_t head = member.In.find("\r\n\r\n");
            const size_t close = member.In.find("\r\nConnection: close\r\n");
            if (close != std::string::npos && close < head) closed = true;
            member.In.erase(0, length);
            // An answer before the request was sent whole ends its sending.
            member.Waiting = false;
            member.Sent = kind_.Again ? 0 : member.Request->size();
            member.From = Clock::now() + kind_.Pause;
          }
        } else if (!closed && (seen & POLLRDHUP)) {
          closed = true;
        }
        if (!closed && (seen & POLLOUT)) {
          const size_t allowed = Allowed(member, now);
          const ssize_t n = ::send(member.Fd, member.Request->data() + member.Sent,
                                   allowed - member.Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) member.Sent += static_cast<size_t>(n);
          if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closed = true;
          if (member.Sent == member.Request->size()) member.Waiting = true;
        }
        if (closed) {
          if (member.Fd >= 0) ::close(member.Fd);
          member.Fd = -1;
          if (!kind_.Reopen) {
            dropped_ += member.Answers == 0;
            continue;
          }
          ++reconnects_;
          Open(member);
        }
      }
    }
  }

  uint16_t port_;
  TKind kind_;
  std::shared_ptr<const std::string> request_;
  std::vector<TMember> members_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> ok_{0}, unauthorized_{0}, busy_{0}, other_{0}, reconnects_{0}, replies_{0};
  std::atomic<Clock::rep> last_{0};
  std::atomic<size_t> dropped_{0};
};

}  // namespace trelvik::bench
