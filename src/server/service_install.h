// Installing and removing the server as the systemd service
// "VexoTrelvik.service", with its inbound firewall rule.
//
// Install writes the effective settings to the settings file, writes the
// unit file (an existing unit is kept, only its description is brought up
// to date), creates the service's system account when it is missing and
// gives it the data folder, reloads systemd, enables the unit, opens the
// port in the firewall (ufw, else nft, when present) and starts the unit. Uninstall stops,
// disables and removes the unit and the firewall rule and keeps the settings
// file. No certificate binding is made: the server loads its certificate
// itself.
//
// Every command goes through RunHidden. The tools and the unit folder are
// given in TServiceTools, so tests point them at scripts in a temporary
// folder. Install and uninstall run on the caller's thread and keep no state.
#pragma once

#include <string>
#include <vector>

#include "server/server_config.h"

namespace trelvik {

// The system account the service runs as.
inline constexpr char kServiceAccount[] = "vexotrelvik";

struct TServiceTools {
  std::string Systemctl;       // systemctl's path; empty: systemd is not there
  std::string Ufw;             // ufw's path; empty: not installed
  std::string Nft;             // nft's path; empty: not installed
  std::string Useradd;         // useradd's path (its commands fail when empty)
  std::string Chown;           // chown's path (likewise)
  std::string UnitFolder;      // where the unit file goes
  std::string ExecutablePath;  // the full path the unit starts
};

// The unit's file name, "VexoTrelvik.service".
std::string ServiceUnitName();

// The tools found on PATH (and in /usr/sbin, /sbin; useradd and chown by
// their bare names when not found), the unit folder "/etc/systemd/system"
// and the running executable.
TServiceTools DefaultServiceTools();
// The full path of an executable file of that name on PATH, /usr/sbin or
// /sbin; empty when there is none.
std::string FindExecutable(const std::string& name);

// "Serwer terminali magazynowych (WMS) programów Vexo Software - " + the
// terminal address.
std::string ServiceDescription(const TWmsServerConfig& settings);

// The unit file: the description, the executable's full path in double
// quotes with no arguments, readiness told by the server (Type=notify),
// "ProgramData" passed on when `programData` is not empty (so the service
// reads the same settings file), run as kServiceAccount with no way to gain
// privileges, the system read-only but for `dataFolder`, no home folders, a
// private /tmp, and the right to bind a port below 1024 only when the
// settings' port is one; restart on failure but not after exit code 1 or 2
// (settings or options that refuse the start), descriptors enough for the
// HTTP server's connection cap (kHttpFileLimit), started with the
// multi-user target.
std::string ServiceUnitText(const TWmsServerConfig& settings, const std::string& executablePath,
                            const std::string& programData, const std::string& dataFolder);

// The command lines that make kServiceAccount the owner of the data folder:
// creating the account first when `accountExists` is false (a system
// account whose home is the data folder, with no login shell), then handing
// it the folder with everything in it.
std::vector<std::string> AccountCommands(const TServiceTools& tools, const std::string& dataFolder,
                                         bool accountExists);

// The firewall command lines of an installation, in order: removing the rule
// named after the display name (every rule of that name, whatever its port),
// then adding it for the settings' port. Through ufw when present, else nft
// (the "inet filter input" chain, when it exists); none without either.
std::vector<std::string> InstallCommands(const TWmsServerConfig& settings,
                                         const TServiceTools& tools);
// The removal command line of InstallCommands alone.
std::vector<std::string> UninstallCommands(const TWmsServerConfig& settings,
                                           const TServiceTools& tools);
// "<systemctl> <verb> VexoTrelvik.service" ("daemon-reload" takes no unit).
std::string SystemctlCommand(const TServiceTools& tools, const std::string& verb);

// Installs and starts the service. True only when the service started and
// every command but the removals succeeded; `message` says what was done and
// what failed (texts below). Raises the settings writer's errors.
bool InstallService(const TWmsServerConfig& settings, const TServiceTools& tools,
                    std::string& message);
// Stops and removes the service and the firewall rule; a service that is not
// installed is no error. False only when the unit cannot be reached or its
// file cannot be removed.
bool UninstallService(const TWmsServerConfig& settings, const TServiceTools& tools,
                      std::string& message);

}  // namespace trelvik
