/*
 * Creates the wms_spis tables and upgrades them through numbered steps that RegisterWmsCountSchema
 * hands to the global migrator. The first functions only return CREATE TABLE text, and the step
 * functions execute it together with ALTER TABLE statements and data repairs. Later steps build on
 * earlier ones: V4 links existing wms_ruch moves to sheets by their note, and V5 replaces the
 * links that have no journal position with ones rebuilt from the closed lines. Throughout, a
 * position is a wms_ruch id, and ids are compared as the order in which moves were recorded.
 */
#include "wms/counts/wms_count_schema.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "foundation/db_dialect.h"
#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "stock/stock_schema_ddl.h"
#include "wms/counts/wms_count_repository.h"
#include "wms/wms_schema.h"

namespace trelvik {

namespace {

using namespace stock_schema;

// The unique constraint on company, year and number lets a move's note lead back to one sheet:
// LinkEarlierCorrections keys its map on the same three values. The inventory reference is
// nullable, so a sheet can exist without one.
std::string SheetTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis")
      .Column("id_firma", IntType(c), kNotNull)
      .Column("id_magazyn", IntType(c), kDefault0)
      .Column("rok", SmallType(c), kNotNull)
      .Column("numer_kolejny", IntType(c), kNotNull)
      .Column("data", DateTimeType(c), kNotNull)
      .Column("opis", TextType(c, 500))
      .Column("zakres", TextType(c, 200))
      .Column("slepy", SmallType(c), kDefault1)
      .Column("blokada", SmallType(c), kDefault0)
      .Column("zamkniety", SmallType(c), kDefault0)
      .Column("tryb", SmallType(c), kDefault1)
      .Column("pw_nadwyzki", SmallType(c), kDefault0)
      .Column("id_inwentaryzacja", IntType(c))
      .AuditColumns()
      .Constraint("CONSTRAINT fk_wms_spis_firma FOREIGN KEY (id_firma) REFERENCES firma (id)")
      .Constraint(
          "CONSTRAINT fk_wms_spis_inwentaryzacja FOREIGN KEY (id_inwentaryzacja) REFERENCES "
          "inwentaryzacja (id)")
      .Constraint("CONSTRAINT uq_wms_spis_numer UNIQUE (id_firma, rok, numer_kolejny)")
      .Constraint("CONSTRAINT ck_wms_spis_tryb CHECK (tryb IN (1, 2))")
      .Constraint("CONSTRAINT ck_wms_spis_zamkniety CHECK (zamkniety IN (0, 1))")
      .Sql();
}

// One row per location of a sheet. The unique pair also keeps the join in RebuildEarlierClose from
// returning a line twice, which would double its difference.
std::string SheetLocationTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_lokalizacja")
      .Column("id_wms_spis", IntType(c), kNotNull)
      .Column("id_wms_lokalizacja", IntType(c), kNotNull)
      .Column("kod_lokalizacji", TextType(c, 30))
      .Column("kolejnosc", IntType(c), kDefault0)
      .Column("spisana", SmallType(c), kDefault0)
      .Column("zablokowana", SmallType(c), kDefault0)
      .Constraint(
          "CONSTRAINT fk_wms_spis_lokalizacja_spis FOREIGN KEY (id_wms_spis) REFERENCES "
          "wms_spis (id)")
      .Constraint(
          "CONSTRAINT uq_wms_spis_lokalizacja UNIQUE (id_wms_spis, id_wms_lokalizacja)")
      .Sql();
}

// A null spisano means the line has no count yet, while 0 is a real count of nothing; hence no
// default here, and a check that lets null through. RebuildEarlierClose leaves null lines out, but
// a line with stan 4 and spisano 0 gives a loss of 4.
std::string LineTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_pozycja")
      .Column("id_wms_spis", IntType(c), kNotNull)
      .Column("id_wms_lokalizacja", IntType(c), kNotNull)
      .Column("id_towar", IntType(c), kNotNull)
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("stan", kDec, kDefault0)
      .Column("spisano", kDec)
      .Constraint(
          "CONSTRAINT fk_wms_spis_pozycja_spis FOREIGN KEY (id_wms_spis) REFERENCES wms_spis (id)")
      .Constraint(
          "CONSTRAINT fk_wms_spis_pozycja_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Constraint(
          "CONSTRAINT ck_wms_spis_pozycja_spisano CHECK (spisano IS NULL OR spisano >= 0)")
      .Sql();
}

