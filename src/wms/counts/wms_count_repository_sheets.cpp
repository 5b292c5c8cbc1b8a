// Count sheets outside counting: the lists, one sheet with its locations and
// lines, the locations a scope selects, creating a sheet (number, fixed
// locations, one uncounted line per located item, blocks), saving its date
// and description, deleting it, and releasing the locations it blocked.

#include <unordered_map>

#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/counts/wms_count_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

// Up to this many locations a new sheet reads its stock per location.
constexpr size_t kStockReadsPerLocation = 100;

// Ends in an open WHERE; ReadSheets appends the condition and the order. The LEFT JOINs keep
// sheets that have no warehouse row or no linked inventory, and the subqueries count without
// multiplying the header rows.
constexpr const char* kSheetSelect =
    "SELECT s.id, s.id_firma, s.id_magazyn, s.rok, s.numer_kolejny, s.data, s.opis, s.zakres, "
    "s.slepy, s.blokada, s.zamkniety, s.tryb, s.pw_nadwyzki, s.id_inwentaryzacja, s.utworzyl, "
    "s.data_utworzenia, s.zmienil, s.data_modyfikacji, s.wersja, m.nazwa AS magazyn_nazwa, "
    "i.rok AS inwentaryzacja_rok, i.numer_kolejny AS inwentaryzacja_numer, (SELECT COUNT(*) "
    "FROM wms_spis_lokalizacja sl WHERE sl.id_wms_spis = s.id) AS liczba_lokalizacji, (SELECT "
    "COUNT(*) FROM wms_spis_lokalizacja sl WHERE sl.id_wms_spis = s.id AND sl.spisana = 1) AS "
    "spisane, (SELECT COUNT(*) FROM wms_spis_pozycja sp WHERE sp.id_wms_spis = s.id) AS "
    "liczba_pozycji FROM wms_spis s LEFT JOIN magazyn m ON m.id = s.id_magazyn LEFT JOIN "
    "inwentaryzacja i ON i.id = s.id_inwentaryzacja WHERE ";
constexpr const char* kSheetOrder = " ORDER BY s.data DESC, s.rok DESC, s.numer_kolejny DESC";

// The join to wms_spis gives this statement the alias s, so ReadSheets can reuse its header
// condition here unchanged. The LEFT JOINs keep a sheet's location after its own row is gone, and
// COALESCE then shows the code saved with the sheet.
constexpr const char* kLocationSelect =
    "SELECT sl.id, sl.id_wms_spis, sl.id_wms_lokalizacja, sl.kolejnosc, sl.spisana, "
    "sl.ostatni_ruch, sl.wiedza, COALESCE(l.kod, sl.kod_lokalizacji) AS kod, z.nazwa AS "
    "strefa_nazwa, COALESCE(l.kolejnosc, 0) AS zbiorka FROM wms_spis_lokalizacja sl INNER JOIN "
    "wms_spis s ON s.id = sl.id_wms_spis LEFT JOIN wms_lokalizacja l ON l.id = "
    "sl.id_wms_lokalizacja LEFT JOIN wms_strefa z ON z.id = l.id_wms_strefa WHERE ";
// kolejnosc is the position CreateSheet numbered, so the sheet keeps its walking order even if the
// warehouse's own order changes later.
constexpr const char* kLocationOrder = " ORDER BY sl.id_wms_spis, sl.kolejnosc, sl.id";

// Joins wms_spis as s for the same shared condition as kLocationSelect. Joining the sheet's
// location row as well supplies the saved code for a location that is gone, and the position
// kLineOrder sorts by.
constexpr const char* kLineSelect =
    "SELECT p.id, p.id_wms_spis, p.id_wms_lokalizacja, p.id_towar, p.partia, "
    "p.data_waznosci, (p.stan + 0.0) AS stan, p.spisano, p.ostatni_ruch, p.wiedza, t.kod, "
    "t.nazwa, t.jednostka, t.partie, COALESCE(l.kod, sl.kod_lokalizacji) AS lokalizacja_kod FROM "
    "wms_spis_pozycja p INNER JOIN wms_spis s ON s.id = p.id_wms_spis INNER JOIN towar t ON "
    "t.id = p.id_towar LEFT JOIN wms_lokalizacja l ON l.id = p.id_wms_lokalizacja LEFT JOIN "
    "wms_spis_lokalizacja sl ON sl.id_wms_spis = p.id_wms_spis AND sl.id_wms_lokalizacja = "
    "p.id_wms_lokalizacja WHERE ";
