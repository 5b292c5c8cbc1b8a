// The write lock of the dispatcher's writes: a write that finds another
// program holding the lock is set aside, never waiting; while the lock is
// taken one of those set aside tries it every 5 ms and the others wait for
// their budget's end or a wake; a terminal's writes go in the order they
// came. Times come from a clock the test moves; every try of the lock shows
// as one note of SQLite's "database is locked".
#include "server/wms_write_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/db/raw_sqlite_connection.h"
#include "platform/db/sqlite_driver.h"
#include "platform/diagnostics.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace trelvik::testing {
namespace {

using std::chrono::milliseconds;

constexpr int kBudget = 5000;

class WriteLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = std::make_unique<TUniConnection>();
    conn_->ProviderName = "SQLite";
    conn_->Database = dir_.File("blokada.db");
    conn_->SpecificOptions = {"SQLite.ForceCreateDatabase=True", "SQLite.BusyTimeout=2000"};
    conn_->Connect();
    other_ = std::make_unique<TRawSqlite>(dir_.File("blokada.db"));
    lock_.SetClock([this] { return now_; });
    lock_.SetWake([this] { ++wakes_; });
    SetDiagnosticSink([this](const std::string&) { ++tries_; });
  }
  void TearDown() override { SetDiagnosticSink(nullptr); }

  // How Begin ended: "begun" (the transaction then rolled back), "busy"
  // (EDatabaseBusy), or "aside +<ms>" with the retry time from now.
  std::string Begin(uint64_t id, const std::string& writer = "", int budget = kBudget) {
    TWmsWriteLock::TMoment retryAt;
    try {
      if (lock_.Begin(*conn_, id, writer, budget, retryAt)) {
        conn_->Rollback();
        return "begun";
      }
    } catch (const EDatabaseBusy& e) {
      EXPECT_STREQ(e.what(), kDatabaseBusyMessage);
      return "busy";
    }
    return "aside +" +
           std::to_string(std::chrono::duration_cast<milliseconds>(retryAt - now_).count());
  }

  TempDir dir_;
  std::unique_ptr<TUniConnection> conn_;
  std::unique_ptr<TRawSqlite> other_;
  TWmsWriteLock lock_;
  TWmsWriteLock::TMoment now_ = TWmsWriteLock::TMoment(std::chrono::hours(1000));
  int wakes_ = 0;
  int tries_ = 0;  // tries that found the lock taken
};

// The office holds the lock: the first write probes every 5 ms, the one
// after it waits without trying; each is refused when its budget is over,
// and the one left takes over the probing.
TEST_F(WriteLockTest, AWriteFindingTheLockTakenIsSetAsideUntilItsBudgetIsOver) {
  EXPECT_EQ(Begin(1), "begun");
  lock_.Done(1);
  EXPECT_FALSE(lock_.Taken());
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(2), "aside +5");  // the prober
  EXPECT_TRUE(lock_.Taken());
  EXPECT_EQ(tries_, 1);
  now_ += milliseconds(1);
  EXPECT_EQ(Begin(3), "aside +5000");  // until its budget ends, not trying
  EXPECT_EQ(tries_, 1);
  now_ += milliseconds(4);
  EXPECT_EQ(Begin(2), "aside +5");
  EXPECT_EQ(tries_, 2);
  EXPECT_EQ(lock_.Waiting(), 2u);
  // Its budget over: one last try, then refused; the other is woken to take
  // over the probing.
  now_ += milliseconds(kBudget - 5);
  EXPECT_EQ(Begin(2), "busy");
  EXPECT_EQ(tries_, 3);
  EXPECT_EQ(wakes_, 0);
  lock_.Done(2);
  EXPECT_EQ(wakes_, 1);
  // The prober now, till its budget's end, before the next probe is due.
  EXPECT_EQ(Begin(3), "aside +1");
  EXPECT_EQ(tries_, 3);
  // The office lets go: the next probe gets the lock.
  other_->Exec("COMMIT");
  now_ += milliseconds(5);
  EXPECT_EQ(Begin(3), "begun");
  EXPECT_FALSE(lock_.Taken());
  lock_.Done(3);
  EXPECT_EQ(lock_.Waiting(), 0u);
  EXPECT_EQ(wakes_, 1);  // nobody else waited
}

// The lock got after it was found taken wakes the writes set aside, which
// then get it one after another without a probe each; a bounded budget
// (registration, login) ends sooner.
TEST_F(WriteLockTest, TheLockGotAfterItWasTakenWakesTheOthers) {
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(1), "aside +5");
  EXPECT_EQ(Begin(2, "", kPublicWriteWaitMs), "aside +250");
  EXPECT_EQ(Begin(3), "aside +5000");
  other_->Exec("ROLLBACK");
  now_ += milliseconds(5);
  EXPECT_EQ(Begin(1), "begun");
  EXPECT_EQ(wakes_, 1);
  lock_.Done(1);
  EXPECT_EQ(Begin(3), "begun");
  lock_.Done(3);
  EXPECT_EQ(Begin(2), "begun");
  lock_.Done(2);
  EXPECT_EQ(wakes_, 1);
  // Taken again: a registration gives up after its 250 ms.
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(4, "", kPublicWriteWaitMs), "aside +5");
  now_ += milliseconds(kPublicWriteWaitMs);
  EXPECT_EQ(Begin(4, "", kPublicWriteWaitMs), "busy");
  lock_.Done(4);
  other_->Exec("ROLLBACK");
}

