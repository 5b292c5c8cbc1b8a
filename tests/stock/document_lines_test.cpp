// Lines of stock documents: units, signs and prices, the two halves of a
// transfer, the stock check of saves and deletions, positions, deletion of
// whole documents, and the realizations of the customer order a WZ ships.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "platform/text.h"
#include "stock/document_save_fixture.h"
#include "stock_test_util.h"

namespace trelvik {
namespace {

using testing::DocumentSpec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::kItem;
using testing::kKPL;
using testing::kPW;
using testing::kPZ;
using testing::kWZ;
using testing::March;
using testing::Money;
using testing::RefusalOf;
using K = TStockDocumentKind;

// Shared start of the shortage refusals. A test appends the product's code and name, the quantity
// needed and the quantity on hand, and the warehouse name in brackets when the shortage is in a
// named warehouse.
const char kShort[] = "Za mało towaru na stanie (stan nie może spaść poniżej zera): ";

// Two goods in company 1 plus helpers that write customer orders and realizations with plain SQL.
// Documents and lines go through the repository in most tests, so the SQL rows stand for what
// existed before the save under test.
class DocumentLinesTest : public testing::DocumentDb {
 protected:
  void SetUp() override {
    DocumentDb::SetUp();
    screw_ = Product("TOW-1", "Śruba");
    // The two units differ in what a line keeps of them: a factor of 12 is recorded, while a
    // factor of 1 equals the base unit and leaves no trace on the line.
    AddUnit(screw_, 1, "Karton", "12");
    AddUnit(screw_, 2, "Op1", "1");
    // The starting price of 0.50 lets a test tell an untouched purchase price from one that a
    // receipt has refreshed.
    nut_ = Product("TOW-2", "Nakrętka", "0.50");
  }

  // Adds an order header of company 1 for 2026 and returns its id. The number becomes part of the
  // order's printed number, so 4 reads as "ZK 4/2026" on the WZ.
  int Order(int number) {
    TUniQuery q(Db(),
                "INSERT INTO zamowienie (id_firma, rodzaj, rok, numer_kolejny, data, "
                "kontrahent_nazwa) VALUES (1, 1, 2026, :n, :d, 'Odbiorca')");
    q.ParamByName("n") = number;
    q.ParamByName("d") = March(1);
    q.Execute();
    // last_insert_rowid() belongs to the connection and gives its latest insert, so this has to
    // run on Db() before anything else is inserted.
    return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
  }
  // The quantity is counted in the given unit: 1 "Karton" with factor 12 orders 12 base units.
  // Without a unit the quantity is already in base units.
  int OrderLine(int order, int position, int product, const std::string& quantity,
                const std::string& unit = "", const std::string& factor = "1") {
    TUniQuery q(Db(),
                "INSERT INTO zamowienie_pozycja (id_zamowienie, kolejnosc, id_towar, ilosc, "
                "jednostka, przelicznik) VALUES (:z, :k, :t, :i, :j, :p)");
    q.ParamByName("z") = order;
    q.ParamByName("k") = position;
    q.ParamByName("t") = product;
    q.ParamByName("i") = Money(quantity);
    // An empty unit stores NULL in both columns, and the factor argument is then ignored.
    q.ParamByName("j") = unit.empty() ? TDbValue() : TDbValue(unit);
    q.ParamByName("p") = unit.empty() ? TDbValue() : TDbValue(Money(factor));
    q.Execute();
    return static_cast<int>(Scalar("SELECT last_insert_rowid()"));
  }
  // Records a shipment that some other document made. The fixed number 'X' and the date of 2 March
  // keep these rows apart from the ones the repository writes, and the document id need not belong
  // to an existing document (999 below).
  void Realization(int orderLine, int source, int document, const std::string& quantity) {
    TUniQuery q(Db(),
                "INSERT INTO zamowienie_realizacja (id_zamowienie_pozycja, zrodlo, id_dokument, "
                "numer_dokumentu, data, ilosc) VALUES (:l, :z, :d, 'X', :data, :i)");
    q.ParamByName("l") = orderLine;
    q.ParamByName("z") = source;
    q.ParamByName("d") = document;
    q.ParamByName("data") = March(2);
    q.ParamByName("i") = Money(quantity);
    q.Execute();
  }
  // "order line|source|document|number|date|quantity" in id order.
  std::vector<std::string> Realizations() {
    // Four decimals and a date cut to its first ten characters give rows that compare as exact
    // text. Because of the order by id, rows rewritten by a later save come after those that were
    // left alone.
    TUniQuery q(Db(),
                "SELECT printf('%d|%d|%d|%s|%s|%.4f', id_zamowienie_pozycja, zrodlo, "
                "id_dokument, numer_dokumentu, substr(data, 1, 10), ilosc) "
                "FROM zamowienie_realizacja ORDER BY id");
    std::vector<std::string> rows;
    for (q.Open(); !q.Eof(); q.Next()) rows.push_back(q.Field(0).AsString());
    return rows;
  }
  std::string N(int id) { return std::to_string(id); }

