// A SQLite file with the modules of users, companies, stock, WMS and
// terminals migrated, the repositories and services bundle of a running
// server over it, and a dispatcher. Company 1 "Alfa" with WMS on in the main
// warehouse and warehouse "MA"; users jan (terminal right), ewa (no right)
// and piotr (inactive); an approved terminal; sessions made through the
// terminal repository.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/user_repository.h"
#include "platform/db/connection.h"
#include "server/wms_api_context.h"
#include "server/wms_api_dispatcher.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "support/temp_dir.h"
#include "wms/wms_repository.h"

namespace trelvik::testing {

inline constexpr int kApiJan = 1;    // active, "WMS_TERMINAL" viewing right
inline constexpr int kApiEwa = 2;    // active, no WMS right
inline constexpr int kApiPiotr = 3;  // inactive account
inline constexpr const char* kApiDevice = "terminal-01";

class WmsApiDb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Exec(const std::string& sql);
  int64_t Scalar(const std::string& sql);
  // A new session of the user on the fixture's terminal with the company
  // and warehouse chosen (company 0: none); its token.
  std::string Login(int userId, int companyId = 1, int warehouseId = 0);
  int SessionId(const std::string& token);
  // A product of company 1 with a GTIN and an alternative unit "karton"
  // (12 pieces, its own GTIN).
  int AddProduct(const std::string& code, const std::string& gtin,
                 const std::string& cartonGtin);
  TWmsLocation AddLocation(const std::string& code, int warehouseId,
                           const std::string& barcode = "");

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TUserRepository> users_;
  std::unique_ptr<TProductRepository> products_;
  std::unique_ptr<TWmsRepository> wms_;
  std::unique_ptr<TWmsTerminalRepository> terminals_;
  std::unique_ptr<TWmsApiServices> services_;
  std::unique_ptr<TWmsApiDispatcher> dispatcher_;
  int terminalId_ = 0;
  int warehouseA_ = 0;  // "MA" of company 1, WMS off
};

}  // namespace trelvik::testing