// Lines follow the sheet's location order, then product name, expiry and batch. The id comes last
// so that otherwise equal rows have a stable order.
constexpr const char* kLineOrder =
    " ORDER BY p.id_wms_spis, sl.kolejnosc, t.nazwa, p.data_waznosci, p.partia, p.id";

constexpr const char* kSheetInsertHead =
    "INSERT INTO wms_spis (id_firma, id_magazyn, rok, numer_kolejny, data, opis, zakres, slepy, "
    "blokada, zamkniety, tryb, pw_nadwyzki, utworzyl, data_utworzenia, zmienil, "
    "data_modyfikacji, wersja)";
// A new sheet starts open at version 1, with the creator and creation time also entered as the
// last change. The version is what SaveSheet later compares and raises.
constexpr const char* kSheetInsertValues =
    " VALUES (:id_firma, :id_magazyn, :rok, :numer_kolejny, :data, :opis, :zakres, :slepy, "
    ":blokada, 0, 1, 0, :utworzyl, :data_utworzenia, :utworzyl, :data_utworzenia, 1)";

// zablokowana records that this sheet did the blocking, not merely that the location is blocked.
// ReleaseBlockedLocations relies on that difference.
constexpr const char* kSheetLocationInsert =
    "INSERT INTO wms_spis_lokalizacja (id_wms_spis, id_wms_lokalizacja, kod_lokalizacji, "
    "kolejnosc, spisana, zablokowana) VALUES (:id_wms_spis, :id_wms_lokalizacja, "
    ":kod_lokalizacji, :kolejnosc, 0, :zablokowana)";

// The version in the WHERE is the optimistic lock. Of two users who opened version 3, the first
// save makes it 4 and the second matches no row. rok and numer_kolejny are not touched, so a sheet
// keeps its number whatever its new date.
constexpr const char* kSheetUpdate =
    "UPDATE wms_spis SET data = :data, opis = :opis, zmienil = :zmienil, data_modyfikacji = "
    ":data_modyfikacji, wersja = wersja + 1 WHERE id = :id AND wersja = :wersja";

// Keeps NULL apart from 0: a missing move or knowledge number means that none was recorded, which
// a plain integer read could not express.
std::optional<int> OptionalId(const TDbField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

// Reads by column name, so the names here and the aliases in kLocationSelect must change together.
TWmsCountLocation ReadLocationRow(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsCountLocation l;
  l.Id = row.Int("id");
  l.SheetId = row.Int("id_wms_spis");
  l.LocationId = row.Int("id_wms_lokalizacja");
  l.Position = row.Int("kolejnosc");
  l.Counted = row.NonZero("spisana");
  l.LastMoveId = OptionalId(row.Field("ostatni_ruch"));
  l.Knowledge = OptionalId(row.Field("wiedza"));
  l.LocationCode = row.Text("kod");
  l.ZoneName = row.Text("strefa_nazwa");
  l.PickOrder = row.Int("zbiorka");
  return l;
}

TWmsCountLine ReadLineRow(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsCountLine l;
  l.Id = row.Int("id");
  l.SheetId = row.Int("id_wms_spis");
  l.LocationId = row.Int("id_wms_lokalizacja");
  l.ProductId = row.Int("id_towar");
  l.Batch = row.Text("partia");
  l.Expiry = row.Date("data_waznosci");
  l.WmsQuantity = row.Money("stan");
  const TDbField& counted = row.Field("spisano");
  // NULL in spisano means not counted, and a stored 0 is a real count of nothing found. Code that
  // uses Counted has to ask IsCounted first, as SetCount does.
  l.IsCounted = !counted.IsNull();
  l.Counted = TStockRepositoryFrame::CurrencyOf(counted);
  l.LastMoveId = OptionalId(row.Field("ostatni_ruch"));
  l.Knowledge = OptionalId(row.Field("wiedza"));
  l.ProductCode = row.Text("kod");
  l.ProductName = row.Text("nazwa");
  l.UnitName = row.Text("jednostka");
  l.TrackBatches = row.NonZero("partie");
  l.LocationCode = row.Text("lokalizacja_kod");
  return l;
}

// The rows of the statement with its integer parameters, each read by
// `read` and appended by `add`.
template <class Row>
std::vector<Row> ReadRows(const TStockRepositoryFrame& f, const std::string& sql,
                          std::initializer_list<TIntParam> params, Row (*read)(TUniQuery&),
                          void (*add)(std::vector<Row>&, const Row&)) {
  std::vector<Row> rows;
  auto query = f.NewQuery(sql);
  for (const TIntParam& p : params) f.SetParam(*query, p.Name, Int(p.Value));
  for (query->Open(); !query->Eof(); query->Next()) add(rows, read(*query));
  return rows;
}

}  // namespace

