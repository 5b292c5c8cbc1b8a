/*
 * Answers questions about stock documents from their own fields: stored codes, signs, captions,
 * document numbers, ownership and line totals. A constant table indexed by the kind's enum value
 * feeds the code, name, sign and flag lookups, and the number and caption texts are built on
 * those. The tests on Kind and Source build on one another, so a change to one can move the
 * others. The rest creates records or searches and sums vectors owned by the caller. The only
 * shared state is constant, so the functions can be called in whatever order suits.
 */
#include "stock/stock_document_model.h"

#include <algorithm>
#include <array>

#include "platform/text.h"
#include "stock/money.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

// Rows fill these members by position, so reordering them means reordering every row of kKinds.
// Code and Name point at string literals, so nothing here is owned or freed.
struct KindInfo {
  const char* Code;
  const char* Name;
  int Sign;
  bool ManualLines;
  bool Receipt;
};

// Row order must follow the enumerators of TStockDocumentKind, because Info uses the enum value as
// the index: sdkPurchase is 2, so row 2 must be PZ. The table's size also limits what
// StockDocumentKindFromDb accepts. MM has sign +1 but is no receipt, so Sign cannot stand in for
// Receipt.
constexpr std::array<KindInfo, 7> kKinds = {{
    {"PW", "Przyjęcie wewnętrzne", +1, true, true},
    {"RW", "Rozchód wewnętrzny", -1, true, false},
    {"PZ", "Przyjęcie z zakupu", +1, true, true},
    {"WZ", "Wydanie ze sprzedaży", -1, true, false},
    {"KPL", "Kompletacja", 0, false, false},
    {"DKP", "Dekompletacja", 0, false, false},
    {"MM", "Przesunięcie międzymagazynowe", +1, true, false},
}};

// Gives a pointer into the constant table, or null for a value past the last row, so callers test
// it before use. The enum's underlying type is unsigned, so the upper bound is the only check
// needed.
const KindInfo* Info(TStockDocumentKind kind) {
  const size_t index = static_cast<size_t>(kind);
  return index < kKinds.size() ? &kKinds[index] : nullptr;
}

// Kept by hand, since these two enums have no table to take a size from. An enumerator added
// without raising its count would be stored but read back as ssNone or slrItem.
constexpr int kSourceCount = 8;
constexpr int kRoleCount = 3;

// Linear search in which the first match wins; -1 means not found. Id defaults to 0, so a search
// for 0 finds the first record that has no id yet.
template <typename T>
int IndexById(const std::vector<T>& items, int id) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

// A signed count keeps comparisons with int indexes signed and lets count minus one be -1 for an
// empty vector instead of wrapping.
template <typename T>
int CountOf(const std::vector<T>& items) {
  return static_cast<int>(items.size());
}

}  // namespace

// Stored numbers follow the enum order: sdkPurchase, value 2, is stored as 3. Inserting or
// reordering enumerators would change the meaning of saved values.
int StockDocumentKindToDb(TStockDocumentKind kind) { return static_cast<int>(kind) + 1; }

TStockDocumentKind StockDocumentKindFromDb(int value) {
  // Checked before the cast, so only 1 to 7 become a kind. Both 0 and 8 give sdkReceipt, which the
  // caller cannot tell from a real PW.
  if (value < 1 || value > static_cast<int>(kKinds.size())) return TStockDocumentKind::sdkReceipt;
  return static_cast<TStockDocumentKind>(value - 1);
}

int StockSourceToDb(TStockSource source) { return static_cast<int>(source); }

TStockSource StockSourceFromDb(int value) {
  if (value < 0 || value >= kSourceCount) return TStockSource::ssNone;
  return static_cast<TStockSource>(value);
}

int StockLineRoleToDb(TStockLineRole role) { return static_cast<int>(role) + 1; }

TStockLineRole StockLineRoleFromDb(int value) {
  if (value < 1 || value > kRoleCount) return TStockLineRole::slrItem;
  return static_cast<TStockLineRole>(value - 1);
}

std::string StockDocumentKindCode(TStockDocumentKind kind) {
  const KindInfo* info = Info(kind);
  // The empty literal keeps a null pointer from reaching the std::string constructor, which must
  // not be given one.
  return info ? info->Code : "";
}

std::string StockDocumentKindName(TStockDocumentKind kind) {
  const KindInfo* info = Info(kind);
  return info ? info->Name : "";
}

