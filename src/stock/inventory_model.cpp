/*
 * Derives differences, display texts and list positions for stocktaking records held in memory,
 * and checks such a record for errors. A value of 0 stands for a date, time or sequence number not
 * set yet. The index look-ups return -1 when nothing matches, and the validators return the first
 * problem found as a message to show, or an empty text when there is none.
 */
#include "stock/inventory_model.h"

#include "platform/text.h"
#include "stock/money.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

constexpr size_t kMaxDescription = 500;
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2099;

bool IsValidYear(TDateTime value) {
  const int year = YearOfDate(value);
  return year >= kFirstYear && year <= kLastYear;
}

template <typename T>
int IndexById(const std::vector<T>& items, int id) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

Currency TStockInventoryLine::Difference() const {
  // An uncounted line gives zero, just like a count that matches the stock, so only IsCounted
  // tells the two apart. Counted 7 against a stock of 10 gives -3.
  return IsCounted ? Counted - Stock : Currency();
}

Currency TStockInventoryLine::DifferenceValue() const {
  return MulCurrency(Difference(), Price, 2);
}

std::string TStockInventoryLine::ProductText() const { return Trim(Code + " " + Name); }

void TStockInventory::InitNew(int company_id, TDateTime date) {
  *this = TStockInventory{};
  CompanyId = company_id;
  Date = DateOf(date);
}

std::string TStockInventory::Number() const {
  // Sequence alone decides whether a number is shown; Year is not checked.
  if (Sequence != 0) return Format("INW %d/%d", Sequence, Year);
  return "INW (nowa)";
}

std::string TStockInventory::StateText() const {
  // Closed is tested first, so a blind inventory no longer reads as blind once it is closed.
  if (Closed) return "zamknięta";
  if (Blind) return "otwarta, spis ślepy";
  return "otwarta";
}

bool TStockInventory::ShowsStock() const { return Closed || !Blind; }

bool TStockInventory::HasCountTimes() const {
  // Both ends must be set; equal times pass.
  return CountStart != 0 && CountEnd != 0 && CountStart <= CountEnd;
}

int InventoryLineCount(const std::vector<TStockInventoryLine>& lines) {
  return static_cast<int>(lines.size());
}

void AddInventoryLine(std::vector<TStockInventoryLine>& lines, const TStockInventoryLine& line) {
  lines.push_back(line);
}

int IndexOfInventoryLine(const std::vector<TStockInventoryLine>& lines, int id) {
  return IndexById(lines, id);
}

int IndexOfInventoryProduct(const std::vector<TStockInventoryLine>& lines, int product_id) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // With several lines for one product, the first one wins.
    if (lines[i].ProductId == product_id) return static_cast<int>(i);
  }
  return -1;
}

int CountedLineCount(const std::vector<TStockInventoryLine>& lines) {
  int count = 0;
  for (const TStockInventoryLine& line : lines) count += line.IsCounted ? 1 : 0;
  return count;
}

void NumberInventoryLines(std::vector<TStockInventoryLine>& lines) {
  // Positions are 1-based and follow the vector order. AddInventoryLine does not set them, so they
  // need renumbering after lines are added, removed or moved.
  for (size_t i = 0; i < lines.size(); ++i) lines[i].Position = static_cast<int>(i) + 1;
}

int InventoryCount(const std::vector<TStockInventory>& inventories) {
  return static_cast<int>(inventories.size());
}

void AddInventory(std::vector<TStockInventory>& inventories, const TStockInventory& inventory) {
  inventories.push_back(inventory);
}

int IndexOfInventory(const std::vector<TStockInventory>& inventories, int id) {
  return IndexById(inventories, id);
}

std::string ValidateStockInventory(const TStockInventory& inventory) {
  // Tested before the year range, so that a missing day gets its own message.
  if (inventory.Date == 0) return "Podaj dzień inwentaryzacji.";
  if (!IsValidYear(inventory.Date)) return "Dzień inwentaryzacji jest nieprawidłowy.";
  // The limit applies to the trimmed text, counted in UTF-16 units; exactly 500 passes.
  if (Utf16Length(Trim(inventory.Description)) > kMaxDescription)
    return Format("Opis może mieć najwyżej %d znaków.", int{kMaxDescription});
  for (const TStockInventoryLine& line : inventory.Lines) {
    // Uncounted lines are skipped whatever Counted holds; zero and the maximum itself are
    // accepted.
    if (line.IsCounted && (line.Counted < Currency() || line.Counted > kMaxStockQuantity))
      return Format("Pozycja %s: ilość spisana nie może być ujemna ani zbyt duża.",
                    line.ProductText());
  }
  return ValidateInventoryCountTimes(inventory);
}

std::string ValidateInventoryCountTimes(const TStockInventory& inventory) {
  for (TDateTime time : {inventory.CountStart, inventory.CountEnd}) {
    // Either time may be missing here: a start without an end passes, though HasCountTimes is then
    // false.
    if (time != 0 && !IsValidYear(time))
      return "Początek albo koniec spisu ma nieprawidłową datę.";
  }
  if (inventory.CountStart != 0 && inventory.CountEnd != 0 &&
      inventory.CountStart > inventory.CountEnd)
    return "Koniec spisu jest wcześniejszy niż jego początek.";
  return "";
}

}  // namespace trelvik
