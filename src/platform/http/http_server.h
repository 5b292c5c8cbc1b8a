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
// after the answer, and the connection is closed). A connection that sends
// nothing for `IdleTimeout` between requests (or while its TLS handshake or
// an answer is under way) is closed, and so is one whose request, headers
// and body together, has not arrived `RequestTimeout` after its first byte,
// and one whose header block is not complete `HeadTimeout` after the
// connection was accepted or, kept alive, after its previous answer went out.
//
// Limits on the whole: at most `MaxConnections` connections are open at
// once (fewer when the process may open too few descriptors for them; see
// kHttpFileLimit), and at most `MaxConnectionsPerAddress` of them from one
// client (an IPv6 client counted by its /64 prefix: ClientShareKey). A
// connection beyond its client's limit gets 503 "Service Unavailable"
// (plain HTTP) or is closed at once (TLS), before anything of it is read.
//
// Fair shares of the cap: a client's share is the cap divided by the
// clients holding connections, the new one included. When the cap is
// reached, a new connection of a client that holds fewer than its share is
// not refused: the server closes the oldest connection without a request in
// progress (one waiting for, or still reading, its header block, its TLS
// handshake included) of the client holding the most (the next one when
// that client has no such connection, as long as it holds at least two more
// than the new one's client) and serves the new one. Only when there is none
// is the new connection refused as above. So a crowd from a few addresses,
// however slow, leaves every other client its place.
//
// Each refusal and each connection closed for a share is told to
// `OnRefusal`, on the I/O thread.
//
// Each connection gathers the first
// kHttpOwnBody bytes of a body in its own buffer; more must come from
// `BodyPool`, bytes shared by all connections and given back when the
// request is answered. A request that finds the pool spent gets 503 "Service
// Unavailable". So a crowd of slow clients holds at most about
// MaxConnections x (header buffer + kHttpOwnBody) + BodyPool bytes. A failed
// accept (descriptors exhausted) is tried again after a pause that doubles
// from 10 ms up to one second, not at once.
//
// Answers the server sends itself, without the handler: 400 "Bad Request"
// for a request it cannot parse, whose header block is too large or whose
// Transfer-Encoding does not end in "chunked", 404 "Not Found" for a path
// outside every prefix's base path, 500 "Internal Server Error" when the
// handler raises, 503 "Service Unavailable" as above. All of them close the
// connection.
//
// Every answer written on a connection, the handler's and the server's own
// (the 503 to a connection over a limit too), carries `AnswerHeaders` and, over TLS, `SecureAnswerHeaders` after its own
// headers; a header the answer already has (by name, case ignored) is not
// added again.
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

// The default cap on open connections.
inline constexpr size_t kHttpMaxConnections = 1000;
// Descriptors the server process needs for the default cap, with room for
// the database, the log and the listening sockets: the service unit's
// LimitNOFILE. Start raises the process's soft limit up to this when it is
// lower; with fewer the cap shrinks to the limit less kHttpReservedFiles.
inline constexpr size_t kHttpFileLimit = 2048;
inline constexpr size_t kHttpReservedFiles = 64;
// The default cap on open connections from one client address.
inline constexpr size_t kHttpConnectionsPerAddress = 64;
// The part of a body each connection gathers without the shared pool.
inline constexpr size_t kHttpOwnBody = 16384;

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

// What the server did to a connection because of a limit.
enum class THttpRefusalKind {
  hrkCap,          // refused: the cap reached, no share to make room with
  hrkAddressLimit, // refused: its client holds MaxConnectionsPerAddress
  hrkClosedForShare  // an open connection closed to make room for a client
                     // holding fewer than its share
};

struct THttpRefusal {
  THttpRefusalKind Kind = THttpRefusalKind::hrkCap;
  std::string Address;  // the connection's client, as RemoteAddressText
};

// Told of every refusal, on the I/O thread: must be quick and not raise
// (what it raises is dropped).
using THttpRefusalHandler = std::function<void(const THttpRefusal&)>;

struct THttpServerOptions {
  std::vector<std::string> Prefixes;  // URL prefixes (url_prefix.h)
  // For "https" prefixes: the folder holding the PEM files and the SHA-1
  // thumbprint of the certificate to serve (tls_certificate.h).
  std::string CertificateFolder;
  std::string CertificateThumbprint;
  size_t BodyLimit = 1048576;
  size_t HeaderLimit = 65536;
  std::chrono::milliseconds IdleTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds RequestTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds HeadTimeout{std::chrono::seconds(10)};
  size_t MaxConnections = kHttpMaxConnections;
  size_t MaxConnectionsPerAddress = kHttpConnectionsPerAddress;  // 0: no limit
  size_t BodyPool = 32 * 1048576;
  THttpServerHeaders AnswerHeaders;
  THttpServerHeaders SecureAnswerHeaders;
  THttpRefusalHandler OnRefusal;  // may be empty
};

// What the server holds now; any thread.
struct THttpServerLoad {
  size_t Connections = 0;     // open connections
  size_t ConnectionCap = 0;   // the cap in force while active
  size_t PooledBodyBytes = 0; // bytes of BodyPool taken
  size_t RefusedConnections = 0;  // since Start: beyond the cap or the address's limit
  size_t ClosedForShares = 0; // since Start: closed to make room for a fair share
  size_t AcceptErrors = 0;    // since Start: accept calls that failed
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
  THttpServerLoad Load() const;

 private:
  class Impl;
  THttpServerOptions options_;
  THttpServerHandler handler_;
  std::vector<THttpUrlPrefix> prefixes_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trelvik
