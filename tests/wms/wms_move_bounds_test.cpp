// Moves covering a document are bounded by their product as well, whichever
// row (the document's or the product's) earlier moves came through: goods
// put away or taken out once can never be moved again through the other
// row, while a receipt's put-away with an issue still waiting to be taken
// out, and the reverse, still pass.

#include <vector>

#include "wms_stock_fixture.h"

namespace trelvik::testing {
namespace {

using WmsMoveBoundsTest = WmsStockDb;

// One step of a sequence. 'R' and 'I' add a receipt or an issue document of
// `quantity` (documents are numbered from 0 in the order added); 'B' puts
// the warehouse's document boundary at the last document; 'p' and 't' put
// away into or take out of A-01 through the product's row, 'P' and 'T'
// through the row of document `document`. `message` is what the move is
// refused with, "" when it passes.
struct Step {
  char op;
  int document;
  const char* quantity;
  const char* message;
};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
};

std::string PutAwayRefused(const char* bound, const char* book, const char* located,
                           const char* quantity) {
  return std::string("Do rozlokowania jest ") + bound + " szt (T1 Towar T1: stan " + book +
         ", w lokalizacjach " + located + ") - za mało na " + quantity + " szt.";
}

std::string TakeOutRefused(const char* bound, const char* book, const char* located,
                           const char* quantity) {
  return std::string("Do zebrania jest ") + bound + " szt (T1 Towar T1: stan " + book +
         ", w lokalizacjach " + located + ") - zdjęcie " + quantity +
         " szt wymaga wcześniejszego rozchodu w dokumentach (WZ, RW).";
}

TEST_F(WmsMoveBoundsTest, SequencesThroughProductAndDocumentRowsEndWithBookStockLocated) {
  const std::string noPutAway1010 = PutAwayRefused("0", "10", "10", "1");
  const std::string noTakeOut66 = TakeOutRefused("0", "6", "6", "1");
  const std::string noPutAway515 = PutAwayRefused("0", "5", "15", "1");
  const std::string noTakeOut116 = TakeOutRefused("0", "11", "6", "1");
  const std::string putAway1110 = PutAwayRefused("1", "11", "10", "2");
  const std::string putAway4 = PutAwayRefused("4", "11", "11", "5");
  const std::string takeOutBelow = TakeOutRefused("-1", "11", "10", "1");
  const std::string noTakeOut1111 = TakeOutRefused("0", "11", "11", "1");
  const std::vector<SequenceCase> cases = {
      {"receipt: product row, then its document row",
       {{'R', 0, "10", ""}, {'p', 0, "10", ""}, {'P', 0, "1", noPutAway1010.c_str()}}},
      {"receipt: document row, then the product row",
       {{'R', 0, "10", ""}, {'P', 0, "10", ""}, {'p', 0, "1", noPutAway1010.c_str()}}},
      {"receipt split between both rows",
       {{'R', 0, "10", ""}, {'p', 0, "4", ""}, {'P', 0, "6", ""},
        {'P', 0, "1", noPutAway1010.c_str()}}},
      {"issue: product row, then its document row",
       {{'R', 0, "10", ""}, {'p', 0, "10", ""}, {'I', 0, "4", ""}, {'t', 0, "4", ""},
        {'T', 1, "1", noTakeOut66.c_str()}}},
      {"issue: document row, then the product row",
       {{'R', 0, "10", ""}, {'P', 0, "10", ""}, {'I', 0, "4", ""}, {'T', 1, "4", ""},
        {'t', 0, "1", noTakeOut66.c_str()}}},
      {"receipt while an issue waits to be taken out",
       {{'R', 0, "10", ""}, {'P', 0, "10", ""}, {'I', 0, "10", ""}, {'R', 0, "5", ""},
        {'P', 2, "5", ""}, {'P', 2, "1", noPutAway515.c_str()}, {'T', 1, "10", ""}}},
      {"issue while a receipt waits to be put away",
       {{'R', 0, "10", ""}, {'P', 0, "10", ""}, {'R', 0, "5", ""}, {'I', 0, "4", ""},
        {'T', 2, "4", ""}, {'T', 2, "1", noTakeOut116.c_str()}, {'P', 1, "5", ""}}},
      {"receipt through the product row while an issue waits, then its document row",
       {{'R', 0, "10", ""}, {'P', 0, "10", ""}, {'I', 0, "4", ""}, {'R', 0, "5", ""},
        {'p', 0, "2", putAway1110.c_str()}, {'p', 0, "1", ""}, {'P', 2, "5", putAway4.c_str()},
        {'P', 2, "4", ""}, {'T', 1, "4", ""}}},
      {"issue through the product row while a receipt waits, then its document row",
       {{'R', 0, "10", ""}, {'P', 0, "10", ""}, {'R', 0, "5", ""}, {'I', 0, "4", ""},
        {'t', 0, "1", takeOutBelow.c_str()}, {'P', 1, "5", ""}, {'t', 0, "4", ""},
        {'T', 2, "1", noTakeOut1111.c_str()}}},
      // The stock the books held when WMS was switched on waits to be put
      // away as a receipt does: an issue since then is taken out while a
      // later receipt waits.
      {"stock before the boundary placed through the product row",
       {{'R', 0, "100", ""}, {'B', 0, "", ""}, {'p', 0, "100", ""}, {'I', 0, "10", ""},
        {'R', 0, "20", ""}, {'T', 1, "10", ""}, {'P', 2, "20", ""}}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM wms_ruch");
    Exec("DELETE FROM magazyn_pozycja");
    Exec("UPDATE wms_magazyn SET granica_dokumentu = 0");
    Exec("DELETE FROM towar WHERE kod = 'T1'");
    const int p = AddProduct("T1");
    struct Document {
      int id;
      bool receipt;
    };
    std::vector<Document> documents;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(1, step.op) + " " + step.quantity);
      if (step.op == 'R' || step.op == 'I') {
        const bool receipt = step.op == 'R';
        documents.push_back(
            {AddLine(p, (receipt ? "" : "-") + std::string(step.quantity), warehouseA_),
             receipt});
        continue;
      }
      if (step.op == 'B') {
        Exec("UPDATE wms_magazyn SET granica_dokumentu = " + std::to_string(documents.back().id));
        continue;
      }
      const bool in = step.op == 'p' || step.op == 'P';
      TWmsMove move = Move(in ? TWmsMoveKind::wmkPutAway : TWmsMoveKind::wmkTakeOut,
                           in ? 0 : l1_, in ? l1_ : 0, p, step.quantity);
      if (step.op == 'P' || step.op == 'T') move.DocumentId = documents.at(step.document).id;
      const int before = MoveRows();
      const std::string message = WmsErrorOf([&] { Wms().AddMove(move, "Jan"); });
      EXPECT_EQ(message, *step.message ? step.message : "(nic)");
      EXPECT_EQ(MoveRows(), before + (*step.message ? 0 : 1));
    }

    // Nothing waits: the books and the locations agree, and no row lets
    // one more piece in or out.
    EXPECT_EQ(Wms().LocatedQuantity(1, warehouseA_, p), Wms().BookQuantity(warehouseA_, p));
    const TWmsRepository::TMoveBounds bounds = Wms().DocumentMoveBounds(1, warehouseA_, p);
    EXPECT_EQ(bounds.PutAway(), Currency());
    EXPECT_EQ(bounds.TakeOut(), Currency());
    const int moves = MoveRows();
    for (const Document& document : documents) {
      TWmsMove more = Move(document.receipt ? TWmsMoveKind::wmkPutAway : TWmsMoveKind::wmkTakeOut,
                           document.receipt ? 0 : l1_, document.receipt ? l1_ : 0, p, "1");
      more.DocumentId = document.id;
      EXPECT_NE(WmsErrorOf([&] { Wms().AddMove(more, "Jan"); }), "(nic)") << document.id;
    }
    TWmsMove in = Move(TWmsMoveKind::wmkPutAway, 0, l1_, p, "1");
    EXPECT_NE(WmsErrorOf([&] { Wms().AddMove(in, "Jan"); }), "(nic)");
    TWmsMove out = Move(TWmsMoveKind::wmkTakeOut, l1_, 0, p, "1");
    EXPECT_NE(WmsErrorOf([&] { Wms().AddMove(out, "Jan"); }), "(nic)");
    EXPECT_EQ(MoveRows(), moves);
  }
}

