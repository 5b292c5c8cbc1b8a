/*
 * Drives a running THttpServer over real loopback sockets and checks both ends: what the handler
 * was given and what the client read back. StartServer brings up a server with a handler, usually
 * a lambda that records into locals of the test, and THttpTestClient connects to the port the
 * server reports. The handler runs on the server's own thread, so tests read that recorded state
 * under a mutex or after the answer has arrived. Tests of ordering hold the handler at a gate,
 * wait until the server's counters show the expected queue, and then open it.
 */
#include "platform/http/http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/argument_error.h"
#include "platform/text.h"
#include "support/http_test_client.h"

namespace trelvik {
namespace {

using testing::THttpTestClient;
using testing::TTestAnswer;

// Reflects the method and target as headers, so that a test can see from the client's side what
// the handler was given, without shared state or locking.
THttpServerResponse Echo(const THttpServerRequest& request) {
  THttpServerResponse answer;
  answer.Status = 200;
  answer.Reason = "OK";
  answer.Headers = {{"X-Method", request.Method}, {"X-Target", request.Target}};
  answer.Body = request.Body;
  return answer;
}

// Port 0 in the default prefix lets the system choose a free port, so callers must ask BoundPort
// for the real one. Locals that a handler captures by reference have to be declared before the
// returned server, so that they are destroyed after it.
std::unique_ptr<THttpServer> StartServer(THttpServerHandler handler,
                                         const std::string& prefix = "http://127.0.0.1:0/",
                                         THttpServerOptions options = {}) {
  // Replaces whatever the caller put in Prefixes; a different address has to come in through the
  // prefix argument.
  options.Prefixes = {prefix};
  auto server = std::make_unique<THttpServer>(options, std::move(handler));
  server->Start();
  return server;
}

TEST(HttpServer, HandsTheRequestOverAndSendsTheAnswerAsGiven) {
  THttpServerRequest seen;
  auto server = StartServer([&](const THttpServerRequest& request) {
    // Written on the server's thread and read by the test only after Request has returned, when
    // the handler is done with it.
    seen = request;
    THttpServerResponse answer;
    // A 413 chosen by the handler is an ordinary answer and leaves the connection open, unlike the
    // server's own 413 for a body declared too large, which closes it.
    answer.Status = 413;
    answer.Reason = "Payload Too Large";
    answer.Headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    answer.Body = "{}";
    return answer;
  });
  THttpTestClient client(server->BoundPort());
  // The target must arrive undecoded, with %2B and + still distinct. The body has five letters but
  // seven bytes in UTF-8, as ś and ć take two each, hence the Content-Length of 7 expected below.
  TTestAnswer answer = client.Request("POST", "/api/v1/x?kod=A%2BB&y=1+2", "treść",
                                      {{"X-Wms-Terminal", "T1"}, {"X-Wms-Terminal", "T2"}});
  EXPECT_EQ(answer.Status, 413);
  EXPECT_EQ(answer.Reason, "Payload Too Large");
  EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
  EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(answer.Header("Content-Length"), "2");
  EXPECT_EQ(answer.Body, "{}");
  EXPECT_TRUE(answer.KeepAlive);

  EXPECT_EQ(seen.Method, "POST");
  EXPECT_EQ(seen.Target, "/api/v1/x?kod=A%2BB&y=1+2");
  EXPECT_EQ(seen.Body, "treść");
  EXPECT_FALSE(seen.BodyTruncated);
  EXPECT_EQ(seen.RemoteAddress, "127.0.0.1");
  EXPECT_FALSE(seen.Secure);
  // The comparison covers order and repetition: the two X-Wms-Terminal lines must stay separate
  // entries, neither joined nor reduced to one.
  THttpServerHeaders expected = {{"Host", "127.0.0.1"},
                                 {"X-Wms-Terminal", "T1"},
                                 {"X-Wms-Terminal", "T2"},
                                 {"Content-Length", "7"}};
  EXPECT_EQ(seen.Headers, expected);
}

TEST(HttpServer, KeepsTheConnectionForFurtherRequests) {
  auto server = StartServer(Echo);
  THttpTestClient client(server->BoundPort());
  for (int i = 0; i < 3; ++i) {
    TTestAnswer answer = client.Request("POST", "/r", "body " + std::to_string(i));
    EXPECT_EQ(answer.Body, "body " + std::to_string(i));
    EXPECT_TRUE(answer.KeepAlive);
  }
  // The server keeps the connection by default, as the loop showed; here the client's own header
  // makes it close after the answer.
  TTestAnswer last = client.Request("GET", "/end", "", {{"Connection", "close"}});
  EXPECT_FALSE(last.KeepAlive);
  EXPECT_TRUE(client.WaitClosed());
}

TEST(HttpServer, PassesUnusualVerbsAsSentAndAnswersHeadWithoutBody) {
  auto server = StartServer(Echo);
  THttpTestClient client(server->BoundPort());
  EXPECT_EQ(client.Request("MOVE", "/a").Header("X-Method"), "MOVE");
  EXPECT_EQ(client.Request("FOO", "/a").Header("X-Method"), "FOO");
  TTestAnswer head = client.Request("HEAD", "/a", "", {{"Content-Length", "0"}});
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Header("X-Method"), "HEAD");
  // The connection still frames the next answer correctly.
  EXPECT_EQ(client.Request("POST", "/b", "xyz").Body, "xyz");
}

TEST(HttpServer, CutsTheBasePathOffAndRefusesPathsOutsideIt) {
  auto server = StartServer(Echo, "http://127.0.0.1:0/wms/");
  THttpTestClient client(server->BoundPort());
  // The base path goes and the query stays as sent: "/wms/app.js?x=%2B" becomes "/app.js?x=%2B".
  // The next two lines show that the base matches without regard to case and without its final
  // slash, both giving a target that starts at "/".
  EXPECT_EQ(client.Request("GET", "/wms/app.js?x=%2B").Header("X-Target"), "/app.js?x=%2B");
  EXPECT_EQ(client.Request("GET", "/WMS").Header("X-Target"), "/");
  EXPECT_EQ(client.Request("GET", "/wms?a=1").Header("X-Target"), "/?a=1");
  // Begins with the same letters as the base but is a different path segment, so a bare prefix
  // comparison would wrongly accept it. It is the last request on this client because the refusal
  // also closes the connection.
  TTestAnswer outside = client.Request("GET", "/wmsx/app.js");
  EXPECT_EQ(outside.Status, 404);
  EXPECT_EQ(outside.Reason, "Not Found");
  EXPECT_TRUE(client.WaitClosed());
}

// The handler runs on one thread, one request at a time, in the order the
// requests were read; a connection that sends nothing holds nobody up.
TEST(HttpServer, RunsRequestsOneAtATimeInArrivalOrderOnOneThread) {
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::vector<std::string> order;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  auto server = StartServer([&](const THttpServerRequest& request) {
    // Counted before the mutex is taken, so that a second call running at the same time would be
    // noticed even while it waited for the lock.
    if (++running > 1) ++overlap;
    {
      std::unique_lock lock(mutex);
      order.push_back(request.Target);
      threads.insert(std::this_thread::get_id());
      // Waiting gives up the mutex, so the test can look at the order while "/first" keeps the
      // worker busy.
      if (request.Target == "/first") released.wait(lock, [&] { return open; });
    }
    --running;
    return Echo(request);
  });
  uint16_t port = server->BoundPort();

  THttpTestClient idle(port);  // connected, never sends
  THttpTestClient partial(port);
  // The head has no closing blank line, so it never becomes a request. Had it been queued, the
  // counts of 1 and 2 awaited below would not come out.
  partial.Write("GET /never HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half");

  THttpTestClient first(port), second(port), third(port);
  first.Write("GET /first HTTP/1.1\r\nHost: x\r\n\r\n");
  // Each wait ends when the server got there, or after 30 s.
  auto waitPending = [&](size_t n) {
    for (int i = 0; i < 3000 && server->PendingRequests() != n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server->PendingRequests(), n);
  };
  // "/first" is with the worker, the queue empty.
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!order.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  second.Write("GET /second HTTP/1.1\r\nHost: x\r\n\r\n");
  // Requests on separate connections have no order of their own. Waiting until "/second" is queued
  // before "/third" is written is what fixes the arrival order. The running "/first" is not
  // counted as pending.
  waitPending(1);
  third.Write("GET /third HTTP/1.1\r\nHost: x\r\n\r\n");
  waitPending(2);
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  released.notify_all();
  // Read in reverse on purpose: each answer waits on its own connection, so the order of reading
  // says nothing about the order of handling, which the vector records.
  EXPECT_EQ(third.Read().Header("X-Target"), "/third");
  EXPECT_EQ(second.Read().Header("X-Target"), "/second");
  EXPECT_EQ(first.Read().Header("X-Target"), "/first");

  std::vector<std::string> expected = {"/first", "/second", "/third"};
  // No lock is needed here, as all three answers have arrived and no other request will reach the
  // handler.
  EXPECT_EQ(order, expected);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(overlap, 0);
}

// Waits (up to 30 s) until `done` holds; false when it never did.
template <typename TDone>
bool Eventually(TDone done) {
  // The condition is evaluated once more after the loop, so it must have no side effects and must
  // describe a state that lasts; one that holds only for a moment can be missed.
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// A request the handler sets aside waits for no one: the worker serves the
// others meanwhile, and the request comes back with its Id once woken (or
// its time comes), is answered on its own connection, and a Wake that came
// while the handler had it brings it back at once.
TEST(HttpServer, ARequestSetAsideComesBackWithItsIdWhileOthersAreServed) {
  std::mutex mutex;
  std::vector<std::string> order;  // target and Id of every handling
  std::set<uint64_t> ids;
  // The handler has to exist before the server does, so it reaches the server through this
  // pointer. It is filled in after StartServer returns and before "/race", the only target that
  // uses it, is sent.
  THttpServer* self = nullptr;
  // Far beyond the 30 s that the polling waits, so within the test only a Wake can bring back a
  // request given this time.
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  auto server = StartServer([&](const THttpServerRequest& request) {
    int handled = 0;
    {
      std::lock_guard lock(mutex);
      order.push_back(request.Target + " " + std::to_string(request.Id));
      ids.insert(request.Id);
      // Counts the entries equal to the one just added, that one included: 1 on the first
      // handling, 2 when the same target returns with the same Id. If the Id changed on return,
      // the count would be 1 again and the request would be set aside once more.
      for (const std::string& each : order)
        if (each == order.back()) ++handled;
    }
    THttpServerResponse answer = Echo(request);
    if (request.Target == "/later" && handled == 1) {
      answer.Later = true;
      answer.RetryAt = far;
    } else if (request.Target == "/soon" && handled == 1) {
      answer.Later = true;
      // Short enough to fall due during the test without any Wake.
      answer.RetryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    } else if (request.Target == "/race" && handled == 1) {
      // As if what it waits for came the moment after the handler looked.
      self->Wake();
      answer.Later = true;
      answer.RetryAt = far;
    }
    answer.Headers.emplace_back("X-Handled", std::to_string(handled));
    return answer;
  });
  self = server.get();
  const uint16_t port = server->BoundPort();

  THttpTestClient other(port);
  EXPECT_EQ(other.Request("GET", "/race").Header("X-Handled"), "2");  // the Wake was not lost
  THttpTestClient later(port);
  later.Write("POST /later HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody");
  // The handler's return and the setting aside happen on another thread, so the test waits for the
  // count before it relies on "/later" being parked.
  ASSERT_TRUE(Eventually([&] { return server->Load().SetAside == 1; }));
  // Served while /later is set aside, which stays so.
  EXPECT_EQ(other.Request("GET", "/now").Header("X-Handled"), "1");
  EXPECT_EQ(other.Request("GET", "/soon").Header("X-Handled"), "2");  // came back on its own
  // "/soon" falling due brought back only itself; "/later" still has its hour to run.
  EXPECT_EQ(server->Load().SetAside, 1u);
  server->Wake();
  TTestAnswer answer = later.Read();
  EXPECT_EQ(answer.Status, 200);
  // The body came with the first handling and is echoed by the second, so the server has to keep
  // the whole request while it is set aside.
  EXPECT_EQ(answer.Body, "body");
  EXPECT_EQ(answer.Header("X-Handled"), "2");
  EXPECT_TRUE(answer.KeepAlive);
  EXPECT_EQ(server->Load().SetAside, 0u);
  std::lock_guard lock(mutex);
  // Each request keeps one Id through all its handlings, so seven handlings use four Ids. "/later
  // 2" stands at the end because it returned only after the Wake, when 3 and 4 had already been
  // answered.
  const std::vector<std::string> expected = {"/race 1", "/race 1", "/later 2", "/now 3",
                                             "/soon 4", "/soon 4", "/later 2"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(ids.size(), 4u);
}

// Woken, a set-aside request goes before the ones queued meanwhile; one set
// aside is not closed as idle however long it waits, and Stop drops it
// unanswered.
TEST(HttpServer, ADueRequestGoesBeforeNewerOnesAndStopDropsTheOthers) {
  THttpServerOptions options;
  // Both timeouts are well under the 300 ms sleep below, so a set-aside connection treated as idle
  // would be closed by then.
  options.IdleTimeout = std::chrono::milliseconds(100);
  options.HeadTimeout = std::chrono::milliseconds(100);
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::vector<std::string> order;
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  auto server = StartServer(
      [&](const THttpServerRequest& request) {
        bool again = false;
        {
          std::unique_lock lock(mutex);
          // Looked up before the target is added, so it is true only from the second handling on.
          // Requests are told apart by target alone, so each one in this test needs its own.
          again = std::find(order.begin(), order.end(), request.Target) != order.end();
          order.push_back(request.Target);
          if (request.Target == "/gate") released.wait(lock, [&] { return open; });
        }
        THttpServerResponse answer = Echo(request);
        // "/gate" and "/newer" are answered at once; any other target is set aside the first time
        // and answered the second.
        if (request.Target != "/gate" && request.Target != "/newer" && !again) {
          answer.Later = true;
          answer.RetryAt = far;
        }
        return answer;
      },
      "http://127.0.0.1:0/", options);
  const uint16_t port = server->BoundPort();
  THttpTestClient aside(port), dropped(port), gate(port), newer(port);
  aside.Write("GET /aside HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Eventually([&] { return server->Load().SetAside == 1; }));
  dropped.Write("GET /dropped HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Eventually([&] { return server->Load().SetAside == 2; }));
  gate.Write("GET /gate HTTP/1.1\r\nHost: x\r\n\r\n");
  // The third entry means that "/gate" is inside the handler and holds the worker, so "/newer" can
  // only queue.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == 3;
  }));
  newer.Write("GET /newer HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Eventually([&] { return server->PendingRequests() == 1; }));
  // Longer than the idle and head timeouts: the set-aside ones stay open.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Called while the worker is still held, so both set-aside requests are due before it picks its
  // next one. They go ahead of "/newer" although that was already queued.
  server->Wake();
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  released.notify_all();
  EXPECT_EQ(gate.Read().Header("X-Target"), "/gate");
  EXPECT_EQ(newer.Read().Header("X-Target"), "/newer");
  {
    std::lock_guard lock(mutex);
    const std::vector<std::string> expected = {"/aside", "/dropped", "/gate", "/aside",
                                               "/dropped", "/newer"};
    EXPECT_EQ(order, expected);
  }
  EXPECT_EQ(aside.Read().Header("X-Target"), "/aside");
  // Set aside again, then the server stops: closed without an answer.
  dropped.Write("GET /dropped-again HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(Eventually([&] { return server->Load().SetAside == 1; }));
  EXPECT_EQ(dropped.Read().Header("X-Target"), "/dropped");
  server->Stop();
  EXPECT_TRUE(dropped.WaitClosed());
  EXPECT_EQ(server->Load().SetAside, 0u);
}

// Clients take turns at the worker, one request each, in the order they
// first queued one; a client's own requests keep their order.
TEST(HttpServer, TheWorkerTakesOneRequestOfEachClientInTurn) {
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::vector<std::string> order;
  auto server = StartServer([&](const THttpServerRequest& request) {
    {
      std::unique_lock lock(mutex);
      order.push_back(request.Target);
      // Holds the worker until all six requests below are queued; otherwise it would serve the
      // early ones before the later clients had joined.
      if (request.Target == "/pierwsze") released.wait(lock, [&] { return open; });
    }
    return Echo(request);
  });
  const uint16_t port = server->BoundPort();
  THttpTestClient first(port);
  first.Write("GET /pierwsze HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!order.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Queued one at a time, so that their order is known: three of
  // 127.0.0.1, one of 127.0.0.2, two of 127.0.0.3.
  const std::pair<const char*, const char*> requests[] = {
      {"127.0.0.1", "/a1"}, {"127.0.0.1", "/a2"}, {"127.0.0.1", "/a3"},
      {"127.0.0.2", "/b1"}, {"127.0.0.3", "/c1"}, {"127.0.0.3", "/c2"}};
  std::vector<std::unique_ptr<THttpTestClient>> clients;
  for (const auto& [source, target] : requests) {
    clients.push_back(std::make_unique<THttpTestClient>(port, false, "", source));
    clients.back()->Write(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    // "/pierwsze" is with the worker and not counted, so the number pending equals the number of
    // clients made so far.
    const size_t queued = clients.size();
    for (int i = 0; i < 3000 && server->PendingRequests() != queued; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server->PendingRequests(), queued) << target;
  }
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  released.notify_all();
  for (size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ(clients[i]->Read().Header("X-Target"), requests[i].second);
  EXPECT_EQ(first.Read().Header("X-Target"), "/pierwsze");
  EXPECT_EQ(order, (std::vector<std::string>{"/pierwsze", "/a1", "/b1", "/c1", "/a2", "/c2", "/a3"}));
}

TEST(HttpServer, EveryAnswerCarriesTheCommonHeadersUnlessItHasItsOwn) {
  THttpServerOptions options;
  options.AnswerHeaders = {{"X-Frame-Options", "DENY"}, {"X-Wspolny", "1"}};
  options.SecureAnswerHeaders = {{"Strict-Transport-Security", "max-age=5"}};
  auto server = StartServer(
      [](const THttpServerRequest& request) {
        THttpServerResponse answer = Echo(request);
        // Spelled in lower case to show that header names are matched without regard to case: this
        // value must replace the common one instead of being sent beside it.
        if (request.Target == "/wlasny") answer.Headers.emplace_back("x-wspolny", "2");
        return answer;
      },
      "http://127.0.0.1:0/wms/", options);
  struct Case {
    const char* Target;
    int Status;
    const char* Common;
  } cases[] = {{"/wms/a", 200, "1"}, {"/wms/wlasny", 200, "2"}, {"/poza", 404, "1"}};
  for (const Case& c : cases) {
    THttpTestClient client(server->BoundPort());
    const TTestAnswer answer = client.Request("GET", c.Target);
    EXPECT_EQ(answer.Status, c.Status) << c.Target;
    EXPECT_EQ(answer.Header("X-Frame-Options"), "DENY") << c.Target;
    EXPECT_EQ(answer.Header("X-Wspolny"), c.Common) << c.Target;
    int common = 0;
    // Adds 1 for each header of that name in any case; a total of 2 would mean that the common
    // header was sent along with the handler's own.
    for (const auto& [name, value] : answer.Headers) common += SameTextAscii(name, "X-Wspolny");
    EXPECT_EQ(common, 1) << c.Target;
    // Plain HTTP: the headers for TLS stay out.
    EXPECT_EQ(answer.Header("Strict-Transport-Security"), "") << c.Target;
  }
  // The server's own 400 as well.
  THttpTestClient broken(server->BoundPort());
  // The second line has no colon and so is no valid header.
  broken.Write("GET / HTTP/1.1\r\nZła linia\r\n\r\n");
  const TTestAnswer answer = broken.Read();
  EXPECT_EQ(answer.Status, 400);
  EXPECT_EQ(answer.Header("X-Frame-Options"), "DENY");
}

TEST(HttpServer, ClosesAConnectionThatStaysIdle) {
  THttpServerOptions options;
  // IdleTimeout covers the first client, which falls silent after a complete exchange; HeadTimeout
  // covers the second, which sends a request line but never finishes the head.
  options.IdleTimeout = std::chrono::milliseconds(200);
  options.HeadTimeout = std::chrono::milliseconds(200);  // a request begun and left
  auto server = StartServer(Echo, "http://127.0.0.1:0/", options);
  THttpTestClient client(server->BoundPort());
  EXPECT_EQ(client.Request("GET", "/a").Status, 200);
  EXPECT_TRUE(client.WaitClosed());
  THttpTestClient partial(server->BoundPort());
  partial.Write("GET / HTTP/1.1\r\n");
  EXPECT_TRUE(partial.WaitClosed());
}

// What the handler was given. The defaults also serve as a sign that it was never called.
struct BodySeen {
  size_t Size = 0;
  bool Truncated = false;
};

// The handler keeps a reference to the caller's object, which therefore has to outlive the server.
std::unique_ptr<THttpServer> BodyServer(BodySeen& seen) {
  return StartServer([&seen](const THttpServerRequest& request) {
    seen = {request.Body.size(), request.BodyTruncated};
    THttpServerResponse answer;
    answer.Status = request.BodyTruncated ? 413 : 200;
    answer.Reason = "x";
    return answer;
  });
}

TEST(HttpServer, TakesABodyOfExactlyTheLimit) {
  BodySeen seen;
  auto server = BodyServer(seen);
  THttpTestClient client(server->BoundPort());
  // 1048576 bytes is 1024 * 1024, and the limit is inclusive: this body arrives whole, while one
  // byte more is refused in the next test.
  EXPECT_EQ(client.Request("POST", "/a", std::string(1048576, 'a')).Status, 200);
  EXPECT_EQ(seen.Size, 1048576u);
  EXPECT_FALSE(seen.Truncated);
  EXPECT_EQ(client.Request("POST", "/a", "b").Status, 200);  // still connected
}

// A body whose Content-Length is over the limit is refused from its head:
// the server's own 413, the handler never called, the body thrown away
// after the answer so that the client reads it, and the connection closed.
TEST(HttpServer, RefusesADeclaredBodyOverTheLimitWithoutReadingIt) {
  // One byte past the limit, and then a body many times larger, of which much may still be unsent
  // when the refusal comes.
  for (const size_t length : {size_t{1048577}, size_t{5 * 1024 * 1024}}) {
    SCOPED_TRACE(length);
    std::atomic<bool> called{false};
    auto server = StartServer([&](const THttpServerRequest&) {
      called = true;
      return THttpServerResponse{200, "OK", {}, {}};
    });
    THttpTestClient client(server->BoundPort());
    const std::string body(length, 'z');
    // Written from a second thread because a body this large can block the writer until the other
    // side reads, while the test has to be reading the answer.
    std::thread writer([&] {
      try {
        client.Write("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
                     "\r\n\r\n" + body);
      } catch (...) {
      }
    });
    TTestAnswer answer = client.Read();
    writer.join();
    EXPECT_EQ(answer.Status, 413);
    EXPECT_EQ(answer.Reason, "Payload Too Large");
    EXPECT_FALSE(answer.KeepAlive);
    EXPECT_FALSE(called);
    EXPECT_TRUE(client.WaitClosed());
  }
}

TEST(HttpServer, StopsGatheringAChunkedBodyAtTheLimit) {
  BodySeen seen;
  auto server = BodyServer(seen);
  THttpTestClient client(server->BoundPort());
  std::string chunk(512 * 1024, 'c');
  std::string request = "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Hexadecimal 80000 is 524288, the length of the chunk. Two chunks make exactly 1048576, still
  // within the limit, so it is the size line of the third that exceeds it.
  for (int i = 0; i < 3; ++i) request += "80000\r\n" + chunk + "\r\n";
  request += "0\r\n\r\n";
  client.Write(request);
  // Refused from the line of the chunk that takes it past the limit, the
  // handler never asked.
  EXPECT_EQ(client.Read().Status, 413);
  // Still the default, which shows that the 413 came from the server and not from the handler,
  // which would have recorded the size.
  EXPECT_EQ(seen.Size, 0u);
}

TEST(HttpServer, AnswersMalformedAndOversizedRequestsItself) {
  auto server = StartServer(Echo);
  {
    THttpTestClient client(server->BoundPort());
    client.Write("GET /a HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'h') + "\r\n\r\n");
    TTestAnswer answer = client.Read();
    EXPECT_EQ(answer.Status, 400);
    EXPECT_EQ(answer.Reason, "Bad Request");
    EXPECT_TRUE(client.WaitClosed());
  }
  {
    THttpTestClient client(server->BoundPort());
    // Three words, as in a request line, but the last is not an HTTP version.
    client.Write("NOT A REQUEST\r\n\r\n");
    EXPECT_EQ(client.Read().Status, 400);
  }
}

TEST(HttpServer, AHandlerFailureIsAnsweredAndTheNextRequestServed) {
  auto server = StartServer([](const THttpServerRequest& request) -> THttpServerResponse {
    // The exception must not end the worker: it becomes a 500 for this client, and the next client
    // is served by the same running server.
    if (request.Target == "/fail") throw std::runtime_error("boom");
    return Echo(request);
  });
  {
    THttpTestClient client(server->BoundPort());
    TTestAnswer answer = client.Request("GET", "/fail");
    EXPECT_EQ(answer.Status, 500);
    EXPECT_EQ(answer.Reason, "Internal Server Error");
  }
  THttpTestClient next(server->BoundPort());
  EXPECT_EQ(next.Request("GET", "/ok").Status, 200);
}

TEST(HttpServer, StopAnswersTheRunningRequestAndStartsAgain) {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  auto server = StartServer([&](const THttpServerRequest& request) {
    {
      std::lock_guard lock(mutex);
      entered = true;
    }
    cv.notify_all();
    // Keeps the request running long enough for Stop to be called in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Echo(request);
  });
  THttpTestClient client(server->BoundPort());
  client.Write("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  {
    std::unique_lock lock(mutex);
    // Without this wait Stop could come before the handler had the request, and the test would no
    // longer be about a running one.
    cv.wait(lock, [&] { return entered; });
  }
  server->Stop();
  EXPECT_FALSE(server->Active());
  // Read only after Stop has returned, so the running request's answer must have been sent and not
  // cut off.
  EXPECT_EQ(client.Read().Header("X-Target"), "/slow");
  server->Start();
  EXPECT_TRUE(server->Active());
  // The port is asked for again because the prefix still says port 0, and a new start may be given
  // a different one.
  THttpTestClient again(server->BoundPort());
  EXPECT_EQ(again.Request("GET", "/x").Status, 200);
}

TEST(HttpServer, RefusesToStartOnAPortInUse) {
  auto first = StartServer(Echo);
  std::string prefix = "http://127.0.0.1:" + std::to_string(first->BoundPort()) + "/";
  THttpServerOptions options;
  options.Prefixes = {prefix};
  // Construction succeeds although the port is taken; the address is claimed in Start, so that is
  // where the error appears.
  THttpServer second(options, Echo);
  try {
    second.Start();
    FAIL() << "started";
  } catch (const EHttpServerError& e) {
    // The message names the prefix, the reason and the system's error number; 98 is EADDRINUSE on
    // Linux, which ties this expectation to that platform.
    EXPECT_EQ(e.what(), "Nie można nasłuchiwać na adresie " + prefix +
                            ": adres jest już zajęty przez inny program (kod 98)");
  }
  EXPECT_FALSE(second.Active());
}

TEST(HttpServer, NeedsAnAddressAndAHandler) {
  try {
    THttpServer server(THttpServerOptions{}, Echo);
    FAIL();
  } catch (const EArgumentException& e) {
    // Compared with EXPECT_STREQ because both sides are C strings, for which EXPECT_EQ would
    // compare the pointers and not the text.
    EXPECT_STREQ(e.what(), "Serwer HTTP WMS wymaga co najmniej jednego adresu.");
  }
  THttpServerOptions options;
  // A valid address is given so that the missing handler is the only thing left to refuse. Both
  // checks belong to the constructor, so Start is never reached.
  options.Prefixes = {"http://127.0.0.1:0/"};
  try {
    THttpServer server(options, nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Serwer HTTP WMS wymaga obsługi żądań.");
  }
}

}  // namespace
}  // namespace trelvik
