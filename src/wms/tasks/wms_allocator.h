// TWmsAllocator: from which locations a quantity of one product is taken.
// The candidates (the product's located stock free for picking, any order)
// are filtered to pickable zones, ordered by expiry (batch-tracked products
// only), zone, size of the stock, pick order and code, and taken from in
// that order until the quantity is covered; the allocations come back in
// walking order (pick order, then code). A pure computation: it reads
// nothing from the database and raises nothing.
#pragma once

#include <vector>

#include "platform/currency.h"
#include "wms/tasks/wms_task.h"

namespace trelvik {

class TWmsAllocator {
 public:
  // The allocations covering `quantity` (base units) as far as the
  // candidates allow, sorted by pick order and then location code (case
  // ignored). Locations in receiving, shipping or quarantine zones and
  // candidates without positive Available are never taken from. `rest` is
  // the part not covered, never negative; a quantity not above 0 gives no
  // allocations and rest 0.
  static std::vector<TWmsAllocation> Allocate(const std::vector<TWmsPickCandidate>& candidates,
                                              Currency quantity, bool trackBatches,
                                              Currency& rest);
};

}  // namespace trelvik
