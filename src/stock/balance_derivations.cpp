// The balances derived from other balances (TBalanceDerivation) in the
// triggers: those of the journal tables whose rows feed the balance a
// derivation reads (a document line changes its document's sum, and the
// issue that sum makes), and those of the tables a derivation joins (a
// document's company, a warehouse's boundary).
#include <algorithm>
#include <cctype>

#include "foundation/db_dialect.h"
#include "stock/balance_triggers.h"
#include "stock/balance_triggers_sql.h"

namespace trelvik {

using namespace balance_sql;

namespace {

// The locks SQL Server's triggers read with, held to the end of the
// transaction. The trigger of the rows that feed `From` (a document's
// lines) reads the rows of `From` it then writes under an update lock (two
// writers of one row queue instead of both reading it first), and first
// locks the rows its derivations join: the first joined row (the one the
// lines belong to, their document, which their writer commonly writes next)
// under an update lock too, so two writers of one document's lines queue
// instead of each holding a shared lock the other's raise waits for; the
// others under a shared lock. The triggers of the joined tables read the
// rows of `From` and the other joined rows under shared locks. So the
// writer of a joined row (a document's company, a warehouse's boundary)
// and the writer of the lines wait for each other's transaction, instead
// of each deriving from what the other has not committed yet (or, under
// READ_COMMITTED_SNAPSHOT, from the rows as they were before it).
constexpr const char* kUpdateLock = " WITH (UPDLOCK, HOLDLOCK)";
constexpr const char* kSharedLock = " WITH (HOLDLOCK)";

// Whether `text` reads a column of the table aliased `alias` ("alias."
// not preceded by a letter, digit, "_" or ".").
bool NamesAlias(const std::string& text, const std::string& alias) {
  const std::string prefix = alias + ".";
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const char before = at > 0 ? text[at - 1] : ' ';
    if (!std::isalnum(static_cast<unsigned char>(before)) && before != '_' && before != '.')
      return true;
  }
  return false;
}

// The amount of a derivation from a row that changes from r.ilosc to
// r.ilosc_po: amount(after) - amount(before).
std::string ChangeOf(const TBalanceDerivation& d) {
  return "(" + ReplaceName(d.Amount, "r.ilosc", "r.ilosc_po") + ") - (" + d.Amount + ")";
}

}  // namespace

std::string TBalanceSet::SqliteDerivedSummed(const TBalanceContribution& c,
                                             const std::string& row) const {
  std::string sql;
  const TRowTerms t = RowTerms(c, row);
  const TBalanceTable& b = *c.Balance;
  // The balance's row as it stands and as the journal's row leaves it,
  // when the contribution counts the journal's row.
  const std::string current =
      "COALESCE((SELECT ilosc FROM " + std::string(b.Table) + " WHERE " + t.Match + "), 0)";
  std::vector<std::string> columns;
  for (size_t i = 0; i < t.Each.size(); ++i) columns.push_back(t.Each[i] + " AS " + b.Keys[i].Name);
  std::string rows = "(SELECT " + Join(columns, ", ") + ", " + current + " AS ilosc, ROUND(" +
                     current + " + ROUND(" + t.Amount + ", 4), 4) AS ilosc_po";
  if (*c.Condition) rows += " WHERE " + Replace(c.Condition, "r.", row + ".");
  rows += ")";
  for (const TBalanceDerivation& d : FDerivations) {
    if (d.From != &b) continue;
    sql += SqliteAddDeltas(*d.Balance, DerivationSelect(d, rows, ChangeOf(d)));
  }
  return sql;
}

