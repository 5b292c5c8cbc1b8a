// The plan of closing a count sheet and the close itself: the inventory of
// the book differences with its PW and RW, the batch of the PW lines, the
// count correction moves linked to those documents, the lines brought in
// line with the plan, the blocks released and the sheet closed, all in one
// transaction.
//
// A count states what its location held at its point of the move journal
// (the journal's last move when the count was set, or for goods left
// uncounted when the location was marked counted). The plan takes the
// item's moves into and out of the location recorded after that point back
// from the located stock of now, so the count's difference is the same
// whatever moved since, and the correction (that difference) brings the
// location to the count plus those moves: goods put away after the count
// stay, goods taken out are not booked again.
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
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/db/query.h"
#include "platform/db/transaction.h"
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

constexpr const char* kNoCountedLocations =
    "Żadna lokalizacja nie jest oznaczona jako spisana - różnice liczy się tylko w spisanych "
    "lokalizacjach.";

// Indexes of the sheet's lines per location, in line order.
std::unordered_map<int, std::vector<size_t>> LinesByLocation(
    const std::vector<TWmsCountLine>& lines) {
  std::unordered_map<int, std::vector<size_t>> result;
  for (size_t i = 0; i < lines.size(); ++i) result[lines[i].LocationId].push_back(i);
  return result;
}

TWmsCountCorrection CandidateOf(const TWmsCountLocation& location, int productId,
                                const std::string& code, const std::string& name,
                                const std::string& unit, const std::string& batch,
                                TDateTime expiry, Currency located) {
  TWmsCountCorrection c;
  c.LocationId = location.LocationId;
  c.LocationCode = location.LocationCode;
  c.ProductId = productId;
  c.ProductCode = code;
  c.ProductName = name;
  c.UnitName = unit;
  c.Batch = NormalizeBatch(batch);
  c.Expiry = NormalizeExpiry(expiry);
  c.WmsQuantity = located;
  return c;
}

// One candidate correction of a location's plan, with the journal position
// its count stands at and the net of its item's moves recorded after that.
struct TCandidate {
  explicit TCandidate(TWmsCountCorrection correction) : Correction(std::move(correction)) {}

  TWmsCountCorrection Correction;
  std::optional<int> LastMoveId;  // none: planned against the stock of now
  bool CountedLine = false;       // LastMoveId comes from a counted line
  Currency Moved;

  // A counted line's count; the candidate stands at the latest position of
  // its counted lines, or at none when one of them has none.
  void AddCount(const TWmsCountLine& line) {
    Correction.Counted += line.Counted;
    if (!CountedLine) LastMoveId = line.LastMoveId;
    else if (LastMoveId && line.LastMoveId) LastMoveId = std::max(*LastMoveId, *line.LastMoveId);
    else LastMoveId = std::nullopt;
    CountedLine = true;
  }
};

// The candidate a move of the location belongs to: the one of its product,
// batch and expiry as stored, else the first of the same batch (SameBatch),
// as the lines find theirs; null when the location neither holds nor lists
// the item.
TCandidate* CandidateOfMove(std::vector<TCandidate>& candidates, const TWmsMove& move) {
  const std::string batch = NormalizeBatch(move.Batch);
  const double expiry = NormalizeExpiry(move.Expiry).Value();
  TCandidate* same = nullptr;
  for (TCandidate& c : candidates) {
    if (c.Correction.ProductId != move.ProductId) continue;
    if (c.Correction.Batch == batch && c.Correction.Expiry.Value() == expiry) return &c;
    if (!same && SameBatch(c.Correction.Batch, c.Correction.Expiry, batch, move.Expiry)) same = &c;
  }
  return same;
}

// The product of a correction as ProductText writes it, with its unit.
TProduct ProductOf(const TWmsCountCorrection& correction) {
  TProduct product;
  product.Code = correction.ProductCode;
  product.Name = correction.ProductName;
  product.UnitName = correction.UnitName;
  return product;
}

