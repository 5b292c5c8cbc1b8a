// Which connection gives way at the cap to a newcomer: a stranger's that
// made no progress within its grace (idle ones and answers not taken first,
// then the requests moving slowest), else the one whose grace began first
// (a client's connection opened again after one gave way inherits that
// one's grace); never a terminal at work's, a request that keeps up the
// minimum rate, one the worker holds, nor an answer its client is taking
// (within the grace, or at the minimum rate).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server.h"
#include "platform/text.h"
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
// loaded the machine, and a connection's grace to show progress is over at
// once (GiveWay tries a long one).
THttpServerOptions Patient(size_t cap, TRefusals& refusals) {
  THttpServerOptions options;
  options.Prefixes = {"http://127.0.0.1:0/"};
  options.MaxConnections = cap;
  options.IdleTimeout = 120s;
  options.HeadTimeout = 120s;
  options.BodyDeadline = 120s;
  options.AnswerDeadline = 120s;
  options.ProgressGrace = 0s;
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
      } else if (request.Target == "/sredni") {
        answer.Body.assign(40000, 's');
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

// A server of these tests: Patient at a cap of `cap`, its options changed
// first by `tune`, THeldHandler's handler, started.
struct TPlaces {
  TRefusals Refusals;
  THeldHandler Held;
  std::unique_ptr<THttpServer> Server;
  uint16_t Port = 0;

  explicit TPlaces(size_t cap, const std::function<void(THttpServerOptions&)>& tune = {}) {
    THttpServerOptions options = Patient(cap, Refusals);
    if (tune) tune(options);
    Server = std::make_unique<THttpServer>(options, Held.Handler());
    Server->Start();
    Port = Server->BoundPort();
  }
};

// 127.0.0.1 fills the cap of 4, oldest first, with an idle connection, a
// body of which 12,000 bytes came, one of which 1 byte came and, after an
// answer, a header block of which 1 byte came (the minimum rate set out of reach, so that
// none is safe by its rate). Newcomers from other addresses take their
// places one by one, while their own requests are with the worker. With no
// grace, what made no progress goes in order: the idle one, the header
// block, the slower body; then a newcomer idle after connecting goes before
// the faster body. With a long grace every one is within it: the one whose
// grace began first goes first (the idle one's began with its answer,
// before the others connected), the newest never before an older one, and
// a newcomer's first request, its client holding no more than its share,
// not at all.
void GiveWay(bool grace) {
  TPlaces places(4, [&](THttpServerOptions& options) {
    options.MinBodyRate = 1000000;
    if (grace) options.ProgressGrace = 120s;
  });
  TRawClient idle(places.Port);
  ASSERT_TRUE(Exchange(idle, "/a"));
  TRawClient fast(places.Port);
  ASSERT_TRUE(fast.Send(PostHeader("/szybki", 20000) + std::string(12000, 'x')));
  TRawClient slow(places.Port);
  ASSERT_TRUE(slow.Send(PostHeader("/wolny", 20000) + "x"));
  TRawClient head(places.Port);
  ASSERT_TRUE(Exchange(head, "/b") && head.Send("G"));
  ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == 4; }));

  TRawClient second(places.Port, "127.0.0.2");
  EXPECT_TRUE(idle.Closed());
  ASSERT_TRUE(second.Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return places.Held.Holding() == 1; }));
  TRawClient secondAgain(places.Port, "127.0.0.2");
  EXPECT_TRUE((grace ? fast : head).Closed());
  ASSERT_TRUE(secondAgain.Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return places.Server->PendingRequests() == 1; }));
  TRawClient third(places.Port, "127.0.0.3");
  EXPECT_TRUE(slow.Closed());
  TRawClient fourth(places.Port, "127.0.0.4");
  EXPECT_TRUE((grace ? head : third).Closed());
  if (grace) {
    places.Held.Release();
    EXPECT_TRUE(Exchange(third, "/trzeci"));
  } else {
    // The faster body is still read to its end and answered.
    ASSERT_TRUE(fast.Send(std::string(8000, 'x')));
    places.Held.Release();
    EXPECT_NE(fast.ReadUntil("/szybki 20000").find("/szybki 20000"), std::string::npos);
  }
  EXPECT_TRUE(Exchange(fourth, "/czwarty"));
  EXPECT_EQ(places.Server->Load().ClosedForShares, 4u);
  EXPECT_EQ(places.Refusals.Seen(),
            (std::vector<std::string>{"zamknięte 127.0.0.1", "zamknięte 127.0.0.1",
                                      "zamknięte 127.0.0.1",
                                      grace ? "zamknięte 127.0.0.1" : "zamknięte 127.0.0.3"}));
}

