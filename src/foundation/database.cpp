/*
 * Owns one database connection, opens it from a parameter record or a connect string, and runs
 * parameterised queries on it. Connect turns the record into connection properties and option
 * lines, while ConnectByString lets the connection parse its own text; both drop the previous
 * session first and finish in OpenConnection, which adds the Polish SQLite extensions. Failures
 * while opening are reported as false plus FLastError, whereas the query methods and NewConnection
 * let exceptions through. SQL Server Compact is a name of this layer: the connection sees it as
 * SQL Server with extra options, which later code must inspect to tell the two apart.
 */
#include "foundation/database.h"

#include "foundation/log.h"

#include <exception>
#include <initializer_list>
#include <string_view>

#include "foundation/option_lines.h"
#include "foundation/sql_compact.h"
#include "foundation/sqlite_polish.h"
#include "platform/error.h"
#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik {

namespace {

constexpr const char* kSqlCompact = "SQL Server Compact";
constexpr const char* kSqlServer = "SQL Server";
constexpr const char* kSQLite = "SQLite";

bool InList(std::string_view name, std::initializer_list<std::string_view> list) {
  for (std::string_view item : list) {
    if (SameTextAscii(name, item)) return true;
  }
  return false;
}

std::string NotAvailableMessage(const std::string& provider) {
  return Format("Provider \"%s\" nie jest dostępny. Sprawdź instalację UniDAC i uDatabase.inc.",
                provider);
}

// Removes every line named `name`: an option the layer must never see.
void RemoveOption(std::vector<std::string>& lines, std::string_view name) {
  // Each erase shifts the later lines down, so the search starts afresh until no line of that name
  // is left.
  for (int i = IndexOfOption(lines, name); i >= 0; i = IndexOfOption(lines, name)) {
    lines.erase(lines.begin() + i);
  }
}

}  // namespace

// The connection object lives as long as the module and is reconfigured rather than replaced, so
// the other methods use it without a null check.
TdmDatabase::TdmDatabase() : FUniConnection(std::make_unique<TUniConnection>()) {
  FUniConnection->LoginPrompt = false;
}

TdmDatabase::~TdmDatabase() { DataModuleDestroy(); }

// ---- Providers ----

void TdmDatabase::GetProviderNames(std::vector<std::string>& list) {
  list = TUniConnection::RegisteredProviderNames();
}

void TdmDatabase::GetProgramProviderNames(std::vector<std::string>& list) {
  list = {kSqlCompact, kSqlServer, kSQLite};
}

// The compact name is appended only when the registered list lacks it in any letter case, so it
// cannot appear twice.
void TdmDatabase::GetAllProviderNames(std::vector<std::string>& list) {
  GetProviderNames(list);
  for (const std::string& name : list) {
    if (SameTextAscii(name, kSqlCompact)) return;
  }
  list.emplace_back(kSqlCompact);
}

// Compact needs both the SQL Server provider, which carries its traffic, and its own runtime
// check. The recursion goes one level deep, because "SQL Server" is not itself the compact name.
bool TdmDatabase::IsProviderAvailable(const std::string& provider) {
  if (IsSqlCompactProvider(provider)) {
    return IsProviderAvailable(kSqlServer) && IsSqlCompactAvailable();
  }
  for (const std::string& name : TUniConnection::RegisteredProviderNames()) {
    if (SameTextAscii(name, provider)) return true;
  }
  return false;
}

bool TdmDatabase::IsFileProvider(const std::string& provider) {
  return InList(provider, {"SQLite", "Access", "DBF", "Excel", "SQL Server Compact"});
}

bool TdmDatabase::IsSqlCompactProvider(const std::string& provider) {
  return SameTextAscii(provider, kSqlCompact);
}

std::string TdmDatabase::UniProviderName(const std::string& provider) {
  return IsSqlCompactProvider(provider) ? std::string(kSqlServer) : provider;
}

