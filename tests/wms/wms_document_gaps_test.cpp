// The document gaps read from the kept sums: a row of a document costs a few
// index entries whatever the document's size, and the gaps the lists read
// (GetMovableDocumentGaps) are those of the products with something to
// move, the others not read at all.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/db/raw_sqlite_connection.h"
#include "wms_stock_fixture.h"

namespace trelvik::testing {
namespace {

class WmsDocumentGapsTest : public WmsStockDb {
 protected:
  // One PW above the boundary in MA with a line of 10 of each of `count`
  // new products; with `putAway`, each placed into A-01 by a move that
  // covers no document (as an opening stock is placed), so book and
  // located stock agree while the document's gaps stay open.
  void OpeningReceipt(int count, bool putAway) {
    TRawSqlite office(dir_.File("wms.db"));
    office.Exec("BEGIN");
    office.Exec("INSERT INTO towar (id_firma, rodzaj, kod, nazwa, jednostka, stawka_vat) WITH "
                "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(count) + ") SELECT 1, 1, 'OP-" + std::to_string(opening_) +
                "-' || i, 'Towar ' || i, 'szt', '23' FROM n");
    office.Exec("INSERT INTO magazyn_dokument (id_firma, rodzaj, rok, numer_kolejny, data, "
                "id_magazyn) SELECT 1, 1, 2027, COUNT(*) + 1, '2027-01-04', " +
                std::to_string(warehouseA_) + " FROM magazyn_dokument");
    office.Exec("INSERT INTO magazyn_pozycja (id_magazyn_dokument, kolejnosc, id_towar, ilosc, "
                "id_magazyn) SELECT (SELECT MAX(id) FROM magazyn_dokument), ROW_NUMBER() OVER "
                "(ORDER BY id), id, 10, " + std::to_string(warehouseA_) +
                " FROM towar WHERE kod LIKE 'OP-" + std::to_string(opening_) + "-%'");
    if (putAway)
      office.Exec("INSERT INTO wms_ruch (id_firma, id_magazyn, data, rodzaj, "
                  "id_wms_lokalizacja_do, id_towar, ilosc) SELECT 1, " +
                  std::to_string(warehouseA_) + ", '2027-01-04', 1, " + std::to_string(l1_) +
                  ", id, 10 FROM towar WHERE kod LIKE 'OP-" + std::to_string(opening_) + "-%'");
    office.Exec("COMMIT");
    ++opening_;
  }

  // The virtual machine's instructions of the gaps' statement that `read`
  // runs, run again on a connection of its own.
  template <typename F>
  int64_t Instructions(F read) {
    std::string sql;
    Db().SetStatementHookForTesting([&](const std::string& text) {
      if (text.find("wms_saldo_dokumentu b") != std::string::npos) sql = text;
    });
    read();
    Db().SetStatementHookForTesting({});
    EXPECT_FALSE(sql.empty());
    if (sql.empty()) return -1;
    TRawSqlite other(dir_.File("wms.db"));
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(other.Db(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":id_firma"), 1);
    sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":id_magazyn"), warehouseA_);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
    const int64_t steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
    sqlite3_finalize(stmt);
    return steps;
  }

  std::vector<std::string> Rows(const std::vector<TWmsDocumentGap>& gaps) {
    std::vector<std::string> rows;
    for (const TWmsDocumentGap& gap : gaps)
      rows.push_back(gap.DocumentNumber + " " + gap.ProductCode + " " +
                     gap.Uncovered().ToShortString());
    return rows;
  }

  int opening_ = 0;
};

