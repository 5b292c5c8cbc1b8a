// The hosts of the server and the command-line run that chooses between
// them.
//
// CommandLineRun hands the data folder to the log, reads the settings file,
// parses the options over it and carries out the action: the help, install,
// uninstall, the console run or the balance check; without an action it answers -1 and the
// program entry runs the service (ServiceRun), which reads the settings file
// alone and never the options.
//
// Console run:  start -> "... działa ...", the addresses of this machine
//               (LocalAddresses) -> Enter, end of input, SIGTERM or SIGINT
//               -> stop -> "Serwer WMS zatrzymany."; exit code 0, or 1 when the
//               start fails.
// Service run:  start -> readiness told to systemd -> SIGTERM or SIGINT ->
//               stop; exit code 0, or 1 when the start fails (written to the
//               log and to syslog).
// Both run on the caller's thread; the runtime serves requests on its own.
#pragma once

#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "server/server_config.h"
#include "server/server_runtime_interface.h"
#include "server/service_install.h"

namespace trelvik {

// The answer of CommandLineRun that asks for the service run.
inline constexpr int kServiceMode = -1;

// What the hosts work with; the program entry takes DefaultServerHost, tests
// put in a fake runtime, fake tools and their own streams.
struct TServerHost {
  TWmsRuntimeFactory RuntimeFactory;
  TServiceTools Tools;
  int InputFd = 0;                                       // the console's Enter is read here
  std::ostream* Out = nullptr;                           // every message and the help
  std::function<void(const std::string&)> SystemLog;     // an error entry of the system log
  std::function<std::vector<std::string>()> NetworkAddresses;  // the console's addresses
};

// The host of the program: standard input and output, DefaultServiceTools,
// WriteSystemLog, the machine's NetworkAddresses and the given runtime
// factory.
TServerHost DefaultServerHost(TWmsRuntimeFactory factory);

// Writes one error entry to syslog (facility daemon, identity "VexoTrelvik").
void WriteSystemLog(const std::string& text);

// Carries out the action of the arguments (without the executable's name):
// 0 or 1 as the action went, 2 for invalid options, kServiceMode without an
// action. Lets exceptions the actions do not catch escape (the settings file
// cannot be written, for example).
int CommandLineRun(const std::vector<std::string>& arguments, const TServerHost& host);

// Runs the server until Enter, the end of input or a stop signal; prints
// "Adresy tego komputera: " and the LocalAddresses of the host's network
// addresses, joined with ", ", when there are any, and
// "Serwer WMS zatrzymany." once stopped. A start
// that raises EWmsServerError prints "Serwer WMS nie uruchomił się: " +
// message and answers 1; other exceptions escape.
int ConsoleRun(const TWmsServerConfig& settings, const TServerHost& host);

// The balance check on the database the server would open (its connection
// file and default connection), beside a running server: one line per
// repaired row or revalued product, then the summary; 0 whether or not it
// repaired anything, 1 when something stayed unchecked (the summary names
// it: the database stayed locked by another program). When it cannot run
// (no connection, another provider, a database error) it prints "Kontrola
// sald nie powiodła się: " + reason and answers 1.
int CheckBalancesRun(const TWmsServerConfig& settings, const TServerHost& host);

// Runs the server as the service with the settings file's settings until a
// stop signal; tells systemd "READY=1" once started and "STOPPING=1" before
// stopping. Any failure of the start is logged as "Usługa serwera WMS nie
// uruchomiła się: " + message, written to the system log as "Serwer WMS nie
// uruchomił się: " + message, and answered with 1.
int ServiceRun(const TServerHost& host);

// The line the program entry prints for an exception that escaped: the
// class name without the namespace, ": " and the message.
std::string ExceptionLine(const std::exception& error);

}  // namespace trelvik
