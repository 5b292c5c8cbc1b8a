// Located stock, the book stock of a warehouse and the open part of stock
// documents, read from the balances that triggers keep in step with the
// move journal and the document lines (wms_balances.h): a move adds its
// quantity to its destination and subtracts it from its source. Also book
// stock against located stock (what is left to put away or to take out) and
// the quantities of stock documents moves do not cover yet.

#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/db/query.h"
#include "platform/polish_text.h"
#include "stock/stock_document_model.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

// A document's row in a warehouse, for the document, product and warehouse
// given as columns or parameters, as the put-away and take-out lists show
// it and as it bounds the moves covering the document: the one place that
// decides which documents moves may cover. The columns (DocumentRowColumns,
// over DocumentRowJoins and a row `t` of towar joined by the caller) are
// read by ReadDocumentRow:
//   - whether the document is one of the company's above the warehouse's
//     document boundary, of goods, while WMS is on there (po_granicy);
//   - the document's lines of the product from their kept sum (one index
//     entry however many lines the document has; NULL when they come to 0);
//   - whether the company's moves in the warehouse refer to it (ruchy), and
//     what they cover (into the locations positive, out of them negative,
//     transfers not at all), through the journal's index by document and
//     product.
// Moves are to cover the lines only of a document above the boundary, or of
// one the company's moves already refer to (its row shows what they left
// open); any other document (at or below the boundary, another company's, a
// deleted one) has nothing for moves to cover. The gap lists and the moves
// covering a document read this same row, so a list never offers what the
// move through its row refuses, nor a move covers a document no list could
// offer, whatever the kept sum says.
std::string DocumentRowJoins(const std::string& document, const std::string& product,
                             const std::string& warehouse) {
  return " LEFT JOIN magazyn_dokument d ON d.id = " + document +
         " LEFT JOIN wms_magazyn m ON m.id_firma = :id_firma AND m.id_magazyn = " + warehouse +
         " LEFT JOIN wms_saldo_pozycji s ON s.id_magazyn_dokument = " + document +
         " AND s.id_towar = " + product + " AND s.id_magazyn = " + warehouse;
}

std::string DocumentRowColumns(const std::string& document, const std::string& product,
                               const std::string& warehouse) {
  const std::string moves = " FROM wms_ruch r WHERE r.id_magazyn_dokument = " + document +
                            " AND r.id_towar = " + product + " AND r.id_magazyn = " + warehouse +
                            " AND r.id_firma = :id_firma)";
  return "d.id AS id_dokumentu, CASE WHEN d.id_firma = :id_firma AND t.rodzaj = 1 AND "
         "m.wlaczony = 1 AND d.id > m.granica_dokumentu THEN 1 ELSE 0 END AS po_granicy, "
         "(s.ilosc + 0.0) AS ilosc_dokumentu, CASE WHEN EXISTS (SELECT 1" + moves +
         " THEN 1 ELSE 0 END AS ruchy, (SELECT (COALESCE(SUM(CASE WHEN r.id_wms_lokalizacja_z "
         "IS NULL THEN r.ilosc ELSE 0 END), 0) - COALESCE(SUM(CASE WHEN "
         "r.id_wms_lokalizacja_do IS NULL THEN r.ilosc ELSE 0 END), 0) + 0.0)" + moves +
         " AS ilosc_pokryta";
}

struct TDocumentRow {
  bool AboveBoundary = false;  // the company's, of goods, above the boundary
  bool Moved = false;          // the company's moves refer to it
  bool Summed = false;         // its lines of the product come to more or less than 0
  Currency Document;           // what moves are to cover: its lines, or 0 (see above)
  Currency Covered;
};

