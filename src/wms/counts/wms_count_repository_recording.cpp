// Recording counts on an open sheet: setting or adding a count, clearing
// it, marking a location counted in full, and terminal scans recorded once
// per operation id.

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/money.h"
#include "stock/stock_helpers.h"
#include "wms/counts/wms_count_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

constexpr const char* kOperationInsert =
    "INSERT INTO wms_spis_operacja (id_wms_spis, id_operacji, id_wms_spis_pozycja, ilosc, data, "
    "uzytkownik) VALUES (:id_wms_spis, :id_operacji, :id_wms_spis_pozycja, :ilosc, :data, "
    ":uzytkownik)";

// The new count; nullopt when the sum leaves the fixed-point range, which
// the caller reports as a count too large.
std::optional<Currency> NewCount(Currency quantity, Currency previous, bool replace) {
  // A replacing count ignores what was recorded before, so its own value is the result and no sum
  // has to be checked.
  if (replace) return quantity;
  // Added in 128 bits because two 64-bit raw values can overflow, which is undefined for signed
  // integers. Raw 5 plus raw 7 gives raw 12; raw INT64_MAX plus raw 1 fails the range test below
  // and yields nullopt.
  const __int128 sum = static_cast<__int128>(quantity.Raw()) + previous.Raw();
  if (sum > INT64_MAX || sum < INT64_MIN) return std::nullopt;
  return Currency::FromRaw(static_cast<int64_t>(sum));
}

}  // namespace

// Reads the product afresh for every count. A product of another company gets the same answer as a
// missing one, and only goods pass, so callers can rely on a countable product of the given
// company.
TProduct TWmsCountRepository::RequireCountProduct(int companyId, int productId) {
  TProduct product;
  if (!FWms->Products().FindProductRow(productId, product) || product.CompanyId != companyId)
    throw EWmsError("Nie znaleziono towaru - mógł zostać usunięty.");
  if (product.Kind != TProductKind::pkGoods)
    throw EWmsError(Format("%s nie jest towarem - w spisie lokalizacji są tylko towary.",
                           ProductText(product)));
  return product;
}

// Sums the located stock of one product at one location over the items that SameBatch matches.
// Several items can match: 4 and 6 of the same batch give 10, and no match gives zero. SetCount
// stores the sum as the book quantity of a line it adds.
Currency TWmsCountRepository::LocatedBatchQuantity(const TWmsCountSheet& sheet, int locationId,
                                                   int productId, const std::string& batch,
                                                   TDateTime expiry) {
  Currency total;
  for (const TWmsStockItem& item :
       FWms->GetStock(sheet.CompanyId, sheet.WarehouseId, locationId, productId)) {
    if (SameBatch(item.Batch, item.Expiry, batch, expiry)) total += item.Quantity;
  }
  return total;
}

// Looks only at sheet.Lines, so ReadScanResult can pass a sheet that holds a single line. An
// unknown line id gives a default result instead of an error. Added and Repeated are not filled
// here; SetCount and RegisterScan set them.
TWmsCountScanResult TWmsCountRepository::ScanResultOfLine(const TWmsCountSheet& sheet,
                                                          int lineId) {
  TWmsCountScanResult result;
  const int index = IndexOfCountLine(sheet.Lines, lineId);
  if (index < 0) return result;
  const TWmsCountLine& line = sheet.Lines[index];
  result.LineId = line.Id;
  result.LocationId = line.LocationId;
  result.LocationCode = line.LocationCode;
  result.ProductId = line.ProductId;
  result.ProductCode = line.ProductCode;
  result.ProductName = line.ProductName;
  result.UnitName = line.UnitName;
  result.Counted = line.Counted;
  return result;
}

