/*
 * Parses the address text and rebuilds the key from its bytes, so different spellings of one
 * address share a key.
 */
#include "platform/http/client_address.h"

#include <boost/asio/ip/address.hpp>

#include "platform/text.h"

namespace trelvik {

namespace net = boost::asio;

std::string ClientShareKey(const std::string& text) {
  boost::system::error_code ec;
  net::ip::address address = net::ip::make_address(text, ec);
  if (ec) return text;
  // Unwrapped before the IPv4 test; otherwise all mapped clients would share the key
  // "0:0:0:0::/64", their first eight bytes being zero.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    return Format("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  const auto bytes = address.to_v6().to_bytes();
  std::string key;
  // Bytes 0x20 and 0x01 give "2001:"; the last group's colon begins the closing "::".
  for (size_t i = 0; i < 8; i += 2) key += Format("%x:", (bytes[i] << 8) | bytes[i + 1]);
  return key + ":/64";
}

}  // namespace trelvik
