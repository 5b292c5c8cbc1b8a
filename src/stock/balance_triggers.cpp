#include "stock/balance_triggers.h"

#include <algorithm>
#include <cctype>

#include "foundation/db_dialect.h"
#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "stock/balance_triggers_sql.h"
#include "stock/fifo_repair.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

namespace balance_sql {

using namespace stock_schema;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

bool IdentifierChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// `text` with each `name` that stands on its own (not part of a longer
// name, as "r.ilosc" is of "r.ilosc_po") replaced by `with`.
std::string ReplaceName(const std::string& text, const std::string& name,
                        const std::string& with) {
  std::string result;
  size_t done = 0;
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at > 0 && IdentifierChar(text[at - 1])) ||
        (end < text.size() && IdentifierChar(text[end])))
      continue;
    result.append(text, done, at - done).append(with);
    done = end;
  }
  return result.append(text, done, std::string::npos);
}

const char* SqlServerType(TBalanceKeyType type) {
  switch (type) {
    case TBalanceKeyType::bkText50:
      return "NVARCHAR(50)";
    case TBalanceKeyType::bkDateTime:
      return "DATETIME2";
    case TBalanceKeyType::bkInt:
      break;
  }
  return "INTEGER";
}

// SELECT <keys as the balance's columns>, <amount> FROM <source> r [WHERE ...]
std::string ContributionSelect(const TBalanceContribution& c, const std::string& from,
                               bool negate) {
  std::vector<std::string> columns;
  for (size_t i = 0; i < c.Keys.size(); ++i)
    columns.push_back(std::string(c.Keys[i]) + " AS " + c.Balance->Keys[i].Name);
  std::string amount = negate ? std::string("-(") + c.Amount + ")" : std::string(c.Amount);
  std::string sql = "SELECT " + Join(columns, ", ") + ", " + amount + " AS ilosc FROM " + from +
                    " r";
  if (*c.Condition) sql += std::string(" WHERE ") + c.Condition;
  return sql;
}

// The sum of the amounts x.ilosc as the triggers keep it: each amount
// rounded to four decimals as it is added, the total rounded again (a sum of
// many doubles leaves its last bits off the grid).
constexpr char kRoundedSum[] = "ROUND(SUM(ROUND(x.ilosc, 4)), 4)";

// "<expressions[i]> = :k<i>" joined with AND, "IS NULL" for a NULL value: the
// rows of one key, the parameters bound by BindKey.
std::string KeyMatch(const std::vector<std::string>& expressions,
                     const std::vector<TDbValue>& key) {
  std::vector<std::string> match;
  for (size_t i = 0; i < expressions.size(); ++i)
    match.push_back(expressions[i] +
                    (key[i].IsNull() ? std::string(" IS NULL") : " = :k" + std::to_string(i)));
  return Join(match, " AND ");
}

void BindKey(TUniQuery& query, const std::vector<TDbValue>& key) {
  for (size_t i = 0; i < key.size(); ++i)
    query.SetParamIfPresent(std::string("k").append(std::to_string(i)), key[i]);
}

Currency AmountOf(const TDbField& field) {
  return field.IsNull() ? Currency() : field.AsCurrency();
}

TRowTerms RowTerms(const TBalanceContribution& c, const std::string& row) {
  const TBalanceTable& b = *c.Balance;
  const std::string prefix = row + ".";
  std::vector<std::string> values, match;
  for (size_t i = 0; i < c.Keys.size(); ++i) {
    const std::string value = Replace(c.Keys[i], "r.", prefix);
    values.push_back(value);
    match.push_back(std::string(b.Keys[i].Name) + (b.Keys[i].Nullable ? " IS " : " = ") + value);
  }
  TRowTerms terms{values, Join(values, ", "), Join(match, " AND "),
                  *c.Condition ? Replace(c.Condition, "r.", prefix) + " AND " : std::string(),
                  Replace(c.Amount, "r.", prefix), {}};
  if (row == "OLD") terms.Amount = "-(" + terms.Amount + ")";
  terms.Rounded = c.Rounded ? terms.Amount : "ROUND(" + terms.Amount + ", 4)";
  return terms;
}

// The three statements the first triggers wrote for `c` of the row `row`:
// a missing key inserted at 0, the amount added and a 0 deleted, each
// through the key index (the condition on the first two only).
std::string SqliteApplyByKey(const TBalanceContribution& c, const std::string& row) {
  const TRowTerms t = RowTerms(c, row);
  const std::string table = c.Balance->Table;
  return "INSERT INTO " + table + " (" + TBalanceSet::KeyList(*c.Balance) + ", ilosc) SELECT " +
         t.Values + ", 0 WHERE " + t.Condition + "NOT EXISTS (SELECT 1 FROM " + table +
         " WHERE " + t.Match + "); UPDATE " + table + " SET ilosc = ROUND(ilosc + " + t.Amount +
         ", 4) WHERE " + t.Condition + t.Match + "; DELETE FROM " + table + " WHERE " + t.Match +
         " AND ilosc = 0;";
}