// The bounds read the documents above the boundary of a warehouse where WMS
// is on, of the move's company and warehouse only, and every take-out of
// the product there, with or without a document; each remainder is at
// least 0.
TEST_F(WmsMoveBoundsTest, BoundsCountTheWarehousesDocumentsAndEveryTakeOut) {
  const int p = AddProduct("T1");
  const int q = AddProduct("T2");
  AddLine(p, "20", warehouseA_);
  AddMove(warehouseA_, 0, l1_, p, "20");
  const int issue = AddLine(p, "-5", warehouseA_);
  AddLine(p, "2", warehouseA_, issue);  // the document's sum issues 3
  AddLine(p, "-7", warehouseB_);        // another warehouse
  AddLine(q, "-9", warehouseA_);        // another product
  TWmsRepository::TMoveBounds bounds = Wms().DocumentMoveBounds(1, warehouseA_, p);
  EXPECT_EQ(bounds.Book, Qty("17"));
  EXPECT_EQ(bounds.Located, Qty("20"));
  EXPECT_EQ(bounds.NotTakenOut, Qty("3"));
  EXPECT_EQ(bounds.NotPutAway, Qty("0"));
  EXPECT_EQ(bounds.PutAway(), Qty("0"));
  EXPECT_EQ(bounds.TakeOut(), Qty("3"));

  // Documents up to the boundary issue nothing still to take out; with WMS
  // off none do.
  Exec("UPDATE wms_magazyn SET granica_dokumentu = " + std::to_string(issue));
  EXPECT_EQ(Wms().DocumentMoveBounds(1, warehouseA_, p).NotTakenOut, Qty("0"));
  Exec("UPDATE wms_magazyn SET granica_dokumentu = 0, wlaczony = 0");
  EXPECT_EQ(Wms().DocumentMoveBounds(1, warehouseA_, p).NotTakenOut, Qty("0"));
  Exec("UPDATE wms_magazyn SET wlaczony = 1");

  // A take-out without a document counts as one of the issue's; a transfer
  // does not count.
  AddMove(warehouseA_, l1_, 0, p, "1");
  AddMove(warehouseA_, l1_, l2_, p, "4");
  bounds = Wms().DocumentMoveBounds(1, warehouseA_, p);
  EXPECT_EQ(bounds.NotTakenOut, Qty("2"));
  EXPECT_EQ(bounds.TakeOut(), Qty("2"));
  // More taken out than issued leaves nothing to take out, never less, and
  // the goods taken out beyond the issue wait to be put away again.
  AddMove(warehouseA_, l2_, 0, p, "4");
  bounds = Wms().DocumentMoveBounds(1, warehouseA_, p);
  EXPECT_EQ(bounds.NotTakenOut, Qty("0"));
  EXPECT_EQ(bounds.NotPutAway, Qty("0"));
  EXPECT_EQ(bounds.PutAway(), Qty("2"));
  EXPECT_EQ(bounds.TakeOut(), Qty("-2"));
}

