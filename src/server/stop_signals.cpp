/*
 * Turns SIGTERM and SIGINT into bytes in a pipe that ordinary code can poll. The constructor opens
 * the pipe before installing the handlers, and the destructor restores the old handlers before
 * closing it, so the handler has a pipe for as long as it is installed.
 */
#include "server/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace trelvik {

namespace {

// The pipe of the living TStopSignals; the handler writes the signal number.
int gPipe[2] = {-1, -1};

void OnStopSignal(int signal) {
  // The interrupted code may be about to read errno, which write can change.
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TStopSignals::TStopSignals() {
  // Non-blocking, so a full pipe cannot hang the handler.
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &previousTerm_);
  ::sigaction(SIGINT, &action, &previousInt_);
}

TStopSignals::~TStopSignals() {
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  ::sigaction(SIGINT, &previousInt_, nullptr);
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

int TStopSignals::Fd() const { return gPipe[0]; }

int TStopSignals::Wait() const {
  pollfd entry{gPipe[0], POLLIN, 0};
  for (;;) {
    if (::poll(&entry, 1, -1) > 0) {
      unsigned char byte = 0;
      // Takes one byte, so a second signal stays for the next call.
      if (::read(gPipe[0], &byte, 1) == 1) return byte;
    } else if (errno != EINTR) {
      return 0;
    }
  }
}

bool TStopSignals::Arrived(std::chrono::milliseconds within) const {
  pollfd entry{gPipe[0], POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // The remaining time is recomputed after an interruption and clamped at 0, because a negative
    // timeout would make poll wait forever.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace trelvik
