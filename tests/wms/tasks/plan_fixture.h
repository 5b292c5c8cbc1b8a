// The task fixture with WMS switched on in the main warehouse of company 1
// (document boundary 0, so every document counts) and short builders of
// what planning reads: zones and locations, located stock (moves written
// directly), fixed places, orders saved through the order repository,
// realizations written directly, and stock documents saved through the
// product repository.
#pragma once

#include <string>
#include <vector>

#include "task_fixture.h"

namespace trelvik::testing {

// One order line as typed: product, quantity in the line's unit, unit, price.
struct PlanOrderLine {
  int Product = 0;
  std::string Quantity = "1";
  std::string Unit{};
  std::string Price = "0";
};

// One document line: product, base quantity, batch, expiry, price.
struct PlanDocLine {
  int Product = 0;
  std::string Quantity = "1";
  std::string Batch{};
  TDateTime Expiry{};
  std::string Price = "1";
};

class PlanDb : public TaskDb {
 protected:
  void SetUp() override;

  // Receiving and shipping location of the warehouse's settings row.
  void SetSiteLocations(int warehouseId, int receiving, int shipping);
  int AddZone(const std::string& code, TWmsZoneKind kind, int warehouseId = 0,
              bool active = true);
  // A location of company 1 in the warehouse, in the zone (0 = none).
  int AddPlace(const std::string& code, int pickOrder, int zoneId = 0, int warehouseId = 0);
  void SetLocationFlags(int locationId, bool active, bool blocked);
  // A move of `quantity` into the location (negative: out of it).
  void PutStock(int locationId, int productId, const std::string& quantity,
                const std::string& batch = "", TDateTime expiry = TDateTime(),
                int warehouseId = 0);
  // A fixed place of the product with its limits.
  void AddFixedPlace(int productId, int locationId, const std::string& min,
                     const std::string& max, int warehouseId = 0);
  // An alternative unit of the product with its GTIN.
  void AddUnit(int productId, const std::string& name, const std::string& factor,
               const std::string& gtin = "");
  void SetGtin(int productId, const std::string& gtin);

  // An order of company 1 saved by "Jan".
  TStockOrder SaveOrder(TStockOrderKind kind, const std::vector<PlanOrderLine>& lines,
                        const std::string& party = "Odbiorca", int company = 1);
  // A realization row of the order line written directly.
  void Realize(int lineId, const std::string& quantity);
  // A stock document of company 1 in the warehouse saved with its lines;
  // the document as stored.
  TStockDocument SaveDocument(TStockDocumentKind kind, const std::vector<PlanDocLine>& lines,
                              int warehouseId = 0, const std::string& party = "");

  // The lines of task `taskId` as "product|from|to|planned|batch|state|note"
  // in position order (ids as numbers, planned with four decimals).
  std::vector<std::string> LineDump(int taskId);
  int64_t TaskRows() { return Scalar("SELECT COUNT(*) FROM wms_zadanie"); }
};

}  // namespace trelvik::testing
