// Pick-location allocation: which candidates are taken from, in which order,
// what is left uncovered and in which order the allocations come back.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "wms/tasks/wms_allocator.h"

namespace trelvik {
namespace {

Currency Qty(const char* text) { return *Currency::Parse(text); }

constexpr auto kPicking = TWmsZoneKind::wzkPicking;
constexpr auto kStorage = TWmsZoneKind::wzkStorage;
constexpr auto kReceiving = TWmsZoneKind::wzkReceiving;
constexpr auto kShipping = TWmsZoneKind::wzkShipping;
constexpr auto kQuarantine = TWmsZoneKind::wzkQuarantine;

// A candidate; no zone when `zone` is empty; expiry as a day of May 2026
// (0 for none).
TWmsPickCandidate C(const char* code, std::optional<TWmsZoneKind> zone, int pickOrder,
                    const char* available, int expiryDay = 0) {
  // The counter runs on across tests, so location ids are distinct but depend on which candidates
  // were built before. Compare with the candidate's own id or its code, not with a fixed number.
  static int nextId = 1;
  TWmsPickCandidate c;
  c.LocationId = nextId++;
  c.LocationCode = code;
  c.HasZone = zone.has_value();
  // Without a zone ZoneKind keeps its default, so HasZone has to be consulted before it.
  if (zone) c.ZoneKind = *zone;
  c.PickOrder = pickOrder;
  c.Available = Qty(available);
  if (expiryDay > 0) c.Expiry = EncodeDateTime(2026, 5, expiryDay, 15, 0, 0);
  return c;
}

// "code=quantity" of each allocation, in the returned order.
std::vector<std::string> Taken(const std::vector<TWmsAllocation>& allocations) {
  std::vector<std::string> out;
  for (const TWmsAllocation& a : allocations)
    out.push_back(a.LocationCode + "=" + a.Quantity.ToShortString());
  return out;
}

// One row of the table test. `batches` is the batch-tracking argument of Allocate, `expected`
// lists "code=quantity" in the order returned rather than taken, and `rest` is the quantity left
// uncovered.
struct Case {
  const char* what;
  std::vector<TWmsPickCandidate> candidates;
  const char* quantity;
  bool batches;
  std::vector<std::string> expected;
  const char* rest;
};

TEST(WmsAllocator, TakesInTheOrderOfTheRulesAndReturnsInPickOrder) {
  // Two orders are at work: the one stock is taken in and the one results come back in. For 6 from
  // N (no zone, 1), S (storage, 100) and P (picking, 5), P gives 5, S gives the last 1 and N is
  // not reached; sorted by pick order 2 and 9 this reads S=1, P=5. With batch tracking expiry
  // outranks the zone: for 101, dated D in storage gives 100 first and undated U in a picking zone
  // adds 1.
  const std::vector<Case> cases = {
      {"quantity 0", {C("A", kPicking, 1, "5")}, "0", false, {}, "0"},
      {"negative quantity", {C("A", kPicking, 1, "5")}, "-3", false, {}, "0"},
      {"nothing available", {C("A", kPicking, 1, "0"), C("B", {}, 2, "-1")}, "4", false, {}, "4"},
      {"receiving, shipping and quarantine are never taken",
       {C("R", kReceiving, 1, "50"), C("S", kShipping, 2, "50"), C("Q", kQuarantine, 3, "50")},
       "4", false, {}, "4"},
      {"picking zone before storage before no zone",
       {C("N", {}, 1, "1"), C("S", kStorage, 2, "100"), C("P", kPicking, 9, "5")},
       "6", false, {"S=1", "P=5"}, "0"},
      {"no zone before nothing",
       {C("N", {}, 1, "3"), C("Q", kQuarantine, 0, "9")}, "5", false, {"N=3"}, "2"},
      {"smaller stock first within a zone",
       {C("P1", kPicking, 1, "8"), C("P2", kPicking, 2, "3")}, "4", false, {"P1=1", "P2=3"}, "0"},
      {"pick order breaks a tie of stock",
       {C("B", kStorage, 5, "4"), C("A", kStorage, 3, "4")}, "4", false, {"A=4"}, "0"},
      {"code (case ignored) breaks a tie of pick order",
       {C("b-2", kStorage, 3, "4"), C("B-1", kStorage, 3, "4")}, "4", false, {"B-1=4"}, "0"},
      {"5 and 10 cover 12", {C("X", kStorage, 1, "5"), C("Y", kStorage, 2, "10")}, "12", false,
       {"X=5", "Y=7"}, "0"},
      {"5 and 4 leave 3", {C("X", kStorage, 1, "5"), C("Y", kStorage, 2, "4")}, "12", false,
       {"X=5", "Y=4"}, "3"},
      {"expiry ignored without batch tracking",
       {C("S", kStorage, 1, "5", 2), C("P", kPicking, 2, "5", 20)}, "5", false, {"P=5"}, "0"},
      {"earlier expiry first with batch tracking",
       {C("P", kPicking, 1, "5", 20), C("S", kStorage, 2, "100", 2)}, "5", true, {"S=5"}, "0"},
      {"undated batch last",
       {C("U", kPicking, 1, "1"), C("D", kStorage, 2, "100", 28)}, "101", true,
       {"U=1", "D=100"}, "0"},
      {"expiry compared by day, then zone",
       {C("S", kStorage, 1, "5", 3), C("P", kPicking, 2, "5", 3)}, "5", true, {"P=5"}, "0"},
      {"returned in pick order, not in the order taken",
       {C("Z9", kPicking, 9, "1"), C("A1", kStorage, 1, "50")}, "3", false, {"A1=2", "Z9=1"},
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No case expects 99, so the check of the rest fails if Allocate leaves the variable
    // untouched. Quantities of 0 and -3 must both set it to 0.
    Currency rest = Qty("99");
    const std::vector<TWmsAllocation> result =
        TWmsAllocator::Allocate(c.candidates, Qty(c.quantity), c.batches, rest);
    EXPECT_EQ(Taken(result), c.expected);
    EXPECT_EQ(rest, Qty(c.rest));
  }
}

// Taking 2.5 of the 7 available shows that the allocation holds the quantity taken, not the
// candidate's stock, while location, pick order, batch and expiry are copied over.
TEST(WmsAllocator, AllocationCarriesTheCandidatesLocationAndBatch) {
  TWmsPickCandidate c = C("A-01", kPicking, 4, "7", 9);
  c.Batch = "L-17";
  Currency rest;
  const std::vector<TWmsAllocation> result = TWmsAllocator::Allocate({c}, Qty("2.5"), true, rest);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].LocationId, c.LocationId);
  EXPECT_EQ(result[0].LocationCode, "A-01");
  EXPECT_EQ(result[0].PickOrder, 4);
  EXPECT_EQ(result[0].Batch, "L-17");
  EXPECT_EQ(result[0].Expiry, c.Expiry);
  EXPECT_EQ(result[0].Quantity, Qty("2.5"));
  EXPECT_EQ(rest, Qty("0"));
}

TEST(WmsAllocator, OneLocationWithTwoBatchesIsTakenFromTwice) {
  TWmsPickCandidate early = C("A", kStorage, 1, "3", 5);
  // Copying the candidate keeps the same LocationId, which a second call of C would not. The
  // batches are set after the copy so that they differ.
  TWmsPickCandidate late = early;
  late.Expiry = EncodeDate(2026, 6, 1);
  late.Available = Qty("10");
  early.Batch = "E";
  late.Batch = "L";
  Currency rest;
  // The later batch is passed first, so the input order cannot produce the result by itself. E
  // expires on 5 May and has 3, L expires on 1 June, so 5 is made up of 3 from E and 2 from L.
  const auto result = TWmsAllocator::Allocate({late, early}, Qty("5"), true, rest);
  ASSERT_EQ(result.size(), 2u);
  // Joining the two names checks that E comes back before L; the pick order is equal and cannot
  // decide it.
  EXPECT_EQ(result[0].Batch + result[1].Batch, "EL");
  EXPECT_EQ(result[0].Quantity + result[1].Quantity, Qty("5"));
}

TEST(WmsPickZones, PickableZonesAndRanks) {
  struct ZoneCase {
    std::optional<TWmsZoneKind> zone;
    bool pickable;
    int rank;
  };
  // The three pickable cases have ranks 0 to 2 in the order zones are preferred, and having no
  // zone is still pickable. The excluded kinds share rank 3, behind all of those.
  const ZoneCase cases[] = {{kPicking, true, 0},     {kStorage, true, 1},
                            {std::nullopt, true, 2}, {kReceiving, false, 3},
                            {kShipping, false, 3},   {kQuarantine, false, 3}};
  for (const ZoneCase& z : cases) {
    const TWmsPickCandidate c = C("A", z.zone, 0, "1");
    EXPECT_EQ(IsPickableZone(c.HasZone, c.ZoneKind), z.pickable);
    EXPECT_EQ(WmsPickZoneRank(c), z.rank);
  }
}

}  // namespace
}  // namespace trelvik
