// Customer orders ("ZK") and supplier orders ("ZD") in memory: the order, its
// lines and realizations, stored codes, the order number, line arithmetic in
// base units, the order state, validation with Polish messages, and the
// allocation of a realized quantity over order lines. Nothing here touches the
// database and nothing raises except where an operation says so.
//
// A line is ordered in its own unit (the base unit or an alternative one);
// everything realized is counted in base units. An order moves between states
// by its realizations alone:
//
//   state               when
//   0 nothing realized  no line has Realized > 0
//   1 partly realized   some line has Realized > 0, not every line is done
//   2 realized          it has lines and every line's remaining quantity is 0
//   3 cancelled         Cancelled is set, whatever the realizations
//
// States 0 and 1 are open.
#pragma once

#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "stock/enum_set.h"
#include "stock/product_model.h"
#include "stock/stock_document_model.h"

namespace trelvik {

enum class TStockOrderKind : uint8_t { sokCustomer, sokSupplier };
using TStockOrderKinds = TEnumSet<TStockOrderKind>;

// The origin of one realization: a WZ, a sales invoice, a PZ.
enum class TStockOrderSource : uint8_t { osrIssue, osrInvoice, osrReceipt };

// Stored codes are position plus one. A stored kind other than 2 reads as
// sokCustomer; a stored source outside 1..3 reads as osrIssue.
int StockOrderKindToDb(TStockOrderKind kind);
TStockOrderKind StockOrderKindFromDb(int value);
int StockOrderSourceToDb(TStockOrderSource source);
TStockOrderSource StockOrderSourceFromDb(int value);
// "ZD" for a supplier order, "ZK" otherwise.
std::string StockOrderKindCode(TStockOrderKind kind);

struct TStockOrderLine {
  int Id = 0;
  int OrderId = 0;
  int Position = 0;
  int ProductId = 0;
  Currency Quantity;  // in the line's unit
  Currency Price;
  std::string LineUnit;  // empty = base unit
  Currency Factor = Currency(1);
  Currency Realized;  // base units; the sum of the line's realizations
  std::string Code;
  std::string Name;
  std::string UnitName;
  TProductKind ProductKind = TProductKind::pkGoods;
};

struct TStockOrderRealization {
  int Id = 0;
  int LineId = 0;
  TStockOrderSource Source = TStockOrderSource::osrIssue;
  int DocumentId = 0;
  std::string DocumentNumber;
  TDateTime Date;
  Currency Quantity;  // base units
  int ProductId = 0;
  std::string ProductText;
};

struct TStockOrder {
  int Id = 0;
  int CompanyId = 0;
  TStockOrderKind Kind = TStockOrderKind::sokCustomer;
  int Year = 0;
  int Sequence = 0;  // 0 until the first save
  TDateTime Date;
  TDateTime DueDate;  // 0 = none
  TStockParty Party;
  std::string PartyReference;
  std::string Notes;
  bool Cancelled = false;
  std::vector<TStockOrderLine> Lines;
  std::vector<TStockOrderRealization> Realizations;
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
};

enum class TStockOrderField : uint8_t {
  sofNone,
  sofDate,
  sofDueDate,
  sofParty,
  sofReference,
  sofNotes,
  sofLines,
  sofProduct,
  sofQuantity,
  sofPrice,
};

struct TStockOrderValidationResult {
  TStockOrderField Field = TStockOrderField::sofNone;
  std::string Message;
  bool IsValid() const { return Message.empty(); }
  static TStockOrderValidationResult Make(TStockOrderField field, std::string message);
};

// One share of an allocated quantity.
struct TStockOrderAllocationItem {
  int LineId = 0;
  Currency Quantity;  // base units
};

// "%s %d/%d" of the kind code, Sequence and Year ("ZK 12/2024") once the order
// is numbered, else the code followed by " (nowe)".
std::string StockOrderNumber(const TStockOrder& order);

// A cleared order of the company and kind dated on the day of `date`, with
// the year of that date.
TStockOrder NewStockOrder(int company_id, TStockOrderKind kind, TDateTime date);
// A cleared line; the unit name is trimmed and the factor kept only with a
// unit (1 without one).
TStockOrderLine MakeStockOrderLine(int product_id, Currency quantity, Currency price,
                                   std::string_view unit_name, Currency factor);
// A copy with the dates cut to the day, party texts and reference with white
// space collapsed and the notes trimmed.
TStockOrder NormalizeStockOrder(const TStockOrder& order);

// Factor when the line has a unit and a positive factor, else 1.
Currency OrderLineFactor(const TStockOrderLine& line);
// The ordered quantity in base units (four decimals). Raises
// ECurrencyOverflow when it does not fit.
Currency OrderLineBaseQuantity(const TStockOrderLine& line);
// The base quantity still to realize, never below 0. Raises ECurrencyOverflow
// only when that quantity itself does not fit.
Currency OrderLineRemaining(const TStockOrderLine& line);
// Realized expressed in the line's unit (four decimals, halves away from zero).
Currency OrderLineRealizedInUnit(const TStockOrderLine& line);
bool IsOrderLineRealized(const TStockOrderLine& line);
// LineUnit when the line has a unit and a positive factor, else UnitName.
std::string OrderLineUnitCaption(const TStockOrderLine& line);
// Code, a blank and Name, trimmed.
std::string OrderLineCaption(const TStockOrderLine& line);
// The sum of OrderLineRemaining over the lines of the product.
Currency OrderProductRemaining(const std::vector<TStockOrderLine>& lines, int product_id);

// 0 nothing realized, 1 partly realized, 2 realized, 3 cancelled.
int StockOrderState(const TStockOrder& order);
// State 0 or 1.
bool IsStockOrderOpen(const TStockOrder& order);
// A realization record, or a line with Realized above 0.
bool HasOrderRealizations(const TStockOrder& order);

// The first broken rule of the normalised order, or the valid result.
TStockOrderValidationResult ValidateStockOrder(const TStockOrder& order);
// The first broken rule of a line of `product` about to be saved on an order
// of `kind`.
TStockOrderValidationResult ValidateStockOrderLine(TStockOrderKind kind, const TProduct& product,
                                                   Currency quantity, Currency price);

// Serves `quantity` base units of the product to the lines in their order,
// each line up to its remaining quantity, raising the Realized of the lines
// it reaches. Returns the shares (line id, quantity); what no line takes is
// left unallocated. Nothing for a quantity of 0 or below.
std::vector<TStockOrderAllocationItem> AllocateOrderQuantity(std::vector<TStockOrderLine>& lines,
                                                             int product_id, Currency quantity);

// Array helpers; the Index functions answer -1 when nothing matches.
int OrderLineCount(const std::vector<TStockOrderLine>& lines);
void AddOrderLine(std::vector<TStockOrderLine>& lines, const TStockOrderLine& line);
int IndexOfOrderLine(const std::vector<TStockOrderLine>& lines, int id);
int OrderRealizationCount(const std::vector<TStockOrderRealization>& realizations);
void AddOrderRealization(std::vector<TStockOrderRealization>& realizations,
                         const TStockOrderRealization& realization);
int StockOrderCount(const std::vector<TStockOrder>& orders);
void AddStockOrder(std::vector<TStockOrder>& orders, const TStockOrder& order);
int IndexOfStockOrder(const std::vector<TStockOrder>& orders, int id);
// Sets every Position to its index plus one.
void NumberOrderLines(std::vector<TStockOrderLine>& lines);

}  // namespace trelvik
