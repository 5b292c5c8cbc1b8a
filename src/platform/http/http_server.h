// THttpServer: the HTTP and HTTPS server of the terminal server, on
// Boost.Asio/Beast with OpenSSL.
//
// One I/O thread accepts connections and reads requests asynchronously
// (keep-alive, TLS handshakes, time limits); every complete request is put
// in one queue, and one worker thread takes them out in arrival order and
// calls the handler, one request at a time. The answer goes back to the I/O
// thread, which writes it and reads the connection's next request. A slow or
// idle connection therefore holds only its own socket, never the worker.
//
// Limits while reading: the header block may hold `HeaderLimit` bytes; of
// the body at most `BodyLimit` + 1 bytes are gathered, so the handler sees
// that the body was longer than the limit without the rest being buffered
// (`BodyTruncated` is then set, the rest of the body is read and thrown away
// after the answer, and the connection is closed); a connection that sends
// nothing for `IdleTimeout`, inside a request or between requests, is closed.
//
// Answers the server sends itself, without the handler: 400 "Bad Request"
// for a request it cannot parse or whose header block is too large, 404 "Not
// Found" for a path outside every prefix's base path, 500 "Internal Server
// Error" when the handler raises. All three close the connection.
//
// States:
//   stopped --Start--> active --Stop--> stopped   (Start may be called again)
// Start on an active server does nothing; a failed Start raises and leaves
// the server stopped with nothing open. Stop is safe in any state: it stops
// accepting, lets the request the worker is running finish and be answered,
// drops requests still queued, closes every connection and joins both
// threads. Start and Stop belong to the owner's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/url_prefix.h"

namespace trelvik {

using THttpServerHeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpServerRequest {
  std::string Method;         // the verb as the client sent it ("GET", "MOVE")
  std::string Target;         // the request target with the base path cut off,
                              // still percent-encoded, "/" at least
  THttpServerHeaders Headers; // in arrival order
  std::string Body;           // the bytes of the body (at most BodyLimit + 1)
  bool BodyTruncated = false; // the body was longer than BodyLimit
  std::string RemoteAddress;  // see RemoteAddressText
  bool Secure = false;        // came over TLS
};

struct THttpServerResponse {
  int Status = 0;
  std::string Reason;          // the reason phrase of the status line
  THttpServerHeaders Headers;  // sent in this order; Content-Length is added
  std::string Body;            // not sent for HEAD (its length is)
};

// Called on the worker thread only, never twice at once.
using THttpServerHandler = std::function<THttpServerResponse(const THttpServerRequest&)>;

struct THttpServerOptions {
  std::vector<std::string> Prefixes;  // URL prefixes (url_prefix.h)
  // For "https" prefixes: the folder holding the PEM files and the SHA-1
  // thumbprint of the certificate to serve (tls_certificate.h).
  std::string CertificateFolder;
  std::string CertificateThumbprint;
  size_t BodyLimit = 1048576;
  size_t HeaderLimit = 65536;
  std::chrono::milliseconds IdleTimeout{std::chrono::seconds(60)};
};

// A client's address without port: IPv4 as four decimal bytes ("10.0.0.7",
// also for an IPv4 client on an IPv6 socket), IPv6 as eight lower-case
// hexadecimal groups without leading zeros and without shortening
// ("0:0:0:0:0:0:0:1").
std::string RemoteAddressText(const std::string& address);

// True when `path` lies under `basePath` ("" or "/" holds every path;
// "/wms" holds "/wms", "/wms/" and "/wms/x", letter case ignored, but not
// "/wmsx"); `rest` is then what follows the base path, "/" at least.
bool StripBasePath(const std::string& path, const std::string& basePath, std::string& rest);

class THttpServer {
 public:
  // Keeps the options and the handler; opens nothing. Raises
  // EArgumentException "Serwer HTTP WMS wymaga co najmniej jednego adresu."
  // without a prefix and EArgumentNilException "Serwer HTTP WMS wymaga
  // obsługi żądań." without a handler; a malformed prefix raises
  // EHttpServerError (ParseUrlPrefix).
  THttpServer(THttpServerOptions options, THttpServerHandler handler);
  ~THttpServer();  // Stop
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Loads the certificate when a prefix is "https", opens every prefix's
  // listening socket, starts the I/O and worker threads. Raises
  // EHttpServerError "Nie można nasłuchiwać na adresie <prefix>: <reason>"
  // or the certificate's message (tls_certificate.h); nothing stays open.
  void Start();
  void Stop();
  bool Active() const;

  const std::vector<THttpUrlPrefix>& Prefixes() const { return prefixes_; }
  // The port the i-th prefix listens on while active (the system's choice
  // for port 0); 0 when stopped.
  uint16_t BoundPort(size_t index = 0) const;
  // Requests read completely and waiting for the worker (not counting the
  // one it runs). Any thread.
  size_t PendingRequests() const;

 private:
  class Impl;
  THttpServerOptions options_;
  THttpServerHandler handler_;
  std::vector<THttpUrlPrefix> prefixes_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trelvik
