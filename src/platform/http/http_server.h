// THttpServer: the HTTP and HTTPS server of the terminal server, on
// Boost.Asio/Beast with OpenSSL.
//
// One I/O thread accepts connections and reads requests asynchronously
// (keep-alive, time limits); TLS handshakes, their reading, writing and
// cryptography, run on a small pool of threads of their own
// (`HandshakeThreads`), so that the I/O thread reads and writes established
// connections meanwhile. Every complete request goes to one worker thread,
// which calls the handler, one request at a time. The worker takes requests
// by client in turns: each client with requests waiting has a queue of its
// own, in arrival order, and the worker takes one request of each such
// client in turn, so a client's many connections delay a client with one
// request by at most one request per other client waiting. A client is its
// address (ClientShareKey), and a terminal at work (below) its address and
// the device its session belongs to. Terminals at work go first: as one
// they weigh kAdmissionWorkingWeight against the strangers' 1
// (admission.h), so while their requests wait a stranger's request is
// taken after every that many of theirs, never more often, and strangers
// are never shut out altogether. Among terminals, requests
// coming back from being set aside (below) and new ones take turns about,
// so that a crowd of writes set aside behind the office's lock, all due
// when it lets go, delays a terminal's new request by one of theirs, not
// by a round of them all. The answer goes back to the I/O
// thread, which writes it and
// reads the connection's next request. A slow or idle connection therefore
// holds only its own socket, never the worker.
//
// Limits while reading: the header block may hold `HeaderLimit` bytes; of
// the body at most the request's limit + 1 bytes are gathered (`BodyLimit`,
// or less where `BodyLimitOf` says so), so the handler sees that the body
// was longer than the limit without the rest being buffered (`BodyTruncated`
// is then set, the rest of the body is thrown away after the answer,
// dropped by the system as it comes, and the connection is closed). A body
// whose Content-Length is over the limit is not waited for: the server answers 413 "Payload Too
// Large" from the head (or what `HeadCheck` answers), then throws away
// what of the body comes (as above) and closes.
//
// A body whose chunk announces a size that takes it past the limit is not
// read further either: 413 "Payload Too Large" from that chunk's line. A body
// `JudgeOf` gives a judge is judged as it is read, piece by piece (the
// terminal server's public routes take only a small JSON object): the
// judge's answer refuses it from the piece where it cannot be what its
// route takes, before the rest comes and before the worker sees it; the
// rest is thrown away as above and the connection closed.
//
// A head that asks "Expect: 100-continue" gets its "100 Continue" only once
// `HeadCheck`, on the worker, has let the request go on (at once without
// one); a head whose declared body is over the limit goes to `HeadCheck`
// too, so that its handler answers it in its own words, and so does a head
// of which `CheckHeadOf` says so, when its body has not all come with it
// (the terminal server refuses a request that needs a session and has
// none before its body is read). A request refused by `HeadCheck` is
// answered without its body being read and the connection is closed. A head
// check waits for its client's turn like a request.
//
// Time limits: a connection that sends nothing for `IdleTimeout` between
// requests (or while its TLS handshake is under way) is closed, and so is
// one whose header block is not complete `HeadTimeout` after the connection
// was accepted or, kept alive, after its previous answer went out. A body
// must be whole `BodyDeadline` after its head (or after "100 Continue"), or
// keep up `MinBodyRate` bytes a second since then: it is read in pieces of
// at most 16 KiB, and each piece is due when the body up to the piece's end
// would have come at MinBodyRate (or at BodyDeadline, if that is later);
// the connection is closed when a piece is late. An answer of N
// bytes must be taken by the client within the larger of `AnswerDeadline`
// and N / `MinAnswerRate`; a write blocked past that closes the connection
// (the connection's send buffer is `SendBuffer`, so a client that does not
// read blocks the write soon). Such closings (and a header block begun but
// not finished in time) are told to `OnRefusal` as hrkTooSlow.
//
// Limits on the whole: at most `MaxConnections` connections are open at
// once (fewer when the process may open too few descriptors for them; see
// kHttpFileLimit). While the cap has room a client (an address, an IPv6
// client by its /64 prefix: ClientShareKey) may hold as many as it asks
// for; at the cap it holds its fair share (admission.h): a client holding
// more than its share gives way first (below). `MaxConnectionsPerAddress`,
// when not 0, is a fixed count an administrator may set beside that. A
// connection beyond that count, or beyond the cap when nothing gives way to
// it (below), gets 503 "Service Unavailable" (plain HTTP) or is closed at
// once (TLS), before anything of it is read.
//
// Terminals at work and strangers: each head is shown to `ClientOf`, which
// tells whether it carries the token of a live session (a terminal at
// work, and the device it names); every other connection, and one whose
// head is not read yet, is a stranger's.
//
// At the cap a new connection (a stranger until its head is read) takes
// the place of a stranger's connection that gives way (admission.h: a
// client with a terminal at work's connection weighs
// kAdmissionWorkingWeight, its address's other connections counted under
// it); of a client holding more than its fair share of the cap before any
// other client's, first one that made no progress within its grace
// (`ProgressGrace`, from its accept, its TLS handshake's end or its last
// answer):
// - an idle keep-alive, one that sent nothing, one throwing away the rest
// of a body after its answer, an answer of which the client has taken
// nothing for the grace unless it takes it at `MinAnswerRate` (counted
// since it began, one younger than a second as a second old, with
// something taken within the time a `SendBuffer`'s worth takes at that
// rate; what the client took is looked at every kHttpSamplePeriod, from
// the socket's send queue), a header block not whole by the end of its
// grace however fast its bytes came, or a body or a TLS handshake moving
// slower than `MinBodyRate` bytes a second (counted since it began, one
// younger than a second as a second old) or of which nothing came for the
// grace (kAdmissionGrace at least);
// idle ones and answers not taken before requests, of the client holding
// more connections for its weight first, then the slowest body (a head not
// whole before any), then the one that began first. Only when none is left
// does one within its grace give way: of the client holding most
// connections for its weight, the one whose grace began first. A client a
// begun request of which gave way or was closed as too slow, none of its
// requests whole since, is not new again: until their first answers its
// next connections' grace runs from that one's (so a crowd opening again
// whatever is closed cannot stay within its grace; as many clients are
// kept so as the cap holds, the one noted longest ago forgotten first).
// Keep their places: a body (or handshake) moving at MinBodyRate and still
// coming, an answer the client takes within the grace or at that rate, a
// request the worker holds (queued, being handled or set aside), every
// connection of a terminal at work, and, within its grace, a connection
// whose first request is not answered of a client holding its fair share
// or less (it may be a terminal's whose head is not read yet or whose
// token `ClientOf` does not know live yet). A terminal at work's new
// connection takes the place of a stranger's whatever that one's progress,
// those last three excepted.
//
// When nothing gives way, the new connection is let in beyond the cap
// until its head is read, in places of their own (a quarter of
// kHttpReservedFiles, an eighth of the cap when that is fewer); when they
// are all taken one of those gives way by the same rule (of the client
// holding most connections for its weight, the one whose last bytes came
// first; none with the worker), and when none may, the new connection is
// refused as above. At its
// head a terminal at work's stays (in the place of one that gives way to
// it, or beyond the cap); a stranger's stays when the cap has room or one
// gives way to it, and else is served once where it is (its answer says
// "Connection: close"). So a crowd that makes no progress, however many
// addresses it comes from, leaves a newcomer its place, and a crowd that
// does may refuse a newcomer but never a terminal at work, nor closes one.
//
// The body pool is shared by weight (admission.h; a terminal at work's
// body counted under its device): a body that finds it full takes the
// part of the bodies still coming of the client holding most of it for
// its weight (closed as for a share, the one whose last piece came first
// first) while that client holds more for its weight than the asking one
// would.
//
// TLS handshakes: the pool's threads (`HandshakeThreads`) run the
// handshakes' steps (a client's message read, the answer's cryptography,
// its writing) by the rule of every scarce place (admission.h): a client
// holds the handshakes it keeps going, for its weight, and the client
// holding most waits first, so a newcomer's handshake goes before a
// flood's from a few addresses, and a terminal at work's before both
// (http_handshake_turns.h). The threads watch the handshakes' sockets
// themselves: a step whose socket one of them sees ready runs on that
// thread, without passing to another, unless the rule chooses another
// step ready first.
//
// Each refusal and each connection closed to make room or for being too
// slow is told to `OnRefusal`, on the I/O thread.
//
// Each connection gathers the first kHttpOwnBody bytes of a body in its own
// buffer; more must come from `BodyPool`, bytes shared by all connections
// and given back when the request is answered. A request that finds the
// pool spent, nothing giving way to it (above), gets 503 "Service
// Unavailable". So a crowd of slow clients
// holds at most about
// MaxConnections x (header buffer + kHttpOwnBody) + BodyPool bytes. A failed
// accept (descriptors exhausted) is tried again after a pause that doubles
// from 10 ms up to one second, not at once.
//
// Answers the server sends itself, without the handler: 400 "Bad Request"
// for a request it cannot parse, whose header block is too large or whose
// Transfer-Encoding does not end in "chunked", 404 "Not Found" for a path
// outside every prefix's base path (from the head, its body unread), 413
// "Payload Too Large" as above, 500 "Internal Server Error" when the
// handler or `HeadCheck` raises, 503 "Service Unavailable" as above. All of
// them close the connection.
//
// Set aside: a handler may answer "not yet" (THttpServerResponse::Later),
// when what the request needs is not to be had at once (a lock another
// program holds, work done on another thread). Nothing is written to the
// connection then, and the same request, with the same Id, is handed to the
// handler again no later than its RetryAt, or sooner once Wake is called
// (from any thread). Meanwhile the request is still the worker's: its
// connection has no timer and never gives way at the cap. A set-aside
// request whose time has come goes to the front of its client's queue (a
// client's oldest first), so it is taken in its client's next turn, before
// that client's later requests; Stop drops them as it drops queued ones.
// It comes back in the turns of its client as `ClientOf` tells when it is
// set aside: a terminal's request whose token the server learnt to be live
// only by handling it (after a restart, say) takes the terminals' turns
// from then on, not a stranger's.
//
//   request      moves on                         to
//   queued       taken by the worker              handled
//   handled      an answer                        answered (on the I/O thread)
//   handled      Later                            set aside
//   set aside    RetryAt reached, or Wake         queued, at its client's front
//   queued, set aside   Stop                      dropped, unanswered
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
// drops requests still queued, closes every connection and joins every
// thread. Start and Stop belong to the owner's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/admission.h"
#include "platform/http/url_prefix.h"

