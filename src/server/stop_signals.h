// Waiting for the request to stop: SIGTERM (systemd's stop, kill) and SIGINT
// (Ctrl+C) while an object of TStopSignals lives.
//
// The constructor installs handlers for both signals that only write one
// byte to a pipe; the destructor restores the handlers found before. The
// read end of that pipe becomes readable once a signal has arrived (also one
// that arrived before the wait began), so a host polls it together with its
// other input. Only one TStopSignals may live at a time; create and destroy
// it on one thread.
#pragma once

#include <chrono>
#include <csignal>

namespace trelvik {

class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The descriptor that becomes readable when a stop signal has arrived.
  int Fd() const;
  // Blocks until a stop signal arrives; answers the signal's number.
  int Wait() const;
  // Whether a stop signal has arrived, waiting for one at most `within`
  // (the signal stays for Wait).
  bool Arrived(std::chrono::milliseconds within) const;

 private:
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
};

}  // namespace trelvik
