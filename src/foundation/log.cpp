// The log file writer and the schema module "Log".
//
// Every entry takes the one process-wide lock for its whole write, retries
// included. Between processes the file is guarded by an exclusive advisory
// lock taken for each append: a second process writing the same file finds
// it busy, and its attempt fails and is retried, while readers are never
// blocked.
#include "foundation/log.h"

#include "platform/diagnostics.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "foundation/app_data_folder.h"
#include "foundation/db_dialect.h"
#include "foundation/log_throttle.h"
#include "foundation/migrator.h"
#include "foundation/table_cache.h"
#include "platform/datetime.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace trelvik {
namespace fs = std::filesystem;

namespace {

constexpr int64_t kLogFileLimit = 104857600;  // 100 MiB
constexpr size_t kKeptRotatedLogs = 10;
constexpr int kWriteAttempts = 6;
constexpr auto kRetryWait = std::chrono::milliseconds(250);
const char kBom[] = "\xEF\xBB\xBF";

struct TLogState {
  std::mutex Lock;
  std::string Folder;
  std::string ProgramName = ExeBaseNameOf("");
};

TLogState& State() {
  static TLogState state;
  return state;
}

// The path of the log file; callers hold the lock.
std::string LogFileNameLocked() {
  std::string folder = State().Folder;
  if (folder.empty()) folder = DefaultLogFolder();
  std::string name = State().ProgramName + ".log";
  return folder.empty() ? name : (fs::path(folder) / name).string();
}

// --- Checked formatting -------------------------------------------------------

class EFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// snprintf into a string of the size the result needs.
template <typename T>
std::string PrintOne(const std::string& spec, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int size = snprintf(nullptr, 0, spec.c_str(), value);
  if (size < 0) throw EFormatError(Format("niepoprawny format \"%s\"", spec));
  std::string out(static_cast<size_t>(size) + 1, '\0');
  snprintf(out.data(), out.size(), spec.c_str(), value);
#pragma GCC diagnostic pop
  out.resize(static_cast<size_t>(size));
  return out;
}

// One placeholder written with its argument, after the argument's kind was
// checked against the conversion.
std::string FormatOne(const std::string& spec, char conversion, const TLogArg* arg, int number) {
  if (arg == nullptr) {
    throw EFormatError(Format("brak argumentu nr %d dla \"%s\"", number, spec));
  }
  auto mismatch = [&] {
    return EFormatError(Format("\"%s\" nie pasuje do argumentu nr %d", spec, number));
  };
  // Length modifiers of the caller are replaced by the ones of the stored kind.
  std::string head = spec.substr(0, spec.size() - 1);
  while (!head.empty() && std::string_view("lhzjtL").find(head.back()) != std::string_view::npos) {
    head.pop_back();
  }
  const TLogArg::Variant& v = arg->Get();
  switch (conversion) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
      std::string f = head + "ll" + conversion;
      if (const auto* i = std::get_if<int64_t>(&v)) return PrintOne(f, static_cast<long long>(*i));
      if (const auto* u = std::get_if<uint64_t>(&v)) {
        return PrintOne(f, static_cast<unsigned long long>(*u));
      }
      throw mismatch();
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
      const auto* d = std::get_if<double>(&v);
      if (!d) throw mismatch();
      return PrintOne(head + conversion, *d);
    }
    case 's': {
      const auto* s = std::get_if<std::string>(&v);
      if (!s) throw mismatch();
      return head == "%" ? *s : PrintOne(head + 's', s->c_str());
    }
    default:
      throw EFormatError(Format("nieznany format \"%s\"", spec));
  }
}

std::string CheckedFormat(const std::string& format, const std::vector<TLogArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    }
    while (j < format.size() && std::string_view("lhzjtL").find(format[j]) != std::string_view::npos) ++j;
    if (j >= format.size()) throw EFormatError(Format("niepełny format \"%s\"", format.substr(i)));
    std::string spec = format.substr(i, j - i + 1);
    const TLogArg* arg = next < args.size() ? &args[next] : nullptr;
    out += FormatOne(spec, format[j], arg, static_cast<int>(next + 1));
    ++next;
    i = j;
  }
  return out;
}

