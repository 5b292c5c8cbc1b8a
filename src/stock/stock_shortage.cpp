/*
 * Works out which products a change of stock would push below zero and turns the result into a
 * refusal. ComputeStockShortages nets the signed lines per product and warehouse and asks for the
 * stock only where the net is negative; its result goes to RaiseShortages, which throws one error
 * with the texts of all shortages joined. No state is kept between calls.
 */
#include "stock/stock_shortage.h"

#include <map>
#include <set>
#include <utility>

#include "platform/text.h"
#include "stock/money.h"
#include "stock/product_model.h"

namespace trelvik {

std::vector<TStockShortage> ComputeStockShortages(const std::vector<TStockLine>& lines,
                                                  const TStockFunction& stockOf,
                                                  const TWarehouseNameFunction& warehouseName) {
  // One pass sums every pair, so a long document costs n log n, not n².
  std::map<std::pair<int, int>, Currency> netOf;
  for (const TStockLine& line : lines) netOf[{line.ProductId, line.WarehouseId}] += line.Quantity;

  std::vector<TStockShortage> result;
  std::set<std::pair<int, int>> seen;
  for (const TStockLine& line : lines) {
    // The first line of a pair decides its place in the result and supplies the code, name and
    // unit; later lines of the pair have already been counted in the net.
    if (!seen.insert({line.ProductId, line.WarehouseId}).second) continue;
    const Currency net = netOf[{line.ProductId, line.WarehouseId}];
    if (net >= Currency()) continue;
    const Currency stock = stockOf(line.ProductId, line.WarehouseId);
    // With stock 2 and net -5 the sum is -3, so a shortage is reported with Required 5 and Stock
    // 2. With stock 5 the sum is 0, which is allowed.
    if (stock + net >= Currency()) continue;
    TStockShortage s;
    s.ProductId = line.ProductId;
    s.Code = line.Code;
    s.Name = line.Name;
    s.UnitName = line.UnitName;
    s.Stock = stock;
    s.Required = -net;
    s.WarehouseId = line.WarehouseId;
    if (warehouseName) s.WarehouseName = warehouseName(line.WarehouseId);
    AddStockShortage(result, s);
  }
  return result;
}

std::string StockShortageText(const TStockShortage& shortage) {
  const std::string head =
      shortage.Code.empty() ? shortage.Name : shortage.Code + " " + shortage.Name;
  std::string text =
      Format("%s: potrzeba %s %s, na stanie %s %s", head, FormatQuantity(shortage.Required),
             shortage.UnitName, FormatQuantity(shortage.Stock), shortage.UnitName);
  if (!shortage.WarehouseName.empty()) text += " (" + shortage.WarehouseName + ")";
  return text;
}

std::string StockShortagesText(const std::vector<TStockShortage>& shortages) {
  std::string text;
  for (const TStockShortage& s : shortages) {
    if (!text.empty()) text += "; ";
    text += StockShortageText(s);
  }
  return text;
}

void RaiseShortages(const std::vector<TStockShortage>& shortages) {
  if (shortages.empty()) return;
  throw EProductError("Za mało towaru na stanie (stan nie może spaść poniżej zera): " +
                      StockShortagesText(shortages) + ".");
}

}  // namespace trelvik