// An unknown kind gives 0, the same as KPL and DKP, so a 0 alone does not tell them apart.
int StockDocumentKindSign(TStockDocumentKind kind) {
  const KindInfo* info = Info(kind);
  return info ? info->Sign : 0;
}

bool StockDocumentKindHasManualLines(TStockDocumentKind kind) {
  const KindInfo* info = Info(kind);
  return info && info->ManualLines;
}

bool StockDocumentKindIsReceipt(TStockDocumentKind kind) {
  const KindInfo* info = Info(kind);
  return info && info->Receipt;
}

TStockParty TStockParty::Make(int id, std::string_view name, std::string_view tax_id) {
  return TStockParty{id, Trim(name), Trim(tax_id)};
}

std::string TStockParty::Caption() const {
  if (TaxId.empty()) return Name;
  return Format("%s (NIP %s)", Name, TaxId);
}

// With LineUnit "karton" and Factor 12 the result is 12; with an empty LineUnit the same Factor is
// ignored and the result is 1. The result is therefore above zero in both cases.
Currency StockLineFactor(const TStockLine& line) {
  if (!line.LineUnit.empty() && line.Factor > Currency()) return line.Factor;
  return Currency(1);
}

// Each line is rounded on its own: -3 at 2.50 gives -7.50.
Currency StockLineValue(const TStockLine& line) { return MulCurrency(line.Quantity, line.Price, 2); }

// Stock 10 and Counted 7 give -3, a difference for the RW; Counted 12 would give +2, for the PW.
Currency StockCountDifferenceDelta(const TStockCountDifference& difference) {
  return difference.Counted - difference.Stock;
}

TStockLineBatchSplit TStockLineBatchSplit::Make(Currency quantity, std::string batch,
                                                TDateTime expiry) {
  return TStockLineBatchSplit{quantity, std::move(batch), expiry};
}

TStockIssueItem TStockIssueItem::Make(int product_id, Currency quantity, int batch_line_id,
                                      std::string unit_name) {
  return TStockIssueItem{product_id, quantity, batch_line_id, std::move(unit_name)};
}

TStockTurnoverMovement TStockTurnoverMovement::Make(int product_id, int document_id,
                                                    TStockDocumentKind kind, TDateTime date,
                                                    Currency quantity, Currency price,
                                                    int warehouse_id) {
  return TStockTurnoverMovement{product_id, document_id, kind, date, quantity, price, warehouse_id};
}

Currency TStockTurnoverMovement::Value() const { return MulCurrency(Quantity, Price, 2); }

// The year comes from the Year field, not from Date, so changing Date alone leaves the number as
// it was.
std::string StockDocumentNumber(const TStockDocument& document) {
  const std::string code = StockDocumentKindCode(document.Kind);
  if (document.Sequence > 0) return Format("%s %d/%d", code, document.Sequence, document.Year);
  return code + " (nowy)";
}

// The two fiscal sources are tested first because IsExternalIssue is true for them as well and
// would hide their captions. A WZ made from a sales invoice matches none of the tests and gets the
// kind's name.
std::string StockDocumentTypeCaption(const TStockDocument& document) {
  if (document.Kind == TStockDocumentKind::sdkSale) {
    if (document.Source == TStockSource::ssFiscalReceipt) return "Wydanie do paragonu";
    if (document.Source == TStockSource::ssFiscalReport) return "Wydanie do raportu dobowego";
    if (IsExternalIssue(document)) return "Wydanie zewnętrzne";
  }
  if (IsDeliveryReceipt(document)) return "Przyjęcie z dostawy";
  return StockDocumentKindName(document.Kind);
}

bool IsExternalIssue(const TStockDocument& document) {
  return document.Kind == TStockDocumentKind::sdkSale &&
         (document.Source == TStockSource::ssNone || IsRetailIssue(document));
}

bool IsRetailIssue(const TStockDocument& document) {
  return document.Kind == TStockDocumentKind::sdkSale &&
         (document.Source == TStockSource::ssFiscalReceipt ||
          document.Source == TStockSource::ssFiscalReport);
}

// InvoiceId alone is not enough: a WZ with source ssSalesInvoice fails the external test, so it is
// not an invoiced issue even with InvoiceId set.
bool IsInvoicedIssue(const TStockDocument& document) {
  return IsExternalIssue(document) && document.InvoiceId != 0;
}