// Needs the columns of kSheetSelect, including the joined names and the three counts.
// RequireSheetHeader selects fewer columns and therefore fills its sheet itself.
TWmsCountSheet TWmsCountRepository::ReadSheetRow(TUniQuery& query) {
  TStockRowReader row(query);
  TWmsCountSheet s;
  s.Id = row.Int("id");
  s.CompanyId = row.Int("id_firma");
  s.WarehouseId = row.Int("id_magazyn");
  s.Year = row.Int("rok");
  s.Sequence = row.Int("numer_kolejny");
  s.Date = DateOf(row.Date("data"));
  s.Description = row.Text("opis");
  s.Scope = row.Text("zakres");
  s.Blind = row.NonZero("slepy");
  s.BlockLocations = row.NonZero("blokada");
  s.Closed = row.NonZero("zamkniety");
  s.Mode = CountModeFromCode(row.Int("tryb"));
  s.BookExcess = row.NonZero("pw_nadwyzki");
  s.InventoryId = row.Int("id_inwentaryzacja");
  s.CreatedBy = row.Text("utworzyl");
  s.CreatedAt = row.Date("data_utworzenia");
  s.ModifiedBy = row.Text("zmienil");
  s.ModifiedAt = row.Date("data_modyfikacji");
  s.Version = row.Int("wersja");
  // Warehouse 0 is the main warehouse and gets a fixed name here instead of one from the joined
  // table.
  s.WarehouseName = s.WarehouseId != 0 ? row.Text("magazyn_nazwa") : "Magazyn główny";
  const int inventoryYear = row.Int("inwentaryzacja_rok");
  const int inventorySequence = row.Int("inwentaryzacja_numer");
  // Set only for a sheet linked to an inventory; sequence 7 of year 2024 reads INW 7/2024. Without
  // a link the text stays empty instead of showing 0/0.
  if (s.InventoryId != 0) s.InventoryNumber = Format("INW %d/%d", inventorySequence, inventoryYear);
  s.LocationCount = row.Int("liczba_lokalizacji");
  s.CountedLocationCount = row.Int("spisane");
  s.LineCount = row.Int("liczba_pozycji");
  return s;
}

