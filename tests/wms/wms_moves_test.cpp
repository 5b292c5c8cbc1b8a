// Moves: the checks in their order with their messages, recording one or
// several moves in one transaction, count corrections and the move list.

#include "wms_stock_fixture.h"

namespace trelvik::testing {
namespace {

using WmsMovesTest = WmsStockDb;

// One state of a product and one move tried on it. The quantities are texts in Qty's form, and the
// message is "(nic)" when the move is to pass.
struct BookCase {
  const char* book;
  const char* located;
  TWmsMoveKind kind;
  const char* quantity;
  const char* message;
};

// A move in may take at most book less located, a move out at most located less book. With book 8
// and located 4 a put-away of 5 is refused, as 8 - 4 = 4; with located 3 the limit is exactly 5
// and it passes.
TEST_F(WmsMovesTest, MovesIntoAndOutOfLocationsFollowBookStock) {
  const BookCase cases[] = {
      {"8", "4", TWmsMoveKind::wmkPutAway, "5",
       "Do rozlokowania jest 4 szt (T1 Towar T1: stan 8, w lokalizacjach 4) - za mało na 5 szt."},
      {"8", "3", TWmsMoveKind::wmkPutAway, "5", "(nic)"},
      {"10", "11", TWmsMoveKind::wmkTakeOut, "2",
       "Do zebrania jest 1 szt (T1 Towar T1: stan 10, w lokalizacjach 11) - zdjęcie 2 szt "
       "wymaga wcześniejszego rozchodu w dokumentach (WZ, RW)."},
      {"10", "12", TWmsMoveKind::wmkTakeOut, "2", "(nic)"},
      {"1.25", "0", TWmsMoveKind::wmkReceive, "1.5",
       "Do rozlokowania jest 1,25 szt (T1 Towar T1: stan 1,25, w lokalizacjach 0) - za mało na "
       "1,5 szt."},
  };
  for (const BookCase& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case builds its stock from nothing, so moves or lines left from the case before would
    // shift both sides of the comparison.
    Exec("DELETE FROM wms_ruch");
    Exec("DELETE FROM magazyn_pozycja");
    Exec("DELETE FROM towar WHERE kod = 'T1'");
    const int p = AddProduct("T1");
    AddLine(p, c.book, warehouseA_);
    // The fixture writes this move without the repository's checks; the take-out cases need 11 and
    // 12 located against a book of 10, which AddMove would refuse. A located quantity of 0 writes
    // no move.
    if (Qty(c.located) > Currency()) AddMove(warehouseA_, 0, l1_, p, c.located);
    // An inbound kind names only a destination and an outbound one only a source; the other side
    // is 0. The move goes into A-02, apart from the stock placed in A-01.
    const bool in = IsInboundMoveKind(c.kind);
    TWmsMove m = Move(c.kind, in ? 0 : l1_, in ? l2_ : 0, p, c.quantity);
    EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(m, "Jan Kowalski (jan)"); }), c.message);
  }
}

TEST_F(WmsMovesTest, RecordedMoveComesBackStoredWithItsStamps) {
  const int p = AddProduct("T1");
  AddLine(p, "10", warehouseA_);
  // The batch and the expiry are given for a product that tracks no batches, so both must be
  // dropped rather than stored or refused.
  TWmsMove m = Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "4", "  ignored ", WmsNow());
  m.Note = "  pierwsza  ";
  m.TaskId = 0;
  Wms().AddMove(m, "Jan Kowalski (jan)");
  // AddMove writes the id, the stamps and the cleaned values back into the caller's move, so it
  // can be used afterwards without reading it again.
  EXPECT_GT(m.Id, 0);
  EXPECT_EQ(m.Date.Value(), WmsNow().Value());
  EXPECT_EQ(m.UserName, "Jan Kowalski (jan)");
  EXPECT_EQ(m.Batch, "");  // the product tracks no batches
  EXPECT_EQ(m.Expiry.Value(), 0);

  const auto list = Wms().GetMoves(1, TWmsMoveFilter{warehouseA_});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Id, m.Id);
  EXPECT_EQ(list[0].Kind, TWmsMoveKind::wmkPutAway);
  EXPECT_EQ(list[0].ToLocationId, l1_);
  EXPECT_EQ(list[0].FromLocationId, 0);
  EXPECT_EQ(list[0].ToCode, "A-01");
  EXPECT_EQ(list[0].Note, "pierwsza");
  EXPECT_EQ(list[0].Quantity, Qty("4"));
  EXPECT_EQ(list[0].ProductName, "Towar T1");
  EXPECT_EQ(list[0].UserName, "Jan Kowalski (jan)");
  // Absent values are stored as NULL, not as an empty text, a zero date or an id of 0. Queries on
  // this table have to test for NULL.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM wms_ruch WHERE partia IS NULL AND data_waznosci IS NULL "
                   "AND id_wms_zadanie IS NULL AND id_magazyn_dokument IS NULL"),
            1);
}

