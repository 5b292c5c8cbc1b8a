// What a crowd of slow clients costs the HTTP server in memory: N
// connections on 127.0.0.1, each announcing a body of 1 MiB and then
// trickling only its first 64 KiB in, held open while the process's resident
// set (VmRSS) is read. The server gathers each body's first kHttpOwnBody
// bytes in the connection's own buffer and the rest from one shared pool
// (32 MiB), so the growth stays near N x (buffers) + the pool, where a
// server gathering every body whole would grow by N x 1 MiB as the bodies
// arrive.
//
//   SlowConnections/N   counters: rss_growth_mib (resident growth with the
//                       N connections held), kib_per_connection, busy (the
//                       connections answered 503 when the pool ran out),
//                       pooled_mib
//
// And what a crowd from one address leaves to everybody else: 1,100 sockets
// from 127.0.0.1, each sending one byte and then nothing, held open while a
// client on 127.0.0.2 connects, asks for a page and reads the answer, once per
// iteration (the time of an iteration is that client's).
//
//   OneAddressCrowd/L   L: connections allowed per address (0: no limit);
//                       counters: answered (share of the client's requests
//                       answered 200), busy (share answered 503),
//                       slowest_ms, crowd_open (the crowd's connections the
//                       server holds), crowd_refused
//
// And what a crowd from many addresses leaves to a newcomer: 17 addresses x
// 64 connections whose header blocks never come (1,088, over the cap of
// 1,000), then a client on an 18th address asks for a page 50 times, a new
// connection each time. With R = 1 the crowd floods: every connection the
// server closes (for the newcomer's share, or refused) is opened again at
// once, from the same address.
//
//   ManyAddressCrowd/R  counters: answered, busy, slowest_ms, median_ms,
//                       closed_for_shares (crowd connections the server
//                       closed to make room), crowd_refused, reconnects
//
// And crowds that hold their connections without making progress, each
// opening again at once whatever the server closes, while a client on
// another address (127.0.0.18) asks for a page 50 times, one every 250 ms
// (12.5 s: the crowd's first connections reach their deadlines meanwhile):
//
//   StalledCrowd/0      17 addresses x 60 connections, each a complete
//                       head of POST /api/v1/ruch with Content-Length: 25,
//                       then one body byte every 2 s, the next head sent
//                       as soon as a body is complete
//   StalledCrowd/1      17 addresses x 60 connections, each sending 8
//                       requests for /app.js at once (a receive window of
//                       2 KiB) and never reading an answer
//   StalledCrowd/2      1,000 addresses x 1 connection, the start of a
//                       header block and never its end
//                       counters: answered, busy, slowest_ms, median_ms,
//                       closed_for_shares, closed_as_slow (crowd
//                       connections closed for a body or an answer behind
//                       its time, or a header block), crowd_refused,
//                       reconnects
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http_crowd.h"
#include "platform/http/http_server.h"

