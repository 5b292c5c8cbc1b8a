// Balance tables kept in step with journal tables by triggers in the
// database itself, using only built-in SQL, so they stay right whichever
// program inserts, updates or deletes journal rows:
//   - a balance table holds one row per key (the key columns and "ilosc");
//     a row whose balance comes to 0 is deleted, so it holds only what is
//     not zero;
//   - a contribution says what one row of a journal table adds to one
//     balance: the key values and the amount as expressions of the row
//     "r.", under a condition or none;
//   - SQLite gets one row trigger per journal table and event (INSERT,
//     UPDATE, DELETE: the old row taken back, the new one added); SQL Server
//     one statement trigger per journal table over inserted and deleted,
//     summed per key into a table variable first;
//   - every amount is rounded to four decimals on its own before it is
//     added or taken back, as the journal's sums round it, so a quantity
//     finer than that (written by another program) keeps the balance equal
//     to the sum, and a row inserted and deleted again leaves nothing.
// The journal stays the truth: the balances are filled from its sums, and
// checked and rebuilt against them.
//
// Shared by the stock's own balance (stock/stock_balance.h), the WMS
// balances (wms/wms_balances.h) and those the bounds of document moves
// read (wms/wms_bound_balances.h, whose issues derive from the documents'
// sums).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/db/connection.h"
#include "platform/db/value.h"

namespace trelvik {

struct TFifoWriteLimit;

// The kind of a key column: its type in the table and in SQL Server's table
// variable.
enum class TBalanceKeyType { bkInt, bkText50, bkDateTime };

struct TBalanceKey {
  const char* Name;
  TBalanceKeyType Type;
  bool Nullable;
};

// One balance table: its key columns in the order of its index.
struct TBalanceTable {
  const char* Table;
  std::vector<TBalanceKey> Keys;
  // Whether TBalanceSet::Repair reads a key's journal rows through the
  // journal's index of the first key alone (the other keys compared with a
  // unary plus, which keeps SQLite off their indexes): a document's lines of
  // one product through the index by document, not through every line of the
  // product in the warehouse.
  bool RepairByFirstKey = false;
  // Whether the balance has, on SQLite too, a unique index of its key alone
  // (UniqueKeyIndexSql, made by a later schema step than the table): the
  // current SQLite triggers then update and delete its rows through their
  // key and insert a missing one after an update found none, without
  // reading the table first. SQLite runs an INSERT ... SELECT through a
  // temporary table whenever the trigger read the table it inserts into
  // before, which cost a row trigger more than all of its other statements.
  bool UniqueKey = false;
};

// What one row of a journal table adds to one balance.
struct TBalanceContribution {
  const TBalanceTable* Balance;
  const char* Source;     // the journal table
  const char* Condition;  // "" for every row
  std::vector<const char*> Keys;  // an expression per key of the balance
  const char* Amount;
  // Whether `Amount` is already rounded to four decimals (a change the
  // guard against REPLACE computed once for every balance it reaches), so
  // the SQLite triggers add it as it is.
  bool Rounded = false;
};

// Another table a derivation reads beside the balance it derives from,
// joined to it (INNER JOIN `Table` `Alias` ON `On`); `Columns` are the
// columns the derivation reads of it, among them its key "id": the table's
// own triggers (TBalanceSet::JoinTriggerSql) pass those of its changed rows.
struct TBalanceJoin {
  const char* Table;
  const char* Alias;
  const char* On;
  std::vector<const char*> Columns;
};

// What each row of another balance of the set (`From`, its row "r.": its
// keys and "r.ilosc") adds to a balance: the key values and the amount as
// expressions of that row and of the joined tables, under a condition. The
// amount need not be linear in r.ilosc (a document's lines netted per
// document), so a change of the row from v to w adds amount(w) -
// amount(v): it must be 0 where r.ilosc is 0, and the condition and the
// keys never read r.ilosc. The journal's sums of the balance derive from
// the journal's sums of `From`, not from its stored rows.
struct TBalanceDerivation {
  const TBalanceTable* Balance;
  const TBalanceTable* From;
  std::vector<TBalanceJoin> Joins;
  const char* Condition;  // "" for every row
  std::vector<const char*> Keys;
  const char* Amount;
};

// One key of a balance whose stored row disagrees with the journal: the key
// values as the database holds them, in the balance's order, what the table
// holds (0 without a row; several rows of one key summed, StoredRows of
// them) and what the journal gives.
struct TBalanceDifference {
  std::vector<TDbValue> Key;
  Currency Stored;
  Currency Journal;
  int64_t StoredRows = 0;
};

// A set of balances and the contributions and derivations that keep them.
// A derivation's balance follows its `From` in the same triggers: before a
// row of `From` changes, the derived balance takes the change of the
// amount (both read of the row as it stands), so no trigger fires
// another. On SQLite, where `From` and the derived balance have unique keys
// (TBalanceTable::UniqueKey), a row trigger writes the row of `From` and
// then the one derived row its change reaches directly: the row of `From`
// read as the change left it (less the change: as it stood before), the
// joined rows found by their keys, the derived row by its key; nothing is
// summed or grouped per row (otherwise, and in the first form, the change is
// summed per key from the row of `From` before it is written). On SQL Server a statement trigger derives from
// the rows of `From` the statement changed, set-based, and reads the rows it
// joins under locks held to the end of the transaction (the joined rows
// first, then the rows of `From` to be written), and the triggers of the
// joined tables read the rows of `From` under such locks too, so a
// concurrent change of a joined row (a document's company, a warehouse's
// boundary) waits for the lines' writer or is seen by it, whatever the
// isolation level.
class TBalanceSet {
 public:
  TBalanceSet(std::vector<const TBalanceTable*> tables,
              std::vector<TBalanceContribution> contributions,
              std::vector<TBalanceDerivation> derivations = {});