// For a product that tracks batches the limit is kept for each batch and expiry, not only for the
// product as a whole.
TEST_F(WmsMovesTest, BatchOfATrackedProductIsTrimmedAndItsExpiryCutToTheDay) {
  const int p = AddProduct("PB", 1, 1, true);
  const TDateTime day = EncodeDateTime(2026, 9, 1, 0, 0, 0);
  AddLine(p, "20", warehouseA_);
  // The two batches of 10 account for the whole line of 20, so nothing of it is left without a
  // batch number.
  AddBatch(p, warehouseA_, "L-7", day, "10");
  AddBatch(p, warehouseA_, "L-8", day, "10");
  TWmsMove m = Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "6", "  l-7 ",
                    EncodeDateTime(2026, 9, 1, 17, 45, 0));
  Wms().AddMove(m, "Jan");
  // The text keeps the case it was typed in, yet the move counts against batch L-7: the next
  // put-away finds 10 - 6 = 4 left there.
  EXPECT_EQ(m.Batch, "l-7");
  EXPECT_EQ(m.Expiry.Value(), day.Value());

  // The product as a whole still has 20 - 6 = 14 to place, so only the limit of the batch can
  // refuse these 5.
  TWmsMove more = Move(TWmsMoveKind::wmkPutAway, 0, l2_, p, "5", "L-7", day);
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(more, "Jan"); }),
            "Partii L-7 (do 01.09.2026) towaru PB Towar PB do rozlokowania jest 4 szt - za mało "
            "na 5 szt.");
  // A move naming no batch is counted as a batch of its own, the one without a number. It cannot
  // draw on the goods of L-7 or L-8 that still wait.
  TWmsMove unnamed = Move(TWmsMoveKind::wmkPutAway, 0, l2_, p, "1");
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(unnamed, "Jan"); }),
            "Partii (bez numeru) towaru PB Towar PB do rozlokowania jest 0 szt - za mało na 1 "
            "szt.");
  // Taking out checks the batch in the source location.
  TWmsMove out = Move(TWmsMoveKind::wmkTransfer, l1_, l2_, p, "7", "L-7", day);
  // The 6 were stored as l-7 and are found here under L-7, so the source location is also compared
  // without regard to case.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(out, "Jan"); }),
            "W lokalizacji A-01 jest 6 szt (PB Towar PB, partia L-7 (do 01.09.2026)) - za mało "
            "na 7 szt.");
}

