// The write lock of the dispatcher's writes: a busy timeout waited out in
// full makes the writes after it try without waiting, until one gets the
// lock or the hold-off's 5 s pass; a bounded wait waited out does the same
// to the bounded writes alone.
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
using std::chrono::steady_clock;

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
    SetDiagnosticSink([](const std::string&) {});
  }
  void TearDown() override { SetDiagnosticSink(nullptr); }

  // How Begin ended ("busy" or "begun", the transaction then rolled back)
  // and how long it took. Whether it waited is told by LastWaitMs: a wait
  // is at least as long as asked (SQLite's busy handler sleeps it whole),
  // while how soon a try without waiting ends depends on the machine.
  std::string Begin(milliseconds& took, int maxWaitMs = -1) {
    const auto start = steady_clock::now();
    std::string outcome = "begun";
    try {
      lock_.Begin(*conn_, maxWaitMs);
      conn_->Rollback();
    } catch (const EDatabaseBusy& e) {
      EXPECT_STREQ(e.what(), kDatabaseBusyMessage);
      outcome = "busy";
    }
    took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    return outcome;
  }

  TempDir dir_;
  std::unique_ptr<TUniConnection> conn_;
  std::unique_ptr<TRawSqlite> other_;
  TWmsWriteLock lock_;
  TWmsWriteLock::TMoment now_ = TWmsWriteLock::TMoment(std::chrono::hours(1000));
};

TEST_F(WriteLockTest, AfterOneWaitedOutTheTimeoutTheNextTryWithoutWaiting) {
  milliseconds took{};
  EXPECT_EQ(Begin(took), "begun");
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(took), "busy");
  EXPECT_EQ(lock_.LastWaitMs(), -1);
  EXPECT_GE(took, milliseconds(1900));  // the busy timeout
  EXPECT_TRUE(lock_.HoldingOff());
  now_ += std::chrono::seconds(4);
  EXPECT_EQ(Begin(took), "busy");
  EXPECT_EQ(lock_.LastWaitMs(), 0);  // at once
  // 5 s after the first: one waits out the timeout again, and holds off
  // the next ones anew.
  now_ += std::chrono::seconds(1);
  EXPECT_FALSE(lock_.HoldingOff());
  EXPECT_EQ(Begin(took), "busy");
  EXPECT_EQ(lock_.LastWaitMs(), -1);
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_TRUE(lock_.HoldingOff());
  // The lock free: the first to try gets it, and the hold-off is over.
  other_->Exec("COMMIT");
  EXPECT_EQ(Begin(took), "begun");
  EXPECT_FALSE(lock_.HoldingOff());
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(took), "busy");
  EXPECT_EQ(lock_.LastWaitMs(), -1);
  EXPECT_GE(took, milliseconds(1900));
  other_->Exec("ROLLBACK");
}

// A bounded wait (registration, login) gives up on its own time; the
// bounded writes after it try without waiting until a write gets the lock
// or 5 s pass, while a write of the busy timeout still waits its time.
TEST_F(WriteLockTest, ABoundedWaitWaitedOutHoldsOffOnlyTheBoundedOnes) {
  other_->Exec("BEGIN IMMEDIATE");
  milliseconds took{};
  EXPECT_EQ(Begin(took, kPublicWriteWaitMs), "busy");
  // Its own bound, not the busy timeout (the connection keeps to it:
  // RunWaitingAtMost's tests).
  EXPECT_EQ(lock_.LastWaitMs(), kPublicWriteWaitMs);
  EXPECT_GE(took, milliseconds(kPublicWriteWaitMs - 10));
  EXPECT_TRUE(lock_.HoldingOff(kPublicWriteWaitMs));
  EXPECT_FALSE(lock_.HoldingOff());
  now_ += std::chrono::seconds(4);
  EXPECT_EQ(Begin(took, kPublicWriteWaitMs), "busy");
  EXPECT_EQ(lock_.LastWaitMs(), 0);  // at once
  // 5 s after the first, a bounded write waits its time again.
  now_ += std::chrono::seconds(1);
  EXPECT_FALSE(lock_.HoldingOff(kPublicWriteWaitMs));
  EXPECT_EQ(Begin(took, kPublicWriteWaitMs), "busy");
  EXPECT_EQ(lock_.LastWaitMs(), kPublicWriteWaitMs);
  EXPECT_GE(took, milliseconds(kPublicWriteWaitMs - 10));
  EXPECT_TRUE(lock_.HoldingOff(kPublicWriteWaitMs));
  // A write of the busy timeout is not held off by them: it waits its own
  // time, and holds every write off after it.
  EXPECT_EQ(Begin(took), "busy");
  EXPECT_EQ(lock_.LastWaitMs(), -1);
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_TRUE(lock_.HoldingOff());
  // The lock free: the first to try gets it, and both hold-offs are over.
  other_->Exec("ROLLBACK");
  EXPECT_EQ(Begin(took, kPublicWriteWaitMs), "begun");
  EXPECT_FALSE(lock_.HoldingOff());
  EXPECT_FALSE(lock_.HoldingOff(kPublicWriteWaitMs));
  other_->Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Begin(took, kPublicWriteWaitMs), "busy");
  EXPECT_EQ(lock_.LastWaitMs(), kPublicWriteWaitMs);
  EXPECT_GE(took, milliseconds(kPublicWriteWaitMs - 10));
  other_->Exec("ROLLBACK");
}

// A write of the busy timeout that gets the lock ends the hold-off of the
// bounded ones too.
TEST_F(WriteLockTest, AnyWriteThatGetsTheLockEndsTheBoundedHoldOff) {
  other_->Exec("BEGIN IMMEDIATE");
  milliseconds took{};
  EXPECT_EQ(Begin(took, kPublicWriteWaitMs), "busy");
  EXPECT_TRUE(lock_.HoldingOff(kPublicWriteWaitMs));
  other_->Exec("ROLLBACK");
  EXPECT_EQ(Begin(took), "begun");
  EXPECT_FALSE(lock_.HoldingOff(kPublicWriteWaitMs));
}

}  // namespace
}  // namespace trelvik::testing