  // "id_a, id_b, ..." of the balance's keys, each with the prefix.
  static std::string KeyList(const TBalanceTable& balance, const std::string& prefix = {});

  // CREATE TABLE of the balance in the connection's dialect.
  std::string TableSql(TUniConnection& connection, const TBalanceTable& balance) const;
  // The index of the balance by its key with the amount: unique on SQL
  // Server (NULLs equal there, as the triggers match them, so two writers
  // can never add the same key twice), covering on SQLite.
  std::string KeyIndexSql(TUniConnection& connection, const TBalanceTable& balance) const;
  // SQLite: the statements that merge the rows of a key that another
  // program wrote twice into its first row (their sum; what readers summing
  // a key's rows read stays as it was), then the unique index of the key
  // alone, "ix_<table>_klucz", in order. The index is partial (WHERE ilosc
  // IS NOT NULL, every row, as the column is NOT NULL): only a statement
  // that names that condition uses it, so readers keep reading the covering
  // key index (KeyIndexSql) without a visit to the row.
  static std::vector<std::string> UniqueKeyIndexSql(const TBalanceTable& balance);
  // The balance's rows summed from its journal tables, zero sums left out:
  // SELECT <keys>, ilosc. Each quantity is rounded to four decimals before
  // it is added, as the triggers add it, so a sum of quantities finer than
  // that gives what the triggers keep.
  std::string JournalSums(const TBalanceTable& balance) const;
  // The triggers of one journal table in the connection's dialect: on
  // SQLite three named `name`_i, _u and _d; on SQL Server one named `name`.
  // `updateColumns` ("a, b"; empty for any update), the columns the
  // contributions read, limits the SQLite update trigger to statements that
  // set one of them, so other updates of the rows (a line's price) cost
  // nothing. It never names the table's key: an update setting rowid,
  // _rowid_ or oid names no column and would go around it (no contribution
  // reads the key).
  std::vector<std::string> TriggerSql(TUniConnection& connection, const char* source,
                                      const std::string& name,
                                      const std::string& updateColumns = {}) const;
  // The triggers of a table that derivations join (`table`), which keep
  // the derived balances when its rows change: what the rows of `From`
  // give with the new rows less what they gave with the old ones. On SQLite
  // three named `name`_i, _u (only when one of the joined columns changes)
  // and _d; on SQL Server one named `name`, over the rows whose joined
  // columns changed. Each reads the rows of `From` that the changed rows
  // join (on SQL Server under shared locks held to the end of the
  // transaction, as the other joined tables).
  std::vector<std::string> JoinTriggerSql(TUniConnection& connection, const char* table,
                                          const std::string& name) const;
  // TriggerSql and JoinTriggerSql as the first schema steps of derived
  // balances made them (for an upgrade's tests and benchmarks, and for those
  // steps themselves): a derived change summed per key in a derived table
  // for every row (SQLite), the joined rows read without locks (SQL
  // Server).
  std::vector<std::string> FirstDerivedTriggerSql(TUniConnection& connection,
                                                  const char* source, const std::string& name,
                                                  const std::string& updateColumns = {}) const;
  std::vector<std::string> FirstJoinTriggerSql(TUniConnection& connection, const char* table,
                                               const std::string& name) const;
  // The SQLite triggers as the balances' first schema steps made them: a
  // missing key inserted at 0, then the amount added and a 0 deleted through
  // the key index (for an upgrade's tests and benchmarks).
  std::vector<std::string> FirstSqliteTriggerSql(const char* source, const std::string& name,
                                                 const std::string& updateColumns = {}) const;
  // The SQLite triggers as the schema steps after those made them, before
  // each amount was rounded on its own: the row found by its key and
  // written by rowid, ROUND(balance + amount, 4) (for an upgrade's tests).
  std::vector<std::string> UnroundedSqliteTriggerSql(const char* source, const std::string& name,
                                                     const std::string& updateColumns = {}) const;
  // TriggerSql and JoinTriggerSql on SQLite as the schema steps before the
  // guard against rows a REPLACE deletes made them (for an upgrade's tests):
  // without the stash and its triggers.
  std::vector<std::string> UnguardedTriggerSql(TUniConnection& connection, const char* source,
                                               const std::string& name,
                                               const std::string& updateColumns = {}) const;
  std::vector<std::string> UnguardedJoinTriggerSql(TUniConnection& connection, const char* table,
                                                   const std::string& name) const;
  // TriggerSql and JoinTriggerSql on SQLite as the schema steps of the first
  // guard made them (for an upgrade's tests and benchmarks): the guard's
  // update triggers and the joined table's limited to the columns they
  // read (an update setting rowid, _rowid_ or oid went around them), a
  // NOT NULL column's default that a REPLACE writes not read.
  std::vector<std::string> FirstGuardTriggerSql(TUniConnection& connection, const char* source,
                                                const std::string& name,
                                                const std::string& updateColumns = {}) const;
  std::vector<std::string> FirstGuardJoinTriggerSql(TUniConnection& connection,
                                                    const char* table,
                                                    const std::string& name) const;
  // TriggerSql on SQLite as the schema steps of the guard covering rowids
  // and defaults made it (for an upgrade's tests and benchmarks): an update
  // took the old row back and added the new one apart, a row a REPLACE
  // deleted was taken back after the new one was added, whatever their keys.
  std::vector<std::string> CoveredGuardTriggerSql(TUniConnection& connection, const char* source,
                                                  const std::string& name,
                                                  const std::string& updateColumns = {}) const;
  // TriggerSql and JoinTriggerSql on SQLite as the schema steps of the
  // triggers moving a row kept or replaced on its id in one step made them
  // (for an upgrade's tests and benchmarks): the guard stashed the rows any
  // statement met, those of a statement that replaced nothing left until a
  // later trigger dropped them.
  std::vector<std::string> NettedTriggerSql(TUniConnection& connection, const char* source,
                                            const std::string& name,
                                            const std::string& updateColumns = {}) const;
  std::vector<std::string> NettedJoinTriggerSql(TUniConnection& connection, const char* table,
                                                const std::string& name) const;
  // TriggerSql on SQLite as the schema steps of the guard stashing only
  // under a statement that replaces made it (for an upgrade's tests and
  // benchmarks): a row a REPLACE moved on its id had its change computed
  // again in each statement of each balance, the guard's insert trigger
  // emptied the stash of what statements before left and read the replaced
  // row once per column, and a replaced row's contributions under a
  // condition were taken back in the statements of one trigger.
  std::vector<std::string> ProbedTriggerSql(TUniConnection& connection, const char* source,
                                            const std::string& name,
                                            const std::string& updateColumns = {}) const;
  // The statements that drop the triggers TriggerSql made under `name`: on
  // SQLite its three and their guard against REPLACE (the stash table and
  // its triggers, if there), on SQL Server the one.
  static std::vector<std::string> DropTriggerSql(const std::string& name, bool sqlServer = false);
  // The statements that fill the (empty) tables from the journal.
  std::vector<std::string> FillSql() const;