TEST(HttpServerPlaces, WhatMadeNoProgressGivesWayFirstThenTheOldestGrace) {
  for (const bool grace : {false, true}) {
    SCOPED_TRACE(grace);
    GiveWay(grace);
  }
}

// A body moving at the minimum rate (here 100 bytes a second: 12,000 bytes
// in its first seconds) and a request with the worker: nothing may give
// way, so the newcomer is refused at once, and both go on.
TEST(HttpServerPlaces, WorkingConnectionsAreNeverGivenUp) {
  TPlaces places(2, [&](THttpServerOptions& options) {
    options.MinBodyRate = 100;
  });
  TRawClient held(places.Port);
  ASSERT_TRUE(held.Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return places.Held.Holding() == 1; }));
  TRawClient body(places.Port);
  ASSERT_TRUE(body.Send(PostHeader("/cialo", 20000) + std::string(12000, 'x')));
  ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == 2; }));

  {
    TRawClient newcomer(places.Port, "127.0.0.2");
    EXPECT_TRUE(RefusedBusy(newcomer));
  }
  EXPECT_EQ(places.Server->Load().ClosedForShares, 0u);
  ASSERT_TRUE(body.Send(std::string(8000, 'x')));
  places.Held.Release();
  EXPECT_NE(held.ReadUntil("/czekaj 0").find("/czekaj 0"), std::string::npos);
  EXPECT_NE(body.ReadUntil("/cialo 20000").find("/cialo 20000"), std::string::npos);
  EXPECT_EQ(places.Refusals.Seen(), std::vector<std::string>{"limit 127.0.0.2"});
}

// At a cap of 2: a client downloading a large answer and holding an idle
// connection besides, newer, both within a long grace. A newcomer takes the
// idle one's place (the download is being taken: it keeps its place); the
// download arrives whole.
TEST(HttpServerPlaces, ADownloadOutlivesAnIdleConnectionOfItsOwnClient) {
  TPlaces places(2, [&](THttpServerOptions& options) {
    options.ProgressGrace = 60s;
  });
  // A small window, so that the answer cannot all wait in the buffers.
  TRawClient download(places.Port, nullptr, 65536);
  ASSERT_TRUE(download.Send("GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n"));
  size_t taken = download.Take(1048576);
  ASSERT_GE(taken, 1048576u);
  TRawClient idle(places.Port);
  ASSERT_TRUE(Exchange(idle, "/a"));
  TRawClient newcomer(places.Port, "127.0.0.2");
  EXPECT_TRUE(idle.Closed());
  EXPECT_TRUE(Exchange(newcomer, "/nowy"));
  taken += download.Take(8 * 1048576 - taken);
  EXPECT_GE(taken, 8u * 1048576);
  EXPECT_EQ(places.Refusals.Seen(), std::vector<std::string>{"zamknięte 127.0.0.1"});
}

