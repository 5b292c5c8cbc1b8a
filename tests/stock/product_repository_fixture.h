// A product repository on a fresh SQLite file with modules "Firmy" and
// "Towary" migrated, two companies (ids 1 and 2) and a fixed clock, plus
// short builders of rows the catalogue reads: products written directly
// (so the queries are tested apart from the saves), documents, lines,
// units, components and FIFO layers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "stock/product_repository.h"
#include "support/temp_dir.h"

namespace trelvik::testing {

// The clock of the fixture: 2026-03-14 09:30:00.
TDateTime FixtureNow();

// A product row written as it stands; money values are decimal text.
struct RawProduct {
  int Company = 1;
  int Kind = 1;  // 1 goods, 2 service, 3 set
  std::string Code{};
  std::string Name{};
  std::string Unit = "szt";
  std::string Gtin{};
  std::string Group{};
  bool Active = true;
  std::string PurchasePrice = "0";
};

// A valid goods product of company 1 for SaveProduct.
TProduct NewGoods(const std::string& code, const std::string& name);

class ProductRepositoryDb : public ::testing::Test {
 protected:
  void SetUp() override;

  TProductRepository& Repo() { return *repo_; }
  TUniConnection& Db() { return *db_; }

  int AddProduct(const RawProduct& product);
  int AddUnit(int productId, int position, const std::string& name, const std::string& factor,
              const std::string& gtin = "");
  int AddComponent(int parentId, int componentId, int position, const std::string& quantity);
  // A stock document of company 1; the warehouses 0 mean the main one.
  int AddDocument(int warehouseId = 0, int targetWarehouseId = 0);
  // A line of `documentId` with a signed quantity in base units.
  int AddLine(int documentId, int productId, const std::string& quantity,
              const std::string& price = "0", int setId = 0);
  // A current FIFO layer of the product in the main warehouse.
  void AddLayer(int productId, const std::string& quantity, const std::string& price);
  int AddWarehouseRow(int company, const std::string& code, const std::string& name,
                      bool active = true);

  void Exec(const std::string& sql);
  int64_t Scalar(const std::string& sql);

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TProductRepository> repo_;

 private:
  int documents_ = 0;
};

}  // namespace trelvik::testing
