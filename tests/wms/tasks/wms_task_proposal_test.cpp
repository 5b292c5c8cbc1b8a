// Put-away proposals: fixed place, then stock of the same batch, then an
// empty storage location, then any empty location.

#include <gtest/gtest.h>

#include <string>

#include "plan_fixture.h"

namespace trelvik {
namespace {

using testing::PlanDb;
using Z = TWmsZoneKind;

// Builds each test's starting point: one storage place, S-01, occupied by product A, so a test
// that wants an empty place must add it itself.
class ProposalTest : public PlanDb {
 protected:
  void SetUp() override {
    PlanDb::SetUp();
    storage_ = AddZone("SK", Z::wzkStorage);
    picking_ = AddZone("KM", Z::wzkPicking);
    full_ = AddPlace("S-01", 1, storage_);
    PutStock(full_, productA_, "1");  // not empty: another product lies there
  }

  // Returns the id of the proposed place, or 0 when there is none. The defaults stand for goods
  // without batch and expiry.
  int Propose(int product, const std::string& batch = "", TDateTime expiry = TDateTime()) {
    return Tasks().ProposeLocation(1, 0, product, batch, expiry);
  }

  int storage_ = 0, picking_ = 0, full_ = 0;
};

// Each case offers a fixed place and a second place that holds the same batch. The proposal must
// move on to the second one when the fixed place is barred.
TEST_F(ProposalTest, FixedPlaceFirstUnlessItCannotTakeGoods) {
  const int quarantine = AddZone("KW", Z::wzkQuarantine);
  const int oldStorage = AddZone("SX", Z::wzkStorage, 0, false);
  struct Case {
    const char* name;
    int zone;
    bool active, blocked, receiving;
    bool fixedWins;
  } cases[] = {
      {"storage place", storage_, true, false, false, true},
      {"place in a deactivated storage zone", oldStorage, true, false, false, true},
      {"place without zone", 0, true, false, false, true},
      {"place in quarantine", quarantine, true, false, false, false},
      {"blocked place", storage_, true, true, false, false},
      {"deactivated place", storage_, false, false, false, false},
      {"place is the receiving location", storage_, true, false, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the fixed place of the previous case, so one case cannot decide the next.
    Exec("DELETE FROM wms_towar");
    const int place = AddPlace("F-" + std::to_string(++n), 9, c.zone);
    SetLocationFlags(place, c.active, c.blocked);
    SetSiteLocations(0, c.receiving ? place : 0, 0);
    AddFixedPlace(productB_, place, "0", "0");
    // The stock rule names the location already holding the batch.
    const int holding = AddPlace("H-" + std::to_string(n), 9, storage_);
    // The batch is then asked for as " p1 " at 18:00, while the stock says P1 at midnight. Spaces,
    // letter case and time of day must not prevent the match.
    PutStock(holding, productB_, "3", "P1", EncodeDate(2025, 9, 1));
    EXPECT_EQ(Propose(productB_, " p1 ", EncodeDateTime(2025, 9, 1, 18, 0, 0)),
              c.fixedWins ? place : holding);
    // Takes the 3 pieces back (3 - 3 = 0), so this place does not attract the goods of the next
    // case.
    PutStock(holding, productB_, "-3", "P1", EncodeDate(2025, 9, 1));
  }
}

TEST_F(ProposalTest, StockOfTheSameBatchAndExpiryDayAttracts) {
  const int sameBatchOtherDay = AddPlace("S-02", 2, storage_);
  const int otherBatch = AddPlace("S-03", 3, storage_);
  const int empty = AddPlace("S-04", 4, storage_);
  PutStock(sameBatchOtherDay, productB_, "2", "P1", EncodeDate(2025, 9, 2));
  PutStock(otherBatch, productB_, "2", "P2", EncodeDate(2025, 9, 1));
  // S-02 has the right batch but another day, S-03 the right day but another batch. Neither counts
  // as a match, so the empty S-04 is proposed.
  EXPECT_EQ(Propose(productB_, "P1", EncodeDate(2025, 9, 1)), empty);
  EXPECT_EQ(Propose(productB_, "P1", EncodeDate(2025, 9, 2)), sameBatchOtherDay);
  // Stock without batch and expiry attracts goods without them.
  PutStock(otherBatch, productA_, "2");
  // S-03 now holds 2 pieces of product A and S-01 holds 1, yet S-01 is expected: the larger
  // quantity does not decide.
  EXPECT_EQ(Propose(productA_), full_);
}

TEST_F(ProposalTest, EmptyStorageBeforeAnyEmptyLocation) {
  const int emptyPicking = AddPlace("K-01", 1, picking_);
  const int emptyStorage = AddPlace("S-05", 5, storage_);
  // K-01 has the lower number, 1 against 5, but the storage zone counts first. Once S-05 is
  // filled, the picking place is next.
  EXPECT_EQ(Propose(productB_), emptyStorage);
  PutStock(emptyStorage, productA_, "1");
  EXPECT_EQ(Propose(productB_), emptyPicking);
}

TEST_F(ProposalTest, EmptyLocationWithoutZoneWhenStorageIsFull) {
  const int receivingZone = AddZone("PR", Z::wzkReceiving);
  AddPlace("P-01", 0, receivingZone);  // empty, but in a receiving zone
  const int loose = AddPlace("L-01", 7);
  // P-01 has number 0 and L-01 number 7, so the order alone would favour P-01. Its receiving zone
  // rules it out.
  EXPECT_EQ(Propose(productB_), loose);
}

TEST_F(ProposalTest, NothingWhenTheOnlyEmptyLocationIsTheShippingOne) {
  const int shipping = AddPlace("WYD", 0);
  SetSiteLocations(0, 0, shipping);
  EXPECT_EQ(Propose(productB_), 0);
}

}  // namespace
}  // namespace trelvik