// Decided by Source, not PurchaseInvoiceId, so a delivery PZ with a purchase invoice id set still
// counts as a delivery receipt.
bool IsInvoicePurchase(const TStockDocument& document) {
  return document.Kind == TStockDocumentKind::sdkPurchase &&
         document.Source == TStockSource::ssPurchaseInvoice;
}

bool IsDeliveryReceipt(const TStockDocument& document) {
  return document.Kind == TStockDocumentKind::sdkPurchase &&
         document.Source == TStockSource::ssDelivery;
}

// The count and inventory sources qualify with whatever kind, while ssSalesInvoice qualifies only
// on a WZ. A PZ from a purchase invoice is not included; its refusal text is InvoicePurchaseText.
bool IsGeneratedStockDocument(const TStockDocument& document) {
  return document.Source == TStockSource::ssStockCount ||
         document.Source == TStockSource::ssInventory ||
         (document.Kind == TStockDocumentKind::sdkSale &&
          document.Source == TStockSource::ssSalesInvoice);
}

// Call it only when IsGeneratedStockDocument is true: the default branch takes every remaining
// source for a sales invoice.
std::string GeneratedStockDocumentText(const TStockDocument& document) {
  const std::string number = StockDocumentNumber(document);
  switch (document.Source) {
    case TStockSource::ssStockCount:
      return Format(
          "Dokument %s powstał z rozliczenia spisu z natury (%s) - zmienia się i jest usuwany "
          "razem z rozliczeniem spisu.",
          number, document.SourceNumber);
    case TStockSource::ssInventory:
      return Format(
          "Dokument %s powstał z zamknięcia inwentaryzacji %s - usuwa go ponowne otwarcie "
          "inwentaryzacji.",
          number, document.SourceNumber);
    default:
      return "Wydanie ze sprzedaży zmienia się razem z fakturą sprzedaży.";
  }
}

// Quotes InvoiceNumber, as the invoice followed the issue; InvoicePurchaseText quotes
// SourceNumber, as there the invoice is the document's source.
std::string InvoicedIssueText(const TStockDocument& document) {
  return Format(
      "Do wydania %s wystawiono fakturę %s - wydanie rozlicza faktura, zmiany przez jej korektę "
      "(zwrot towaru) albo po anulowaniu faktury.",
      StockDocumentNumber(document), document.InvoiceNumber);
}

std::string InvoicePurchaseText(const TStockDocument& document) {
  return Format(
      "Dokument %s powstał z faktury zakupu %s - pozycje, datę i numer faktury zmienia ponowne "
      "przyjęcie faktury (lista dokumentów: „Przyjęcie z zakupu (PZ)...”, zaznaczenie pozycji "
      "faktury).",
      StockDocumentNumber(document), document.SourceNumber);
}

// Sequence stays 0, so a PZ created here shows as "PZ (nowy)" until it is numbered.
TStockDocument NewStockDocument(int company_id, TStockDocumentKind kind, TDateTime date) {
  TStockDocument document;
  document.CompanyId = company_id;
  document.Kind = kind;
  document.Date = DateOf(date);
  document.Year = YearOfDate(date);
  return document;
}

// The sign of the quantity is taken as given, so the caller must pass a negative one for goods
// going out.
TStockLine MakeStockLine(int product_id, Currency quantity, Currency price, TStockLineRole role) {
  TStockLine line;
  line.ProductId = product_id;
  line.Quantity = quantity;
  line.Price = price;
  line.Role = role;
  return line;
}

TStockSourceItem MakeStockSourceItem(int product_id, Currency quantity, Currency price,
                                     std::string_view unit_name) {
  return TStockSourceItem{product_id, quantity, price, Trim(unit_name)};
}

TStockCountItem MakeStockCountItem(int product_id, Currency quantity, Currency price,
                                   int warehouse_id) {
  return TStockCountItem{product_id, quantity, price, warehouse_id};
}

int StockLineCount(const std::vector<TStockLine>& lines) { return CountOf(lines); }

void AddStockLine(std::vector<TStockLine>& lines, const TStockLine& line) { lines.push_back(line); }

void DeleteStockLine(std::vector<TStockLine>& lines, int index) {
  // Erasing at or past the end is undefined behaviour, hence the check. The remaining lines keep
  // their old Position until NumberStockLines is called.
  if (index < 0 || index >= CountOf(lines))
    throw ERangeError(
        Format("Indeks %d poza zakresem tablicy (0..%d).", index, CountOf(lines) - 1));
  lines.erase(lines.begin() + index);
}

