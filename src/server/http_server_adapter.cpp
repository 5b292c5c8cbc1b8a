/*
 * Stands between the platform's HTTP server and the terminal's handler, translating in both
 * directions. MakeOptions wraps the callbacks that judge a request from its head, so that they
 * receive a method name and decoded path instead of the raw head. A complete request goes through
 * ToWmsHttpRequest to the handler, and its answer returns through ToHttpServerResponse. An
 * std::exception from the handler or the head check becomes the same JSON 500. TWmsHttpServer owns
 * the server and the handler it calls, and passes starting, stopping and waking on.
 */
#include "server/http_server_adapter.h"

#include <exception>

#include "platform/argument_error.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// The request headers every client sends that the server lists first, in
// this order.
constexpr const char* kKnownHeaders[] = {
    "Cache-Control", "Connection", "Date", "Keep-Alive", "Pragma", "Trailer",
    "Transfer-Encoding", "Upgrade", "Via", "Warning", "Allow", "Content-Length",
    "Content-Type", "Content-Encoding", "Content-Language", "Content-Location", "Content-MD5",
    "Content-Range", "Expires", "Last-Modified", "Accept", "Accept-Charset", "Accept-Encoding",
    "Accept-Language", "Authorization", "Cookie", "Expect", "From", "Host", "If-Match",
    "If-Modified-Since", "If-None-Match", "If-Range", "If-Unmodified-Since", "Max-Forwards",
    "Proxy-Authorization", "Referer", "Range", "TE", "Translate", "User-Agent"};

// Verbs that have a number of their own but no name for the handler.
constexpr const char* kUnnamedVerbs[] = {"MOVE", "COPY", "PROPFIND", "PROPPATCH",
                                         "MKCOL", "LOCK", "UNLOCK", "SEARCH"};

bool IsKnownHeader(std::string_view name) {
  for (const char* known : kKnownHeaders)
    if (SameTextAscii(known, name)) return true;
  return false;
}

// "get" gives "GET", while "MOVE" gives an empty name. The head callbacks and the full request
// both use this, so a route is judged under the same method before and after its body is read.
std::string MethodName(const std::string& verb) {
  for (const char* unnamed : kUnnamedVerbs)
    if (verb == unnamed) return {};
  return UpperAscii(verb);
}

// The decoded path of a head's target, as the head road looks it up.
std::string HeadPath(const THttpServerHead& head) {
  // SplitUrl also fills the path in ToWmsHttpRequest, so a body limit or check chosen here applies
  // to the path the handler will see. The query is dropped.
  std::string path, query;
  SplitUrl(head.Target, path, query);
  return path;
}

// The answer to a request whose handler (or head check) raised.
THttpServerResponse HandlerFailure() {
  return ToHttpServerResponse(JsonResponse(500, kWmsHttpHandlerFailureJson));
}

THttpServerOptions MakeOptions(const std::vector<std::string>& prefixes, const TWmsHttpTls& tls,
                               size_t connectionsPerAddress, THttpRefusalHandler onRefusal,
                               TWmsHttpHeadRoad head) {
  THttpServerOptions options;
  options.Prefixes = prefixes;
  // Without a data folder the certificates are looked up in the relative folder "certs".
  options.CertificateFolder = tls.DataFolder.empty() ? "certs" : CombinePath(tls.DataFolder, "certs");
  options.CertificateThumbprint = tls.Thumbprint;
  options.MaxConnectionsPerAddress = connectionsPerAddress;
  options.AnswerHeaders = {{"X-Frame-Options", kWmsFrameOptions},
                           {"Content-Security-Policy", kWmsContentSecurityPolicy}};
  options.SecureAnswerHeaders = {{"Strict-Transport-Security", kWmsTransportSecurity}};
  options.OnRefusal = std::move(onRefusal);
  // Each callback is wrapped only when given; otherwise the option keeps the server's default. A
  // wrapper around an empty callback would look set and fail when called.
  if (head.BodyLimit) {
    options.BodyLimitOf = [limit = std::move(head.BodyLimit)](const THttpServerHead& request) {
      return limit(MethodName(request.Method), HeadPath(request));
    };
  }
  if (head.ChecksFirst) {
    options.CheckHeadOf = [checks = std::move(head.ChecksFirst)](const THttpServerHead& request) {
      return checks(MethodName(request.Method), HeadPath(request));
    };
  }
  if (head.LiveSession) {
    options.ClientOf = [live = std::move(head.LiveSession)](const THttpServerHead& request) {
      THttpClientClass client;
      for (const auto& [name, value] : request.Headers) {
        // The first Authorization header decides, found in any letter case: the loop ends after it
        // even when its token names no live session, and the client then keeps the default class.
        if (!SameTextAscii(name, "Authorization")) continue;
        if (std::optional<std::string> device = live(value)) {
          client.Working = true;
          client.Device = std::move(*device);
        }
        break;
      }
      return client;
    };
  }
  if (head.JudgeBody) {
    options.JudgeOf = [judges = std::move(head.JudgeBody)](const THttpServerHead& request) {
      // Asked once for the request, from its head; the judge it returns is then given the body
      // piece by piece, so it may keep state between pieces.
      TWmsBodyJudge judge = judges(MethodName(request.Method), HeadPath(request));
      // No judge for this route: an empty one is passed on, not a wrapper that would call an empty
      // function.
      if (!judge) return THttpBodyJudge();
      return THttpBodyJudge(
          [judge = std::move(judge)](std::string_view piece) -> std::optional<THttpServerResponse> {
            // No value lets the body go on; a response is the refusal to send.
            const std::optional<TWmsHttpResponse> refusal = judge(piece);
            if (!refusal) return std::nullopt;
            return ToHttpServerResponse(*refusal);
          });
    };
  }
  if (head.Check) {
    options.HeadCheck = [check = std::move(head.Check)](
                            const THttpServerHead& request) -> std::optional<THttpServerResponse> {
      // An exception from the check answers 500 and so refuses the request; it does not let it
      // through to the handler.
      try {
        const std::optional<TWmsHttpResponse> refusal = check(ToWmsHttpRequest(request));
        if (!refusal) return std::nullopt;
        return ToHttpServerResponse(*refusal);
      } catch (const std::exception&) {
        return HandlerFailure();
      }
    };
  }
  return options;
}

}  // namespace

