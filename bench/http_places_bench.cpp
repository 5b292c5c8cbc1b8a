// What a crowd that makes no progress leaves to clients that are working,
// through the HTTP server alone (a handler of the benchmark's own) on
// 127.0.0.1, every limit at its default unless said:
//
//   WorkingBesideHeads  1,100 addresses x 1 connection, each a header block
//                       of which a byte comes every 3 s, opened again at
//                       once whenever the server closes it. Meanwhile a
//                       handheld on 127.0.0.20 sends a move (POST of a
//                       2,048-byte body over 3 s: 205 bytes every 300 ms),
//                       then on the same connection asks for the put-away
//                       list (1,060,000 bytes) and reads it at 20 KiB a
//                       second; a newcomer on 127.0.0.18 asks for a page 50
//                       times, a new connection each, one every 250 ms.
//                       counters: move_answered (1 when the move got its
//                       200), list_bytes (of the list's body read before the
//                       end or the close), list_whole, answered, busy,
//                       in_time (answered within 1 s), slowest_ms,
//                       median_ms, closed_for_shares, closed_as_slow,
//                       reconnects
//   DownloadAtCapTwo    the cap at 2: a client on 127.0.0.20 downloads
//                       8 MiB at 4 MiB a second on one connection with an
//                       idle keep-alive connection, newer, beside it; a
//                       newcomer on 127.0.0.18 asks for a page 20 times,
//                       100 ms apart, from 1.2 s after the keep-alive's
//                       answer. counters: download_bytes, download_whole,
//                       keepalive_closed, answered, busy
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "http_crowd.h"
#include "platform/http/http_server.h"

namespace trelvik {
namespace {

using bench::Clock;
using namespace std::chrono_literals;

constexpr size_t kListBytes = 1060000;
constexpr size_t kDownloadBytes = 8 * 1048576;

THttpServerResponse PlacesAnswer(const THttpServerRequest& request) {
  THttpServerResponse answer;
  answer.Status = 200;
  answer.Reason = "OK";
  if (request.Target == "/lista") {
    answer.Body.assign(kListBytes, 'l');
  } else if (request.Target == "/duzy") {
    answer.Body.assign(kDownloadBytes, 'd');
  } else {
    answer.Body = "ok";
  }
  return answer;
}

// Reads from `fd` at `rate` bytes a second (in pieces every 10 ms) until
// `bytes` came, the server closes or 10 s pass in silence; what came.
size_t ReadAt(int fd, size_t bytes, size_t rate) {
  const size_t piece = std::max<size_t>(1, rate / 100);
  std::string buffer(piece, '\0');
  size_t taken = 0;
  auto next = Clock::now();
  while (taken < bytes) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer.data(), std::min(piece, bytes - taken), 0);
    if (n <= 0) break;
    taken += static_cast<size_t>(n);
    next += 10ms;
    std::this_thread::sleep_until(next);
  }
  return taken;
}

// The bytes of one answer's header block, read from `fd`; empty on a close.
std::string ReadHead(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 10000) <= 0 || ::recv(fd, &c, 1, 0) != 1) return {};
    head += c;
  }
  return head;
}

// The handheld of WorkingBesideHeads: its move's status and how much of the
// list's body it read.
struct THandheld {
  int MoveStatus = 0;
  size_t ListBytes = 0;

  void Work(uint16_t port) {
    const int fd = bench::Connect(port, "127.0.0.20", 32768);
    if (fd < 0) return;
    const std::string head = "POST /ruch HTTP/1.1\r\nHost: x\r\nContent-Length: 2048\r\n\r\n";
    bool sent = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    for (size_t done = 0; sent && done < 2048;) {
      std::this_thread::sleep_for(300ms);
      const size_t piece = std::min<size_t>(205, 2048 - done);
      sent = ::send(fd, std::string(piece, 'x').data(), piece, MSG_NOSIGNAL) ==
             static_cast<ssize_t>(piece);
      done += piece;
    }
    const std::string moved = sent ? ReadHead(fd) : "";
    MoveStatus = bench::StatusOf(moved);
    char body[2];
    if (MoveStatus == 200 && ::recv(fd, body, 2, MSG_WAITALL) == 2) {
      const std::string ask = "GET /lista HTTP/1.1\r\nHost: x\r\n\r\n";
      if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) > 0 &&
          bench::StatusOf(ReadHead(fd)) == 200)
        ListBytes = ReadAt(fd, kListBytes, 20 * 1024);
    }
    ::close(fd);
  }
};

