// Stock documents read back: headers with their names, party and order,
// lines with units and batches, counts and values, look-up by source
// document, the document list and its years. Documents are written by plain
// SQL on a SQLite file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/stock_lines_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::DocumentSpec;
using testing::kComponent;
using testing::kMM;
using testing::kPW;
using testing::kPZ;
using testing::kRW;
using testing::kWZ;
using testing::March;
using testing::Money;
using testing::RawProduct;

// Adds to the shared stock tables an order row to link to and a one-line rendering of a header.
// Tests write rows through StockLinesDb helpers such as Document, Line and Transfer, then read
// them back through Repo(), so the write path of the repository plays no part in what they prove.
class StockDocumentReadsTest : public testing::StockLinesDb {
 protected:
  // Inserts an order of company 1 and returns its id. The order is dated 1 March 2026 whatever
  // year is passed, so a 2025 order shows that its number is built from the rok column and not
  // from its date. The id has to be fetched right after the insert, before another insert replaces
  // it.
  int Order(int number, int year) {
    TUniQuery q(Db(),
                "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, "
                "kontrahent_nazwa) VALUES (1, 1, :rok, :n, :d, 'Odbiorca')");
    q.ParamByName("rok") = year;
    q.ParamByName("n") = number;
    q.ParamByName("d") = March(1);
    q.Execute();
    return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
  }
  // Joins the header fields with "|" so that one comparison covers them and a failure shows the
  // whole row. The date is cut to its day, so an hour in the stored value does not show here.
  // Income and outcome come last, in that order.
  static std::string Header(const TStockDocument& d) {
    return Format("%s|%d|%s|%s|%d|%s|%s|%s|%d|%s", StockDocumentNumber(d), d.CompanyId,
                  FormatIsoDate(d.Date), d.Description, StockSourceToDb(d.Source), d.SourceNumber,
                  d.WarehouseName, d.TargetWarehouseName, d.LineCount,
                  d.IncomeValue.ToString() + "|" + d.OutcomeValue.ToString());
  }
};

TEST_F(StockDocumentReadsTest, TransferIsReadWithBothHalvesAndNames) {
  // The goods leave the shop and enter the main warehouse. The main warehouse is id 0 in the specs
  // and NULL in the table, so this direction also checks that an empty target still gets its name.
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int p = Goods("TOW-1");
  const auto mm = Transfer(p, "4", shop, 0, March(3));
  // Transfer sets no price on its lines, so both halves are priced here: 4 x 1.25 gives the 5.0000
  // expected as income and as outcome.
  Exec("UPDATE magazyn_pozycja SET cena = 1.25 WHERE id_magazyn_dokument = " +
       std::to_string(mm.Document));

  TStockDocument d;
  ASSERT_TRUE(Repo().FindDocument(mm.Document, d));
  // The line count is 1 although two rows are stored: the two halves of a transfer count as one
  // line.
  EXPECT_EQ(Header(d), "MM 1/2026|1|2026-03-03||0||Sklep|Magazyn główny|1|5.0000|5.0000");
  EXPECT_EQ(d.WarehouseId, shop);
  EXPECT_EQ(d.TargetWarehouseId, 0);
  EXPECT_EQ(d.CreatedBy, "Anna");
  EXPECT_EQ(d.ModifiedBy, "Jan");
  EXPECT_EQ(d.ModifiedAt.Value(), testing::FixtureNow().Value());
  // The version, like the names Anna and Jan and the time stamp, is a constant written by the
  // fixture's Document().
  EXPECT_EQ(d.Version, 2);
  // Both halves are loaded. They share a position, so the id decides their order, and the
  // receiving half comes first because Transfer() inserts it first.
  ASSERT_EQ(d.Lines.size(), 2u);
  EXPECT_EQ(d.Lines[0].Id, mm.In);
  EXPECT_EQ(d.Lines[0].WarehouseName, "Magazyn główny");
  EXPECT_EQ(d.Lines[1].Id, mm.Out);
  EXPECT_EQ(d.Lines[1].Role, TStockLineRole::slrTransferOut);
  EXPECT_EQ(d.Lines[1].WarehouseName, "Sklep");
}

