// The SQL text the two halves of the balance triggers share: the balances
// fed by their journals (balance_triggers.cpp) and those derived from other
// balances (balance_derivations.cpp). Internal to the balance code of the
// stock library; its users include stock/balance_triggers.h.
#pragma once

#include <string>
#include <vector>

#include "stock/balance_triggers.h"

namespace trelvik::balance_sql {

// `text` with every `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to);
// `parts` joined with `separator`.
std::string Join(const std::vector<std::string>& parts, const char* separator);
// Whether `c` may stand in an identifier.
bool IdentifierChar(char c);
// `text` with each `name` that stands on its own (not part of a longer
// name, as "r.ilosc" is of "r.ilosc_po") replaced by `with`.
std::string ReplaceName(const std::string& text, const std::string& name,
                        const std::string& with);

// The names an UPDATE may set a table's rowid by besides its INTEGER
// PRIMARY KEY column. A trigger's column list matches the names the SET
// gives, so a list that waits for the key names these too.
inline const std::vector<std::string> kRowidNames = {"rowid", "_rowid_", "oid"};

// `c` of the row `row` ("NEW" or "OLD") in a row trigger's terms.
struct TRowTerms {
  std::vector<std::string> Each;  // the key values, in the balance's order
  std::string Values;     // the same, joined
  std::string Match;      // the balance's key equal to them
  std::string Condition;  // the contribution's condition and " AND ", or ""
  std::string Amount;     // negated for OLD
  std::string Rounded;    // the amount rounded to four decimals
};
TRowTerms RowTerms(const TBalanceContribution& c, const std::string& row);

// The keys of `b` of the rows `left` and `right` equal (SQLite: IS where a
// key may be NULL; SQL Server: NULL keys matched explicitly).
std::string SqliteKeyMatch(const TBalanceTable& b, const std::string& left,
                           const std::string& right);
std::string SqlServerKeyMatch(const TBalanceTable& b, const std::string& left,
                              const std::string& right);

// The statements that add `deltas` (a SELECT of the balance's keys and
// ilosc, any number of rows a key; it must not read the balance) to the
// balance, summed per key: on SQLite in a row trigger, on SQL Server through
// the table variable `var`.
std::string SqliteAddDeltas(const TBalanceTable& b, const std::string& deltas);
std::string SqlServerAddDeltas(const TBalanceTable& b, const std::string& var,
                               const std::string& deltas);

// SQLite's guard of a journal table's balance triggers against rows that
// a REPLACE deletes (balance_replace.cpp): the statements that make the
// stash and its triggers, and what the delete trigger runs last (`Forget`:
// the row dropped from the stash, as it was taken back).
struct TReplaceGuard {
  std::vector<std::string> Sql;
  std::string Forget;
  // The insert trigger's WHEN (" WHEN ..."; empty for none): not for a row
  // that replaced one at its own rowid, which the guard moves itself.
  std::string InsertWhen;
};
// The guard of `source`'s triggers named `name`: `columns` are the columns
// the balances read of its rows, `takeBack` the statements of its delete
// trigger (the row "OLD"), run for each stashed row that was replaced. Reads
// the table's columns and unique indexes. `first`: as the first guard made
// it (its update triggers limited to the columns of the keys, a new value
// read as the statement gave it). `replaced`: how the balances move from a
// row replaced at the new row's own rowid to the new row, the insert
// trigger then running only under InsertWhen; empty, as the guards before
// made it: the replaced row taken back apart.
struct TReplacedRow {
  // An update trigger's statements (rows "OLD" and "NEW") where `Steady`
  // holds, and where it does not.
  std::string Steady, Moved, When;
  // The distinct amounts of the contributions (of the row "r."), whose
  // change (the new row's rounded less the replaced row's rounded, rounded)
  // the stash computes once as its columns "n_zmiana<k>", which `Steady`
  // reads as "NEW.zmiana<k>"; and the stash filled from one read of the
  // replaced row, without first emptying it of what the statements before
  // left (no trigger of the stash reads a row that was not marked). Empty as
  // the guards before made it: each statement of `Steady` computing the
  // change, the stash emptied first and filled by VALUES.
  std::vector<std::string> Changes;
};
// `probed`: stashing only under a statement that replaces (the stash's
// insert dropped under any other conflict policy, the probe of the table
// "klucz_<source>" before it), a partial unique index's rows matched only
// within its condition; false, as the guards before made it: stashing under
// any statement that met a row.
// `apart`: the take-backs of contributions each run by a trigger of the
// stash of its own, under its condition (of the row "OLD"), beside
// `takeBack`.
struct TTakeBack {
  std::string When, Sql;
};
TReplaceGuard SqliteReplaceGuard(TUniConnection& connection, const std::string& source,
                                 const std::string& name, const std::vector<std::string>& columns,
                                 const std::string& takeBack, bool first = false,
                                 const TReplacedRow& replaced = {}, bool probed = false,
                                 const std::vector<TTakeBack>& apart = {});
// The statements that drop the guard of the triggers named `name`, if any.
std::vector<std::string> DropReplaceGuardSql(const std::string& name);
// Each column "r.<column>" of `text` added to `columns` unless there.
void AddRowColumns(const std::string& text, std::vector<std::string>& columns);

}  // namespace trelvik::balance_sql
