/*
 * Runs a write in a forked child and kills it at the hook, leaving the files as a crash at that
 * moment would. A byte through a pipe tells the parent that the child has got there.
 */
#include "support/killed_writer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"

namespace trelvik::testing {

bool KillWriterBeforeReplace(const std::function<void()>& write) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(fds[0]);
    SetBeforeReplaceHookForTesting([&](const std::string&) {
      char ready = 'r';
      (void)!::write(fds[1], &ready, 1);
      for (;;) ::pause();
    });
    try {
      write();
    } catch (...) {
    }
    ::_exit(3);  // reached only when the hook never ran
  }
  ::close(fds[1]);
  char ready = 0;
  // Returns 0 bytes when the child exits without reaching the hook, which makes the result false.
  ssize_t got = ::read(fds[0], &ready, 1);
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got == 1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace trelvik::testing
