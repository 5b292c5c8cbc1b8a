/*
 * Checks the functions that turn a raw request into a decoded path, query, headers and body text,
 * and those that build answers. Tables pair an input with the expected output, and SCOPED_TRACE or
 * a streamed value names the row that failed. TWmsHttpRequest::Make fills a request from a URL
 * without a socket, and the lookups then read that struct. The tests share no state, so their
 * order does not matter.
 */
#include "server/http_types.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// An escaped plus must survive the blank rule: with plus set, "1+2" gives "1 2" but "%2B" gives
// "+", so pluses cannot be replaced after the escapes are decoded.
TEST(UrlDecode, DecodesEscapesAndLeavesBrokenOnesAlone) {
  struct Case {
    const char* text;
    bool plus;
    const char* decoded;
  } cases[] = {
      {"%41", false, "A"},         {"%C5%82", false, "ł"},      {"a%4", false, "a%4"},
      {"%", false, "%"},           {"%zz1", false, "%zz1"},     {"1+2", false, "1+2"},
      {"1+2", true, "1 2"},        {"%2B", true, "+"},          {"%c5%82x", true, "łx"},
      {"%C5", false, "%C5"},  // not UTF-8 once decoded: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UrlDecode(c.text, c.plus), c.decoded);
  }
}

TEST(SplitUrl, DropsSchemeAndHostAndSplitsAtTheFirstQuestionMark) {
  struct Case {
    const char* url;
    const char* path;
    const char* query;
  } cases[] = {
      {"https://+:8443", "/", ""},
      {"https://host:1/a%20b?x=%2B&y=1?2", "/a b", "x=%2B&y=1?2"},
      {"/api/v1/x", "/api/v1/x", ""},
      {"?a=1", "/", "a=1"},
      {"", "/", ""},
      {"/a+b", "/a+b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string path, query;
    // The path comes back decoded, the query still escaped. Were "x=%2B" decoded here, QueryParam
    // would later read its plus as a blank.
    SplitUrl(c.url, path, query);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(query, c.query);
  }
}

TEST(QueryParam, FindsTheFirstMatchIgnoringCase) {
  TWmsHttpRequest request = TWmsHttpRequest::Make("get", "/x?kod=A%2BB&kod=X&x=1+2&flag&e=");
  EXPECT_EQ(request.Method, "GET");
  EXPECT_EQ(QueryParam(request, "KOD"), "A+B");
  EXPECT_EQ(QueryParam(request, "x"), "1 2");
  // No equals sign, nothing after it, and no such name give the same empty text, so a caller
  // cannot tell them apart from this result.
  EXPECT_EQ(QueryParam(request, "flag"), "");
  EXPECT_EQ(QueryParam(request, "e"), "");
  EXPECT_EQ(QueryParam(request, "missing"), "");
}

TEST(RequestBodyText, SkipsAByteOrderMarkOnlyBeforeText) {
  TWmsHttpRequest request;
  request.Body = "\xEF\xBB\xBF";
  EXPECT_EQ(RequestBodyText(request), "");
  request.Body = "\xEF\xBB\xBF{}";
  EXPECT_EQ(RequestBodyText(request), "{}");
  request.Body = "\xEF\xBB";
  EXPECT_EQ(RequestBodyText(request), "\xEF\xBF\xBD\xEF\xBF\xBD");  // two broken bytes
  request.Body = "zażółć";
  EXPECT_EQ(RequestBodyText(request), "zażółć");
}

TEST(HttpHeaders, FirstOfTheNameWinsIgnoringCase) {
  TWmsHttpHeaders headers;
  AddHeader(headers, "X-Wms-Terminal", "A");
  AddHeader(headers, "x-wms-terminal", "B");
  // AddHeader keeps both entries; it is the lookup that settles on the first.
  EXPECT_EQ(headers.size(), 2u);
  EXPECT_EQ(HeaderValue(headers, "X-WMS-TERMINAL"), "A");
  EXPECT_EQ(HeaderValue(headers, "Authorization"), "");
}

TEST(HttpRequestMake, BuildsAnInProcessRequest) {
  // Make without a body leaves the headers empty; with one it adds the JSON content type read
  // further down.
  TWmsHttpRequest empty = TWmsHttpRequest::Make("post", "/api/v1/ruch");
  EXPECT_TRUE(empty.Headers.empty());
  EXPECT_EQ(empty.RemoteAddress, "127.0.0.1");
  EXPECT_FALSE(empty.Secure);
  TWmsHttpRequest withBody = TWmsHttpRequest::Make("post", "http://h/api?a=1", "{\"a\":\"ł\"}");
  EXPECT_EQ(withBody.Path, "/api");
  EXPECT_EQ(withBody.Query, "a=1");
  EXPECT_EQ(withBody.Body, "{\"a\":\"ł\"}");
  EXPECT_EQ(RequestHeader(withBody, "content-type"), "application/json; charset=utf-8");
}

TEST(HttpResponse, BuildersSetTheSystemsHeaders) {
  TWmsHttpResponse fresh;
  EXPECT_EQ(fresh.Status, 0);
  EXPECT_TRUE(fresh.ContentType.empty() && fresh.Body.empty() && fresh.Headers.empty());

  TWmsHttpResponse json = JsonResponse(400, "{\"ok\":false}");
  EXPECT_EQ(json.Status, 400);
  EXPECT_EQ(json.ContentType, "application/json; charset=utf-8");
  EXPECT_EQ(json.Body, "{\"ok\":false}");
  // ASSERT, because indexing a shorter list below would be undefined.
  ASSERT_EQ(json.Headers.size(), 2u);
  EXPECT_EQ(json.Headers[0].Name, "Cache-Control");
  EXPECT_EQ(json.Headers[0].Value, "no-store");
  EXPECT_EQ(json.Headers[1].Name, "X-Content-Type-Options");
  EXPECT_EQ(json.Headers[1].Value, "nosniff");

  TWmsHttpResponse file = FileResponse("text/css; charset=utf-8", "a{}");
  EXPECT_EQ(file.Status, 200);
  EXPECT_EQ(file.Body, "a{}");
  ASSERT_EQ(file.Headers.size(), 2u);
  // In HTTP terms no-cache lets a browser keep the file but ask again before using it, while the
  // no-store of JSON answers forbids keeping it.
  EXPECT_EQ(file.Headers[0].Value, "no-cache");
  EXPECT_EQ(file.Headers[1].Value, "nosniff");
}

TEST(StatusText, NamesTheStatusesTheServerSends) {
  std::pair<int, const char*> cases[] = {
      {200, "OK"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {409, "Conflict"},
      {413, "Payload Too Large"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
      {503, "Service Unavailable"}, {201, "Status"}, {0, "Status"}};
  // The last two rows, 201 and 0, show the fallback word for a code without a text.
  for (const auto& [status, text] : cases) EXPECT_EQ(StatusText(status), text) << status;
}

}  // namespace
}  // namespace trelvik
