// A client on an established HTTPS connection beside a flood of TLS
// handshakes, through the HTTP server alone (a handler of the benchmark's
// own) on 127.0.0.1 with an RSA 2048 certificate, every limit at its
// default:
//
//   HandshakeFlood  200 addresses x 9 connections (1,800), each sending a
//                   ClientHello made once (so that the server does its
//                   whole part of a full handshake, the client nothing),
//                   closing once the server's reply comes and connecting
//                   again at once, from four threads; meanwhile a client
//                   on 127.0.0.2 sends GET / on its one keep-alive HTTPS
//                   connection, made before the flood, once per iteration,
//                   100 ms apart (the iteration's time is that request's).
//                   counters: answered, in_time (within 1 s), slowest_ms,
//                   median_ms, handshakes_per_s (the server's replies to
//                   the flood a second)
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_crowd.h"
#include "tls_client.h"
#include "platform/http/http_server.h"
#include "support/test_certificate.h"

namespace trelvik {
namespace {

using bench::Clock;
using bench::OkAnswer;
using namespace std::chrono_literals;

void HandshakeFlood(benchmark::State& state) {
  bench::RaiseFileLimit(2000);
  const auto folder = std::filesystem::temp_directory_path() / "trelvik_handshake_bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const testing::TTestCertificate certificate = testing::MakeTestCertificate("127.0.0.1", true);
  std::ofstream(folder / "serwer.pem") << certificate.CertificatePem << certificate.PrivateKeyPem;
  THttpServerOptions options;
  options.Prefixes = {"https://127.0.0.1:0/"};
  options.CertificateFolder = folder.string();
  options.CertificateThumbprint = certificate.Thumbprint;
  THttpServer server(options, OkAnswer);
  server.Start();
  const uint16_t port = server.BoundPort();
  bench::TLink client(port, "127.0.0.2", true);
  bench::TCrowd::TKind hello;
  hello.Request = bench::ClientHello();
  hello.Again = false;
  hello.OneReply = true;
  std::vector<std::unique_ptr<bench::TCrowd>> flood;
  for (int first = 0; first < 200; first += 50) {
    flood.push_back(std::make_unique<bench::TCrowd>(port, hello));
    flood.back()->Add(50, 9, first);
    flood.back()->Start();
  }
  const auto replies = [&] {
    size_t all = 0;
    for (const auto& part : flood) all += part->Replies();
    return all;
  };
  std::this_thread::sleep_for(1s);
  const size_t doneBefore = replies();
  const auto from = Clock::now();
  bench::TNewcomer newcomer(1000);
  for (auto _ : state) {
    const auto start = Clock::now();
    const int status = client.Ask("GET / HTTP/1.1\r\nHost: x\r\n\r\n").Status;
    const double ms = bench::MsSince(start);
    state.SetIterationTime(ms / 1000);
    newcomer.Count(status, ms);
    std::this_thread::sleep_for(100ms);
  }
  const size_t done = replies();
  const double seconds = bench::MsSince(from) / 1000;
  flood.clear();
  newcomer.Report(state);
  state.counters["handshakes_per_s"] = static_cast<double>(done - doneBefore) / seconds;
  server.Stop();
  std::filesystem::remove_all(folder);
}
BENCHMARK(HandshakeFlood)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
