// TWmsApiDispatcher: turns every request the HTTP server receives into an
// answer. Paths under "/api/" go through the route table (wms_api.h) and one
// fixed road; other paths are the web client's files (web_content.h).
//
// The API road, in order:
//   route look-up          404 "brak" (no route has the path), 405 "metoda"
//                          (a route has it with another method)
//   public routes          413 "dane" for a body over 65,536 bytes, unread;
//                          400 "dane" (as for the body below) for one that
//                          cannot be a JSON object, as soon as that shows
//                          while it is read (JudgeBody), the rest unread
//   session                routes that need one (session and company
//                          levels): 401 "sesja" without a live session of
//                          an active user from the headers, whatever the
//                          body (it is not read); a session whose user,
//                          operator or terminal row is gone or is not the
//                          one it was opened on is ended with its 401
//   (the steps so far need only the head: CheckHead runs them before the
//   body of a route that needs a session is read (unless it came whole
//   with its head), for a head that declares a body over its route's limit,
//   which is then not read at all, and before "100 Continue" is sent to one
//   that waits for it; so a token that is no live session costs its
//   request no body)
//   body                   413 "dane" over 1,048,576 bytes; 400 "dane" for a
//                          non-empty body that is not a JSON object or
//                          nests deeper than 64 levels
//   company                company routes: 409 "firma", 403 "firma",
//                          403 "uprawnienia", 409 "magazyn"
//   modifying routes       400 "operacja" without a valid "X-Wms-Operacja";
//                          a stored answer for the id is sent again to the
//                          user who stored it (from any session) for the
//                          same method, path, query and body, and the
//                          handler does not run; another user, or the same
//                          id with another request, gets 409 "operacja" and
//                          nothing runs; otherwise the handler runs
//                          in one transaction together with storing its
//                          answer and the request's hash under the id; an
//                          I/O error on the way (the commit's included) is
//                          503 "zapis": saved or not, the terminal repeats
//                          it with the same id; a GET route's handler runs
//                          in one read transaction (one state of the
//                          database, never the write lock)
//   other writes           a POST route that stores no answer runs in one
//                          transaction too (what a refusal wrote stays);
//                          registration waits for the write lock at most
//                          250 ms, then 503 "zajeta"; a login as a
//                          terminal's write (below), so its token is handed
//                          out only with its session committed
//   the write lock         a write that finds another program holding the
//                          lock is set aside (answered Later: the worker
//                          serves the other requests meanwhile) and tries
//                          again until its budget (the busy timeout; 250 ms
//                          for registration) is over, then 503
//                          "zajeta"; a terminal's next write waits behind
//                          the one set aside (wms_write_lock.h); a request
//                          of a session that waited for the lock while
//                          another program committed is authenticated again
//                          under it, so a session ended meanwhile writes
//                          nothing (401)
//   PIN hashes             a login's hash is worked out on the hash pool
//                          (wms_pin_hash_pool.h), the login set aside till
//                          it is done
//   answer                 200 {"ok":true,"dane":...}, or
//                          {"ok":false,"blad":{"kod":...,"komunikat":...}}:
//                          EWmsApiError with its own status and code; a
//                          broken WMS, stock or terminal rule 400 "blad";
//                          a number of the request out of range or not
//                          whole where it must be (EJsonConvertError,
//                          ECurrencyOverflow) 400 "dane"; the database
//                          locked past the busy timeout (EDatabaseBusy)
//                          503 "zajeta"; anything else 500 "serwer", logged
// Every API answer carries "Content-Type" "application/json; charset=utf-8",
// "Cache-Control" "no-store" and "X-Content-Type-Options" "nosniff".
//
// Usage (the server runtime):
//   TWmsApiServices services(&connection, &users, &products, &wms, &terminals,
//                            version);
//   TWmsApiDispatcher dispatcher(&services);
//   TWmsHttpServer http(prefixes, [&](const TWmsHttpRequest& r) {
//     return dispatcher.Serve(r);
//   }, tls, perAddress, onRefusal, dispatcher.HeadRoad());
//   dispatcher.SetWake([&] { http.Wake(); });
//   ...
//   dispatcher.SetWake({});  // before the HTTP server goes
// The routes must be registered (the endpoint units' Register*Routes)
// before the first request. The dispatcher borrows the services, which must
// outlive it. Its state is what authentication read, kept between requests
// while nothing behind it changes (wms_api_auth_cache.h), and the writes
// waiting for the lock (wms_write_lock.h). Serve and Handle run on one
// thread (the HTTP server's worker), one request at a time, on the one
// database connection; only Wake and SetWake take a lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/http_types.h"
#include "server/json_text.h"
#include "server/wms_api.h"
#include "server/wms_api_auth_cache.h"
#include "server/wms_api_context.h"
#include "server/wms_write_lock.h"

