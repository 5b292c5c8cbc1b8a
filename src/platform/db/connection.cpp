/*
 * Turns a provider name and its settings into an open driver and forwards transactions, lock waits
 * and SQLite extras to it. Connect and Disconnect, when they change the state, move generation_
 * and undoCount_ and then call the connect listeners, so holders of statements or derived data can
 * tell that a session ended. Row changes reported by the driver collect in changes_, numbered from
 * changesBegin_, for readers that poll. SqlEntry keeps parsed texts for reuse and, like the
 * settings, works without an open driver.
 */
#include "platform/db/connection.h"

#include <algorithm>

#include "platform/db/driver.h"
#include "platform/db/odbc_driver.h"
#include "platform/db/sql_entry.h"
#include "platform/db/sqlite_driver.h"
#include "platform/error.h"
#include "platform/text.h"

namespace trelvik {

namespace {

const char kNotConnected[] = "Brak połączenia z bazą danych.";
// Parsed texts kept per connection; the statements of a program are a fixed
// set, so the limit only guards against texts built at run time.
constexpr size_t kParsedLimit = 2000;

// The driver of a recording connection: no database behind it, only the
// transaction state is kept so that callers' wrappers behave as on a server.
class TRecordingDriver : public TDbDriver {
 public:
  // There is no database to prepare against, so code that runs statements has to branch on
  // IsRecording() before it gets here.
  std::shared_ptr<TDbStatement> Prepare(const std::string&) override {
    throw EDatabaseError("Połączenie rejestrujące nie wykonuje instrukcji.");
  }
  void Begin() override { inTransaction_ = true; }
  void Commit() override { inTransaction_ = false; }
  void Rollback() override { inTransaction_ = false; }
  bool InTransaction() const override { return inTransaction_; }
  std::vector<std::string> TableNames() override { return {}; }

