// Construction, the code resolver hook, the schema operations and the
// helpers every group of the WMS repository shares.

#include "wms/wms_repository.h"

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/stock_document_model.h"
#include "wms/wms_schema.h"

namespace trelvik {

namespace {

// Checked before the frame is built on the connection.
TUniConnection& CheckedConnection(TUniConnection* connection, TProductRepository* products) {
  if (!connection) throw EArgumentNilException("Repozytorium WMS wymaga połączenia z bazą danych.");
  if (!products)
    throw EArgumentNilException("Repozytorium WMS wymaga repozytorium kartoteki towarów.");
  // ProviderName is read through the pointer, so this test has to stay below the null checks.
  if (!TProductRepository::IsSupportedProvider(connection->ProviderName)) {
    throw EWmsError(Format("Magazyn WMS jest obsługiwany w bazach SQL Server i SQLite (wybrano: %s).",
                           connection->ProviderName));
  }
  return *connection;
}

}  // namespace

// The checks sit in the base initialiser because the frame takes a reference and is built before
// FProducts and the constructor body; a check in the body would come after a null pointer had been
// dereferenced.
TWmsRepository::TWmsRepository(TUniConnection* connection, TProductRepository* products)
    : TStockRepositoryFrame(CheckedConnection(connection, products)), FProducts(products) {}

// Passing null leaves no resolver installed, just as RemoveCodeResolver does.
void TWmsRepository::InstallCodeResolver(std::shared_ptr<IWmsCodeResolver> resolver) {
  FCodeResolver = std::move(resolver);
}

// One table stands for the whole schema; no other table is looked for.
bool TWmsRepository::SchemaExists() { return TableExists(Connection(), "wms_ruch"); }

void TWmsRepository::CreateSchema() {
  try {
    FProducts->CreateSchema();
  } catch (const EProductError& e) {
    // Only EProductError is translated; other exceptions pass through unchanged.
    throw EWmsError(e.what());
  }
  std::string error;
  if (!TDbMigrator::Global().MigrateModule(Connection(), kWmsSchemaModule, error))
    throw EWmsError(error);
}

void TWmsRepository::CheckWarehouse(int companyId, int warehouseId) {
  if (warehouseId == 0) return;
  TWarehouse warehouse;
  // CompanyId is read only once the row was found. Another company's warehouse gets the same
  // message as a missing one.
  if (!FProducts->FindWarehouse(warehouseId, warehouse) || warehouse.CompanyId != companyId)
    throw EWmsError("Nie znaleziono magazynu - mógł zostać usunięty.");
}

Currency TWmsRepository::ScalarCurrency(const std::string& sql,
                                        std::initializer_list<TIntParam> params) {
  auto query = NewQuery(sql);
  for (const TIntParam& p : params) SetParam(*query, p.Name, TDbValue(int32_t{p.Value}));
  query->Open();
  // A SUM over no rows still yields one row holding NULL, which passes this test and is left to
  // CurrencyOf.
  if (query->Eof() || query->FieldCount() == 0) return Currency();
  return CurrencyOf(query->Field(0));
}

// Fills a temporary document with just these three fields, so the number's format stays defined in
// StockDocumentNumber alone.
std::string TWmsRepository::DocumentNumberText(int kindCode, int year, int sequence) {
  TStockDocument document;
  document.Kind = StockDocumentKindFromDb(kindCode);
  document.Year = year;
  document.Sequence = sequence;
  return StockDocumentNumber(document);
}

}  // namespace trelvik
