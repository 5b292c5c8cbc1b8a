// FIFO valuation of the product repository.
//
// The valuation tables are derived data: every rebuild rewrites a product's
// layers, allocations and issue prices from all its lines. Until the rebuild
// is in place nothing in this program writes those tables, so a product
// whose purchase price or batch tracking changes has nothing to recompute.
// TODO(fifo-rebuild): replace with the rebuild of the valuation engine.

#include "stock/product_repository.h"

namespace trelvik {

void TProductRepository::RebuildFifo(const std::vector<int>& productIds) {}

}  // namespace trelvik
