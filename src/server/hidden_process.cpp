/*
 * Runs one shell command cut off from the caller's terminal and descriptors, waits for it up to a
 * limit and turns the outcome into one int. RunHidden takes its spawn settings from TSpawnSetup,
 * starts the shell, then learns of its end through a process descriptor or, where the kernel gives
 * none, by polling. Both waits only observe the end; the waitpid after them collects the child and
 * gives the status that ExitCodeOf translates. ShellQuote stands apart and makes single words for
 * such command lines.
 */
#include "server/hidden_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

extern char** environ;

namespace trelvik {

namespace {

// posix_spawn attributes and file actions that release themselves.
class TSpawnSetup {
 public:
  TSpawnSetup() {
    okActions_ = posix_spawn_file_actions_init(&actions_) == 0;
    okAttr_ = posix_spawnattr_init(&attr_) == 0;
  }
  // Destroys just what was initialised: destroying an object whose init failed is undefined.
  ~TSpawnSetup() {
    if (okActions_) posix_spawn_file_actions_destroy(&actions_);
    if (okAttr_) posix_spawnattr_destroy(&attr_);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  // Standard descriptors on /dev/null, every other one closed, own session.
  bool Prepare() {
    if (!okActions_ || !okAttr_) return false;
    for (int fd = 0; fd <= 2; ++fd) {
      int flags = fd == 0 ? O_RDONLY : O_WRONLY;
      if (posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0) != 0) {
        return false;
      }
    }
    if (posix_spawn_file_actions_addclosefrom_np(&actions_, 3) != 0) return false;
    // A blocked signal mask and ignored signals survive exec, so both are reset here; otherwise
    // the command could start deaf to SIGTERM because the calling thread blocks it.
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    return posix_spawnattr_setflags(&attr_, flags) == 0 &&
           posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attr_, &all) == 0;
  }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool okActions_ = false;
  bool okAttr_ = false;
};

// An exit status lies in 0 to 255, so it cannot be mistaken for kProcessStillActive (259). Exit 3
// gives 3; death by SIGKILL (9) gives 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the child through a process descriptor; false when the kernel
// offers none (the caller then polls).
bool WaitThroughPidFd(pid_t pid, int timeoutMs, bool& ended) {
  int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) return false;
  pollfd entry{pidFd, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int ready = 0;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Worked out anew after each EINTR, so signals do not lengthen the wait. A passed deadline
    // becomes 0, since a negative timeout would make poll wait without end.
    ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) break;
  }
  ::close(pidFd);
  ended = ready > 0;
  return true;
}

void WaitByPolling(pid_t pid, int timeoutMs, bool& ended) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // With WNOHANG a child still running also answers 0, leaving si_pid at 0, hence the zeroed
    // record and the pid test. WNOWAIT keeps the ended child for the waitpid in RunHidden.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      ended = true;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ended = false;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int RunHidden(const std::string& commandLine, int timeoutMs) {
  TSpawnSetup setup;
  if (!setup.Prepare()) return -1;
  std::string shell = "/bin/sh";
  std::string dashC = "-c";
  std::string command = commandLine;
  char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, shell.c_str(), setup.Actions(), setup.Attr(), argv, environ) != 0) {
    return -1;
  }
  bool ended = false;
  if (!WaitThroughPidFd(pid, timeoutMs, ended)) WaitByPolling(pid, timeoutMs, ended);
  // Must come before waitpid, which would block until the child ends, whatever the timeout.
  if (!ended) return kProcessStillActive;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitCodeOf(status);
}

std::string ShellQuote(const std::string& text) {
  // An empty text must become '' or the word would vanish from the command line.
  bool plain = !text.empty();
  for (char c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("/._-+:@,=").find(c) != std::string_view::npos;
    if (!safe) plain = false;
  }
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and the quoting reopened.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace trelvik
