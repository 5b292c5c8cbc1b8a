// A terminal's look-up beside crowds that load the worker, through the
// terminal server's HTTP server on 127.0.0.1 and the dispatcher on a SQLite
// file: a client on 127.0.0.2 sends GET /api/v1/towar?kod=<GTIN> with a live
// session on one keep-alive connection, once per iteration, 100 ms apart
// (the iteration's time is that look-up's, from sending to the answer read),
// while the crowd runs, every limit at its default:
//
//   PublicBodies/A  A addresses x 60 keep-alive connections, each looping
//                   POST /api/v1/terminal with a JSON array of 64,007 bytes
//                   (answered 400 "dane" once the worker has parsed it)
//   WrongToken/0    20 addresses x 49 connections (980), each sending
//                   POST /api/v1/ruch with a token that names no session and
//                   a body of 1,048,576 bytes, and connecting again after
//                   the answer or the close
//
// counters: answered, in_time (look-ups answered 200 within the bound:
// 200 ms beside the public bodies, 1 s beside the wrong tokens),
// slowest_ms, median_ms; crowd_per_s (answers the crowd got a second),
// crowd_401, crowd_503, crowd_other (of its answers), reconnects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "api_client.h"
#include "http_crowd.h"
#include "terminal_bench_world.h"

namespace trelvik {
namespace {

namespace http = boost::beast::http;
using bench::Clock;
using namespace std::chrono_literals;

constexpr char kGtin[] = "5901234123457";

bench::TLookUpWorld& TheWorld() {
  return bench::LookUpWorld("trelvik_http_turns_bench", "tury.db", kGtin);
}

// A JSON array of `bytes` bytes: [0,0,...,0].
std::string ArrayOf(size_t bytes) {
  std::string text = "[0";
  while (text.size() + 3 <= bytes) text += ",0";
  text.append(bytes - 1 - text.size(), ' ');
  return text + "]";
}

// The look-ups of one run, 100 ms apart, beside `crowd`.
void LookUpsBeside(benchmark::State& state, bench::TCrowd& crowd, double boundMs) {
  bench::TLookUpWorld& w = TheWorld();
  crowd.Start();
  std::this_thread::sleep_for(1s);  // the crowd in full swing
  const auto from = Clock::now();
  const size_t answersBefore = crowd.AllAnswers();
  bench::TLoopbackClient reader(w.Server->BoundPort(), "127.0.0.2");
  bench::TNewcomer newcomer(boundMs);
  for (auto _ : state) {
    auto lookUp =
        bench::ApiRequest(http::verb::get, std::string("/api/v1/towar?kod=") + kGtin, w.Token);
    const auto start = Clock::now();
    const unsigned status = reader.Send(lookUp);
    const double ms = bench::MsSince(start);
    state.SetIterationTime(ms / 1000);
    newcomer.Count(static_cast<int>(status), ms);
    std::this_thread::sleep_for(100ms);
  }
  const double seconds = bench::MsSince(from) / 1000;
  const double answers = static_cast<double>(crowd.AllAnswers() - answersBefore);
  crowd.Stop();
  newcomer.Report(state);
  const double all = std::max<double>(1, static_cast<double>(crowd.AllAnswers()));
  state.counters["crowd_per_s"] = answers / seconds;
  state.counters["crowd_401"] = crowd.Answers(401) / all;
  state.counters["crowd_503"] = crowd.Answers(503) / all;
  state.counters["crowd_other"] = (crowd.Answers(200) + crowd.Answers(0)) / all;
  state.counters["reconnects"] = static_cast<double>(crowd.Reconnects());
}

void PublicBodies(benchmark::State& state) {
  bench::TLookUpWorld& w = TheWorld();
  bench::RaiseFileLimit(1100);
  bench::TCrowd::TKind kind;
  const std::string body = ArrayOf(64007);
  kind.Request = "POST /api/v1/terminal HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  bench::TCrowd crowd(w.Server->BoundPort(), kind);
  crowd.Add(static_cast<int>(state.range(0)), 60);
  LookUpsBeside(state, crowd, 200);
}
BENCHMARK(PublicBodies)
    ->Arg(4)
    ->Arg(17)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void WrongToken(benchmark::State& state) {
  bench::TLookUpWorld& w = TheWorld();
  bench::RaiseFileLimit(1100);
  bench::TCrowd::TKind kind;
  kind.Request = "POST /api/v1/ruch HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n"
                 "X-Wms-Operacja: bench-wrong-token\r\nContent-Length: 1048576\r\n\r\n" +
                 std::string(1048576, ' ');
  kind.Again = false;
  bench::TCrowd crowd(w.Server->BoundPort(), kind);
  crowd.Add(20, 49);
  LookUpsBeside(state, crowd, 1000);
}
BENCHMARK(WrongToken)->Arg(0)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
