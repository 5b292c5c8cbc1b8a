/*
 * Checks that RunInTransaction ends a transaction it began itself, by commit or rollback, and
 * leaves one that was already open to its caller. Each test gets a fresh in-memory SQLite database
 * with an empty table t; Insert does the work inside the transaction, and Rows counts afterwards
 * what survived.
 */
#include "platform/db/transaction.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/db/query.h"

namespace trelvik {
namespace {

class RunInTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.ProviderName = "SQLite";
    db_.Database = ":memory:";
    // A :memory: database lives only as long as its connection, so the table has to be made on db_
    // itself, after Connect.
    db_.Connect();
    TUniQuery(db_, "CREATE TABLE t (x INTEGER)").Execute();
  }
  void Insert(int x) {
    TUniQuery q(db_, "INSERT INTO t (x) VALUES (:x)");
    q.ParamByName("x") = x;
    q.Execute();
  }
  int64_t Rows() {
    TUniQuery q(db_, "SELECT COUNT(*) FROM t");
    q.Open();
    return q.Field(0).AsInt64();
  }
  TUniConnection db_;
};

TEST_F(RunInTransactionTest, CommitsItsOwnTransaction) {
  RunInTransaction(db_, [&] { Insert(1); });
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(Rows(), 1);
}

TEST_F(RunInTransactionTest, RollsBackAndReRaisesTheWorksError) {
  EXPECT_THROW(RunInTransaction(db_,
                                [&] {
                                  Insert(1);
                                  throw std::logic_error("przerwane");
                                }),
               std::logic_error);
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(Rows(), 0);
}

TEST_F(RunInTransactionTest, JoinsAnOpenTransactionAndLeavesItToItsOwner) {
  db_.StartTransaction();
  RunInTransaction(db_, [&] { Insert(1); });
  EXPECT_TRUE(db_.InTransaction());
  EXPECT_THROW(RunInTransaction(db_, [&] { throw std::logic_error("x"); }), std::logic_error);
  EXPECT_TRUE(db_.InTransaction());  // the owner decides
  // The row inserted by the joined call must go too, which shows that call had not committed it.
  db_.Rollback();
  EXPECT_EQ(Rows(), 0);
}

}  // namespace
}  // namespace trelvik