// Answers not taken (8 MiB each, due only after 120 s) fill the cap of 3,
// each written as far as the socket's buffers take it. Once their clients
// have taken nothing of them for the grace (a second), a newcomer takes
// the place of the one that stalled first; the other two are still there
// to take, whole.
TEST(HttpServerPlaces, AnAnswerNotTakenForItsGraceGivesWay) {
  TPlaces places(3, [&](THttpServerOptions& options) {
    options.ProgressGrace = 1000ms;
  });
  std::vector<std::unique_ptr<TRawClient>> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(std::make_unique<TRawClient>(places.Port, nullptr, 4096));
    ASSERT_TRUE(stalled.back()->Send("GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(Within(30, [&] { return places.Held.Large() == i + 1; }));
  }
  bool served = false;
  ASSERT_TRUE(Within(30, [&] {
    TRawClient newcomer(places.Port, "127.0.0.2");
    served = Exchange(newcomer, "/nowy");
    return served;
  }));
  EXPECT_TRUE(stalled[0]->Closed());
  EXPECT_EQ(places.Server->Load().ClosedForShares, 1u);
  EXPECT_EQ(places.Server->Load().ClosedAsSlow, 0u);
  for (int i = 1; i < 3; ++i) EXPECT_GE(stalled[i]->Take(8 * 1048576), 8u * 1048576);
  places.Held.Release();
}

// A client whose request, begun, gave way is not new again when it
// connects at once: until its first answer, its new connection's grace
// runs from the one that gave way. With a long grace (every connection
// within it), at the cap of 3, each answered once and with a byte of its
// next header block: 127.0.0.1's connection, whose grace began first,
// gives way to a newcomer and opens again in the place of 127.0.0.2's,
// the next oldest; the next newcomer takes the place of the one opened
// again (its grace began first), not 127.0.0.3's, unless it was answered
// meanwhile. The newcomers, new, keep their places within their grace.
TEST(HttpServerPlaces, AConnectionOpenedAgainAfterGivingWayInheritsItsGrace) {
  for (const bool answered : {false, true}) {
    SCOPED_TRACE(answered);
    TPlaces places(3, [&](THttpServerOptions& options) {
      options.ProgressGrace = 120s;
    });
    TRawClient first(places.Port);
    ASSERT_TRUE(Exchange(first, "/1") && first.Send("G"));
    TRawClient second(places.Port, "127.0.0.2");
    ASSERT_TRUE(Exchange(second, "/2") && second.Send("G"));
    TRawClient third(places.Port, "127.0.0.3");
    ASSERT_TRUE(Exchange(third, "/3") && third.Send("G"));
    TRawClient newcomer(places.Port, "127.0.0.4");
    EXPECT_TRUE(first.Closed());
    TRawClient again(places.Port);
    EXPECT_TRUE(second.Closed());
    if (answered) {
      ASSERT_TRUE(Exchange(again, "/a"));
    }
    TRawClient next(places.Port, "127.0.0.5");
    EXPECT_TRUE((answered ? third : again).Closed());
    if (answered) {
      EXPECT_TRUE(Exchange(again, "/b"));
    } else {
      ASSERT_TRUE(third.Send("ET /b HTTP/1.1\r\nHost: x\r\n\r\n"));
      EXPECT_NE(third.ReadUntil("/b 0").find("/b 0"), std::string::npos);
    }
    EXPECT_TRUE(Exchange(newcomer, "/nowy"));
    EXPECT_EQ(places.Refusals.Seen(),
              (std::vector<std::string>{"zamknięte 127.0.0.1", "zamknięte 127.0.0.2",
                                        answered ? "zamknięte 127.0.0.3" : "zamknięte 127.0.0.1"}));
  }
}

// A stranger's body coming slower than the minimum rate, past its grace,
// beside a header block of which one byte came: the header block gives way
// to a connection of its own client, which does not start a grace of its
// own, so the next one of that client takes its place, not the body's.
// The body is read to its end and answered.
TEST(HttpServerPlaces, ASlowBodyOutlivesHeadsOpenedAgainAtOnce) {
  TPlaces places(2, [&](THttpServerOptions& options) {
    options.ProgressGrace = 1000ms;
    options.MinBodyRate = 1000000;
  });
  TRawClient body(places.Port, "127.0.0.2");
  ASSERT_TRUE(body.Send(PostHeader("/cialo", 2000) + std::string(200, 'x')));
  TRawClient head(places.Port);
  ASSERT_TRUE(head.Send("G"));
  ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == 2; }));
  std::this_thread::sleep_for(1200ms);
  TRawClient again(places.Port);
  EXPECT_TRUE(head.Closed());
  ASSERT_TRUE(again.Send("G"));
  TRawClient third(places.Port);
  EXPECT_TRUE(again.Closed());
  ASSERT_TRUE(body.Send(std::string(1800, 'x')));
  EXPECT_NE(body.ReadUntil("/cialo 2000").find("/cialo 2000"), std::string::npos);
  EXPECT_EQ(places.Refusals.Seen(),
            (std::vector<std::string>{"zamknięte 127.0.0.1", "zamknięte 127.0.0.1"}));
}