// The three statements that add `c` of the row `row` to its balance, each
// under the contribution's condition. Every statement finds the balance's
// row by its key first and then writes it by rowid: a write found through
// the key index itself, which ends with the amount it changes, would
// collect the rows in a temporary table first. A key not yet in the balance
// is inserted with its amount; a row come to 0 is deleted. With
// `roundEach`, the amount is rounded to four decimals before it is added,
// as the journal's sums round each quantity (JournalSums); without it (the
// triggers before that) only the new balance is rounded, so a quantity
// finer than four decimals moved the balance by other than its share of
// the sum. The new balance is rounded either way: a sum of doubles leaves
// its last bits off the grid.
std::string SqliteApply(const TBalanceContribution& c, const std::string& row, bool roundEach) {
  const TRowTerms t = RowTerms(c, row);
  const std::string table = c.Balance->Table;
  const std::string amount = roundEach ? "ROUND(" + t.Amount + ", 4)" : t.Amount;
  const std::string found = "rowid = (SELECT rowid FROM " + table + " WHERE " + t.Match;
  return "UPDATE " + table + " SET ilosc = ROUND(ilosc + " + amount + ", 4) WHERE " +
         t.Condition + found + "); INSERT INTO " + table + " (" +
         TBalanceSet::KeyList(*c.Balance) + ", ilosc) SELECT " + t.Values + ", ROUND(" +
         t.Amount + ", 4) WHERE " + t.Condition + "NOT EXISTS (SELECT 1 FROM " + table +
         " WHERE " + t.Match + "); DELETE FROM " + table + " WHERE " + t.Condition + found +
         " AND ilosc = 0);";
}

// SqliteApply with each amount rounded, as one upsert on the balance row's
// rowid (found through the key; none: a new row) and the row deleted at 0.
// For the take-back of the rows a REPLACE deleted, which runs inside the
// REPLACE's own statement, once a row. An INSERT ... SELECT into a table
// that the same trigger body has already read (the update before it, the
// look-up of the key) collects its rows in a temporary table first: there
// each one's page cache, made and freed again for every replaced row, moved
// the C library's heap up and down (a system call each time), and a REPLACE
// of 1,000 lines took seconds instead of milliseconds. A single row of
// VALUES is written directly. A contribution with a condition (whose keys
// may be NULL outside it) keeps the update and the insert under it.
std::string SqliteApplyChanged(const TBalanceContribution& c, const std::string& row) {
  const TRowTerms t = RowTerms(c, row);
  const std::string table = c.Balance->Table;
  const std::string found = "rowid = (SELECT rowid FROM " + table + " WHERE " + t.Match;
  const std::string zero = "DELETE FROM " + table + " WHERE " + t.Condition + found +
                           " AND ilosc = 0);";
  if (*c.Condition)
    return "UPDATE " + table + " SET ilosc = ROUND(ilosc + ROUND(" + t.Amount + ", 4), 4) WHERE " +
           t.Condition + found + "); INSERT INTO " + table + " (" +
           TBalanceSet::KeyList(*c.Balance) + ", ilosc) SELECT " + t.Values + ", ROUND(" +
           t.Amount + ", 4) WHERE changes() = 0 AND " + t.Condition + "ROUND(" + t.Amount +
           ", 4) <> 0; " + zero;
  return "INSERT INTO " + table + " (rowid, " + TBalanceSet::KeyList(*c.Balance) +
         ", ilosc) VALUES ((SELECT rowid FROM " + table + " WHERE " + t.Match + "), " + t.Values +
         ", COALESCE(ROUND(" + t.Amount + ", 4), 0)) ON CONFLICT (rowid) DO UPDATE SET ilosc = "
         "ROUND(ilosc + excluded.ilosc, 4); " + zero;
}

// The statements that add `c` of the row `row` to a balance with a unique
// index of its key (TBalanceTable::UniqueKey), each under the
// contribution's condition: the row updated through its key, inserted when
// the update found none (changes(): the rows the trigger's last statement
// wrote), deleted when it came to 0. Nothing reads the balance through a
// cursor of its own before the insert, so SQLite inserts without a
// temporary table.
std::string SqliteApplyKeyed(const TBalanceContribution& c, const std::string& row) {
  const TRowTerms t = RowTerms(c, row);
  const std::string table = c.Balance->Table;
  return "UPDATE " + table + " SET ilosc = ROUND(ilosc + " + t.Rounded + ", 4) WHERE " +
         t.Condition + t.Match + " AND ilosc IS NOT NULL; INSERT INTO " + table + " (" +
         TBalanceSet::KeyList(*c.Balance) + ", ilosc) SELECT " + t.Values + ", " + t.Rounded +
         " WHERE changes() = 0 AND " + t.Condition + t.Rounded + " <> 0; DELETE FROM " + table +
         " WHERE " + t.Condition + t.Match + " AND ilosc = 0;";
}

