// What a connection of THttpServer is made of beyond Beast's own: the TCP
// stream that counts the bytes it receives (which the choice of a
// connection to give up at the cap reads from the I/O thread), and a TLS
// handshake's place on the handshake pool. Only http_session.cpp uses it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/http/http_handshake_turns.h"

namespace trelvik::http_detail {

namespace net = boost::asio;

// Counts the bytes a connection's socket receives and sends, and when it
// last received some (read from any thread), limiting nothing.
class TCountingRate {
 public:
  TCountingRate() = default;
  TCountingRate(TCountingRate&& other) noexcept
      : received_(other.Received()),
        sent_(other.Sent()),
        receivedAt_(other.receivedAt_.load(std::memory_order_relaxed)) {}
  uint64_t Received() const { return received_.load(std::memory_order_relaxed); }
  // Bytes handed to the socket to send.
  uint64_t Sent() const { return sent_.load(std::memory_order_relaxed); }
  // When the socket last received some bytes (the clock's epoch: never).
  std::chrono::steady_clock::time_point ReceivedAt() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(receivedAt_.load(std::memory_order_relaxed)));
  }

 private:
  friend class boost::beast::rate_policy_access;
  size_t available_read_bytes() const noexcept { return std::numeric_limits<size_t>::max(); }
  size_t available_write_bytes() const noexcept { return std::numeric_limits<size_t>::max(); }
  void transfer_read_bytes(size_t n) noexcept {
    if (n == 0) return;
    received_.fetch_add(n, std::memory_order_relaxed);
    receivedAt_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                      std::memory_order_relaxed);
  }
  void transfer_write_bytes(size_t n) noexcept { sent_.fetch_add(n, std::memory_order_relaxed); }
  void on_timer() noexcept {}

  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> sent_{0};
  std::atomic<std::chrono::steady_clock::rep> receivedAt_{0};
};

using TCountedStream = boost::beast::basic_stream<net::ip::tcp, net::any_io_executor, TCountingRate>;

// A TLS handshake on the pool: the lane its steps run in, by its client's
// turns (http_handshake_turns.h), its deadline (on the pool's reactor, its
// handler in the lane), and whether it is over (both in the lane only).
// Held by the pool's handlers alone, so that it goes with the pool's
// context.
struct TPoolHandshake {
  TPoolHandshake(THandshakeTurns& turns, net::io_context& pool, const std::string& client,
                 size_t weight)
      : Lane(turns, pool, std::make_shared<TTurnLane>(client)), Timer(pool), turns_(turns) {
    turns_.Opened(client, weight);
  }
  // The handshake is over: its client keeps one fewer going.
  void End() {
    if (Over) return;
    Over = true;
    turns_.Ended(Lane.Lane()->Client);
  }
  TLaneExecutor Lane;
  net::steady_timer Timer;
  bool Over = false;

 private:
  THandshakeTurns& turns_;
};

}  // namespace trelvik::http_detail