namespace trelvik {

// The largest request body the API accepts, in bytes: of a route that
// needs a session, once the session is found.
inline constexpr size_t kWmsApiMaxBody = 1048576;
// The largest body of a public route (registration, login, the status),
// which anyone may send.
inline constexpr size_t kWmsApiMaxPublicBody = 65536;

class TWmsApiDispatcher {
 public:
  // Raises EArgumentNilException "Dyspozytor API WMS wymaga repozytoriów
  // serwera." for a null bundle.
  explicit TWmsApiDispatcher(TWmsApiServices* services);

  // Stops the PIN hash pool's calls of Wake.
  ~TWmsApiDispatcher();
  TWmsApiDispatcher(const TWmsApiDispatcher&) = delete;
  TWmsApiDispatcher& operator=(const TWmsApiDispatcher&) = delete;

  TWmsApiServices& Services() const { return *FServices; }

  // The answer to one request, or "not yet" (TWmsHttpResponse::Later) for a
  // request that waits for the write lock or a PIN hash: the HTTP server's
  // handler, which hands the same request (the same Id) back no later than
  // RetryAt, or at once after Wake. Never raises (an escaping exception is
  // logged and answered 500 "serwer").
  TWmsHttpResponse Serve(const TWmsHttpRequest& request);
  // The answer to one request, waiting in place for what Serve sets aside:
  // for callers in process (tools, tests), never "not yet". A request
  // without an Id gets one of its own (from 2^62 on).
  TWmsHttpResponse Handle(const TWmsHttpRequest& request);
  // What Wake calls besides waking Handle: the HTTP server's Wake; an empty
  // function none. Once SetWake returns, the function it replaced is no
  // longer running.
  void SetWake(std::function<void()> wake);
  // Any thread: the requests set aside come back now (a write got the lock,
  // a PIN hash is done).
  void Wake();

  // The most body the route of this method and path takes:
  // kWmsApiMaxPublicBody for a public route (and for any path no route
  // has, whose body nothing reads), kWmsApiMaxBody for the others. Reads
  // only the route table: callable on the HTTP server's I/O thread.
  static size_t BodyLimit(const std::string& method, const std::string& path);
  // Whether the route of this method and path needs a session (the session
  // and company levels): its head goes to CheckHead before its body is
  // read. Reads only the route table, as BodyLimit.
  static bool NeedsSession(const std::string& method, const std::string& path);
  // The road's answer from the head alone, for a head whose body is not yet
  // read (Body empty) and whose Content-Length declares its length: 404 or
  // 405, the public routes' 413, a session route's 401 "sesja", then 413
  // for a body over kWmsApiMaxBody; outside the API 405 for a method other
  // than GET and HEAD and 413 over kWmsApiMaxPublicBody. Nothing when the
  // request may send its body. Never raises.
  std::optional<TWmsHttpResponse> CheckHead(const TWmsHttpRequest& head);
  // The judge of a public route's body as it is read (none for the other
  // routes and paths): a body that cannot be the one JSON object such a
  // route takes (TJsonObjectShape; with a member the route does not name,
  // TWmsApiRoute::BodyMembers) gets the road's 400 "dane" from the
  // piece where that shows, the rest unread and the worker never asked, as
  // the road would answer it whole; so a stranger's body costs the worker
  // nothing. Reads only the route table, as BodyLimit.
  static TWmsBodyJudge JudgeBody(const std::string& method, const std::string& path);
  // BodyLimit, NeedsSession, CheckHead and JudgeBody for the HTTP server
  // (http_server_adapter.h), and the live sessions' devices by the token of
  // a head's "Authorization: Bearer" (TWmsLiveSessions).
  TWmsHttpHeadRoad HeadRoad();

