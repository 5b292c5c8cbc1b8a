// Closing a count sheet: the inventory of the book differences with its PW
// and RW, the batch of the PW lines, the count correction moves linked to
// those documents, the lines brought in line with the plan
// (wms_count_repository_plan.cpp), the blocks released and the sheet
// closed, all in one transaction. The corrections are the plan's
// differences: each brings its location to the count plus the moves
// recorded since. Each correction move is linked to the sheet and the
// journal position of the count it applies (wms_spis_korekta), and what the
// close settled is kept per counted location (wms_spis_rozliczenie: the
// location at its mark, each counted item at its count), so that a later
// close knows a correction by its link and gives way to a newer count.
//
// A correction move is linked to the PW (surplus) or the RW (shortage) for
// at most what that document carries for the product: when the book stock
// of the count day is below a shortage, the RW issues only that stock, and
// the rest of the loss is recorded without a document (linked in full, the
// move check would refuse it and the sheet could never be closed).
//
// A product whose book stock of the count day is negative and whose count
// changes it is counted in the inventory at what its locations hold once
// corrected: a negative book stands for no goods, so the settlement brings
// the book to the goods found (a PW from the negative stock up) instead of
// adding the difference to it or issuing to zero.

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/inventory_repository.h"
#include "stock/stock_helpers.h"
#include "wms/counts/wms_count_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

Currency Larger(Currency a, Currency b) { return a < b ? b : a; }
Currency Smaller(Currency a, Currency b) { return a < b ? a : b; }
Currency Abs(Currency value) { return value < Currency() ? -value : value; }

// Distinct product ids (above 0) of the lists, in order of first appearance.
class TProductIdList {
 public:
  void Add(int id) {
    if (id > 0 && seen_.emplace(id, ids_.size()).second) ids_.push_back(id);
  }
  const std::vector<int>& Ids() const { return ids_; }

 private:
  std::vector<int> ids_;
  std::unordered_map<int, size_t> seen_;
};

// Per product, what the document's lines in the warehouse carry (without
// their sign).
std::unordered_map<int, Currency> CarriedQuantities(const TStockDocument& document,
                                                    int warehouseId) {
  std::unordered_map<int, Currency> carried;
  for (const TStockLine& line : document.Lines) {
    if (line.WarehouseId == warehouseId) carried[line.ProductId] += Abs(line.Quantity);
  }
  return carried;
}

// Per product the book difference of one sign (gains above 0, losses
// below 0 negated) that a document may cover: at most what it carries.
std::unordered_map<int, Currency> Coverable(const std::vector<TWmsCountBookItem>& book,
                                            bool gains,
                                            const std::unordered_map<int, Currency>& carried) {
  std::unordered_map<int, Currency> result;
  for (const TWmsCountBookItem& item : book) {
    const Currency amount = gains ? item.BookDifference : -item.BookDifference;
    if (!(amount > Currency())) continue;
    const auto found = carried.find(item.ProductId);
    const Currency cap = found != carried.end() ? found->second : Currency();
    const Currency part = Smaller(amount, cap);
    if (part > Currency()) result[item.ProductId] = part;
  }
  return result;
}

// What one line reads once the sheet is closed; a null Line is a new line
// at the correction's location, product, batch and expiry.
struct TClosedLine {
  const TWmsCountLine* Line = nullptr;
  const TWmsCountCorrection* Correction = nullptr;
  Currency Located;
  Currency Counted;
};

bool SameBatchExactly(const TWmsCountLine& line, const TWmsCountCorrection& c) {
  return NormalizeBatch(line.Batch) == c.Batch &&
         NormalizeExpiry(line.Expiry).Value() == c.Expiry.Value();
}