// When a move breaks several rules, the earlier check gives the message. The service, for one, has
// nothing in A-01 either, but is refused for not being goods before its quantity is looked at.
TEST_F(WmsMovesTest, ChecksOfWmsProductAndLocationsInTheirOrder) {
  const int p = AddProduct("T1");
  const int service = AddProduct("U1", 1, 2);
  const int foreign = AddProduct("F1", 2);
  const int other = AddProduct("T2");
  AddLine(p, "10", warehouseA_);
  // A-01 needs stock of T1, or the transfers below would be refused for quantity before their
  // destination is checked.
  AddMove(warehouseA_, 0, l1_, p, "5");
  const int lb = SaveLocation("B-01", warehouseB_).Id;

  TWmsLocation blocked = SaveLocation("A-03", warehouseA_);
  Wms().SetLocationBlocked(1, blocked.WarehouseId, blocked.Id, true, "regał uszkodzony", "Jan");
  TWmsLocation inactive = SaveLocation("A-04", warehouseA_);
  inactive.Active = false;
  Wms().SaveLocation(inactive, "Jan");
  TWmsLocation single = SaveLocation("A-05", warehouseA_);
  single.SingleProduct = true;
  Wms().SaveLocation(single, "Jan");
  // A unit of T2 lies in A-05 before T1 is tried there, which makes T1 the second product of a
  // single-product location.
  AddMove(warehouseA_, 0, single.Id, other, "1");

  struct Case {
    TWmsMove move;
    const char* message;
  };
  TWmsMove off = Move(TWmsMoveKind::wmkTransfer, l1_, l2_, p, "1");
  // The locations still belong to warehouse A, so this also shows that the warehouse's own setting
  // is checked before they are.
  off.WarehouseId = 0;
  TWmsMove wrongLocation = Move(TWmsMoveKind::wmkTransfer, l1_, lb, p, "1");
  TWmsMove withDocument = Move(TWmsMoveKind::wmkTransfer, l1_, l2_, p, "1");
  withDocument.DocumentId = AddDocument();
  const Case cases[] = {
      {Move(TWmsMoveKind::wmkTransfer, l1_, l1_, p, "1"),
       "Lokalizacja docelowa musi być inna niż źródłowa."},
      {off, "WMS nie jest włączony w tym magazynie - włącz go w ustawieniach WMS."},
      {Move(TWmsMoveKind::wmkTransfer, l1_, l2_, foreign, "1"),
       "Nie znaleziono towaru - mógł zostać usunięty."},
      {Move(TWmsMoveKind::wmkTransfer, l1_, l2_, 9999, "1"),
       "Nie znaleziono towaru - mógł zostać usunięty."},
      {Move(TWmsMoveKind::wmkTransfer, l1_, l2_, service, "1"),
       "U1 Towar U1 nie jest towarem - w lokalizacjach są tylko towary."},
      {Move(TWmsMoveKind::wmkTransfer, l2_, l1_, p, "1"),
       "W lokalizacji A-02 jest 0 szt (T1 Towar T1) - za mało na 1 szt."},
      {wrongLocation, "Nie znaleziono lokalizacji w tym magazynie - mogła zostać usunięta."},
      {Move(TWmsMoveKind::wmkTransfer, l1_, inactive.Id, p, "1"),
       "Lokalizacja A-04 jest nieaktywna - wybierz inną."},
      {Move(TWmsMoveKind::wmkTransfer, l1_, blocked.Id, p, "1"),
       "Lokalizacja A-03 jest zablokowana: regał uszkodzony - wybierz inną."},
      {Move(TWmsMoveKind::wmkTransfer, l1_, single.Id, p, "1"),
       "Lokalizacja A-05 jest na jeden towar, a leży w niej inny towar."},
      {withDocument, "Ruch między lokalizacjami nie pokrywa dokumentu - bez dokumentu."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TWmsMove m = c.move;
    EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(m, "Jan"); }), c.message);
    // The same with the move's product as its caller read it.
    TProduct product;
    // The result is left unchecked because product 9999 does not exist. The empty product is
    // handed over as it is, and the refusal must stay the same.
    Products().FindProduct(c.move.ProductId, product);
    TWmsMove given = c.move;
    EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(given, "Jan", product); }), c.message);
    // And with its locations as its caller read them.
    TWmsLocation from, to;
    // For a put-together move such as the one into B-01 the caller's row is of another warehouse;
    // handing it over must not get the move past the warehouse check.
    Wms().FindLocation(c.move.FromLocationId, from);
    Wms().FindLocation(c.move.ToLocationId, to);
    TWmsRepository::TMoveRows rows;
    // The rows are passed as pointers, so the product and both locations have to live until
    // AddMove returns.
    rows.Product = &product;
    rows.From = &from;
    rows.To = &to;
    TWmsMove withRows = c.move;
    EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(withRows, "Jan", rows); }), c.message);
  }
  // The two rows are the ones the fixture wrote; eleven cases tried three ways each have stored
  // nothing.
  EXPECT_EQ(MoveRows(), 2);
  // A product given for another product is not taken: the move's is read.
  TProduct serviceProduct;
  ASSERT_TRUE(Products().FindProduct(service, serviceProduct));
  TWmsMove ofGoods = Move(TWmsMoveKind::wmkTransfer, l1_, l2_, p, "1");
  // The move names T1 while the row handed over is the service's. Trusting that row would refuse a
  // valid transfer; it passes and becomes the third move.
  Wms().AddMove(ofGoods, "Jan", serviceProduct);
  TWmsMove ofService = Move(TWmsMoveKind::wmkTransfer, l1_, l2_, service, "1");
  TProduct goods;
  ASSERT_TRUE(Products().FindProduct(p, goods));
  // The other way round, the goods row must not let a move of the service through.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(ofService, "Jan", goods); }),
            "U1 Towar U1 nie jest towarem - w lokalizacjach są tylko towary.");
  // Nor a location given for another one.
  TWmsLocation open;
  ASSERT_TRUE(Wms().FindLocation(l2_, open));
  TWmsRepository::TMoveRows otherRows;
  // The row handed over is the open A-02, but the move goes into the inactive A-04, and it is A-04
  // that decides.
  otherRows.To = &open;
  TWmsMove intoInactive = Move(TWmsMoveKind::wmkTransfer, l1_, inactive.Id, p, "1");
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(intoInactive, "Jan", otherRows); }),
            "Lokalizacja A-04 jest nieaktywna - wybierz inną.");
  EXPECT_EQ(MoveRows(), 3);

  // A transfer needs no book stock; out of a blocked location it passes, and
  // into a single-product location holding only the same product too.
  TWmsMove in = Move(TWmsMoveKind::wmkTransfer, l1_, blocked.Id, p, "1");
  // The block is lifted for a moment so that a unit can get into A-03, then set again, which
  // leaves stock inside a blocked location to be moved out.
  Exec("UPDATE wms_lokalizacja SET zablokowana = 0 WHERE id = " + std::to_string(blocked.Id));
  Wms().AddMove(in, "Jan");
  Wms().SetLocationBlocked(1, blocked.WarehouseId, blocked.Id, true, "znowu", "Jan");
  TWmsMove outOfBlocked = Move(TWmsMoveKind::wmkTransfer, blocked.Id, l2_, p, "1");
  Wms().AddMove(outOfBlocked, "Jan");
  // This takes the only unit of T2 out of A-05. The location is then empty, so T1 may enter it in
  // the next move.
  TWmsMove sameProduct = Move(TWmsMoveKind::wmkTransfer, single.Id, l2_, other, "1");
  Wms().AddMove(sameProduct, "Jan");
  TWmsMove intoSingle = Move(TWmsMoveKind::wmkTransfer, l1_, single.Id, p, "2");
  Wms().AddMove(intoSingle, "Jan");
  // Transfers only shift stock: A-01 keeps 5 - 1 - 1 - 2 = 1, A-02 has 2 and A-05 has 2 of T1,
  // which is still 5.
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, p), Qty("5"));
}

