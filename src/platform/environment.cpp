/*
 * Answers questions about the account, the machine and the process, mostly from environment
 * variables first and system calls second. The name lookups go through EnvironmentVariable, which
 * returns an empty string both for an unset and for an empty variable, so either leads to the
 * fallback. A failed system call gives an empty result, or "/tmp" for the temporary folder.
 */
#include "platform/environment.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace trelvik {

namespace {

std::string HostName() {
  char buf[256] = {};
  // The length passed leaves the last byte of the zeroed buffer untouched, so even a truncated
  // name ends in a zero.
  if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return buf;
}

}  // namespace

std::string AccountDomain() {
  std::string domain = EnvironmentVariable("USERDOMAIN");
  return domain.empty() ? HostName() : domain;
}

std::string AccountUserName() {
  std::string user = EnvironmentVariable("USERNAME");
  if (user.empty()) user = EnvironmentVariable("USER");
  if (user.empty()) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buf[1024];
    // A zero result with a null `found` means that the user id has no entry, so both are tested.
    // pw_name points into `buf` and must be copied before that buffer goes out of scope.
    if (getpwuid_r(geteuid(), &entry, buf, sizeof buf, &found) == 0 && found) user = found->pw_name;
  }
  return user;
}

std::string ComputerName() {
  std::string name = EnvironmentVariable("COMPUTERNAME");
  return name.empty() ? HostName() : name;
}

std::vector<std::string> NetworkAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test has to come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
      addresses.emplace_back(text);
    }
  }
  ::freeifaddrs(list);
  return addresses;
}

namespace {

std::string& ExecutableOverride() {
  static std::string path;
  return path;
}

}  // namespace

std::string EnvironmentVariable(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

std::string TemporaryDirectory() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::temp_directory_path(ec);
  if (ec || path.empty()) return "/tmp";
  return ExcludeTrailingPathDelimiter(path.string());
}

bool ShellCommonAppDataFolder(std::string& folder) {
  folder.clear();
  return false;
}

std::string RunningExecutablePath() {
  // The override is read on each call, so clearing it brings back the link's target at once.
  if (!ExecutableOverride().empty()) return ExecutableOverride();
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

void SetRunningExecutableForTesting(const std::string& path) { ExecutableOverride() = path; }

}  // namespace trelvik
