// What counts as one client when the server shares out its places: an IPv4
// address alone, an IPv6 address by its /64 prefix (the network one device
// is given, within which it may take any address it likes).
#pragma once

#include <string>

namespace trelvik {

// The key under which the client at `address` is counted by every limit and
// share per address: an IPv4 address (also one mapped into IPv6, in either
// text form) as four decimal bytes ("10.0.0.7"); an IPv6 address as the
// first four groups of RemoteAddressText followed by "::/64"
// ("2001:db8:0:1::/64"). A text that is no address is its own key.
std::string ClientShareKey(const std::string& address);

}  // namespace trelvik
