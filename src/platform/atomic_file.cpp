#include "platform/atomic_file.h"

#include <fcntl.h>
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

// Writes and flushes the whole content; the errno value on failure.
int WriteDurably(const std::string& path, std::span<const uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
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
  if (int code = WriteDurably(temp, bytes); code != 0) {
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
