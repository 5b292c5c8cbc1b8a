// The server's guards against clients that hold it: Transfer-Encoding it
// cannot frame, the deadlines of header blocks, bodies and answers, bodies
// refused from their heads, the connection cap and each address's share of
// it, the shared body pool and the pause after a failed accept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server.h"
#include "platform/text.h"
#include "support/http_test_client.h"
#include "support/raw_http_client.h"

namespace trelvik {
namespace {

using testing::THttpTestClient;
using testing::TRawClient;
using testing::Exchange;
using testing::PostHeader;
using testing::SizeAnswer;
using testing::TRefusals;
using namespace std::chrono_literals;

// How long a wait for something the server is to do (an answer, a close)
// lasts before it counts as never: far beyond any loaded machine's delay.
// A wait ends as soon as the thing happens.
constexpr auto kNever = testing::kRawClientPatience;

std::unique_ptr<THttpServer> StartServer(THttpServerOptions options,
                                         THttpServerHandler handler = SizeAnswer) {
  options.Prefixes = {"http://127.0.0.1:0/"};
  auto server = std::make_unique<THttpServer>(options, std::move(handler));
  server->Start();
  return server;
}

// Polls the condition until it holds, for kNever at most.
template <typename Fn>
bool Eventually(Fn condition) {
  for (const auto until = std::chrono::steady_clock::now() + kNever;
       std::chrono::steady_clock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The header block with `line` added as its last header.
std::string Insert(const std::string& head, const std::string& line) {
  return head.substr(0, head.size() - 2) + line + "\r\n";
}

TEST(HttpServerLimits, RefusesATransferEncodingThatDoesNotEndInChunked) {
  std::atomic<int> handled{0};
  auto server = StartServer({}, [&](const THttpServerRequest& request) {
    ++handled;
    return SizeAnswer(request);
  });
  for (const char* coding : {"gzip", "chunked, gzip", "identity"}) {
    THttpTestClient client(server->BoundPort());
    // Read as a body of unknown end, the second request would be run.
    client.Write(std::string("POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") + coding +
                 "\r\n\r\nGET /przemycone HTTP/1.1\r\nHost: x\r\n\r\n");
    const testing::TTestAnswer answer = client.Read();
    EXPECT_EQ(answer.Status, 400) << coding;
    EXPECT_EQ(answer.Reason, "Bad Request") << coding;
    EXPECT_TRUE(client.WaitClosed()) << coding;
  }
  EXPECT_EQ(handled, 0);
  THttpTestClient client(server->BoundPort());
  client.Write("POST /b HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
               "3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(client.Read().Body, "/b 3");
}

using Clock = std::chrono::steady_clock;

// A body is due BodyDeadline after its head, or later as long as it keeps
// up MinBodyRate: here 500 ms, and 16,000 bytes a second (a piece of 16 KiB
// is due when the body up to its end would have come at that rate). A body
// that is to be served comes at least twenty times as fast as it must, so a
// loaded machine's slower client still keeps well before each due time; a
// body that is to be closed is closed when due, never before (a loaded
// machine closes it later, not sooner).
TEST(HttpServerLimits, ABodyIsDueByItsDeadlineOrAsItKeepsUpTheMinimumRate) {
  TRefusals refusals;
  THttpServerOptions options;
  options.IdleTimeout = 30s;
  options.HeadTimeout = 30s;
  options.BodyDeadline = 500ms;
  options.MinBodyRate = 16000;
  options.OnRefusal = refusals.Handler();
  auto server = StartServer(options);
  struct Case {
    const char* Name;
    size_t Length;       // declared
    size_t First;        // sent with the head
    size_t Piece;        // then this much every Pause
    std::chrono::milliseconds Pause;
    bool Served;
    Clock::duration NotBefore;  // when closed: not before this after the head
  } cases[] = {
      // A byte every 50 ms (20 bytes a second): closed at the deadline.
      {"strużka", 100, 0, 1, 50ms, false, 450ms},
      // 400,000 bytes at 320,000 a second: longer than the deadline, each
      // piece in twenty times sooner than it is due, served.
      {"stały", 400000, 0, 16000, 50ms, true, 0ms},
      // 20,000 bytes at once, then nothing: the second piece, up to 32,768
      // bytes, is due 2.05 s after the head.
      {"przerwa", 40000, 20000, 0, 50ms, false, 2000ms},
      // A small body within the deadline (in a twentieth of it), however
      // slowly for its size (a hundred bytes a second).
      {"mały", 3, 0, 1, 10ms, true, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawClient client(server->BoundPort());
    const auto start = Clock::now();
    ASSERT_TRUE(client.Send(PostHeader("/cialo", c.Length) + std::string(c.First, 'x')));
    size_t sent = c.First;
    bool closed = false;
    while (sent < c.Length && !closed && Clock::now() - start < 10s) {
      const size_t piece = std::min(c.Piece, c.Length - sent);
      closed = piece > 0 && !client.Send(std::string(piece, 'x'));
      sent += piece;
      if (sent < c.Length && !closed) closed = client.Closed(c.Pause);
    }
    if (c.Served) {
      EXPECT_FALSE(closed);
      const std::string expected = "/cialo " + std::to_string(c.Length);
      EXPECT_NE(client.ReadUntil(expected).find(expected), std::string::npos);
    } else {
      EXPECT_TRUE(closed || client.Closed());
      EXPECT_GE(Clock::now() - start, c.NotBefore);
      EXPECT_LT(sent, c.Length);
    }
  }
  EXPECT_EQ(server->Load().ClosedAsSlow, 2u);
  EXPECT_EQ(refusals.Seen(), (std::vector<std::string>{"wolne 127.0.0.1", "wolne 127.0.0.1"}));
}

// An answer is due by AnswerDeadline, or later as long as the client takes
// it at MinAnswerRate: here 300 ms, and 2 MiB a second for 4 MiB (2 s). A
// client that reads takes it in a small part of that (loopback moves far
// more than 40 MiB a second, a loaded machine too); one that does not is
// closed when it is due, never before.
TEST(HttpServerLimits, AnAnswerTheClientDoesNotTakeClosesItsConnection) {
  TRefusals refusals;
  THttpServerOptions options;
  options.AnswerDeadline = 300ms;
  options.MinAnswerRate = 2 * 1048576;
  options.OnRefusal = refusals.Handler();
  const std::string large(4 * 1048576, 'a');
  auto server = StartServer(options, [&](const THttpServerRequest& request) {
    THttpServerResponse answer = SizeAnswer(request);
    if (request.Target == "/duzy") answer.Body = large;
    return answer;
  });
  // A client that reads keeps its connection for the next request.
  {
    TRawClient reader(server->BoundPort());
    ASSERT_TRUE(reader.Send("GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_GE(reader.Take(large.size()), large.size());
    EXPECT_TRUE(Exchange(reader, "/dalej"));
  }
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 0; }));
  // One that never reads, with a small window: closed when the answer is
  // due, not before.
  TRawClient stalled(server->BoundPort(), nullptr, 4096);
  const auto start = Clock::now();
  ASSERT_TRUE(stalled.Send("GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 1; }));
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 0; }));
  EXPECT_GE(Clock::now() - start, 1900ms);
  EXPECT_EQ(server->Load().ClosedAsSlow, 1u);
  EXPECT_EQ(refusals.Seen(), std::vector<std::string>{"wolne 127.0.0.1"});
}

// Three connections whose requests the worker holds (one handled, two
// queued) fill the cap of 3: nothing may give way, so a fourth is answered
// 503 and closed.
TEST(HttpServerLimits, AConnectionBeyondTheCapIsAnswered503AndClosed) {
  THttpServerOptions options;
  options.MaxConnections = 3;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto server = StartServer(options, [&](const THttpServerRequest& request) {
    if (request.Target == "/czekaj") released.wait();
    return SizeAnswer(request);
  });
  std::vector<std::unique_ptr<TRawClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<TRawClient>(server->BoundPort()));
    ASSERT_TRUE(held.back()->Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  ASSERT_TRUE(Eventually([&] { return server->PendingRequests() == 2; }));
  EXPECT_EQ(server->Load().Connections, 3u);
  EXPECT_EQ(server->Load().ConnectionCap, 3u);
  {
    TRawClient extra(server->BoundPort());
    ASSERT_TRUE(extra.Connected());
    const std::string answer = extra.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  }
  EXPECT_EQ(server->Load().RefusedConnections, 1u);
  EXPECT_EQ(server->Load().Connections, 3u);
  release.set_value();
  for (auto& client : held)
    EXPECT_NE(client->ReadUntil("/czekaj 0").find("/czekaj 0"), std::string::npos);
  // A freed place is taken again.
  held.pop_back();
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 2; }));
  THttpTestClient next(server->BoundPort());
  EXPECT_EQ(next.Request("GET", "/n").Body, "/n 0");
  EXPECT_TRUE(Exchange(*held[0], "/stary"));
}

// One address (a Wi-Fi bridge or NAT in front of the handhelds, shared with
// a crowd's idle keep-alive connections) holds as many connections as it
// asks for while the cap has room: with no fixed count, the 65th of
// 127.0.0.1's is served like another address's, and nothing is refused
// (at the cap it holds its share: AtTheCapTheClientHoldingMostGivesWayFirst).
// A fixed count an administrator sets refuses the one beyond it before
// anything is read, while another address is served; one closed makes
// room for the next.
TEST(HttpServerLimits, OneAddressHoldsWhatItAsksWhileTheCapHasRoom) {
  struct Case {
    size_t Limit;  // 0: the default
    int Served;    // connections from 127.0.0.1 held open, each answered
  } cases[] = {{0, 64}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Limit);
    THttpServerOptions options;
    if (c.Limit != 0) options.MaxConnectionsPerAddress = c.Limit;
    auto server = StartServer(options);
    std::vector<std::unique_ptr<TRawClient>> crowd;
    for (int i = 0; i < c.Served; ++i) {
      crowd.push_back(std::make_unique<TRawClient>(server->BoundPort()));
      ASSERT_TRUE(Exchange(*crowd.back(), "/t")) << i;
    }
    TRawClient other(server->BoundPort(), "127.0.0.2");
    ASSERT_TRUE(other.Connected());
    EXPECT_TRUE(Exchange(other, "/inny"));
    if (c.Limit == 0) {
      TRawClient next(server->BoundPort());
      EXPECT_TRUE(Exchange(next, "/nastepny"));
      EXPECT_TRUE(Exchange(*crowd.front(), "/stary"));
      EXPECT_EQ(server->Load().RefusedConnections, 0u);
      continue;
    }
    // One more from the same address: refused before anything is read.
    {
      TRawClient extra(server->BoundPort());
      ASSERT_TRUE(extra.Connected());
      const std::string answer = extra.ReadAll();
      EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
      EXPECT_TRUE(extra.Closed());
    }
    EXPECT_EQ(server->Load().RefusedConnections, 1u);
    // The crowd's connections stay served; one closed makes room for another.
    EXPECT_TRUE(Exchange(*crowd.front(), "/stary"));
    crowd.pop_back();
    ASSERT_TRUE(Eventually([&] { return server->Load().Connections == c.Limit; }));
    TRawClient next(server->BoundPort());
    EXPECT_TRUE(Exchange(next, "/nowy"));
  }
}