// The keys of `b` of the rows `left` and `right` equal (SQLite: IS where
// a key may be NULL).
std::string SqliteKeyMatch(const TBalanceTable& b, const std::string& left,
                           const std::string& right) {
  std::vector<std::string> match;
  for (const TBalanceKey& key : b.Keys)
    match.push_back(left + "." + key.Name + (key.Nullable ? " IS " : " = ") + right + "." +
                    key.Name);
  return Join(match, " AND ");
}

// The same on SQL Server, where NULL keys are matched explicitly.
std::string SqlServerKeyMatch(const TBalanceTable& b, const std::string& left,
                              const std::string& right) {
  std::vector<std::string> match;
  for (const TBalanceKey& key : b.Keys) {
    const std::string l = left + "." + key.Name;
    const std::string r = right + "." + key.Name;
    match.push_back(key.Nullable ? "(" + l + " = " + r + " OR (" + l + " IS NULL AND " + r +
                                       " IS NULL))"
                                 : l + " = " + r);
  }
  return Join(match, " AND ");
}

// The statements that add `deltas` (a SELECT of the balance's keys and
// ilosc, any number of rows a key; it must not read the balance) to the
// balance, summed per key as the triggers add: the rows of keys already
// there found by key and updated by rowid, keys not yet there inserted,
// rows come to 0 deleted (SQLite). Only SQL every SQLite version another
// program may open the file with parses in a trigger (no UPDATE ... FROM):
// SQLite sums the deltas once per statement and finds a key's sum through
// an index of its own.
std::string SqliteAddDeltas(const TBalanceTable& b, const std::string& deltas) {
  const std::string table = b.Table;
  const std::string keys = TBalanceSet::KeyList(b);
  const std::string summed = "(SELECT " + keys + ", " + kRoundedSum + " AS ilosc FROM (" +
                             deltas + ") x GROUP BY " + keys + ") c";
  const std::string rows = "(SELECT s.rowid FROM " + summed + " INNER JOIN " + table + " s ON " +
                           SqliteKeyMatch(b, "s", "c");
  return " UPDATE " + table + " SET ilosc = ROUND(ilosc + (SELECT c.ilosc FROM " + summed +
         " WHERE " + SqliteKeyMatch(b, "c", table) + "), 4) WHERE rowid IN " + rows +
         " WHERE c.ilosc <> 0); INSERT INTO " + table + " (" + keys + ", ilosc) SELECT " +
         TBalanceSet::KeyList(b, "c.") + ", c.ilosc FROM " + summed +
         " WHERE c.ilosc <> 0 AND NOT EXISTS (SELECT 1 FROM " + table + " s WHERE " +
         SqliteKeyMatch(b, "s", "c") + "); DELETE FROM " + table + " WHERE ilosc = 0 AND rowid IN " +
         rows + ");";
}

// A table variable `var` of `b`'s keys filled with `deltas` summed per key
// (each amount rounded to four decimals first), `having` after its GROUP
// BY (SQL Server).
std::string SqlServerFill(const TBalanceTable& b, const std::string& var,
                          const std::string& deltas, const std::string& having) {
  std::vector<std::string> columns;
  for (const TBalanceKey& key : b.Keys)
    columns.push_back(std::string(key.Name) + " " + SqlServerType(key.Type));
  const std::string keys = TBalanceSet::KeyList(b);
  return "DECLARE " + var + " TABLE (" + Join(columns, ", ") + ", ilosc DECIMAL(18,4)); " +
         "INSERT INTO " + var + " (" + keys + ", ilosc) SELECT " + keys +
         ", SUM(ROUND(x.ilosc, 4)) FROM (" + deltas + ") x GROUP BY " + keys + having + "; ";
}

// The table variable `var` added to `b`: missing keys inserted at 0,
// amounts added, zeros deleted (SQL Server).
std::string SqlServerApplyVar(const TBalanceTable& b, const std::string& var) {
  const std::string on = SqlServerKeyMatch(b, "s", "d");
  return "INSERT INTO " + std::string(b.Table) + " (" + TBalanceSet::KeyList(b) +
         ", ilosc) SELECT " + TBalanceSet::KeyList(b, "d.") + ", 0 FROM " + var +
         " d WHERE NOT EXISTS (SELECT 1 FROM " + b.Table + " s WITH (UPDLOCK, HOLDLOCK) WHERE " +
         on + "); UPDATE s SET ilosc = s.ilosc + d.ilosc FROM " + b.Table + " s INNER JOIN " +
         var + " d ON " + on + "; DELETE s FROM " + b.Table + " s INNER JOIN " + var + " d ON " +
         on + " WHERE s.ilosc = 0;";
}

// `deltas` added to `b` through the table variable `var` (SQL Server).
std::string SqlServerAddDeltas(const TBalanceTable& b, const std::string& var,
                               const std::string& deltas) {
  return SqlServerFill(b, var, deltas, " HAVING SUM(ROUND(x.ilosc, 4)) <> 0") +
         SqlServerApplyVar(b, var);
}

}  // namespace balance_sql

using namespace balance_sql;

