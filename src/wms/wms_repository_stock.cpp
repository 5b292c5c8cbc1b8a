// Located stock, summed from the move journal every time it is asked: a
// move adds its quantity to its destination and subtracts it from its
// source. Also book stock against located stock (what is left to put away or
// to take out) and the quantities of stock documents moves do not cover yet.

#include "platform/db/query.h"
#include "stock/stock_document_model.h"
#include "wms/wms_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

constexpr const char* kLocatedSum =
    "(COALESCE(SUM(CASE WHEN id_wms_lokalizacja_do IS NOT NULL THEN ilosc ELSE 0 END), 0) - "
    "COALESCE(SUM(CASE WHEN id_wms_lokalizacja_z IS NOT NULL THEN ilosc ELSE 0 END), 0) + 0.0) "
    "AS ilosc";

constexpr const char* kDocumentQuantitySql =
    "SELECT (COALESCE(SUM(ilosc), 0) + 0.0) AS ilosc FROM magazyn_pozycja WHERE "
    "id_magazyn_dokument = :id_dokument AND id_towar = :id_towar AND COALESCE(id_magazyn, 0) = "
    ":id_magazyn";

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

int IndexOfGap(const std::vector<TWmsDocumentGap>& gaps, int documentId, int productId) {
  for (size_t i = 0; i < gaps.size(); ++i) {
    if (gaps[i].DocumentId == documentId && gaps[i].ProductId == productId)
      return static_cast<int>(i);
  }
  return -1;
}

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
  // Each half of the journal is read through the index that fits the
  // question: one location through the location's own index
  // (ix_wms_ruch_do_towar, ix_wms_ruch_z_towar; the unary plus keeps the
  // planner off the warehouse index, which would read the whole warehouse),
  // otherwise through ix_wms_ruch_magazyn.
  auto half = [locationId, productId](const char* end) {
    std::string where = locationId != 0
                            ? std::string("r.") + end + " = :id_lokalizacja AND +r.id_firma = "
                                  ":id_firma AND +r.id_magazyn = :id_magazyn"
                            : std::string("r.id_firma = :id_firma AND r.id_magazyn = :id_magazyn "
                                          "AND r.") + end + " IS NOT NULL";
    if (productId != 0) where += " AND r.id_towar = :id_towar";
    return where;
  };
  std::string sql =
      "SELECT s.id_lokalizacja, s.id_towar, s.partia, s.data_waznosci, (s.ilosc + 0.0) AS "
      "ilosc, l.kod AS lokalizacja_kod, l.kolejnosc, z.nazwa AS strefa_nazwa, t.kod AS "
      "towar_kod, t.nazwa AS towar_nazwa, t.jednostka FROM (SELECT x.id_lokalizacja, "
      "x.id_towar, x.partia, x.data_waznosci, ROUND(SUM(x.ilosc), 4) AS ilosc FROM (SELECT "
      "r.id_wms_lokalizacja_do AS id_lokalizacja, r.id_towar, r.partia, r.data_waznosci, "
      "r.ilosc FROM wms_ruch r WHERE " + half("id_wms_lokalizacja_do") +
      " UNION ALL SELECT r.id_wms_lokalizacja_z, r.id_towar, r.partia, r.data_waznosci, "
      "-r.ilosc FROM wms_ruch r WHERE " + half("id_wms_lokalizacja_z") + ") x";
  sql +=
      " GROUP BY x.id_lokalizacja, x.id_towar, x.partia, x.data_waznosci) s "
      "INNER JOIN wms_lokalizacja l ON l.id = s.id_lokalizacja LEFT JOIN wms_strefa z ON z.id = "
      "l.id_wms_strefa "
      "INNER JOIN towar t ON t.id = s.id_towar WHERE s.ilosc <> 0 "
      "ORDER BY l.kolejnosc, l.kod, t.nazwa, s.data_waznosci, s.partia";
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

Currency TWmsRepository::LocatedQuantity(int companyId, int warehouseId, int productId) {
  return ScalarCurrency(std::string("SELECT ") + kLocatedSum +
                            " FROM wms_ruch WHERE id_firma = :id_firma AND id_magazyn = "
                            ":id_magazyn AND id_towar = :id_towar",
                        {{"id_firma", companyId}, {"id_magazyn", warehouseId},
                         {"id_towar", productId}});
}