  // The number of stored balance rows that differ from the journal's sums
  // (a row missing on either side counts once); 0 when all agree. With
  // `rebuild`, the balances that differ are deleted and filled again from
  // the journal. Runs in one transaction (joining the caller's).
  int Check(TUniConnection& connection, bool rebuild) const;

  // The keys of `balance` whose stored row differs from the journal's sum:
  // a row missing on either side, a row of 0, several rows of one key, an
  // amount not equal when both are rounded to four decimals. Reads only, in
  // the caller's (read) transaction; it reads the whole journal.
  std::vector<TBalanceDifference> Differences(TUniConnection& connection,
                                              const TBalanceTable& balance) const;
  // Brings the rows of `found` (from Differences) from `next` on to the
  // journal, in one transaction (joining the caller's): where a key's stored
  // rows still differ from its sum, they are replaced by one row of that sum
  // (none for 0). A key whose stored rows are as Differences found them (the
  // same sum in as many rows) takes the sum Differences read: every write of
  // the journal since went through the triggers, which move the stored rows
  // as they move the sum, so rows left as they were mean a sum left as it
  // was. Any other key's sum is read again inside the transaction (a
  // terminal's write since, or another program's mend): its journal rows
  // only (RepairByFirstKey: through the first key's index), and for a
  // derived balance the stored rows of the balance it derives from (a
  // warehouse's issues from the document sums, not from every line of the
  // product), which the check repairs first. Stops before a key once the
  // `limit` of one write transaction is spent (its time since the call
  // began, or its number of keys; each call at least one key), so the write
  // lock is held briefly; `next` comes back as the first key not
  // yet brought (found.size() once all are). Returns the keys it wrote,
  // with the amounts they held and were given.
  std::vector<TBalanceDifference> Repair(TUniConnection& connection,
                                         const TBalanceTable& balance,
                                         const std::vector<TBalanceDifference>& found,
                                         size_t& next, const TFifoWriteLimit& limit) const;
  const std::vector<const TBalanceTable*>& Tables() const { return FTables; }