TBalanceSet::TBalanceSet(std::vector<const TBalanceTable*> tables,
                         std::vector<TBalanceContribution> contributions,
                         std::vector<TBalanceDerivation> derivations)
    : FTables(std::move(tables)),
      FContributions(std::move(contributions)),
      FDerivations(std::move(derivations)) {}

std::string TBalanceSet::KeyList(const TBalanceTable& balance, const std::string& prefix) {
  std::vector<std::string> keys;
  for (const TBalanceKey& key : balance.Keys) keys.push_back(prefix + key.Name);
  return Join(keys, ", ");
}

std::string TBalanceSet::TableSql(TUniConnection& c, const TBalanceTable& b) const {
  TCreateTable table(c, b.Table);
  for (const TBalanceKey& key : b.Keys) {
    const std::string type = key.Type == TBalanceKeyType::bkText50     ? TextType(c, 50)
                             : key.Type == TBalanceKeyType::bkDateTime ? DateTimeType(c)
                                                                       : IntType(c);
    table.Column(key.Name, type, key.Nullable ? std::string_view() : kNotNull);
  }
  table.Column("ilosc", kDec, kDefault0);
  return table.Sql();
}

std::vector<std::string> TBalanceSet::UniqueKeyIndexSql(const TBalanceTable& b) {
  const std::string table = b.Table;
  const std::string keys = KeyList(b);
  const std::string firstRows = "SELECT MIN(rowid) FROM " + table + " GROUP BY " + keys;
  return {"UPDATE " + table + " SET ilosc = (SELECT ROUND(SUM(s.ilosc), 4) FROM " + table +
              " s WHERE " + SqliteKeyMatch(b, "s", table) + ") WHERE rowid IN (" + firstRows +
              " HAVING COUNT(*) > 1)",
          "DELETE FROM " + table + " WHERE rowid NOT IN (" + firstRows + ")",
          "CREATE UNIQUE INDEX ix_" + table + "_klucz ON " + table + " (" + keys +
              ") WHERE ilosc IS NOT NULL"};
}

std::string TBalanceSet::KeyIndexSql(TUniConnection& connection, const TBalanceTable& b) const {
  const std::string name = std::string(" ix_") + b.Table + " ON " + b.Table + " (";
  return IsSqlServerConnection(connection) ? "CREATE UNIQUE INDEX" + name + KeyList(b) +
                                                 ") INCLUDE (ilosc)"
                                           : "CREATE INDEX" + name + KeyList(b) + ", ilosc)";
}

std::string TBalanceSet::JournalSums(const TBalanceTable& balance) const {
  std::vector<std::string> parts;
  for (const TBalanceContribution& c : FContributions)
    if (c.Balance == &balance) parts.push_back(ContributionSelect(c, c.Source, false));
  for (const TBalanceDerivation& d : FDerivations)
    if (d.Balance == &balance)
      parts.push_back(DerivationSelect(d, "(" + JournalSums(*d.From) + ")", d.Amount));
  const std::string keys = KeyList(balance);
  return "SELECT " + keys + ", " + kRoundedSum + " AS ilosc FROM (" + Join(parts, " UNION ALL ") +
         ") x GROUP BY " + keys + " HAVING " + kRoundedSum + " <> 0";
}

std::vector<TBalanceDifference> TBalanceSet::Differences(TUniConnection& connection,
                                                         const TBalanceTable& balance) const {
  // Stored rows and journal sums side by side per key: one pass over the
  // journal, whatever differs found in one sort of the keys.
  const std::string keys = KeyList(balance);
  const std::string sql =
      "SELECT " + keys + ", ROUND(SUM(s.zapisane), 4), ROUND(SUM(s.dziennik), 4), "
      "SUM(s.wiersze) FROM (SELECT " +
      keys + ", ilosc AS zapisane, 0 AS dziennik, 1 AS wiersze FROM " + balance.Table +
      " UNION ALL SELECT " + keys + ", 0, ilosc, 0 FROM (" + JournalSums(balance) +
      ") j) s GROUP BY " + keys +
      " HAVING SUM(s.wiersze) <> 1 OR ROUND(SUM(s.dziennik), 4) = 0 OR ROUND(SUM(s.zapisane), "
      "4) <> ROUND(SUM(s.dziennik), 4)";
  std::vector<TBalanceDifference> found;
  TUniQuery query(connection, sql);
  const int count = static_cast<int>(balance.Keys.size());
  for (query.Open(); !query.Eof(); query.Next()) {
    TBalanceDifference d;
    for (int i = 0; i < count; ++i) d.Key.push_back(query.Field(i).Value());
    d.Stored = AmountOf(query.Field(count));
    d.Journal = AmountOf(query.Field(count + 1));
    d.StoredRows = query.Field(count + 2).AsInt64();
    found.push_back(std::move(d));
  }
  return found;
}

