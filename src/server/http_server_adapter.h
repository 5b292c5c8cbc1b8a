// TWmsHttpServer: the terminal server's HTTP(S) server. It runs the
// platform's THttpServer (one worker thread, requests one after another,
// the clients' in turns) and turns its requests into TWmsHttpRequest
// records for the one handler it was given, and that handler's
// TWmsHttpResponse into the answer sent.
//
// HTTPS prefixes take the certificate whose SHA-1 thumbprint the settings
// name from the folder "certs" of the server's data folder (see
// platform/http/tls_certificate.h for how it is found).
//
// Every answer, the web client's files, the API's and the server's own,
// forbids framing and content from elsewhere (X-Frame-Options and
// Content-Security-Policy below); over HTTPS it also tells the browser to
// use HTTPS only for a year (Strict-Transport-Security). At most
// `connectionsPerAddress` connections are open from one client address (0,
// the default: no fixed count, each address holding its fair share of the
// cap when the cap is reached; an IPv6 client counted by its /64 prefix);
// the one beyond gets 503 on HTTP and is closed on HTTPS. A head whose "Authorization: Bearer"
// token names a live session (`head.LiveSession`) is a terminal at work's:
// its connection never gives way at the server's cap and its requests take
// their turns on the worker by device, ahead of strangers'. At the cap a
// new connection is served in place of a stranger's that makes no progress
// (idle past its grace, an answer not taken, a request slower than 8 KiB a
// second), never of one whose request is with the worker, whose answer is
// being taken or whose request keeps up 8 KiB a second; a body or an answer
// that falls behind its time (10 s, or 8 KiB a second once that is longer)
// closes its connection (platform/http/http_server.h). Every connection refused or closed by a
// limit is told to `onRefusal`, on the server's I/O thread.
//
// `head` decides from a request's head, before its body is read: whether its
// client is a terminal at work, the most
// body its route takes (a declared Content-Length over it is not read),
// which routes are checked before their body is read, and, for those, for
// "Expect: 100-continue" and for bodies declared over that limit, whether
// the request is refused at once (http_types.h).
//
// The handler may answer "not yet" (TWmsHttpResponse::Later) to a request
// that waits for something (the write lock another program holds, a PIN
// hash worked out on another thread): the same request, with the same Id,
// comes back to it no later than RetryAt, or sooner after Wake, and
// meanwhile its connection waits as for any request with the worker.
//
// States: created --Start--> active --Stop--> stopped (Start may follow
// again). Start raises EHttpServerError and leaves nothing running when a
// prefix cannot be listened on or the certificate cannot be loaded. A
// request being handled when Stop is called is finished and answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_server.h"
#include "server/http_types.h"

namespace trelvik {

struct TWmsHttpTls {
  std::string DataFolder;  // the server's data folder; certificates in "certs"
  std::string Thumbprint;  // SHA-1 of the certificate, 40 hexadecimal digits
};

// The answer to a request whose handler raised:
// {"ok":false,"blad":{"kod":"serwer","komunikat":"Błąd serwera"}}.
inline constexpr const char* kWmsHttpHandlerFailureJson =
    "{\"ok\":false,\"blad\":{\"kod\":\"serwer\",\"komunikat\":\"Błąd serwera\"}}";

inline constexpr const char* kWmsFrameOptions = "DENY";
inline constexpr const char* kWmsContentSecurityPolicy = "default-src 'self'; frame-ancestors 'none'";
inline constexpr const char* kWmsTransportSecurity = "max-age=31536000";

class TWmsHttpServer {
 public:
  // Keeps the prefixes (with the default settings the one prefix
  // "https://+:8443/") and the handler; opens nothing. Raises
  // EArgumentException "Serwer HTTP WMS wymaga co najmniej jednego adresu."
  // without a prefix, EArgumentNilException "Serwer HTTP WMS wymaga obsługi
  // żądań." without a handler, EHttpServerError for a malformed prefix.
  TWmsHttpServer(std::vector<std::string> prefixes, TWmsHttpHandler handler,
                 TWmsHttpTls tls = {},
                 size_t connectionsPerAddress = kHttpConnectionsPerAddress,
                 THttpRefusalHandler onRefusal = {}, TWmsHttpHeadRoad head = {});
  ~TWmsHttpServer();
  TWmsHttpServer(const TWmsHttpServer&) = delete;
  TWmsHttpServer& operator=(const TWmsHttpServer&) = delete;

  void Start();  // nothing when active
  void Stop();   // safe in any state
  bool Active() const;
  const std::vector<std::string>& Prefixes() const { return prefixes_; }
  // The port the i-th prefix listens on while active.
  uint16_t BoundPort(size_t index = 0) const;
  // Any thread: the requests set aside come back to the handler now.
  void Wake();
  // Requests set aside and not yet handed back (THttpServerLoad::SetAside).
  size_t SetAsideRequests() const;

  // The path of a prefix without one trailing "/": "https://+:8443/" gives
  // "", "https://+:8443/wms/" gives "/wms".
  static std::string PrefixPath(std::string_view prefix);
  // "http://+:80/Temporary_Listen_Addresses/" + name + "/".
  static std::string TemporaryPrefix(std::string_view name);

 private:
  std::vector<std::string> prefixes_;
  TWmsHttpHandler handler_;
  std::unique_ptr<THttpServer> server_;
};

// The request as the handler sees it: the method named (verbs of the WebDAV
// family give an empty method, other verbs their text in upper case), the
// path decoded and the query still encoded, the headers of the common table
// first in its order and under its names, then the others in arrival order.
TWmsHttpRequest ToWmsHttpRequest(const THttpServerRequest& request);
// The answer as sent: the reason phrase by StatusText, Content-Type when
// given, one Cache-Control (the last one given), the other headers in order.
THttpServerResponse ToHttpServerResponse(const TWmsHttpResponse& response);

}  // namespace trelvik
