// The server's guards against clients that hold it: Transfer-Encoding it
// cannot frame, the whole-request and header deadlines, the connection cap
// and each address's share of it, the shared body pool and the pause after a
// failed accept.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server.h"
#include "support/http_test_client.h"

namespace trelvik {
namespace {

using testing::THttpTestClient;
using namespace std::chrono_literals;

// A bare connection to the loopback port, from 127.0.0.1 or from the
// loopback address `source`.
class TRawClient {
 public:
  explicit TRawClient(uint16_t port, const char* source = nullptr)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TRawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return connected_; }
  // False when the server has closed the connection.
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything the server sends until it closes or `wait` passes in silence.
  std::string ReadAll(std::chrono::milliseconds wait = 5000ms) {
    std::string all;
    for (;;) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return all;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        return all;
      }
      all.append(buffer, static_cast<size_t>(n));
    }
  }
  // What arrives until `text` is among it, the server closes or `wait`
  // passes in silence.
  std::string ReadUntil(const std::string& text, std::chrono::milliseconds wait = 3000ms) {
    std::string all;
    while (all.find(text) == std::string::npos) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }
  // True when the server closed the connection (within `wait`).
  bool Closed(std::chrono::milliseconds wait) {
    ReadAll(wait);
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

THttpServerResponse SizeAnswer(const THttpServerRequest& request) {
  THttpServerResponse answer;
  answer.Status = 200;
  answer.Reason = "OK";
  answer.Body = request.Target + " " + std::to_string(request.Body.size());
  return answer;
}

std::unique_ptr<THttpServer> StartServer(THttpServerOptions options,
                                         THttpServerHandler handler = SizeAnswer) {
  options.Prefixes = {"http://127.0.0.1:0/"};
  auto server = std::make_unique<THttpServer>(options, std::move(handler));
  server->Start();
  return server;
}

// Polls the condition for up to five seconds.
template <typename Fn>
bool Eventually(Fn condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

std::string PostHeader(const std::string& target, size_t length) {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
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

TEST(HttpServerLimits, AWholeRequestMustArriveWithinItsTime) {
  THttpServerOptions options;
  options.IdleTimeout = 5s;
  options.RequestTimeout = 300ms;
  auto server = StartServer(options);
  // Waiting for a request counts against the idle time, not the request's.
  THttpTestClient patient(server->BoundPort());
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(patient.Request("POST", "/a", "xyz").Body, "/a 3");

  // A body trickling in, a byte every 50 ms, each byte in time on its own:
  // the connection is closed once the request's time is up, long before the
  // 100 bytes (5 s) are in.
  TRawClient slow(server->BoundPort());
  ASSERT_TRUE(slow.Send(PostHeader("/wolno", 100)));
  int sent = 0;
  bool closed = false;
  for (; sent < 100 && !closed; ++sent) {
    closed = !slow.Send("x") || slow.Closed(50ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(sent, 60);
  // So are headers that never end.
  TRawClient headers(server->BoundPort());
  ASSERT_TRUE(headers.Send("GET / HTTP/1.1\r\n"));
  closed = false;
  for (int i = 0; i < 100 && !closed; ++i) {
    closed = !headers.Send("X-A: b\r\n") || headers.Closed(50ms);
  }
  EXPECT_TRUE(closed);
}

TEST(HttpServerLimits, AConnectionBeyondTheCapIsAnswered503AndClosed) {
  THttpServerOptions options;
  options.MaxConnections = 3;
  auto server = StartServer(options);
  std::vector<std::unique_ptr<THttpTestClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<THttpTestClient>(server->BoundPort()));
    EXPECT_EQ(held.back()->Request("GET", "/t").Status, 200);
  }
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
  // A freed place is taken again.
  held.pop_back();
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 2; }));
  THttpTestClient next(server->BoundPort());
  EXPECT_EQ(next.Request("GET", "/n").Body, "/n 0");
  EXPECT_EQ(held[0]->Request("GET", "/stary").Status, 200);
}

