/*
 * Turns assemblies, invoices and stock counts into lines of stock documents, with signed
 * quantities in base units. Invoice items pass through a merge that joins items of the same
 * product, set and unit, while assemblies and counts add their lines directly. Only goods produce
 * lines from recipes and invoices: services are passed over, and a sold set is replaced by its
 * goods components. Each builder numbers its lines as the last step, once the list is final.
 * Nothing is stored here; the caller receives plain vectors.
 */
#include "stock/stock_derived_lines.h"

#include "platform/text.h"
#include "stock/money.h"

namespace trelvik {

namespace {

// A recipe made of services alone does not count, because AssemblyLines would skip them all and
// the product would appear with nothing used up.
bool HasGoodsComponent(const TProduct& product) {
  for (const TProductComponent& c : product.Components)
    if (c.Kind == TProductKind::pkGoods) return true;
  return false;
}

TStockLine LineOf(int productId, const std::string& code, const std::string& name,
                  const std::string& unit, Currency quantity, Currency price,
                  TStockLineRole role) {
  TStockLine line = MakeStockLine(productId, quantity, price, role);
  line.Code = code;
  line.Name = name;
  line.UnitName = unit;
  return line;
}

// The pointer leads into the caller's vector and holds only while that vector is not changed; null
// means the id is not listed.
const TProduct* FindIn(const std::vector<TProduct>& products, int id) {
  const int index = IndexOfProduct(products, id);
  return index < 0 ? nullptr : &products[static_cast<size_t>(index)];
}

// The product a set's component stands for: the listed one, else one made
// from the component's own data.
TProduct ComponentProduct(const TProductComponent& c, const std::vector<TProduct>& products) {
  // The listed product wins because it carries the full record. The fallback may set the kind to
  // goods since AddSetItem has already skipped other components.
  if (const TProduct* found = FindIn(products, c.ComponentId)) return *found;
  TProduct product;
  product.Id = c.ComponentId;
  product.Kind = TProductKind::pkGoods;
  product.Code = c.Code;
  product.Name = c.Name;
  product.UnitName = c.UnitName;
  product.PurchasePrice = c.PurchasePrice;
  return product;
}

// A goods item in the unit it was invoiced in.
void AddGoodsItem(std::vector<TStockLine>& lines, TStockDocumentKind kind, int sign,
                  const TStockSourceItem& item, const TProduct& product) {
  Currency factor = ProductUnitFactor(product, item.UnitName);
  // Only a real alternative unit is noted on the line. With a factor of 1, or none found, lineUnit
  // stays empty, so such items merge with those invoiced in the base unit.
  const bool ownUnit = factor > Currency() && factor != Currency(1);
  const std::string lineUnit = ownUnit ? ProductUnitName(product, item.UnitName) : std::string();
  // Without a usable factor the quantity is taken as already being in base units.
  if (factor <= Currency()) factor = Currency(1);
  const Currency quantity = BaseQuantity(item.Quantity, factor);
  // Only a purchase brings its own cost from the invoice. For other kinds item.Price is not used,
  // and the line is valued at the product's purchase price.
  const Currency price = kind == TStockDocumentKind::sdkPurchase ? BasePrice(item.Price, factor)
                                                                 : product.PurchasePrice;
  MergeSourceLine(lines, product, quantity * sign, price, 0, std::string(), lineUnit, factor);
}

// A set sold on a WZ: its goods components, in base units of the set.
void AddSetItem(std::vector<TStockLine>& lines, int sign, const TStockSourceItem& item,
                const TProduct& set, const std::vector<TProduct>& products) {
  for (const TProductComponent& c : set.Components) {
    if (c.Kind != TProductKind::pkGoods) continue;
    const TProduct part = ComponentProduct(c, products);
    // Selling 3 sets with 0.5 of a component gives 1.5, and a sign of -1 makes it -1.5. The item's
    // unit is not converted, as ValidateProductUnit allows sets no alternative units.
    const Currency quantity = MulCurrency(item.Quantity, c.Quantity, 4);
    // Passing the set's id keeps these goods apart from the same goods sold directly or within
    // another set.
    MergeSourceLine(lines, part, quantity * sign, part.PurchasePrice, set.Id, set.Name,
                    std::string(), Currency(1));
  }
}

}  // namespace

// Returns the empty text when assembly may go ahead. Id 0 stands for no product chosen and is
// tested first, since the later messages would make no sense without one.
std::string ValidateAssembly(const TProduct& product, Currency quantity) {
  if (product.Id == 0) return "Wybierz towar do kompletacji.";
  if (product.Kind != TProductKind::pkGoods)
    return "Kompletuje się tylko towary (zestaw sprzedaje się jako całość - bez kompletacji).";
  if (!HasGoodsComponent(product)) {
    return Format(
        "Towar %s nie ma receptury - dodaj składniki w oknie towaru (zakładka „Składniki”).",
        ProductText(product));
  }
  if (quantity <= Currency()) return "Ilość musi być większa od zera.";
  if (quantity > kMaxStockQuantity) return "Ilość jest zbyt duża.";
  return std::string();
}

Currency ProductRecipeCost(const TProduct& product) { return ComponentsCost(product.Components); }

// The product and its components move in opposite directions. Assembling 2 pieces that each need 3
// of a part gives +2 and -6; dismantling gives -2 and +6. The product's line comes first and is
// priced at its recipe cost.
std::vector<TStockLine> AssemblyLines(const TProduct& product, Currency quantity,
                                      bool dismantling) {
  const int sign = dismantling ? -1 : 1;
  std::vector<TStockLine> lines;
  lines.push_back(LineOf(product.Id, product.Code, product.Name, product.UnitName,
                         quantity * sign, ProductRecipeCost(product), TStockLineRole::slrItem));
  for (const TProductComponent& c : product.Components) {
    if (c.Kind != TProductKind::pkGoods) continue;
    lines.push_back(LineOf(c.ComponentId, c.Code, c.Name, c.UnitName,
                           MulCurrency(quantity, c.Quantity, 4) * -sign, c.PurchasePrice,
                           TStockLineRole::slrComponent));
  }
  NumberStockLines(lines);
  return lines;
}

void MergeSourceLine(std::vector<TStockLine>& lines, const TProduct& product, Currency quantity,
                     Currency price, int setId, const std::string& setName,
                     const std::string& lineUnit, Currency factor) {
  for (TStockLine& l : lines) {
    // The set and the unit belong to the key, so a product invoiced both by the carton and by the
    // piece keeps two lines, although both quantities are in base units.
    if (l.ProductId == product.Id && l.SetId == setId && SameTextAscii(l.LineUnit, lineUnit)) {
      l.Quantity += quantity;
      return;
    }
  }
  TStockLine line =
      LineOf(product.Id, product.Code, product.Name, product.UnitName, quantity, price,
             setId != 0 ? TStockLineRole::slrComponent : TStockLineRole::slrItem);
  line.SetId = setId;
  line.SetName = setName;
  line.LineUnit = lineUnit;
  line.Factor = lineUnit.empty() ? Currency(1) : factor;
  lines.push_back(std::move(line));
}

// Lines come out in the order in which their products first appear among the items. A kind with
// sign 0 raises EProductError before any item is read.
std::vector<TStockLine> SourceDocumentLines(TStockDocumentKind kind,
                                            const std::vector<TStockSourceItem>& items,
                                            const std::vector<TProduct>& products) {
  const int sign = StockDocumentKindSign(kind);
  if (sign == 0) {
    throw EProductError(
        Format("Dokument „%s” nie powstaje z faktury.", StockDocumentKindName(kind)));
  }
  std::vector<TStockLine> lines;
  for (const TStockSourceItem& item : items) {
    const TProduct* product = FindIn(products, item.ProductId);
    // Items with no listed product or a zero quantity move no stock and are left out.
    if (!product || item.Quantity.IsZero()) continue;
    if (product->Kind == TProductKind::pkGoods)
      AddGoodsItem(lines, kind, sign, item, *product);
    else if (product->Kind == TProductKind::pkSet && kind == TStockDocumentKind::sdkSale)
      AddSetItem(lines, sign, item, *product, products);
  }
  // Merged items can cancel out, such as 5 and -5 of one product, and a line of zero is dropped.
  // Walking backwards keeps the indexes still to be visited right after an erase, and the loop is
  // also correct for an empty list.
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].Quantity.IsZero()) lines.erase(lines.begin() + static_cast<ptrdiff_t>(i));
  NumberStockLines(lines);
  return lines;
}

// Called once with income true and once with false, it splits a count into two separate sets of
// lines: surpluses and shortages.
std::vector<TStockLine> StockCountLines(const TStockCountPlan& plan, bool income) {
  std::vector<TStockLine> lines;
  for (const TStockCountDifference& d : plan.Differences) {
    const Currency delta = StockCountDifferenceDelta(d);
    // A delta of -3 is kept when income is false and skipped when it is true. Zero differences
    // belong to neither. The quantity keeps its sign, so shortages stay negative.
    if (delta.IsZero() || (delta > Currency()) != income) continue;
    TStockLine line = LineOf(d.ProductId, d.Code, d.Name, d.UnitName, delta, d.Price,
                             TStockLineRole::slrItem);
    line.WarehouseId = d.WarehouseId;
    line.WarehouseName = d.WarehouseName;
    lines.push_back(std::move(line));
  }
  NumberStockLines(lines);
  return lines;
}

}  // namespace trelvik
