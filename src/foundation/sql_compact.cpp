#include "foundation/sql_compact.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "foundation/option_lines.h"
#include "platform/text.h"

namespace trelvik {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRuntimeFolder = "SQLCompact";
constexpr const char* kProcessorFolder = "amd64";
constexpr const char* kBaseFolder = "Base";
// The executable's folder and 7 ancestors.
constexpr int kMaxSearchedFolders = 8;

// What the system says about the missing activation context; on Windows
// this is the system's message for the last error.
constexpr const char* kNoActivationContext =
    "ten system nie obsługuje kontekstów aktywacji bibliotek Windows";
// REGDB_E_CLASSNOTREG: the provider's COM class is not registered.
constexpr unsigned kClassNotRegistered = 0x80040154u;

// Serialises making the activation context. It can never be made on this
// platform, so nothing else is process-wide; the lock keeps the calls in the
// order the callers expect when several threads connect at once.
std::mutex& ActivationLock() {
  static std::mutex lock;
  return lock;
}

// The runtime is active on this thread; set only once an activation context
// has been activated, which never happens here.
thread_local bool tRuntimeActive = false;

std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec).string();
  return exe.parent_path().string();
}

// "/a/b/" -> "/a/b", so that parent_path() moves one folder up.
fs::path WithoutTrailingSeparator(const fs::path& dir) {
  fs::path result = dir.lexically_normal();
  if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) {
    result = result.parent_path();
  }
  return result;
}

std::string RelativeRuntimeFolder() {
  return (fs::path(kRuntimeFolder) / kProcessorFolder).string();
}

}  // namespace

bool IsSqlCompactProviderRegistered() { return false; }

std::string DefaultSqlCompactRuntimeDir() { return DefaultSqlCompactRuntimeDir(ExecutableDir()); }

std::string DefaultSqlCompactRuntimeDir(const std::string& exeDir) {
  return (WithoutTrailingSeparator(exeDir) / kRuntimeFolder / kProcessorFolder).string();
}

bool IsSqlCompactRuntimeDir(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  return fs::exists(fs::path(dir) / kSqlCompactManifest, ec) &&
         fs::exists(fs::path(dir) / kSqlCompactProviderDll, ec);
}

std::string FindSqlCompactRuntimeDir() { return FindSqlCompactRuntimeDir(ExecutableDir()); }

std::string FindSqlCompactRuntimeDir(const std::string& exeDir) {
  std::string defaultDir = DefaultSqlCompactRuntimeDir(exeDir);
  if (IsSqlCompactRuntimeDir(defaultDir)) return defaultDir;
  fs::path dir = WithoutTrailingSeparator(exeDir);
  for (int i = 0; i < kMaxSearchedFolders; ++i) {
    fs::path candidate = dir / kBaseFolder / kRuntimeFolder / kProcessorFolder;
    if (IsSqlCompactRuntimeDir(candidate.string())) return candidate.string();
    fs::path parent = dir.parent_path();
    if (parent.empty() || SameTextAscii(parent.string(), dir.string())) break;
    dir = parent;
  }
  return {};
}

bool IsSqlCompactAvailable() { return false; }

bool PrepareSqlCompactActivationContext(const std::string& dir, std::string& error) {
  std::string manifest = (fs::path(dir) / kSqlCompactManifest).string();
  error = Format("Nie można przygotować bibliotek SQL Server Compact (%s): %s", manifest,
                 std::string(kNoActivationContext));
  return false;
}

bool EnsureSqlCompactRuntime(std::string& error) {
  error.clear();
  if (tRuntimeActive) return true;
  std::string dir = FindSqlCompactRuntimeDir();
  if (!dir.empty()) {
    std::lock_guard<std::mutex> guard(ActivationLock());
    return PrepareSqlCompactActivationContext(dir, error);
  }
  if (IsSqlCompactProviderRegistered()) return true;
  error = Format(
      "Brak bibliotek SQL Server Compact 4.0 (katalog %s obok programu) i SQL Server Compact "
      "nie jest zainstalowany.",
      RelativeRuntimeFolder());
  return false;
}

bool CreateSqlCompactDatabase(const std::string& fileName, std::string& error, int localeId) {
  error.clear();
  if (Trim(fileName).empty()) {
    error = "Podaj plik bazy danych SQL Server Compact.";
    return false;
  }
  std::error_code ec;
  if (fs::exists(fileName, ec)) {
    error = Format("Plik bazy danych %s już istnieje.", fileName);
    return false;
  }
  if (!EnsureSqlCompactRuntime(error)) return false;
  // Reached only if a runtime became usable, which this platform never
  // allows; the provider object cannot be created without COM.
  error =
      Format("Nie można uruchomić dostawcy SQL Server Compact (kod 0x%.8X).", kClassNotRegistered);
  return false;
}

bool IsSqlCompactCreateRequested(const std::vector<std::string>& options) {
  auto asks = [&options](const char* name) {
    return SameTextAscii(Trim(OptionValue(options, name)), "True");
  };
  return asks("SQL Server.ForceCreateDatabase") || asks("ForceCreateDatabase");
}

bool PrepareSqlCompactDatabaseFile(const std::string& database,
                                   const std::vector<std::string>& options, std::string& error) {
  error.clear();
  if (Trim(database).empty()) {
    error = "Podaj plik bazy danych SQL Server Compact (.sdf).";
    return false;
  }
  if (!EnsureSqlCompactRuntime(error)) return false;
  std::error_code ec;
  if (fs::exists(database, ec)) return true;
  if (IsSqlCompactCreateRequested(options)) {
    return CreateSqlCompactDatabase(database, error, kSqlCompactPolishLocaleId);
  }
  error = Format("Nie znaleziono pliku bazy danych %s.", database);
  return false;
}

bool IsSqlCompactOptions(const std::vector<std::string>& options) {
  auto selectsCompact = [&options](const char* name) {
    return SameTextAscii(Trim(OptionValue(options, name)), "prCompact");
  };
  return selectsCompact("SQL Server.Provider") || selectsCompact("Provider");
}

}  // namespace trelvik