// id_operacji is unique over the whole table, not per sheet, so inserting the same operation id
// again fails even under another sheet.
std::string OperationTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_operacja")
      .Column("id_wms_spis", IntType(c), kNotNull)
      .Column("id_operacji", TextType(c, 40), kNotNull)
      .Column("id_wms_spis_pozycja", IntType(c))
      .Column("ilosc", kDec, kDefault0)
      .Column("data", DateTimeType(c))
      .Column("uzytkownik", TextType(c, 100))
      .Constraint(
          "CONSTRAINT fk_wms_spis_operacja_spis FOREIGN KEY (id_wms_spis) REFERENCES "
          "wms_spis (id)")
      .Constraint("CONSTRAINT uq_wms_spis_operacja UNIQUE (id_operacji)")
      .Sql();
}

// At most one link per move, which the final UPDATE in AddCountKnowledgeV5 relies on when it reads
// a single link id for a move. The sheet may be null, for a correction whose note leads to no
// known sheet, and so may the position, when it could not be established.
std::string CorrectionLinkTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_korekta")
      .Column("id_wms_ruch", IntType(c), kNotNull)
      .Column("id_wms_spis", IntType(c))
      .Column("ostatni_ruch", IntType(c))
      .Constraint(
          "CONSTRAINT fk_wms_spis_korekta_spis FOREIGN KEY (id_wms_spis) REFERENCES wms_spis (id)")
      .Constraint("CONSTRAINT uq_wms_spis_korekta_ruch UNIQUE (id_wms_ruch)")
      .Sql();
}

// Two kinds of row share this table: with a null id_towar the row stands for the whole location,
// otherwise for one item in it. The position is required in both, so a writer needs a fallback
// when a count has none of its own.
std::string SettlementTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_rozliczenie")
      .Column("id_wms_spis", IntType(c), kNotNull)
      .Column("id_wms_lokalizacja", IntType(c), kNotNull)
      .Column("id_towar", IntType(c))
      .Column("partia", TextType(c, 50))
      .Column("data_waznosci", DateTimeType(c))
      .Column("ostatni_ruch", IntType(c), kNotNull)
      .Constraint(
          "CONSTRAINT fk_wms_spis_rozliczenie_spis FOREIGN KEY (id_wms_spis) REFERENCES "
          "wms_spis (id)")
      .Constraint(
          "CONSTRAINT fk_wms_spis_rozliczenie_towar FOREIGN KEY (id_towar) REFERENCES towar (id)")
      .Sql();
}

TDbValue IntValue(int value) { return TDbValue(int32_t{value}); }

// "<n>/<year>" of a note "Spis SPL <n>/<year>" as (year, n); false for any
// other note.
bool SheetOfNote(const std::string& note, int& year, int& sequence) {
  // The match is exact, including letter case and the trailing space. "Spis SPL 12/2024" leaves
  // "12/2024", giving sequence 12 and year 2024.
  constexpr std::string_view start = "Spis SPL ";
  if (!std::string_view(note).starts_with(start)) return false;
  const std::string rest = note.substr(start.size());
  const size_t slash = rest.find('/');
  // Both sides of the slash must be non-empty and at most nine digits long. The largest accepted
  // value, 999999999, fits in an int, so std::stoi below cannot throw for range.
  if (slash == std::string::npos || slash == 0 || slash + 1 == rest.size() || slash > 9 ||
      rest.size() - slash - 1 > 9)
    return false;
  // Only the first slash is exempt from the digit test, so a second slash, a sign, a space or any
  // text after the year makes the note unrecognised. The outputs are left untouched in that case.
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != slash && (rest[i] < '0' || rest[i] > '9')) return false;
  sequence = std::stoi(rest.substr(0, slash));
  year = std::stoi(rest.substr(slash + 1));
  return true;
}

