#include "platform/environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace trelvik {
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
  if (!ExecutableOverride().empty()) return ExecutableOverride();
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

void SetRunningExecutableForTesting(const std::string& path) { ExecutableOverride() = path; }

}  // namespace trelvik