TEST_F(StockDocumentReadsTest, HeaderFieldsOfAnIssueWithPartyInvoiceAndOrder) {
  // The order's year differs from the document's 2026, so the expected "ZK 5/2025" can come only
  // from the order row.
  const int order = Order(5, 2025);
  // The date carries noon, and the party's name and tax id are stored with spaces around them; the
  // expectations below show the reader trimming both texts.
  const int id = Document({.Kind = kWZ,
                           .Date = March(4) + 0.5,
                           .Source = 4,
                           .SourceId = 31,
                           .SourceNumber = "PAR 7",
                           .Description = "Sprzedaż",
                           .PartyId = 12,
                           .PartyName = "  Odbiorca sp. z o.o. ",
                           .PartyTaxId = " 5260250274 ",
                           .InvoiceId = 8,
                           .InvoiceNumber = "FV 8/2026",
                           .OrderId = order,
                           .PurchaseInvoiceId = 3,
                           .PurchaseInvoiceNumber = "FZ 3"});
  const TStockDocument d = Repo().RequireDocument(id);
  // No lines were written, so the count and both values are zero instead of the read failing. The
  // target name is empty because this is not a transfer, although the target column is NULL here
  // just as in a transfer to the main warehouse.
  EXPECT_EQ(Header(d), "WZ 1/2026|1|2026-03-04|Sprzedaż|4|PAR 7|Magazyn główny||0|0.0000|0.0000");
  EXPECT_EQ(d.Kind, TStockDocumentKind::sdkSale);
  EXPECT_EQ(d.Source, TStockSource::ssFiscalReceipt);
  EXPECT_EQ(d.SourceId, 31);
  EXPECT_EQ(d.Party.Id, 12);
  EXPECT_EQ(d.Party.Name, "Odbiorca sp. z o.o.");
  EXPECT_EQ(d.Party.TaxId, "5260250274");
  EXPECT_EQ(d.InvoiceId, 8);
  EXPECT_EQ(d.InvoiceNumber, "FV 8/2026");
  EXPECT_EQ(d.OrderId, order);
  EXPECT_EQ(d.OrderNumber, "ZK 5/2025");
  EXPECT_EQ(d.PurchaseInvoiceId, 3);
  EXPECT_EQ(d.PurchaseInvoiceNumber, "FZ 3");
  EXPECT_THAT(d.Lines, IsEmpty());

  // Without an order the number stays empty; a PW has no target name.
  const TStockDocument pw = Repo().RequireDocument(Document({.Kind = kPW}));
  EXPECT_EQ(pw.OrderNumber, "");
  EXPECT_EQ(pw.TargetWarehouseName, "");
  EXPECT_EQ(pw.Party.Name, "");
}