std::vector<TBalanceDifference> TBalanceSet::Repair(
    TUniConnection& connection, const TBalanceTable& balance,
    const std::vector<TBalanceDifference>& found, size_t& next,
    const TFifoWriteLimit& limit) const {
  std::vector<std::string> names;
  for (const TBalanceKey& key : balance.Keys) names.push_back(key.Name);
  // A key's sum: its journal rows, through the journal's own indexes (the
  // first key's alone where the balance asks so), and the stored rows of
  // the balances it derives from, through their indexes. Each part is a
  // SELECT up to its WHERE and the expressions its key matches.
  struct TPart {
    std::string Select;
    std::vector<std::string> Keys;
  };
  std::vector<TPart> parts;
  for (const TBalanceContribution& c : FContributions) {
    if (c.Balance != &balance) continue;
    TPart part{std::string("SELECT ROUND(") + c.Amount + ", 4) AS ilosc FROM " + c.Source +
                   " r WHERE ",
               {c.Keys.begin(), c.Keys.end()}};
    if (balance.RepairByFirstKey)
      for (size_t i = 1; i < part.Keys.size(); ++i) part.Keys[i] = "+" + part.Keys[i];
    if (*c.Condition) part.Select += std::string("(") + c.Condition + ") AND ";
    parts.push_back(std::move(part));
  }
  for (const TBalanceDerivation& d : FDerivations) {
    if (d.Balance != &balance) continue;
    TPart part{std::string("SELECT ROUND(") + d.Amount + ", 4) AS ilosc FROM " + d.From->Table +
                   " r",
               {d.Keys.begin(), d.Keys.end()}};
    for (const TBalanceJoin& j : d.Joins)
      part.Select += std::string(" INNER JOIN ") + j.Table + " " + j.Alias + " ON " + j.On;
    part.Select += " WHERE ";
    if (*d.Condition) part.Select += std::string("(") + d.Condition + ") AND ";
    parts.push_back(std::move(part));
  }
  std::vector<TBalanceDifference> repaired;
  TFifoWriteBudget budget(limit);
  RunInTransaction(connection, [&] {
    for (bool first = true; next < found.size(); ++next, first = false) {
      if (!first && budget.Spent()) break;
      budget.Use(1);
      const TBalanceDifference& compared = found[next];
      const std::vector<TDbValue>& key = compared.Key;
      const std::string match = KeyMatch(names, key);
      TUniQuery stored(connection, std::string("SELECT ROUND(SUM(ilosc), 4), COUNT(*) FROM ") +
                                       balance.Table + " WHERE " + match);
      BindKey(stored, key);
      stored.Open();
      const Currency amount = AmountOf(stored.Field(0));
      const int64_t rows = stored.Field(1).AsInt64();
      stored.Close();
      Currency sum = compared.Journal;
      if (amount != compared.Stored || rows != compared.StoredRows) {
        std::vector<std::string> sums;
        for (const TPart& part : parts) sums.push_back(part.Select + KeyMatch(part.Keys, key));
        TUniQuery journal(connection, "SELECT ROUND(SUM(x.ilosc), 4) FROM (" +
                                          Join(sums, " UNION ALL ") + ") x");
        BindKey(journal, key);
        journal.Open();
        sum = AmountOf(journal.Field(0));
        journal.Close();
      }
      if (rows == (sum.IsZero() ? 0 : 1) && amount == sum) continue;

      TUniQuery remove(connection, std::string("DELETE FROM ") + balance.Table + " WHERE " + match);
      BindKey(remove, key);
      remove.Execute();
      if (!sum.IsZero()) {
        std::vector<std::string> values;
        for (size_t i = 0; i < key.size(); ++i) values.push_back(":k" + std::to_string(i));
        TUniQuery insert(connection, std::string("INSERT INTO ") + balance.Table + " (" +
                                         KeyList(balance) + ", ilosc) VALUES (" +
                                         Join(values, ", ") + ", :ilosc)");
        BindKey(insert, key);
        insert.ParamByName("ilosc") = sum;
        insert.Execute();
      }
      repaired.push_back({key, amount, sum});
    }
  });
  return repaired;
}