// The whole name must match, so "SQL Server Compact" answers false and never receives the
// auWindows option.
bool TdmDatabase::SupportsWindowsAuthentication(const std::string& provider) {
  return SameTextAscii(provider, kSqlServer);
}

bool TdmDatabase::SupportsUnicodeOption(const std::string& provider) {
  return InList(provider, {"SQLite", "InterBase", "PostgreSQL", "MySQL", "Oracle", "ODBC", "Access",
                           "DBF", "Excel", "Advantage", "ASE", "DB2", "MongoDB"});
}

// An option counts as set under its prefixed or its bare name, so a user's "UseUnicode=False" is
// kept. With neither present, SQLite gets "SQLite.UseUnicode=True"; SQL Server is not in the list
// and gets nothing.
void TdmDatabase::AddUnicodeOption(std::vector<std::string>& lines, const std::string& provider) {
  if (!SupportsUnicodeOption(provider)) return;
  if (HasOption(lines, provider + ".UseUnicode") || HasOption(lines, "UseUnicode")) return;
  lines.push_back(provider + ".UseUnicode=True");
}

// The user's lines come first and a default is appended only where neither spelling of it is
// present. For SQLite with "LockingMode=lmExclusive" the result is that line followed by
// "SQLite.UseUnicode=True", with no second locking mode.
std::string TdmDatabase::BuildSpecificOptions(const TDbConnectionParams& params) {
  std::vector<std::string> lines = SplitLines(params.SpecificOptions);
  AddUnicodeOption(lines, params.Provider);
  if (SameTextAscii(params.Provider, kSQLite) && !HasOption(lines, "SQLite.LockingMode") &&
      !HasOption(lines, "LockingMode")) {
    lines.emplace_back("SQLite.LockingMode=lmNormal");
  }
  if (params.WindowsAuthentication && SupportsWindowsAuthentication(params.Provider) &&
      !HasOption(lines, "SQL Server.Authentication") && !HasOption(lines, "Authentication")) {
    lines.emplace_back("SQL Server.Authentication=auWindows");
  }
  if (IsSqlCompactProvider(params.Provider)) {
    if (!HasOption(lines, "SQL Server.Provider") && !HasOption(lines, "Provider")) {
      lines.emplace_back("SQL Server.Provider=prCompact");
    }
    // Every such line goes, not just the first: a repeated line must not
    // reach the layer either.
    RemoveOption(lines, "SQL Server.ForceCreateDatabase");
    RemoveOption(lines, "ForceCreateDatabase");
  }
  std::string result;
  for (const std::string& line : lines) result += line + "\r\n";
  return result;
}

void TdmDatabase::ConfigureConnection(TUniConnection& connection,
                                      const TDbConnectionParams& params) {
  // The same object may have served another provider before, so every property here is assigned on
  // each call, including empty and false values.
  connection.ProviderName = UniProviderName(params.Provider);
  connection.Server = params.Server;
  connection.Port = params.Port;
  connection.Database = params.Database;
  // With Windows authentication a login and password left in the record are not passed on.
  connection.Username = params.WindowsAuthentication ? std::string() : params.UserName;
  connection.Password = params.WindowsAuthentication ? std::string() : params.Password;
  connection.SpecificOptions = SplitLines(BuildSpecificOptions(params));
  connection.EnableBCD = IsSqlCompactProvider(params.Provider);
}

TDbValue TdmDatabase::NormalizeParamValue(const TDbValue& value) {
  // The leading :: selects the namespace function; without it the name would resolve to this
  // member and call itself endlessly. The other forwarding methods below rely on the same
  // qualifier.
  return ::trelvik::NormalizeParamValue(value);
}