// The moves this build's closes recorded before their corrections were
// linked, recognised as those closes did (IsCountCorrectionMove): each gets
// a link without a position, to the sheet its note names when the company
// has that sheet.
void LinkEarlierCorrections(TUniConnection& connection) {
  std::map<std::tuple<int, int, int>, int> sheets;  // (company, year, sequence) -> id
  {
    // Reads the sheets once into memory, so that each move is resolved by a map lookup instead of
    // a query of its own.
    TUniQuery query(connection, "SELECT id, id_firma, rok, numer_kolejny FROM wms_spis");
    for (query.Open(); !query.Eof(); query.Next())
      sheets[{query.Field(1).AsInteger(), query.Field(2).AsInteger(),
              query.Field(3).AsInteger()}] = query.Field(0).AsInteger();
  }
  struct TLink {
    int MoveId, SheetId;
  };
  // Links are collected first and inserted after the reading query has gone out of scope, so no
  // insert runs while the journal is still being read.
  std::vector<TLink> links;
  {
    // The WHERE clause only narrows the candidates; IsCountCorrectionMove makes the decision on
    // the filled move. A kind it should accept must therefore also pass this filter.
    TUniQuery query(connection,
                    "SELECT id, id_firma, rodzaj, id_wms_lokalizacja_z, id_wms_zadanie, uwagi "
                    "FROM wms_ruch WHERE rodzaj IN (6, 7) OR (rodzaj = 1 AND "
                    "id_wms_lokalizacja_z IS NULL) ORDER BY id");
    for (query.Open(); !query.Eof(); query.Next()) {
      TWmsMove move;
      move.Id = query.Field(0).AsInteger();
      move.CompanyId = query.Field(1).AsInteger();
      move.Kind = WmsMoveKindFromDb(query.Field(2).AsInteger());
      // Nulls become 0 or an empty string, the form in which the move is handed to
      // IsCountCorrectionMove.
      move.FromLocationId = query.Field(3).IsNull() ? 0 : query.Field(3).AsInteger();
      move.TaskId = query.Field(4).IsNull() ? 0 : query.Field(4).AsInteger();
      move.Note = query.Field(5).IsNull() ? std::string() : query.Field(5).AsString();
      if (!IsCountCorrectionMove(move)) continue;
      int year = 0, sequence = 0, sheetId = 0;
      if (SheetOfNote(move.Note, year, sequence)) {
        // The company is part of the key because two companies can both have a sheet 12/2024. When
        // nothing is found the id stays 0, and the link is still written, with a null sheet.
        const auto found = sheets.find({move.CompanyId, year, sequence});
        if (found != sheets.end()) sheetId = found->second;
      }
      links.push_back({move.Id, sheetId});
    }
  }
  // ostatni_ruch is not set here, so it stays null. RebuildEarlierCloses later recognises these
  // links by that null and deletes them.
  TUniQuery insert(connection,
                   "INSERT INTO wms_spis_korekta (id_wms_ruch, id_wms_spis) VALUES (:id_wms_ruch, "
                   ":id_wms_spis)");
  for (const TLink& link : links) {
    insert.SetParamIfPresent("id_wms_ruch", IntValue(link.MoveId));
    insert.SetParamIfPresent("id_wms_spis",
                             link.SheetId == 0 ? TDbValue() : IntValue(link.SheetId));
    insert.Execute();
  }
}

std::string KnowledgeTable(TUniConnection& c) {
  return TCreateTable(c, "wms_spis_wiedza").Column("ostatnia", IntType(c), kDefault0).Sql();
}

// Keeps null apart from 0, since 0 is a usable position (before the first move) while null means
// that none was recorded.
std::optional<int> OptionalInt(TDbField& field) {
  if (field.IsNull()) return std::nullopt;
  return field.AsInteger();
}

// What a closed line or a correction move is of: location, product, batch
// (letter case ignored, as SameBatch ignores it) and expiry.
using TItemKey = std::tuple<int, int, std::string, double>;

