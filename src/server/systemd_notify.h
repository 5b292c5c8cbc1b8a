// Telling systemd how the service is doing (the sd_notify protocol): one
// datagram of "NAME=value" lines sent to the socket named by the environment
// variable NOTIFY_SOCKET (a path, or an abstract name written with a leading
// "@"). Outside systemd the variable is not set and nothing is sent.
// Callable from any thread; never raises.
#pragma once

#include <string>

namespace trelvik {

// Sends `state` (for example "READY=1\nSTATUS=..."); true when a datagram
// went out, false without NOTIFY_SOCKET or when the send fails.
bool NotifyServiceManager(const std::string& state);

}  // namespace trelvik
