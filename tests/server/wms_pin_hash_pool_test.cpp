// The PIN hash pool: a request's work handed over once, its result taken
// once, a full pool refusing without handing anything over, a failure
// raised once, and a forgotten request's result dropped; the turns of the
// clients, each client's own line bounded, a login with fewer refusals
// taking the place of one that would be taken last, and the budget of a
// work waiting. The works wait at a gate the test opens; a pool of one
// thread takes them one after another, in the order they ran.
#include "server/wms_pin_hash_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <memory>
#include <thread>
#include <vector>

namespace trelvik::testing {
namespace {

using S = TWmsPinHashPool::TState;

// Waits (up to 5 s) until `done` holds; false when it never did.
template <typename TDone>
bool Eventually(TDone done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

class PinHashPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_->SetDone([this] {
      std::lock_guard lock(mutex_);
      ++done_;
      changed_.notify_all();
    });
  }
  void TearDown() override {
    Open();
    pool_->SetDone({});
  }

  // A work that waits at the gate, then answers "matched" for `hash`.
  TWmsPinHashPool::TWork Work(const std::string& hash, bool fail = false) {
    return [this, hash, fail] {
      ++runs_;
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return open_; });
      ran_.push_back(hash);
      if (fail) throw std::runtime_error("RAND_bytes");
      TWmsPinWork work;
      work.Hash = hash;
      work.Matched = true;
      return work;
    };
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `n` works ended.
  void WaitDone(int n) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_ >= n; }));
  }
  S Check(uint64_t id, const std::string& hash, TWmsPinWork& result, bool fail = false) {
    return CheckOf(kClient, id, hash, result, fail);
  }
  S CheckOf(const TWmsPinClient& client, uint64_t id, const std::string& hash,
            TWmsPinWork& result, bool fail = false) {
    TWmsPinHashPool::TMoment retryAt;
    return pool_->Check(id, client, Work(hash, fail), result, retryAt);
  }
  // A pool of other sizes, before any work.
  void Use(size_t threads, size_t waiting, size_t perClient = kPinHashPerClient) {
    pool_->SetDone({});
    pool_ = std::make_unique<TWmsPinHashPool>(threads, waiting, perClient, kPinHashBudget);
    SetUp();
  }
  std::vector<std::string> Ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

  static inline const TWmsPinClient kClient{"skaner-01", "127.0.0.1", 0};

  std::unique_ptr<TWmsPinHashPool> pool_ = std::make_unique<TWmsPinHashPool>(1, 1);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int done_ = 0;
  std::atomic<int> runs_{0};
  std::vector<std::string> ran_;
};

TEST_F(PinHashPoolTest, AWorkIsHandedOverOnceAndItsResultTakenOnce) {
  TWmsPinWork result;
  EXPECT_EQ(Check(1, "a", result), S::phPending);
  EXPECT_EQ(Check(1, "a", result), S::phPending);  // under way: not again
  EXPECT_EQ(Check(2, "b", result), S::phPending);  // waits for the thread
  // One running, one waiting: full, and nothing is handed over.
  EXPECT_EQ(Check(3, "c", result), S::phFull);
  EXPECT_FALSE(pool_->Admits(3, kClient));
  EXPECT_TRUE(pool_->Admits(1, kClient));
  EXPECT_EQ(pool_->Busy(), 2u);
  Open();
  WaitDone(2);
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(Check(1, "a", result), S::phDone);
  EXPECT_EQ(result.Hash, "a");
  EXPECT_TRUE(result.Matched);
  // Taken: a later check is a new work. A forgotten result is dropped.
  pool_->Forget(2);
  EXPECT_EQ(Check(2, "b2", result), S::phPending);
  WaitDone(3);
  EXPECT_EQ(Check(2, "b2", result), S::phDone);
  EXPECT_EQ(result.Hash, "b2");
  EXPECT_EQ(pool_->Busy(), 0u);
}

TEST_F(PinHashPoolTest, AFailedWorkIsRaisedOnceToItsRequest) {
  TWmsPinWork result;
  EXPECT_EQ(Check(7, "a", result, true), S::phPending);
  Open();
  WaitDone(1);
  try {
    Check(7, "a", result);
    FAIL() << "not raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "RAND_bytes");
  }
  EXPECT_EQ(Check(7, "a", result), S::phPending);
  WaitDone(2);
  EXPECT_EQ(Check(7, "a", result), S::phDone);
}

// One client holding the thread and its own line, another device's login
// goes first when the thread comes free, and another address on the first
// device before that device's second work; the holder's next login finds
// its own line full (refused, nothing handed over) while the pool has room.
TEST_F(PinHashPoolTest, ClientsTakeTheThreadInTurns) {
  Use(1, 8, 2);
  const TWmsPinClient otherAddress{"skaner-01", "127.0.0.2", 0};
  const TWmsPinClient otherDevice{"skaner-02", "127.0.0.3", 0};
  TWmsPinWork result;
  ASSERT_TRUE(Eventually([&] { return Check(1, "a1", result) == S::phPending && runs_ == 1; }));
  EXPECT_EQ(Check(2, "a2", result), S::phPending);
  EXPECT_EQ(Check(3, "a3", result), S::phPending);
  EXPECT_FALSE(pool_->Admits(4, kClient));
  EXPECT_EQ(Check(4, "a4", result), S::phFull);
  EXPECT_EQ(CheckOf(otherAddress, 5, "b1", result), S::phPending);
  EXPECT_EQ(CheckOf(otherDevice, 6, "c1", result), S::phPending);
  EXPECT_EQ(pool_->Busy(), 5u);
  Open();
  WaitDone(5);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"a1", "c1", "b1", "a2", "a3"}));
}

