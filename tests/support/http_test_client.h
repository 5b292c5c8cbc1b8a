// THttpTestClient: a blocking HTTP/1.1 client over one connection to a
// server on 127.0.0.1, plain or TLS, for tests of the HTTP server. Reads
// give up after a minute (kReadGiveUpSeconds) so that a server fault fails
// a test instead of hanging it, while a loaded machine's slow answer still
// comes within it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trelvik::testing {

struct TTestAnswer {
  int Status = 0;
  std::string Reason;
  std::vector<std::pair<std::string, std::string>> Headers;  // as received
  std::string Body;
  bool KeepAlive = false;
  std::string Header(const std::string& name) const;  // first of that name
};

class THttpTestClient {
 public:
  static constexpr int kReadGiveUpSeconds = 60;

  // Connects (and for TLS completes the handshake, trusting only
  // `trustedPem`), from the loopback address `source` when given. Throws
  // std::exception on failure.
  explicit THttpTestClient(uint16_t port, bool secure = false, const std::string& trustedPem = "",
                           const std::string& source = "");
  ~THttpTestClient();

  // Writes the request (Content-Length set when there is a body) and reads
  // the answer; a HEAD request's answer is read without a body.
  TTestAnswer Request(const std::string& method, const std::string& target,
                      const std::string& body = "",
                      const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Raw bytes onto the connection, and one answer off it.
  void Write(const std::string& bytes);
  TTestAnswer Read(bool head = false);
  // True when the server closes the connection (end of stream or reset)
  // before `seconds` pass without any byte arriving.
  bool WaitClosed(int seconds = 30);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trelvik::testing
