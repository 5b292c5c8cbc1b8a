// Construction, schema, the transaction wrapper, the application lock and
// the guards of the task repository.

#include "wms/tasks/wms_task_repository.h"

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/polish_text.h"
#include "platform/text.h"
#include "wms/tasks/wms_task_schema.h"

namespace trelvik {

namespace {

// Runs in the first of the constructor's listed initialisers, so a null pointer throws before the
// later ones dereference wms. This relies on the class declaring FWms ahead of FOrders,
// FConnection and FIsSqlServer.
TWmsRepository* CheckedWms(TWmsRepository* wms) {
  if (!wms) throw EArgumentNilException("Repozytorium zadań WMS wymaga repozytorium WMS.");
  return wms;
}

}  // namespace

TWmsTaskRepository::TWmsTaskRepository(TWmsRepository* wms)
    : FWms(CheckedWms(wms)),
      FOrders(std::make_unique<TStockOrderRepository>(&wms->Products())),
      FConnection(&wms->Connection()),
      FIsSqlServer(SameTextAscii(wms->Connection().ProviderName, "SQL Server")) {}

TWmsTaskRepository::~TWmsTaskRepository() = default;

// Probes this one table only, so true does not show that the task module is at its latest
// migration.
bool TWmsTaskRepository::SchemaExists() { return TableExists(Connection(), "wms_zadanie"); }

void TWmsTaskRepository::CreateSchema() {
  // An exception here leaves the task module unmigrated.
  FWms->CreateSchema();
  std::string error;
  // The migrator reports failure through its return value and error text; this turns it into an
  // exception.
  if (!TDbMigrator::Global().MigrateModule(Connection(), kWmsTaskSchemaModule, error))
    throw EWmsError(error);
}

void TWmsTaskRepository::InTransaction(const std::function<void()>& work) const {
  Frame().InTransaction(work);
}

void TWmsTaskRepository::LockTaskDocuments() {
  // A lock owned by a transaction cannot be taken without one, so callers open InTransaction
  // first.
  if (!FIsSqlServer || !Connection().InTransaction()) return;
  // Commit or rollback releases the lock, hence no release call; the timeout is in milliseconds,
  // 30 seconds.
  Frame().ExecSql(
      "EXEC sp_getapplock @Resource = N'VEXO_WMS_DOKUMENTY', @LockMode = N'Exclusive', "
      "@LockOwner = N'Transaction', @LockTimeout = 30000");
}

TWmsTask TWmsTaskRepository::GetTask(int id) {
  TWmsTask task;
  if (!FindTask(id, task)) throw EWmsError("Nie znaleziono zadania - mogło zostać usunięte.");
  return task;
}

TWmsTask TWmsTaskRepository::GetOpenTask(int id) {
  TWmsTask task = GetTask(id);
  RequireTaskOpen(task);
  return task;
}

// Uses GetTask rather than GetOpenTask so that ownership is judged before state.
TWmsTask TWmsTaskRepository::GetOpenTaskOf(int companyId, int warehouseId, int id) {
  TWmsTask task = GetTask(id);
  RequireOpenTaskOf(task, companyId, warehouseId);
  return task;
}

void TWmsTaskRepository::RequireOpenTaskOf(const TWmsTask& task, int companyId, int warehouseId) {
  // A change goes by id: a task of another company or warehouse is not the
  // caller's to change.
  if (task.CompanyId != companyId || task.WarehouseId != warehouseId)
    throw EWmsError("Nie znaleziono zadania - mogło zostać usunięte.");
  // Comes last: a finished task of another warehouse is reported as not found, without revealing
  // its number or state.
  RequireTaskOpen(task);
}

void TWmsTaskRepository::RequireTaskOpen(const TWmsTask& task) {
  if (!IsWmsTaskOpen(task)) {
    throw EWmsError(Format("Zadanie %s jest %s - bez zmian.", WmsTaskNumber(task),
                           PolishLowerCase(WmsTaskStateName(task.State))));
  }
}

void TWmsTaskRepository::RequireWmsEnabled(int companyId, int warehouseId) {
  // Asked anew on each call; no answer is kept here.
  if (!FWms->IsEnabled(companyId, warehouseId))
    throw EWmsError("WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS.");
}

}  // namespace trelvik
