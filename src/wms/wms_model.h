// The WMS model: the plain records the WMS repository reads and stores
// (settings of a warehouse, zones, locations, fixed product places, moves of
// the insert-only journal, located stock, reconciliation with book stock,
// document gaps, a user's WMS rights), the zone and move kinds with their
// stored codes and names, the field validators every save runs, and the
// small shared rules for batches, expiry dates, quantities, location codes
// and moves.
//
// Nothing here touches the database and nothing raises except where said.
// Records are values. Ids are 0 for "none", except that warehouse 0 is the
// main warehouse of every company (it has no row in table magazyn). Texts are
// UTF-8; lengths are counted in UTF-16 code units (Utf16Length), as the
// NVARCHAR columns count them. Quantities are Currency (four decimals);
// date-times are local, 0 meaning none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/user_model.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/polish_text.h"

namespace trelvik {

// A broken WMS rule; the message is shown to the user.
TRELVIK_DECLARE_ERROR(EWmsError, TrelvikError);
// A WMS row changed by someone else since it was read.
TRELVIK_DECLARE_ERROR(EWmsConflictError, EWmsError);

// Limits of the text fields, in UTF-16 code units of the trimmed text.
inline constexpr int kWmsZoneCodeMax = 20;
inline constexpr int kWmsZoneNameMax = 100;
inline constexpr int kWmsZoneDescriptionMax = 500;
inline constexpr int kWmsLocationCodeMax = 30;
inline constexpr int kWmsLocationPartMax = 10;
inline constexpr int kWmsLocationBarcodeMax = 50;
inline constexpr int kWmsBlockReasonMax = 200;
inline constexpr int kWmsLocationDescriptionMax = 500;
inline constexpr int kWmsBatchMax = 50;
inline constexpr int kWmsMoveNoteMax = 200;

// --- Settings ----------------------------------------------------------------

// The WMS settings of one warehouse (a row of wms_magazyn).
struct TWmsSettings {
  int Id = 0;
  int CompanyId = 0;
  int WarehouseId = 0;            // 0 = the main warehouse
  bool Enabled = false;
  TDateTime EnabledAt;            // the first switching on, 0 = never
  int DocumentBoundary = 0;       // only stock documents above it need moves
  bool PackingCheck = false;
  bool BlindReceipt = false;
  bool RequireLocationScan = true;
  int ReceivingLocationId = 0;
  int ShippingLocationId = 0;
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
  std::string WarehouseName;      // on reading; "Magazyn główny" for 0
};

// --- Zones -------------------------------------------------------------------

enum class TWmsZoneKind { wzkReceiving, wzkStorage, wzkPicking, wzkShipping, wzkQuarantine };

// A named group of locations of one warehouse (a row of wms_strefa).
struct TWmsZone {
  int Id = 0;
  int CompanyId = 0;
  int WarehouseId = 0;
  std::string Code;               // "skrót", unique per company and warehouse
  std::string Name;
  TWmsZoneKind Kind = TWmsZoneKind::wzkReceiving;
  std::string Description;
  bool Active = false;
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
  int LocationCount = 0;          // on reading: locations naming the zone
};

// --- Locations ---------------------------------------------------------------

// One storage place of a warehouse (a row of wms_lokalizacja).
struct TWmsLocation {
  int Id = 0;
  int CompanyId = 0;
  int WarehouseId = 0;
  int ZoneId = 0;                 // 0 = none
  std::string Code;               // the address, unique per company and warehouse
  std::string Rack, Column, Level, Place;
  std::string Barcode;
  int PickOrder = 0;              // >= 0; lists sort by it
  bool SingleProduct = false;
  bool Blocked = false;           // ordinary moves may not bring goods in
  std::string BlockReason;        // kept only while Blocked
  bool Active = false;
  std::string Description;
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
  std::string ZoneCode, ZoneName; // on reading, from the zone
  Currency Quantity;              // location list only: total located quantity
  int ProductCount = 0;           // location list only: products lying there
};

// --- Fixed product places ----------------------------------------------------

// The fixed location of a product in a warehouse (a row of wms_towar).
struct TWmsProductPlace {
  int Id = 0;
  int CompanyId = 0;
  int ProductId = 0;              // one place per product and warehouse
  int WarehouseId = 0;
  int LocationId = 0;             // 0 = a place with limits only
  Currency MinQuantity;           // 0 = not set
  Currency MaxQuantity;           // 0 = not set
  std::string CreatedBy;
  TDateTime CreatedAt;
  std::string ModifiedBy;
  TDateTime ModifiedAt;
  int Version = 0;
  std::string ProductCode, ProductName, UnitName;  // on reading
  std::string LocationCode;                        // on reading
  Currency LocationQuantity;      // on reading: the product in the fixed location
};

// --- Moves -------------------------------------------------------------------

enum class TWmsMoveKind {
  wmkPutAway,     // 1 "Rozlokowanie", destination only
  wmkTakeOut,     // 2 "Zdjęcie (wydanie)", source only
  wmkTransfer,    // 3 "Przesunięcie", both
  wmkPick,        // 4 "Zbiórka", both
  wmkReplenish,   // 5 "Uzupełnienie", both
  wmkCountGain,   // 6 "Nadwyżka spisu", destination only
  wmkCountLoss,   // 7 "Niedobór spisu", source only
  wmkReceive,     // 8 "Przyjęcie", destination only
};

// One move of the insert-only journal (a row of wms_ruch). A move without a
// source adds to located stock, one without a destination removes from it,
// one with both shifts it between locations.
struct TWmsMove {
  int Id = 0;
  int CompanyId = 0;
  int WarehouseId = 0;
  TDateTime Date;                 // set by the insert
  std::string UserName;           // set by the insert
  TWmsMoveKind Kind = TWmsMoveKind::wmkPutAway;
  int FromLocationId = 0;         // 0 = from outside the locations
  int ToLocationId = 0;           // 0 = out of the locations
  int ProductId = 0;
  std::string Batch;
  TDateTime Expiry;
  Currency Quantity;              // > 0, base unit
  int TaskId = 0;
  int DocumentId = 0;
  std::string Note;
  int CountLinkId = 0;            // a close's correction: its link (wms_spis_korekta.id)
  std::string FromCode, ToCode;                    // on reading
  std::string ProductCode, ProductName, UnitName;  // on reading
  std::string DocumentNumber;     // on reading; "(usunięty dokument)" when gone
};

// Filter of the move list. WarehouseId below 0 means every warehouse; the
// other ids 0 and the dates 0 mean "any"; DateTo includes its whole day.
struct TWmsMoveFilter {
  int WarehouseId = 0;
  int ProductId = 0;
  int LocationId = 0;             // either end of the move
  int DocumentId = 0;
  int TaskId = 0;
  TDateTime DateFrom{};
  TDateTime DateTo{};
};

// --- Located stock, reconciliation, document gaps -----------------------------

// Located quantity of one product, batch and expiry in one location.
struct TWmsStockItem {
  int WarehouseId = 0;
  int LocationId = 0;
  std::string LocationCode;
  std::string ZoneName;
  int PickOrder = 0;
  int ProductId = 0;
  std::string ProductCode, ProductName, UnitName;
  std::string Batch;
  TDateTime Expiry;
  Currency Quantity;
};

// Book against located quantity of a product in a warehouse, per batch and
// expiry when the product tracks batches.
struct TWmsReconcileItem {
  int WarehouseId = 0;
  int ProductId = 0;
  std::string ProductCode, ProductName, UnitName;
  bool TrackBatches = false;
  std::string Batch;
  TDateTime Expiry;
  Currency BookQuantity;
  Currency LocatedQuantity;