// Closed lines and journal moves both go through this function, so they compare equal despite
// differences in batch letter case or in how an expiry was stored. The cast to unsigned char
// matters: std::tolower is undefined for negative char values, which bytes above 127 can be.
TItemKey ItemKey(int location, int product, const std::string& batch, TDateTime expiry) {
  std::string folded = NormalizeBatch(batch);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return {location, product, folded, NormalizeExpiry(expiry).Value()};
}

// A closed sheet that kept no settlement: closed before they were kept.
struct TEarlierClose {
  int Id = 0, CompanyId = 0, WarehouseId = 0;
  // Decides which move kind counts as a gain of this sheet: a put-away when set, a count gain
  // otherwise.
  bool Placement = false;
  // Taken from the sheet's modification time, and used only when the corrections cannot be singled
  // out in the journal.
  TDateTime ClosedAt;
  std::string Note;
};

// Keeps the batch as the line spelled it, beside the folded text in its TItemKey, so settlements
// are not written in lower case. With several lines of one item, the spelling of the first line
// that has a position stays.
struct TCountedItem {
  int LocationId = 0, ProductId = 0;
  std::string Batch;
  TDateTime Expiry;
  int Position = 0;
};

// The settlements and links a close of this build would have written, for
// one sheet closed before they were kept: rebuilt from its counted
// locations, its closed lines (each states the located and counted
// quantity its correction used) and the moves carrying its note.
void RebuildEarlierClose(TUniConnection& connection, const TEarlierClose& sheet) {
  const TDbValue sheetId = IntValue(sheet.Id);
  // A location may be marked as counted without a position; its settlement then falls back to
  // closePosition.
  std::vector<std::pair<int, std::optional<int>>> marks;  // counted location, its mark
  {
    TUniQuery query(connection,
                    "SELECT id_wms_lokalizacja, ostatni_ruch FROM wms_spis_lokalizacja WHERE "
                    "id_wms_spis = :id_wms_spis AND spisana = 1 ORDER BY kolejnosc, id");
    query.SetParamIfPresent("id_wms_spis", sheetId);
    for (query.Open(); !query.Eof(); query.Next())
      marks.emplace_back(query.Field(0).AsInteger(), OptionalInt(query.Field(1)));
  }
  // The differences the closed lines state, per item and direction, and
  // each counted item at the latest position of its lines.
  std::map<TItemKey, Currency> gains, losses;
  // Holds only items with a recorded position. A line without one still adds to gains or losses
  // below, so the matching against the journal sees it.
  std::map<TItemKey, TCountedItem> counted;
  {
    TUniQuery query(connection,
                    "SELECT p.id_wms_lokalizacja, p.id_towar, p.partia, p.data_waznosci, (p.stan + "
                    "0.0) AS stan, (p.spisano + 0.0) AS spisano, p.ostatni_ruch FROM "
                    "wms_spis_pozycja p INNER JOIN wms_spis_lokalizacja sl ON sl.id_wms_spis = "
                    "p.id_wms_spis AND sl.id_wms_lokalizacja = p.id_wms_lokalizacja WHERE "
                    "p.id_wms_spis = :id_wms_spis AND sl.spisana = 1 AND p.spisano IS NOT NULL "
                    "ORDER BY p.id");
    query.SetParamIfPresent("id_wms_spis", sheetId);
    for (query.Open(); !query.Eof(); query.Next()) {
      TCountedItem item;
      item.LocationId = query.Field(0).AsInteger();
      item.ProductId = query.Field(1).AsInteger();
      item.Batch = query.Field(2).IsNull() ? std::string() : query.Field(2).AsString();
      item.Expiry = TStockRepositoryFrame::DateOf(query.Field(3));
      const TItemKey key = ItemKey(item.LocationId, item.ProductId, item.Batch, item.Expiry);
      // Counted minus located quantity. With stan 10 and spisano 7, d is -3 and losses gains 3, so
      // both maps hold positive amounts like the moves do. A zero difference must add no key,
      // because the maps are later compared for equality and an extra zero entry would prevent a
      // match.
      const Currency d = TStockRepositoryFrame::CurrencyOf(query.Field(5)) -
                         TStockRepositoryFrame::CurrencyOf(query.Field(4));
      if (d > Currency()) gains[key] += d;
      if (d < Currency()) losses[key] -= d;
      // Read after the differences are added, so skipping a line without a position does not lose
      // its quantity. Lines of one item at positions 40 and 55 are kept as 55.
      const std::optional<int> position = OptionalInt(query.Field(6));
      if (!position) continue;
      item.Position = *position;
      auto found = counted.find(key);
      if (found == counted.end())
        counted.emplace(key, item);
      else
        found->second.Position = std::max(found->second.Position, *position);
    }
  }
  // The moves of the sheet's note in the shapes its mode writes.
  struct TMoveRow {
    int Id;
    TItemKey Key;
    bool Loss;
    Currency Quantity;
  };
  std::vector<TMoveRow> moves;
  {
    // Notes repeat between companies, so the company and warehouse are compared too. COALESCE
    // treats a move without a warehouse as warehouse 0, the default of the sheet's column.
    TUniQuery query(connection,
                    "SELECT id, rodzaj, id_wms_lokalizacja_z, id_wms_lokalizacja_do, id_towar, "
                    "partia, data_waznosci, (ilosc + 0.0) AS ilosc, id_wms_zadanie FROM wms_ruch "
                    "WHERE uwagi = :uwagi AND id_firma = :id_firma AND COALESCE(id_magazyn, 0) = "
                    ":id_magazyn ORDER BY id");
    query.SetParamIfPresent("uwagi", TDbValue(sheet.Note));
    query.SetParamIfPresent("id_firma", IntValue(sheet.CompanyId));
    query.SetParamIfPresent("id_magazyn", IntValue(sheet.WarehouseId));
    for (query.Open(); !query.Eof(); query.Next()) {
      const TWmsMoveKind kind = WmsMoveKindFromDb(query.Field(1).AsInteger());
      const int from = query.Field(2).IsNull() ? 0 : query.Field(2).AsInteger();
      const int to = query.Field(3).IsNull() ? 0 : query.Field(3).AsInteger();
      const bool task = !query.Field(8).IsNull() && query.Field(8).AsInteger() != 0;
      // A correction has exactly one end: a loss leaves a location for nowhere, a gain arrives
      // from nowhere. Gains that belong to a task are excluded, which matters most in placement
      // mode, where the gain is an ordinary put-away kind.
      const bool loss = kind == TWmsMoveKind::wmkCountLoss && from != 0 && to == 0;
      const bool gain =
          to != 0 && from == 0 && !task &&
          kind == (sheet.Placement ? TWmsMoveKind::wmkPutAway : TWmsMoveKind::wmkCountGain);
      if (!loss && !gain) continue;
      const std::string batch = query.Field(5).IsNull() ? std::string() : query.Field(5).AsString();
      // The location is the end that is set, source for a loss and target for a gain, so the key
      // equals that of the closed line for the same place.
      const TItemKey key = ItemKey(loss ? from : to, query.Field(4).AsInteger(), batch,
                                   TStockRepositoryFrame::DateOf(query.Field(6)));
      moves.push_back({query.Field(0).AsInteger(), key, loss,
                       TStockRepositoryFrame::CurrencyOf(query.Field(7))});
    }
  }
  // A close wrote its corrections at once, one after another in the
  // journal: the stretch of the note's moves with no other move between
  // them whose sums are exactly the closed lines' differences is the
  // close's (certain). The note's other moves are not its corrections. Without one
  // such run every move of the note is a correction that cannot be told.
  std::vector<std::pair<size_t, size_t>> runs;  // [first, last) in `moves`
  for (size_t i = 0; i < moves.size(); ++i) {
    bool joined = false;
    if (i > 0) {
      // Counts the journal rows strictly between two neighbours, so a gap of unused ids does not
      // split a run but a foreign move does. With moves 10, 11 and 14 and a foreign 12, the runs
      // are [0, 2) and [2, 3). Moves of the same note dropped by the shape test also split. The
      // first move always opens a run, so runs.back() is never called on an empty vector.
      TUniQuery between(connection, "SELECT COUNT(*) FROM wms_ruch WHERE id > :od AND id < :do");
      between.SetParamIfPresent("od", IntValue(moves[i - 1].Id));
      between.SetParamIfPresent("do", IntValue(moves[i].Id));
      between.Open();
      joined = !between.Eof() && between.Field(0).AsInteger() == 0;
    }
    if (joined)
      runs.back().second = i + 1;
    else
      runs.emplace_back(i, i + 1);
  }
  std::vector<std::pair<size_t, size_t>> matching;
  for (const auto& [from, to] : runs) {
    // Every stretch of the run: a move of the note written just before or
    // after the close's (goods noted so) is not its correction.
    for (size_t first = from; first < to; ++first) {
      // The sums restart for each starting move and grow as the end advances, so each stretch is
      // tested once. For a gain of 5 and moves of +2 and +5, the sums are 2, then 7, then 5 from
      // the second move alone: only [1, 2) matches.
      std::map<TItemKey, Currency> in, out;
      for (size_t last = first; last < to; ++last) {
        (moves[last].Loss ? out : in)[moves[last].Key] += moves[last].Quantity;
        if (in == gains && out == losses) matching.emplace_back(first, last + 1);
      }
    }
  }
  // Two matches are as inconclusive as none: for a gain of 5, two moves of +5 each match alone,
  // and nothing tells which is the correction. A sheet without differences never matches, since a
  // stretch puts at least one key in its sums.
  const bool certain = matching.size() == 1;
  // Without a certain stretch the range stays at the whole list, so all the collected moves are
  // linked, marked as uncertain.
  size_t first = 0, last = moves.size();
  if (certain) std::tie(first, last) = matching.front();
  // Counts without a position stand where the close stood: before its
  // first correction, or, when it wrote none, at the journal's last move
  // recorded by its time.
  int closePosition = 0;
  if (certain) {
    // Positions are inclusive, so the correction itself must lie after it: a first correction with
    // id 501 gives 500.
    closePosition = moves[first].Id - 1;
  } else {
    // MAX over no rows yields a single row holding null, hence the second test. closePosition then
    // stays 0, before any move.
    TUniQuery query(connection, "SELECT MAX(id) FROM wms_ruch WHERE data <= :data");
    query.SetParamIfPresent("data", TDbValue(sheet.ClosedAt));
    query.Open();
    if (!query.Eof() && !query.Field(0).IsNull()) closePosition = query.Field(0).AsInteger();
  }
  {
    TUniQuery insert(connection,
                     "INSERT INTO wms_spis_korekta (id_wms_ruch, id_wms_spis, ostatni_ruch, pewna) "
                     "VALUES (:id_wms_ruch, :id_wms_spis, :ostatni_ruch, :pewna)");
    // A sheet without differences wrote nothing: no move of its note is
    // its correction.
    if (gains.empty() && losses.empty()) last = first;
    for (size_t i = first; i < last; ++i) {
      // A certain correction takes the position of its own item's count, and closePosition when
      // that item has none. An uncertain one gets a null position and pewna 0.
      const auto item = counted.find(moves[i].Key);
      insert.SetParamIfPresent("id_wms_ruch", IntValue(moves[i].Id));
      insert.SetParamIfPresent("id_wms_spis", sheetId);
      insert.SetParamIfPresent(
          "ostatni_ruch",
          !certain ? TDbValue()
                   : IntValue(item != counted.end() ? item->second.Position : closePosition));
      insert.SetParamIfPresent("pewna", IntValue(certain ? 1 : 0));
      insert.Execute();
    }
  }
  TUniQuery settle(connection,
                   "INSERT INTO wms_spis_rozliczenie (id_wms_spis, id_wms_lokalizacja, id_towar, "
                   "partia, data_waznosci, ostatni_ruch) VALUES (:id_wms_spis, "
                   ":id_wms_lokalizacja, :id_towar, :partia, :data_waznosci, :ostatni_ruch)");
  // Sets each parameter on every call, binding null explicitly, because the one statement is
  // reused and a value from the previous row must not carry over. Product 0, an empty batch and a
  // zero expiry are stored as null.
  auto write = [&](int location, int product, const std::string& batch, TDateTime expiry,
                   int position) {
    settle.SetParamIfPresent("id_wms_spis", sheetId);
    settle.SetParamIfPresent("id_wms_lokalizacja", IntValue(location));
    settle.SetParamIfPresent("id_towar", product == 0 ? TDbValue() : IntValue(product));
    settle.SetParamIfPresent("partia", batch.empty() ? TDbValue() : TDbValue(batch));
    settle.SetParamIfPresent("data_waznosci", expiry.Value() == 0 ? TDbValue() : TDbValue(expiry));
    settle.SetParamIfPresent("ostatni_ruch", IntValue(position));
    settle.Execute();
  };
  // Product 0 makes these the rows for a whole location. The item rows that follow need no
  // fallback, as only items with a position were kept.
  for (const auto& [location, mark] : marks)
    write(location, 0, "", TDateTime(), mark.value_or(closePosition));
  for (const auto& [key, item] : counted)
    write(item.LocationId, item.ProductId, NormalizeBatch(item.Batch), NormalizeExpiry(item.Expiry),
          item.Position);
}

