// The records through which the HTTP server hands a request to the server
// runtime and gets its answer back, with the helpers that read headers,
// query parameters and bodies and that build answers. Nothing here knows the
// transport or the database.
//
// Bodies are bytes held in std::string; texts are UTF-8.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

struct TWmsHttpHeader {
  std::string Name;   // compared without regard to the case of A to Z
  std::string Value;  // not trimmed
  static TWmsHttpHeader Make(std::string_view name, std::string_view value) {
    return {std::string(name), std::string(value)};
  }
};

using TWmsHttpHeaders = std::vector<TWmsHttpHeader>;

struct TWmsHttpRequest {
  // The HTTP server's number of the request, the same on each handling of a
  // request set aside (TWmsHttpResponse::Later); 0 for one made in process.
  uint64_t Id = 0;
  std::string Method;      // upper case; empty for verbs the server does not name
  std::string Path;        // percent-decoded, without the base path, "/" at least
  std::string Query;       // after "?", still percent-encoded
  TWmsHttpHeaders Headers;
  std::string Body;        // the bytes as received
  std::string RemoteAddress;
  bool Secure = false;

  // A request made in process (tests, tools): the method in upper case,
  // Path and Query by SplitUrl, the body's UTF-8 bytes, RemoteAddress
  // "127.0.0.1", not secure, and "Content-Type" "application/json;
  // charset=utf-8" only when the body is not empty.
  static TWmsHttpRequest Make(std::string_view method, std::string_view url,
                              std::string_view body = {});
};

// A freshly made response is all zero: status 0, no content type, body or
// headers.
struct TWmsHttpResponse {
  int Status = 0;
  std::string ContentType;  // empty sends none
  std::string Body;         // empty sends none
  TWmsHttpHeaders Headers;  // further headers, in the order to send
  // "Not yet" (only to the HTTP server's handler, for a request with an Id):
  // nothing is sent, and the same request comes back to the handler no
  // later than RetryAt, or sooner when the server is woken
  // (TWmsHttpServer::Wake).
  bool Later = false;
  std::chrono::steady_clock::time_point RetryAt{};
};

// Called by the HTTP server for every request, on its one worker thread.
using TWmsHttpHandler = std::function<TWmsHttpResponse(const TWmsHttpRequest&)>;

// Judges a request's body as it is read: given a piece at a time in arrival
// order (an empty one once the body is whole), an answer refuses the
// request there, the rest of its body unread, without the handler.
using TWmsBodyJudge = std::function<std::optional<TWmsHttpResponse>(std::string_view piece)>;

// What the HTTP server asks of a request's head (the request without its
// body: Body empty) before it reads the body; either may be empty.
struct TWmsHttpHeadRoad {
  // The most bytes of body the request may have. On the server's I/O
  // thread, for every head that announces a body: quick, never raising,
  // reading nothing that changes while the server runs. Empty: 1,048,576.
  std::function<size_t(const std::string& method, const std::string& path)> BodyLimit;
  // Whether a head of this method and path whose body has not all come
  // with it goes to Check before the body is read; as BodyLimit, on the I/O
  // thread. Empty: none does.
  std::function<bool(const std::string& method, const std::string& path)> ChecksFirst;
  // On the worker thread, for a head that asks "Expect: 100-continue",
  // declares a body over BodyLimit or is one ChecksFirst picks: an answer
  // refuses the request before its body is read (the connection is closed
  // after it); none lets it go on ("100 Continue" is sent then, when
  // asked). Empty: a declared body over the limit gets the server's own
  // 413, "100 Continue" is sent at once.
  std::function<std::optional<TWmsHttpResponse>(const TWmsHttpRequest& head)> Check;
  // For every head, on the I/O thread, from its Authorization header (empty
  // without one): the device of the live session its token names (a
  // terminal at work), none for a stranger. Quick, never raising, safe
  // against the worker. Empty: every client a stranger.
  std::function<std::optional<std::string>(const std::string& authorization)> LiveSession;
  // The judge of the body of a head of this method and path, as BodyLimit
  // on the I/O thread (and the judge too); an empty one, or none: the body
  // is read whole.
  std::function<TWmsBodyJudge(const std::string& method, const std::string& path)> JudgeBody;
};

// Appends a header; an earlier one of the same name stays.
void AddHeader(TWmsHttpHeaders& headers, std::string_view name, std::string_view value);
// The value of the first header of that name (A-Z case ignored); empty when
// there is none.
std::string HeaderValue(const TWmsHttpHeaders& headers, std::string_view name);
std::string RequestHeader(const TWmsHttpRequest& request, std::string_view name);

// The value of the first query parameter whose decoded name equals `name`
// (A-Z case ignored), decoded with "+" as a blank; empty when there is none
// or the piece has no "=".
std::string QueryParam(const TWmsHttpRequest& request, std::string_view name);

// The body as text; a UTF-8 byte-order mark is skipped when the body is
// longer than the mark. Broken UTF-8 sequences become U+FFFD.
std::string RequestBodyText(const TWmsHttpRequest& request);

// Splits a URL or a request target into the decoded path ("/" at least;
// scheme, host and port dropped) and the query still encoded.
void SplitUrl(std::string_view url, std::string& path, std::string& query);

// Decodes %XX escapes (and "+" as a blank when asked); a "%" not followed by
// two hexadecimal digits stays. When the decoded bytes are not UTF-8 the
// text comes back unchanged.
std::string UrlDecode(std::string_view text, bool plusAsSpace);

// 200 etc. with "Content-Type" "application/json; charset=utf-8",
// "Cache-Control" "no-store" and "X-Content-Type-Options" "nosniff".
TWmsHttpResponse JsonResponse(int status, std::string_view json);
// 200 with the content type and the bytes, "Cache-Control" "no-cache" and
// "X-Content-Type-Options" "nosniff".
TWmsHttpResponse FileResponse(std::string_view contentType, std::string bytes);
// The reason phrase of the status line ("OK", "Not Found", ... "Status").
std::string StatusText(int status);

}  // namespace trelvik