// The lines of the counted locations as the close leaves them, so that the
// sheet states what its corrections used. Corrections and lines pair one to
// one within a location and product: a correction takes the line whose
// batch and expiry equal its own (letter case included), else the first
// line of its batch (SameBatch) not taken yet, else a new line; the line
// reads the correction's located and counted quantities. A line left over
// had no difference of its own: it reads its count (0 when not counted) as
// both quantities, or 0 and 0 when a correction of its batch took the
// count (the plan adds every count of a batch to its first candidate).
// Corrections come first in plan order, then the lines left over in line
// order.
std::vector<TClosedLine> ClosedLines(const TWmsCountSheet& sheet,
                                     const std::vector<TWmsCountCorrection>& corrections) {
  std::unordered_map<int, bool> countedLocation;
  for (const TWmsCountLocation& l : sheet.Locations) countedLocation[l.LocationId] = l.Counted;
  std::map<std::pair<int, int>, std::vector<size_t>> linesOf;
  for (size_t i = 0; i < sheet.Lines.size(); ++i) {
    const TWmsCountLine& line = sheet.Lines[i];
    if (countedLocation[line.LocationId]) linesOf[{line.LocationId, line.ProductId}].push_back(i);
  }
  std::map<std::pair<int, int>, std::vector<size_t>> correctionsOf;
  for (size_t k = 0; k < corrections.size(); ++k)
    correctionsOf[{corrections[k].LocationId, corrections[k].ProductId}].push_back(k);
  std::vector<TClosedLine> result(corrections.size());
  std::vector<bool> taken(sheet.Lines.size(), false);
  // Exact batches first, so that a line is not taken by a correction whose
  // batch differs from it only in letter case while its own correction
  // waits.
  for (const bool exactly : {true, false}) {
    for (size_t k = 0; k < corrections.size(); ++k) {
      const TWmsCountCorrection& c = corrections[k];
      TClosedLine& closed = result[k];
      if (closed.Line) continue;
      closed.Correction = &c;
      closed.Located = c.WmsQuantity;
      closed.Counted = c.Counted;
      const auto found = linesOf.find({c.LocationId, c.ProductId});
      if (found == linesOf.end()) continue;
      for (size_t i : found->second) {
        const TWmsCountLine& line = sheet.Lines[i];
        if (taken[i] || !(exactly ? SameBatchExactly(line, c)
                                  : SameBatch(line.Batch, line.Expiry, c.Batch, c.Expiry)))
          continue;
        taken[i] = true;
        closed.Line = &line;
        break;
      }
    }
  }
  for (size_t i = 0; i < sheet.Lines.size(); ++i) {
    const TWmsCountLine& line = sheet.Lines[i];
    if (taken[i] || !countedLocation[line.LocationId]) continue;
    bool countTaken = false;
    const auto found = correctionsOf.find({line.LocationId, line.ProductId});
    if (found != correctionsOf.end()) {
      for (size_t k : found->second) {
        const TWmsCountCorrection& c = corrections[k];
        if (!c.Counted.IsZero() && SameBatch(line.Batch, line.Expiry, c.Batch, c.Expiry))
          countTaken = true;
      }
    }
    const Currency own = line.IsCounted && !countTaken ? line.Counted : Currency();
    result.push_back({&line, nullptr, own, own});
  }
  return result;
}

}  // namespace

void TWmsCountRepository::OperationTimes(int sheetId, TDateTime& first, TDateTime& last) {
  first = TDateTime();
  last = TDateTime();
  const TStockRepositoryFrame& f = Frame();
  auto query = f.NewQuery(
      "SELECT data FROM wms_spis_operacja WHERE id_wms_spis = :id_wms_spis AND data IS NOT NULL");
  f.SetParam(*query, "id_wms_spis", Int(sheetId));
  for (query->Open(); !query->Eof(); query->Next()) {
    const TDateTime time = TStockRowReader(*query).Date("data");
    if (time == 0) continue;
    if (first == 0 || time < first) first = time;
    if (last == 0 || time > last) last = time;
  }
}

TWmsCountResult TWmsCountRepository::CloseSheet(int companyId, int warehouseId, int sheetId,
                                                TWmsCountMode mode, bool bookExcess,
                                                const std::string& user) {
  TWmsCountResult result;
  // The sheet is read and the plan made inside the closing transaction: a
  // count another connection commits meanwhile is in the plan, never
  // overwritten by an older one.
  InTransaction([&] {
    const TWmsCountSheet sheet = RequireSheet(sheetId);
    CheckSheetOwner(sheet, companyId, warehouseId);
    CheckSheetNotClosed(sheet);
    if (!FWms->IsEnabled(sheet.CompanyId, sheet.WarehouseId))
      throw EWmsError("WMS nie jest włączony w magazynie spisu - włącz go w ustawieniach WMS.");
    if (CountCountedLocations(sheet.Locations) == 0) {
      throw EWmsError(Format(
          "Spis %s nie ma spisanych lokalizacji - oznacz lokalizacje policzone w całości "
          "(„Lokalizacja spisana”) i zamknij spis ponownie.",
          SheetNumber(sheet)));
    }
    TWmsCountResult work;
    // The sheet just read is the one the plan would read again.
    std::vector<TWmsCountSettlement> settled;
    work.Plan = PlanOfSheet(sheet, mode, bookExcess, &settled);
    const TDateTime stamp = Frame().ClockNow();
    TDateTime first, last, start, end;
    OperationTimes(sheet.Id, first, last);
    CountPeriod(sheet, first, last, stamp, start, end);
    CloseBody(sheet, work, settled, start, end, stamp, user);
    result = std::move(work);
  });
  return result;
}

