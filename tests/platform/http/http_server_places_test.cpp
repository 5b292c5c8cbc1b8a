// Which connection gives way at the cap to a client below its share: idle
// ones first, then the requests moving slowest; never a request that keeps
// up the minimum rate, one the worker holds, nor an answer being written,
// which ends only at its own deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server.h"
#include "support/raw_http_client.h"

namespace trelvik {
namespace {

using testing::TRawClient;
using testing::Exchange;
using testing::PostHeader;
using testing::SizeAnswer;
using testing::TRefusals;
using namespace std::chrono_literals;

// The options of these tests: nothing times out while they run, however
// loaded the machine, and a connection idle after its answer gives way at
// once (GiveWay tries the grace).
THttpServerOptions Patient(size_t cap, TRefusals& refusals) {
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  options.MaxConnections = cap;
  options.IdleTimeout = 120s;
  options.HeadTimeout = 120s;
  options.BodyDeadline = 120s;
  options.AnswerDeadline = 120s;
  options.NextRequestGrace = 0s;
  options.OnRefusal = refusals.Handler();
  return options;
}

// Polls the condition for up to `seconds`.
template <typename Fn>
bool Within(int seconds, Fn condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Whether the connection was refused with the server's 503.
bool RefusedBusy(TRawClient& client) {
  return client.ReadAll().rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0;
}

// A handler that holds requests for "/czekaj" until released.
class THeldHandler {
 public:
  THeldHandler() : released_(release_.get_future().share()) {}
  THttpServerHandler Handler() {
    return [this](const THttpServerRequest& request) {
      THttpServerResponse answer = SizeAnswer(request);
      if (request.Target == "/czekaj") {
        ++holding_;
        released_.wait();
      } else if (request.Target == "/duzy") {
        answer.Body.assign(8 * 1048576, 'a');
        ++large_;
      }
      return answer;
    };
  }
  int Holding() const { return holding_; }
  int Large() const { return large_; }
  void Release() { release_.set_value(); }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::atomic<int> holding_{0};
  std::atomic<int> large_{0};
};

// 127.0.0.1 fills the cap of 4, oldest first, with an idle connection, a
// body of which 12,000 bytes came, one of which 1 byte came and a header
// block of which 1 byte came (the minimum rate set out of reach, so that
// none is safe by its rate). 127.0.0.2 takes the idle one's place, then the
// header block's; 127.0.0.3, while 127.0.0.2's requests are with the
// worker, the slower body's. (The bytes differ so much that no pause of the
// machine between the connections could turn their rates round.) With the
// grace after an answer long, the idle connection just answered keeps its
// place: the header block gives way first, the faster body last.
void GiveWay(bool grace) {
  TRefusals refusals;
  THttpServerOptions options = Patient(4, refusals);
  options.MinBodyRate = 1000000;
  if (grace) options.NextRequestGrace = 120s;
  THeldHandler handler;
  THttpServer server(options, handler.Handler());
  server.Start();
  const uint16_t port = server.BoundPort();
  TRawClient idle(port);
  ASSERT_TRUE(Exchange(idle, "/a"));
  TRawClient fast(port);
  ASSERT_TRUE(fast.Send(PostHeader("/szybki", 20000) + std::string(12000, 'x')));
  TRawClient slow(port);
  ASSERT_TRUE(slow.Send(PostHeader("/wolny", 20000) + "x"));
  TRawClient head(port);
  ASSERT_TRUE(head.Send("G"));
  ASSERT_TRUE(Within(30, [&] { return server.Load().Connections == 4; }));

  TRawClient second(port, "127.0.0.2");
  EXPECT_TRUE((grace ? head : idle).Closed());
  ASSERT_TRUE(second.Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return handler.Holding() == 1; }));
  TRawClient secondAgain(port, "127.0.0.2");
  EXPECT_TRUE((grace ? slow : head).Closed());
  ASSERT_TRUE(secondAgain.Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return server.PendingRequests() == 1; }));
  // 127.0.0.2 has its share (4 / 2).
  {
    TRawClient more(port, "127.0.0.2");
    EXPECT_TRUE(RefusedBusy(more));
  }
  TRawClient third(port, "127.0.0.3");
  EXPECT_TRUE((grace ? fast : slow).Closed());
  {
    TRawClient more(port, "127.0.0.3");
    EXPECT_TRUE(RefusedBusy(more));
  }
  if (grace) {
    handler.Release();
    EXPECT_TRUE(Exchange(idle, "/znowu"));
  } else {
    // The faster body is still read to its end and answered.
    ASSERT_TRUE(fast.Send(std::string(8000, 'x')));
    handler.Release();
    EXPECT_NE(fast.ReadUntil("/szybki 20000").find("/szybki 20000"), std::string::npos);
  }
  EXPECT_TRUE(Exchange(third, "/trzeci"));
  EXPECT_EQ(server.Load().ClosedForShares, 3u);
  EXPECT_EQ(refusals.Seen(),
            (std::vector<std::string>{"zamknięte 127.0.0.1", "zamknięte 127.0.0.1",
                                      "limit 127.0.0.2", "zamknięte 127.0.0.1",
                                      "limit 127.0.0.3"}));
}

