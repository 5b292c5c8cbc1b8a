#include "server/wms_api_dispatcher.h"

#include "foundation/company_repository.h"
#include "foundation/log.h"
#include "platform/db/sqlite_driver.h"
#include "platform/db/transaction.h"
#include "platform/currency.h"
#include "platform/error.h"
#include "platform/text.h"
#include "server/json_fields.h"
#include "server/service_host.h"
#include "server/web_content.h"
#include "server/wms_terminal.h"
#include "stock/product_model.h"
#include "wms/wms_model.h"

namespace trelvik {
namespace {

// The headers the dispatcher reads.
constexpr const char* kAuthorizationHeader = "Authorization";
constexpr const char* kTerminalHeader = "X-Wms-Terminal";
constexpr const char* kOperationHeader = "X-Wms-Operacja";

[[noreturn]] void Refuse(int status, const char* code, const std::string& message) {
  throw EWmsApiError(status, code, message);
}

// An I/O error once the operation began to write: its transaction may be in
// the file or not (a crash's recovery keeps what reached it), so the terminal
// must repeat it with the same id, and the stored answer tells which.
constexpr char kUnknownOutcomeMessage[] =
    "Błąd zapisu bazy danych - nie wiadomo, czy operacja została zapisana. Ponów ją z tym samym "
    "identyfikatorem operacji.";

// Whether the exception is a refusal by the rules (answered 4xx), after
// which what a handler wrote outside the dispatcher's transaction stays.
bool IsRefusal(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EWmsApiError& e) {
    return e.Status() < 500;
  } catch (const EWmsError&) {
    return true;
  } catch (const EProductError&) {
    return true;
  } catch (const EWmsTerminalError&) {
    return true;
  } catch (const EJsonConvertError&) {
    return true;
  } catch (const ECurrencyOverflow&) {
    return true;
  } catch (...) {
    return false;
  }
}

void RollbackQuietly(TUniConnection& connection) {
  try {
    if (connection.InTransaction()) connection.Rollback();
  } catch (const std::exception&) {
    // The transaction ended with the failure that brought us here.
  }
}

// The request's write transaction after a failure: committed after a
// refusal by the rules (what was written up to it stays, as each write
// would have on its own), rolled back otherwise.
void CommitRefusal(TUniConnection& connection, std::exception_ptr error) {
  if (!connection.InTransaction()) return;
  if (IsRefusal(error))
    connection.Commit();
  else
    RollbackQuietly(connection);
}

TWmsHttpResponse BodyTooLarge() {
  return TWmsApiDispatcher::ErrorJson(413, "dane", "Za duża treść żądania.");
}

TWmsHttpResponse NotAnObject() {
  return TWmsApiDispatcher::ErrorJson(400, "dane",
                                      "Nieprawidłowa treść żądania (oczekiwano obiektu JSON).");
}

// The judge of a body of the route: its members when it names them.
TJsonObjectShape ShapeOf(const TWmsApiRoute& route) {
  return route.BodyMembers ? TJsonObjectShape(*route.BodyMembers) : TJsonObjectShape();
}

bool IsApiPath(std::string_view path) {
  return StartsWithAscii(path, "/api/") || SameTextAscii(path, "/api");
}

// Only the web client's files are outside the API, read with GET and HEAD.
bool IsFileMethod(std::string_view method) {
  return SameTextAscii(method, "GET") || SameTextAscii(method, "HEAD");
}

TWmsHttpResponse MethodNotAllowed() {
  return TWmsApiDispatcher::ErrorJson(405, "metoda", "Niedozwolona metoda.");
}

// The request's route, or the answer when no route has its path and method.
std::optional<TWmsHttpResponse> RouteFor(const TWmsHttpRequest& request, TWmsApiRoute& route) {
  bool methodMismatch = false;
  if (FindRoute(request.Method, request.Path, route, methodMismatch)) return std::nullopt;
  if (methodMismatch)
    return TWmsApiDispatcher::ErrorJson(
        405, "metoda", "Niedozwolona metoda " + request.Method + " dla " + request.Path + ".");
  return TWmsApiDispatcher::ErrorJson(404, "brak", "Nieznana ścieżka API: " + request.Path);
}

// The body's length as the head's Content-Length declares it; 0 when it
// declares none (the HTTP server has refused a malformed one).
uint64_t DeclaredBodyLength(const TWmsHttpRequest& head) {
  const std::string text = Trim(RequestHeader(head, "Content-Length"));
  uint64_t length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (length > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    length = length * 10 + digit;
  }
  return length;
}

// The token of "Authorization: Bearer <token>"; empty for another scheme.
std::string BearerTokenOf(const std::string& authorization) {
  const std::string value = Trim(authorization);
  if (!StartsWithAscii(value, "Bearer ")) return {};
  return Trim(std::string_view(value).substr(7));
}
std::string BearerToken(const TWmsHttpRequest& request) {
  return BearerTokenOf(RequestHeader(request, kAuthorizationHeader));
}

}  // namespace