TDocumentRow ReadDocumentRow(TStockRowReader& row) {
  TDocumentRow r;
  const bool exists = !row.Field("id_dokumentu").IsNull();
  r.AboveBoundary = row.Int("po_granicy") != 0;
  r.Moved = row.Int("ruchy") != 0;
  r.Summed = !row.Field("ilosc_dokumentu").IsNull();
  if (exists && (r.AboveBoundary || r.Moved)) r.Document = row.Money("ilosc_dokumentu");
  if (r.Moved) r.Covered = row.Money("ilosc_pokryta");
  return r;
}

constexpr const char* kDeletedDocument = "(usunięty dokument)";

// Opens a query of rows (partia, data_waznosci, ilosc) and sums the
// quantities of all rows or (byBatch) of those SameBatch with the given one.
Currency SumQuantities(TUniQuery& query, bool byBatch, const std::string& batch,
                       TDateTime expiry) {
  Currency total;
  for (query.Open(); !query.Eof(); query.Next()) {
    TStockRowReader row(query);
    const std::string rowBatch = row.Text("partia");
    const TDateTime rowExpiry = row.Date("data_waznosci");
    const Currency quantity = row.Money("ilosc");
    if (!byBatch || SameBatch(rowBatch, rowExpiry, batch, expiry)) total += quantity;
  }
  return total;
}

// Fills the number, caption and date of a gap from the document columns.
void SetGapDocument(TWmsDocumentGap& gap, TStockRowReader& row) {
  TStockDocument document;
  document.Kind = StockDocumentKindFromDb(row.Int("rodzaj"));
  document.Year = row.Int("rok");
  document.Sequence = row.Int("numer_kolejny");
  gap.DocumentDate = row.Date("data");
  document.Source = StockSourceFromDb(row.Int("zrodlo"));
  gap.DocumentNumber = StockDocumentNumber(document);
  gap.DocumentKind = StockDocumentTypeCaption(document);
}

void SetGapProduct(TWmsDocumentGap& gap, TStockRowReader& row) {
  gap.ProductId = row.Int("id_towar");
  gap.ProductCode = row.Text("kod");
  gap.ProductName = row.Text("nazwa");
  gap.UnitName = row.Text("jednostka");
}

// Reconciliation items by product, and for batch products by batch and
// expiry as SameBatch compares them: the key of the first item IndexOfReconcileItem
// would find.
class TReconcileIndex {
 public:
  TReconcileIndex() : compare_(true) {}
  // The index of the item matching the key in `items`; -1 when none.
  int Find(int productId, bool trackBatches, const std::string& batch, TDateTime expiry) const {
    const auto found = index_.find(Key(productId, trackBatches, batch, expiry));
    return found == index_.end() ? -1 : found->second;
  }
  void Add(std::vector<TWmsReconcileItem>& items, const TWmsReconcileItem& item) {
    index_.emplace(Key(item.ProductId, item.TrackBatches, item.Batch, item.Expiry),
                   static_cast<int>(items.size()));
    AddWmsReconcileItem(items, item);
  }

 private:
  std::string Key(int productId, bool trackBatches, const std::string& batch,
                  TDateTime expiry) const {
    std::string key = std::to_string(productId);
    if (!trackBatches) return key;
    key += '|' + std::to_string(NormalizeExpiry(expiry).Value()) + '|';
    return key + compare_.EqualityKey(NormalizeBatch(batch));
  }

  TUserLocaleComparer compare_;
  std::unordered_map<std::string, int> index_;
};

}  // namespace

TWmsStockItem TWmsRepository::ReadWmsStockItem(TUniQuery& query, int warehouseId) {
  TStockRowReader row(query);
  TWmsStockItem item;
  item.WarehouseId = warehouseId;
  item.LocationId = row.Int("id_lokalizacja");
  item.ProductId = row.Int("id_towar");
  item.Batch = row.Text("partia");
  item.Expiry = row.Date("data_waznosci");
  item.Quantity = row.Money("ilosc");
  item.LocationCode = row.Text("lokalizacja_kod");
  item.PickOrder = row.Int("kolejnosc");
  item.ZoneName = row.Text("strefa_nazwa");
  item.ProductCode = row.Text("towar_kod");
  item.ProductName = row.Text("towar_nazwa");
  item.UnitName = row.Text("jednostka");
  return item;
}

