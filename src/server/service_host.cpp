/*
 * Takes the executable from its arguments to an exit code. CommandLineRun lays the options over
 * the settings file and runs the chosen action, or returns kServiceMode when none was given. The
 * console and service runs share one course: build a runtime through the factory, start it, block
 * until told to stop, stop it. They differ in where they report, the host's output stream or the
 * logs and systemd. Both lend the runtime their stop signals, so a start that waits for the
 * database can be broken off.
 */
#include "server/service_host.h"

#include <cxxabi.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "foundation/log.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "server/daily_balance_check.h"
#include "server/server_options.h"
#include "server/server_runtime.h"
#include "server/stop_signals.h"
#include "server/systemd_notify.h"

namespace trelvik {

namespace {

void PrintLine(const TServerHost& host, const std::string& text) {
  *host.Out << text << "\n";
  host.Out->flush();
}

// Waits until a line ends on `inputFd` (Enter), the input ends or a stop
// signal arrives.
void WaitForEnterOrSignal(int inputFd, const TStopSignals& signals) {
  pollfd entries[2] = {{inputFd, POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
  for (;;) {
    int ready = ::poll(entries, 2, -1);
    // A poll interrupted by a signal handler is repeated; any other poll error ends the wait, and
    // with it the console run.
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The signal is looked at first, so it ends the wait even when input is ready too.
    if (entries[1].revents != 0) return;
    if (entries[0].revents == 0) continue;
    char c = 0;
    ssize_t n = ::read(inputFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // Input is read byte by byte and dropped up to the line end: "abc" and Enter take four reads.
    // A read of 0 bytes is the end of input, so a console run with its input at /dev/null stops
    // right after starting.
    if (n <= 0 || c == '\n') return;
  }
}

void PrintHelp(const TServerHost& host) {
  // HelpText joins its lines with CR LF; they are split here to be written with a plain line feed.
  for (const std::string& line : SplitLines(HelpText(SettingsFile(), DataFolder()))) {
    *host.Out << line << "\n";
  }
  host.Out->flush();
}

}  // namespace

TServerHost DefaultServerHost(TWmsRuntimeFactory factory) {
  TServerHost host;
  host.RuntimeFactory = std::move(factory);
  host.Tools = DefaultServiceTools();
  host.InputFd = STDIN_FILENO;
  host.Out = &std::cout;
  host.SystemLog = WriteSystemLog;
  host.NetworkAddresses = NetworkAddresses;
  return host;
}

// The text is passed as an argument of "%s", so a percent sign in it is not taken for a format.
void WriteSystemLog(const std::string& text) {
  ::openlog(kWmsServiceName, LOG_PID, LOG_DAEMON);
  ::syslog(LOG_ERR, "%s", text.c_str());
  ::closelog();
}

int CommandLineRun(const std::vector<std::string>& arguments, const TServerHost& host) {
  // Set before the settings are read, so that anything logged from here on goes to the data
  // folder.
  SetLogFolder(DataFolder());
  TWmsServerConfig settings = ReadServerConfig(SettingsFile());
  std::string message;
  switch (ParseOptions(arguments, settings, message)) {
    case TWmsServerAction::saHelp:
      PrintHelp(host);
      return kExitSuccess;
    case TWmsServerAction::saInstall: {
      bool done = InstallService(settings, host.Tools, message);
      PrintLine(host, message);
      return done ? kExitSuccess : kExitFailure;
    }
    case TWmsServerAction::saUninstall: {
      bool done = UninstallService(settings, host.Tools, message);
      PrintLine(host, message);
      return done ? kExitSuccess : kExitFailure;
    }
    case TWmsServerAction::saConsole:
      return ConsoleRun(settings, host);
    case TWmsServerAction::saCheckBalances:
      return CheckBalancesRun(settings, host);
    case TWmsServerAction::saError:
      PrintLine(host, message);
      return kExitInvalidOptions;
    // The settings parsed here go no further: ServiceRun reads the file again by itself.
    case TWmsServerAction::saNone:
      break;
  }
  return kServiceMode;
}

int ConsoleRun(const TWmsServerConfig& settings, const TServerHost& host) {
  // Declared before the runtime, so it is destroyed after it: the function given to SetStopAsked
  // refers to it.
  TStopSignals signals;
  std::unique_ptr<IWmsServerRuntime> runtime = host.RuntimeFactory(settings);
  runtime->SetStartNotice([&host](const std::string& notice) { PrintLine(host, notice); });
  runtime->SetStopAsked([&signals](std::chrono::milliseconds within) {
    return signals.Arrived(within);
  });
  try {
    runtime->Start();
  } catch (const EWmsServerStopped&) {
    PrintLine(host, "Serwer WMS zatrzymany.");
    return kExitSuccess;
  } catch (const EWmsServerError& e) {
    PrintLine(host, std::string("Serwer WMS nie uruchomił się: ") + e.what());
    return kExitFailure;
  }
  PrintLine(host, Format("%s działa: %s (adres dla terminali %s).", kWmsServiceDisplayName,
                         RegistrationPrefix(settings), TerminalAddress(settings)));
  // A host may leave NetworkAddresses empty; calling an empty std::function would throw, so an
  // empty list is used instead.
  const std::vector<std::string> addresses = LocalAddresses(
      settings, host.NetworkAddresses ? host.NetworkAddresses() : std::vector<std::string>());
  if (!addresses.empty()) PrintLine(host, "Adresy tego komputera: " + JoinStrings(addresses, ", "));
  PrintLine(host, "Naciśnij Enter, aby zatrzymać serwer.");
  WaitForEnterOrSignal(host.InputFd, signals);
  runtime->Stop();
  PrintLine(host, "Serwer WMS zatrzymany.");
  return kExitSuccess;
}

int CheckBalancesRun(const TWmsServerConfig& settings, const TServerHost& host) {
  try {
    const TBalanceCheckResult result = CheckBalancesOn(
        ServerConnectionParams(settings), [&](const std::string& line) { PrintLine(host, line); });
    PrintLine(host, BalanceCheckSummary(result));
    // Something a busy database kept from being checked: the check must be
    // run again.
    return result.Complete() ? kExitSuccess : kExitFailure;
  } catch (const std::exception& e) {
    PrintLine(host, std::string(kBalanceCheckFailedPrefix) + e.what());
    return kExitFailure;
  }
}

int ServiceRun(const TServerHost& host) {
  TStopSignals signals;
  // Both are declared outside the try block because the ready message and the final Stop still
  // need them.
  std::unique_ptr<IWmsServerRuntime> runtime;
  TWmsServerConfig settings;
  try {
    settings = ReadServerConfig(SettingsFile());
    runtime = host.RuntimeFactory(settings);
    // Still starting, and why.
    runtime->SetStartNotice(
        [](const std::string& notice) { NotifyServiceManager("STATUS=" + notice); });
    runtime->SetStopAsked([&signals](std::chrono::milliseconds within) {
      return signals.Arrived(within);
    });
    runtime->Start();
  } catch (const EWmsServerStopped&) {
    NotifyServiceManager("STOPPING=1");
    return kExitSuccess;
  } catch (const std::exception& e) {
    // Frees what the start left before the failure is reported. The pointer is still null when
    // reading the settings or the factory threw.
    runtime.reset();
    std::string reason = e.what();
    LogError("Usługa serwera WMS nie uruchomiła się: " + reason);
    if (host.SystemLog) host.SystemLog("Serwer WMS nie uruchomił się: " + reason);
    NotifyServiceManager("STATUS=Serwer WMS nie uruchomił się: " + reason);
    return kExitFailure;
  }
  // Sent only after Start has returned, so systemd is not told of a ready service while the start
  // still waits for the lock. The new STATUS replaces the waiting notice.
  NotifyServiceManager("READY=1\nSTATUS=" + std::string(kWmsServiceDisplayName) +
                       " działa: " + RegistrationPrefix(settings));
  signals.Wait();
  // Sent before Stop, which may take a while as it waits for the balance check's thread.
  NotifyServiceManager("STOPPING=1");
  runtime->Stop();
  return kExitSuccess;
}

std::string ExceptionLine(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // Keeps what follows the last "::", so "trelvik::EWmsServerError" becomes "EWmsServerError". If
  // demangling fails, the raw type name is used.
  size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name + ": " + error.what();
}

}  // namespace trelvik
