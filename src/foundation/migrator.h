// TDbMigrator: the register of numbered schema steps of every module, and the
// runner that brings a database up to date.
//
// A unit that owns tables registers its steps from one explicit, idempotent
// function (called from main, never from a static initializer):
//
//   void RegisterCompanySchema() {
//     TDbMigrator& m = TDbMigrator::Global();
//     if (m.HasModule("Firmy")) return;
//     m.AddProc("Firmy", 1, "Tabela firm", [](TUniConnection& c) { ... });
//   }
//
// and the program, once connected, calls MigrateModule for each module:
//
//   std::string error;
//   if (!TDbMigrator::Global().MigrateModule(conn, "Firmy", error)) fail(error);
//
// Table wersja_bazy keeps one row per applied step (modul, wersja, opis,
// data_wykonania, wykonal). Missing steps are applied in order: modules in
// the order of their first registration, versions ascending; each step runs
// in a transaction of its own together with its wersja_bazy row, and the run
// stops at the first failing step (earlier steps stay applied). Module names
// compare without regard to case (step key "FIRMY|3").
//
// Registration happens on one thread before any run and takes no lock; runs
// happen on the thread that owns the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/error.h"

namespace trelvik {

// Raised by registration (bad module name, version, duplicate step, empty
// step) and by a step without statements for the connection's dialect.
TRELVIK_DECLARE_ERROR(EDbMigration, TrelvikError);

// SQL statements of one step for one dialect, run in order.
using TSqlStatements = std::vector<std::string>;
// A step written as code; called inside the step's transaction with the open
// connection. It may run statements, read data and call TableExists.
// Raising any exception fails the step (its changes are rolled back).
using TDbMigrationProc = std::function<void(TUniConnection& connection)>;

// One registered step. A step has a procedure or at least one statement.
struct TDbMigration {
  std::string Module;        // trimmed, in the case given at registration
  int32_t Version = 0;       // > 0, unique within the module
  std::string Description;   // short Polish label, stored in wersja_bazy.opis
  TSqlStatements SqlServer;
  TSqlStatements SQLite;
  TSqlStatements SqlServerCompact;
  TSqlStatements Common;     // valid in every dialect
  TDbMigrationProc Proc;     // when set, the statements are ignored
};

class TDbMigrator {
 public:
  TDbMigrator();
  // Drops this migrator's module marks from every connection's table cache.
  virtual ~TDbMigrator();
  TDbMigrator(const TDbMigrator&) = delete;
  TDbMigrator& operator=(const TDbMigrator&) = delete;

  // The process-wide migrator, created on the first call. Not guarded:
  // registration runs on one thread before any migration.
  static TDbMigrator& Global();

  // --- Registration: each raises EDbMigration and registers nothing when
  // the module name is blank or holds "|", the version is not positive, the
  // step (module in any case, version) is registered already, or the step
  // holds no procedure and no statement. Blank statements are dropped.
  void Add(const std::string& module, int32_t version, const std::string& description,
           const TSqlStatements& sqlServer, const TSqlStatements& sqlite);
  void Add(const std::string& module, int32_t version, const std::string& description,
           const TSqlStatements& sqlServer, const TSqlStatements& sqlite,
           const TSqlStatements& sqlServerCompact);
  void AddCommon(const std::string& module, int32_t version, const std::string& description,
                 const TSqlStatements& statements);
  void AddProc(const std::string& module, int32_t version, const std::string& description,
               TDbMigrationProc proc);

  // Number of registered steps.
  int Count() const;
  // The module (trimmed, any case) has at least one registered step.
  bool HasModule(const std::string& module) const;
  // Excludes a module from Migrate and GetPending (MigrateModule still runs
  // it). A blank name is ignored; repeating changes nothing.
  void DeferModule(const std::string& module);
  bool IsDeferred(const std::string& module) const;

  // The registered steps in registration order.
  const std::vector<TDbMigration>& Migrations() const { return migrations_; }

  // --- Reading the database: both create wersja_bazy when missing and let
  // database errors (EDatabaseError) propagate.
  // The highest applied version of the module (trimmed), 0 when none.
  int32_t CurrentVersion(TUniConnection& connection, const std::string& module);
  // Labels "%s v%d - %s" (module, version, description) of every step not
  // yet applied whose module is not deferred, in run order.
  std::vector<std::string> GetPending(TUniConnection& connection);

  // --- Running: true when every step asked for is applied. Never raises:
  // every failure gives false with the Polish reason in `error` (failures of
  // creating wersja_bazy and of a step are also logged as errors).
  // Applies the pending steps of every module that is not deferred.
  bool Migrate(TUniConnection* connection, std::string& error);
  bool Migrate(TUniConnection& connection, std::string& error) {
    return Migrate(&connection, error);
  }
  // Applies the pending steps of one module, deferred or not. A module found
  // up to date earlier on the same connection answers true without a query
  // (until the connection reconnects, a step runs on it, or a step is
  // registered).
  bool MigrateModule(TUniConnection* connection, const std::string& module, std::string& error);
  bool MigrateModule(TUniConnection& connection, const std::string& module, std::string& error) {
    return MigrateModule(&connection, module, error);
  }

  // The start of every module mark this migrator stores in a table cache;
  // unique per migrator object for the life of the process.
  const std::string& ModuleMarkPrefix() const { return markPrefix_; }

 private:
  void RegisterStep(TDbMigration step);
  int IndexOfStep(const std::string& key) const;
  std::string ModuleMark(const std::string& upperModule) const;
  void EnsureVersionTable(TUniConnection& connection);
  std::set<std::string> AppliedSteps(TUniConnection& connection);
  std::vector<const TDbMigration*> SortedMigrations() const;
  void ApplyStep(TUniConnection& connection, const TDbMigration& step);
  bool RunMigrations(TUniConnection* connection, const std::string& module, std::string& error);

  std::vector<TDbMigration> migrations_;
  std::vector<std::string> moduleOrder_;  // upper-cased, order of first registration
  std::vector<std::string> deferred_;     // upper-cased
  std::string markPrefix_;
};

// "MODULE|version": the key that identifies a step whatever the case of its
// module name.
std::string MigrationStepKey(const std::string& module, int32_t version);
// "%s v%d - %s": the label of a step in messages, the log and GetPending.
std::string MigrationStepLabel(const TDbMigration& step);

}  // namespace trelvik
