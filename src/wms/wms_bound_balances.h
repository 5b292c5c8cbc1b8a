// The balances the bounds of moves covering stock documents read
// (TWmsRepository::DocumentMoveBounds), kept in step with every write by
// triggers in the database itself, as the balances of wms_balances.h are,
// so a bound costs a few row reads however long the history:
//   "wms_saldo_pozycji" - per stock document, product and warehouse
//     (COALESCE(id_magazyn, 0) of the lines): the sum of the document's
//     lines of the product;
//   "wms_saldo_wydan" - per company, warehouse and product: what the
//     company's documents above the warehouse's document boundary issued
//     while WMS is on there (each document's lines of the product netted,
//     a document whose sum is below 0 issuing it), less every move of the
//     company out of the warehouse's locations (a take-out, with or without
//     a document).
// The second follows the first in the same triggers (a document's issue
// changes as its sum passes 0), and triggers of the stock documents and of
// the WMS settings take a document's rows to its new company, and a
// warehouse's to its new boundary or switch, whoever writes them. A row
// whose balance comes to 0 is deleted; each quantity is rounded to four
// decimals before it is added, as the balance check sums it. The journal
// and the lines stay the truth: the balance check (wms_balance_check.h)
// and CheckWmsBalances compare these balances with their sums and repair
// them.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik {

class TBalanceSet;

// The statements that create both tables, their indexes and the triggers
// of the lines, the journal, the stock documents and the WMS settings in
// the connection's dialect, in order, as step 9 makes them (step 10 makes
// the triggers of the lines, and on SQL Server those of the documents and
// the settings, again).
std::vector<std::string> WmsBoundBalanceSchemaSql(TUniConnection& connection);
// The statements that fill the (empty) tables from the lines, the
// documents, the settings and the journal, in order.
std::vector<std::string> WmsBoundBalanceFillSql();
// The statements that remove the triggers and both tables again, as before
// the schema step (SQLite; for an upgrade's tests and benchmarks).
std::vector<std::string> WmsBoundBalanceDropSql();

// Schema step 9 of "Wms": creates the tables, indexes and triggers and
// fills them from the existing lines and journal. Database errors
// propagate.
void CreateWmsBoundBalancesV9(TUniConnection& connection);

// Schema step 10 of "Wms": a document line costs a few row reads and
// writes whatever the history.
//   - SQLite: both balances get a unique index of their key (a key another
//     program wrote twice merged into one row first), and the triggers of
//     the lines are made again: a line's change writes its document's sum
//     through its key, then the one issue row that sum's change reaches,
//     found by its key, from the sum after the change less the line (step 9
//     summed a derived table per line); none of them needs a temporary table
//     to insert a missing row.
//   - SQL Server: the lines' trigger is made again to lock the documents
//     and settings of the statement's lines before it reads their document
//     sums, and read them under those locks; those of the documents and the
//     settings to read the document sums and the rows they join under shared
//     locks held to the end of the transaction.
//   - Then an index of the document sums by product and warehouse (the
//     balance check's repair of an issue row), one of the documents' open
//     part by warehouse and product and one of a company's products with
//     batches (the put-away and take-out lists).
// The balances stay as they are: their sums are the same. Database errors
// propagate.
void KeepWmsBoundBalancesPerLineV10(TUniConnection& connection);
// Its statements in the connection's dialect, in order.
std::vector<std::string> WmsBoundBalanceStepTenSql(TUniConnection& connection);
// The statements that put back the triggers and indexes as step 9 left
// them, before step 10 (SQLite; for an upgrade's tests and benchmarks);
// the wersja_bazy row is left to the caller.
std::vector<std::string> WmsBoundBalanceStepTenUndoSql(TUniConnection& connection);

// Part of schema step 11 of "Wms" (GuardWmsBalanceTriggersV11): on SQLite
// the triggers of every source dropped and made again as a new database gets
// them, guarded against the rows a REPLACE deletes without their delete
// triggers (stock/balance_triggers_sql.h); those of the journal and of the
// joined tables also leave the forms step 9 made them in. Nothing on SQL
// Server.
std::vector<std::string> WmsBoundBalanceGuardSql(TUniConnection& connection);
// The statements that put back the triggers as step 10 left them, before
// step 11 (SQLite; for an upgrade's tests).
std::vector<std::string> WmsBoundBalanceGuardUndoSql(TUniConnection& connection);

// The statements that put back the triggers as step 11 first made them,
// before step 12 of "Wms" (SQLite; for an upgrade's tests and benchmarks).
std::vector<std::string> WmsBoundBalanceFirstGuardSql(TUniConnection& connection);
// The statements that put back the triggers as the guard covering rowids
// and defaults made them (WMS step 12), before the journal tables' triggers
// moved a row kept or replaced on its id in one step (SQLite; for an
// upgrade's tests).
std::vector<std::string> WmsBoundBalanceCoveredGuardSql(TUniConnection& connection);
// The statements that put back the triggers as WMS step 13 made them, before
// their guard stashed rows only under a statement that replaces (SQLite; for
// an upgrade's tests).
std::vector<std::string> WmsBoundBalanceNettedSql(TUniConnection& connection);
// The statements that put back the triggers as WMS step 14 made them, before
// a line replaced on its id had its change computed once (SQLite; for an
// upgrade's tests).
std::vector<std::string> WmsBoundBalanceProbedSql(TUniConnection& connection);

// Both balances and what keeps them, for the checks that compare and
// repair them (stock/balance_triggers.h).
const TBalanceSet& WmsBoundBalanceSet();

}  // namespace trelvik
