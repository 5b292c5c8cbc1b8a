// The close of count sheets against a model of its own: random sequences of
// goods put away, taken out and moved between locations, another program's
// moves from a location to itself, the office's count gains and losses with
// and without their documents, goods put away with notes that look like a
// close's, another program rewriting a close's corrections (DELETE + INSERT
// of the row, or an UPDATE of its other columns), and two to four sheets
// over shared locations counted, re-counted, marked and closed in every
// order and mode, new sheets made after closes (a batch counted by another
// program under a second spelling too). After every close the model and the
// database must agree on the book stock, the located stock and the PW and
// RW of the close's inventory.
//
// The model knows nothing of the repository's plan nor of journal
// positions. It numbers every event of the sequence in the order it
// happens (its clock) and, for every close, takes for each counted location
// and item what the sheet knew of it last: its latest count, else its
// mark. The newest knowledge of the item wins (another closed sheet's count
// or mark taken later, or the office's gain or loss recorded later), else
// the count plus the goods moved since (raised to the most that had left);
// counted lines of one item taken at different moments are parts of it,
// each earlier one brought to the latest by the goods moved between them
// (in or out), never below 0.
//
// TRELVIK_COUNT_SEEDS (how many, default 300) and TRELVIK_COUNT_SEED_FIRST
// (default 1) choose the seeds; scripts/count-checker runs thousands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "count_fixture.h"
#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/product_repository.h"

namespace trelvik {
namespace {

using testing::CountDb;
using testing::CountNow;

constexpr int kLocations = 2;
constexpr int kProducts = 3;  // two without batches, the last with batch "P1"
constexpr int kBatchProduct = 2;
const char* const kCodes[kProducts] = {"NK1", "BL1", "SR1"};

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// --- The model ----------------------------------------------------------------

struct TModel {
  enum class TEntry { Goods, Fix, Correction, None };
  struct TJournal {
    int Time;
    int Location;
    int Product;
    long Delta;
    TEntry Kind;
  };
  // A count of one line: when it was taken and what it found.
  struct TCount {
    int Time;
    long Quantity;
  };
  struct TSheet {
    std::set<int> Locations;
    std::map<int, int> Marks;  // location -> time of the first mark
    // (location, product) -> the lines' counts: [0] the line of the
    // product's own spelling, [1] the other program's second spelling.
    std::map<std::pair<int, int>, std::map<int, TCount>> Counts;
    bool Closed = false;
  };
  struct TOutcome {
    std::map<int, long> Receipt, Issue;  // per product, the close's PW and RW
  };

  int Time = 0;  // the clock: every event takes the next tick
  long Located[kLocations][kProducts] = {};
  long Book[kProducts] = {};
  std::vector<TJournal> Journal;
  std::vector<TSheet> Sheets;

  int Tick() { return ++Time; }
  void Enter(int location, int product, long delta, TEntry kind) {
    Journal.push_back({Time, location, product, delta, kind});
    if (delta != 0) Located[location][product] += delta;
  }
  void Goods(int location, int product, long delta) {
    Tick();
    Enter(location, product, delta, TEntry::Goods);
  }
  void Transfer(int from, int to, int product, long quantity) {
    Tick();
    Enter(from, product, -quantity, TEntry::Goods);
    Enter(to, product, quantity, TEntry::Goods);
  }
  void Fix(int location, int product, long delta) {
    Tick();
    Enter(location, product, delta, TEntry::Fix);
  }
  void Nothing() {
    Tick();
    Journal.push_back({Time, 0, 0, 0, TEntry::None});
  }

  // When a sheet knew an item of a counted location last: its counted
  // lines' latest count, else its mark.
  static int KnownAt(const TSheet& sheet, int location, int product) {
    const auto found = sheet.Counts.find({location, product});
    if (found == sheet.Counts.end() || found->second.empty()) return sheet.Marks.at(location);
    int latest = 0;
    for (const auto& [line, count] : found->second) latest = std::max(latest, count.Time);
    return latest;
  }

