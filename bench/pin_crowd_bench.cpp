// A look-up and an operator's login beside a crowd sending wrong PINs,
// through the terminal server's HTTP server on 127.0.0.1 and the dispatcher
// on a SQLite file with the PINs hashed as SetPin hashes them (PBKDF2, the
// default count). C keep-alive connections, spread over A loopback
// addresses (127.0.0.11 on) and D approved device ids (skaner-01 on), loop
// POST /api/v1/logowanie of jan with a wrong PIN; a client on 127.0.0.2
// sends GET /api/v1/towar?kod=<GTIN> with another user's live session every
// 50 ms for 20 s (its time from sending to the answer read), and meanwhile
// the operator ewa logs in with her right PIN on a device of her own
// (skaner-99) from 127.0.0.3, on a new connection every 500 ms (her time
// from connecting to the answer read), a terminal at work: she logged in on
// it once before the crowd came. Each refusal that reaches the PIN
// check costs one hash (about 75 ms), until ten refusals from a device or
// an address hold its logins back (429, no hash).
//
//   PinCrowd/C/A/D  counters: median_ms and slowest_ms of the look-ups,
//                   login_median_ms, login_slowest_ms and logins_refused
//                   (answered other than 200) of ewa's logins,
//                   crowd_per_s (answers the crowd got a second), hashed
//                   (401 answers), held_back (429), busy (503: no place or
//                   no turn in the hash pool in time), other
//   PinCrowd/0/1/1  the look-up and the login alone
//
// Bursts of wrong PINs: B times, N connections from N addresses of their own
// (127.0.1.x on) on devices of their own (skaner-41 on, cycling over 40)
// each send one wrong PIN of jan at once, and ewa's login follows 5 ms
// later; a burst 2 s after the previous one ended.
//
//   PinBurst/N/B    counters: login_slowest_ms of ewa's logins,
//                   logins_refused, and the crowd's hashed and busy
#include "loopback_client.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "terminal_bench_world.h"