std::string TBalanceSet::SqliteBody(const char* source, const char* event, TSqliteForm form,
                                    TDerivedForm derived, bool netted,
                                    const std::vector<std::string>* changes) const {
  const bool rest = form == TSqliteForm::sfTakeBackRest;
  if (rest) form = TSqliteForm::sfTakeBack;
  auto apply = [form](const TBalanceContribution& c, const std::string& row) {
    if (form == TSqliteForm::sfTakeBack) return SqliteApplyChanged(c, row);
    return form == TSqliteForm::sfByKey ? SqliteApplyByKey(c, row)
                                        : SqliteApply(c, row, form == TSqliteForm::sfRounded);
  };
  // A balance with a unique key (in the current form) takes the row first
  // and its derived balances follow from the row as it then stands; any
  // other's derived balances first read its row as it stands.
  auto both = [&](const TBalanceContribution& c, const std::string& row) {
    if (form == TSqliteForm::sfKeyed)
      return " " + SqliteApplyKeyed(c, row) + SqliteDerivedKeyed(c, row);
    if (derived == TDerivedForm::dfDirect &&
        (form == TSqliteForm::sfRounded || form == TSqliteForm::sfTakeBack) &&
        c.Balance->UniqueKey)
      return " " + SqliteApplyKeyed(c, row) + SqliteDerivedKeyed(c, row);
    return SqliteDerivedSummed(c, row) + " " + apply(c, row);
  };
  std::string body;
  for (const TBalanceContribution& c : FContributions) {
    if (std::string(c.Source) != source || (rest && TakenBackApart(c))) continue;
    if (netted && std::string(event) == "UPDATE") {
      // The row keeps every key and condition (SqliteSteady): each balance
      // row it reaches moves once, by the new amount less the old one (each
      // rounded, as added and taken back).
      std::string amount = "ROUND(" + std::string(c.Amount) + ", 4) - ROUND(" +
                           Replace(c.Amount, "r.", "OLD.") + ", 4)";
      TBalanceContribution moved = c;
      if (changes) {
        const auto at = std::find(changes->begin(), changes->end(), c.Amount);
        amount = "r.zmiana" + std::to_string(at - changes->begin());
        moved.Rounded = true;
      }
      moved.Amount = amount.c_str();
      body.append(both(moved, "NEW"));
      continue;
    }
    if (std::string(event) != "INSERT") body.append(both(c, "OLD"));
    if (std::string(event) != "DELETE") body.append(both(c, "NEW"));
  }
  return body;
}

bool TBalanceSet::TakenBackApart(const TBalanceContribution& c) const {
  if (!*c.Condition || c.Balance->UniqueKey) return false;
  for (const TBalanceDerivation& d : FDerivations)
    if (d.From == c.Balance) return false;
  return true;
}

std::string TBalanceSet::SqliteSteady(const char* source) const {
  std::vector<std::string> steady;
  for (const TBalanceContribution& c : FContributions) {
    if (std::string(c.Source) != source) continue;
    std::vector<std::string> same;
    for (const char* key : c.Keys)
      same.push_back(Replace(key, "r.", "OLD.") + " IS " + Replace(key, "r.", "NEW."));
    std::string kept = Join(same, " AND ");
    if (*c.Condition) {
      const std::string before = "(" + Replace(c.Condition, "r.", "OLD.") + ")";
      const std::string after = "(" + Replace(c.Condition, "r.", "NEW.") + ")";
      kept = "((" + before + " AND " + after + " AND " + kept + ") OR (NOT " + before +
             " AND NOT " + after + "))";
    }
    steady.push_back("(" + kept + ")");
  }
  return Join(steady, " AND ");
}

std::string TBalanceSet::SqliteTrigger(const char* source, const std::string& name,
                                       const char* event, const std::string& columns,
                                       TSqliteForm form, TDerivedForm derived,
                                       const std::string& last, bool netted,
                                       const std::string& when) const {
  const std::string of = columns.empty() ? std::string() : " OF " + columns;
  return "CREATE TRIGGER " + name + " AFTER " + event + of + " ON " + source + " FOR EACH ROW" +
         when + " BEGIN" + SqliteBody(source, event, form, derived, netted) + last + " END";
}

// What the statement changed in one balance, summed per key into a table
// variable (each amount rounded to four decimals first, as the journal's
// sums round it), then applied: missing keys inserted at 0, amounts added,
// zeros deleted. The balances derived from it take their change first.
std::string TBalanceSet::SqlServerApply(const TBalanceTable& b, const char* source, int number,
                                        TDerivedForm derived) const {
  std::vector<std::string> parts;
  for (const TBalanceContribution& c : FContributions) {
    if (c.Balance != &b || std::string(c.Source) != source) continue;
    parts.push_back(ContributionSelect(c, "inserted", false));
    parts.push_back(ContributionSelect(c, "deleted", true));
  }
  const std::string var = "@s" + std::to_string(number);
  return SqlServerFill(b, var, Join(parts, " UNION ALL "), "") +
         SqlServerDerived(b, var, number, derived) + SqlServerApplyVar(b, var);
}

std::vector<std::string> TBalanceSet::TriggerSql(TUniConnection& connection, const char* source,
                                                 const std::string& name,
                                                 const std::string& updateColumns) const {
  return TriggerSqlOf(connection, source, name, updateColumns, TDerivedForm::dfDirect);
}

std::vector<std::string> TBalanceSet::FirstDerivedTriggerSql(
    TUniConnection& connection, const char* source, const std::string& name,
    const std::string& updateColumns) const {
  return TriggerSqlOf(connection, source, name, updateColumns, TDerivedForm::dfSummed);
}

std::vector<std::string> TBalanceSet::UnguardedTriggerSql(TUniConnection& connection,
                                                          const char* source,
                                                          const std::string& name,
                                                          const std::string& updateColumns) const {
  return TriggerSqlOf(connection, source, name, updateColumns, TDerivedForm::dfDirect,
                     TGuardForm::gfNone);
}

