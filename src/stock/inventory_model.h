// Stock inventories (INW sheets) in memory: the goods of one company and one
// warehouse counted on one day, with book stock, counted quantity and price
// per line, the derived differences and texts, list helpers and the
// validation every create and save runs. Nothing here touches the database.
//
//   state              StateText              book stock shown
//   open               "otwarta"              yes
//   open, blind count  "otwarta, spis ślepy"  no
//   closed             "zamknięta"            yes
#pragma once

#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"

namespace trelvik {

// One product on the sheet.
struct TStockInventoryLine {
  int Id = 0;
  int InventoryId = 0;
  int Position = 0;
  int ProductId = 0;
  Currency Stock;    // book stock on the inventory day
  Currency Counted;  // meaningful only when IsCounted
  bool IsCounted = false;  // a count of 0 is a count
  Currency Price;
  std::string Code;
  std::string Name;
  std::string UnitName;
  std::string Group;

  // Counted minus Stock when counted, else 0. Raises ECurrencyOverflow when
  // it does not fit.
  Currency Difference() const;
  // Difference times Price at two decimals.
  Currency DifferenceValue() const;
  // Code, a blank and Name, trimmed.
  std::string ProductText() const;
};

struct TStockInventory {
  int Id = 0;
  int CompanyId = 0;
  int Year = 0;
  int Sequence = 0;  // 0 before the first save
  TDateTime Date;    // a day, without time
  int WarehouseId = 0;  // 0 = main warehouse
  std::string Group;    // empty = all goods
  std::string Description;
  bool Blind = false;
  bool Closed = false;
  TDateTime CountStart;  // 0 = not given
  TDateTime CountEnd;    // 0 = not given
  std::vector<TStockInventoryLine> Lines;
  std::string WarehouseName;
  std::string ReceiptNumber;
  std::string IssueNumber;
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;

  // Clears every field, lines and texts included, then sets the company and
  // the day of `date`.
  void InitNew(int company_id, TDateTime date);
  // "INW %d/%d" of Sequence and Year once numbered, else "INW (nowa)".
  std::string Number() const;
  // "zamknięta", "otwarta, spis ślepy" or "otwarta".
  std::string StateText() const;
  // False only while a blind inventory is open.
  bool ShowsStock() const;
  // Both count times given and the start not after the end.
  bool HasCountTimes() const;
};

// List helpers; the Index functions answer the first match, -1 for none.
int InventoryLineCount(const std::vector<TStockInventoryLine>& lines);
void AddInventoryLine(std::vector<TStockInventoryLine>& lines, const TStockInventoryLine& line);
int IndexOfInventoryLine(const std::vector<TStockInventoryLine>& lines, int id);
int IndexOfInventoryProduct(const std::vector<TStockInventoryLine>& lines, int product_id);
int CountedLineCount(const std::vector<TStockInventoryLine>& lines);
// Sets every Position to its index plus one.
void NumberInventoryLines(std::vector<TStockInventoryLine>& lines);
int InventoryCount(const std::vector<TStockInventory>& inventories);
void AddInventory(std::vector<TStockInventory>& inventories, const TStockInventory& inventory);
int IndexOfInventory(const std::vector<TStockInventory>& inventories, int id);

// Empty when the inventory may be stored, else the message of the first
// broken rule: the day, the description, the counted quantities, then the
// count times.
std::string ValidateStockInventory(const TStockInventory& inventory);
// Empty, or the message about the count start and end times.
std::string ValidateInventoryCountTimes(const TStockInventory& inventory);

}  // namespace trelvik
