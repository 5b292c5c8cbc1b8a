/*
 * Drives TWmsHttpServer through real connections on the loopback address and checks both sides of
 * its work: the request record it builds for the handler and the answer it writes back. In most
 * tests a lambda stands as the handler, stores what it was given in locals of the test, and the
 * assertions read them after the client has its answer. A request may meet the head road first,
 * where the limit and the check can end it before its body is read. The remaining tests cover
 * HTTPS, a start that fails, constructor arguments and the static prefix helpers.
 */
#include "server/http_server_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/argument_error.h"
#include "platform/error.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace trelvik {
namespace {

using testing::THttpTestClient;
using testing::TTestAnswer;

TEST(WmsHttpServer, HandsTheHandlerTheRequestRecord) {
  // Declared before the server because the handler writes to it by reference: locals go in reverse
  // order, so the server is destroyed while the record still exists.
  TWmsHttpRequest seen;
  // Port 0 lets the system pick a free port, so the real number is known from BoundPort() once
  // Start() has returned.
  TWmsHttpServer server({"http://127.0.0.1:0/wms/"}, [&](const TWmsHttpRequest& request) {
    seen = request;
    return JsonResponse(200, "{\"ok\":true,\"dane\":{}}");
  });
  server.Start();
  THttpTestClient client(server.BoundPort());
  // The path and the query are treated differently: the base path /wms is cut off and %20 in the
  // path becomes a space, while %2B in the query stays encoded. Decoding it here would give "A+B",
  // and a later form decoding could turn that plus into a space. The method goes out as "post" and
  // is expected in capitals.
  TTestAnswer answer = client.Request("post", "/wms/api/v1/kod%20x?kod=A%2BB", "{\"a\":1}",
                                      {{"X-Wms-Operacja", "op-12345"},
                                       {"user-agent", "terminal"},
                                       {"Authorization", "Bearer t"}});
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "{\"ok\":true,\"dane\":{}}");
  EXPECT_EQ(seen.Method, "POST");
  EXPECT_EQ(seen.Path, "/api/v1/kod x");
  EXPECT_EQ(seen.Query, "kod=A%2BB");
  EXPECT_EQ(seen.Body, "{\"a\":1}");
  EXPECT_EQ(seen.RemoteAddress, "127.0.0.1");
  EXPECT_FALSE(seen.Secure);
  // Common headers first, in the table's order and spelling; then the others.
  std::vector<std::string> names;
  for (const auto& h : seen.Headers) names.push_back(h.Name);
  std::vector<std::string> expected = {"Content-Length", "Authorization", "Host", "User-Agent",
                                       "X-Wms-Operacja"};
  EXPECT_EQ(names, expected);

  // A method the server does not map reaches the handler as an empty string, not as a refusal. The
  // target is the base path without its final slash, which must still give "/" and not an empty
  // path.
  client.Request("MOVE", "/wms");
  EXPECT_EQ(seen.Method, "");
  EXPECT_EQ(seen.Path, "/");
}

TEST(WmsHttpServer, SendsTheReasonPhraseAndOneCacheControl) {
  TWmsHttpServer server({"http://127.0.0.1:0/"}, [](const TWmsHttpRequest& request) {
    TWmsHttpResponse response = JsonResponse(409, "{}");
    // Written in lower case on purpose: the name has to match the server's own Cache-Control
    // regardless of case, so that "private" replaces the default "no-store" instead of travelling
    // beside it.
    AddHeader(response.Headers, "cache-control", "private");
    AddHeader(response.Headers, "X-Extra", "1");
    return response;
  });
  server.Start();
  THttpTestClient client(server.BoundPort());
  TTestAnswer answer = client.Request("GET", "/api/x");
  EXPECT_EQ(answer.Status, 409);
  EXPECT_EQ(answer.Reason, "Conflict");
  EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
  int cacheControls = 0;
  // The comparison is exact, so the count also holds the spelling: a second field under this name
  // would make it 2, and the handler's lower-case name sent as it stands would not be counted.
  for (const auto& [name, value] : answer.Headers)
    if (name == "Cache-Control") ++cacheControls;
  EXPECT_EQ(cacheControls, 1);
  EXPECT_EQ(answer.Header("Cache-Control"), "private");
  EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(answer.Header("X-Extra"), "1");
}

TEST(WmsHttpServer, AnswersAFailingHandlerWithTheFixedEnvelope) {
  TWmsHttpServer server({"http://127.0.0.1:0/"}, [](const TWmsHttpRequest& request) {
    // One exception of the program's own and one from the standard library: both must end in the
    // same 500, with neither "x" nor "y" in the body.
    if (request.Path == "/fail") throw TrelvikError("x");
    if (request.Path == "/crash") throw std::logic_error("y");
    return JsonResponse(200, "{}");
  });
  server.Start();
  THttpTestClient client(server.BoundPort());
  for (const char* path : {"/fail", "/crash"}) {
    TTestAnswer answer = client.Request("GET", path);
    EXPECT_EQ(answer.Status, 500);
    EXPECT_EQ(answer.Reason, "Internal Server Error");
    EXPECT_EQ(answer.Body, "{\"ok\":false,\"blad\":{\"kod\":\"serwer\",\"komunikat\":\"Błąd serwera\"}}");
    EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
  }
  EXPECT_EQ(client.Request("GET", "/ok").Status, 200);  // same connection
}