namespace trelvik {
namespace {

using bench::AskFrom;
using bench::Connect;
using bench::OkAnswer;
using bench::RaiseFileLimit;
using bench::TNewcomer;

// The resident set of this process in KiB.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void SlowConnections(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  RaiseFileLimit(count);
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  // The crowd stands for many clients: no share per address.
  options.MaxConnectionsPerAddress = 0;
  THttpServer server(options, [](const THttpServerRequest&) {
    THttpServerResponse answer;
    answer.Status = 200;
    answer.Reason = "OK";
    return answer;
  });
  server.Start();
  const std::string header =
      "POST /api/v1/ruch HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n";
  const std::string piece(65536, 'x');
  for (auto _ : state) {
    const long before = ResidentKib();
    std::vector<int> clients;
    for (size_t i = 0; i < count; ++i) {
      const int fd = Connect(server.BoundPort());
      if (fd < 0) break;
      ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
      ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      clients.push_back(fd);
    }
    // Let the server read what it will of every trickle.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long during = ResidentKib();
    const THttpServerLoad load = server.Load();
    state.counters["connections"] = static_cast<double>(clients.size());
    state.counters["rss_growth_mib"] = (during - before) / 1024.0;
    state.counters["kib_per_connection"] =
        clients.empty() ? 0.0 : static_cast<double>(during - before) / clients.size();
    state.counters["pooled_mib"] = load.PooledBodyBytes / 1048576.0;
    state.counters["open_at_server"] = static_cast<double>(load.Connections);
    for (int fd : clients) ::close(fd);
  }
  server.Stop();
}
BENCHMARK(SlowConnections)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void OneAddressCrowd(benchmark::State& state) {
  constexpr size_t kCrowd = 1100;
  RaiseFileLimit(kCrowd);
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  options.MaxConnectionsPerAddress = static_cast<size_t>(state.range(0));
  THttpServer server(options, OkAnswer);
  server.Start();
  std::vector<int> crowd;
  for (size_t i = 0; i < kCrowd; ++i) {
    const int fd = Connect(server.BoundPort());
    if (fd < 0) break;
    ::send(fd, "G", 1, MSG_NOSIGNAL);
    crowd.push_back(fd);
  }
  // Until the server has taken or refused every one of them.
  for (int i = 0; i < 200; ++i) {
    const THttpServerLoad load = server.Load();
    if (load.Connections + load.RefusedConnections >= crowd.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const THttpServerLoad load = server.Load();
  size_t answered = 0, busy = 0;
  double slowest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = AskFrom(server.BoundPort(), "127.0.0.2");
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    slowest = std::max(slowest, ms);
    answered += status == 200;
    busy += status == 503;
  }
  const double asked = static_cast<double>(state.iterations());
  state.counters["answered"] = answered / asked;
  state.counters["busy"] = busy / asked;
  state.counters["slowest_ms"] = slowest;
  state.counters["crowd_open"] = static_cast<double>(load.Connections);
  state.counters["crowd_refused"] = static_cast<double>(load.RefusedConnections);
  for (int fd : crowd) ::close(fd);
  server.Stop();
}
// Waits (3 s at most) until the server has taken in, closed or refused
// `count` connections of a crowd.
void AwaitCrowd(const THttpServer& server, size_t count) {
  for (int i = 0; i < 300; ++i) {
    const THttpServerLoad load = server.Load();
    if (load.Connections + load.ClosedForShares + load.RefusedConnections >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// One of the crowd: a connection from `source` that sends the start of a
// header block and never its end.
int SlowHead(uint16_t port, const char* source) {
  static const std::string start = "GET / HTTP/1.1\r\nHost: x\r\n";
  const int fd = Connect(port, source);
  if (fd >= 0) ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
  return fd;
}

void ManyAddressCrowd(benchmark::State& state) {
  constexpr int kAddresses = 17;
  const bool flood = state.range(0) != 0;
  RaiseFileLimit(kAddresses * kHttpConnectionsPerAddress + 64);
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  THttpServer server(options, OkAnswer);
  server.Start();
  std::vector<std::string> sources;
  std::vector<int> crowd;
  for (int a = 1; a <= kAddresses; ++a) {
    for (size_t i = 0; i < kHttpConnectionsPerAddress; ++i) {
      sources.push_back("127.0.0." + std::to_string(a));
      crowd.push_back(SlowHead(server.BoundPort(), sources.back().c_str()));
    }
  }
  AwaitCrowd(server, crowd.size());
  // The flood: whatever the server closes is opened again.
  std::atomic<bool> stop{false};
  std::atomic<size_t> reconnects{0};
  std::thread flooder([&] {
    std::vector<pollfd> entries(crowd.size());
    while (flood && !stop) {
      for (size_t i = 0; i < crowd.size(); ++i) entries[i] = {crowd[i], POLLIN, 0};
      if (::poll(entries.data(), entries.size(), 5) <= 0) continue;
      for (size_t i = 0; i < crowd.size(); ++i) {
        if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[512];
        if (crowd[i] >= 0 && ::recv(crowd[i], buffer, sizeof buffer, MSG_DONTWAIT) > 0) continue;
        if (crowd[i] >= 0) ::close(crowd[i]);
        crowd[i] = SlowHead(server.BoundPort(), sources[i].c_str());
        ++reconnects;
      }
    }
  });
  const THttpServerLoad before = server.Load();
  TNewcomer newcomer;
  for (auto _ : state) newcomer.Ask(server.BoundPort());
  stop = true;
  flooder.join();
  const THttpServerLoad after = server.Load();
  newcomer.Report(state);
  state.counters["closed_for_shares"] = static_cast<double>(after.ClosedForShares);
  state.counters["closed_while_asking"] =
      static_cast<double>(after.ClosedForShares - before.ClosedForShares);
  state.counters["crowd_refused"] = static_cast<double>(after.RefusedConnections);
  state.counters["reconnects"] = static_cast<double>(reconnects.load());
  for (int fd : crowd)
    if (fd >= 0) ::close(fd);
  server.Stop();
}
// The answer to /app.js: as large as the web client's script.
constexpr size_t kAppJsBytes = 48943;

THttpServerResponse CrowdAnswer(const THttpServerRequest& request) {
  THttpServerResponse answer = OkAnswer(request);
  if (request.Target == "/app.js") answer.Body.assign(kAppJsBytes, 's');
  return answer;
}

// One of a stalled crowd: its socket, its address, and the body bytes it
// has sent of its current request.
struct TStalled {
  int Fd = -1;
  std::string Source;
  int BodySent = 0;
};

void StalledCrowd(benchmark::State& state) {
  const auto kind = state.range(0);
  const int addresses = kind == 2 ? 1000 : 17;
  const int perAddress = kind == 2 ? 1 : 60;
  const int window = kind == 1 ? 2048 : 0;
  const std::string bodyHead =
      "POST /api/v1/ruch HTTP/1.1\r\nHost: x\r\nContent-Length: 25\r\n\r\n";
  std::string opening = "GET / HTTP/1.1\r\nHost: x\r\n";
  if (kind == 0) opening = bodyHead;
  if (kind == 1) {
    opening.clear();
    for (int i = 0; i < 8; ++i) opening += "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n";
  }
  RaiseFileLimit(static_cast<size_t>(addresses * perAddress) + 64);
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  THttpServer server(options, CrowdAnswer);
  server.Start();
  const uint16_t port = server.BoundPort();
  std::vector<TStalled> crowd;
  auto open = [&](TStalled& member) {
    member.Fd = Connect(port, member.Source.c_str(), window);
    member.BodySent = 0;
    if (member.Fd >= 0) ::send(member.Fd, opening.data(), opening.size(), MSG_NOSIGNAL);
  };
  for (int a = 0; a < addresses; ++a) {
    for (int i = 0; i < perAddress; ++i) {
      TStalled member;
      member.Source = "127.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
      open(member);
      crowd.push_back(member);
    }
  }
  AwaitCrowd(server, crowd.size());
  // The crowd at work: a body byte every 2 s; whatever the server closes is
  // opened again (noticed by the end of stream; answers are never read,
  // they only stay in the receive buffers).
  std::atomic<bool> stop{false};
  std::atomic<size_t> reconnects{0};
  std::thread crowdThread([&] {
    std::vector<pollfd> entries(crowd.size());
    auto nextByte = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!stop) {
      for (size_t i = 0; i < crowd.size(); ++i) entries[i] = {crowd[i].Fd, POLLRDHUP, 0};
      ::poll(entries.data(), entries.size(), 20);
      for (size_t i = 0; i < crowd.size(); ++i) {
        if (crowd[i].Fd >= 0 && (entries[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0)
          continue;
        if (crowd[i].Fd >= 0) ::close(crowd[i].Fd);
        open(crowd[i]);
        ++reconnects;
      }
      if (kind != 0 || std::chrono::steady_clock::now() < nextByte) continue;
      nextByte += std::chrono::seconds(2);
      for (TStalled& member : crowd) {
        if (member.Fd < 0) continue;
        ::send(member.Fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (++member.BodySent == 25) {
          ::send(member.Fd, bodyHead.data(), bodyHead.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          member.BodySent = 0;
        }
      }
    }
  });
  const THttpServerLoad before = server.Load();
  TNewcomer newcomer;
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(250);
    state.ResumeTiming();
    newcomer.Ask(port);
  }
  stop = true;
  crowdThread.join();
  const THttpServerLoad after = server.Load();
  newcomer.Report(state);
  state.counters["crowd_held"] = static_cast<double>(before.Connections);
  state.counters["closed_for_shares"] = static_cast<double>(after.ClosedForShares);
  state.counters["closed_as_slow"] = static_cast<double>(after.ClosedAsSlow);
  state.counters["crowd_refused"] = static_cast<double>(after.RefusedConnections);
  state.counters["reconnects"] = static_cast<double>(reconnects.load());
  for (const TStalled& member : crowd)
    if (member.Fd >= 0) ::close(member.Fd);
  server.Stop();
}
BENCHMARK(StalledCrowd)
    ->DenseRange(0, 2)
    ->Iterations(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(ManyAddressCrowd)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(OneAddressCrowd)
    ->Arg(64)
    ->Arg(0)
    ->Iterations(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
