// The rebuild that goes on from a kept valuation against a full rebuild on
// the same data: random histories edited at random places through SQL, as
// the document operations and the accounting program write them, and a
// change another connection commits behind the kept valuation's back.
#include <random>

#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "stock/stock_lines_fixture.h"
#include "stock_schema_fixture.h"

namespace trelvik {
namespace {

using testing::ExecSql;
using testing::March;
using testing::Money;

class FifoIncrementalTest : public testing::StockLinesDb {
 protected:
  void SetUp() override {
    StockLinesDb::SetUp();
    // On a file, so that a second connection sees the same database.
    const std::string file = dir_.File("fifo.db");
    Exec("VACUUM INTO '" + file + "'");
    repo_.reset();
    db_ = testing::OpenSqlite(file);
    repo_ = std::make_unique<TProductRepository>(db_.get());
    other_ = testing::OpenSqlite(file);
  }

  // Every stored row the valuation owns, in id order, without the ids.
  static std::string Tables(TUniConnection& db) {
    std::string text;
    for (const char* sql :
         {"SELECT id_towar, id_magazyn, id_pozycja_przychodu, id_dokument, data, partia, "
          "data_waznosci, cena, ilosc, kolejnosc FROM magazyn_partia ORDER BY id",
          "SELECT id_towar, id_pozycja, id_pozycja_przychodu, id_magazyn, partia, data_waznosci, "
          "ilosc, cena, brak FROM magazyn_rozchod_partii ORDER BY id",
          "SELECT id, cena, id_partia FROM magazyn_pozycja ORDER BY id"}) {
      TUniQuery q(db, sql);
      for (q.Open(); !q.Eof(); q.Next()) {
        for (int i = 0; i < q.FieldCount(); ++i) text += q.Field(i).AsString() + "|";
        text += "\n";
      }
      text += "--\n";
    }
    return text;
  }

  // What a full rebuild of the product leaves, computed on the second
  // connection by a repository that keeps nothing, then rolled back.
  std::string FullRebuild(int product) {
    other_->StartTransaction();
    TProductRepository fresh(other_.get());
    fresh.RebuildFifo({product});
    const std::string tables = Tables(*other_);
    other_->Rollback();
    return tables;
  }

  void Save(int product) {
    Db().StartTransaction();
    Repo().RebuildFifo({product});
    Db().Commit();
  }

  std::unique_ptr<TUniConnection> other_;
};

// Random histories of one product in two warehouses and random edits of
// them through SQL.
class FifoRandomEdits : public FifoIncrementalTest {
 protected:
  void SetUp() override {
    FifoIncrementalTest::SetUp();
    product_ = Goods("TOW-1", "3.00");
    shop_ = AddWarehouseRow(1, "SKLEP", "Sklep");
    ASSERT_GT(shop_, 0);
  }

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  // A receipt, an issue (now and then asking for an earlier receipt) or a
  // transfer between the warehouses, dated `at` days after March 1.
  void Add(int at) {
    const int roll = Pick(0, 9);
    const TDateTime date = March(1) + at;
    if (roll < 4) {
      lines_.push_back(Receipt(product_, std::to_string(Pick(1, 9)),
                               std::to_string(Pick(1, 9)) + ".25", date, Pick(0, 1) ? shop_ : 0));
    } else if (roll < 8) {
      lines_.push_back(Issue(product_, std::to_string(Pick(1, 6)), date, Pick(0, 1) ? shop_ : 0,
                             lines_.empty() || Pick(0, 3) ? 0 : lines_[Pick(0, lines_.size() - 1)]));
    } else {
      const bool out = Pick(0, 1);
      const testing::TransferLines t =
          Transfer(product_, std::to_string(Pick(1, 4)), out ? 0 : shop_, out ? shop_ : 0, date);
      lines_.push_back(t.In);
      lines_.push_back(t.Out);
    }
  }

  // One edit of the line `target`: its quantity, price, document date
  // (somewhere in the first `days` days), batch and expiry, the receipt it
  // asks for (`other`), or its deletion; or a new line dated `at`.
  void Edit(const std::string& target, const std::string& other, int at, int days) {
    switch (Pick(0, 9)) {
      case 0: case 1: case 2:
        Add(at);
        break;
      case 3:
        Exec("UPDATE magazyn_pozycja SET ilosc = CASE WHEN ilosc < 0 THEN -" +
             std::to_string(Pick(1, 8)) + " ELSE " + std::to_string(Pick(1, 8)) +
             " END WHERE rola <> 3 AND id = " + target);
        break;
      case 4:
        Exec("UPDATE magazyn_pozycja SET cena = " + std::to_string(Pick(0, 9)) +
             ".5 WHERE id = " + target);
        break;
      case 5:
        Exec("UPDATE magazyn_dokument SET data = '" + FormatDbDateTime(March(1) + Pick(0, days)) +
             "' WHERE id = (SELECT id_magazyn_dokument FROM magazyn_pozycja WHERE id = " +
             target + ")");
        break;
      case 6:
        Exec("UPDATE magazyn_pozycja SET partia = 'P" + std::to_string(Pick(1, 3)) +
             "', data_waznosci = '" + FormatDbDateTime(March(20) + Pick(0, 5)) +
             "' WHERE ilosc > 0 AND id = " + target);
        break;
      case 7:
        Exec("UPDATE magazyn_pozycja SET id_partia = " + other + " WHERE ilosc < 0 AND id = " +
             target);
        break;
      default:
        Exec("DELETE FROM magazyn_pozycja WHERE id = " + target);
        break;
    }
  }

