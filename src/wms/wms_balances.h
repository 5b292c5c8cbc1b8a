// Balances of the move journal and of the stock documents, kept in step with
// every write by triggers in the database itself, so the located stock, the
// book stock of a warehouse and the open part of a document are read without
// summing history:
//   "wms_saldo_lokalizacji" - per company, warehouse, location, product,
//     batch and expiry (exact texts and values, as the journal's GROUP BY
//     groups them): moves into the location minus moves out of it;
//   "wms_saldo_magazynu" - per warehouse (COALESCE(id_magazyn, 0) of the
//     document lines) and product: the sum of the document lines;
//   "wms_saldo_roznicy" - per warehouse and product: the document lines
//     less the located stock of every company's moves (the products whose
//     book and located stock differ);
//   "wms_saldo_dokumentu" - per warehouse, stock document and product: the
//     document's lines minus what moves cover (into locations positive, out
//     of them negative).
// A row whose balance comes to 0 is deleted, so each table holds only what
// is in stock or open; each quantity is rounded to four decimals before it
// is added or taken back, as the journal's sums in the check round it. The
// triggers fire on inserts, updates and deletes of wms_ruch and
// magazyn_pozycja, whichever program writes, using only built-in SQL
// (SQLite: row triggers; SQL Server: one statement trigger per table over
// inserted and deleted). The journal stays the truth: CheckWmsBalances
// compares the stored balances with its sums and rebuilds them.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace trelvik {

class TBalanceSet;

// The statements that create the four tables, their indexes, covering
// indexes of a product's lines and batch rows (magazyn_pozycja,
// magazyn_partia) and the triggers in the connection's dialect, in order.
std::vector<std::string> WmsBalanceSchemaSql(TUniConnection& connection);
// The statements that fill the (empty) tables from the journal and the
// document lines, in order.
std::vector<std::string> WmsBalanceFillSql();

// The statements that remove the triggers and the four tables again, as
// before the schema step (SQLite).
std::vector<std::string> WmsBalanceDropSql();

// Schema step: creates the tables, indexes and triggers and fills them from
// the existing journal and documents. Database errors propagate.
void CreateWmsBalancesV4(TUniConnection& connection);

// Each step that makes the triggers (4, 6, 8) makes them as a new database
// gets them now.
//
// Schema step 6: drops the triggers of step 4 and creates them again, each
// balance row found by its key and then written by rowid (SQLite), a
// transfer between two locations left out of the difference and document
// balances, and on SQLite the lines' update trigger waiting for the columns
// the balances read. On SQL Server only the journal's trigger, whose
// contributions changed. The balances stay as they are: their sums are the
// same. Database errors propagate.
void RecreateWmsBalanceTriggersV6(TUniConnection& connection);
// The statements that put back the triggers as step 4 made them, before
// step 6 (SQLite; for an upgrade's tests and benchmarks); the wersja_bazy
// row is left to the caller.
std::vector<std::string> WmsBalanceTriggerUndoSql();

// Schema step 8: drops the triggers of both journal tables and creates them
// again in both dialects, each quantity rounded to four decimals before it
// is added or taken back, as CheckWmsBalances and the balance check sum the
// journal. The balances stay as they are (a row that quantities finer than
// four decimals left off the journal's sum before is the check's to
// repair). Database errors propagate.
void RoundWmsBalanceTriggersV8(TUniConnection& connection);
// The statements that put back the triggers as step 6 made them, before
// step 8 (SQLite; for an upgrade's tests); the wersja_bazy row is left to
// the caller.
std::vector<std::string> WmsBalanceUnroundedTriggerSql();

// Schema step 11: on SQLite the triggers of both journal tables and those
// of the bounds' balances (wms_bound_balances.h) dropped and made again as a
// new database gets them: guarded against the rows a REPLACE INTO, INSERT
// OR REPLACE or UPDATE OR REPLACE deletes through a conflict on the key or
// another unique index, which SQLite deletes without their delete triggers
// while recursive triggers are off (each replaced row is taken back once,
// recursive triggers on or off). Nothing on SQL Server, which has no
// REPLACE: a MERGE or a DELETE and an INSERT fire the statement triggers
// with the rows they removed in deleted. The balances stay as they are.
// Database errors propagate.
void GuardWmsBalanceTriggersV11(TUniConnection& connection);
// The statements that put back the triggers of both sets of balances as
// step 10 left them, before step 11 (SQLite; for an upgrade's tests); the
// wersja_bazy row is left to the caller.
std::vector<std::string> WmsBalanceGuardUndoSql(TUniConnection& connection);

