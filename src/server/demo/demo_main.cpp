// The executable "trelvik_demo": prepares the server's data folder for a
// first run on this machine. Without settings of its own it names a SQLite
// database in the data folder (connection file "Trelvik_Polaczenia.dat",
// database "Trelvik.sqlite", both beside "Trelvik.ini"), brings the schema
// up to date, fills an empty database with the demonstration data and prints
// where the data lies and how to log in. A second run finds the data and
// only prints. Exit code 0, 1 with the reason printed, 2 for invalid
// options; "/?" prints the help and writes nothing.
//
// The demonstration data comes with work in progress for every flow of the
// terminal (demo_work_data.h); the option "/dane-podstawowe" leaves it out.
//
// A browser (or handheld) opening the server is a new terminal waiting for
// approval, which the office program gives; without it, the option
// "/zatwierdz-terminale" approves every waiting terminal of the
// demonstration data. Every run prints that command, ready to be pasted.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/app_data_folder.h"
#include "foundation/connection_config.h"
#include "foundation/database.h"
#include "foundation/log.h"
#include "foundation/migrator.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "server/demo/demo_data.h"
#include "server/demo/demo_work_data.h"
#include "server/program/program_units.h"
#include "server/server_config.h"
#include "server/server_options.h"
#include "server/server_runtime.h"
#include "server/wms_terminal.h"