TWmsHttpRequest ToWmsHttpRequest(const THttpServerRequest& request) {
  TWmsHttpRequest result;
  result.Id = request.Id;
  result.Method = MethodName(request.Method);
  SplitUrl(request.Target, result.Path, result.Query);
  // Walking the table outside and the request inside gives the table's order and spelling: "x-a,
  // host, accept" arrives as "Accept, Host, x-a". Repeated headers are all kept, in arrival order.
  for (const char* known : kKnownHeaders) {
    for (const auto& [name, value] : request.Headers)
      if (SameTextAscii(name, known)) AddHeader(result.Headers, known, value);
  }
  for (const auto& [name, value] : request.Headers)
    if (!IsKnownHeader(name)) AddHeader(result.Headers, name, value);
  result.Body = request.Body;
  result.RemoteAddress = request.RemoteAddress;
  result.Secure = request.Secure;
  return result;
}

THttpServerResponse ToHttpServerResponse(const TWmsHttpResponse& response) {
  THttpServerResponse result;
  // Nothing is sent yet, so status, headers and body are ignored; only the time to ask again
  // matters.
  if (response.Later) {
    result.Later = true;
    result.RetryAt = response.RetryAt;
    return result;
  }
  result.Status = response.Status;
  result.Reason = StatusText(response.Status);
  if (!response.ContentType.empty()) result.Headers.emplace_back("Content-Type", response.ContentType);
  // The last value must be known before the headers are written, hence two passes. JsonResponse
  // sets "no-store"; if a handler then adds "no-cache", one Cache-Control goes out, with
  // "no-cache", in the place of the first.
  std::string cacheControl;
  for (const TWmsHttpHeader& header : response.Headers) {
    if (SameTextAscii(header.Name, "Cache-Control")) {
      cacheControl = header.Value;
    }
  }
  bool cacheControlSent = false;
  for (const TWmsHttpHeader& header : response.Headers) {
    if (SameTextAscii(header.Name, "Cache-Control")) {
      if (!cacheControlSent) result.Headers.emplace_back("Cache-Control", cacheControl);
      cacheControlSent = true;
      continue;
    }
    result.Headers.emplace_back(header.Name, header.Value);
  }
  result.Body = response.Body;
  return result;
}

TWmsHttpServer::TWmsHttpServer(std::vector<std::string> prefixes, TWmsHttpHandler handler,
                               TWmsHttpTls tls, size_t connectionsPerAddress,
                               THttpRefusalHandler onRefusal, TWmsHttpHeadRoad head)
    : prefixes_(std::move(prefixes)), handler_(std::move(handler)) {
  // Tests the members, since the parameters have been moved from. Both tests precede the creation
  // of the server, so a wrong call leaves none behind.
  if (prefixes_.empty())
    throw EArgumentException("Serwer HTTP WMS wymaga co najmniej jednego adresu.");
  if (!handler_) throw EArgumentNilException("Serwer HTTP WMS wymaga obsługi żądań.");
  // The callback holds `this` and uses handler_, so the object must stay at its address; the
  // deleted copy operations see to that. server_ is declared after handler_ and is therefore
  // destroyed before it.
  server_ = std::make_unique<THttpServer>(
      MakeOptions(prefixes_, tls, connectionsPerAddress, std::move(onRefusal), std::move(head)),
      [this](const THttpServerRequest& request) {
        try {
          return ToHttpServerResponse(handler_(ToWmsHttpRequest(request)));
        } catch (const std::exception&) {
          return HandlerFailure();
        }
      });
}

TWmsHttpServer::~TWmsHttpServer() { Stop(); }

void TWmsHttpServer::Start() { server_->Start(); }
void TWmsHttpServer::Stop() {
  if (server_) server_->Stop();
}
bool TWmsHttpServer::Active() const { return server_->Active(); }
uint16_t TWmsHttpServer::BoundPort(size_t index) const { return server_->BoundPort(index); }
void TWmsHttpServer::Wake() { server_->Wake(); }
size_t TWmsHttpServer::SetAsideRequests() const { return server_->Load().SetAside; }

std::string TWmsHttpServer::PrefixPath(std::string_view prefix) {
  std::string path, query;
  SplitUrl(prefix, path, query);
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string TWmsHttpServer::TemporaryPrefix(std::string_view name) {
  return "http://+:80/Temporary_Listen_Addresses/" + std::string(name) + "/";
}

}  // namespace trelvik