// At the cap, with every connection within its (long) grace, a newcomer is
// served in place of the one whose grace began first: a body still coming
// gives way, then an idle connection; a request the worker holds never, nor
// (within the grace) an answer being written, though its client does not
// take it. With nothing that may give way, the new one is refused.
TEST(HttpServerLimits, AtTheCapANewcomerTakesThePlaceOfTheOldestInGrace) {
  TRefusals refusals;
  THttpServerOptions options;
  options.MaxConnections = 4;
  options.ProgressGrace = kNever;
  options.AnswerHeaders = {{"X-Frame-Options", "DENY"}};
  options.OnRefusal = refusals.Handler();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> waiting{false};
  std::atomic<int> large{0};
  const std::string largeBody(8 * 1048576, 'a');
  auto server = StartServer(options, [&](const THttpServerRequest& request) {
    THttpServerResponse answer = SizeAnswer(request);
    if (request.Target == "/czekaj") {
      waiting = true;
      released.wait();
    } else if (request.Target == "/duzy") {
      answer.Body = largeBody;
      ++large;
    }
    return answer;
  });
  // 127.0.0.1 holds three, oldest first: one whose request the worker will
  // hold, one whose body is coming, one whose answer it does not read.
  TRawClient held(server->BoundPort());
  TRawClient body(server->BoundPort());
  ASSERT_TRUE(body.Send(PostHeader("/cialo", 1000) + "abc"));
  TRawClient stalled(server->BoundPort(), nullptr, 4096);
  ASSERT_TRUE(stalled.Send("GET /duzy HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Eventually([&] { return large == 1; }));
  // 127.0.0.2 one, idle after an answer.
  TRawClient other(server->BoundPort(), "127.0.0.2");
  ASSERT_TRUE(Exchange(other, "/inny"));
  ASSERT_TRUE(held.Send("GET /czekaj HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 4; }));

  // 127.0.0.3: 127.0.0.1's body gives way (its grace began first).
  TRawClient third(server->BoundPort(), "127.0.0.3");
  EXPECT_TRUE(body.Closed());
  ASSERT_TRUE(third.Send("GET /trzeci HTTP/1.1\r\nHost: x\r\n\r\n"));
  // 127.0.0.4 likewise: the idle connection gives way, not the answer
  // 127.0.0.1 does not take.
  TRawClient fourth(server->BoundPort(), "127.0.0.4");
  EXPECT_TRUE(other.Closed());
  ASSERT_TRUE(fourth.Send("GET /czwarty HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(Eventually([&] { return server->PendingRequests() == 2; }));
  // 127.0.0.5: nothing may give way (a request with the worker, an answer
  // being written, two requests queued): refused, and the 503 carries the
  // headers of every answer. So is 127.0.0.3's second connection.
  for (const char* source : {"127.0.0.5", "127.0.0.3"}) {
    SCOPED_TRACE(source);
    TRawClient again(server->BoundPort(), source);
    const std::string answer = again.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  }
  release.set_value();
  EXPECT_NE(held.ReadUntil("/czekaj 0").find("/czekaj 0"), std::string::npos);
  EXPECT_NE(third.ReadUntil("/trzeci 0").find("/trzeci 0"), std::string::npos);
  EXPECT_NE(fourth.ReadUntil("/czwarty 0").find("/czwarty 0"), std::string::npos);
  // The answer not taken is still there to take, whole.
  EXPECT_GE(stalled.Take(largeBody.size()), largeBody.size());
  EXPECT_EQ(server->Load().ClosedForShares, 2u);
  EXPECT_EQ(server->Load().RefusedConnections, 2u);
  EXPECT_EQ(refusals.Seen(), (std::vector<std::string>{"zamknięte 127.0.0.1", "zamknięte 127.0.0.2",
                                                       "limit 127.0.0.5", "limit 127.0.0.3"}));
}

// At the cap, with every connection idle within its (long) grace, the
// places are shared per client: each newcomer takes the place of the
// connection whose grace began first of the client holding most (first
// 127.0.0.1's oldest, then 127.0.0.2's oldest, though 127.0.0.1's second
// is older), so that a crowd reopening connections from a few addresses
// faster than they show progress takes its own places, not a newcomer's.
TEST(HttpServerLimits, AtTheCapTheClientHoldingMostGivesWayFirst) {
  THttpServerOptions options;
  options.MaxConnections = 3;
  options.ProgressGrace = kNever;
  auto server = StartServer(options);
  TRawClient first(server->BoundPort());
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 1; }));
  TRawClient second(server->BoundPort());
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 2; }));
  TRawClient other(server->BoundPort(), "127.0.0.2");
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 3; }));
  TRawClient again(server->BoundPort(), "127.0.0.2");
  EXPECT_TRUE(first.Closed());
  TRawClient third(server->BoundPort(), "127.0.0.3");
  EXPECT_TRUE(other.Closed());
  EXPECT_TRUE(Exchange(third, "/trzeci"));
  EXPECT_TRUE(Exchange(second, "/drugi"));
  EXPECT_TRUE(Exchange(again, "/znowu"));
  EXPECT_EQ(server->Load().ClosedForShares, 2u);
}