TWmsApiDispatcher::TWmsApiDispatcher(TWmsApiServices* services) : FServices(services) {
  if (!services) throw EArgumentNilException("Dyspozytor API WMS wymaga repozytoriów serwera.");
  FWriteLock.SetWake([this] { Wake(); });
  FServices->PinHashes().SetDone([this] { Wake(); });
}

TWmsApiDispatcher::~TWmsApiDispatcher() { FServices->PinHashes().SetDone({}); }

void TWmsApiDispatcher::SetWake(std::function<void()> wake) {
  std::lock_guard call(FWakeCallMutex);
  FWakeCall = std::move(wake);
}

void TWmsApiDispatcher::Wake() {
  {
    std::lock_guard lock(FWakeMutex);
    ++FWakes;
  }
  FWoken.notify_all();
  std::lock_guard call(FWakeCallMutex);
  if (FWakeCall) FWakeCall();
}

TWmsHttpResponse TWmsApiDispatcher::Serve(const TWmsHttpRequest& request) {
  try {
    TWmsHttpResponse response = Answer(request);
    // Answered: the terminal's next write may go on, and no hash is wanted.
    FWriteLock.Done(request.Id);
    FServices->PinHashes().Forget(request.Id);
    return response;
  } catch (const EWmsApiLater& later) {
    TWmsHttpResponse response;
    response.Later = true;
    response.RetryAt = later.RetryAt();
    return response;
  }
}

TWmsHttpResponse TWmsApiDispatcher::Handle(const TWmsHttpRequest& request) {
  TWmsHttpRequest own = request;
  if (own.Id == 0) own.Id = (uint64_t{1} << 62) + ++FOwnIds;
  for (;;) {
    uint64_t wakes = 0;
    {
      std::lock_guard lock(FWakeMutex);
      wakes = FWakes;
    }
    TWmsHttpResponse response = Serve(own);
    if (!response.Later) return response;
    std::unique_lock lock(FWakeMutex);
    FWoken.wait_until(lock, response.RetryAt, [&] { return FWakes != wakes; });
  }
}

TWmsHttpResponse TWmsApiDispatcher::ErrorJson(int status, std::string_view code,
                                              std::string_view message, const TJson& more) {
  TJson error = TJson::object();
  error["kod"] = std::string(code);
  error["komunikat"] = std::string(message);
  if (more.is_object())
    for (auto member = more.begin(); member != more.end(); ++member)
      error[member.key()] = member.value();
  TJson envelope = TJson::object();
  envelope["ok"] = false;
  envelope["blad"] = std::move(error);
  return JsonResponse(status, WriteJson(envelope));
}

std::string TWmsApiDispatcher::OkJson(const TJson& value) {
  return "{\"ok\":true,\"dane\":" + WriteJson(value) + "}";
}

TWmsHttpResponse TWmsApiDispatcher::Answer(const TWmsHttpRequest& request) {
  try {
    if (IsApiPath(request.Path)) return Dispatch(request);
    if (!IsFileMethod(request.Method)) return MethodNotAllowed();
    TWmsHttpResponse response;
    if (ServeWebFile(request.Path, response)) return response;
    return ErrorJson(404, "brak", "Nie ma pliku " + request.Path);
  } catch (const EWmsApiLater&) {
    throw;
  } catch (const std::exception& e) {
    LogError("Serwer WMS: " + ExceptionLine(e));
    return ErrorJson(500, "serwer", std::string("Błąd serwera WMS: ") + e.what());
  } catch (...) {
    LogError("Serwer WMS: nieznany wyjątek");
    return ErrorJson(500, "serwer", "Błąd serwera WMS: nieznany wyjątek");
  }
}