TEST_F(WmsMovesTest, MovesCoveringADocumentStayWithinItsOpenQuantity) {
  const int p = AddProduct("T1");
  const int receipt = AddLine(p, "6", warehouseA_);
  const int issue = AddLine(p, "-2", warehouseA_);
  // This line raises the book stock to 6 - 2 + 10 = 14, so the refusals below come from the
  // document's open quantity and not from the product's.
  AddLine(p, "10", warehouseA_);
  TWmsMove in = Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "4");
  in.DocumentId = receipt;
  Wms().AddMove(in, "Jan");
  // The receipt has 6 - 4 = 2 open while the product has 10 to place, so a put-away of 3 fails on
  // the document alone.
  TWmsMove again = Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "3");
  again.DocumentId = receipt;
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(again, "Jan"); }),
            "Dokument ma niepokryte ruchami WMS 2 szt towaru T1 Towar T1 - za mało na 3 szt.");
  // Book 14 and located 4 leave room for a put-away, but an issue line
  // takes out only.
  TWmsMove wrongWay = Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "1");
  wrongWay.DocumentId = issue;
  // The message gives the open 2 without its sign. The put-away of 1 is smaller than that and
  // still refused, because the issue is open in the other direction.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(wrongWay, "Jan"); }),
            "Dokument ma niepokryte ruchami WMS 2 szt towaru T1 Towar T1 - za mało na 1 szt.");
}

// Stock received but not yet placed leaves book stock above located stock:
// a take-out covering an issue document may still take out what the
// document issued, while one without a document needs goods issued beyond
// what is located. Once the issue is taken out, nothing more is.
TEST_F(WmsMovesTest, TakeOutCoveringAnIssueIgnoresUnplacedBookStock) {
  const int p = AddProduct("T1");
  AddLine(p, "6", warehouseA_);
  AddMove(warehouseA_, 0, l1_, p, "5");
  const int issue = AddLine(p, "-4", warehouseA_);  // book 2, located 5
  TWmsMove loose = Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "4");
  // Without a document the limit is located less book, 5 - 2 = 3, which the 2 still unplaced units
  // hold below the 4 issued.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(loose, "Jan"); }),
            "Do zebrania jest 3 szt (T1 Towar T1: stan 2, w lokalizacjach 5) - zdjęcie 4 szt "
            "wymaga wcześniejszego rozchodu w dokumentach (WZ, RW).");
  TWmsMove first = Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "3");
  first.DocumentId = issue;
  Wms().AddMove(first, "Jan");
  // After the first take-out located and book are both 2, so by the product's own limit nothing
  // could leave; the issue's last open unit, 4 - 3 = 1, lets this move pass.
  TWmsMove second = Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "1");
  second.DocumentId = issue;
  Wms().AddMove(second, "Jan");  // located 1, book 2
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, p), Qty("1"));
  EXPECT_EQ(Wms().BookQuantity(warehouseA_, p), Qty("2"));
  TWmsMove beyond = Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "1");
  beyond.DocumentId = issue;
  // With the issue covered in full the refusal is worded for the product, not the document. It
  // reports 0 although located less book is 1 - 2 = -1.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(beyond, "Jan"); }),
            "Do zebrania jest 0 szt (T1 Towar T1: stan 2, w lokalizacjach 1) - zdjęcie 1 szt "
            "wymaga wcześniejszego rozchodu w dokumentach (WZ, RW).");
}

