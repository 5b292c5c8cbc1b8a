// The write calls of SQLite's "unix" VFS replaced (sqlite3_vfs
// xSetSystemCall), so that every VFS lying over it, the SQLite driver's
// included, meets from below what a test makes of a write: before each
// write `decide` is asked with the file's descriptor (on the writing
// thread; it may wait) whether the write goes through, fails with EIO, or
// reaches the file and fails all the same (a failed sync after the write:
// what a crash would then find in the file). One object at a time; the
// calls are restored when it goes.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace trelvik::testing {

enum class TWriteOutcome { Write, Fail, WriteThenFail };

class TUnixWriteHook {
 public:
  using TDecide = std::function<TWriteOutcome(int fd)>;

  explicit TUnixWriteHook(TDecide decide) {
    unix_ = sqlite3_vfs_find("unix");
    EXPECT_NE(unix_, nullptr);
    if (!unix_ || !unix_->xSetSystemCall) return;
    decide_ = std::move(decide);
    // Which of them the library writes with depends on how it was built.
    pwrite64_ = reinterpret_cast<TPwrite64>(unix_->xGetSystemCall(unix_, "pwrite64"));
    pwrite_ = reinterpret_cast<TPwrite>(unix_->xGetSystemCall(unix_, "pwrite"));
    write_ = reinterpret_cast<TWrite>(unix_->xGetSystemCall(unix_, "write"));
    Replace("pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&Pwrite64));
    Replace("pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&Pwrite));
    Replace("write", reinterpret_cast<sqlite3_syscall_ptr>(&Write));
  }
  ~TUnixWriteHook() {
    if (!unix_ || !unix_->xSetSystemCall) return;
    for (const char* call : {"pwrite64", "pwrite", "write"})
      unix_->xSetSystemCall(unix_, call, nullptr);
    decide_ = nullptr;
  }
  TUnixWriteHook(const TUnixWriteHook&) = delete;
  TUnixWriteHook& operator=(const TUnixWriteHook&) = delete;

  // The path of an open descriptor (empty when it cannot be read).
  static std::string PathOf(int fd) {
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
  }

 private:
  using TPwrite64 = ssize_t (*)(int, const void*, size_t, off64_t);
  using TPwrite = ssize_t (*)(int, const void*, size_t, off_t);
  using TWrite = ssize_t (*)(int, const void*, size_t);

  void Replace(const char* call, sqlite3_syscall_ptr with) {
    EXPECT_EQ(unix_->xSetSystemCall(unix_, call, with), SQLITE_OK) << call;
  }

  template <typename TCall>
  static ssize_t Run(int fd, TCall write) {
    const TWriteOutcome outcome = decide_ ? decide_(fd) : TWriteOutcome::Write;
    if (outcome == TWriteOutcome::Write) return write();
    if (outcome == TWriteOutcome::WriteThenFail) write();
    errno = EIO;
    return -1;
  }
  static ssize_t Pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    return Run(fd, [&] { return pwrite64_(fd, data, size, offset); });
  }
  static ssize_t Pwrite(int fd, const void* data, size_t size, off_t offset) {
    return Run(fd, [&] { return pwrite_(fd, data, size, offset); });
  }
  static ssize_t Write(int fd, const void* data, size_t size) {
    return Run(fd, [&] { return write_(fd, data, size); });
  }

  sqlite3_vfs* unix_ = nullptr;
  static inline TDecide decide_;
  static inline TPwrite64 pwrite64_ = nullptr;
  static inline TPwrite pwrite_ = nullptr;
  static inline TWrite write_ = nullptr;
};

}  // namespace trelvik::testing
