/*
 * Turns a listening address from the settings into its parts and refuses what does not fit.
 * ParseUrlPrefix works from left to right on views into the caller's text, copying into the result
 * as it goes. Every refusal goes through RaiseInvalidPrefix, which words its message with
 * HttpServerErrorText.
 */
#include "platform/http/url_prefix.h"

#include <cerrno>
#include <charconv>

#include "platform/file_system.h"
#include "platform/text.h"

namespace trelvik {
namespace {

// Callers put no return after this call, so it must not come back: a missing "://" would otherwise
// go on into the offset arithmetic.
[[noreturn]] void RaiseInvalidPrefix(std::string_view prefix) {
  throw EHttpServerError(Format("Nie można nasłuchiwać na adresie %s: %s", std::string(prefix),
                                HttpServerErrorText(EINVAL)),
                         EINVAL);
}

}  // namespace

std::string HttpServerErrorText(int code) {
  std::string text;
  switch (code) {
    case EACCES:
      text = "brak uprawnień do adresu (porty poniżej 1024 wymagają uprawnień administratora)";
      break;
    case EADDRINUSE:
      text = "adres jest już zajęty przez inny program";
      break;
    // Both codes share one text; the number appended below still tells them apart.
    case EADDRNOTAVAIL:
    case EINVAL:
      text = "nieprawidłowy adres serwera";
      break;
    default:
      text = SystemErrorMessage(code);
  }
  return Format("%s (kod %d)", text, code);
}

THttpUrlPrefix ParseUrlPrefix(std::string_view prefix) {
  THttpUrlPrefix result;
  result.Text = std::string(prefix);
  size_t schemeEnd = prefix.find("://");
  if (schemeEnd == std::string_view::npos) RaiseInvalidPrefix(prefix);
  std::string_view scheme = prefix.substr(0, schemeEnd);
  if (SameTextAscii(scheme, "https")) {
    result.Secure = true;
  } else if (!SameTextAscii(scheme, "http")) {
    RaiseInvalidPrefix(prefix);
  }
  std::string_view rest = prefix.substr(schemeEnd + 3);
  size_t pathStart = rest.find('/');
  std::string_view authority = rest.substr(0, pathStart);
  // Without a "/" the authority is the whole rest and the path counts as "/".
  std::string_view path = pathStart == std::string_view::npos ? "/" : rest.substr(pathStart);

  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  // Brackets come first because an IPv6 address has colons of its own: "[::1]:8080" gives host
  // "::1" and port "8080".
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) RaiseInvalidPrefix(prefix);
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') RaiseInvalidPrefix(prefix);
      port = after.substr(1);
      hasPort = true;
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    hasPort = true;
  }
  if (host.empty()) RaiseInvalidPrefix(prefix);
  result.Host = std::string(host);
  result.AnyAddress = host == "+" || host == "*";

  if (!hasPort) {
    result.Port = result.Secure ? 443 : 80;
  } else {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first non-digit, so "80x" is caught by the end check; "host:" is
    // caught as an empty port.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
      RaiseInvalidPrefix(prefix);
    result.Port = static_cast<uint16_t>(value);
  }

  std::string base(path);
  size_t query = base.find('?');
  if (query != std::string::npos) base.resize(query);
  // The query is cut first, so "/wms/?a=1" becomes "/wms/" and then "/wms".
  if (!base.empty() && base.back() == '/') base.pop_back();
  result.BasePath = base;
  return result;
}

}  // namespace trelvik