namespace trelvik {
namespace {

namespace http = bench::http;
using bench::ApiRequest;
using bench::TLoopbackClient;
using std::chrono::steady_clock;

constexpr char kGtin[] = "5901234123457";
constexpr int kDevices = 40;
// The operator's login: her device, address and the request.
constexpr char kOperatorDevice[] = "skaner-99";
constexpr char kOperatorAddress[] = "127.0.0.3";
constexpr char kOperatorLogin[] = R"({"urzadzenie":"skaner-99","login":"ewa","pin":"2468"})";
constexpr auto kRun = std::chrono::seconds(20);

// The device id of number i: "skaner-01" ...
std::string DeviceId(int i) { return (i < 10 ? "skaner-0" : "skaner-") + std::to_string(i); }

// A wrong PIN of jan from the device of number i.
http::request<http::string_body> WrongPin(int device) {
  http::request<http::string_body> request = ApiRequest(http::verb::post, "/api/v1/logowanie");
  request.body() = R"({"urzadzenie":")" + DeviceId(device) + R"(","login":"jan","pin":"0000"})";
  return request;
}

// ewa's login on a new connection: its time in ms (from connecting to the
// answer read), and whether it was answered 200.
bool OperatorLogin(uint16_t port, double& ms) {
  const auto start = steady_clock::now();
  TLoopbackClient client(port, kOperatorAddress);
  http::request<http::string_body> request = ApiRequest(http::verb::post, "/api/v1/logowanie");
  request.body() = kOperatorLogin;
  const unsigned status = client.Send(request);
  ms = std::chrono::duration<double, std::milli>(steady_clock::now() - start).count();
  return status == 200;
}

// ewa's logins, one every 500 ms from its making till Stop.
class TOperatorLogins {
 public:
  explicit TOperatorLogins(uint16_t port)
      : thread_([this, port] {
          while (!stop_) {
            double ms = 0;
            const bool ok = OperatorLogin(port, ms);
            {
              std::lock_guard lock(mutex_);
              took_.push_back(ms);
              if (!ok) ++refused_;
            }
            for (int i = 0; i < 10 && !stop_; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~TOperatorLogins() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Report(benchmark::State& state) {
    const bench::TSpread spread = bench::SpreadOf(took_);
    state.counters["login_median_ms"] = spread.Median;
    state.counters["login_slowest_ms"] = spread.Largest;
    state.counters["logins"] = static_cast<double>(took_.size());
    state.counters["logins_refused"] = static_cast<double>(refused_);
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<double> took_;
  int refused_ = 0;
  std::thread thread_;
};

struct World : bench::TTerminalBenchWorld {
  std::string Token;  // ola on terminal-01, company 1, the main warehouse
};

// Company 1 with WMS on in its main warehouse, a product with its GTIN,
// users jan (PIN 1234), ola and ewa (PIN 2468) with the terminal right,
// ola's session with the company chosen, 2 x kDevices approved devices
// skaner-01 ... (the crowd's and the bursts') and ewa's skaner-99.
World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    w->Open("trelvik_pin_crowd_bench", "piny.db");
    w->Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
            "'Alfa sp. z o.o.', '5260250274')");
    w->Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES (1, "
            "'jan', 'Jan Kowalski', 'x', 1), (2, 'ola', 'Ola Nowak', 'x', 1), (3, 'ewa', 'Ewa Lis', "
            "'x', 1)");
    w->Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) VALUES (2, "
            "'WMS_TERMINAL', 1), (3, 'WMS_TERMINAL', 1)");
    w->Exec(std::string("INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                        "gtin) VALUES (1, 1, 'T1', 'Towar T1', 'szt', '23', '") +
            kGtin + "')");
    TWmsSettings settings = w->Wms->GetSettings(1, 0);
    settings.Enabled = true;
    w->Wms->SaveSettings(settings, "Admin");
    w->Terminals->SetPin(1, "1234", "Admin");
    w->Terminals->SetPin(3, "2468", "Admin");
    for (int i = 1; i <= 2 * kDevices + 1; ++i) {
      const std::string device = i > 2 * kDevices ? std::string(kOperatorDevice) : DeviceId(i);
      // Each from an address of its own: a client may add ten new terminals.
      const TWmsTerminalDevice terminal =
          w->Terminals->RegisterTerminal(device, "", "10.0." + std::to_string(i) + ".1");
      w->Terminals->ApproveTerminal(terminal.Id, "Admin");
    }
    w->Token = w->Session(2, 1);
    w->Serve();
    return w;
  }();
  return *world;
}

void PinCrowd(benchmark::State& state) {
  World& w = TheWorld();
  const uint16_t port = w.Server->BoundPort();
  // ewa's terminal at work: she logged in on it before.
  double first = 0;
  OperatorLogin(port, first);
  for (auto _ : state) {
    const int addresses = std::max(static_cast<int>(state.range(1)), 1);
    const int devices = std::max(static_cast<int>(state.range(2)), 1);
    bench::TCrowd crowd(
        port, static_cast<int>(state.range(0)),
        [addresses](int i) { return "127.0.0." + std::to_string(11 + i % addresses); },
        [devices](int i, int) { return WrongPin(1 + i % devices); });
    TLoopbackClient reader(port, "127.0.0.2");
    TOperatorLogins logins(port);
    std::vector<double> took;
    const auto start = steady_clock::now();
    while (steady_clock::now() - start < kRun) {
      http::request<http::string_body> lookUp =
          ApiRequest(http::verb::get, std::string("/api/v1/towar?kod=") + kGtin, w.Token);
      const auto sent = steady_clock::now();
      if (reader.Send(lookUp) != 200) {
        state.SkipWithError("look-up not answered 200");
        return;
      }
      took.push_back(std::chrono::duration<double, std::milli>(steady_clock::now() - sent).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    logins.Stop();
    crowd.Stop();
    logins.Report(state);
    const bench::TSpread spread = bench::SpreadOf(took);
    state.SetIterationTime(spread.Median / 1000);
    state.counters["median_ms"] = spread.Median;
    state.counters["slowest_ms"] = spread.Largest;
    state.counters["lookups"] = static_cast<double>(took.size());
    state.counters["crowd_per_s"] = crowd.PerSecond();
    state.counters["hashed"] = static_cast<double>(crowd.Of(401));
    state.counters["held_back"] = static_cast<double>(crowd.Of(429));
    state.counters["busy"] = static_cast<double>(crowd.Of(503));
    state.counters["other"] =
        static_cast<double>(crowd.Answers() - crowd.Of(401) - crowd.Of(429) - crowd.Of(503));
  }
}
BENCHMARK(PinCrowd)
    ->Args({0, 1, 1})
    ->Args({200, 100, kDevices})
    ->Args({200, 200, kDevices})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PinBurst(benchmark::State& state) {
  World& w = TheWorld();
  const uint16_t port = w.Server->BoundPort();
  const int connections = static_cast<int>(state.range(0));
  double first = 0;
  OperatorLogin(port, first);  // her terminal at work
  for (auto _ : state) {
    std::vector<double> took;
    int refused = 0;
    std::atomic<long> hashed{0}, busy{0};
    for (int burst = 0; burst < state.range(1); ++burst) {
      // Every connection made first, then the requests sent at once.
      std::vector<std::unique_ptr<TLoopbackClient>> clients;
      for (int i = 0; i < connections; ++i) {
        const int n = burst * connections + i;
        clients.push_back(std::make_unique<TLoopbackClient>(
            port, "127.0.1." + std::to_string(1 + n % 250)));
      }
      std::atomic<bool> go{false};
      std::vector<std::thread> crowd;
      for (int i = 0; i < connections; ++i) {
        crowd.emplace_back([&, i] {
          while (!go) std::this_thread::yield();
          http::request<http::string_body> request =
              WrongPin(kDevices + 1 + (burst * connections + i) % kDevices);
          const unsigned status = clients[i]->Send(request);
          if (status == 401) ++hashed;
          if (status == 503) ++busy;
        });
      }
      go = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      double ms = 0;
      if (!OperatorLogin(port, ms)) ++refused;
      took.push_back(ms);
      for (std::thread& each : crowd) each.join();
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    const bench::TSpread spread = bench::SpreadOf(took);
    state.SetIterationTime(spread.Largest / 1000);
    state.counters["login_slowest_ms"] = spread.Largest;
    state.counters["logins_refused"] = refused;
    state.counters["hashed"] = static_cast<double>(hashed);
    state.counters["busy"] = static_cast<double>(busy);
  }
}
BENCHMARK(PinBurst)->Args({30, 4})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