  TOutcome Close(int s, bool bookMode, bool excess) {
    TSheet& sheet = Sheets[s];
    long diff[kLocations][kProducts] = {};
    for (const auto& [location, mark] : sheet.Marks) {
      for (int p = 0; p < kProducts; ++p) {
        const int at = KnownAt(sheet, location, p);
        bool newer = false;
        for (size_t o = 0; o < Sheets.size(); ++o) {
          const TSheet& other = Sheets[o];
          if (static_cast<int>(o) == s || !other.Closed || !other.Marks.count(location)) continue;
          if (KnownAt(other, location, p) > at) newer = true;
        }
        for (const TJournal& j : Journal)
          if (j.Kind == TEntry::Fix && j.Location == location && j.Product == p && j.Time > at)
            newer = true;
        if (newer) continue;
        // The parts brought to the latest, then the goods since.
        long counted = 0;
        const auto lines = sheet.Counts.find({location, p});
        if (lines != sheet.Counts.end()) {
          for (const auto& [line, count] : lines->second) {
            long between = 0;
            for (const TJournal& j : Journal)
              if (j.Kind == TEntry::Goods && j.Location == location && j.Product == p &&
                  j.Time > count.Time && j.Time <= at)
                between += j.Delta;
            counted += std::max(count.Quantity + between, 0L);
          }
        }
        long net = 0, mostOut = 0;
        for (const TJournal& j : Journal) {
          if (j.Kind != TEntry::Goods || j.Location != location || j.Product != p || j.Time <= at)
            continue;
          net += j.Delta;
          mostOut = std::max(mostOut, -net);
        }
        diff[location][p] = std::max(counted, mostOut) + net - Located[location][p];
      }
    }
    TOutcome outcome;
    for (int p = 0; p < kProducts; ++p) {
      long located = 0, total = 0;
      for (int l = 0; l < kLocations; ++l) {
        located += Located[l][p];
        total += diff[l][p];
      }
      long change = 0;
      if (bookMode) {
        change = std::max(Book[p] + total, 0L) - Book[p];
      } else if (excess && total > 0) {
        const long unlocated = std::max(Book[p] - located, 0L);
        change = total > unlocated ? total - unlocated : 0;
      }
      if (change > 0) outcome.Receipt[p] = change;
      if (change < 0) outcome.Issue[p] = -change;
      Book[p] += change;
    }
    for (int l = 0; l < kLocations; ++l)
      for (int p = 0; p < kProducts; ++p)
        if (diff[l][p] != 0) {
          Tick();
          Enter(l, p, diff[l][p], TEntry::Correction);
        }
    sheet.Closed = true;
    return outcome;
  }
};

// --- The sequence against the database -----------------------------------------

class CountCloseChecker : public CountDb, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    CountDb::SetUp();
    for (int l = 0; l < kLocations; ++l)
      locations_[l] = SaveLocation(Format("A-%02d", l + 1)).Id;
    for (int p = 0; p < kProducts; ++p)
      products_[p] = AddProduct(kCodes[p], 1, 1, p == kBatchProduct);
  }

  std::string Batch(int p) const { return p == kBatchProduct ? "P1" : ""; }
  Currency Units(long quantity) { return testing::Qty(std::to_string(quantity).c_str()); }

  // A PW (receipt) or RW of the product; its id.
  int Document(int p, long quantity, bool receipt) {
    TStockDocument d = NewStockDocument(
        1, receipt ? TStockDocumentKind::sdkReceipt : TStockDocumentKind::sdkIssue, CountNow());
    Products().SaveDocument(d, "Biuro");
    TStockLine line =
        MakeStockLine(products_[p], Units(quantity), testing::Qty("2"), TStockLineRole::slrItem);
    Products().SaveLine(1, d.Id, line, "Biuro");
    if (!Batch(p).empty())
      Products().SetLineBatch(1, line.Id, Batch(p), TDateTime(), 0, "Biuro");
    return d.Id;
  }
  TWmsMove Move(TWmsMoveKind kind, int from, int to, int p, long quantity) {
    return MakeWmsMove(1, 0, kind, from < 0 ? 0 : locations_[from], to < 0 ? 0 : locations_[to],
                       products_[p], Units(quantity), Batch(p), TDateTime());
  }
  // Runs one event in a transaction of its own: all of it or, refused,
  // nothing (the model then takes nothing either).
  template <typename TWork>
  bool Try(TWork work) {
    Db().StartTransaction();
    try {
      work();
      Db().Commit();
      return true;
    } catch (const EWmsError&) {
    } catch (const EProductError&) {
    }
    Db().Rollback();
    return false;
  }

