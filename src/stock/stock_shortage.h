// The rule every stock write obeys: the book stock of a product in a
// warehouse never falls below zero. A change is expressed as signed lines
// (lines being added as they will be stored, lines being removed with their
// quantity negated, a replaced line twice: the old one negated and the new
// one as it will be stored); the check sums the change per product and
// warehouse and reports each pair whose stock would go below zero. The
// repository supplies the stock (TProductRepository::Shortages); this module
// is the pure computation and the Polish refusal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/currency.h"
#include "stock/stock_document_model.h"

namespace trelvik {

// Book stock of a product in a warehouse (0 = the main warehouse).
using TStockFunction = std::function<Currency(int productId, int warehouseId)>;
// The name shown for a warehouse; empty for the main one.
using TWarehouseNameFunction = std::function<std::string(int warehouseId)>;

// The shortages the signed `lines` would cause, in order of the first line
// of each product and warehouse. A pair is examined once, only when its net
// change is negative; its stock is asked of `stockOf` then. `warehouseName`
// may be empty (no names). Raises only what the two functions raise, and
// ECurrencyOverflow for sums outside the fixed-point range.
std::vector<TStockShortage> ComputeStockShortages(const std::vector<TStockLine>& lines,
                                                  const TStockFunction& stockOf,
                                                  const TWarehouseNameFunction& warehouseName);

// "T1 Śruba: potrzeba 5 szt, na stanie 2 szt (Sklep)": the code and name (the
// name alone without a code), the required quantity and the stock with the
// unit, and the warehouse's name in parentheses when there is one.
std::string StockShortageText(const TStockShortage& shortage);
// The texts of all shortages joined with "; ".
std::string StockShortagesText(const std::vector<TStockShortage>& shortages);

// Nothing for no shortages; otherwise raises EProductError "Za mało towaru na
// stanie (stan nie może spaść poniżej zera): " with StockShortagesText and a
// final ".".
void RaiseShortages(const std::vector<TStockShortage>& shortages);

}  // namespace trelvik