// Reads the headers and, with details, all locations and lines of the same sheets in two further
// statements, however many sheets match. The condition is pasted into all three, so it may use
// only columns of s, and it must take its values through the parameters.
std::vector<TWmsCountSheet> TWmsCountRepository::ReadSheets(
    const std::string& condition, std::initializer_list<TIntParam> params, bool details) {
  const TStockRepositoryFrame& f = Frame();
  std::vector<TWmsCountSheet> sheets;
  // One read transaction, so the three answers come from one state.
  TReadTransaction read(f.Connection());
  auto bind = [&](TUniQuery& query) {
    for (const TIntParam& p : params) f.SetParam(query, p.Name, Int(p.Value));
  };
  auto headers = f.NewQuery(kSheetSelect + condition + kSheetOrder);
  bind(*headers);
  for (headers->Open(); !headers->Eof(); headers->Next())
    AddCountSheet(sheets, ReadSheetRow(*headers));
  // Lists stop here with one statement. Their Locations and Lines stay empty, though the counts
  // from the header are filled.
  if (!details || sheets.empty()) return sheets;

  // Each row finds its sheet by id at once: linear in sheets and rows.
  std::unordered_map<int, size_t> byId;
  byId.reserve(sheets.size());
  // The map holds indexes into sheets, so the vector must not be reordered or shortened after this
  // point.
  for (size_t i = 0; i < sheets.size(); ++i) byId.emplace(sheets[i].Id, i);
  auto sheetOf = [&](int id) -> TWmsCountSheet* {
    const auto found = byId.find(id);
    return found == byId.end() ? nullptr : &sheets[found->second];
  };
  auto locations = f.NewQuery(kLocationSelect + condition + kLocationOrder);
  bind(*locations);
  for (locations->Open(); !locations->Eof(); locations->Next()) {
    const TWmsCountLocation location = ReadLocationRow(*locations);
    // Rows arrive sorted by sheet and position, so each sheet's list is filled in its final order.
    // A row whose sheet is not among the headers is skipped.
    if (TWmsCountSheet* sheet = sheetOf(location.SheetId))
      AddCountLocation(sheet->Locations, location);
  }
  auto lines = f.NewQuery(kLineSelect + condition + kLineOrder);
  bind(*lines);
  for (lines->Open(); !lines->Eof(); lines->Next()) {
    const TWmsCountLine line = ReadLineRow(*lines);
    if (TWmsCountSheet* sheet = sheetOf(line.SheetId)) AddCountLine(sheet->Lines, line);
  }
  return sheets;
}

// A negative warehouse id means all warehouses of the company. Zero is not a wildcard: it selects
// the sheets of the main warehouse.
std::vector<TWmsCountSheet> TWmsCountRepository::GetSheets(int companyId, int warehouseId) {
  if (warehouseId < 0) return ReadSheets("s.id_firma = :id_firma", {{"id_firma", companyId}}, false);
  return ReadSheets("s.id_firma = :id_firma AND s.id_magazyn = :id_magazyn",
                    {{"id_firma", companyId}, {"id_magazyn", warehouseId}}, false);
}

// Always filters by the given warehouse; unlike GetSheets it has no value that stands for all of
// them.
std::vector<TWmsCountSheet> TWmsCountRepository::OpenSheets(int companyId, int warehouseId) {
  return ReadSheets("s.id_firma = :id_firma AND s.id_magazyn = :id_magazyn AND s.zamkniety = 0",
                    {{"id_firma", companyId}, {"id_magazyn", warehouseId}}, false);
}

// The output is reset first, so after false the caller holds an empty sheet and not the data of an
// earlier call. Locations and Lines stay empty on success too.
bool TWmsCountRepository::FindSheetHeader(int id, TWmsCountSheet& sheet) {
  sheet = TWmsCountSheet();
  std::vector<TWmsCountSheet> rows = ReadSheets("s.id = :id", {{"id", id}}, false);
  if (rows.empty()) return false;
  sheet = std::move(rows.front());
  return true;
}

// Gives the whole sheet's header with only one location's row and lines, so a view of one location
// need not load the full sheet. LocationCount and LineCount still describe the whole sheet. True
// means that the sheet exists; if the location is not on it, Locations is empty.
bool TWmsCountRepository::FindSheetLocation(int sheetId, int locationId, TWmsCountSheet& sheet) {
  sheet = TWmsCountSheet();
  // One read transaction, as FindSheet's.
  TReadTransaction read(Frame().Connection());
  if (!FindSheetHeader(sheetId, sheet)) return false;
  // Counted as the read with details counts: any non-zero mark.
  sheet.CountedLocationCount = Frame().ScalarInt(
      "SELECT COUNT(*) FROM wms_spis_lokalizacja WHERE id_wms_spis = :id AND spisana <> 0",
      {{"id", sheetId}});
  // Both conditions below use these same two parameter names, so one list serves both reads.
  const std::initializer_list<TIntParam> params = {{"id", sheetId},
                                                    {"id_lokalizacja", locationId}};
  sheet.Locations =
      ReadLocations("sl.id_wms_spis = :id AND sl.id_wms_lokalizacja = :id_lokalizacja", params);
  sheet.Lines = ReadLines("p.id_wms_spis = :id AND p.id_wms_lokalizacja = :id_lokalizacja", params);
  return true;
}

