// The worker's queues (http_server_impl.h): one per client, taken in turns,
// one job of each client per turn, terminals at work by their weight; a job put back, or set aside and due,
// goes before its client's later ones, set aside as its client stands
// then, and terminals' jobs coming back and new ones take turns about; the
// wait for a job ends at its deadline, when a job set aside falls due, or
// at stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server_impl.h"

namespace trelvik::http_detail {
namespace {

// A connection that only carries its client's key.
class TStubSession : public TSessionBase {
 public:
  explicit TStubSession(const std::string& client) { ShareKey = client; }
  // A terminal at work's, with its device.
  TStubSession(const std::string& client, const std::string& device) : TStubSession(client) {
    Working = true;
    TurnKey = "w|" + client + "|" + device;
  }
  void Run() override {}
  TProgress Progress() const override { return {}; }
  void Answer(THttpServerResponse, bool) override {}
  void HeadChecked(std::optional<THttpServerResponse>) override {}
  void Shutdown() override {}
  void Evict() override {}
};

class HttpWorkerQueue : public ::testing::Test {
 protected:
  HttpWorkerQueue() : state_(options_, handler_) {}

  void Put(const std::string& client, const std::string& target) {
    THttpServerRequest request;
    request.Target = target;
    state_.Enqueue(std::make_shared<TStubSession>(client), request);
  }
  void PutWorking(const std::string& client, const std::string& device,
                  const std::string& target) {
    THttpServerRequest request;
    request.Target = target;
    state_.Enqueue(std::make_shared<TStubSession>(client, device), request);
  }
  // The targets of the jobs taken until none is left.
  std::vector<std::string> TakeAll() {
    std::vector<std::string> taken;
    TServerState::TJob job;
    while (state_.TakeJob(job, Clock::now())) taken.push_back(job.Request.Target);
    return taken;
  }

  THttpServerOptions options_;
  THttpServerHandler handler_;
  TServerState state_;
};

TEST_F(HttpWorkerQueue, TakesOneJobOfEachClientInTurn) {
  for (const char* target : {"/a1", "/a2", "/a3"}) Put("a", target);
  Put("b", "/b1");
  Put("c", "/c1");
  Put("c", "/c2");
  EXPECT_EQ(state_.QueuedJobs(), 6u);
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"/a1", "/b1", "/c1", "/a2", "/c2", "/a3"}));
  EXPECT_EQ(state_.QueuedJobs(), 0u);
  // A client that comes back after its queue ran dry waits behind the
  // clients already waiting.
  Put("a", "/a4");
  Put("b", "/b2");
  Put("a", "/a5");
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"/a4", "/b2", "/a5"}));
}

// Terminals at work go first, each device a client of its own; as one
// they weigh kAdmissionWorkingWeight against the strangers: while both
// wait, a stranger gets one turn after every that many of theirs, the
// strangers in a round, however many terminals wait at once.
TEST_F(HttpWorkerQueue, TerminalsAtWorkTakeTurnsByTheirWeight) {
  Put("a", "/a1");
  Put("a", "/a2");
  Put("b", "/b1");
  PutWorking("t", "skaner-01", "/t1");
  PutWorking("t", "skaner-01", "/t2");
  PutWorking("t", "skaner-02", "/u1");
  PutWorking("t", "skaner-01", "/t3");
  EXPECT_EQ(TakeAll(),
            (std::vector<std::string>{"/t1", "/u1", "/t2", "/t3", "/a1", "/b1", "/a2"}));
  // One terminal and three strangers, each with more than it can be given.
  for (int i = 0; i < 30; ++i) {
    PutWorking("t", "skaner-01", "/t");
    for (const char* client : {"a", "b", "c"}) Put(client, std::string("/") + client);
  }
  std::map<std::string, size_t> turns;
  std::vector<std::string> order = TakeAll();
  ASSERT_EQ(order.size(), 120u);
  for (size_t i = 0; i < 3 * (kAdmissionWorkingWeight + 1); ++i) ++turns[order[i]];
  EXPECT_EQ(turns, (std::map<std::string, size_t>{
                       {"/t", 3 * kAdmissionWorkingWeight}, {"/a", 1}, {"/b", 1}, {"/c", 1}}));
  // A hundred terminals with a request each (writes held back by a lock)
  // keep a stranger's request that came after them waiting for no more
  // than kAdmissionWorkingWeight of theirs.
  for (int i = 0; i < 100; ++i)
    PutWorking("t" + std::to_string(i), "skaner-" + std::to_string(i), "/zapis");
  Put("s", "/s1");
  order = TakeAll();
  ASSERT_EQ(order.size(), 101u);
  EXPECT_EQ(std::find(order.begin(), order.end(), "/s1") - order.begin(),
            static_cast<std::ptrdiff_t>(kAdmissionWorkingWeight));
  // A terminal's request that finds none of the terminals' waiting goes
  // next, however many strangers wait and however many turns they had.
  for (const char* client : {"d", "e", "f", "g"})
    for (int i = 0; i < 3; ++i) Put(client, std::string("/") + client);
  TServerState::TJob job;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(state_.TakeJob(job, Clock::now()));
  PutWorking("t", "skaner-03", "/v1");
  ASSERT_TRUE(state_.TakeJob(job, Clock::now()));
  EXPECT_EQ(job.Request.Target, "/v1");
  TakeAll();
  // A terminal's job put back goes to the terminals' turns, before a
  // stranger's waiting longer.
  Put("a", "/a3");
  PutWorking("t", "skaner-01", "/t4");
  ASSERT_TRUE(state_.TakeJob(job, Clock::now()));
  EXPECT_EQ(job.Request.Target, "/t4");
  state_.PutBack(std::move(job));
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"/t4", "/a3"}));
}