// At the cap of 1 with no grace: an answer (8 MiB) of which the client took
// a window's worth at once (more than the minimum rate of 8 KiB a second
// since it began) and nothing since keeps its place, as a client reading
// at that rate leaves it for seconds between its windows: a newcomer is
// refused and the answer is taken whole. With the minimum rate out of
// reach, or behind an earlier answer (40,000 bytes) its client has not
// taken (pipelined, a small window), it gives way to the newcomer.
TEST(HttpServerPlaces, AnAnswerTakenAtTheMinimumRateKeepsItsPlaceBetweenWindows) {
  struct TCase {
    const char* Name;
    int Window;
    std::string Asks;
    size_t MinAnswerRate;
    bool Keeps;
  };
  const std::string large = "GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::vector<TCase> cases = {
      {"taken at the rate", 65536, large, 8192, true},
      {"rate out of reach", 65536, large, 1000000000, false},
      {"behind an answer not taken", 4096, "GET /sredni HTTP/1.1\r\nHost: x\r\n\r\n" + large,
       8192, false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TPlaces places(1, [&](THttpServerOptions& options) {
      options.MinAnswerRate = test.MinAnswerRate;
    });
    TRawClient download(places.Port, nullptr, test.Window);
    ASSERT_TRUE(download.Send(test.Asks));
    ASSERT_TRUE(Within(30, [&] { return places.Held.Large() == 1; }));
    // What the client took is looked at meanwhile.
    std::this_thread::sleep_for(500ms);
    TRawClient newcomer(places.Port, "127.0.0.2");
    if (test.Keeps) {
      EXPECT_TRUE(RefusedBusy(newcomer));
      EXPECT_GE(download.Take(8 * 1048576), 8u * 1048576);
    } else {
      EXPECT_TRUE(download.Closed());
      EXPECT_TRUE(Exchange(newcomer, "/nowy"));
    }
    EXPECT_EQ(places.Refusals.Seen(), std::vector<std::string>{test.Keeps ? "limit 127.0.0.2"
                                                                   : "zamknięte 127.0.0.1"});
  }
}

// A terminal at work's head: "Authorization: Bearer dobry".
THttpClientClass TerminalByToken(const THttpServerHead& head) {
  THttpClientClass client;
  for (const auto& [name, value] : head.Headers)
    if (name == "Authorization" && value == "Bearer dobry") client = {true, "skaner-01"};
  return client;
}

// A server with a cap of `places` (8: one trial place, an eighth of it;
// 16: two) and a minimum rate of 100 bytes a second, terminals at work
// told by TerminalByToken, its places filled, oldest first, by connections
// of 127.0.0.1 (or, `spread`, each of an address of its own: 127.0.1.1,
// 127.0.1.2, ...) each of which sent `request` at once (whatever came of
// it, far above the minimum rate since it began).
struct TFullCap : TPlaces {
  std::vector<std::unique_ptr<TRawClient>> Filled;
  bool Full = true;  // every place taken as asked

  explicit TFullCap(const std::string& request, std::chrono::milliseconds grace = 0ms,
                    size_t places = 8, bool spread = false)
      : TPlaces(places, [&](THttpServerOptions& options) {
          options.MinBodyRate = 100;
          options.ProgressGrace = grace;
          options.ClientOf = TerminalByToken;
        }) {
    for (size_t i = 0; i < places; ++i) {
      const std::string source = "127.0.1." + std::to_string(i + 1);
      Filled.push_back(std::make_unique<TRawClient>(Port, spread ? source.c_str() : nullptr));
      Full = Full && Filled.back()->Send(request) &&
             Within(30, [&] { return Server->Load().Connections == i + 1; });
    }
    Extra.assign(Filled.size(), 0);
  }

  // Every filled connection sends a little more of its body, so that a
  // pause of a busy machine between filling the cap and the next step does
  // not leave the bodies silent for a second (which no longer moves).
  void KeepMoving() {
    for (size_t i = 0; i < Filled.size(); ++i)
      if (Filled[i]->Send(std::string(kKeepMovingStep, 'x'))) Extra[i] += kKeepMovingStep;
  }
  static constexpr size_t kKeepMovingStep = 50;
  std::vector<size_t> Extra;  // sent by KeepMoving, of each connection
};

const std::string kMovingBody = PostHeader("/cialo", 20000) + std::string(12000, 'x');
const std::string kTerminalAsk =
    "GET /terminal HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer dobry\r\n\r\n";