std::string SafeFormat(const std::string& format, const std::vector<TLogArg>& args) {
  try {
    return CheckedFormat(format, args);
  } catch (const std::exception& e) {
    return format + " [błąd formatu komunikatu: " + e.what() + "]";
  } catch (...) {
    return format + " [błąd formatu komunikatu: nieznany błąd]";
  }
}

// --- The file -----------------------------------------------------------------

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The log file opened for appending and locked against other writers; -1
// when it cannot be opened or another writer holds it.
int OpenLocked(const std::string& path) {
  // Owner-only: the log names users, terminals and addresses.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string RotationTarget(const std::string& path) {
  TCivilDateTime t = DecodeDateTime(Now());
  fs::path p(path);
  std::string base = (p.parent_path() / p.stem()).string() +
                     Format("_%04d%02d%02d-%02d%02d%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                            t.Second);
  std::string target = base + ".log";
  for (int n = 1; fs::exists(target); ++n) target = Format("%s-%d.log", base, n);
  return target;
}

// The sort key of a moved-aside log of `stem` ("<stem>_yyyymmdd-hhnnss.log"
// or "...-N.log"): the time text and N (0 without); false for other names.
bool RotatedKey(const std::string& name, const std::string& stem,
                std::pair<std::string, int>& key) {
  const std::string prefix = stem + "_";
  if (name.size() < prefix.size() + 19 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - 4, 4, ".log") != 0)
    return false;
  const std::string rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  for (size_t i = 0; i < 15; ++i) {
    const bool digit = rest[i] >= '0' && rest[i] <= '9';
    if (i == 8 ? rest[i] != '-' : !digit) return false;
  }
  int number = 0;
  if (rest.size() > 15) {
    if (rest[15] != '-' || rest.size() == 16 || rest.size() > 22) return false;
    for (size_t i = 16; i < rest.size(); ++i) {
      if (rest[i] < '0' || rest[i] > '9') return false;
      number = number * 10 + (rest[i] - '0');
    }
  }
  key = {rest.substr(0, 15), number};
  return true;
}

// Deletes the oldest moved-aside logs beyond the kept number. Never raises.
void DeleteOldRotatedLogs(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> rotated;
  for (fs::directory_iterator it(p.parent_path().empty() ? "." : p.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    std::pair<std::string, int> key;
    if (RotatedKey(it->path().filename().string(), p.stem().string(), key))
      rotated.push_back({key, it->path()});
  }
  if (rotated.size() <= kKeptRotatedLogs) return;
  std::sort(rotated.begin(), rotated.end());
  for (size_t i = 0; i + kKeptRotatedLogs < rotated.size(); ++i) fs::remove(rotated[i].second, ec);
}

// Moves a file that would grow past the limit aside, then reopens the path
// as a new file. Returns the descriptor to append to, or -1 (the attempt
// failed). `fd` is consumed.
int RotateLogFile(int fd, const std::string& path, size_t incoming) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  if (st.st_size == 0 || st.st_size + static_cast<int64_t>(incoming) <= kLogFileLimit) return fd;
  std::error_code ec;
  fs::rename(path, RotationTarget(path), ec);
  ::close(fd);
  if (ec) return -1;
  DeleteOldRotatedLogs(path);
  return OpenLocked(path);
}

// One attempt at appending a line. Never raises.
bool AppendLogFile(const std::string& path, const std::string& bytes) {
  try {
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::exists(folder)) ForceDataDirectories(folder.string());
    int fd = OpenLocked(path);
    if (fd < 0) return false;
    fd = RotateLogFile(fd, path, bytes.size());
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // A file left readable to others by an older version is narrowed.
    if (ok && (st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 0700);
    if (ok && st.st_size == 0) ok = WriteAll(fd, kBom, 3);
    ok = ok && WriteAll(fd, bytes.data(), bytes.size());
    ok = (::close(fd) == 0) && ok;
    return ok;
  } catch (...) {
    return false;
  }
}