namespace trelvik {

using THttpServerHeaders = std::vector<std::pair<std::string, std::string>>;

// The default cap on open connections.
inline constexpr size_t kHttpMaxConnections = kAdmissionConnections;
// Descriptors the server process needs for the default cap, with room for
// the database, the log and the listening sockets: the service unit's
// LimitNOFILE. Start raises the process's soft limit up to this when it is
// lower; with fewer the cap shrinks to the limit less kHttpReservedFiles.
inline constexpr size_t kHttpFileLimit = 2048;
inline constexpr size_t kHttpReservedFiles = 64;
// The default fixed count of connections from one client address: none,
// the fair share at the cap alone (admission.h).
inline constexpr size_t kHttpConnectionsPerAddress = 0;
// The part of a body each connection gathers without the shared pool.
inline constexpr size_t kHttpOwnBody = 16384;
// The threads that run TLS handshakes: the cores a flood of handshakes may
// take of a machine the server shares with the accounting program's
// database, leaving the I/O thread and the worker theirs.
inline constexpr size_t kHttpHandshakeThreads = 2;
// The default time limits of a body and of an answer. A handheld on a
// warehouse's Wi-Fi moves well over 100 KiB a second even at the edge of
// coverage (the slowest 802.11 rate, 1 Mbit/s, with retries); 8 KiB a
// second is a tenth of that, so a terminal sending (or reading) a 1 MiB body
// has over two minutes for it and is never cut, while a client that
// trickles a byte every few seconds holds its connection for 10 s, not for
// as long as it likes. The 10 s cover a pause while the handheld roams
// from one access point to the next, and a public route's 64 KiB body
// arrives well within them.
// The send buffer of each connection. Left to the system, it grows to
// megabytes (on loopback at once), so a client that never reads would pin
// that much of the kernel's memory and an answer would look taken when it
// is only queued. 64 KiB (the system counts twice that) hold the web
// client's largest file and keep a terminal on Wi-Fi at full speed.
inline constexpr size_t kHttpSendBuffer = 65536;
inline constexpr std::chrono::milliseconds kHttpBodyDeadline{10000};
inline constexpr size_t kHttpMinBodyRate = 8192;
inline constexpr std::chrono::milliseconds kHttpAnswerDeadline{10000};
inline constexpr size_t kHttpMinAnswerRate = 8192;
// A connection's grace to show progress, from its accept, its TLS
// handshake's end or its last answer (and an answer's grace from the last
// bytes the client took of it): within it a connection gives way at the cap
// only when nothing older may, and never before an older one. A client's
// next request of the same exchange (a handheld's put-away list after its
// move) follows within milliseconds; a client reading an answer takes some
// of it every few milliseconds.
inline constexpr std::chrono::milliseconds kHttpProgressGrace = kAdmissionGrace;

struct THttpServerRequest {
  uint64_t Id = 0;            // unique since Start (1, 2, ...), the same on
                              // every handling of a request set aside; 0 for
                              // a head (HeadCheck)
  std::string Method;         // the verb as the client sent it ("GET", "MOVE")
  std::string Target;         // the request target with the base path cut off,
                              // still percent-encoded, "/" at least
  THttpServerHeaders Headers; // in arrival order
  std::string Body;           // the bytes of the body (at most BodyLimit + 1)
  bool BodyTruncated = false; // the body was longer than BodyLimit
  std::string RemoteAddress;  // see RemoteAddressText
  bool Secure = false;        // came over TLS
};

// A request's head: the request without its body (Body empty), as
// BodyLimitOf and HeadCheck see it.
using THttpServerHead = THttpServerRequest;

struct THttpServerResponse {
  int Status = 0;
  std::string Reason;          // the reason phrase of the status line
  THttpServerHeaders Headers;  // sent in this order; Content-Length is added
  std::string Body;            // not sent for HEAD (its length is)
  // "Not yet": nothing is sent, and the request is handed to the handler
  // again no later than RetryAt (sooner after Wake), which should lie ahead.
  // Not for HeadCheck, whose answer is taken as it is.
  bool Later = false;
  std::chrono::steady_clock::time_point RetryAt{};
};

// Called on the worker thread only, never twice at once.
using THttpServerHandler = std::function<THttpServerResponse(const THttpServerRequest&)>;
// The most bytes of body the request of this head may have. Called on the
// I/O thread for every head that announces a body: must be quick, must not
// raise, and may read only what no other thread changes meanwhile.
using THttpBodyLimit = std::function<size_t(const THttpServerHead&)>;
// Who sent a head: a terminal at work (its head carries a token of a live
// session), with the device it names (empty when it names none), or a
// stranger (Working false).
struct THttpClientClass {
  bool Working = false;
  std::string Device;
};
// Called on the I/O thread for every head, and on the worker thread
// (between the handler's calls) for a request the handler set aside, whose
// handling may have found its token live (or dead) since its head came:
// must be quick, must not raise, and must be safe against the worker
// changing what it reads meanwhile.
using THttpClientOf = std::function<THttpClientClass(const THttpServerHead&)>;
// Called on the worker thread (between the handler's calls) for a head that
// asks "Expect: 100-continue", declares a body over its limit or is one
// that THttpHeadCheckOf picks: an answer refuses the request before its
// body is read; none lets it go on.
using THttpHeadCheck = std::function<std::optional<THttpServerResponse>(const THttpServerHead&)>;
// Whether the body of this head waits for HeadCheck (when it has not all
// come with the head). Called on the I/O thread for every head that
// announces a body, as THttpBodyLimit.
using THttpHeadCheckOf = std::function<bool(const THttpServerHead&)>;

// Judges a body as it is read, piece by piece in arrival order, on the I/O
// thread (quick, never raising): an answer refuses the request there and
// then, the rest of its body unread and the worker never asked; none lets
// the reading go on. Called once more with an empty piece when the body is
// whole.
using THttpBodyJudge = std::function<std::optional<THttpServerResponse>(std::string_view piece)>;
// The judge of the body of this head; an empty one: none. Called on the I/O
// thread for every head that announces a body, as THttpBodyLimit.
using THttpBodyJudgeOf = std::function<THttpBodyJudge(const THttpServerHead&)>;

// What the server did to a connection because of a limit.
enum class THttpRefusalKind {
  hrkCap,          // refused: the cap reached, nothing to give way
  hrkAddressLimit, // refused: its client holds MaxConnectionsPerAddress
  hrkClosedForShare, // an open connection closed to make room for another
                     // (a newcomer, or a terminal at work)
  hrkTooSlow         // an open connection closed: its header block, body or
                     // answer fell behind its time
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
  THttpBodyLimit BodyLimitOf;  // may be empty: BodyLimit for every request
  THttpHeadCheck HeadCheck;    // may be empty: nothing is refused from its head
  THttpHeadCheckOf CheckHeadOf;  // may be empty: no head beyond the above
  THttpBodyJudgeOf JudgeOf;      // may be empty: no body is judged as it is read
  size_t HeaderLimit = 65536;
  std::chrono::milliseconds IdleTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds HeadTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds BodyDeadline = kHttpBodyDeadline;
  size_t MinBodyRate = kHttpMinBodyRate;  // bytes a second; 0: BodyDeadline alone
  std::chrono::milliseconds AnswerDeadline = kHttpAnswerDeadline;
  size_t MinAnswerRate = kHttpMinAnswerRate;  // bytes a second; 0: AnswerDeadline alone
  std::chrono::milliseconds ProgressGrace = kHttpProgressGrace;
  THttpClientOf ClientOf;  // may be empty: every client a stranger
  size_t SendBuffer = kHttpSendBuffer;  // bytes; 0: the system's own
  size_t MaxConnections = kHttpMaxConnections;
  size_t MaxConnectionsPerAddress = kHttpConnectionsPerAddress;  // 0: the fair share alone
  size_t BodyPool = 32 * 1048576;
  size_t HandshakeThreads = kHttpHandshakeThreads;  // 1 at least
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
  size_t ClosedForShares = 0; // since Start: closed to make room for another
  size_t ClosedAsSlow = 0;    // since Start: closed for a header block, body or
                              // answer behind its time
  size_t AcceptErrors = 0;    // since Start: accept calls that failed
  size_t SetAside = 0;        // requests set aside and not yet taken again
  size_t Handshakes = 0;      // TLS handshakes on the pool now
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
  // Requests (and heads) waiting for the worker, of every client (not
  // counting the one it runs). Any thread.
  size_t PendingRequests() const;
  THttpServerLoad Load() const;
  // Any thread: every request set aside is due now, and is handed to the
  // handler again in its client's turn, before that client's later
  // requests. Nothing while stopped.
  void Wake();

 private:
  class Impl;
  THttpServerOptions options_;
  THttpServerHandler handler_;
  std::vector<THttpUrlPrefix> prefixes_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trelvik
