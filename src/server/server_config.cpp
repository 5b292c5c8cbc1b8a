/*
 * Loads the server settings from an ini file, saves them back, checks them and derives the
 * server's addresses. Reading starts from the built-in defaults and lays each usable key over
 * them; saving loads the file again first and changes its own keys in that copy. Reading checks no
 * port, thumbprint or hour: that is left to ValidateConfig, which the caller runs once the record
 * is complete. LocalAddresses works from the text RegistrationPrefix gives, so a prefix set by
 * hand governs the local addresses too.
 */
#include "server/server_config.h"

#include <cstdint>
#include <vector>

#include "foundation/app_data_folder.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/http/url_prefix.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/text_encoding.h"

namespace trelvik {

namespace {

constexpr char kSection[] = "Serwer";
constexpr char kDataSubfolder[] = "Trelvik";
constexpr char kSettingsName[] = "Trelvik.ini";

std::string Scheme(const TWmsServerConfig& settings) { return settings.Https ? "https" : "http"; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A missing file counts as an empty one, so the first read yields the defaults and the first write
// starts a new file.
TIniFile ReadIni(const std::string& fileName) {
  if (!FileExists(fileName)) return TIniFile();
  return TIniFile::Parse(DecodeTextBytes(ReadFileBytes(fileName)));
}

}  // namespace

TWmsServerConfig DefaultConfig() { return TWmsServerConfig(); }

std::string DataFolder() {
  std::string root = EnvironmentVariable("ProgramData");
  if (root.empty()) root = ExeDirectoryOf("");
  return CombinePath(CombinePath(root, kMakerFolderName), kDataSubfolder);
}

std::string SettingsFile() { return CombinePath(DataFolder(), kSettingsName); }

TWmsServerConfig ReadServerConfig(const std::string& fileName) {
  TWmsServerConfig settings = DefaultConfig();
  TIniFile ini = ReadIni(fileName);
  const TIniSection* section = ini.FindSection(kSection);
  if (section == nullptr) return settings;
  // Numbers are parsed into this scratch variable and copied only on success, so text that is no
  // number leaves the default in place. An out-of-range one is still taken: Port=70000 is stored
  // as 70000 and refused later by ValidateConfig.
  int number = 0;
  if (TryParseInt32(section->ReadString("Port"), number)) settings.Port = number;
  if (TryParseInt32(section->ReadString("Https"), number)) settings.Https = number != 0;
  settings.CertificateHash = section->ReadString("Certyfikat");
  settings.ConnectionFile = section->ReadString("PlikPolaczen");
  settings.PublicAddress = section->ReadString("Adres");
  settings.UrlPrefix = section->ReadString("Prefiks");
  if (TryParseInt32(section->ReadString("KontrolaSald"), number)) settings.BalanceCheckHour = number;
  // The range is tested here because ValidateConfig does not look at this field; -5 leaves the
  // default 0.
  if (TryParseInt32(section->ReadString("PolaczeniaNaAdres"), number) && number >= 0)
    settings.ConnectionsPerAddress = number;
  return settings;
}

void WriteServerConfig(const TWmsServerConfig& settings, const std::string& fileName) {
  std::string folder = ExtractFileDir(fileName);
  if (!folder.empty() && !ForceDataDirectories(folder)) {
    throw EWmsServerConfigError(Format("Nie można utworzyć katalogu \"%s\".", folder));
  }
  // The text built below replaces the whole file, so sections and keys not loaded here would be
  // lost.
  TIniFile ini = ReadIni(fileName);
  ini.WriteString(kSection, "Port", std::to_string(settings.Port));
  ini.WriteString(kSection, "Https", settings.Https ? "1" : "0");
  ini.WriteString(kSection, "Certyfikat", settings.CertificateHash);
  ini.WriteString(kSection, "PlikPolaczen", settings.ConnectionFile);
  ini.WriteString(kSection, "Adres", settings.PublicAddress);
  ini.WriteString(kSection, "Prefiks", settings.UrlPrefix);
  std::string text = "\xEF\xBB\xBF" + ini.ToText();
  std::vector<uint8_t> bytes(text.begin(), text.end());
  int errorCode = 0;
  if (!ReplaceFileAtomically(fileName, bytes, errorCode)) {
    throw EWmsServerConfigError(
        Format("Nie można zapisać pliku \"%s\": %s", fileName, SystemErrorMessage(errorCode)));
  }
}

// The characters are checked before the length, so "AB:CD" is told about its colon and 39 hex
// digits about their number. An empty thumbprint passes both checks.
std::string ValidateConfig(const TWmsServerConfig& settings) {
  if (settings.Port < 1 || settings.Port > 65535) return "Port serwera musi być liczbą 1-65535.";
  for (char c : settings.CertificateHash) {
    if (!IsHexDigit(c)) {
      return "Odcisk certyfikatu - same znaki szesnastkowe (40 znaków, bez spacji).";
    }
  }
  if (!settings.CertificateHash.empty() && settings.CertificateHash.size() != 40) {
    return "Odcisk certyfikatu ma 40 znaków szesnastkowych.";
  }
  if (settings.BalanceCheckHour < -1 || settings.BalanceCheckHour > 23) {
    return "Godzina kontroli sald (KontrolaSald) musi być liczbą 0-23 albo -1 (bez kontroli).";
  }
  return "";
}

std::string RegistrationPrefix(const TWmsServerConfig& settings) {
  if (!settings.UrlPrefix.empty()) return settings.UrlPrefix;
  return Format("%s://+:%d/", Scheme(settings), settings.Port);
}

// Computed from Https and Port alone: a UrlPrefix with another port or path does not show here,
// and PublicAddress has to carry it.
std::string TerminalAddress(const TWmsServerConfig& settings) {
  if (!settings.PublicAddress.empty()) return settings.PublicAddress;
  std::string computer = LowerAscii(Trim(ComputerName()));
  if (computer.empty()) computer = "localhost";
  return Format("%s://%s:%d/", Scheme(settings), computer, settings.Port);
}

std::vector<std::string> LocalAddresses(const TWmsServerConfig& settings,
                                        const std::vector<std::string>& networkAddresses) {
  THttpUrlPrefix prefix;
  try {
    prefix = ParseUrlPrefix(RegistrationPrefix(settings));
  } catch (const EHttpServerError&) {
    return {};
  }
  // A free port (0) is not known from the prefix, so no address could be given for it.
  if (!prefix.AnyAddress || prefix.Port == 0) return {};
  std::vector<std::string> hosts = {"127.0.0.1"};
  hosts.insert(hosts.end(), networkAddresses.begin(), networkAddresses.end());
  std::vector<std::string> addresses;
  for (const std::string& host : hosts) {
    addresses.push_back(Format("%s://%s:%d%s/", prefix.Secure ? "https" : "http", host,
                               int{prefix.Port}, prefix.BasePath));
  }
  return addresses;
}

std::string AppVersion() {
#ifdef TRELVIK_VERSION
  return TRELVIK_VERSION;
#else
  return "1.0.0.0";
#endif
}

}  // namespace trelvik
