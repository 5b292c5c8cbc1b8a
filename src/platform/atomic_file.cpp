#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace trelvik {
namespace {

std::function<void(const std::string&)>& BeforeReplaceHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Writes and flushes the whole content; the errno value on failure. The
// file gets the mode and owner of the file it is to replace; a new file is
// the owner's alone (0600).
int WriteDurably(const std::string& path, const std::string& target,
                 std::span<const uint8_t> bytes) {
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // A stale temporary file was opened with its own mode: set it in any case.
  mode_t mode = 0600;
  if (replacing) {
    mode = old.st_mode & 07777;
    // The owner first: changing it may clear set-id bits the mode restores.
    // Only a privileged process may give a file away; otherwise the file is
    // already the caller's, as the replaced one is if the caller made it.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) {
        int code = errno;
        ::close(fd);
        return code;
      }
    }
  }
  if (::fchmod(fd, mode) != 0) {
    int code = errno;
    ::close(fd);
    return code;
  }
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return code;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return code;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

// Makes the rename itself durable. The new content is already visible when
// this runs, so a failure here cannot be reported as a failed save: it is
// ignored, as the rename has committed.
void FlushFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& target, std::span<const uint8_t> bytes,
                           int& errorCode) {
  errorCode = 0;
  std::string temp = target + ".tmp";
  if (int code = WriteDurably(temp, target, bytes); code != 0) {
    ::unlink(temp.c_str());
    throw EFileError(Format("Nie można zapisać pliku \"%s\": %s", temp, SystemErrorMessage(code)));
  }
  if (BeforeReplaceHook()) BeforeReplaceHook()(temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    errorCode = errno;
    ::unlink(temp.c_str());
    return false;
  }
  FlushFolder(ExtractFileDir(target));
  return true;
}

void SetBeforeReplaceHookForTesting(std::function<void(const std::string& tempPath)> hook) {
  BeforeReplaceHook() = std::move(hook);
}

}  // namespace trelvik