// The full read with every location and line, whose cost grows with the sheet. Code that needs
// only the header or a single line uses the narrower reads.
bool TWmsCountRepository::FindSheet(int id, TWmsCountSheet& sheet) {
  sheet = TWmsCountSheet();
  std::vector<TWmsCountSheet> rows = ReadSheets("s.id = :id", {{"id", id}}, true);
  if (rows.empty()) return false;
  sheet = std::move(rows.front());
  return true;
}

// Used where a missing sheet is an error, such as the reload after CreateSheet and SaveSheet.
TWmsCountSheet TWmsCountRepository::RequireSheet(int id) {
  TWmsCountSheet sheet;
  if (!FindSheet(id, sheet))
    throw EWmsError("Nie znaleziono spisu lokalizacji - mógł zostać usunięty.");
  return sheet;
}

// The light read behind the write operations: one row of wms_spis, without joins or counts. Only
// the id, company, warehouse, year, number and closed state are filled. Version, Mode, Date and
// the rest keep their defaults and must not be used from this result.
TWmsCountSheet TWmsCountRepository::RequireSheetHeader(int id) {
  const TStockRepositoryFrame& f = Frame();
  auto query = f.NewQuery(
      "SELECT id, id_firma, id_magazyn, rok, numer_kolejny, zamkniety FROM wms_spis WHERE id = "
      ":id");
  f.SetParam(*query, "id", Int(id));
  query->Open();
  if (query->Eof()) throw EWmsError("Nie znaleziono spisu lokalizacji - mógł zostać usunięty.");
  TStockRowReader row(*query);
  TWmsCountSheet s;
  s.Id = row.Int("id");
  s.CompanyId = row.Int("id_firma");
  s.WarehouseId = row.Int("id_magazyn");
  s.Year = row.Int("rok");
  s.Sequence = row.Int("numer_kolejny");
  s.Closed = row.NonZero("zamkniety");
  return s;
}

// Asks the sheet's stored location rows, which CreateSheet fixed, so a location that would match
// the scope today but was added later does not count as part of the sheet.
bool TWmsCountRepository::SheetHasLocation(int sheetId, int locationId) {
  return Frame().ScalarInt(
             "SELECT COUNT(*) FROM wms_spis_lokalizacja WHERE id_wms_spis = :id_wms_spis AND "
             "id_wms_lokalizacja = :id_wms_lokalizacja",
             {{"id_wms_spis", sheetId}, {"id_wms_lokalizacja", locationId}}) > 0;
}

// The sheet id is part of the condition, so a line id from another sheet is not found even though
// it exists. The output is reset first and stays empty on false.
bool TWmsCountRepository::FindSheetLine(int sheetId, int lineId, TWmsCountLine& line) {
  line = TWmsCountLine();
  std::vector<TWmsCountLine> lines =
      ReadLines("p.id_wms_spis = :id_wms_spis AND p.id = :id",
                {{"id_wms_spis", sheetId}, {"id", lineId}});
  if (lines.empty()) return false;
  line = std::move(lines.front());
  return true;
}

// The condition may use the aliases of kLocationSelect: sl, s, l and z. Rows come in the sheet's
// position order.
std::vector<TWmsCountLocation> TWmsCountRepository::ReadLocations(
    const std::string& condition, std::initializer_list<TIntParam> params) {
  return ReadRows(Frame(), kLocationSelect + condition + kLocationOrder, params, ReadLocationRow,
                  AddCountLocation);
}

// The condition may use the aliases of kLineSelect, above all p for the line itself. The order is
// that of a full sheet read, so a partial list shows its lines in the same sequence.
std::vector<TWmsCountLine> TWmsCountRepository::ReadLines(
    const std::string& condition, std::initializer_list<TIntParam> params) {
  return ReadRows(Frame(), kLineSelect + condition + kLineOrder, params, ReadLineRow,
                  AddCountLine);
}

// Reads the line back from the database, so the answer shows stored values with the joined codes
// and names. If the line is gone, for example after ClearCount deleted it, the result is a default
// one.
TWmsCountScanResult TWmsCountRepository::ReadScanResult(const TWmsCountSheet& sheet, int lineId) {
  TWmsCountSheet one;
  TWmsCountLine line;
  if (FindSheetLine(sheet.Id, lineId, line)) one.Lines.push_back(std::move(line));
  return ScanResultOfLine(one, lineId);
}

