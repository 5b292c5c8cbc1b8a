// A database of the build before the count close kept its settlements and
// links (the count tables of migration steps 1 to 3 only), written by that
// build and stored in data/spis_v3.db: five locations, each with a story of
// goods, counts and the office's fixes, one sheet closed there and five
// left open. This build migrates it and closes the open sheets; each must
// end exactly as the same stories do on a database this build made:
//   U-01  5 counted, 10 put away with a note like a close's     15
//   U-02  5 counted, the office's loss of 2                     3
//   U-03  5 counted, the office's gain of 4                     9
//   U-04  5 counted by SPL 4, 8 counted later by SPL 5 and
//         closed by the build before (no settlement kept)       8
//   U-05  8 of 10 counted, 2 taken out                          6

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "count_fixture.h"
#include "foundation/migrator.h"
#include "platform/db/query.h"
#include "platform/text.h"

namespace trelvik {
namespace {

using testing::CountDb;
using testing::CountNow;
using ::testing::ElementsAreArray;
using testing::Qty;

// The stories, as the build before wrote them into the stored database.
class CountUpgrade : public CountDb {
 protected:
  // Five locations with a product each, their sheets made first (SPL 1 to
  // SPL 6/2026), then each location's story up to the closes left open.
  int Document(int product, const char* quantity, bool receipt) {
    TStockDocument d = NewStockDocument(
        1, receipt ? TStockDocumentKind::sdkReceipt : TStockDocumentKind::sdkIssue, CountNow());
    Products().SaveDocument(d, "Biuro");
    TStockLine line = MakeStockLine(product, Qty(quantity), Qty("2"), TStockLineRole::slrItem);
    Products().SaveLine(1, d.Id, line, "Biuro");
    return d.Id;
  }
  void Goods(int product, int location, const char* quantity, bool in, const char* note = "") {
    Document(product, quantity, in);
    TWmsMove move =
        MakeWmsMove(1, 0, in ? TWmsMoveKind::wmkPutAway : TWmsMoveKind::wmkTakeOut,
                    in ? 0 : location, in ? location : 0, product, Qty(quantity), "", TDateTime());
    move.Note = note;
    Wms().AddMove(move, "Ola");
  }
  void Office(int product, int location, const char* quantity, bool gain) {
    TWmsMove move = MakeWmsMove(
        1, 0, gain ? TWmsMoveKind::wmkCountGain : TWmsMoveKind::wmkCountLoss, gain ? 0 : location,
        gain ? location : 0, product, Qty(quantity), "", TDateTime());
    move.DocumentId = Document(product, quantity, gain);
    move.Note = gain ? "" : "Uszkodzenie";
    std::vector<TWmsMove> moves{move};
    Wms().AddCorrectionMoves(moves, "Biuro");
  }
  void Count(int sheet, int location, int product, const char* quantity) {
    Counts().SetCount(1, 0, sheet, location, product, "", TDateTime(), Qty(quantity), true, "Jan");
    Counts().SetLocationCounted(1, 0, sheet, location, true, "Jan");
  }
  void Stories() {
    int location[5], product[5];
    for (int i = 0; i < 5; ++i) {
      location[i] = SaveLocation(Format("U-0%d", i + 1)).Id;
      product[i] = AddProduct(Format("T%d", i + 1));
    }
    auto sheetOf = [&](int i) {
      TWmsCountScope scope;
      scope.LocationIds = {location[i]};
      return NewSheet(scope).Id;
    };
    const int noted = sheetOf(0), loss = sheetOf(1), gain = sheetOf(2), older = sheetOf(3),
              newer = sheetOf(3), taken = sheetOf(4);
    // U-01: 5 counted, then 10 put away with a note like a close's.
    Goods(product[0], location[0], "5", true);
    Count(noted, location[0], product[0], "5");
    Goods(product[0], location[0], "10", true, "Spis SPL 1/2026");
    // U-02 and U-03: 5 counted, then the office's loss of 2 and gain of 4.
    Goods(product[1], location[1], "5", true);
    Count(loss, location[1], product[1], "5");
    Office(product[1], location[1], "2", false);
    Goods(product[2], location[2], "5", true);
    Count(gain, location[2], product[2], "5");
    Office(product[2], location[2], "4", true);
    // U-04: 5 counted by SPL 4, 8 counted later by SPL 5 and closed.
    Goods(product[3], location[3], "5", true);
    Count(older, location[3], product[3], "5");
    AddMove(0, location[4], location[4], product[4], "1");
    Count(newer, location[3], product[3], "8");
    Counts().CloseSheet(1, 0, newer, TWmsCountMode::wcmBook, false, "Ewa");
    // U-05: 8 of 10 counted, then 2 taken out.
    Goods(product[4], location[4], "10", true);
    Count(taken, location[4], product[4], "8");
    Goods(product[4], location[4], "2", false);
  }