// Goods issued but not yet taken out leave located stock above book stock:
// a receipt's put-away covering its document may still place what the
// document received, while one without a document needs unplaced stock.
// Once the receipt is placed, nothing more is.
TEST_F(WmsMovesTest, PutAwayCoveringAReceiptIgnoresStockWaitingToBeTakenOut) {
  const int p = AddProduct("T1");
  AddLine(p, "10", warehouseA_);
  AddMove(warehouseA_, 0, l1_, p, "10");
  AddLine(p, "-10", warehouseA_);                   // issued, still in A-01
  const int receipt = AddLine(p, "5", warehouseA_);  // book 5, located 10
  TWmsMove loose = Move(TWmsMoveKind::wmkPutAway, 0, l2_, p, "5");
  // For a move without a document the difference is reported with its sign, 5 - 10 = -5.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(loose, "Jan"); }),
            "Do rozlokowania jest -5 szt (T1 Towar T1: stan 5, w lokalizacjach 10) - za mało na "
            "5 szt.");
  TWmsMove covered = Move(TWmsMoveKind::wmkPutAway, 0, l2_, p, "5");
  covered.DocumentId = receipt;
  // The receipt's open 5 is enough here, so located stock may rise to 15 against a book of 5 until
  // the issued 10 are taken out.
  Wms().AddMove(covered, "Jan");
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, p), Qty("15"));
  TWmsMove beyond = Move(TWmsMoveKind::wmkPutAway, 0, l2_, p, "1");
  beyond.DocumentId = receipt;
  // The receipt is used up and the refusal falls back to the product's wording, showing 0 where
  // book less located is 5 - 15 = -10.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(beyond, "Jan"); }),
            "Do rozlokowania jest 0 szt (T1 Towar T1: stan 5, w lokalizacjach 15) - za mało na "
            "1 szt.");
}

