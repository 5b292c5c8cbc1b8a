// The TLS handshakes' turns on their pool (http_handshake_turns.h): the
// client keeping the fewest handshakes going goes first, clients keeping
// as many take turns one step each, a lane's steps run one at a time in
// their order, and a lane's executor runs a function at once only from
// within the lane's own step, or on a thread of the reactor when the turn
// is its client's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "platform/http/http_handshake_turns.h"

namespace trelvik::http_detail {
namespace {

class HttpHandshakeTurns : public ::testing::Test {
 protected:
  // A handshake of `client` begun: its lane, counted as going.
  std::shared_ptr<TTurnLane> Begin(const std::string& client) {
    turns_.Opened(client);
    return std::make_shared<TTurnLane>(client);
  }
  // A step of the lane that notes `name` when it runs.
  void Push(const std::shared_ptr<TTurnLane>& lane, const std::string& name) {
    turns_.Push(lane, TTurnStep([this, name] { ran_.push_back(name); }));
  }
  // Takes and runs steps (each lane's done at once) until none is ready.
  std::vector<std::string> RunAll() {
    std::shared_ptr<TTurnLane> lane;
    TTurnStep step;
    while (turns_.Take(lane, step, false)) {
      step();
      turns_.Done(lane);
    }
    return ran_;
  }

