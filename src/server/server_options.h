// The command line of the executable: the option parser, the help text and
// the exit codes.
//
// Options begin with "/" or "-" ("-konsola" is "/konsola"; "--konsola" is
// not an option), names compare ignoring case, values follow "=":
//   /?  (also -?, /h, -h, /help, -help, --help)   the help, nothing else
//   /instaluj, /odinstaluj, /konsola, /sprawdz-salda   the action (the last wins)
//   /http, /https, /port=, /certyfikat=, /polaczenia=, /adres=
// Without an action option the executable runs as the service, which reads
// only the settings file.
#pragma once

#include <string>
#include <vector>

#include "server/server_config.h"

namespace trelvik {

enum class TWmsServerAction {
  saNone,
  saHelp,
  saInstall,
  saUninstall,
  saConsole,
  saCheckBalances,
  saError
};

// Exit codes of the executable.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitInvalidOptions = 2;

// Whether the argument, trimmed and in any case, asks for the help: "/?",
// "-?", "/h", "-h", "/help", "-help" or "--help".
bool IsHelpOption(const std::string& argument);

// Parses the arguments (without the executable's own name) over `settings`.
// Returns the action; for saError `message` holds the reason:
//   "Nieprawidłowy port: <value>."
//   "Nieznana opcja: <argument>. Opcje: Trelvik.exe /?"
//   or the text of ValidateConfig, which is checked for install and console.
// A help option stops parsing: later arguments are ignored, even wrong ones.
// `message` is empty for every other action.
TWmsServerAction ParseOptions(const std::vector<std::string>& arguments,
                              TWmsServerConfig& settings, std::string& message);

// The help, lines joined with CR LF (no line break after the last);
// `settingsFile` is the full path shown on the "Ustawienia: " line and
// `dataFolder` the folder whose "certs" holds the certificates.
std::string HelpText(const std::string& settingsFile, const std::string& dataFolder);

}  // namespace trelvik
