#include "wms/wms_balances.h"

#include "foundation/db_dialect.h"
#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

namespace {

using namespace stock_schema;

// One balance table: its key columns (with their SQL Server types for the
// trigger's table variable) in the order of its index.
struct TBalance {
  const char* Table;
  std::vector<const char*> Keys;
  std::vector<const char*> KeyTypes;  // SQL Server
  std::vector<bool> Nullable;
};

const TBalance kLocationBalance{
    "wms_saldo_lokalizacji",
    {"id_wms_lokalizacja", "id_towar", "partia", "data_waznosci", "id_firma", "id_magazyn"},
    {"INTEGER", "INTEGER", "NVARCHAR(50)", "DATETIME2", "INTEGER", "INTEGER"},
    {false, false, true, true, false, false}};
const TBalance kWarehouseBalance{
    "wms_saldo_magazynu", {"id_magazyn", "id_towar"}, {"INTEGER", "INTEGER"}, {false, false}};
const TBalance kDifferenceBalance{
    "wms_saldo_roznicy", {"id_magazyn", "id_towar"}, {"INTEGER", "INTEGER"}, {false, false}};
const TBalance kDocumentBalance{"wms_saldo_dokumentu",
                                {"id_magazyn", "id_magazyn_dokument", "id_towar"},
                                {"INTEGER", "INTEGER", "INTEGER"},
                                {false, false, false}};

// What one row of a journal table adds to one balance: the key values and
// the amount as expressions of the row "r.", under a condition (or none).
struct TContribution {
  const TBalance* Balance;
  const char* Source;  // the journal table
  const char* Condition;
  std::vector<const char*> Keys;
  const char* Amount;
};

const std::vector<TContribution>& Contributions() {
  static const std::vector<TContribution> list = {
      {&kLocationBalance, "wms_ruch", "r.id_wms_lokalizacja_do IS NOT NULL",
       {"r.id_wms_lokalizacja_do", "r.id_towar", "r.partia", "r.data_waznosci", "r.id_firma",
        "r.id_magazyn"},
       "r.ilosc"},
      {&kLocationBalance, "wms_ruch", "r.id_wms_lokalizacja_z IS NOT NULL",
       {"r.id_wms_lokalizacja_z", "r.id_towar", "r.partia", "r.data_waznosci", "r.id_firma",
        "r.id_magazyn"},
       "-r.ilosc"},
      // Moves into the locations cover a receipt, moves out of them an issue:
      // the open part is the lines minus the covered part.
      {&kDocumentBalance, "wms_ruch", "r.id_magazyn_dokument IS NOT NULL",
       {"r.id_magazyn", "r.id_magazyn_dokument", "r.id_towar"},
       "(CASE WHEN r.id_wms_lokalizacja_z IS NULL THEN -r.ilosc WHEN r.id_wms_lokalizacja_do IS "
       "NULL THEN r.ilosc ELSE 0 END)"},
      // Book stock less located stock of a warehouse's product, over every
      // company's moves: the products a reconciliation may list.
      {&kDifferenceBalance, "wms_ruch", "r.id_wms_lokalizacja_do IS NOT NULL",
       {"r.id_magazyn", "r.id_towar"}, "-r.ilosc"},
      {&kDifferenceBalance, "wms_ruch", "r.id_wms_lokalizacja_z IS NOT NULL",
       {"r.id_magazyn", "r.id_towar"}, "r.ilosc"},
      {&kWarehouseBalance, "magazyn_pozycja", "", {"COALESCE(r.id_magazyn, 0)", "r.id_towar"},
       "r.ilosc"},
      {&kDifferenceBalance, "magazyn_pozycja", "", {"COALESCE(r.id_magazyn, 0)", "r.id_towar"},
       "r.ilosc"},
      {&kDocumentBalance, "magazyn_pozycja", "",
       {"COALESCE(r.id_magazyn, 0)", "r.id_magazyn_dokument", "r.id_towar"}, "r.ilosc"},
  };
  return list;
}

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

std::string KeyList(const TBalance& balance, const std::string& prefix = {}) {
  std::vector<std::string> keys;
  for (const char* key : balance.Keys) keys.push_back(prefix + key);
  return Join(keys, ", ");
}

// SELECT <keys as the balance's columns>, <amount> FROM <source> r [WHERE ...]
std::string ContributionSelect(const TContribution& c, const std::string& from, bool negate) {
  std::vector<std::string> columns;
  for (size_t i = 0; i < c.Keys.size(); ++i)
    columns.push_back(std::string(c.Keys[i]) + " AS " + c.Balance->Keys[i]);
  std::string amount = negate ? std::string("-(") + c.Amount + ")" : std::string(c.Amount);
  std::string sql = "SELECT " + Join(columns, ", ") + ", " + amount + " AS ilosc FROM " + from +
                    " r";
  if (*c.Condition) sql += std::string(" WHERE ") + c.Condition;
  return sql;
}

// The balance's rows summed from its journal tables, zero sums left out.
std::string JournalSums(const TBalance& balance) {
  std::vector<std::string> parts;
  for (const TContribution& c : Contributions())
    if (c.Balance == &balance) parts.push_back(ContributionSelect(c, c.Source, false));
  const std::string keys = KeyList(balance);
  return "SELECT " + keys + ", ROUND(SUM(x.ilosc), 4) AS ilosc FROM (" +
         Join(parts, " UNION ALL ") + ") x GROUP BY " + keys + " HAVING ROUND(SUM(x.ilosc), 4) <> 0";
}

// --- SQLite: row triggers ------------------------------------------------------

// The three statements that add `c` of the row `row` ("NEW" or "OLD") to its
// balance, negated for OLD.
std::string SqliteApply(const TContribution& c, const std::string& row) {
  const TBalance& b = *c.Balance;
  const std::string prefix = row + ".";
  std::vector<std::string> values, match;
  for (size_t i = 0; i < c.Keys.size(); ++i) {
    const std::string value = Replace(c.Keys[i], "r.", prefix);
    values.push_back(value);
    match.push_back(std::string(b.Keys[i]) + (b.Nullable[i] ? " IS " : " = ") + value);
  }
  const std::string condition =
      *c.Condition ? Replace(c.Condition, "r.", prefix) + " AND " : std::string();
  std::string amount = Replace(c.Amount, "r.", prefix);
  if (row == "OLD") amount = "-(" + amount + ")";
  const std::string where = Join(match, " AND ");
  return "INSERT INTO " + std::string(b.Table) + " (" + KeyList(b) + ", ilosc) SELECT " +
         Join(values, ", ") + ", 0 WHERE " + condition + "NOT EXISTS (SELECT 1 FROM " + b.Table +
         " WHERE " + where + "); UPDATE " + b.Table + " SET ilosc = ROUND(ilosc + " + amount +
         ", 4) WHERE " + condition + where + "; DELETE FROM " + b.Table + " WHERE " + where +
         " AND ilosc = 0;";
}

std::string SqliteTrigger(const char* source, const char* name, const char* event) {
  std::string body;
  for (const TContribution& c : Contributions()) {
    if (std::string(c.Source) != source) continue;
    if (std::string(event) != "INSERT") body += " " + SqliteApply(c, "OLD");
    if (std::string(event) != "DELETE") body += " " + SqliteApply(c, "NEW");
  }
  return std::string("CREATE TRIGGER ") + name + " AFTER " + event + " ON " + source +
         " FOR EACH ROW BEGIN" + body + " END";
}

// --- SQL Server: one statement trigger per table ---------------------------------

// What the statement changed in one balance, summed per key into a table
// variable, then applied: missing keys inserted at 0, amounts added, zeros
// deleted.
std::string SqlServerApply(const TBalance& b, const char* source, int number) {
  std::vector<std::string> parts;
  for (const TContribution& c : Contributions()) {
    if (c.Balance != &b || std::string(c.Source) != source) continue;
    parts.push_back(ContributionSelect(c, "inserted", false));
    parts.push_back(ContributionSelect(c, "deleted", true));
  }
  const std::string var = "@s" + std::to_string(number);
  std::vector<std::string> columns, match;
  for (size_t i = 0; i < b.Keys.size(); ++i) {
    columns.push_back(std::string(b.Keys[i]) + " " + b.KeyTypes[i]);
    const std::string s = std::string("s.") + b.Keys[i];
    const std::string d = std::string("d.") + b.Keys[i];
    match.push_back(b.Nullable[i] ? "(" + s + " = " + d + " OR (" + s + " IS NULL AND " + d +
                                        " IS NULL))"
                                  : s + " = " + d);
  }
  const std::string keys = KeyList(b);
  const std::string on = Join(match, " AND ");
  return "DECLARE " + var + " TABLE (" + Join(columns, ", ") + ", ilosc DECIMAL(18,4)); " +
         "INSERT INTO " + var + " (" + keys + ", ilosc) SELECT " + keys +
         ", SUM(x.ilosc) FROM (" + Join(parts, " UNION ALL ") + ") x GROUP BY " + keys +
         "; INSERT INTO " + b.Table + " (" + keys + ", ilosc) SELECT " + KeyList(b, "d.") +
         ", 0 FROM " + var + " d WHERE NOT EXISTS (SELECT 1 FROM " + b.Table +
         " s WITH (UPDLOCK, HOLDLOCK) WHERE " + on +
         "); UPDATE s SET ilosc = s.ilosc + d.ilosc FROM " + b.Table + " s INNER JOIN " + var +
         " d ON " + on + "; DELETE s FROM " + b.Table + " s INNER JOIN " + var + " d ON " + on +
         " WHERE s.ilosc = 0;";
}

std::string SqlServerTrigger(const char* source, const char* name,
                             const std::vector<const TBalance*>& balances) {
  std::string body;
  int number = 0;
  for (const TBalance* b : balances) body += " " + SqlServerApply(*b, source, ++number);
  return std::string("CREATE TRIGGER ") + name + " ON " + source +
         " AFTER INSERT, UPDATE, DELETE AS BEGIN SET NOCOUNT ON;" + body + " END";
}

std::string BalanceTable(TUniConnection& c, const TBalance& b) {
  TCreateTable table(c, b.Table);
  for (size_t i = 0; i < b.Keys.size(); ++i) {
    const std::string key = b.Keys[i];
    const std::string type = key == "partia"          ? TextType(c, 50)
                             : key == "data_waznosci" ? DateTimeType(c)
                                                      : IntType(c);
    table.Column(b.Keys[i], type, b.Nullable[i] ? std::string_view() : kNotNull);
  }
  table.Column("ilosc", kDec, kDefault0);
  return table.Sql();
}

}  // namespace

