// Schema module "Wms": the WMS settings of warehouses (wms_magazyn), zones
// (wms_strefa), locations (wms_lokalizacja), fixed product places
// (wms_towar) and the move journal (wms_ruch), and the product usage check
// "WMS" that keeps a product with places or moves from being deleted.
//
// Warehouse 0 (the main one) is stored as 0 in every id_magazyn column of the
// module, never NULL. The tables refer to firma and towar, so modules
// "Firmy" and "Towary" are migrated first.
//
// Registration is explicit and idempotent; the program (and each test
// binary) calls it where it registers its schema modules.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik {

inline constexpr const char* kWmsSchemaModule = "Wms";
// The latest step: 1 the tables, 2 the indexes of the move journal, 3 the
// index of the moves by document and product, 4 the balances kept by
// triggers (wms_balances.h), 5 the journal's indexes of step 2 dropped and,
// on SQLite, that of step 3 kept for moves with a document only, 6 the
// balance triggers made again (wms_balances.h), 7 on SQLite the indexes by
// document and by task of step 1 kept for moves with one only, 8 the balance
// triggers made again, each quantity rounded to four decimals before it is
// added (wms_balances.h), 9 the balances of the document moves' bounds
// (wms_bound_balances.h), 10 their triggers at a few rows a line and the
// indexes of document sums and open documents by product, 11 and 12 the
// balance triggers guarded against rows a REPLACE deletes, 13 each balance
// row written through a unique index of its key and a row kept or replaced
// on its id moved in one step, 14 the guard stashing only under a statement
// that replaces, 15 the change of a row replaced on its id computed once
// and a replaced move taken back without a temporary table
// (wms_balances.h).
inline constexpr int kWmsSchemaVersion = 15;
// The name of the product usage check this module registers.
inline constexpr const char* kWmsUsageCheckName = "WMS";

// Registers "Firmy", the stock modules and then steps "Wms" v1 to v9 on
// TDbMigrator::Global(); a second call changes nothing.
void RegisterWmsSchema();
// Registers the product usage check "WMS" with the product repository,
// replacing an earlier registration of that name.
void RegisterWmsProductUsage();
// Removes the usage check "WMS"; nothing happens when it is not registered.
void UnregisterWmsProductUsage();
// Both registrations above.
void RegisterWms();

// Step 1: the five tables and six indexes. Database errors propagate.
void CreateWmsTablesV1(TUniConnection& connection);
// Step 2: covering indexes of wms_ruch for the sums of one warehouse and of
// one location, the batch book stock of a warehouse (magazyn_partia), and
// on SQLite the book-stock index of magazyn_pozycja by COALESCE(id_magazyn, 0). They change no answer, only how it is read.
void CreateWmsJournalIndexesV2(TUniConnection& connection);
// Step 3: the index of wms_ruch by document, product and warehouse, for the
// part of a document's product that moves already cover. Changes no answer.
void CreateWmsDocumentIndexV3(TUniConnection& connection);
// Step 5: drops the three wms_ruch indexes of step 2 (the balances of step 4
// answer the sums they served) and, on SQLite, recreates that of step 3 for
// moves with a document only (a partial index), so that appending a move
// touches fewer pages of a long journal. Changes no answer.
void NarrowWmsJournalIndexesV5(TUniConnection& connection);
// Step 7: on SQLite, recreates the wms_ruch indexes by document
// (ix_wms_ruch_dokument) and by task (ix_wms_ruch_zadanie) for moves that
// have one (partial indexes): a move without either no longer writes a page
// of each. Nothing on SQL Server. Changes no answer.
void NarrowWmsJournalNullIndexesV7(TUniConnection& connection);
// The statements that take step 5 back on SQLite, leaving the journal's
// indexes as steps 2 and 3 made them (for an upgrade's tests and
// benchmarks); the wersja_bazy row is left to the caller.
std::vector<std::string> WmsJournalIndexUndoSql();

// The usage check: "ma lokalizacje albo ruchy w magazynie WMS" when the
// product has a fixed place or a move, else empty (also when the module was
// never migrated).
std::string WmsProductUsage(TUniConnection& connection, int productId);

}  // namespace trelvik