size_t TWmsApiDispatcher::BodyLimit(const std::string& method, const std::string& path) {
  return NeedsSession(method, path) ? kWmsApiMaxBody : kWmsApiMaxPublicBody;
}

std::optional<TWmsHttpResponse> TWmsApiDispatcher::CheckHead(const TWmsHttpRequest& head) {
  const uint64_t length = DeclaredBodyLength(head);
  if (!IsApiPath(head.Path)) {
    if (!IsFileMethod(head.Method)) return MethodNotAllowed();
    if (length > kWmsApiMaxPublicBody) return BodyTooLarge();
    return std::nullopt;
  }
  TWmsApiRoute route;
  if (auto missing = RouteFor(head, route)) return missing;
  std::optional<TWmsApiContext> context;
  TWmsAuthRead* read = nullptr;
  try {
    return Admit(head, route, length, context, read);
  } catch (const EWmsApiLater&) {
    // A head cannot wait (its Id is 0, so the write lock refuses at once).
    return ErrorJson(503, "zajeta", kDatabaseBusyMessage);
  }
}

bool TWmsApiDispatcher::NeedsSession(const std::string& method, const std::string& path) {
  TWmsApiRoute route;
  bool methodMismatch = false;
  return IsApiPath(path) && FindRoute(method, path, route, methodMismatch) &&
         route.Auth != TWmsApiAuth::waaPublic;
}

TWmsBodyJudge TWmsApiDispatcher::JudgeBody(const std::string& method, const std::string& path) {
  TWmsApiRoute route;
  bool methodMismatch = false;
  if (!IsApiPath(path) || !FindRoute(method, path, route, methodMismatch) ||
      route.Auth != TWmsApiAuth::waaPublic)
    return {};
  return [shape = ShapeOf(route)](std::string_view piece) mutable
         -> std::optional<TWmsHttpResponse> {
    if (shape.Take(piece)) return std::nullopt;
    return NotAnObject();
  };
}

TWmsHttpHeadRoad TWmsApiDispatcher::HeadRoad() {
  TWmsHttpHeadRoad road;
  road.BodyLimit = &TWmsApiDispatcher::BodyLimit;
  road.JudgeBody = &TWmsApiDispatcher::JudgeBody;
  road.ChecksFirst = &TWmsApiDispatcher::NeedsSession;
  road.Check = [this](const TWmsHttpRequest& head) { return CheckHead(head); };
  road.LiveSession = [this](const std::string& authorization) -> std::optional<std::string> {
    try {
      const std::string token = BearerTokenOf(authorization);
      if (token.empty()) return std::nullopt;
      return FLive.DeviceOf(HashSessionToken(token));
    } catch (...) {
      return std::nullopt;
    }
  };
  return road;
}

std::optional<TWmsHttpResponse> TWmsApiDispatcher::Admit(const TWmsHttpRequest& request,
                                                         const TWmsApiRoute& route,
                                                         uint64_t length,
                                                         std::optional<TWmsApiContext>& context,
                                                         TWmsAuthRead*& read) {
  // Anyone may call a public route: a body longer than any of theirs is
  // refused unread.
  const bool isPublic = route.Auth == TWmsApiAuth::waaPublic;
  if (isPublic && length > kWmsApiMaxPublicBody) return BodyTooLarge();
  context.emplace(request, *FServices);
  try {
    // A route that needs a session finds it from the headers before the
    // body is looked at: without one, whatever the body holds is refused
    // unread.
    if (!isPublic) read = &AuthenticateSession(*context);
  } catch (...) {
    return Failure(request, std::current_exception());
  }
  if (length > kWmsApiMaxBody) return BodyTooLarge();
  return std::nullopt;
}

TWmsHttpResponse TWmsApiDispatcher::Dispatch(const TWmsHttpRequest& request) {
  TWmsApiRoute route;
  if (auto missing = RouteFor(request, route)) return *missing;
  std::optional<TWmsApiContext> admitted;
  TWmsAuthRead* read = nullptr;
  if (auto refused = Admit(request, route, request.Body.size(), admitted, read)) return *refused;
  TWmsApiContext& context = *admitted;
  try {
    const std::string text = Trim(RequestBodyText(request));
    if (!text.empty()) {
      // What cannot be an object of the route is refused before it is
      // parsed.
      TJsonObjectShape shape = ShapeOf(route);
      TJson parsed;
      if (!shape.Take(text) || !shape.Take({}) || !TryParseJson(text, parsed) ||
          !parsed.is_object())
        return NotAnObject();
      context.SetBody(std::move(parsed));
    }
    if (route.Auth == TWmsApiAuth::waaCompany) AuthorizeCompany(context, *read);
    return JsonResponse(200, Run(route, context));
  } catch (...) {
    return Failure(request, std::current_exception());
  }
}