std::vector<std::string> WmsBalanceSchemaSql(TUniConnection& connection) {
  std::vector<std::string> sql;
  for (const TBalance* b : {&kLocationBalance, &kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance})
    sql.push_back(BalanceTable(connection, *b));
  // Each table by its key, the balance read from the index: the location's
  // rows (a location's stock, the triggers' look-up), a warehouse's book
  // stock, a warehouse's open documents. SQL Server keeps the key unique
  // (NULLs equal there, as the triggers match them), so two writers can
  // never add the same key twice.
  const bool server = IsSqlServerConnection(connection);
  for (const TBalance* b : {&kLocationBalance, &kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance}) {
    const std::string name = std::string(" ix_") + b->Table + " ON " + b->Table + " (";
    sql.push_back(server ? "CREATE UNIQUE INDEX" + name + KeyList(*b) + ") INCLUDE (ilosc)"
                         : "CREATE INDEX" + name + KeyList(*b) + ", ilosc)");
  }
  // A warehouse's and a product's rows (a product's places, reconciliation).
  sql.push_back(
      "CREATE INDEX ix_wms_saldo_lokalizacji_towar ON wms_saldo_lokalizacji (id_firma, "
      "id_magazyn, id_towar, partia, data_waznosci, ilosc)");
  // A product's own row sums its lines and batch values over every
  // warehouse: read from the index alone instead of a table row per line.
  sql.push_back(
      "CREATE INDEX ix_magazyn_pozycja_towar_ilosc ON magazyn_pozycja (id_towar, ilosc)");
  sql.push_back(
      "CREATE INDEX ix_magazyn_partia_towar_ilosc ON magazyn_partia (id_towar, ilosc, cena)");
  if (server) {
    sql.push_back(SqlServerTrigger("wms_ruch", "tr_wms_ruch_saldo",
                                   {&kLocationBalance, &kDifferenceBalance, &kDocumentBalance}));
    sql.push_back(
        SqlServerTrigger("magazyn_pozycja", "tr_magazyn_pozycja_saldo",
                         {&kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance}));
  } else {
    for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
      const std::string suffix = event[0] == 'I' ? "_i" : event[0] == 'U' ? "_u" : "_d";
      sql.push_back(SqliteTrigger("wms_ruch", ("tr_wms_ruch_saldo" + suffix).c_str(), event));
      sql.push_back(SqliteTrigger("magazyn_pozycja",
                                  ("tr_magazyn_pozycja_saldo" + suffix).c_str(), event));
    }
  }
  return sql;
}

