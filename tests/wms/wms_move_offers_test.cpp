// The put-away and take-out lists against the moves through their rows: a
// row offers exactly what its move accepts (the move of the offered
// quantity passes, one of a ten-thousandth more is refused), even where a
// kept sum disagrees with the rows it is kept from; the receipts a
// put-away may cover while an issue waits to be taken out; the order of
// the document rows; and the documents no list offers (at or below the
// boundary, another company's), which no move covers.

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
  // document's; of warehouse MA unless another is named.
  std::vector<std::string> Rows(bool putAway, int warehouse = -1) {
    std::vector<std::string> rows;
    for (const TOfferedMove& m : OfferedMoves(Wms(), 1, Of(warehouse), putAway))
      rows.push_back((m.DocumentId == 0 ? std::string("towar") : std::to_string(m.DocumentId)) +
                     " " + m.Quantity.ToShortString());
    return rows;
  }

  // Every row of both lists tried against its move, the put-aways into
  // `into` (A-02 of MA unless another is named).
  void ExpectEveryRowExact(int warehouse = -1, int into = 0) {
    for (bool putAway : {true, false})
      for (const TOfferedMove& m : OfferedMoves(Wms(), 1, Of(warehouse), putAway))
        EXPECT_EQ(TryOffer(Db(), Wms(), 1, Of(warehouse), m, into ? into : l2_, false), "")
            << (putAway ? "put-away " : "take-out ") << m.DocumentId << " "
            << m.Quantity.ToShortString();
  }

  // A move of company 1 in the warehouse covering the document, through the
  // repository: "(nic)" when stored, else its refusal.
  std::string Cover(int warehouse, TWmsMoveKind kind, int from, int to, const char* quantity,
                    int documentId) {
    TWmsMove move = MakeWmsMove(1, warehouse, kind, from, to, t1_, Qty(quantity), "", TDateTime());
    move.DocumentId = documentId;
    return WmsErrorOf([&] { Wms().AddMove(move, "Jan"); });
  }

  // A stock document of company 2 with no lines.
  int AddDocumentOfCompany2() {
    Exec("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data) SELECT 2, 1, "
         "2026, COUNT(*) + 1, '2026-03-14 09:00:00' FROM magazyn_dokument WHERE id_firma = 2");
    return static_cast<int>(Scalar("SELECT MAX(id) FROM magazyn_dokument"));
  }

  int Of(int warehouse) const { return warehouse < 0 ? warehouseA_ : warehouse; }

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

// The receipt and the issue of the main warehouse written before WMS was
// switched on there lie at or below its document boundary: their goods are
// on the books, which the product's row puts away or takes out, and moves
// are not to cover them. Neither list offers them, and a move covering
// either is refused as covering nothing open, while the same move through
// the product's row passes.
TEST_F(WmsMoveOffersTest, ADocumentAtOrBelowTheBoundaryIsNeitherOfferedNorCoveredByAMove) {
  const int b1 = SaveLocation("B-01", 0).Id;
  const int opening = AddLine(t1_, "10", 0);
  const int issue = AddLine(t1_, "-3", 0);
  Enable(0);
  ASSERT_GE(Wms().GetSettings(1, 0).DocumentBoundary, issue);
  EXPECT_EQ(Rows(true, 0), std::vector<std::string>{"towar 7"});
  EXPECT_EQ(TryUnoffered(Db(), Wms(), 1, 0, true, t1_, opening, b1), "");
  EXPECT_EQ(Cover(0, TWmsMoveKind::wmkPutAway, 0, b1, "5", opening),
            "Dokument ma niepokryte ruchami WMS 0 szt towaru T1 Towar T1 - za mało na 5 szt.");
  ExpectEveryRowExact(0, b1);
  ASSERT_EQ(Cover(0, TWmsMoveKind::wmkPutAway, 0, b1, "7", 0), "(nic)");

  // A count found 2 more than the books hold: the take-out list offers
  // them through the product's row, not through the issue.
  std::vector<TWmsMove> gain{
      MakeWmsMove(1, 0, TWmsMoveKind::wmkCountGain, 0, b1, t1_, Qty("2"), "", TDateTime())};
  Wms().AddCorrectionMoves(gain, "Jan");
  EXPECT_EQ(Rows(false, 0), std::vector<std::string>{"towar 2"});
  EXPECT_EQ(TryUnoffered(Db(), Wms(), 1, 0, false, t1_, issue, b1), "");
  EXPECT_EQ(Cover(0, TWmsMoveKind::wmkTakeOut, b1, 0, "2", issue),
            "Dokument ma niepokryte ruchami WMS 0 szt towaru T1 Towar T1 - za mało na 2 szt.");
  ExpectEveryRowExact(0, b1);
}

// Another program wrote a receipt and an issue of company 2 with lines of
// company 1's product in company 1's warehouse: company 1's book stock
// holds them, so its product's row offers them, but its lists offer
// neither document, and its moves covering them are refused. Once a move
// of company 1 refers to the receipt (another program wrote it), the
// lists show what it left open, and the moves accept exactly that.
TEST_F(WmsMoveOffersTest, AnotherCompanysDocumentIsNeitherOfferedNorCoveredByAMove) {
  const int receipt = AddLine(t1_, "5", warehouseA_, AddDocumentOfCompany2());
  EXPECT_EQ(Rows(true), std::vector<std::string>{"towar 5"});
  EXPECT_EQ(TryUnoffered(Db(), Wms(), 1, warehouseA_, true, t1_, receipt, l1_), "");
  EXPECT_EQ(Cover(warehouseA_, TWmsMoveKind::wmkPutAway, 0, l1_, "1", receipt),
            "Dokument ma niepokryte ruchami WMS 0 szt towaru T1 Towar T1 - za mało na 1 szt.");
  ExpectEveryRowExact();

  // A put-away of 2 covering the receipt, written by another program.
  Exec("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, id_wms_lokalizacja_do, "
       "id_towar, ilosc, id_magazyn_dokument) VALUES (1, " + std::to_string(warehouseA_) +
       ", '2026-03-14 09:00:00', 1, " + std::to_string(l1_) + ", " + std::to_string(t1_) +
       ", 2, " + std::to_string(receipt) + ")");
  EXPECT_EQ(Rows(true), (std::vector<std::string>{"towar 3", std::to_string(receipt) + " 3"}));
  ExpectEveryRowExact();
  ASSERT_EQ(Cover(warehouseA_, TWmsMoveKind::wmkPutAway, 0, l1_, "3", 0), "(nic)");

  const int issue = AddLine(t1_, "-2", warehouseA_, AddDocumentOfCompany2());
  EXPECT_EQ(Rows(false), std::vector<std::string>{"towar 2"});
  EXPECT_EQ(TryUnoffered(Db(), Wms(), 1, warehouseA_, false, t1_, issue, l1_), "");
  EXPECT_EQ(Cover(warehouseA_, TWmsMoveKind::wmkTakeOut, l1_, 0, "1", issue),
            "Dokument ma niepokryte ruchami WMS 0 szt towaru T1 Towar T1 - za mało na 1 szt.");
  ExpectEveryRowExact();
}

}  // namespace
}  // namespace trelvik::testing
