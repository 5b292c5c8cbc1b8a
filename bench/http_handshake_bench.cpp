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
#include <openssl/ssl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_crowd.h"
#include "platform/http/http_server.h"
#include "support/test_certificate.h"

namespace trelvik {
namespace {

using bench::Clock;
using bench::OkAnswer;
using namespace std::chrono_literals;

// The bytes of a client's first TLS message (ClientHello, with its key
// share), as OpenSSL writes them: sent as they are, each makes the server
// do the whole of its part of a full handshake (its key share and the
// certificate's signature), while the sender does nothing.
std::string ClientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* tls = SSL_new(context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(tls, in, out);
  SSL_connect(tls);
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string hello(data, static_cast<size_t>(size));
  SSL_free(tls);
  SSL_CTX_free(context);
  return hello;
}

// A blocking HTTPS keep-alive connection from `source`.
class TSecureClient {
 public:
  TSecureClient(uint16_t port, const char* source) {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    fd_ = bench::Connect(port, source);
    tls_ = SSL_new(context_);
    SSL_set_fd(tls_, fd_);
    ok_ = fd_ >= 0 && SSL_connect(tls_) == 1;
  }
  ~TSecureClient() {
    SSL_free(tls_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(context_);
  }
  // The answer's status to GET /, 0 when none came.
  int Get() {
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    if (!ok_ || SSL_write(tls_, request.data(), static_cast<int>(request.size())) <= 0) return 0;
    std::string answer;
    char buffer[4096];
    while (bench::AnswerLength(answer) == 0) {
      const int n = SSL_read(tls_, buffer, sizeof buffer);
      if (n <= 0) return 0;
      answer.append(buffer, static_cast<size_t>(n));
    }
    return bench::StatusOf(answer);
  }

 private:
  SSL_CTX* context_ = nullptr;
  SSL* tls_ = nullptr;
  int fd_ = -1;
  bool ok_ = false;
};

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
  TSecureClient client(port, "127.0.0.2");
  bench::TCrowd::TKind hello;
  hello.Request = ClientHello();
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
    const int status = client.Get();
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
