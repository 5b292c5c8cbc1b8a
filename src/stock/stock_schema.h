// Schema of the stock subsystem: migration module "Towary".
//
// Eleven numbered steps create and widen every stock table: the catalogue
// (towar, towar_skladnik), documents and lines (magazyn_dokument,
// magazyn_pozycja), warehouses (magazyn), orders (zamowienie and its lines
// and realizations), alternative units and price lists, inventories, and the
// FIFO/FEFO batch tables with their opening contents. The tables refer to
// table firma, so module "Firmy" must be migrated before this one.
//
// RegisterStockSchema() puts the steps on a migrator; the migrator runs each
// step procedure inside that step's own transaction and records it in
// wersja_bazy. A step procedure catches nothing: a failing statement raises
// EDatabaseError, and the migrator rolls the whole step back.
#pragma once

#include <string>
#include <vector>

#include "foundation/migrator.h"
#include "platform/db/connection.h"

namespace trelvik {

// The module name under which the steps are registered and recorded.
inline constexpr const char* kStockSchemaModule = "Towary";
// The highest version of the module.
inline constexpr int kStockSchemaVersion = 11;

// One step of the module as registered.
struct TStockSchemaStep {
  int Version = 0;
  std::string Description;
  void (*Proc)(TUniConnection& connection) = nullptr;
};

// The eleven steps in version order.
const std::vector<TStockSchemaStep>& StockSchemaSteps();

// Registers the steps of "Towary" on `migrator`, in version order. A second
// call on a migrator that already has the module changes nothing. Raises
// EDbMigration when the migrator refuses a step.
void RegisterStockSchema(TDbMigrator& migrator);
// The same on the process-wide migrator, TDbMigrator::Global().
void RegisterStockSchema();

// Step procedures. Each runs its statements on `connection` in order and
// lets database errors propagate.

// 1: towar, towar_skladnik, magazyn_dokument, magazyn_pozycja and their
//    indexes.
void CreateProductTablesV1(TUniConnection& connection);
// 2: document kinds and sources up to 20.
void WidenDocumentKindsV2(TUniConnection& connection);
// 3: line roles up to 20, table magazyn, warehouse columns of documents and
//    lines.
void CreateWarehousesV3(TUniConnection& connection);
// 4: party and sales-invoice columns of documents.
void AddIssuePartyV4(TUniConnection& connection);
// 5: orders, order lines, realizations; the order of a document.
void CreateOrdersV5(TUniConnection& connection);
// 6: alternative units, unit columns of lines, price lists.
void CreateUnitsAndPriceListsV6(TUniConnection& connection);
// 7: inventories and their lines.
void CreateInventoryV7(TUniConnection& connection);
// 8: the blind-count flag of inventories.
void AddBlindCountV8(TUniConnection& connection);
// 9: batch columns, FIFO/FEFO tables and their opening contents taken from
//    the stock as it stands when the step runs.
void CreateFifoBatchesV9(TUniConnection& connection);
// 10: purchase-invoice columns of documents.
void AddDeliveryReceiptV10(TUniConnection& connection);
// 11: count start and end of inventories.
void AddCountTimesV11(TUniConnection& connection);

}  // namespace trelvik