  long LocatedIn(int l, int p) {
    long total = 0;
    for (const TWmsStockItem& item : Wms().GetStock(1, 0, locations_[l], products_[p]))
      total += static_cast<long>(item.Quantity.ToDouble());
    return total;
  }
  // What differs between the database and the model after a close, empty
  // when nothing does.
  std::string Differences(const TModel& model, const TModel::TOutcome& outcome, int sheetId) {
    std::ostringstream out;
    for (int p = 0; p < kProducts; ++p) {
      const long book = static_cast<long>(Wms().BookQuantity(0, products_[p]).ToDouble());
      if (book != model.Book[p]) out << kCodes[p] << " book " << book << " model " << model.Book[p] << "; ";
      for (int l = 0; l < kLocations; ++l) {
        const long located = LocatedIn(l, p);
        if (located != model.Located[l][p])
          out << kCodes[p] << " A-0" << l + 1 << " located " << located << " model "
              << model.Located[l][p] << "; ";
      }
    }
    TWmsCountSheet sheet;
    Counts().FindSheetHeader(sheetId, sheet);
    std::map<int, long> receipt, issue;
    if (sheet.InventoryId != 0) {
      for (const TStockDocument& d :
           Products().GetSourceDocuments(1, TStockSource::ssInventory, sheet.InventoryId)) {
        for (const TStockLine& line : d.Lines) {
          const int p = static_cast<int>(std::find(products_, products_ + kProducts,
                                                   line.ProductId) - products_);
          const long quantity = std::labs(static_cast<long>(line.Quantity.ToDouble()));
          (d.Kind == TStockDocumentKind::sdkReceipt ? receipt : issue)[p] += quantity;
        }
      }
    }
    if (receipt != outcome.Receipt || issue != outcome.Issue) {
      out << "documents PW/RW:";
      for (const auto& [p, q] : receipt) out << " PW " << kCodes[p] << " " << q;
      for (const auto& [p, q] : issue) out << " RW " << kCodes[p] << " " << q;
      out << " model:";
      for (const auto& [p, q] : outcome.Receipt) out << " PW " << kCodes[p] << " " << q;
      for (const auto& [p, q] : outcome.Issue) out << " RW " << kCodes[p] << " " << q;
    }
    return out.str();
  }

  // Whether two sheets counted (or marked) one location at one journal
  // position.
  bool KnowledgeTiedInTheJournal() {
    const std::string known =
        "SELECT id_wms_spis AS s, id_wms_lokalizacja AS l, ostatni_ruch AS p FROM "
        "wms_spis_pozycja WHERE spisano IS NOT NULL AND ostatni_ruch IS NOT NULL UNION SELECT "
        "id_wms_spis, id_wms_lokalizacja, ostatni_ruch FROM wms_spis_lokalizacja WHERE spisana = "
        "1 AND ostatni_ruch IS NOT NULL";
    return Scalar("SELECT COUNT(*) FROM (" + known + ") a INNER JOIN (" + known +
                  ") b ON b.l = a.l AND b.p = a.p AND b.s <> a.s") > 0;
  }
  int locations_[kLocations] = {};
  int products_[kProducts] = {};
};

