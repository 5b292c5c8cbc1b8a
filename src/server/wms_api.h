// The terminal API's two process-wide registers, filled once by the explicit
// Register* functions of the endpoint units before the server starts:
//
//   the route table   method + path under "/api/" -> authentication level,
//                     modifying flag and handler (RegisterRoute, FindRoute)
//   the module list   database modules the server migrates at start after
//                     its fixed list (RegisterModule, Modules)
//
// and the error through which a handler (or the dispatcher itself) chooses
// its own HTTP answer, EWmsApiError, and EWmsApiLater, by which it answers
// "not yet". The per-request context and the
// services bundle live in wms_api_context.h, the dispatcher that reads the
// route table in wms_api_dispatcher.h.
//
// The registers are written only while the program registers its units (on
// the main thread, before the HTTP server starts) and are read afterwards
// without a lock by the server's one worker thread. Registration is
// idempotent: registering a method and path again replaces the route.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "server/json_text.h"

namespace trelvik {

// A failure the dispatcher answers with exactly this status, "kod" and
// "komunikat" (the message).
class EWmsApiError : public TrelvikError {
 public:
  // `more`: members the failure's "blad" carries after "kod" and
  // "komunikat" (an object; null for none).
  EWmsApiError(int status, std::string code, const std::string& message, TJson more = nullptr)
      : TrelvikError(message), FStatus(status), FCode(std::move(code)), FMore(std::move(more)) {}
  int Status() const { return FStatus; }
  const std::string& Code() const { return FCode; }
  const TJson& More() const { return FMore; }

 private:
  int FStatus;
  std::string FCode;
  TJson FMore;
};

// Not yet: the request waits for what the worker thread must not wait for
// (the write lock another program holds, a PIN hash on the hash pool). The
// dispatcher answers it TWmsHttpResponse::Later, and the request comes back
// no later than RetryAt, or sooner when woken (TWmsApiDispatcher::Wake); it
// never reaches the client. Derived from nothing, so that no handler's
// catch of std::exception takes it for a failure.
class EWmsApiLater {
 public:
  explicit EWmsApiLater(std::chrono::steady_clock::time_point retryAt) : FRetryAt(retryAt) {}
  std::chrono::steady_clock::time_point RetryAt() const { return FRetryAt; }

 private:
  std::chrono::steady_clock::time_point FRetryAt;
};

// The authentication level of a route (stored as a byte).
enum class TWmsApiAuth : uint8_t {
  waaPublic = 0,   // no session needed
  waaSession = 1,  // a live terminal session
  waaCompany = 2,  // a session with a chosen company and warehouse, the
                   // terminal right there and WMS on in the warehouse
};

class TWmsApiContext;

// An endpoint: returns the value of "dane" (any JSON kind); nullopt answers
// an empty object {}. What it raises the dispatcher maps to an answer.
using TWmsApiHandler = std::function<std::optional<TJson>(TWmsApiContext&)>;

struct TWmsApiRoute {
  std::string Method;  // upper case
  std::string Path;    // begins with "/api/", stored as registered
  TWmsApiAuth Auth = TWmsApiAuth::waaPublic;
  bool Modifies = false;  // needs an operation id and runs in one transaction
  TWmsApiHandler Handler;
  // A public write that waits for the write lock another program holds as
  // a terminal's write does (the login); the other public writes wait only
  // kPublicWriteWaitMs (wms_write_lock.h).
  bool WaitsAsWrites = false;
  // A public route that names them: the only members its body may hold,
  // each once, none of them an object or an array (TJsonObjectShape); a
  // body with another cannot be a request of it and is refused as one that
  // is no object. Without a list, any member.
  std::optional<std::vector<std::string>> BodyMembers;
};

// Registers a route, replacing (and moving to the end) an earlier one of the
// same method and path (A-Z case ignored); the method is stored in upper
// case. Raises EArgumentNilException "Ścieżka API WMS wymaga obsługi."
// without a handler and EArgumentException "Ścieżka API WMS musi zaczynać
// się od /api/ (<path>)." for a path that does not begin with "/api/"
// (letter case counts).
void RegisterRoute(std::string_view method, std::string_view path, TWmsApiAuth auth,
                   bool modifies, TWmsApiHandler handler, bool waitsAsWrites = false,
                   std::optional<std::vector<std::string>> bodyMembers = std::nullopt);
// Deletes every route of this method and path (A-Z case ignored).
void RemoveRoute(std::string_view method, std::string_view path);
// The first route, in registration order, whose path (one trailing "/"
// dropped from a path longer than "/") and method equal the given ones
// ignoring A-Z case: true and `route`. Otherwise false with `route` cleared
// and `methodMismatch` telling whether some route has the path with another
// method.
bool FindRoute(std::string_view method, std::string_view path, TWmsApiRoute& route,
               bool& methodMismatch);
// The routes in registration order.
const std::vector<TWmsApiRoute>& Routes();

// Appends a database module unless one equal to it ignoring A-Z case is
// there already; the name is not trimmed.
void RegisterModule(std::string_view name);
// The registered modules in registration order.
const std::vector<std::string>& Modules();

}  // namespace trelvik