 private:
  // How a SQLite trigger writes a balance row, by the schema steps that made
  // it: through the key index, by rowid with the sum rounded, by rowid with
  // each amount rounded first (the current one); and the current one's
  // take-back of a row a REPLACE deleted, whose insert of a missing row
  // reads nothing of the balance (no temporary table); and the current
  // triggers', every balance row written through the unique index of its
  // key (SqliteApplyKeyed), which the schema steps of the current triggers
  // give every balance on SQLite; and the current take-back without the
  // contributions taken back apart (TakenBackApart).
  enum class TSqliteForm { sfByKey, sfUnrounded, sfRounded, sfTakeBack, sfKeyed, sfTakeBackRest };
  // How the triggers keep derived balances, by the schema steps that made
  // them: summed per key for every row without locks (the first), written
  // directly per row on SQLite and under locks on SQL Server (the current
  // one).
  enum class TDerivedForm { dfSummed, dfDirect };
  // The guard of the current SQLite triggers against rows a REPLACE
  // deletes (SqliteReplaceGuard), which only the current derived form has:
  // none (before it), the first one, the one covering rowids and defaults,
  // the netted one (which also moves a row an update or a REPLACE at its
  // rowid changes in one step per balance where its key stays), the probed
  // one (the netted one stashing only under a statement that replaces), the
  // current one (the probed one computing a moved row's change once and
  // taking back a contribution under a condition apart: TakenBackApart).
  enum class TGuardForm { gfNone, gfFirst, gfCovered, gfNetted, gfProbed, gfCurrent };
  std::vector<std::string> TriggerSqlOf(TUniConnection& connection, const char* source,
                                        const std::string& name, const std::string& updateColumns,
                                        TDerivedForm derived,
                                        TGuardForm guard = TGuardForm::gfCurrent) const;
  std::vector<std::string> JoinTriggerSqlOf(TUniConnection& connection, const char* table,
                                            const std::string& name, TDerivedForm derived,
                                            TGuardForm guard = TGuardForm::gfCurrent) const;
  std::vector<std::string> SqliteTriggers(const char* source, const std::string& name,
                                          const std::string& updateColumns, TSqliteForm form,
                                          TDerivedForm derived = TDerivedForm::dfDirect) const;
  // The statements of a SQLite row trigger of `source` on `event`. With
  // `netted`, an update that keeps every key and condition (SqliteSteady)
  // adds to each balance row it reaches the new amount less the old one in
  // one step; with `changes` too (the distinct amounts of the source's
  // contributions), that change is the row's column "zmiana<k>" of the k-th
  // amount, rounded already (SqliteReplaceGuard's stash computes it once).
  std::string SqliteBody(const char* source, const char* event, TSqliteForm form,
                         TDerivedForm derived, bool netted = false,
                         const std::vector<std::string>* changes = nullptr) const;
  // Whether the current guard takes a replaced row's contribution `c` back
  // in a trigger of its own, under c's condition (as its WHEN), by one
  // upsert of the balance row found through its key: a contribution with a
  // condition to a balance whose update by its key may reach several rows
  // (no unique key) and from which nothing derives. Under its condition in
  // the statements, the missing row was inserted by an INSERT ... SELECT
  // after the update had read the balance, which SQLite runs through a
  // temporary table; in a trigger of the stash each was made and freed for
  // every replaced row, a system call each time.
  bool TakenBackApart(const TBalanceContribution& c) const;
  // Whether an update keeps every contribution of `source`'s row where it
  // was (its keys and its condition, or its condition false before and
  // after), in terms of OLD and NEW.
  std::string SqliteSteady(const char* source) const;
  // The trigger, `last` run after its statements, `when` (" WHEN ...")
  // its condition.
  std::string SqliteTrigger(const char* source, const std::string& name, const char* event,
                            const std::string& columns, TSqliteForm form, TDerivedForm derived,
                            const std::string& last = {}, bool netted = false,
                            const std::string& when = {}) const;
  std::string SqlServerApply(const TBalanceTable& balance, const char* source, int number,
                             TDerivedForm derived) const;
  // The statements a row `row` ("NEW" or "OLD") of the journal adds
  // through `c` to the balances derived from c's balance (SQLite): summed
  // per key from c's balance row as it stands, before it is added to that
  // balance itself (the first form, and any balance without UniqueKey); or,
  // for a balance and derived balances with UniqueKey in the current form,
  // after it was added, each derived row written through its key.
  std::string SqliteDerivedSummed(const TBalanceContribution& c, const std::string& row) const;
  std::string SqliteDerivedKeyed(const TBalanceContribution& c, const std::string& row) const;
  // The balances derived from `balance` given the change in the table
  // variable `var` (SQL Server), before it is applied.
  std::string SqlServerDerived(const TBalanceTable& balance, const std::string& var, int number,
                               TDerivedForm derived) const;
  // The table hints (" WITH (...)", or empty for none) a derivation's read
  // puts after the rows it derives from and after each joined table, the
  // first and the others.
  struct TReadHints {
    std::string From, First, Others;
  };
  // SELECT <keys>, <amount> AS ilosc of `d` over the rows `from` (a table
  // or a subquery, "r"), the join on `table` read from `joined` instead
  // when both are given (without a hint).
  static std::string DerivationSelect(const TBalanceDerivation& d, const std::string& from,
                                      const std::string& amount, const char* table = nullptr,
                                      const std::string& joined = {},
                                      const TReadHints& hints = {});

  std::vector<const TBalanceTable*> FTables;
  std::vector<TBalanceContribution> FContributions;
  std::vector<TBalanceDerivation> FDerivations;
};

}  // namespace trelvik
