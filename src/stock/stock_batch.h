// Batches as users and terminals see them: a current valuation layer with
// the texts of its product, warehouse and receipt document (TStockBatch), one
// stored allocation of an issue line (TStockBatchUse), and the check of a
// batch number and expiry date typed for a receipt line (ValidateBatch).
// Pure records and functions; the repository fills them.
#pragma once

#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"

namespace trelvik {

// Longest batch number a receipt line may carry, in characters.
inline constexpr int kMaxBatchLength = 50;

// A current layer as listed to users.
struct TStockBatch {
  int ProductId = 0;
  std::string Code, Name, UnitName, Group;  // of the product
  bool TrackBatches = false;
  int WarehouseId = 0;
  std::string WarehouseName;  // "Magazyn główny" for warehouse 0
  int SourceLineId = 0;       // the receipt line; 0 when the layer has none
  int DocumentId = 0;         // the document that created the layer
  std::string DocumentNumber;  // of the receipt line's own document
  TDateTime Date;              // day of the document that created the layer
  std::string Batch;
  TDateTime Expiry;  // 0 when none
  Currency Quantity;
  Currency Price;

  // Quantity times price rounded to two decimals.
  Currency Value() const;
  // Code, a space and Name, trimmed.
  std::string ProductText() const;
  // Days from the day of ADate to the day of Expiry: 0 on the expiry day,
  // negative after it; 2147483647 without an expiry.
  int DaysLeft(TDateTime ADate) const;
  // True only when Expiry is set and its day is before the day of ADate; a
  // layer is still good on its expiry day.
  bool IsExpired(TDateTime ADate) const;
  // "partia A1, ważna do 31.05.2025 (PZ 3/2025 z 01.03.2025) - 12,5 kg";
  // "(stan sprzed wyceny FIFO) - 7 szt." for a layer without a receipt line.
  std::string Caption() const;
};

// One stored allocation of an issue line.
struct TStockBatchUse {
  int LineId = 0;
  int SourceLineId = 0;  // 0 for a shortage or the opening balance
  std::string Batch;
  TDateTime Expiry;
  Currency Quantity;
  Currency Price;
  bool Shortage = false;
};

// Appends a copy of the batch to the list.
void AddStockBatch(std::vector<TStockBatch>& ABatches, const TStockBatch& ABatch);

// The empty text when the batch and expiry may be stored on a receipt line;
// otherwise the Polish message: a trimmed batch over 50 characters, or an
// expiry set outside the years 2000 to 2099. Never raises.
std::string ValidateBatch(const std::string& ABatch, TDateTime AExpiry);

}  // namespace trelvik
