// The count API over real HTTP: a SQLite file with every module the server
// migrates before the counts ("Firmy", "Uzytkownicy", the stock modules,
// "Wms", "WmsKody", "WmsTerminal", "WmsSpis"), the server's repositories,
// services bundle and dispatcher with the code resolver installed, the HTTP
// server on 127.0.0.1 and a client on it. Company 1 "Alfa" with WMS on in
// the main warehouse and in warehouse "MA"; user jan (full name "Jan
// Kowalski") with the terminal right, an approved terminal and jan's
// session in company 1, main warehouse.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/user_repository.h"
#include "platform/db/connection.h"
#include "server/http_server_adapter.h"
#include "server/json_text.h"
#include "server/wms_api_context.h"
#include "server/wms_api_dispatcher.h"
#include "server/wms_terminal_repository.h"
#include "stock/product_repository.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/wms_repository.h"

namespace trelvik::testing {

// One answer of the API: its status, its text and the text parsed.
struct TApiAnswer {
  int Status = 0;
  std::string Text;
  TJson Json;
  // The "dane" of a success envelope.
  const TJson& Data() const { return Json["dane"]; }
};

class CountApi : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // GET of the path with the session's token.
  TApiAnswer Get(const std::string& target);
  // POST of the body with the session's token and the operation id (a fresh
  // one when empty).
  TApiAnswer Post(const std::string& target, const std::string& body,
                  const std::string& operation = "");
  // The failure envelope's text.
  static std::string Failure(const std::string& code, const std::string& message);

  void Exec(const std::string& sql);
  int64_t Scalar(const std::string& sql);
  // A goods product of company 1 with its GTIN and an alternative unit
  // "karton" of 12 pieces with its own GTIN (none when empty).
  int AddProduct(const std::string& code, const std::string& gtin,
                 const std::string& cartonGtin = "", bool batches = false);
  TWmsLocation AddLocation(const std::string& code, int warehouseId = 0, int zoneId = 0);
  // A move of company 1 into the location.
  void AddMove(int warehouseId, int to, int productId, const std::string& quantity,
               const std::string& batch = "", TDateTime expiry = TDateTime());
  // A sheet of company 1 over the listed locations, created by "Jan
  // Kowalski" in the repository.
  TWmsCountSheet NewSheet(const std::vector<int>& locationIds, bool blind, int warehouseId = 0,
                          TDateTime date = EncodeDate(2026, 3, 14));

  TWmsCountRepository& Counts() { return *counts_; }

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TUserRepository> users_;
  std::unique_ptr<TProductRepository> products_;
  std::unique_ptr<TWmsRepository> wms_;
  std::unique_ptr<TWmsTerminalRepository> terminals_;
  std::unique_ptr<TWmsCountRepository> counts_;
  std::unique_ptr<TWmsApiServices> services_;
  std::unique_ptr<TWmsApiDispatcher> dispatcher_;
  std::unique_ptr<TWmsHttpServer> server_;
  std::unique_ptr<THttpTestClient> client_;
  std::string token_;
  int warehouseA_ = 0;  // "MA" of company 1, WMS on
  int operations_ = 0;  // fresh operation ids handed out
};

}  // namespace trelvik::testing
