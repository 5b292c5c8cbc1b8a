// The book stock of every product per warehouse, kept in table
// "magazyn_stan" (id_towar, id_magazyn, ilosc) by triggers on
// magazyn_pozycja (stock/balance_triggers.h), so a product's stock is read
// from a row or two instead of summing every line the product ever had:
// per product and warehouse of the line (COALESCE(id_magazyn, 0)), the sum
// of the signed line quantities; a product and warehouse whose lines sum to
// 0 has no row. The triggers fire whichever program writes the lines; the
// lines stay the truth, and CheckStockBalance compares the table with their
// sums and rebuilds it.
//
// The table is step 2 of module "TowaryIndeksy" (stock/product_repository.h),
// which is this program's own: the accounting program migrates "Towary";
// steps 3 and 4 make its triggers again. Each step that makes the triggers
// makes them as a new database gets them now.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik {

class TBalanceSet;

// The statements that create the table, its index and the triggers in the
// connection's dialect, then fill it from the lines, in order.
std::vector<std::string> StockBalanceSql(TUniConnection& connection);
// The statements that remove the triggers and the table again (SQLite).
std::vector<std::string> StockBalanceDropSql();

// Schema step: runs StockBalanceSql. Database errors propagate.
void CreateStockBalanceV2(TUniConnection& connection);

// Schema step 3: on SQLite drops the triggers of step 2 and creates them
// again, each balance row found by its key and then written by rowid; the
// table stays as it is. Nothing on SQL Server, whose statement trigger was
// unchanged then. Database errors propagate.
void RecreateStockBalanceTriggersV3(TUniConnection& connection);
// The statements that put back the triggers as step 2 made them, before
// step 3 (SQLite; for an upgrade's tests and benchmarks); the wersja_bazy
// row is left to the caller.
std::vector<std::string> StockBalanceTriggerUndoSql();

// Schema step 4: drops the triggers and creates them again in both
// dialects, each line's quantity rounded to four decimals before it is
// added or taken back, as CheckStockBalance and the balance check sum the
// lines; the table stays as it is (a row that quantities finer than four
// decimals left off the lines' sum before is the check's to repair).
// Database errors propagate.
void RoundStockBalanceTriggersV4(TUniConnection& connection);
// The statements that put back the triggers as step 3 made them, before
// step 4 (SQLite; for an upgrade's tests); the wersja_bazy row is left to
// the caller.
std::vector<std::string> StockBalanceUnroundedTriggerSql();

// Schema step 5: on SQLite drops the triggers and creates them again,
// guarded against the lines a REPLACE INTO, INSERT OR REPLACE or UPDATE OR
// REPLACE deletes through a conflict on the key or another unique index
// (SQLite deletes them without their delete triggers while recursive
// triggers are off): each replaced line is taken back once, recursive
// triggers on or off. Nothing on SQL Server, which has no REPLACE (a MERGE
// or a DELETE and an INSERT pass the removed lines to the statement
// trigger in deleted). The table stays as it is. Database errors propagate.
void GuardStockBalanceTriggersV5(TUniConnection& connection);
// The statements that put back the triggers as step 4 made them, before
// step 5 (SQLite; for an upgrade's tests).
std::vector<std::string> StockBalanceGuardUndoSql(TUniConnection& connection);

// Schema step 6: on SQLite the triggers dropped and made again as step 5
// makes them now: the guard's update triggers fire for an update setting
// rowid, _rowid_ or oid too (a list of the key's columns let it go around
// them), and a NOT NULL column's default that a REPLACE writes in place of
// a NULL is the value the guard matches. Nothing on SQL Server. Database
// errors propagate.
void CoverStockBalanceGuardV6(TUniConnection& connection);
// The statements that put back the triggers as step 5 first made them,
// before step 6 (SQLite; for an upgrade's tests and benchmarks).
std::vector<std::string> StockBalanceFirstGuardSql(TUniConnection& connection);

// Schema step 7: on SQLite the unique index of the balance's key
// (TBalanceSet::UniqueKeyIndexSql, rows of a key written twice merged
// first) and the triggers made again as step 5 makes them now: every row
// written through that index, an update that keeps a line's product and
// warehouse moving its row once by the difference, and a REPLACE of a line
// on its own id doing the same (the line it replaced no longer taken back
// apart). Nothing on SQL Server. Database errors propagate.
void NetStockBalanceTriggersV7(TUniConnection& connection);
// The statements that put back the triggers as step 6 made them and drop
// the index of step 7, before step 7 (SQLite; for an upgrade's tests).
std::vector<std::string> StockBalanceCoveredGuardSql(TUniConnection& connection);

// Schema step 8: on SQLite the triggers made again as step 5 makes them
// now: the guard stashes the lines a statement would replace only under a
// statement that replaces (a REPLACE INTO, INSERT or UPDATE OR REPLACE), so
// no stashed line outlives its statement (stock/balance_replace.cpp).
// Nothing on SQL Server. Database errors propagate.
void ProbeStockBalanceGuardV8(TUniConnection& connection);
// The statements that put back the triggers as step 7 made them, before
// step 8 (SQLite; for an upgrade's tests).
std::vector<std::string> StockBalanceNettedSql(TUniConnection& connection);

// Schema step 9: on SQLite the triggers made again as step 5 makes them
// now: a line a REPLACE writes on its own id moves the balance by a change
// the guard computes once (stock/balance_replace.cpp). Nothing on SQL
// Server. Database errors propagate.
void OnceStockBalanceChangeV9(TUniConnection& connection);
// The statements that put back the triggers as step 8 made them, before
// step 9 (SQLite; for an upgrade's tests).
std::vector<std::string> StockBalanceProbedSql(TUniConnection& connection);

// The number of stored rows that differ from the lines' sums (a row missing
// on either side counts once); 0 when all agree. With `rebuild`, a table
// that differs is emptied and filled again from the lines, in one
// transaction (joining the caller's). Run on demand (an administrator's
// check): it reads every line.
int CheckStockBalance(TUniConnection& connection, bool rebuild);

// The balance and the contribution of the lines that keep it, for a check
// that compares and repairs it key by key (stock/balance_triggers.h).
const TBalanceSet& StockBalanceSet();

}  // namespace trelvik
