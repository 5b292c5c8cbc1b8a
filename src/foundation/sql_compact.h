// SQL Server Compact 4.0 runtime: finding a private runtime folder shipped
// beside the executable, making it usable on the connecting thread, creating
// a missing database file, and recognising the option lines that select the
// compact provider of the SQL Server connection.
//
// This system runs on Linux, where SQL Server Compact does not exist: there
// is no COM registry, no activation context and no OLE DB provider. The
// runtime-folder search and the option test work as everywhere; everything
// that would load the runtime fails with a Polish message in `error`, so the
// database module refuses a compact database with a clear reason and never
// reports a success it cannot deliver. IsSqlCompactAvailable() is false.
//
// Every function reports failure as false with the text in `error` and
// raises nothing.
#pragma once

#include <string>
#include <vector>

namespace trelvik {

// Names of the files that make a folder a private runtime.
inline constexpr const char* kSqlCompactManifest = "Vexo.SqlCompact40.manifest";
inline constexpr const char* kSqlCompactProviderDll = "sqlceoledb40.dll";
// Locale identifier new databases get (Polish).
inline constexpr int kSqlCompactPolishLocaleId = 1045;

// The provider is registered with COM. Always false here: there is no COM
// class registry on this platform.
bool IsSqlCompactProviderRegistered();

// <exeDir>/SQLCompact/amd64; the first overload uses the executable's folder.
std::string DefaultSqlCompactRuntimeDir();
std::string DefaultSqlCompactRuntimeDir(const std::string& exeDir);

// `dir` is not empty and holds both the manifest and the provider DLL.
bool IsSqlCompactRuntimeDir(const std::string& dir);

// The first private runtime folder: the default folder, else
// <folder>/Base/SQLCompact/amd64 for the executable's folder and at most 7 of
// its ancestors (fewer when the root is reached). Empty when none qualifies.
// The second overload starts from `exeDir` instead of the executable's folder.
std::string FindSqlCompactRuntimeDir();
std::string FindSqlCompactRuntimeDir(const std::string& exeDir);

// SQL Server Compact can be used at all: false on this platform.
bool IsSqlCompactAvailable();

// Makes the process-wide activation context from the manifest in `dir`.
// Here it always fails with "Nie można przygotować bibliotek SQL Server
// Compact (<manifest>): <reason>".
bool PrepareSqlCompactActivationContext(const std::string& dir, std::string& error);

// Makes SQL Server Compact usable on the calling thread: through a private
// runtime when one is found, else through the registered provider. Here it
// fails: with the activation-context message when a runtime folder is found,
// otherwise with "Brak bibliotek SQL Server Compact 4.0 (katalog
// SQLCompact/amd64 obok programu) i SQL Server Compact nie jest
// zainstalowany."
bool EnsureSqlCompactRuntime(std::string& error);

// Creates a new, empty database file with the locale `localeId`. Refuses a
// blank name ("Podaj plik bazy danych SQL Server Compact.") and an existing
// file ("Plik bazy danych <name> już istnieje.", the file is left alone);
// otherwise fails with the message of EnsureSqlCompactRuntime.
bool CreateSqlCompactDatabase(const std::string& fileName, std::string& error, int localeId);

// The user's option lines ask for a missing database file to be created:
// the value of "SQL Server.ForceCreateDatabase", trimmed, is "True" (any
// case), or else that of "ForceCreateDatabase" is.
bool IsSqlCompactCreateRequested(const std::vector<std::string>& options);

// Makes the database file `database` ready before a compact connection
// opens: refuses a blank name ("Podaj plik bazy danych SQL Server Compact
// (.sdf)."), makes the runtime usable (EnsureSqlCompactRuntime), accepts an
// existing file, and creates a missing one when `options` ask for it (with
// the Polish locale), else "Nie znaleziono pliku bazy danych <name>.".
bool PrepareSqlCompactDatabaseFile(const std::string& database,
                                   const std::vector<std::string>& options, std::string& error);

// The option lines select the compact provider: the value of
// "SQL Server.Provider", trimmed, is "prCompact" (any case), or else that of
// "Provider" is.
bool IsSqlCompactOptions(const std::vector<std::string>& options);

}  // namespace trelvik
