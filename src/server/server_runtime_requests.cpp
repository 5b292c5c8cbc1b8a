/*
 * Answers requests from the web files alone, testing the path for the API first, then the method,
 * then looking for a file. Refusals and caught exceptions leave in one JSON envelope, so a client
 * can read them all the same way.
 */
#include "server/server_runtime_requests.h"

#include <exception>

#include "foundation/log.h"
#include "platform/text.h"
#include "server/json_text.h"
#include "server/web_content.h"

namespace trelvik {

namespace {

bool IsApiPath(const std::string& path) {
  // The slash matters: "/api" and "/api/x" match, while "/apiary" is looked up as a web file.
  return SameTextAscii(path, "/api") || StartsWithAscii(path, "/api/");
}

// {"ok":false,"blad":{"kod":...,"komunikat":...}}
TWmsHttpResponse ErrorJsonResponse(int status, const std::string& code,
                                   const std::string& message) {
  TJson error = TJson::object();
  error["kod"] = code;
  error["komunikat"] = message;
  TJson envelope = TJson::object();
  envelope["ok"] = false;
  envelope["blad"] = std::move(error);
  return JsonResponse(status, WriteJson(envelope));
}

}  // namespace

std::vector<std::string> EndpointSchemaModules() { return {"WmsSpis", "WmsZadania"}; }

TWmsServerRequests::TWmsServerRequests(const TWmsServerRepositories& repositories)
    : FRepositories(repositories) {}

TWmsHttpResponse TWmsServerRequests::Handle(const TWmsHttpRequest& request) {
  try {
    // Tested before the method, so a POST to "/api/x" gets 404 and not 405.
    if (IsApiPath(request.Path)) {
      return ErrorJsonResponse(404, "brak", "Nieznana ścieżka API: " + request.Path);
    }
    if (!SameTextAscii(request.Method, "GET") && !SameTextAscii(request.Method, "HEAD")) {
      return ErrorJsonResponse(405, "metoda", "Niedozwolona metoda.");
    }
    TWmsHttpResponse response;
    if (ServeWebFile(request.Path, response)) return response;
    return ErrorJsonResponse(404, "brak", "Nie ma pliku " + request.Path);
  } catch (const std::exception& e) {
    // The text is logged as well as sent, so the failure can be traced on the server too.
    LogError(std::string("Serwer WMS: ") + e.what());
    return ErrorJsonResponse(500, "serwer", std::string("Błąd serwera WMS: ") + e.what());
  }
}

}  // namespace trelvik
