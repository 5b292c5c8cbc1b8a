// TRawClient: a bare connection to a server on 127.0.0.1 for tests of the
// HTTP server's limits: bytes written as given, read as they come, from a
// chosen loopback address and with a chosen receive window. TRefusals: what
// the server told OnRefusal. SizeAnswer: a handler that answers with the
// request's target and body size, and the helpers that speak to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_server.h"

namespace trelvik::testing {

// How long a read waits in silence by default before it gives up: far
// beyond any loaded machine's delay, since a wait ends as soon as what it
// waits for comes (an answer, a close).
inline constexpr std::chrono::milliseconds kRawClientPatience{30000};

class TRawClient {
 public:
  // From 127.0.0.1 or from the loopback address `source`. With `window`,
  // the socket's receive buffer is that small (set before connecting, so
  // the window the server sees is small too).
  explicit TRawClient(uint16_t port, const char* source = nullptr, int window = 0);
  ~TRawClient();
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  bool Connected() const { return connected_; }
  // False when the server has closed the connection.
  bool Send(const std::string& bytes);
  // Everything the server sends until it closes or `wait` passes in silence.
  std::string ReadAll(std::chrono::milliseconds wait = kRawClientPatience);
  // What arrives until `text` is among it, the server closes or `wait`
  // passes in silence.
  std::string ReadUntil(const std::string& text,
                        std::chrono::milliseconds wait = kRawClientPatience);
  // Reads and drops what arrives until `bytes` came, the server closes or
  // `wait` passes in silence; what came.
  size_t Take(size_t bytes, std::chrono::milliseconds wait = kRawClientPatience);
  // True when the server closed the connection (within `wait`).
  bool Closed(std::chrono::milliseconds wait = kRawClientPatience);

 private:
  // Hands what arrives, a piece at a time, to `take` while it returns true,
  // until the server closes or `wait` passes in silence.
  void Receive(std::chrono::milliseconds wait, const std::function<bool(std::string_view)>& take);

  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

// What the server told OnRefusal, in order: "limit", "adres", "zamknięte"
// or "wolne", a blank and the address.
class TRefusals {
 public:
  THttpRefusalHandler Handler();
  std::vector<std::string> Seen() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// 200 "OK" with the body "<target> <body size>".
THttpServerResponse SizeAnswer(const THttpServerRequest& request);
// The header block of a POST of `length` bytes to `target`.
std::string PostHeader(const std::string& target, size_t length);
// A GET of `target` on the connection; true when SizeAnswer's answer to it
// came.
bool Exchange(TRawClient& client, const std::string& target);

}  // namespace trelvik::testing
