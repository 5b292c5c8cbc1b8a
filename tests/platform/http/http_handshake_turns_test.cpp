// The TLS handshakes' turns on their pool (http_handshake_turns.h): the
// client keeping the fewest handshakes going for its weight goes first, of
// equals the step ready last, a lane's steps run one at a time in their
// order, and a lane's executor runs a function at once only from within the
// lane's own step.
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
    while (turns_.Take(lane, step)) {
      step();
      turns_.Done(lane);
    }
    return ran_;
  }

  boost::asio::io_context context_;
  THandshakeTurns turns_{context_};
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
  EXPECT_EQ(RunAll(), (std::vector<std::string>{"newcomer", "crowd-3", "crowd-2", "crowd-1",
                                                "crowd-0"}));
}

TEST_F(HttpHandshakeTurns, AClientsHandshakesCountForItsWeight) {
  // Strangers keep one handshake each; a terminal at work's address (weight
  // 8) keeps three, its steps ready last: three for its weight are fewer
  // than one for a stranger's, so its steps go first. As a stranger it
  // would go last.
  for (const size_t weight : {size_t{8}, size_t{1}}) {
    SCOPED_TRACE(weight);
    boost::asio::io_context context;
    THandshakeTurns turns(context);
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
    while (turns.Take(lane, step)) {
      step();
      turns.Done(lane);
    }
    const std::vector<std::string> first(3, weight > 1 ? "terminal" : "obcy");
    EXPECT_EQ(std::vector<std::string>(ran.begin(), ran.begin() + 3), first);
  }
}

// The weighted share: of two clients, each keeping `open` handshakes going
// at its `weight`, each with one step ready (the first client's first), the
// one keeping fewer for its weight goes first, and of equals the one whose
// step became ready last.
TEST(HttpHandshakeTurnsShare, TheClientKeepingFewerForItsWeightGoesFirst) {
  struct TCase {
    size_t FirstOpen, FirstWeight, SecondOpen, SecondWeight;
    const char* Before;
  } cases[] = {
      {1, 1, 2, 1, "first"},   // a newcomer before an address keeping two
      {2, 1, 1, 1, "second"},
      {1, 1, 1, 1, "second"},  // equals: the step ready last
      {3, 1, 3, 1, "second"},
      {8, 8, 1, 1, "second"},  // a terminal at work keeping eight is a stranger's one
      {7, 8, 1, 1, "first"},
      {9, 8, 2, 1, "first"},   // nine for eight, fewer than a stranger's two
      {9, 8, 1, 1, "second"},
      {16, 8, 2, 1, "second"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.FirstOpen << "/" << c.FirstWeight << " against "
                                      << c.SecondOpen << "/" << c.SecondWeight);
    boost::asio::io_context context;
    THandshakeTurns turns(context);
    std::vector<std::string> ran;
    std::vector<std::shared_ptr<TTurnLane>> lanes;
    auto begin = [&](const std::string& client, size_t open, size_t weight) {
      for (size_t i = 0; i < open; ++i) turns.Opened(client, weight);
      lanes.push_back(std::make_shared<TTurnLane>(client));
      turns.Push(lanes.back(), TTurnStep([&ran, client] { ran.push_back(client); }));
    };
    begin("first", c.FirstOpen, c.FirstWeight);
    begin("second", c.SecondOpen, c.SecondWeight);
    EXPECT_EQ(turns.Turns().front(), c.Before);
    std::shared_ptr<TTurnLane> lane;
    TTurnStep step;
    while (turns.Take(lane, step)) {
      step();
      turns.Done(lane);
    }
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], c.Before);
  }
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
  ASSERT_TRUE(turns_.Take(lane, step));
  EXPECT_EQ(lane, a1);
  turns_.Done(lane);
  Push(a1, "a again");
  // Two of b's end: b keeps one against a's two, and goes first.
  turns_.Ended("b");
  turns_.Ended("b");
  ASSERT_TRUE(turns_.Take(lane, step));
  EXPECT_EQ(lane, b1);
}