// Works on the header the caller read, so it has to be called in the same transaction as that read
// and before the first write.
void TWmsCountRepository::CheckSheetNotClosed(const TWmsCountSheet& sheet) {
  if (sheet.Closed)
    throw EWmsError(Format("Spis %s jest zamknięty - bez zmian.", SheetNumber(sheet)));
}

// Compares the company and warehouse the caller works in with the stored ones. Ids arrive from
// outside, so this keeps a call for one warehouse from changing a sheet of another; a mismatch is
// reported as a conflict that asks the user to reopen the sheet.
void TWmsCountRepository::CheckSheetOwner(const TWmsCountSheet& stored, int companyId,
                                          int warehouseId) {
  if (stored.CompanyId != companyId || stored.WarehouseId != warehouseId)
    throw EWmsConflictError(
        Format("Spis %s zmienił w międzyczasie inny użytkownik - otwórz go ponownie.",
               SheetNumber(stored)));
}

// Keeps the order in which GetLocationRows answers, and CreateSheet numbers the positions from it.
std::vector<TWmsLocation> TWmsCountRepository::ScopeLocations(int companyId, int warehouseId,
                                                              const TWmsCountScope& scope) {
  std::vector<TWmsLocation> result;
  // The rows alone: the scope and the sheet need no location's quantity,
  // and summing them read every located balance of the warehouse.
  for (const TWmsLocation& location :
       FWms->GetLocationRows(companyId, warehouseId, scope.IncludeInactive)) {
    if (ScopeMatches(scope, location)) AddWmsLocation(result, location);
  }
  return result;
}