bool WriteLogFile(const std::string& line) {
  const std::string path = LogFileNameLocked();
  for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(kRetryWait);
    if (AppendLogFile(path, line)) return true;
  }
  return false;
}

bool WriteLog(TLogLevel level, const std::string& text) {
  try {
    TDateTime time = Now();
    std::lock_guard<std::mutex> guard(State().Lock);
    return WriteLogFile(FormatDbDateTime(time) + " [" + LogLevelText(level) + "] " + text + "\r\n");
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string LogLevelText(TLogLevel level) {
  switch (level) {
    case TLogLevel::llDiagnostic: return "DIAGNOSTYKA";
    case TLogLevel::llInfo: return "INFORMACJA";
    case TLogLevel::llWarning: return "OSTRZEŻENIE";
    case TLogLevel::llError: return "BŁĄD";
  }
  return "";
}

bool LogInfo(const std::string& text) { return WriteLog(TLogLevel::llInfo, text); }
bool LogWarning(const std::string& text) { return WriteLog(TLogLevel::llWarning, text); }
bool LogError(const std::string& text) { return WriteLog(TLogLevel::llError, text); }

bool LogWarningFmtArgs(const std::string& format, const std::vector<TLogArg>& args) {
  try {
    return WriteLog(TLogLevel::llWarning, SafeFormat(format, args));
  } catch (...) {
    return false;
  }
}

void SetLogFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().Folder = folder;
}

std::string LogFolder() {
  std::lock_guard<std::mutex> guard(State().Lock);
  return State().Folder;
}

std::string DefaultLogFolder() { return DataDirectory(""); }

std::string LogFileName() {
  std::lock_guard<std::mutex> guard(State().Lock);
  return LogFileNameLocked();
}

// --- Schema module "Log" --------------------------------------------------------

void RegisterLogSchema() {
  TDbMigrator& migrator = TDbMigrator::Global();
  if (migrator.HasModule("Log")) return;
  migrator.AddProc("Log", 1, "Tabela logu programu", [](TUniConnection& c) {
    if (TableExists(c, "dziennik")) return;
    ExecParamSQL(c, "CREATE TABLE dziennik (id " + SqlIdentityKey(c, true) +
                        ", czas " + SqlDateTime(c) + " NOT NULL" +
                        ", poziom " + SqlNVarChar(c, 20) + " NOT NULL" +
                        ", program " + SqlNVarChar(c, 100) +
                        ", komputer " + SqlNVarChar(c, 100) +
                        ", uzytkownik_windows " + SqlNVarChar(c, 100) +
                        ", tresc " + SqlLongText(c) + ")");
    ExecParamSQL(c, "CREATE INDEX ix_dziennik_czas ON dziennik (czas)");
  });
}

namespace {

TLogThrottle<std::string>& DiagnosticThrottle() {
  static TLogThrottle<std::string> throttle(
      std::chrono::seconds(kDiagnosticLineSeconds), kDiagnosticKinds, &DiagnosticLine,
      [](const std::string& line) { LogWarning(line); });
  return throttle;
}

}  // namespace

std::string DiagnosticLine(const std::string& note, int count) {
  if (count <= 1) return note;
  return note + " (pominiętych powtórzeń: " + std::to_string(count - 1) + ")";
}

void SetDiagnosticClock(std::function<std::chrono::steady_clock::time_point()> clock) {
  DiagnosticThrottle().SetClock(std::move(clock));
}

void RegisterPlatformDiagnostics() {
  SetDiagnosticSink([](const std::string& text) {
    // "\x01" begins no note: the key of the notes beyond the kinds kept.
    DiagnosticThrottle().Note(text, "\x01", 1, [&text](std::string& note, bool overflow) {
      note = overflow ? kOtherDiagnostics : text;
    });
  });
}

}  // namespace trelvik
