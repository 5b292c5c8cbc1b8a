// The schema migrator. Registration only appends; a run reads wersja_bazy
// once, then applies each missing step in a transaction of its own.
#include "foundation/migrator.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "foundation/db_dialect.h"
#include "foundation/log.h"
#include "foundation/table_cache.h"
#include "platform/db/transaction.h"
#include "platform/environment.h"
#include "platform/datetime.h"
#include "platform/db/query.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// Keeps an ordered set of numbered schema steps per module and brings a database up to them. Steps
// enter through the Add family, which all end in RegisterStep, and are later sorted, compared with
// the rows of wersja_bazy and applied one by one. Module names are compared through an upper-case
// key, while the spelling given at registration is kept for rows and messages. A finished run
// leaves marks on the connection, so asking again for one module can return without reading the
// version table. Registration raises EDbMigration; a run reports failure through its result and
// error text.
TSqlStatements WithoutBlanks(const TSqlStatements& statements) {
  TSqlStatements kept;
  for (const std::string& s : statements) {
    // Trimming serves only the test; a kept statement stays as written. A list of nothing but
    // blanks ends up empty, which lets StatementsFor fall back and RegisterStep refuse the step.
    if (!Trim(s).empty()) kept.push_back(s);
  }
  return kept;
}

std::string ModuleKey(const std::string& module) { return UpperAscii(Trim(module)); }

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The account that ran a step: domain\user.
std::string RunningAccount() { return AccountDomain() + "\\" + AccountUserName(); }

// The statements of a step for a dialect; empty when it has none there.
const TSqlStatements& StatementsFor(const TDbMigration& step, const std::string& dialect) {
  // Compact tries its own list, then the SQL Server one, then the common one. SQLite has no such
  // middle stage: a step with only SQL Server statements yields an empty list there, and ApplyStep
  // raises. The result refers into the step, so the step must outlive it.
  if (SameTextAscii(dialect, "SQL Server Compact")) {
    if (!step.SqlServerCompact.empty()) return step.SqlServerCompact;
    if (!step.SqlServer.empty()) return step.SqlServer;
    return step.Common;
  }
  if (SameTextAscii(dialect, "SQL Server")) {
    return step.SqlServer.empty() ? step.Common : step.SqlServer;
  }
  if (SameTextAscii(dialect, "SQLite")) {
    return step.SQLite.empty() ? step.Common : step.SQLite;
  }
  return step.Common;
}

// The text of a std::exception belongs to the exception object, so callers copy it into a string
// inside their own catch block.
const char* ExceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "nieznany błąd";
  }
}

}  // namespace

// Module " Log " with version 1 gives "LOG|1". Registered steps and wersja_bazy rows both go
// through here, so a difference in case or outer blanks does not make a step look new.
std::string MigrationStepKey(const std::string& module, int32_t version) {
  return ModuleKey(module) + "|" + std::to_string(version);
}

std::string MigrationStepLabel(const TDbMigration& step) {
  return Format("%s v%d - %s", step.Module, step.Version, step.Description);
}

TDbMigrator::TDbMigrator() {
  // A serial number rather than the address: a later migrator may reuse the
  // address of a destroyed one.
  static std::atomic<uint64_t> nextSerial{1};
  markPrefix_ = "MIGRATOR" + std::to_string(nextSerial++) + "|";
}

TDbMigrator::~TDbMigrator() { ForgetMigrator(*this); }

TDbMigrator& TDbMigrator::Global() {
  static TDbMigrator global;
  return global;
}

void TDbMigrator::Add(const std::string& module, int32_t version, const std::string& description,
                      const TSqlStatements& sqlServer, const TSqlStatements& sqlite) {
  // With no Compact list, such a database gets the SQL Server statements.
  Add(module, version, description, sqlServer, sqlite, {});
}

