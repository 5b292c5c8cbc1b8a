// Validation of orders and of single order lines. Validators never raise:
// they return the first broken rule, and the repository raises it as
// EProductError.
#include "platform/text.h"
#include "stock/money.h"
#include "stock/order_model.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

using F = TStockOrderField;

constexpr size_t kMaxPartyName = 512;
constexpr size_t kMaxTaxId = 50;
constexpr size_t kMaxReference = 100;
constexpr size_t kMaxNotes = 1000;
// A line quantity must stay below 100,000,000.
constexpr Currency kQuantityLimit = Currency::FromRaw(1'000'000'000'000);

TStockOrderValidationResult Fail(F field, std::string message) {
  return TStockOrderValidationResult::Make(field, std::move(message));
}

// Length is counted in UTF-16 units, not bytes: a Polish letter such as "ł" counts as one although
// UTF-8 stores it in two bytes, while a character beyond the basic plane counts as two.
bool LongerThan(std::string_view text, size_t limit) { return Utf16Length(text) > limit; }

// "(quantity unit)" of what a line has realized, in the line's unit. A
// realized quantity too large for the line's unit is shown in base units.
std::string RealizedText(const TStockOrderLine& line) {
  // The conversion to the line's unit can overflow. Catching that here keeps the promise that
  // validators do not raise while they build a message.
  try {
    return Format("%s %s", FormatQuantity(OrderLineRealizedInUnit(line)),
                  OrderLineUnitCaption(line));
  } catch (const ECurrencyOverflow&) {
    return Format("%s %s", FormatQuantity(line.Realized), line.UnitName);
  }
}

// The first broken rule of one line, or the valid result.
TStockOrderValidationResult ValidateLineOfOrder(const TStockOrderLine& line) {
  if (line.Quantity <= Currency())
    return Fail(F::sofLines, Format("Pozycja %d: ilość musi być większa od zera.", line.Position));
  // Realized is in base units, so the quantity is multiplied by the line's factor before
  // comparing: 2 units of 12 make 24 and fail against 30 realized, while 3 make 36 and pass. The
  // line's Factor and Realized must be filled in beforehand, as PrepareOrder does.
  if (WideMulCurrency(line.Quantity, OrderLineFactor(line)) < line.Realized.Raw())
    return Fail(F::sofLines,
                Format("Pozycja %d (%s): ilość nie może być mniejsza niż zrealizowana (%s).",
                       line.Position, OrderLineCaption(line), RealizedText(line)));
  if (line.Price < Currency() || line.Price > kMaxStockPrice)
    return Fail(F::sofLines,
                Format("Pozycja %d: cena nie może być ujemna ani zbyt duża.", line.Position));
  return {};
}

}  // namespace

// Checks a normalized copy, so the caller's order is not changed. Header rules come before line
// rules, and the first failure ends the check.
TStockOrderValidationResult ValidateStockOrder(const TStockOrder& order) {
  const TStockOrder o = NormalizeStockOrder(order);
  if (o.Date == 0) return Fail(F::sofDate, "Podaj datę zamówienia.");
  const int year = YearOfDate(o.Date);
  // Accepts the years 2000 to 2099.
  if (year < 2000 || year >= 2100) return Fail(F::sofDate, "Data zamówienia jest nieprawidłowa.");
  // The due date is optional, with 0 meaning none; a due date equal to the order date passes.
  if (o.DueDate != 0 && o.DueDate < o.Date)
    return Fail(F::sofDueDate, "Termin realizacji nie może być wcześniejszy niż data zamówienia.");
  if (o.Party.Name.empty())
    return Fail(F::sofParty,
                Format("Podaj %s zamówienia.",
                       std::string(o.Kind == TStockOrderKind::sokSupplier ? "dostawcę" : "klienta")));
  if (LongerThan(o.Party.Name, kMaxPartyName))
    return Fail(F::sofParty,
                Format("Nazwa kontrahenta może mieć najwyżej %d znaków.", int{kMaxPartyName}));
  if (LongerThan(o.Party.TaxId, kMaxTaxId))
    return Fail(F::sofParty,
                Format("Identyfikator kontrahenta może mieć najwyżej %d znaków.", int{kMaxTaxId}));
  if (LongerThan(o.PartyReference, kMaxReference))
    return Fail(F::sofReference, Format("Numer zamówienia kontrahenta może mieć najwyżej %d znaków.",
                                        int{kMaxReference}));
  if (LongerThan(o.Notes, kMaxNotes))
    return Fail(F::sofNotes, Format("Uwagi mogą mieć najwyżej %d znaków.", int{kMaxNotes}));
  if (o.Lines.empty()) return Fail(F::sofLines, "Dodaj pozycje zamówienia.");
  for (const TStockOrderLine& line : o.Lines) {
    TStockOrderValidationResult result = ValidateLineOfOrder(line);
    if (!result.IsValid()) return result;
  }
  return {};
}

// Judges one line against its catalogue product and names the single field at fault, whereas the
// whole-order check reports line errors under sofLines. It knows nothing of realized quantities;
// those are compared in ValidateLineOfOrder.
TStockOrderValidationResult ValidateStockOrderLine(TStockOrderKind kind, const TProduct& product,
                                                   Currency quantity, Currency price) {
  if (product.Id == 0) return Fail(F::sofProduct, "Wybierz pozycję z kartoteki.");
  // Together these two rules refuse sets for both kinds of order, while services pass on customer
  // orders only.
  if (kind == TStockOrderKind::sokSupplier && product.Kind != TProductKind::pkGoods)
    return Fail(F::sofProduct, "Do dostawcy zamawia się towary (bez usług i zestawów).");
  if (kind == TStockOrderKind::sokCustomer && product.Kind == TProductKind::pkSet)
    return Fail(F::sofProduct,
                "Zestawu nie dodaje się do zamówienia - dodaj jego składniki albo sprzedaj zestaw "
                "na fakturze.");
  if (quantity <= Currency()) return Fail(F::sofQuantity, "Ilość musi być większa od zera.");
  // The limit itself is refused: with four decimals the largest quantity that passes is
  // 99,999,999.9999.
  if (quantity >= kQuantityLimit) return Fail(F::sofQuantity, "Ilość jest zbyt duża.");
  // A price of zero is allowed, and so is one equal to the maximum.
  if (price < Currency() || price > kMaxStockPrice)
    return Fail(F::sofPrice, "Cena nie może być ujemna ani zbyt duża.");
  return {};
}

}  // namespace trelvik
