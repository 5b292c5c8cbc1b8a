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
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

void SlowConnections(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * count + 256) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2 * count + 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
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

}  // namespace
}  // namespace trelvik
