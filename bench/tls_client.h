// What the HTTP benchmarks need of TLS beside http_crowd.h: the bytes of a
// client's first TLS message, and TLink, a blocking connection from a
// chosen loopback address over plain HTTP or HTTPS that sends requests and
// reads answers (a body at a chosen rate when asked), as a working client
// does.
#pragma once

#include <openssl/ssl.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "http_crowd.h"

namespace trelvik::bench {

// The bytes of a client's first TLS message (ClientHello, with its key
// share), as OpenSSL writes them: sent as they are, each makes the server
// do the whole of its part of a full handshake (its key share and the
// certificate's signature), while the sender does nothing.
inline std::string ClientHello() {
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

// The TLS client context of the benchmarks: any certificate is taken. OpenSSL
// writes without MSG_NOSIGNAL, so a write to a connection the server closed
// would end the process: SIGPIPE is ignored from then on.
inline SSL_CTX* ClientContext() {
  static SSL_CTX* context = [] {
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    return c;
  }();
  return context;
}

// A blocking connection to the loopback port from `source` (5 s limits on
// connecting and on each send and receive, see Connect), over TLS when
// `tls` is given, with a receive window of `window` bytes (0: the
// system's). Once a send or a receive fails it stays failed.
class TLink {
 public:
  struct TAnswer {
    int Status = 0;     // 0: no head came
    size_t Body = 0;    // bytes of the body read
    bool Whole = false; // the body came whole
    std::string Small;  // the body itself, when it is at most 4 KiB
  };

  TLink(uint16_t port, const char* source, bool tls = false, int window = 0) {
    fd_ = Connect(port, source, window);
    if (fd_ < 0) return;
    ok_ = true;
    if (!tls) return;
    ssl_ = SSL_new(ClientContext());
    SSL_set_fd(ssl_, fd_);
    ok_ = SSL_connect(ssl_) == 1;
  }
  ~TLink() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
  }
  TLink(const TLink&) = delete;
  TLink& operator=(const TLink&) = delete;

  bool Ok() const { return ok_; }
  bool Send(std::string_view bytes) {
    while (ok_ && !bytes.empty()) {
      const long n = ssl_ != nullptr
                         ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                         : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) ok_ = false;
      else bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok_;
  }
  // The next answer, its body read at `rate` bytes a second (a piece every
  // 10 ms) when given, at once otherwise.
  TAnswer Read(size_t rate = 0) {
    TAnswer answer;
    size_t end = 0;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill(65536)) return answer;
    answer.Status = StatusOf(in_);
    size_t length = 0;
    const size_t field = in_.find("Content-Length: ");
    if (field != std::string::npos && field < end)
      length = std::strtoul(in_.c_str() + field + 16, nullptr, 10);
    in_.erase(0, end + 4);
    const size_t piece = rate > 0 ? std::max<size_t>(1, rate / 100) : 65536;
    auto next = Clock::now();
    while (in_.size() < length && Fill(std::min(piece, length - in_.size()))) {
      if (rate == 0) continue;
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    answer.Body = std::min(in_.size(), length);
    answer.Whole = answer.Body == length;
    if (answer.Body <= 4096) answer.Small = in_.substr(0, answer.Body);
    in_.erase(0, answer.Body);
    return answer;
  }
  // Sends `request` and reads its answer; status 0 when either failed.
  TAnswer Ask(std::string_view request, size_t rate = 0) {
    return Send(request) ? Read(rate) : TAnswer{};
  }

 private:
  bool Fill(size_t most) {
    char buffer[65536];
    const int want = static_cast<int>(std::min(most, sizeof buffer));
    const long n = !ok_ ? -1
                   : ssl_ != nullptr ? SSL_read(ssl_, buffer, want)
                                     : ::recv(fd_, buffer, static_cast<size_t>(want), 0);
    if (n <= 0) {
      ok_ = false;
      return false;
    }
    in_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool ok_ = false;
  std::string in_;
};

}  // namespace trelvik::bench