std::string SignedQuantity(Currency value) {
  return (value > Currency() ? "+" : "") + FormatWmsQuantity(value);
}

// The net moves of one product of a location since its count.
struct TMovedProduct {
  int ProductId = 0;
  std::string Text, UnitName;
  Currency Net;
};

// Takes the moves recorded after each candidate's count back from its
// located quantity, which then states what the location held when it was
// counted; a move of an item the location neither holds nor lists stands
// against the location's mark. Warns per product moved since its count. A
// count that the moves after it prove short (more taken out than found and
// brought in) is raised to what left, so that the location is never
// corrected below 0. `productOf` gives a product the candidates lack.
void NetMovesSinceCount(const TWmsCountLocation& location, const std::vector<TWmsMove>& moves,
                        std::vector<TCandidate>& candidates,
                        const std::function<TProduct(int)>& productOf,
                        std::vector<std::string>& warnings) {
  std::vector<TMovedProduct> moved;
  for (const TWmsMove& move : moves) {
    TCandidate* candidate = CandidateOfMove(candidates, move);
    const std::optional<int> since = candidate ? candidate->LastMoveId : location.LastMoveId;
    if (!since || move.Id <= *since) continue;
    const Currency delta =
        move.ToLocationId == location.LocationId ? move.Quantity : -move.Quantity;
    if (candidate) candidate->Moved += delta;
    auto product = std::find_if(moved.begin(), moved.end(),
                                [&](const auto& m) { return m.ProductId == move.ProductId; });
    if (product == moved.end()) {
      const TProduct text =
          candidate ? ProductOf(candidate->Correction) : productOf(move.ProductId);
      product = moved.insert(moved.end(), {move.ProductId, ProductText(text), text.UnitName, {}});
    }
    product->Net += delta;
  }
  for (const TMovedProduct& m : moved) {
    warnings.push_back(Format(
        "Lokalizacja %s, %s: po spisie ruchy netto %s %s - różnica liczona od stanu lokalizacji "
        "z chwili spisu.",
        location.LocationCode, m.Text, SignedQuantity(m.Net), m.UnitName));
  }
  for (TCandidate& c : candidates) {
    if (c.Moved.IsZero()) continue;
    TWmsCountCorrection& correction = c.Correction;
    correction.WmsQuantity -= c.Moved;
    if (!(correction.Counted + c.Moved < Currency())) continue;
    const Currency found = correction.Counted;
    correction.Counted = -c.Moved;
    const std::string batch = BatchCaption(correction.Batch, correction.Expiry);
    warnings.push_back(Format(
        "Lokalizacja %s, %s%s: po spisie zdjęto netto %s %s, więcej niż spisano (%s) - ilość "
        "spisana podniesiona do %s.",
        location.LocationCode, ProductText(ProductOf(correction)),
        batch.empty() ? "" : ", partia " + batch,
        FormatWmsQuantity(correction.Counted), correction.UnitName, FormatWmsQuantity(found),
        FormatWmsQuantity(correction.Counted)));
  }
}

// The book change of one item in the plan's mode, with the placement
// warning when a surplus stays unexplained.
void SettleBookItem(TWmsCountPlan& plan, TWmsCountBookItem& item) {
  const bool placement = plan.Mode == TWmsCountMode::wcmPlacement;
  const Currency unlocated = Larger(item.Unlocated, Currency());
  if (!placement) {
    item.BookDifference = item.LocatedDifference;
  } else if (plan.BookExcess && item.LocatedDifference > Currency()) {
    item.BookDifference =
        item.LocatedDifference > unlocated ? item.LocatedDifference - unlocated : Currency();
  } else {
    item.BookDifference = Currency();
  }
  // Only a surplus is reported: a located difference of 0 or below leaves
  // nothing to explain, whatever the unlocated stock.
  if (placement && item.BookDifference.IsZero() && item.LocatedDifference > Currency() &&
      item.LocatedDifference > item.Unlocated) {
    plan.Warnings.push_back(
        Format("%s %s: spisano o %s %s więcej niż stan nierozlokowany - różnica zostaje do "
               "wyjaśnienia (raport uzgodnienia: do zebrania).",
               item.ProductCode, item.ProductName,
               FormatWmsQuantity(item.LocatedDifference - unlocated), item.UnitName));
  }
}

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