// Works on a copy and assigns the caller's sheet only at the end, so a failed creation leaves it
// as it was. Locations and lines the caller passed are ignored: both are built here from the scope
// and the stock.
void TWmsCountRepository::CreateSheet(TWmsCountSheet& sheet, const TWmsCountScope& scope,
                                      const std::string& user) {
  TWmsCountSheet work = sheet;
  work.Date = DateOf(work.Date);
  work.Description = Trim(work.Description);
  work.Lines.clear();
  work.Locations.clear();
  work.Closed = false;
  // Validation needs no database state, so bad input is refused before a transaction is opened.
  const std::string message = ValidateCountSheet(work);
  if (!message.empty()) throw EWmsError(message);
  // Taken once, so the creation and modification times of the new row are identical.
  const TDateTime stamp = Frame().ClockNow();
  // The scope and the located stock are read in the transaction that writes
  // the sheet: its book quantities are those of the moment it is created.
  InTransaction([&] {
    if (!FWms->IsEnabled(work.CompanyId, work.WarehouseId))
      throw EWmsError("WMS nie jest włączony w tym magazynie - spis lokalizacji wymaga WMS.");
    const std::vector<TWmsLocation> locations =
        ScopeLocations(work.CompanyId, work.WarehouseId, scope);
    if (locations.empty())
      throw EWmsError(
          "Zakres spisu nie obejmuje żadnej lokalizacji - zmień strefę, regał albo adresy.");
    // The scope is stored as readable text, cut to the column's limit. The sheet does not evaluate
    // it again; its location rows are what counts from now on.
    work.Scope =
        StockTextLeft(ScopeText(scope, FWms->GetZones(work.CompanyId, work.WarehouseId, true)),
                      kWmsCountScopeMax);

    // The located stock of the sheet's locations in the order GetStock
    // answers: read location by location for a sheet of a few (each an
    // index read), once for the whole warehouse and grouped by location for
    // a large one.
    std::unordered_map<int, std::vector<TWmsStockItem>> stock;
    // With 100 locations stock is read 100 times, once for each; with 101 it is read once for the
    // whole warehouse.
    if (locations.size() <= kStockReadsPerLocation) {
      for (const TWmsLocation& location : locations)
        stock[location.Id] = FWms->GetStock(work.CompanyId, work.WarehouseId, location.Id, 0);
    } else {
      // Location 0 and product 0 stand for all of them. Items at locations outside the scope land
      // in the map as well but are never looked up, so they produce no lines.
      for (TWmsStockItem& item : FWms->GetStock(work.CompanyId, work.WarehouseId, 0, 0))
        stock[item.LocationId].push_back(std::move(item));
    }
    const TStockRepositoryFrame& f = Frame();
    work.Year = YearOfDate(work.Date);
    // Numbers run per company and year across all its warehouses: if 7 is the highest, the new
    // sheet gets 8. It is read in the transaction that inserts the row, so the number and the
    // sheet are written together.
    work.Sequence =
        f.ScalarInt("SELECT MAX(numer_kolejny) FROM wms_spis WHERE id_firma = :id_firma AND "
                    "rok = :rok",
                    {{"id_firma", work.CompanyId}, {"rok", work.Year}}) +
        1;
    auto insert = f.NewQuery(f.InsertSql(kSheetInsertHead, kSheetInsertValues));
    f.SetParam(*insert, "id_firma", Int(work.CompanyId));
    f.SetParam(*insert, "id_magazyn", Int(work.WarehouseId));
    f.SetParam(*insert, "rok", Int(work.Year));
    f.SetParam(*insert, "numer_kolejny", Int(work.Sequence));
    f.SetDateParam(*insert, "data", work.Date);
    f.SetTextParam(*insert, "opis", work.Description);
    f.SetTextParam(*insert, "zakres", work.Scope);
    f.SetParam(*insert, "slepy", Int(f.BoolToInt(work.Blind)));
    f.SetParam(*insert, "blokada", Int(f.BoolToInt(work.BlockLocations)));
    f.SetTextParam(*insert, "utworzyl", user);
    f.SetDateParam(*insert, "data_utworzenia", stamp);
    // The location rows and lines below refer to this id, so the header has to be inserted first.
    work.Id = f.NewId(*insert);

    std::vector<int> toBlock;
    int position = 0;
    for (const TWmsLocation& location : locations) {
      // A location that was blocked already is not claimed by the sheet. Otherwise releasing the
      // sheet would lift a block that was set for another reason.
      const bool blockedBySheet = work.BlockLocations && !location.Blocked;
      auto row = f.NewQuery(kSheetLocationInsert);
      f.SetParam(*row, "id_wms_spis", Int(work.Id));
      f.SetParam(*row, "id_wms_lokalizacja", Int(location.Id));
      f.SetTextParam(*row, "kod_lokalizacji", location.Code);
      // Positions start at 1 and have no gaps.
      f.SetParam(*row, "kolejnosc", Int(++position));
      f.SetParam(*row, "zablokowana", Int(f.BoolToInt(blockedBySheet)));
      row->Execute();
      const auto found = stock.find(location.Id);
      // A location without stock still gets its row, so it can be counted and marked, but no
      // lines; SetCount adds one if goods are found there. Each item found becomes an uncounted
      // line with its present quantity as the book quantity.
      if (found != stock.end()) {
        for (const TWmsStockItem& item : found->second)
          InsertCountLine(work, location.Id, item.ProductId, item.Batch, item.Expiry, item.Quantity,
                          Currency(), false, std::nullopt, std::nullopt);
      }
      if (blockedBySheet) toBlock.push_back(location.Id);
    }
    // Blocked together once every row is in: the same end state as one by
    // one, with the warehouse's location list read once.
    if (!toBlock.empty())
      FWms->SetLocationsBlocked(work.CompanyId, work.WarehouseId, toBlock, true,
                                SheetBlockReason(work), user);
  });
  // Read back after the transaction to give the caller the generated id and number, the counts and
  // the joined names.
  sheet = RequireSheet(work.Id);
}

