// The task fixture with WMS switched on in warehouse MA, locations P1, P2,
// SHIP and RCV there, and builders of book stock (a PW through the product
// repository), located stock (put-away moves of that PW), customer orders
// and picking tasks, for the tests of steps and finishing.
#pragma once

#include <string>

#include "task_fixture.h"

namespace trelvik::testing {

class TaskWork : public TaskDb {
 protected:
  void SetUp() override;

  // Settings of MA: receiving and shipping locations (0 = none), packing
  // check, location scan required.
  void Configure(int receiving, int shipping, bool packing = false, bool requireScan = false);
  // A PW in MA of `quantity` of the product (with a batch when given);
  // returns the document id.
  int ReceiveBook(int productId, const char* quantity, const std::string& batch = "",
                  TDateTime expiry = TDateTime());
  // Book stock and the same put away into `location` (a move of that PW).
  void Stock(int productId, int location, const char* quantity, const std::string& batch = "",
             TDateTime expiry = TDateTime());
  // A saved customer order of company 1 with one line of the product.
  int CustomerOrder(int productId, const char* quantity);
  // A picking task of MA for the orders with one line per (product,
  // location, planned), destination `to`.
  TWmsTask PickingTask(const std::vector<int>& orders, int to,
                       const std::vector<std::tuple<int, int, const char*>>& lines);
  // Records a pick on the line directly: the move to the line's destination
  // when it has one, then the execution (the steps' rows).
  void RecordPick(const TWmsTask& task, int lineIndex, const char* quantity, int from,
                  const std::string& batch = "", TDateTime expiry = TDateTime());
  void RecordPacked(const TWmsTask& task, int productId, const char* quantity);

  int64_t Count(const std::string& table) { return Scalar("SELECT COUNT(*) FROM " + table); }
  Currency Located(int location, int productId);
  // Rows of the tables a finish or a step writes, for "nothing written".
  std::string Footprint();

  int p1_ = 0, p2_ = 0, ship_ = 0, rcv_ = 0;
};

}  // namespace trelvik::testing