// What a document still has open is its product's lines in the move's
// warehouse less the moves of that product already linked to it there:
// other documents, other products, other warehouses and unlinked moves do
// not count, moves out of the locations count the other way, and the moves
// of one call see those recorded before them.
TEST_F(WmsMovesTest, DocumentCoverageCountsOnlyItsProductAndWarehouse) {
  const int p = AddProduct("T1");
  const int q = AddProduct("T2");
  const int first = AddLine(p, "6", warehouseA_);
  AddLine(q, "4", warehouseA_, first);
  AddLine(p, "9", warehouseB_, first);
  const int second = AddLine(p, "5", warehouseA_);
  const int issue = AddLine(p, "-4", warehouseA_);
  AddLine(p, "20", warehouseA_);
  auto linked = [&](TWmsMove move, int document) {
    move.DocumentId = document;
    return move;
  };
  // Count corrections are not held to the book stock, so the documents' open quantities are the
  // only limit these moves meet. The last move is linked to no document and must reduce none.
  std::vector<TWmsMove> recorded = {
      linked(Move(TWmsMoveKind::wmkCountGain, 0, l1_, p, "4"), first),
      linked(Move(TWmsMoveKind::wmkCountGain, 0, l1_, q, "3"), first),
      linked(Move(TWmsMoveKind::wmkCountGain, 0, l1_, p, "3"), second),
      linked(Move(TWmsMoveKind::wmkCountLoss, l1_, 0, p, "1"), issue),
      Move(TWmsMoveKind::wmkCountGain, 0, l2_, p, "7")};
  Wms().AddCorrectionMoves(recorded, "Jan");
  const int other = SaveLocation("B-01", warehouseB_).Id;
  // This covers 8 of the 9 the first document has in warehouse B. Were warehouses ignored, the
  // document would have 6 + 9 - 4 - 8 = 3 of T1 open, and the gain of 3 in the first case would
  // pass.
  Exec("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, "
       "id_towar, ilosc, id_magazyn_dokument) VALUES (1, " + std::to_string(warehouseB_) +
       ", '2026-01-01', 1, " + std::to_string(other) + ", " + std::to_string(p) + ", 8, " +
       std::to_string(first) + ")");

  // Open: first T1 6 - 4 = 2, first T2 4 - 3 = 1, second T1 5 - 3 = 2,
  // issue T1 -4 + 1 = -3.
  struct Case {
    std::vector<TWmsMove> moves;
    const char* message;
  };
  // The quantity left is checked move by move within a call: for the second document 1 and then 2
  // fails with 2 - 1 = 1 open, while 1 and then 1 uses it up exactly.
  const Case cases[] = {
      {{linked(Move(TWmsMoveKind::wmkCountGain, 0, l2_, p, "3"), first)},
       "Dokument ma niepokryte ruchami WMS 2 szt towaru T1 Towar T1 - za mało na korektę 3."},
      {{linked(Move(TWmsMoveKind::wmkCountGain, 0, l2_, p, "2"), first)}, "(nic)"},
      {{linked(Move(TWmsMoveKind::wmkCountGain, 0, l2_, q, "2"), first)},
       "Dokument ma niepokryte ruchami WMS 1 szt towaru T2 Towar T2 - za mało na korektę 2."},
      {{linked(Move(TWmsMoveKind::wmkCountGain, 0, l2_, p, "1"), second),
        linked(Move(TWmsMoveKind::wmkCountGain, 0, l2_, p, "2"), second)},
       "Dokument ma niepokryte ruchami WMS 1 szt towaru T1 Towar T1 - za mało na korektę 2."},
      {{linked(Move(TWmsMoveKind::wmkCountGain, 0, l2_, p, "1"), second),
        linked(Move(TWmsMoveKind::wmkCountGain, 0, l2_, p, "1"), second)},
       "(nic)"},
      {{linked(Move(TWmsMoveKind::wmkCountLoss, l1_, 0, p, "4"), issue)},
       "Dokument ma niepokryte ruchami WMS 3 szt towaru T1 Towar T1 - za mało na korektę 4."},
      {{linked(Move(TWmsMoveKind::wmkCountLoss, l1_, 0, p, "3"), issue)}, "(nic)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<TWmsMove> moves = c.moves;
    // The rollback takes back the cases that pass, so each case starts from the open quantities
    // worked out above.
    Db().StartTransaction();
    EXPECT_EQ(WmsErrorOf([&] { Wms().AddCorrectionMoves(moves, "Jan"); }), c.message);
    Db().Rollback();
  }
  // A put-away through AddMove checks the same open quantity.
  TWmsMove putAway = linked(Move(TWmsMoveKind::wmkPutAway, 0, l2_, p, "3"), second);
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(putAway, "Jan"); }),
            "Dokument ma niepokryte ruchami WMS 2 szt towaru T1 Towar T1 - za mało na 3 szt.");
}

// The put-away of 6 leaves 10 - 6 = 4 to place and the transfer changes nothing in that, so the
// last 5 is refused and the two good moves before it are undone.
TEST_F(WmsMovesTest, BatchWhoseLastMoveBreaksARuleRecordsNone) {
  const int p = AddProduct("T1");
  AddLine(p, "10", warehouseA_);
  std::vector<TWmsMove> moves = {Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "6"),
                                 Move(TWmsMoveKind::wmkTransfer, l1_, l2_, p, "2"),
                                 Move(TWmsMoveKind::wmkPutAway, 0, l2_, p, "5")};
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMoves(moves, "Jan"); }),
            "Do rozlokowania jest 4 szt (T1 Towar T1: stan 10, w lokalizacjach 6) - za mało na "
            "5 szt.");
  EXPECT_EQ(MoveRows(), 0);
  EXPECT_EQ(moves[0].Id, 0);  // the caller's list is left as it was

  // The same list is sent again with only its last quantity changed, which works because the
  // failed call left no ids or stamps in it. Exactly 4 fits.
  moves.back().Quantity = Qty("4");
  Wms().AddMoves(moves, "Jan");
  EXPECT_EQ(MoveRows(), 3);
  // The moves are stored in the order of the list, and each has to be valid after the ones before
  // it.
  EXPECT_GT(moves[2].Id, moves[1].Id);
  EXPECT_EQ(moves[1].UserName, "Jan");
}

