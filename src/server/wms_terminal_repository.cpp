// Construction and the schema operations of the terminal repository.

#include "server/wms_terminal_repository.h"

#include "foundation/migrator.h"
#include "foundation/password_hash.h"
#include "foundation/table_cache.h"
#include "foundation/user_schema.h"
#include "foundation/company_repository.h"
#include "platform/text.h"
#include "server/wms_terminal_schema.h"

namespace trelvik {

namespace {

// Checked before the frame is built on the connection.
TUniConnection& CheckedConnection(TUniConnection* connection) {
  // The null test has to come first, since the provider test reads through the pointer.
  if (!connection)
    throw EArgumentNilException("Repozytorium terminali WMS wymaga połączenia z bazą danych.");
  if (!TWmsTerminalRepository::IsSupportedProvider(connection->ProviderName)) {
    throw EWmsTerminalError(
        Format("Terminale WMS są obsługiwane w bazach SQL Server i SQLite (wybrano: %s).",
               connection->ProviderName));
  }
  return *connection;
}

bool DefaultPinVerifier(const std::string& pin, const std::string& hash) {
  return VerifyPassword(pin, hash);
}

}  // namespace

// The checks run inside the base initializer because the base is built before the constructor's
// body; if they throw, no frame is made.
TWmsTerminalRepository::TWmsTerminalRepository(TUniConnection* connection)
    : TStockRepositoryFrame(CheckedConnection(connection)), FPinVerifier(&DefaultPinVerifier) {}

bool TWmsTerminalRepository::IsSupportedProvider(std::string_view provider) {
  return SameTextAscii(provider, "SQL Server") || SameTextAscii(provider, "SQLite");
}

void TWmsTerminalRepository::SetPinVerifier(TPinVerifier verifier) {
  // An empty verifier brings back the default, so FPinVerifier can be called at any time.
  FPinVerifier = verifier ? std::move(verifier) : TPinVerifier(&DefaultPinVerifier);
}

// Looks for the session table alone and takes it as the sign of the whole schema.
bool TWmsTerminalRepository::SchemaExists() { return TableExists(Connection(), "wms_sesja"); }

void TWmsTerminalRepository::CreateSchema() {
  TDbMigrator& migrator = TDbMigrator::Global();
  // Users and companies come before the terminal module, whose records refer to both by id.
  for (const char* module : {kUserModule, kCompanyModule, kWmsTerminalModule}) {
    // A module not registered with the migrator is skipped without an error.
    if (!migrator.HasModule(module)) continue;
    std::string error;
    // The first failure ends the loop with the migrator's own message, and later modules are not
    // tried.
    if (!migrator.MigrateModule(Connection(), module, error)) throw EWmsTerminalError(error);
  }
}

}  // namespace trelvik