// A request on the connection; true when SizeAnswer's answer to it came.
bool Exchange(TRawClient& client, const std::string& target) {
  if (!client.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n")) return false;
  return client.ReadUntil(target + " 0").find(target + " 0") != std::string::npos;
}

TEST(HttpServerLimits, OneAddressHoldsAtMostItsShareOfTheConnections) {
  struct Case {
    size_t Limit;
    int Served;  // connections from 127.0.0.1 that are answered
  } cases[] = {{3, 3}, {0, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Limit);
    THttpServerOptions options;
    options.MaxConnectionsPerAddress = c.Limit;
    auto server = StartServer(options);
    std::vector<std::unique_ptr<TRawClient>> crowd;
    for (int i = 0; i < c.Served; ++i) {
      crowd.push_back(std::make_unique<TRawClient>(server->BoundPort()));
      ASSERT_TRUE(Exchange(*crowd.back(), "/t")) << i;
    }
    if (c.Limit == 0) {
      EXPECT_EQ(server->Load().RefusedConnections, 0u);
      continue;
    }
    // One more from the same address: refused before anything is read.
    {
      TRawClient extra(server->BoundPort());
      ASSERT_TRUE(extra.Connected());
      const std::string answer = extra.ReadAll(2000ms);
      EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
      EXPECT_TRUE(extra.Closed(2000ms));
    }
    EXPECT_EQ(server->Load().RefusedConnections, 1u);
    // Another address is served meanwhile, up to its own share.
    TRawClient other(server->BoundPort(), "127.0.0.2");
    ASSERT_TRUE(other.Connected());
    EXPECT_TRUE(Exchange(other, "/inny"));
    // The crowd's connections stay served; one closed makes room for another.
    EXPECT_TRUE(Exchange(*crowd.front(), "/stary"));
    crowd.pop_back();
    // Two of the crowd and the other address's one.
    ASSERT_TRUE(Eventually([&] { return server->Load().Connections == c.Limit; }));
    TRawClient next(server->BoundPort());
    EXPECT_TRUE(Exchange(next, "/nowy"));
  }
}

// What the server told OnRefusal, in order ("kind address").
class TRefusals {
 public:
  THttpRefusalHandler Handler() {
    return [this](const THttpRefusal& refusal) {
      std::lock_guard lock(mutex_);
      static const char* kinds[] = {"limit", "adres", "zamknięte"};
      seen_.push_back(std::string(kinds[static_cast<int>(refusal.Kind)]) + " " + refusal.Address);
    };
  }
  std::vector<std::string> Seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// At the cap, a client below its share is served in place of the oldest
// connection of the client holding the most that has no request in
// progress; a connection whose body is still coming is never the one.
TEST(HttpServerLimits, AtTheCapAClientBelowItsShareTakesTheOldestIdlePlaceOfTheRichest) {
  TRefusals refusals;
  THttpServerOptions options;
  options.MaxConnections = 4;
  options.AnswerHeaders = {{"X-Frame-Options", "DENY"}};
  options.OnRefusal = refusals.Handler();
  auto server = StartServer(options);
  // 127.0.0.1 holds three: a request whose body is coming (it holds a part
  // of the pool once its header block is read), one idle after its answer,
  // one whose header block is still coming; 127.0.0.2 one, idle.
  TRawClient busy(server->BoundPort());
  ASSERT_TRUE(busy.Send(PostHeader("/cialo", 50000) + std::string(20000, 'a')));
  ASSERT_TRUE(Eventually([&] { return server->Load().PooledBodyBytes > 0; }));
  TRawClient idle(server->BoundPort());
  ASSERT_TRUE(Exchange(idle, "/bezczynny"));
  TRawClient slowHead(server->BoundPort());
  ASSERT_TRUE(slowHead.Send("GET /wolny HTTP/1.1\r\n"));
  TRawClient other(server->BoundPort(), "127.0.0.2");
  ASSERT_TRUE(Exchange(other, "/inny"));
  ASSERT_TRUE(Eventually([&] { return server->Load().Connections == 4; }));

  // 127.0.0.3 holds none of its share (4 / 3): the idle one gives way.
  TRawClient third(server->BoundPort(), "127.0.0.3");
  EXPECT_TRUE(Exchange(third, "/trzeci"));
  EXPECT_TRUE(idle.Closed(2000ms));
  // 127.0.0.4 likewise (4 / 4): of 127.0.0.1's two left, the one whose
  // header block is incomplete goes, the one whose body is coming stays.
  TRawClient fourth(server->BoundPort(), "127.0.0.4");
  EXPECT_TRUE(Exchange(fourth, "/czwarty"));
  EXPECT_TRUE(slowHead.Closed(2000ms));
  // 127.0.0.3 has its share now: its second connection is refused, and the
  // 503 carries the headers of every answer.
  {
    TRawClient again(server->BoundPort(), "127.0.0.3");
    const std::string answer = again.ReadAll(2000ms);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  }
  ASSERT_TRUE(busy.Send(std::string(30000, 'a')));
  EXPECT_NE(busy.ReadUntil("/cialo 50000").find("/cialo 50000"), std::string::npos);
  EXPECT_TRUE(Exchange(other, "/inny-znowu"));
  EXPECT_EQ(server->Load().ClosedForShares, 2u);
  EXPECT_EQ(server->Load().RefusedConnections, 1u);
  EXPECT_EQ(refusals.Seen(), (std::vector<std::string>{"zamknięte 127.0.0.1", "zamknięte 127.0.0.1",
                                                       "limit 127.0.0.3"}));
}

// 17 addresses x 64 connections whose header blocks never come fill the cap
// of 1,000 (the default limits, nothing loosened); a client on an 18th
// address then gets every answer, each within a second (generous: it is a
// few milliseconds on loopback; without the shares all 50 were refused).
TEST(HttpServerLimits, SeventeenAddressesOfSlowHeadsLeaveAnEighteenthItsAnswers) {
  constexpr int kAddresses = 17;
  constexpr size_t kCrowd = kAddresses * kHttpConnectionsPerAddress;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit raised = saved;
  raised.rlim_cur = std::max<rlim_t>(saved.rlim_cur, 4096);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < raised.rlim_cur)
    GTEST_SKIP() << "the process may not open 4096 files";
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  struct TRestore {
    rlimit limit;
    ~TRestore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  TRefusals refusals;
  THttpServerOptions options;
  options.OnRefusal = refusals.Handler();
  auto server = StartServer(options);
  ASSERT_EQ(server->Load().ConnectionCap, kHttpMaxConnections);
  std::vector<std::unique_ptr<TRawClient>> crowd;
  for (int a = 1; a <= kAddresses; ++a) {
    const std::string source = "127.0.0." + std::to_string(a);
    for (size_t i = 0; i < kHttpConnectionsPerAddress; ++i) {
      crowd.push_back(std::make_unique<TRawClient>(server->BoundPort(), source.c_str()));
      ASSERT_TRUE(crowd.back()->Connected());
      crowd.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
    }
  }
  // Every one of them taken in (some closed again for another's share) or
  // refused, and the cap full.
  ASSERT_TRUE(Eventually([&] {
    const THttpServerLoad load = server->Load();
    return load.Connections == kHttpMaxConnections &&
           load.Connections + load.ClosedForShares + load.RefusedConnections == kCrowd;
  })) << server->Load().Connections;

  int answered = 0;
  for (int i = 0; i < 50; ++i) {
    const auto start = std::chrono::steady_clock::now();
    TRawClient client(server->BoundPort(), "127.0.0.18");
    ASSERT_TRUE(client.Connected());
    const std::string target = "/zwykly-" + std::to_string(i);
    client.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string answer = client.ReadUntil(target + " 0");
    const auto took = std::chrono::steady_clock::now() - start;
    const bool ok = answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 &&
                    answer.find(target + " 0") != std::string::npos;
    EXPECT_TRUE(ok) << i << ": " << answer;
    EXPECT_LT(took, 1s) << i;
    answered += ok;
  }
  EXPECT_EQ(answered, 50);
  for (const std::string& seen : refusals.Seen())
    EXPECT_EQ(seen.find("127.0.0.18"), std::string::npos) << seen;
}

TEST(HttpServerLimits, AHeaderBlockIsDueSoonAfterTheConnectionOrTheLastAnswer) {
  THttpServerOptions options;
  options.HeadTimeout = 600ms;
  options.IdleTimeout = 30s;
  options.RequestTimeout = 30s;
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
    for (int i = 0; i < 30 && !closed; ++i) {
      closed = (c.Trickle && !client.Send("X-A: b\r\n")) || client.Closed(100ms);
    }
    EXPECT_TRUE(closed);
  }
  // Kept alive, the time runs again from each answer: requests 350 ms apart
  // are served although the third begins past the first's due time.
  TRawClient kept(server->BoundPort());
  for (const char* target : {"/1", "/2", "/3"}) {
    EXPECT_TRUE(Exchange(kept, target)) << target;
    std::this_thread::sleep_for(350ms);
  }
  EXPECT_TRUE(kept.Closed(3000ms));
  // A header block in time may be followed by a body that takes longer.
  TRawClient slowBody(server->BoundPort());
  ASSERT_TRUE(slowBody.Send(PostHeader("/cialo", 6)));
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(slowBody.Send("x"));
  }
  EXPECT_NE(slowBody.ReadUntil("/cialo 6").find("/cialo 6"), std::string::npos);
}

