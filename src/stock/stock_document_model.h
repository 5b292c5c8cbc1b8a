// Stock documents in memory: the seven document kinds (PW, RW, PZ, WZ, KPL,
// DKP, MM) with their codes, names and signs, the sources a document is made
// from, the roles of lines, the document header and its lines, the
// counterparty, and the small records the stock operations exchange (source
// items, batch splits, issue items, shortages, count items, movements).
// Pure functions over them give stored codes, the user-visible number,
// captions, the tests for documents owned by another process, normalisation,
// validation with Polish messages and the builders of empty records. Nothing
// here touches the database.
//
// Line quantities are signed and always in the product's base unit: positive
// into the line's warehouse, negative out of it.
#pragma once

#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "stock/enum_set.h"
#include "stock/product_model.h"

namespace trelvik {

// ERangeError (an index outside an array) comes from platform/error.h.

enum class TStockDocumentKind : uint8_t {
  sdkReceipt,      // PW
  sdkIssue,        // RW
  sdkPurchase,     // PZ
  sdkSale,         // WZ
  sdkAssembly,     // KPL
  sdkDisassembly,  // DKP
  sdkTransfer,     // MM
};
using TStockDocumentKinds = TEnumSet<TStockDocumentKind>;

enum class TStockSource : uint8_t {
  ssNone,
  ssSalesInvoice,
  ssPurchaseInvoice,
  ssStockCount,
  ssFiscalReceipt,
  ssFiscalReport,
  ssInventory,
  ssDelivery,
};

enum class TStockLineRole : uint8_t {
  slrItem,         // an ordinary line, also the incoming half of a transfer
  slrComponent,    // a component of a recipe (KPL, DKP) or of a set on a WZ
  slrTransferOut,  // the outgoing half of a transfer
};

// Stored codes: kinds and roles as position plus one, sources as position.
// A stored value that matches nothing decodes to the first value.
int StockDocumentKindToDb(TStockDocumentKind kind);
TStockDocumentKind StockDocumentKindFromDb(int value);
int StockSourceToDb(TStockSource source);
TStockSource StockSourceFromDb(int value);
int StockLineRoleToDb(TStockLineRole role);
TStockLineRole StockLineRoleFromDb(int value);

// The columns of the kind table: code ("PZ"), name ("Przyjęcie z zakupu"),
// sign (+1, -1, 0 for KPL and DKP whose lines carry their own), whether lines
// are entered one by one, whether the kind is a receipt (PW, PZ). A kind
// outside the table gives "", "", 0, false, false.
std::string StockDocumentKindCode(TStockDocumentKind kind);
std::string StockDocumentKindName(TStockDocumentKind kind);
int StockDocumentKindSign(TStockDocumentKind kind);
bool StockDocumentKindHasManualLines(TStockDocumentKind kind);
bool StockDocumentKindIsReceipt(TStockDocumentKind kind);

// The field a validation message belongs to.
enum class TStockField : uint8_t {
  sfNone,
  sfDate,
  sfDescription,
  sfSourceNumber,
  sfProduct,
  sfQuantity,
  sfPrice,
  sfWarehouse,
  sfTargetWarehouse,
  sfParty,
};

struct TStockValidationResult {
  TStockField Field = TStockField::sfNone;
  std::string Message;
  bool IsValid() const { return Message.empty(); }
};

// A counterparty: the recipient of an external issue or the supplier of a PZ.
struct TStockParty {
  int Id = 0;  // the counterparty's id in the accounting program, 0 for none
  std::string Name;
  std::string TaxId;