std::vector<std::string> WmsBalanceFillSql() {
  std::vector<std::string> sql;
  for (const TBalance* b : {&kLocationBalance, &kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance}) {
    sql.push_back(std::string("INSERT INTO ") + b->Table + " (" + KeyList(*b) + ", ilosc) " +
                  JournalSums(*b));
  }
  return sql;
}

std::vector<std::string> WmsBalanceDropSql() {
  std::vector<std::string> sql;
  for (const char* table : {"wms_ruch", "magazyn_pozycja"})
    for (const char* suffix : {"_i", "_u", "_d"})
      sql.push_back(std::string("DROP TRIGGER tr_") + table + "_saldo" + suffix);
  for (const TBalance* b : {&kLocationBalance, &kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance})
    sql.push_back(std::string("DROP TABLE ") + b->Table);
  sql.push_back("DROP INDEX ix_magazyn_pozycja_towar_ilosc");
  sql.push_back("DROP INDEX ix_magazyn_partia_towar_ilosc");
  return sql;
}

void CreateWmsBalancesV4(TUniConnection& connection) {
  for (const std::string& sql : WmsBalanceSchemaSql(connection)) Execute(connection, sql);
  for (const std::string& sql : WmsBalanceFillSql()) Execute(connection, sql);
}

int CheckWmsBalances(TUniConnection& connection, bool rebuild) {
  int differences = 0;
  RunInTransaction(connection, [&] {
    std::vector<const TBalance*> wrong;
    for (const TBalance* b : {&kLocationBalance, &kWarehouseBalance, &kDifferenceBalance, &kDocumentBalance}) {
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
    for (const TBalance* b : wrong) {
      Execute(connection, std::string("DELETE FROM ") + b->Table);
      Execute(connection, std::string("INSERT INTO ") + b->Table + " (" + KeyList(*b) +
                              ", ilosc) " + JournalSums(*b));
    }
  });
  return differences;
}

}  // namespace trelvik