void TWmsCountRepository::CloseBody(const TWmsCountSheet& sheet, TWmsCountResult& result,
                                    std::vector<TWmsCountSettlement>& settled, TDateTime start,
                                    TDateTime end, TDateTime stamp, const std::string& user) {
  const TWmsCountPlan& plan = result.Plan;
  const bool bookMode = plan.Mode == TWmsCountMode::wcmBook;
  std::unordered_map<int, const TWmsCountBookItem*> bookOf;
  for (const TWmsCountBookItem& item : plan.Book) bookOf.emplace(item.ProductId, &item);

  // 1. The products of the inventory.
  TProductIdList products;
  if (bookMode) {
    for (const TWmsCountLine& line : sheet.Lines) {
      const int index = IndexOfCountLocation(sheet.Locations, line.LocationId);
      if (index >= 0 && sheet.Locations[index].Counted) products.Add(line.ProductId);
    }
    for (const TWmsCountCorrection& c : plan.Corrections) products.Add(c.ProductId);
    for (const TWmsCountBookItem& item : plan.Book) products.Add(item.ProductId);
  } else {
    for (const TWmsCountBookItem& item : plan.Book) {
      if (!item.BookDifference.IsZero()) products.Add(item.ProductId);
    }
  }

  // 2. The inventory, closed into its PW and RW.
  int inventoryId = 0;
  TStockDocument receipt, issue;
  if (!products.Ids().empty()) {
    TStockInventoryRepository inventories(&FWms->Products());
    TStockInventory inventory;
    inventory.InitNew(sheet.CompanyId, sheet.Date);
    inventory.WarehouseId = sheet.WarehouseId;
    inventory.CountStart = start;
    inventory.CountEnd = end;
    inventory.Description = StockTextLeft(
        Format("Spis lokalizacji WMS %s (%s)", SheetNumber(sheet), sheet.Scope),
        kWmsCountDescriptionMax);
    inventories.CreateInventoryOf(inventory, products.Ids(), user);
    std::vector<TStockInventoryLine> kept;
    for (TStockInventoryLine line : inventory.Lines) {
      const auto item = bookOf.find(line.ProductId);
      const Currency d = item != bookOf.end() ? item->second->BookDifference : Currency();
      Currency counted = line.Stock + d;
      if (line.Stock < Currency() && !d.IsZero()) {
        // A negative book stands for no goods: the count brings it to what
        // the locations hold once corrected, and settles nothing short.
        counted = Larger(FWms->LocatedQuantity(sheet.CompanyId, sheet.WarehouseId,
                                               line.ProductId) +
                             item->second->LocatedDifference,
                         Currency());
      } else if (counted < Currency()) {
        if (d.IsZero()) {
          result.Plan.Warnings.push_back(
              Format("%s: stan księgowy na dzień spisu ujemny (%s) - towar bez różnicy pominięty "
                     "w inwentaryzacji.",
                     line.Code, FormatWmsQuantity(line.Stock)));
          continue;
        }
        result.Plan.Warnings.push_back(
            Format("%s: stan księgowy na dzień spisu (%s) mniejszy niż niedobór - RW do zera.",
                   item->second->ProductCode, FormatWmsQuantity(line.Stock)));
        counted = Currency();
      }
      line.Counted = counted;
      line.IsCounted = true;
      kept.push_back(std::move(line));
    }
    if (!kept.empty()) {
      inventory.Lines = std::move(kept);
      inventories.SaveInventory(inventory, user);
      const TStockCountResult settled =
          inventories.CloseInventory(sheet.CompanyId, inventory.Id, user);
      inventoryId = inventory.Id;
      result.InventoryNumber = inventory.Number();
      result.ReceiptNumber = settled.ReceiptNumber;
      result.IssueNumber = settled.IssueNumber;
      for (TStockDocument& d : FWms->Products().GetSourceDocuments(
               sheet.CompanyId, TStockSource::ssInventory, inventory.Id)) {
        if (d.Kind == TStockDocumentKind::sdkReceipt) receipt = std::move(d);
        else if (d.Kind == TStockDocumentKind::sdkIssue) issue = std::move(d);
      }
    } else {
      inventories.DeleteInventory(inventory.CompanyId, inventory.Id);
    }
  }

  // 3. The batch of each PW line: the one surplus batch the count found.
  for (const TStockLine& line : receipt.Lines) {
    std::vector<const TWmsCountCorrection*> batches;
    for (const TWmsCountCorrection& c : plan.Corrections) {
      if (c.ProductId != line.ProductId || !(CorrectionDifference(c) > Currency())) continue;
      const bool known = std::any_of(batches.begin(), batches.end(), [&](const auto* b) {
        return SameBatch(b->Batch, b->Expiry, c.Batch, c.Expiry);
      });
      if (!known) batches.push_back(&c);
    }
    TProduct product;
    if (batches.empty() || !FWms->Products().FindProductRow(line.ProductId, product) ||
        !product.TrackBatches)
      continue;
    if (batches.size() == 1) {
      if (!batches[0]->Batch.empty() || batches[0]->Expiry != 0)
        FWms->Products().SetLineBatch(sheet.CompanyId, line.Id, batches[0]->Batch,
                                       batches[0]->Expiry, 0, user);
    } else {
      result.Plan.Warnings.push_back(
          Format("%s: nadwyżka kilku partii - PW bez partii (uzupełnij partię w dokumencie).",
                 ProductText(product)));
    }
  }

  // 4. The correction moves, each linked for the part its document carries.
  std::unordered_map<int, Currency> gains =
      Coverable(plan.Book, true, CarriedQuantities(receipt, sheet.WarehouseId));
  std::unordered_map<int, Currency> losses =
      Coverable(plan.Book, false, CarriedQuantities(issue, sheet.WarehouseId));
  const std::string note = CountCorrectionNote(sheet);
  // Counts without a position stand at the journal's last move before the
  // close's corrections: they were planned against the stock of now.
  std::optional<int> closePosition;
  auto positionOf = [&](const std::optional<int>& position) {
    if (position) return *position;
    if (!closePosition) closePosition = LastMoveId(true);
    return *closePosition;
  };
  std::vector<TWmsMove> moves;
  std::vector<int> movePositions;  // of the count each move corrects
  for (const TWmsCountCorrection& c : plan.Corrections) {
    const Currency d = CorrectionDifference(c);
    const bool gain = d > Currency();
    const Currency q = Abs(d);
    const TWmsMoveKind kind = !gain ? TWmsMoveKind::wmkCountLoss
                              : bookMode ? TWmsMoveKind::wmkCountGain
                                         : TWmsMoveKind::wmkPutAway;
    const int documentId = gain ? receipt.Id : issue.Id;
    std::unordered_map<int, Currency>& amounts = gain ? gains : losses;
    Currency covered;
    if (documentId != 0) {
      const auto found = amounts.find(c.ProductId);
      if (found != amounts.end()) {
        covered = Smaller(found->second, q);
        found->second -= covered;
      }
    }
    const std::pair<Currency, int> parts[] = {{covered, documentId}, {q - covered, 0}};
    for (const auto& [quantity, document] : parts) {
      if (!(quantity > Currency())) continue;
      TWmsMove move = MakeWmsMove(sheet.CompanyId, sheet.WarehouseId, kind,
                                  gain ? 0 : c.LocationId, gain ? c.LocationId : 0, c.ProductId,
                                  quantity, c.Batch, c.Expiry);
      move.DocumentId = document;
      move.Note = note;
      moves.push_back(std::move(move));
      movePositions.push_back(positionOf(c.LastMoveId));
    }
  }
  for (TWmsCountSettlement& s : settled) s.Position = positionOf(s.Position);

  // 4a. Each correction linked to the sheet and its count's position, the
  // link carried in the move's own row (a copy of the row keeps it). The
  // links are written first, so that each move is inserted with its link
  // rather than updated (an update of a move runs the journal's balance
  // triggers): until its move has an id, the link names it by a stand-in no
  // move id takes (-1, -2, ... in the order of the moves), by which the
  // links' ids are read back in one statement; within the close's
  // transaction, so no stand-in is ever seen outside it.
  const TStockRepositoryFrame& frame = Frame();
  if (!moves.empty()) {
    auto link = frame.NewQuery(
        "INSERT INTO wms_spis_korekta (id_wms_ruch, id_wms_spis, ostatni_ruch) VALUES "
        "(:id_wms_ruch, :id_wms_spis, :ostatni_ruch)");
    for (size_t i = 0; i < moves.size(); ++i) {
      frame.SetParam(*link, "id_wms_ruch", Int(-static_cast<int>(i) - 1));
      frame.SetParam(*link, "id_wms_spis", Int(sheet.Id));
      frame.SetParam(*link, "ostatni_ruch", Int(movePositions[i]));
      link->Execute();
    }
    auto links = frame.NewQuery(
        "SELECT id, id_wms_ruch FROM wms_spis_korekta WHERE id_wms_ruch < 0 AND id_wms_spis = "
        ":id_wms_spis");
    frame.SetParam(*links, "id_wms_spis", Int(sheet.Id));
    for (links->Open(); !links->Eof(); links->Next()) {
      const size_t i = static_cast<size_t>(-links->Field(1).AsInteger() - 1);
      if (i < moves.size()) moves[i].CountLinkId = links->Field(0).AsInteger();
    }
    FWms->AddCorrectionMoves(moves, user);
    auto named =
        frame.NewQuery("UPDATE wms_spis_korekta SET id_wms_ruch = :id_wms_ruch WHERE id = :id");
    for (const TWmsMove& move : moves) {
      frame.SetParam(*named, "id_wms_ruch", Int(move.Id));
      frame.SetParam(*named, "id", Int(move.CountLinkId));
      named->Execute();
    }
  }
  result.MoveCount = static_cast<int>(moves.size());

  // 4b. What the close settled of each counted location.
  if (!settled.empty()) {
    auto settle = frame.NewQuery(
        "INSERT INTO wms_spis_rozliczenie (id_wms_spis, id_wms_lokalizacja, id_towar, partia, "
        "data_waznosci, ostatni_ruch, wiedza) VALUES (:id_wms_spis, :id_wms_lokalizacja, "
        ":id_towar, :partia, :data_waznosci, :ostatni_ruch, :wiedza)");
    for (const TWmsCountSettlement& s : settled) {
      frame.SetParam(*settle, "id_wms_spis", Int(sheet.Id));
      frame.SetParam(*settle, "id_wms_lokalizacja", Int(s.LocationId));
      frame.SetIdParam(*settle, "id_towar", s.ProductId);
      frame.SetTextParam(*settle, "partia", s.Batch);
      frame.SetDateParam(*settle, "data_waznosci", s.Expiry);
      frame.SetParam(*settle, "ostatni_ruch", Int(*s.Position));
      frame.SetParam(*settle, "wiedza", s.Knowledge ? Int(*s.Knowledge) : TDbValue());
      settle->Execute();
    }
  }

  // 5. The lines, each stating the quantities its correction used.
  for (const TClosedLine& closed : ClosedLines(sheet, plan.Corrections)) {
    if (closed.Line) {
      const TWmsCountLine& line = *closed.Line;
      if (!line.IsCounted || line.WmsQuantity != closed.Located || line.Counted != closed.Counted)
        UpdateCountLine(line.Id, closed.Located, closed.Counted, true, line.LastMoveId,
                        line.Knowledge);
    } else {
      const TWmsCountCorrection& c = *closed.Correction;
      InsertCountLine(sheet, c.LocationId, c.ProductId, c.Batch, c.Expiry, c.WmsQuantity, c.Counted,
                      true, std::nullopt, std::nullopt);
    }
  }

  // 6, 7. Blocks released, the sheet closed.
  ReleaseBlockedLocations(sheet, user);
  const TStockRepositoryFrame& f = Frame();
  auto update = f.NewQuery(
      "UPDATE wms_spis SET zamkniety = 1, tryb = :tryb, pw_nadwyzki = :pw_nadwyzki, "
      "id_inwentaryzacja = :id_inwentaryzacja, zmienil = :zmienil, data_modyfikacji = "
      ":data_modyfikacji, wersja = wersja + 1 WHERE id = :id");
  f.SetParam(*update, "tryb", Int(CountModeCode(plan.Mode)));
  f.SetParam(*update, "pw_nadwyzki", Int(f.BoolToInt(plan.BookExcess)));
  f.SetIdParam(*update, "id_inwentaryzacja", inventoryId);
  f.SetTextParam(*update, "zmienil", user);
  f.SetDateParam(*update, "data_modyfikacji", stamp);
  f.SetParam(*update, "id", Int(sheet.Id));
  update->Execute();
}

}  // namespace trelvik
