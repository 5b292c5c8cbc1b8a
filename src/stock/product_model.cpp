/*
 * Maps product kinds to stored codes and texts, derives prices and component costs, and searches
 * lists of products, units and components. The functions hold no state of their own and work on
 * the records passed in. Unit handling is split in two: one function gives the factor and another
 * the name, and both try the base unit before the alternatives. Searches run from the front and
 * return the first match.
 */
#include "stock/product_model.h"

#include "platform/text.h"
#include "stock/stock_helpers.h"

namespace trelvik {

// The stored code follows the order of the enumerators, so reordering them or inserting one in the
// middle would change the meaning of saved rows.
int ProductKindToDb(TProductKind kind) { return static_cast<int>(kind) + 1; }

TProductKind ProductKindFromDb(int value) {
  switch (value) {
    case 2:
      return TProductKind::pkService;
    case 3:
      return TProductKind::pkSet;
    default:
      return TProductKind::pkGoods;
  }
}

std::string ProductKindCaption(TProductKind kind) {
  switch (kind) {
    case TProductKind::pkGoods:
      return "Towar";
    case TProductKind::pkService:
      return "Usługa";
    case TProductKind::pkSet:
      return "Zestaw";
  }
  // Reached when a value outside the enumeration was cast to the type.
  return "";
}

std::string ProductKindPrefix(TProductKind kind) {
  switch (kind) {
    case TProductKind::pkService:
      return "USL";
    case TProductKind::pkSet:
      return "ZES";
    default:
      return "TOW";
  }
}

bool ProductHasStock(TProductKind kind) { return kind == TProductKind::pkGoods; }

TProductKinds ComponentKindsOf(TProductKind parent) {
  switch (parent) {
    case TProductKind::pkGoods:
      return {TProductKind::pkGoods};
    case TProductKind::pkSet:
      return {TProductKind::pkGoods, TProductKind::pkService};
    default:
      return {};
  }
}

TProductFilter MakeProductFilter(TProductKinds kinds, bool include_inactive) {
  return TProductFilter{kinds, include_inactive};
}

bool ProductMatchesFilter(const TProductFilter& filter, const TProduct& product) {
  // An empty set of kinds puts no limit on the kind; the activity test still applies.
  const bool kind_matches = filter.Kinds.IsEmpty() || filter.Kinds.Contains(product.Kind);
  return kind_matches && (product.Active || filter.IncludeInactive);
}

std::string ProductText(const TProduct& product) {
  if (product.Code.empty()) return product.Name;
  return product.Code + " " + product.Name;
}

// The entered price stays and the other is overwritten: with FromGross set, 123.00 gross at "23"
// gives 100.00 net. Call it again after changing the rate or the entered price.
void RecalcPrices(TProduct& product) {
  if (product.FromGross) {
    product.NetPrice = NetFromGross(product.GrossPrice, product.VatRate);
  } else {
    product.GrossPrice = GrossFromNet(product.NetPrice, product.VatRate);
  }
}

Currency ComponentCost(const TProductComponent& component) {
  return MulCurrency(component.Quantity, component.PurchasePrice, 4);
}

Currency ComponentsCost(const std::vector<TProductComponent>& components) {
  Currency total;
  for (const TProductComponent& component : components) {
    // Services in a set add nothing to the cost.
    if (component.Kind == TProductKind::pkGoods) total += ComponentCost(component);
  }
  return total;
}

int FindProductUnit(const std::vector<TProductUnit>& units, std::string_view name) {
  const std::string wanted = Trim(name);
  for (size_t i = 0; i < units.size(); ++i) {
    if (SameTextAscii(Trim(units[i].Name), wanted)) return static_cast<int>(i);
  }
  return -1;
}

Currency ProductUnitFactor(const TProduct& product, std::string_view name) {
  const std::string wanted = Trim(name);
  // The base unit is tested first, so an alternative unit bearing the same name is not reached.
  if (wanted.empty() || SameTextAscii(wanted, Trim(product.UnitName))) return Currency(1);
  const int index = FindProductUnit(product.Units, wanted);
  // Zero signals an unknown unit and must be checked before the factor is used; PrepareOrder
  // refuses the line on it.
  return index < 0 ? Currency() : product.Units[index].Factor;
}

std::string ProductUnitName(const TProduct& product, std::string_view name) {
  const std::string wanted = Trim(name);
  if (wanted.empty() || SameTextAscii(wanted, Trim(product.UnitName))) return product.UnitName;
  const int index = FindProductUnit(product.Units, wanted);
  // An unknown unit yields the base unit's name, so the name alone does not show that the unit
  // exists. Check the factor from ProductUnitFactor first.
  return index < 0 ? product.UnitName : product.Units[index].Name;
}

int FindProductByCode(const std::vector<TProduct>& products, std::string_view code) {
  // Only the code searched for is collapsed; stored codes are compared as they are, so one holding
  // double spaces would not be found.
  const std::string wanted = CollapseSpaces(code);
  for (size_t i = 0; i < products.size(); ++i) {
    if (SameTextUser(products[i].Code, wanted)) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// Serves the three record types through their common Id field. Searching for 0 finds the first
// record whose Id is still 0.
template <typename T>
int IndexById(const std::vector<T>& items, int id) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int ProductCount(const std::vector<TProduct>& products) {
  return static_cast<int>(products.size());
}
void AddProduct(std::vector<TProduct>& products, const TProduct& product) {
  products.push_back(product);
}
int IndexOfProduct(const std::vector<TProduct>& products, int id) {
  return IndexById(products, id);
}
int ProductUnitCount(const std::vector<TProductUnit>& units) {
  return static_cast<int>(units.size());
}
void AddProductUnit(std::vector<TProductUnit>& units, const TProductUnit& unit) {
  units.push_back(unit);
}
int IndexOfProductUnit(const std::vector<TProductUnit>& units, int id) {
  return IndexById(units, id);
}
int ProductComponentCount(const std::vector<TProductComponent>& components) {
  return static_cast<int>(components.size());
}
void AddProductComponent(std::vector<TProductComponent>& components,
                         const TProductComponent& component) {
  components.push_back(component);
}
int IndexOfProductComponent(const std::vector<TProductComponent>& components, int id) {
  return IndexById(components, id);
}
// Searches by the product a component refers to, while IndexOfProductComponent searches by the
// component's own Id; the two numbers are not interchangeable.
int IndexOfComponentProduct(const std::vector<TProductComponent>& components, int component_id) {
  for (size_t i = 0; i < components.size(); ++i) {
    if (components[i].ComponentId == component_id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace trelvik
