// Failing writes to WAL files, as a failing disk would (unix_write_hook.h):
// while armed, the next writes to a file whose name ends in "-wal" fail
// with EIO; with `written` the bytes reach the file first (a failed sync
// after the write: what a crash would then find in the file). One object at
// a time; the calls are restored when it goes.
#pragma once

#include <atomic>
#include <string>

#include "support/unix_write_hook.h"

namespace trelvik::testing {

class TWalWriteFailure {
 public:
  TWalWriteFailure() = default;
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
  TWriteOutcome Decide(int fd) {
    if (remaining_.load() <= 0 || !TUnixWriteHook::PathOf(fd).ends_with("-wal"))
      return TWriteOutcome::Write;
    if (remaining_.fetch_sub(1) <= 0) return TWriteOutcome::Write;
    ++failed_;
    return written_ ? TWriteOutcome::WriteThenFail : TWriteOutcome::Fail;
  }

  std::atomic<int> remaining_{0};
  std::atomic<int> failed_{0};
  std::atomic<bool> written_{false};
  // Last: the calls are restored before the counts go.
  TUnixWriteHook hook_{[this](int fd) { return Decide(fd); }};
};

}  // namespace trelvik::testing
