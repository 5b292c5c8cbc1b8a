// Batches of stock lines: the batch and expiry of receipt lines, the
// receipt line an issue asks for, splitting a receipt line, the current
// layers and line allocations as listed, and batch data carried over to the
// lines that replace a document's lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/document_save_fixture.h"
#include "stock/stock_batch.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kComponent;
using testing::kDKP;
using testing::kKPL;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using K = TStockDocumentKind;

TDateTime June30() { return EncodeDate(2026, 6, 30); }

class LineBatchesTest : public testing::DocumentDb {
 protected:
  void SetUp() override {
    DocumentDb::SetUp();
    screw_ = Product("TOW-1", "Śruba");
    nut_ = Product("TOW-2", "Nakrętka");
  }
  // "batch|expiry|requested" of a stored line; NULL reads "-".
  std::string BatchOf(int lineId) {
    // COALESCE turns NULL into a dash, so a batch stored as empty text would look different from
    // none. The first 19 characters of the date reach to the second, which shows whether a time of
    // day was left in the expiry.
    TUniQuery q(Db(),
                "SELECT printf('%s|%s|%s', COALESCE(partia, '-'), "
                "COALESCE(substr(data_waznosci, 1, 19), '-'), COALESCE(id_partia, '-')) "
                "FROM magazyn_pozycja WHERE id = :id");
    q.ParamByName("id") = lineId;
    q.Open();
    return q.Eof() ? "(brak)" : q.Field(0).AsString();
  }
  std::string N(int id) { return std::to_string(id); }

  int screw_ = 0;
  int nut_ = 0;
};

TEST_F(LineBatchesTest, ReceiptLineTakesABatchAndTheDayOfItsExpiry) {
  const TStockLine line = Stock(screw_, "10", "2.00");
  Repo().SetLineBatch(1, line.Id, "  L-01 \t 7 ", EncodeDateTime(2026, 6, 30, 18, 0, 0), 555, "Ewa");
  EXPECT_EQ(BatchOf(line.Id), "L-01 7|2026-06-30 00:00:00|-");  // a receipt asks for nothing
  EXPECT_THAT(Layers(screw_), ElementsAre("0|" + N(line.Id) + "|" + N(line.DocumentId) +
                                          "|2026-03-10|L-01 7|2026-06-30|2.0000|10.0000|1"));
  EXPECT_EQ(Repo().RequireDocument(line.DocumentId).ModifiedBy, "Ewa");

  // A blank batch and a zero expiry are stored as NULL, which takes the data off the line again.
  Repo().SetLineBatch(1, line.Id, "  ", 0, 0, "Ewa");
  EXPECT_EQ(BatchOf(line.Id), "-|-|-");

  struct Case {
    int line;
    std::string batch;
    TDateTime expiry;
    const char* message;
  };
  // The length is counted in characters: 50 letters ż are within it, although they take 100 bytes
  // in UTF-8, so that case fails on the date alone. 2100-01-01 is the first day beyond the range.
  const Case cases[] = {
      {line.Id, testutil::Repeat("x", 51), 0, "Numer partii może mieć najwyżej 50 znaków."},
      {line.Id, testutil::Repeat("ż", 50), EncodeDate(2100, 1, 1),
       "Data ważności jest nieprawidłowa."},
      {9999, "A", 0, "Nie znaleziono pozycji dokumentu - mogła zostać usunięta."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(RefusalOf([&] { Repo().SetLineBatch(1, c.line, c.batch, c.expiry, 0, "Jan"); }),
              c.message);
  }
  Repo().SetLineBatch(1, line.Id, testutil::Repeat("ż", 50), EncodeDate(2099, 12, 31), 0, "Jan");
  EXPECT_EQ(BatchOf(line.Id), testutil::Repeat("ż", 50) + "|2099-12-31 00:00:00|-");
}

TEST_F(LineBatchesTest, IssueAsksForAReceiptLineOfTheSameProduct) {
  // The lower price marks the older layer: an issue takes it first by default, so the price of the
  // issue line tells which receipt it drew from.
  const TStockLine older = Stock(screw_, "5", "2.00", 0, March(1));
  const TStockLine newer = Stock(screw_, "5", "3.00", 0, March(5));
  const TStockLine other = Stock(nut_, "5", "1.00", 0, March(5));
  const TStockDocument rw = SaveNew(K::sdkIssue, March(10));
  const TStockLine issue = SaveItem(rw.Id, screw_, "2");
  ASSERT_EQ(LinePrice(issue.Id), Money("2.00"));

  // An issue stores the asked line alone; the batch text and the expiry passed with it are
  // dropped.
  Repo().SetLineBatch(1, issue.Id, "ignored", June30(), newer.Id, "Jan");
  EXPECT_EQ(BatchOf(issue.Id), "-|-|" + N(newer.Id));
  EXPECT_EQ(LinePrice(issue.Id), Money("3.00"));  // revalued from the asked line

  const char* refusal = "Wskazana partia nie jest przychodem tego towaru - wybierz partię z listy.";
  for (int asked : {other.Id, issue.Id, 9999}) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(RefusalOf([&] { Repo().SetLineBatch(1, issue.Id, "", 0, asked, "Jan"); }), refusal);
  }
  EXPECT_EQ(BatchOf(issue.Id), "-|-|" + N(newer.Id));

  // Asking for 0 withdraws the request, and the issue falls back to the oldest layer at 2.00.
  Repo().SetLineBatch(1, issue.Id, "", 0, 0, "Jan");
  EXPECT_EQ(BatchOf(issue.Id), "-|-|-");
  EXPECT_EQ(LinePrice(issue.Id), Money("2.00"));
  EXPECT_EQ(BatchOf(older.Id), "-|-|-");
}

