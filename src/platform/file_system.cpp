#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace trelvik {
namespace {

[[noreturn]] void RaiseFileError(const char* format, const std::string& path, int code) {
  throw EFileError(Format(format, path, SystemErrorMessage(code)));
}

// Closes a descriptor on every path out of a function.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Close() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path, unsigned mode, unsigned parentMode) {
  if (path.empty() || HasInvalidPathChars(path)) return false;
  const std::filesystem::path whole = std::filesystem::path(path).lexically_normal();
  // Every folder from the top down; the last one whole (a trailing
  // delimiter leaves an empty last part, which is skipped).
  std::vector<std::filesystem::path> folders;
  std::filesystem::path partial;
  for (const auto& part : whole) {
    partial /= part;
    if (!part.empty()) folders.push_back(partial);
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string folder = folders[i].string();
    const mode_t wanted = static_cast<mode_t>(i + 1 == folders.size() ? mode : parentMode);
    // The umask only narrows what mkdir gives: the mode is set again, on
    // folders made here only.
    if (::mkdir(folder.c_str(), wanted) == 0) {
      (void)::chmod(folder.c_str(), wanted);
    } else if (errno != EEXIST) {
      break;
    }
  }
  return DirectoryExists(path);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) RaiseFileError("Nie można otworzyć pliku \"%s\": %s", path, errno);
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFileError("Nie można odczytać pliku \"%s\": %s", path, errno);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

bool TryCreateAndRemoveFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

void CopyFileNoReplace(const std::string& source, const std::string& target) {
  if (FileExists(target) || DirectoryExists(target)) {
    RaiseFileError("Nie można utworzyć pliku \"%s\": %s", target, EEXIST);
  }
  std::vector<uint8_t> bytes = ReadFileBytes(source);
  std::string temp = CombinePath(ExtractFileDir(target), "~vexo-kopia-" + NewGuidText() + ".tmp");
  {
    // The copy is the owner's alone, whatever the source allowed: what is
    // copied (a connection file with its password) may be secret.
    FileHandle file(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.Valid()) RaiseFileError("Nie można utworzyć pliku \"%s\": %s", temp, errno);
    if (::fchmod(file.Get(), 0600) != 0 || !WriteAll(file.Get(), bytes.data(), bytes.size()) ||
        ::fsync(file.Get()) != 0 || file.Close() != 0) {
      int code = errno;
      ::unlink(temp.c_str());
      RaiseFileError("Nie można zapisać pliku \"%s\": %s", temp, code);
    }
  }
  // link() fails when the target exists: the check above is only a shortcut,
  // this is the one that holds against a concurrent writer.
  if (::link(temp.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    RaiseFileError("Nie można utworzyć pliku \"%s\": %s", target, code);
  }
  ::unlink(temp.c_str());
}

bool TryDeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool FolderHasMatch(const std::string& folder, std::string_view pattern) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  std::string wanted(pattern);
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(wanted.c_str(), entry->d_name, FNM_CASEFOLD) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string SystemErrorMessage(int code) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : Format("błąd systemu %d", code);
}

}  // namespace trelvik