std::string TWmsApiDispatcher::Run(const TWmsApiRoute& route, TWmsApiContext& context) {
  if (!route.Modifies) {
    if (!SameTextAscii(context.Request().Method, "GET")) return RunWrite(route, context);
    // A GET answers from one state of the database and never waits for
    // the write lock another program holds.
    TReadTransaction read(FServices->Connection());
    return OkJson(route.Handler(context).value_or(TJson::object()));
  }
  const TWmsHttpRequest& request = context.Request();
  const std::string operationId = Trim(RequestHeader(request, kOperationHeader));
  if (!IsValidOperationId(operationId))
    Refuse(400, "operacja", "Brak identyfikatora operacji terminala (nagłówek X-Wms-Operacja).");
  context.SetOperationId(operationId);
  // The stored answer belongs to this request alone: a repeat must send the
  // same route and body.
  const std::string requestHash = HashOperationRequest(request.Method, request.Path, request.Query,
                                                       Trim(RequestBodyText(request)));
  TWmsTerminalRepository& terminals = FServices->Terminals();
  std::string stored;
  std::string storedHash;
  int owner = 0;
  if (terminals.FindOperation(operationId, stored, owner, storedHash)) {
    // Only the user who sent the operation gets its answer again (from any
    // of their sessions, so a retry after a new login still gets it).
    if (owner == 0 || owner != context.Session().UserId)
      Refuse(409, "operacja",
             "Identyfikator operacji " + operationId +
                 " został już użyty przez innego użytkownika - operacja nie została wykonana.");
    // An answer stored before requests were hashed is sent as it is.
    if (!storedHash.empty() && storedHash != requestHash)
      Refuse(409, "operacja",
             "Identyfikator operacji " + operationId +
                 " został już użyty do innej operacji - ta operacja nie została wykonana.");
    return stored;
  }
  TUniConnection& connection = FServices->Connection();
  BeginWrite(route, context);
  try {
    std::string answer = OkJson(route.Handler(context).value_or(TJson::object()));
    terminals.SaveOperation(operationId, context.Session().Id, answer, requestHash);
    connection.Commit();
    return answer;
  } catch (const EDatabaseIoError& e) {
    RollbackQuietly(connection);
    LogError(Format("Serwer WMS: %s %s - operacja %s: %s", request.Method, request.Path,
                    operationId, ExceptionLine(e)));
    Refuse(503, "zapis", kUnknownOutcomeMessage);
  } catch (const EDatabaseBusy&) {
    // A statement of the write found a lock it would have to wait for (SQL
    // Server: a count's position behind a move in flight, or the victim of
    // a deadlock): nothing was written, and the request is set aside and
    // tried again as a write that finds the database locked is, until its
    // budget from its first try ends.
    RollbackQuietly(connection);
    TWmsWriteLock::TMoment retryAt;
    if (!FWriteLock.Retry(request.Id, TWmsWriteLock::BusyTimeoutMs(connection), retryAt)) throw;
    throw EWmsApiLater(retryAt);
  } catch (...) {
    if (connection.InTransaction()) connection.Rollback();
    throw;
  }
}

void TWmsApiDispatcher::TakeWriteLock(uint64_t id, const std::string& writer, int budgetMs) {
  TWmsWriteLock::TMoment retryAt;
  if (!FWriteLock.Begin(FServices->Connection(), id, writer, budgetMs, retryAt))
    throw EWmsApiLater(retryAt);
}