std::vector<std::string> TBalanceSet::FirstGuardTriggerSql(TUniConnection& connection,
                                                           const char* source,
                                                           const std::string& name,
                                                           const std::string& updateColumns) const {
  return TriggerSqlOf(connection, source, name, updateColumns, TDerivedForm::dfDirect,
                      TGuardForm::gfFirst);
}

std::vector<std::string> TBalanceSet::CoveredGuardTriggerSql(
    TUniConnection& connection, const char* source, const std::string& name,
    const std::string& updateColumns) const {
  return TriggerSqlOf(connection, source, name, updateColumns, TDerivedForm::dfDirect,
                      TGuardForm::gfCovered);
}

std::vector<std::string> TBalanceSet::NettedTriggerSql(TUniConnection& connection,
                                                       const char* source,
                                                       const std::string& name,
                                                       const std::string& updateColumns) const {
  return TriggerSqlOf(connection, source, name, updateColumns, TDerivedForm::dfDirect,
                      TGuardForm::gfNetted);
}

std::vector<std::string> TBalanceSet::ProbedTriggerSql(TUniConnection& connection,
                                                       const char* source,
                                                       const std::string& name,
                                                       const std::string& updateColumns) const {
  return TriggerSqlOf(connection, source, name, updateColumns, TDerivedForm::dfDirect,
                      TGuardForm::gfProbed);
}

std::vector<std::string> TBalanceSet::TriggerSqlOf(TUniConnection& connection,
                                                   const char* source, const std::string& name,
                                                   const std::string& updateColumns,
                                                   TDerivedForm derived,
                                                   TGuardForm guardForm) const {
  if (!IsSqlServerConnection(connection)) {
    if (derived != TDerivedForm::dfDirect || guardForm == TGuardForm::gfNone)
      return SqliteTriggers(source, name, updateColumns, TSqliteForm::sfRounded, derived);
    // The current triggers, guarded against rows a REPLACE deletes.
    std::vector<std::string> columns;
    for (const TBalanceContribution& c : FContributions) {
      if (std::string(c.Source) != source) continue;
      for (const char* key : c.Keys) AddRowColumns(key, columns);
      AddRowColumns(c.Condition, columns);
      AddRowColumns(c.Amount, columns);
    }
    // The current triggers write every balance row through its key's
    // unique index, without an INSERT ... SELECT that reads the balance it
    // inserts into (which SQLite runs through a temporary table, made for
    // each row), and move a row an update changes in one step where it
    // keeps its key.
    // Only where every contribution counts every row and every balance
    // key is NOT NULL: SQLite updates a row found by a key that may be
    // NULL through a temporary table, and inserts under a condition by an
    // INSERT ... SELECT, which runs through another once the trigger has
    // read the balance; in a trigger of the stash, a level deeper, each
    // such table is made and freed for every row (seconds for a REPLACE of
    // 1,000 moves on some days). Elsewhere the triggers stay as the guard
    // covering rowids and defaults made them, but for the take-back of a
    // replaced row's contributions under a condition (TakenBackApart).
    bool keyed = true;
    for (const TBalanceContribution& c : FContributions) {
      if (std::string(c.Source) != source) continue;
      keyed = keyed && !*c.Condition;
      for (const TBalanceKey& key : c.Balance->Keys) keyed = keyed && !key.Nullable;
    }
    const bool probed = guardForm == TGuardForm::gfProbed || guardForm == TGuardForm::gfCurrent;
    const bool netted = (guardForm == TGuardForm::gfNetted || probed) && keyed;
    const TSqliteForm form = netted ? TSqliteForm::sfKeyed : TSqliteForm::sfRounded;
    // An update that keeps every key and condition of the row (as a price's
    // or a quantity's does) runs one trigger of the moved amounts, any other
    // the one that takes the old row back and adds the new one: each
    // trigger's statements run whole (SQLite opens a statement's cursors
    // and tables before its condition is tested).
    const std::string steady = netted ? SqliteSteady(source) : std::string();
    // The current guard computes a row's change once per distinct amount,
    // where each statement of each balance computed it again (ROUND formats
    // and parses its number: a few of them cost more than the balance row's
    // write).
    std::vector<std::string> changes;
    if (guardForm == TGuardForm::gfCurrent)
      for (const TBalanceContribution& c : FContributions)
        if (std::string(c.Source) == source &&
            std::find(changes.begin(), changes.end(), c.Amount) == changes.end())
          changes.push_back(c.Amount);
    TReplacedRow replaced;
    if (netted)
      replaced = {SqliteBody(source, "UPDATE", form, derived, true,
                             changes.empty() ? nullptr : &changes),
                  SqliteBody(source, "UPDATE", form, derived), steady, changes};
    // The current guard takes a contribution under a condition back apart
    // where its statements would run through a temporary table: one upsert
    // by the balance row's rowid, which a row of VALUES writes directly.
    std::vector<TTakeBack> apart;
    const bool current = guardForm == TGuardForm::gfCurrent && !netted;
    for (const TBalanceContribution& c : FContributions) {
      if (!current || std::string(c.Source) != source || !TakenBackApart(c)) continue;
      TBalanceContribution every = c;
      every.Condition = "";
      apart.push_back({Replace(c.Condition, "r.", "OLD."), " " + SqliteApplyChanged(every, "OLD")});
    }
    TReplaceGuard guard = SqliteReplaceGuard(
        connection, source, name, columns,
        SqliteBody(source, "DELETE",
                   netted    ? form
                   : current ? TSqliteForm::sfTakeBackRest
                             : TSqliteForm::sfTakeBack,
                   derived),
        guardForm == TGuardForm::gfFirst, replaced, probed, apart);
    std::vector<std::string> sql = {
        SqliteTrigger(source, name + "_i", "INSERT", {}, form, derived, {}, false,
                      guard.InsertWhen),
        SqliteTrigger(source, name + "_u", "UPDATE", updateColumns, form, derived, {}, false,
                      netted ? " WHEN NOT (" + steady + ")" : std::string()),
        SqliteTrigger(source, name + "_d", "DELETE", {}, form, derived, guard.Forget)};
    sql.insert(sql.begin(), guard.Sql.begin(), guard.Sql.end());
    if (netted)
      sql.push_back(SqliteTrigger(source, name + "_un", "UPDATE", updateColumns, form, derived,
                                  {}, true, " WHEN " + steady));
    return sql;
  }
  std::string body;
  int number = 0;
  for (const TBalanceTable* b : FTables) {
    bool fed = false;
    for (const TBalanceContribution& c : FContributions)
      fed = fed || (c.Balance == b && std::string(c.Source) == source);
    if (fed) body.append(" ").append(SqlServerApply(*b, source, ++number, derived));
  }
  return {"CREATE TRIGGER " + name + " ON " + source +
          " AFTER INSERT, UPDATE, DELETE AS BEGIN SET NOCOUNT ON;" + body + " END"};
}

