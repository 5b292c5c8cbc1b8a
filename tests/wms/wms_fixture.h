// A WMS repository on a fresh SQLite file with modules "Firmy", "Towary" and
// "Wms" migrated, two companies (ids 1 and 2), warehouse rows, a fixed clock,
// and short builders of rows the WMS reads: products and moves written
// directly, so the reads are tested apart from the saves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/db/connection.h"
#include "stock/product_repository.h"
#include "support/temp_dir.h"
#include "wms/wms_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {

// Lets gtest print "12.3400" instead of the bytes of the value.
inline void PrintTo(const Currency& value, std::ostream* out) { *out << value.ToString(); }

namespace testing {

// The clock of the fixture: 2026-03-14 09:30:00.
TDateTime WmsNow();

inline Currency Qty(const char* text) { return *Currency::Parse(text); }

// The message of the EWmsError (or EWmsConflictError) that `action` raises;
// "(nic)" when it raises nothing.
template <typename Action>
std::string WmsErrorOf(Action&& action) {
  try {
    action();
  } catch (const EWmsError& e) {
    return e.what();
  }
  return "(nic)";
}

class WmsDb : public ::testing::Test {
 protected:
  void SetUp() override;

  TWmsRepository& Wms() { return *wms_; }
  TProductRepository& Products() { return *products_; }
  TUniConnection& Db() { return *db_; }

  // A product row of the company; kind 1 goods, 2 service, 3 set.
  int AddProduct(const std::string& code, int company = 1, int kind = 1, bool batches = false);
  int AddWarehouseRow(int company, const std::string& code, const std::string& name,
                      bool active = true);
  // A stock document of company 1 (kind PW) with no lines.
  int AddDocument();
  // A move row written as it stands; the locations 0 are NULL.
  void AddMove(int warehouseId, int from, int to, int productId, const std::string& quantity,
               const std::string& batch = "", TDateTime expiry = TDateTime());

  // Saved through the repository.
  TWmsZone SaveZone(const std::string& code, int warehouseId = 0, bool active = true);
  TWmsLocation SaveLocation(const std::string& code, int warehouseId = 0,
                            const std::string& barcode = "", int zoneId = 0);

  void Exec(const std::string& sql);
  int64_t Scalar(const std::string& sql);
  // Runs the WMS module's (or `module`'s) missing steps on the database
  // file. The migrator remembers a migrated module per connection, so this
  // opens the file anew.
  void UpgradeWmsModule(const char* module = kWmsSchemaModule);

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TProductRepository> products_;
  std::unique_ptr<TWmsRepository> wms_;
  int warehouseA_ = 0;  // "MA" of company 1
  int warehouseB_ = 0;  // "MB" of company 1, inactive
  int warehouseC_ = 0;  // "MC" of company 2
};

}  // namespace testing
}  // namespace trelvik