// Only the date and description are written; other changes in the caller's sheet are discarded by
// the reload at the end. The version in the sheet must be the one it was opened with, because the
// update compares it.
void TWmsCountRepository::SaveSheet(TWmsCountSheet& sheet, const std::string& user) {
  TWmsCountSheet work = sheet;
  work.Date = DateOf(work.Date);
  work.Description = Trim(work.Description);
  work.Lines.clear();

  const TDateTime now = Frame().ClockNow();
  InTransaction([&] {
    // The owner and the closed state are judged by the stored row, not by what the caller's copy
    // says.
    const TWmsCountSheet stored = RequireSheetHeader(sheet.Id);
    CheckSheetOwner(stored, sheet.CompanyId, sheet.WarehouseId);
    CheckSheetNotClosed(stored);
    const std::string message = ValidateCountSheet(work);
    if (!message.empty()) throw EWmsError(message);
    const TStockRepositoryFrame& f = Frame();
    auto update = f.NewQuery(kSheetUpdate);
    f.SetDateParam(*update, "data", work.Date);
    f.SetTextParam(*update, "opis", work.Description);
    f.SetTextParam(*update, "zmienil", user);
    f.SetDateParam(*update, "data_modyfikacji", now);
    f.SetParam(*update, "id", Int(sheet.Id));
    f.SetParam(*update, "wersja", Int(sheet.Version));
    update->Execute();
    // No row changed means that the version has moved on, or the sheet was deleted, since the
    // caller read it. Throwing keeps the other user's changes.
    if (update->RowsAffected() == 0)
      throw EWmsConflictError(
          Format("Spis %s zmienił w międzyczasie inny użytkownik - otwórz go ponownie.",
                 SheetNumber(stored)));
  });
  // The reload brings the raised version, without which the next save of the same object would be
  // refused as a conflict.
  sheet = RequireSheet(sheet.Id);
}

void TWmsCountRepository::DeleteSheet(int companyId, int warehouseId, int sheetId,
                                      const std::string& user) {
  InTransaction([&] {
    TWmsCountSheet sheet;
    // A sheet that is already gone is no error, so deleting twice is harmless. A closed sheet,
    // however, is refused below and stays.
    if (!FindSheetHeader(sheetId, sheet)) return;
    CheckSheetOwner(sheet, companyId, warehouseId);
    CheckSheetNotClosed(sheet);
    // Has to come before the deletes: it finds the locations to unblock in the rows of
    // wms_spis_lokalizacja, and without them they would stay blocked.
    ReleaseBlockedLocations(sheet, user);
    const std::initializer_list<TIntParam> id = {{"id", sheetId}};
    // The dependent rows go first and the header last, so no step leaves rows pointing at a sheet
    // that no longer exists.
    Frame().ExecSql("DELETE FROM wms_spis_operacja WHERE id_wms_spis = :id", id);
    Frame().ExecSql("DELETE FROM wms_spis_pozycja WHERE id_wms_spis = :id", id);
    Frame().ExecSql("DELETE FROM wms_spis_lokalizacja WHERE id_wms_spis = :id", id);
    Frame().ExecSql("DELETE FROM wms_spis WHERE id = :id", id);
  });
}

// Lifts only the blocks this sheet set and that are still its own. Writes to the database, so
// callers run it inside their transaction, as DeleteSheet does.
void TWmsCountRepository::ReleaseBlockedLocations(const TWmsCountSheet& sheet,
                                                  const std::string& user) {
  const TStockRepositoryFrame& f = Frame();
  std::vector<int> ids;
  auto query = f.NewQuery(
      "SELECT id_wms_lokalizacja FROM wms_spis_lokalizacja WHERE id_wms_spis = :id_wms_spis AND "
      "zablokowana = 1");
  f.SetParam(*query, "id_wms_spis", Int(sheet.Id));
  // The ids are collected in full first, so the lookups and the unblocking below do not run while
  // this result is still being read.
  for (query->Open(); !query->Eof(); query->Next()) ids.push_back(query->Field(0).AsInteger());

  const std::string reason = SheetBlockReason(sheet);
  std::vector<int> toRelease;
  for (int id : ids) {
    TWmsLocation location;
    // Between creation and release somebody may have unblocked the location, or blocked it again
    // for another reason. Comparing the reason with the sheet's own text leaves such a newer block
    // in place, and a deleted location is passed over.
    if (FWms->FindLocation(id, location) && location.Blocked &&
        SameTextUser(location.BlockReason, reason))
      toRelease.push_back(id);
  }
  if (!toRelease.empty())
    FWms->SetLocationsBlocked(sheet.CompanyId, sheet.WarehouseId, toRelease, false, std::string(),
                              user);
  // Clears the mark on every row of the sheet, including locations that were passed over, so a
  // second call finds nothing to release.
  f.ExecSql("UPDATE wms_spis_lokalizacja SET zablokowana = 0 WHERE id_wms_spis = :id",
            {{"id", sheet.Id}});
}

}  // namespace trelvik