void TWmsApiDispatcher::BeginWrite(const TWmsApiRoute& route, TWmsApiContext& context) {
  TUniConnection& connection = FServices->Connection();
  // Anyone may register: registration waits for the lock another program
  // holds only briefly, then answers 503 "zajeta"; a login up to the busy
  // timeout, as a terminal's writes do, these in the order it sent them.
  const bool isPublic = route.Auth == TWmsApiAuth::waaPublic;
  if (isPublic) {
    TakeWriteLock(context.Request().Id, "",
                  route.WaitsAsWrites ? TWmsWriteLock::BusyTimeoutMs(connection)
                                      : kPublicWriteWaitMs);
  } else {
    TakeWriteLock(context.Request().Id, "t:" + std::to_string(context.Session().TerminalId),
                  TWmsWriteLock::BusyTimeoutMs(connection));
  }
  if (isPublic || !FAuth.OthersCommitted(connection)) return;
  // Another program committed while this request waited: the session, the
  // user or their rights may have ended meanwhile, so what authentication
  // read is read again under the lock, where nothing can change it.
  try {
    TWmsAuthRead& read = AuthenticateSession(context);
    if (route.Auth == TWmsApiAuth::waaCompany) AuthorizeCompany(context, read);
  } catch (...) {
    // What authentication wrote with its refusal (the session's activity,
    // the session ended) stays; nothing else was written yet.
    CommitRefusal(connection, std::current_exception());
    throw;
  }
}

std::string TWmsApiDispatcher::RunWrite(const TWmsApiRoute& route, TWmsApiContext& context) {
  // What a refusal wrote (a failed login counted, a terminal registered
  // before its approval is refused) stays, as each write would have on its
  // own.
  TUniConnection& connection = FServices->Connection();
  BeginWrite(route, context);
  try {
    std::string answer = OkJson(route.Handler(context).value_or(TJson::object()));
    connection.Commit();
    return answer;
  } catch (...) {
    CommitRefusal(connection, std::current_exception());
    throw;
  }
}

void TWmsApiDispatcher::EndSession(int sessionId, uint64_t id, TWmsSessionEnd reason) {
  TUniConnection& connection = FServices->Connection();
  TWmsTerminalRepository& terminals = FServices->Terminals();
  if (connection.InTransaction()) {
    terminals.EndSession(sessionId, reason);  // the request's, under the lock
    return;
  }
  TakeWriteLock(id, "", TWmsWriteLock::BusyTimeoutMs(connection));
  try {
    terminals.EndSession(sessionId, reason);
    connection.Commit();
  } catch (...) {
    RollbackQuietly(connection);
    throw;
  }
}

TWmsHttpResponse TWmsApiDispatcher::Failure(const TWmsHttpRequest& request,
                                            std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EWmsApiLater&) {
    throw;  // not a failure: the request comes back
  } catch (const EWmsApiError& e) {
    return ErrorJson(e.Status(), e.Code(), e.what(), e.More());
  } catch (const EDatabaseBusy& e) {
    // Another program kept the database locked past the busy timeout;
    // nothing of the request was written, it may be sent again.
    return ErrorJson(503, "zajeta", e.what());
  } catch (const EWmsError& e) {
    return ErrorJson(400, "blad", e.what());
  } catch (const EProductError& e) {
    return ErrorJson(400, "blad", e.what());
  } catch (const EWmsTerminalError& e) {
    return ErrorJson(400, "blad", e.what());
  } catch (const EJsonConvertError& e) {
    // A number in the request that is no whole number or out of range.
    return ErrorJson(400, "dane", e.what());
  } catch (const ECurrencyOverflow& e) {
    // A quantity beyond what the books can hold.
    return ErrorJson(400, "dane", e.what());
  } catch (const std::exception& e) {
    LogError(Format("Serwer WMS: %s %s - %s", request.Method, request.Path, ExceptionLine(e)));
    return ErrorJson(500, "serwer", std::string("Błąd serwera WMS: ") + e.what());
  } catch (...) {
    LogError(Format("Serwer WMS: %s %s - nieznany wyjątek", request.Method, request.Path));
    return ErrorJson(500, "serwer", "Błąd serwera WMS: nieznany wyjątek");
  }
}

