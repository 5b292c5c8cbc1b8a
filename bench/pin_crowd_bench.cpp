// A look-up beside a crowd sending wrong PINs, through the terminal server's
// HTTP server on 127.0.0.1 and the dispatcher on a SQLite file with the PINs
// hashed as SetPin hashes them (PBKDF2, the default count). C keep-alive
// connections, spread over A loopback addresses (127.0.0.11 on) and D
// approved device ids, loop POST /api/v1/logowanie of jan with a wrong PIN;
// a client on 127.0.0.2 sends GET /api/v1/towar?kod=<GTIN> with another
// user's live session every 50 ms for 20 s (its time from sending to the
// answer read). Each refusal that reaches the PIN check costs one hash
// (about 75 ms), until ten refusals from a device or an address hold its
// logins back (429, no hash).
//
//   PinCrowd/C/A/D  counters: median_ms and slowest_ms of the look-ups,
//                   crowd_per_s (answers the crowd got a second), hashed
//                   (401 answers), held_back (429), busy (503: the hash
//                   pool full), other
//   PinCrowd/0/1/1  the look-up alone
#include "loopback_client.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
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
constexpr auto kRun = std::chrono::seconds(20);

struct World : bench::TTerminalBenchWorld {
  std::string Token;  // ola on terminal-01, company 1, the main warehouse
};

// Company 1 with WMS on in its main warehouse, a product with its GTIN,
// users jan (PIN 1234) and ola with the terminal right, ola's session with
// the company chosen, and kDevices approved devices skaner-01 ...
World& TheWorld() {
  static World* world = [] {
    auto* w = new World;
    w->Open("trelvik_pin_crowd_bench", "piny.db");
    w->Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) VALUES (1, 1, 'Alfa', "
            "'Alfa sp. z o.o.', '5260250274')");
    w->Exec("INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla, aktywny) VALUES (1, "
            "'jan', 'Jan Kowalski', 'x', 1), (2, 'ola', 'Ola Nowak', 'x', 1)");
    w->Exec("INSERT INTO uzytkownik_uprawnienie (id_uzytkownik, kod_funkcji, podglad) VALUES (2, "
            "'WMS_TERMINAL', 1)");
    w->Exec(std::string("INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, "
                        "gtin) VALUES (1, 1, 'T1', 'Towar T1', 'szt', '23', '") +
            kGtin + "')");
    TWmsSettings settings = w->Wms->GetSettings(1, 0);
    settings.Enabled = true;
    w->Wms->SaveSettings(settings, "Admin");
    w->Terminals->SetPin(1, "1234", "Admin");
    for (int i = 1; i <= kDevices; ++i) {
      const std::string device = (i < 10 ? "skaner-0" : "skaner-") + std::to_string(i);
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
  for (auto _ : state) {
    const int addresses = std::max(static_cast<int>(state.range(1)), 1);
    const int devices = std::max(static_cast<int>(state.range(2)), 1);
    bench::TCrowd crowd(
        port, static_cast<int>(state.range(0)),
        [addresses](int i) { return "127.0.0." + std::to_string(11 + i % addresses); },
        [devices](int i, int) {
          const int device = 1 + i % devices;
          http::request<http::string_body> request =
              ApiRequest(http::verb::post, "/api/v1/logowanie");
          request.body() = std::string(R"({"urzadzenie":")") +
                           (device < 10 ? "skaner-0" : "skaner-") + std::to_string(device) +
                           R"(","login":"jan","pin":"0000"})";
          return request;
        });
    TLoopbackClient reader(port, "127.0.0.2");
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
    crowd.Stop();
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
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
