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
// Knowledge is ordered by when it became known. Every count, and every
// first mark of a location, takes the next number of one knowledge
// sequence shared by all sheets (wms_spis_wiedza), in the transaction that
// records it; a close settles each item at the number of the count (or
// mark) it applied. A count taken after another sheet's count is newer,
// whatever the journal did between them and in whatever order the sheets
// close: a count on a sheet made after a close, or taken after a close
// that wrote nothing, is newer than that close. The journal orders
// knowledge against moves: a count stands after every move up to its
// position. Knowledge from before the sequence was kept has no number and
// is ordered by its journal position alone; of two such at one position,
// the one a close applied first stands.
//
// The location ends at the newest knowledge of each item: the newest count
// (of any sheet, once its close applied it) or record fix, plus the goods
// moved since. What comes after a count of an item:
//   another close's settlement   a count of the item (or the location's
//   known after the count        mark, for an item that count had no line
//   (wms_spis_rozliczenie)       of) that became known later: that close
//                                settled the item, this count changes
//                                nothing it settled (a warning names the
//                                sheet)
//   a count gain or loss no      the office's fix of the record, newer
//   close linked, recorded       knowledge at its own position: likewise
//   after the count
//   a close's correction (its    not netted: it fixed the record of what
//   link carried in the move's   lay there to an older count, no goods came
//   row, wms_ruch.id_wms_spis_   or went; the difference stands against the
//   korekta, kept by a copy of   record so fixed
//   the row)
//   a move that cannot be told   a link that could not be made with
//   from a correction            certainty, or a count gain or loss without
//                                a link whose note is a close's: neither
//                                goods nor newer knowledge, named in a
//                                warning
//   any other move in or out     goods: netted; what left is summed as it
//   (whatever its kind or note)  goes, and a count below the most that had
//                                left at any moment is raised to it (those
//                                goods lay there when counted)
//   from the location to itself  neither in nor out: not read
// Two counted lines of one item at different positions (a batch stored in
// two spellings, counted apart) are two parts of it, brought to the later
// position: each earlier line by the item's goods moves between the two (in
// either spelling), put-aways added and take-outs subtracted, never below
// 0: goods that came after a part was counted lie in that part and are
// never written off.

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

using TJournalMove = TWmsCountJournalMove;

// Where a piece of knowledge stands: its journal position, then its number
// in the knowledge sequence (0 for knowledge from before the sequence was
// kept). The sequence follows time, as the positions do, so the pair orders
// what became known; only knowledge from before the sequence can tie.
using TKnownAt = std::pair<int, int>;

TKnownAt KnownAt(int position, const std::optional<int>& knowledge) {
  return {position, knowledge.value_or(0)};
}

// One counted line of a candidate: where it stands and what it found, with
// the item's goods moves between it and the candidate's position.
struct TLineCount {
  std::optional<int> Position;
  Currency Counted;
  Currency Between;  // goods in less out of the item after the line, up to the candidate's
                     // position
};

// One candidate correction of a location's plan, with the journal position
// its count stands at and its item's goods moves recorded after that.
struct TCandidate {
  explicit TCandidate(TWmsCountCorrection correction) : Correction(std::move(correction)) {}

  TWmsCountCorrection Correction;
  std::optional<int> LastMoveId;  // none: planned against the stock of now
  std::optional<int> Knowledge;   // the count's (or mark's) number in the knowledge sequence
  bool CountedLine = false;       // LastMoveId comes from a counted line
  std::vector<TLineCount> Lines;  // the counted lines
  Currency Moved;                 // goods in less goods out since the count
  Currency MostOut;               // the most out less in at any moment since
  // The newer knowledge that settled the item: the sheet's number, or the
  // office's fix (Fix true); empty when none.
  std::string NewerSheet;
  bool Fix = false;
  std::optional<TKnownAt> NewerAt;  // where it stands

