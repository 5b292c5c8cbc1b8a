// The task API over real HTTP: a SQLite file with every module the server
// migrates before the tasks ("Firmy", "Uzytkownicy", the stock modules,
// "Wms", "WmsKody", "WmsTerminal", "WmsZadania"), the server's
// repositories, services bundle and dispatcher with the code resolver
// installed, the HTTP server on 127.0.0.1 and a client on it. Company 1
// "Alfa" with WMS on in the main warehouse and in warehouse "MA" (locations
// P1, P2, SHIP and RCV there); users jan ("Jan Kowalski", id 1) and ewa
// ("Ewa Nowak", id 2) with the terminal right, an approved terminal and
// jan's session in company 1, warehouse MA.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
#include "wms/tasks/wms_task_repository.h"
#include "wms/wms_repository.h"

namespace trelvik::testing {

// One answer of the API: its status, its text and the text parsed.
struct TTaskAnswer {
  int Status = 0;
  std::string Text;
  TJson Json;
  // The "dane" of a success envelope.
  const TJson& Data() const { return Json["dane"]; }
};

class TaskApi : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TTaskAnswer Get(const std::string& target);
  // POST of the body with the session's token and the operation id (a fresh
  // one when empty).
  TTaskAnswer Post(const std::string& target, const std::string& body,
                   const std::string& operation = "");
  // The failure envelope's text.
  static std::string Failure(const std::string& code, const std::string& message);

  void Exec(const std::string& sql);
  int64_t Scalar(const std::string& sql);
  int64_t Count(const std::string& table) { return Scalar("SELECT COUNT(*) FROM " + table); }
  // A goods product of company 1 ("Towar <code>", unit "szt").
  int AddProduct(const std::string& code, bool batches = false);
  int AddLocation(const std::string& code, int warehouseId);
  // Settings of MA: receiving and shipping locations, packing check, blind
  // receipt, location scan.
  void Configure(int receiving, int shipping, bool packing, bool blind, bool requireScan = false);
  // Book stock of MA (a PW) put away into the location by a move.
  void Stock(int productId, int location, const char* quantity);
  int CustomerOrder(int productId, const char* quantity);
  Currency Located(int location, int productId);

  TWmsTaskRepository& Tasks() { return *tasks_; }

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TUserRepository> users_;
  std::unique_ptr<TProductRepository> products_;
  std::unique_ptr<TWmsRepository> wms_;
  std::unique_ptr<TWmsTerminalRepository> terminals_;
  std::unique_ptr<TWmsTaskRepository> tasks_;
  std::unique_ptr<TWmsApiServices> services_;
  std::unique_ptr<TWmsApiDispatcher> dispatcher_;
  std::unique_ptr<TWmsHttpServer> server_;
  std::unique_ptr<THttpTestClient> client_;
  std::string token_;
  int warehouseA_ = 0;  // "MA" of company 1, the session's
  int p1_ = 0, p2_ = 0, ship_ = 0, rcv_ = 0;
  int operations_ = 0;
};

}  // namespace trelvik::testing
