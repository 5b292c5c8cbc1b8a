// The PIN hash pool: a request's work handed over once, its result taken
// once, a full pool refusing without handing anything over, a failure
// raised once, and a forgotten request's result dropped. The works wait at
// a gate the test opens.
#include "server/wms_pin_hash_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace trelvik::testing {
namespace {

using S = TWmsPinHashPool::TState;

class PinHashPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_.SetDone([this] {
      std::lock_guard lock(mutex_);
      ++done_;
      changed_.notify_all();
    });
  }
  void TearDown() override {
    Open();
    pool_.SetDone({});
  }

  // A work that waits at the gate, then answers "matched" for `hash`.
  TWmsPinHashPool::TWork Work(const std::string& hash, bool fail = false) {
    return [this, hash, fail] {
      ++runs_;
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return open_; });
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
    return pool_.Check(id, Work(hash, fail), result);
  }

  TWmsPinHashPool pool_{1, 1};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int done_ = 0;
  std::atomic<int> runs_{0};
};

TEST_F(PinHashPoolTest, AWorkIsHandedOverOnceAndItsResultTakenOnce) {
  TWmsPinWork result;
  EXPECT_EQ(Check(1, "a", result), S::phPending);
  EXPECT_EQ(Check(1, "a", result), S::phPending);  // under way: not again
  EXPECT_EQ(Check(2, "b", result), S::phPending);  // waits for the thread
  // One running, one waiting: full, and nothing is handed over.
  EXPECT_EQ(Check(3, "c", result), S::phFull);
  EXPECT_FALSE(pool_.Admits(3));
  EXPECT_TRUE(pool_.Admits(1));
  EXPECT_EQ(pool_.Busy(), 2u);
  Open();
  WaitDone(2);
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(Check(1, "a", result), S::phDone);
  EXPECT_EQ(result.Hash, "a");
  EXPECT_TRUE(result.Matched);
  // Taken: a later check is a new work. A forgotten result is dropped.
  pool_.Forget(2);
  EXPECT_EQ(Check(2, "b2", result), S::phPending);
  WaitDone(3);
  EXPECT_EQ(Check(2, "b2", result), S::phDone);
  EXPECT_EQ(result.Hash, "b2");
  EXPECT_EQ(pool_.Busy(), 0u);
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

}  // namespace
}  // namespace trelvik::testing