// The delete has to run once, before the first sheet is rebuilt. It frees the unique move ids for
// the new links, and running it between sheets would also remove the uncertain links just written,
// which have a null position too.
void RebuildEarlierCloses(TUniConnection& connection) {
  // The links the previous step read from kinds and notes: none is kept.
  Execute(connection, "DELETE FROM wms_spis_korekta WHERE ostatni_ruch IS NULL");
  std::vector<TEarlierClose> sheets;
  {
    // The absence of settlements is what marks a sheet as closed earlier, so a sheet whose close
    // already wrote them is left alone.
    TUniQuery query(connection,
                    "SELECT s.id, s.id_firma, s.id_magazyn, s.rok, s.numer_kolejny, s.tryb, "
                    "s.data_modyfikacji FROM wms_spis s WHERE s.zamkniety = 1 AND NOT EXISTS "
                    "(SELECT 1 FROM wms_spis_rozliczenie r WHERE r.id_wms_spis = s.id) ORDER BY "
                    "s.id");
    for (query.Open(); !query.Eof(); query.Next()) {
      TEarlierClose& sheet = sheets.emplace_back();
      sheet.Id = query.Field(0).AsInteger();
      sheet.CompanyId = query.Field(1).AsInteger();
      sheet.WarehouseId = query.Field(2).AsInteger();
      // Only year and sequence are filled, to obtain the note text from CountCorrectionNote. That
      // text must equal the one stored in the moves, because RebuildEarlierClose compares uwagi
      // for equality.
      TWmsCountSheet numbered;
      numbered.Year = query.Field(3).AsInteger();
      numbered.Sequence = query.Field(4).AsInteger();
      sheet.Placement =
          CountModeFromCode(query.Field(5).AsInteger()) == TWmsCountMode::wcmPlacement;
      sheet.ClosedAt = TStockRepositoryFrame::DateOf(query.Field(6));
      sheet.Note = CountCorrectionNote(numbered);
    }
  }
  // Runs after the sheet query is closed, since each rebuild inserts into the settlement table
  // which that query tests.
  for (const TEarlierClose& sheet : sheets) RebuildEarlierClose(connection, sheet);
}

}  // namespace

