#include "platform/http/url_prefix.h"

#include <gtest/gtest.h>

#include "platform/http/http_server.h"

namespace trelvik {
namespace {

TEST(UrlPrefix, SplitsSchemeHostPortAndBasePath) {
  struct Case {
    const char* prefix;
    bool secure;
    const char* host;
    bool any;
    int port;
    const char* base;
  } cases[] = {
      {"https://+:8443/", true, "+", true, 8443, ""},
      {"http://*:8080/wms/", false, "*", true, 8080, "/wms"},
      {"HTTP://127.0.0.1:0/", false, "127.0.0.1", false, 0, ""},
      {"https://[::1]:9000/a/b/", true, "::1", false, 9000, "/a/b"},
      {"https://[::1]/", true, "::1", false, 443, ""},
      {"http://terminal.firma.pl/wms", false, "terminal.firma.pl", false, 80, "/wms"},
      {"http://+:81", false, "+", true, 81, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    THttpUrlPrefix p = ParseUrlPrefix(c.prefix);
    EXPECT_EQ(p.Text, c.prefix);
    EXPECT_EQ(p.Secure, c.secure);
    EXPECT_EQ(p.Host, c.host);
    EXPECT_EQ(p.AnyAddress, c.any);
    EXPECT_EQ(p.Port, c.port);
    EXPECT_EQ(p.BasePath, c.base);
  }
}

TEST(UrlPrefix, RefusesWhatCannotBeListenedOn) {
  for (const char* prefix : {"ftp://+:21/", "https://:8443/", "https://+:99999/", "https://+:x/",
                             "+:8443/", "https://+:/", "https://[::1/"}) {
    SCOPED_TRACE(prefix);
    try {
      ParseUrlPrefix(prefix);
      FAIL() << "accepted";
    } catch (const EHttpServerError& e) {
      EXPECT_EQ(e.what(), std::string("Nie można nasłuchiwać na adresie ") + prefix +
                              ": nieprawidłowy adres serwera (kod 22)");
      EXPECT_EQ(e.ErrorCode(), 22);
    }
  }
}

TEST(UrlPrefix, ErrorTextNamesTheCommonCauses) {
  EXPECT_EQ(HttpServerErrorText(98), "adres jest już zajęty przez inny program (kod 98)");
  EXPECT_EQ(HttpServerErrorText(13),
            "brak uprawnień do adresu (porty poniżej 1024 wymagają uprawnień administratora) "
            "(kod 13)");
}

TEST(RemoteAddressText, WritesIpv4DottedAndIpv6InFullGroups) {
  EXPECT_EQ(RemoteAddressText("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(RemoteAddressText("::1"), "0:0:0:0:0:0:0:1");
  EXPECT_EQ(RemoteAddressText("fe80::1:ab0"), "fe80:0:0:0:0:0:1:ab0");
  EXPECT_EQ(RemoteAddressText("::ffff:10.0.0.7"), "10.0.0.7");
  EXPECT_EQ(RemoteAddressText(""), "");
}

TEST(StripBasePath, CutsOnlyWholeSegments) {
  struct Case {
    const char* path;
    const char* base;
    bool under;
    const char* rest;
  } cases[] = {
      {"/wms/app.js", "/wms", true, "/app.js"}, {"/wms", "/wms", true, "/"},
      {"/WMS/", "/wms", true, "/"},             {"/wmsx", "/wms", false, ""},
      {"/app.js", "/wms", false, ""},           {"/x", "", true, "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string rest;
    EXPECT_EQ(StripBasePath(c.path, c.base, rest), c.under);
    if (c.under) {
      EXPECT_EQ(rest, c.rest);
    }
  }
}

}  // namespace
}  // namespace trelvik
