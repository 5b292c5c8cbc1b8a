/*
 * Covers a wanted quantity greedily from a product's pick candidates. Allocate filters them into a
 * copy of its own, so the caller's list keeps its order, and sorts twice: the first sort decides
 * which stock is used, the second only the order in which the result is listed. The zone rules
 * come from IsPickableZone and WmsPickZoneRank, which have to agree on what may be picked.
 */
#include "wms/tasks/wms_allocator.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/polish_text.h"

namespace trelvik {

namespace {

// The expiry as a whole day; an undated candidate sorts after every dated one.
int ExpiryDay(const TWmsPickCandidate& candidate) {
  if (candidate.Expiry <= 0) return INT_MAX;
  // Dropping the time of day makes expiries on the same day equal, so the zone decides between
  // them.
  return static_cast<int>(std::floor(candidate.Expiry.Value()));
}

int CompareCodes(const std::string& a, const std::string& b) {
  return CompareUserLocale(a, b, true);
}

// The order in which candidates are taken from.
bool TakenBefore(const TWmsPickCandidate& a, const TWmsPickCandidate& b, bool trackBatches) {
  if (trackBatches && ExpiryDay(a) != ExpiryDay(b)) return ExpiryDay(a) < ExpiryDay(b);
  if (WmsPickZoneRank(a) != WmsPickZoneRank(b)) return WmsPickZoneRank(a) < WmsPickZoneRank(b);
  // Smaller stocks go first: with 2 and 10 available and 5 wanted, the 2 are used up and 3 come
  // from the 10.
  if (a.Available != b.Available) return a.Available < b.Available;
  if (a.PickOrder != b.PickOrder) return a.PickOrder < b.PickOrder;
  return CompareCodes(a.LocationCode, b.LocationCode) < 0;
}

}  // namespace

std::vector<TWmsAllocation> TWmsAllocator::Allocate(
    const std::vector<TWmsPickCandidate>& candidates, Currency quantity, bool trackBatches,
    Currency& rest) {
  std::vector<TWmsAllocation> result;
  rest = quantity;
  if (quantity <= Currency()) {
    rest = Currency();
    return result;
  }
  std::vector<TWmsPickCandidate> kept;
  for (const TWmsPickCandidate& c : candidates) {
    if (c.Available > Currency() && IsPickableZone(c.HasZone, c.ZoneKind)) kept.push_back(c);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [trackBatches](const TWmsPickCandidate& a, const TWmsPickCandidate& b) {
                     return TakenBefore(a, b, trackBatches);
                   });
  for (const TWmsPickCandidate& c : kept) {
    if (rest <= Currency()) break;
    const Currency take = std::min(c.Available, rest);
    result.push_back({c.LocationId, c.LocationCode, c.PickOrder, c.Batch, c.Expiry, take});
    rest -= take;
  }
  if (rest < Currency()) rest = Currency();
  // The sort is stable, so several batches taken from one location stay in the order they were
  // taken, earliest expiry first when batches are tracked.
  std::stable_sort(result.begin(), result.end(),
                   [](const TWmsAllocation& a, const TWmsAllocation& b) {
                     if (a.PickOrder != b.PickOrder) return a.PickOrder < b.PickOrder;
                     return CompareCodes(a.LocationCode, b.LocationCode) < 0;
                   });
  return result;
}

}  // namespace trelvik