TEST_F(HttpHandshakeTurns, AFloodsStepsRunWhileNoneElseWaitsAndWaitBehindANewcomers) {
  // A flood's address keeps three handshakes going, each with a step ready:
  // a thread takes one of them while nothing else waits; a newcomer's step
  // come meanwhile goes before the flood's other two, and the flood's own
  // step taken runs through, never given up.
  std::vector<std::shared_ptr<TTurnLane>> flood;
  for (int i = 0; i < 3; ++i) {
    flood.push_back(Begin("127.1.0.1"));
    Push(flood.back(), "flood-" + std::to_string(i));
  }
  std::shared_ptr<TTurnLane> lane;
  TTurnStep step;
  ASSERT_TRUE(turns_.Take(lane, step));
  EXPECT_EQ(lane, flood[2]);
  Push(Begin("127.0.0.18"), "newcomer");
  EXPECT_EQ(turns_.Turns(), (std::deque<std::string>{"127.0.0.18", "127.1.0.1"}));
  step();
  turns_.Done(lane);
  EXPECT_EQ(RunAll(), (std::vector<std::string>{"flood-2", "newcomer", "flood-1", "flood-0"}));
}

TEST_F(HttpHandshakeTurns, ALanesStepsRunOneAtATimeInTheirOrder) {
  auto lane = Begin("a");
  Push(lane, "first");
  Push(lane, "second");
  std::shared_ptr<TTurnLane> taken;
  TTurnStep step;
  ASSERT_TRUE(turns_.Take(taken, step));
  step();
  // Its second step waits while the first is not over, though it is ready.
  std::shared_ptr<TTurnLane> other;
  TTurnStep next;
  EXPECT_FALSE(turns_.Take(other, next));
  EXPECT_TRUE(turns_.Turns().empty());
  turns_.Done(taken);
  EXPECT_EQ(turns_.Turns(), std::deque<std::string>{"a"});
  EXPECT_EQ(RunAll(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(HttpHandshakeTurns, ALanesExecutorRunsAtOnceOnlyWithinItsOwnStep) {
  auto work = boost::asio::make_work_guard(context_);
  auto lane = Begin("a");
  auto other = Begin("b");
  TLaneExecutor executor(turns_, context_, lane);
  TLaneExecutor elsewhere(turns_, context_, other);
  std::vector<std::string> order;
  std::promise<void> otherRan;
  turns_.Push(lane, TTurnStep([&] {
                // Within the lane: its own executor runs at once, a post
                // and another lane's executor wait for their turns.
                executor.execute([&] { order.push_back("own, at once"); });
                boost::asio::post(executor, [&] { order.push_back("own, posted"); });
                elsewhere.execute([&] {
                  order.push_back("other lane");
                  otherRan.set_value();
                });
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
  ASSERT_EQ(otherRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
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
  auto work = boost::asio::make_work_guard(context_);
  std::thread runner([&] { turns_.Run(); });
  turns_.Stop();
  runner.join();
}

// The reactor's handlers (here on the test's thread) only make their
// lanes' steps ready, so every event come is among those the rule chooses
// from: a newcomer's step whose event came after a flood's goes first.
TEST_F(HttpHandshakeTurns, TheReactorsHandlersMakeStepsReadyForTheRuleToChoose) {
  boost::asio::io_context context;
  auto flood = Begin("flood");
  Begin("flood");
  auto newcomer = Begin("newcomer");
  TLaneExecutor floodExecutor(turns_, context, flood);
  TLaneExecutor newcomerExecutor(turns_, context, newcomer);
  boost::asio::post(context, [&] {
    floodExecutor.execute([&] { ran_.push_back("flood"); });
    newcomerExecutor.execute([&] { ran_.push_back("newcomer"); });
    ran_.push_back("handlers returned");
  });
  context.run();
  EXPECT_EQ(turns_.Turns(), (std::deque<std::string>{"newcomer", "flood"}));
  EXPECT_EQ(RunAll(),
            (std::vector<std::string>{"handlers returned", "newcomer", "flood"}));
}

// The pool's thread runs every handler ready before it takes a step: the
// events of a flood's and a newcomer's sockets, come while the thread ran
// another step, are both among those the rule chooses from, and the
// newcomer's goes first though its event came second.
TEST_F(HttpHandshakeTurns, APoolThreadTakesTheRulesChoiceOfEveryEventCome) {
  auto work = boost::asio::make_work_guard(context_);
  auto busy = Begin("busy");
  auto flood = Begin("flood");
  Begin("flood");
  auto newcomer = Begin("newcomer");
  std::promise<void> running;
  std::promise<void> eventsCame;
  turns_.Push(busy, TTurnStep([&] {
                running.set_value();
                eventsCame.get_future().wait();
              }));
  std::thread runner([&] { turns_.Run(); });
  ASSERT_EQ(running.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::promise<void> done;
  boost::asio::post(context_, [&, executor = TLaneExecutor(turns_, context_, flood)] {
    executor.execute([&] { ran_.push_back("flood"); });
  });
  boost::asio::post(context_, [&, executor = TLaneExecutor(turns_, context_, newcomer)] {
    executor.execute([&] {
      ran_.push_back("newcomer");
      done.set_value();
    });
  });
  eventsCame.set_value();
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  turns_.Stop();
  runner.join();
  ASSERT_FALSE(ran_.empty());
  EXPECT_EQ(ran_.front(), "newcomer");
}

// A step made ready while a thread of the pool waits in the reactor wakes
// it: one made ready from outside the pool (a handshake begun by the I/O
// thread), and one left ready by a thread that took another (two events
// handled at once). The first step (of the client keeping fewer
// handshakes going, taken first) waits for the second, which only the
// other thread can run.
TEST(HttpHandshakeTurnsOnThreads, AStepReadyWakesAThreadWaitingInTheReactor) {
  for (const bool fromHandler : {false, true}) {
    SCOPED_TRACE(fromHandler ? "left ready by a thread of the pool" : "made ready from outside");
    boost::asio::io_context context(2);
    auto work = boost::asio::make_work_guard(context);
    THandshakeTurns turns(context);
    turns.Opened("a");
    turns.Opened("b");
    turns.Opened("b");
    auto a = std::make_shared<TTurnLane>("a");
    auto b = std::make_shared<TTurnLane>("b");
    std::promise<void> secondRan;
    std::shared_future<void> second = secondRan.get_future().share();
    std::atomic<int> ran{0};
    auto waitForSecond = [&] {
      if (second.wait_for(std::chrono::seconds(10)) == std::future_status::ready) ++ran;
    };
    auto runSecond = [&] {
      ++ran;
      secondRan.set_value();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { turns.Run(); });
    // Both wait in the reactor before any step is ready.
    for (int i = 0; i < 10000 && turns.Waiting() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(turns.Waiting(), 2u);
    if (fromHandler) {
      boost::asio::post(context, [&] {
        TLaneExecutor(turns, context, a).execute(waitForSecond);
        TLaneExecutor(turns, context, b).execute(runSecond);
      });
    } else {
      turns.Push(a, TTurnStep(waitForSecond));
      turns.Push(b, TTurnStep(runSecond));
    }
    const bool done = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    turns.Stop();
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(ran, 2);
  }
}

TEST(HttpHandshakeTurnsOnThreads, EveryStepRunsOnceAndALanesStepsNeverAtOnce) {
  // Two threads of the pool running the reactor, clients keeping one to five
  // handshakes going at weights 1 and 8, some ending and beginning again
  // meanwhile: each lane's steps come as its socket's handlers would, each
  // from the one before it.
  boost::asio::io_context context(2);
  auto work = boost::asio::make_work_guard(context);
  THandshakeTurns turns(context);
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
      turns.Opened(key, client % 3 == 0 ? 8 : 1);
      lanes.push_back(std::make_unique<TLaneRun>());
      lanes.back()->Lane = std::make_shared<TTurnLane>(key);
    }
  std::atomic<size_t> left{lanes.size()};
  std::promise<void> allDone;
  std::function<void(TLaneRun&)> step = [&](TLaneRun& run) {
    if (run.Running.fetch_add(1) != 0) run.Overlapped = true;
    const int ran = ++run.Ran;
    // The client's count goes down and up again now and then.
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
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { turns.Run(); });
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