TEST_P(CountCloseChecker, EveryCloseAgreesWithTheModel) {
  std::mt19937 random(static_cast<unsigned>(GetParam()));
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  TModel model;
  std::vector<int> sheetIds;
  std::ostringstream log;  // what the seed did, for the failure's message
  const int sheetCount = 2 + pick(3);
  bool upgraded = false;
  const int steps = 40 + pick(30);

  auto close = [&](int s) {
    TModel::TSheet& sheet = model.Sheets[s];
    if (sheet.Closed || sheet.Marks.empty()) return true;
    const bool book = pick(3) != 0;
    const bool excess = !book && pick(2) == 0;
    log << "close S" << s + 1 << (book ? " book" : excess ? " placement+PW" : " placement")
        << "\n";
    Counts().CloseSheet(1, 0, sheetIds[s],
                        book ? TWmsCountMode::wcmBook : TWmsCountMode::wcmPlacement, excess,
                        "Ewa");
    const TModel::TOutcome outcome = model.Close(s, book, excess);
    const std::string differences = Differences(model, outcome, sheetIds[s]);
    EXPECT_EQ(differences, "") << "seed " << GetParam() << "\n" << log.str();
    return differences.empty();
  };

  for (int step = 0; step < steps; ++step) {
    const int l = pick(kLocations);
    int p = pick(kProducts);
    const long q = 1 + pick(6);
    switch (pick(20)) {
      case 0:
      case 1:
        if (Try([&] {
              Document(p, q, true);
              TWmsMove move = Move(TWmsMoveKind::wmkPutAway, -1, l, p, q);
              Wms().AddMove(move, "Ola");
            })) {
          model.Book[p] += q;
          model.Goods(l, p, q);
          log << "put away " << q << " " << kCodes[p] << " A-0" << l + 1 << "\n";
        }
        break;
      case 15:
        p = kBatchProduct;  // the batch taken out more often
        [[fallthrough]];
      case 2:
        if (q <= model.Located[l][p] && q <= model.Book[p] && Try([&] {
              Document(p, q, false);
              TWmsMove move = Move(TWmsMoveKind::wmkTakeOut, l, -1, p, q);
              Wms().AddMove(move, "Ola");
            })) {
          model.Book[p] -= q;
          model.Goods(l, p, -q);
          log << "take out " << q << " " << kCodes[p] << " A-0" << l + 1 << "\n";
        }
        break;
      case 3:
        if (q <= model.Located[l][p] && Try([&] {
              TWmsMove move = Move(TWmsMoveKind::wmkTransfer, l, 1 - l, p, q);
              Wms().AddMove(move, "Ola");
            })) {
          model.Transfer(l, 1 - l, p, q);
          log << "transfer " << q << " " << kCodes[p] << " A-0" << l + 1 << " -> A-0" << 2 - l
              << "\n";
        }
        break;
      case 4:
        AddMove(0, locations_[l], locations_[l], products_[p], std::to_string(q), Batch(p));
        model.Nothing();
        log << "self-move " << kCodes[p] << " A-0" << l + 1 << "\n";
        break;
      case 5: {
        // The office's gain or loss, with its document or without, through
        // the validated move or the correction path.
        const bool gain = pick(2) == 0, document = pick(2) == 0, checked = pick(2) == 0;
        if (!gain && (q > model.Located[l][p] || (document && q > model.Book[p]))) break;
        if (Try([&] {
              TWmsMove move = Move(gain ? TWmsMoveKind::wmkCountGain : TWmsMoveKind::wmkCountLoss,
                                   gain ? -1 : l, gain ? l : -1, p, q);
              if (document) move.DocumentId = Document(p, q, gain);
              move.Note = gain ? "" : "Uszkodzenie";
              if (checked && document) {
                Wms().AddMove(move, "Biuro");
              } else {
                std::vector<TWmsMove> moves{move};
                Wms().AddCorrectionMoves(moves, "Biuro");
              }
            })) {
          if (document) model.Book[p] += gain ? q : -q;
          model.Fix(l, p, gain ? q : -q);
          log << "office " << (gain ? "gain " : "loss ") << q << " " << kCodes[p] << " A-0"
              << l + 1 << (document ? " with document" : "") << "\n";
        }
        break;
      }
      case 6: {
        // Goods put away with a note that reads like a close's.
        const int named = 1 + pick(4);
        if (Try([&] {
              Document(p, q, true);
              TWmsMove move = Move(TWmsMoveKind::wmkPutAway, -1, l, p, q);
              move.Note = Format("Spis SPL %d/2026", named);
              Wms().AddMove(move, "Ola");
            })) {
          model.Book[p] += q;
          model.Goods(l, p, q);
          log << "put away " << q << " " << kCodes[p] << " A-0" << l + 1 << " note SPL " << named
              << "\n";
        }
        break;
      }
      case 7:
        if (static_cast<int>(model.Sheets.size()) < sheetCount) {
          TModel::TSheet sheet;
          TWmsCountScope scope;
          const int which = pick(3);  // or both
          for (int k = 0; k < kLocations; ++k)
            if (which == 2 || which == k) {
              sheet.Locations.insert(k);
              scope.LocationIds.push_back(locations_[k]);
            }
          sheetIds.push_back(NewSheet(scope).Id);
          model.Sheets.push_back(sheet);
          log << "sheet S" << model.Sheets.size() << " over " << which << "\n";
        }
        break;
      case 8:
      case 9:
      case 10: {
        // A count (or a re-count) of an open sheet: what lies there, give or
        // take a little.
        if (model.Sheets.empty()) break;
        const int s = pick(static_cast<int>(model.Sheets.size()));
        TModel::TSheet& sheet = model.Sheets[s];
        if (sheet.Closed || !sheet.Locations.count(l)) break;
        const long counted = std::max(0L, model.Located[l][p] + pick(5) - 2);
        Counts().SetCount(1, 0, sheetIds[s], locations_[l], products_[p], Batch(p), TDateTime(),
                          Units(counted), true, "Jan");
        auto& lines = sheet.Counts[{l, p}];
        // The count goes to the item's first line: the second spelling's
        // when another program wrote only that one.
        const int line = lines.count(0) || !lines.count(1) ? 0 : 1;
        lines[line] = {model.Tick(), counted};
        log << "S" << s + 1 << " counts " << counted << " " << kCodes[p] << " A-0" << l + 1
            << "\n";
        break;
      }
      case 11:
      case 14: {
        // Another program writes a count of the batch under its second
        // spelling, as a line of its own, where a sheet counted the batch
        // (taking its number of the knowledge sequence, as a count does).
        for (size_t s = 0; s < model.Sheets.size(); ++s) {
          TModel::TSheet& sheet = model.Sheets[s];
          auto& lines = sheet.Counts[{l, kBatchProduct}];
          if (sheet.Closed || !lines.count(0) || lines.count(1)) continue;
          const long counted = pick(4);
          Exec("UPDATE wms_spis_wiedza SET ostatnia = ostatnia + 1");
          Exec(
              Format("INSERT INTO wms_spis_pozycja (id_wms_spis, id_wms_lokalizacja, id_towar, "
                     "partia, stan, spisano, ostatni_ruch, wiedza) VALUES (%d, %d, %d, 'p1', 0, "
                     "%ld, (SELECT COALESCE(MAX(id), 0) FROM wms_ruch), (SELECT ostatnia FROM "
                     "wms_spis_wiedza))",
                     sheetIds[s], locations_[l], products_[kBatchProduct], counted));
          lines[1] = {model.Tick(), counted};
          log << "S" << s + 1 << " line p1 " << counted << " A-0" << l + 1 << "\n";
          break;
        }
        break;
      }
      case 12: {
        if (model.Sheets.empty()) break;
        const int s = pick(static_cast<int>(model.Sheets.size()));
        TModel::TSheet& sheet = model.Sheets[s];
        if (sheet.Closed || !sheet.Locations.count(l) || sheet.Marks.count(l)) break;
        Counts().SetLocationCounted(1, 0, sheetIds[s], locations_[l], true, "Jan");
        sheet.Marks[l] = model.Tick();
        log << "S" << s + 1 << " marks A-0" << l + 1 << "\n";
        break;
      }
      case 13:
        if (!model.Sheets.empty() && !close(pick(static_cast<int>(model.Sheets.size())))) return;
        break;
      case 16: {
        // Another program rewrites one of a close's corrections: the row
        // deleted and inserted again whole (a new id), or its other columns
        // updated. It stays the close's correction.
        const int64_t corrections =
            Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_spis_korekta IS NOT NULL");
        if (corrections == 0) break;
        const std::string which = Format(
            "(SELECT id FROM wms_ruch WHERE id_wms_spis_korekta IS NOT NULL ORDER BY id LIMIT 1 "
            "OFFSET %d)",
            pick(static_cast<int>(corrections)));
        if (pick(2) == 0) {
          // The note too once the link is carried in the row (the build
          // before found its corrections by their notes).
          Exec(std::string("UPDATE wms_ruch SET ") + (upgraded ? "uwagi = 'przepisana', " : "") +
               "uzytkownik = 'Inny program', data = '2026-03-15 08:00:00.000' WHERE id = " + which);
          log << "correction updated\n";
        } else {
          const std::string columns =
              "id_firma, id_magazyn, data, uzytkownik, rodzaj, id_wms_lokalizacja_z, "
              "id_wms_lokalizacja_do, id_towar, partia, data_waznosci, ilosc, id_wms_zadanie, "
              "id_magazyn_dokument, uwagi, id_wms_spis_korekta";
          Exec("CREATE TEMP TABLE przepisana AS SELECT * FROM wms_ruch WHERE id = " + which);
          Exec("DELETE FROM wms_ruch WHERE id IN (SELECT id FROM przepisana)");
          Exec("INSERT INTO wms_ruch (" + columns + ") SELECT " + columns + " FROM przepisana");
          Exec("DROP TABLE przepisana");
          log << "correction copied\n";
        }
        break;
      }
      case 19:
        // Once a seed: the database goes back to the schema before the
        // close kept its settlements and links (what was written so far
        // stays, as the build before wrote it) and is migrated again.
        // Only where journal positions alone order what the sheets knew:
        // the build before kept no other order.
        if (upgraded || KnowledgeTiedInTheJournal()) break;
        upgraded = true;
        DowngradeBeforeCountStepFour();
        Counts().CreateSchema();
        log << "database upgraded\n";
        break;
      case 17:
      case 18: {
        // A count of an item that another open sheet counted last, nothing
        // moved in between: which of them is newer only time tells.
        if (model.Sheets.size() < 2) break;
        const int s = pick(static_cast<int>(model.Sheets.size()));
        TModel::TSheet& sheet = model.Sheets[s];
        if (sheet.Closed || !sheet.Locations.count(l)) break;
        const long counted = std::max(0L, model.Located[l][p] + pick(3) - 1);
        Counts().SetCount(1, 0, sheetIds[s], locations_[l], products_[p], Batch(p), TDateTime(),
                          Units(counted), true, "Jan");
        auto& lines = sheet.Counts[{l, p}];
        const int line = lines.count(0) || !lines.count(1) ? 0 : 1;
        lines[line] = {model.Tick(), counted};
        if (!sheet.Marks.count(l)) {
          Counts().SetLocationCounted(1, 0, sheetIds[s], locations_[l], true, "Jan");
          sheet.Marks[l] = model.Tick();
        }
        log << "S" << s + 1 << " counts " << counted << " " << kCodes[p] << " A-0" << l + 1
            << " and marks\n";
        break;
      }
    }
  }
  // Every sheet with a counted location closed, in turn.
  for (size_t s = 0; s < model.Sheets.size(); ++s)
    if (!close(static_cast<int>(s))) return;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CountCloseChecker,
                         ::testing::Range(EnvInt("TRELVIK_COUNT_SEED_FIRST", 1),
                                          EnvInt("TRELVIK_COUNT_SEED_FIRST", 1) +
                                              EnvInt("TRELVIK_COUNT_SEEDS", 300)));

}  // namespace
}  // namespace trelvik