TEST_F(HttpWorkerQueue, AJobPutBackGoesBeforeItsClientsLaterJobs) {
  Put("a", "/a1");
  Put("b", "/b1");
  Put("a", "/a2");
  TServerState::TJob job;
  ASSERT_TRUE(state_.TakeJob(job, Clock::now()));
  EXPECT_EQ(job.Request.Target, "/a1");
  state_.PutBack(std::move(job));
  // Client a kept its place in the turns (after b now), its job first.
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"/b1", "/a1", "/a2"}));
  // A client with nothing queued joins the turns at their end.
  Put("b", "/b2");
  TServerState::TJob alone;
  alone.Session = std::make_shared<TStubSession>("c");
  alone.Request.Target = "/c1";
  state_.PutBack(std::move(alone));
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"/b2", "/c1"}));
}

TEST_F(HttpWorkerQueue, TheWaitEndsAtItsDeadlineOrAtStop) {
  TServerState::TJob job;
  // Nothing queued: false at the deadline, at once for one already past.
  EXPECT_FALSE(state_.TakeJob(job, Clock::now()));
  EXPECT_FALSE(state_.TakeJob(job, Clock::now() + std::chrono::milliseconds(20)));
  // A job that comes while the worker waits without a deadline wakes it.
  std::thread producer([&] { Put("a", "/a1"); });
  EXPECT_TRUE(state_.TakeJob(job, Clock::time_point::max()));
  EXPECT_EQ(job.Request.Target, "/a1");
  producer.join();
  // Stop drops what is queued, wakes a waiting worker, and takes no more.
  Put("a", "/a2");
  Put("b", "/b1");
  EXPECT_EQ(state_.DropJobs().size(), 2u);
  EXPECT_FALSE(state_.TakeJob(job, Clock::time_point::max()));
  Put("a", "/a3");
  TServerState::TJob back;
  back.Session = std::make_shared<TStubSession>("a");
  state_.PutBack(std::move(back));
  EXPECT_EQ(state_.QueuedJobs(), 0u);
}

// Requests set aside come back in their clients' turns, each before its
// client's later jobs and a client's oldest first; one not yet due stays
// aside (the wait for it ends when it falls due), and Wake makes every one
// due at once. Stop drops them with the queued ones.
TEST_F(HttpWorkerQueue, RequestsSetAsideComeBackInTheirClientsTurns) {
  Put("a", "/a1");
  Put("a", "/a2");
  Put("b", "/b1");
  TServerState::TJob a1, a2;
  ASSERT_TRUE(state_.TakeJob(a1, Clock::now()));
  ASSERT_TRUE(state_.TakeJob(a2, Clock::now()));  // b's turn came between
  EXPECT_EQ(a2.Request.Target, "/b1");
  ASSERT_TRUE(state_.TakeJob(a2, Clock::now()));
  EXPECT_EQ(a2.Request.Target, "/a2");
  {
    std::lock_guard lock(state_.QueueMutex);
    ASSERT_TRUE(state_.SetAside(a2, Clock::now()));
    ASSERT_TRUE(state_.SetAside(a1, Clock::now() + std::chrono::hours(1)));
  }
  Put("a", "/a3");
  Put("c", "/c1");
  // /a2 is due, /a1 is not: /a2 before a's later /a3, in a's turn.
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"/a2", "/c1", "/a3"}));
  // The wait for a job ends when the one set aside falls due.
  TServerState::TJob job;
  {
    std::lock_guard lock(state_.QueueMutex);
    state_.Aside.begin()->second.RetryAt = Clock::now() + std::chrono::milliseconds(20);
  }
  ASSERT_TRUE(state_.TakeJob(job, Clock::time_point::max()));
  EXPECT_EQ(job.Request.Target, "/a1");
  // Two set aside for long, woken: the older first, before b's job too when
  // a's turn comes first.
  Put("a", "/a4");
  TServerState::TJob first, second;
  ASSERT_TRUE(state_.TakeJob(first, Clock::now()));
  Put("a", "/a5");
  ASSERT_TRUE(state_.TakeJob(second, Clock::now()));
  Put("b", "/b2");
  {
    std::lock_guard lock(state_.QueueMutex);
    ASSERT_TRUE(state_.SetAside(second, Clock::now() + std::chrono::hours(1)));
    ASSERT_TRUE(state_.SetAside(first, Clock::now() + std::chrono::hours(1)));
    state_.WakeAside();
  }
  EXPECT_EQ(TakeAll(), (std::vector<std::string>{"/b2", "/a4", "/a5"}));
  {
    std::lock_guard lock(state_.QueueMutex);
    ASSERT_TRUE(state_.SetAside(job, Clock::now() + std::chrono::hours(1)));
  }
  Put("b", "/b3");
  EXPECT_EQ(state_.DropJobs().size(), 2u);
}

