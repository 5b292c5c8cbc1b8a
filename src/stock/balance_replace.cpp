// The rows SQLite replaces without their delete triggers: a REPLACE INTO,
// INSERT OR REPLACE or UPDATE OR REPLACE (or a statement of a trigger whose
// outer statement says OR REPLACE) whose new row meets a row of the same key
// or of another unique index deletes that row without firing delete triggers
// while recursive_triggers is off (its default; another program's connection
// is not ours to set), and with them when it is on. In order: the BEFORE
// triggers, then the conflicting rows deleted, then the row written, then the
// AFTER triggers.
//
// So each journal table's balance triggers get beside them:
//   - a stash table ("zastapione_<name>"): the source row's rowid and the
//     columns the balances read of it, and whether it was taken back;
//   - BEFORE INSERT and BEFORE UPDATE (of the key, by any of its names,
//     and the unique columns: a column list matches the names the SET
//     gives, and an update setting rowid, _rowid_ or oid names no column)
//     triggers that stash the rows the new row would replace (on the rowid
//     and on every unique index of the table as the step found them, each
//     column read as the row will have it: a REPLACE writes a NOT NULL
//     column's default in place of a NULL after these triggers ran), only
//     when there is one: a plain insert reads one index entry and writes
//     nothing;
//   - AFTER INSERT and AFTER UPDATE (of the same columns) triggers, when
//     something is stashed, mark what is gone (or whose rowid the new row
//     took) and empty the stash; the stash's own delete trigger takes a
//     marked row back as the table's delete trigger takes back a deleted
//     one;
//   - the delete trigger, which fires for a replaced row only with recursive
//     triggers on, takes the row back as always and drops it from the stash.
// Each replaced row is taken back exactly once either way.
//
// Only a statement that replaces stashes, so no stash row outlives its
// statement. SQLite runs the statements of a trigger under the conflict
// policy of the statement that fired it where that one names one (INSERT OR
// ..., UPDATE OR ..., REPLACE; an upsert names none), and gives its trigger
// no other sign of it. So the BEFORE trigger's insert into the stash is an
// INSERT OR IGNORE that gives the NOT NULL column "odjety" NULL: under a
// REPLACE, SQLite writes the column's default (0) in its place; under OR
// IGNORE, and under the insert's own OR IGNORE where the statement names no
// policy (a plain insert or update, an upsert, whose conflict fails on its
// own or goes to its DO clause), the row is dropped. Under an explicit OR
// ABORT, OR FAIL or OR ROLLBACK the statement would fail on the row it
// meets; so that it fails with a unique key's error rather than the stash's
// NOT NULL, the trigger first inserts OR IGNORE the row the probe table
// "klucz_<source>" always holds (id 1), which fails there with "UNIQUE
// constraint failed: klucz_<source>.id" (SQLITE_CONSTRAINT_PRIMARYKEY, where
// the statement's own error names the key of its table), and under a
// REPLACE replaces that row. Both run only where a row would be met: at the
// new rowid, or on a unique index within its condition where the index is
// partial (a row outside it meets nothing). (SQLite shows a BEFORE INSERT
// trigger a rowid it has yet to choose as -1, so an OR ABORT insert that
// leaves the rowid to SQLite fails on a row at rowid -1, which this program
// never writes.) A REPLACE then runs the AFTER triggers of its row, which
// empty the stash, or fails and takes its writes back.
//
// What SQLite leaves to other programs' triggers stays open: one made before
// these, which runs after them, can RAISE(IGNORE) or RAISE(FAIL) between the
// stash and the row, leaving a stashed row that still stands. It is never
// taken back while it stands, and it cannot leave its rowid unseen (a delete
// drops it with the row, an update of the key empties the stash first, a
// REPLACE stashes afresh); the next insert or update of the key drops it
// unmarked.
//
// Where every contribution of the table counts every row and every balance
// key is NOT NULL (the document lines), the current triggers also move a
// row a REPLACE replaced at the new row's own rowid to the new row in one
// step per balance, as an update that keeps its keys does, instead of
// taking it back and adding the new one: the stash (keyed by the rowid)
// keeps the old row, and an update of it with the new row's columns runs
// the update's statements (see `replaced` below), the insert trigger
// adding nothing for that rowid. Such a REPLACE leaves the stash empty.
// The current triggers compute that move's change once per distinct amount
// of the contributions (the new amount rounded less the old one rounded,
// rounded: a column "n_zmiana<k>" the insert trigger writes beside the new
// row's columns) and add it as it is to every balance row it reaches: SQLite's
// ROUND formats and parses its number, and the change computed again in each
// statement of each balance cost more than the balance rows' writes.
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "stock/balance_triggers_sql.h"

