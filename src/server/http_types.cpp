/*
 * Builds and reads the request and response records that the HTTP adapter and the handler
 * exchange. SplitUrl decodes the path at once but leaves the query encoded, because QueryParam
 * must cut it at "&" and "=" before decoding the pieces with UrlDecode. Header and parameter names
 * are compared without regard to ASCII case, and the first match wins. JsonResponse and
 * FileResponse start an answer with its caching and type headers, to which more can be added.
 */
#include "server/http_types.h"

#include "platform/text.h"

namespace trelvik {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Broken UTF-8 sequences replaced by U+FFFD, as a lenient decoder reads them.
std::string LenientUtf8(std::string_view bytes) {
  // Valid text is copied unchanged; only broken text takes the way through UTF-32, where the
  // replacement happens.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Utf32ToUtf8(Utf8ToUtf32(bytes));
}

}  // namespace

// Makes a request without a network: it appears to come from the local machine, and a body is
// declared as JSON. Id and Secure keep their defaults.
TWmsHttpRequest TWmsHttpRequest::Make(std::string_view method, std::string_view url,
                                      std::string_view body) {
  TWmsHttpRequest request;
  request.Method = UpperAscii(method);
  SplitUrl(url, request.Path, request.Query);
  request.Body = std::string(body);
  request.RemoteAddress = "127.0.0.1";
  if (!body.empty()) AddHeader(request.Headers, "Content-Type", "application/json; charset=utf-8");
  return request;
}

void AddHeader(TWmsHttpHeaders& headers, std::string_view name, std::string_view value) {
  headers.push_back(TWmsHttpHeader::Make(name, value));
}

// An absent header and one with an empty value both give "", so callers cannot tell them apart.
std::string HeaderValue(const TWmsHttpHeaders& headers, std::string_view name) {
  for (const TWmsHttpHeader& header : headers)
    if (SameTextAscii(header.Name, name)) return header.Value;
  return {};
}

std::string RequestHeader(const TWmsHttpRequest& request, std::string_view name) {
  return HeaderValue(request.Headers, name);
}

std::string QueryParam(const TWmsHttpRequest& request, std::string_view name) {
  for (const std::string& piece : SplitString(request.Query, '&')) {
    size_t eq = piece.find('=');
    // Without "=" eq is npos and the whole piece is the name: "a&b=1" gives "" for a. In
    // "q=a%26b&x=1" the encoded "&" does not cut, and q gives "a&b".
    std::string key = UrlDecode(std::string_view(piece).substr(0, eq), true);
    if (!SameTextAscii(key, name)) continue;
    return eq == std::string::npos ? std::string() : UrlDecode(piece.substr(eq + 1), true);
  }
  return {};
}

std::string RequestBodyText(const TWmsHttpRequest& request) {
  std::string_view body = request.Body;
  // A byte order mark is not part of the text, and a JSON parser may refuse it.
  if (body.size() > 2 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  return LenientUtf8(body);
}

void SplitUrl(std::string_view url, std::string& path, std::string& query) {
  std::string_view rest = url;
  size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) {
    size_t slash = rest.find('/', scheme + 3);
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  // Cut before decoding, so an encoded "%3F" stays in the path. "/a%20b?x=1" gives path "/a b" and
  // query "x=1".
  size_t mark = rest.find('?');
  query = mark == std::string_view::npos ? std::string() : std::string(rest.substr(mark + 1));
  // "+" means a space only in a query, so here it stays as it is.
  path = UrlDecode(rest.substr(0, mark), false);
  if (path.empty()) path.push_back('/');
}

std::string UrlDecode(std::string_view text, bool plusAsSpace) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A "%" without two hexadecimal digits after it is kept as text: "100%" stays "100%". "%41"
    // gives 4 * 16 + 1 = 65, "A".
    if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      bytes += ' ';
    } else {
      bytes += c;
    }
  }
  // All or nothing: when the decoded bytes are not UTF-8, the text comes back wholly undecoded,
  // its "+" included. "%C5%BC" gives "ż", but "%FF" stays "%FF".
  if (!IsValidUtf8(bytes)) return std::string(text);
  return bytes;
}

TWmsHttpResponse JsonResponse(int status, std::string_view json) {
  TWmsHttpResponse response;
  response.Status = status;
  response.ContentType = "application/json; charset=utf-8";
  response.Body = std::string(json);
  AddHeader(response.Headers, "Cache-Control", "no-store");
  AddHeader(response.Headers, "X-Content-Type-Options", "nosniff");
  return response;
}

TWmsHttpResponse FileResponse(std::string_view contentType, std::string bytes) {
  TWmsHttpResponse response;
  response.Status = 200;
  response.ContentType = std::string(contentType);
  response.Body = std::move(bytes);
  // Unlike the "no-store" of JSON answers, this lets the browser keep the file but makes it ask
  // again before using it.
  AddHeader(response.Headers, "Cache-Control", "no-cache");
  AddHeader(response.Headers, "X-Content-Type-Options", "nosniff");
  return response;
}

std::string StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // The reason phrase is only informative; the number is sent beside it, so a code not listed,
    // such as 204, still works.
    default: return "Status";
  }
}

}  // namespace trelvik