TWmsCountPlan TWmsCountRepository::Plan(int companyId, int warehouseId, int sheetId,
                                        TWmsCountMode mode, bool bookExcess) {
  // The sheet, the located stock and the moves since the counts from one
  // state of the database.
  TReadTransaction read(Frame().Connection());
  const TWmsCountSheet sheet = RequireSheet(sheetId);
  CheckSheetOwner(sheet, companyId, warehouseId);
  return PlanOfSheet(sheet, mode, bookExcess);
}

std::vector<TWmsMove> TWmsCountRepository::MovesSince(int locationId, int afterId) {
  // One range of each index by location (ix_wms_ruch_lokalizacja_do, _z):
  // their keys end in the move's id (the rowid on SQLite, the clustered key
  // on SQL Server), so only the moves after the count are read.
  const TStockRepositoryFrame& f = Frame();
  auto query = f.NewQuery(
      "SELECT id, id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, partia, data_waznosci, "
      "(ilosc + 0.0) AS ilosc FROM wms_ruch WHERE id_wms_lokalizacja_do = :id_lokalizacja AND id "
      "> :id_ruchu UNION ALL SELECT id, id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, "
      "partia, data_waznosci, (ilosc + 0.0) AS ilosc FROM wms_ruch WHERE id_wms_lokalizacja_z = "
      ":id_lokalizacja AND id > :id_ruchu ORDER BY id");
  f.SetParam(*query, "id_lokalizacja", Int(locationId));
  f.SetParam(*query, "id_ruchu", Int(afterId));
  std::vector<TWmsMove> moves;
  for (query->Open(); !query->Eof(); query->Next()) {
    TStockRowReader row(*query);
    TWmsMove& move = moves.emplace_back();
    move.Id = row.Int("id");
    move.FromLocationId = row.Int("id_wms_lokalizacja_z");
    move.ToLocationId = row.Int("id_wms_lokalizacja_do");
    move.ProductId = row.Int("id_towar");
    move.Batch = row.Text("partia");
    move.Expiry = row.Date("data_waznosci");
    move.Quantity = row.Money("ilosc");
  }
  return moves;
}