// The one row of each derived balance that a change of one row of `c`'s
// balance reaches, for a balance and derived balances with unique keys
// (TBalanceTable::UniqueKey), after c's balance took the change: its row
// ("p") is read as the change left it (after), and before is after less
// the journal row's amount. The derived row is updated through its key
// when the change is not 0, inserted when the update found none, deleted
// when it came to 0; none of the statements reads the derived balance
// through a cursor of its own, so the insert needs no temporary table.
std::string TBalanceSet::SqliteDerivedKeyed(const TBalanceContribution& c,
                                            const std::string& row) const {
  const TRowTerms t = RowTerms(c, row);
  const TBalanceTable& b = *c.Balance;
  std::vector<std::string> own;
  for (size_t i = 0; i < b.Keys.size(); ++i)
    own.push_back(std::string("p.") + b.Keys[i].Name + (b.Keys[i].Nullable ? " IS " : " = ") +
                  t.Each[i]);
  // Neither before nor the change is rounded but where a row is inserted:
  // the update's new amount is rounded as a whole (two amounts of four
  // decimals differ from their exact difference in their last bits only),
  // and a change that is not quite 0 writes the amount the row held.
  const std::string after = "COALESCE(p.ilosc, 0)";
  const std::string before = "(" + after + " - " + t.Rounded + ")";
  const std::string balanceRow =
      std::string(" LEFT JOIN ") + b.Table + " p ON " + Join(own, " AND ");
  auto whereOf = [](const std::vector<std::string>& all) {
    return all.empty() ? std::string() : " WHERE " + Join(all, " AND ");
  };
  std::string sql;
  for (const TBalanceDerivation& d : FDerivations) {
    if (d.From != &b) continue;
    auto of = [&](const std::string& text, const std::string& amount) {
      std::string result = text;
      for (size_t i = 0; i < b.Keys.size(); ++i)
        result = ReplaceName(result, std::string("r.") + b.Keys[i].Name, "(" + t.Each[i] + ")");
      return ReplaceName(result, "r.ilosc", "(" + amount + ")");
    };
    const std::string change = "(" + of(d.Amount, after) + ") - (" + of(d.Amount, before) + ")";
    const std::string delta = "ROUND(" + change + ", 4)";
    // The first `count` joins, the first one's join a condition.
    auto joined = [&](size_t count, std::vector<std::string>& conditions) {
      std::string joins;
      for (size_t i = 0; i < count; ++i) {
        const TBalanceJoin& j = d.Joins[i];
        const std::string on = of(j.On, before);
        if (i == 0) {
          joins = std::string(" FROM ") + j.Table + " " + j.Alias;
          conditions.push_back("(" + on + ")");
        } else {
          joins += std::string(" INNER JOIN ") + j.Table + " " + j.Alias + " ON " + on;
        }
      }
      return joins.empty() ? std::string(" FROM (SELECT 1 AS jeden) j") : joins;
    };
    std::vector<std::string> conditions, keyConditions, anchor;
    if (*c.Condition) conditions.push_back(Replace(c.Condition, "r.", row + "."));
    const std::string joins = joined(d.Joins.size(), conditions);
    if (*d.Condition) conditions.push_back("(" + of(d.Condition, before) + ")");
    std::vector<std::string> keys;
    for (const char* key : d.Keys) keys.push_back(of(key, before));
    // The derived key's values: a scalar subquery of the joins it reads,
    // up to the last whose alias it names.
    size_t keyJoins = 0;
    for (size_t i = 0; i < d.Joins.size(); ++i)
      for (const std::string& key : keys)
        if (NamesAlias(key, d.Joins[i].Alias)) keyJoins = i + 1;
    const std::string keyFrom = joined(keyJoins, keyConditions);
    const std::string balanceFrom = joined(std::min<size_t>(1, d.Joins.size()), anchor);
    const TBalanceTable& target = *d.Balance;
    std::vector<std::string> match;
    for (size_t i = 0; i < target.Keys.size(); ++i) {
      bool joinedKey = false;
      for (size_t j = 0; j < keyJoins; ++j)
        joinedKey = joinedKey || NamesAlias(keys[i], d.Joins[j].Alias);
      match.push_back(std::string(target.Keys[i].Name) +
                      (target.Keys[i].Nullable ? " IS " : " = ") +
                      (joinedKey ? "(SELECT " + keys[i] + keyFrom + whereOf(keyConditions) + ")"
                                 : keys[i]));
    }
    std::vector<std::string> changed = conditions, inserted = {"changes() = 0"};
    changed.push_back(change + " <> 0");
    inserted.insert(inserted.end(), conditions.begin(), conditions.end());
    inserted.push_back(delta + " <> 0");
    const std::string table = target.Table;
    sql += " UPDATE " + table + " SET ilosc = ROUND(ilosc + (SELECT " + change + balanceFrom +
           balanceRow + whereOf(anchor) + "), 4) WHERE " + Join(match, " AND ") +
           " AND ilosc IS NOT NULL AND EXISTS (SELECT 1" + joins + balanceRow + whereOf(changed) +
           "); INSERT INTO " + table + " (" + KeyList(target) + ", ilosc) SELECT " +
           Join(keys, ", ") + ", " + delta + joins + balanceRow + whereOf(inserted) +
           "; DELETE FROM " + table + " WHERE " + Join(match, " AND ") + " AND ilosc = 0;";
  }
  return sql;
}

