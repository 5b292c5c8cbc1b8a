// The PIN hash pool: a request's work handed over once, its result taken
// once, a failure raised once, and a forgotten request's result dropped;
// the line bounded by what the thread ends within the budget, the client
// holding most for its weight giving way and taken last, a first login
// beside a device named from many addresses, a terminal at work weighing
// more, and the budget of a work waiting. The works wait at a gate the test opens; a pool of one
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
    pool_->SetClock({});
  }
  // The pool's clock stands at now_ from here on.
  void FreezeClock() {
    pool_->SetClock([this] { return now_.load(); });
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
  // A work of `length` by the pool's clock (frozen) ends, its result taken:
  // the pool has measured a work's length.
  void Measure(std::chrono::steady_clock::duration length) {
    const TWmsPinClient client{"pomiar", "127.0.0.99"};
    TWmsPinWork result;
    TWmsPinHashPool::TMoment retryAt;
    const auto work = [this, length] {
      now_ = now_.load() + length;
      return TWmsPinWork{};
    };
    ASSERT_EQ(pool_->Check(99, client, work, result, retryAt), S::phPending);
    WaitDone(1);
    ASSERT_EQ(pool_->Check(99, client, work, result, retryAt), S::phDone);
    std::lock_guard lock(mutex_);
    done_ = 0;
  }
  std::vector<std::string> Ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

  static inline const TWmsPinClient kClient{"skaner-01", "127.0.0.1"};

  std::unique_ptr<TWmsPinHashPool> pool_ = std::make_unique<TWmsPinHashPool>(1);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int done_ = 0;
  std::atomic<int> runs_{0};
  std::vector<std::string> ran_;
  std::atomic<TWmsPinHashPool::TMoment> now_{std::chrono::steady_clock::now()};
};

TEST_F(PinHashPoolTest, AWorkIsHandedOverOnceAndItsResultTakenOnce) {
  TWmsPinWork result;
  EXPECT_EQ(Check(1, "a", result), S::phPending);
  EXPECT_EQ(Check(1, "a", result), S::phPending);  // under way: not again
  EXPECT_EQ(Check(2, "b", result), S::phPending);  // waits for the thread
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

// The line holds what the thread can end within the budget at the length
// of a work: with a work measured at a third of the budget, three wait.
// Full, the work of the client holding most for its weight, the oldest of
// its works, gives way: to a login of a client holding less, and to its
// own client's newer login; a login of a client holding more than every
// waiting one is refused at once, nothing handed over. A work that gave way
// is refused when its login comes back. Of equals the newest goes first.
TEST_F(PinHashPoolTest, TheLineIsWhatTheThreadEndsWithinTheBudgetAndTheHeaviestGivesWay) {
  FreezeClock();
  Measure(kPinHashBudget / 3);
  const TWmsPinClient a{"skaner-02", "127.0.0.11"}, b{"skaner-03", "127.0.0.12"},
      c{"skaner-04", "127.0.0.13"}, heavy{"skaner-05", "127.0.0.14"};
  TWmsPinWork result;
  ASSERT_TRUE(Eventually([&] { return Check(1, "r", result) == S::phPending && runs_ == 1; }));
  now_ = now_.load() + kPinHashBudget / 3;
  EXPECT_EQ(CheckOf(heavy, 2, "h1", result), S::phPending);
  EXPECT_EQ(CheckOf(heavy, 3, "h2", result), S::phPending);
  EXPECT_EQ(CheckOf(a, 4, "a", result), S::phPending);
  EXPECT_EQ(pool_->Busy(), 4u);
  // Full: new clients take the places of the heavy one's works.
  EXPECT_EQ(CheckOf(c, 5, "c", result), S::phPending);
  EXPECT_EQ(CheckOf(b, 6, "b", result), S::phPending);
  EXPECT_EQ(pool_->Busy(), 4u);
  EXPECT_EQ(CheckOf(heavy, 2, "h1", result), S::phFull);
  EXPECT_EQ(CheckOf(heavy, 3, "h2", result), S::phFull);
  // The heavy one holds more than every work waiting: refused at once.
  EXPECT_FALSE(pool_->Admits(7, heavy));
  EXPECT_EQ(CheckOf(heavy, 7, "h3", result), S::phFull);
  // A's newer login takes the place of its older one.
  EXPECT_EQ(CheckOf(a, 8, "a2", result), S::phPending);
  EXPECT_EQ(CheckOf(a, 4, "a", result), S::phFull);
  Open();
  WaitDone(4);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"r", "b", "c", "a2"}));
}

