// What the process learns from its surroundings: environment variables, the
// temporary folder, the running executable and the system's shell folders.
//
// Shell folders such as the common application data folder do not exist on
// this platform; ShellCommonAppDataFolder reports that, and callers fall back
// to environment variables as they would when the query fails elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The value of an environment variable; empty when it is not set.
std::string EnvironmentVariable(const std::string& name);

// The account the process runs under, as "domain" and "user name". The
// variables USERDOMAIN and USERNAME win when set (as on Windows); otherwise
// the domain is the host name and the user is $USER or the password entry of
// the effective user id. Never raise; empty only when nothing is known.
std::string AccountDomain();
std::string AccountUserName();
// The computer's name: COMPUTERNAME when set, else the host name.
std::string ComputerName();

// The IPv4 addresses of the machine's network interfaces that are up, the
// loopback ones left out, in the system's order ("192.168.1.20"); empty
// when none is up or the system does not tell.
std::vector<std::string> NetworkAddresses();

// The user's temporary folder, without a trailing delimiter ($TMPDIR, else
// "/tmp").
std::string TemporaryDirectory();

// The common application data folder as the system's shell knows it. Answers
// false here: the platform has no such shell folder.
bool ShellCommonAppDataFolder(std::string& folder);

// The full path of the running executable (as the process was started:
// /proc/self/exe), or the path set for tests.
std::string RunningExecutablePath();

// Tests only: makes RunningExecutablePath answer `path`; an empty path
// restores the real answer. Not synchronised: set it before threads start.
void SetRunningExecutableForTesting(const std::string& path);

}  // namespace trelvik