TEST_F(LineBatchesTest, TransferAsksThroughItsOutgoingHalfWhicheverHalfIsNamed) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  Stock(screw_, "5", "2.00", 0, March(1));
  const TStockLine wanted = Stock(screw_, "5", "3.00", 0, March(2));
  const TStockDocument mm = SaveNew(K::sdkTransfer, March(10), 0, shop);
  // A transfer item is stored as two lines; SaveItem returns the incoming half and the outgoing
  // one follows it in the document.
  const TStockLine in = SaveItem(mm.Id, screw_, "2");
  const int out = Repo().RequireDocument(mm.Id).Lines[1].Id;

  // The request lands on the outgoing half, the one that draws from the layers, and the incoming
  // half takes over its price of 3.00, so the goods keep their value on the way.
  Repo().SetLineBatch(1, in.Id, "", 0, wanted.Id, "Jan");
  EXPECT_EQ(BatchOf(in.Id), "-|-|-");
  EXPECT_EQ(BatchOf(out), "-|-|" + N(wanted.Id));
  EXPECT_EQ(LinePrice(in.Id), Money("3.00"));

  // Naming the outgoing half reaches the same request and clears it, so the incoming price returns
  // to 2.00.
  Repo().SetLineBatch(1, out, "", 0, 0, "Jan");
  EXPECT_EQ(BatchOf(out), "-|-|-");
  EXPECT_EQ(LinePrice(in.Id), Money("2.00"));
}

TEST_F(LineBatchesTest, ReceiptLineSplitsIntoBatchesThatFollowIt) {
  // A document with a delivery as its source is checked through this callback, registered for the
  // class and not for one repository; here it accepts any delivery.
  TProductRepository::RegisterDeliveryCheck([](TUniConnection&, int, int) { return true; });
  TStockDocument pz = NewStockDocument(1, K::sdkPurchase, March(10));
  pz.Source = TStockSource::ssDelivery;
  pz.Party.Name = "Dostawca";
  Repo().SaveDocument(pz, "Jan");
  AddUnit(screw_, 1, "Karton", "10");
  // The unit and its factor go along to both parts of the split. The sum of 4 and 6 is compared
  // with the quantity 10 itself, not with 10 times the factor.
  const TStockLine line = SaveItem(pz.Id, screw_, "10", "2.00", "Karton");
  SaveItem(pz.Id, nut_, "3", "1.00");

  // The first part reuses the stored line, the second becomes a new line right behind it, and the
  // nut line moves from position 2 to 3. The price is copied from the line split, so the layers of
  // 4 and 6 at 2.00 keep the total value of 20.00.
  Repo().SplitLineBatches(1, line.Id,
                          {TStockLineBatchSplit::Make(Money("4"), " A ", June30()),
                           TStockLineBatchSplit::Make(Money("6"), "B", 0)},
                          "Ewa");
  EXPECT_THAT(StoredLines(pz.Id),
              ElementsAre("1|" + N(screw_) + "|4.0000|2.0000|1|-|Karton|10.0000",
                          "2|" + N(screw_) + "|6.0000|2.0000|1|-|Karton|10.0000",
                          "3|" + N(nut_) + "|3.0000|1.0000|1|-|-|-"));
  const TStockDocument read = Repo().RequireDocument(pz.Id);
  // Issues may name this line as the one they ask for, so its id has to survive the split.
  EXPECT_EQ(read.Lines[0].Id, line.Id);
  EXPECT_EQ(BatchOf(line.Id), "A|2026-06-30 00:00:00|-");
  EXPECT_EQ(BatchOf(read.Lines[1].Id), "B|-|-");
  EXPECT_EQ(read.ModifiedBy, "Ewa");
  EXPECT_THAT(
      Layers(screw_),
      ElementsAre("0|" + N(line.Id) + "|" + N(pz.Id) + "|2026-03-10|A|2026-06-30|2.0000|4.0000|1",
                  "0|" + N(read.Lines[1].Id) + "|" + N(pz.Id) + "|2026-03-10|B|-|2.0000|6.0000|2"));

  const TStockLine whole = SaveItem(pz.Id, screw_, "10", "2.00");
  // The parts must add up exactly: 4 + 5.5 = 9.5 is not 10. The message writes quantities with a
  // comma and without trailing zeros.
  EXPECT_EQ(RefusalOf([&] {
              Repo().SplitLineBatches(1, whole.Id,
                                      {TStockLineBatchSplit::Make(Money("4"), "A", 0),
                                       TStockLineBatchSplit::Make(Money("5.5"), "B", 0)},
                                      "Jan");
            }),
            "Suma ilości partii (9,5) musi być równa ilości pozycji (10).");
}

