// Batches of stock lines: the current layers (GetBatches) and the stored
// allocations of a document's lines (GetLineBatches) as the FIFO rebuild
// leaves them, the batch and expiry of a receipt line or the receipt line an
// issue asks for (SetLineBatch), the split of a receipt line into batches
// (SplitLineBatches), and the carrying of batch data from a document's old
// lines to the lines that replaced them (RemapBatchReferences).
//
// A batch is identified by its receipt line: partia and data_waznosci live
// on that line, and an issue names it in id_partia. Every change ends with
// the rebuild of the product inside the same transaction.

#include <unordered_set>

#include "platform/text.h"
#include "stock/money.h"
#include "stock/product_repository.h"
#include "stock/stock_batch.h"
#include "stock/warehouse_model.h"

namespace trelvik {

namespace {

// Writes the three batch columns together, so whoever runs it must bind a value for partia,
// data_waznosci and id_partia alike; a column can't be left as it was. SetLineBatch and
// RemapBatchReferences share it.
const char kSetBatch[] =
    "UPDATE magazyn_pozycja SET partia = :partia, data_waznosci = :data_waznosci, "
    "id_partia = :id_partia WHERE id = :id";

}  // namespace

// --- Reads -----------------------------------------------------------------------

std::vector<TStockBatch> TProductRepository::GetBatches(int companyId, int productId,
                                                        int warehouseId) {
  // The inner join on towar ties a layer to the company through the product's id_firma. The outer
  // joins keep a layer in the list when its warehouse row, receipt line or document can't be
  // found.
  std::string sql =
      "SELECT b.id_towar, b.id_magazyn, b.id_pozycja_przychodu, b.id_dokument, b.data, "
      "b.partia, b.data_waznosci, b.cena, b.ilosc, t.kod, t.nazwa, t.jednostka, t.grupa, "
      "t.partie, mg.nazwa AS magazyn_nazwa, d.rodzaj, d.rok, d.numer_kolejny "
      "FROM magazyn_partia b INNER JOIN towar t ON t.id = b.id_towar "
      "LEFT JOIN magazyn mg ON mg.id = b.id_magazyn "
      "LEFT JOIN magazyn_pozycja p ON p.id = b.id_pozycja_przychodu "
      "LEFT JOIN magazyn_dokument d ON d.id = p.id_magazyn_dokument WHERE t.id_firma = :id_firma";
  // The two filters have different "no filter" values: product 0 means all products, while
  // warehouse 0 is the main warehouse and a real choice. So -1 lists every warehouse and 0 lists
  // the main one alone.
  if (productId != 0) sql += " AND b.id_towar = :id_towar";
  if (warehouseId >= 0) sql += " AND b.id_magazyn = :id_magazyn";
  // t.id keeps the layers of two products with the same name apart; kolejnosc then orders the
  // layers within one product and warehouse.
  sql += " ORDER BY t.nazwa, t.id, b.id_magazyn, b.kolejnosc";
  auto q = NewQuery(sql);
  SetParam(*q, "id_firma", int32_t{companyId});
  SetParam(*q, "id_towar", int32_t{productId});
  SetParam(*q, "id_magazyn", int32_t{warehouseId});
  std::vector<TStockBatch> result;
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader row(*q);
    TStockBatch b;
    b.ProductId = row.Int("id_towar");
    b.WarehouseId = row.Int("id_magazyn");
    b.SourceLineId = row.Int("id_pozycja_przychodu");
    b.DocumentId = row.Int("id_dokument");
    b.Date = ::trelvik::DateOf(row.Date("data"));
    b.Batch = row.Text("partia");
    b.Expiry = ::trelvik::DateOf(row.Date("data_waznosci"));
    b.Price = row.Money("cena");
    b.Quantity = row.Money("ilosc");
    b.Code = row.Text("kod");
    b.Name = row.Text("nazwa");
    b.UnitName = row.Text("jednostka");
    b.Group = row.Text("grupa");
    b.TrackBatches = row.IsOne("partie");
    const std::string warehouseName = row.Text("magazyn_nazwa");
    // The main warehouse has id 0 and takes its name from the constant, whatever the join
    // returned.
    b.WarehouseName = b.WarehouseId == 0 ? std::string(kMainWarehouseName) : warehouseName;
    // A null rodzaj means the outer join found no document, and DocumentNumber then stays as
    // TStockBatch initialises it. Otherwise a temporary document carrying just kind, year and
    // sequence is enough to format the number.
    if (!row.Field("rodzaj").IsNull()) {
      TStockDocument number;
      number.Kind = StockDocumentKindFromDb(row.Int("rodzaj"));
      number.Year = row.Int("rok");
      number.Sequence = row.Int("numer_kolejny");
      b.DocumentNumber = StockDocumentNumber(number);
    }
    AddStockBatch(result, b);
  }
  return result;
}

