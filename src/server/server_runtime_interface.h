// What the hosts (the console run and the service run) need of the server
// runtime: a started server they can stop. The runtime that owns the
// database, the dispatcher and the HTTP server implements IWmsServerRuntime;
// the hosts create it through a factory with the settings they read, so
// tests and the program entry choose the runtime.
//
//   created --Start--> active --Stop--> stopped (Start may follow again)
//   a failed Start raises and leaves the runtime stopped (nothing running)
//   a Start waiting for another program's write lock ends, when the host is
//   asked to stop meanwhile, with EWmsServerStopped (nothing running)
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"
#include "server/server_config.h"

namespace trelvik {

// Every failure of starting the server reaches the hosts as this class, with
// a Polish message.
TRELVIK_DECLARE_ERROR(EWmsServerError, TrelvikError);
// A start given up because the host was asked to stop while it waited: not a
// failure, the run simply ends.
TRELVIK_DECLARE_ERROR(EWmsServerStopped, EWmsServerError);

class IWmsServerRuntime {
 public:
  virtual ~IWmsServerRuntime() = default;
  // Starts the server; does nothing when it is already active. Raises
  // EWmsServerError with the reason, leaving nothing running; other
  // exceptions are faults the hosts let escape.
  virtual void Start() = 0;
  // Stops everything Start opened; safe in any state, also twice.
  virtual void Stop() = 0;
  // Where Start tells what it waits for (another program holding the
  // database's write lock), once: the console prints it, the service tells
  // systemd. Nothing is told by default.
  virtual void SetStartNotice(std::function<void(const std::string&)> notice) {
    (void)notice;
  }
  // How Start waits between its tries for that lock: for at most the time
  // given, answering true once the host has been asked to stop (Start then
  // raises EWmsServerStopped). Without it Start only sleeps.
  virtual void SetStopAsked(std::function<bool(std::chrono::milliseconds)> asked) {
    (void)asked;
  }
};

// Creates a runtime (not started) for the settings of this run; the caller
// owns it.
using TWmsRuntimeFactory =
    std::function<std::unique_ptr<IWmsServerRuntime>(const TWmsServerConfig& settings)>;

}  // namespace trelvik
