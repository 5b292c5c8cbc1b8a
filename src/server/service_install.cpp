/*
 * Installs and removes the server as a systemd unit together with its firewall rule. The text
 * builders only return unit text or shell command lines, while InstallService and UninstallService
 * write or delete the unit file and pass the lines to RunHidden. Both go through CanManageServices
 * before they touch the unit or the firewall. The command lines use pipes, loops and redirections,
 * so they are written for a shell and paths are quoted for it.
 */
#include "server/service_install.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "foundation/app_data_folder.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/http/http_server.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/text_encoding.h"
#include "server/hidden_process.h"

namespace trelvik {

namespace {

// Family, table and chain go unquoted into the command lines, so the shell hands them to nft as
// three separate words.
constexpr char kNftChain[] = "inet filter input";

std::string Quoted(const std::string& path) { return ShellQuote(path); }

// A value for a unit file: control characters become blanks and "%" (which
// starts a specifier) is doubled.
std::string UnitValue(const std::string& text) {
  std::string value;
  for (char c : text) {
    // The cast matters where char is signed: the bytes of a Polish letter would then be negative,
    // compare below the blank and be lost. A line feed has to go because it would end the
    // directive and begin another one.
    if (static_cast<unsigned char>(c) < ' ') {
      value += ' ';
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  return value;
}

// UnitValue in double quotes, with "\" and the quote escaped.
std::string UnitQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : UnitValue(text)) {
    // Escaping runs on the result of UnitValue, so the two rules do not disturb each other: a"b%
    // becomes "a\"b%%" with its outer quotes.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string UnitFilePath(const TServiceTools& tools) {
  return CombinePath(tools.UnitFolder, ServiceUnitName());
}

// Writes the file; false with the system's reason.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  int errorCode = 0;
  try {
    // A failure comes back in two ways, as an error code or as EFileError; both end up in the
    // reason and false, so callers need no handler of their own.
    if (ReplaceFileAtomically(path, bytes, errorCode)) return true;
    reason = SystemErrorMessage(errorCode);
  } catch (const EFileError& e) {
    reason = e.what();
  }
  return false;
}

// The counterpart of opening the service manager with full access: systemd
// must be there and its unit folder writable.
bool CanManageServices(const TServiceTools& tools, std::string& message) {
  std::string reason;
  if (tools.Systemctl.empty()) {
    reason = "brak programu systemctl (systemd).";
  } else if (::access(tools.UnitFolder.c_str(), W_OK) != 0) {
    reason = tools.UnitFolder + ": " + SystemErrorMessage(errno);
  } else {
    return true;
  }
  message = "Nie można otworzyć menedżera usług (uruchom jako administrator): " + reason;
  return false;
}

// An existing unit keeps everything but its description line.
void UpdateDescription(const std::string& unitFile, const std::string& description) {
  try {
    std::vector<std::string> lines = SplitLines(DecodeTextBytes(ReadFileBytes(unitFile)));
    for (std::string& line : lines) {
      // Only the first such line changes. The lines are then joined again with a closing line
      // feed, so edits an administrator made elsewhere in the unit survive a repeated
      // installation.
      if (StartsWithAscii(line, "Description=")) {
        line = "Description=" + UnitValue(description);
        break;
      }
    }
    std::string reason;
    WriteTextFile(unitFile, JoinStrings(lines, "\n") + "\n", reason);
  } catch (const EFileError&) {
    // The description is informative; the unit works without the update.
  }
}

// The reason a command's exit code gives, for the messages.
std::string CommandFailure(const std::string& command, int code) {
  if (code == -1) return "nie można wykonać polecenia " + command;
  if (code == kProcessStillActive) {
    return "polecenie " + command + " nie zakończyło się w ciągu 60 s";
  }
  return Format("polecenie %s zakończyło się kodem %d", command, code);
}

// Starts the unit; false with the reason when it is already running or the
// start fails.
bool StartService(const TServiceTools& tools, std::string& reason) {
  // The command exits with 0 for an active unit. A running server is not restarted here, so
  // installing over it updates the files but answers false, with the restart command in the
  // reason.
  if (RunHidden(SystemctlCommand(tools, "is-active --quiet")) == 0) {
    reason = "usługa już działa (nowe ustawienia obowiązują po: systemctl restart " +
             ServiceUnitName() + ")";
    return false;
  }
  std::string command = SystemctlCommand(tools, "start");
  int code = RunHidden(command);
  if (code == 0) return true;
  reason = CommandFailure(command, code);
  return false;
}

// Option -a makes nft print each rule's handle, which is what deletion needs. From a line ending
// in comment "name" # handle 7, sed keeps the 7 and the loop deletes that rule. Handles do not
// shift when another rule goes, so their order is free.
std::string NftRemoval(const TServiceTools& tools) {
  std::string nft = Quoted(tools.Nft);
  return Format(
      "%s -a list chain %s 2>/dev/null | sed -n 's/.*comment \"%s\".*# handle "
      "\\([0-9]*\\).*/\\1/p' | while read h; do %s delete rule %s handle \"$h\"; done",
      nft, kNftChain, kWmsServiceDisplayName, nft, kNftChain);
}

// Takes the number from lines such as "[ 3] 8080/tcp ... # name". ufw renumbers its rules after
// each deletion, so the highest number must go first: with rules 2 and 5, deleting 2 first would
// turn 5 into 4. The --force option suppresses the question ufw would otherwise ask.
std::string UfwRemoval(const TServiceTools& tools) {
  std::string ufw = Quoted(tools.Ufw);
  return Format(
      "%s status numbered | sed -n 's/^\\[ *\\([0-9]*\\)\\].*# %s *$/\\1/p' | sort -rn | "
      "while read n; do %s --force delete \"$n\"; done",
      ufw, kWmsServiceDisplayName, ufw);
}

}  // namespace

std::string ServiceUnitName() { return std::string(kWmsServiceName) + ".service"; }

std::string FindExecutable(const std::string& name) {
  std::vector<std::string> folders = SplitString(EnvironmentVariable("PATH"), ':');
  // Added last, so a match in PATH wins; the system folders are often absent from an ordinary
  // user's PATH.
  folders.push_back("/usr/sbin");
  folders.push_back("/sbin");
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::string path = CombinePath(folder, name);
    if (FileExists(path) && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

TServiceTools DefaultServiceTools() {
  TServiceTools tools;
  tools.Systemctl = FindExecutable("systemctl");
  tools.Ufw = FindExecutable("ufw");
  tools.Nft = FindExecutable("nft");
  tools.Useradd = FindExecutable("useradd");
  // The bare name keeps the command line complete, and if the shell cannot find it either, the
  // installation lists the failed command. Ufw, Nft and Systemctl stay empty instead, because
  // their emptiness decides which branch is taken.
  if (tools.Useradd.empty()) tools.Useradd = "useradd";
  tools.Chown = FindExecutable("chown");
  if (tools.Chown.empty()) tools.Chown = "chown";
  tools.UnitFolder = "/etc/systemd/system";
  tools.ExecutablePath = ExeFileNameOf("");
  return tools;
}

std::string ServiceDescription(const TWmsServerConfig& settings) {
  return "Serwer terminali magazynowych (WMS) programów Vexo Software - " +
         TerminalAddress(settings);
}

std::string ServiceUnitText(const TWmsServerConfig& settings, const std::string& executablePath,
                            const std::string& programData, const std::string& dataFolder) {
  // With Type=notify, systemctl start returns only after the server has reported readiness or
  // failed, so StartService learns the real outcome from the exit code.
  std::string text = "[Unit]\nDescription=" + UnitValue(ServiceDescription(settings)) +
                     "\nWants=network-online.target\nAfter=network-online.target\n\n"
                     "[Service]\nType=notify\nExecStart=" + UnitQuoted(executablePath) + "\n";
  // The quotes enclose the whole assignment, so a folder name with blanks stays part of one value.
  if (!programData.empty()) text += "Environment=" + UnitQuoted("ProgramData=" + programData) + "\n";
  // Its own account, and nothing it may write but its data folder.
  text += Format("User=%s\nGroup=%s\nNoNewPrivileges=yes\nProtectSystem=strict\n", kServiceAccount,
                 kServiceAccount);
  // ProtectSystem=strict makes the file system read-only for the service; this line reopens the
  // data folder, without which the server could not write there.
  text += "ReadWritePaths=" + UnitQuoted(dataFolder) + "\nProtectHome=yes\nPrivateTmp=yes\n";
  // The account is not root, so port 443 needs this capability, while 8443 gets no extra right.
  if (settings.Port < 1024) text += "AmbientCapabilities=CAP_NET_BIND_SERVICE\n";
  // A crash restarts it; a start refused for its settings (exit 1) or its
  // options (exit 2) leaves it stopped until someone mends them.
  text += Format("Restart=on-failure\nRestartSec=5\nRestartPreventExitStatus=1 2\n"
                 "LimitNOFILE=%u\n\n[Install]\nWantedBy=multi-user.target\n",
                 static_cast<unsigned>(kHttpFileLimit));
  return text;
}

std::vector<std::string> AccountCommands(const TServiceTools& tools, const std::string& dataFolder,
                                         bool accountExists) {
  std::vector<std::string> commands;
  if (!accountExists) {
    // The --user-group option creates the group of the same name that both chown and the unit's
    // Group= line rely on. The account must exist before chown can resolve it.
    commands.push_back(Format(
        "%s --system --user-group --home-dir %s --no-create-home --shell /usr/sbin/nologin "
        "--comment \"%s\" %s",
        Quoted(tools.Useradd), Quoted(dataFolder), kWmsServiceDisplayName, kServiceAccount));
  }
  commands.push_back(Format("%s -R %s:%s %s", Quoted(tools.Chown), kServiceAccount, kServiceAccount,
                            Quoted(dataFolder)));
  return commands;
}

std::vector<std::string> InstallCommands(const TWmsServerConfig& settings,
                                         const TServiceTools& tools) {
  // Removal comes first so that a changed port leaves no old opening: going from 8080 to 8443
  // drops the rule for 8080 before adding the new one.
  std::vector<std::string> commands = UninstallCommands(settings, tools);
  if (!tools.Ufw.empty()) {
    commands.push_back(Format("%s allow %d/tcp comment \"%s\"", Quoted(tools.Ufw), settings.Port,
                              kWmsServiceDisplayName));
  } else if (!tools.Nft.empty()) {
    std::string nft = Quoted(tools.Nft);
    // Without the chain the if statement still exits with 0, so a machine that lacks it does not
    // count as a failure. The rule is inserted at the head of the chain, ahead of rules that might
    // drop the packet. The single quotes let the inner double quotes reach nft.
    commands.push_back(Format(
        "if %s list chain %s >/dev/null 2>&1; then %s insert rule %s tcp dport %d accept "
        "comment '\"%s\"'; fi",
        nft, kNftChain, nft, kNftChain, settings.Port, kWmsServiceDisplayName));
  }
  return commands;
}

std::vector<std::string> UninstallCommands(const TWmsServerConfig& settings,
                                           const TServiceTools& tools) {
  // ufw takes precedence when both tools exist, the same choice as in InstallCommands, so removal
  // looks in the firewall where the rule was added.
  if (!tools.Ufw.empty()) return {UfwRemoval(tools)};
  if (!tools.Nft.empty()) return {NftRemoval(tools)};
  return {};
}

std::string SystemctlCommand(const TServiceTools& tools, const std::string& verb) {
  std::string command = Quoted(tools.Systemctl) + " " + verb;
  if (verb != "daemon-reload") command.append(" ").append(ServiceUnitName());
  return command;
}

bool InstallService(const TWmsServerConfig& settings, const TServiceTools& tools,
                    std::string& message) {
  // The settings are saved before the check, so they remain even when the service manager then
  // refuses.
  WriteServerConfig(settings, SettingsFile());
  if (!CanManageServices(tools, message)) return false;
  std::string unitFile = UnitFilePath(tools);
  if (FileExists(unitFile)) {
    UpdateDescription(unitFile, ServiceDescription(settings));
  } else {
    std::string reason;
    std::string text = ServiceUnitText(settings, tools.ExecutablePath,
                                       EnvironmentVariable("ProgramData"), DataFolder());
    if (!WriteTextFile(unitFile, text, reason)) {
      message = "Nie można utworzyć usługi: " + reason;
      return false;
    }
  }
  std::vector<std::string> commands =
      AccountCommands(tools, DataFolder(), ::getpwnam(kServiceAccount) != nullptr);
  // systemd must reread its units after the file was written and before enable and start, or it
  // would not know the new text.
  commands.push_back(SystemctlCommand(tools, "daemon-reload"));
  commands.push_back(SystemctlCommand(tools, "enable"));
  for (std::string& command : InstallCommands(settings, tools)) commands.push_back(command);
  std::string failed;
  for (const std::string& command : commands) {
    // A failed command does not stop the rest. Removal lines are exempt, as there may be no rule
    // to remove; they are recognised by the word delete between blanks, which both removal
    // builders must keep.
    if (RunHidden(command) != 0 && command.find(" delete ") == std::string::npos) {
      failed += "\n  " + command;
    }
  }
  std::string startFailure;
  bool started = StartService(tools, startFailure);
  message = Format("Zainstalowano usługę %s (%s). Ustawienia: %s. Adres dla terminali: %s.",
                   kWmsServiceName, kWmsServiceDisplayName, SettingsFile(),
                   TerminalAddress(settings));
  if (!started) {
    message += "\nUsługa nie uruchomiła się: " + startFailure + " - szczegóły w dzienniku w " +
               DataFolder() + ".";
  }
  if (!failed.empty()) {
    message += "\nNie wykonano poleceń (sprawdź certyfikat i uprawnienia):" + failed;
  }
  return started && failed.empty();
}

bool UninstallService(const TWmsServerConfig& settings, const TServiceTools& tools,
                      std::string& message) {
  if (!CanManageServices(tools, message)) return false;
  std::string unitFile = UnitFilePath(tools);
  if (FileExists(unitFile)) {
    // Stop and disable need the unit file in place, since disable reads its install section to
    // find the links. Their results are ignored, so a service that is already stopped can still be
    // removed.
    RunHidden(SystemctlCommand(tools, "stop"));
    RunHidden(SystemctlCommand(tools, "disable"));
    // A file that vanished since the check counts as removed. Other errors end the removal here,
    // before the firewall rule is touched.
    if (::unlink(unitFile.c_str()) != 0 && errno != ENOENT) {
      message = "Nie można usunąć usługi: " + SystemErrorMessage(errno);
      return false;
    }
    RunHidden(SystemctlCommand(tools, "daemon-reload"));
  }
  // Runs even without a unit file, so a leftover rule is cleared too.
  for (const std::string& command : UninstallCommands(settings, tools)) RunHidden(command);
  message = "Usunięto usługę VexoTrelvik (ustawienia zostają w " + SettingsFile() + ").";
  return true;
}

}  // namespace trelvik