std::vector<TWmsStockItem> TWmsRepository::GetStock(int companyId, int warehouseId,
                                                    int locationId, int productId) {
  // One location through its own index (ix_wms_saldo_lokalizacji),
  // otherwise the warehouse's or the product's rows
  // (ix_wms_saldo_lokalizacji_towar).
  std::string where = locationId != 0 ? "s.id_wms_lokalizacja = :id_lokalizacja AND " : "";
  where += "s.id_firma = :id_firma AND s.id_magazyn = :id_magazyn";
  if (productId != 0) where += " AND s.id_towar = :id_towar";
  const std::string sql =
      "SELECT s.id_wms_lokalizacja AS id_lokalizacja, s.id_towar, s.partia, s.data_waznosci, "
      "(s.ilosc + 0.0) AS ilosc, l.kod AS lokalizacja_kod, l.kolejnosc, z.nazwa AS "
      "strefa_nazwa, t.kod AS towar_kod, t.nazwa AS towar_nazwa, t.jednostka FROM "
      "wms_saldo_lokalizacji s INNER JOIN wms_lokalizacja l ON l.id = s.id_wms_lokalizacja "
      "LEFT JOIN wms_strefa z ON z.id = l.id_wms_strefa INNER JOIN towar t ON t.id = "
      "s.id_towar WHERE " + where +
      " AND s.ilosc <> 0 ORDER BY l.kolejnosc, l.kod, t.nazwa, s.data_waznosci, s.partia";
  auto query = NewQuery(sql);
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  SetParam(*query, "id_lokalizacja", Int(locationId));
  SetParam(*query, "id_towar", Int(productId));
  std::vector<TWmsStockItem> items;
  for (query->Open(); !query->Eof(); query->Next()) {
    TWmsStockItem item = ReadWmsStockItem(*query, warehouseId);
    if (!item.Quantity.IsZero()) AddWmsStockItem(items, item);
  }
  return items;
}

std::vector<TWmsStockItem> TWmsRepository::GetLocationStock(int companyId, int warehouseId,
                                                            const TWmsLocation& location) {
  // The location's balances through its own index, each joined to its
  // product alone: the location's fields are the caller's, so the order by
  // pick order and address that GetStock puts first is the same for every
  // row and is left out. Columns are read by position. On SQLite the rows
  // are sorted here, as its sorter would put them (stably, in the order the
  // index gives them, by the stored values); its sorter cost more than the
  // read itself. SQL Server sorts by its collation.
  static const std::string select =
      "SELECT s.id_towar, s.partia, s.data_waznosci, (s.ilosc + 0.0) AS ilosc, t.kod, t.nazwa, "
      "t.jednostka FROM wms_saldo_lokalizacji s INNER JOIN towar t ON t.id = s.id_towar WHERE "
      "s.id_wms_lokalizacja = :id_lokalizacja AND s.id_firma = :id_firma AND s.id_magazyn = "
      ":id_magazyn AND s.ilosc <> 0";
  static const std::string ordered = select + " ORDER BY t.nazwa, s.data_waznosci, s.partia";
  const bool sortHere = !IsSqlServer();
  auto query = NewQuery(sortHere ? select : ordered);
  SetParam(*query, "id_lokalizacja", Int(location.Id));
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  std::vector<TWmsStockItem> items;
  std::vector<std::array<TDbValue, 3>> keys;  // t.nazwa, s.data_waznosci, s.partia
  for (query->Open(); !query->Eof(); query->Next()) {
    const Currency quantity = CurrencyOf(query->Field(3));
    if (quantity.IsZero()) continue;
    TWmsStockItem& item = items.emplace_back();
    item.WarehouseId = warehouseId;
    item.LocationId = location.Id;
    item.LocationCode = location.Code;
    item.ZoneName = location.ZoneName;
    item.PickOrder = location.PickOrder;
    item.ProductId = query->Field(0).AsInteger();
    item.Batch = query->Field(1).AsString();
    item.Expiry = DateOf(query->Field(2));
    item.Quantity = quantity;
    item.ProductCode = query->Field(4).AsString();
    item.ProductName = query->Field(5).AsString();
    item.UnitName = query->Field(6).AsString();
    if (sortHere)
      keys.push_back({query->Field(5).Value(), query->Field(2).Value(), query->Field(1).Value()});
  }
  if (!sortHere || items.size() < 2) return items;
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    for (size_t k = 0; k < 3; ++k) {
      const int compared = CompareSqliteOrder(keys[x][k], keys[y][k]);
      if (compared != 0) return compared < 0;
    }
    return false;
  });
  std::vector<TWmsStockItem> sorted;
  sorted.reserve(items.size());
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  return sorted;
}

