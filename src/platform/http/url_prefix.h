// The address a server listens on, written as a URL prefix in the settings:
// "https://+:8443/", "http://*:8080/wms/", "http://127.0.0.1:0/".
//
// ParseUrlPrefix splits the prefix into scheme, host, port and base path.
// The host "+" or "*" means every address of the machine; an IP address
// (IPv6 in brackets) means that address alone; a host name means every
// address too (the name is what clients write, not where to listen), except
// "localhost", which is the loopback address. A missing port is 80 for
// "http" and 443 for "https"; port 0 asks the system for a free port.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace trelvik {

// A failure of the HTTP server layer: a prefix it cannot listen on, a
// certificate it cannot load. `ErrorCode` is the system's error number when
// one caused it, else 0.
class EHttpServerError : public TrelvikError {
 public:
  explicit EHttpServerError(const std::string& message, int errorCode = 0)
      : TrelvikError(message), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

struct THttpUrlPrefix {
  std::string Text;      // the prefix as written
  bool Secure = false;   // "https"
  std::string Host;      // as written ("+", "*", "127.0.0.1", "::1", a name)
  bool AnyAddress = false;  // listen on every address
  uint16_t Port = 0;
  std::string BasePath;  // "" for "/", "/wms" for "/wms/" (no trailing "/")
};

// Splits a prefix. Raises EHttpServerError "Nie można nasłuchiwać na
// adresie <prefix>: nieprawidłowy adres serwera (kod 22)" when the scheme is
// not http or https (letter case ignored), the host is empty, or the port is
// not a number from 0 to 65535.
THttpUrlPrefix ParseUrlPrefix(std::string_view prefix);

// The text of a system error number as the server's messages give it:
// "adres jest już zajęty przez inny program (kod 98)", or the system's own
// text followed by " (kod N)".
std::string HttpServerErrorText(int code);

}  // namespace trelvik