namespace trelvik::balance_sql {

namespace {

// The keys a new row of `table` may meet an older row on: the rowid, which
// the caller matches on its own (the INTEGER PRIMARY KEY column is its
// alias, as are rowid, _rowid_ and oid), and each unique index, as
// "s.<column> = <the new value> COLLATE <its collation>" joined with AND
// (an index on an expression is left out: no row of this program's tables
// has one). The new value is the one the row will have: a REPLACE writes a
// NOT NULL column's default where the statement gives NULL, after the
// BEFORE triggers saw the NULL.
struct TUniqueKeys {
  std::vector<std::string> Matches;
  // Each indexed column once, the INTEGER PRIMARY KEY column first when the
  // table has one.
  std::vector<std::string> Columns;
};

// The condition of a partial index (`sql`, its CREATE INDEX), the text
// after the WHERE that follows its list of columns.
std::string PartialCondition(const std::string& sql) {
  size_t at = sql.find('(');
  int depth = 0;
  char quote = 0;
  for (; at < sql.size(); ++at) {
    const char c = sql[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      break;
    }
  }
  if (at >= sql.size()) return {};
  size_t where = sql.find_first_not_of(" \t\r\n", at + 1);
  if (where == std::string::npos || sql.size() - where < 5) return {};
  std::string word = sql.substr(where, 5);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word == "WHERE" ? sql.substr(where + 5) : std::string();
}

TUniqueKeys UniqueKeys(TUniConnection& connection, const std::string& table, bool first,
                       bool partial) {
  TUniqueKeys keys;
  std::map<std::string, std::string> newValue;
  {
    TUniQuery info(connection, "SELECT name, type, pk, \"notnull\", dflt_value, (SELECT COUNT(*) "
                               "FROM pragma_table_info('" + table + "') WHERE pk > 0) FROM "
                               "pragma_table_info('" + table + "')");
    for (info.Open(); !info.Eof(); info.Next()) {
      const std::string column = info.Field(0).AsString();
      std::string type = info.Field(1).AsString();
      for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (info.Field(2).AsInt64() == 1 && info.Field(5).AsInt64() == 1 && type == "INTEGER")
        keys.Columns.insert(keys.Columns.begin(), column);
      const bool defaulted = info.Field(3).AsInt64() != 0 && !info.Field(4).IsNull();
      newValue[column] = defaulted && !first
                             ? "COALESCE(NEW." + column + ", " + info.Field(4).AsString() + ")"
                             : "NEW." + column;
    }
  }
  auto add = [&keys](const std::string& column) {
    for (const std::string& known : keys.Columns)
      if (known == column) return;
    keys.Columns.push_back(column);
  };
  std::vector<std::string> indexes;
  // Each partial index's condition, "" for a whole one.
  std::map<std::string, std::string> conditions;
  {
    TUniQuery list(connection, "SELECT l.name, l.partial, m.sql FROM pragma_index_list('" +
                                   table + "') l LEFT JOIN sqlite_master m ON m.type = 'index' "
                                   "AND m.name = l.name WHERE l.\"unique\" = 1 ORDER BY l.name");
    for (list.Open(); !list.Eof(); list.Next()) {
      indexes.push_back(list.Field(0).AsString());
      if (partial && list.Field(1).AsInt64() == 1)
        conditions[indexes.back()] = PartialCondition(list.Field(2).AsString());
    }
  }
  // The new row's columns by their names, for a condition that reads them.
  std::vector<std::string> asNew;
  for (const auto& [column, value] : newValue) asNew.push_back(value + " AS \"" + column + "\"");
  for (const std::string& index : indexes) {
    TUniQuery info(connection, "SELECT cid, name, coll FROM pragma_index_xinfo('" + index +
                                   "') WHERE key = 1 ORDER BY seqno");
    std::vector<std::string> equal, named;
    bool expression = false;
    for (info.Open(); !info.Eof(); info.Next()) {
      const int64_t cid = info.Field(0).AsInt64();
      if (cid == -2) expression = true;
      if (cid < 0) continue;
      const std::string column = info.Field(1).AsString();
      equal.push_back("s." + column + " = " + newValue[column] + " COLLATE " +
                      info.Field(2).AsString());
      named.push_back(column);
    }
    if (expression || equal.empty()) continue;
    for (const std::string& column : named) add(column);
    // A partial index: the row met (its columns unqualified, "s" the only
    // table there) and the new row both within its condition.
    const std::string& condition = conditions[index];
    if (!condition.empty())
      equal.push_back("(" + condition + ") AND EXISTS (SELECT 1 FROM (SELECT " +
                      Join(asNew, ", ") + ") WHERE " + condition + ")");
    keys.Matches.push_back("(" + Join(equal, " AND ") + ")");
  }
  return keys;
}

// "s.<column>" of each column.
std::vector<std::string> ReadOf(const std::vector<std::string>& columns) {
  std::vector<std::string> read;
  for (const std::string& column : columns) read.push_back("s." + column);
  return read;
}

std::string StashTable(const std::string& name) {
  return "zastapione_" + (name.rfind("tr_", 0) == 0 ? name.substr(3) : name);
}

}  // namespace

void AddRowColumns(const std::string& text, std::vector<std::string>& columns) {
  for (size_t at = text.find("r."); at != std::string::npos; at = text.find("r.", at + 1)) {
    if (at > 0 && (IdentifierChar(text[at - 1]) || text[at - 1] == '.')) continue;
    size_t end = at + 2;
    while (end < text.size() && IdentifierChar(text[end])) ++end;
    const std::string column = text.substr(at + 2, end - at - 2);
    bool known = column.empty();
    for (const std::string& c : columns) known = known || c == column;
    if (!known) columns.push_back(column);
  }
}

TReplaceGuard SqliteReplaceGuard(TUniConnection& connection, const std::string& source,
                                 const std::string& name, const std::vector<std::string>& columns,
                                 const std::string& takeBack, bool first,
                                 const TReplacedRow& replaced, bool probed,
                                 const std::vector<TTakeBack>& apart) {
  const std::string stash = StashTable(name);
  const TUniqueKeys keys = UniqueKeys(connection, source, first, probed);
  const std::string probe = "klucz_" + source;
  // The probe, then the stash's insert, which writes a row only under a
  // REPLACE (odjety given NULL: see the top of this file).
  const std::string probing =
      probed ? " INSERT OR IGNORE INTO " + probe + " (id) VALUES (1);" : std::string();
  const std::string into = probed ? " INSERT OR IGNORE INTO " : " INSERT INTO ";
  const std::string marked = probed ? ", odjety" : "";
  const std::string unmarked = probed ? ", NULL" : "";
  std::vector<std::string> conflicts = {"s.rowid = NEW.rowid"};
  conflicts.insert(conflicts.end(), keys.Matches.begin(), keys.Matches.end());
  const std::string conflict = "(" + Join(conflicts, " OR ") + ")";
  const std::string list = Join(columns, ", ");
  auto stashing = [&](const std::string& when) {
    return " FOR EACH ROW WHEN EXISTS (SELECT 1 FROM " + source + " s WHERE " + when +
           ") BEGIN DELETE FROM " + stash + " WHERE odjety IS NOT NULL;" + probing + into +
           stash + " (id_wiersza, " + list + marked + ") SELECT s.rowid, " +
           Join(ReadOf(columns), ", ") +
           unmarked + " FROM " + source + " s WHERE " + when + "; END";
  };
  // Marked when replaced (gone, or its rowid taken by the new row), then
  // every row deleted: the stash's trigger takes the marked ones back. Only
  // when something is stashed. The trigger is one of deletes: an update of
  // a table with an update trigger collects its rows in a temporary table
  // first (a temporary database whose page cache, made and freed for each
  // row, moves the C library's heap up and down), a delete in a list in
  // memory. An update's own old rowid was never stashed by it: a
  // row stashed there is one a statement that replaced nothing left (an
  // upsert's update), which this update moved to another rowid.
  auto consume = [&](const std::string& more) {
    return " FOR EACH ROW WHEN EXISTS (SELECT 1 FROM " + stash + ") BEGIN UPDATE " + stash +
           " SET odjety = 1 WHERE (id_wiersza = NEW.rowid OR NOT EXISTS (SELECT 1 FROM " +
           source + " s WHERE s.rowid = " + stash + ".id_wiersza))" + more + "; DELETE FROM " +
           stash + " WHERE odjety IS NOT NULL; END";
  };
  TReplaceGuard guard;
  if (probed) {
    guard.Sql.push_back("CREATE TABLE IF NOT EXISTS " + probe + " (id INTEGER PRIMARY KEY)");
    guard.Sql.push_back("INSERT OR IGNORE INTO " + probe + " (id) VALUES (1)");
  }
  guard.Forget = " DELETE FROM " + stash + " WHERE id_wiersza = OLD.rowid;";
  if (replaced.Steady.empty()) {
    guard.Sql.push_back("CREATE TABLE " + stash + " (id_wiersza INTEGER, " + list +
                        ", odjety INTEGER DEFAULT 0 NOT NULL)");
    if (!takeBack.empty())
      guard.Sql.push_back("CREATE TRIGGER " + name + "_zs AFTER DELETE ON " + stash +
                          " FOR EACH ROW WHEN OLD.odjety = 1 BEGIN" + takeBack + " END");
    for (size_t k = 0; k < apart.size(); ++k)
      guard.Sql.push_back("CREATE TRIGGER " + name + std::to_string(k + 1) +
                          "_zs AFTER DELETE ON " + stash +
                          " FOR EACH ROW WHEN OLD.odjety = 1 AND (" + apart[k].When + ") BEGIN" +
                          apart[k].Sql + " END");
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zi BEFORE INSERT ON " + source +
                        stashing(conflict));
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zc AFTER INSERT ON " + source +
                        consume({}));
  } else {
    // The row a new row replaced at its own rowid moves to the new row in
    // one step (`replaced`): its stash row, found by its rowid, takes the
    // new row's columns beside its own ("n_<column>") and the mark 2, which
    // the stash's update trigger applies (an update found by rowid runs
    // without a temporary table, as does an insert of VALUES); the insert
    // trigger adds nothing while the stash holds a row at the new row's
    // rowid. Then the row marked 2 is dropped ("_zd"): SQLite runs a
    // table's triggers the newest first, and these are made before the
    // insert trigger, so the insert trigger has seen the row by then and
    // the stash is empty when the statement ends. Were they run the other
    // way round, the insert trigger would still see the row and the row
    // would stay until the next insert's trigger, the new row's delete or
    // a new stash drops it: its rowid holds the new row, so it is never
    // taken back. Any other row stashed is taken back where it is gone.
    std::vector<std::string> fresh, copied, read;
    for (const std::string& column : columns) {
      fresh.push_back("n_" + column);
      copied.push_back("n_" + column + " = NEW." + column);
      read.push_back("(SELECT s." + column + " FROM " + source + " s WHERE s.rowid = NEW.rowid)");
    }
    // Each change once, the replaced row's amount read of the stash row.
    for (size_t k = 0; k < replaced.Changes.size(); ++k) {
      const std::string change = "n_zmiana" + std::to_string(k);
      fresh.push_back(change);
      copied.push_back(change + " = ROUND(ROUND(" + Replace(replaced.Changes[k], "r.", "NEW.") +
                       ", 4) - ROUND(" + Replace(replaced.Changes[k], "r.", stash + ".") +
                       ", 4), 4)");
    }
    const std::string others = " WHERE id_wiersza <> NEW.rowid";
    const std::string held = "SELECT 1 FROM " + stash + " WHERE id_wiersza = NEW.rowid";
    guard.InsertWhen = " WHEN NOT EXISTS (" + held + ")";
    guard.Sql.push_back("CREATE TABLE " + stash + " (id_wiersza INTEGER PRIMARY KEY, " + list +
                        ", " + Join(fresh, ", ") + ", odjety INTEGER DEFAULT 0 NOT NULL)");
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zs AFTER DELETE ON " + stash +
                        " FOR EACH ROW WHEN OLD.odjety = 1 BEGIN" + takeBack + " END");
    auto fresher = [](const std::string& text) { return Replace(text, "NEW.", "NEW.n_"); };
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zn AFTER UPDATE OF odjety ON " + stash +
                        " FOR EACH ROW WHEN NEW.odjety = 2 AND " + fresher(replaced.When) +
                        " BEGIN" + fresher(replaced.Steady) + " END");
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zm AFTER UPDATE OF odjety ON " + stash +
                        " FOR EACH ROW WHEN NEW.odjety = 2 AND NOT (" + fresher(replaced.When) +
                        ") BEGIN" + fresher(replaced.Moved) + " END");
    // Only the rowid to match: the row read by VALUES (an INSERT ... SELECT
    // into the stash, which the trigger read before, would run through a
    // temporary table made for each row). With the changes computed once,
    // the stash is not emptied first: a row left there by a statement that
    // another program's trigger ignored stands at its rowid, so nothing
    // takes it back; the stash row of this rowid is replaced (the insert
    // runs under the REPLACE that stashes), any other dropped unmarked by
    // the insert and update triggers after. The trigger then reads the
    // stash nowhere, and its INSERT ... SELECT runs directly, one read of
    // the replaced row for every column.
    const std::string atRowid = " FROM " + source + " s WHERE s.rowid = NEW.rowid";
    std::string stashed;
    if (!keys.Matches.empty())
      stashed = stashing(conflict);
    else if (replaced.Changes.empty())
      stashed = " FOR EACH ROW WHEN EXISTS (SELECT 1" + atRowid + ") BEGIN DELETE FROM " + stash +
                " WHERE odjety IS NOT NULL;" + probing + into + stash + " (id_wiersza, " + list +
                marked + ") VALUES (NEW.rowid, " + Join(read, ", ") + unmarked + "); END";
    else
      stashed = " FOR EACH ROW WHEN EXISTS (SELECT 1" + atRowid + ") BEGIN" + probing + into +
                stash + " (id_wiersza, " + list + marked + ") SELECT s.rowid, " +
                Join(ReadOf(columns), ", ") + unmarked + atRowid + "; END";
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zi BEFORE INSERT ON " + source + stashed);
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zd AFTER INSERT ON " + source +
                        " FOR EACH ROW WHEN EXISTS (" + held + " AND odjety = 2) BEGIN DELETE "
                        "FROM " + stash + " WHERE id_wiersza = NEW.rowid; END");
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zr AFTER INSERT ON " + source +
                        " FOR EACH ROW WHEN EXISTS (" + held + " AND odjety = 0) BEGIN UPDATE " +
                        stash + " SET " + Join(copied, ", ") +
                        ", odjety = 2 WHERE id_wiersza = NEW.rowid; END");
    guard.Sql.push_back("CREATE TRIGGER " + name + "_zc AFTER INSERT ON " + source +
                        " FOR EACH ROW WHEN EXISTS (SELECT 1 FROM " + stash + others +
                        ") BEGIN UPDATE " + stash + " SET odjety = 1" + others +
                        " AND odjety = 0 AND NOT EXISTS (SELECT 1 FROM " + source +
                        " s WHERE s.rowid = " + stash + ".id_wiersza); DELETE FROM " + stash +
                        others + "; END");
  }
  if (first && keys.Columns.empty()) return guard;
  std::vector<std::string> listed = keys.Columns;
  if (!first) listed.insert(listed.end(), kRowidNames.begin(), kRowidNames.end());
  const std::string of = " OF " + Join(listed, ", ") + " ON " + source;
  guard.Sql.push_back("CREATE TRIGGER " + name + "_zu BEFORE UPDATE" + of +
                      stashing(conflict + " AND s.rowid <> OLD.rowid"));
  guard.Sql.push_back("CREATE TRIGGER " + name + "_zw AFTER UPDATE" + of +
                      consume(replaced.Steady.empty() ? " AND id_wiersza <> OLD.rowid"
                                               : " AND id_wiersza <> OLD.rowid AND odjety = 0"));
  return guard;
}

std::vector<std::string> DropReplaceGuardSql(const std::string& name) {
  std::vector<std::string> sql;
  for (const char* suffix : {"_zi", "_zc", "_zu", "_zw", "_zr", "_zd", "_zn", "_zm"})
    sql.push_back("DROP TRIGGER IF EXISTS " + name + suffix);
  sql.push_back("DROP TABLE IF EXISTS " + StashTable(name));
  return sql;
}

}  // namespace trelvik::balance_sql