TEST_F(WmsMovesTest, TwoTakeOutsOfTheSameStockCannotBothPass) {
  const int p = AddProduct("T1");
  AddLine(p, "5", warehouseA_);
  AddMove(warehouseA_, 0, l1_, p, "5");
  AddLine(p, "-5", warehouseA_);
  // Either take-out would pass alone. The second is checked after the first has left 5 - 3 = 2 in
  // A-01, which a check of the whole list against the starting stock would miss.
  std::vector<TWmsMove> moves = {Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "3"),
                                 Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "3")};
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMoves(moves, "Jan"); }),
            "W lokalizacji A-01 jest 2 szt (T1 Towar T1) - za mało na 3 szt.");
  // The one row is the fixture's put-away; the first take-out went back with the second.
  EXPECT_EQ(MoveRows(), 1);
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, p), Qty("5"));
}

TEST_F(WmsMovesTest, MovesInACallersTransactionSeeEachOtherAndTheCallerDecides) {
  const int p = AddProduct("T1");
  AddLine(p, "4", warehouseA_);
  Db().StartTransaction();
  TWmsMove first = Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "3");
  Wms().AddMove(first, "Jan");
  TWmsMove second = Move(TWmsMoveKind::wmkPutAway, 0, l2_, p, "3");
  // The second move is measured against the first one before anything is committed: 4 - 3 = 1 is
  // left to place.
  EXPECT_EQ(WmsErrorOf([&] { Wms().AddMove(second, "Jan"); }),
            "Do rozlokowania jest 1 szt (T1 Towar T1: stan 4, w lokalizacjach 3) - za mało na "
            "3 szt.");
  // A refusal inside a caller's transaction must not end it. The caller may still commit, and the
  // first move is then kept.
  EXPECT_TRUE(Db().InTransaction());
  Db().Commit();
  EXPECT_EQ(MoveRows(), 1);
}

TEST_F(WmsMovesTest, LocatedStockNeverGoesNegativeThroughRecordedMoves) {
  const int p = AddProduct("T1");
  AddLine(p, "3", warehouseA_);
  TWmsMove in = Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "3");
  Wms().AddMove(in, "Jan");
  // Issuing the 3 brings the books to 0, so the full 3 may be taken out afterwards.
  AddLine(p, "-3", warehouseA_);
  // The three tries ask for a ten-thousandth more than A-01 holds, for more than it holds in a
  // transfer, and for goods from the empty A-02.
  const TWmsMove tries[] = {Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "3.0001"),
                            Move(TWmsMoveKind::wmkTransfer, l1_, l2_, p, "4"),
                            Move(TWmsMoveKind::wmkTakeOut, l2_, 0, p, "1")};
  // The loop copies each move because AddMove takes one it can change, and the array is const.
  for (TWmsMove m : tries) EXPECT_NE(WmsErrorOf([&] { Wms().AddMove(m, "Jan"); }), "(nic)");
  TWmsMove all = Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "3");
  Wms().AddMove(all, "Jan");
  // Stock that has come down to 0 gives no row in the list, rather than a row with quantity 0.
  EXPECT_TRUE(Wms().GetStock(1, warehouseA_, 0, 0).empty());
  EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, p), Qty("0"));
}