// T1 received and not put away; T2 received and placed without covering
// the receipt; T3 placed (5), received (5) and issued (2) in documents, the
// issue not taken out; T4 received (3) and placed (1) by a move covering a
// document deleted since. The put-away list reads every gap of T1 and T4,
// whose books hold more than the locations; the take-out list every gap of
// T3, whose issue is not taken out; each in the order of all gaps. T2 has
// nothing left to move either way: its receipt's gap, open as it is, is
// read by neither list.
TEST_F(WmsDocumentGapsTest, TheListsReadTheGapsOfTheProductsWithSomethingToMove) {
  const int t1 = AddProduct("T1"), t2 = AddProduct("T2"), t3 = AddProduct("T3"),
            t4 = AddProduct("T4");
  const int receipt = AddLine(t1, "10", warehouseA_);
  AddLine(t2, "6", warehouseA_, receipt);
  AddLine(t4, "3", warehouseA_, receipt);
  AddMove(warehouseA_, 0, l1_, t2, "6");
  AddMove(warehouseA_, 0, l1_, t3, "5");
  AddLine(t3, "5", warehouseA_);
  AddLine(t3, "-2", warehouseA_);
  const int gone = AddDocument();
  AddMove(warehouseA_, 0, l2_, t4, "1");
  Exec("UPDATE wms_ruch SET id_magazyn_dokument = " + std::to_string(gone) +
       " WHERE id = (SELECT MAX(id) FROM wms_ruch)");
  Exec("DELETE FROM magazyn_dokument WHERE id = " + std::to_string(gone));

  EXPECT_EQ(Rows(Wms().GetDocumentGaps(1, warehouseA_)),
            (std::vector<std::string>{"PW 1/2026 T1 10", "PW 1/2026 T2 6", "PW 1/2026 T4 3",
                                      "PW 2/2026 T3 5", "PW 3/2026 T3 -2",
                                      "(usunięty dokument) T4 -1"}));
  EXPECT_EQ(Rows(Wms().GetMovableDocumentGaps(1, warehouseA_, true)),
            (std::vector<std::string>{"PW 1/2026 T1 10", "PW 1/2026 T4 3",
                                      "(usunięty dokument) T4 -1"}));
  EXPECT_EQ(Rows(Wms().GetMovableDocumentGaps(1, warehouseA_, false)),
            (std::vector<std::string>{"PW 2/2026 T3 5", "PW 3/2026 T3 -2"}));
}

// A receipt of 100 and of 200 lines not yet put away: a gap row reads a
// few index entries (the document's kept sum, the moves covering it), so
// the read's cost follows the rows, where a row that summed the document's
// lines cost the square of them.
TEST_F(WmsDocumentGapsTest, AGapRowReadsNoLinesOfItsDocument) {
  OpeningReceipt(100, false);
  const int64_t hundred = Instructions([&] { Wms().GetDocumentGaps(1, warehouseA_); });
  OpeningReceipt(100, false);
  const int64_t twoHundred = Instructions([&] { Wms().GetDocumentGaps(1, warehouseA_); });
  EXPECT_EQ(Wms().GetDocumentGaps(1, warehouseA_).size(), 200u);
  EXPECT_LE(twoHundred, 2 * hundred) << hundred << " " << twoHundred;
}

// An opening receipt of 100 and then 400 lines, every line placed without
// covering it: neither list's read of the gaps reads any of them (the
// products have nothing to move), at the same cost whatever the size; all
// the gaps are still there for GetDocumentGaps.
TEST_F(WmsDocumentGapsTest, PlacedOpeningStockCostsTheListsNothing) {
  for (bool putAway : {true, false}) {
    OpeningReceipt(100, true);
    const int64_t small =
        Instructions([&] { Wms().GetMovableDocumentGaps(1, warehouseA_, putAway); });
    OpeningReceipt(300, true);
    const int64_t large =
        Instructions([&] { Wms().GetMovableDocumentGaps(1, warehouseA_, putAway); });
    EXPECT_EQ(small, large) << putAway;
    EXPECT_TRUE(Wms().GetMovableDocumentGaps(1, warehouseA_, putAway).empty());
  }
  EXPECT_EQ(Wms().GetDocumentGaps(1, warehouseA_).size(), 800u);
}

}  // namespace
}  // namespace trelvik::testing