// Room for the crowd's sockets and the server's side of them.
class TFileRoom {
 public:
  TFileRoom() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = std::max<rlim_t>(saved_.rlim_cur, 4096);
    if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < raised.rlim_cur) return;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
  }
  ~TFileRoom() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Crowds that fill the cap of 1,000 with connections that make no progress
// (the default limits, nothing loosened): 17 addresses x 64 header blocks
// that never end; 17 x 60 heads of a 25-byte body of which one byte comes;
// 1,000 addresses with one unfinished header block each. A client on
// another address then gets every answer, each within five seconds (it is
// a few milliseconds on loopback; a place freed only when a stalled
// connection's header time runs out would come after 10 s; without the
// shares, or with a body under way counted as a request in progress, all 50
// were refused). (A crowd whose answers are not taken keeps its places
// until they are due: HttpServerPlaces.)
TEST(HttpServerLimits, CrowdsThatMakeNoProgressLeaveAnotherAddressItsAnswers) {
  TFileRoom room;
  if (!room.Ok()) GTEST_SKIP() << "the process may not open 4096 files";
  const std::string headStart = "GET / HTTP/1.1\r\nHost: x\r\n";
  struct Crowd {
    const char* Name;
    int Addresses;
    int PerAddress;
    std::string Sends;
  } crowds[] = {
      {"nagłówki", 17, 64, headStart},
      {"ciała", 17, 60, PostHeader("/api/v1/ruch", 25) + "x"},
      {"tysiąc adresów", 1000, 1, headStart},
  };
  for (const Crowd& c : crowds) {
    SCOPED_TRACE(c.Name);
    TRefusals refusals;
    THttpServerOptions options;
    options.OnRefusal = refusals.Handler();
    auto server = StartServer(options);
    ASSERT_EQ(server->Load().ConnectionCap, kHttpMaxConnections);
    const size_t crowdSize = static_cast<size_t>(c.Addresses * c.PerAddress);
    std::vector<std::unique_ptr<TRawClient>> crowd;
    for (int a = 0; a < c.Addresses; ++a) {
      const std::string source = Format("127.1.%d.%d", a / 250, a % 250 + 1);
      for (int i = 0; i < c.PerAddress; ++i) {
        crowd.push_back(std::make_unique<TRawClient>(server->BoundPort(), source.c_str()));
        ASSERT_TRUE(crowd.back()->Connected());
        crowd.back()->Send(c.Sends);
      }
    }
    // Every one of them taken in (some closed again for another's share) or
    // refused, the cap full, nothing left for the worker.
    const auto settled = [&] {
      const THttpServerLoad load = server->Load();
      return load.Connections == kHttpMaxConnections && server->PendingRequests() == 0 &&
             load.Connections + load.ClosedForShares + load.RefusedConnections == crowdSize;
    };
    ASSERT_TRUE(Eventually(settled)) << server->Load().Connections;

    int answered = 0;
    for (int i = 0; i < 50; ++i) {
      const auto start = Clock::now();
      TRawClient client(server->BoundPort(), "127.0.0.18");
      ASSERT_TRUE(client.Connected());
      const std::string target = "/zwykly-" + std::to_string(i);
      client.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      const std::string answer = client.ReadUntil(target + " 0");
      const auto took = Clock::now() - start;
      const bool ok = answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 &&
                      answer.find(target + " 0") != std::string::npos;
      EXPECT_TRUE(ok) << i << ": " << answer;
      EXPECT_LT(took, 5s) << i;
      answered += ok;
    }
    EXPECT_EQ(answered, 50);
    for (const std::string& seen : refusals.Seen())
      EXPECT_EQ(seen.find("127.0.0.18"), std::string::npos) << seen;
  }
}