TEST(HttpServerPlaces, IdleConnectionsGiveWayFirstThenTheSlowestRequests) {
  for (const bool grace : {false, true}) {
    SCOPED_TRACE(grace);
    GiveWay(grace);
  }
}

// A body moving at the minimum rate (here 100 bytes a second: 12,000 bytes
// in its first seconds), a request with the worker and an answer
// being written that its client does not take: nothing may give way, so the
// newcomer is refused at once, and each of the three goes on.
TEST(HttpServerPlaces, WorkingConnectionsAreNeverGivenUp) {
  TRefusals refusals;
  THttpServerOptions options = Patient(3, refusals);
  options.MinBodyRate = 100;
  THeldHandler handler;
  THttpServer server(options, handler.Handler());
  server.Start();
  const uint16_t port = server.BoundPort();
  TRawClient stalled(port, nullptr, 4096);
  ASSERT_TRUE(stalled.Send("GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return handler.Large() == 1; }));
  TRawClient held(port);
  ASSERT_TRUE(held.Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return handler.Holding() == 1; }));
  TRawClient body(port);
  ASSERT_TRUE(body.Send(PostHeader("/cialo", 20000) + std::string(12000, 'x')));
  ASSERT_TRUE(Within(30, [&] { return server.Load().Connections == 3; }));

  {
    TRawClient newcomer(port, "127.0.0.2");
    EXPECT_TRUE(RefusedBusy(newcomer));
  }
  EXPECT_EQ(server.Load().ClosedForShares, 0u);
  ASSERT_TRUE(body.Send(std::string(8000, 'x')));
  handler.Release();
  EXPECT_NE(held.ReadUntil("/czekaj 0").find("/czekaj 0"), std::string::npos);
  EXPECT_GE(stalled.Take(8 * 1048576), 8u * 1048576);
  // The body's answer waits behind the answers before it on the worker.
  EXPECT_NE(body.ReadUntil("/cialo 20000").find("/cialo 20000"), std::string::npos);
  EXPECT_EQ(refusals.Seen(), std::vector<std::string>{"limit 127.0.0.2"});
}

// At a cap of 2: a client downloading a large answer and holding an idle
// connection besides, newer. A newcomer takes the idle one's place; the
// download arrives whole.
TEST(HttpServerPlaces, ADownloadOutlivesAnIdleConnectionOfItsOwnClient) {
  TRefusals refusals;
  THeldHandler handler;
  THttpServer server(Patient(2, refusals), handler.Handler());
  server.Start();
  const uint16_t port = server.BoundPort();
  // A small window, so that the answer cannot all wait in the buffers.
  TRawClient download(port, nullptr, 65536);
  ASSERT_TRUE(download.Send("GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n"));
  size_t taken = download.Take(1048576);
  ASSERT_GE(taken, 1048576u);
  TRawClient idle(port);
  ASSERT_TRUE(Exchange(idle, "/a"));
  TRawClient newcomer(port, "127.0.0.2");
  EXPECT_TRUE(idle.Closed());
  EXPECT_TRUE(Exchange(newcomer, "/nowy"));
  taken += download.Take(8 * 1048576 - taken);
  EXPECT_GE(taken, 8u * 1048576);
  EXPECT_EQ(refusals.Seen(), std::vector<std::string>{"zamknięte 127.0.0.1"});
}

// Answers not taken (8 MiB each, due after 2 s at 4 MiB a second) fill the
// cap of 3: a newcomer is refused while they are written, and served once
// their deadline has closed them.
TEST(HttpServerPlaces, AnswersNotTakenKeepTheirPlacesUntilTheyAreDue) {
  TRefusals refusals;
  THttpServerOptions options = Patient(3, refusals);
  options.AnswerDeadline = 1000ms;
  options.MinAnswerRate = 4 * 1048576;
  THeldHandler handler;
  THttpServer server(options, handler.Handler());
  server.Start();
  const uint16_t port = server.BoundPort();
  std::vector<std::unique_ptr<TRawClient>> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(std::make_unique<TRawClient>(port, nullptr, 4096));
    ASSERT_TRUE(stalled.back()->Send("GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  ASSERT_TRUE(Within(30, [&] { return handler.Large() == 3; }));
  {
    TRawClient newcomer(port, "127.0.0.2");
    EXPECT_TRUE(RefusedBusy(newcomer));
  }
  EXPECT_EQ(server.Load().ClosedForShares, 0u);
  ASSERT_TRUE(Within(60, [&] { return server.Load().ClosedAsSlow == 3; }));
  TRawClient newcomer(port, "127.0.0.2");
  EXPECT_TRUE(Exchange(newcomer, "/nowy"));
  EXPECT_EQ(server.Load().ClosedForShares, 0u);
  handler.Release();
}

}  // namespace
}  // namespace trelvik