// Returns one entry per stored allocation, not per line: an issue drawn from two receipts gives
// two entries with the same LineId and different SourceLineId values. Ordering by r.id keeps the
// order in which the ids were given.
std::vector<TStockBatchUse> TProductRepository::GetLineBatches(int documentId) {
  auto q = NewQuery(
      "SELECT r.id_pozycja, r.id_pozycja_przychodu, r.partia, r.data_waznosci, r.ilosc, "
      "r.cena, r.brak FROM magazyn_rozchod_partii r INNER JOIN magazyn_pozycja p "
      "ON p.id = r.id_pozycja WHERE p.id_magazyn_dokument = :id ORDER BY r.id");
  SetParam(*q, "id", int32_t{documentId});
  std::vector<TStockBatchUse> result;
  for (q->Open(); !q->Eof(); q->Next()) {
    TStockRowReader row(*q);
    TStockBatchUse u;
    u.LineId = row.Int("id_pozycja");
    u.SourceLineId = row.Int("id_pozycja_przychodu");
    u.Batch = row.Text("partia");
    u.Expiry = ::trelvik::DateOf(row.Date("data_waznosci"));
    u.Quantity = row.Money("ilosc");
    u.Price = row.Money("cena");
    u.Shortage = row.Int("brak") == 1;
    result.push_back(u);
  }
  return result;
}

// --- Changes -----------------------------------------------------------------------

void TProductRepository::SetLineBatch(int companyId, int lineId, const std::string& batch,
                                      TDateTime expiry, int batchLineId, const std::string& user) {
  InTransaction([&] {
    const int documentId = LineDocumentId(lineId);
    const TStockDocument document = RequireCompanyDocument(companyId, documentId);
    TStockLine target = RequireLine(document, lineId);
    // A transfer's batch travels with its outgoing half: whichever half is
    // named, the request is set there.
    if (document.Kind == TStockDocumentKind::sdkTransfer) {
      // The halves of a transfer are paired by their shared Position. Target is a copy, so
      // replacing it leaves the document's lines alone, and if the caller named the outgoing half
      // the loop finds that same line.
      for (const TStockLine& l : document.Lines)
        if (l.Role == TStockLineRole::slrTransferOut && l.Position == target.Position) target = l;
    }

    // The sign of the quantity decides which arguments count. At 5 the line is a receipt: batch
    // and expiry are stored and batchLineId is ignored. At -5, or at 0, batchLineId is stored and
    // batch and expiry are ignored.
    const bool receipt = target.Quantity > Currency();
    if (receipt) {
      const std::string invalid = ValidateBatch(batch, expiry);
      if (!invalid.empty()) throw EProductError(invalid);
    } else if (batchLineId != 0) {
      // A requested batch has to be an existing line of the same product with a positive quantity.
      // A batchLineId of 0 skips this check, because it withdraws an earlier request.
      auto q = NewQuery("SELECT id_towar, ilosc FROM magazyn_pozycja WHERE id = :id");
      SetParam(*q, "id", int32_t{batchLineId});
      q->Open();
      if (q->Eof() || ReadInt(*q, "id_towar") != target.ProductId ||
          ReadCurrency(*q, "ilosc") <= Currency())
        throw EProductError(
            "Wskazana partia nie jest przychodem tego towaru - wybierz partię z listy.");
    }

    auto q = NewQuery(kSetBatch);
    if (receipt) {
      SetTextParam(*q, "partia", CollapseSpaces(batch));
      SetDateParam(*q, "data_waznosci", ::trelvik::DateOf(expiry));
      SetIdParam(*q, "id_partia", 0);
    } else {
      SetTextParam(*q, "partia", "");
      SetDateParam(*q, "data_waznosci", TDateTime());
      SetIdParam(*q, "id_partia", batchLineId);
    }
    // Uses target.Id, not lineId, since for a transfer the request may have moved to the other
    // half.
    SetParam(*q, "id", int32_t{target.Id});
    q->Execute();
    TouchDocument(documentId, user);
    // Has to follow the update, because the rebuild takes the new batch data from the stored line.
    RebuildFifo({target.ProductId});
  });
}

