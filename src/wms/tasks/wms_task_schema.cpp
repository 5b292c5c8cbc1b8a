/*
 * Builds the tables for warehouse tasks and hooks them into the program. Registration hands the
 * global migrator a single step, CreateTaskTablesV1, which takes the CREATE TABLE text from four
 * builder functions and executes it together with the indexes. The header table comes first,
 * because lines, executions and order links refer to it. Apart from that, a callback is installed
 * in the product repository that looks up whether WMS is switched on for a warehouse. The migrator
 * and the callback are shared by the whole process, so registration has to run before anything
 * relies on them.
 */
#include "wms/tasks/wms_task_schema.h"

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "stock/product_repository.h"
#include "stock/stock_schema_ddl.h"
#include "wms/wms_schema.h"

namespace trelvik {

namespace {

using namespace stock_schema;

constexpr const char* kTaskStepDescription =
    "Magazyn WMS: zadania (przyjęcia, rozlokowanie, kompletacja, uzupełnianie, do zebrania), "
    "pozycje, wykonania";

// Used for priorytet, where 2 is the middle of the range 1 to 3 that the table accepts.
constexpr std::string_view kDefault2 = " DEFAULT 2 NOT NULL";

// The id column is not listed, although foreign keys refer to it, so it has to come from
// TCreateTable; likewise AuditColumns has to supply the author, time and version columns that the
// repository writes. The kind and state checks run to 20, so a new code up to 20 needs no change
// to the constraint. Column widths must stay at least as large as the limits the repository cuts
// texts to.
std::string TaskTable(TUniConnection& c) {
  return TCreateTable(c, "wms_zadanie")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("rodzaj", SmallType(c), kNotNull)
      .Column("rok", SmallType(c), kNotNull)
      .Column("numer_kolejny", IntType(c), kNotNull)
      .Column("stan", SmallType(c), kDefault1)
      .Column("priorytet", SmallType(c), kDefault2)
      .Column("id_uzytkownik", IntType(c))
      .Column("przydzielony", TextType(c, 100))
      .Column("zrodlo", SmallType(c), kDefault0)
      .Column("id_zrodla", IntType(c))
      .Column("numer_zrodla", TextType(c, 256))
      .Column("id_kontrahent", IntType(c))
      .Column("kontrahent_nazwa", TextType(c, 512))
      .Column("kontrahent_identyfikator", TextType(c, 50))
      .Column("numer_dostawy", TextType(c, 100))
      .Column("data", DateTimeType(c), kNotNull)
      .Column("termin", DateTimeType(c))
      .Column("opis", TextType(c, 500))
      .Column("id_magazyn_dokument", IntType(c))
      .Column("id_wms_zadanie_nadrzedne", IntType(c))
      .Column("data_rozpoczecia", DateTimeType(c))
      .Column("data_zakonczenia", DateTimeType(c))
      .AuditColumns()
      .Constraint("CONSTRAINT fk_wms_zadanie_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint("CONSTRAINT uq_wms_zadanie_numer UNIQUE (id_firma, rodzaj, rok, numer_kolejny)")
      .Constraint("CONSTRAINT ck_wms_zadanie_rodzaj CHECK (rodzaj BETWEEN 1 AND 20)")
      .Constraint("CONSTRAINT ck_wms_zadanie_stan CHECK (stan BETWEEN 1 AND 20)")
      .Constraint("CONSTRAINT ck_wms_zadanie_priorytet CHECK (priorytet BETWEEN 1 AND 3)")
      .Sql();
}

// A NULL przelicznik goes with a line that has no unit of its own or no positive factor. A planned
// quantity of 0 is accepted, a negative one is refused. Nothing makes kolejnosc unique within a
// task, which is why reading sorts by kolejnosc and then by id.
std::string LineTable(TUniConnection& c) {
  return TCreateTable(c, "wms_zadanie_pozycja")
      .Column("id_wms_zadanie", IntType(c), kNotNull)
      .Column("kolejnosc", IntType(c), kNotNull)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("jednostka", TextType(c, 20))
      .Column("przelicznik", kDec)
      .Column("ilosc_plan", kDec, kDefault0)
      .Column("cena", kDec, kDefault0)
      .Column("id_wms_lokalizacja_z", IntType(c))
      .Column("id_wms_lokalizacja_do", IntType(c))
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("stan", SmallType(c), kDefault1)
      .Column("id_zamowienie", IntType(c))
      .Column("id_pozycji_zrodla", IntType(c))
      .Column("uwagi", TextType(c, 200))
      .Constraint(
          "CONSTRAINT fk_wms_zadanie_pozycja_zadanie FOREIGN KEY (id_wms_zadanie) REFERENCES "
          "wms_zadanie (id)")
      .Constraint(
          "CONSTRAINT fk_wms_zadanie_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint("CONSTRAINT ck_wms_zadanie_pozycja_ilosc CHECK (ilosc_plan >= 0)")
      .Constraint("CONSTRAINT ck_wms_zadanie_pozycja_stan CHECK (stan BETWEEN 1 AND 20)")
      .Sql();
}

// The line reference may be NULL, so an execution can belong to the task as a whole. Task and line
// are checked by separate foreign keys; the database does not compare them, so the caller must
// pass a line of that same task. Rows with rodzaj 1, the default, are the ones the selects add up
// as done.
std::string ExecutionTable(TUniConnection& c) {
  return TCreateTable(c, "wms_zadanie_wykonanie")
      .Column("id_wms_zadanie", IntType(c), kNotNull)
      .Column("id_wms_zadanie_pozycja", IntType(c))
      .Column("rodzaj", SmallType(c), kDefault1)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("ilosc", kDec, kNotNull)
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("id_wms_lokalizacja", IntType(c))
      .Column("id_operacji", TextType(c, 64))
      .Column("uzytkownik", TextType(c, 100))
      .Column("data", DateTimeType(c), kNotNull)
      .Column("id_wms_ruch", IntType(c))
      .Column("uwagi", TextType(c, 200))
      .Constraint(
          "CONSTRAINT fk_wms_zadanie_wykonanie_zadanie FOREIGN KEY (id_wms_zadanie) REFERENCES "
          "wms_zadanie (id)")
      .Constraint(
          "CONSTRAINT fk_wms_zadanie_wykonanie_pozycja FOREIGN KEY (id_wms_zadanie_pozycja) "
          "REFERENCES wms_zadanie_pozycja (id)")
      .Constraint(
          "CONSTRAINT fk_wms_zadanie_wykonanie_towar FOREIGN KEY (id_towar) REFERENCES towar "
          "(id)")
      .Constraint("CONSTRAINT ck_wms_zadanie_wykonanie_ilosc CHECK (ilosc > 0)")
      .Constraint("CONSTRAINT ck_wms_zadanie_wykonanie_rodzaj CHECK (rodzaj BETWEEN 1 AND 20)")
      .Sql();
}

// The pair is unique, not the order: order 7 may be linked to tasks 1 and 2, but only once to
// each. New links leave id_magazyn_dokument NULL.
std::string OrderTable(TUniConnection& c) {
  return TCreateTable(c, "wms_zadanie_zamowienie")
      .Column("id_wms_zadanie", IntType(c), kNotNull)
      .Column("id_zamowienie", IntType(c), kNotNull)
      .Column("id_magazyn_dokument", IntType(c))
      .Constraint(
          "CONSTRAINT fk_wms_zadanie_zamowienie_zadanie FOREIGN KEY (id_wms_zadanie) REFERENCES "
          "wms_zadanie (id)")
      .Constraint("CONSTRAINT uq_wms_zadanie_zamowienie UNIQUE (id_wms_zadanie, id_zamowienie)")
      .Sql();
}

}  // namespace

// The order matters: executions refer to both the header and the lines, so those two tables must
// exist before them. The index statements have no IF NOT EXISTS, so running the step again on the
// same database fails.
void CreateTaskTablesV1(TUniConnection& connection) {
  Execute(connection, TaskTable(connection));
  // Serves lookups by company, by company and warehouse, or by all three columns, but not by state
  // alone.
  Execute(connection, "CREATE INDEX ix_wms_zadanie_stan ON wms_zadanie (id_firma, id_magazyn, stan)");
  Execute(connection, LineTable(connection));
  // The task select counts and sums lines in a subquery for each task row; this index spares it a
  // scan of the whole line table every time.
  Execute(connection,
          "CREATE INDEX ix_wms_zadanie_pozycja_zadanie ON wms_zadanie_pozycja (id_wms_zadanie)");
  Execute(connection,
          "CREATE INDEX ix_wms_zadanie_pozycja_towar ON wms_zadanie_pozycja (id_towar)");
  Execute(connection, ExecutionTable(connection));
  Execute(connection,
          "CREATE INDEX ix_wms_zadanie_wykonanie_zadanie ON wms_zadanie_wykonanie "
          "(id_wms_zadanie)");
  // Supports the done quantity that the line select sums for each line.
  Execute(connection,
          "CREATE INDEX ix_wms_zadanie_wykonanie_pozycja ON wms_zadanie_wykonanie "
          "(id_wms_zadanie_pozycja)");
  // Relies on InsertTaskExecution storing NULL for an empty id. Two rows with NULL may coexist,
  // while two with an empty text would collide.
  Execute(connection,
          "CREATE UNIQUE INDEX ux_wms_zadanie_wykonanie_operacja ON wms_zadanie_wykonanie "
          "(id_operacji) WHERE id_operacji IS NOT NULL");
  // Needs no index of its own for reading by task, since the unique constraint already starts with
  // id_wms_zadanie.
  Execute(connection, OrderTable(connection));
}

// The WMS schema is registered first on every call, so the modules this one builds on stand ahead
// of it in the migrator.
void RegisterWmsTaskSchema() {
  RegisterWmsSchema();
  TDbMigrator& migrator = TDbMigrator::Global();
  // Stops a repeated call from adding the same step twice.
  if (migrator.HasModule(kWmsTaskSchemaModule)) return;
  migrator.AddProc(kWmsTaskSchemaModule, kWmsTaskSchemaVersion, kTaskStepDescription,
                   &CreateTaskTablesV1);
}

void RegisterWmsDeliveryCheck() {
  TProductRepository::RegisterDeliveryCheck(&WmsDeliveryReceiptCheck);
}

void UnregisterWmsDeliveryCheck() { TProductRepository::RegisterDeliveryCheck(nullptr); }

void RegisterWmsTasks() {
  RegisterWmsTaskSchema();
  RegisterWmsDeliveryCheck();
}

// Answers true only when the company has a row for that warehouse with wlaczony = 1. A missing
// table, a missing row and a row switched off all give false.
bool WmsDeliveryReceiptCheck(TUniConnection& connection, int companyId, int warehouseId) {
  // Without this test the query below would raise an error in a database that has no WMS tables,
  // instead of answering no.
  if (!TableExists(connection, "wms_magazyn")) return false;
  TUniQuery query(connection,
                  "SELECT COUNT(*) FROM wms_magazyn WHERE id_firma = :id_firma AND id_magazyn = "
                  ":id_magazyn AND wlaczony = 1");
  query.SetParamIfPresent("id_firma", TDbValue(int32_t{companyId}));
  query.SetParamIfPresent("id_magazyn", TDbValue(int32_t{warehouseId}));
  query.Open();
  // COUNT returns one row even when nothing matches, so the answer rests on the number; the Eof
  // test only guards the field access.
  return !query.Eof() && query.Field(0).AsInt64() > 0;
}

}  // namespace trelvik