TWmsCountPlan TWmsCountRepository::PlanOfSheet(const TWmsCountSheet& sheet, TWmsCountMode mode,
                                               bool bookExcess) {
  TWmsCountPlan plan;
  plan.Mode = mode;
  plan.BookExcess = bookExcess && mode == TWmsCountMode::wcmPlacement;
  if (CountCountedLocations(sheet.Locations) == 0) {
    plan.Warnings.push_back(kNoCountedLocations);
    return plan;
  }

  const auto linesByLocation = LinesByLocation(sheet.Lines);
  for (const TWmsCountLocation& location : sheet.Locations) {
    if (!location.Counted) continue;
    std::vector<TCandidate> candidates;
    for (const TWmsStockItem& item :
         FWms->GetStock(sheet.CompanyId, sheet.WarehouseId, location.LocationId, 0)) {
      candidates.emplace_back(CandidateOf(location, item.ProductId, item.ProductCode,
                                          item.ProductName, item.UnitName, item.Batch,
                                          item.Expiry, item.Quantity));
    }
    const auto lines = linesByLocation.find(location.LocationId);
    if (lines != linesByLocation.end()) {
      for (size_t index : lines->second) {
        const TWmsCountLine& line = sheet.Lines[index];
        auto candidate = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
          return c.Correction.ProductId == line.ProductId &&
                 SameBatch(c.Correction.Batch, c.Correction.Expiry, line.Batch, line.Expiry);
        });
        if (candidate == candidates.end()) {
          candidates.emplace_back(CandidateOf(location, line.ProductId, line.ProductCode,
                                              line.ProductName, line.UnitName, line.Batch,
                                              line.Expiry, Currency()));
          candidate = candidates.end() - 1;
        }
        if (line.IsCounted) candidate->AddCount(line);
      }
    }
    // Uncounted goods were found missing when the location was marked
    // counted. A closed sheet's own corrections are moves after its counts:
    // netting them would plan its close again, so it is planned against the
    // stock of now.
    std::optional<int> since = location.LastMoveId;
    for (TCandidate& c : candidates) {
      if (!c.CountedLine) c.LastMoveId = location.LastMoveId;
      if (c.LastMoveId && (!since || *c.LastMoveId < *since)) since = c.LastMoveId;
    }
    if (since && !sheet.Closed) {
      NetMovesSinceCount(
          location, MovesSince(location.LocationId, *since), candidates,
          [&](int productId) {
            TProduct product;
            FWms->Products().FindProductRow(productId, product);
            return product;
          },
          plan.Warnings);
    }
    for (const TCandidate& c : candidates) {
      if (!CorrectionDifference(c.Correction).IsZero())
        AddCountCorrection(plan.Corrections, c.Correction);
    }
  }

  std::unordered_map<int, size_t> bookIndex;
  for (const TWmsCountCorrection& c : plan.Corrections) {
    auto found = bookIndex.find(c.ProductId);
    if (found == bookIndex.end()) {
      TWmsCountBookItem item;
      item.ProductId = c.ProductId;
      item.ProductCode = c.ProductCode;
      item.ProductName = c.ProductName;
      item.UnitName = c.UnitName;
      item.Unlocated = FWms->BookQuantity(sheet.WarehouseId, c.ProductId) -
                       FWms->LocatedQuantity(sheet.CompanyId, sheet.WarehouseId, c.ProductId);
      found = bookIndex.emplace(c.ProductId, plan.Book.size()).first;
      AddCountBookItem(plan.Book, item);
    }
    plan.Book[found->second].LocatedDifference += CorrectionDifference(c);
  }
  for (TWmsCountBookItem& item : plan.Book) SettleBookItem(plan, item);
  return plan;
}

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
    work.Plan = PlanOfSheet(sheet, mode, bookExcess);
    const TDateTime stamp = Frame().ClockNow();
    TDateTime first, last, start, end;
    OperationTimes(sheet.Id, first, last);
    CountPeriod(sheet, first, last, stamp, start, end);
    CloseBody(sheet, work, start, end, stamp, user);
    result = std::move(work);
  });
  return result;
}

void TWmsCountRepository::CloseBody(const TWmsCountSheet& sheet, TWmsCountResult& result,
                                    TDateTime start, TDateTime end, TDateTime stamp,
                                    const std::string& user) {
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
  const std::string note = "Spis " + SheetNumber(sheet);
  std::vector<TWmsMove> moves;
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
    }
  }
  if (!moves.empty()) FWms->AddCorrectionMoves(moves, user);
  result.MoveCount = static_cast<int>(moves.size());

  // 5. The lines, each stating the quantities its correction used.
  for (const TClosedLine& closed : ClosedLines(sheet, plan.Corrections)) {
    if (closed.Line) {
      const TWmsCountLine& line = *closed.Line;
      if (!line.IsCounted || line.WmsQuantity != closed.Located || line.Counted != closed.Counted)
        UpdateCountLine(line.Id, closed.Located, closed.Counted, true, line.LastMoveId);
    } else {
      const TWmsCountCorrection& c = *closed.Correction;
      InsertCountLine(sheet, c.LocationId, c.ProductId, c.Batch, c.Expiry, c.WmsQuantity,
                      c.Counted, true, std::nullopt);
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
