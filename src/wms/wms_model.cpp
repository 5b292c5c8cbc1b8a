// Kinds, defaults, list helpers and the location, move and access rules of
// the WMS records.

#include "wms/wms_model.h"

#include "platform/text.h"
#include "stock/stock_helpers.h"

namespace trelvik {

namespace {

// Indexed by the value of TWmsMoveKind, so the order must match the enumeration. A new kind goes
// at the end of both, and kMoveKindCount must grow with them.
constexpr const char* kMoveKindNames[] = {
    "Rozlokowanie",   "Zdjęcie (wydanie)", "Przesunięcie",   "Zbiórka",
    "Uzupełnienie",   "Nadwyżka spisu",    "Niedobór spisu", "Przyjęcie",
};
constexpr int kMoveKindCount = 8;
// Upper bound of the stored zone codes; it has to follow the size of TWmsZoneKind.
constexpr int kZoneKindCount = 5;

// Linear search; of records sharing an Id the first is found.
template <typename T>
int IndexOfId(const std::vector<T>& list, int id) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// At most one of ToPutAway and ToPick is above zero. Book 10 and located 7 give 3 to put away and
// 0 to pick.
Currency TWmsReconcileItem::ToPutAway() const {
  const Currency difference = Difference();
  return difference > Currency() ? difference : Currency();
}

// Book 5 and located 7 differ by -2, which gives 2 to pick.
Currency TWmsReconcileItem::ToPick() const {
  const Currency difference = Difference();
  return difference < Currency() ? -difference : Currency();
}

// Like the other Add helpers, appends a copy and does not look for an Id already in the list.
void AddWmsSettings(std::vector<TWmsSettings>& list, const TWmsSettings& item) {
  list.push_back(item);
}
void AddWmsZone(std::vector<TWmsZone>& list, const TWmsZone& item) { list.push_back(item); }
void AddWmsLocation(std::vector<TWmsLocation>& list, const TWmsLocation& item) {
  list.push_back(item);
}
void AddWmsProductPlace(std::vector<TWmsProductPlace>& list, const TWmsProductPlace& item) {
  list.push_back(item);
}
void AddWmsMove(std::vector<TWmsMove>& list, const TWmsMove& item) { list.push_back(item); }
void AddWmsStockItem(std::vector<TWmsStockItem>& list, const TWmsStockItem& item) {
  list.push_back(item);
}
void AddWmsReconcileItem(std::vector<TWmsReconcileItem>& list, const TWmsReconcileItem& item) {
  list.push_back(item);
}
void AddWmsDocumentGap(std::vector<TWmsDocumentGap>& list, const TWmsDocumentGap& item) {
  list.push_back(item);
}
int WmsLocationCount(const std::vector<TWmsLocation>& list) {
  return static_cast<int>(list.size());
}
int WmsMoveCount(const std::vector<TWmsMove>& list) { return static_cast<int>(list.size()); }
int IndexOfWmsZone(const std::vector<TWmsZone>& list, int id) { return IndexOfId(list, id); }
int IndexOfWmsLocation(const std::vector<TWmsLocation>& list, int id) {
  return IndexOfId(list, id);
}

// Enabled stays false, so these defaults do not switch the WMS on.
TWmsSettings DefaultWmsSettings(int companyId, int warehouseId) {
  TWmsSettings settings;
  settings.CompanyId = companyId;
  settings.WarehouseId = warehouseId;
  settings.RequireLocationScan = true;
  return settings;
}

// A plain TWmsLocation is inactive, and IsWmsLocationUsable would refuse it; hence Active is set
// here.
TWmsLocation DefaultWmsLocation(int companyId, int warehouseId) {
  TWmsLocation location;
  location.CompanyId = companyId;
  location.WarehouseId = warehouseId;
  location.Active = true;
  return location;
}

// The stored code depends on the position in the enumeration: reordering the kinds or inserting
// one in the middle would change the meaning of rows already saved.
int WmsZoneKindToDb(TWmsZoneKind kind) { return static_cast<int>(kind) + 1; }

TWmsZoneKind WmsZoneKindFromDb(int value) {
  // The range is tested before the cast, so a stray value never becomes a kind outside the
  // enumeration.
  if (value < 1 || value > kZoneKindCount) return TWmsZoneKind::wzkStorage;
  return static_cast<TWmsZoneKind>(value - 1);
}

int WmsMoveKindToDb(TWmsMoveKind kind) { return static_cast<int>(kind) + 1; }

TWmsMoveKind WmsMoveKindFromDb(int value) {
  // The fallback kind is neither inbound nor outbound: 0 or 9 reads as a transfer.
  if (value < 1 || value > kMoveKindCount) return TWmsMoveKind::wmkTransfer;
  return static_cast<TWmsMoveKind>(value - 1);
}

std::string WmsMoveKindName(TWmsMoveKind kind) {
  const int index = static_cast<int>(kind);
  if (index < 0 || index >= kMoveKindCount) return {};
  return kMoveKindNames[index];
}

// Transfer, pick and replenish belong to neither this group nor the outbound one, since they have
// both ends.
bool IsInboundMoveKind(TWmsMoveKind kind) {
  return kind == TWmsMoveKind::wmkPutAway || kind == TWmsMoveKind::wmkCountGain ||
         kind == TWmsMoveKind::wmkReceive;
}

bool IsOutboundMoveKind(TWmsMoveKind kind) {
  return kind == TWmsMoveKind::wmkTakeOut || kind == TWmsMoveKind::wmkCountLoss;
}

// Cuts across the two groups above: receive and take-out are left out.
bool IsCorrectionMoveKind(TWmsMoveKind kind) {
  return kind == TWmsMoveKind::wmkPutAway || kind == TWmsMoveKind::wmkCountGain ||
         kind == TWmsMoveKind::wmkCountLoss;
}

// A barcode of blanks counts as none, because the test follows the trimming.
std::string WmsLocationScanCode(const TWmsLocation& location) {
  std::string barcode = Trim(location.Barcode);
  return barcode.empty() ? Trim(location.Code) : barcode;
}

bool IsWmsLocationUsable(const TWmsLocation& location) {
  return location.Active && !location.Blocked;
}

// Inactive outranks blocked, so a location that is both shows the first. The text is empty exactly
// when IsWmsLocationUsable is true.
std::string WmsLocationStatusText(const TWmsLocation& location) {
  if (!location.Active) return "nieaktywna";
  if (!location.Blocked) return {};
  const std::string reason = Trim(location.BlockReason);
  return reason.empty() ? "zablokowana" : "zablokowana: " + reason;
}

// The address is compared even when a barcode is set, so either of them identifies the location.
bool WmsLocationHasCode(const TWmsLocation& location, std::string_view trimmedCode,
                        const TUserLocaleComparer& compare) {
  if (compare.Compare(Trim(location.Code), trimmedCode) == 0) return true;
  // Without a barcode the scan code is the address just compared.
  const std::string barcode = Trim(location.Barcode);
  return !barcode.empty() && compare.Compare(barcode, trimmedCode) == 0;
}

int FindWmsLocationInList(const std::vector<TWmsLocation>& locations, std::string_view code) {
  const std::string wanted = Trim(code);
  // Without this exit a blank code would match a location whose address is blank.
  if (wanted.empty()) return -1;
  // Made once and shared by all comparisons of the loop.
  const TUserLocaleComparer compare(true);
  for (size_t i = 0; i < locations.size(); ++i) {
    // When one location's address equals another's barcode, the earlier in the list wins. Inactive
    // and blocked locations are found too, so usability is a separate test.
    if (WmsLocationHasCode(locations[i], wanted, compare)) return static_cast<int>(i);
  }
  return -1;
}

bool NeedsReplenishment(const TWmsProductPlace& place) {
  return place.LocationId != 0 && place.MinQuantity > Currency() &&
         place.LocationQuantity < place.MinQuantity;
}

// Copies the arguments unchecked; whether the kind fits the two ends is not tested here.
TWmsMove MakeWmsMove(int companyId, int warehouseId, TWmsMoveKind kind, int fromLocationId,
                     int toLocationId, int productId, Currency quantity,
                     const std::string& batch, TDateTime expiry) {
  TWmsMove move;
  move.CompanyId = companyId;
  move.WarehouseId = warehouseId;
  move.Kind = kind;
  move.FromLocationId = fromLocationId;
  move.ToLocationId = toLocationId;
  move.ProductId = productId;
  move.Quantity = quantity;
  move.Batch = batch;
  move.Expiry = expiry;
  return move;
}

// The sign follows from the ends and not from Kind. For quantity 5, from 0 to location 12 gives 5,
// from 12 to 0 gives -5; with both ends set, or neither, the located total stays the same.
Currency LocatedDelta(const TWmsMove& move) {
  if (move.FromLocationId == 0 && move.ToLocationId != 0) return move.Quantity;
  if (move.FromLocationId != 0 && move.ToLocationId == 0) return -move.Quantity;
  return Currency();
}

// Collects the rights on the three functions in one record, so later checks such as
// CanUseWmsTerminal need no TUser.
TWmsAccess WmsAccessFor(const TUser& user) {
  TWmsAccess access;
  access.UserName = UserDisplayName(user);
  access.Setup = GetPermissions(user, kWmsSetupFunction);
  access.Tasks = GetPermissions(user, kWmsTasksFunction);
  access.Terminal = GetPermissions(user, kWmsTerminalFunction);
  return access;
}

// Rights on setup or tasks do not open the terminal; its own view right is required.
bool CanUseWmsTerminal(const TWmsAccess& access) {
  return access.Terminal.Contains(TUserPermission::upView);
}

}  // namespace trelvik