// A device named from three addresses at once holds all three of its
// logins: a first login of a device and an address of their own takes the
// place of one of them and goes first, before another client's work that
// came before it and holds no more (of equals the newest goes first).
TEST_F(PinHashPoolTest, AFirstLoginGoesBeforeADeviceNamedFromManyAddresses) {
  FreezeClock();
  const TWmsPinClient first{"pierwszy-01", "127.0.0.23"}, other{"skaner-02", "127.0.0.14"};
  Measure(kPinHashBudget / 3);
  TWmsPinWork result;
  ASSERT_TRUE(Eventually([&] { return Check(1, "r", result) == S::phPending && runs_ == 1; }));
  now_ = now_.load() + kPinHashBudget / 3;
  for (int i = 0; i < 3; ++i) {
    const TWmsPinClient crowd{"skaner-01", "127.0.0.1" + std::to_string(i)};
    EXPECT_EQ(CheckOf(crowd, 10 + i, "x" + std::to_string(i), result), S::phPending);
  }
  EXPECT_EQ(CheckOf(other, 20, "o", result), S::phPending);  // in place of x0
  EXPECT_TRUE(pool_->Admits(30, first));
  EXPECT_EQ(CheckOf(first, 30, "first", result), S::phPending);  // in place of x1
  Open();
  WaitDone(4);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"r", "first", "o", "x2"}));
  EXPECT_EQ(CheckOf(first, 30, "first", result), S::phDone);
}

// A client whose login succeeded is a terminal at work and weighs more:
// ten logins of its asked lately hold less for its weight than a
// stranger's two.
TEST_F(PinHashPoolTest, AClientAtWorkWeighsMore) {
  FreezeClock();
  const TWmsPinClient atWork{"skaner-01", "127.0.0.1"}, light{"skaner-02", "127.0.0.11"},
      heavy{"skaner-03", "127.0.0.12"};
  pool_->Succeeded(atWork);
  Measure(kPinHashBudget / 3);
  TWmsPinWork result;
  ASSERT_TRUE(Eventually([&] { return CheckOf(light, 1, "r", result) == S::phPending && runs_ == 1; }));
  EXPECT_TRUE(pool_->Admits(100, heavy));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(pool_->Admits(200 + i, atWork));
  EXPECT_EQ(CheckOf(heavy, 2, "h", result), S::phPending);
  EXPECT_EQ(CheckOf(atWork, 3, "w", result), S::phPending);
  EXPECT_EQ(CheckOf(light, 4, "l", result), S::phPending);
  Open();
  WaitDone(4);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"r", "w", "l", "h"}));
}

// Until a work has ended, its length is not known (the running ones have
// run a millisecond): each counts as the whole budget long, one waiting per
// thread, however many logins come; once one is measured, the line is what
// the threads end within the budget at its length.
TEST_F(PinHashPoolTest, BeforeAnyWorkHasEndedTheLineHoldsOneWaitingPerThread) {
  struct TCase {
    size_t Threads;
    std::chrono::steady_clock::duration Measured;  // zero: none
    size_t Busy;
  } cases[] = {{1, {}, 2}, {2, {}, 4}, {1, kPinHashBudget / 4, 5}, {2, kPinHashBudget / 4, 10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Threads << " threads, measured "
                                    << c.Measured.count());
    Open();
    pool_.reset();  // the last case's works run out
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      done_ = 0;
    }
    runs_ = 0;
    pool_ = std::make_unique<TWmsPinHashPool>(c.Threads);
    SetUp();
    FreezeClock();
    if (c.Measured > c.Measured.zero()) Measure(c.Measured);
    TWmsPinWork result;
    for (size_t i = 0; i < c.Threads; ++i)
      EXPECT_EQ(CheckOf({"skaner-" + std::to_string(i), "127.0.0.1"}, i + 1, "r", result),
                S::phPending);
    ASSERT_TRUE(Eventually([&] { return runs_ == static_cast<int>(c.Threads); }));
    now_ = now_.load() + std::chrono::milliseconds(1);
    for (int i = 0; i < 20; ++i)
      CheckOf({"obcy-" + std::to_string(i), "127.1.0." + std::to_string(i)}, 100 + i, "x",
              result);
    EXPECT_EQ(pool_->Busy(), c.Busy);
  }
  Open();
  pool_ = std::make_unique<TWmsPinHashPool>(1);  // the last case's works run out
}

// A work that waits past its budget is not worked out: its login is
// refused when it comes back, and its place is free; one that runs is
// waited for whatever the time.
TEST_F(PinHashPoolTest, AWorkWaitingPastItsBudgetIsRefused) {
  FreezeClock();
  TWmsPinWork result;
  TWmsPinHashPool::TMoment retryAt;
  ASSERT_TRUE(Eventually([&] { return Check(1, "a", result) == S::phPending && runs_ == 1; }));
  const TWmsPinClient other{"skaner-02", "127.0.0.2"};
  EXPECT_EQ(pool_->Check(2, other, Work("b"), result, retryAt), S::phPending);
  EXPECT_EQ(retryAt, now_.load() + kPinHashBudget);  // it comes back at its budget's end
  now_ = now_.load() + kPinHashBudget - std::chrono::milliseconds(1);
  EXPECT_TRUE(pool_->Pending(2, retryAt));
  now_ = now_.load() + std::chrono::milliseconds(1);
  EXPECT_FALSE(pool_->Pending(2, retryAt));
  EXPECT_FALSE(pool_->Admits(2, other));
  EXPECT_EQ(pool_->Check(2, other, Work("b"), result, retryAt), S::phFull);
  EXPECT_TRUE(pool_->Pending(1, retryAt));  // running: waited for
  EXPECT_EQ(pool_->Busy(), 1u);
  // Its place free again: a login now is admitted.
  EXPECT_EQ(pool_->Check(3, other, Work("c"), result, retryAt), S::phPending);
  Open();
  WaitDone(2);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace trelvik::testing