// A head that waits for "100 Continue" gets it only once HeadCheck has let
// the request go on; one HeadCheck refuses, and one whose declared body is
// over its request's limit (BodyLimitOf), is answered without the body being
// sent, and its connection closed. Without HeadCheck "100 Continue" comes at
// once. A head CheckHeadOf picks goes to HeadCheck before its body is read,
// without asking for "100 Continue": refused, its body takes nothing of the
// pool.
TEST(HttpServerLimits, ABodyIsRefusedFromItsHeadBeforeItIsSent) {
  std::atomic<int> checked{0};
  std::atomic<int> handled{0};
  THttpServerOptions options;
  options.BodyLimitOf = [](const THttpServerHead& head) -> size_t {
    return head.Target.find("/maly") != std::string::npos ? 10 : 1048576;
  };
  auto handler = [&](const THttpServerRequest& request) {
    ++handled;
    return SizeAnswer(request);
  };
  auto unchecked = StartServer(options, handler);
  options.HeadCheck = [&](const THttpServerHead& head) -> std::optional<THttpServerResponse> {
    ++checked;
    EXPECT_TRUE(head.Body.empty());
    if (head.Target.rfind("/odmowa", 0) != 0) return std::nullopt;
    return THttpServerResponse{401, "Unauthorized", {}, "odmowa " + head.Target};
  };
  options.CheckHeadOf = [](const THttpServerHead& head) {
    return head.Target.find("/sesja") != std::string::npos;
  };
  auto checking = StartServer(options, handler);
  const std::string expect = "Expect: 100-continue\r\n";
  struct Case {
    bool Checking;
    std::string Head;
    std::string Answer;  // what the head alone gets, up to the close
    int Checked;
    std::string Body;    // sent then (after "100 Continue" when asked)
    std::string Served;  // the handler's answer to the whole request
  } cases[] = {
      // Over the limit: the check lets it go, the server still refuses.
      {true, PostHeader("/maly", 11), "HTTP/1.1 413 Payload Too Large\r\n", 1, "", ""},
      {true, PostHeader("/odmowa/maly", 11), "HTTP/1.1 401 Unauthorized\r\n", 1, "", ""},
      {false, PostHeader("/maly", 11), "HTTP/1.1 413 Payload Too Large\r\n", 0, "", ""},
      // Waiting for "100 Continue".
      {true, Insert(PostHeader("/odmowa", 5), expect), "HTTP/1.1 401 Unauthorized\r\n", 1, "", ""},
      {true, Insert(PostHeader("/maly", 11), expect), "HTTP/1.1 413 Payload Too Large\r\n", 1, "",
       ""},
      {true, Insert(PostHeader("/dalej", 5), expect), "HTTP/1.1 100 Continue\r\n\r\n", 1, "abcde",
       "/dalej 5"},
      {false, Insert(PostHeader("/dalej", 5), expect), "HTTP/1.1 100 Continue\r\n\r\n", 0, "abcde",
       "/dalej 5"},
      // Picked by CheckHeadOf, the body not sent yet.
      {true, PostHeader("/odmowa/sesja", 1048576), "HTTP/1.1 401 Unauthorized\r\n", 1, "", ""},
      {true, PostHeader("/sesja", 5), "", 1, "abcde", "/sesja 5"},
      {false, PostHeader("/sesja", 5), "", 0, "abcde", "/sesja 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Head);
    checked = 0;
    handled = 0;
    TRawClient client((c.Checking ? checking : unchecked)->BoundPort());
    ASSERT_TRUE(client.Send(c.Head));
    if (c.Answer.empty()) {
      Eventually([&] { return checked == c.Checked; });
    } else {
      EXPECT_EQ(client.ReadUntil(c.Answer).rfind(c.Answer, 0), 0u);
    }
    EXPECT_EQ(checked, c.Checked);
    if (c.Body.empty()) {
      EXPECT_TRUE(client.Closed());
      EXPECT_EQ(handled, 0);
      continue;
    }
    ASSERT_TRUE(client.Send(c.Body));
    EXPECT_NE(client.ReadUntil(c.Served).find(c.Served), std::string::npos);
    EXPECT_EQ(handled, 1);
  }
  EXPECT_EQ(checking->Load().PooledBodyBytes, 0u);
  // A body within its limit is read without the check; a chunked one is
  // refused from the line of the chunk that takes it past the limit.
  TRawClient within(checking->BoundPort());
  ASSERT_TRUE(within.Send(PostHeader("/maly", 10) + "0123456789"));
  EXPECT_NE(within.ReadUntil("/maly 10").find("/maly 10"), std::string::npos);
  handled = 0;
  TRawClient chunked(checking->BoundPort());
  ASSERT_TRUE(chunked.Send("POST /maly HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "14\r\n01234567890123456789\r\n0\r\n\r\n"));
  EXPECT_EQ(chunked.ReadUntil("\r\n").rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u);
  EXPECT_TRUE(chunked.Closed());
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(handled, 0);
}

// A chunk whose size takes the body past its limit is refused from its own
// line, its data never waited for: the body's deadline here is far beyond
// the patience of the wait. Chunks within the limit, extensions and
// trailers are read as ever.
TEST(HttpServerLimits, AChunkBeyondTheLimitIsRefusedFromItsLine) {
  std::atomic<int> handled{0};
  THttpServerOptions options;
  options.BodyLimit = 100;
  options.BodyDeadline = 10min;
  options.MinBodyRate = 0;
  options.IdleTimeout = 10min;
  options.HeadTimeout = 10min;
  auto server = StartServer(options, [&](const THttpServerRequest& request) {
    ++handled;
    return SizeAnswer(request);
  });
  const std::string head = "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const std::string& chunks : {std::string("65\r\n"), std::string("ffffffffffffffff\r\n"),
                                    "32\r\n" + std::string(50, 'a') + "\r\n33;x=y\r\n"}) {
    SCOPED_TRACE(chunks.substr(0, 20));
    TRawClient client(server->BoundPort());
    ASSERT_TRUE(client.Send(head + chunks));
    EXPECT_EQ(client.ReadUntil("\r\n").rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u);
    EXPECT_TRUE(client.Closed());
  }
  EXPECT_EQ(handled, 0);
  TRawClient whole(server->BoundPort());
  ASSERT_TRUE(whole.Send(head + "32;a=b\r\n" + std::string(50, 'a') + "\r\n32\r\n" +
                         std::string(50, 'b') + "\r\n0\r\nX-Suma: 1\r\n\r\n"));
  EXPECT_NE(whole.ReadUntil("/a 100").find("/a 100"), std::string::npos);
  EXPECT_EQ(handled, 1);
}

// A chunked body of only its last chunk, coming in pieces ("0\r\n", "\r",
// "\n"; with its head or after it), is read as any other, judged or not:
// the parser is never handed less of it than its end (Beast's parser
// asserts that it is, which stopped a build with assertions on), and the
// connection serves its next request. A chunk line that cannot begin a last
// chunk is not waited on: one over the limit, come alone after its head, is
// refused at once. Each piece waits a little so that the server reads it
// alone.
TEST(HttpServerLimits, ALastChunkInPiecesIsReadWhole) {
  std::atomic<int> ends{0};
  THttpServerOptions options;
  options.BodyLimit = 100;
  options.BodyDeadline = 10min;
  options.MinBodyRate = 0;
  options.IdleTimeout = 10min;
  options.HeadTimeout = 10min;
  options.JudgeOf = [&](const THttpServerHead& head) -> THttpBodyJudge {
    if (head.Target != "/oceniane") return {};
    return [&](std::string_view piece) -> std::optional<THttpServerResponse> {
      if (piece.empty()) ++ends;
      return std::nullopt;
    };
  };
  auto server = StartServer(options);
  auto head = [](const std::string& target) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  };
  auto send = [](TRawClient& client, const std::vector<std::string>& pieces) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(50ms);
      if (!client.Send(pieces[i])) return false;
    }
    return true;
  };
  for (const std::string target : {"/oceniane", "/inne"}) {
    for (bool withHead : {true, false}) {
      SCOPED_TRACE(target + (withHead ? " with its head" : " after its head"));
      std::vector<std::string> pieces = {head(target), "0\r\n", "\r", "\n"};
      if (withHead) {
        pieces[1] = pieces[0] + pieces[1];
        pieces.erase(pieces.begin());
      }
      TRawClient client(server->BoundPort());
      ASSERT_TRUE(send(client, pieces));
      const std::string served = target + " 0";
      EXPECT_NE(client.ReadUntil(served).find(served), std::string::npos);
      ASSERT_TRUE(client.Send("GET /dalej HTTP/1.1\r\nHost: x\r\n\r\n"));
      EXPECT_NE(client.ReadUntil("/dalej 0").find("/dalej 0"), std::string::npos);
    }
  }
  EXPECT_EQ(ends, 2);
  TRawClient over(server->BoundPort());
  ASSERT_TRUE(send(over, {head("/inne"), "65\r\n"}));
  EXPECT_EQ(over.ReadUntil("\r\n").rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u);
  EXPECT_TRUE(over.Closed());
}

