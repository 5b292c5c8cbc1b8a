// The change watch on a SQLite file shared by two connections.
#include "platform/db/change_watch.h"

#include <gtest/gtest.h>

#include "platform/db/db_test_util.h"
#include "support/temp_dir.h"

namespace trelvik::testing {
namespace {

class ChangeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    own_ = OpenSqlite(dir_.File("watch.db"));
    Exec(*own_, "CREATE TABLE pilnowana (id INTEGER PRIMARY KEY, v INTEGER)");
    Exec(*own_, "CREATE TABLE inna (id INTEGER PRIMARY KEY, v INTEGER)");
    Exec(*own_, "INSERT INTO pilnowana (v) VALUES (1)");
    other_ = OpenSqlite(dir_.File("watch.db"));
    EXPECT_FALSE(watch_.Unchanged(*own_));  // nothing was read before the first look
    EXPECT_TRUE(watch_.Usable());
  }

  TempDir dir_;
  std::unique_ptr<TUniConnection> own_;
  std::unique_ptr<TUniConnection> other_;
  TDbChangeWatch watch_{{"pilnowana"}};
};

TEST_F(ChangeWatchTest, AnotherConnectionsCommitOfAnyTableIsAChange) {
  EXPECT_TRUE(watch_.Unchanged(*own_));
  Exec(*other_, "INSERT INTO inna (v) VALUES (2)");
  EXPECT_FALSE(watch_.Unchanged(*own_));
  EXPECT_TRUE(watch_.Unchanged(*own_));  // seen once
  Exec(*other_, "UPDATE pilnowana SET v = 3");
  EXPECT_FALSE(watch_.Unchanged(*own_));
}

TEST_F(ChangeWatchTest, OwnWritesCountOnlyOnWatchedTablesUnlessSettled) {
  Exec(*own_, "INSERT INTO inna (v) VALUES (2)");
  EXPECT_TRUE(watch_.Unchanged(*own_));
  Exec(*own_, "UPDATE pilnowana SET v = 3");
  EXPECT_FALSE(watch_.Unchanged(*own_));
  Exec(*own_, "DELETE FROM pilnowana");
  watch_.Settle(*own_);  // the reader's own write
  EXPECT_TRUE(watch_.Unchanged(*own_));
}

TEST_F(ChangeWatchTest, ARollbackOrAReconnectIsAChange) {
  own_->StartTransaction();
  Exec(*own_, "INSERT INTO inna (v) VALUES (2)");
  own_->Rollback();
  EXPECT_FALSE(watch_.Unchanged(*own_));
  EXPECT_TRUE(watch_.Unchanged(*own_));
  own_->Disconnect();
  own_->Connect();
  EXPECT_FALSE(watch_.Unchanged(*own_));
}

// Asked again under the write lock: another connection's commit since the
// look tells, the connection's own writes do not, and asking moves nothing.
TEST_F(ChangeWatchTest, OthersCommittedTellsACommitOfAnotherConnectionSinceTheLook) {
  EXPECT_TRUE(watch_.Unchanged(*own_));
  Exec(*own_, "UPDATE pilnowana SET v = 2");
  EXPECT_FALSE(watch_.OthersCommitted(*own_));
  Exec(*other_, "INSERT INTO inna (v) VALUES (2)");
  own_->StartTransaction();
  EXPECT_TRUE(watch_.OthersCommitted(*own_));
  EXPECT_TRUE(watch_.OthersCommitted(*own_));  // until the next look
  own_->Rollback();
  EXPECT_FALSE(watch_.Unchanged(*own_));
  EXPECT_FALSE(watch_.OthersCommitted(*own_));
}

TEST_F(ChangeWatchTest, AProviderWithoutDataVersionKeepsNothing) {
  auto recording = TUniConnection::CreateRecording();
  TDbChangeWatch watch({"pilnowana"});
  EXPECT_FALSE(watch.Unchanged(*recording));
  EXPECT_FALSE(watch.Usable());
  EXPECT_FALSE(watch.Unchanged(*recording));
  EXPECT_TRUE(watch.OthersCommitted(*recording));
}

}  // namespace
}  // namespace trelvik::testing
