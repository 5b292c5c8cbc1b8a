// Schema step "WmsSpis" v2: the inventories of count sheets closed before
// closing wrote the full sheet and the count times. For every closed sheet
// whose inventory is closed (or that has none): in book mode every product
// counted in a counted location gets a line whose stock and count are the
// book stock of the count day (so the settlement does not change), a closed
// inventory being made when the sheet has none; and the inventory gets the
// count start and end when it has neither. Each changed inventory's
// version rises once.
//
// The step runs on the migrator's connection inside the step's transaction;
// every error propagates, and the migrator rolls the step back.

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "foundation/db_dialect.h"
#include "foundation/log.h"
#include "foundation/table_cache.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/stock_helpers.h"
#include "wms/counts/wms_count_repository.h"

namespace trelvik {

namespace {

TDbValue IntValue(int value) { return TDbValue(int32_t{value}); }
// A zero date means "no date" in these records and is stored as NULL, which later IS NULL tests
// depend on.
TDbValue DateValue(TDateTime value) { return value == 0 ? TDbValue() : TDbValue(value); }
TDbValue TextValue(const std::string& value) {
  return value.empty() ? TDbValue() : TDbValue(value);
}

void Bind(TUniQuery& query, std::string_view name, const TDbValue& value) {
  query.SetParamIfPresent(name, value);
}

// The provider speaks SQL Server (its compact mode included), named in any case.
bool SpeaksSqlServer(const TUniConnection& connection) {
  return IsSqlServerConnection(connection) || IsSqlCompactConnection(connection);
}

// Whether the table has the column (name compared ignoring case).
bool ColumnExists(TUniConnection& connection, const std::string& table,
                  const std::string& column) {
  const bool sqlServer = SpeaksSqlServer(connection);
  TUniQuery query(connection,
                  sqlServer ? std::string("SELECT COLUMN_NAME AS name FROM "
                                          "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = :tabela")
                            : "PRAGMA table_info(" + table + ")");
  if (sqlServer) Bind(query, "tabela", TDbValue(table));
  for (query.Open(); !query.Eof(); query.Next()) {
    if (SameTextUser(query.FieldByName("name").AsString(), column)) return true;
  }
  return false;
}

std::vector<TWmsCountSheet> ClosedSheets(TUniConnection& connection) {
  std::vector<TWmsCountSheet> sheets;
  // All sheets are read into memory before the caller changes anything, so the later updates of
  // wms_spis do not run under an open cursor. The order by id also fixes the order in which new
  // inventories get their numbers.
  TUniQuery query(connection,
                  "SELECT id, id_firma, id_magazyn, rok, numer_kolejny, data, zakres, tryb, "
                  "id_inwentaryzacja, data_utworzenia, zmienil, data_modyfikacji FROM wms_spis "
                  "WHERE zamkniety = 1 ORDER BY id");
  for (query.Open(); !query.Eof(); query.Next()) {
    TStockRowReader row(query);
    TWmsCountSheet s;
    s.Id = row.Int("id");
    s.CompanyId = row.Int("id_firma");
    s.WarehouseId = row.Int("id_magazyn");
    s.Year = row.Int("rok");
    s.Sequence = row.Int("numer_kolejny");
    // The time of day is dropped here because DayStock adds 1 to this value to reach the next
    // midnight.
    s.Date = DateOf(row.Date("data"));
    s.Scope = row.Text("zakres");
    s.Mode = CountModeFromCode(row.Int("tryb"));
    s.InventoryId = row.Int("id_inwentaryzacja");
    s.CreatedAt = row.Date("data_utworzenia");
    s.ModifiedBy = row.Text("zmienil");
    s.ModifiedAt = row.Date("data_modyfikacji");
    sheets.push_back(std::move(s));
  }
  return sheets;
}

// The inventory is closed; false for a missing or reopened one.
bool InventoryClosed(TUniConnection& connection, int inventoryId) {
  TUniQuery query(connection, "SELECT zamknieta FROM inwentaryzacja WHERE id = :id");
  Bind(query, "id", IntValue(inventoryId));
  query.Open();
  return !query.Eof() && !query.Field(0).IsNull() && query.Field(0).AsInteger() == 1;
}

// first and last are both input and output: zero means "none so far", so the caller has to pass
// them in as zero. Scans at 10:15, 9:40 and 11:05 leave 9:40 and 11:05; a sheet without dated
// scans leaves both zero.
void ScanTimes(TUniConnection& connection, int sheetId, TDateTime& first, TDateTime& last) {
  TUniQuery query(connection,
                  "SELECT data FROM wms_spis_operacja WHERE id_wms_spis = :id AND data IS NOT NULL");
  Bind(query, "id", IntValue(sheetId));
  for (query.Open(); !query.Eof(); query.Next()) {
    const TDateTime time = TStockRowReader(query).Date("data");
    if (time == 0) continue;
    if (first == 0 || time < first) first = time;
    if (last == 0 || time > last) last = time;
  }
}

// A product may lie in several locations of the sheet, so DISTINCT reduces it to one id. The join
// keeps products with at least one location marked as counted (spisana = 1); what was entered in
// unfinished locations does not count.
std::vector<int> CountedProducts(TUniConnection& connection, int sheetId) {
  std::vector<int> ids;
  TUniQuery query(connection,
                  "SELECT DISTINCT p.id_towar FROM wms_spis_pozycja p INNER JOIN "
                  "wms_spis_lokalizacja sl ON sl.id_wms_spis = p.id_wms_spis AND "
                  "sl.id_wms_lokalizacja = p.id_wms_lokalizacja WHERE p.id_wms_spis = :id AND "
                  "sl.spisana = 1 ORDER BY p.id_towar");
  Bind(query, "id", IntValue(sheetId));
  for (query.Open(); !query.Eof(); query.Next()) ids.push_back(query.Field(0).AsInteger());
  return ids;
}

// FifoPrice may be used only when HasFifoPrice is set. A zero price alone would not tell "no
// valuation" from a real price of 0.
struct TDayStock {
  Currency Stock;
  bool HasFifoPrice = false;
  Currency FifoPrice;
};

// Book stock per product at the end of the count day, with FIFO unit prices
// when the product repository is there.
std::unordered_map<int, TDayStock> DayStock(TUniConnection& connection,
                                            TProductRepository* products,
                                            const TWmsCountSheet& sheet) {
  std::unordered_map<int, TDayStock> stock;
  if (products) {
    for (const TProduct& p : products->GetStockAt(sheet.CompanyId, sheet.Date, sheet.WarehouseId)) {
      TDayStock& s = stock[p.Id];
      s.Stock = p.Stock;
      // Without stock above zero there is nothing to value, so the price is marked as unusable and
      // AddMissingLines takes the catalogue price.
      s.HasFifoPrice = p.Stock > Currency();
      s.FifoPrice = p.PurchasePrice;
    }
    return stock;
  }
  // Without the repository the stock is the sum of the document lines. The limit is the midnight
  // after the count day, and it is exclusive: for a count on 14 May, a document of 14 May 18:30 is
  // included and one of 15 May 00:00 is not. COALESCE maps a NULL warehouse to 0, the main one.
  // HasFifoPrice stays false on this path, and products without lines are absent from the map.
  TUniQuery query(connection,
                  "SELECT p.id_towar, (COALESCE(SUM(p.ilosc), 0) + 0.0) AS stan FROM "
                  "magazyn_pozycja p INNER JOIN magazyn_dokument d ON d.id = "
                  "p.id_magazyn_dokument WHERE d.id_firma = :id_firma AND d.data < :do_dnia AND "
                  "COALESCE(p.id_magazyn, 0) = :id_magazyn GROUP BY p.id_towar");
  Bind(query, "id_firma", IntValue(sheet.CompanyId));
  Bind(query, "do_dnia", DateValue(TDateTime(sheet.Date.Value() + 1)));
  Bind(query, "id_magazyn", IntValue(sheet.WarehouseId));
  for (query.Open(); !query.Eof(); query.Next()) {
    TStockRowReader row(query);
    const int id = row.Int("id_towar");
    stock[id].Stock = row.Money("stan");
  }
  return stock;
}

// The map serves two purposes: it supplies the fallback price, and its keys tell which products
// belong to the company. AddMissingLines skips a product that is not in it.
std::unordered_map<int, Currency> CataloguePrices(TUniConnection& connection, int companyId) {
  std::unordered_map<int, Currency> prices;
  TUniQuery query(connection, "SELECT id, cena_zakupu FROM towar WHERE id_firma = :id_firma");
  Bind(query, "id_firma", IntValue(companyId));
  for (query.Open(); !query.Eof(); query.Next()) {
    TStockRowReader row(query);
    const int id = row.Int("id");
    prices[id] = row.Money("cena_zakupu");
  }
  return prices;
}

// Inserts the closed inventory of a sheet that has none and links it.
int InsertClosedInventory(TUniConnection& connection, TWmsCountSheet& sheet) {
  // The year comes from the count date, not from the sheet's own year, and selects the number
  // series. MAX over no rows gives NULL, so the first inventory of a year gets 1; after 12 comes
  // 13. The unique constraint on company, year and number would refuse a duplicate.
  const int year = YearOfDate(sheet.Date);
  TUniQuery max(connection,
                "SELECT MAX(numer_kolejny) FROM inwentaryzacja WHERE id_firma = :id_firma AND "
                "rok = :rok");
  Bind(max, "id_firma", IntValue(sheet.CompanyId));
  Bind(max, "rok", IntValue(year));
  max.Open();
  const int sequence = (max.Eof() || max.Field(0).IsNull() ? 0 : max.Field(0).AsInteger()) + 1;

  // SQL Server returns the new id from the INSERT itself through OUTPUT, so the statement is
  // opened like a query. SQLite needs a second query, last_insert_rowid(), which must run on the
  // same connection before any other insert.
  const bool sqlServer = SpeaksSqlServer(connection);
  TUniQuery insert(
      connection,
      std::string("INSERT INTO inwentaryzacja (id_firma, rok, numer_kolejny, data, id_magazyn, "
                  "opis, zamknieta, utworzyl, data_utworzenia, zmienil, data_modyfikacji, "
                  "wersja)") +
          (sqlServer ? " OUTPUT INSERTED.id" : "") +
          " VALUES (:id_firma, :rok, :numer_kolejny, :data, :id_magazyn, :opis, 1, :utworzyl, "
          ":data_utworzenia, :utworzyl, :data_utworzenia, 1)");
  Bind(insert, "id_firma", IntValue(sheet.CompanyId));
  Bind(insert, "rok", IntValue(year));
  Bind(insert, "numer_kolejny", IntValue(sequence));
  Bind(insert, "data", DateValue(sheet.Date));
  // The main warehouse is written as NULL, since the foreign key to magazyn would refuse 0.
  Bind(insert, "id_magazyn", sheet.WarehouseId == 0 ? TDbValue() : IntValue(sheet.WarehouseId));
  Bind(insert, "opis",
       TextValue(Format("Spis lokalizacji WMS %s (%s)", SheetNumber(sheet),
                        StockTextLeft(sheet.Scope, kWmsCountDescriptionMax))));
  // The sheet's last change stands in for both creation and modification of the inventory: the
  // INSERT uses these two parameters twice.
  Bind(insert, "utworzyl", TextValue(sheet.ModifiedBy));
  Bind(insert, "data_utworzenia", DateValue(sheet.ModifiedAt));
  int id = 0;
  if (sqlServer) {
    insert.Open();
    id = insert.Field(0).AsInteger();
  } else {
    insert.Execute();
    TUniQuery last(connection, "SELECT last_insert_rowid()");
    last.Open();
    id = last.Field(0).AsInteger();
  }
  TUniQuery link(connection,
                 "UPDATE wms_spis SET id_inwentaryzacja = :id_inwentaryzacja WHERE id = :id");
  Bind(link, "id_inwentaryzacja", IntValue(id));
  Bind(link, "id", IntValue(sheet.Id));
  link.Execute();
  // The caller's record is updated too. AddMissingLines binds this id to the new lines, and
  // CompleteClosedInventories reads it to decide whether there is an inventory to give times to.
  sheet.InventoryId = id;
  return id;
}

// Book mode: the lines of counted products the inventory lacks. Returns how
// many were added.
int AddMissingLines(TUniConnection& connection, TProductRepository* products,
                    TWmsCountSheet& sheet) {
  const std::vector<int> counted = CountedProducts(connection, sheet.Id);
  std::unordered_set<int> existing;
  int position = 0;
  if (sheet.InventoryId != 0) {
    TUniQuery query(connection,
                    "SELECT id_towar, kolejnosc FROM inwentaryzacja_pozycja WHERE "
                    "id_inwentaryzacja = :id");
    Bind(query, "id", IntValue(sheet.InventoryId));
    for (query.Open(); !query.Eof(); query.Next()) {
      TStockRowReader row(query);
      existing.insert(row.Int("id_towar"));
      // New lines continue after the highest existing position: with 1, 2 and 5 present, the next
      // one gets 6. An inventory without lines starts at 1.
      position = std::max(position, row.Int("kolejnosc"));
    }
  }
  const std::unordered_map<int, TDayStock> stock = DayStock(connection, products, sheet);
  const std::unordered_map<int, Currency> prices = CataloguePrices(connection, sheet.CompanyId);
  std::vector<int> missing;
  for (int id : counted) {
    // Lines already in the inventory are left as they are, and a second one for the same product
    // would break the unique constraint.
    if (existing.count(id) || !prices.count(id)) continue;
    const auto found = stock.find(id);
    // A negative stock cannot be copied into the count, because the table's check demands spisano
    // >= 0. A product missing from the map has stock 0 and does get a line.
    if (found != stock.end() && found->second.Stock < Currency()) continue;
    missing.push_back(id);
  }
  // Returning before the insert below keeps a sheet with nothing to add from getting an empty
  // inventory.
  if (missing.empty()) return 0;
  if (sheet.InventoryId == 0) InsertClosedInventory(connection, sheet);

  TUniQuery insert(connection,
                   "INSERT INTO inwentaryzacja_pozycja (id_inwentaryzacja, kolejnosc, id_towar, "
                   "stan, spisano, cena) VALUES (:id_inwentaryzacja, :kolejnosc, :id_towar, "
                   ":stan, :spisano, :cena)");
  for (int id : missing) {
    const auto found = stock.find(id);
    // The same quantity goes into stan and spisano: a stock of 7 gives 7 and 7, a difference of 0,
    // so the line records the product without correcting its stock.
    const Currency quantity = found != stock.end() ? found->second.Stock : Currency();
    Currency price;
    if (found != stock.end() && found->second.HasFifoPrice) {
      price = found->second.FifoPrice;
    } else {
      price = prices.at(id);
      // The warning is limited to lines with a quantity, since the price does not affect the value
      // of a line of 0.
      if (quantity > Currency()) {
        LogWarningFmt(
            "Spis %s: towar %d bez wyceny FIFO na dzień spisu - cena zakupu z kartoteki w "
            "pozycji inwentaryzacji.",
            SheetNumber(sheet), id);
      }
    }
    Bind(insert, "id_inwentaryzacja", IntValue(sheet.InventoryId));
    Bind(insert, "kolejnosc", IntValue(++position));
    Bind(insert, "id_towar", IntValue(id));
    Bind(insert, "stan", TDbValue(quantity));
    Bind(insert, "spisano", TDbValue(quantity));
    Bind(insert, "cena", TDbValue(price));
    insert.Execute();
  }
  return static_cast<int>(missing.size());
}

}  // namespace

// Each closed sheet passes through the same order of steps: work out the count times, add lines
// (which may create the inventory), then write the times and the version. The times are written
// last because the inventory may not exist until the lines are added.
void TWmsCountRepository::CompleteClosedInventories(TUniConnection& connection) {
  // The database may lack the count time columns or the FIFO table, so both are looked up first.
  // Without the columns no times are written; without either of them the repository is not
  // created, and DayStock receives null and sums the documents itself.
  const bool countTimes = ColumnExists(connection, "inwentaryzacja", "spis_od");
  const bool fifo = countTimes && TableExists(connection, "magazyn_fifo_otwarcie");
  std::unique_ptr<TProductRepository> products;
  if (fifo) products = std::make_unique<TProductRepository>(&connection);

  for (TWmsCountSheet& sheet : ClosedSheets(connection)) {
    // A linked inventory that is open again, or whose row is gone, is left alone entirely: it gets
    // neither lines nor times.
    if (sheet.InventoryId != 0 && !InventoryClosed(connection, sheet.InventoryId)) continue;
    TDateTime start, end;
    if (countTimes) {
      TDateTime first, last;
      ScanTimes(connection, sheet.Id, first, last);
      CountPeriod(sheet, first, last, sheet.ModifiedAt, start, end);
    }
    int added = 0;
    if (sheet.Mode == TWmsCountMode::wcmBook)
      added = AddMissingLines(connection, products.get(), sheet);
    // Still no inventory here means that the sheet is not in book mode or had no line to add, so
    // there is no row to update.
    if (sheet.InventoryId == 0) continue;
    if (start != 0 || end != 0) {
      // Times are written only when both columns are NULL, so an inventory that has even one of
      // them keeps it. The version rises in the same statement, and therefore only if the row
      // really changes.
      TUniQuery times(connection,
                      "UPDATE inwentaryzacja SET spis_od = :spis_od, spis_do = :spis_do, wersja = "
                      "wersja + 1 WHERE id = :id AND spis_od IS NULL AND spis_do IS NULL");
      Bind(times, "spis_od", DateValue(start));
      Bind(times, "spis_do", DateValue(end));
      Bind(times, "id", IntValue(sheet.InventoryId));
      times.Execute();
      // The update above has already raised the version, so the count of lines is cleared to
      // prevent a second rise. An inventory at version 4 that gains three lines and its times ends
      // at 5; one created in this run starts at 1 and ends at 2.
      if (times.RowsAffected() > 0) added = 0;
    }
    if (added > 0) {
      TUniQuery version(connection, "UPDATE inwentaryzacja SET wersja = wersja + 1 WHERE id = :id");
      Bind(version, "id", IntValue(sheet.InventoryId));
      version.Execute();
    }
  }
}

}  // namespace trelvik