// The sheet table comes first because the foreign keys of the other tables point to it. The
// company, product and inventory tables must already exist.
void CreateCountTablesV1(TUniConnection& connection) {
  Execute(connection, SheetTable(connection));
  Execute(connection, SheetLocationTable(connection));
  Execute(connection, LineTable(connection));
  Execute(connection,
          "CREATE INDEX ix_wms_spis_pozycja_spis ON wms_spis_pozycja (id_wms_spis, "
          "id_wms_lokalizacja)");
  Execute(connection, OperationTable(connection));
}

// The new columns carry no NOT NULL, so rows from before this step have a null position. The
// rebuild in V5 copes with that null for lines and locations alike.
void AddCountJournalPositionsV3(TUniConnection& connection) {
  // No index: the column is read with the sheet's lines and locations, which
  // the sheet's indexes find.
  for (const char* table : {"wms_spis_pozycja", "wms_spis_lokalizacja"})
    Execute(connection, std::string("ALTER TABLE ") + table + " ADD ostatni_ruch " +
                            IntType(connection));
}

// Both tables must exist before the links are filled in. Settlements for sheets already closed are
// not written here; their absence is how V5 finds those sheets.
void AddCountCorrectionLinksV4(TUniConnection& connection) {
  Execute(connection, CorrectionLinkTable(connection));
  Execute(connection, SettlementTable(connection));
  Execute(connection,
          "CREATE INDEX ix_wms_spis_rozliczenie_lokalizacja ON wms_spis_rozliczenie "
          "(id_wms_lokalizacja)");
  LinkEarlierCorrections(connection);
}

