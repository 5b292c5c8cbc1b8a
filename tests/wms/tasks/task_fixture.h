// A task repository on a fresh SQLite file with modules "Firmy", "Towary",
// "Wms" and "WmsZadania" migrated and the delivery check registered: two
// companies (ids 1 and 2), warehouse rows, products, locations, a fixed
// clock, and builders of tasks and lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/currency.h"
#include "platform/db/connection.h"
#include "stock/product_repository.h"
#include "support/temp_dir.h"
#include "wms/tasks/wms_task_repository.h"
#include "wms/wms_repository.h"

namespace trelvik {

inline void PrintTo(const Currency& value, std::ostream* out) { *out << value.ToString(); }

namespace testing {

// The fixture's clock: 2025-06-10 08:00:00, moved by SetNow.
TDateTime TaskNow();
void SetTaskNow(TDateTime now);

inline Currency Qty(const char* text) { return *Currency::Parse(text); }

// The message of the EWmsError that `action` raises; "(nic)" for none.
template <typename Action>
std::string TaskErrorOf(Action&& action) {
  try {
    action();
  } catch (const EWmsError& e) {
    return e.what();
  }
  return "(nic)";
}

class TaskDb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TWmsTaskRepository& Tasks() { return *tasks_; }
  TWmsRepository& Wms() { return *wms_; }
  TProductRepository& Products() { return *products_; }
  TUniConnection& Db() { return *db_; }

  int AddProduct(const std::string& code, int company = 1, bool batches = false);
  int AddWarehouseRow(int company, const std::string& code, const std::string& name);
  // A location of company 1 written directly.
  int AddLocation(const std::string& code, int warehouseId, int pickOrder);
  // Switches WMS on (or off) in a warehouse of a company, written directly.
  void SetWmsEnabled(int company, int warehouseId, bool enabled);

  // A new task of company 1 dated `date`, not saved.
  static TWmsTask Draft(TWmsTaskKind kind, int warehouseId = 0,
                        TDateTime date = EncodeDateTime(2025, 6, 9, 14, 0, 0));
  // A line of `product` planning `planned`.
  static TWmsTaskLine PlanLine(int product, const char* planned);
  // Draft inserted by "Jan Kowalski"; the task as read back.
  TWmsTask Insert(TWmsTask task);

  void Exec(const std::string& sql);
  int64_t Scalar(const std::string& sql);

  TempDir dir_;
  std::unique_ptr<TUniConnection> db_;
  std::unique_ptr<TProductRepository> products_;
  std::unique_ptr<TWmsRepository> wms_;
  std::unique_ptr<TWmsTaskRepository> tasks_;
  int warehouseA_ = 0;  // "MA" of company 1, "Magazyn A"
  int productA_ = 0;    // "T1" of company 1
  int productB_ = 0;    // "T2" of company 1, batch-tracked
};

}  // namespace testing
}  // namespace trelvik