// Schema step 12: on SQLite the triggers of step 11 made again as a new
// database gets them: the guard's update triggers, and the update triggers
// of the documents and the WMS settings, fire for an update setting rowid,
// _rowid_ or oid too (a list of the key's columns let it go around them),
// and a NOT NULL column's default that a REPLACE writes in place of a NULL
// is the value the guard matches. Nothing on SQL Server. The balances stay
// as they are. Database errors propagate.
void CoverWmsBalanceGuardV12(TUniConnection& connection);
// The statements that put back the triggers of both sets of balances as
// step 11 first made them, before step 12 (SQLite; for an upgrade's tests
// and benchmarks); the wersja_bazy row is left to the caller.
std::vector<std::string> WmsBalanceFirstGuardSql(TUniConnection& connection);

// Schema step 13: on SQLite the unique index of each balance's key
// (TBalanceSet::UniqueKeyIndexSql, rows of a key written twice merged
// first; those of the bounds' balances have theirs) and the triggers of
// both sets of balances made again as a new database gets them: every
// balance row written through that index, an update that keeps a row's
// keys and conditions moving each row it reaches once by the difference,
// and a REPLACE of a row on its own id doing the same (the row it replaced
// no longer taken back apart). Nothing on SQL Server. The balances stay as
// they are. Database errors propagate.
void NetWmsBalanceTriggersV13(TUniConnection& connection);
// The statements that put back the triggers of both sets of balances as
// step 12 made them and drop the indexes of step 13, before step 13
// (SQLite; for an upgrade's tests); the wersja_bazy row is left to the
// caller.
std::vector<std::string> WmsBalanceCoveredGuardSql(TUniConnection& connection);

// Schema step 14: on SQLite the triggers of both sets of balances made
// again as a new database gets them: their guard stashes the rows a
// statement would replace only under a statement that replaces (a REPLACE
// INTO, INSERT or UPDATE OR REPLACE), so no stashed row outlives its
// statement (stock/balance_replace.cpp). Nothing on SQL Server. The
// balances stay as they are. Database errors propagate.
void ProbeWmsBalanceGuardV14(TUniConnection& connection);
// The statements that put back the triggers of both sets of balances as
// step 13 made them, before step 14 (SQLite; for an upgrade's tests); the
// wersja_bazy row is left to the caller.
std::vector<std::string> WmsBalanceNettedSql(TUniConnection& connection);

// Schema step 15: on SQLite the triggers of both sets of balances made
// again as a new database gets them: a row a REPLACE writes on its own id
// moves the balances by a change their guard computes once, and a move a
// REPLACE deletes is taken back without a temporary table
// (stock/balance_replace.cpp, TBalanceSet::TakenBackApart). Nothing on SQL Server. The balances stay as
// they are. Database errors propagate.
void OnceWmsBalanceChangeV15(TUniConnection& connection);
// The statements that put back the triggers of both sets of balances as
// step 14 made them, before step 15 (SQLite; for an upgrade's tests); the
// wersja_bazy row is left to the caller.
std::vector<std::string> WmsBalanceProbedSql(TUniConnection& connection);

// The number of stored balance rows that differ from the journal's sums
// (a row missing on either side counts once), those of the bounds' balances
// (wms_bound_balances.h) included; 0 when all agree. With `rebuild`,
// balances that differ are all deleted and filled again from the journal,
// each set of balances in one transaction (joining the caller's). Read on
// demand (an administrator's check): it reads the whole journal.
int CheckWmsBalances(TUniConnection& connection, bool rebuild);

// The four balances and the contributions that keep them, for a check that
// compares and repairs them key by key (stock/balance_triggers.h).
const TBalanceSet& WmsBalanceSet();

}  // namespace trelvik
