/*
 * Wraps the plain Polish text functions in the callback types a SQLite connection accepts and
 * registers them by name. Two factories build the closures, and the register functions only pair
 * names with flags or function pointers.
 */
#include "foundation/sqlite_polish.h"

#include <functional>

#include <string>

#include "platform/polish_text.h"

namespace trelvik {

namespace {

TDbCollation PolishCollation(bool ignoreCase, bool ignoreAccents) {
  return [ignoreCase, ignoreAccents](std::string_view a, std::string_view b) {
    return ComparePolish(a, b, ignoreCase, ignoreAccents);
  };
}

// A one-argument text function: NULL stays NULL, anything else is read as text.
TDbScalarFunction TextFunction(std::string (*map)(std::string_view)) {
  // The function pointer is captured by value, so the closure stays usable after this factory
  // returns.
  return [map](const std::vector<TDbValue>& args) -> TDbValue {
    // The empty list is tested first, because args[0] must not be read from it.
    if (args.empty() || args[0].IsNull()) return TDbValue();
    return TDbValue(map(args[0].AsString()));
  };
}

std::function<void()>& RegistrationHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetPolishRegistrationHookForTesting(std::function<void()> hook) {
  RegistrationHook() = std::move(hook);
}

void RegisterSQLitePolishCollations(TUniConnection& connection) {
  // Runs before the first registration, so a hook that raises stops this call before it registers
  // a collation.
  if (RegistrationHook()) RegistrationHook()();
  connection.RegisterCollation("POLISH", PolishCollation(false, false));
  connection.RegisterCollation("POLISH_CI", PolishCollation(true, false));
  connection.RegisterCollation("POLISH_CI_AI", PolishCollation(true, true));
}

void RegisterSQLitePolishFunctions(TUniConnection& connection) {
  connection.RegisterFunction("PL_UPPER", 1, TextFunction(&PolishUpperCase));
  connection.RegisterFunction("PL_LOWER", 1, TextFunction(&PolishLowerCase));
  connection.RegisterFunction("PL_UNACCENT", 1, TextFunction(&RemovePolishAccents));
}

}  // namespace trelvik
