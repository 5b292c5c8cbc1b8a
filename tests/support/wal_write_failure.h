// Failing writes to WAL files, as a failing disk would: the system calls of
// SQLite's "unix" VFS are replaced (sqlite3_vfs xSetSystemCall), so every
// VFS lying over it, the SQLite driver's included, gets the failure from
// below. While armed, the next writes to a file whose name ends in "-wal"
// fail with EIO; with `written` the bytes reach the file first (a failed
// sync after the write: what a crash would then find in the file). One
// object at a time; the calls are restored when it goes.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace trelvik::testing {

class TWalWriteFailure {
 public:
  TWalWriteFailure() {
    unix_ = sqlite3_vfs_find("unix");
    EXPECT_NE(unix_, nullptr);
    if (!unix_ || !unix_->xSetSystemCall) return;
    // Which of them the library writes with depends on how it was built.
    original_ = reinterpret_cast<TPwrite>(unix_->xGetSystemCall(unix_, "pwrite64"));
    originalPlain_ = reinterpret_cast<TPwritePlain>(unix_->xGetSystemCall(unix_, "pwrite"));
    originalWrite_ = reinterpret_cast<TWrite>(unix_->xGetSystemCall(unix_, "write"));
    EXPECT_EQ(unix_->xSetSystemCall(unix_, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&Pwrite)),
              SQLITE_OK);
    EXPECT_EQ(unix_->xSetSystemCall(unix_, "pwrite",
                                    reinterpret_cast<sqlite3_syscall_ptr>(&PwritePlain)),
              SQLITE_OK);
    EXPECT_EQ(unix_->xSetSystemCall(unix_, "write", reinterpret_cast<sqlite3_syscall_ptr>(&Write)),
              SQLITE_OK);
  }
  ~TWalWriteFailure() {
    remaining_ = 0;
    if (!unix_ || !unix_->xSetSystemCall) return;
    unix_->xSetSystemCall(unix_, "pwrite64", nullptr);
    unix_->xSetSystemCall(unix_, "pwrite", nullptr);
    unix_->xSetSystemCall(unix_, "write", nullptr);
  }
  TWalWriteFailure(const TWalWriteFailure&) = delete;
  TWalWriteFailure& operator=(const TWalWriteFailure&) = delete;

  // The next `count` writes to a WAL file fail; with `written` their bytes
  // are in the file all the same.
  void Arm(int count, bool written) {
    failed_ = 0;
    written_ = written;
    remaining_ = count;
  }
  void Disarm() { remaining_ = 0; }
  // Writes failed since the last Arm.
  int Failed() const { return failed_; }

 private:
  using TPwrite = ssize_t (*)(int, const void*, size_t, off64_t);
  using TPwritePlain = ssize_t (*)(int, const void*, size_t, off_t);
  using TWrite = ssize_t (*)(int, const void*, size_t);

  static bool IsWal(int fd) {
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n < 4) return false;
    return std::string(link, static_cast<size_t>(n)).ends_with("-wal");
  }
  // Whether this write is to fail (and counts it).
  static bool Fails(int fd) {
    if (remaining_.load() <= 0 || !IsWal(fd)) return false;
    if (remaining_.fetch_sub(1) <= 0) return false;
    ++failed_;
    return true;
  }
  static ssize_t Pwrite(int fd, const void* data, size_t size, off64_t offset) {
    if (!Fails(fd)) return original_(fd, data, size, offset);
    if (written_) original_(fd, data, size, offset);
    errno = EIO;
    return -1;
  }
  static ssize_t PwritePlain(int fd, const void* data, size_t size, off_t offset) {
    if (!Fails(fd)) return originalPlain_(fd, data, size, offset);
    if (written_) originalPlain_(fd, data, size, offset);
    errno = EIO;
    return -1;
  }
  static ssize_t Write(int fd, const void* data, size_t size) {
    if (!Fails(fd)) return originalWrite_(fd, data, size);
    if (written_) originalWrite_(fd, data, size);
    errno = EIO;
    return -1;
  }

  sqlite3_vfs* unix_ = nullptr;
  static inline TPwrite original_ = nullptr;
  static inline TPwritePlain originalPlain_ = nullptr;
  static inline TWrite originalWrite_ = nullptr;
  static inline std::atomic<int> remaining_{0};
  static inline std::atomic<int> failed_{0};
  static inline std::atomic<bool> written_{false};
};

}  // namespace trelvik::testing
