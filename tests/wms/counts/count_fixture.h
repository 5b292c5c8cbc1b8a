// A count repository on a fresh SQLite file with modules "Firmy", "Towary",
// "Wms" and "WmsSpis" migrated, two companies (ids 1 and 2), warehouse rows,
// WMS switched on in the main warehouse of company 1, a fixed clock, and
// short builders of the rows a count reads: products and moves written
// directly, zones and locations saved through the WMS repository.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/currency.h"
#include "platform/db/connection.h"
#include "stock/product_repository.h"
#include "support/temp_dir.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/wms_repository.h"

namespace trelvik {

inline void PrintTo(const Currency& value, std::ostream* out) { *out << value.ToString(); }

namespace testing {

// The clock of the fixture: 2026-03-14 09:30:00.
TDateTime CountNow();

inline Currency Qty(const char* text) { return *Currency::Parse(text); }

// The message of the EWmsError (or EWmsConflictError) that `action` raises;
// "(nic)" when it raises nothing.
template <typename Action>
std::string CountErrorOf(Action&& action) {
  try {
    action();
  } catch (const EWmsError& e) {
    return e.what();
  }
  return "(nic)";
}

class CountDb : public ::testing::Test {
 protected:
  void SetUp() override;

  TWmsCountRepository& Counts() { return *counts_; }
  TWmsRepository& Wms() { return *wms_; }
  TProductRepository& Products() { return *products_; }
  TUniConnection& Db() { return *db_; }

  // A product row of the company; kind 1 goods, 2 service.
  int AddProduct(const std::string& code, int company = 1, int kind = 1, bool batches = false);
  int AddWarehouseRow(int company, const std::string& code, const std::string& name);
  void EnableWms(int company, int warehouseId);
  // A move into (to) or out of (from) a location of company 1.
  void AddMove(int warehouseId, int from, int to, int productId, const std::string& quantity,
               const std::string& batch = "", TDateTime expiry = TDateTime());
  TWmsZone SaveZone(const std::string& code, int warehouseId = 0);
  TWmsLocation SaveLocation(const std::string& code, int warehouseId = 0, int zoneId = 0,
                            const std::string& rack = "", const std::string& barcode = "");

  // A sheet of company 1 dated `date` over the scope, created through the
  // repository by "Jan Kowalski".
  TWmsCountSheet NewSheet(const TWmsCountScope& scope = {}, int warehouseId = 0,
                          TDateTime date = EncodeDate(2026, 3, 14), bool block = false);

  void Exec(const std::string& sql);
  int64_t Scalar(const std::string& sql);
  // Takes the database back to the count schema before its step 4 (the
  // corrections' links, the settlements and the knowledge dropped), as
  // databases written then are.
  void DowngradeBeforeCountStepFour();

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TProductRepository> products_;
  std::unique_ptr<TWmsRepository> wms_;
  std::unique_ptr<TWmsCountRepository> counts_;
  int warehouseA_ = 0;  // "MA" of company 1
  int warehouseC_ = 0;  // "MC" of company 2
};

}  // namespace testing
}  // namespace trelvik
