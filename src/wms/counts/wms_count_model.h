// Location counts in memory: the count sheet ("SPL %d/%d") with its
// locations and count lines, the scope that chooses a new sheet's locations,
// a terminal scan and its outcome, the plan and the result of closing a
// sheet, and the rules that need no database: the mode's stored code, the
// sheet's number, its validation, whether a location lies in a scope and how
// a scope reads, the period of counting, and small list routines.
//
// A sheet lists WMS locations of one warehouse; each location has lines per
// product, batch and expiry holding the located (WMS) quantity the line
// stands against and the counted quantity.
//
//   state    Closed   what may change                  located quantities
//   open     false    counts, counted flags, date,     shown unless Blind
//                     description; may be deleted
//   closed   true     nothing                          shown
//
// Nothing here touches the database and nothing raises. Quantities are
// Currency (four decimals); date-times are local, 0 meaning none; lengths are
// counted in UTF-16 code units (StockTextLength).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "wms/wms_model.h"

namespace trelvik {

inline constexpr int kWmsCountDescriptionMax = 500;
inline constexpr int kWmsCountScopeMax = 200;
inline constexpr int kWmsCountOperationIdMax = 40;
// The largest counted quantity, 99 999 999.9999.
inline constexpr Currency kWmsCountMax = Currency::FromRaw(999'999'999'999);

// How closing a sheet settles its differences. Stored as position plus one
// (column tryb).
enum class TWmsCountMode {
  wcmBook,       // 1: the differences change the book stock too
  wcmPlacement,  // 2: the differences correct the placement only
};

// One location of a sheet (a row of wms_spis_lokalizacja).
struct TWmsCountLocation {
  int Id = 0;
  int SheetId = 0;
  int LocationId = 0;
  int Position = 0;               // from 1
  bool Counted = false;           // counted in full ("spisana")
  // The id of the move journal's last move when the location was marked
  // counted (0: an empty journal); none while it is not marked, and for a
  // mark made before these were kept.
  std::optional<int> LastMoveId;
  // Its number in the knowledge sequence (the order in which counts and
  // marks became known); none while not marked, and for a mark made before
  // the sequence was kept.
  std::optional<int> Knowledge;
  std::string LocationCode;       // current code, else the one stored at creation
  std::string ZoneName;           // on reading
  int PickOrder = 0;              // on reading; 0 when the location is gone
};

// What was found of one product, batch and expiry in one location (a row of
// wms_spis_pozycja).
struct TWmsCountLine {
  int Id = 0;
  int SheetId = 0;
  int LocationId = 0;
  int ProductId = 0;
  std::string Batch;
  TDateTime Expiry;
  Currency WmsQuantity;           // the located quantity the line stands against
  Currency Counted;               // meaningful only when IsCounted
  bool IsCounted = false;         // a count of 0 is a count
  // The id of the move journal's last move when the count was last set
  // (0: an empty journal); none for a line not counted, and for a count set
  // before these were kept.
  std::optional<int> LastMoveId;
  // The count's number in the knowledge sequence; none for a line not
  // counted, and for a count set before the sequence was kept.
  std::optional<int> Knowledge;
  std::string LocationCode, ProductCode, ProductName, UnitName;  // on reading
  bool TrackBatches = false;      // on reading
};

// One count sheet (a row of wms_spis) with, when read with details, its
// locations and lines.
struct TWmsCountSheet {
  int Id = 0;
  int CompanyId = 0;
  int WarehouseId = 0;            // 0 = the main warehouse
  int Year = 0;
  int Sequence = 0;               // 0 until saved
  TDateTime Date;                 // the count day
  std::string Description;
  std::string Scope;              // ScopeText made at creation
  bool Blind = false;
  bool BlockLocations = false;
  bool Closed = false;
  TWmsCountMode Mode = TWmsCountMode::wcmBook;
  bool BookExcess = false;
  int InventoryId = 0;
  std::vector<TWmsCountLocation> Locations;
  std::vector<TWmsCountLine> Lines;
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
  std::string WarehouseName;      // on reading
  std::string InventoryNumber;    // on reading; "INW %d/%d", empty without one
  int LocationCount = 0;          // on reading
  int CountedLocationCount = 0;   // on reading
  int LineCount = 0;              // on reading
};

// Which locations a new sheet takes.
struct TWmsCountScope {
  int ZoneId = 0;                 // 0 = any zone
  std::string Rack;               // empty = any rack
  std::string CodeFrom, CodeTo;   // both ends included; an empty end is open
  std::vector<int> LocationIds;   // when not empty, zone, rack and range are ignored
  bool IncludeInactive = false;
};

// One scan sent by a terminal.
struct TWmsCountScan {
  int SheetId = 0;
  int LocationId = 0;             // 0 = find it by LocationCode
  std::string LocationCode;
  int ProductId = 0;              // 0 = identify it by ProductCode
  std::string ProductCode;
  Currency Quantity;              // in the scanned unit; 0 = the code's own, else one
  std::string Batch;
  TDateTime Expiry;
  bool Replace = false;           // set the count instead of adding to it
  std::string OperationId;        // at most 40 characters after trimming
};

// The outcome of a scan or of setting a count.
struct TWmsCountScanResult {
  int LineId = 0;
  int LocationId = 0;
  std::string LocationCode;
  int ProductId = 0;
  std::string ProductCode, ProductName, UnitName;
  Currency Added;                 // the change of the count (stored one when repeated)
  Currency Counted;               // the line's count afterwards
  bool Repeated = false;          // the operation id was recorded before
};

// A planned correction of one product, batch and expiry in one location.
struct TWmsCountCorrection {
  int LocationId = 0;
  std::string LocationCode;
  int ProductId = 0;
  std::string ProductCode, ProductName, UnitName;
  std::string Batch;
  TDateTime Expiry;
  // What the location held when it was counted: the located quantity now
  // less the moves of the item into and out of it recorded since its count
  // (counts taken before journal positions were kept: the located quantity
  // now).
  Currency WmsQuantity;
  Currency Counted;
  // The journal position the count stands at (the latest of the item's
  // counted lines, else the location's mark); none for a count planned
  // against the stock of now.
  std::optional<int> LastMoveId;
  // And that count's (or mark's) number in the knowledge sequence.
  std::optional<int> Knowledge;
};

// The planned book change of one product.
struct TWmsCountBookItem {
  int ProductId = 0;
  std::string ProductCode, ProductName, UnitName;
  Currency LocatedDifference;     // sum of the product's correction differences
  Currency Unlocated;             // book minus located
  Currency BookDifference;        // the change written to the book stock
};

struct TWmsCountPlan {
  TWmsCountMode Mode = TWmsCountMode::wcmBook;
  bool BookExcess = false;
  std::vector<TWmsCountCorrection> Corrections;
  std::vector<TWmsCountBookItem> Book;
  std::vector<std::string> Warnings;
};

struct TWmsCountResult {
  TWmsCountPlan Plan;
  int MoveCount = 0;
  std::string InventoryNumber, ReceiptNumber, IssueNumber;
};

// --- Mode, number, visibility ------------------------------------------------

// 1 for wcmBook, 2 for wcmPlacement.
int CountModeCode(TWmsCountMode mode);
// 2 reads as wcmPlacement, every other value as wcmBook.
TWmsCountMode CountModeFromCode(int code);
// "SPL %d/%d" of Sequence and Year, "SPL (nowy)" while Sequence is 0.
std::string SheetNumber(const TWmsCountSheet& sheet);
// Closed, or not Blind.
bool ShowsWmsQuantity(const TWmsCountSheet& sheet);

// --- Correction moves ----------------------------------------------------------

// "Spis " and the sheet's number: the note of the correction moves its
// close records.
std::string CountCorrectionNote(const TWmsCountSheet& sheet);
// Whether a move recorded before closes linked their corrections (schema
// step "WmsSpis" v4) was one of their corrections, as the closes of that
// time recorded them: a count gain or loss ("Nadwyżka spisu", "Niedobór
// spisu"), or a put-away without a source or a task whose note is a close's
// ("Spis SPL <n>/<year>"), as a close in placement mode records a surplus.
// Only the step reads moves so; the plan knows a close's corrections by
// their links.
bool IsCountCorrectionMove(const TWmsMove& move);
// Whether a note is a close's: "Spis SPL <n>/<year>", the whole text.
bool IsCountCorrectionNote(std::string_view note);
// The sheet a correction move names: its trimmed note without a leading
// "Spis ", the whole trimmed note when it has no such start, "(bez opisu)"
// when it has none.
std::string CorrectionMoveSheet(const TWmsMove& move);

// --- Validation --------------------------------------------------------------

// The message of the first broken rule, in this order: no date, a year
// outside 2000..2099, the trimmed description over 500, the trimmed scope
// over 200, a counted line below 0. Empty when valid.
std::string ValidateCountSheet(const TWmsCountSheet& sheet);

// --- Scope -------------------------------------------------------------------

// Whether the location lies in the scope: inactive ones only when
// IncludeInactive; the explicit list alone when given; otherwise zone, rack
// (case ignored in the user's locale) and the code range (upper-cased codes
// compared by character code).
bool ScopeMatches(const TWmsCountScope& scope, const TWmsLocation& location);
// "wskazane lokalizacje (%d)", or the parts "strefa <code>", "regał <rack>",
// "adresy <from> - <to>" (an open end "...") joined by ", ", or "cały
// magazyn" when the scope restricts nothing. A zone not among `zones` is
// written by its id.
std::string ScopeText(const TWmsCountScope& scope, const std::vector<TWmsZone>& zones);

// --- Period ------------------------------------------------------------------

// 0 for 0 and for a year outside 2000..2099, else the value.
TDateTime NormalizeCountTime(TDateTime value);
// The start and end of counting: the first and last terminal operation when
// both are set, else the sheet's creation and `now`; an end before the start
// is raised to the start.
void CountPeriod(const TWmsCountSheet& sheet, TDateTime first, TDateTime last, TDateTime now,
                 TDateTime& start, TDateTime& end);

// --- Lines -------------------------------------------------------------------

// Trim(ProductCode + " " + ProductName).
std::string CountLineCaption(const TWmsCountLine& line);
// Same location and product, and SameBatch of batch and expiry.
bool CountLineMatches(const TWmsCountLine& line, int locationId, int productId,
                      const std::string& batch, TDateTime expiry);
// The first matching line; -1 when none.
int FindCountLine(const std::vector<TWmsCountLine>& lines, int locationId, int productId,
                  const std::string& batch, TDateTime expiry);
// Copies of the lines of that location, in their order.
std::vector<TWmsCountLine> LinesOfLocation(const std::vector<TWmsCountLine>& lines,
                                           int locationId);
int CountCountedLocations(const std::vector<TWmsCountLocation>& locations);
// Counted minus WmsQuantity.
Currency CorrectionDifference(const TWmsCountCorrection& correction);

// --- List routines: Add appends a copy; Index answers the first entry whose
// key (Id, LocationId for locations, ProductId for book items) equals the
// value, -1 when none. ---------------------------------------------------------

void AddCountLine(std::vector<TWmsCountLine>& list, const TWmsCountLine& item);
int IndexOfCountLine(const std::vector<TWmsCountLine>& list, int id);
int CountLocationCount(const std::vector<TWmsCountLocation>& list);
void AddCountLocation(std::vector<TWmsCountLocation>& list, const TWmsCountLocation& item);
int IndexOfCountLocation(const std::vector<TWmsCountLocation>& list, int locationId);
int CountSheetCount(const std::vector<TWmsCountSheet>& list);
void AddCountSheet(std::vector<TWmsCountSheet>& list, const TWmsCountSheet& item);
int IndexOfCountSheet(const std::vector<TWmsCountSheet>& list, int id);
int CountCorrectionCount(const std::vector<TWmsCountCorrection>& list);
void AddCountCorrection(std::vector<TWmsCountCorrection>& list, const TWmsCountCorrection& item);
void AddCountBookItem(std::vector<TWmsCountBookItem>& list, const TWmsCountBookItem& item);
int IndexOfCountBookItem(const std::vector<TWmsCountBookItem>& list, int productId);

}  // namespace trelvik
