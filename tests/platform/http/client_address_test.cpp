// The key a client is counted under by the limits and shares per address.
#include "platform/http/client_address.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(ClientShareKey, IPv4AloneAndIPv6ByItsSlash64) {
  struct Case {
    const char* Address;
    const char* Key;
  } cases[] = {
      {"10.0.0.7", "10.0.0.7"},
      {"127.0.0.18", "127.0.0.18"},
      // An IPv4 client on an IPv6 socket, in either text form.
      {"::ffff:10.0.0.7", "10.0.0.7"},
      {"0:0:0:0:0:ffff:a00:7", "10.0.0.7"},
      // One device may take any address of its /64: they are one client.
      {"2001:db8:0:1:0:0:0:5", "2001:db8:0:1::/64"},
      {"2001:db8:0:1:a1b2:c3d4:e5f6:1234", "2001:db8:0:1::/64"},
      {"2001:db8::1:ffff:0:0:1", "2001:db8:0:1::/64"},
      {"2001:db8:0:2:0:0:0:5", "2001:db8:0:2::/64"},
      {"fe80:0:0:0:0:0:0:1", "fe80:0:0:0::/64"},
      {"0:0:0:0:0:0:0:1", "0:0:0:0::/64"},
      // What is no address stands for itself.
      {"", ""},
      {"nie-adres", "nie-adres"},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientShareKey(c.Address), c.Key) << c.Address;
}

}  // namespace
}  // namespace trelvik