Currency TWmsRepository::BookQuantity(int warehouseId, int productId) {
  // StockOf sums fixed-point line quantities: already at four decimals.
  return FProducts->StockOf(productId, 0, warehouseId);
}

Currency TWmsRepository::LocationQuantity(int locationId, int productId, bool byBatch,
                                          const std::string& batch, TDateTime expiry) {
  auto query = NewQuery(
      "SELECT r.partia, r.data_waznosci, (COALESCE(SUM(CASE WHEN r.id_wms_lokalizacja_do = "
      ":id_lokalizacja THEN r.ilosc ELSE 0 END), 0) - COALESCE(SUM(CASE WHEN "
      "r.id_wms_lokalizacja_z = :id_lokalizacja THEN r.ilosc ELSE 0 END), 0) + 0.0) AS ilosc "
      "FROM wms_ruch r WHERE r.id_towar = :id_towar AND (r.id_wms_lokalizacja_do = "
      ":id_lokalizacja OR r.id_wms_lokalizacja_z = :id_lokalizacja) GROUP BY r.partia, "
      "r.data_waznosci");
  SetParam(*query, "id_lokalizacja", Int(locationId));
  SetParam(*query, "id_towar", Int(productId));
  return SumQuantities(*query, byBatch, batch, expiry);
}

