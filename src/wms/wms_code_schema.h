// Schema module "WmsKody": the company's code schemes (wms_schemat_kodu),
// supplier codes (wms_kod_dostawcy) and label schemes
// (wms_schemat_etykiety), and the product usage check "WMS-kody" that keeps
// a product with supplier codes from being deleted.
//
// The tables refer to firma and towar; the module is registered after "Wms"
// (which brings "Firmy" and the stock modules) and migrated after it.
// Registration is explicit and idempotent; the program (and each test
// binary) calls it where it registers its schema modules.
#pragma once

#include <string>

#include "platform/db/connection.h"

namespace trelvik {

inline constexpr const char* kWmsCodeSchemaModule = "WmsKody";
inline constexpr int kWmsCodeSchemaVersion = 1;
// The name of the product usage check this module registers.
inline constexpr const char* kWmsCodeUsageCheckName = "WMS-kody";

// Registers module "Wms" (RegisterWmsSchema) and then step "WmsKody" v1 on
// TDbMigrator::Global(); a second call changes nothing.
void RegisterWmsCodeSchema();
// Registers the product usage check "WMS-kody", replacing an earlier
// registration of that name.
void RegisterWmsCodeProductUsage();
// Removes the usage check "WMS-kody"; nothing happens when it is not there.
void UnregisterWmsCodeProductUsage();
// Both registrations above.
void RegisterWmsCodes();

// Step 1: the three tables and their two indexes, in the order table, index,
// table, index, table. Database errors propagate.
void CreateCodeTablesV1(TUniConnection& connection);

// The usage check: "ma kody dostawców w oznaczaniu towaru WMS" when a
// supplier code names the product; empty otherwise, also before the module
// was migrated.
std::string WmsCodeProductUsage(TUniConnection& connection, int productId);

}  // namespace trelvik