TWmsCountScanResult TWmsCountRepository::SetCount(int companyId, int warehouseId, int sheetId,
                                                  int locationId, int productId,
                                                  const std::string& batch, TDateTime expiry,
                                                  Currency quantity, bool replace,
                                                  const std::string& user) {
  // Only the rows the answer depends on are read: the header, the
  // location's membership and the lines of this location and product (in
  // the sheet's order), and after the write the one line answered. They are
  // read in the write's transaction, so a count committed meanwhile is added
  // to, never written over.
  TWmsCountScanResult result;
  // The checks run from the sheet to the location, the product and the quantity, and each throws
  // before anything has been written.
  InTransaction([&] {
    const TWmsCountSheet sheet = RequireSheetHeader(sheetId);
    CheckSheetOwner(sheet, companyId, warehouseId);
    CheckSheetNotClosed(sheet);
    if (!SheetHasLocation(sheet.Id, locationId))
      throw EWmsError(
          Format("Lokalizacja nie należy do spisu %s - wybierz lokalizację z arkusza.",
                 SheetNumber(sheet)));
    const TProduct product = RequireCountProduct(sheet.CompanyId, productId);
    std::string lineBatch;
    TDateTime lineExpiry;
    // For a product without batch tracking the given batch and expiry are dropped, so its counts
    // at a location meet on one line whatever the scan carried.
    if (product.TrackBatches) {
      lineBatch = NormalizeBatch(batch);
      lineExpiry = NormalizeExpiry(expiry);
    }
    if (StockTextLength(lineBatch) > kWmsBatchMax)
      throw EWmsError(Format("Numer partii może mieć najwyżej %d znaków.", kWmsBatchMax));

    const std::vector<TWmsCountLine> lines = ReadLines(
        "p.id_wms_spis = :id_wms_spis AND p.id_wms_lokalizacja = :id_wms_lokalizacja AND "
        "p.id_towar = :id_towar",
        {{"id_wms_spis", sheet.Id}, {"id_wms_lokalizacja", locationId}, {"id_towar", productId}});
    // The lookup uses the normalized batch and expiry, the same values InsertCountLine stores; raw
    // input could miss the existing line and start a second one.
    const int index = FindCountLine(lines, locationId, productId, lineBatch, lineExpiry);
    const TWmsCountLine* existing = index >= 0 ? &lines[index] : nullptr;
    // A line not counted yet starts from zero, not from its book quantity: with 10 on the books
    // and nothing counted, adding 3 gives 3.
    const Currency previous = existing && existing->IsCounted ? existing->Counted : Currency();
    const std::optional<Currency> counted = NewCount(quantity, previous, replace);
    // The sign is tested on the new total, not on the input, so a negative quantity can correct an
    // earlier count: -2 on 5 leaves 3, while -6 is refused.
    if (counted && *counted < Currency())
      throw EWmsError(
          Format("Ilość spisana towaru %s nie może być ujemna.", ProductText(product)));
    // A sum out of the fixed-point range and a total above kWmsCountMax end in the same message.
    // After this test counted holds a value, so the dereferences below are valid.
    if (!counted || *counted > kWmsCountMax)
      throw EWmsError(Format("Ilość spisana towaru %s jest zbyt duża.", ProductText(product)));

    // The count states what the location held at this point of the
    // journal: the close nets the moves recorded after it. It is the newest
    // knowledge of its item until another count is taken.
    const int lastMoveId = LastMoveId();
    const int knowledge = NextKnowledge();
    int lineId = 0;
    if (!existing) {
      // Stock is read only for a line the sheet did not have. An existing line keeps the book
      // quantity it already carries, however often it is counted.
      const Currency located =
          LocatedBatchQuantity(sheet, locationId, productId, lineBatch, lineExpiry);
      lineId = InsertCountLine(sheet, locationId, productId, lineBatch, lineExpiry, located,
                               *counted, true, lastMoveId, knowledge);
    } else {
      UpdateCountLine(existing->Id, existing->WmsQuantity, *counted, true, lastMoveId, knowledge);
      lineId = existing->Id;
    }
    // The column is set to itself and wersja is left alone, so counting does not make SaveSheet
    // refuse a header that somebody has open for editing.
    Frame().ExecSql("UPDATE wms_spis SET data_modyfikacji = data_modyfikacji WHERE id = :id",
                    {{"id", sheet.Id}});
    result = ReadScanResult(sheet, lineId);
    // The signed change, not the new total: adding 3 to 5 answers Counted 8 and Added 3, replacing
    // 5 by 3 answers Counted 3 and Added -2. RegisterScan stores this value with the operation.
    result.Added = *counted - previous;
  });
  return result;
}

// Takes a line id alone and finds the sheet through it, so ownership and the closed state are
// still checked. A line that no longer exists is left without an error, which makes a repeated
// clear harmless.
void TWmsCountRepository::ClearCount(int companyId, int warehouseId, int lineId,
                                     const std::string& user) {
  InTransaction([&] {
    const int sheetId = Frame().ScalarInt(
        "SELECT id_wms_spis FROM wms_spis_pozycja WHERE id = :id", {{"id", lineId}});
    if (sheetId == 0) return;
    // The header and the one line, not the whole sheet.
    const TWmsCountSheet sheet = RequireSheetHeader(sheetId);
    CheckSheetOwner(sheet, companyId, warehouseId);
    CheckSheetNotClosed(sheet);
    TWmsCountLine line;
    if (!FindSheetLine(sheet.Id, lineId, line)) return;
    // A line with a book quantity must stay, as uncounted, or the sheet would lose stock it has to
    // account for. With 10 on the books and 8 counted it returns to 10 uncounted; with 0 on the
    // books and 3 counted it is deleted.
    if (!line.WmsQuantity.IsZero())
      UpdateCountLine(lineId, line.WmsQuantity, Currency(), false, std::nullopt, std::nullopt);
    else
      Frame().ExecSql("DELETE FROM wms_spis_pozycja WHERE id = :id", {{"id", lineId}});
  });
}