Currency TWmsRepository::LocatedQuantity(int companyId, int warehouseId, int productId) {
  return ScalarCurrency(
      "SELECT (COALESCE(SUM(ilosc), 0) + 0.0) AS ilosc FROM wms_saldo_lokalizacji WHERE "
      "id_firma = :id_firma AND id_magazyn = :id_magazyn AND id_towar = :id_towar",
      {{"id_firma", companyId}, {"id_magazyn", warehouseId}, {"id_towar", productId}});
}

Currency TWmsRepository::BookQuantity(int warehouseId, int productId) {
  // The sum of the product's document lines in the warehouse, kept by the
  // lines' triggers.
  return ScalarCurrency(
      "SELECT (COALESCE(SUM(ilosc), 0) + 0.0) AS ilosc FROM wms_saldo_magazynu WHERE "
      "id_magazyn = :id_magazyn AND id_towar = :id_towar",
      {{"id_magazyn", warehouseId}, {"id_towar", productId}});
}

TWmsRepository::TProductTotals TWmsRepository::ProductTotals(int companyId, int warehouseId,
                                                             int productId) {
  // The place as FindProductPlace joins it (its product must exist); a
  // product has at most one place per warehouse.
  auto query = NewQuery(
      "SELECT (SELECT (COALESCE(SUM(b.ilosc), 0) + 0.0) FROM wms_saldo_magazynu b WHERE "
      "b.id_magazyn = :id_magazyn AND b.id_towar = :id_towar) AS stan_ksiegowy, (SELECT "
      "(COALESCE(SUM(s.ilosc), 0) + 0.0) FROM wms_saldo_lokalizacji s WHERE s.id_firma = "
      ":id_firma AND s.id_magazyn = :id_magazyn AND s.id_towar = :id_towar) AS "
      "w_lokalizacjach, p.id AS id_miejsca, p.id_wms_lokalizacja, l.kod AS lokalizacja_kod FROM "
      "(SELECT 1 AS jeden) x LEFT JOIN wms_towar p ON p.id_towar = :id_towar AND p.id_magazyn = "
      ":id_magazyn AND EXISTS (SELECT 1 FROM towar t WHERE t.id = p.id_towar) LEFT JOIN "
      "wms_lokalizacja l ON l.id = p.id_wms_lokalizacja");
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  SetParam(*query, "id_towar", Int(productId));
  TProductTotals totals;
  query->Open();
  if (query->Eof()) return totals;
  TStockRowReader row(*query);
  totals.Book = row.Money("stan_ksiegowy");
  totals.Located = row.Money("w_lokalizacjach");
  totals.HasPlace = !row.Field("id_miejsca").IsNull();
  totals.PlaceLocationId = row.Int("id_wms_lokalizacja");
  totals.PlaceLocationCode = row.Text("lokalizacja_kod");
  return totals;
}