  std::string AnyLine() { return std::to_string(lines_[Pick(0, lines_.size() - 1)]); }

  std::mt19937 rng_{20250612};
  int product_ = 0;
  int shop_ = 0;
  std::vector<int> lines_;
};

// Mostly today's lines, now and then a line anywhere.
TEST_F(FifoRandomEdits, RandomEditsEndAsAFullRebuild) {
  for (int i = 0; i < 40; ++i) Add(i / 4);
  int day = 10;
  Save(product_);
  ASSERT_EQ(Tables(Db()), FullRebuild(product_));

  for (int step = 0; step < 120; ++step) {
    SCOPED_TRACE(step);
    const std::string recent =
        std::to_string(lines_[lines_.size() - Pick(1, std::min<int>(4, lines_.size()))]);
    const std::string target = Pick(0, 3) == 0 ? AnyLine() : recent;
    if (Pick(0, 9) < 3 && Pick(0, 2) == 0) ++day;
    Edit(target, AnyLine(), Pick(0, 5) == 0 ? Pick(0, day) : day, day);
    Save(product_);
    ASSERT_EQ(Tables(Db()), FullRebuild(product_));
  }
  EXPECT_GT(Repo().FifoRebuildCounts().Resumed, 40);
}

// A longer history edited anywhere: a change dated in the past resumes from
// an earlier day's point in most saves and still ends as a full rebuild.
TEST_F(FifoRandomEdits, PastEditsResumeFromAnEarlierPoint) {
  rng_.seed(20250710);
  constexpr int kDays = 40;
  for (int i = 0; i < 400; ++i) Add(i / 10);
  Save(product_);
  ASSERT_EQ(Tables(Db()), FullRebuild(product_));

  constexpr int kSteps = 80;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    Edit(AnyLine(), AnyLine(), Pick(0, kDays - 2), kDays - 2);
    Save(product_);
    ASSERT_EQ(Tables(Db()), FullRebuild(product_));
  }
  const TProductRepository::TFifoRebuildCounts& counts = Repo().FifoRebuildCounts();
  EXPECT_GT(counts.ResumedEarlier, kSteps / 2);
  EXPECT_EQ(counts.Full + counts.Resumed + counts.ResumedEarlier, kSteps + 1);
}

// A warehouse's days booked one document at a time: receipts (with batches
// and expiries when the product tracks them), issues that now and then run
// short and receipts that later pay for it, transfers both ways. The saves
// whose lines sort after every kept one only step them on, and each stores
// what a full rebuild stores.
TEST_F(FifoRandomEdits, TodaysLinesSteppedOnStoreWhatAFullRebuildStores) {
  rng_.seed(20261213);
  int appended = 0, batches = 0;
  for (const bool fefo : {false, true}) {
    SCOPED_TRACE(fefo);
    product_ = Goods(fefo ? "TOW-FEFO" : "TOW-FIFO", "3.00");
    if (fefo) TrackBatches(product_);
    lines_.clear();
    for (int i = 0; i < 12; ++i) Add(i / 4);
    Save(product_);
    int day = 3;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      if (Pick(0, 5) == 0) ++day;
      const size_t before = lines_.size();
      Add(day);
      if (fefo && Pick(0, 1) == 0) {
        batches += 1;
        Exec("UPDATE magazyn_pozycja SET partia = 'P" + std::to_string(Pick(1, 3)) +
             "', data_waznosci = '" + FormatDbDateTime(March(20) + Pick(0, 9)) +
             "' WHERE ilosc > 0 AND rola = 1 AND id = " + std::to_string(lines_[before]));
      }
      const int was = Repo().FifoRebuildCounts().Appended;
      Save(product_);
      appended += Repo().FifoRebuildCounts().Appended - was;
      ASSERT_EQ(Tables(Db()), FullRebuild(product_));
    }
  }
  EXPECT_GT(appended, 50);
  EXPECT_GT(batches, 10);
  EXPECT_NE(Allocations(product_).size(), 0u);
}

TEST_F(FifoIncrementalTest, ALineChangedByAnotherConnectionIsTakenIn) {
  const int p = Goods("TOW-1", "3.00");
  const int r1 = Receipt(p, "10", "2.00", March(1));
  Receipt(p, "10", "4.00", March(2));
  const int i1 = Issue(p, "4", March(3));
  Save(p);
  const int i2 = Issue(p, "3", March(4));
  Save(p);  // from the kept valuation
  EXPECT_EQ(LinePrice(i2), Money("2.00"));

  // The accounting program changes the first receipt and commits, without
  // valuing anything; then this program saves today's issue.
  ExecSql(*other_, "UPDATE magazyn_pozycja SET cena = 5, ilosc = 5 WHERE id = " +
                       std::to_string(r1));
  const int i3 = Issue(p, "2", March(5));
  Save(p);
  EXPECT_EQ(Tables(Db()), FullRebuild(p));
  EXPECT_EQ(LinePrice(i1), Money("5.00"));
  EXPECT_EQ(LinePrice(i2), Money("4.3333"));  // 1 at 5.00 and 2 at 4.00
  EXPECT_EQ(LinePrice(i3), Money("4.00"));
}

}  // namespace
}  // namespace trelvik
