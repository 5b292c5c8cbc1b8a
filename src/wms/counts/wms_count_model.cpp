// The count sheet's mode code, number, validation and period, and the list
// routines of the count records.

#include "wms/counts/wms_count_model.h"

#include <string_view>

#include "platform/text.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

// Linear search through a pointer to member, so one body serves lists keyed by Id, LocationId or
// ProductId. With duplicate keys the first entry wins, and an empty list gives -1.
template <typename T, typename Key>
int IndexBy(const std::vector<T>& list, Key T::*key, Key value) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].*key == value) return static_cast<int>(i);
  return -1;
}

// Both ends are included: 2000 and 2099 pass, 1999 and 2100 do not. Callers test for the date 0
// themselves before asking.
bool YearInRange(TDateTime value) {
  const int year = YearOfDate(value);
  return year >= 2000 && year <= 2099;
}

// The start of a close's note on its correction moves; the sheet's number
// follows.
constexpr std::string_view kCorrectionNoteStart = "Spis ";

// Digits, "/" and digits, the whole text: a sheet's "<n>/<year>".
bool IsNumberAndYear(std::string_view text) {
  const size_t slash = text.find('/');
  // Both sides of the slash need at least one digit: "/2024" and "12/" fail here, "12/2024" goes
  // on.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the first slash is exempt, so a second one fails as a non-digit: "1/2/2024" is refused.
    if (i != slash && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace

// Must stay the inverse of CountModeFromCode, since the code is what gets stored.
int CountModeCode(TWmsCountMode mode) { return mode == TWmsCountMode::wcmPlacement ? 2 : 1; }

TWmsCountMode CountModeFromCode(int code) {
  return code == 2 ? TWmsCountMode::wcmPlacement : TWmsCountMode::wcmBook;
}

std::string SheetNumber(const TWmsCountSheet& sheet) {
  if (sheet.Sequence == 0) return "SPL (nowy)";
  return Format("SPL %d/%d", sheet.Sequence, sheet.Year);
}

bool ShowsWmsQuantity(const TWmsCountSheet& sheet) { return sheet.Closed || !sheet.Blind; }

// Sequence 7 of 2024 gives "Spis SPL 7/2024", the form IsCountCorrectionNote recognises. The note
// of an unsaved sheet, "Spis SPL (nowy)", is not recognised. A change of wording here or in
// SheetNumber must be made there too.
std::string CountCorrectionNote(const TWmsCountSheet& sheet) {
  return std::string(kCorrectionNoteStart) + SheetNumber(sheet);
}

bool IsCountCorrectionMove(const TWmsMove& move) {
  switch (move.Kind) {
    case TWmsMoveKind::wmkCountGain:
    case TWmsMoveKind::wmkCountLoss:
      return true;
    case TWmsMoveKind::wmkPutAway: {
      // The note of a numbered sheet: "Spis " and SheetNumber's "SPL %d/%d".
      return move.FromLocationId == 0 && move.TaskId == 0 && IsCountCorrectionNote(move.Note);
    }
    default:
      return false;
  }
}

bool IsCountCorrectionNote(std::string_view note) {
  constexpr std::string_view start = "Spis SPL ";
  // The prefix test has to come first: substr throws when its start lies past the end of a shorter
  // note.
  return note.starts_with(start) && IsNumberAndYear(note.substr(start.size()));
}

std::string CorrectionMoveSheet(const TWmsMove& move) {
  const std::string note = Trim(move.Note);
  if (note.empty()) return "(bez opisu)";
  // The prefix ends in a space, which trimming has already taken from a bare "Spis", so that note
  // is returned whole instead of as an empty name.
  if (std::string_view(note).starts_with(kCorrectionNoteStart))
    return Trim(note.substr(kCorrectionNoteStart.size()));
  return note;
}

std::string ValidateCountSheet(const TWmsCountSheet& sheet) {
  // The missing date is tested before the year so that it gets its own message.
  if (sheet.Date.Value() == 0) return "Podaj dzień spisu.";
  if (!YearInRange(sheet.Date)) return "Dzień spisu jest nieprawidłowy.";
  // Length is measured on the trimmed text, so outer blanks do not count against the limit, and
  // exactly 500 units still pass.
  if (StockTextLength(Trim(sheet.Description)) > kWmsCountDescriptionMax)
    return Format("Opis spisu może mieć najwyżej %d znaków.", kWmsCountDescriptionMax);
  if (StockTextLength(Trim(sheet.Scope)) > kWmsCountScopeMax)
    return Format("Opis zakresu może mieć najwyżej %d znaków.", kWmsCountScopeMax);
  for (const TWmsCountLine& line : sheet.Lines) {
    // Counted means something only with IsCounted set, so uncounted lines are skipped. A count of
    // 0 passes.
    if (line.IsCounted && line.Counted < Currency())
      return Format("Pozycja %s: ilość spisana nie może być ujemna.", CountLineCaption(line));
  }
  return {};
}

TDateTime NormalizeCountTime(TDateTime value) {
  if (value.Value() == 0 || !YearInRange(value)) return TDateTime();
  return value;
}

void CountPeriod(const TWmsCountSheet& sheet, TDateTime first, TDateTime last, TDateTime now,
                 TDateTime& start, TDateTime& end) {
  first = NormalizeCountTime(first);
  last = NormalizeCountTime(last);
  // The scan times are used only as a pair: if either is 0 or out of range, both give way to the
  // sheet's creation and now.
  if (first.Value() != 0 && last.Value() != 0) {
    start = first;
    end = last;
  } else {
    start = NormalizeCountTime(sheet.CreatedAt);
    end = NormalizeCountTime(now);
  }
  // Compared only when both ends are known, so an unknown end stays 0. A start of 10:00 with an
  // end of 9:50 gives 10:00 for both.
  if (start.Value() != 0 && end.Value() != 0 && end.Value() < start.Value()) end = start;
}

std::string CountLineCaption(const TWmsCountLine& line) {
  // The trim removes the joining space when the code or the name is empty.
  return Trim(line.ProductCode + " " + line.ProductName);
}

bool CountLineMatches(const TWmsCountLine& line, int locationId, int productId,
                      const std::string& batch, TDateTime expiry) {
  return line.LocationId == locationId && line.ProductId == productId &&
         SameBatch(line.Batch, line.Expiry, batch, expiry);
}

// Should several lines share the key, the earliest in the list is answered.
int FindCountLine(const std::vector<TWmsCountLine>& lines, int locationId, int productId,
                  const std::string& batch, TDateTime expiry) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (CountLineMatches(lines[i], locationId, productId, batch, expiry))
      return static_cast<int>(i);
  return -1;
}

// The result holds copies, so changing them leaves the sheet's own lines as they were.
std::vector<TWmsCountLine> LinesOfLocation(const std::vector<TWmsCountLine>& lines,
                                           int locationId) {
  std::vector<TWmsCountLine> result;
  for (const TWmsCountLine& line : lines)
    if (line.LocationId == locationId) result.push_back(line);
  return result;
}

int CountCountedLocations(const std::vector<TWmsCountLocation>& locations) {
  int count = 0;
  for (const TWmsCountLocation& location : locations)
    if (location.Counted) ++count;
  return count;
}

Currency CorrectionDifference(const TWmsCountCorrection& correction) {
  // Positive for a surplus, negative for a shortage: 8 counted against 10 gives -2.
  return correction.Counted - correction.WmsQuantity;
}

// Appending may move the list's storage, so references to its entries must not be kept across the
// call; indexes stay valid.
void AddCountLine(std::vector<TWmsCountLine>& list, const TWmsCountLine& item) {
  list.push_back(item);
}

// Entries not yet stored have Id 0, so looking up 0 finds the first of those rather than -1.
int IndexOfCountLine(const std::vector<TWmsCountLine>& list, int id) {
  return IndexBy(list, &TWmsCountLine::Id, id);
}

int CountLocationCount(const std::vector<TWmsCountLocation>& list) {
  return static_cast<int>(list.size());
}

void AddCountLocation(std::vector<TWmsCountLocation>& list, const TWmsCountLocation& item) {
  list.push_back(item);
}

// Expects the WMS location's id, not the Id of the sheet's own location row.
int IndexOfCountLocation(const std::vector<TWmsCountLocation>& list, int locationId) {
  return IndexBy(list, &TWmsCountLocation::LocationId, locationId);
}

int CountSheetCount(const std::vector<TWmsCountSheet>& list) {
  return static_cast<int>(list.size());
}

void AddCountSheet(std::vector<TWmsCountSheet>& list, const TWmsCountSheet& item) {
  list.push_back(item);
}

int IndexOfCountSheet(const std::vector<TWmsCountSheet>& list, int id) {
  return IndexBy(list, &TWmsCountSheet::Id, id);
}

int CountCorrectionCount(const std::vector<TWmsCountCorrection>& list) {
  return static_cast<int>(list.size());
}

void AddCountCorrection(std::vector<TWmsCountCorrection>& list, const TWmsCountCorrection& item) {
  list.push_back(item);
}

void AddCountBookItem(std::vector<TWmsCountBookItem>& list, const TWmsCountBookItem& item) {
  list.push_back(item);
}

// Expects a product id, as book items carry no id of their own.
int IndexOfCountBookItem(const std::vector<TWmsCountBookItem>& list, int productId) {
  return IndexBy(list, &TWmsCountBookItem::ProductId, productId);
}

}  // namespace trelvik
