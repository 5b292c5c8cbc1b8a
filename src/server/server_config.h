// The server's settings: one record filled from built-in defaults, then from
// the settings file, then (for the actions started from a command line) from
// the options. This module holds the record, where the settings file lives,
// reading and writing it, the validation messages and the two addresses the
// settings give: the URL prefix the HTTP server listens on and the address
// told to terminals.
//
// Settings file: "Trelvik.ini" (UTF-8) in the data folder, one section
// "Serwer" with the keys "Port", "Https", "Certyfikat", "PlikPolaczen",
// "Adres", "Prefiks", "KontrolaSald" (the hour of the daily balance check)
// and "PolaczeniaNaAdres", the last two written by hand only; names compare
// ignoring case when read.
//
// Nothing here keeps state; every operation may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace trelvik {

// The failure of writing the settings file, with a Polish message.
TRELVIK_DECLARE_ERROR(EWmsServerConfigError, TrelvikError);

// Fixed names of the program as a service.
inline constexpr char kWmsServiceName[] = "VexoTrelvik";
// The display name; also the firewall rule's name and the console banner.
inline constexpr char kWmsServiceDisplayName[] = "Vexo WMS - serwer terminali";

inline constexpr int kWmsDefaultPort = 8443;
// The hour of the daily balance check (03:00); -1 for none.
inline constexpr int kWmsDefaultBalanceCheckHour = 3;
// Open connections allowed from one client address: no fixed count (0),
// each address holding its fair share when the server's connections are
// all taken.
inline constexpr int kWmsDefaultConnectionsPerAddress = 0;

struct TWmsServerConfig {
  int Port = kWmsDefaultPort;   // TCP port of the server
  bool Https = true;            // HTTPS (true) or plain HTTP
  std::string CertificateHash;  // SHA-1 thumbprint, 40 hexadecimal characters
  std::string ConnectionFile;   // connection file instead of the automatic search
  std::string PublicAddress;    // address told to terminals; empty: computed
  std::string UrlPrefix;        // prefix the HTTP server listens on; empty: computed
  int BalanceCheckHour = kWmsDefaultBalanceCheckHour;  // 0-23, or -1: never
  // Open connections allowed from one client address; 0: no fixed count.
  int ConnectionsPerAddress = kWmsDefaultConnectionsPerAddress;

  bool operator==(const TWmsServerConfig&) const = default;
};

// Port 8443, HTTPS on, every text empty, the balance check at 3, no fixed
// count of connections per address.
TWmsServerConfig DefaultConfig();

// "$ProgramData/Vexo Software/Trelvik"; when "ProgramData" is empty, the
// running executable's folder joined with "Vexo Software/Trelvik". The log
// and the settings file live there.
std::string DataFolder();
// DataFolder joined with "Trelvik.ini".
std::string SettingsFile();

// The defaults with the keys of section "Serwer" of the file read over them:
// "Port" an integer (missing or not a number: the default), "Https" a number
// (non-zero is true; missing or not a number: the default), the texts as
// written (missing: empty), "KontrolaSald" an integer (missing or not a
// number: the default), "PolaczeniaNaAdres" a number 0 or more (missing, not
// a number or negative: the default). A missing file gives the defaults.
// Raises EFileError when an existing file cannot be read.
TWmsServerConfig ReadServerConfig(const std::string& fileName);

// Writes the six keys of section "Serwer" up to "Prefiks" in the order above
// (the keys written by hand stay as they are; Port decimal,
// Https 1 or 0, the texts as stored), keeping whatever else the file holds,
// creating its folder with missing parents; the file is saved as UTF-8 with a
// byte-order mark and replaced atomically. Raises EWmsServerConfigError when
// the folder cannot be created or the file cannot be written, EFileError when
// the existing file cannot be read.
void WriteServerConfig(const TWmsServerConfig& settings, const std::string& fileName);

// Empty when the settings are valid, else the first of:
// "Port serwera musi być liczbą 1-65535."
// "Odcisk certyfikatu - same znaki szesnastkowe (40 znaków, bez spacji)."
// "Odcisk certyfikatu ma 40 znaków szesnastkowych."
// "Godzina kontroli sald (KontrolaSald) musi być liczbą 0-23 albo -1 (bez kontroli)."
std::string ValidateConfig(const TWmsServerConfig& settings);

// UrlPrefix when set, else "https://+:8443/" (the scheme and port of the settings).
std::string RegistrationPrefix(const TWmsServerConfig& settings);
// PublicAddress when set, else "https://<computer>:8443/" with the computer's
// name in lower case ("localhost" when it cannot be read).
std::string TerminalAddress(const TWmsServerConfig& settings);
// The addresses a browser opens the server at when RegistrationPrefix listens
// on every address of the machine ("+" or "*"): 127.0.0.1, then each of
// `networkAddresses`, with the prefix's scheme, port and path
// ("http://127.0.0.1:8080/", "http://192.168.1.20:8080/"). Empty when the
// prefix names one address, asks for a free port (0) or cannot be read.
std::vector<std::string> LocalAddresses(const TWmsServerConfig& settings,
                                        const std::vector<std::string>& networkAddresses);

// The program's version "major.minor.release.build": the version the build
// gives (TRELVIK_VERSION), else "1.0.0.0".
std::string AppVersion();

}  // namespace trelvik