  // Switches the test's repositories to a copy of the stored database,
  // migrated by this build.
  void OpenStoredDatabase() {
    counts_.reset();
    wms_.reset();
    products_.reset();
    db_.reset();
    const std::string file = dir_.File("zapisana.db");
    std::filesystem::copy_file(std::string(TRELVIK_COUNT_DATA_DIR) + "/spis_v3.db", file);
    db_ = std::make_unique<TUniConnection>();
    db_->ProviderName = "SQLite";
    db_->Database = file;
    db_->Connect();
    products_ = std::make_unique<TProductRepository>(db_.get());
    wms_ = std::make_unique<TWmsRepository>(db_.get(), products_.get());
    counts_ = std::make_unique<TWmsCountRepository>(wms_.get());
    products_->SetClock(&CountNow);
    wms_->SetClock(&CountNow);
    ASSERT_EQ(Scalar("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'WmsSpis'"), 3);
    Counts().CreateSchema();
  }

  // Closes the open sheets in turn (book mode) and tells what each left:
  // per close its warnings and the PW/RW of its inventory, then every
  // location's and product's stock.
  std::vector<std::string> CloseTheOpenSheets() {
    std::vector<std::string> told;
    std::vector<int> open;
    {
      TUniQuery q(Db(), "SELECT id FROM wms_spis WHERE zamkniety = 0 ORDER BY id");
      for (q.Open(); !q.Eof(); q.Next()) open.push_back(q.Field(0).AsInteger());
    }
    for (int sheet : open) {
      const TWmsCountResult result =
          Counts().CloseSheet(1, 0, sheet, TWmsCountMode::wcmBook, false, "Ewa");
      for (const std::string& warning : result.Plan.Warnings) told.push_back(warning);
      TWmsCountSheet closed;
      Counts().FindSheetHeader(sheet, closed);
      if (closed.InventoryId == 0) continue;
      for (const TStockDocument& d :
           Products().GetSourceDocuments(1, TStockSource::ssInventory, closed.InventoryId))
        for (const TStockLine& line : d.Lines)
          told.push_back(Format("%s %d %s", SheetNumber(closed),
                                d.Kind == TStockDocumentKind::sdkReceipt ? 1 : 2,
                                FormatWmsQuantity(line.Quantity)));
    }
    TUniQuery q(Db(), "SELECT id, kod FROM wms_lokalizacja WHERE kod LIKE 'U-%' ORDER BY kod");
    for (q.Open(); !q.Eof(); q.Next()) {
      Currency located;
      for (const TWmsStockItem& item : Wms().GetStock(1, 0, q.Field(0).AsInteger(), 0))
        located += item.Quantity;
      told.push_back(q.Field(1).AsString() + " " + FormatWmsQuantity(located));
    }
    TUniQuery p(Db(), "SELECT id, kod FROM towar WHERE kod LIKE 'T%' ORDER BY kod");
    for (p.Open(); !p.Eof(); p.Next())
      told.push_back(p.Field(1).AsString() + " " +
                     FormatWmsQuantity(Wms().BookQuantity(0, p.Field(0).AsInteger())));
    return told;
  }
};

TEST_F(CountUpgrade, AStoredDatabaseOfTheBuildBeforeClosesAsAFreshOne) {
  Stories();
  const std::vector<std::string> fresh = CloseTheOpenSheets();
  for (const char* stock : {"U-01 15", "U-02 3", "U-03 9", "U-04 8", "U-05 6"})
    EXPECT_THAT(fresh, ::testing::Contains(stock));

  OpenStoredDatabase();
  // The sheet closed by the build before got back its settlement and its
  // correction's link, carried in the move's row; the office's fixes and
  // the noted put-away got none.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_korekta"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE id_wms_spis_korekta IS NOT NULL"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_spis_rozliczenie"), 2);
  EXPECT_THAT(CloseTheOpenSheets(), ElementsAreArray(fresh));
}

}  // namespace
}  // namespace trelvik