Currency TWmsRepository::LocationQuantity(int locationId, int productId, bool byBatch,
                                          const std::string& batch, TDateTime expiry) {
  auto query = NewQuery(
      "SELECT partia, data_waznosci, (COALESCE(SUM(ilosc), 0) + 0.0) AS ilosc FROM "
      "wms_saldo_lokalizacji WHERE id_wms_lokalizacja = :id_lokalizacja AND id_towar = "
      ":id_towar GROUP BY partia, data_waznosci");
  SetParam(*query, "id_lokalizacja", Int(locationId));
  SetParam(*query, "id_towar", Int(productId));
  return SumQuantities(*query, byBatch, batch, expiry);
}

int TWmsRepository::OtherProductsInLocation(int locationId, int productId) {
  return ScalarInt(
      "SELECT COUNT(*) FROM (SELECT id_towar, ROUND(SUM(ilosc), 4) AS ilosc FROM "
      "wms_saldo_lokalizacji WHERE id_wms_lokalizacja = :id_lokalizacja AND id_towar <> "
      ":id_towar GROUP BY id_towar) s WHERE s.ilosc <> 0",
      {{"id_lokalizacja", locationId}, {"id_towar", productId}});
}

Currency TWmsRepository::BookBatchQuantity(int productId, int warehouseId,
                                           const std::string& batch, TDateTime expiry) {
  auto query = NewQuery(
      "SELECT partia, data_waznosci, (COALESCE(SUM(ilosc), 0) + 0.0) AS ilosc FROM "
      "magazyn_partia WHERE id_towar = :id_towar AND id_magazyn = :id_magazyn GROUP BY partia, "
      "data_waznosci");
  SetParam(*query, "id_towar", Int(productId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  return SumQuantities(*query, true, batch, expiry);
}

Currency TWmsRepository::LocatedBatchQuantity(int companyId, int warehouseId, int productId,
                                              const std::string& batch, TDateTime expiry) {
  auto query = NewQuery(
      "SELECT partia, data_waznosci, (COALESCE(SUM(ilosc), 0) + 0.0) AS ilosc FROM "
      "wms_saldo_lokalizacji WHERE id_firma = :id_firma AND id_magazyn = :id_magazyn AND "
      "id_towar = :id_towar GROUP BY partia, data_waznosci");
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  SetParam(*query, "id_towar", Int(productId));
  return SumQuantities(*query, true, batch, expiry);
}

TWmsRepository::TCoverage TWmsRepository::DocumentCoverage(int companyId, int documentId,
                                                           int warehouseId, int productId) {
  static const std::string sql =
      "SELECT " + DocumentRowColumns(":id_dokument", ":id_towar", ":id_magazyn") +
      " FROM (SELECT 1 AS jeden) x LEFT JOIN towar t ON t.id = :id_towar" +
      DocumentRowJoins(":id_dokument", ":id_towar", ":id_magazyn");
  auto query = NewQuery(sql);
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_dokument", Int(documentId));
  SetParam(*query, "id_towar", Int(productId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  query->Open();
  TStockRowReader row(*query);
  const TDocumentRow document = ReadDocumentRow(row);
  TCoverage coverage;
  coverage.Document = document.Document;
  coverage.Covered = document.Covered;
  return coverage;
}

bool TWmsRepository::HasDocumentLines(int documentId, int productId, int warehouseId) {
  return ScalarInt("SELECT CASE WHEN EXISTS (SELECT 1 FROM magazyn_pozycja WHERE "
                   "id_magazyn_dokument = :id_dokument AND id_towar = :id_towar AND "
                   "COALESCE(id_magazyn, 0) = :id_magazyn) THEN 1 ELSE 0 END",
                   {{"id_dokument", documentId},
                    {"id_towar", productId},
                    {"id_magazyn", warehouseId}}) != 0;
}

std::vector<TWmsReconcileItem> TWmsRepository::GetReconciliation(int companyId, int warehouseId,
                                                                 bool onlyDifferences) {
  return ReadReconciliation(companyId, warehouseId, onlyDifferences, "");
}

std::vector<TWmsReconcileItem> TWmsRepository::GetReconciliationToMove(int companyId,
                                                                       int warehouseId,
                                                                       bool putAway) {
  return ReadReconciliation(companyId, warehouseId, true, putAway ? " > 0" : " < 0");
}

std::vector<TWmsReconcileItem> TWmsRepository::ReadReconciliation(int companyId, int warehouseId,
                                                                  bool onlyDifferences,
                                                                  const char* sign) {
  std::vector<TWmsReconcileItem> work;
  TReconcileIndex index;
  auto newItem = [&](TStockRowReader& row) {
    TWmsReconcileItem item;
    item.WarehouseId = warehouseId;
    item.ProductId = row.Int("id");
    item.ProductCode = row.Text("kod");
    item.ProductName = row.Text("nazwa");
    item.UnitName = row.Text("jednostka");
    return item;
  };
  auto addBook = [&](const TWmsReconcileItem& item, Currency quantity) {
    const int found = index.Find(item.ProductId, item.TrackBatches, item.Batch, item.Expiry);
    if (found >= 0) {
      work[found].BookQuantity += quantity;
      return;
    }
    TWmsReconcileItem added = item;
    added.BookQuantity = quantity;
    index.Add(work, added);
  };
  // With only the differences asked for, the products without batches are
  // those whose book and located stock differ (wms_saldo_roznicy): the
  // others would be left out anyway; with a `sign`, only those whose
  // difference has it. Batch products may differ batch by batch with equal
  // totals, so theirs are always read.
  // The balances lead (the unary pluses keep the planner off the company's
  // products), the differences before the book stock (CROSS JOIN: else
  // SQLite may walk every product's book stock of the warehouse to find the
  // few that differ).
  const std::string ofSign = *sign ? std::string(" AND d.ilosc") + sign : std::string();
  const std::string differing = "wms_saldo_roznicy d WHERE d.id_magazyn = :id_magazyn" + ofSign;
  const std::string bookRows =
      onlyDifferences
          ? "wms_saldo_roznicy d CROSS JOIN wms_saldo_magazynu b INNER JOIN towar t ON t.id = "
            "d.id_towar WHERE b.id_magazyn = d.id_magazyn AND b.id_towar = d.id_towar AND "
            "d.id_magazyn = :id_magazyn" + ofSign + " AND +t.partie = 0 AND"
          : "wms_saldo_magazynu b INNER JOIN towar t ON t.id = b.id_towar WHERE b.id_magazyn = "
            ":id_magazyn AND";
  const std::string batchProducts =
      "SELECT id FROM towar WHERE id_firma = :id_firma AND partie = 1 AND rodzaj = 1";
  const std::string located =
      "SELECT id_towar, partia, data_waznosci, (COALESCE(SUM(ilosc), 0) + 0.0) AS ilosc FROM "
      "wms_saldo_lokalizacji WHERE id_firma = :id_firma AND id_magazyn = :id_magazyn";
  const std::string locatedRows =
      onlyDifferences
          ? located + " AND id_towar IN (SELECT d.id_towar FROM " + differing + " UNION ALL " +
                batchProducts + ")"
          : located;
  InReadTransaction([&] {
    auto book = NewQuery(
        "SELECT t.id, t.kod, t.nazwa, t.jednostka, t.partie, (b.ilosc + 0.0) AS ilosc FROM " +
        bookRows + " +t.id_firma = :id_firma AND +t.rodzaj = 1 ORDER BY t.id");
    SetParam(*book, "id_firma", Int(companyId));
    SetParam(*book, "id_magazyn", Int(warehouseId));
    for (book->Open(); !book->Eof(); book->Next()) {
      TStockRowReader row(*book);
      if (row.Int("partie") != 0) continue;
      addBook(newItem(row), row.Money("ilosc"));
    }

    auto batches = NewQuery(
        "SELECT t.id, t.kod, t.nazwa, t.jednostka, b.partia, b.data_waznosci, "
        "(COALESCE(SUM(b.ilosc), 0) + 0.0) AS ilosc FROM magazyn_partia b INNER JOIN towar t ON "
        "t.id = b.id_towar WHERE t.id_firma = :id_firma AND t.partie = 1 AND b.id_magazyn = "
        ":id_magazyn AND b.id_towar IN (" + batchProducts + ") GROUP BY t.id, t.kod, t.nazwa, "
        "t.jednostka, b.partia, b.data_waznosci");
    SetParam(*batches, "id_firma", Int(companyId));
    SetParam(*batches, "id_magazyn", Int(warehouseId));
    for (batches->Open(); !batches->Eof(); batches->Next()) {
      TStockRowReader row(*batches);
      TWmsReconcileItem item = newItem(row);
      item.TrackBatches = true;
      item.Batch = NormalizeBatch(row.Text("partia"));
      item.Expiry = NormalizeExpiry(row.Date("data_waznosci"));
      addBook(item, row.Money("ilosc"));
    }

    // The balances are summed per product, batch and expiry before the
    // product's row is joined: one look-up of towar per group.
    auto inLocations = NewQuery(
        "SELECT t.id, t.kod, t.nazwa, t.jednostka, t.partie, s.partia, s.data_waznosci, s.ilosc "
        "FROM (" + locatedRows + " GROUP BY id_towar, partia, data_waznosci) s INNER JOIN towar "
        "t ON t.id = s.id_towar ORDER BY s.id_towar, s.partia, s.data_waznosci");
    SetParam(*inLocations, "id_firma", Int(companyId));
    SetParam(*inLocations, "id_magazyn", Int(warehouseId));
    for (inLocations->Open(); !inLocations->Eof(); inLocations->Next()) {
      TStockRowReader row(*inLocations);
      TWmsReconcileItem item = newItem(row);
      item.TrackBatches = row.Int("partie") != 0;
      const std::string batch = row.Text("partia");
      const TDateTime expiry = row.Date("data_waznosci");
      if (item.TrackBatches) {
        item.Batch = NormalizeBatch(batch);
        item.Expiry = NormalizeExpiry(expiry);
      }
      const Currency quantity = row.Money("ilosc");
      const int found = index.Find(item.ProductId, item.TrackBatches, item.Batch, item.Expiry);
      if (found >= 0) {
        work[found].LocatedQuantity += quantity;
      } else {
        item.LocatedQuantity = quantity;
        index.Add(work, item);
      }
    }
  });

  std::vector<TWmsReconcileItem> result;
  for (const TWmsReconcileItem& item : work) {
    if (item.BookQuantity.IsZero() && item.LocatedQuantity.IsZero()) continue;
    if (onlyDifferences && item.Difference().IsZero()) continue;
    AddWmsReconcileItem(result, item);
  }
  return result;
}

std::vector<TWmsDocumentGap> TWmsRepository::GetDocumentGaps(int companyId, int warehouseId) {
  return ReadDocumentGaps(companyId, warehouseId, {});
}

std::vector<TWmsDocumentGap> TWmsRepository::GetMovableDocumentGaps(int companyId,
                                                                    int warehouseId,
                                                                    bool putAway) {
  // A put-away's bound is book - located + what the issues above the
  // boundary left in the locations (only when above 0), a take-out's the
  // larger of located - book and that issued quantity (TMoveBounds with
  // NotTakenOut and NotPutAway written out), book - located being the
  // difference balance and the issued quantity the issue balance.
  return ReadDocumentGaps(
      companyId, warehouseId,
      putAway ? "(SELECT x.id_towar FROM (SELECT id_towar, ilosc FROM wms_saldo_roznicy WHERE "
                "id_magazyn = :id_magazyn UNION ALL SELECT id_towar, ilosc FROM wms_saldo_wydan "
                "WHERE id_firma = :id_firma AND id_magazyn = :id_magazyn AND ilosc > 0) x GROUP "
                "BY x.id_towar HAVING ROUND(SUM(x.ilosc), 4) > 0)"
              : "(SELECT id_towar FROM wms_saldo_roznicy WHERE id_magazyn = :id_magazyn AND "
                "ilosc < 0 UNION SELECT id_towar FROM wms_saldo_wydan WHERE id_firma = :id_firma "
                "AND id_magazyn = :id_magazyn AND ilosc > 0)");
}

std::vector<TWmsDocumentGap> TWmsRepository::ReadDocumentGaps(int companyId, int warehouseId,
                                                              const std::string& products) {
  // The balance holds every (document, product) of the warehouse whose lines
  // and moves do not cancel out; only those can have a gap. Each is then
  // read as DocumentRowColumns reads it. With `products` (a subquery of
  // product ids) the rows are those of its products, each product's found
  // through the index by warehouse and product (CROSS JOIN keeps SQLite
  // from walking every row of the warehouse in the order of the answer
  // instead), then sorted.
  const std::string rows =
      products.empty() ? "wms_saldo_dokumentu b" : products + " c CROSS JOIN wms_saldo_dokumentu b";
  const std::string ofProducts = products.empty() ? "" : " AND b.id_towar = c.id_towar";
  const std::string document = "b.id_magazyn_dokument", product = "b.id_towar",
                    warehouse = "b.id_magazyn";
  std::vector<TWmsDocumentGap> listed, coveredOnly;
  InReadTransaction([&] {
    auto open = NewQuery(
        "SELECT b.id_magazyn_dokument, d.rodzaj, d.rok, d.numer_kolejny, d.data, d.zrodlo, t.id "
        "AS id_towar, t.kod, t.nazwa, t.jednostka, " +
        DocumentRowColumns(document, product, warehouse) + " FROM " + rows +
        " INNER JOIN towar t ON t.id = b.id_towar" +
        DocumentRowJoins(document, product, warehouse) + " WHERE b.id_magazyn = :id_magazyn" +
        ofProducts + " ORDER BY b.id_magazyn_dokument, b.id_towar");
    SetParam(*open, "id_firma", Int(companyId));
    SetParam(*open, "id_magazyn", Int(warehouseId));
    for (open->Open(); !open->Eof(); open->Next()) {
      TStockRowReader row(*open);
      const TDocumentRow side = ReadDocumentRow(row);
      if ((side.Document - side.Covered).IsZero()) continue;
      const bool deleted = row.Field("id_dokumentu").IsNull();
      const int documentId = row.Int("id_magazyn_dokument");
      // A document above the boundary is listed in the documents' order;
      // any other document the company's moves refer to after them. Lines
      // summing to 0 keep no sum: whether there are any is read only for
      // such a document that moves cover.
      const bool listedDocument =
          side.AboveBoundary &&
          (side.Summed ||
           (side.Moved && HasDocumentLines(documentId, row.Int("id_towar"), warehouseId)));
      TWmsDocumentGap gap;
      gap.DocumentId = documentId;
      if (!deleted) SetGapDocument(gap, row);
      gap.WarehouseId = warehouseId;
      SetGapProduct(gap, row);
      if (deleted) gap.DocumentNumber = kDeletedDocument;
      gap.DocumentQuantity = side.Document;
      gap.CoveredQuantity = side.Covered;
      AddWmsDocumentGap(listedDocument ? listed : coveredOnly, gap);
    }
  });
  for (const TWmsDocumentGap& gap : coveredOnly) AddWmsDocumentGap(listed, gap);
  return listed;
}

}  // namespace trelvik