std::string TBalanceSet::SqlServerDerived(const TBalanceTable& b, const std::string& var,
                                          int number, TDerivedForm derived) const {
  const bool locked = derived == TDerivedForm::dfDirect;
  std::string sql;
  int count = 0;
  for (const TBalanceDerivation& d : FDerivations) {
    if (d.From != &b) continue;
    const std::string suffix = std::to_string(number) + "_" + std::to_string(++count);
    // The rows the derivation joins, locked before the rows of b are read
    // (a writer of a joined row, whose own trigger reads b's rows, then
    // waits here without holding a row of b this trigger waits for).
    const TReadHints hints =
        locked ? TReadHints{{}, kUpdateLock, kSharedLock} : TReadHints{};
    if (locked && !d.Joins.empty()) {
      std::string joins;
      for (const TBalanceJoin& j : d.Joins)
        joins += std::string(" INNER JOIN ") + j.Table + " " + j.Alias +
                 (&j == &d.Joins.front() ? hints.First : hints.Others) + " ON " + j.On;
      sql += "DECLARE @l" + suffix + " INT; SELECT @l" + suffix + " = COUNT(*) FROM " + var +
             " r" + joins + " WHERE r.ilosc <> 0; ";
    }
    // Each changed row of the balance as it stands (locked until the
    // transaction ends, so no other writer changes it in between) and as
    // the change leaves it; rows the statement left as they were (an
    // update of other columns) are not read.
    std::vector<std::string> columns;
    for (const TBalanceKey& key : b.Keys)
      columns.push_back(std::string("v.") + key.Name + " AS " + key.Name);
    const std::string rows = "(SELECT " + Join(columns, ", ") +
                             ", COALESCE(a.ilosc, 0) AS ilosc, COALESCE(a.ilosc, 0) + v.ilosc AS "
                             "ilosc_po FROM " + var + " v LEFT JOIN " + b.Table + " a" +
                             kUpdateLock + " ON " + SqlServerKeyMatch(b, "a", "v") +
                             " WHERE v.ilosc <> 0)";
    sql += SqlServerAddDeltas(*d.Balance, "@d" + suffix,
                              DerivationSelect(d, rows, ChangeOf(d), nullptr, {}, hints)) +
           " ";
  }
  return sql;
}

std::string TBalanceSet::DerivationSelect(const TBalanceDerivation& d, const std::string& from,
                                          const std::string& amount, const char* table,
                                          const std::string& joined, const TReadHints& hints) {
  std::vector<std::string> columns;
  for (size_t i = 0; i < d.Keys.size(); ++i)
    columns.push_back(std::string(d.Keys[i]) + " AS " + d.Balance->Keys[i].Name);
  std::string sql = "SELECT " + Join(columns, ", ") + ", " + amount + " AS ilosc FROM " + from +
                    " r" + hints.From;
  for (const TBalanceJoin& j : d.Joins) {
    const bool replaced = table != nullptr && std::string(j.Table) == table;
    const std::string& hint = &j == &d.Joins.front() ? hints.First : hints.Others;
    sql += std::string(" INNER JOIN ") + (replaced ? joined : std::string(j.Table)) + " " +
           j.Alias + (replaced ? std::string() : hint) + " ON " + j.On;
  }
  if (*d.Condition) sql += std::string(" WHERE ") + d.Condition;
  return sql;
}

std::vector<std::string> TBalanceSet::JoinTriggerSql(TUniConnection& connection,
                                                     const char* table,
                                                     const std::string& name) const {
  return JoinTriggerSqlOf(connection, table, name, TDerivedForm::dfDirect);
}

std::vector<std::string> TBalanceSet::FirstJoinTriggerSql(TUniConnection& connection,
                                                          const char* table,
                                                          const std::string& name) const {
  return JoinTriggerSqlOf(connection, table, name, TDerivedForm::dfSummed);
}

std::vector<std::string> TBalanceSet::UnguardedJoinTriggerSql(TUniConnection& connection,
                                                              const char* table,
                                                              const std::string& name) const {
  return JoinTriggerSqlOf(connection, table, name, TDerivedForm::dfDirect, TGuardForm::gfNone);
}

std::vector<std::string> TBalanceSet::FirstGuardJoinTriggerSql(TUniConnection& connection,
                                                               const char* table,
                                                               const std::string& name) const {
  return JoinTriggerSqlOf(connection, table, name, TDerivedForm::dfDirect, TGuardForm::gfFirst);
}

std::vector<std::string> TBalanceSet::NettedJoinTriggerSql(TUniConnection& connection,
                                                           const char* table,
                                                           const std::string& name) const {
  return JoinTriggerSqlOf(connection, table, name, TDerivedForm::dfDirect, TGuardForm::gfNetted);
}