namespace {

using namespace trelvik;

constexpr char kConnectionFileName[] = "Trelvik_Polaczenia.dat";
constexpr char kApproveOption[] = "/zatwierdz-terminale";
constexpr char kBaseDataOption[] = "/dane-podstawowe";

// The text in single quotes for a POSIX shell.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// This program with the approval option, with the data folder it was given.
std::string ApproveCommand() {
  std::string command;
  if (const char* data = std::getenv("ProgramData"); data != nullptr && *data != '\0')
    command = "ProgramData=" + ShellQuoted(data) + " ";
  return command + ShellQuoted(ExeFileNameOf("")) + " " + kApproveOption;
}
constexpr char kDatabaseFileName[] = "Trelvik.sqlite";

// The connection file the settings name; a fresh folder gets ours, named in
// the settings file.
std::string EnsureConnectionFile() {
  TWmsServerConfig settings = ReadServerConfig(SettingsFile());
  if (settings.ConnectionFile.empty()) {
    settings.ConnectionFile = (std::filesystem::path(DataFolder()) / kConnectionFileName).string();
    WriteServerConfig(settings, SettingsFile());
  }
  return settings.ConnectionFile;
}

// The default connection of the file; a file without one gets a SQLite
// database in the data folder.
TDbConnectionParams EnsureConnection(const std::string& file) {
  TDbConnectionConfig config;
  config.LoadFromFile(file);
  TDbConnectionParams params;
  if (config.GetDefault(params)) return params;
  params.Name = "Demo";
  params.Provider = "SQLite";
  params.Database = (std::filesystem::path(DataFolder()) / kDatabaseFileName).string();
  config.AddOrUpdate(params);
  config.SaveToFile(file);
  return params;
}

std::string HelpText() {
  return std::string(
             "trelvik_demo - przygotowuje folder danych serwera terminali (trelvik) do pierwszego "
             "uruchomienia.\n"
             "Bez ustawień zapisuje w folderze danych plik połączeń ") +
         kConnectionFileName + " i bazę SQLite " + kDatabaseFileName +
         " (obok Trelvik.ini),\n"
         "aktualizuje strukturę bazy i wypełnia pustą bazę danymi demonstracyjnymi: firma, "
         "magazyn z WMS,\n"
         "towary ze stanem, operator z PIN-em i terminal, a także towar w lokalizacjach, "
         "zadania\n"
         "rozlokowania i kompletacji, WZ do zdjęcia, spisy oraz schematy kodów GS1 i wagowych.\n"
         "Baza, która ma już dane, zostaje bez zmian.\n"
         "\n"
         "Opcje:\n"
         "  /?                     ta pomoc, bez zapisu (także -?, /h, -h, /help, -help, --help)\n"
         "  /dane-podstawowe       pusta baza dostaje tylko firmę, magazyn, towary ze stanem (PW),\n"
         "                         operatora i terminal - bez towaru w lokalizacjach, zadań, WZ,\n"
         "                         spisów i schematów kodów\n"
         "  /zatwierdz-terminale   zatwierdza terminale czekające na zatwierdzenie (tylko dane\n"
         "                         demonstracyjne)\n"
         "\n"
         "Folder danych: " +
         DataFolder() + "\n";
}

int Run(bool workData, bool approve) {
  SetLogFolder(DataFolder());
  RegisterProgramUnits();
  const std::string connectionFile = EnsureConnectionFile();
  const TDbConnectionParams params = EnsureConnection(connectionFile);
  if (TdmDatabase::IsFileProvider(params.Provider) && !std::filesystem::exists(params.Database)) {
    ForceDataDirectories(std::filesystem::path(params.Database).parent_path().string());
    // An empty file is an empty SQLite database; it holds password and PIN
    // hashes, so only its owner may read it (SQLite gives its journal files
    // the same mode).
    const int fd = ::open(params.Database.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  TdmDatabase database;
  if (!database.Connect(params)) {
    std::cout << "Nie można połączyć się z bazą danych \"" << params.Name
              << "\": " << database.LastError() << "\n";
    return 1;
  }
  for (const std::string& module : ServerSchemaModules()) {
    std::string error;
    if (TDbMigrator::Global().HasModule(module) &&
        !TDbMigrator::Global().MigrateModule(database.UniConnection(), module, error)) {
      std::cout << "Aktualizacja struktury bazy: " << error << "\n";
      return 1;
    }
  }
  if (demo::HasData(database.UniConnection())) {
    std::cout << "Baza ma już dane - dane demonstracyjne nie są dopisywane.\n";
  } else {
    demo::FillDemo(database.UniConnection());
    if (workData) demo::FillWorkData(database.UniConnection());
    std::cout << "Zapisano dane demonstracyjne: firma " << demo::kDemoCompany << ", magazyn "
              << demo::kDemoWarehouseCode << " z WMS, 20 towarów ze stanem (PW).\n";
    if (workData)
      std::cout << "Do wypróbowania: towar w lokalizacjach, rozlokowanie PZ, kompletacja "
                   "zamówienia, WZ do zdjęcia, spis SPL 1, kody GS1 i wagowe.\n";
  }
  std::cout << "Baza danych: " << (params.Server.empty() ? "" : params.Server + " / ")
            << params.Database << "\n";
  std::cout << "Plik połączeń: " << connectionFile << "\n";
  std::cout << "Ustawienia: " << SettingsFile() << "\n";
  std::cout << "Logowanie na terminalu: login " << demo::kDemoLogin << ", PIN " << demo::kDemoPin
            << " (zatwierdzony terminal " << demo::kDemoTerminalId << ")\n";
  if (approve) {
    std::vector<std::string> approved;
    try {
      approved = demo::ApproveWaitingTerminals(database.UniConnection());
    } catch (const EWmsTerminalError& e) {
      std::cout << e.what() << "\n";
      return 1;
    }
    if (approved.empty()) std::cout << "Żaden terminal nie czeka na zatwierdzenie.\n";
    for (const std::string& name : approved) std::cout << "Zatwierdzono terminal: " << name << "\n";
    return 0;
  }
  std::cout << "Przeglądarka lub nowy terminal czeka na zatwierdzenie; zatwierdź go poleceniem:\n  "
            << ApproveCommand() << "\na potem wybierz na terminalu „Sprawdź ponownie”.\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool workData = true;
  bool approve = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = Trim(argv[i]);
    if (argument.empty()) continue;
    if (IsHelpOption(argument)) {
      std::cout << HelpText();
      return kExitSuccess;
    }
    // "-" stands for "/" and names compare ignoring case, as in the server.
    std::string option = LowerAscii(argument);
    if (option.front() == '-') option.front() = '/';
    if (option == kBaseDataOption) {
      workData = false;
    } else if (option == kApproveOption) {
      approve = true;
    } else {
      std::cout << "Nieznana opcja: " << argument << ". Opcje: trelvik_demo /?\n";
      return kExitInvalidOptions;
    }
  }
  try {
    return Run(workData, approve);
  } catch (const std::exception& e) {
    std::cout << "Nie udało się przygotować danych demonstracyjnych: " << e.what() << "\n";
    return 1;
  }
}
