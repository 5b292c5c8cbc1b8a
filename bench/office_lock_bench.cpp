// The terminals while the office program holds the database's write lock (a
// long posting), through the terminal server's HTTP server on 127.0.0.1 and
// the dispatcher on a SQLite file; another connection to the file holds
// BEGIN IMMEDIATE. A client on 127.0.0.2 sends GET /api/v1/towar?kod=<GTIN>
// with a live session (a look-up; its time from sending to the answer read).
//
// A crowd of registrations: the lock held for the whole run; C keep-alive
// connections, C/A from each of A loopback addresses (127.0.0.11 on), loop
// POST /api/v1/terminal with the body {}; one look-up per iteration, 100 ms
// apart, 60 of them. A registration waits at most 250 ms for the lock.
//
//   CrowdBehindTheLock/C/A  counters: median_ms and slowest_ms of the
//                           look-ups, crowd_per_s (answers the crowd got
//                           a second), crowd_busy (share of them 503
//                           "zajeta"), crowd_waited (those that took 200 ms
//                           or more)
//   CrowdBehindTheLock/0/1  the look-up alone, the office holding the lock
//
// Terminals moving: the office takes the lock, T terminals (each its own
// device, session and loopback address, 127.0.0.11 on) loop POST
// /api/v1/ruch (a put-away of 1 piece, a new operation id each), a look-up
// every 20 ms while the office holds the lock for 15 s; then it lets go and
// the terminals move 2 s more. A move waits for the lock at most the busy
// timeout (5 s), then 503 "zajeta".
//
//   MovesBehindTheLock/T  counters: median_ms and slowest_ms of the
//                         look-ups during the lock; moved (200 answers),
//                         written (moves the journal gained: each 200 once),
//                         busy (503 answers), busy_fastest_s (the quickest
//                         503, from sending), moved_in_lock (200 answered
//                         before the office let go), first_after_ms (from
//                         letting go to the first move written), other
//                         (any other answer), log_lines (lines the log
//                         gained, SQLite's "database is locked" among them)
//
// And the raw library underneath: sqlite3 "BEGIN IMMEDIATE" on the file the
// office keeps locked, with a busy timeout of T ms (0: try without waiting;
// 250: the registration's wait).
//
//   RawBusyBegin/T
#include "loopback_client.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/query.h"
#include "terminal_bench_world.h"

namespace trelvik {
namespace {

namespace http = bench::http;
using bench::ApiRequest;
using bench::TLoopbackClient;
using bench::TOfficeLock;
using std::chrono::steady_clock;

constexpr char kGtin[] = "5901234123457";
constexpr int kMovers = 40;
constexpr auto kLockHeld = std::chrono::seconds(15);
constexpr auto kAfterLock = std::chrono::seconds(2);

struct World : bench::TTerminalBenchWorld {
  std::string Token;                // jan on terminal-01, company 1, the main warehouse
  std::vector<std::string> Movers;  // jan on terminal-m01 ..., the same
  int Product = 0;

  int64_t Count(const std::string& sql) {
    TUniQuery query(*Db, sql);
    query.Open();
    return query.Field(0).AsInt64();
  }
};

// Company 1 with WMS on in its main warehouse, a product with its GTIN and
// 10,000,000 of it in stock (a PW), a location A-01, user jan with the
// terminal right and sessions with the company chosen: one on terminal-01,
// one on each movers' terminal.
World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    w->Open("trelvik_office_lock_bench", "biuro.db");
    RegisterPlatformDiagnostics();  // SQLite's notes into the log, as the server's
    w->Product = w->StockedWarehouse(kGtin, {{1, "jan", "Jan Kowalski"}}, false).Product;
    w->Token = w->Session(1, 1);
    for (int i = 1; i <= kMovers; ++i) {
      const std::string device = (i < 10 ? "terminal-m0" : "terminal-m") + std::to_string(i);
      // Each from an address of its own: a client may add ten new terminals.
      const TWmsTerminalDevice terminal =
          w->Terminals->RegisterTerminal(device, "", "10.0." + std::to_string(i) + ".1");
      w->Terminals->ApproveTerminal(terminal.Id, "Admin");
      TWmsTerminalSession session;
      w->Movers.push_back(w->Terminals->CreateSession(1, terminal.Id, session));
      w->Terminals->SetSessionCompany(session.Id, 1, 0);
    }
    w->Serve();
    return w;
  }();
  return *world;
}

std::string LoopbackAddress(int n) { return "127.0.0." + std::to_string(11 + n); }

// The lines of the log file so far.
long LogLines() {
  std::ifstream log(LogFileName());
  return static_cast<long>(std::count(std::istreambuf_iterator<char>(log),
                                      std::istreambuf_iterator<char>(), '\n'));
}

// One look-up of the product by its GTIN; its time in ms, or -1 when it was
// not answered 200.
double LookUp(TLoopbackClient& reader, const std::string& token) {
  http::request<http::string_body> lookUp =
      ApiRequest(http::verb::get, std::string("/api/v1/towar?kod=") + kGtin, token);
  const auto start = steady_clock::now();
  const unsigned status = reader.Send(lookUp);
  const double ms = std::chrono::duration<double, std::milli>(steady_clock::now() - start).count();
  return status == 200 ? ms : -1;
}