std::vector<std::string> TBalanceSet::JoinTriggerSqlOf(TUniConnection& connection,
                                                       const char* table, const std::string& name,
                                                       TDerivedForm derived,
                                                       TGuardForm guardForm) const {
  const bool sqlServer = IsSqlServerConnection(connection);
  // SQL Server's current triggers read every row they derive from under a
  // shared lock.
  const bool locked = sqlServer && derived == TDerivedForm::dfDirect;
  const TReadHints hints =
      locked ? TReadHints{kSharedLock, kSharedLock, kSharedLock} : TReadHints{};
  // The joined rows as the trigger sees them: on SQLite one row, NEW or
  // OLD; on SQL Server those of inserted (deleted) with no row of equal
  // joined columns in deleted (inserted).
  auto rowOf = [&](const TBalanceJoin& j, const char* row, const char* other) {
    std::vector<std::string> columns, equal;
    for (const char* column : j.Columns) {
      columns.push_back(sqlServer ? std::string("c.") + column
                                  : std::string(row) + "." + column + " AS " + column);
      equal.push_back(std::string("o.") + column + " = c." + column);
    }
    if (!sqlServer) return "(SELECT " + Join(columns, ", ") + ")";
    return "(SELECT " + Join(columns, ", ") + " FROM " + row + " c WHERE NOT EXISTS (SELECT 1 "
           "FROM " + other + " o WHERE " + Join(equal, " AND ") + "))";
  };
  struct TParts {
    const TBalanceTable* Balance;
    std::vector<std::string> Added, Taken;
  };
  std::vector<TParts> balances;
  std::vector<const char*> columns;
  for (const TBalanceDerivation& d : FDerivations) {
    for (const TBalanceJoin& j : d.Joins) {
      if (std::string(j.Table) != table) continue;
      auto found = std::find_if(balances.begin(), balances.end(),
                                [&](const TParts& p) { return p.Balance == d.Balance; });
      if (found == balances.end()) found = balances.insert(balances.end(), {d.Balance, {}, {}});
      found->Added.push_back(DerivationSelect(
          d, d.From->Table, d.Amount, table, rowOf(j, sqlServer ? "inserted" : "NEW", "deleted"),
          hints));
      found->Taken.push_back(DerivationSelect(
          d, d.From->Table, std::string("-(") + d.Amount + ")", table,
          rowOf(j, sqlServer ? "deleted" : "OLD", "inserted"), hints));
      for (const char* column : j.Columns)
        if (std::find_if(columns.begin(), columns.end(), [&](const char* c) {
              return std::string(c) == column;
            }) == columns.end())
          columns.push_back(column);
    }
  }
  auto body = [&](bool added, bool taken) {
    std::string sql;
    int number = 0;
    for (const TParts& p : balances) {
      std::vector<std::string> parts;
      if (added) parts.insert(parts.end(), p.Added.begin(), p.Added.end());
      if (taken) parts.insert(parts.end(), p.Taken.begin(), p.Taken.end());
      const std::string deltas = Join(parts, " UNION ALL ");
      sql += sqlServer ? " " + SqlServerAddDeltas(*p.Balance, "@c" + std::to_string(++number),
                                                  deltas)
                       : SqliteAddDeltas(*p.Balance, deltas);
    }
    return sql;
  };
  if (sqlServer) {
    return {"CREATE TRIGGER " + name + " ON " + table +
            " AFTER INSERT, UPDATE, DELETE AS BEGIN SET NOCOUNT ON;" + body(true, true) + " END"};
  }
  std::vector<std::string> names, changed;
  for (const char* column : columns) {
    names.push_back(column);
    changed.push_back(std::string("OLD.") + column + " IS NOT NEW." + column);
  }
  // The current triggers are guarded against rows a REPLACE deletes.
  const bool guarded = derived == TDerivedForm::dfDirect && guardForm != TGuardForm::gfNone;
  TReplaceGuard guard;
  if (guarded) {
    std::vector<std::string> read(columns.begin(), columns.end());
    guard = SqliteReplaceGuard(connection, table, name, read, body(false, true),
                               guardForm == TGuardForm::gfFirst, {},
                               guardForm == TGuardForm::gfProbed ||
                                   guardForm == TGuardForm::gfCurrent);
  }
  const std::string head = "CREATE TRIGGER " + name;
  std::vector<std::string> sql = guard.Sql;
  sql.push_back(head + "_i AFTER INSERT ON " + table + " FOR EACH ROW BEGIN" + body(true, false) +
                " END");
  // The joined columns include the key "id": the current guard's update
  // trigger also waits for its other names, which an update setting rowid,
  // _rowid_ or oid gives instead (its WHEN reads the key as the new rowid).
  if (guarded && guardForm != TGuardForm::gfFirst)
    names.insert(names.end(), kRowidNames.begin(), kRowidNames.end());
  sql.push_back(head + "_u AFTER UPDATE OF " + Join(names, ", ") + " ON " + table +
                " FOR EACH ROW WHEN " + Join(changed, " OR ") + " BEGIN" + body(true, true) +
                " END");
  sql.push_back(head + "_d AFTER DELETE ON " + table + " FOR EACH ROW BEGIN" + body(false, true) +
                guard.Forget + " END");
  return sql;
}

}  // namespace trelvik
