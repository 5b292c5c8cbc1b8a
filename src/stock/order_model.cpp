/*
 * Implements the rules of orders held in memory: stored codes, cleaned-up copies, line quantities
 * in base units, order state and allocation. The quantity rules rest on OrderLineFactor, which
 * picks the factor, and RemainingWide, which subtracts what is realized without raising. The
 * state, the realized test and the allocation are built on that remainder, so they agree on when a
 * line is done. State is computed from the lines at each call and stored nowhere, so a change to
 * Realized shows at once.
 */
#include "stock/order_model.h"

#include <limits>

#include "platform/text.h"
#include "stock/money.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

using Wide = __int128;

// The remaining base quantity of a line as a 128-bit count, never below 0.
// Quantity times factor can leave the 64-bit range for a line in a large
// unit; the state, the validation and the allocation compare it without
// raising.
Wide RemainingWide(const TStockOrderLine& line) {
  // Three units of factor 12 with 30 realized leave 36 - 30 = 6. A line realized beyond its order
  // gives a negative difference, which the next step turns into 0.
  const Wide remaining = WideMulCurrency(line.Quantity, OrderLineFactor(line)) - line.Realized.Raw();
  return remaining < 0 ? 0 : remaining;
}

// Linear search that answers the first match; it serves any element type with an Id, here lines
// and orders.
template <typename T>
int IndexById(const std::vector<T>& items, int id) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// The code follows the enumerator's position, so reordering or inserting enumerators would change
// the meaning of codes already stored.
int StockOrderKindToDb(TStockOrderKind kind) { return static_cast<int>(kind) + 1; }

TStockOrderKind StockOrderKindFromDb(int value) {
  return value == 2 ? TStockOrderKind::sokSupplier : TStockOrderKind::sokCustomer;
}

int StockOrderSourceToDb(TStockOrderSource source) { return static_cast<int>(source) + 1; }

TStockOrderSource StockOrderSourceFromDb(int value) {
  switch (value) {
    case 2:
      return TStockOrderSource::osrInvoice;
    case 3:
      return TStockOrderSource::osrReceipt;
    default:
      return TStockOrderSource::osrIssue;
  }
}

std::string StockOrderKindCode(TStockOrderKind kind) {
  return kind == TStockOrderKind::sokSupplier ? "ZD" : "ZK";
}

// IsValid looks at the message alone, so an empty one makes a valid result whatever the field.
TStockOrderValidationResult TStockOrderValidationResult::Make(TStockOrderField field,
                                                              std::string message) {
  return TStockOrderValidationResult{field, std::move(message)};
}

std::string StockOrderNumber(const TStockOrder& order) {
  const std::string code = StockOrderKindCode(order.Kind);
  // The sequence stays 0 until the first save, so an unsaved order shows no number.
  if (order.Sequence > 0) return Format("%s %d/%d", code, order.Sequence, order.Year);
  return code + " (nowe)";
}

TStockOrder NewStockOrder(int company_id, TStockOrderKind kind, TDateTime date) {
  TStockOrder order;
  order.CompanyId = company_id;
  order.Kind = kind;
  order.Date = DateOf(date);
  order.Year = YearOfDate(date);
  return order;
}

TStockOrderLine MakeStockOrderLine(int product_id, Currency quantity, Currency price,
                                   std::string_view unit_name, Currency factor) {
  TStockOrderLine line;
  line.ProductId = product_id;
  line.Quantity = quantity;
  line.Price = price;
  line.LineUnit = Trim(unit_name);
  // Tested on the trimmed name, so a unit of blanks counts as the base unit and drops its factor.
  // With a real unit even a factor of 0 is kept here; OrderLineFactor reads it as 1.
  line.Factor = line.LineUnit.empty() ? Currency(1) : factor;
  return line;
}

// Fields not named below are carried over unchanged by the initial copy. Notes are trimmed at the
// ends alone, so their inner line breaks survive.
TStockOrder NormalizeStockOrder(const TStockOrder& order) {
  TStockOrder result = order;
  result.Date = DateOf(order.Date);
  result.DueDate = DateOf(order.DueDate);
  result.Party.Name = CollapseSpaces(order.Party.Name);
  result.Party.TaxId = CollapseSpaces(order.Party.TaxId);
  result.PartyReference = CollapseSpaces(order.PartyReference);
  result.Notes = Trim(order.Notes);
  return result;
}

Currency OrderLineFactor(const TStockOrderLine& line) {
  // Without the test for a positive factor, a factor of 0 would make the base quantity 0 and the
  // line would pass as realized.
  if (!line.LineUnit.empty() && line.Factor > Currency()) return line.Factor;
  return Currency(1);
}

Currency OrderLineBaseQuantity(const TStockOrderLine& line) {
  return BaseQuantity(line.Quantity, OrderLineFactor(line));
}