void TProductRepository::SplitLineBatches(int companyId, int lineId,
                                          const std::vector<TStockLineBatchSplit>& splits,
                                          const std::string& user) {
  InTransaction([&] {
    const int documentId = LineDocumentId(lineId);
    const TStockDocument document = RequireCompanyDocument(companyId, documentId);
    const TStockLine line = RequireLine(document, lineId);
    if (line.Quantity <= Currency() || line.Role != TStockLineRole::slrItem ||
        document.Kind == TStockDocumentKind::sdkTransfer)
      throw EProductError("Na partie dzieli się tylko pozycję przychodu (PW, PZ).");
    if (splits.empty()) throw EProductError("Podaj partie pozycji.");
    // All the splits are checked before the first write.
    for (const TStockLineBatchSplit& s : splits) {
      if (s.Quantity <= Currency()) throw EProductError("Ilość partii musi być większa od zera.");
      const std::string invalid = ValidateBatch(s.Batch, s.Expiry);
      if (!invalid.empty()) throw EProductError(invalid);
    }
    // The parts must add up exactly, so a split leaves the received quantity unchanged: a line of
    // 10 may become 6 and 4, while 6 and 3 is refused.
    const Currency total = BatchSplitTotal(splits);
    if (total != line.Quantity) {
      throw EProductError(Format("Suma ilości partii (%s) musi być równa ilości pozycji (%s).",
                                 FormatQuantity(total), FormatQuantity(line.Quantity)));
    }

    // The first part reuses the existing row and so keeps its id, which issues may already name in
    // id_partia. With 10 split into 6 and 4, this row drops to 6 and the loop below inserts a row
    // of 4. A single split inserts nothing and just sets the batch data.
    auto update = NewQuery(
        "UPDATE magazyn_pozycja SET ilosc = :ilosc, partia = :partia, data_waznosci = "
        ":data_waznosci, id_partia = NULL WHERE id = :id");
    SetCurrencyParam(*update, "ilosc", splits[0].Quantity);
    SetTextParam(*update, "partia", CollapseSpaces(splits[0].Batch));
    SetDateParam(*update, "data_waznosci", ::trelvik::DateOf(splits[0].Expiry));
    SetParam(*update, "id", int32_t{line.Id});
    update->Execute();

    auto insert = NewQuery(
        "INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, cena, "
        "rola, id_towar_zestaw, id_magazyn, jednostka, przelicznik, partia, data_waznosci) "
        "VALUES (:id_magazyn_dokument, :kolejnosc, :id_towar, :ilosc, :cena, :rola, "
        ":id_towar_zestaw, :id_magazyn, :jednostka, :przelicznik, :partia, :data_waznosci)");
    for (size_t i = 1; i < splits.size(); ++i) {
      SetParam(*insert, "id_magazyn_dokument", int32_t{documentId});
      // The new rows share the original line's position until RenumberLines runs after the loop.
      SetParam(*insert, "kolejnosc", int32_t{line.Position});
      SetParam(*insert, "id_towar", int32_t{line.ProductId});
      SetCurrencyParam(*insert, "ilosc", splits[i].Quantity);
      // The price is copied whole to every part, not divided among them.
      SetCurrencyParam(*insert, "cena", line.Price);
      SetParam(*insert, "rola", int32_t{StockLineRoleToDb(line.Role)});
      SetIdParam(*insert, "id_towar_zestaw", line.SetId);
      SetIdParam(*insert, "id_magazyn", line.WarehouseId);
      SetLineUnitParams(*insert, line);
      SetTextParam(*insert, "partia", CollapseSpaces(splits[i].Batch));
      SetDateParam(*insert, "data_waznosci", ::trelvik::DateOf(splits[i].Expiry));
      insert->Execute();
    }
    RenumberLines(documentId);
    TouchDocument(documentId, user);
    RebuildFifo({line.ProductId});
  });
}