// Fewer refused logins against its device and address go first, whenever
// they came; with the line full, such a login takes the place of the work
// that would be taken last (its login refused when it comes back), while
// one that would be taken no sooner is refused itself.
TEST_F(PinHashPoolTest, FewerRefusalsGoFirstAndTakeThePlaceOfTheLast) {
  Use(1, 2, 2);
  const TWmsPinClient crowd1{"skaner-01", "127.0.0.11", 4};
  const TWmsPinClient crowd2{"skaner-02", "127.0.0.12", 6};
  const TWmsPinClient crowd3{"skaner-03", "127.0.0.13", 6};
  const TWmsPinClient operatorClient{"skaner-09", "127.0.0.2", 0};
  TWmsPinWork result;
  ASSERT_TRUE(
      Eventually([&] { return CheckOf(crowd1, 1, "x1", result) == S::phPending && runs_ == 1; }));
  EXPECT_EQ(CheckOf(crowd1, 2, "x2", result), S::phPending);
  EXPECT_EQ(CheckOf(crowd2, 3, "y", result), S::phPending);
  EXPECT_EQ(CheckOf(crowd3, 4, "z", result), S::phFull);  // taken no sooner than "y"
  EXPECT_TRUE(pool_->Admits(5, operatorClient));
  EXPECT_EQ(CheckOf(operatorClient, 5, "op", result), S::phPending);
  EXPECT_EQ(pool_->Busy(), 3u);
  EXPECT_EQ(CheckOf(crowd2, 3, "y", result), S::phFull);  // its place taken
  Open();
  WaitDone(3);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"x1", "op", "x2"}));
  EXPECT_EQ(CheckOf(operatorClient, 5, "op", result), S::phDone);
  EXPECT_EQ(result.Hash, "op");
}

// A waiting work takes its client's refusals as they are when its login
// comes back: a crowd's work handed over before its first refusal falls
// behind the operator's, whose device was taken last.
TEST_F(PinHashPoolTest, AWaitingWorkTakesItsClientsRefusalsAsTheyAreNow) {
  Use(1, 8, 2);
  const TWmsPinClient crowd{"skaner-02", "127.0.0.11", 0};
  const TWmsPinClient refused{"skaner-02", "127.0.0.11", 1};
  TWmsPinWork result;
  TWmsPinHashPool::TMoment retryAt;
  ASSERT_TRUE(Eventually([&] { return Check(1, "o1", result) == S::phPending && runs_ == 1; }));
  EXPECT_EQ(CheckOf(crowd, 2, "x", result), S::phPending);
  EXPECT_EQ(Check(3, "o2", result), S::phPending);
  EXPECT_TRUE(pool_->Pending(2, refused, retryAt));
  Open();
  WaitDone(3);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"o1", "o2", "x"}));
}

// A client whose login succeeded goes before the others, whatever their
// refusals and turns: a terminal at work before device ids tried from
// elsewhere, even a mistyped PIN of its own.
TEST_F(PinHashPoolTest, AClientWhoseLoginSucceededGoesFirst) {
  Use(1, 8, 2);
  const TWmsPinClient stranger{"skaner-02", "127.0.0.11", 0};
  const TWmsPinClient atWork{"skaner-01", "127.0.0.1", 2};
  pool_->Succeeded(atWork);
  TWmsPinWork result;
  TWmsPinHashPool::TMoment retryAt;
  ASSERT_TRUE(
      Eventually([&] { return CheckOf(stranger, 1, "x1", result) == S::phPending && runs_ == 1; }));
  EXPECT_EQ(CheckOf({"skaner-03", "127.0.0.12", 0}, 2, "y", result), S::phPending);
  EXPECT_EQ(CheckOf(atWork, 3, "o", result), S::phPending);
  Open();
  WaitDone(3);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"x1", "o", "y"}));
}

// A work that waits past its budget is not worked out: its login is
// refused when it comes back, and its place is free; one that runs is
// waited for whatever the time.
TEST_F(PinHashPoolTest, AWorkWaitingPastItsBudgetIsRefused) {
  std::atomic<TWmsPinHashPool::TMoment> now{std::chrono::steady_clock::now()};
  pool_->SetClock([&now] { return now.load(); });
  TWmsPinWork result;
  TWmsPinHashPool::TMoment retryAt;
  ASSERT_TRUE(Eventually([&] { return Check(1, "a", result) == S::phPending && runs_ == 1; }));
  const TWmsPinClient other{"skaner-02", "127.0.0.2", 0};
  EXPECT_EQ(pool_->Check(2, other, Work("b"), result, retryAt), S::phPending);
  EXPECT_EQ(retryAt, now.load() + kPinHashBudget);  // it comes back at its budget's end
  now = now.load() + kPinHashBudget - std::chrono::milliseconds(1);
  EXPECT_TRUE(pool_->Pending(2, other, retryAt));
  now = now.load() + std::chrono::milliseconds(1);
  EXPECT_FALSE(pool_->Pending(2, other, retryAt));
  EXPECT_FALSE(pool_->Admits(2, other));
  EXPECT_EQ(pool_->Check(2, other, Work("b"), result, retryAt), S::phFull);
  EXPECT_TRUE(pool_->Pending(1, kClient, retryAt));  // running: waited for
  EXPECT_EQ(pool_->Busy(), 1u);
  // Its place free again: a login now is admitted.
  EXPECT_EQ(pool_->Check(3, other, Work("c"), result, retryAt), S::phPending);
  Open();
  WaitDone(2);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"a", "c"}));
  pool_->SetClock({});
}

}  // namespace
}  // namespace trelvik::testing
