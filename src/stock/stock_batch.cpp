#include "stock/stock_batch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/db_dialect.h"
#include "platform/text.h"
#include "stock/money.h"

namespace trelvik {

namespace {

// The whole-day part of a date; anything that is not a finite date counts as
// no date, and the result is clamped so that day arithmetic cannot overflow.
double DayPart(TDateTime value) {
  const double days = value.Value();
  if (!std::isfinite(days)) return 0;
  return std::trunc(std::clamp(days, -1e9, 1e9));
}

}  // namespace

Currency TStockBatch::Value() const { return MulCurrency(Quantity, Price, 2); }

std::string TStockBatch::ProductText() const { return Trim(Code + " " + Name); }

int TStockBatch::DaysLeft(TDateTime ADate) const {
  if (Expiry.Value() == 0) return std::numeric_limits<int32_t>::max();
  const double days = DayPart(Expiry) - DayPart(ADate);
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int>(std::clamp(days, kMin, kMax));
}

bool TStockBatch::IsExpired(TDateTime ADate) const {
  return Expiry.Value() != 0 && DayPart(Expiry) < DayPart(ADate);
}

std::string TStockBatch::Caption() const {
  std::vector<std::string> parts;
  if (!Batch.empty()) parts.push_back("partia " + Batch);
  if (Expiry.Value() != 0) parts.push_back("ważna do " + DateOrEmptyText(Expiry));

  std::string origin;
  if (SourceLineId != 0) {
    origin = DocumentNumber + " ";
    if (Date.Value() != 0) origin += "z " + DateOrEmptyText(Date);
    origin = Trim(origin);
  } else {
    origin = "stan sprzed wyceny FIFO";
  }

  std::string caption = JoinStrings(parts, ", ");
  if (!parts.empty()) caption += " ";
  return caption + "(" + origin + ") - " + FormatQuantity(Quantity) + " " + UnitName;
}

void AddStockBatch(std::vector<TStockBatch>& ABatches, const TStockBatch& ABatch) {
  ABatches.push_back(ABatch);
}

std::string ValidateBatch(const std::string& ABatch, TDateTime AExpiry) {
  // Counted as the NVARCHAR column counts it, in UTF-16 code units.
  if (Utf16Length(Trim(ABatch)) > static_cast<size_t>(kMaxBatchLength)) {
    return Format("Numer partii może mieć najwyżej %d znaków.", kMaxBatchLength);
  }
  if (AExpiry.Value() != 0) {
    // Compared as day numbers so that no value, however wild, has to be
    // decoded into a calendar date; NaN fails both comparisons.
    static const double first = EncodeDate(2000, 1, 1).Value();
    static const double beyond = EncodeDate(2100, 1, 1).Value();
    const double expiry = AExpiry.Value();
    if (!(expiry >= first && expiry < beyond)) return "Data ważności jest nieprawidłowa.";
  }
  return {};
}

}  // namespace trelvik
