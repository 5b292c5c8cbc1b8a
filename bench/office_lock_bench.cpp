// A look-up behind a crowd of registrations while the office program holds
// the database's write lock (a long posting), through the terminal server's
// HTTP server on 127.0.0.1 and the dispatcher on a SQLite file. Another
// connection to the file holds BEGIN IMMEDIATE for the whole run; C
// keep-alive connections, C/A from each of A loopback addresses
// (127.0.0.11 on), loop POST /api/v1/terminal with the body {}; a client on
// 127.0.0.2 sends GET /api/v1/towar?kod=<GTIN> with a live session, once per
// iteration, 100 ms apart (the iteration's time is that look-up's, from
// sending to the answer read); 60 of them, so the run outlasts the 5 s after
// which the registrations wait their 250 ms again. A registration waits at most 250 ms for the lock; the crowd
// costs a look-up as many of those waits as stand before it in the queue.
//
//   CrowdBehindTheLock/C/A  counters: median_ms and slowest_ms of the
//                           look-ups, crowd_per_s (answers the crowd got
//                           a second), crowd_busy (share of them 503
//                           "zajeta"), crowd_waited (those that took 200 ms
//                           or more)
//   CrowdBehindTheLock/0/1  the look-up alone, the office holding the lock
//
// And the raw library underneath: sqlite3 "BEGIN IMMEDIATE" on the file the
// office keeps locked, with a busy timeout of T ms (0: try without waiting,
// as a registration held off does; 250: the registration's wait).
//
//   RawBusyBegin/T
#include <utility>  // before Asio: its awaitable.hpp needs std::exchange

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "raw_sqlite.h"
#include "terminal_bench_world.h"

namespace trelvik {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using std::chrono::steady_clock;

constexpr char kGtin[] = "5901234123457";

bench::TLookUpWorld& TheWorld() {
  return bench::LookUpWorld("trelvik_office_lock_bench", "biuro.db", kGtin);
}

// The office: another connection to the file holding the write lock while
// it lives.
class TOfficeLock {
 public:
  explicit TOfficeLock(const std::string& file) {
    sqlite3_open(file.c_str(), &db_);
    bench::Exec(db_, "BEGIN IMMEDIATE");
    bench::Exec(db_, "UPDATE towar SET nazwa = nazwa");
  }
  ~TOfficeLock() {
    bench::Exec(db_, "ROLLBACK");
    sqlite3_close(db_);
  }
  TOfficeLock(const TOfficeLock&) = delete;
  TOfficeLock& operator=(const TOfficeLock&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

using TClient = bench::TKeepAliveClient;
using bench::Request;

// The crowd: connections looping registrations until stopped.
class TCrowd {
 public:
  TCrowd(uint16_t port, int connections, int addresses) {
    for (int i = 0; i < connections; ++i) {
      const std::string source = "127.0.0." + std::to_string(11 + i % std::max(addresses, 1));
      threads_.emplace_back([this, port, source] { Loop(port, source); });
    }
    start_ = steady_clock::now();
  }
  ~TCrowd() { Stop(); }
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    if (end_ == steady_clock::time_point()) end_ = steady_clock::now();
  }
  double PerSecond() const {
    const double seconds = std::chrono::duration<double>(end_ - start_).count();
    return seconds > 0 ? answers_ / seconds : 0;
  }
  double Share(const std::atomic<long>& part) const {
    return answers_ > 0 ? static_cast<double>(part) / static_cast<double>(answers_) : 0;
  }
  std::atomic<long> answers_{0}, busy_{0}, waited_{0};

 private:
  void Loop(uint16_t port, const std::string& source) {
    TClient client(port, source.c_str());
    while (!stop_) {
      http::request<http::string_body> request = Request(http::verb::post, "/api/v1/terminal");
      request.set(http::field::content_type, "application/json");
      request.body() = "{}";
      const auto sent = steady_clock::now();
      const unsigned status = client.Send(request);
      if (status == 0) return;
      ++answers_;
      if (status == 503) ++busy_;
      if (steady_clock::now() - sent >= std::chrono::milliseconds(200)) ++waited_;
    }
  }

  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  steady_clock::time_point start_, end_;
};

void CrowdBehindTheLock(benchmark::State& state) {
  bench::TLookUpWorld& w = TheWorld();
  const uint16_t port = w.Server->BoundPort();
  TOfficeLock office(w.File);
  TCrowd crowd(port, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the crowd in full swing
  TClient reader(port, "127.0.0.2");
  std::vector<double> took;
  for (auto _ : state) {
    http::request<http::string_body> lookUp =
        Request(http::verb::get, std::string("/api/v1/towar?kod=") + kGtin);
    lookUp.set(http::field::authorization, "Bearer " + w.Token);
    const auto start = steady_clock::now();
    const unsigned status = reader.Send(lookUp);
    const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
    if (status != 200) {
      state.SkipWithError(("look-up answered " + std::to_string(status)).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    took.push_back(seconds * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  crowd.Stop();
  if (took.empty()) return;
  std::sort(took.begin(), took.end());
  state.counters["median_ms"] = took[took.size() / 2];
  state.counters["slowest_ms"] = took.back();
  state.counters["crowd_per_s"] = crowd.PerSecond();
  state.counters["crowd_busy"] = crowd.Share(crowd.busy_);
  state.counters["crowd_waited"] = static_cast<double>(crowd.waited_);
}
BENCHMARK(CrowdBehindTheLock)
    ->Args({0, 1})
    ->Args({64, 1})
    ->Args({256, 4})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void RawBusyBegin(benchmark::State& state) {
  bench::TLookUpWorld& w = TheWorld();
  TOfficeLock office(w.File);
  sqlite3* db = nullptr;
  sqlite3_open(w.File.c_str(), &db);
  sqlite3_busy_timeout(db, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_BUSY) {
      state.SkipWithError("the office's lock was not in force");
      break;
    }
  }
  sqlite3_close(db);
}
BENCHMARK(RawBusyBegin)->Arg(0)->Arg(250)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
