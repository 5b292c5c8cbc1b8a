/*
 * Opens a new SQLite file for each test, creates the schema through the task repository and adds
 * two companies, a warehouse and two products. The repositories are stacked: the product
 * repository works on the connection, the WMS repository on both, and the task repository on the
 * WMS one, so they are built in that order. Builders write rows directly and return the new ids.
 * The clock is one value shared by the whole process, which SetUp resets before the repositories
 * get it.
 */
#include "task_fixture.h"

#include "platform/db/query.h"
#include "wms/tasks/wms_task_schema.h"

namespace trelvik::testing {

namespace {
// Shared by all tests in the process; SetUp sets it again, so a test that moves the clock does not
// affect the next one.
TDateTime gNow;
}

TDateTime TaskNow() { return gNow; }
void SetTaskNow(TDateTime now) { gNow = now; }

// Registration precedes CreateSchema, and CreateSchema precedes the first inserts, which need its
// tables. A derived fixture has to call this before using a builder.
void TaskDb::SetUp() {
  RegisterWmsTasks();
  SetTaskNow(EncodeDateTime(2025, 6, 10, 8, 0, 0));
  db_ = std::make_unique<TUniConnection>();
  db_->ProviderName = "SQLite";
  db_->Database = dir_.File("tasks.db");
  db_->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
  db_->Connect();
  Exec("PRAGMA synchronous = OFF");
  products_ = std::make_unique<TProductRepository>(db_.get());
  wms_ = std::make_unique<TWmsRepository>(db_.get(), products_.get());
  tasks_ = std::make_unique<TWmsTaskRepository>(wms_.get());
  tasks_->CreateSchema();
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (1, 1, 'Alfa', 'Alfa sp. z o.o.', '5260250274')");
  Exec("INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip) "
       "VALUES (2, 1, 'Beta', 'Beta S.A.', '7251801126')");
  // The repositories receive the function rather than a time, so a later SetTaskNow can change
  // what they read.
  products_->SetClock(&TaskNow);
  wms_->SetClock(&TaskNow);
  warehouseA_ = AddWarehouseRow(1, "MA", "Magazyn A");
  productA_ = AddProduct("T1");
  productB_ = AddProduct("T2", 1, true);
}

// The database is still open here. The members are destroyed afterwards in reverse order of
// declaration: repositories first, then the connection they point to, then the directory holding
// its file.
void TaskDb::TearDown() { RegisterWmsDeliveryCheck(); }

int TaskDb::AddProduct(const std::string& code, int company, bool batches) {
  TUniQuery q(*db_,
              "INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat, partie) "
              "VALUES (:f, 1, :k, :n, 'szt', '23', :p)");
  q.ParamByName("f") = company;
  q.ParamByName("k") = code;
  q.ParamByName("n") = "Towar " + code;
  q.ParamByName("p") = batches ? 1 : 0;
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int TaskDb::AddWarehouseRow(int company, const std::string& code, const std::string& name) {
  TUniQuery q(*db_, "INSERT INTO magazyn (id_firma, kod, nazwa, aktywny) VALUES (:f, :k, :n, 1)");
  q.ParamByName("f") = company;
  q.ParamByName("k") = code;
  q.ParamByName("n") = name;
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

int TaskDb::AddLocation(const std::string& code, int warehouseId, int pickOrder) {
  TUniQuery q(*db_,
              "INSERT INTO wms_lokalizacja (id_firma, id_magazyn, kod, kolejnosc) "
              "VALUES (1, :m, :k, :o)");
  q.ParamByName("m") = warehouseId;
  q.ParamByName("k") = code;
  q.ParamByName("o") = pickOrder;
  q.Execute();
  return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
}

void TaskDb::SetWmsEnabled(int company, int warehouseId, bool enabled) {
  // Deleting first leaves one settings row per company and warehouse however often this is called.
  // It also discards the other settings of that row, so site locations must be set after this
  // call, not before.
  TUniQuery del(*db_, "DELETE FROM wms_magazyn WHERE id_firma = :f AND id_magazyn = :m");
  del.ParamByName("f") = company;
  del.ParamByName("m") = warehouseId;
  del.Execute();
  TUniQuery q(*db_,
              "INSERT INTO wms_magazyn (id_firma, id_magazyn, wlaczony) VALUES (:f, :m, :w)");
  q.ParamByName("f") = company;
  q.ParamByName("m") = warehouseId;
  q.ParamByName("w") = enabled ? 1 : 0;
  q.Execute();
}

TWmsTask TaskDb::Draft(TWmsTaskKind kind, int warehouseId, TDateTime date) {
  return NewWmsTask(1, warehouseId, kind, date);
}

TWmsTaskLine TaskDb::PlanLine(int product, const char* planned) {
  TWmsTaskLine line;
  line.ProductId = product;
  line.Planned = Qty(planned);
  return line;
}

// The task is taken by value, so the caller's draft stays unchanged and the saved copy is the one
// returned; use that one where ids are needed.
TWmsTask TaskDb::Insert(TWmsTask task) {
  tasks_->InsertTask(task, "Jan Kowalski");
  return task;
}

void TaskDb::Exec(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Execute();
}

int64_t TaskDb::Scalar(const std::string& sql) {
  TUniQuery q(*db_, sql);
  q.Open();
  // No row and a NULL value both give 0, so a SUM over an empty table can be compared as a number.
  return q.Eof() || q.Field(0).IsNull() ? 0 : q.Field(0).AsInt64();
}

}  // namespace trelvik::testing