// A body JudgeOf gives a judge is judged piece by piece as it comes: the
// judge's answer is sent from the piece it refuses, the handler never sees
// the request and the rest of the body is not waited for; a body it lets
// through reaches the handler whole, the judge told of its end.
TEST(HttpServerLimits, AJudgedBodyIsRefusedAsItComes) {
  std::atomic<int> handled{0};
  std::atomic<int> ends{0};
  std::mutex mutex;
  std::string seen;
  THttpServerOptions options;
  options.BodyDeadline = 10min;
  options.MinBodyRate = 0;
  options.JudgeOf = [&](const THttpServerHead& head) -> THttpBodyJudge {
    if (head.Target != "/oceniane") return {};
    return [&](std::string_view piece) -> std::optional<THttpServerResponse> {
      std::lock_guard lock(mutex);
      if (piece.empty()) ++ends;
      seen += piece;
      if (piece.find('[') == std::string_view::npos) return std::nullopt;
      return THttpServerResponse{400, "Bad Request", {}, "nie obiekt"};
    };
  };
  auto server = StartServer(options, [&](const THttpServerRequest& request) {
    ++handled;
    return SizeAnswer(request);
  });
  for (const char* kind : {"length", "chunked"}) {
    SCOPED_TRACE(kind);
    seen.clear();
    // Declared as 64,007 bytes, of which only the first 100 come.
    const std::string start = "[" + std::string(99, '1');
    const std::string head = std::string(kind) == "length"
                                 ? PostHeader("/oceniane", 64007)
                                 : "POST /oceniane HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                                   "chunked\r\n\r\nfa07\r\n";
    TRawClient client(server->BoundPort());
    ASSERT_TRUE(client.Send(head + start));
    const std::string answer = client.ReadUntil("nie obiekt");
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
    EXPECT_NE(answer.find("nie obiekt"), std::string::npos);
    EXPECT_TRUE(client.Closed());
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, start);
  }
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(ends, 0);
  // Let through: whole to the handler; a route without a judge is not judged.
  for (const char* target : {"/oceniane", "/inne"}) {
    TRawClient client(server->BoundPort());
    ASSERT_TRUE(client.Send(PostHeader(target, 7) + "{\"a\":1}"));
    const std::string served = std::string(target) + " 7";
    EXPECT_NE(client.ReadUntil(served).find(served), std::string::npos);
  }
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(server->Load().PooledBodyBytes, 0u);
}