TWmsAuthRead& TWmsApiDispatcher::AuthenticateSession(TWmsApiContext& context) {
  const TWmsHttpRequest& request = context.Request();
  const std::string token = BearerToken(request);
  if (token.empty()) Refuse(401, "sesja", "Zaloguj się na terminalu.");
  TWmsTerminalRepository& terminals = FServices->Terminals();
  TUniConnection& connection = FServices->Connection();
  const std::string hash = HashSessionToken(token);
  // A token refused here is no longer a terminal at work's; one that passes
  // is, for the HTTP server's next heads.
  try {
    // The rows behind the sessions changed: those ended meanwhile are no
    // terminal at work's from this request on, used or not.
    if (FAuth.Begin(connection) && FLive.Any()) FLive.Retain(terminals.OpenSessionTokenHashes());
    TWmsAuthRead* read = FAuth.Find(hash);
    if (!read) {
      TWmsTerminalSession stored;
      TWmsTerminalDevice terminal;
      const TWmsSessionRead found = terminals.ReadSession(hash, stored, terminal);
      if (found == TWmsSessionRead::wsrNone)
        Refuse(401, "sesja", SessionEndText(TWmsSessionEnd::wseUnknown, true));
      if (found != TWmsSessionRead::wsrFound) {
        // A row the session rests on is gone or is another's now: the session
        // ends, so a row that takes the old id later revives nothing. One that
        // ended before keeps its reason (unknown when it ended before reasons
        // were kept).
        if (!stored.Ended) EndSession(stored.Id, request.Id, SessionEndOf(found));
        Refuse(401, "sesja",
               SessionEndText(stored.Ended ? stored.EndReason : SessionEndOf(found),
                              found != TWmsSessionRead::wsrUserGone));
      }
      read = &FAuth.Keep(hash, stored, terminal);
    }
    auto userFound = [&] {
      if (!read->UserRead) {
        read->UserFound =
            FServices->Users().FindById(read->Session.UserId, read->User) && read->User.IsActive;
        read->UserRead = true;
      }
      return read->UserFound;
    };
    TWmsTerminalSession session = read->Session;
    if (!terminals.ContinueSession(session, read->Terminal)) {
      // Why it ended, as recorded (the user's state tells what was not), or
      // why it is no longer live.
      const bool needsUser = session.Ended && (session.EndReason == TWmsSessionEnd::wseUnknown ||
                                               session.EndReason == TWmsSessionEnd::wseUserInactive);
      Refuse(401, "sesja",
             SessionRefusalText(session, read->Terminal, terminals.Clock()(),
                                !needsUser || userFound()));
    }
    FAuth.Settle(connection);  // the activity written, if it was due
    const std::string deviceId = Trim(RequestHeader(request, kTerminalHeader));
    if (!deviceId.empty() && read->Terminal.DeviceId != deviceId)
      Refuse(401, "sesja", "Sesja należy do innego terminala - zaloguj się ponownie.");
    if (!userFound()) {
      FAuth.Drop(hash);
      EndSession(session.Id, request.Id, TWmsSessionEnd::wseUserInactive);
      Refuse(401, "sesja", SessionEndText(TWmsSessionEnd::wseUserInactive, false));
    }
    context.SetSession(session);
    context.SetUser(read->User);
    FLive.Live(hash, read->Terminal.DeviceId);
    return *read;
  } catch (...) {
    FLive.Ended(hash);
    throw;
  }
}

void TWmsApiDispatcher::AuthorizeCompany(TWmsApiContext& context, TWmsAuthRead& read) {
  const TWmsTerminalSession& session = context.Session();
  if (session.CompanyId == 0) Refuse(409, "firma", "Wybierz firmę i magazyn.");
  if (!read.CompanyRead) {
    read.CompanyFound =
        FServices->Products().Companies().FindById(session.CompanyId, read.Company) &&
        CanAccessCompany(read.User, session.CompanyId);
    if (read.CompanyFound) {
      read.CompanyUser = read.User;
      FServices->Users().ApplyCompany(read.CompanyUser, session.CompanyId);
      read.Access = WmsAccessFor(read.CompanyUser);
      read.WmsEnabled = FServices->Wms().IsEnabled(session.CompanyId, session.WarehouseId);
    }
    read.CompanyRead = true;
  }
  if (!read.CompanyFound)
    Refuse(403, "firma", "Brak dostępu do firmy sesji - wybierz firmę ponownie.");
  context.SetUser(read.CompanyUser);
  context.SetCompany(read.Company);
  context.SetAccess(read.Access);
  if (!CanUseWmsTerminal(read.Access))
    Refuse(403, "uprawnienia",
           "Brak uprawnienia „Magazyn WMS - praca na terminalu” w tej firmie.");
  if (!read.WmsEnabled)
    Refuse(409, "magazyn",
           "WMS nie jest już włączony w magazynie sesji - wybierz magazyn ponownie.");
}

}  // namespace trelvik
