// Schema module "WmsZadania": the task tables (wms_zadanie,
// wms_zadanie_pozycja, wms_zadanie_wykonanie, wms_zadanie_zamowienie), and
// the delivery-receipt check the stock module asks before it saves a PZ from
// a delivery without an invoice: allowed only in a warehouse where WMS is
// switched on.
//
// The database itself guards what the tables promise: a task number is unique
// per company, kind and year; planned quantities are not below 0; an
// execution's quantity is above 0; a terminal's operation id is recorded at
// most once (a filtered unique index, so executions without one are
// unlimited). Locations, users, orders, documents, moves and the parent task
// carry no foreign key.
//
// Registration is explicit and idempotent; the program (and each test
// binary) calls it where it registers its schema modules and checks.
#pragma once

#include "platform/db/connection.h"

namespace trelvik {

inline constexpr const char* kWmsTaskSchemaModule = "WmsZadania";
inline constexpr int kWmsTaskSchemaVersion = 1;

// Registers "Firmy", the stock modules, "Wms" and then step "WmsZadania" v1
// on TDbMigrator::Global(); a second call changes nothing.
void RegisterWmsTaskSchema();
// Installs WmsDeliveryReceiptCheck as the product repository's one
// delivery-receipt check, replacing any earlier one.
void RegisterWmsDeliveryCheck();
// Removes the delivery-receipt check, so every PZ from a delivery is refused.
void UnregisterWmsDeliveryCheck();
// Both registrations above.
void RegisterWmsTasks();

// Step 1: the four tables and their indexes, in order. Database errors
// propagate.
void CreateTaskTablesV1(TUniConnection& connection);

// Whether WMS is switched on in that warehouse (0 = main) of the company;
// false when the WMS tables were never created. Database errors propagate.
bool WmsDeliveryReceiptCheck(TUniConnection& connection, int companyId, int warehouseId);

}  // namespace trelvik
