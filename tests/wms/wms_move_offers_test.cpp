// The put-away and take-out lists against the moves through their rows: a
// row offers exactly what its move accepts (the move of the offered
// quantity passes, one of a ten-thousandth more is refused), even where a
// kept sum disagrees with the rows it is kept from; the receipts a
// put-away may cover while an issue waits to be taken out; and the order
// of the document rows.

#include <functional>
#include <string>
#include <vector>

#include "move_offer_check.h"
#include "wms/wms_balances.h"
#include "wms_stock_fixture.h"

namespace trelvik::testing {
namespace {

class WmsMoveOffersTest : public WmsStockDb {
 protected:
  void SetUp() override {
    WmsStockDb::SetUp();
    t1_ = AddProduct("T1");
  }

  // A move through the repository, stored.
  void Move(bool putAway, const char* quantity, int documentId = 0) {
    TWmsMove move = WmsStockDb::Move(putAway ? TWmsMoveKind::wmkPutAway : TWmsMoveKind::wmkTakeOut,
                                     putAway ? 0 : l1_, putAway ? l1_ : 0, t1_, quantity);
    move.DocumentId = documentId;
    ASSERT_EQ(WmsErrorOf([&] { Wms().AddMove(move, "Jan"); }), "(nic)");
  }

  // The list's rows: "towar 4" for the product's, "<document id> 4" for a
  // document's.
  std::vector<std::string> Rows(bool putAway) {
    std::vector<std::string> rows;
    for (const TOfferedMove& m : OfferedMoves(Wms(), 1, warehouseA_, putAway))
      rows.push_back((m.DocumentId == 0 ? std::string("towar") : std::to_string(m.DocumentId)) +
                     " " + m.Quantity.ToShortString());
    return rows;
  }

  // Every row of both lists tried against its move.
  void ExpectEveryRowExact() {
    for (bool putAway : {true, false})
      for (const TOfferedMove& m : OfferedMoves(Wms(), 1, warehouseA_, putAway))
        EXPECT_EQ(TryOffer(Db(), Wms(), 1, warehouseA_, m, l2_, false), "")
            << (putAway ? "put-away " : "take-out ") << m.DocumentId << " "
            << m.Quantity.ToShortString();
  }