void TDbMigrator::Add(const std::string& module, int32_t version, const std::string& description,
                      const TSqlStatements& sqlServer, const TSqlStatements& sqlite,
                      const TSqlStatements& sqlServerCompact) {
  TDbMigration step;
  step.Module = module;
  step.Version = version;
  step.Description = description;
  step.SqlServer = WithoutBlanks(sqlServer);
  step.SQLite = WithoutBlanks(sqlite);
  step.SqlServerCompact = WithoutBlanks(sqlServerCompact);
  RegisterStep(std::move(step));
}

void TDbMigrator::AddCommon(const std::string& module, int32_t version,
                            const std::string& description, const TSqlStatements& statements) {
  TDbMigration step;
  step.Module = module;
  step.Version = version;
  step.Description = description;
  step.Common = WithoutBlanks(statements);
  RegisterStep(std::move(step));
}

void TDbMigrator::AddProc(const std::string& module, int32_t version,
                          const std::string& description, TDbMigrationProc proc) {
  TDbMigration step;
  step.Module = module;
  step.Version = version;
  step.Description = description;
  step.Proc = std::move(proc);
  RegisterStep(std::move(step));
}

// Every check comes before the first change, so a refused step leaves the migrator as it was.
void TDbMigrator::RegisterStep(TDbMigration step) {
  const std::string name = Trim(step.Module);
  if (name.empty()) throw EDbMigration("Podaj nazwę modułu kroku migracji.");
  // The bar separates the parts of step keys and module marks, so a name may not contain it.
  if (name.find('|') != std::string::npos) {
    throw EDbMigration(Format("Nazwa modułu \"%s\" nie może zawierać znaku \"%s\".", name,
                              std::string("|")));
  }
  if (step.Version <= 0) {
    throw EDbMigration(Format("Moduł %s: numer wersji kroku musi być większy od zera (podano %d).",
                              name, step.Version));
  }
  if (IndexOfStep(MigrationStepKey(name, step.Version)) >= 0) {
    throw EDbMigration(
        Format("Moduł %s: krok w wersji %d jest już zarejestrowany.", name, step.Version));
  }
  if (!step.Proc && step.SqlServer.empty() && step.SQLite.empty() &&
      step.SqlServerCompact.empty() && step.Common.empty()) {
    throw EDbMigration(Format("Moduł %s v%d: krok nie zawiera instrukcji.", name, step.Version));
  }
  // The step keeps the trimmed name in the caller's case; moduleOrder_ holds the upper-case key,
  // entered once, at the module's first step. That position later decides when the module runs.
  step.Module = name;
  const std::string key = ModuleKey(name);
  migrations_.push_back(std::move(step));
  if (!Contains(moduleOrder_, key)) moduleOrder_.push_back(key);
}

