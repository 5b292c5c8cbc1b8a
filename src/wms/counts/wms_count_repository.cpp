// Construction, the schema operations and the line writes every group of
// the count repository shares.

#include "wms/counts/wms_count_repository.h"

#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "wms/counts/wms_count_schema.h"

namespace trelvik {

namespace {

TWmsRepository* CheckedWms(TWmsRepository* wms) {
  if (!wms) throw EArgumentNilException("Spis lokalizacji wymaga repozytorium WMS.");
  return wms;
}

constexpr const char* kLineInsertHead =
    "INSERT INTO wms_spis_pozycja (id_wms_spis, id_wms_lokalizacja, id_towar, partia, "
    "data_waznosci, stan, spisano, ostatni_ruch, wiedza)";
constexpr const char* kLineInsertValues =
    " VALUES (:id_wms_spis, :id_wms_lokalizacja, :id_towar, :partia, :data_waznosci, :stan, "
    ":spisano, :ostatni_ruch, :wiedza)";

TDbValue CountedValue(Currency counted, bool isCounted) {
  return isCounted ? TDbValue(counted) : TDbValue();
}

TDbValue MoveIdValue(std::optional<int> lastMoveId) {
  return lastMoveId ? TDbValue(int32_t{*lastMoveId}) : TDbValue();
}

}  // namespace

TWmsCountRepository::TWmsCountRepository(TWmsRepository* wms)
    : FWms(CheckedWms(wms)), FIsSqlServer(wms->Frame().IsSqlServer()) {}

bool TWmsCountRepository::SchemaExists() { return TableExists(FWms->Connection(), "wms_spis"); }

void TWmsCountRepository::CreateSchema() {
  FWms->CreateSchema();
  std::string error;
  if (!TDbMigrator::Global().MigrateModule(FWms->Connection(), kWmsCountSchemaModule, error))
    throw EWmsError(error);
}

std::string TWmsCountRepository::SheetBlockReason(const TWmsCountSheet& sheet) {
  return "spis " + SheetNumber(sheet);
}

int TWmsCountRepository::InsertCountLine(const TWmsCountSheet& sheet, int locationId, int productId,
                                         const std::string& batch, TDateTime expiry,
                                         Currency located, Currency counted, bool isCounted,
                                         std::optional<int> lastMoveId,
                                         std::optional<int> knowledge) {
  const TStockRepositoryFrame& f = Frame();
  auto query = f.NewQuery(f.InsertSql(kLineInsertHead, kLineInsertValues));
  f.SetParam(*query, "id_wms_spis", TDbValue(int32_t{sheet.Id}));
  f.SetParam(*query, "id_wms_lokalizacja", TDbValue(int32_t{locationId}));
  f.SetParam(*query, "id_towar", TDbValue(int32_t{productId}));
  f.SetTextParam(*query, "partia", NormalizeBatch(batch));
  f.SetDateParam(*query, "data_waznosci", NormalizeExpiry(expiry));
  f.SetCurrencyParam(*query, "stan", located);
  f.SetParam(*query, "spisano", CountedValue(counted, isCounted));
  f.SetParam(*query, "ostatni_ruch", MoveIdValue(lastMoveId));
  f.SetParam(*query, "wiedza", MoveIdValue(knowledge));
  return f.NewId(*query);
}

void TWmsCountRepository::UpdateCountLine(int lineId, Currency located, Currency counted,
                                          bool isCounted, std::optional<int> lastMoveId,
                                          std::optional<int> knowledge) {
  const TStockRepositoryFrame& f = Frame();
  auto query = f.NewQuery(
      "UPDATE wms_spis_pozycja SET stan = :stan, spisano = :spisano, ostatni_ruch = "
      ":ostatni_ruch, wiedza = :wiedza WHERE id = :id");
  f.SetCurrencyParam(*query, "stan", located);
  f.SetParam(*query, "spisano", CountedValue(counted, isCounted));
  f.SetParam(*query, "ostatni_ruch", MoveIdValue(lastMoveId));
  f.SetParam(*query, "wiedza", MoveIdValue(knowledge));
  f.SetParam(*query, "id", TDbValue(int32_t{lineId}));
  query->Execute();
}

int TWmsCountRepository::NextKnowledge() const {
  // One statement: the one row raised and read back. The row's write lock
  // is held to the end of the caller's transaction, so the numbers follow
  // the order in which the counts commit.
  return Frame().ScalarInt(
      FIsSqlServer ? "UPDATE wms_spis_wiedza SET ostatnia = ostatnia + 1 OUTPUT INSERTED.ostatnia"
                   : "UPDATE wms_spis_wiedza SET ostatnia = ostatnia + 1 RETURNING ostatnia");
}

int TWmsCountRepository::LastMoveId(bool waitForMoves) const {
  // MAX of the key alone: SQLite reads the last entry of the table's b-tree,
  // SQL Server the last of its clustered key.
  //
  // A count stands after every move with an id up to its position and
  // before every other, so each move must commit in the order of the ids.
  // SQLite has one writer: a move commits before the count's write
  // transaction can begin, and later ones come after it, so the last key is
  // read as it is. SQL Server gives an IDENTITY value at the insert, not at
  // the commit: a move inserted before the count and committed after it
  // may hold an id below one committed meanwhile, which MAX would answer,
  // and the move would count as before the count. TABLOCK asks for a
  // shared lock of the whole journal, which waits for every transaction
  // holding the intent lock of an insert there (the moves in flight);
  // HOLDLOCK keeps it until the count's transaction ends (its write takes a
  // few statements). Both are locking hints: under READ_COMMITTED_SNAPSHOT,
  // where a plain read takes the committed rows from their versions and
  // locks nothing, the read still takes the lock and waits as it does
  // without versions. A move inserted after that gets a higher id. The
  // compact mode takes the same hints.
  //
  // A count's own read does not wait (NOWAIT): a move in flight makes it
  // fail at once with SQL Server's lock timeout (1222), which the ODBC layer
  // raises as EDatabaseBusy, so the terminal's request is set aside and
  // tried again like a write that found the database locked, instead of
  // holding the server's one worker while the other program commits.
  if (!FIsSqlServer) return Frame().ScalarInt("SELECT MAX(id) FROM wms_ruch");
  return Frame().ScalarInt(waitForMoves
                               ? "SELECT MAX(id) FROM wms_ruch WITH (TABLOCK, HOLDLOCK)"
                               : "SELECT MAX(id) FROM wms_ruch WITH (TABLOCK, HOLDLOCK, NOWAIT)");
}

}  // namespace trelvik