 private:
  bool inTransaction_ = false;
};

// The name of an option line: the text before the first "=".
std::string_view LineName(std::string_view line) {
  // A line without "=" counts as a name in full, so SpecificOption can match a bare option and
  // give it an empty value.
  size_t eq = line.find('=');
  return eq == std::string_view::npos ? line : line.substr(0, eq);
}

// A connect-string value, quoted when it would not read back unchanged.
std::string QuoteValue(const std::string& value) {
  // Characters that SplitConnectString reads as syntax, and outer blanks it would trim, force the
  // quotes. So a;b becomes "a;b" and a"b becomes "a""b"; a single quote is not doubled, as the
  // outer quotes are double ones.
  bool plain = value.find_first_of(";=\"'") == std::string::npos && Trim(value) == value;
  if (plain) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// Splits "Key=Value;Key2=\"quoted;value\"" into pairs; quotes are '"' or '\''
// with the quote doubled inside.
std::vector<std::pair<std::string, std::string>> SplitConnectString(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find('=', i);
    size_t semi = text.find(';', i);
    // In "x;Port=1" the semicolon is at 1 and the "=" at 6, so i moves to 2 and Port is read next.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A part without "=" carries no setting.
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    std::string key = Trim(text.substr(i, eq - i));
    size_t j = eq + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    std::string value;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
      char quote = text[j];
      // Starts past the opening quote. A doubled quote adds one character and skips its twin, a
      // lone one ends the value, and without a closing quote the value runs to the end of the
      // text.
      for (++j; j < text.size(); ++j) {
        if (text[j] == quote) {
          if (j + 1 < text.size() && text[j + 1] == quote) {
            value += quote;
            ++j;
            continue;
          }
          ++j;
          break;
        }
        value += text[j];
      }
      // The search starts after the closing quote, so semicolons inside the value do not count;
      // anything between that quote and the next semicolon is dropped.
      size_t end = text.find(';', j);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      size_t end = text.find(';', eq + 1);
      if (end == std::string_view::npos) end = text.size();
      value = Trim(text.substr(eq + 1, end - eq - 1));
      // After the last value i is text.size() + 1, which still ends the loop.
      i = end + 1;
    }
    if (!key.empty()) pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

}  // namespace

TUniConnection::TUniConnection() = default;

TUniConnection::~TUniConnection() {
  Disconnect();
  // The free listeners run after Disconnect has told the connect listeners, and on a copy, so that
  // one of them may call RemoveListener without disturbing the loop.
  auto listeners = freeListeners_;
  for (auto& [handle, listener] : listeners) listener();
}

std::unique_ptr<TUniConnection> TUniConnection::CreateRecording(
    std::vector<std::string> specificOptions) {
  auto conn = std::make_unique<TUniConnection>();
  conn->ProviderName = "SQL Server";
  conn->SpecificOptions = std::move(specificOptions);
  // Has to be set before Connect: OpenDriver tests it ahead of the provider name, which would
  // otherwise lead to a real SQL Server connection.
  conn->recording_ = true;
  conn->Connect();
  return conn;
}

std::vector<std::string> TUniConnection::RegisteredProviderNames() {
  return {"SQL Server", "SQLite", "ODBC"};
}

std::string TUniConnection::SpecificOption(std::string_view name) const {
  std::string qualified = ProviderName + "." + std::string(name);
  // All lines are searched for the qualified name before the bare one is tried, so with provider
  // SQLite "SQLite.BusyTimeout=100" wins over an earlier "BusyTimeout=500". Within one name the
  // first line wins. The value is returned untrimmed.
  for (const std::string_view wanted : {std::string_view(qualified), name}) {
    for (const auto& line : SpecificOptions) {
      if (SameTextAscii(Trim(LineName(line)), wanted)) {
        size_t eq = line.find('=');
        return eq == std::string::npos ? std::string() : line.substr(eq + 1);
      }
    }
  }
  return std::string();
}

void TUniConnection::SetSpecificOption(const std::string& fullName, const std::string& value) {
  // Only a line with this same name is replaced. Setting "BusyTimeout" leaves "SQLite.BusyTimeout"
  // in place, and SpecificOption goes on preferring the qualified line.
  for (auto& line : SpecificOptions) {
    if (SameTextAscii(Trim(LineName(line)), fullName)) {
      line = fullName + "=" + value;
      return;
    }
  }
  SpecificOptions.push_back(fullName + "=" + value);
}

void TUniConnection::SetConnectString(const std::string& text) {
  // Everything the text can set is emptied first, so a key it lacks ends at its default instead of
  // keeping an earlier value. EnableBCD and LoginPrompt are not touched.
  ProviderName.clear();
  Server.clear();
  Port = 0;
  Database.clear();
  Username.clear();
  Password.clear();
  SpecificOptions.clear();
  // Pairs apply in text order: a repeated named key keeps its last value, while repeated options
  // are all stored and SpecificOption finds the first.
  for (auto& [key, value] : SplitConnectString(text)) {
    if (SameTextAscii(key, "Provider Name")) {
      ProviderName = value;
    } else if (SameTextAscii(key, "Data Source") || SameTextAscii(key, "Server")) {
      Server = value;
    } else if (SameTextAscii(key, "Port")) {
      Port = value.empty() ? 0 : static_cast<int>(TDbValue(value).AsInteger());
    } else if (SameTextAscii(key, "Database")) {
      Database = value;
    } else if (SameTextAscii(key, "User ID")) {
      Username = value;
    } else if (SameTextAscii(key, "Password")) {
      Password = value;
    } else {
      // Any other key is a specific option ("SQLite.BusyTimeout=100").
      SpecificOptions.push_back(key + "=" + value);
    }
  }
}

std::string TUniConnection::ConnectString() const {
  std::string out;
  auto add = [&out](const std::string& key, const std::string& value) {
    // Leaving out empty values loses no named setting, because SetConnectString clears them all
    // before reading.
    if (value.empty()) return;
    if (!out.empty()) out += ';';
    out += key + "=" + QuoteValue(value);
  };
  add("Provider Name", ProviderName);
  add("Data Source", Server);
  if (Port != 0) add("Port", std::to_string(Port));
  add("Database", Database);
  add("User ID", Username);
  add("Password", Password);
  for (const auto& line : SpecificOptions) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    add(Trim(line.substr(0, eq)), line.substr(eq + 1));
  }
  return out;
}

std::unique_ptr<TDbDriver> TUniConnection::OpenDriver() {
  if (recording_) return std::make_unique<TRecordingDriver>();
  if (SameTextAscii(ProviderName, "SQLite")) {
    TSqliteOpenOptions o;
    o.Database = Database;
    o.ForceCreate = SameTextAscii(Trim(SpecificOption("ForceCreateDatabase")), "True");
    std::string busy = Trim(SpecificOption("BusyTimeout"));
    if (!busy.empty()) o.BusyTimeoutMs = TDbValue(busy).AsInteger();
    o.ExclusiveLocking = SameTextAscii(Trim(SpecificOption("LockingMode")), "lmExclusive");
    return OpenSqliteDriver(o);
  }
  if (SameTextAscii(ProviderName, "SQL Server")) {
    if (SameTextAscii(Trim(SpecificOption("Provider")), "prCompact")) {
      throw EDatabaseError("SQL Server Compact nie jest dostępny w tym systemie (Linux).");
    }
    if (SameTextAscii(Trim(SpecificOption("Authentication")), "auWindows")) {
      throw EDatabaseError(
          "Uwierzytelnianie systemu Windows nie jest dostępne w tym systemie (Linux). "
          "Podaj nazwę użytkownika i hasło SQL Server.");
    }
    TOdbcOpenOptions o;
    o.ConnectionString = BuildFreeTdsConnectionString(Server, Port, Database, Username, Password);
    o.SqlServer = true;
    return OpenOdbcDriver(o);
  }
  if (SameTextAscii(ProviderName, "ODBC")) {
    TOdbcOpenOptions o;
    // Database takes precedence; Server is used only when Database is blank.
    o.ConnectionString = Trim(Database).empty() ? Server : Database;
    if (Trim(o.ConnectionString).empty()) {
      throw EDatabaseError("Podaj tekst połączenia ODBC.");
    }
    return OpenOdbcDriver(o);
  }
  if (Trim(ProviderName).empty()) throw EDatabaseError("Nie wybrano rodzaju bazy danych.");
  throw EDatabaseError(Format("Nieznany rodzaj bazy danych \"%s\".", ProviderName));
}

void TUniConnection::Connect() {
  if (driver_) return;
  // If this raises, driver_ is still null and no counter has moved, so the connection stays closed
  // and Connect may be called again.
  driver_ = OpenDriver();
  ++generation_;
  ++undoCount_;
  // Reporting belongs to one driver, so a new one has to be asked again. It comes before the
  // listeners so that rows they change are recorded too.
  if (!recordedTables_.empty()) ObserveRowChanges();
  NotifyConnectChange();
}

void TUniConnection::Disconnect() {
  if (!driver_) return;
  try {
    if (driver_->InTransaction()) driver_->Rollback();
  } catch (const std::exception&) {
    // Closing the handle ends the transaction anyway.
  }
  // Statements kept for reuse belong to the handle being closed; entries
  // that queries still hold drop theirs by the generation.
  for (auto& [text, entry] : sql_) entry->FreeStatements.clear();
  // The driver goes before the listeners are called, so they already find Connected() false.
  driver_.reset();
  observing_ = false;
  ++generation_;
  ++undoCount_;
  NotifyConnectChange();
}

bool TUniConnection::Connected() const { return driver_ != nullptr; }

void TUniConnection::StartTransaction() {
  if (!driver_) throw EDatabaseError(kNotConnected);
  if (driver_->InTransaction()) throw EDatabaseError("Transakcja jest już rozpoczęta.");
  driver_->Begin();
}

void TUniConnection::StartReadTransaction() {
  if (!driver_) throw EDatabaseError(kNotConnected);
  if (driver_->InTransaction()) throw EDatabaseError("Transakcja jest już rozpoczęta.");
  driver_->BeginRead();
}

bool TUniConnection::RunWaitingAtMost(int milliseconds, const std::function<void()>& work) {
  if (!driver_) throw EDatabaseError(kNotConnected);
  TDbDriver* driver = driver_.get();
  const int before = lockWaitMs_;
  // A nested call can only shorten the wait: with 100 in force, asking for 500 keeps 100 and
  // asking for 20 gives 20. With -1 in force the request itself applies, and a negative request
  // counts as 0.
  const int wait = before >= 0 && before < milliseconds ? before : std::max(milliseconds, 0);
  auto restore = [&] {
    lockWaitMs_ = before;
    // If work disconnected, the saved pointer is stale, so it is compared with the current driver
    // before use.
    if (driver_.get() == driver) driver->SetLockWait(before);
  };
  lockWaitMs_ = wait;
  driver->SetLockWait(wait);
  try {
    work();
  } catch (const EDatabaseBusy&) {
    // Nothing is rolled back here: a transaction that work opened before it met the lock is still
    // open when false is returned.
    restore();
    return false;
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return true;
}

void TUniConnection::SetStatementHookForTesting(std::function<void(const std::string&)> hook) {
  statementHook_ = std::move(hook);
}

void TUniConnection::Commit() {
  if (!driver_ || !driver_->InTransaction()) throw EDatabaseError("Brak otwartej transakcji.");
  driver_->Commit();
}

void TUniConnection::Rollback() {
  if (!driver_ || !driver_->InTransaction()) throw EDatabaseError("Brak otwartej transakcji.");
  driver_->Rollback();
}

bool TUniConnection::RecordRowChanges(const std::vector<std::string>& tables) {
  if (recording_) return false;
  bool added = false;
  for (const std::string& table : tables) {
    if (RowChangeTable(table) >= 0) continue;
    // Names are kept even while the connection is closed; the answer is then false, and the next
    // Connect starts the recording.
    recordedTables_.push_back(table);
    added = true;
  }
  if (driver_ && (added || !observing_)) ObserveRowChanges();
  return driver_ && observing_;
}

int TUniConnection::RowChangeTable(std::string_view table) const {
  // The position found is what TDbRowChange::Table holds. Tables are only appended, so an index
  // stays valid across reconnects. Names are compared exactly, letter case included.
  for (size_t i = 0; i < recordedTables_.size(); ++i)
    if (recordedTables_[i] == table) return static_cast<int>(i);
  return -1;
}

void TUniConnection::ObserveRowChanges() {
  constexpr size_t kHeld = 1000000;
  observing_ = driver_->ObserveRowChanges([this](const char* table, int64_t rowid) {
    // A null table name reports undone writes, not a row. Changes recorded earlier stay in
    // changes_; undoCount_ alone tells readers to doubt them.
    if (table == nullptr) {
      ++undoCount_;
      return;
    }
    for (size_t i = 0; i < recordedTables_.size(); ++i) {
      if (recordedTables_[i] != table) continue;
      // A full record is dropped whole, but numbering goes on: with changesBegin_ at 0 and 1000000
      // held, the next change gets number 1000000. A reader that stopped at 400 is then below
      // RowChangesBegin() and can tell that it missed some.
      if (changes_.size() >= kHeld) {
        changesBegin_ += changes_.size();
        changes_.clear();
      }
      changes_.push_back({static_cast<int>(i), rowid});
      return;
    }
  });
}

int64_t TUniConnection::DataVersion() {
  if (!driver_) throw EDatabaseError(kNotConnected);
  return driver_->DataVersion();
}

bool TUniConnection::InTransaction() const { return driver_ && driver_->InTransaction(); }

std::vector<std::string> TUniConnection::GetTableNames() {
  if (!driver_) throw EDatabaseError(kNotConnected);
  return driver_->TableNames();
}

void TUniConnection::RegisterCollation(const std::string& name, TDbCollation compare) {
  if (!driver_) throw EDatabaseError(kNotConnected);
  driver_->RegisterCollation(name, std::move(compare));
}

void TUniConnection::RegisterFunction(const std::string& name, int argCount,
                                      TDbScalarFunction fn) {
  if (!driver_) throw EDatabaseError(kNotConnected);
  driver_->RegisterFunction(name, argCount, std::move(fn));
}

int TUniConnection::AddConnectChangeListener(std::function<void()> listener) {
  // Both kinds of listener draw on one counter, so a handle is unique across the two maps and
  // RemoveListener can erase it from both without knowing its kind.
  int handle = nextListener_++;
  connectListeners_.emplace(handle, std::move(listener));
  return handle;
}

int TUniConnection::AddFreeListener(std::function<void()> listener) {
  int handle = nextListener_++;
  freeListeners_.emplace(handle, std::move(listener));
  return handle;
}

void TUniConnection::RemoveListener(int handle) {
  connectListeners_.erase(handle);
  freeListeners_.erase(handle);
}

void TUniConnection::NotifyConnectChange() {
  // A copy, so that a listener may remove itself (or another) while called.
  auto listeners = connectListeners_;
  // A listener removed during this round may still be called from the copy, and one added during
  // it waits for the next change.
  for (auto& [handle, listener] : listeners) listener();
}

const std::vector<TDbRecordedStatement>& TUniConnection::Recorded() const { return recorded_; }

void TUniConnection::ClearRecorded() { recorded_.clear(); }

bool TUniConnection::IsRecording() const { return recording_; }

std::shared_ptr<TDbSqlEntry> TUniConnection::SqlEntry(std::string_view sql) {
  // The slot comes from the address of the text: 0x1000 and 0x1100 both give slot 0. A clash or a
  // reused buffer costs only the map lookup, since the content is compared as well.
  auto& recent = recent_[(reinterpret_cast<uintptr_t>(sql.data()) >> 3) % recent_.size()];
  if (recent && recent->Parsed.SQL == sql) return recent;
  auto it = sql_.find(sql);
  if (it == sql_.end()) {
    // At the limit all texts go at once; callers' shared pointers keep theirs alive. recent_ is
    // emptied too, because Disconnect releases free statements only through sql_ and would miss an
    // entry held by recent_ alone.
    if (sql_.size() >= kParsedLimit) {
      sql_.clear();
      recent_.fill(nullptr);
    }
    auto entry = std::make_shared<TDbSqlEntry>();
    // Parsing comes before the insertion, so a text that fails to parse leaves no entry behind.
    entry->Parsed = ParseSqlParams(sql);
    it = sql_.emplace(std::string(sql), std::move(entry)).first;
  }
  recent = it->second;
  return recent;
}

}  // namespace trelvik