// Four lines on one document, each with its own special case: a requested batch, an unusable
// factor, a set component and a factor without a unit.
TEST_F(StockDocumentReadsTest, LinesCarryUnitsBatchesSetsAndValues) {
  RawProduct set;
  set.Code = "ZES-1";
  set.Name = "Zestaw prezentowy";
  set.Kind = 3;
  const int setId = AddProduct(set);
  RawProduct raw;
  raw.Code = "TOW-1";
  raw.Name = "Kawa";
  raw.Unit = "kg";
  const int p = AddProduct(raw);
  const int doc = Document({.Kind = kWZ});
  // Inserted out of order: lines are read by position, then id.
  const int third = Line({.Document = doc, .Product = p, .Quantity = "-1", .Price = "0.3333",
                          .Role = kComponent, .Position = 3, .SetId = setId});
  const int first = Line({.Document = doc, .Product = p, .Quantity = "-2.5", .Price = "10.00",
                          .Position = 1, .Requested = third, .Unit = "worek",
                          .Factor = "25"});
  // A positive quantity on an issue: the sign of the quantity, not the kind of document, puts this
  // line on the income side. The expiry is stored with an hour to show that the reader drops it.
  const int second = Line({.Document = doc, .Product = p, .Quantity = "3", .Price = "0.3333",
                           .Position = 2, .Batch = "L-7", .Expiry = EncodeDateTime(2026, 9, 30, 13, 0, 0),
                           .Unit = "worek", .Factor = "0"});
  const int fourth = Line({.Document = doc, .Product = p, .Quantity = "-1", .Price = "1.00",
                           .Position = 4, .Factor = "5"});

  TStockDocument d;
  ASSERT_TRUE(Repo().FindDocument(doc, d));
  ASSERT_EQ(d.Lines.size(), 4u);
  const TStockLine& l1 = d.Lines[0];
  EXPECT_EQ(l1.Id, first);
  EXPECT_EQ(l1.DocumentId, doc);
  EXPECT_EQ(l1.Position, 1);
  EXPECT_EQ(l1.ProductId, p);
  EXPECT_EQ(l1.Quantity, Money("-2.5"));
  EXPECT_EQ(l1.Price, Money("10.00"));
  EXPECT_EQ(l1.Role, TStockLineRole::slrItem);
  EXPECT_EQ(l1.LineUnit, "worek");
  EXPECT_EQ(l1.Factor, Money("25"));
  // The Requested id of the spec is stored in id_partia and comes back as BatchLineId.
  EXPECT_EQ(l1.BatchLineId, third);
  EXPECT_EQ(l1.Code, "TOW-1");
  EXPECT_EQ(l1.Name, "Kawa");
  EXPECT_EQ(l1.UnitName, "kg");
  EXPECT_EQ(l1.WarehouseName, "Magazyn główny");
  // A unit without a usable factor is dropped; the expiry is a whole day.
  const TStockLine& l2 = d.Lines[1];
  EXPECT_EQ(l2.Id, second);
  EXPECT_EQ(l2.LineUnit, "");
  EXPECT_EQ(l2.Factor, Money("1"));
  EXPECT_EQ(l2.Batch, "L-7");
  EXPECT_EQ(l2.Expiry.Value(), EncodeDate(2026, 9, 30).Value());
  const TStockLine& l3 = d.Lines[2];
  EXPECT_EQ(l3.Id, third);
  EXPECT_EQ(l3.Role, TStockLineRole::slrComponent);
  EXPECT_EQ(l3.SetId, setId);
  EXPECT_EQ(l3.SetName, "Zestaw prezentowy");
  // Without a unit the stored factor does not count.
  EXPECT_EQ(d.Lines[3].Id, fourth);
  EXPECT_EQ(d.Lines[3].Factor, Money("1"));

  // Values are rounded per line: 3 x 0.3333 = 1.00 in, 25.00 + 0.33 + 1.00 out.
  EXPECT_EQ(d.LineCount, 4);
  // Rounding the total instead would give 0.9999 here and 26.3333 below. The factor takes no part
  // in the value: the first line is 2.5 x 10.00 = 25.00 although its factor is 25.
  EXPECT_EQ(d.IncomeValue, Money("1.00"));
  EXPECT_EQ(d.OutcomeValue, Money("26.33"));
}

TEST_F(StockDocumentReadsTest, MissingDocumentIsAnAnswerOrTheRequiredError) {
  // The variable starts out holding a real document, so the zeros below prove that a failed
  // look-up clears it and leaves no old data behind.
  TStockDocument d = Repo().RequireDocument(Document({.Kind = kPW}));
  EXPECT_FALSE(Repo().FindDocument(77, d));
  EXPECT_EQ(d.Id, 0);
  EXPECT_EQ(d.Sequence, 0);
  try {
    Repo().RequireDocument(77);
    // Reached only when nothing was thrown. FAIL() returns from the test, and an exception of
    // another type passes the handler and fails the test as well.
    FAIL();
  } catch (const EProductError& e) {
    EXPECT_STREQ(e.what(), "Nie znaleziono dokumentu magazynowego (id 77) - mógł zostać usunięty.");
  }
}

