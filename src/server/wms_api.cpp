/*
 * Both registers are plain vectors, searched from front to back with ASCII case ignored.
 * RegisterRoute checks its input, removes an earlier entry and appends the new one, and FindRoute
 * hands the dispatcher a copy of the match. Nothing here takes a lock, so registration has to be
 * finished before another thread looks up a route.
 */
#include "server/wms_api.h"

#include <algorithm>

#include "platform/argument_error.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// Built at the first call, so a registration does not depend on the order in which globals are
// constructed.
std::vector<TWmsApiRoute>& RouteTable() {
  static std::vector<TWmsApiRoute> routes;
  return routes;
}

std::vector<std::string>& ModuleList() {
  static std::vector<std::string> modules;
  return modules;
}

}  // namespace

void RegisterRoute(std::string_view method, std::string_view path, TWmsApiAuth auth,
                   bool modifies, TWmsApiHandler handler, bool waitsAsWrites,
                   std::optional<std::vector<std::string>> bodyMembers) {
  if (!handler) throw EArgumentNilException("Ścieżka API WMS wymaga obsługi.");
  if (path.substr(0, 5) != "/api/")
    throw EArgumentException(Format("Ścieżka API WMS musi zaczynać się od /api/ (%s).", std::string(path)));
  // Comes after both checks, so a refused registration leaves the earlier route in place.
  RemoveRoute(method, path);
  RouteTable().push_back({UpperAscii(method), std::string(path), auth, modifies,
                          std::move(handler), waitsAsWrites, std::move(bodyMembers)});
}

void RemoveRoute(std::string_view method, std::string_view path) {
  auto& routes = RouteTable();
  // Backwards, because erase moves the later elements down; the indexes still to visit stay valid.
  for (size_t i = routes.size(); i-- > 0;)
    if (SameTextAscii(routes[i].Method, method) && SameTextAscii(routes[i].Path, path))
      routes.erase(routes.begin() + static_cast<ptrdiff_t>(i));
}

bool FindRoute(std::string_view method, std::string_view path, TWmsApiRoute& route,
               bool& methodMismatch) {
  route = TWmsApiRoute();
  methodMismatch = false;
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  for (const TWmsApiRoute& candidate : RouteTable()) {
    if (!SameTextAscii(candidate.Path, path)) continue;
    if (SameTextAscii(candidate.Method, method)) {
      // A copy, which stays valid when a later registration reallocates the table.
      route = candidate;
      return true;
    }
    // The search goes on, since a later entry may have the same path with the right method.
    methodMismatch = true;
  }
  return false;
}

const std::vector<TWmsApiRoute>& Routes() { return RouteTable(); }

void RegisterModule(std::string_view name) {
  auto& modules = ModuleList();
  const bool known = std::any_of(modules.begin(), modules.end(), [&](const std::string& m) {
    return SameTextAscii(m, name);
  });
  if (!known) modules.emplace_back(name);
}

const std::vector<std::string>& Modules() { return ModuleList(); }

}  // namespace trelvik
