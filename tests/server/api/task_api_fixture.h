// The task API over real HTTP: the API fixture (support/api_fixture.h) with
// "WmsKody" and "WmsZadania" migrated, the code resolver installed, the task
// routes registered and the HTTP server on 127.0.0.1. WMS is on in warehouse
// "MA" too (locations P1, P2, SHIP and RCV there); users jan ("Jan
// Kowalski", id 1) and ewa ("Ewa Nowak", id 2) have the terminal right, and
// jan's session is in company 1, warehouse MA.
#pragma once

#include <memory>
#include <string>

#include "support/api_fixture.h"
#include "wms/tasks/wms_task_repository.h"

namespace trelvik::testing {

// One answer of the API: its status, its text and the text parsed.
using TTaskAnswer = TApiReply;

class TaskApi : public ApiFixture {
 protected:
  TaskApi();
  void SetUp() override;
  void TearDown() override;
  void RegisterFeature() override;
  void OpenFeature() override;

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

  std::unique_ptr<TWmsTaskRepository> tasks_;
  int p1_ = 0, p2_ = 0, ship_ = 0, rcv_ = 0;
};

}  // namespace trelvik::testing