// The cap full of bodies moving at the minimum rate: nothing gives way to a
// newcomer, so it is let in beyond the cap until its head. A stranger's is
// served there once (its answer says so, and the connection is closed); a
// terminal at work's is served, in the place of the body moving slowest
// (of equals the oldest), and keeps its connection.
TEST(HttpServerPlaces, BeyondTheCapAStrangerIsServedOnceAndATerminalAtWorkStays) {
  TFullCap cap(kMovingBody);
  ASSERT_TRUE(cap.Full);
  {
    cap.KeepMoving();
    TRawClient stranger(cap.Port, "127.0.0.2");
    ASSERT_TRUE(stranger.Send("GET /obcy HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answer = stranger.ReadUntil("/obcy 0");
    EXPECT_NE(answer.find("/obcy 0"), std::string::npos);
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_TRUE(stranger.Closed());
  }
  cap.KeepMoving();
  TRawClient terminal(cap.Port, "127.0.0.3");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(terminal.Send(kTerminalAsk));
    EXPECT_NE(terminal.ReadUntil("/terminal 0").find("/terminal 0"), std::string::npos) << i;
    EXPECT_TRUE(cap.Filled[0]->Closed());
  }
  for (size_t i = 1; i < 8; ++i) {
    ASSERT_TRUE(cap.Filled[i]->Send(std::string(8000 - cap.Extra[i], 'x')));
    EXPECT_NE(cap.Filled[i]->ReadUntil("/cialo 20000").find("/cialo 20000"), std::string::npos)
        << i;
  }
  EXPECT_EQ(cap.Server->Load().RefusedConnections, 0u);
  EXPECT_EQ(cap.Refusals.Seen(), std::vector<std::string>{"zamknięte 127.0.0.1"});
}

// The cap of 16 (two places beyond it) full of requests with the worker,
// all of 127.0.0.1 but the last, of 127.0.0.4; beyond the cap a stranger
// of 127.0.0.2 that sends nothing yet, then one of 127.0.0.1. A terminal
// at work coming next takes the place beyond the cap of the client holding
// most (127.0.0.1's, though 127.0.0.2's came first) and stays. With every
// place beyond the cap held by a request with the worker, a newcomer is
// refused at once. Every request is answered.
TEST(HttpServerPlaces, APlaceBeyondTheCapGoesFromTheClientHoldingMost) {
  TPlaces places(16, [&](THttpServerOptions& options) {
    options.ClientOf = TerminalByToken;
    options.ProgressGrace = 120s;
  });
  const std::string held = "GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::unique_ptr<TRawClient>> filled;
  for (size_t i = 0; i < 16; ++i) {
    filled.push_back(std::make_unique<TRawClient>(places.Port, i < 15 ? nullptr : "127.0.0.4"));
    ASSERT_TRUE(filled.back()->Send(held));
    ASSERT_TRUE(Within(30, [&] {
      return i == 0 ? places.Held.Holding() == 1 : places.Server->PendingRequests() == i;
    }));
  }
  TRawClient early(places.Port, "127.0.0.2");
  ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == 17; }));
  TRawClient late(places.Port);
  ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == 18; }));
  TRawClient terminal(places.Port, "127.0.0.3");
  EXPECT_TRUE(late.Closed());
  ASSERT_TRUE(terminal.Send(kTerminalAsk));
  ASSERT_TRUE(Within(30, [&] { return places.Server->PendingRequests() == 16; }));
  ASSERT_TRUE(early.Send("GET /wczesny HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return places.Server->PendingRequests() == 17; }));
  TRawClient next(places.Port, "127.0.0.5");
  ASSERT_TRUE(next.Send("GET /nastepny HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Within(30, [&] { return places.Server->PendingRequests() == 18; }));
  TRawClient refused(places.Port, "127.0.0.6");
  EXPECT_TRUE(RefusedBusy(refused));
  places.Held.Release();
  EXPECT_NE(terminal.ReadUntil("/terminal 0").find("/terminal 0"), std::string::npos);
  EXPECT_NE(early.ReadUntil("/wczesny 0").find("/wczesny 0"), std::string::npos);
  EXPECT_NE(next.ReadUntil("/nastepny 0").find("/nastepny 0"), std::string::npos);
  for (size_t i = 0; i < filled.size(); ++i)
    EXPECT_NE(filled[i]->ReadUntil("/czekaj 0").find("/czekaj 0"), std::string::npos) << i;
  EXPECT_EQ(places.Refusals.Seen(),
            (std::vector<std::string>{"zamknięte 127.0.0.1", "limit 127.0.0.6"}));
}

// The cap full of header blocks of which 12,000 bytes came at once and never
// their end. A head is small and comes at once, so one not whole keeps no
// place by its rate: with no grace the oldest gives way to a newcomer at
// once, and within a long grace the heads, older, give way one by one to
// newcomers that have sent nothing yet, each newcomer keeping its place
// until its head shows who it is (none is on trial, none refused: of a
// client holding more than its fair share of the cap, a first head not
// whole is not spared as a terminal's new connection may be).
TEST(HttpServerPlaces, AHeadNeverEndedGivesWayToANewcomerHoweverFastItCame) {
  const std::string unfinished = "GET / HTTP/1.1\r\nX-Dlugi: " + std::string(12000, 'x');
  for (const bool grace : {false, true}) {
    SCOPED_TRACE(grace);
    TFullCap cap(unfinished, grace ? 120000ms : 0ms);
    ASSERT_TRUE(cap.Full);
    TRawClient first(cap.Port, "127.0.0.2");
    EXPECT_TRUE(cap.Filled[0]->Closed());
    std::vector<std::string> closed{"zamknięte 127.0.0.1"};
    if (grace) {
      TRawClient second(cap.Port, "127.0.0.3");
      EXPECT_TRUE(cap.Filled[1]->Closed());
      EXPECT_TRUE(Exchange(second, "/drugi"));
      closed.push_back("zamknięte 127.0.0.1");
    }
    EXPECT_TRUE(Exchange(first, "/pierwszy"));
    EXPECT_EQ(cap.Server->Load().RefusedConnections, 0u);
    EXPECT_EQ(cap.Refusals.Seen(), closed);
  }
}

// The cap of 16 (two places beyond it) full of connections whose first
// requests are not answered yet, within a long grace: any of them may be a
// terminal's that its head has not shown yet (nothing sent, a head not
// whole, a body coming slower than the minimum rate), so none gives way.
// Two newcomers go beyond the cap, none closed; a third takes the place
// beyond the cap of the first (of clients holding as much, the one whose
// last bytes came first). At their heads nothing gives way to the two
// left: each is served there once, its answer saying so, and closed.
// Every connection of the cap is served.
TEST(HttpServerPlaces, AFirstRequestWithinItsGraceKeepsItsPlace) {
  struct TCase {
    const char* Name;
    std::string Begun;  // the request as far as it came when the cap filled
    std::string Rest;
    std::string Answer;
  };
  const std::vector<TCase> cases = {
      {"nothing sent", "", "GET /w HTTP/1.1\r\nHost: x\r\n\r\n", "/w 0"},
      {"a head not whole", "GET /w HTTP/1.1\r\nHo", "st: x\r\n\r\n", "/w 0"},
      {"a body coming", PostHeader("/w", 2) + "x", "x", "/w 2"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TFullCap cap(test.Begun, 120000ms, 16, true);
    ASSERT_TRUE(cap.Full);
    TRawClient first(cap.Port, "127.0.0.2");
    ASSERT_TRUE(Within(30, [&] { return cap.Server->Load().Connections == 17; }));
    TRawClient second(cap.Port, "127.0.0.3");
    ASSERT_TRUE(Within(30, [&] { return cap.Server->Load().Connections == 18; }));
    EXPECT_EQ(cap.Server->Load().ClosedForShares, 0u);
    TRawClient third(cap.Port, "127.0.0.4");
    EXPECT_TRUE(first.Closed());
    for (TRawClient* once : {&second, &third}) {
      ASSERT_TRUE(once->Send("GET /raz HTTP/1.1\r\nHost: x\r\n\r\n"));
      const std::string answer = once->ReadUntil("/raz 0");
      EXPECT_NE(answer.find("/raz 0"), std::string::npos);
      EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
      EXPECT_TRUE(once->Closed());
    }
    for (size_t i = 0; i < cap.Filled.size(); ++i) {
      ASSERT_TRUE(cap.Filled[i]->Send(test.Rest)) << i;
      EXPECT_NE(cap.Filled[i]->ReadUntil(test.Answer).find(test.Answer), std::string::npos) << i;
    }
    EXPECT_EQ(cap.Server->Load().RefusedConnections, 0u);
    EXPECT_EQ(cap.Refusals.Seen(), std::vector<std::string>{"zamknięte 127.0.0.2"});
  }
}

// The cap of 16 full of connections that have sent nothing yet, within a
// long grace. A stranger beyond the cap whose head nothing gives way to is
// served once where it is: its body comes meanwhile. A terminal at work
// beyond the cap is served and stays there, keeping its connection, none
// closed for it (neither the connections within their grace nor the
// stranger's body). A second stranger is served once too. The body, whole,
// is answered and its connection closed; every connection of the cap is
// served.
TEST(HttpServerPlaces, BeyondTheCapAStrangerIsServedOnceWhileItsBodyComes) {
  TFullCap cap("", 120000ms, 16, true);
  ASSERT_TRUE(cap.Full);
  TRawClient once(cap.Port, "127.0.0.2");
  ASSERT_TRUE(once.Send(PostHeader("/cialo", 20000) + std::string(12000, 'x')));
  ASSERT_TRUE(Within(30, [&] { return cap.Server->Load().Connections == 17; }));
  TRawClient terminal(cap.Port, "127.0.0.3");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(terminal.Send(kTerminalAsk));
    EXPECT_NE(terminal.ReadUntil("/terminal 0").find("/terminal 0"), std::string::npos) << i;
  }
  EXPECT_EQ(cap.Server->Load().ClosedForShares, 0u);
  TRawClient stranger(cap.Port, "127.0.0.4");
  ASSERT_TRUE(stranger.Send("GET /obcy HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string strangers = stranger.ReadUntil("/obcy 0");
  EXPECT_NE(strangers.find("/obcy 0"), std::string::npos);
  EXPECT_NE(strangers.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_TRUE(stranger.Closed());
  ASSERT_TRUE(once.Send(std::string(8000, 'x')));
  const std::string answer = once.ReadUntil("/cialo 20000");
  EXPECT_NE(answer.find("/cialo 20000"), std::string::npos);
  EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_TRUE(once.Closed());
  for (size_t i = 0; i < cap.Filled.size(); ++i)
    EXPECT_TRUE(Exchange(*cap.Filled[i], "/wypelniony")) << i;
  EXPECT_EQ(cap.Server->Load().RefusedConnections, 0u);
  EXPECT_EQ(cap.Server->Load().ClosedForShares, 0u);
}

// A terminal at work (ClientOf: its head carries "Authorization: Bearer
// dobry") at a cap of 2 beside a stranger, both idle after an answer with
// no grace left: every newcomer takes a stranger's place (the old stranger,
// then the newcomer before it), never the terminal's, and the terminal's
// next request on the same connection is answered.
TEST(HttpServerPlaces, ATerminalAtWorkNeverGivesWay) {
  TPlaces places(2, [&](THttpServerOptions& options) {
    options.ClientOf = TerminalByToken;
  });
  const std::string terminalAsk =
      "GET /terminal HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer dobry\r\n\r\n";
  TRawClient terminal(places.Port);
  ASSERT_TRUE(terminal.Send(terminalAsk));
  ASSERT_NE(terminal.ReadUntil("/terminal 0").find("/terminal 0"), std::string::npos);
  TRawClient stranger(places.Port);
  ASSERT_TRUE(Exchange(stranger, "/obcy"));
  std::vector<std::unique_ptr<TRawClient>> newcomers;
  for (int i = 0; i < 3; ++i) {
    newcomers.push_back(std::make_unique<TRawClient>(places.Port, "127.0.0.2"));
    EXPECT_TRUE(Exchange(*newcomers.back(), "/nowy"));
    EXPECT_TRUE((i == 0 ? stranger : *newcomers[i - 1]).Closed());
  }
  ASSERT_TRUE(terminal.Send(terminalAsk));
  EXPECT_NE(terminal.ReadUntil("/terminal 0").find("/terminal 0"), std::string::npos);
  EXPECT_EQ(places.Server->Load().ClosedForShares, 3u);
  EXPECT_EQ(places.Refusals.Seen(),
            (std::vector<std::string>{"zamknięte 127.0.0.1", "zamknięte 127.0.0.2",
                                      "zamknięte 127.0.0.2"}));
}

// A terminal at work (a live session on its keep-alive connection) opens
// two more connections whose heads have not come yet (as a handheld's do
// while their TLS handshakes run) beside strangers, one idle connection
// each, at a cap of 6, every one within its (long) grace. Its address's
// connections count under its weight: newcomers take the strangers'
// places, oldest first, though the terminal's address holds three, and
// the terminal's new connections are answered once their heads come.
TEST(HttpServerPlaces, ATerminalsNewConnectionsCountUnderItsWeight) {
  TPlaces places(6, [&](THttpServerOptions& options) {
    options.ClientOf = TerminalByToken;
    options.ProgressGrace = 120s;
  });
  const std::string terminalAsk =
      "GET /terminal HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer dobry\r\n\r\n";
  TRawClient kept(places.Port);
  ASSERT_TRUE(kept.Send(terminalAsk));
  ASSERT_NE(kept.ReadUntil("/terminal 0").find("/terminal 0"), std::string::npos);
  std::vector<std::unique_ptr<TRawClient>> open;
  const char* sources[] = {"127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  for (const char* source : sources) {
    open.push_back(std::make_unique<TRawClient>(places.Port, source));
    if (open.size() > 2) ASSERT_TRUE(Exchange(*open.back(), "/obcy"));
    const size_t count = open.size() + 1;
    ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == count; }));
  }
  std::vector<std::unique_ptr<TRawClient>> newcomers;
  for (int i = 0; i < 3; ++i) {
    newcomers.push_back(
        std::make_unique<TRawClient>(places.Port, Format("127.0.1.%d", i + 1).c_str()));
    EXPECT_TRUE(open[2 + i]->Closed()) << i;
    EXPECT_TRUE(Exchange(*newcomers.back(), "/nowy"));
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(open[i]->Send(terminalAsk));
    EXPECT_NE(open[i]->ReadUntil("/terminal 0").find("/terminal 0"), std::string::npos) << i;
  }
  EXPECT_EQ(places.Server->Load().ClosedForShares, 3u);
  EXPECT_EQ(places.Refusals.Seen(),
            (std::vector<std::string>{"zamknięte 127.0.0.2", "zamknięte 127.0.0.3",
                                      "zamknięte 127.0.0.4"}));
}

// Grace of a second: a connection that sent nothing since it connected,
// more than a second ago, gives way before one of the same age that was
// answered just now, though the answered one is older by its accept.
TEST(HttpServerPlaces, ANewAnswerRenewsTheGrace) {
  TPlaces places(2, [&](THttpServerOptions& options) {
    options.ProgressGrace = 1000ms;
  });
  TRawClient answered(places.Port);
  TRawClient silent(places.Port);
  ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == 2; }));
  std::this_thread::sleep_for(1200ms);
  ASSERT_TRUE(Exchange(answered, "/a"));
  TRawClient newcomer(places.Port, "127.0.0.2");
  EXPECT_TRUE(silent.Closed());
  EXPECT_TRUE(Exchange(newcomer, "/nowy"));
  EXPECT_TRUE(Exchange(answered, "/b"));
}

