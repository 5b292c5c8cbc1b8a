/*
 * Handles paths as plain text split at the delimiter. The two delimiter functions set the common
 * form that ExpandFileName and CombinePath build on. Only CombinePath checks for forbidden
 * characters, and it alone throws an error of its own.
 */
#include "platform/paths.h"

#include <filesystem>
#include <system_error>

#include "platform/argument_error.h"

namespace trelvik {

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  // Stripping first turns "/a//" into "/a/"; the root comes back as "/" and gets no second
  // delimiter.
  std::string out = ExcludeTrailingPathDelimiter(path);
  if (!out.empty() && out.back() != kPathDelimiter) out += kPathDelimiter;
  return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == kPathDelimiter) --end;
  return std::string(path.substr(0, end));
}

std::string ExtractFileName(std::string_view path) {
  size_t slash = path.rfind(kPathDelimiter);
  // A path ending in the delimiter gives an empty name.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t slash = path.rfind(kPathDelimiter);
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return std::string(1, kPathDelimiter);
  return std::string(path.substr(0, slash));
}

std::string FileNameWithoutExtension(std::string_view path) {
  // Taking the file name first keeps a dot in a folder from counting: "/a.b/c" gives "c".
  std::string name = ExtractFileName(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string ExpandFileName(std::string_view path) {
  if (path.empty()) return {};
  std::filesystem::path p{std::string(path)};
  if (p.is_relative()) {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // If the current folder cannot be read, the path stays relative and is only normalised.
    if (!ec) p = cwd / p;
  }
  std::string out = p.lexically_normal().string();
  // lexically_normal keeps a trailing delimiter of a folder path; the
  // expanded name of a folder has none, like that of a file.
  return ExcludeTrailingPathDelimiter(out);
}

bool HasInvalidPathChars(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

std::string CombinePath(std::string_view folder, std::string_view name) {
  // Checked before the early return, so an absolute name is tested too.
  if (HasInvalidPathChars(folder) || HasInvalidPathChars(name)) {
    throw EArgumentException("Nieprawidłowe znaki w ścieżce.");
  }
  if (folder.empty() || (!name.empty() && name.front() == kPathDelimiter)) {
    return std::string(name);
  }
  // An empty name gives the folder with its delimiter: "/a" becomes "/a/".
  return IncludeTrailingPathDelimiter(folder) + std::string(name);
}

}  // namespace trelvik