// Call it once the new lines are stored, passing the old ones as read before the replacement, with
// their ids. It opens no transaction and runs no rebuild, so both are left to the caller.
void TProductRepository::RemapBatchReferences(const std::vector<TStockLine>& oldLines,
                                              int documentId) {
  std::vector<TStockLine> kept;
  for (const TStockLine& l : oldLines) {
    // A receipt is kept even without batch data, because an issue may still refer to its id.
    if (!l.Batch.empty() || l.Expiry.Value() != 0 || l.BatchLineId != 0 || l.Quantity > Currency())
      kept.push_back(l);
  }
  if (kept.empty()) return;

  const TStockDocument document = RequireDocument(documentId);
  std::unordered_set<int> matched;
  auto setBatch = NewQuery(kSetBatch);
  // Has no document condition, since the issues that name a receipt can belong to other documents.
  auto moveRequests =
      NewQuery("UPDATE magazyn_pozycja SET id_partia = :nowa WHERE id_partia = :stara");
  for (const TStockLine& old : kept) {
    const bool oldReceipt = old.Quantity > Currency();
    const TStockLine* successor = nullptr;
    // Pairs lines by product and direction, not by quantity, so an edited quantity doesn't lose
    // the batch. The matched set stops two old lines from claiming one new line: two receipts of
    // the same product pair first with first and second with second.
    for (const TStockLine& l : document.Lines) {
      if (l.ProductId == old.ProductId && (l.Quantity > Currency()) == oldReceipt &&
          matched.count(l.Id) == 0) {
        successor = &l;
        break;
      }
    }
    // An old line whose product or direction is gone from the document has no successor, and its
    // batch data isn't carried over.
    if (!successor) continue;
    matched.insert(successor->Id);
    SetTextParam(*setBatch, "partia", old.Batch);
    SetDateParam(*setBatch, "data_waznosci", old.Expiry);
    SetIdParam(*setBatch, "id_partia", old.BatchLineId);
    SetParam(*setBatch, "id", int32_t{successor->Id});
    setBatch->Execute();
    // Issues are skipped here because requests point at receipt lines, and an unchanged id needs
    // no move.
    if (oldReceipt && old.Id != successor->Id) {
      // Negated for now, so a request moved here is not moved again when a
      // later old line's id equals this new id.
      SetParam(*moveRequests, "nowa", int32_t{-successor->Id});
      SetParam(*moveRequests, "stara", int32_t{old.Id});
      moveRequests->Execute();
    }
  }
  ExecSql("UPDATE magazyn_pozycja SET id_partia = -id_partia WHERE id_partia < 0");
}

}  // namespace trelvik