TEST(HttpServerLimits, BodiesBeyondTheirOwnPartShareOnePool) {
  THttpServerOptions options;
  options.BodyPool = 40000;
  auto server = StartServer(options);
  // A's body holds two pieces of the pool while it trickles.
  TRawClient a(server->BoundPort());
  ASSERT_TRUE(a.Send(PostHeader("/a", 50000) + std::string(40000, 'a')));
  ASSERT_TRUE(Eventually([&] { return server->Load().PooledBodyBytes == 2 * kHttpOwnBody; }));
  // B needs 50000 - 16384 of it, more than is left: 503.
  {
    THttpTestClient b(server->BoundPort());
    const testing::TTestAnswer answer = b.Request("POST", "/b", std::string(50000, 'b'));
    EXPECT_EQ(answer.Status, 503);
    EXPECT_EQ(answer.Reason, "Service Unavailable");
    EXPECT_FALSE(answer.KeepAlive);
  }
  // A's whole body fits; answered, it gives its part back.
  ASSERT_TRUE(a.Send(std::string(10000, 'a')));
  const std::string answerA = a.ReadAll(2000ms);
  EXPECT_NE(answerA.find("/a 50000"), std::string::npos) << answerA;
  EXPECT_TRUE(Eventually([&] { return server->Load().PooledBodyBytes == 0; }));
  THttpTestClient c(server->BoundPort());
  EXPECT_EQ(c.Request("POST", "/c", std::string(50000, 'c')).Body, "/c 50000");
  // A small body never touches the pool.
  EXPECT_EQ(c.Request("POST", "/d", std::string(kHttpOwnBody, 'd')).Status, 200);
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
  std::this_thread::sleep_for(500ms);
  const size_t errors = server->Load().AcceptErrors;
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(connected);
  // Pauses of 10, 20, 40, ... ms: a handful of tries, not a spinning loop.
  EXPECT_GE(errors, 1u);
  EXPECT_LE(errors, 12u);
  // With descriptors back, the waiting client is served.
  ASSERT_TRUE(client->Send("GET /po HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  EXPECT_NE(client->ReadAll(3000ms).find("/po 0"), std::string::npos);
}

}  // namespace
}  // namespace trelvik