// A header block or a body of which much came at once (12,000 bytes: far
// above the minimum rate of 100 bytes a second since it began) and then
// nothing for more than a second makes no progress: it gives way to a
// newcomer, while a request with the worker keeps its place.
TEST(HttpServerPlaces, ABurstThenSilenceGivesWayWhateverItsRate) {
  for (const bool body : {false, true}) {
    SCOPED_TRACE(body);
    TPlaces places(2, [&](THttpServerOptions& options) {
      options.MinBodyRate = 100;
    });
    TRawClient held(places.Port);
    ASSERT_TRUE(held.Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(Within(30, [&] { return places.Held.Holding() == 1; }));
    TRawClient burst(places.Port);
    ASSERT_TRUE(burst.Send(body ? PostHeader("/cialo", 20000) + std::string(12000, 'x')
                                : "GET / HTTP/1.1\r\nX-Dlugi: " + std::string(12000, 'x')));
    ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == 2; }));
    std::this_thread::sleep_for(1500ms);
    TRawClient newcomer(places.Port, "127.0.0.2");
    EXPECT_TRUE(burst.Closed());
    places.Held.Release();
    EXPECT_NE(held.ReadUntil("/czekaj 0").find("/czekaj 0"), std::string::npos);
    EXPECT_TRUE(Exchange(newcomer, "/nowy"));
    EXPECT_EQ(places.Refusals.Seen(), std::vector<std::string>{"zamknięte 127.0.0.1"});
  }
}

