// The check of every stored balance against the journal and the document
// lines, with the repair of what differs: what the triggers keep cannot
// follow writes they never see (another program's INSERT OR REPLACE without
// recursive triggers, a direct edit of a balance table), and a product's
// stored FIFO layers follow its lines only when this program saves them.
//
// Compared, in this order:
//   - book stock per product and warehouse ("magazyn_stan");
//   - located stock per location, product, batch and expiry
//     ("wms_saldo_lokalizacji"), book stock per warehouse and product
//     ("wms_saldo_magazynu"), the difference balance ("wms_saldo_roznicy")
//     and the open part per document and product ("wms_saldo_dokumentu");
//   - each product's stored FIFO layers ("magazyn_partia") with those its
//     lines give.
// Each table is compared in a read transaction of its own, so writers go
// on; what differs is then repaired in one short write transaction per
// table, each key's sum read again inside it (stock/balance_triggers.h). A
// product whose layers differ is revalued (TProductRepository::RebuildFifo)
// in a write transaction of its own. Quantities are summed as the triggers
// keep them: each rounded to four decimals, so a check right after the
// triggers finds nothing.
//
// Runs on the connection it is given, outside any transaction; meant for a
// connection of its own beside the server's (the executable's action
// "/sprawdz-salda" and the server's daily housekeeping). Database errors
// propagate; what was repaired before one stays repaired.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/db/connection.h"

namespace trelvik {

struct TBalanceCheckResult {
  int RepairedRows = 0;      // balance rows written
  int RevaluedProducts = 0;  // products whose valuation was made again
  bool Stopped = false;      // `stop` ended the check before its end
};

// Compares and repairs as above; `report` receives one Polish line per
// repaired row and per revalued product, e.g.
//   "Poprawiono saldo wms_saldo_lokalizacji (id_wms_lokalizacja = 3,
//    id_towar = 7, partia = NULL, data_waznosci = NULL, id_firma = 1,
//    id_magazyn = 1): było 150, jest 50."
//   "Przeliczono wycenę FIFO towaru T1 (id 7): zapisane warstwy nie
//    zgadzały się z pozycjami dokumentów."
// `stop`, when given and set, ends the check between two tables or two
// products.
TBalanceCheckResult RunBalanceCheck(TUniConnection& connection,
                                    const std::function<void(const std::string&)>& report,
                                    const std::atomic<bool>* stop = nullptr);

// "Kontrola sald zakończona: poprawione wiersze sald: N, przeliczone wyceny
// FIFO: M." ("przerwana" instead of "zakończona" when stopped).
std::string BalanceCheckSummary(const TBalanceCheckResult& result);

}  // namespace trelvik
