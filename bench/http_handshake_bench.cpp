// A client on an established HTTPS connection beside a flood of TLS
// handshakes, through the HTTP server alone (a handler of the benchmark's
// own) on 127.0.0.1 with an RSA 2048 certificate, every limit at its
// default:
//
//   HandshakeFlood  200 addresses x 9 connections (1,800), each making a
//                   full TLS handshake (no session resumed), closing and
//                   connecting again at once, from two client threads;
//                   meanwhile a client on 127.0.0.2 sends GET / on its one
//                   keep-alive HTTPS connection, made before the flood,
//                   once per iteration, 100 ms apart (the iteration's time
//                   is that request's). counters: answered, in_time (within
//                   1 s), slowest_ms, median_ms, handshakes_per_s (the
//                   flood's completed handshakes a second)
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// Connections that make full handshakes, again and again, on one thread.
class TFlood {
 public:
  TFlood(uint16_t port, int firstAddress, int addresses, int perAddress) : port_(port) {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    for (int a = firstAddress; a < firstAddress + addresses; ++a)
      for (int i = 0; i < perAddress; ++i) {
        members_.push_back({});
        members_.back().Source = bench::CrowdAddress(a);
        Open(members_.back());
      }
    thread_ = std::thread([this] { Run(); });
  }
  ~TFlood() {
    stop_ = true;
    thread_.join();
    for (TMember& member : members_) Drop(member);
    SSL_CTX_free(context_);
  }
  size_t Done() const { return done_; }

 private:
  struct TMember {
    std::string Source;
    int Fd = -1;
    SSL* Tls = nullptr;
    short Wants = POLLOUT;
  };
  void Open(TMember& member) {
    member.Fd = bench::Connect(port_, member.Source.c_str(), 0, true);
    member.Tls = SSL_new(context_);
    SSL_set_fd(member.Tls, member.Fd);
    SSL_set_connect_state(member.Tls);
    member.Wants = POLLOUT;
  }
  void Drop(TMember& member) {
    if (member.Tls != nullptr) SSL_free(member.Tls);
    if (member.Fd >= 0) ::close(member.Fd);
    member.Tls = nullptr;
    member.Fd = -1;
  }
  void Run() {
    std::vector<pollfd> entries(members_.size());
    while (!stop_) {
      for (size_t i = 0; i < members_.size(); ++i)
        entries[i] = {members_[i].Fd, static_cast<short>(members_[i].Wants | POLLRDHUP), 0};
      ::poll(entries.data(), entries.size(), 10);
      for (size_t i = 0; i < members_.size(); ++i) {
        TMember& member = members_[i];
        if (member.Fd >= 0 && entries[i].revents == 0) continue;
        bool again = member.Fd < 0;
        if (!again) {
          const int result = SSL_do_handshake(member.Tls);
          if (result == 1) {
            ++done_;
            again = true;
          } else {
            const int error = SSL_get_error(member.Tls, result);
            if (error == SSL_ERROR_WANT_READ) {
              member.Wants = POLLIN;
            } else if (error == SSL_ERROR_WANT_WRITE) {
              member.Wants = POLLOUT;
            } else {
              again = true;  // refused or closed by the server
            }
            ERR_clear_error();
          }
        }
        if (again) {
          Drop(member);
          Open(member);
        }
      }
    }
  }

  uint16_t port_;
  SSL_CTX* context_ = nullptr;
  std::vector<TMember> members_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> done_{0};
};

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
  std::vector<std::unique_ptr<TFlood>> flood;
  flood.push_back(std::make_unique<TFlood>(port, 0, 100, 9));
  flood.push_back(std::make_unique<TFlood>(port, 100, 100, 9));
  std::this_thread::sleep_for(1s);
  size_t doneBefore = 0;
  for (auto& part : flood) doneBefore += part->Done();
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
  size_t done = 0;
  for (auto& part : flood) done += part->Done();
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
