// Reaches the private operations of TProductRepository that the document
// operations use, so they can be tested before those callers exist.
#pragma once

#include "stock/product_repository.h"

namespace trelvik {

struct TProductRepositoryProbe {
  static void RequireWarehouse(TProductRepository& repo, int companyId, int warehouseId,
                               bool requireActive) {
    repo.RequireWarehouse(companyId, warehouseId, requireActive);
  }
  static std::string StoredWarehouseName(TProductRepository& repo, int id) {
    return repo.StoredWarehouseName(id);
  }
  static TProduct FindProductOrRaise(TProductRepository& repo, int id) {
    return repo.FindProductOrRaise(id);
  }
  static bool ContainsComponent(TProductRepository& repo, int fromId, int targetId) {
    return repo.ContainsComponent(fromId, targetId);
  }
  static void RefreshPurchasePrice(TProductRepository& repo, int productId) {
    repo.RefreshPurchasePrice(productId);
  }
};

}  // namespace trelvik
