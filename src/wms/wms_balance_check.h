// The check of every stored balance against the journal and the document
// lines, with the repair of what differs: what the triggers keep cannot
// follow writes they never see (a direct edit of a balance table, a row
// replaced through a unique index another program added after the
// triggers were made), and a product's
// stored FIFO layers follow its lines only when this program saves them.
//
// Compared, in this order:
//   - book stock per product and warehouse ("magazyn_stan");
//   - located stock per location, product, batch and expiry
//     ("wms_saldo_lokalizacji"), book stock per warehouse and product
//     ("wms_saldo_magazynu"), the difference balance ("wms_saldo_roznicy")
//     and the open part per document and product ("wms_saldo_dokumentu");
//   - the sum of each document's lines per product and warehouse
//     ("wms_saldo_pozycji") and per company, warehouse and product the
//     goods issued above the WMS boundary less every take-out
//     ("wms_saldo_wydan"), which the bounds of document moves read;
//   - each product's whole stored FIFO valuation with a valuation of its
//     lines (stock/fifo_repair.h): the layers in stock, the allocations of
//     every issue line (layers used up since included) and the prices of
//     issue lines and incoming transfer halves.
// Each table is compared in a read transaction of its own, so writers go
// on; what differs is then repaired in write transactions of at most
// the write limit each (stock/balance_triggers.h): a key whose
// stored rows are still as compared takes the sum the comparison read, and
// one whose rows changed since has its sum read again inside them (a
// document's sum from its lines, the issues of a warehouse's product from
// the document sums repaired before them).
// A product is valued and compared in a read transaction, however long
// its history, and queued when it differs; the queue is written once it
// holds kFifoQueuedWrites writes (or every product is valued), the
// products in their order, several products sharing a write transaction,
// a long history taking several. Each write transaction writes for at most
// kFifoWriteBudget, and every product in it is first found as it was
// compared (TProductRepository::FifoRepairCurrent); when it is not, the
// product is valued again (at most kFifoAttempts times). Between two write
// transactions of the check, tables and products alike, the lock stays free
// twice as long as the last one held it (so terminals' writes waiting for
// the lock get it, and the WAL is written back meanwhile). So the check
// never holds the write lock for long nor most of the time, and commits
// seldom (after another connection's commit the server reads again what
// it kept: its cached pages and reads). Quantities are summed as the
// triggers keep them: each rounded to four decimals, so a check right
// after the triggers finds nothing.
//
// A table or product whose write found the database locked past the
// connection's busy timeout (another program's long transaction), or whose
// lines kept changing, is tried again at the end of the run; what still
// cannot be checked then is named in the result (Unchecked) and in the
// summary.
//
// Runs on the connection it is given, outside any transaction; meant for a
// connection of its own beside the server's (the executable's action
// "/sprawdz-salda" and the server's daily housekeeping). Other database
// errors propagate; what was repaired before one stays repaired.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "stock/fifo_repair.h"

namespace trelvik {

// The writing a repair (of balance rows or of FIFO valuations) does in one
// write transaction before it commits (the commit and the checks before it
// come on top). A terminal's write that finds the lock taken looks again
// after 1, 3, 8 and 18 ms
// (SQLite's busy handler): one that came as the transaction began gets the
// lock about 18 ms later, and the server's one worker waits as long.
inline constexpr std::chrono::milliseconds kFifoWriteBudget{10};
// Between two write transactions the check waits this many times as long as
// the last one held the lock (so it holds the lock a third of the time at
// most), and at least kFifoPauseAtLeast.
inline constexpr int kFifoPauseFactor = 2;
inline constexpr std::chrono::milliseconds kFifoPauseAtLeast{10};
// The writes the queue of differing products holds before it is written.
inline constexpr size_t kFifoQueuedWrites = 1000;
// How many times a product whose lines changed under the check is valued.
inline constexpr int kFifoAttempts = 3;

struct TBalanceCheckResult {
  int RepairedRows = 0;      // balance rows written
  int RevaluedProducts = 0;  // products whose valuation was made again
  bool Stopped = false;      // `stop` ended the check before its end
  // What could not be checked, in order: balance tables by name, products
  // as "wycena FIFO towaru <code> (id <id>)".
  std::vector<std::string> Unchecked;
  // The longest write transaction the check held, from its lock to its
  // commit.
  std::chrono::steady_clock::duration LongestWrite{};
  int WriteTransactions = 0;  // the write transactions it committed

  // Everything was compared and repaired.
  bool Complete() const { return !Stopped && Unchecked.empty(); }
};

// Compares and repairs as above; `report` receives one Polish line per
// repaired row and per revalued product, e.g.
//   "Poprawiono saldo wms_saldo_lokalizacji (id_wms_lokalizacja = 3,
//    id_towar = 7, partia = NULL, data_waznosci = NULL, id_firma = 1,
//    id_magazyn = 1): było 150, jest 50."
//   "Przeliczono wycenę FIFO towaru T1 (id 7): zapisana wycena nie
//    zgadzała się z pozycjami dokumentów."
// `stop`, when given and set, ends the check between two tables, two
// products or two write transactions. `writeLimit` bounds the writing of
// each write transaction of balance rows and of products' valuations
// (kFifoWriteBudget of time; tests give a number of writes, a balance row's
// key counting one).
TBalanceCheckResult RunBalanceCheck(TUniConnection& connection,
                                    const std::function<void(const std::string&)>& report,
                                    const std::atomic<bool>* stop = nullptr,
                                    const TFifoWriteLimit& writeLimit = {kFifoWriteBudget, 0});

// "Kontrola sald zakończona: poprawione wiersze sald: N, przeliczone wyceny
// FIFO: M." ("przerwana" instead of "zakończona" when stopped), followed,
// when something could not be checked, by " Nie sprawdzono (baza danych
// zajęta lub zmieniana w trakcie): ", the names joined with ", ", and ".".
std::string BalanceCheckSummary(const TBalanceCheckResult& result);

}  // namespace trelvik
