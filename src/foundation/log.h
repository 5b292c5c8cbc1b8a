// The program's log: one UTF-8 text file per executable, one line per entry:
//
//   2024-03-05 14:07:09.123 [INFORMACJA] Serwer WMS uruchomiony.\r\n
//
// The file is <LogFolder>/<executable name without extension>.log and starts
// with the UTF-8 byte order mark. Before a write would take it past
// 104,857,600 bytes it is moved aside as <name>_yyyymmdd-hhnnss.log (with
// "-1", "-2", ... when that name is taken) and a new file is begun; only the
// 10 newest files moved aside are kept, older ones are deleted. The file is
// readable and writable by its owner only (an older file open to others is
// narrowed at the next write). A write
// that finds the file busy is tried up to six times, 250 ms apart.
//
// The entry points may be called from any thread and never raise: they
// return false when the entry could not be written. Entries are written
// whole under one process-wide lock, so lines never interleave. No file is
// kept open between entries.
//
// The unit also owns the schema module "Log" (table dziennik), registered by
// RegisterLogSchema(); the server never migrates it and logs to the file.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace trelvik {

enum class TLogLevel { llDiagnostic, llInfo, llWarning, llError };
// "DIAGNOSTYKA", "INFORMACJA", "OSTRZEŻENIE", "BŁĄD".
std::string LogLevelText(TLogLevel level);

// Makes the log the sink of the platform's diagnostics (platform/
// diagnostics.h): their notes become warnings. Idempotent; the database
// module calls it whenever it opens a connection.
//
// A note repeated (the database locked by another program on every try of
// a write, say) is written at most once every kDiagnosticLineSeconds: the
// repeats between are counted, and the next line of that note carries
// their count (DiagnosticLine; log_throttle.h). At most kDiagnosticKinds
// notes are told apart; repeats of further ones are counted together under
// kOtherDiagnostics.
void RegisterPlatformDiagnostics();
inline constexpr int kDiagnosticLineSeconds = 1;
inline constexpr size_t kDiagnosticKinds = 256;
inline constexpr char kOtherDiagnostics[] = "Inne powtarzające się komunikaty";
// The line of a note standing for `count` of them: the note alone for 1,
// else the note followed by " (pominiętych powtórzeń: <count - 1>)".
std::string DiagnosticLine(const std::string& note, int count);
// The monotonic clock of that throttle (tests); an empty function restores
// the steady clock.
void SetDiagnosticClock(std::function<std::chrono::steady_clock::time_point()> clock);

bool LogInfo(const std::string& text);
bool LogWarning(const std::string& text);
bool LogError(const std::string& text);

// One argument of LogWarningFmt: an integer, a floating-point number or text.
class TLogArg {
 public:
  using Variant = std::variant<int64_t, uint64_t, double, std::string>;
  template <std::signed_integral T>
  TLogArg(T v) : v_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  TLogArg(T v) : v_(static_cast<uint64_t>(v)) {}
  TLogArg(double v) : v_(v) {}
  TLogArg(const char* v) : v_(std::string(v ? v : "")) {}
  TLogArg(std::string_view v) : v_(std::string(v)) {}
  TLogArg(const std::string& v) : v_(v) {}
  const Variant& Get() const { return v_; }

 private:
  Variant v_;
};

// Formats with printf-like placeholders (%s, %d, %u, %x, %X, %f, %g, %e, %%,
// with flags, width and precision) and logs the text as a warning. A
// placeholder that does not fit its argument, or a missing argument, does not
// raise: the format itself is logged followed by " [błąd formatu komunikatu: ",
// the reason and "]".
bool LogWarningFmtArgs(const std::string& format, const std::vector<TLogArg>& args);
template <typename... Args>
bool LogWarningFmt(const std::string& format, const Args&... args) {
  return LogWarningFmtArgs(format, std::vector<TLogArg>{TLogArg(args)...});
}

// The folder of the log file. Empty (the default) means the program's data
// folder (DefaultLogFolder). The server sets it before it logs anything.
// A missing folder is created with its parents by the first write.
void SetLogFolder(const std::string& folder);
std::string LogFolder();
// The program's data folder, used while LogFolder is empty.
std::string DefaultLogFolder();
// The full path of the log file as the next entry would use it.
std::string LogFileName();

// Registers module "Log" version 1 "Tabela logu programu" (table dziennik
// with index ix_dziennik_czas) with TDbMigrator::Global(). Idempotent.
void RegisterLogSchema();

}  // namespace trelvik
