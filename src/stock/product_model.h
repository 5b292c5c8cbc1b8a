// The catalogue entry of a company: goods, services and sets, their
// alternative units and components, the product filter, the normalisation and
// validation of an entry with Polish messages, and the exceptions of the stock
// subsystem. Plain records and pure functions; nothing here touches the
// database. The money arithmetic is in stock/money.h, the VAT, GTU and GTIN
// lists in stock/product_codes.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "stock/enum_set.h"
#include "stock/money.h"
#include "stock/product_codes.h"

namespace trelvik {

// A broken stock rule; the message is meant for the user.
TRELVIK_DECLARE_ERROR(EProductError, TrelvikError);
// A stored stock record was changed by another user since it was read.
TRELVIK_DECLARE_ERROR(EProductConflictError, EProductError);

enum class TProductKind : uint8_t { pkGoods, pkService, pkSet };
using TProductKinds = TEnumSet<TProductKind>;

// The stored code (towar.rodzaj): position plus one.
int ProductKindToDb(TProductKind kind);
// Any stored value other than 2 and 3 reads as pkGoods.
TProductKind ProductKindFromDb(int value);
// "Towar", "Usługa", "Zestaw"; empty for a value outside the three.
std::string ProductKindCaption(TProductKind kind);
// "TOW", "USL", "ZES"; "TOW" for a value outside the three.
std::string ProductKindPrefix(TProductKind kind);
// Only goods have stock.
bool ProductHasStock(TProductKind kind);
// The kinds a product of `parent` kind may contain: goods for goods (an
// assembly recipe), goods and services for a set, nothing for a service.
TProductKinds ComponentKindsOf(TProductKind parent);

// An alternative unit of measure of one product (towar_jednostka).
struct TProductUnit {
  int Id = 0;
  int ProductId = 0;
  int Position = 0;
  std::string Name;
  Currency Factor;  // base units in one such unit
  std::string Gtin;
};

// One component of a set or of the assembly recipe of goods (towar_skladnik
// plus data of the component product).
struct TProductComponent {
  int Id = 0;
  int ProductId = 0;
  int ComponentId = 0;
  int Position = 0;
  Currency Quantity;  // base units of the component in one unit of the parent
  std::string Code;
  std::string Name;
  std::string UnitName;
  TProductKind Kind = TProductKind::pkGoods;
  std::string VatRate;
  Currency NetPrice;
  Currency PurchasePrice;
  Currency Stock;
};

// One catalogue entry (towar plus computed values).
struct TProduct {
  int Id = 0;
  int CompanyId = 0;
  TProductKind Kind = TProductKind::pkGoods;
  std::string Code;
  std::string Name;
  std::string UnitName;
  std::string VatRate;
  Currency NetPrice;
  Currency GrossPrice;
  bool FromGross = false;
  Currency PurchasePrice;
  std::string Pkwiu;
  std::string Cn;
  std::string Gtin;
  std::string Gtu;
  std::string Group;
  std::string Description;
  Currency MinStock;
  bool Active = false;
  bool TrackBatches = false;
  int ComponentCount = 0;
  Currency Stock;
  Currency FifoValue;
  bool HasFifoValue = false;
  Currency Available;
  std::vector<TProductComponent> Components;
  std::vector<TProductUnit> Units;
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
};

// The selection of a product list: empty Kinds means every kind.
struct TProductFilter {
  TProductKinds Kinds;
  bool IncludeInactive = false;
};
TProductFilter MakeProductFilter(TProductKinds kinds, bool include_inactive);
bool ProductMatchesFilter(const TProductFilter& filter, const TProduct& product);

// The field a product validation message is about.
enum class TProductField : uint8_t {
  pdfNone,
  pdfCode,
  pdfName,
  pdfUnit,
  pdfVatRate,
  pdfPrice,
  pdfPurchasePrice,
  pdfPkwiu,
  pdfCn,
  pdfGtin,
  pdfGtu,
  pdfGroup,
  pdfDescription,
  pdfMinStock,
};

struct TProductValidationResult {
  TProductField Field = TProductField::pdfNone;
  std::string Message;
  bool IsValid() const { return Message.empty(); }
};

// Code, a space and Name; Name alone when Code is empty.
std::string ProductText(const TProduct& product);

// Derives the other price from the entered one: the net price from the gross
// one when FromGross is set, else the gross price from the net one.
void RecalcPrices(TProduct& product);

// Quantity times PurchasePrice at four decimals.
Currency ComponentCost(const TProductComponent& component);
// The sum of ComponentCost over the components that are goods.
Currency ComponentsCost(const std::vector<TProductComponent>& components);

// Index of the unit whose trimmed name equals the trimmed `name` ignoring the
// case of A to Z; -1 when absent.
int FindProductUnit(const std::vector<TProductUnit>& units, std::string_view name);
// Base units in one `name` unit of the product: 1 for an empty name and for
// the base unit, the alternative unit's factor, 0 for a unit the product does
// not have.
Currency ProductUnitFactor(const TProduct& product, std::string_view name);
// The alternative unit's name as stored; otherwise the product's UnitName.
std::string ProductUnitName(const TProduct& product, std::string_view name);
// Index of the product whose Code equals `code` (white space collapsed)
// without regard to case in the user's locale; -1 when absent.
int FindProductByCode(const std::vector<TProduct>& products, std::string_view code);

// The normalised copy that is validated and stored: name-like fields with
// white space collapsed, the VAT rate as the list writes it, CN and GTIN
// without blanks, GTU in capitals, services and sets without minimum stock
// and batches, prices recalculated when the rate is known.
TProduct NormalizeProduct(const TProduct& product);
// The first broken rule of the normalised product, or a valid result.
TProductValidationResult ValidateProduct(const TProduct& product);
// Whether `part` may be a component of `parent` in `quantity` base units:
// the message of the first broken rule, empty when it may.
std::string ValidateComponent(const TProduct& parent, const TProduct& part, Currency quantity);
// Whether `unit` may be stored as an alternative unit of `product`, whose
// Units hold its current units: a message, empty when it may.
std::string ValidateProductUnit(const TProduct& product, const TProductUnit& unit);

// Array helpers; the Index functions answer -1 when nothing matches.
int ProductCount(const std::vector<TProduct>& products);
void AddProduct(std::vector<TProduct>& products, const TProduct& product);
int IndexOfProduct(const std::vector<TProduct>& products, int id);
int ProductUnitCount(const std::vector<TProductUnit>& units);
void AddProductUnit(std::vector<TProductUnit>& units, const TProductUnit& unit);
int IndexOfProductUnit(const std::vector<TProductUnit>& units, int id);
int ProductComponentCount(const std::vector<TProductComponent>& components);
void AddProductComponent(std::vector<TProductComponent>& components,
                         const TProductComponent& component);
int IndexOfProductComponent(const std::vector<TProductComponent>& components, int id);
// Index of the component whose ComponentId is `component_id`.
int IndexOfComponentProduct(const std::vector<TProductComponent>& components, int component_id);

}  // namespace trelvik