TEST_F(LineBatchesTest, OnlyReceiptItemLinesSplitAndEverySplitIsChecked) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const TStockLine receipt = Stock(screw_, "10", "2.00");
  const TStockDocument rw = SaveNew(K::sdkIssue, March(11));
  const TStockLine issue = SaveItem(rw.Id, screw_, "1");
  const TStockDocument mm = SaveNew(K::sdkTransfer, March(11), 0, shop);
  const TStockLine moved = SaveItem(mm.Id, screw_, "1");
  // A part of a disassembly is a positive line, but a component.
  const int dkp = Document({.Kind = kDKP, .Date = March(12)});
  const int part = Line({.Document = dkp, .Product = nut_, .Quantity = "1", .Role = kComponent});
  const int kpl = Document({.Kind = kKPL, .Date = March(12)});
  Line({.Document = kpl, .Product = nut_, .Quantity = "-1", .Role = kComponent});
  const int assembled = Line({.Document = kpl, .Product = screw_, .Quantity = "2", .Position = 2});
  const std::string before = Dump();

  using Splits = std::vector<TStockLineBatchSplit>;
  // Fits the quantity 1 of the moved line and of the disassembly part, so those cases cannot be
  // refused over a wrong sum, only for the kind of line.
  const Splits one{TStockLineBatchSplit::Make(Money("1"), "A", 0)};
  const char* onlyReceipts = "Na partie dzieli się tylko pozycję przychodu (PW, PZ).";
  struct Case {
    int line;
    Splits splits;
    const char* message;
  };
  // The pairs 10 and 0, and 11 and -1, both add up to 10, so only the rule that a part is above
  // zero can stop them. The batch number that is too long sits in the second part, which shows
  // that checking goes past the first.
  const Case cases[] = {
      {issue.Id, one, onlyReceipts},
      {moved.Id, one, onlyReceipts},
      {part, one, onlyReceipts},
      {9999, one, "Nie znaleziono pozycji dokumentu - mogła zostać usunięta."},
      {receipt.Id, {}, "Podaj partie pozycji."},
      {receipt.Id,
       {TStockLineBatchSplit::Make(Money("10"), "A", 0),
        TStockLineBatchSplit::Make(Money("0"), "B", 0)},
       "Ilość partii musi być większa od zera."},
      {receipt.Id,
       {TStockLineBatchSplit::Make(Money("11"), "A", 0),
        TStockLineBatchSplit::Make(Money("-1"), "B", 0)},
       "Ilość partii musi być większa od zera."},
      {receipt.Id,
       {TStockLineBatchSplit::Make(Money("5"), "A", 0),
        TStockLineBatchSplit::Make(Money("5"), testutil::Repeat("9", 51), 0)},
       "Numer partii może mieć najwyżej 50 znaków."},
      {receipt.Id,
       {TStockLineBatchSplit::Make(Money("10"), "A", EncodeDate(1999, 12, 31))},
       "Data ważności jest nieprawidłowa."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(RefusalOf([&] { Repo().SplitLineBatches(1, c.line, c.splits, "Jan"); }), c.message);
  }
  EXPECT_EQ(Dump(), before);

  // The assembled item of a KPL is a receipt item line.
  Repo().SplitLineBatches(1, assembled,
                          {TStockLineBatchSplit::Make(Money("1"), "K1", 0),
                           TStockLineBatchSplit::Make(Money("1"), "K2", 0)},
                          "Jan");
  // (Lines written by plain SQL carry the factor 1; the new one stores none.)
  EXPECT_THAT(StoredLines(kpl), ElementsAre("1|" + N(nut_) + "|-1.0000|0.0000|2|-|-|1.0000",
                                            "2|" + N(screw_) + "|1.0000|0.0000|1|-|-|1.0000",
                                            "3|" + N(screw_) + "|1.0000|0.0000|1|-|-|-"));
}