int TWmsRepository::OtherProductsInLocation(int locationId, int productId) {
  return ScalarInt(
      "SELECT COUNT(*) FROM (SELECT r.id_towar, ROUND(SUM(CASE WHEN r.id_wms_lokalizacja_do = "
      ":id_lokalizacja THEN r.ilosc ELSE -r.ilosc END), 4) AS ilosc FROM wms_ruch r WHERE "
      "(r.id_wms_lokalizacja_do = :id_lokalizacja OR r.id_wms_lokalizacja_z = :id_lokalizacja) "
      "AND r.id_towar <> :id_towar GROUP BY r.id_towar) s WHERE s.ilosc <> 0",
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
  auto query = NewQuery(std::string("SELECT partia, data_waznosci, ") + kLocatedSum +
                        " FROM wms_ruch WHERE id_firma = :id_firma AND id_magazyn = "
                        ":id_magazyn AND id_towar = :id_towar GROUP BY partia, data_waznosci");
  SetParam(*query, "id_firma", Int(companyId));
  SetParam(*query, "id_magazyn", Int(warehouseId));
  SetParam(*query, "id_towar", Int(productId));
  return SumQuantities(*query, true, batch, expiry);
}

TWmsRepository::TCoverage TWmsRepository::DocumentCoverage(int documentId, int warehouseId,
                                                           int productId) {
  const std::initializer_list<TIntParam> params = {
      {"id_dokument", documentId}, {"id_towar", productId}, {"id_magazyn", warehouseId}};
  TCoverage coverage;
  coverage.Document = ScalarCurrency(kDocumentQuantitySql, params);
  coverage.Covered = ScalarCurrency(
      "SELECT (COALESCE(SUM(CASE WHEN id_wms_lokalizacja_z IS NULL THEN ilosc ELSE 0 END), 0) - "
      "COALESCE(SUM(CASE WHEN id_wms_lokalizacja_do IS NULL THEN ilosc ELSE 0 END), 0) + 0.0) "
      "AS ilosc FROM wms_ruch WHERE id_magazyn_dokument = :id_dokument AND id_towar = :id_towar "
      "AND id_magazyn = :id_magazyn",
      params);
  return coverage;
}

std::vector<TWmsReconcileItem> TWmsRepository::GetReconciliation(int companyId, int warehouseId,
                                                                 bool onlyDifferences) {
  std::vector<TWmsReconcileItem> work;
  auto newItem = [&](TStockRowReader& row) {
    TWmsReconcileItem item;
    item.WarehouseId = warehouseId;
    item.ProductId = row.Int("id");
    item.ProductCode = row.Text("kod");
    item.ProductName = row.Text("nazwa");
    item.UnitName = row.Text("jednostka");
    return item;
  };
  InReadTransaction([&] {
    auto book = NewQuery(
        "SELECT t.id, t.kod, t.nazwa, t.jednostka, t.partie, (COALESCE(SUM(p.ilosc), 0) + 0.0) "
        "AS ilosc FROM magazyn_pozycja p INNER JOIN towar t ON t.id = p.id_towar WHERE "
        "t.id_firma = :id_firma AND t.rodzaj = 1 AND COALESCE(p.id_magazyn, 0) = :id_magazyn "
        "GROUP BY t.id, t.kod, t.nazwa, t.jednostka, t.partie");
    SetParam(*book, "id_firma", Int(companyId));
    SetParam(*book, "id_magazyn", Int(warehouseId));
    for (book->Open(); !book->Eof(); book->Next()) {
      TStockRowReader row(*book);
      TWmsReconcileItem item = newItem(row);
      if (row.Int("partie") != 0) continue;
      item.BookQuantity = row.Money("ilosc");
      AddWmsReconcileItem(work, item);
    }

    auto batches = NewQuery(
        "SELECT t.id, t.kod, t.nazwa, t.jednostka, b.partia, b.data_waznosci, "
        "(COALESCE(SUM(b.ilosc), 0) + 0.0) AS ilosc FROM magazyn_partia b INNER JOIN towar t ON "
        "t.id = b.id_towar WHERE t.id_firma = :id_firma AND t.partie = 1 AND b.id_magazyn = "
        ":id_magazyn GROUP BY t.id, t.kod, t.nazwa, t.jednostka, b.partia, b.data_waznosci");
    SetParam(*batches, "id_firma", Int(companyId));
    SetParam(*batches, "id_magazyn", Int(warehouseId));
    for (batches->Open(); !batches->Eof(); batches->Next()) {
      TStockRowReader row(*batches);
      TWmsReconcileItem item = newItem(row);
      item.TrackBatches = true;
      item.Batch = NormalizeBatch(row.Text("partia"));
      item.Expiry = NormalizeExpiry(row.Date("data_waznosci"));
      const Currency quantity = row.Money("ilosc");
      const int index = IndexOfReconcileItem(work, item.ProductId, item.Batch, item.Expiry);
      if (index >= 0) {
        work[index].BookQuantity += quantity;
      } else {
        item.BookQuantity = quantity;
        AddWmsReconcileItem(work, item);
      }
    }

    // The journal is summed per product, batch and expiry before the
    // product's row is joined: one look-up of towar per group instead of
    // one per move. The groups, and in SQLite their order (product id,
    // batch, expiry, the order of ix_wms_ruch_magazyn), are those of
    // grouping after the join.
    auto located = NewQuery(
        "SELECT t.id, t.kod, t.nazwa, t.jednostka, t.partie, s.partia, s.data_waznosci, s.ilosc "
        "FROM (SELECT r.id_towar, r.partia, r.data_waznosci, (COALESCE(SUM(CASE WHEN "
        "r.id_wms_lokalizacja_do IS NOT NULL THEN r.ilosc ELSE 0 END), 0) - COALESCE(SUM(CASE "
        "WHEN r.id_wms_lokalizacja_z IS NOT NULL THEN r.ilosc ELSE 0 END), 0) + 0.0) AS ilosc "
        "FROM wms_ruch r WHERE r.id_firma = :id_firma AND r.id_magazyn = :id_magazyn GROUP BY "
        "r.id_towar, r.partia, r.data_waznosci) s INNER JOIN towar t ON t.id = s.id_towar");
    SetParam(*located, "id_firma", Int(companyId));
    SetParam(*located, "id_magazyn", Int(warehouseId));
    for (located->Open(); !located->Eof(); located->Next()) {
      TStockRowReader row(*located);
      TWmsReconcileItem item = newItem(row);
      item.TrackBatches = row.Int("partie") != 0;
      const std::string batch = row.Text("partia");
      const TDateTime expiry = row.Date("data_waznosci");
      if (item.TrackBatches) {
        item.Batch = NormalizeBatch(batch);
        item.Expiry = NormalizeExpiry(expiry);
      }
      const Currency quantity = row.Money("ilosc");
      const int index = IndexOfReconcileItem(work, item.ProductId, item.Batch, item.Expiry);
      if (index >= 0) {
        work[index].LocatedQuantity += quantity;
      } else {
        item.LocatedQuantity = quantity;
        AddWmsReconcileItem(work, item);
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
  std::vector<TWmsDocumentGap> work;
  InReadTransaction([&] {
    const TWmsSettings settings = GetSettings(companyId, warehouseId);
    if (settings.Enabled) {
      auto documents = NewQuery(
          "SELECT d.id, d.rodzaj, d.rok, d.numer_kolejny, d.data, d.zrodlo, t.id AS id_towar, "
          "t.kod, t.nazwa, t.jednostka, (COALESCE(SUM(p.ilosc), 0) + 0.0) AS ilosc FROM "
          "magazyn_dokument d INNER JOIN magazyn_pozycja p ON p.id_magazyn_dokument = d.id INNER "
          "JOIN towar t ON t.id = p.id_towar WHERE d.id_firma = :id_firma AND d.id > :granica "
          "AND COALESCE(p.id_magazyn, 0) = :id_magazyn AND t.rodzaj = 1 GROUP BY d.id, d.rodzaj, "
          "d.rok, d.numer_kolejny, d.data, d.zrodlo, t.id, t.kod, t.nazwa, t.jednostka");
      SetParam(*documents, "id_firma", Int(companyId));
      SetParam(*documents, "granica", Int(settings.DocumentBoundary));
      SetParam(*documents, "id_magazyn", Int(warehouseId));
      for (documents->Open(); !documents->Eof(); documents->Next()) {
        TStockRowReader row(*documents);
        TWmsDocumentGap gap;
        gap.DocumentId = row.Int("id");
        SetGapDocument(gap, row);
        gap.WarehouseId = warehouseId;
        SetGapProduct(gap, row);
        gap.DocumentQuantity = row.Money("ilosc");
        AddWmsDocumentGap(work, gap);
      }
    }

    auto covered = NewQuery(
        "SELECT r.id_magazyn_dokument, d.rodzaj, d.rok, d.numer_kolejny, d.data, d.zrodlo, t.id "
        "AS id_towar, t.kod, t.nazwa, t.jednostka, (COALESCE(SUM(CASE WHEN "
        "r.id_wms_lokalizacja_z IS NULL THEN r.ilosc ELSE 0 END), 0) - COALESCE(SUM(CASE WHEN "
        "r.id_wms_lokalizacja_do IS NULL THEN r.ilosc ELSE 0 END), 0) + 0.0) AS ilosc FROM "
        "wms_ruch r INNER JOIN towar t ON t.id = r.id_towar LEFT JOIN magazyn_dokument d ON d.id "
        "= r.id_magazyn_dokument WHERE r.id_firma = :id_firma AND r.id_magazyn = :id_magazyn "
        "AND r.id_magazyn_dokument IS NOT NULL GROUP BY r.id_magazyn_dokument, d.rodzaj, d.rok, "
        "d.numer_kolejny, d.data, d.zrodlo, t.id, t.kod, t.nazwa, t.jednostka");
    SetParam(*covered, "id_firma", Int(companyId));
    SetParam(*covered, "id_magazyn", Int(warehouseId));
    for (covered->Open(); !covered->Eof(); covered->Next()) {
      TStockRowReader row(*covered);
      const int documentId = row.Int("id_magazyn_dokument");
      const bool deleted = row.Field("rodzaj").IsNull();
      TWmsDocumentGap gap;
      gap.DocumentId = documentId;
      if (!deleted) SetGapDocument(gap, row);
      SetGapProduct(gap, row);
      const Currency quantity = row.Money("ilosc");
      const int index = IndexOfGap(work, documentId, gap.ProductId);
      if (index >= 0) {
        work[index].CoveredQuantity += quantity;
        continue;
      }
      gap.WarehouseId = warehouseId;
      gap.CoveredQuantity = quantity;
      if (deleted) {
        gap.DocumentNumber = kDeletedDocument;
      } else {
        gap.DocumentQuantity = ScalarCurrency(
            kDocumentQuantitySql, {{"id_dokument", documentId},
                                   {"id_towar", gap.ProductId},
                                   {"id_magazyn", warehouseId}});
      }
      AddWmsDocumentGap(work, gap);
    }
  });

  std::vector<TWmsDocumentGap> result;
  for (const TWmsDocumentGap& gap : work) {
    if (!gap.Uncovered().IsZero()) AddWmsDocumentGap(result, gap);
  }
  return result;
}

}  // namespace trelvik
