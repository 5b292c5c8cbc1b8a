// The scope of a new count sheet: which locations it takes and how it reads.

#include <algorithm>

#include "platform/polish_text.h"
#include "platform/text.h"
#include "stock/stock_helpers.h"
#include "wms/counts/wms_count_model.h"

namespace trelvik {

namespace {

// Trimmed and upper-cased, as the code range compares codes.
std::string RangeKey(std::string_view code) { return PolishUpperCase(Trim(code)); }

}  // namespace

// The tests run from the widest rule to the narrowest and stop at the first failure. The inactive
// check comes before the id list, so a location named by id is still left out when it is inactive
// and IncludeInactive is not set.
bool ScopeMatches(const TWmsCountScope& scope, const TWmsLocation& location) {
  if (!location.Active && !scope.IncludeInactive) return false;
  // A list of ids decides alone: zone, rack and code range are ignored once it is not empty.
  if (!scope.LocationIds.empty())
    return std::find(scope.LocationIds.begin(), scope.LocationIds.end(), location.Id) !=
           scope.LocationIds.end();
  if (scope.ZoneId != 0 && scope.ZoneId != location.ZoneId) return false;
  const std::string rack = Trim(scope.Rack);
  if (!rack.empty() && !SameTextUser(rack, Trim(location.Rack))) return false;
  const std::string code = RangeKey(location.Code);
  const std::string from = RangeKey(scope.CodeFrom);
  const std::string to = RangeKey(scope.CodeTo);
  // Both bounds are inclusive and compared as text, not as numbers: the range A-1 to A-2 also
  // takes A-10, and an upper bound of A leaves out A-01, which sorts after it.
  if (!from.empty() && CompareOrdinalUtf16(code, from) < 0) return false;
  if (!to.empty() && CompareOrdinalUtf16(code, to) > 0) return false;
  return true;
}

std::string ScopeText(const TWmsCountScope& scope, const std::vector<TWmsZone>& zones) {
  std::vector<std::string> parts;
  if (!scope.LocationIds.empty()) {
    parts.push_back(
        Format("wskazane lokalizacje (%d)", static_cast<int>(scope.LocationIds.size())));
  } else {
    if (scope.ZoneId != 0) {
      // A zone absent from the given list is shown by its id, so the restriction is still visible
      // in the text.
      const int index = IndexOfWmsZone(zones, scope.ZoneId);
      parts.push_back("strefa " +
                      (index >= 0 ? zones[index].Code : std::to_string(scope.ZoneId)));
    }
    const std::string rack = Trim(scope.Rack);
    if (!rack.empty()) parts.push_back("regał " + rack);
    const std::string from = Trim(scope.CodeFrom);
    const std::string to = Trim(scope.CodeTo);
    // One bound is enough; with only A-01 as the start the part reads "adresy A-01 - ...".
    if (!from.empty() || !to.empty())
      parts.push_back(Format("adresy %s - %s", from.empty() ? std::string("...") : from,
                             to.empty() ? std::string("...") : to));
  }
  if (parts.empty()) return "cały magazyn";
  return JoinStrings(parts, ", ");
}

}  // namespace trelvik