// The header time here is 500 ms, the idle time and the body's deadline
// 30 s: what is to be closed is closed at the header time, within 10 s
// (long before the 30 s it would stay otherwise); what is to be served
// comes twenty times sooner than it is due.
TEST(HttpServerLimits, AHeaderBlockIsDueSoonAfterTheConnectionOrTheLastAnswer) {
  THttpServerOptions options;
  options.HeadTimeout = 500ms;
  options.IdleTimeout = 30s;
  options.BodyDeadline = 30s;
  auto server = StartServer(options);
  // Silent, one byte, a header block trickling a line every 100 ms: each is
  // closed once the header is due, long before the idle or request time.
  struct Case {
    const char* Start;
    bool Trickle;
  } cases[] = {{"", false}, {"G", false}, {"GET / HTTP/1.1\r\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Start);
    TRawClient client(server->BoundPort());
    ASSERT_TRUE(client.Connected());
    if (*c.Start != '\0') {
      ASSERT_TRUE(client.Send(c.Start));
    }
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
      closed = (c.Trickle && !client.Send("X-A: b\r\n")) || client.Closed(100ms);
    }
    EXPECT_TRUE(closed);
  }
  // Kept alive, the time runs again from each answer: 25 requests 25 ms
  // apart are served although the later ones begin past the first's due
  // time.
  TRawClient kept(server->BoundPort());
  for (int i = 1; i <= 25; ++i) {
    const std::string target = "/" + std::to_string(i);
    EXPECT_TRUE(Exchange(kept, target)) << target;
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_TRUE(kept.Closed());
  // A header block in time may be followed by a body that takes longer.
  TRawClient slowBody(server->BoundPort());
  ASSERT_TRUE(slowBody.Send(PostHeader("/cialo", 6)));
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(slowBody.Send("x"));
  }
  EXPECT_NE(slowBody.ReadUntil("/cialo 6").find("/cialo 6"), std::string::npos);
}