// Without a head road every request takes 1,048,576 bytes; a body declared
// one byte longer is refused by the server before the handler sees it.
TEST(WmsHttpServer, SeesABodyOfTheLimitAndRefusesOneByteMoreUnread) {
  size_t seen = 0;
  int calls = 0;
  TWmsHttpServer server({"http://127.0.0.1:0/"}, [&](const TWmsHttpRequest& request) {
    seen = request.Body.size();
    ++calls;
    return JsonResponse(200, "{}");
  });
  server.Start();
  THttpTestClient client(server.BoundPort());
  EXPECT_EQ(client.Request("POST", "/api/x", std::string(1048576, 'a')).Status, 200);
  EXPECT_EQ(seen, 1048576u);
  TTestAnswer over = client.Request("POST", "/api/x", std::string(1048577, 'a'));
  EXPECT_EQ(over.Status, 413);
  EXPECT_EQ(over.Reason, "Payload Too Large");
  // Still 1 from the accepted request, which shows that the 413 came without the handler being
  // called.
  EXPECT_EQ(calls, 1);
}

// The head road sees the request as the handler would, without its body:
// the limit and whether to check first by the method and the path without
// the base path, the check by the whole head; the check's answer (or the
// failure's, when it raises) is sent with the body unread.
TEST(WmsHttpServer, HandsTheHeadRoadTheRequestsHead) {
  std::mutex mutex;  // the I/O thread and the worker write, the test reads
  std::vector<std::string> limited;
  std::vector<std::string> checked;
  TWmsHttpHeadRoad road;
  // A limit of 10 splits the requests below: those declaring 11 bytes are over it, those declaring
  // 5 fit.
  road.BodyLimit = [&](const std::string& method, const std::string& path) -> size_t {
    std::lock_guard lock(mutex);
    limited.push_back(method + " " + path);
    return 10;
  };
  std::vector<std::string> asked;
  road.ChecksFirst = [&](const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    asked.push_back(method + " " + path);
    return path == "/api/sesja";
  };
  // An answer returned here ends the request; nullopt lets it go on to its body and the handler.
  // The recorded body size is expected to be 0 even though the head declares 11 or 5 bytes.
  road.Check = [&](const TWmsHttpRequest& head) -> std::optional<TWmsHttpResponse> {
    std::lock_guard lock(mutex);
    checked.push_back(head.Method + " " + head.Path + "?" + head.Query + " " +
                      RequestHeader(head, "X-Wms-Terminal") + " " + std::to_string(head.Body.size()));
    if (head.Path == "/api/awaria") throw std::runtime_error("awaria");
    if (head.Path == "/api/odmowa") return JsonResponse(401, "{\"ok\":false}");
    return std::nullopt;
  };
  int calls = 0;
  TWmsHttpServer server(
      {"http://127.0.0.1:0/wms/"},
      [&](const TWmsHttpRequest& request) {
        ++calls;
        return JsonResponse(200, "{\"dlugosc\":" + std::to_string(request.Body.size()) + "}");
      },
      {}, kHttpConnectionsPerAddress, {}, road);
  server.Start();
  // Builds the head alone, up to the blank line, so that each case decides when, or whether, body
  // bytes follow. Text passed as `more` must bring its own line ending.
  auto head = [](const std::string& target, size_t length, const std::string& more) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nX-Wms-Terminal: T1\r\nContent-Length: " +
           std::to_string(length) + "\r\n" + more + "\r\n";
  };
  {
    THttpTestClient client(server.BoundPort());
    // None of the 11 declared bytes is ever sent, so the answer can come from the head alone. It
    // is the check's 401 and not a 413, although 11 is over the limit of 10: the check's answer
    // takes precedence.
    client.Write(head("/wms/api/odmowa?x=1", 11, ""));
    TTestAnswer answer = client.Read();
    EXPECT_EQ(answer.Status, 401);
    EXPECT_EQ(answer.Body, "{\"ok\":false}");
    EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
    // With a declared body left unread the connection cannot be reused, since later bytes could
    // not be told apart from that body.
    EXPECT_TRUE(client.WaitClosed());
  }
  {
    THttpTestClient client(server.BoundPort());
    client.Write(head("/wms/api/awaria", 11, ""));
    TTestAnswer answer = client.Read();
    EXPECT_EQ(answer.Status, 500);
    EXPECT_EQ(answer.Body, kWmsHttpHandlerFailureJson);
  }
  THttpTestClient client(server.BoundPort());
  client.Write(head("/wms/api/dalej", 5, "Expect: 100-continue\r\n"));
  // The interim 100 is read as an answer of its own and must arrive before any body byte is
  // written; the next Read() then gets the final answer.
  EXPECT_EQ(client.Read().Status, 100);
  client.Write("abcde");
  EXPECT_EQ(client.Read().Body, "{\"dlugosc\":5}");
  // Checked first without being asked to wait: the body follows the check.
  client.Write(head("/wms/api/sesja", 5, ""));
  // Waits up to 5 seconds (500 times 10 ms) for the fourth check, after those of odmowa, awaria
  // and dalej, with the body held back meanwhile. The lock lives in the inner block so that it is
  // free during the sleep; otherwise the check would have little chance to record itself.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (checked.size() == 4) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  client.Write("abcde");
  EXPECT_EQ(client.Read().Body, "{\"dlugosc\":5}");
  std::lock_guard lock(mutex);
  const std::vector<std::string> heads = {"POST /api/odmowa", "POST /api/awaria",
                                          "POST /api/dalej", "POST /api/sesja"};
  EXPECT_EQ(limited, heads);
  EXPECT_EQ(asked, heads);
  // The "?" is added by the recording lambda, so "awaria?" means an empty query; then come the
  // terminal header and the body size.
  EXPECT_EQ(checked, (std::vector<std::string>{"POST /api/odmowa?x=1 T1 0",
                                               "POST /api/awaria? T1 0", "POST /api/dalej? T1 0",
                                               "POST /api/sesja? T1 0"}));
  // Just dalej and sesja get as far as the handler.
  EXPECT_EQ(calls, 2);
}