  // Book minus located.
  Currency Difference() const { return BookQuantity - LocatedQuantity; }
  // Goods on the books not yet in locations (the positive difference).
  Currency ToPutAway() const;
  // Goods in locations already issued on the books (the negated negative
  // difference).
  Currency ToPick() const;
};

// Per stock document and product: the document quantity and the part moves
// cover (signed: receipts positive, issues negative).
struct TWmsDocumentGap {
  int DocumentId = 0;
  std::string DocumentNumber;
  TDateTime DocumentDate;
  std::string DocumentKind;       // the document type caption
  int WarehouseId = 0;
  int ProductId = 0;
  std::string ProductCode, ProductName, UnitName;
  Currency DocumentQuantity;
  Currency CoveredQuantity;

  Currency Uncovered() const { return DocumentQuantity - CoveredQuantity; }
};

// A user's WMS rights in one company.
struct TWmsAccess {
  std::string UserName;           // the user's display name
  TUserPermissions Setup;         // "WMS_SETUP"
  TUserPermissions Tasks;         // "WMS_TASKS"
  TUserPermissions Terminal;      // "WMS_TERMINAL"
};

inline constexpr const char* kWmsSetupFunction = "WMS_SETUP";
inline constexpr const char* kWmsTasksFunction = "WMS_TASKS";
inline constexpr const char* kWmsTerminalFunction = "WMS_TERMINAL";

// --- List helpers ------------------------------------------------------------

void AddWmsSettings(std::vector<TWmsSettings>& list, const TWmsSettings& item);
void AddWmsZone(std::vector<TWmsZone>& list, const TWmsZone& item);
void AddWmsLocation(std::vector<TWmsLocation>& list, const TWmsLocation& item);
void AddWmsProductPlace(std::vector<TWmsProductPlace>& list, const TWmsProductPlace& item);
void AddWmsMove(std::vector<TWmsMove>& list, const TWmsMove& item);
void AddWmsStockItem(std::vector<TWmsStockItem>& list, const TWmsStockItem& item);
void AddWmsReconcileItem(std::vector<TWmsReconcileItem>& list, const TWmsReconcileItem& item);
void AddWmsDocumentGap(std::vector<TWmsDocumentGap>& list, const TWmsDocumentGap& item);
int WmsLocationCount(const std::vector<TWmsLocation>& list);
int WmsMoveCount(const std::vector<TWmsMove>& list);
// The first index of the record with that Id; -1 when absent.
int IndexOfWmsZone(const std::vector<TWmsZone>& list, int id);
int IndexOfWmsLocation(const std::vector<TWmsLocation>& list, int id);

// --- Defaults, kinds and codes -----------------------------------------------

// Every field zero or empty, RequireLocationScan on.
TWmsSettings DefaultWmsSettings(int companyId, int warehouseId);
// Every field zero or empty, Active on.
TWmsLocation DefaultWmsLocation(int companyId, int warehouseId);

// Stored as position plus one; a stored value outside 1..5 reads as storage.
int WmsZoneKindToDb(TWmsZoneKind kind);
TWmsZoneKind WmsZoneKindFromDb(int value);
// Stored as position plus one; a stored value outside 1..8 reads as transfer.
int WmsMoveKindToDb(TWmsMoveKind kind);
TWmsMoveKind WmsMoveKindFromDb(int value);
// The kind's Polish name; empty for a value outside the enumeration.
std::string WmsMoveKindName(TWmsMoveKind kind);
// Put-away, count gain and receive: into the locations from outside.
bool IsInboundMoveKind(TWmsMoveKind kind);
// Take-out and count loss: out of the locations.
bool IsOutboundMoveKind(TWmsMoveKind kind);
// Put-away, count gain and count loss: the kinds a count may correct with.
bool IsCorrectionMoveKind(TWmsMoveKind kind);

// --- Locations ---------------------------------------------------------------

// The trimmed barcode when set, else the trimmed address.
std::string WmsLocationScanCode(const TWmsLocation& location);
// Active and not blocked.
bool IsWmsLocationUsable(const TWmsLocation& location);
// "nieaktywna", "zablokowana", "zablokowana: <reason>" or empty.
std::string WmsLocationStatusText(const TWmsLocation& location);
// Whether the location's trimmed address or scan code equals `trimmedCode`
// (already trimmed, not empty), case ignored in the user's locale (`compare`
// made with ignoreCase, as SameTextUser compares).
bool WmsLocationHasCode(const TWmsLocation& location, std::string_view trimmedCode,
                        const TUserLocaleComparer& compare);
// The first location whose trimmed address or scan code equals the trimmed
// code, case ignored in the user's locale; -1 for none or an empty code.
int FindWmsLocationInList(const std::vector<TWmsLocation>& locations, std::string_view code);
// A fixed location with a minimum that the located quantity is below.
bool NeedsReplenishment(const TWmsProductPlace& place);

// --- Moves -------------------------------------------------------------------

// A move with these fields set and every other zero or empty.
TWmsMove MakeWmsMove(int companyId, int warehouseId, TWmsMoveKind kind, int fromLocationId,
                     int toLocationId, int productId, Currency quantity,
                     const std::string& batch, TDateTime expiry);
// +Quantity into the locations, -Quantity out of them, 0 between two.
Currency LocatedDelta(const TWmsMove& move);

// --- Batches, expiry, quantities ----------------------------------------------

std::string NormalizeBatch(std::string_view batch);
// 0 when not positive, else the whole-day part.
TDateTime NormalizeExpiry(TDateTime expiry);
// Numbers equal ignoring case (user's locale) and expiry on the same day.
bool SameBatch(std::string_view batchA, TDateTime expiryA, std::string_view batchB,
               TDateTime expiryB);
// The batch; "ważna do <date>"; or "<batch> (do <date>)".
std::string BatchCaption(std::string_view batch, TDateTime expiry);
// The first item of a product without batch tracking, or of one with it
// whose batch is SameBatch with the given one; -1 when none.
int IndexOfReconcileItem(const std::vector<TWmsReconcileItem>& items, int productId,
                         std::string_view batch, TDateTime expiry);
// "0.####" with the regional decimal separator and no grouping: "12,5".
std::string FormatWmsQuantity(Currency quantity);

// --- Access ------------------------------------------------------------------

// The user's display name and effective rights on the three WMS functions.
TWmsAccess WmsAccessFor(const TUser& user);
// upView on "WMS_TERMINAL".
bool CanUseWmsTerminal(const TWmsAccess& access);

// --- Validators: the message of the first broken rule, empty when valid ------

std::string ValidateWmsZone(const TWmsZone& zone);
std::string ValidateWmsLocation(const TWmsLocation& location);
std::string ValidateWmsProductPlace(const TWmsProductPlace& place);
std::string ValidateWmsMove(const TWmsMove& move);

}  // namespace trelvik