Currency OrderLineRemaining(const TStockOrderLine& line) {
  const Wide remaining = RemainingWide(line);
  // The lower bound needs no test because RemainingWide has already raised negative values to 0.
  if (remaining > std::numeric_limits<int64_t>::max())
    throw ECurrencyOverflow("Przekroczono zakres liczby (wartość zbyt duża).");
  return Currency::FromRaw(static_cast<int64_t>(remaining));
}

Currency OrderLineRealizedInUnit(const TStockOrderLine& line) {
  // The divisor is above 0 by the rule of OrderLineFactor, so the zero-divisor answer of
  // UnitQuantity does not arise.
  return UnitQuantity(line.Realized, OrderLineFactor(line));
}

// Also true for a line realized beyond its order and for one with an ordered quantity of 0.
bool IsOrderLineRealized(const TStockOrderLine& line) { return RemainingWide(line) == 0; }

std::string OrderLineUnitCaption(const TStockOrderLine& line) {
  // The condition must stay the same as in OrderLineFactor, or the caption would name a unit the
  // quantity is not counted in.
  if (!line.LineUnit.empty() && line.Factor > Currency()) return line.LineUnit;
  return line.UnitName;
}

std::string OrderLineCaption(const TStockOrderLine& line) {
  return Trim(line.Code + " " + line.Name);
}

Currency OrderProductRemaining(const std::vector<TStockOrderLine>& lines, int product_id) {
  Currency total;
  for (const TStockOrderLine& line : lines) {
    if (line.ProductId == product_id) total += OrderLineRemaining(line);
  }
  return total;
}

int StockOrderState(const TStockOrder& order) {
  if (order.Cancelled) return 3;
  // An order without lines starts as not realized, so it ends in state 0 and not 2.
  bool all_realized = !order.Lines.empty();
  bool any_realized = false;
  for (const TStockOrderLine& line : order.Lines) {
    if (!IsOrderLineRealized(line)) all_realized = false;
    if (line.Realized > Currency()) any_realized = true;
  }
  // Tested first because a finished order has realized lines as well. One finished line beside an
  // untouched one gives state 1.
  if (all_realized) return 2;
  return any_realized ? 1 : 0;
}

bool IsStockOrderOpen(const TStockOrder& order) {
  const int state = StockOrderState(order);
  return state == 0 || state == 1;
}

// Ignores Cancelled, unlike the state. The lines are checked too because an order can carry
// realized sums while its Realizations list is not loaded.
bool HasOrderRealizations(const TStockOrder& order) {
  if (!order.Realizations.empty()) return true;
  for (const TStockOrderLine& line : order.Lines) {
    if (line.Realized > Currency()) return true;
  }
  return false;
}

std::vector<TStockOrderAllocationItem> AllocateOrderQuantity(std::vector<TStockOrderLine>& lines,
                                                             int product_id, Currency quantity) {
  std::vector<TStockOrderAllocationItem> result;
  Currency left = quantity;
  for (TStockOrderLine& line : lines) {
    if (left <= Currency()) break;
    if (line.ProductId != product_id) continue;
    const Wide remaining = RemainingWide(line);
    // The cast cannot lose bits: it is reached when the remainder is below a 64-bit count. A
    // quantity of 10 over lines with 6 and 8 remaining gives shares of 6 and 4.
    const Currency share =
        remaining < left.Raw() ? Currency::FromRaw(static_cast<int64_t>(remaining)) : left;
    // Lines already done are passed over, so no share of 0 is returned.
    if (share <= Currency()) continue;
    // Changes the caller's line, so a second call on the same lines continues where this one
    // stopped.
    line.Realized += share;
    result.push_back(TStockOrderAllocationItem{line.Id, share});
    left -= share;
  }
  return result;
}

int OrderLineCount(const std::vector<TStockOrderLine>& lines) {
  return static_cast<int>(lines.size());
}
void AddOrderLine(std::vector<TStockOrderLine>& lines, const TStockOrderLine& line) {
  lines.push_back(line);
}
// Lines not yet saved share the default id 0, so searching for 0 finds the first of them.
int IndexOfOrderLine(const std::vector<TStockOrderLine>& lines, int id) {
  return IndexById(lines, id);
}
int OrderRealizationCount(const std::vector<TStockOrderRealization>& realizations) {
  return static_cast<int>(realizations.size());
}
void AddOrderRealization(std::vector<TStockOrderRealization>& realizations,
                         const TStockOrderRealization& realization) {
  realizations.push_back(realization);
}
int StockOrderCount(const std::vector<TStockOrder>& orders) {
  return static_cast<int>(orders.size());
}
void AddStockOrder(std::vector<TStockOrder>& orders, const TStockOrder& order) {
  orders.push_back(order);
}
int IndexOfStockOrder(const std::vector<TStockOrder>& orders, int id) {
  return IndexById(orders, id);
}
// Overwrites earlier positions, closing gaps and duplicates after lines were removed or inserted.
void NumberOrderLines(std::vector<TStockOrderLine>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) lines[i].Position = static_cast<int>(i) + 1;
}

}  // namespace trelvik