  THandshakeTurns turns_;
  std::vector<std::string> ran_;
};

TEST_F(HttpHandshakeTurns, AClientKeepingFewerHandshakesGoingGoesFirst) {
  // A crowd's address keeps four handshakes going, each with its
  // client's message ready, before the newcomer's comes.
  std::vector<std::shared_ptr<TTurnLane>> crowd;
  for (int i = 0; i < 4; ++i) {
    crowd.push_back(Begin("127.1.0.1"));
    Push(crowd.back(), "crowd-" + std::to_string(i));
  }
  auto newcomer = Begin("127.0.0.18");
  Push(newcomer, "newcomer");
  EXPECT_EQ(RunAll(), (std::vector<std::string>{"newcomer", "crowd-0", "crowd-1", "crowd-2",
                                                "crowd-3"}));
}

TEST_F(HttpHandshakeTurns, AClientsHandshakesCountForItsWeight) {
  // Strangers keep one handshake each; a terminal at work's address (weight
  // 8) keeps three, its steps ready last: three for its weight are fewer
  // than one for a stranger's, so its steps go first. As a stranger it
  // would go last.
  for (const size_t weight : {size_t{8}, size_t{1}}) {
    SCOPED_TRACE(weight);
    THandshakeTurns turns;
    std::vector<std::string> ran;
    std::vector<std::shared_ptr<TTurnLane>> lanes;
    auto begin = [&](const std::string& client, size_t w, const std::string& name) {
      turns.Opened(client, w);
      lanes.push_back(std::make_shared<TTurnLane>(client));
      turns.Push(lanes.back(), TTurnStep([&ran, name] { ran.push_back(name); }));
    };
    for (int i = 0; i < 3; ++i) begin("127.1.0." + std::to_string(i + 1), 1, "obcy");
    for (int i = 0; i < 3; ++i) begin("127.0.0.18", weight, "terminal");
    std::shared_ptr<TTurnLane> lane;
    TTurnStep step;
    while (turns.Take(lane, step, false)) {
      step();
      turns.Done(lane);
    }
    const std::vector<std::string> first(3, weight > 1 ? "terminal" : "obcy");
    EXPECT_EQ(std::vector<std::string>(ran.begin(), ran.begin() + 3), first);
  }
}

TEST_F(HttpHandshakeTurns, ClientsKeepingAsManyTakeTurnsOneStepEach) {
  // Three clients, two handshakes each, every step ready: one step of each
  // client in turn, in the order the clients became ready.
  for (const char* client : {"a", "b", "c"})
    for (int i = 1; i <= 2; ++i) Push(Begin(client), client + std::to_string(i));
  EXPECT_EQ(RunAll(), (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "c2"}));
}

TEST_F(HttpHandshakeTurns, AnEndedHandshakeNoLongerCountsForItsClient) {
  auto a1 = Begin("a");
  auto a2 = Begin("a");
  auto b1 = Begin("b");
  auto b2 = Begin("b");
  auto b3 = Begin("b");
  Push(b1, "b");
  Push(a1, "a");
  // a keeps two going against b's three: a first.
  std::shared_ptr<TTurnLane> lane;
  TTurnStep step;
  ASSERT_TRUE(turns_.Take(lane, step, false));
  EXPECT_EQ(lane, a1);
  turns_.Done(lane);
  Push(a1, "a again");
  // Two of b's end: b keeps one against a's two, and goes first.
  turns_.Ended("b");
  turns_.Ended("b");
  ASSERT_TRUE(turns_.Take(lane, step, false));
  EXPECT_EQ(lane, b1);
}

TEST(HttpHandshakeTurnsCrowded, ACrowdedClientsStepsRunOnlyOnTheThreadsThatGiveWay) {
  // Clients keeping three or more handshakes going are crowded.
  THandshakeTurns turns(3);
  std::vector<std::shared_ptr<TTurnLane>> crowd;
  for (int i = 0; i < 3; ++i) {
    turns.Opened("crowd");
    crowd.push_back(std::make_shared<TTurnLane>("crowd"));
    turns.Push(crowd.back(), TTurnStep([] {}));
  }
  std::shared_ptr<TTurnLane> lane;
  TTurnStep step;
  // A thread for light clients takes none of the crowd's steps; the
  // newcomer's, come later, it takes, and a crowded client's thread not.
  EXPECT_FALSE(turns.Take(lane, step, false, true));
  turns.Opened("newcomer");
  auto newcomer = std::make_shared<TTurnLane>("newcomer");
  turns.Push(newcomer, TTurnStep([] {}));
  ASSERT_TRUE(turns.Take(lane, step, false, false));
  EXPECT_EQ(lane, crowd[0]);
  turns.Done(lane);
  ASSERT_TRUE(turns.Take(lane, step, false, true));
  EXPECT_EQ(lane, newcomer);
  turns.Done(lane);
  EXPECT_FALSE(turns.Take(lane, step, false, true));
  // One of the crowd's handshakes ends: keeping two, it is light again.
  turns.Ended("crowd");
  EXPECT_FALSE(turns.Take(lane, step, false, false));
  ASSERT_TRUE(turns.Take(lane, step, false, true));
  EXPECT_EQ(lane, crowd[1]);
}

TEST_F(HttpHandshakeTurns, ALanesStepsRunOneAtATimeInTheirOrder) {
  auto lane = Begin("a");
  Push(lane, "first");
  Push(lane, "second");
  std::shared_ptr<TTurnLane> taken;
  TTurnStep step;
  ASSERT_TRUE(turns_.Take(taken, step, false));
  step();
  // Its second step waits while the first is not over, though it is ready.
  std::shared_ptr<TTurnLane> other;
  TTurnStep next;
  EXPECT_FALSE(turns_.Take(other, next, false));
  EXPECT_TRUE(turns_.Turns().empty());
  turns_.Done(taken);
  EXPECT_EQ(turns_.Turns(), std::deque<std::string>{"a"});
  EXPECT_EQ(RunAll(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(HttpHandshakeTurns, ALanesExecutorRunsAtOnceOnlyWithinItsOwnStep) {
  boost::asio::io_context context;
  auto lane = Begin("a");
  auto other = Begin("b");
  TLaneExecutor executor(turns_, context, lane);
  TLaneExecutor elsewhere(turns_, context, other);
  std::vector<std::string> order;
  turns_.Push(lane, TTurnStep([&] {
                // Within the lane: its own executor runs at once, a post
                // and another lane's executor wait for their turns.
                executor.execute([&] { order.push_back("own, at once"); });
                boost::asio::post(executor, [&] { order.push_back("own, posted"); });
                elsewhere.execute([&] { order.push_back("other lane"); });
                order.push_back("step over");
              }));
  std::thread runner([&] { turns_.Run(); });
  // From outside any lane, a function waits for the lane's turn.
  std::promise<void> done;
  executor.execute([&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The posted function may take one more turn of the lane.
  std::promise<void> after;
  executor.execute([&] { after.set_value(); });
  ASSERT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  turns_.Stop();
  runner.join();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "own, at once");
  EXPECT_EQ(order[1], "step over");
  EXPECT_NE(std::find(order.begin(), order.end(), "own, posted"), order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), "other lane"), order.end());
}

TEST_F(HttpHandshakeTurns, StepsNotRunAreDroppedAndRunReturnsAtStop) {
  auto held = std::make_shared<int>(0);
  auto lane = Begin("a");
  turns_.Push(lane, TTurnStep([held] {}));
  EXPECT_EQ(held.use_count(), 2);
  turns_.Drop();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(turns_.Turns().empty());
  std::thread runner([&] { turns_.Run(); });
  turns_.Stop();
  runner.join();
}

// The light steps run by the reactor's threads (RunReactor), here the
// test's own thread, run until the reactor has nothing left to do.
class HttpHandshakeTurnsOnAReactor : public ::testing::Test {
 protected:
  std::shared_ptr<TTurnLane> Begin(const std::string& client) {
    turns_.Opened(client);
    return std::make_shared<TTurnLane>(client);
  }
  TTurnStep Note(const std::string& name) {
    return TTurnStep([this, name] { ran_.push_back(name); });
  }
  void RunReactor() {
    context_.restart();
    turns_.RunReactor();
  }

  boost::asio::io_context context_;
  // Clients keeping two handshakes or more going are crowded.
  THandshakeTurns turns_{2, &context_};
  std::vector<std::string> ran_;
};

TEST_F(HttpHandshakeTurnsOnAReactor, AHandlerRunsAtOnceOnTheReactorsThreadWhenNoOtherClientWaits) {
  auto lane = Begin("a");
  auto other = Begin("b");
  TLaneExecutor executor(turns_, context_, lane);
  TLaneExecutor posted(turns_, context_, other);
  std::thread::id ranOn;
  boost::asio::post(context_, [&] {
    // As a socket's handler comes: its step runs before execute returns,
    // on the thread that saw it.
    executor.execute([&] {
      ran_.push_back("executed");
      ranOn = std::this_thread::get_id();
    });
    ran_.push_back("execute returned");
    // A post never runs before it returns, though nothing else waits.
    boost::asio::post(posted, [&] { ran_.push_back("posted"); });
    ran_.push_back("post returned");
  });
  RunReactor();
  EXPECT_EQ(ran_, (std::vector<std::string>{"executed", "execute returned", "post returned",
                                            "posted"}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(HttpHandshakeTurnsOnAReactor, AHandlerRunsTheStepWhoseTurnItIsWhenAnotherClientWaits) {
  auto first = Begin("first");
  auto second = Begin("second");
  TLaneExecutor executor(turns_, context_, second);
  boost::asio::post(context_, [&] {
    // The first client's step is ready before the second's handler comes:
    // the handler's thread runs the first's, the second's waits its turn.
    turns_.Push(first, Note("first"));
    executor.execute([&] { ran_.push_back("second"); });
    ran_.push_back("execute returned");
  });
  RunReactor();
  EXPECT_EQ(ran_, (std::vector<std::string>{"first", "execute returned", "second"}));
}

TEST_F(HttpHandshakeTurnsOnAReactor, ACrowdedClientsStepsAreNotTheReactorsUntilItIsLightAgain) {
  auto crowd1 = Begin("crowd");
  auto crowd2 = Begin("crowd");
  TLaneExecutor executor(turns_, context_, crowd2);
  // A step pushed from outside, then a handler's on the reactor's thread.
  turns_.Push(crowd1, Note("pushed"));
  boost::asio::post(context_, [&] { executor.execute([&] { ran_.push_back("handled"); }); });
  RunReactor();
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(turns_.Turns(), std::deque<std::string>{"crowd"});
  // One of its handshakes ends: keeping one, both its steps ready are the
  // reactor's now.
  turns_.Ended("crowd");
  RunReactor();
  EXPECT_EQ(ran_, (std::vector<std::string>{"pushed", "handled"}));
  EXPECT_TRUE(turns_.Turns().empty());
}

TEST(HttpHandshakeTurnsOnThreads, EveryStepRunsOnceAndALanesStepsNeverAtOnce) {
  // Two reactor threads and one of the crowded clients', clients keeping
  // one to five handshakes going (crowded from three), some ending and
  // beginning again meanwhile: each lane's steps come as its socket's
  // handlers would, each from the one before it.
  boost::asio::io_context context(2);
  auto work = boost::asio::make_work_guard(context);
  THandshakeTurns turns(3, &context);
  constexpr int kSteps = 200;
  struct TLaneRun {
    std::shared_ptr<TTurnLane> Lane;
    std::atomic<int> Running{0};
    std::atomic<int> Ran{0};
    bool Overlapped = false;
  };
  std::vector<std::unique_ptr<TLaneRun>> lanes;
  for (int client = 0; client < 12; ++client)
    for (int i = 0; i <= client % 5; ++i) {
      const std::string key = "c" + std::to_string(client);
      turns.Opened(key);
      lanes.push_back(std::make_unique<TLaneRun>());
      lanes.back()->Lane = std::make_shared<TTurnLane>(key);
    }
  std::atomic<size_t> left{lanes.size()};
  std::promise<void> allDone;
  std::function<void(TLaneRun&)> step = [&](TLaneRun& run) {
    if (run.Running.fetch_add(1) != 0) run.Overlapped = true;
    const int ran = ++run.Ran;
    // The client's count crosses the crowded line and back now and then.
    if (ran % 40 == 10) turns.Ended(run.Lane->Client);
    if (ran % 40 == 30) turns.Opened(run.Lane->Client);
    run.Running.fetch_sub(1);
    if (ran == kSteps) {
      if (--left == 0) allDone.set_value();
      return;
    }
    boost::asio::post(context, [&, executor = TLaneExecutor(turns, context, run.Lane)] {
      executor.execute([&] { step(run); });
    });
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { turns.RunReactor(); });
  threads.emplace_back([&] { turns.Run(false); });
  for (auto& run : lanes) turns.Push(run->Lane, TTurnStep([&, lane = run.get()] { step(*lane); }));
  const bool done = allDone.get_future().wait_for(std::chrono::seconds(60)) ==
                    std::future_status::ready;
  turns.Stop();
  work.reset();
  context.stop();
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(done) << left << " lanes of " << lanes.size() << " not through";
  for (const auto& run : lanes) {
    EXPECT_EQ(run->Ran, kSteps);
    EXPECT_FALSE(run->Overlapped);
  }
}

}  // namespace
}  // namespace trelvik::http_detail
