// The worker's queues (http_server_impl.h): one per client, taken in turns,
// one job of each client per turn; a job put back goes before its client's
// later ones; the wait for a job ends at its deadline or at stop.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace trelvik::http_detail
