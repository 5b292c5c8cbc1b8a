#include "stock/fifo_change_counter.h"

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/stock_schema_ddl.h"

namespace trelvik {

namespace {

constexpr char kTable[] = "magazyn_wycena_zmiany";

// The columns of a line the valuation reads, the price aside.
constexpr const char* kLineInputs[] = {"id_towar",  "id_magazyn_dokument", "kolejnosc",
                                       "ilosc",     "rola",                "id_magazyn",
                                       "partia",    "data_waznosci",       "id_partia"};

// SQLite: the counter of the product `product` (an expression of the row)
// made 1 higher, its row made first when missing; `when` limits both.
std::string SqliteBump(const std::string& product, const std::string& when = {}) {
  const std::string also = when.empty() ? std::string() : " AND " + when;
  return std::string(" INSERT INTO ") + kTable + " (id_towar, licznik) SELECT " + product +
         ", 0 WHERE NOT EXISTS (SELECT 1 FROM " + kTable + " WHERE id_towar = " + product + ")" +
         also + "; UPDATE " + kTable + " SET licznik = licznik + 1 WHERE id_towar = " + product +
         also + ";";
}

// The line's update trigger: as step 1 made it, or (`covered`, step 2) also
// for an update that moves the line to another rowid, by any of its names
// (an UPDATE trigger's column list matches the names the SET gives).
std::string SqliteUpdateTrigger(bool covered) {
  std::string changed;
  std::string columns;
  for (const char* column : kLineInputs) {
    changed += std::string("NEW.") + column + " IS NOT OLD." + column + " OR ";
    columns += std::string(column) + ", ";
  }
  changed += "(NEW.cena IS NOT OLD.cena AND NEW.ilosc > 0)";
  columns += "cena";
  if (covered) {
    changed += " OR NEW.rowid IS NOT OLD.rowid";
    columns += ", id, rowid, _rowid_, oid";
  }
  return "CREATE TRIGGER tr_magazyn_pozycja_wycena_u AFTER UPDATE OF " + columns +
         " ON magazyn_pozycja FOR EACH ROW WHEN " + changed + " BEGIN" +
         SqliteBump("OLD.id_towar") +
         SqliteBump("NEW.id_towar", "NEW.id_towar IS NOT OLD.id_towar") + " END";
}

// Step 2's triggers of the lines a REPLACE deletes without their delete
// triggers (recursive triggers off): before a new line takes the rowid of
// a line of another product (that product's counter; the new line's own
// is its insert trigger's), and before an update moves a line onto
// another's rowid. The lines have no other unique key. A counter made
// higher for a statement that then replaces nothing (OR IGNORE, an upsert)
// only makes a reader value once more.
std::vector<std::string> SqliteReplacedLineTriggers() {
  const std::string replaced = "(SELECT s.id_towar FROM magazyn_pozycja s WHERE s.rowid = "
                               "NEW.rowid)";
  return {
      "CREATE TRIGGER tr_magazyn_pozycja_wycena_zi BEFORE INSERT ON magazyn_pozycja FOR EACH "
      "ROW WHEN EXISTS (SELECT 1 FROM magazyn_pozycja s WHERE s.rowid = NEW.rowid AND "
      "s.id_towar IS NOT NEW.id_towar) BEGIN" + SqliteBump(replaced) + " END",
      "CREATE TRIGGER tr_magazyn_pozycja_wycena_zu BEFORE UPDATE OF id, rowid, _rowid_, oid ON "
      "magazyn_pozycja FOR EACH ROW WHEN EXISTS (SELECT 1 FROM magazyn_pozycja s WHERE s.rowid "
      "= NEW.rowid AND s.rowid <> OLD.rowid) BEGIN" + SqliteBump(replaced) + " END",
  };
}

std::vector<std::string> SqliteTriggers() {
  const std::string lines = std::string("(SELECT p.id_towar FROM magazyn_pozycja p ") +
                            "WHERE p.id_magazyn_dokument = NEW.id)";
  return {
      "CREATE TRIGGER tr_magazyn_pozycja_wycena_i AFTER INSERT ON magazyn_pozycja FOR EACH ROW "
      "BEGIN" + SqliteBump("NEW.id_towar") + " END",
      SqliteUpdateTrigger(false),
      "CREATE TRIGGER tr_magazyn_pozycja_wycena_d AFTER DELETE ON magazyn_pozycja FOR EACH ROW "
      "BEGIN" + SqliteBump("OLD.id_towar") + " END",
      std::string("CREATE TRIGGER tr_magazyn_dokument_wycena AFTER UPDATE OF data, rodzaj ON "
                  "magazyn_dokument FOR EACH ROW WHEN NEW.data IS NOT OLD.data OR NEW.rodzaj IS "
                  "NOT OLD.rodzaj BEGIN INSERT INTO ") +
          kTable + " (id_towar, licznik) SELECT DISTINCT p.id_towar, 0 FROM magazyn_pozycja p "
          "WHERE p.id_magazyn_dokument = NEW.id AND NOT EXISTS (SELECT 1 FROM " + kTable +
          " z WHERE z.id_towar = p.id_towar); UPDATE " + kTable +
          " SET licznik = licznik + 1 WHERE id_towar IN " + lines + "; END",
  };
}

// SQL Server: the products of table variable @t made 1 higher.
std::string SqlServerBump() {
  return std::string(" UPDATE z SET licznik = z.licznik + 1 FROM ") + kTable +
         " z INNER JOIN @t t ON t.id_towar = z.id_towar; INSERT INTO " + kTable +
         " (id_towar, licznik) SELECT t.id_towar, 1 FROM @t t WHERE NOT EXISTS (SELECT 1 FROM " +
         kTable + " z WHERE z.id_towar = t.id_towar);";
}

std::vector<std::string> SqlServerTriggers() {
  // A row "the same" keeps every input; INTERSECT compares NULLs as equal.
  std::string mine, theirs;
  for (const char* column : kLineInputs) {
    mine += std::string("a.") + column + ", ";
    theirs += std::string("b.") + column + ", ";
  }
  mine += "CASE WHEN a.ilosc > 0 THEN a.cena END";
  theirs += "CASE WHEN b.ilosc > 0 THEN b.cena END";
  const auto changedRows = [&](const char* from, const char* other) {
    return std::string("SELECT a.id_towar FROM ") + from + " a WHERE NOT EXISTS (SELECT 1 FROM " +
           other + " b WHERE b.id = a.id AND EXISTS (SELECT " + mine + " INTERSECT SELECT " +
           theirs + "))";
  };
  const std::string declare =
      " SET NOCOUNT ON; DECLARE @t TABLE (id_towar INT NOT NULL PRIMARY KEY);";
  return {
      "CREATE TRIGGER tr_magazyn_pozycja_wycena ON magazyn_pozycja AFTER INSERT, UPDATE, DELETE "
      "AS BEGIN" + declare + " INSERT INTO @t (id_towar) " + changedRows("inserted", "deleted") +
          " UNION " + changedRows("deleted", "inserted") + ";" + SqlServerBump() + " END",
      "CREATE TRIGGER tr_magazyn_dokument_wycena ON magazyn_dokument AFTER UPDATE AS BEGIN" +
          declare +
          " INSERT INTO @t (id_towar) SELECT DISTINCT p.id_towar FROM magazyn_pozycja p "
          "INNER JOIN inserted i ON i.id = p.id_magazyn_dokument INNER JOIN deleted d ON d.id = "
          "i.id WHERE NOT EXISTS (SELECT i.data, i.rodzaj INTERSECT SELECT d.data, d.rodzaj);" +
          SqlServerBump() + " END",
  };
}

void CreateFifoChangeCounterV1(TUniConnection& connection) {
  for (const std::string& sql : FifoChangeCounterSql(connection))
    stock_schema::Execute(connection, sql);
}

// SQL Server has no REPLACE (a MERGE or a DELETE and an INSERT pass the
// removed lines in deleted) and no rowid.
void CoverFifoChangeCounterV2(TUniConnection& connection) {
  if (IsSqlServerConnection(connection)) return;
  stock_schema::Execute(connection, "DROP TRIGGER tr_magazyn_pozycja_wycena_u");
  stock_schema::Execute(connection, SqliteUpdateTrigger(true));
  for (const std::string& sql : SqliteReplacedLineTriggers())
    stock_schema::Execute(connection, sql);
}

}  // namespace

std::vector<std::string> FifoChangeCounterStepTwoUndoSql() {
  return {"DROP TRIGGER tr_magazyn_pozycja_wycena_u", "DROP TRIGGER tr_magazyn_pozycja_wycena_zi",
          "DROP TRIGGER tr_magazyn_pozycja_wycena_zu", SqliteUpdateTrigger(false)};
}

std::vector<std::string> FifoChangeCounterSql(TUniConnection& connection) {
  const bool sqlServer = IsSqlServerConnection(connection);
  std::vector<std::string> sql = {
      std::string("CREATE TABLE ") + kTable + " (id_towar " + stock_schema::IntType(connection) +
      " NOT NULL PRIMARY KEY, licznik BIGINT DEFAULT 0 NOT NULL)"};
  for (std::string& trigger : sqlServer ? SqlServerTriggers() : SqliteTriggers())
    sql.push_back(std::move(trigger));
  return sql;
}

void RegisterFifoChangeSchema() {
  TDbMigrator& migrator = TDbMigrator::Global();
  for (const TDbMigration& step : migrator.Migrations())
    if (SameTextAscii(step.Module, kFifoChangeSchemaModule)) return;
  migrator.AddProc(kFifoChangeSchemaModule, 1,
                   "Licznik zmian pozycji towaru (magazyn_wycena_zmiany) prowadzony "
                   "wyzwalaczami, dla kontroli wyceny FIFO",
                   &CreateFifoChangeCounterV1);
  migrator.AddProc(kFifoChangeSchemaModule, 2,
                   "Licznik zmian pozycji towaru (magazyn_wycena_zmiany) zwiększany także przy "
                   "zmianie rowid pozycji i dla towaru pozycji zastąpionej przez REPLACE",
                   &CoverFifoChangeCounterV2);
}

int64_t FifoChangeCount(TUniConnection& connection, int productId) {
  TUniQuery q(connection, "SELECT licznik FROM magazyn_wycena_zmiany WHERE id_towar = :id_towar");
  q.ParamByName("id_towar") = productId;
  q.Open();
  return q.Eof() ? 0 : q.Field(0).AsInt64();
}

}  // namespace trelvik