TEST_F(StockDocumentReadsTest, SourceDocumentIsFoundPerCompanySourceAndId) {
  const int p = Goods("TOW-1");
  const int wz = Document({.Kind = kWZ, .Source = 1, .SourceId = 44, .SourceNumber = "FV 44"});
  Line({.Document = wz, .Product = p, .Quantity = "-1"});
  // A second document with its own source and id, so that the miss for sales invoice 45 below
  // cannot be explained by the id being absent from the table.
  Document({.Kind = kPZ, .Source = 2, .SourceId = 45});

  struct Case {
    int company;
    TStockSource source;
    int sourceId;
    int found;
  };
  // One hit, then misses that each break the match on company, source or id. Id 45 exists under
  // source 2 and id 44 under source 1, so a query that ignored the source would find both.
  const Case cases[] = {{1, TStockSource::ssSalesInvoice, 44, wz},
                        {2, TStockSource::ssSalesInvoice, 44, 0},
                        {1, TStockSource::ssPurchaseInvoice, 44, 0},
                        {1, TStockSource::ssSalesInvoice, 45, 0}};
  for (const Case& c : cases) {
    TStockDocument d;
    EXPECT_EQ(Repo().FindSourceDocument(c.company, c.source, c.sourceId, d), c.found != 0)
        << c.company << "/" << c.sourceId;
    EXPECT_EQ(d.Id, c.found);
    if (c.found != 0) {
      // The look-up by source loads the lines too, unlike the document list.
      EXPECT_EQ(d.Lines.size(), 1u);
    }
  }
}

TEST_F(StockDocumentReadsTest, DocumentListIsNewestFirstWithCountsAndValues) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const int p = Goods("TOW-1");
  // The two lines below give 1.00 (3 x 0.3333, rounded) + 2.00 = 3.0000, with a count of 2.
  const int old = Document({.Kind = kPW, .Date = EncodeDate(2025, 12, 30)});
  Line({.Document = old, .Product = p, .Quantity = "3", .Price = "0.3333"});
  Line({.Document = old, .Product = p, .Quantity = "1", .Price = "2.00", .Position = 2});
  const auto mm = Transfer(p, "2", 0, shop, March(5));
  Exec("UPDATE magazyn_pozycja SET cena = 1.50 WHERE id_magazyn_dokument = " +
       std::to_string(mm.Document));
  // Same day as the transfer but inserted later, so it must be listed before it.
  const int rw = Document({.Kind = kRW, .Date = March(5)});
  Line({.Document = rw, .Product = p, .Quantity = "-1", .Price = "2.00"});
  // Has a higher id than the issue but an earlier date, which shows that the date sorts before the
  // id.
  const int empty = Document({.Kind = kPW, .Date = March(1)});
  Document({.Kind = kPW, .Date = March(9), .Company = 2});

  // Year 0 means all years and an empty set of kinds means all kinds. The check inside confirms
  // that list entries carry counts and values without their lines.
  const auto list = [&](int year, TStockDocumentKinds kinds) {
    std::vector<std::string> rows;
    for (const TStockDocument& d : Repo().GetDocuments(1, year, kinds)) {
      EXPECT_THAT(d.Lines, IsEmpty());
      rows.push_back(Format("%d|%d|%s|%s", d.Id, d.LineCount, d.IncomeValue.ToString(),
                            d.OutcomeValue.ToString()));
    }
    return rows;
  };
  const auto id = [](int v) { return std::to_string(v); };
  EXPECT_THAT(list(0, {}), ElementsAre(id(rw) + "|1|0.0000|2.0000", id(mm.Document) + "|1|3.0000|3.0000",
                                       id(empty) + "|0|0.0000|0.0000", id(old) + "|2|3.0000|0.0000"));
  // The issue drops out by kind and the December document by year; a PW document counts as
  // sdkReceipt.
  EXPECT_THAT(list(2026, {TStockDocumentKind::sdkReceipt, TStockDocumentKind::sdkTransfer}),
              ElementsAre(id(mm.Document) + "|1|3.0000|3.0000", id(empty) + "|0|0.0000|0.0000"));
  EXPECT_THAT(list(2025, {}), ElementsAre(id(old) + "|2|3.0000|0.0000"));
  EXPECT_THAT(list(2024, {}), IsEmpty());

  // Each year appears once, newest first, although company 1 has three documents in 2026.
  EXPECT_THAT(Repo().GetDocumentYears(1), ElementsAre(2026, 2025));
  EXPECT_THAT(Repo().GetDocumentYears(2), ElementsAre(2026));
  EXPECT_THAT(Repo().GetDocumentYears(3), IsEmpty());
}

}  // namespace
}  // namespace trelvik
