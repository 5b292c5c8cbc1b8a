// Construction, the class-level registries and the schema operations of the
// product repository.

#include "stock/product_repository.h"

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/fifo_cache.h"
#include "stock/fifo_change_counter.h"
#include "stock/stock_balance.h"
#include "stock/stock_schema.h"

namespace trelvik {

namespace {

// Checked before the frame is built on the connection.
TUniConnection& CheckedConnection(TUniConnection* connection) {
  // The null test has to come first, because the provider test below reads ProviderName through
  // the pointer.
  if (!connection)
    throw EArgumentNilException("Repozytorium towarów wymaga połączenia z bazą danych.");
  if (!TProductRepository::IsSupportedProvider(connection->ProviderName)) {
    throw EProductError(
        Format("Towary i magazyn są obsługiwane w bazach SQL Server i SQLite (wybrano: %s).",
               connection->ProviderName));
  }
  return *connection;
}

void CreateProductLookupIndexes(TUniConnection& connection) {
  // The index is not unique, so two products of one company may share a GTIN. With id_firma
  // leading, a search for one company's GTIN reads a single narrow range. The statement has no
  // existence test, so it fails if the index is already there.
  TUniQuery(connection, "CREATE INDEX ix_towar_gtin ON towar (id_firma, gtin)").Execute();
}

}  // namespace

// Registers steps only and touches no database. Each step is looked up by module and version
// before it is added: a second call finds all nine and adds none, and if only 1 to 8 were present
// it would add just 9.
void RegisterProductLookupSchema() {
  RegisterStockSchema();
  RegisterFifoChangeSchema();
  struct TStep {
    int Version;
    const char* Description;
    void (*Proc)(TUniConnection& connection);
  };
  // The highest version here equals kProductLookupSchemaVersion, so a new step changes both. A
  // step whose version is already registered is skipped even if its description or procedure
  // differs.
  static const TStep steps[] = {
      {1, "Indeks GTIN kartoteki towarów (wyszukiwanie kodów kreskowych)",
       &CreateProductLookupIndexes},
      {2, "Stan towarów w magazynach (magazyn_stan) prowadzony wyzwalaczami pozycji dokumentów",
       &CreateStockBalanceV2},
      {3, "Wyzwalacze stanu towarów w magazynach (magazyn_stan) zapisujące wiersz stanu jednym "
          "przejściem",
       &RecreateStockBalanceTriggersV3},
      {4, "Wyzwalacze stanu towarów w magazynach (magazyn_stan) dodające każdą ilość "
          "zaokrągloną do czterech miejsc po przecinku",
       &RoundStockBalanceTriggersV4},
      {5, "Wyzwalacze stanu towarów w magazynach (magazyn_stan) odejmujące także pozycje "
          "zastąpione przez REPLACE przy wyłączonych wyzwalaczach rekurencyjnych",
       &GuardStockBalanceTriggersV5},
      {6, "Wyzwalacze stanu towarów w magazynach (magazyn_stan) odejmujące pozycje zastąpione "
          "także przy zmianie rowid, _rowid_ lub oid i przy wartości domyślnej wpisanej przez "
          "REPLACE",
       &CoverStockBalanceGuardV6},
      {7, "Wyzwalacze stanu towarów w magazynach (magazyn_stan) zapisujące wiersz stanu przez "
          "unikalny indeks klucza i przesuwające go raz o różnicę przy zmianie lub zastąpieniu "
          "pozycji tego samego towaru i magazynu",
       &NetStockBalanceTriggersV7},
      {8, "Wyzwalacze stanu towarów w magazynach (magazyn_stan) zapamiętujące pozycje do "
          "odjęcia tylko przy instrukcji zastępującej wiersze (REPLACE), bez pozycji "
          "zapamiętanych po końcu instrukcji",
       &ProbeStockBalanceGuardV8},
      {9, "Wyzwalacze stanu towarów w magazynach (magazyn_stan) liczące raz różnicę pozycji "
          "zastąpionej przez REPLACE na tym samym id",
       &OnceStockBalanceChangeV9},
  };
  TDbMigrator& migrator = TDbMigrator::Global();
  for (const TStep& wanted : steps) {
    bool known = false;
    // The scan of the migrator's list ends before AddProc runs, so the list is not extended while
    // it is being iterated.
    for (const TDbMigration& step : migrator.Migrations()) {
      known = known || (step.Version == wanted.Version &&
                        SameTextAscii(step.Module, kProductLookupSchemaModule));
    }
    if (!known)
      migrator.AddProc(kProductLookupSchemaModule, wanted.Version, wanted.Description,
                       wanted.Proc);
  }
}

// The base class is initialized before the members, so a refused connection throws before the
// company repository is created.
TProductRepository::TProductRepository(TUniConnection* connection)
    : TStockRepositoryFrame(CheckedConnection(connection)),
      FCompanies(std::make_unique<TCompanyRepository>(connection)) {}

// Defined here because the header only forward-declares TFifoCache, and destroying the unique_ptr
// to it needs the complete type.
TProductRepository::~TProductRepository() = default;

bool TProductRepository::IsSupportedProvider(std::string_view provider) {
  return SameTextAscii(provider, "SQL Server") || SameTextAscii(provider, "SQLite");
}

// A function-local static is built on first use, so a unit may register during static
// initialization, whatever the order of the source files.
std::vector<TProductRepository::TUsageEntry>& TProductRepository::UsageChecks() {
  static std::vector<TUsageEntry> checks;
  return checks;
}

TDeliveryReceiptCheck& TProductRepository::DeliveryCheck() {
  static TDeliveryReceiptCheck check;
  return check;
}

void TProductRepository::RegisterUsageCheck(const std::string& name, TProductUsageCheck check) {
  // Removal must precede the append, or the new entry would be erased too. With checks A and B,
  // registering "a" leaves B, a.
  UnregisterUsageCheck(name);
  UsageChecks().push_back({name, std::move(check)});
}

void TProductRepository::UnregisterUsageCheck(const std::string& name) {
  std::vector<TUsageEntry>& checks = UsageChecks();
  // Walking down means an erase shifts only entries already visited, so none is skipped. Three
  // entries give i = 2, 1, 0; an empty list ends at the first test.
  for (size_t i = checks.size(); i-- > 0;) {
    if (SameTextAscii(checks[i].Name, name)) checks.erase(checks.begin() + static_cast<long>(i));
  }
}

void TProductRepository::RegisterDeliveryCheck(TDeliveryReceiptCheck check) {
  DeliveryCheck() = std::move(check);
}

// One table stands for the schema; the look-up and FIFO change modules are not examined.
bool TProductRepository::SchemaExists() { return TableExists(Connection(), "magazyn_pozycja"); }

void TProductRepository::CreateSchema() {
  FCompanies->CreateSchema();
  std::string error;
  TDbMigrator& migrator = TDbMigrator::Global();
  if (!migrator.MigrateModule(Connection(), kStockSchemaModule, error)) throw EProductError(error);
  // This module and the next are optional: an unregistered one is skipped, while a failed
  // migration raises and leaves the later ones unattempted.
  if (migrator.HasModule(kProductLookupSchemaModule) &&
      !migrator.MigrateModule(Connection(), kProductLookupSchemaModule, error))
    throw EProductError(error);
  if (migrator.HasModule(kFifoChangeSchemaModule) &&
      !migrator.MigrateModule(Connection(), kFifoChangeSchemaModule, error))
    throw EProductError(error);
}

}  // namespace trelvik