void TWmsCountRepository::SetLocationCounted(int companyId, int warehouseId, int sheetId,
                                             int locationId, bool counted,
                                             const std::string& user) {
  InTransaction([&] {
    const TWmsCountSheet sheet = RequireSheetHeader(sheetId);
    CheckSheetOwner(sheet, companyId, warehouseId);
    CheckSheetNotClosed(sheet);
    if (!SheetHasLocation(sheet.Id, locationId))
      throw EWmsError(Format("Lokalizacja nie należy do spisu %s.", SheetNumber(sheet)));
    // A location keeps the moment it was first marked counted: its goods
    // left uncounted were found missing then, whenever it is marked again.
    // Unmarked, it keeps none.
    if (counted) {
      // Both CASE tests need spisana as it was before this update, which is how standard SQL
      // evaluates SET. A location marked at move 120 and marked again at move 150 keeps 120.
      Frame().ExecSql(
          "UPDATE wms_spis_lokalizacja SET spisana = 1, ostatni_ruch = CASE WHEN spisana <> 0 "
          "THEN ostatni_ruch ELSE :ostatni_ruch END, wiedza = CASE WHEN spisana <> 0 THEN "
          "wiedza ELSE :wiedza END WHERE id_wms_spis = :id_wms_spis AND id_wms_lokalizacja = "
          ":id_wms_lokalizacja",
          {{"ostatni_ruch", LastMoveId()},
           {"wiedza", NextKnowledge()},
           {"id_wms_spis", sheetId},
           {"id_wms_lokalizacja", locationId}});
    } else {
      // Clearing both values lets a later mark record a new moment instead of bringing back the
      // old one.
      Frame().ExecSql(
          "UPDATE wms_spis_lokalizacja SET spisana = 0, ostatni_ruch = NULL, wiedza = NULL WHERE "
          "id_wms_spis = :id_wms_spis AND id_wms_lokalizacja = :id_wms_lokalizacja",
          {{"id_wms_spis", sheetId}, {"id_wms_lokalizacja", locationId}});
    }
  });
}

// Tries the explicit id first, then the location code, then the general code resolver, whose
// answer must lie in the sheet's warehouse. Whether the location belongs to the sheet is not
// decided here; SetCount checks that for every path, including a given id.
int TWmsCountRepository::ScanLocationId(const TWmsCountSheet& sheet, const TWmsCountScan& scan) {
  if (scan.LocationId != 0) return scan.LocationId;
  TWmsLocation location;
  if (FWms->FindLocationByCode(sheet.CompanyId, sheet.WarehouseId, scan.LocationCode, location))
    return location.Id;
  const TWmsScanResult resolved =
      FWms->ResolveCode(sheet.CompanyId, sheet.WarehouseId, scan.LocationCode);
  if (resolved.IsLocation() && FWms->FindLocation(resolved.LocationId, location) &&
      location.WarehouseId == sheet.WarehouseId)
    return location.Id;
  throw EWmsError(Format("Nie znaleziono lokalizacji o kodzie %s w magazynie spisu.",
                         scan.LocationCode));
}