void AddCountKnowledgeV5(TUniConnection& connection) {
  Execute(connection, KnowledgeTable(connection));
  // Seeds the table with a row holding 0, so there is a value to read or update from the start.
  Execute(connection, "INSERT INTO wms_spis_wiedza (ostatnia) VALUES (0)");
  // "ADD" without "COLUMN": SQL Server and its compact mode need it, SQLite
  // takes it.
  for (const char* table : {"wms_spis_pozycja", "wms_spis_lokalizacja", "wms_spis_rozliczenie"})
    Execute(connection, std::string("ALTER TABLE ") + table + " ADD wiedza " + IntType(connection));
  // Holds the id of the link row in wms_spis_korekta, not of the sheet. It stays null for moves
  // that are not linked.
  Execute(connection, "ALTER TABLE wms_ruch ADD id_wms_spis_korekta " + IntType(connection));
  Execute(connection, "ALTER TABLE wms_spis_korekta ADD pewna " + SmallType(connection) +
                          std::string(kDefault1));
  // Must follow the ALTER that adds pewna, which the rebuild writes, and precede the UPDATE below,
  // which copies the link ids into the moves. Run later, the rebuilt links would be missing from
  // wms_ruch.
  RebuildEarlierCloses(connection);
  // Every link carried in its move's row.
  Execute(connection,
          "UPDATE wms_ruch SET id_wms_spis_korekta = (SELECT k.id FROM wms_spis_korekta k WHERE "
          "k.id_wms_ruch = wms_ruch.id) WHERE id IN (SELECT id_wms_ruch FROM wms_spis_korekta)");
}

// Registers the base warehouse schema first, as step 5 alters its wms_ruch table. A repeated call
// stops at HasModule and adds no step twice.
void RegisterWmsCountSchema() {
  RegisterWmsSchema();
  TDbMigrator& migrator = TDbMigrator::Global();
  if (migrator.HasModule(kWmsCountSchemaModule)) return;
  // The numbers fix the order the steps depend on: V4 and V5 read or extend what V1 and V3
  // created, so a new change belongs in a further number rather than in an existing step.
  migrator.AddProc(kWmsCountSchemaModule, 1, kWmsCountStepV1Description, &CreateCountTablesV1);
  migrator.AddProc(kWmsCountSchemaModule, 2, kWmsCountStepV2Description,
                   &TWmsCountRepository::CompleteClosedInventories);
  migrator.AddProc(kWmsCountSchemaModule, 3, kWmsCountStepV3Description,
                   &AddCountJournalPositionsV3);
  migrator.AddProc(kWmsCountSchemaModule, 4, kWmsCountStepV4Description,
                   &AddCountCorrectionLinksV4);
  migrator.AddProc(kWmsCountSchemaModule, 5, kWmsCountStepV5Description, &AddCountKnowledgeV5);
}

}  // namespace trelvik
