// A counter per product that grows whenever something the product's FIFO
// valuation is computed from changes, kept by triggers in the database
// itself (only built-in SQL), so it grows whichever program writes:
//   - a stock line of the product inserted or deleted;
//   - a line updated in a column the valuation reads (product, document,
//     position, quantity, role, warehouse, batch, expiry, requested line),
//     or in its price when the line adds stock: the price of an issue line
//     is what the valuation writes, not what it reads, so the rebuild's own
//     price writes leave the counter alone;
//   - the date or kind of a document of the product's lines.
// Table "magazyn_wycena_zmiany" (id_towar, licznik); a product without a row
// counts 0. A reader that computed a valuation outside the write lock reads
// the counter in the same snapshot and again under the lock: the same
// number means the lines it valued are still the lines.
//
// Module "TowaryWycena", this program's own (as "TowaryIndeksy"), steps 1
// and 2. SQLite gets row triggers, SQL Server one statement trigger per
// table that collects the products first. Step 2 (SQLite only) also counts
// a line moved to another rowid (SET id, rowid, _rowid_ or oid) and the
// lines a REPLACE INTO, INSERT OR REPLACE or UPDATE OR REPLACE deletes
// without their delete triggers (a line replaced on its id by one of
// another product, a line an update moves onto).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik {

inline constexpr const char* kFifoChangeSchemaModule = "TowaryWycena";
inline constexpr int kFifoChangeSchemaVersion = 2;

// Registers the module's steps with TDbMigrator::Global() (idempotent).
void RegisterFifoChangeSchema();

// The statements of step 1 in the connection's dialect: the table, then the
// triggers of magazyn_pozycja and magazyn_dokument.
std::vector<std::string> FifoChangeCounterSql(TUniConnection& connection);

// The statements that put back the SQLite triggers as step 1 made them,
// before step 2 (for an upgrade's tests); the wersja_bazy row is left to
// the caller.
std::vector<std::string> FifoChangeCounterStepTwoUndoSql();

// The product's counter (0 without a row). Reads one row, in the caller's
// transaction; raises the database's errors.
int64_t FifoChangeCount(TUniConnection& connection, int productId);

}  // namespace trelvik