// A client holding more than its fair share (four of a cap of 5, beside
// two others) within their grace gives way before a
// lone connection of another past its grace (a handshake of a client
// holding few, kept past its grace by the pool's queue under a flood).
TEST(HttpServerPlaces, ACrowdedClientGivesWayBeforeALoneOnePastItsGrace) {
  TPlaces places(5, [&](THttpServerOptions& options) {
    options.ProgressGrace = 1000ms;
  });
  TRawClient lone(places.Port, "127.0.0.2");
  ASSERT_TRUE(Within(30, [&] { return places.Server->Load().Connections == 1; }));
  std::this_thread::sleep_for(1200ms);
  std::vector<std::unique_ptr<TRawClient>> crowd;
  for (int i = 0; i < 4; ++i) {
    crowd.push_back(std::make_unique<TRawClient>(places.Port));
    ASSERT_TRUE(Within(
        30, [&] { return places.Server->Load().Connections == static_cast<size_t>(i + 2); }));
  }
  TRawClient newcomer(places.Port, "127.0.0.3");
  EXPECT_TRUE(crowd[0]->Closed());
  EXPECT_TRUE(Exchange(lone, "/sam"));
  EXPECT_TRUE(Exchange(newcomer, "/nowy"));
  EXPECT_EQ(places.Refusals.Seen(), std::vector<std::string>{"zamknięte 127.0.0.1"});
}

}  // namespace
}  // namespace trelvik
