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
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server.h"

namespace trelvik {
namespace {

// The resident set of this process in KiB.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A connection to the loopback port, from 127.0.0.1 or from `source`.
int Connect(uint16_t port, const char* source = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Room for `count` client sockets and the server's side of them.
void RaiseFileLimit(size_t count) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * count + 256) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2 * count + 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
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

// The status of the answer to one GET from `source`, or 0 when none came
// within five seconds.
int AskFrom(uint16_t port, const char* source) {
  const int fd = Connect(port, source);
  if (fd < 0) return 0;
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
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
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

void OneAddressCrowd(benchmark::State& state) {
  constexpr size_t kCrowd = 1100;
  RaiseFileLimit(kCrowd);
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  options.MaxConnectionsPerAddress = static_cast<size_t>(state.range(0));
  THttpServer server(options, [](const THttpServerRequest&) {
    THttpServerResponse answer;
    answer.Status = 200;
    answer.Reason = "OK";
    answer.Body = "ok";
    return answer;
  });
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
BENCHMARK(OneAddressCrowd)
    ->Arg(64)
    ->Arg(0)
    ->Iterations(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