TEST(WmsHttpServer, ServesHttpsWithTheCertificateOfTheDataFolder) {
  testing::TempDir data;
  testing::TTestCertificate cert = testing::MakeTestCertificate();
  std::filesystem::create_directories(data.Path() / "certs");
  // The certificate and its key share one file. The stream is a temporary, closed at the end of
  // this statement, so the file is complete before the server starts.
  std::ofstream(data.Path() / "certs" / "serwer.pem") << cert.CertificatePem << cert.PrivateKeyPem;
  bool secure = false;
  TWmsHttpServer server({"https://127.0.0.1:0/"},
                        [&](const TWmsHttpRequest& request) {
                          secure = request.Secure;
                          return JsonResponse(200, "{}");
                        },
                        {data.Path().string(), cert.Thumbprint});
  server.Start();
  THttpTestClient client(server.BoundPort(), true, cert.CertificatePem);
  EXPECT_EQ(client.Request("GET", "/").Status, 200);
  EXPECT_TRUE(secure);
}

TEST(WmsHttpServer, FailsTheStartWithoutTheCertificate) {
  testing::TempDir data;
  // The folder exists but is empty, so the start fails for want of a matching certificate and not
  // of the folder.
  std::filesystem::create_directories(data.Path() / "certs");
  std::string thumbprint(40, 'A');
  TWmsHttpServer server({"https://127.0.0.1:0/"},
                        [](const TWmsHttpRequest&) { return JsonResponse(200, "{}"); },
                        {data.Path().string(), thumbprint});
  try {
    server.Start();
    FAIL() << "started";
  } catch (const EHttpServerError& e) {
    EXPECT_EQ(e.what(), "Nie znaleziono certyfikatu HTTPS o odcisku " + thumbprint +
                            " w folderze " + (data.Path() / "certs").string() + ".");
  }
  EXPECT_FALSE(server.Active());
}

TEST(WmsHttpServer, RefusesMissingPrefixesAndHandler) {
  // Each case below breaks one rule and keeps the other, and the exception is expected from the
  // constructor, before any Start().
  auto handler = [](const TWmsHttpRequest&) { return TWmsHttpResponse{}; };
  try {
    TWmsHttpServer server({}, handler);
    FAIL();
  } catch (const EArgumentException& e) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(e.what(), "Serwer HTTP WMS wymaga co najmniej jednego adresu.");
  }
  try {
    TWmsHttpServer server({"https://+:8443/"}, nullptr);
    FAIL();
  } catch (const EArgumentNilException& e) {
    EXPECT_STREQ(e.what(), "Serwer HTTP WMS wymaga obsługi żądań.");
  }
}

TEST(WmsHttpServer, PrefixPathAndTemporaryPrefix) {
  // The result has no final slash, and the root gives an empty string. Cutting "/wms" from
  // "/wms/api/x" therefore leaves "/api/x" with its leading slash.
  EXPECT_EQ(TWmsHttpServer::PrefixPath("https://+:8443/"), "");
  EXPECT_EQ(TWmsHttpServer::PrefixPath("https://+:8443/wms/"), "/wms");
  EXPECT_EQ(TWmsHttpServer::PrefixPath("https://+:8443/wms"), "/wms");
  EXPECT_EQ(TWmsHttpServer::TemporaryPrefix("Trelvik"),
            "http://+:80/Temporary_Listen_Addresses/Trelvik/");
}

}  // namespace
}  // namespace trelvik