TEST_F(LineBatchesTest, CurrentLayersAreListedPerCompanyProductAndWarehouse) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int foreign = Goods("OBCY", "0", 2);
  // Batch A1 stays with these goods through the transfer below: 4 of the 10 move to the shop and 6
  // remain in warehouse 0.
  const TStockLine bolts = Stock(screw_, "10", "2.00", 0, March(1));
  Repo().SetLineBatch(1, bolts.Id, "A1", June30(), 0, "Jan");
  const TStockLine nutLine = Stock(nut_, "3", "1.00", shop, March(2));
  const TStockDocument mm = SaveNew(K::sdkTransfer, March(3), 0, shop);
  SaveItem(mm.Id, screw_, "4");
  TStockDocument other = NewStockDocument(2, K::sdkReceipt, March(1));
  Repo().SaveDocument(other, "Jan");
  SaveItem(other.Id, foreign, "1", "1.00");

  auto rows = [](const std::vector<TStockBatch>& batches) {
    std::vector<std::string> out;
    for (const TStockBatch& b : batches)
      out.push_back(Format("%s|%s|%s|%d|%s|%s|%s|%s|%s", b.Code, b.Name, b.WarehouseName,
                           b.DocumentId, b.DocumentNumber, FormatIsoDate(b.Date), b.Batch,
                           b.Quantity.ToString(), b.Price.ToString()));
    return out;
  };
  const std::string mmId = N(mm.Id);
  const std::string pwId = N(bolts.DocumentId);
  const std::string main6 =
      "TOW-1|Śruba|Magazyn główny|" + pwId + "|PW 1/2026|2026-03-01|A1|6.0000|2.0000";
  // The layer made by a transfer carries the transfer's document id and day, but the number, batch
  // and price of the receipt the goods came from.
  const std::string moved4 = "TOW-1|Śruba|Sklep|" + mmId + "|PW 1/2026|2026-03-03|A1|4.0000|2.0000";
  const std::string nuts =
      "TOW-2|Nakrętka|Sklep|" + N(nutLine.DocumentId) + "|PW 2/2026|2026-03-02||3.0000|1.0000";
  // By product name: Nakrętka before Śruba.
  EXPECT_THAT(rows(Repo().GetBatches(1, 0, -1)), ElementsAre(nuts, main6, moved4));
  // For the product 0 means all; for the warehouse -1 means all, because 0 is the main warehouse.
  EXPECT_THAT(rows(Repo().GetBatches(1, 0, 0)), ElementsAre(main6));
  EXPECT_THAT(rows(Repo().GetBatches(1, screw_, shop)), ElementsAre(moved4));
  EXPECT_THAT(rows(Repo().GetBatches(1, nut_, 0)), IsEmpty());
  EXPECT_EQ(Repo().GetBatches(2, 0, -1).size(), 1u);

  const TStockBatch first = Repo().GetBatches(1, screw_, 0)[0];
  EXPECT_EQ(first.SourceLineId, bolts.Id);
  EXPECT_EQ(first.Expiry, June30());
  EXPECT_EQ(first.UnitName, "szt");
  EXPECT_FALSE(first.TrackBatches);
}