  // The failure envelope with the status, code and message, and the members
  // of `more` (an object) after them.
  static TWmsHttpResponse ErrorJson(int status, std::string_view code, std::string_view message,
                                    const TJson& more = nullptr);
  // The success envelope text {"ok":true,"dane":value}.
  static std::string OkJson(const TJson& value);

 private:
  // The answer, as Serve's, raising EWmsApiLater for "not yet".
  TWmsHttpResponse Answer(const TWmsHttpRequest& request);
  TWmsHttpResponse Dispatch(const TWmsHttpRequest& request);
  // The steps of the road that need only the head, for a body of `length`
  // bytes: the public routes' limit, the session of a route that needs one,
  // the limit of every body. The answer when one refuses; otherwise the
  // context made (with the session) and what authentication read (null for
  // a public route).
  std::optional<TWmsHttpResponse> Admit(const TWmsHttpRequest& request, const TWmsApiRoute& route,
                                        uint64_t length, std::optional<TWmsApiContext>& context,
                                        TWmsAuthRead*& read);
  // Fills the context's session and user from the request's headers, or
  // raises EWmsApiError 401 "sesja"; returns what was read for the token
  // (borrowed from the cache, valid until the next authentication).
  TWmsAuthRead& AuthenticateSession(TWmsApiContext& context);
  // A company route, after AuthenticateSession: fills the context's
  // company, access and the user with the company's role permissions, or
  // raises EWmsApiError (409 "firma", 403 "firma", 403 "uprawnienia", 409
  // "magazyn").
  void AuthorizeCompany(TWmsApiContext& context, TWmsAuthRead& read);
  // The handler's envelope text; a modifying route runs it in the
  // transaction that stores the answer, or answers the stored text.
  std::string Run(const TWmsApiRoute& route, TWmsApiContext& context);
  // A POST route that stores no answer (registration, login, logout, the
  // company choice): in one write transaction, committed also when the
  // route refuses.
  std::string RunWrite(const TWmsApiRoute& route, TWmsApiContext& context);
  // Takes the write lock for the route's request (wms_write_lock.h; raises
  // EWmsApiLater while it waits, EDatabaseBusy when its budget is over)
  // and, when another program committed since authentication,
  // authenticates again inside the transaction (raising what
  // AuthenticateSession and AuthorizeCompany raise, the transaction then
  // rolled back).
  void BeginWrite(const TWmsApiRoute& route, TWmsApiContext& context);
  // The write lock for request `id` (raising as BeginWrite).
  void TakeWriteLock(uint64_t id, const std::string& writer, int budgetMs);
  // Ends the session authentication refuses for good: in the request's
  // write transaction when one is open, else in one of its own, taking the
  // write lock as writes do for the request `id`.
  void EndSession(int sessionId, uint64_t id, TWmsSessionEnd reason);
  // The answer to an exception caught on the API road.
  TWmsHttpResponse Failure(const TWmsHttpRequest& request, std::exception_ptr error);

  TWmsApiServices* FServices;  // borrowed
  TWmsAuthCache FAuth;
  TWmsLiveSessions FLive;
  TWmsWriteLock FWriteLock;
  uint64_t FOwnIds = 0;  // ids Handle gave
  // Wakes: their count (Handle waits for it to move) and the HTTP server's.
  std::mutex FWakeMutex;
  std::condition_variable FWoken;
  uint64_t FWakes = 0;
  std::mutex FWakeCallMutex;  // held while FWakeCall runs or changes
  std::function<void()> FWakeCall;
};

}  // namespace trelvik