// A move within what book and located stock alone allow never reads the
// product's issues and take-outs (the bound's statement); beyond that the
// bound is read whole and is exact.
TEST_F(WmsMoveBoundsTest, TheHistoryIsReadOnlyWhenBookAndLocatedStockLeaveTheQuantityInDoubt) {
  const int p = AddProduct("T1");
  AddLine(p, "20", warehouseA_);
  AddMove(warehouseA_, 0, l1_, p, "8");
  AddLine(p, "-5", warehouseA_);  // book 15, located 8, 5 issued and not taken out
  int historyReads = 0;
  Db().SetStatementHookForTesting([&](const std::string& sql) {
    if (sql.find("AS wydane") != std::string::npos) ++historyReads;
  });
  struct Case {
    bool putAway;
    const char* cap;
    const char* bound;
    int reads;
  };
  const std::vector<Case> cases = {
      {true, "7", "7", 0},    // book - located covers it
      {true, "10", "10", 1},  // only with the issue still to take out
      {true, "13", "12", 1},  // beyond: the exact bound
      {false, "6", "5", 1},   // located below book: only the history tells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.putAway ? "put-away " : "take-out ") + c.cap);
    historyReads = 0;
    Currency book, located;
    EXPECT_EQ(Wms().CappedDocumentMoveBound(1, warehouseA_, p, c.putAway, Qty(c.cap), book,
                                            located),
              Qty(c.bound));
    EXPECT_EQ(book, Qty("15"));
    EXPECT_EQ(located, Qty("8"));
    EXPECT_EQ(historyReads, c.reads);
  }
  Db().SetStatementHookForTesting({});
}

}  // namespace
}  // namespace trelvik::testing
