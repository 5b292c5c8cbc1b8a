// What the benchmarks that crowd the terminal server on 127.0.0.1 share
// beside the client of api_client.h: a crowd of such clients looping a
// request, the office's hold of the write lock (office_lock.h), and the
// median and largest of a set of times.
#pragma once

#include <utility>  // before Asio: its awaitable.hpp needs std::exchange

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api_client.h"
#include "office_lock.h"

namespace trelvik::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A crowd: connections that each loop one request until stopped, from the
// loopback address their number gives, with the request their number and
// the request's own (from 0) give, counting the answers by status and those
// that took 200 ms or more, and telling each answer to `answered` when
// given (on the connection's thread).
class TCrowd {
 public:
  using TClock = std::chrono::steady_clock;
  using TSource = std::function<std::string(int connection)>;
  using TRequest = std::function<http::request<http::string_body>(int connection, int n)>;
  using TAnswered = std::function<void(unsigned status, TClock::time_point sent,
                                       TClock::time_point answered)>;

  TCrowd(uint16_t port, int connections, TSource source, TRequest request,
         TAnswered answered = {})
      : answered_(std::move(answered)) {
    for (int i = 0; i < connections; ++i)
      threads_.emplace_back(
          [this, port, i, from = source(i), request] { Loop(port, from, i, request); });
    start_ = TClock::now();
  }
  ~TCrowd() { Stop(); }
  TCrowd(const TCrowd&) = delete;
  TCrowd& operator=(const TCrowd&) = delete;

  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    if (end_ == TClock::time_point()) end_ = TClock::now();
  }
  // Answers a second, from the start until Stop.
  double PerSecond() const {
    const double seconds = std::chrono::duration<double>(end_ - start_).count();
    return seconds > 0 ? static_cast<double>(answers_) / seconds : 0;
  }
  long Answers() const { return answers_; }
  long Of(unsigned status) const { return status < kStatuses ? byStatus_[status].load() : 0; }
  long Slow() const { return slow_; }

 private:
  static constexpr unsigned kStatuses = 600;

  void Loop(uint16_t port, const std::string& source, int connection, const TRequest& make) {
    TLoopbackClient client(port, source);
    for (int n = 0; !stop_; ++n) {
      http::request<http::string_body> request = make(connection, n);
      const auto sent = TClock::now();
      const unsigned status = client.Send(request);
      const auto answered = TClock::now();
      if (answered_) answered_(status, sent, answered);
      if (status == 0) return;
      ++answers_;
      if (status < kStatuses) ++byStatus_[status];
      if (answered - sent >= std::chrono::milliseconds(200)) ++slow_;
    }
  }

  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<long> answers_{0}, slow_{0};
  std::array<std::atomic<long>, kStatuses> byStatus_{};
  TAnswered answered_;
  TClock::time_point start_, end_;
};

// The median and the largest of the times (0 for none).
struct TSpread {
  double Median = 0;
  double Largest = 0;
};
inline TSpread SpreadOf(std::vector<double> times) {
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

}  // namespace trelvik::bench