  // A party with the name and the tax id trimmed.
  static TStockParty Make(int id, std::string_view name, std::string_view tax_id);
  // "Name (NIP TaxId)" when there is a tax id, else the name.
  std::string Caption() const;
};

// One document line (magazyn_pozycja plus texts for display).
struct TStockLine {
  int Id = 0;
  int DocumentId = 0;
  int Position = 0;  // the two halves of a transfer share one position
  int ProductId = 0;
  Currency Quantity;  // signed, base units
  Currency Price;     // per base unit
  TStockLineRole Role = TStockLineRole::slrItem;
  int SetId = 0;
  int WarehouseId = 0;  // 0 = main warehouse
  std::string LineUnit;
  Currency Factor = Currency(1);
  std::string Batch;
  TDateTime Expiry;
  int BatchLineId = 0;  // on an issue line: the receipt line asked for, 0 = FIFO/FEFO
  std::string Code;
  std::string Name;
  std::string UnitName;
  std::string SetName;
  std::string WarehouseName;
};

// Factor when LineUnit is set and Factor is above 0, else 1.
Currency StockLineFactor(const TStockLine& line);
// Quantity times Price at two decimals, with the sign of the quantity.
// Raises ECurrencyOverflow when the value does not fit.
Currency StockLineValue(const TStockLine& line);

// One document header (magazyn_dokument plus lines and texts).
struct TStockDocument {
  int Id = 0;
  int CompanyId = 0;
  TStockDocumentKind Kind = TStockDocumentKind::sdkReceipt;
  int Year = 0;
  int Sequence = 0;  // 0 until the first save
  TDateTime Date;
  std::string Description;
  TStockSource Source = TStockSource::ssNone;
  int SourceId = 0;
  std::string SourceNumber;
  int WarehouseId = 0;        // 0 = main warehouse
  int TargetWarehouseId = 0;  // MM only
  TStockParty Party;
  int InvoiceId = 0;
  std::string InvoiceNumber;
  int OrderId = 0;
  std::string OrderNumber;
  int PurchaseInvoiceId = 0;
  std::string PurchaseInvoiceNumber;
  std::vector<TStockLine> Lines;
  std::string WarehouseName;
  std::string TargetWarehouseName;
  int LineCount = 0;
  Currency IncomeValue;
  Currency OutcomeValue;
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
};

// Records exchanged between the stock operations.
struct TStockSourceItem {
  int ProductId = 0;
  Currency Quantity;
  Currency Price;
  std::string UnitName;  // empty = base unit
};

struct TStockLineBatchSplit {
  Currency Quantity;
  std::string Batch;
  TDateTime Expiry;
  static TStockLineBatchSplit Make(Currency quantity, std::string batch, TDateTime expiry);
};

struct TStockIssueItem {
  int ProductId = 0;
  Currency Quantity;
  int BatchLineId = 0;  // 0 = FIFO/FEFO
  std::string UnitName;
  static TStockIssueItem Make(int product_id, Currency quantity, int batch_line_id,
                              std::string unit_name);
};

// A product whose book stock in a warehouse a change would take below zero.
struct TStockShortage {
  int ProductId = 0;
  std::string Code;
  std::string Name;
  std::string UnitName;
  Currency Stock;     // before the change
  Currency Required;  // what the change takes out
  int WarehouseId = 0;
  std::string WarehouseName;
};

struct TStockCountItem {
  int ProductId = 0;
  Currency Quantity;  // counted
  Currency Price;
  int WarehouseId = 0;
};

struct TStockCountDifference {
  int ProductId = 0;
  std::string Code;
  std::string Name;
  std::string UnitName;
  Currency Stock;
  Currency Counted;
  bool InCount = false;
  Currency Price;
  int WarehouseId = 0;
  std::string WarehouseName;
};
// Counted minus Stock; raises ECurrencyOverflow when it does not fit.
Currency StockCountDifferenceDelta(const TStockCountDifference& difference);

struct TStockCountPlan {
  TDateTime Date;
  std::vector<TStockCountDifference> Differences;
};

struct TStockCountResult {
  TStockCountPlan Plan;
  std::string ReceiptNumber;
  std::string IssueNumber;
};

struct TStockMovement {
  int DocumentId = 0;
  TStockDocumentKind Kind = TStockDocumentKind::sdkReceipt;
  std::string Number;
  TDateTime Date;
  Currency Quantity;
  Currency Price;
  Currency Balance;
  std::string SourceNumber;
  std::string Description;
  int WarehouseId = 0;
  std::string WarehouseName;
};

struct TStockTurnoverMovement {
  int ProductId = 0;
  int DocumentId = 0;
  TStockDocumentKind Kind = TStockDocumentKind::sdkReceipt;
  TDateTime Date;
  Currency Quantity;
  Currency Price;
  int WarehouseId = 0;