void CrowdBehindTheLock(benchmark::State& state) {
  World& w = TheWorld();
  const uint16_t port = w.Server->BoundPort();
  TOfficeLock office(w.File);
  const int addresses = std::max(static_cast<int>(state.range(1)), 1);
  bench::TCrowd crowd(
      port, static_cast<int>(state.range(0)),
      [addresses](int i) { return LoopbackAddress(i % addresses); },
      [](int, int) {
        http::request<http::string_body> request = ApiRequest(http::verb::post, "/api/v1/terminal");
        request.body() = "{}";
        return request;
      });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the crowd in full swing
  TLoopbackClient reader(port, "127.0.0.2");
  std::vector<double> took;
  for (auto _ : state) {
    const double ms = LookUp(reader, w.Token);
    if (ms < 0) {
      state.SkipWithError("look-up not answered 200");
      break;
    }
    state.SetIterationTime(ms / 1000);
    took.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  crowd.Stop();
  if (took.empty()) return;
  const bench::TSpread spread = bench::SpreadOf(took);
  state.counters["median_ms"] = spread.Median;
  state.counters["slowest_ms"] = spread.Largest;
  state.counters["crowd_per_s"] = crowd.PerSecond();
  state.counters["crowd_busy"] =
      crowd.Answers() > 0 ? static_cast<double>(crowd.Of(503)) / crowd.Answers() : 0;
  state.counters["crowd_waited"] = static_cast<double>(crowd.Slow());
}
BENCHMARK(CrowdBehindTheLock)
    ->Args({0, 1})
    ->Args({64, 1})
    ->Args({256, 4})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A terminal's answer: its status, when it was sent and answered.
struct TAnswer {
  unsigned Status;
  steady_clock::time_point Sent, Answered;
};

void MovesBehindTheLock(benchmark::State& state) {
  World& w = TheWorld();
  const uint16_t port = w.Server->BoundPort();
  const std::vector<std::string> tokens(w.Movers.begin(), w.Movers.begin() + state.range(0));
  for (auto _ : state) {
    const int64_t journal = w.Count("SELECT COUNT(*) FROM wms_ruch");
    const long logged = LogLines();
    TOfficeLock office(w.File);
    const auto held = steady_clock::now();
    static int runs = 0;
    const std::string run = "bench-" + std::to_string(++runs) + "-";
    const std::string body = R"({"rodzaj":"rozlokowanie","towar":)" + std::to_string(w.Product) +
                             R"(,"ilosc":1,"do":"A-01"})";
    std::mutex mutex;
    std::vector<TAnswer> answers;
    bench::TCrowd movers(
        port, static_cast<int>(tokens.size()), LoopbackAddress,
        [&](int i, int n) {
          http::request<http::string_body> request =
              ApiRequest(http::verb::post, "/api/v1/ruch", tokens[i]);
          request.set("X-Wms-Operacja", run + std::to_string(i) + "-" + std::to_string(n));
          request.body() = body;
          return request;
        },
        [&](unsigned status, steady_clock::time_point sent, steady_clock::time_point answered) {
          std::lock_guard lock(mutex);
          answers.push_back({status, sent, answered});
        });
    TLoopbackClient reader(port, "127.0.0.2");
    std::vector<double> took;
    while (steady_clock::now() - held < kLockHeld) {
      const double ms = LookUp(reader, w.Token);
      if (ms < 0) {
        state.SkipWithError("look-up not answered 200");
        return;
      }
      took.push_back(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    office.Release();
    const auto released = steady_clock::now();
    std::this_thread::sleep_for(kAfterLock);
    movers.Stop();
    const int64_t written = w.Count("SELECT COUNT(*) FROM wms_ruch") - journal;
    state.counters["log_lines"] = static_cast<double>(LogLines() - logged);

    const bench::TSpread spread = bench::SpreadOf(took);
    state.SetIterationTime(spread.Median / 1000);
    long moved = 0, busy = 0, movedInLock = 0, other = 0;
    double busyFastest = 0, firstAfter = -1;
    std::lock_guard lock(mutex);
    for (const TAnswer& answer : answers) {
      if (answer.Status == 200) {
        ++moved;
        if (answer.Answered < released) ++movedInLock;
        const double after =
            std::chrono::duration<double, std::milli>(answer.Answered - released).count();
        if (answer.Answered >= released && (firstAfter < 0 || after < firstAfter))
          firstAfter = after;
      } else if (answer.Status == 503) {
        const double s = std::chrono::duration<double>(answer.Answered - answer.Sent).count();
        busyFastest = busy == 0 ? s : std::min(busyFastest, s);
        ++busy;
      } else {
        ++other;
      }
    }
    state.counters["median_ms"] = spread.Median;
    state.counters["slowest_ms"] = spread.Largest;
    state.counters["lookups"] = static_cast<double>(took.size());
    state.counters["moved"] = static_cast<double>(moved);
    state.counters["written"] = static_cast<double>(written);
    state.counters["busy"] = static_cast<double>(busy);
    state.counters["busy_fastest_s"] = busyFastest;
    state.counters["moved_in_lock"] = static_cast<double>(movedInLock);
    state.counters["first_after_ms"] = firstAfter;
    state.counters["other"] = static_cast<double>(other);
  }
}
BENCHMARK(MovesBehindTheLock)
    ->Arg(1)
    ->Arg(kMovers)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void RawBusyBegin(benchmark::State& state) {
  World& w = TheWorld();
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
