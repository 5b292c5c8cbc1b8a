// The TLS handshakes' turns on their pool (http_handshake_turns.h): the
// client keeping the fewest handshakes going goes first, clients keeping
// as many take turns one step each, a lane's steps run one at a time in
// their order, and a lane's executor runs a function at once only from
// within the lane's own step.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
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

}  // namespace
}  // namespace trelvik::http_detail