TEST_F(LineBatchesTest, AllocationsOfADocumentsLinesAreListedWithShortages) {
  const TStockLine receipt = Stock(screw_, "3", "2.00");
  Repo().SetLineBatch(1, receipt.Id, "A1", June30(), 0, "Jan");
  // A price unlike the 2.00 of the receipt, so the valuation of the uncovered part can be told
  // from that of the covered one.
  Exec("UPDATE towar SET cena_zakupu = 5 WHERE id = " + N(screw_));
  const TStockDocument rw = SaveNew(K::sdkIssue, March(11));
  const TStockLine issue = SaveItem(rw.Id, screw_, "3");
  // A later deletion of the receipt is refused, so a shortage is made the way
  // an opening stock left one: the receipt moves out of the warehouse.
  Exec("UPDATE magazyn_pozycja SET ilosc = 1 WHERE id = " + N(receipt.Id));
  // The plain SQL above went past the repository, so the layers and allocations have to be rebuilt
  // by an explicit call.
  Repo().RebuildFifo({screw_});

  std::vector<std::string> uses;
  for (const TStockBatchUse& u : Repo().GetLineBatches(rw.Id))
    uses.push_back(Format("%d|%d|%s|%s|%s|%s|%d", u.LineId, u.SourceLineId, u.Batch,
                          FormatIsoDate(u.Expiry), u.Quantity.ToString(), u.Price.ToString(),
                          u.Shortage ? 1 : 0));
  EXPECT_THAT(uses,
              ElementsAre(N(issue.Id) + "|" + N(receipt.Id) + "|A1|2026-06-30|1.0000|2.0000|0",
                          N(issue.Id) + "|0||1899-12-30|2.0000|5.0000|1"));
  EXPECT_THAT(Repo().GetLineBatches(receipt.DocumentId), IsEmpty());
}

TEST_F(LineBatchesTest, BatchDataFollowsLinesWrittenAnew) {
  const TStockDocument pw = SaveNew(K::sdkReceipt, March(1));
  const TStockLine bolts = SaveItem(pw.Id, screw_, "5", "2.00");
  const TStockLine nuts = SaveItem(pw.Id, nut_, "3", "1.00");
  Repo().SetLineBatch(1, bolts.Id, "A", June30(), 0, "Jan");
  Repo().SetLineBatch(1, nuts.Id, "B", 0, 0, "Jan");
  const TStockDocument rw = SaveNew(K::sdkIssue, March(2));
  const TStockLine issue = SaveItem(rw.Id, screw_, "1");
  Repo().SetLineBatch(1, issue.Id, "", 0, bolts.Id, "Jan");

  // What a re-made document does inside its transaction: old lines out, new
  // lines in (another order), batch data carried over, then the rebuild.
  const std::vector<TStockLine> old = Repo().RequireDocument(pw.Id).Lines;
  // One transaction covers delete, insert, remap and rebuild, so a failure in between cannot leave
  // the issue pointing at a missing line. The old lines were read beforehand because the remap
  // needs their data once the rows are gone.
  Db().StartTransaction();
  Exec("DELETE FROM magazyn_pozycja WHERE id_magazyn_dokument = " + N(pw.Id));
  // The new lines come in the other order, nut first, so carrying the batch over by position would
  // swap A and B.
  TStockDocumentProbe::InsertLines(
      Repo(), pw.Id,
      {MakeStockLine(nut_, Money("3"), Money("1.00"), TStockLineRole::slrItem),
       MakeStockLine(screw_, Money("5"), Money("2.00"), TStockLineRole::slrItem)});
  // Runs once the new lines exist and before the rebuild: it gives them the batch data of the old
  // ones and points the issue at the new screw line. RebuildFifo allocates by that request, so it
  // must not still hold the deleted id.
  TStockDocumentProbe::RemapBatchReferences(Repo(), old, pw.Id);
  Repo().RebuildFifo({screw_, nut_});
  Db().Commit();

  const TStockDocument read = Repo().RequireDocument(pw.Id);
  ASSERT_EQ(read.Lines.size(), 2u);
  EXPECT_EQ(read.Lines[0].Position, 1);
  EXPECT_EQ(read.Lines[1].Position, 2);
  EXPECT_EQ(BatchOf(read.Lines[0].Id), "B|-|-");
  EXPECT_EQ(BatchOf(read.Lines[1].Id), "A|2026-06-30 00:00:00|-");
  EXPECT_EQ(BatchOf(issue.Id), "-|-|" + N(read.Lines[1].Id));
  EXPECT_EQ(Allocations(screw_), std::vector<std::string>{N(issue.Id) + "|" + N(read.Lines[1].Id) +
                                                          "|0|A|2026-06-30|1.0000|2.0000|0"});
}

}  // namespace
}  // namespace trelvik