// Returns a separate open connection owned by the caller and leaves the module's connection and
// FLastError alone. Compact is refused before the availability test, so its message does not
// depend on what is installed.
std::unique_ptr<TUniConnection> TdmDatabase::NewConnection(const TDbConnectionParams& params) {
  if (IsSqlCompactProvider(params.Provider)) {
    throw EDatabaseError("Osobne połączenie w tle nie obsługuje bazy SQL Server Compact.");
  }
  if (!IsProviderAvailable(params.Provider))
    throw EDatabaseError(NotAvailableMessage(params.Provider));
  RegisterPlatformDiagnostics();
  auto connection = std::make_unique<TUniConnection>();
  connection->LoginPrompt = false;
  ConfigureConnection(*connection, params);
  connection->Connect();
  // SQLite keeps collations and functions per open handle, so they are registered after Connect
  // and again for each new connection.
  RegisterSQLiteExtensions(*connection);
  return connection;
}

// ---- Polish text ----

std::string TdmDatabase::RemovePolishAccents(const std::string& text) {
  return ::trelvik::RemovePolishAccents(text);
}

int TdmDatabase::ComparePolish(const std::string& a, const std::string& b, bool ignoreCase,
                               bool ignoreAccents) {
  return ::trelvik::ComparePolish(a, b, ignoreCase, ignoreAccents);
}

void TdmDatabase::RegisterSQLitePolishCollations(TUniConnection& connection) {
  ::trelvik::RegisterSQLitePolishCollations(connection);
}

void TdmDatabase::RegisterSQLitePolishFunctions(TUniConnection& connection) {
  ::trelvik::RegisterSQLitePolishFunctions(connection);
}

void TdmDatabase::RegisterSQLiteExtensions(TUniConnection& connection) {
  if (!SameTextAscii(connection.ProviderName, kSQLite)) return;
  ::trelvik::RegisterSQLitePolishCollations(connection);
  ::trelvik::RegisterSQLitePolishFunctions(connection);
}

// ---- The module's connection ----

void TdmDatabase::EnsureComInitialized() {
  if (!FComInitialized) FComInitialized = true;
}

// Passes the user's raw option lines, so a ForceCreateDatabase line is still visible here although
// BuildSpecificOptions later strips it. FLastError goes along because Connect adds no message of
// its own when this returns false.
bool TdmDatabase::PrepareSqlCompactDatabase(const TDbConnectionParams& params) {
  return PrepareSqlCompactDatabaseFile(params.Database, SplitLines(params.SpecificOptions),
                                       FLastError);
}

// Expects a connection that is already configured and closed.
bool TdmDatabase::OpenConnection() {
  RegisterPlatformDiagnostics();
  try {
    FUniConnection->Connect();
    if (!FUniConnection->Connected()) return false;
    RegisterSQLiteExtensions(*FUniConnection);
    return true;
  } catch (const std::exception& e) {
    FLastError = e.what();
    // A connection whose extensions failed is not the connection the caller
    // asked for: close it, so that false always means closed.
    FUniConnection->Disconnect();
    return false;
  }
}

// The old session is closed before the new parameters are checked, so a failed call leaves the
// module disconnected, not on its former database. A compact file is prepared before the
// connection is configured and opened.
bool TdmDatabase::Connect(const TDbConnectionParams& params) {
  FLastError.clear();
  Disconnect();
  EnsureComInitialized();
  if (!IsProviderAvailable(params.Provider)) {
    FLastError = NotAvailableMessage(params.Provider);
    return false;
  }
  if (IsSqlCompactProvider(params.Provider) && !PrepareSqlCompactDatabase(params)) return false;
  ConfigureConnection(*FUniConnection, params);
  return OpenConnection();
}

bool TdmDatabase::ConnectByString(const std::string& connectString) {
  FLastError.clear();
  Disconnect();
  EnsureComInitialized();
  try {
    FUniConnection->SetConnectString(connectString);
    // The provider is known only once the string has been parsed, so the Unicode default has to
    // follow SetConnectString. The other defaults of BuildSpecificOptions are not applied on this
    // path.
    const std::string provider = FUniConnection->ProviderName;
    if (SupportsUnicodeOption(provider) && !ContainsTextAscii(connectString, "UseUnicode")) {
      FUniConnection->SetSpecificOption(provider + ".UseUnicode", "True");
    }
  } catch (const std::exception& e) {
    FLastError = e.what();
    return false;
  }
  return OpenConnection();
}