// A terminal's second write, on another connection, waits behind its first
// while that one waits for the lock, and goes once the first is done;
// another terminal's write does not wait for them.
TEST_F(WriteLockTest, ATerminalsNextWriteWaitsBehindTheOneSetAside) {
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(1, "t:7"), "aside +5");
  now_ += milliseconds(2);
  EXPECT_EQ(Begin(2, "t:7"), "aside +5000");
  other_->Exec("ROLLBACK");
  EXPECT_EQ(Begin(3, "t:8"), "aside +5000");
  now_ += milliseconds(3);
  // Woken by chance before its first is done: still behind it.
  EXPECT_EQ(Begin(2, "t:7"), "aside +4997");
  EXPECT_EQ(Begin(1, "t:7"), "begun");
  EXPECT_EQ(Begin(2, "t:7"), "aside +4997");  // the first is not answered yet
  const int wakes = wakes_;
  lock_.Done(1);
  EXPECT_EQ(wakes_, wakes + 1);  // its next one goes on
  EXPECT_EQ(Begin(2, "t:7"), "begun");
  EXPECT_EQ(Begin(3, "t:8"), "begun");
  lock_.Done(2);
  lock_.Done(3);
  // Behind a first that keeps the lock from it past its own budget: refused.
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(4, "t:7"), "aside +5");
  EXPECT_EQ(Begin(5, "t:7", 100), "aside +100");
  now_ += milliseconds(100);
  EXPECT_EQ(Begin(5, "t:7", 100), "busy");
  lock_.Done(5);
  lock_.Done(4);
  other_->Exec("ROLLBACK");
}

// A write that got the lock and then found one its statement would wait
// for (SQL Server's lock timeout, a deadlock's victim) was rolled back: it
// waits as one set aside, its writer's next write still behind it, tries
// again every 5 ms, and is refused once its budget from its first try is
// over.
TEST_F(WriteLockTest, AWriteThatFoundALockInsideIsTriedAgainWithinItsBudget) {
  TWmsWriteLock::TMoment retryAt;
  EXPECT_EQ(Begin(1, "t:7"), "begun");
  now_ += milliseconds(10);
  ASSERT_TRUE(lock_.Retry(1, kBudget, retryAt));
  EXPECT_EQ(retryAt, now_ + milliseconds(5));
  EXPECT_EQ(lock_.Waiting(), 1u);
  EXPECT_EQ(Begin(2, "t:7"), "aside +5000");  // behind it
  now_ += milliseconds(5);
  EXPECT_EQ(Begin(1, "t:7"), "begun");
  EXPECT_EQ(Begin(2, "t:7"), "aside +4995");
  now_ += milliseconds(kBudget - 20);
  ASSERT_TRUE(lock_.Retry(1, kBudget, retryAt));
  EXPECT_EQ(retryAt, now_ + milliseconds(5));
  now_ += milliseconds(1);
  ASSERT_TRUE(lock_.Retry(1, kBudget, retryAt));
  EXPECT_EQ(retryAt, now_ + milliseconds(4));  // not past its budget
  now_ += milliseconds(4);
  EXPECT_FALSE(lock_.Retry(1, kBudget, retryAt));
  lock_.Done(1);
  EXPECT_EQ(Begin(2, "t:7"), "begun");
  lock_.Done(2);
  // Nothing to retry for a head or a write of no writer.
  EXPECT_FALSE(lock_.Retry(0, kBudget, retryAt));
  EXPECT_EQ(Begin(3), "begun");
  EXPECT_FALSE(lock_.Retry(3, kBudget, retryAt));
  lock_.Done(3);
  EXPECT_EQ(lock_.Waiting(), 0u);
}

// The head of a request (id 0) cannot be set aside: it tries once and is
// refused at once. A terminal's budget is the connection's busy timeout.
TEST_F(WriteLockTest, AHeadTriesOnceAndTheBudgetIsTheBusyTimeout) {
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(0), "busy");
  EXPECT_EQ(tries_, 1);
  EXPECT_EQ(lock_.Waiting(), 0u);
  other_->Exec("ROLLBACK");
  EXPECT_EQ(Begin(0), "begun");
  EXPECT_EQ(TWmsWriteLock::BusyTimeoutMs(*conn_), 2000);
  TUniConnection plain;
  EXPECT_EQ(TWmsWriteLock::BusyTimeoutMs(plain), 5000);
}

}  // namespace
}  // namespace trelvik::testing