// Bodies beyond their own part share one pool by weight: at a full pool
// the bodies still coming of the client holding most of it for its weight
// give way (closed unanswered) while it holds more than the asking one
// would; else the asking one gets 503. A terminal at work is a client of
// its own, by its device, whatever address it shares.
TEST(HttpServerLimits, BodiesBeyondTheirOwnPartShareOnePoolByWeight) {
  TRefusals refusals;
  THttpServerOptions options;
  options.BodyPool = 48000;
  options.OnRefusal = refusals.Handler();
  options.ClientOf = [](const THttpServerHead& head) {
    THttpClientClass client;
    for (const auto& [name, value] : head.Headers)
      if (name == "Authorization" && value == "Bearer dobry") client = {true, "skaner-01"};
    return client;
  };
  auto server = StartServer(options);
  // A body of 127.0.0.1 holds two pieces of the pool while it trickles.
  TRawClient a(server->BoundPort());
  ASSERT_TRUE(a.Send(PostHeader("/a", 50000) + std::string(40000, 'a')));
  ASSERT_TRUE(Eventually([&] { return server->Load().PooledBodyBytes == 2 * kHttpOwnBody; }));
  // Another of 127.0.0.1 finds the pool full, its own client holding most
  // of it: 503.
  {
    THttpTestClient b(server->BoundPort());
    const testing::TTestAnswer answer = b.Request("POST", "/b", std::string(50000, 'b'));
    EXPECT_EQ(answer.Status, 503);
    EXPECT_EQ(answer.Reason, "Service Unavailable");
    EXPECT_FALSE(answer.KeepAlive);
  }
  EXPECT_EQ(server->Load().PooledBodyBytes, 2 * kHttpOwnBody);
  // 127.0.0.2 would hold less than 127.0.0.1 holds: 127.0.0.1's body gives
  // way.
  TRawClient c(server->BoundPort(), "127.0.0.2");
  ASSERT_TRUE(c.Send(PostHeader("/c", 40000) + std::string(40000, 'c')));
  const std::string answerC = c.ReadUntil("/c 40000");
  EXPECT_NE(answerC.find("/c 40000"), std::string::npos) << answerC;
  EXPECT_EQ(a.ReadAll(), "");
  EXPECT_TRUE(Eventually([&] { return server->Load().PooledBodyBytes == 0; }));
  // A terminal at work behind the address of a stranger's trickling body:
  // the stranger's gives way to it.
  TRawClient d(server->BoundPort(), "127.0.0.3");
  ASSERT_TRUE(d.Send(PostHeader("/d", 50000) + std::string(40000, 'd')));
  ASSERT_TRUE(Eventually([&] { return server->Load().PooledBodyBytes == 2 * kHttpOwnBody; }));
  TRawClient t(server->BoundPort(), "127.0.0.3");
  ASSERT_TRUE(t.Send(
      "POST /t HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer dobry\r\nContent-Length: 40000\r\n\r\n" +
      std::string(40000, 't')));
  const std::string answerT = t.ReadUntil("/t 40000");
  EXPECT_NE(answerT.find("/t 40000"), std::string::npos) << answerT;
  EXPECT_EQ(d.ReadAll(), "");
  EXPECT_EQ(refusals.Seen(),
            (std::vector<std::string>{"zamknięte 127.0.0.1", "zamknięte 127.0.0.3"}));
  // Answered, every body gave its part back; a whole one fits again, and a
  // small body never touches the pool.
  EXPECT_TRUE(Eventually([&] { return server->Load().PooledBodyBytes == 0; }));
  THttpTestClient e(server->BoundPort());
  EXPECT_EQ(e.Request("POST", "/e", std::string(50000, 'e')).Body, "/e 50000");
  EXPECT_EQ(e.Request("POST", "/f", std::string(kHttpOwnBody, 'f')).Status, 200);
  EXPECT_EQ(server->Load().PooledBodyBytes, 0u);
}

TEST(HttpServerLimits, AFailedAcceptIsTriedAgainAfterAPause) {
  auto server = StartServer({});
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  size_t open = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it)
    ++open;
  rlimit low = saved;
  low.rlim_cur = open + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Every descriptor taken but one, which the client's socket takes.
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  ::close(fillers.back());
  fillers.pop_back();
  auto client = std::make_unique<TRawClient>(server->BoundPort());
  const bool connected = client->Connected();
  // The accept fails once the server sees the connection; in the half
  // second after that, pauses of 10, 20, 40, ... ms leave room for five
  // tries more however fast the machine (a slower one makes fewer), where a
  // spinning loop would make thousands.
  const bool failed = Eventually([&] { return server->Load().AcceptErrors >= 1; });
  std::this_thread::sleep_for(500ms);
  const size_t errors = server->Load().AcceptErrors;
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(failed);
  EXPECT_LE(errors, 12u);
  // With descriptors back, the waiting client is served.
  ASSERT_TRUE(client->Send("GET /po HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  EXPECT_NE(client->ReadAll().find("/po 0"), std::string::npos);
}

}  // namespace
}  // namespace trelvik
