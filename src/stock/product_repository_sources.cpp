// Stock documents that follow a source document kept outside the stock
// tables (a sales or purchase invoice, a fiscal receipt or report):
// SyncSourceDocument makes, replaces or removes the one WZ or PZ of the
// source so that it holds exactly the source's goods, RemoveSourceDocument
// deletes it with the source, GetSourceDocuments lists what a source made.
//
// A source always wins over edits of its document: the header is updated
// without a version condition, and its lines are written anew at every
// synchronisation (batch data and requested receipt lines carried over by
// RemapBatchReferences). Insufficient stock is reported, not refused: the
// goods have left on the invoice whatever the books say.

#include <unordered_set>

#include "platform/text.h"
#include "stock/product_repository.h"
#include "stock/stock_derived_lines.h"

namespace trelvik {

namespace {

bool IsSyncKind(TStockDocumentKind kind) {
  return kind == TStockDocumentKind::sdkPurchase || kind == TStockDocumentKind::sdkSale;
}

// The products of the new lines followed by those of the old ones, each once.
std::vector<int> TouchedProducts(const std::vector<TStockLine>& lines,
                                 const std::vector<TStockLine>& oldLines) {
  std::vector<TStockLine> all = lines;
  all.insert(all.end(), oldLines.begin(), oldLines.end());
  return StockLineProductIds(all);
}

}  // namespace

std::vector<TProduct> TProductRepository::SourceProducts(int companyId,
                                                         const std::vector<TStockSourceItem>& items) {
  std::vector<TProduct> products;
  std::unordered_set<int> asked;
  for (const TStockSourceItem& item : items) {
    if (item.ProductId == 0 || !asked.insert(item.ProductId).second) continue;
    TProduct product;
    if (FindProduct(item.ProductId, product) && product.CompanyId == companyId)
      products.push_back(std::move(product));
  }
  return products;
}

TStockSyncResult TProductRepository::SyncSourceDocument(int companyId, TStockDocumentKind kind,
                                                        TStockSource source, int sourceId,
                                                        const std::string& sourceNumber,
                                                        TDateTime date,
                                                        const std::vector<TStockSourceItem>& items,
                                                        const std::string& user,
                                                        int warehouseId) {
  if (!IsSyncKind(kind) || source == TStockSource::ssNone || sourceId == 0) {
    throw EProductError(
        "Z faktury powstaje tylko wydanie ze sprzedaży (WZ) albo przyjęcie z zakupu (PZ).");
  }
  TStockSyncResult result;
  InTransaction([&] {
    std::vector<TStockLine> lines =
        SourceDocumentLines(kind, items, SourceProducts(companyId, items));
    TStockDocument document;
    const bool existed = FindSourceDocument(companyId, source, sourceId, document);
    if (existed && document.Kind != kind) {
      throw EProductError(Format("Faktura %s ma już dokument magazynowy innego rodzaju (%s).",
                                 sourceNumber, StockDocumentNumber(document)));
    }
    if (!existed) {
      document = NewStockDocument(companyId, kind, date);
      document.Source = source;
      document.SourceId = sourceId;
      document.WarehouseId = warehouseId;
    }
    document.Date = ::trelvik::DateOf(date);
    document.SourceNumber = CollapseSpaces(sourceNumber);
    // The lines go where the document is.
    for (TStockLine& l : lines) l.WarehouseId = document.WarehouseId;
    result.Shortages = Shortages(lines, existed ? document.Id : 0);

    const std::vector<TStockLine> oldLines = existed ? document.Lines : std::vector<TStockLine>();
    if (existed) {
      if (kind == TStockDocumentKind::sdkPurchase) {
        ExecSql("DELETE FROM zamowienie_realizacja WHERE zrodlo = 3 AND id_dokument = :id",
                {{"id", document.Id}});
      }
      ExecSql("DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = :id",
              {{"id", document.Id}});
    }
    if (!lines.empty()) {
      if (existed) {
        auto q = NewQuery(
            "UPDATE magazyn_dokument SET data = :data, numer_zrodla = :numer_zrodla, "
            "zmienil = :zmienil, data_modyfikacji = :data_modyfikacji, wersja = wersja + 1 "
            "WHERE id = :id");
        SetDateParam(*q, "data", document.Date);
        SetTextParam(*q, "numer_zrodla", document.SourceNumber);
        SetTextParam(*q, "zmienil", user);
        SetDateParam(*q, "data_modyfikacji", ClockNow());
        SetParam(*q, "id", int32_t{document.Id});
        q->Execute();
      } else {
        InsertDocument(document, user);
      }
      InsertLines(document.Id, lines);
      if (existed) RemapBatchReferences(oldLines, document.Id);
    } else {
      if (existed) ExecSql("DELETE FROM magazyn_dokument WHERE id = :id", {{"id", document.Id}});
      document.Id = 0;
    }
    const std::vector<int> products = TouchedProducts(lines, oldLines);
    if (kind == TStockDocumentKind::sdkPurchase)
      for (int productId : products) RefreshPurchasePrice(productId);
    RebuildFifo(products);
    result.DocumentId = document.Id;
    if (document.Id != 0) result.Number = StockDocumentNumber(RequireDocument(document.Id));
  });
  return result;
}

void TProductRepository::RemoveSourceDocument(int companyId, TStockSource source, int sourceId) {
  InTransaction([&] {
    TStockDocument document;
    if (!FindSourceDocument(companyId, source, sourceId, document)) return;
    ExecSql("DELETE FROM zamowienie_realizacja WHERE zrodlo IN (1, 3) AND id_dokument = :id",
            {{"id", document.Id}});
    ExecSql("DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = :id", {{"id", document.Id}});
    ExecSql("DELETE FROM magazyn_dokument WHERE id = :id", {{"id", document.Id}});
    const std::vector<int> products = StockLineProductIds(document.Lines);
    if (document.Kind == TStockDocumentKind::sdkPurchase)
      for (int productId : products) RefreshPurchasePrice(productId);
    RebuildFifo(products);
  });
}

std::vector<TStockDocument> TProductRepository::GetSourceDocuments(int companyId,
                                                                   TStockSource source,
                                                                   int sourceId) {
  return DocumentsByIds(
      "SELECT id FROM magazyn_dokument WHERE id_firma = :id_firma AND zrodlo = :zrodlo "
      "AND id_zrodlo = :id_zrodlo ORDER BY rodzaj, id",
      {{"id_firma", companyId}, {"zrodlo", StockSourceToDb(source)}, {"id_zrodlo", sourceId}});
}

std::vector<TStockDocument> TProductRepository::DocumentsByIds(
    const std::string& sql, std::initializer_list<TIntParam> params) {
  std::vector<int> ids;
  {
    auto q = NewQuery(sql);
    for (const TIntParam& p : params) SetParam(*q, p.Name, int32_t{p.Value});
    for (q->Open(); !q->Eof(); q->Next()) ids.push_back(ReadInt(*q, "id"));
  }
  std::vector<TStockDocument> documents;
  for (int id : ids) {
    TStockDocument document;
    if (FindDocument(id, document)) documents.push_back(std::move(document));
  }
  return documents;
}

}  // namespace trelvik