  int t1_ = 0;
};

// Each case builds a state through documents and moves, then sets one or
// two kept sums wrong directly (as a write the triggers missed would
// leave them); the lists then offer what the moves accept, whichever way
// the kept sums went wrong.
TEST_F(WmsMoveOffersTest, EveryRowOffersWhatItsMoveAcceptsWhateverAKeptSumSays) {
  struct Case {
    const char* name;
    std::function<std::vector<int>()> build;  // the documents, in order
    std::function<void(const std::vector<int>&)> spoil;
    std::vector<const char*> putAway, takeOut;  // "towar" or "D<n>" and the quantity
  };
  auto sql = [&](const std::string& text) { Exec(text); };
  auto of = [](int document) { return std::to_string(document); };
  const std::vector<Case> cases = {
      {"a receipt line of 2, 2 put away, rewritten to 6 and its old 2 never subtracted: the "
       "document's sum and the book stock kept 2 too high",
       [&] {
         const int receipt = AddLine(t1_, "2", warehouseA_);
         Move(true, "2", receipt);
         Exec("UPDATE magazyn_pozycja SET ilosc = 6");
         return std::vector<int>{receipt};
       },
       [&](const std::vector<int>& d) {
         sql("UPDATE wms_saldo_pozycji SET ilosc = ilosc + 2 WHERE id_magazyn_dokument = " +
             of(d[0]));
         sql("UPDATE wms_saldo_magazynu SET ilosc = ilosc + 2");
         sql("UPDATE wms_saldo_roznicy SET ilosc = ilosc + 2");
       },
       {"towar 6", "D0 6"},
       {}},
      {"a receipt of 10, 3 put away, its document's sum kept 3 too low",
       [&] {
         const int receipt = AddLine(t1_, "10", warehouseA_);
         Move(true, "3", receipt);
         return std::vector<int>{receipt};
       },
       [&](const std::vector<int>& d) {
         sql("UPDATE wms_saldo_pozycji SET ilosc = ilosc - 3 WHERE id_magazyn_dokument = " +
             of(d[0]));
       },
       {"towar 7", "D0 4"},
       {}},
      {"a receipt of 10, 3 put away, the book stock kept 5 too high",
       [&] {
         const int receipt = AddLine(t1_, "10", warehouseA_);
         Move(true, "3", receipt);
         return std::vector<int>{receipt};
       },
       [&](const std::vector<int>& d) { sql("UPDATE wms_saldo_magazynu SET ilosc = 15"); },
       {"towar 12", "D0 7"},
       {}},
      {"a receipt of 10 put away, an issue of 4 waiting, the located stock kept 2 too low",
       [&] {
         const int receipt = AddLine(t1_, "10", warehouseA_);
         Move(true, "10", receipt);
         return std::vector<int>{receipt, AddLine(t1_, "-4", warehouseA_)};
       },
       [&](const std::vector<int>& d) {
         sql("UPDATE wms_saldo_lokalizacji SET ilosc = ilosc - 2");
       },
       {},
       {"towar 2", "D1 4"}},
      {"a receipt of 10 put away, an issue of 4 and a receipt of 5 waiting, the issue's "
       "balance kept 3 too low",
       [&] {
         const int receipt = AddLine(t1_, "10", warehouseA_);
         Move(true, "10", receipt);
         const int issue = AddLine(t1_, "-4", warehouseA_);
         return std::vector<int>{receipt, issue, AddLine(t1_, "5", warehouseA_)};
       },
       [&](const std::vector<int>& d) { sql("UPDATE wms_saldo_wydan SET ilosc = ilosc - 3"); },
       {"towar 1", "D2 2"},
       {"D1 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM wms_ruch");
    Exec("DELETE FROM magazyn_pozycja");
    const std::vector<int> documents = c.build();
    if (HasFatalFailure()) return;
    c.spoil(documents);
    auto expected = [&](const std::vector<const char*>& rows) {
      std::vector<std::string> texts;
      for (const char* row : rows) {
        std::string text = row;
        if (text[0] == 'D') {
          const size_t space = text.find(' ');
          text = of(documents.at(std::stoi(text.substr(1, space - 1)))) + text.substr(space);
        }
        texts.push_back(text);
      }
      return texts;
    };
    EXPECT_EQ(Rows(true), expected(c.putAway));
    EXPECT_EQ(Rows(false), expected(c.takeOut));
    ExpectEveryRowExact();
    // The kept sums were wrong, and the check puts them right for the next
    // case.
    EXPECT_GT(CheckWmsBalances(Db(), true), 0);
  }
}

// Book stock 9 against 10 located leaves nothing to put away by the
// product's row, but an issue of 6 still waits to be taken out: its goods
// lie in the locations, so the later receipt of 5 is put away while they
// wait, and the put-away list offers its row (the list reads the products
// whose issued goods wait as well as those whose books exceed their
// locations).
TEST_F(WmsMoveOffersTest, AReceiptWhileIssuedGoodsWaitInTheLocationsIsOffered) {
  const int first = AddLine(t1_, "10", warehouseA_);
  Move(true, "10", first);
  const int issue = AddLine(t1_, "-6", warehouseA_);
  const int receipt = AddLine(t1_, "5", warehouseA_);
  ASSERT_EQ(Wms().BookQuantity(warehouseA_, t1_) - Wms().LocatedQuantity(1, warehouseA_, t1_),
            Qty("-1"));
  EXPECT_EQ(Rows(true), std::vector<std::string>{std::to_string(receipt) + " 5"});
  EXPECT_EQ(Rows(false), (std::vector<std::string>{"towar 1", std::to_string(issue) + " 6"}));
  ExpectEveryRowExact();
}

// A receipt of 5 with 2 put away against it, then a line of -5 in the same
// document: its lines come to 0 (no kept sum), the moves cover 2, and its
// row stays before the later document's, where the documents' order puts
// it; a document the moves cover without any line of the product still
// comes after every document with lines.
TEST_F(WmsMoveOffersTest, ADocumentWhoseLinesComeTo0StaysInTheDocumentsOrder) {
  const int t2 = AddProduct("T2");
  const int first = AddLine(t1_, "5", warehouseA_);
  Move(true, "2", first);
  AddLine(t1_, "-5", warehouseA_, first);
  const int second = AddLine(t2, "10", warehouseA_);
  // A move covering the second document names T1, which it has no line of.
  AddMove(warehouseA_, 0, l1_, t1_, "1");
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(second) +
       " WHERE id = (SELECT MAX(id) FROM wms_ruch)");
  std::vector<std::string> rows;
  for (const TWmsDocumentGap& gap : Wms().GetDocumentGaps(1, warehouseA_))
    rows.push_back(std::to_string(gap.DocumentId) + " " + gap.ProductCode + " " +
                   gap.Uncovered().ToShortString());
  const std::string a = std::to_string(first), b = std::to_string(second);
  EXPECT_EQ(rows, (std::vector<std::string>{a + " T1 -2", b + " T2 10", b + " T1 -1"}));
  // The take-out list offers the 2 put away against the first document
  // back (its lines, and so the books, no longer hold them).
  EXPECT_EQ(Rows(false), (std::vector<std::string>{"towar 3", a + " 2", b + " 1"}));
  ExpectEveryRowExact();
}

}  // namespace
}  // namespace trelvik::testing