// A count records what was found on the shelf, so neither the missing book stock nor a blocked
// destination stops it. A loss still cannot exceed what the location holds.
TEST_F(WmsMovesTest, CorrectionsSkipBookStockButKeepLocationQuantities) {
  const int p = AddProduct("T1");
  TWmsLocation blocked = SaveLocation("A-03", warehouseA_);
  Wms().SetLocationBlocked(1, blocked.WarehouseId, blocked.Id, true, "spis", "Jan");
  AddMove(warehouseA_, 0, l1_, p, "2");

  std::vector<TWmsMove> gain = {Move(TWmsMoveKind::wmkCountGain, 0, blocked.Id, p, "5")};
  Wms().AddCorrectionMoves(gain, "Jan");  // no book stock, blocked destination
  EXPECT_GT(gain[0].Id, 0);

  struct Case {
    TWmsMove move;
    const char* message;
  };
  TWmsMove documented = Move(TWmsMoveKind::wmkCountLoss, l1_, 0, p, "1");
  // The issue has only 0.5 open, so the loss of 1 fails on the document even though A-01 holds 2.
  documented.DocumentId = AddLine(p, "-0.5", warehouseA_);
  const Case cases[] = {
      {Move(TWmsMoveKind::wmkTransfer, l1_, l2_, p, "1"),
       "Ruch „Przesunięcie” nie jest korektą spisu."},
      {Move(TWmsMoveKind::wmkCountLoss, l1_, 0, p, "3"),
       "W lokalizacji A-01 jest 2 szt (T1 Towar T1) - niedobór spisu nie może być większy."},
      {Move(TWmsMoveKind::wmkCountLoss, 0, 0, p, "1"),
       "Wybierz lokalizację, z której zdejmowany jest towar."},
      {documented,
       "Dokument ma niepokryte ruchami WMS 0,5 szt towaru T1 Towar T1 - za mało na korektę 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A valid gain goes before each refused move, so the count of rows at the end also shows that
    // the gain was undone with it.
    std::vector<TWmsMove> moves = {Move(TWmsMoveKind::wmkCountGain, 0, l2_, p, "1"), c.move};
    EXPECT_EQ(WmsErrorOf([&] { Wms().AddCorrectionMoves(moves, "Jan"); }), c.message);
  }
  // These are the fixture's move and the gain into A-03.
  EXPECT_EQ(MoveRows(), 2);
}

TEST_F(WmsMovesTest, MoveListFiltersAndNamesDocuments) {
  const int p = AddProduct("T1");
  const int q = AddProduct("T2");
  const int l0 = SaveLocation("G-01", 0).Id;
  const int document = AddDocument();
  const int deleted = AddDocument();
  // The updates and the expected lists below use the ids 1, 2 and 3, so these moves have to be the
  // first in the table and stay in this order.
  AddMove(warehouseA_, 0, l1_, p, "1");
  AddMove(warehouseA_, l1_, l2_, q, "1");
  AddMove(0, 0, l0, p, "1");
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(document) +
       ", id_wms_zadanie = 7 WHERE id = 1");
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(deleted) + " WHERE id = 2");
  // The move outlives its document and keeps the id, and the list must still show the move, with a
  // text in place of the document's number.
  Exec("DELETE FROM magazyn_dokument WHERE id = " + std::to_string(deleted));
  // One minute before midnight puts this move at the very end of its day, where an upper bound not
  // moved to the next day would lose it.
  Exec("UPDATE wms_ruch SET data = '2026-03-15 23:59:00.000' WHERE id = 3");

  auto ids = [&](TWmsMoveFilter filter) {
    std::vector<int> result;
    for (const TWmsMove& m : Wms().GetMoves(1, filter)) result.push_back(m.Id);
    return result;
  };
  TWmsMoveFilter f;
  f.WarehouseId = -1;
  // The list runs from the newest date, and from the higher id where the dates are equal.
  EXPECT_EQ(ids(f), (std::vector<int>{3, 2, 1}));
  f.WarehouseId = warehouseA_;
  EXPECT_EQ(ids(f), (std::vector<int>{2, 1}));
  f.LocationId = l1_;
  // A location matches on either side of a move: the first goes into A-01, the second out of it.
  EXPECT_EQ(ids(f), (std::vector<int>{2, 1}));
  f.ProductId = q;
  EXPECT_EQ(ids(f), (std::vector<int>{2}));
  // A fresh filter drops the location and the product set above, which would otherwise still
  // apply.
  f = TWmsMoveFilter{warehouseA_};
  f.TaskId = 7;
  EXPECT_EQ(ids(f), (std::vector<int>{1}));
  f = TWmsMoveFilter{-1};
  // The start is noon and the end midnight of the same day, which taken literally is an empty
  // range. Cut to days it runs from 15 March to before 16 March and finds the move of 23:59.
  f.DateFrom = EncodeDateTime(2026, 3, 15, 12, 0, 0);
  f.DateTo = EncodeDateTime(2026, 3, 15, 0, 0, 0);
  EXPECT_EQ(ids(f), (std::vector<int>{3}));
  f.DateTo = EncodeDateTime(2026, 3, 14, 0, 0, 0);
  // An empty date sets no bound on its side, so this asks for everything up to the end of 14
  // March.
  f.DateFrom = TDateTime();
  EXPECT_EQ(ids(f), (std::vector<int>{2, 1}));
  // The company is a condition of its own: -1 opens the list to every warehouse, but not to
  // another company's moves.
  EXPECT_TRUE(Wms().GetMoves(2, TWmsMoveFilter{-1}).empty());

  const auto list = Wms().GetMoves(1, TWmsMoveFilter{warehouseA_});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].DocumentNumber, "(usunięty dokument)");
  EXPECT_EQ(list[0].FromCode, "A-01");
  EXPECT_EQ(list[0].ToCode, "A-02");
  EXPECT_EQ(list[1].DocumentNumber, "PW 1/2026");
  EXPECT_EQ(list[1].TaskId, 7);
}

}  // namespace
}  // namespace trelvik::testing