  static TStockTurnoverMovement Make(int product_id, int document_id, TStockDocumentKind kind,
                                     TDateTime date, Currency quantity, Currency price,
                                     int warehouse_id);
  // Quantity times Price at two decimals.
  Currency Value() const;
};

struct TWarehouseStock {
  TProduct Product;
  int WarehouseId = 0;
  std::string WarehouseName;
};

// "%s %d/%d" of the kind code, Sequence and Year ("PZ 12/2025") once the
// document is numbered, else the code followed by " (nowy)".
std::string StockDocumentNumber(const TStockDocument& document);
// "Wydanie do paragonu", "Wydanie do raportu dobowego", "Wydanie zewnętrzne",
// "Przyjęcie z dostawy", else the kind's name.
std::string StockDocumentTypeCaption(const TStockDocument& document);

// A WZ entered by hand or made for a fiscal receipt or report; it names its
// recipient in Party.
bool IsExternalIssue(const TStockDocument& document);
// A WZ made for a fiscal receipt or a fiscal report.
bool IsRetailIssue(const TStockDocument& document);
// An external issue for which a sales invoice was issued.
bool IsInvoicedIssue(const TStockDocument& document);
// A PZ made from a purchase invoice.
bool IsInvoicePurchase(const TStockDocument& document);
// A PZ received from a delivery without an invoice.
bool IsDeliveryReceipt(const TStockDocument& document);
// A document created, changed and deleted only by the process that owns it:
// a stock count or inventory settlement, or a WZ made from a sales invoice.
bool IsGeneratedStockDocument(const TStockDocument& document);

// The refusals for editing documents owned by another process.
std::string GeneratedStockDocumentText(const TStockDocument& document);
std::string InvoicedIssueText(const TStockDocument& document);
std::string InvoicePurchaseText(const TStockDocument& document);

// A copy with the date cut to the day, the texts with white space collapsed,
// and the party cleared unless the document is an external issue or a PZ.
TStockDocument NormalizeStockDocument(const TStockDocument& document);
// The first broken header rule of the normalised document, or a valid result.
TStockValidationResult ValidateStockDocument(const TStockDocument& document);
// The first broken rule of a line of `product` entered by hand on `document`,
// `quantity` as typed (positive) and `price` per base unit.
TStockValidationResult ValidateStockLine(const TStockDocument& document, const TProduct& product,
                                         Currency quantity, Currency price);

// A document of the company and kind dated on the day of `date`, with the
// year of that date; every other field empty.
TStockDocument NewStockDocument(int company_id, TStockDocumentKind kind, TDateTime date);
// A line with those values; every other field empty (factor 1).
TStockLine MakeStockLine(int product_id, Currency quantity, Currency price, TStockLineRole role);
// A source item with the unit name trimmed.
TStockSourceItem MakeStockSourceItem(int product_id, Currency quantity, Currency price,
                                     std::string_view unit_name);
TStockCountItem MakeStockCountItem(int product_id, Currency quantity, Currency price,
                                   int warehouse_id);

// Arrays of lines.
int StockLineCount(const std::vector<TStockLine>& lines);
void AddStockLine(std::vector<TStockLine>& lines, const TStockLine& line);
// Raises ERangeError for an index outside 0..count-1.
void DeleteStockLine(std::vector<TStockLine>& lines, int index);
int IndexOfStockLine(const std::vector<TStockLine>& lines, int id);
// Sums of signed quantities of one product (in one warehouse).
Currency StockLinesQuantity(const std::vector<TStockLine>& lines, int product_id);
Currency StockLinesWarehouseQuantity(const std::vector<TStockLine>& lines, int product_id,
                                     int warehouse_id);
// The lines other than outgoing transfer halves.
std::vector<TStockLine> VisibleStockLines(const std::vector<TStockLine>& lines);
// Distinct product ids in order of first appearance.
std::vector<int> StockLineProductIds(const std::vector<TStockLine>& lines);
// The sum of StockLineValue over the lines with a positive quantity, and the
// negated sum over those with a negative one (both positive).
Currency StockLinesIncome(const std::vector<TStockLine>& lines);
Currency StockLinesOutcome(const std::vector<TStockLine>& lines);
// Sets Position to 1, 2, 3 ... in array order.
void NumberStockLines(std::vector<TStockLine>& lines);

// Arrays of documents and of the exchanged records.
int StockDocumentCount(const std::vector<TStockDocument>& documents);
void AddStockDocument(std::vector<TStockDocument>& documents, const TStockDocument& document);
int IndexOfStockDocument(const std::vector<TStockDocument>& documents, int id);
int SourceItemCount(const std::vector<TStockSourceItem>& items);
void AddSourceItem(std::vector<TStockSourceItem>& items, const TStockSourceItem& item);
int BatchSplitCount(const std::vector<TStockLineBatchSplit>& splits);
void AddBatchSplit(std::vector<TStockLineBatchSplit>& splits, const TStockLineBatchSplit& split);
// The sum of the split quantities.
Currency BatchSplitTotal(const std::vector<TStockLineBatchSplit>& splits);
int IssueItemCount(const std::vector<TStockIssueItem>& items);
void AddIssueItem(std::vector<TStockIssueItem>& items, const TStockIssueItem& item);
// The sum of one product's quantities.
Currency IssueItemQuantity(const std::vector<TStockIssueItem>& items, int product_id);
int StockShortageCount(const std::vector<TStockShortage>& shortages);
void AddStockShortage(std::vector<TStockShortage>& shortages, const TStockShortage& shortage);
void AddStockMovement(std::vector<TStockMovement>& movements, const TStockMovement& movement);

}  // namespace trelvik