// Requests of strangers set aside while their handling found their tokens
// live (ClientOf says so now): when due they come back in the terminals'
// turns, each device a client of its own, ahead of a stranger that waited
// longer; one whose token is still unknown stays a stranger's.
TEST_F(HttpWorkerQueue, ARequestSetAsideComesBackAsItsClientStandsNow) {
  options_.ClientOf = [](const THttpServerHead& head) {
    THttpClientClass client;
    for (const auto& [name, value] : head.Headers)
      if (name == "Authorization" && value != "Bearer obcy") client = {true, value};
    return client;
  };
  auto put = [&](const std::string& client, const std::string& target, const std::string& token) {
    THttpServerRequest request;
    request.Target = target;
    request.Headers.emplace_back("Authorization", token);
    state_.Enqueue(std::make_shared<TStubSession>(client), request);
  };
  put("t", "/t1", "Bearer skaner-01");
  put("t", "/t2", "Bearer skaner-02");
  put("o", "/o1", "Bearer obcy");
  std::map<std::string, TServerState::TJob> aside;
  for (int i = 0; i < 3; ++i) {
    TServerState::TJob job;
    ASSERT_TRUE(state_.TakeJob(job, Clock::now()));
    EXPECT_FALSE(job.Working);
    state_.ClassifyAgain(job);
    aside[job.Request.Target] = std::move(job);
  }
  EXPECT_TRUE(aside["/t1"].Working);
  EXPECT_EQ(aside["/t1"].Key, WorkingTurnKey("t", "Bearer skaner-01"));
  EXPECT_EQ(aside["/t2"].Key, WorkingTurnKey("t", "Bearer skaner-02"));
  EXPECT_FALSE(aside["/o1"].Working);
  EXPECT_EQ(aside["/o1"].Key, "o");
  Put("a", "/a1");
  Put("a", "/a2");
  {
    std::lock_guard lock(state_.QueueMutex);
    for (auto& [target, job] : aside) ASSERT_TRUE(state_.SetAside(job, Clock::now()));
  }
  std::vector<std::string> taken = TakeAll();
  ASSERT_EQ(taken.size(), 5u);
  std::sort(taken.begin(), taken.begin() + 2);
  EXPECT_EQ(taken, (std::vector<std::string>{"/t1", "/t2", "/a1", "/o1", "/a2"}));
}

// Terminals' requests coming back from being set aside (writes behind the
// office's lock, all due when it lets go) and terminals' new ones take
// turns about: a new request waits for one of those coming back, not for a
// round of them all; a stranger keeps its share of the turns (here once
// the terminals took kAdmissionWorkingWeight turns in a row).
TEST_F(HttpWorkerQueue, TerminalsRequestsComingBackAndNewOnesTakeTurnsAbout) {
  for (const char* n : {"1", "2", "3", "4"})
    PutWorking(std::string("r") + n, std::string("skaner-0") + n, std::string("/zapis") + n);
  std::vector<TServerState::TJob> aside(4);
  for (TServerState::TJob& job : aside) ASSERT_TRUE(state_.TakeJob(job, Clock::now()));
  {
    std::lock_guard lock(state_.QueueMutex);
    for (TServerState::TJob& job : aside) ASSERT_TRUE(state_.SetAside(job, Clock::now()));
  }
  PutWorking("t", "skaner-09", "/t1");
  PutWorking("t", "skaner-09", "/t2");
  Put("a", "/a1");
  std::vector<std::string> taken;
  for (const std::string& target : TakeAll())
    taken.push_back(target.rfind("/zapis", 0) == 0 ? "zapis" : target);
  EXPECT_EQ(taken, (std::vector<std::string>{"zapis", "/t1", "zapis", "/t2", "/a1", "zapis",
                                             "zapis"}));
}

}  // namespace
}  // namespace trelvik::http_detail