// Uncommitted work is rolled back before closing. On a closed connection this does nothing, so it
// may be called repeatedly.
void TdmDatabase::Disconnect() {
  if (!FUniConnection->Connected()) return;
  if (FUniConnection->InTransaction()) FUniConnection->Rollback();
  FUniConnection->Disconnect();
}

bool TdmDatabase::IsConnected() const { return FUniConnection->Connected(); }

void TdmDatabase::StartTransaction() { FUniConnection->StartTransaction(); }

void TdmDatabase::Commit() {
  // Without an open transaction this does nothing, for example after Disconnect has already rolled
  // it back; Rollback behaves the same way.
  if (FUniConnection->InTransaction()) FUniConnection->Commit();
}

void TdmDatabase::Rollback() {
  if (FUniConnection->InTransaction()) FUniConnection->Rollback();
}

bool TdmDatabase::InTransaction() const { return FUniConnection->InTransaction(); }

void TdmDatabase::DataModuleDestroy() {
  Disconnect();
  FComInitialized = false;
}

// ---- Queries ----

std::unique_ptr<TUniQuery> TdmDatabase::NewQuery(const std::string& sql) {
  // The query works on the module's connection, so it must not be used after the module is
  // destroyed.
  return std::make_unique<TUniQuery>(*FUniConnection, sql);
}

// Names and values are paired by position, and a length mismatch raises before any parameter is
// touched.
void TdmDatabase::AssignParams(TUniQuery& query, const std::vector<std::string>& names,
                               const std::vector<TDbValue>& values) {
  if (names.size() != values.size()) {
    throw TrelvikError("Liczba nazw parametrów różni się od liczby wartości.");
  }
  // ProviderName reads "SQL Server" for compact too, so the connection's options decide.
  // Statements without parameters skip the extra Prepare.
  if (!query.Params().empty() && IsSqlCompactOptions(query.Connection().SpecificOptions)) {
    // The compact provider cannot infer parameter types from the values;
    // it must describe them before any value is set.
    int index = IndexOfOption(query.SpecificOptions, "SQL Server.DescribeParams");
    // An existing line is taken out first so that a setting such as "=False" does not stand beside
    // the one added next.
    if (index >= 0) query.SpecificOptions.erase(query.SpecificOptions.begin() + index);
    query.SpecificOptions.emplace_back("SQL Server.DescribeParams=True");
    query.Prepare();
  }
  for (size_t i = 0; i < names.size(); ++i) {
    // A name that the statement does not contain is skipped without an error, so callers may pass
    // more names than the SQL uses.
    if (TDbParam* param = query.FindParam(names[i])) {
      param->SetValue(NormalizeParamValue(values[i]));
    }
  }
}

// The caller owns the returned query, which is already open.
std::unique_ptr<TUniQuery> TdmDatabase::OpenQuery(const std::string& sql,
                                                  const std::vector<std::string>& names,
                                                  const std::vector<TDbValue>& values) {
  std::unique_ptr<TUniQuery> query = NewQuery(sql);
  AssignParams(*query, names, values);
  query->Open();
  return query;
}

int TdmDatabase::ExecSQL(const std::string& sql, const std::vector<std::string>& names,
                         const std::vector<TDbValue>& values) {
  std::unique_ptr<TUniQuery> query = NewQuery(sql);
  AssignParams(*query, names, values);
  query->Execute();
  return static_cast<int>(query->RowsAffected());
}

// Reads the first column of the first row and ignores the rest; a result without rows or columns
// gives a default TDbValue. The query is released on return.
TDbValue TdmDatabase::GetValue(const std::string& sql, const std::vector<std::string>& names,
                               const std::vector<TDbValue>& values) {
  std::unique_ptr<TUniQuery> query = OpenQuery(sql, names, values);
  if (query->Eof() || query->FieldCount() == 0) return TDbValue();
  return query->Field(0).Value();
}

}  // namespace trelvik