TWmsCountScanResult TWmsCountRepository::RegisterScan(int companyId, int warehouseId,
                                                      const TWmsCountScan& scan,
                                                      const std::string& user) {
  // An id of blanks alone becomes empty and counts as no id: such a scan is neither looked up nor
  // stored, so sending it twice counts it twice.
  const std::string operationId = Trim(scan.OperationId);
  if (StockTextLength(operationId) > kWmsCountOperationIdMax)
    throw EWmsError("Identyfikator operacji terminala może mieć najwyżej 40 znaków.");
  // The stored operation is looked up in the transaction that records it:
  // a scan repeated on another connection meanwhile is answered, never
  // counted twice.
  TWmsCountScanResult result;
  InTransaction([&] {
    const TWmsCountSheet sheet = RequireSheetHeader(scan.SheetId);
    CheckSheetOwner(sheet, companyId, warehouseId);
    const TStockRepositoryFrame& f = Frame();

    if (!operationId.empty()) {
      auto stored = f.NewQuery(
          "SELECT id_wms_spis_pozycja, (ilosc + 0.0) AS ilosc FROM wms_spis_operacja WHERE "
          "id_operacji = :id_operacji");
      f.SetTextParam(*stored, "id_operacji", operationId);
      stored->Open();
      // A known operation is answered before the closed check in SetCount, so a terminal repeating
      // a scan still gets its answer after the sheet was closed.
      if (!stored->Eof()) {
        TStockRowReader row(*stored);
        result = ReadScanResult(sheet, row.Int("id_wms_spis_pozycja"));
        // Added comes from the stored operation while Counted is the line's present value. If the
        // scan added 5 and the line has since grown to 12, the repeat answers Added 5 and Counted
        // 12.
        result.Added = row.Money("ilosc");
        result.Repeated = true;
        return;
      }
    }

    const int locationId = ScanLocationId(sheet, scan);
    int productId = scan.ProductId;
    Currency factor(1);
    Currency quantity = scan.Quantity;
    std::string batch = scan.Batch;
    TDateTime expiry = scan.Expiry;
    if (productId == 0) {
      const TWmsScanResult resolved =
          FWms->ResolveCode(sheet.CompanyId, sheet.WarehouseId, scan.ProductCode);
      if (resolved.IsProduct()) {
        productId = resolved.ProductId;
        if (resolved.Factor > Currency()) factor = resolved.Factor;
        // Batch and expiry are taken from the code only as a pair, and only when the scan gave
        // neither, so a typed batch never ends up with the expiry of a label.
        if (batch.empty() && !(expiry.Value() > 0)) {
          batch = resolved.Batch;
          expiry = resolved.Expiry;
        }
        // Zero means that no quantity was given. The one in the code comes next, and if that is
        // missing too, one unit is assumed below.
        if (quantity.IsZero() && resolved.Quantity > Currency()) quantity = resolved.Quantity;
      } else {
        TProduct product;
        std::string unitName;
        // Codes the resolver does not recognize as a product are tried as barcodes. The unit found
        // with the barcode supplies the factor, which stays 1 unless the unit's factor is
        // positive.
        if (!FWms->Products().FindByBarcode(sheet.CompanyId, scan.ProductCode, product, unitName))
          throw EWmsError(Format("Nie znaleziono towaru o kodzie %s.", scan.ProductCode));
        productId = product.Id;
        const Currency unitFactor = ProductUnitFactor(product, unitName);
        if (unitFactor > Currency()) factor = unitFactor;
      }
    }
    // Converts to the product's base unit: 2 packs with factor 12 give 24, and no quantity with
    // factor 12 gives 12.
    const std::optional<Currency> base =
        TryMulCurrency(quantity.IsZero() ? Currency(1) : quantity, factor, 4);
    if (!base) {
      // Read only to name the product in the message; a missing product or one that is not goods
      // is reported as such instead.
      const TProduct product = RequireCountProduct(sheet.CompanyId, productId);
      throw EWmsError(Format("Ilość spisana towaru %s jest zbyt duża.", ProductText(product)));
    }

    // Called inside this transaction so that the count and its operation row belong together. A
    // count kept without its row would be added again when the terminal repeats the scan.
    result = SetCount(companyId, warehouseId, sheet.Id, locationId, productId, batch, expiry, *base,
                      scan.Replace, user);
    if (operationId.empty()) return;
    auto insert = f.NewQuery(kOperationInsert);
    f.SetParam(*insert, "id_wms_spis", Int(sheet.Id));
    f.SetTextParam(*insert, "id_operacji", operationId);
    f.SetIdParam(*insert, "id_wms_spis_pozycja", result.LineId);
    // Stores the change SetCount made, not the scanned quantity, so that a repeat can answer the
    // same Added.
    f.SetCurrencyParam(*insert, "ilosc", result.Added);
    f.SetDateParam(*insert, "data", f.ClockNow());
    f.SetTextParam(*insert, "uzytkownik", user);
    insert->Execute();
  });
  return result;
}

// Throws when the sheet does not exist, while a location without lines, or not on the sheet, gives
// an empty list. Closed sheets can be read too.
std::vector<TWmsCountLine> TWmsCountRepository::LocationLines(int sheetId, int locationId) {
  const TWmsCountSheet sheet = RequireSheetHeader(sheetId);
  return ReadLines("p.id_wms_spis = :id AND p.id_wms_lokalizacja = :id_lokalizacja",
                   {{"id", sheet.Id}, {"id_lokalizacja", locationId}});
}

}  // namespace trelvik
