// Stock lines that are derived rather than typed: the lines of an assembly
// (KPL) or a dismantling (DKP) from a product's recipe, the lines of the WZ
// or PZ made from a sales or purchase invoice, and the PW and RW lines of a
// stock count's differences. Pure functions over the catalogue and document
// records; nothing here touches the database. The repository writes what
// they build (SaveAssembly, SyncSourceDocument, the count settlement).
//
// A recipe is the list of components of a goods product; only components of
// kind goods take part, a service component is ignored. Every builder
// numbers its lines 1, 2, 3 ... in array order; the quantities are signed
// and in base units, as stored.
#pragma once

#include <string>
#include <vector>

#include "platform/currency.h"
#include "stock/product_model.h"
#include "stock/stock_document_model.h"

namespace trelvik {

// The first broken rule of an assembly request, empty when it is valid: no
// product (Id 0), a product that is not goods, a recipe without goods, a
// quantity of 0 or below, a quantity above 99,999,999.9999.
std::string ValidateAssembly(const TProduct& product, Currency quantity);

// The cost of one unit from the recipe: ComponentsCost of the components.
// Raises ECurrencyOverflow when the sum does not fit.
Currency ProductRecipeCost(const TProduct& product);

// The product's own line (+quantity for an assembly, -quantity for a
// dismantling, at ProductRecipeCost, role slrItem) followed by one line per
// goods component in recipe order (the opposite sign, quantity times the
// component's quantity, the component's purchase price, role slrComponent).
// Warehouses are left 0. Raises ECurrencyOverflow when a quantity does not fit.
std::vector<TStockLine> AssemblyLines(const TProduct& product, Currency quantity,
                                      bool dismantling);

// The signed lines of a document of `kind` made from invoice items: goods in
// base units (a PZ priced from the item converted to the base unit, other
// kinds at the product's purchase price), the goods components of a set on a
// WZ (carrying the set's id and name), items of one product, set and unit
// merged; services, sets on other kinds, items of products missing from
// `products` and items of quantity 0 give nothing, nor do lines that sum to
// 0. Raises EProductError "Dokument „%s” nie powstaje z faktury." for a kind
// of sign 0 (KPL, DKP), ECurrencyOverflow when a value does not fit.
std::vector<TStockLine> SourceDocumentLines(TStockDocumentKind kind,
                                            const std::vector<TStockSourceItem>& items,
                                            const std::vector<TProduct>& products);

// Adds `quantity` to the line of the same product, set and line unit (case
// of A to Z ignored), keeping that line's price; otherwise appends a line
// (role slrComponent for a set id other than 0) with the product's texts,
// the line unit and `factor` (1 when the line unit is empty).
void MergeSourceLine(std::vector<TStockLine>& lines, const TProduct& product, Currency quantity,
                     Currency price, int setId, const std::string& setName,
                     const std::string& lineUnit, Currency factor);

// The lines of a count's PW (`income`: the positive differences) or RW (the
// negative ones), in the plan's order, each at the difference's price and in
// its warehouse.
std::vector<TStockLine> StockCountLines(const TStockCountPlan& plan, bool income);

}  // namespace trelvik