int TDbMigrator::IndexOfStep(const std::string& key) const {
  for (size_t i = 0; i < migrations_.size(); ++i) {
    if (MigrationStepKey(migrations_[i].Module, migrations_[i].Version) == key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int TDbMigrator::Count() const { return static_cast<int>(migrations_.size()); }

bool TDbMigrator::HasModule(const std::string& module) const {
  return Contains(moduleOrder_, ModuleKey(module));
}

// A deferred module is left out of Migrate and GetPending but still runs when MigrateModule names
// it. It may be deferred before any of its steps is registered; a blank name is ignored.
void TDbMigrator::DeferModule(const std::string& module) {
  const std::string key = ModuleKey(module);
  if (!key.empty() && !Contains(deferred_, key)) deferred_.push_back(key);
}

bool TDbMigrator::IsDeferred(const std::string& module) const {
  return Contains(deferred_, ModuleKey(module));
}

// For the first migrator created, holding two steps, the mark of Log is "MIGRATOR1|2|LOG". Because
// the step count is part of it, registering another step makes earlier marks stop matching, and
// the module is checked against the database again.
std::string TDbMigrator::ModuleMark(const std::string& upperModule) const {
  return markPrefix_ + std::to_string(Count()) + "|" + upperModule;
}

void TDbMigrator::EnsureVersionTable(TUniConnection& connection) {
  if (TableExists(connection, "wersja_bazy")) return;
  ExecParamSQL(connection,
               "CREATE TABLE wersja_bazy (id " + SqlIdentityKey(connection, false) +
                   ", modul " + SqlNVarChar(connection, 50) + " NOT NULL" +
                   ", wersja " + SqlInteger(connection) + " NOT NULL" +
                   ", opis " + SqlNVarChar(connection, 200) +
                   ", data_wykonania " + SqlDateTime(connection) + " NOT NULL" +
                   ", wykonal " + SqlNVarChar(connection, 100) +
                   ", CONSTRAINT uq_wersja_bazy_modul_wersja UNIQUE (modul, wersja))");
}

std::set<std::string> TDbMigrator::AppliedSteps(TUniConnection& connection) {
  std::set<std::string> applied;
  TUniQuery query(connection, "SELECT modul, wersja FROM wersja_bazy");
  for (query.Open(); !query.Eof(); query.Next()) {
    applied.insert(MigrationStepKey(query.Field(0).AsString(), query.Field(1).AsInteger()));
  }
  return applied;
}

// The pointers lead into migrations_, so no step may be registered while the list is in use, not
// even by a step's own procedure: growing the vector can move its elements.
std::vector<const TDbMigration*> TDbMigrator::SortedMigrations() const {
  std::vector<const TDbMigration*> sorted;
  for (const TDbMigration& step : migrations_) sorted.push_back(&step);
  auto rank = [this](const TDbMigration* step) {
    return std::find(moduleOrder_.begin(), moduleOrder_.end(), ModuleKey(step->Module)) -
           moduleOrder_.begin();
  };
  // Modules follow their first registration, versions ascend within each. Registering Log 2, Users
  // 1, Log 1 gives Log 1, Log 2, Users 1.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const TDbMigration* a, const TDbMigration* b) {
    auto ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : a->Version < b->Version;
  });
  return sorted;
}

void TDbMigrator::ApplyStep(TUniConnection& connection, const TDbMigration& step) {
  const std::string dialect = DialectName(connection);
  const TSqlStatements& statements = StatementsFor(step, dialect);
  if (!step.Proc && statements.empty()) {
    throw EDbMigration(Format("Brak instrukcji dla typu bazy \"%s\".", dialect));
  }

  BeginSchemaChange(connection);
  try {
    // The migrator refuses to run inside an open transaction, so this is
    // always the step's own transaction together with its wersja_bazy row.
    RunInTransaction(connection, [&] {
      if (step.Proc) {
        step.Proc(connection);
      } else {
        for (const std::string& sql : statements) ExecParamSQL(connection, sql);
      }
      // The row is written last and in the step's transaction, so a step that raises is not
      // recorded and the next run tries it again.
      ExecParamSQL(connection,
                   "INSERT INTO wersja_bazy (modul, wersja, opis, data_wykonania, wykonal) "
                   "VALUES (:modul, :wersja, :opis, :data_wykonania, :wykonal)",
                   {"modul", "wersja", "opis", "data_wykonania", "wykonal"},
                   {step.Module, step.Version, step.Description, Now(), RunningAccount()});
    });
  } catch (...) {
    // The schema change must be closed on failure too, before the exception goes on to
    // RunMigrations.
    EndSchemaChange(connection);
    throw;
  }
  EndSchemaChange(connection);
  LogInfo("Zaktualizowano strukturę bazy danych: " + MigrationStepLabel(step));
}

// An empty module means all modules except deferred ones. The first failing step ends the run;
// steps before it stay committed, and a later run resumes after them.
bool TDbMigrator::RunMigrations(TUniConnection* connection, const std::string& module,
                                std::string& error) {
  error.clear();
  if (connection == nullptr || !connection->Connected()) {
    error = "Aktualizacja struktury bazy danych: brak połączenia z bazą.";
    return false;
  }
  if (connection->InTransaction()) {
    error = "Aktualizacja struktury bazy danych nie może być wykonana w otwartej transakcji.";
    return false;
  }
  const std::string moduleKey = ModuleKey(module);
  if (!moduleKey.empty()) {
    if (!HasModule(moduleKey)) {
      error = Format("Aktualizacja struktury bazy danych: moduł %s nie ma zarejestrowanych kroków.",
                     module);
      return false;
    }
    // Only a run for one module takes this shortcut; a whole run reads the version table each
    // time.
    if (IsModuleMigrated(*connection, ModuleMark(moduleKey))) return true;
  }

  std::set<std::string> applied;
  try {
    EnsureVersionTable(*connection);
  } catch (...) {
    error = std::string("Nie można utworzyć tabeli wersji bazy danych: ") +
            ExceptionText(std::current_exception());
    LogError(error);
    return false;
  }
  try {
    applied = AppliedSteps(*connection);
  } catch (...) {
    error = std::string("Nie można odczytać tabeli wersji bazy danych: ") +
            ExceptionText(std::current_exception());
    LogError(error);
    return false;
  }

  for (const TDbMigration* step : SortedMigrations()) {
    const std::string stepModule = ModuleKey(step->Module);
    if (!moduleKey.empty() ? stepModule != moduleKey : Contains(deferred_, stepModule)) continue;
    // Steps are matched one by one, not against the highest version: with 1 and 3 recorded, a step
    // 2 registered later is still applied.
    if (applied.count(MigrationStepKey(step->Module, step->Version))) continue;
    try {
      ApplyStep(*connection, *step);
    } catch (...) {
      error = Format("Aktualizacja struktury bazy danych przerwana na kroku %s: %s",
                     MigrationStepLabel(*step), std::string(ExceptionText(std::current_exception())));
      LogError(error);
      return false;
    }
  }

  // Marks are set only once every selected step is in place, so a failed run leaves none. A whole
  // run marks each module it covered, which spares later MigrateModule calls the check.
  std::vector<std::string> marks;
  if (!moduleKey.empty()) {
    marks.push_back(ModuleMark(moduleKey));
  } else {
    for (const std::string& key : moduleOrder_) {
      if (!Contains(deferred_, key)) marks.push_back(ModuleMark(key));
    }
  }
  MarkModulesMigrated(*connection, marks);
  return true;
}

bool TDbMigrator::Migrate(TUniConnection* connection, std::string& error) {
  return RunMigrations(connection, "", error);
}

bool TDbMigrator::MigrateModule(TUniConnection* connection, const std::string& module,
                                std::string& error) {
  // A blank name must stop here, since RunMigrations would take it as a request for all modules.
  if (Trim(module).empty()) {
    error = "Aktualizacja struktury bazy danych: podaj nazwę modułu.";
    return false;
  }
  return RunMigrations(connection, Trim(module), error);
}

// Creates the version table if it is missing, and lets database errors reach the caller instead of
// returning a text.
int32_t TDbMigrator::CurrentVersion(TUniConnection& connection, const std::string& module) {
  EnsureVersionTable(connection);
  std::unique_ptr<TUniQuery> query = NewParamQuery(
      connection, "SELECT MAX(wersja) FROM wersja_bazy WHERE modul = :modul", {"modul"},
      {Trim(module)});
  query->Open();
  // MAX over no rows still returns one row, holding NULL. Registered versions start at 1, so 0 can
  // only mean that nothing is recorded.
  if (query->Eof() || query->Field(0).IsNull()) return 0;
  return query->Field(0).AsInteger();
}

// Uses the order and the filters of a whole run, so the labels name what Migrate would apply next,
// first to last. It too creates a missing version table.
std::vector<std::string> TDbMigrator::GetPending(TUniConnection& connection) {
  EnsureVersionTable(connection);
  std::set<std::string> applied = AppliedSteps(connection);
  std::vector<std::string> pending;
  for (const TDbMigration* step : SortedMigrations()) {
    if (Contains(deferred_, ModuleKey(step->Module))) continue;
    if (applied.count(MigrationStepKey(step->Module, step->Version))) continue;
    pending.push_back(MigrationStepLabel(*step));
  }
  return pending;
}

}  // namespace trelvik