std::vector<std::string> TBalanceSet::FirstSqliteTriggerSql(
    const char* source, const std::string& name, const std::string& updateColumns) const {
  return SqliteTriggers(source, name, updateColumns, TSqliteForm::sfByKey);
}

std::vector<std::string> TBalanceSet::UnroundedSqliteTriggerSql(
    const char* source, const std::string& name, const std::string& updateColumns) const {
  return SqliteTriggers(source, name, updateColumns, TSqliteForm::sfUnrounded);
}

std::vector<std::string> TBalanceSet::SqliteTriggers(const char* source, const std::string& name,
                                                     const std::string& updateColumns,
                                                     TSqliteForm form,
                                                     TDerivedForm derived) const {
  return {SqliteTrigger(source, name + "_i", "INSERT", {}, form, derived),
          SqliteTrigger(source, name + "_u", "UPDATE", updateColumns, form, derived),
          SqliteTrigger(source, name + "_d", "DELETE", {}, form, derived)};
}

std::vector<std::string> TBalanceSet::DropTriggerSql(const std::string& name, bool sqlServer) {
  if (sqlServer) return {"DROP TRIGGER " + name};
  std::vector<std::string> sql;
  for (const char* suffix : {"_i", "_u", "_d"}) sql.push_back("DROP TRIGGER " + name + suffix);
  sql.push_back("DROP TRIGGER IF EXISTS " + name + "_un");
  for (std::string& drop : DropReplaceGuardSql(name)) sql.push_back(std::move(drop));
  return sql;
}

std::vector<std::string> TBalanceSet::FillSql() const {
  std::vector<std::string> sql;
  for (const TBalanceTable* b : FTables) {
    sql.push_back(std::string("INSERT INTO ") + b->Table + " (" + KeyList(*b) + ", ilosc) " +
                  JournalSums(*b));
  }
  return sql;
}

int TBalanceSet::Check(TUniConnection& connection, bool rebuild) const {
  int differences = 0;
  RunInTransaction(connection, [&] {
    std::vector<const TBalanceTable*> wrong;
    for (const TBalanceTable* b : FTables) {
      const std::string stored =
          "SELECT " + KeyList(*b) + ", ROUND(ilosc, 4) AS ilosc FROM " + b->Table;
      const std::string sums = JournalSums(*b);
      TUniQuery query(connection, "SELECT (SELECT COUNT(*) FROM (" + stored + " EXCEPT " + sums +
                                      ") a) + (SELECT COUNT(*) FROM (" + sums + " EXCEPT " +
                                      stored + ") b)");
      query.Open();
      const int count = query.Eof() ? 0 : static_cast<int>(query.Field(0).AsInt64());
      if (count != 0) wrong.push_back(b);
      differences += count;
    }
    if (!rebuild) return;
    for (const TBalanceTable* b : wrong) {
      Execute(connection, std::string("DELETE FROM ") + b->Table);
      Execute(connection, std::string("INSERT INTO ") + b->Table + " (" + KeyList(*b) +
                              ", ilosc) " + JournalSums(*b));
    }
  });
  return differences;
}

}  // namespace trelvik