  int screw_ = 0;
  int nut_ = 0;
};

// A unit is looked up without regard to case or surrounding spaces and stored in the spelling of
// the product card. The quantity is not multiplied: 5 entered with "karton" stays 5.0000, with the
// factor 12 only noted beside it.
TEST_F(DocumentLinesTest, UnitsAreRecordedWhileQuantitiesStayInBaseUnits) {
  const TStockDocument pw = SaveNew(K::sdkReceipt);
  struct Case {
    const char* unit;
    const char* stored;  // unit|factor as stored
  };
  // The base unit, a unit with factor 1 and no unit at all give the same stored result, both
  // columns empty.
  const Case cases[] = {{"karton", "Karton|12.0000"},
                        {" KARTON ", "Karton|12.0000"},
                        {"szt", "-|-"},
                        {"op1", "-|-"},
                        {"", "-|-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const TStockLine line = SaveItem(pw.Id, screw_, "5", "1.20", c.unit);
    EXPECT_EQ(line.Quantity, Money("5"));
    // A stored line reads position|product|quantity|price|role|warehouse|unit|factor, with "-" for
    // an empty column. The role is 1 here and 3 on the outgoing half of a transfer.
    EXPECT_EQ(StoredLines(pw.Id).back(),
              N(line.Position) + "|" + N(screw_) + "|5.0000|1.2000|1|-|" + c.stored);
  }
  EXPECT_EQ(RefusalOf([&] { SaveItem(pw.Id, screw_, "5", "1.20", "paleta"); }),
            "Towar TOW-1 Śruba nie ma jednostki „paleta”.");
  // One row for each of the five accepted cases; the refused "paleta" added none.
  EXPECT_EQ(Count("magazyn_pozycja"), 5);
}

// A caller types a positive quantity and may pass stale or invented texts; the save sets the sign
// by document kind and fills the line again from the product, the warehouse and the valuation.
TEST_F(DocumentLinesTest, SavedLineIsSignedPricedAndTouchesTheHeader) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  Stock(screw_, "10", "2.00", shop);  // the purchase price becomes 2.00 ...
  // With the card at 3.00 and the stock bought at 2.00, the price of the issue shows which of the
  // two it was taken from.
  Exec("UPDATE towar SET cena_zakupu = 3 WHERE id = " + N(screw_));  // ... and is edited

  const TStockDocument rw = SaveNew(K::sdkIssue, March(11), shop);
  // The clock moves after the header is saved, so the time checked below can only come from saving
  // the line.
  Repo().SetClock([] { return EncodeDateTime(2026, 3, 20, 7, 0, 0); });
  TStockLine line = MakeStockLine(screw_, Money("3"), Money("0"), TStockLineRole::slrItem);
  // The invented code and the set id must both be gone after the save: the code is read from the
  // product, and the set id returns to 0 on an ordinary item.
  line.Code = "ZMYŚLONY";
  line.SetId = nut_;
  Repo().SaveLine(rw.CompanyId, rw.Id, line, "Ewa");

  EXPECT_GT(line.Id, 0);
  EXPECT_EQ(line.DocumentId, rw.Id);
  EXPECT_EQ(line.Position, 1);
  // The 3 typed above comes back as -3 because an RW takes goods out. Whoever saves the same line
  // object again has to put a positive quantity in first.
  EXPECT_EQ(line.Quantity, Money("-3"));
  EXPECT_EQ(line.Price, Money("2.00"));  // the FIFO cost, valued in the same save
  EXPECT_EQ(line.Code, "TOW-1");
  EXPECT_EQ(line.Name, "Śruba");
  EXPECT_EQ(line.UnitName, "szt");
  EXPECT_EQ(line.SetId, 0);
  EXPECT_EQ(line.WarehouseId, shop);
  EXPECT_EQ(line.WarehouseName, "Sklep");
  const TStockDocument header = Repo().RequireDocument(rw.Id);
  EXPECT_EQ(header.ModifiedBy, "Ewa");
  EXPECT_EQ(header.ModifiedAt, EncodeDateTime(2026, 3, 20, 7, 0, 0));
  // Saving a line records who changed the document and when, but leaves the header's version at 0.
  EXPECT_EQ(header.Version, 0);
  // 10 received less 3 issued, counted in the shop only.
  EXPECT_EQ(StockIn(screw_, shop), Money("7"));

  // A receipt keeps its price 0, and its purchase price is the newest price.
  const TStockDocument pw = SaveNew(K::sdkReceipt, March(12));
  EXPECT_EQ(SaveItem(pw.Id, nut_, "4", "0").Price, Money("0"));
  EXPECT_EQ(SaveItem(pw.Id, screw_, "1", "2.50").Position, 2);
  // The receipt of 12 March at 2.50 is newer than the one at 2.00, so it replaces the 3 typed into
  // the card.
  EXPECT_EQ(PurchasePrice(screw_), Money("2.50"));
  EXPECT_EQ(PurchasePrice(nut_), Money("0.50"));  // no priced receipt: unchanged
}

TEST_F(DocumentLinesTest, TransferLineIsTwoHalvesThatMoveTogether) {
  const int from = AddWarehouseRow(1, "A", "Hala A");
  const int to = AddWarehouseRow(1, "B", "Hala B");
  Stock(screw_, "10", "2.00", from);
  const TStockDocument mm = SaveNew(K::sdkTransfer, March(11), from, to);

  // A transfer is entered once with a positive quantity. What comes back is the incoming half,
  // which belongs to the target warehouse.
  TStockLine line = SaveItem(mm.Id, screw_, "4");
  EXPECT_EQ(line.Quantity, Money("4"));
  EXPECT_EQ(line.WarehouseId, to);
  // Both halves carry position 1 and the cost of 2.00 found in the source warehouse, although no
  // price was given. Only sign, role and warehouse differ.
  EXPECT_THAT(StoredLines(mm.Id),
              ElementsAre("1|" + N(screw_) + "|4.0000|2.0000|1|" + N(to) + "|-|-",
                          "1|" + N(screw_) + "|-4.0000|2.0000|3|" + N(from) + "|-|-"));
  // The outgoing half follows the incoming one in Lines. This copy serves to compare ids after the
  // change and to try editing that half directly.
  const TStockLine out = Repo().RequireDocument(mm.Id).Lines[1];

  line.Quantity = Money("6");
  Repo().SaveLine(mm.CompanyId, mm.Id, line, "Jan");
  EXPECT_THAT(StoredLines(mm.Id),
              ElementsAre("1|" + N(screw_) + "|6.0000|2.0000|1|" + N(to) + "|-|-",
                          "1|" + N(screw_) + "|-6.0000|2.0000|3|" + N(from) + "|-|-"));
  EXPECT_EQ(Repo().RequireDocument(mm.Id).Lines[1].Id, out.Id);  // updated, not replaced
  // The line given back is the incoming half as the document reads it.
  const TStockLine in = Repo().RequireDocument(mm.Id).Lines[0];
  EXPECT_EQ(line.Id, in.Id);
  EXPECT_EQ(line.Quantity, Money("6"));
  EXPECT_EQ(line.Price, in.Price);
  EXPECT_EQ(line.Position, in.Position);
  EXPECT_EQ(line.WarehouseName, "Hala B");
  EXPECT_EQ(line.Name, in.Name);
  EXPECT_EQ(StockIn(screw_, from), Money("4"));
  EXPECT_EQ(StockIn(screw_, to), Money("6"));

  // The pair is changed and removed through its incoming half only. An edit of this half alone
  // would let the two quantities drift apart.
  TStockLine half = out;
  half.Quantity = Money("1");
  EXPECT_EQ(RefusalOf([&] { Repo().SaveLine(mm.CompanyId, mm.Id, half, "Jan"); }),
            "Pozycję przesunięcia zmienia się w wierszu przychodu do magazynu docelowego.");
  EXPECT_EQ(RefusalOf([&] { Repo().DeleteLine(1, out.Id, "Jan"); }),
            "Pozycję przesunięcia usuwa się w wierszu przychodu do magazynu docelowego.");

  // More than the source warehouse holds is short there, named.
  line.Quantity = Money("11");
  // The line already holds 6, so 11 needs 5 more, while Hala A has 10 - 6 = 4 left.
  EXPECT_EQ(RefusalOf([&] { Repo().SaveLine(mm.CompanyId, mm.Id, line, "Jan"); }),
            std::string(kShort) + "TOW-1 Śruba: potrzeba 5 szt, na stanie 4 szt (Hala A).");

  // Deleting the incoming half takes the outgoing one with it, and Hala A is back at 10.
  Repo().DeleteLine(1, line.Id, "Jan");
  EXPECT_THAT(StoredLines(mm.Id), IsEmpty());
  EXPECT_EQ(StockIn(screw_, from), Money("10"));
}

// A changed issue is checked for the difference only, since what the line took before counts as
// returned. Going from 5 to 8 with nothing left needs 3, not 8.
TEST_F(DocumentLinesTest, IssuesAreCheckedAgainstStockWithTheirOldQuantityGivenBack) {
  Stock(screw_, "5", "2.00");
  const TStockDocument rw = SaveNew(K::sdkIssue, March(11));
  EXPECT_EQ(RefusalOf([&] { SaveItem(rw.Id, screw_, "8"); }),
            std::string(kShort) + "TOW-1 Śruba: potrzeba 8 szt, na stanie 5 szt.");
  // Only the line of the receipt exists; the refused issue left none.
  EXPECT_EQ(Count("magazyn_pozycja"), 1);

  TStockLine line = SaveItem(rw.Id, screw_, "5");
  line.Quantity = Money("8");
  EXPECT_EQ(RefusalOf([&] { Repo().SaveLine(rw.CompanyId, rw.Id, line, "Jan"); }),
            std::string(kShort) + "TOW-1 Śruba: potrzeba 3 szt, na stanie 0 szt.");
  line.Quantity = Money("4");
  Repo().SaveLine(rw.CompanyId, rw.Id, line, "Jan");
  // Lowering the issue from 5 to 4 puts 1 back into stock.
  EXPECT_EQ(StockIn(screw_, 0), Money("1"));

  // Another product on the same line: the old one comes back to stock. The
  // line came back signed; a save takes the quantity as typed.
  line.ProductId = nut_;
  line.Quantity = Money("4");
  // The nut was never received, so the whole 4 is short: the quantity returned for the screw does
  // not count towards another product.
  EXPECT_EQ(RefusalOf([&] { Repo().SaveLine(rw.CompanyId, rw.Id, line, "Jan"); }),
            std::string(kShort) + "TOW-2 Nakrętka: potrzeba 4 szt, na stanie 0 szt.");
}

TEST_F(DocumentLinesTest, StockOfFractionsIsSummedToTheLastTenThousandth) {
  // SQLite keeps decimals as binary floating point: 0.1 + 0.2 is a hair above
  // 0.3 there, and 0.1 + 0.7 a hair below 0.8.
  for (const char* part : {"0.1", "0.2", "0.7"}) Stock(nut_, part, "1.00");
  const TStockDocument rw = SaveNew(K::sdkIssue, March(11));
  SaveItem(rw.Id, nut_, "1");
  EXPECT_EQ(StockIn(nut_, 0), Money("0"));
  // After issuing 1 the stock is exactly 0, so even the smallest storable quantity is refused.
  EXPECT_EQ(RefusalOf([&] { SaveItem(rw.Id, nut_, "0.0001"); }),
            std::string(kShort) + "TOW-2 Nakrętka: potrzeba 0,0001 szt, na stanie 0 szt.");
}

TEST_F(DocumentLinesTest, LinesAreRefusedOnDocumentsTheyDoNotBelongTo) {
  // Belongs to company 2, while the documents here belong to company 1.
  const int foreign = Goods("OBCY", "0", 2);
  const int service = Product("USL-1", "Montaż", "0", 2);
  const int invoiced =
      Document({.Kind = kWZ, .PartyName = "O", .InvoiceId = 4, .InvoiceNumber = "FV 4"});
  const int fromInvoice =
      Document({.Kind = kPZ, .Source = 2, .SourceNumber = "FZ 1", .PartyName = "D"});
  const int counted = Document({.Kind = kPW, .Source = 6, .SourceNumber = "INW 1/2026"});
  const int assembly = Document({.Kind = kKPL});
  const TStockDocument pw = SaveNew(K::sdkReceipt);
  SaveItem(pw.Id, screw_, "1");
  // Taken after all preparation, so the comparison at the end covers nothing but the refused
  // saves.
  const std::string before = Dump();

  // A line id of 0 saves a new line; 9999 stands for a line or document that does not exist.
  struct Case {
    int document;
    int product;
    const char* quantity;
    int lineId;
    const char* message;
  };
  // Each case breaks one rule and is otherwise valid, so the message shows which check refused it.
  // The first four are refused for the document whatever the line holds, the rest for the product,
  // the quantity or a missing row.
  const Case cases[] = {
      {invoiced, screw_, "1", 0,
       "Do wydania WZ 1/2026 wystawiono fakturę FV 4 - wydanie rozlicza faktura, zmiany przez "
       "jej korektę (zwrot towaru) albo po anulowaniu faktury."},
      {fromInvoice, screw_, "1", 0,
       "Dokument PZ 2/2026 powstał z faktury zakupu FZ 1 - pozycje, datę i numer faktury zmienia "
       "ponowne przyjęcie faktury (lista dokumentów: „Przyjęcie z zakupu (PZ)...”, zaznaczenie "
       "pozycji faktury)."},
      {counted, screw_, "1", 0,
       "Dokument PW 3/2026 powstał z zamknięcia inwentaryzacji INW 1/2026 - usuwa go ponowne "
       "otwarcie inwentaryzacji."},
      {assembly, screw_, "1", 0,
       "Pozycje dokumentu „Kompletacja” tworzy program - nie wpisuje się ich ręcznie."},
      {pw.Id, 9999, "1", 0, "Nie znaleziono towaru - mógł zostać usunięty z kartoteki."},
      {pw.Id, 0, "1", 0, "Wybierz towar z kartoteki."},
      {pw.Id, foreign, "1", 0, "Towar musi pochodzić z kartoteki firmy dokumentu."},
      {pw.Id, service, "1", 0,
       "Usługa nie ma stanu magazynowego - na dokument magazynowy wybierz towar."},
      {pw.Id, screw_, "0", 0, "Ilość musi być większa od zera."},
      {pw.Id, screw_, "1", 9999, "Nie znaleziono pozycji dokumentu - mogła zostać usunięta."},
      {9999, screw_, "1", 0,
       "Nie znaleziono dokumentu magazynowego (id 9999) - mógł zostać usunięty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TStockLine l = MakeStockLine(c.product, Money(c.quantity), Money("1"), TStockLineRole::slrItem);
    l.Id = c.lineId;
    EXPECT_EQ(RefusalOf([&] { Repo().SaveLine(1, c.document, l, "Jan"); }), c.message);
  }
  EXPECT_EQ(Dump(), before);
  // A transaction left open by a refusal would silently take in the next save on this connection.
  EXPECT_FALSE(Db().InTransaction());
}

// A save that swaps the product has to rebuild the valuation of the old product as well as the new
// one, or the old one would keep a layer with no line behind it.
TEST_F(DocumentLinesTest, ChangingTheProductRevaluesBoth) {
  const TStockDocument pw = SaveNew(K::sdkReceipt);
  TStockLine line = SaveItem(pw.Id, screw_, "5", "3.00");
  // Makes sure there is a layer to lose; without it the empty check further down would prove
  // nothing.
  ASSERT_THAT(Layers(screw_), ::testing::SizeIs(1));
  line.ProductId = nut_;
  Repo().SaveLine(pw.CompanyId, pw.Id, line, "Jan");

  EXPECT_THAT(Layers(screw_), IsEmpty());
  EXPECT_THAT(Layers(nut_), ::testing::SizeIs(1));
  EXPECT_EQ(PurchasePrice(nut_), Money("3.00"));
  EXPECT_EQ(PurchasePrice(screw_), Money("3.00"));  // no receipt left: unchanged
  // The line was passed in still named after the screw; the save reads the name again from the new
  // product.
  EXPECT_EQ(line.Name, "Nakrętka");
}

TEST_F(DocumentLinesTest, DeletingALineClosesTheGapAndKeepsTransferPairsTogether) {
  const int p3 = Goods("TOW-3");
  const TStockDocument pw = SaveNew(K::sdkReceipt);
  SaveItem(pw.Id, screw_, "10", "1.00");
  const int second = SaveItem(pw.Id, nut_, "10", "1.00").Id;
  SaveItem(pw.Id, p3, "10", "1.00");
  // Removing position 2 of 3 moves the third line up to 2, so positions stay without gaps.
  Repo().DeleteLine(1, second, "Ewa");
  EXPECT_THAT(StoredLines(pw.Id), ElementsAre("1|" + N(screw_) + "|10.0000|1.0000|1|-|-|-",
                                              "2|" + N(p3) + "|10.0000|1.0000|1|-|-|-"));
  EXPECT_EQ(Repo().RequireDocument(pw.Id).ModifiedBy, "Ewa");

  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  // Warehouse 0 is the stock outside any named warehouse, which is why the outgoing halves show
  // "-" below.
  const TStockDocument mm = SaveNew(K::sdkTransfer, March(11), 0, shop);
  SaveItem(mm.Id, screw_, "1");
  const int middle = SaveItem(mm.Id, p3, "2").Id;
  SaveItem(mm.Id, screw_, "3");
  // Both halves of position 2 go, and both halves of position 3 become 2. Renumbering row by row
  // would give the two halves different positions.
  Repo().DeleteLine(1, middle, "Jan");
  EXPECT_THAT(StoredLines(mm.Id),
              ElementsAre("1|" + N(screw_) + "|1.0000|1.0000|1|" + N(shop) + "|-|-",
                          "1|" + N(screw_) + "|-1.0000|1.0000|3|-|-|-",
                          "2|" + N(screw_) + "|3.0000|1.0000|1|" + N(shop) + "|-|-",
                          "2|" + N(screw_) + "|-3.0000|1.0000|3|-|-|-"));
  EXPECT_EQ(StockIn(p3, 0), Money("10"));
}

TEST_F(DocumentLinesTest, DeletingReceiptsAlreadyIssuedIsRefused) {
  const int shop = AddWarehouseRow(1, "SKLEP", "Sklep");
  const TStockLine receipt = Stock(screw_, "10", "1.00");
  const TStockDocument rw = SaveNew(K::sdkIssue, March(11));
  SaveItem(rw.Id, screw_, "4");
  // Taking away a receipt is checked like an issue: the 10 received would have to leave, but 4 are
  // already gone and 6 remain.
  EXPECT_EQ(RefusalOf([&] { Repo().DeleteLine(1, receipt.Id, "Jan"); }),
            std::string(kShort) + "TOW-1 Śruba: potrzeba 10 szt, na stanie 6 szt.");
  EXPECT_EQ(RefusalOf([&] { Repo().DeleteDocument(1, receipt.DocumentId); }),
            std::string(kShort) + "TOW-1 Śruba: potrzeba 10 szt, na stanie 6 szt.");

  // Both halves of a transfer count: what went on from the target is missing.
  const TStockDocument mm = SaveNew(K::sdkTransfer, March(12), 0, shop);
  // Of the 6 left, 5 move to the shop and the next document issues them there, so the shop ends at
  // 0.
  SaveItem(mm.Id, screw_, "5");
  const TStockDocument out = SaveNew(K::sdkIssue, March(13), shop);
  SaveItem(out.Id, screw_, "5");
  // Undoing the transfer returns 5 to the source but has to take 5 from the empty shop, and that
  // side decides.
  EXPECT_EQ(RefusalOf([&] { Repo().DeleteDocument(1, mm.Id); }),
            std::string(kShort) + "TOW-1 Śruba: potrzeba 5 szt, na stanie 0 szt (Sklep).");
  // The receipt, the first issue, two halves of the transfer and the last issue: none of the
  // refused deletions removed a row.
  EXPECT_EQ(Count("magazyn_pozycja"), 5);
}

TEST_F(DocumentLinesTest, LinesOfAssembliesAndDocumentsOwnedElsewhereAreNotDeletedOneByOne) {
  const int kpl = Document({.Kind = kKPL});
  const int kplLine = Line({.Document = kpl, .Product = screw_, .Quantity = "1"});
  const int invoiced =
      Document({.Kind = kWZ, .PartyName = "O", .InvoiceId = 4, .InvoiceNumber = "FV 4"});
  // Line() takes the quantity already signed, so an issue is written as -1 here, unlike through
  // SaveLine.
  const int invoicedLine = Line({.Document = invoiced, .Product = screw_, .Quantity = "-1"});
  struct Case {
    int line;
    const char* message;
  };
  const Case cases[] = {
      {kplLine, "Pozycji dokumentu „Kompletacja” nie usuwa się pojedynczo - usuń cały dokument."},
      {invoicedLine,
       "Do wydania WZ 2/2026 wystawiono fakturę FV 4 - wydanie rozlicza faktura, zmiany przez "
       "jej korektę (zwrot towaru) albo po anulowaniu faktury."},
      {9999, "Nie znaleziono pozycji dokumentu - mogła zostać usunięta."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RefusalOf([&] { Repo().DeleteLine(1, c.line, "Jan"); }), c.message);
  EXPECT_EQ(Count("magazyn_pozycja"), 2);
}

// A document that another document produced is refused with the way to undo it, and the text
// depends on its source. The last WZ has no source but has been invoiced, which blocks deletion
// just the same.
TEST_F(DocumentLinesTest, DocumentsMadeElsewhereAreNotDeletedHere) {
  const int fromInvoice = Document({.Kind = kWZ, .Source = 1, .SourceNumber = "FV 7/2026"});
  const int counted = Document({.Kind = kPW, .Source = 3, .SourceNumber = "SP 1/2026"});
  const int invoiced =
      Document({.Kind = kWZ, .PartyName = "O", .InvoiceId = 4, .InvoiceNumber = "FV 4"});
  struct Case {
    int id;
    const char* message;
  };
  const Case cases[] = {
      {fromInvoice,
       "Dokument WZ 1/2026 powstał z faktury FV 7/2026 - usuwa się go razem z fakturą (albo jej "
       "pozycjami z kartoteki)."},
      {counted,
       "Dokument PW 2/2026 powstał z rozliczenia spisu z natury (SP 1/2026) - zmienia się i jest "
       "usuwany razem z rozliczeniem spisu."},
      {invoiced,
       "Do wydania WZ 3/2026 wystawiono fakturę FV 4 - wydanie rozlicza faktura, zmiany przez "
       "jej korektę (zwrot towaru) albo po anulowaniu faktury."},
      {9999, "Nie znaleziono dokumentu magazynowego (id 9999) - mógł zostać usunięty."},
  };
  for (const Case& c : cases) EXPECT_EQ(RefusalOf([&] { Repo().DeleteDocument(1, c.id); }), c.message);
  EXPECT_EQ(Count("magazyn_dokument"), 3);
}

TEST_F(DocumentLinesTest, DeletingADeliveryReceiptRemovesItsLinesRealizationsAndValuation) {
  // The registered check answers yes to every delivery, so a PZ with a delivery source can be
  // saved without one existing. It is registered on the class, not on this test's repository.
  TProductRepository::RegisterDeliveryCheck([](TUniConnection&, int, int) { return true; });
  const int order = Order(1);
  const int orderLine = OrderLine(order, 1, screw_, "20");
  // The day-older receipt at 1.00 is the price the screw falls back to once the PZ is deleted. The
  // nut has no such receipt.
  Stock(screw_, "2", "1.00", 0, March(9));
  TStockDocument pz = NewStockDocument(1, K::sdkPurchase, March(10));
  pz.Source = TStockSource::ssDelivery;
  pz.Party.Name = "Dostawca";
  Repo().SaveDocument(pz, "Jan");
  SaveItem(pz.Id, screw_, "5", "4.00");
  SaveItem(pz.Id, nut_, "5", "1.50");
  ASSERT_EQ(PurchasePrice(screw_), Money("4.00"));
  Realization(orderLine, 3, pz.Id, "5");      // the receipt's own
  Realization(orderLine, 2, pz.Id, "1");      // an invoice with the same id
  Realization(orderLine, 3, pz.Id + 1, "1");  // another receipt

  Repo().DeleteDocument(1, pz.Id);
  TStockDocument gone;
  EXPECT_FALSE(Repo().FindDocument(pz.Id, gone));
  EXPECT_THAT(StoredLines(pz.Id), IsEmpty());
  // Deletion matches source and document id together: the same id under source 2 and the next id
  // under source 3 both stay.
  EXPECT_THAT(Realizations(),
              ElementsAre(N(orderLine) + "|2|" + N(pz.Id) + "|X|2026-03-02|1.0000",
                          N(orderLine) + "|3|" + N(pz.Id + 1) + "|X|2026-03-02|1.0000"));
  EXPECT_EQ(PurchasePrice(screw_), Money("1.00"));  // the older receipt again
  EXPECT_EQ(PurchasePrice(nut_), Money("1.50"));    // nothing older: unchanged
  EXPECT_THAT(Layers(nut_), IsEmpty());
  // The remaining layer is that of the older receipt.
  EXPECT_EQ(Layers(screw_).size(), 1u);
}

// Shipped goods are spread over the order's lines for the same product in position order, each
// taking no more than it still lacks after what other documents shipped.
TEST_F(DocumentLinesTest, IssueForAnOrderRecordsWhatTheOrderStillLacks) {
  Stock(screw_, "50", "1.00");
  Stock(nut_, "50", "1.00");
  const int order = Order(4);
  const int first = OrderLine(order, 1, screw_, "5");
  const int second = OrderLine(order, 2, screw_, "4");
  const int cartons = OrderLine(order, 3, nut_, "1", "Karton", "12");
  Realization(first, 1, 999, "2");  // another issue already shipped 2

  TStockDocument wz = NewStockDocument(1, K::sdkSale, March(10));
  wz.Party.Name = "Odbiorca";
  wz.OrderId = order;
  Repo().SaveDocument(wz, "Jan");
  // Only the order's id was set; the save fills in its number.
  EXPECT_EQ(wz.OrderNumber, "ZK 4/2026");

  TStockLine screws = SaveItem(wz.Id, screw_, "5");
  const std::string own = "|1|" + N(wz.Id) + "|WZ 1/2026|2026-03-10|";
  // The first line ordered 5 and has 2 shipped, so it takes 3 of the 5 issued. The remaining 2 go
  // to the second line, which lacks 4.
  EXPECT_THAT(Realizations(), ElementsAre(N(first) + "|1|999|X|2026-03-02|2.0000",
                                          N(first) + own + "3.0000", N(second) + own + "2.0000"));

  // A change rewrites the document's realizations from scratch.
  screws.Quantity = Money("1");
  // The 1 goes to the first line, which shows that the document's own earlier 3 no longer counts
  // as shipped. Had it counted, that line would lack nothing and the second would get the 1.
  Repo().SaveLine(wz.CompanyId, wz.Id, screws, "Jan");
  SaveItem(wz.Id, nut_, "20");  // more than the 12 ordered: the excess is not recorded
  // One carton of 12 is 12 base units, so 12 of the 20 nuts are recorded and 8 are not.
  EXPECT_THAT(Realizations(), ElementsAre(N(first) + "|1|999|X|2026-03-02|2.0000",
                                          N(first) + own + "1.0000", N(cartons) + own + "12.0000"));

  Repo().DeleteLine(1, screws.Id, "Jan");
  EXPECT_THAT(Realizations(),
              ElementsAre(N(first) + "|1|999|X|2026-03-02|2.0000", N(cartons) + own + "12.0000"));

  // Only the rows of this WZ disappear; the 2 shipped by document 999 stay as they were.
  Repo().DeleteDocument(1, wz.Id);
  EXPECT_THAT(Realizations(), ElementsAre(N(first) + "|1|999|X|2026-03-02|2.0000"));
}

}  // namespace
}  // namespace trelvik
