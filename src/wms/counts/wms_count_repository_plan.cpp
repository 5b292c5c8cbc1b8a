// The plan of closing a count sheet: per location marked counted and per
// located or counted product, batch and expiry, the count against what the
// location held when it was counted, and per product the part of the
// difference that reaches the book stock in the chosen mode.
//
// A count states what its location held at its point of the move journal
// (the journal's last move when the count was set, or for goods left
// uncounted when the location was marked counted). The plan takes the
// item's goods moves into and out of the location recorded after that point
// back from the located stock of now, so the count's difference is the same
// whatever moved since, and the correction (that difference) brings the
// location to the count plus those moves: goods put away after the count
// stay, goods taken out are not booked again.
//
// What a move after the count means for it, in journal order:
//   goods in or out      netted; what left is summed as it goes, and a count
//                        below the most that had left at any moment is
//                        raised to it (those goods lay there when counted)
//   a count correction   not netted: another sheet's close fixed the record
//   (gain, loss, a       of what lies there, no goods came or went; the
//   close's put-away)    difference stands against the record so fixed
//   from the location    neither in nor out: not read
//   to itself

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/counts/wms_count_repository.h"

namespace trelvik {

namespace {

TDbValue Int(int value) { return TDbValue(int32_t{value}); }

Currency Larger(Currency a, Currency b) { return a < b ? b : a; }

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
// its count stands at and its item's goods moves recorded after that.
struct TCandidate {
  explicit TCandidate(TWmsCountCorrection correction) : Correction(std::move(correction)) {}

  TWmsCountCorrection Correction;
  std::optional<int> LastMoveId;  // none: planned against the stock of now
  bool CountedLine = false;       // LastMoveId comes from a counted line
  Currency Moved;                 // goods in less goods out since the count
  Currency MostOut;               // the most out less in at any moment since

  // A counted line's count; the candidate stands at the latest position of
  // its counted lines (its count is whole only then), or at none when one
  // of them has none.
  void AddCount(const TWmsCountLine& line) {
    Correction.Counted += line.Counted;
    if (!CountedLine) LastMoveId = line.LastMoveId;
    else if (LastMoveId && line.LastMoveId) LastMoveId = std::max(*LastMoveId, *line.LastMoveId);
    else LastMoveId = std::nullopt;
    CountedLine = true;
  }
  // A goods move of the item after the count, in journal order.
  void AddGoodsMove(Currency delta) {
    Moved += delta;
    MostOut = Larger(MostOut, -Moved);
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
  std::string text = FormatWmsQuantity(value);
  if (value > Currency()) text.insert(text.begin(), '+');
  return text;
}

// The net of one product's moves of a location since its count: its goods
// moves (Sheet empty), or the corrections of one other sheet.
struct TMovedProduct {
  std::string Sheet;
  int ProductId = 0;
  std::string Text, UnitName;
  Currency Net;
};

// Takes the goods moves recorded after each candidate's count back from its
// located quantity, which then states what the location held when it was
// counted; a move of an item the location neither holds nor lists stands
// against the location's mark. A count below the most that had left at any
// moment since it (more taken out than found and brought in by then) is
// raised to that, so that the location is never corrected below what left
// it. Another sheet's corrections are not netted: they fixed the record,
// and the difference stands against the record so fixed. Warns per product
// moved since its count, per other sheet and product corrected since, and
// per count raised. `productOf` gives a product the candidates lack.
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
    const std::string sheet = IsCountCorrectionMove(move) ? CorrectionMoveSheet(move) : "";
    if (candidate && sheet.empty()) candidate->AddGoodsMove(delta);
    auto product = std::find_if(moved.begin(), moved.end(), [&](const auto& m) {
      return m.ProductId == move.ProductId && m.Sheet == sheet;
    });
    if (product == moved.end()) {
      const TProduct text =
          candidate ? ProductOf(candidate->Correction) : productOf(move.ProductId);
      product = moved.insert(moved.end(),
                             {sheet, move.ProductId, ProductText(text), text.UnitName, {}});
    }
    product->Net += delta;
  }
  for (const TMovedProduct& m : moved) {
    if (!m.Sheet.empty()) continue;
    warnings.push_back(Format(
        "Lokalizacja %s, %s: po spisie ruchy netto %s %s - różnica liczona od stanu lokalizacji "
        "z chwili spisu.",
        location.LocationCode, m.Text, SignedQuantity(m.Net), m.UnitName));
  }
  for (const TMovedProduct& m : moved) {
    if (m.Sheet.empty()) continue;
    warnings.push_back(Format(
        "Lokalizacja %s, %s: po spisie korekta spisu %s netto %s %s - poprawia zapis stanu, nie "
        "jest ruchem towaru; różnica liczona od stanu z chwili spisu po tej korekcie.",
        location.LocationCode, m.Text, m.Sheet, SignedQuantity(m.Net), m.UnitName));
  }
  for (TCandidate& c : candidates) {
    TWmsCountCorrection& correction = c.Correction;
    correction.WmsQuantity -= c.Moved;
    if (!(correction.Counted < c.MostOut)) continue;
    const Currency found = correction.Counted;
    correction.Counted = c.MostOut;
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
  // on SQL Server), so only the moves after the count are read. A move from
  // the location to itself neither brings nor takes anything: each branch
  // leaves it out, so no row comes twice.
  const TStockRepositoryFrame& f = Frame();
  auto query = f.NewQuery(
      "SELECT id, rodzaj, id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, partia, "
      "data_waznosci, (ilosc + 0.0) AS ilosc, id_wms_zadanie, uwagi FROM wms_ruch WHERE "
      "id_wms_lokalizacja_do = :id_lokalizacja AND id > :id_ruchu AND "
      "COALESCE(id_wms_lokalizacja_z, 0) <> :id_lokalizacja UNION ALL SELECT id, rodzaj, "
      "id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, partia, data_waznosci, (ilosc + "
      "0.0) AS ilosc, id_wms_zadanie, uwagi FROM wms_ruch WHERE id_wms_lokalizacja_z = "
      ":id_lokalizacja AND id > :id_ruchu AND COALESCE(id_wms_lokalizacja_do, 0) <> "
      ":id_lokalizacja ORDER BY id");
  f.SetParam(*query, "id_lokalizacja", Int(locationId));
  f.SetParam(*query, "id_ruchu", Int(afterId));
  // Columns by position: a plan reads every move after its counts.
  std::vector<TWmsMove> moves;
  for (query->Open(); !query->Eof(); query->Next()) {
    TWmsMove& move = moves.emplace_back();
    move.Id = query->Field(0).AsInteger();
    move.Kind = WmsMoveKindFromDb(query->Field(1).AsInteger());
    move.FromLocationId = query->Field(2).AsInteger();
    move.ToLocationId = query->Field(3).AsInteger();
    move.ProductId = query->Field(4).AsInteger();
    move.Batch = query->Field(5).AsString();
    move.Expiry = TStockRepositoryFrame::DateOf(query->Field(6));
    move.Quantity = TStockRepositoryFrame::CurrencyOf(query->Field(7));
    move.TaskId = query->Field(8).AsInteger();
    move.Note = query->Field(9).AsString();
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

}  // namespace trelvik