int IndexOfStockLine(const std::vector<TStockLine>& lines, int id) { return IndexById(lines, id); }

// Signs cancel across warehouses: a transfer of 5 has halves of +5 and -5 and adds up to 0 here,
// while StockLinesWarehouseQuantity shows each half in its own warehouse.
Currency StockLinesQuantity(const std::vector<TStockLine>& lines, int product_id) {
  Currency total;
  for (const TStockLine& line : lines) {
    if (line.ProductId == product_id) total += line.Quantity;
  }
  return total;
}

// The warehouse id is compared literally, so 0 matches only lines stored with 0.
Currency StockLinesWarehouseQuantity(const std::vector<TStockLine>& lines, int product_id,
                                     int warehouse_id) {
  Currency total;
  for (const TStockLine& line : lines) {
    if (line.ProductId == product_id && line.WarehouseId == warehouse_id) total += line.Quantity;
  }
  return total;
}

// Filters by role, not sign, so negative component lines stay. The result holds copies; editing
// them leaves the original lines unchanged.
std::vector<TStockLine> VisibleStockLines(const std::vector<TStockLine>& lines) {
  std::vector<TStockLine> visible;
  for (const TStockLine& line : lines) {
    if (line.Role != TStockLineRole::slrTransferOut) visible.push_back(line);
  }
  return visible;
}

std::vector<int> StockLineProductIds(const std::vector<TStockLine>& lines) {
  std::vector<int> ids;
  for (const TStockLine& line : lines) {
    if (std::find(ids.begin(), ids.end(), line.ProductId) == ids.end()) ids.push_back(line.ProductId);
  }
  return ids;
}

Currency StockLinesIncome(const std::vector<TStockLine>& lines) {
  Currency total;
  for (const TStockLine& line : lines) {
    if (line.Quantity > Currency()) total += StockLineValue(line);
  }
  return total;
}

Currency StockLinesOutcome(const std::vector<TStockLine>& lines) {
  Currency total;
  for (const TStockLine& line : lines) {
    // Subtracting the negative line value makes the total positive.
    if (line.Quantity < Currency()) total -= StockLineValue(line);
  }
  return total;
}

void NumberStockLines(std::vector<TStockLine>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) lines[i].Position = static_cast<int>(i) + 1;
}

int StockDocumentCount(const std::vector<TStockDocument>& documents) { return CountOf(documents); }
void AddStockDocument(std::vector<TStockDocument>& documents, const TStockDocument& document) {
  documents.push_back(document);
}
int IndexOfStockDocument(const std::vector<TStockDocument>& documents, int id) {
  return IndexById(documents, id);
}
int SourceItemCount(const std::vector<TStockSourceItem>& items) { return CountOf(items); }
void AddSourceItem(std::vector<TStockSourceItem>& items, const TStockSourceItem& item) {
  items.push_back(item);
}
int BatchSplitCount(const std::vector<TStockLineBatchSplit>& splits) { return CountOf(splits); }
void AddBatchSplit(std::vector<TStockLineBatchSplit>& splits, const TStockLineBatchSplit& split) {
  splits.push_back(split);
}
Currency BatchSplitTotal(const std::vector<TStockLineBatchSplit>& splits) {
  Currency total;
  for (const TStockLineBatchSplit& split : splits) total += split.Quantity;
  return total;
}
int IssueItemCount(const std::vector<TStockIssueItem>& items) { return CountOf(items); }
void AddIssueItem(std::vector<TStockIssueItem>& items, const TStockIssueItem& item) {
  items.push_back(item);
}
// BatchLineId and UnitName are ignored: 2 from one batch and 3 from another give 5, with no unit
// conversion.
Currency IssueItemQuantity(const std::vector<TStockIssueItem>& items, int product_id) {
  Currency total;
  for (const TStockIssueItem& item : items) {
    if (item.ProductId == product_id) total += item.Quantity;
  }
  return total;
}
int StockShortageCount(const std::vector<TStockShortage>& shortages) { return CountOf(shortages); }
void AddStockShortage(std::vector<TStockShortage>& shortages, const TStockShortage& shortage) {
  shortages.push_back(shortage);
}
// Balance is stored as the caller set it; appending does not recompute it from earlier movements.
void AddStockMovement(std::vector<TStockMovement>& movements, const TStockMovement& movement) {
  movements.push_back(movement);
}

}  // namespace trelvik