void WorkingBesideHeads(benchmark::State& state) {
  constexpr int kAddresses = 1100;
  bench::RaiseFileLimit(kAddresses + 64);
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  THttpServer server(options, PlacesAnswer);
  server.Start();
  const uint16_t port = server.BoundPort();
  bench::TCrowd::TKind trickle;
  trickle.Request = "GET / HTTP/1.1\r\nHost: x\r\n";
  trickle.Piece = 1;
  trickle.Every = 3000ms;
  bench::TCrowd crowd(port, trickle);
  crowd.Add(kAddresses, 1);
  crowd.Start();
  std::this_thread::sleep_for(2s);
  THandheld handheld;
  std::thread handheldThread([&] { handheld.Work(port); });
  bench::TNewcomer newcomer(1000);
  auto next = Clock::now();
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_until(next);
    next += 250ms;
    state.ResumeTiming();
    newcomer.Ask(port);
  }
  handheldThread.join();
  crowd.Stop();
  const THttpServerLoad load = server.Load();
  newcomer.Report(state);
  state.counters["move_answered"] = handheld.MoveStatus == 200;
  state.counters["list_bytes"] = static_cast<double>(handheld.ListBytes);
  state.counters["list_whole"] = handheld.ListBytes == kListBytes;
  state.counters["closed_for_shares"] = static_cast<double>(load.ClosedForShares);
  state.counters["closed_as_slow"] = static_cast<double>(load.ClosedAsSlow);
  state.counters["reconnects"] = static_cast<double>(crowd.Reconnects());
  server.Stop();
}
BENCHMARK(WorkingBesideHeads)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

void DownloadAtCapTwo(benchmark::State& state) {
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  options.MaxConnections = 2;
  THttpServer server(options, PlacesAnswer);
  server.Start();
  const uint16_t port = server.BoundPort();
  const int download = bench::Connect(port, "127.0.0.20", 65536);
  const std::string ask = "GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(download, ask.data(), ask.size(), MSG_NOSIGNAL);
  size_t downloaded = 0;
  std::thread reader([&] {
    if (bench::StatusOf(ReadHead(download)) == 200)
      downloaded = ReadAt(download, kDownloadBytes, 4 * 1048576);
  });
  std::this_thread::sleep_for(100ms);
  // The keep-alive connection beside it, idle after one answer (for longer
  // than the grace after an answer when the newcomer comes).
  const int keepAlive = bench::Connect(port, "127.0.0.20");
  const std::string page = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(keepAlive, page.data(), page.size(), MSG_NOSIGNAL);
  char small[4096];
  ::recv(keepAlive, small, sizeof small, 0);
  std::this_thread::sleep_for(1100ms);
  bench::TNewcomer newcomer(1000);
  for (auto _ : state) {
    newcomer.Ask(port);
    state.PauseTiming();
    std::this_thread::sleep_for(100ms);
    state.ResumeTiming();
  }
  reader.join();
  pollfd entry{keepAlive, POLLIN, 0};
  const bool keepAliveClosed =
      ::poll(&entry, 1, 0) > 0 && ::recv(keepAlive, small, sizeof small, MSG_DONTWAIT) <= 0;
  ::close(keepAlive);
  ::close(download);
  newcomer.Report(state);
  state.counters["download_bytes"] = static_cast<double>(downloaded);
  state.counters["download_whole"] = downloaded == kDownloadBytes;
  state.counters["keepalive_closed"] = keepAliveClosed;
  server.Stop();
}
BENCHMARK(DownloadAtCapTwo)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