  // A counted line's count; the candidate stands at the latest of its
  // counted lines, or at none when one of them has none.
  void AddCount(const TWmsCountLine& line) {
    Correction.Counted += line.Counted;
    Lines.push_back({line.LastMoveId, line.Counted, {}});
    if (!CountedLine) {
      LastMoveId = line.LastMoveId;
      Knowledge = line.Knowledge;
    } else if (LastMoveId && line.LastMoveId) {
      if (KnownAt(*LastMoveId, Knowledge) < KnownAt(*line.LastMoveId, line.Knowledge)) {
        LastMoveId = line.LastMoveId;
        Knowledge = line.Knowledge;
      }
    } else {
      LastMoveId = std::nullopt;
      Knowledge = std::nullopt;
    }
    CountedLine = true;
  }
  // A goods move of the item after the count, in journal order.
  void AddGoodsMove(Currency delta) {
    Moved += delta;
    MostOut = Larger(MostOut, -Moved);
  }
  // Knowledge of the item: another close's count or mark that became known
  // after the count (of two from before the sequence at one position, the
  // one applied first stands), or the office's fix recorded after it in the
  // journal (a move at the count's position or before it was counted with).
  void Supersede(TKnownAt at, const std::string& sheet, bool fix) {
    if (!LastMoveId) return;
    const TKnownAt own = KnownAt(*LastMoveId, Knowledge);
    if (fix ? at.first <= own.first : at < own) return;
    if (NewerAt && at <= *NewerAt) return;
    NewerAt = at;
    NewerSheet = sheet;
    Fix = fix;
  }
  bool Superseded() const { return NewerAt.has_value(); }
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

// "Lokalizacja <code>, <product>[, partia <batch>]": the head of a
// candidate's warnings.
std::string CandidateCaption(const TWmsCountLocation& location, const TWmsCountCorrection& c) {
  const std::string batch = BatchCaption(c.Batch, c.Expiry);
  return Format("Lokalizacja %s, %s%s", location.LocationCode, ProductText(ProductOf(c)),
                batch.empty() ? "" : ", partia " + batch);
}

bool IsCountGainOrLoss(const TWmsMove& move) {
  return move.Kind == TWmsMoveKind::wmkCountGain || move.Kind == TWmsMoveKind::wmkCountLoss;
}

// Whether a move cannot be told from a close's correction: its link is one
// that could not be made with certainty, or it carries no link and is a
// count gain or loss whose note is a close's (a correction whose row
// another program copied without its link reads so, as would the office's
// own fix noted so). It is neither goods nor newer knowledge: a warning
// names it.
bool IsUntold(const TJournalMove& move) {
  if (move.Linked) return !move.Certain;
  return IsCountGainOrLoss(move.Move) && IsCountCorrectionNote(move.Move.Note);
}

// Whether a move is the office's fix of what lies in the location: a count
// gain or loss that no close linked to itself and that is not untold.
bool IsRecordFix(const TJournalMove& move) {
  return !move.Linked && IsCountGainOrLoss(move.Move) && !IsUntold(move);
}

// Whether a move is a close's correction (of this or an older count): it
// fixed the record, no goods came or went.
bool IsCorrection(const TJournalMove& move) { return move.Linked || IsUntold(move); }

// The net of one product's moves of a location since its count: its goods
// moves (Sheet empty), or the corrections of one other sheet.
struct TMovedProduct {
  std::string Sheet;
  int ProductId = 0;
  std::string Text, UnitName;
  Currency Net;
};

// Newer knowledge first: each candidate another close settled at or after
// its count (that close's row of the item, else its row of the location),
// or the office fixed after it, changes nothing. Then the goods moves
// recorded after each remaining candidate's count are taken back from its
// located quantity, which then states what the location held when it was
// counted; a move of an item the location neither holds nor lists stands
// against the location's mark. A count below the most that had left at any
// moment since it (more taken out than found and brought in by then) is
// raised to that, so that the location is never corrected below what left
// it. Another close's corrections of older counts are not netted: they
// fixed the record, and the difference stands against the record so fixed.
// Warns per product moved since its count, per other sheet and product
// corrected since, per count superseded, per count raised and per count of
// earlier lines lowered. `productOf` gives a product the candidates lack.
void NetMovesSinceCount(const TWmsCountLocation& location,
                        const std::vector<TJournalMove>& moves,
                        const std::vector<TWmsCountSettlement>& settlements,
                        std::vector<TCandidate>& candidates,
                        const std::function<TProduct(int)>& productOf,
                        std::vector<std::string>& warnings) {
  // Other closes' settlements of the location, per sheet.
  std::unordered_map<int, std::vector<const TWmsCountSettlement*>> bySheet;
  for (const auto& s : settlements) bySheet[s.SheetId].push_back(&s);
  for (TCandidate& c : candidates) {
    if (!c.LastMoveId) continue;
    for (const auto& [sheetId, rows] : bySheet) {
      std::optional<TKnownAt> item, rest;
      for (const auto* s : rows) {
        const TKnownAt at = KnownAt(s->Position.value_or(0), s->Knowledge);
        if (s->ProductId == 0) {
          rest = std::max(rest.value_or(at), at);
        } else if (s->ProductId == c.Correction.ProductId &&
                   SameBatch(s->Batch, s->Expiry, c.Correction.Batch, c.Correction.Expiry)) {
          item = std::max(item.value_or(at), at);
        }
      }
      const std::optional<TKnownAt> at = item ? item : rest;
      if (at) c.Supersede(*at, rows.front()->Sheet, false);
    }
  }
  for (const auto& journal : moves) {
    if (!IsRecordFix(journal)) continue;
    if (TCandidate* c = CandidateOfMove(candidates, journal.Move))
      c->Supersede({journal.Move.Id, 0}, "", true);
  }

  std::vector<TMovedProduct> moved;
  std::vector<const TJournalMove*> untold;
  for (const auto& journal : moves) {
    const TWmsMove& move = journal.Move;
    const Currency delta =
        move.ToLocationId == location.LocationId ? move.Quantity : -move.Quantity;
    const bool goods = !IsCorrection(journal) && !IsRecordFix(journal);
    // Between an item's earlier counted lines and its position: every goods
    // move of the item, whichever spelling of its batch it carries.
    if (goods) {
      for (TCandidate& c : candidates) {
        if (!c.LastMoveId || c.Superseded() || c.Correction.ProductId != move.ProductId ||
            move.Id > *c.LastMoveId ||
            !SameBatch(c.Correction.Batch, c.Correction.Expiry, move.Batch, move.Expiry))
          continue;
        for (TLineCount& line : c.Lines)
          if (line.Position && *line.Position < move.Id) line.Between += delta;
      }
    }
    TCandidate* candidate = CandidateOfMove(candidates, move);
    if (candidate && candidate->Superseded()) continue;
    const std::optional<int> since = candidate ? candidate->LastMoveId : location.LastMoveId;
    if (!since || move.Id <= *since) continue;
    if (IsUntold(journal)) {
      untold.push_back(&journal);
      continue;
    }
    const std::string sheet = !journal.Linked          ? ""
                              : !journal.Sheet.empty() ? journal.Sheet
                                                       : CorrectionMoveSheet(move);
    if (candidate && goods) candidate->AddGoodsMove(delta);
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
  for (const TJournalMove* journal : untold) {
    const TWmsMove& move = journal->Move;
    const TCandidate* candidate = CandidateOfMove(candidates, move);
    const TProduct product =
        candidate ? ProductOf(candidate->Correction) : productOf(move.ProductId);
    warnings.push_back(Format(
        "Lokalizacja %s, %s: po spisie ruch %s %s z uwagą „%s” może być korektą spisu, której "
        "nie da się pewnie powiązać z jej spisem - nie jest liczony jako ruch towaru ani nowszy "
        "stan lokalizacji.",
        location.LocationCode, ProductText(product),
        SignedQuantity(move.ToLocationId == location.LocationId ? move.Quantity : -move.Quantity),
        product.UnitName, move.Note));
  }
  for (TCandidate& c : candidates) {
    TWmsCountCorrection& correction = c.Correction;
    if (c.Superseded()) {
      // The newer knowledge stands: the location keeps what it holds.
      warnings.push_back(
          c.Fix ? Format("%s: po spisie zapisano nadwyżkę lub niedobór poza spisem - nowszy stan "
                         "lokalizacji, ten spis go nie zmienia.",
                         CandidateCaption(location, correction))
                : Format("%s: spis %s ustalił stan lokalizacji w chwili tego spisu lub później - ten "
                         "spis go nie zmienia.",
                         CandidateCaption(location, correction), c.NewerSheet));
      correction.Counted = correction.WmsQuantity;
      continue;
    }
    // Earlier lines brought to the candidate's position: what came in
    // after a line lies in the part it counted, what left is taken from it,
    // never below 0.
    Currency counted;
    for (const TLineCount& line : c.Lines) {
      Currency now = line.Counted + line.Between;
      if (now < Currency()) now = Currency();
      counted += now;
    }
    if (!c.Lines.empty() && counted != correction.Counted) {
      warnings.push_back(Format(
          counted < correction.Counted
              ? "%s: pozycje spisane w różnych chwilach - towar zdjęty między nimi odliczony, "
                "ilość spisana %s zamiast %s."
              : "%s: pozycje spisane w różnych chwilach - towar odłożony między nimi doliczony, "
                "ilość spisana %s zamiast %s.",
          CandidateCaption(location, correction), FormatWmsQuantity(counted),
          FormatWmsQuantity(correction.Counted)));
      correction.Counted = counted;
    }
    correction.WmsQuantity -= c.Moved;
    if (!(correction.Counted < c.MostOut)) continue;
    const Currency found = correction.Counted;
    correction.Counted = c.MostOut;
    warnings.push_back(Format(
        "%s: po spisie zdjęto netto %s %s, więcej niż spisano (%s) - ilość spisana podniesiona "
        "do %s.",
        CandidateCaption(location, correction), FormatWmsQuantity(correction.Counted),
        correction.UnitName, FormatWmsQuantity(found), FormatWmsQuantity(correction.Counted)));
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

std::vector<TWmsCountJournalMove> TWmsCountRepository::MovesSince(int locationId, int afterId) {
  // One range of each index by location (ix_wms_ruch_lokalizacja_do, _z):
  // their keys end in the move's id (the rowid on SQLite, the clustered key
  // on SQL Server), so only the moves after the count are read. A move from
  // the location to itself neither brings nor takes anything: each branch
  // leaves it out, so no row comes twice. The close's link a move carries
  // in its row is read with it, by the link's key (most moves carry none).
  const TStockRepositoryFrame& f = Frame();
  static const std::string kColumns =
      "SELECT wms_ruch.id, wms_ruch.rodzaj, wms_ruch.id_wms_lokalizacja_z, "
      "wms_ruch.id_wms_lokalizacja_do, wms_ruch.id_towar, wms_ruch.partia, "
      "wms_ruch.data_waznosci, (wms_ruch.ilosc + 0.0) AS ilosc, wms_ruch.id_wms_zadanie, "
      "wms_ruch.uwagi, k.id AS korekta, k.pewna, s.rok, s.numer_kolejny FROM wms_ruch LEFT JOIN "
      "wms_spis_korekta k ON k.id = wms_ruch.id_wms_spis_korekta LEFT JOIN wms_spis s ON s.id = "
      "k.id_wms_spis WHERE ";
  auto query =
      f.NewQuery(kColumns +
                 "wms_ruch.id_wms_lokalizacja_do = :id_lokalizacja AND wms_ruch.id > :id_ruchu AND "
                 "COALESCE(wms_ruch.id_wms_lokalizacja_z, 0) <> :id_lokalizacja UNION ALL " +
                 kColumns +
                 "wms_ruch.id_wms_lokalizacja_z = :id_lokalizacja AND wms_ruch.id > :id_ruchu AND "
                 "COALESCE(wms_ruch.id_wms_lokalizacja_do, 0) <> :id_lokalizacja ORDER BY 1");
  f.SetParam(*query, "id_lokalizacja", Int(locationId));
  f.SetParam(*query, "id_ruchu", Int(afterId));
  // Columns by position: a plan reads every move after its counts.
  std::vector<TWmsCountJournalMove> moves;
  for (query->Open(); !query->Eof(); query->Next()) {
    TWmsCountJournalMove& journal = moves.emplace_back();
    TWmsMove& move = journal.Move;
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
    if (query->Field(10).IsNull()) continue;
    journal.Linked = true;
    journal.Certain = query->Field(11).AsInteger() != 0;
    if (!query->Field(13).IsNull()) {
      TWmsCountSheet sheet;
      sheet.Year = query->Field(12).AsInteger();
      sheet.Sequence = query->Field(13).AsInteger();
      journal.Sheet = SheetNumber(sheet);
    }
  }
  return moves;
}

std::unordered_map<int, std::vector<TWmsCountSettlement>> TWmsCountRepository::SettlementsOf(
    const TWmsCountSheet& sheet) {
  // The other closes' rows of the sheet's counted locations, through the
  // settlements' index by location.
  const TStockRepositoryFrame& f = Frame();
  auto query = f.NewQuery(
      "SELECT k.id_wms_lokalizacja, k.id_wms_spis, s.rok, s.numer_kolejny, k.id_towar, "
      "k.partia, k.data_waznosci, k.ostatni_ruch, k.wiedza FROM wms_spis_lokalizacja sl INNER JOIN "
      "wms_spis_rozliczenie k ON k.id_wms_lokalizacja = sl.id_wms_lokalizacja INNER JOIN "
      "wms_spis s ON s.id = k.id_wms_spis WHERE sl.id_wms_spis = :id_wms_spis AND sl.spisana = 1 "
      "AND k.id_wms_spis <> :id_wms_spis");
  f.SetParam(*query, "id_wms_spis", Int(sheet.Id));
  std::unordered_map<int, std::vector<TWmsCountSettlement>> result;
  for (query->Open(); !query->Eof(); query->Next()) {
    TWmsCountSettlement row;
    row.LocationId = query->Field(0).AsInteger();
    row.SheetId = query->Field(1).AsInteger();
    TWmsCountSheet other;
    other.Year = query->Field(2).AsInteger();
    other.Sequence = query->Field(3).AsInteger();
    row.Sheet = SheetNumber(other);
    row.ProductId = query->Field(4).IsNull() ? 0 : query->Field(4).AsInteger();
    row.Batch = query->Field(5).IsNull() ? std::string() : query->Field(5).AsString();
    row.Expiry = TStockRepositoryFrame::DateOf(query->Field(6));
    row.Position = query->Field(7).AsInteger();
    if (!query->Field(8).IsNull()) row.Knowledge = query->Field(8).AsInteger();
    result[row.LocationId].push_back(std::move(row));
  }
  return result;
}

TWmsCountPlan TWmsCountRepository::PlanOfSheet(const TWmsCountSheet& sheet, TWmsCountMode mode,
                                               bool bookExcess,
                                               std::vector<TWmsCountSettlement>* settled) {
  TWmsCountPlan plan;
  plan.Mode = mode;
  plan.BookExcess = bookExcess && mode == TWmsCountMode::wcmPlacement;
  if (CountCountedLocations(sheet.Locations) == 0) {
    plan.Warnings.push_back(kNoCountedLocations);
    return plan;
  }

  const auto linesByLocation = LinesByLocation(sheet.Lines);
  // What the other closes settled and linked, read once for the sheet when
  // one of its counts has a position to compare.
  std::optional<int> earliest;
  auto earlier = [&](const std::optional<int>& position) {
    if (position && (!earliest || *position < *earliest)) earliest = position;
  };
  for (const TWmsCountLocation& location : sheet.Locations)
    if (location.Counted) earlier(location.LastMoveId);
  for (const TWmsCountLine& line : sheet.Lines)
    if (line.IsCounted) earlier(line.LastMoveId);
  std::unordered_map<int, std::vector<TWmsCountSettlement>> settlements;
  if (earliest && !sheet.Closed) settlements = SettlementsOf(sheet);
  static const std::vector<TWmsCountSettlement> kNone;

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
    // counted. The moves are read from the earliest position of the
    // location's counts and lines. A closed sheet's own corrections are
    // moves after its counts: netting them would plan its close again, so
    // it is planned against the stock of now.
    std::optional<int> since = location.LastMoveId;
    for (TCandidate& c : candidates) {
      if (!c.CountedLine) {
        c.LastMoveId = location.LastMoveId;
        c.Knowledge = location.Knowledge;
      }
      if (c.LastMoveId && (!since || *c.LastMoveId < *since)) since = c.LastMoveId;
      if (c.LastMoveId)
        for (const TLineCount& line : c.Lines)
          if (line.Position && *line.Position < *since) since = line.Position;
    }
    if (since && !sheet.Closed) {
      const std::vector<TJournalMove> moves = MovesSince(location.LocationId, *since);
      const auto found = settlements.find(location.LocationId);
      NetMovesSinceCount(
          location, moves, found != settlements.end() ? found->second : kNone, candidates,
          [&](int productId) {
            TProduct product;
            FWms->Products().FindProductRow(productId, product);
            return product;
          },
          plan.Warnings);
    }
    if (settled) {
      // What this close settles: the location at its mark, and each counted
      // item at its count.
      TWmsCountSettlement rest;
      rest.LocationId = location.LocationId;
      rest.Position = location.LastMoveId;
      rest.Knowledge = location.Knowledge;
      settled->push_back(rest);
      for (const TCandidate& c : candidates) {
        if (!c.CountedLine) continue;
        TWmsCountSettlement item = rest;
        item.ProductId = c.Correction.ProductId;
        item.Batch = c.Correction.Batch;
        item.Expiry = c.Correction.Expiry;
        item.Position = c.LastMoveId;
        item.Knowledge = c.Knowledge;
        settled->push_back(std::move(item));
      }
    }
    for (TCandidate& c : candidates) {
      c.Correction.LastMoveId = c.LastMoveId;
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
