// TdmDatabase: the data module that owns the one database connection of the
// server, knows the database kinds (providers) and their option lines, and
// runs queries with named parameters.
//
// Provider names, compared whole and without regard to case:
//   "SQL Server Compact"  a .sdf file through "SQL Server" with the option
//                         "SQL Server.Provider=prCompact"; not available on
//                         this platform (see foundation/sql_compact.h)
//   "SQL Server"          Microsoft SQL Server
//   "SQLite"              a SQLite file; every open gets the Polish
//                         collations and functions (foundation/sqlite_polish.h)
// Any other name the database layer registers passes through unchanged.
//
// States of the module's connection:
//   closed --Connect/ConnectByString--> open --StartTransaction--> in transaction
//   in transaction --Commit/Rollback--> open;  open --Disconnect--> closed
// Connect and ConnectByString disconnect first (rolling back an open
// transaction), so calling them again replaces the settings. A failed open
// leaves the connection closed and the reason in LastError().
//
// The module takes no lock: one thread at a time uses it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/db_connection_params.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/value.h"

namespace trelvik {

struct TSqlBrowserTarget;  // foundation/sql_server_discovery.h

class TdmDatabase {
 public:
  // Creates the module with a closed connection that never prompts for a login.
  TdmDatabase();
  // Runs DataModuleDestroy.
  ~TdmDatabase();
  TdmDatabase(const TdmDatabase&) = delete;
  TdmDatabase& operator=(const TdmDatabase&) = delete;

  // ---- Providers (class operations, no instance state) ----

  // Clears `list` and fills it with the providers the database layer
  // registers, in its order.
  static void GetProviderNames(std::vector<std::string>& list);
  // Clears `list` and fills it with "SQL Server Compact", "SQL Server", "SQLite".
  static void GetProgramProviderNames(std::vector<std::string>& list);
  // GetProviderNames, then "SQL Server Compact" unless the list holds it.
  static void GetAllProviderNames(std::vector<std::string>& list);

  // "SQL Server Compact": "SQL Server" is available and IsSqlCompactAvailable();
  // any other name: the layer registers it.
  static bool IsProviderAvailable(const std::string& provider);
  // "SQLite", "Access", "DBF", "Excel" or "SQL Server Compact".
  static bool IsFileProvider(const std::string& provider);
  static bool IsSqlCompactProvider(const std::string& provider);
  // "SQL Server" for "SQL Server Compact", otherwise `provider` unchanged.
  static std::string UniProviderName(const std::string& provider);
  // "SQL Server" only (not its compact mode).
  static bool SupportsWindowsAuthentication(const std::string& provider);
  // Providers that take the option "UseUnicode".
  static bool SupportsUnicodeOption(const std::string& provider);

  // The option lines handed to the layer, each ended by CR LF: the user's
  // lines unchanged, then the defaults the user did not set (UseUnicode,
  // SQLite locking mode, Windows authentication, the compact provider).
  // "ForceCreateDatabase" lines are read by the compact preparation and are
  // left out.
  static std::string BuildSpecificOptions(const TDbConnectionParams& params);
  // Sets provider, server, port, database, user and password (both empty
  // with Windows authentication), the option lines of BuildSpecificOptions
  // (replacing the old ones) and EnableBCD (on for SQL Server Compact only).
  static void ConfigureConnection(TUniConnection& connection, const TDbConnectionParams& params);

  // Widens small integers as the layer's NormalizeParamValue does.
  static TDbValue NormalizeParamValue(const TDbValue& value);

  // A separate, open connection owned by the caller, with the Polish
  // extensions on SQLite. Raises EDatabaseError for SQL Server Compact
  // ("Osobne połączenie w tle nie obsługuje bazy SQL Server Compact."), for a
  // provider that is not available, and with the layer's message when the
  // open fails (nothing is left behind then).
  static std::unique_ptr<TUniConnection> NewConnection(const TDbConnectionParams& params);

  // ---- Polish text (see platform/polish_text.h, foundation/sqlite_polish.h) ----

  static std::string RemovePolishAccents(const std::string& text);
  static int ComparePolish(const std::string& a, const std::string& b, bool ignoreCase,
                           bool ignoreAccents);
  static void RegisterSQLitePolishCollations(TUniConnection& connection);
  static void RegisterSQLitePolishFunctions(TUniConnection& connection);

  // ---- Server and database lists (foundation/sql_server_discovery.cpp) ----

  // The provider is available, not a file provider, and this program can
  // browse its servers: "SQL Server" only.
  static bool SupportsServerList(const std::string& provider);
  // Clears `list` and fills it with the servers found (SQL Server: the
  // Browser service, 2000 ms), sorted without duplicates regardless of case.
  // False with a Polish text in `error`; never raises.
  static bool GetServerList(const std::string& provider, std::vector<std::string>& list,
                            std::string& error);
  // As above, asking the SQL Server Browsers at `targets` for `timeoutMs`.
  static bool GetServerList(const std::string& provider, std::vector<std::string>& list,
                            std::string& error, const std::vector<TSqlBrowserTarget>& targets,
                            int timeoutMs);
  // "SQL Server" (also "PostgreSQL", "MySQL", "Redshift", "ASE" when the
  // layer registers them) and available.
  static bool SupportsDatabaseList(const std::string& provider);
  // Clears `list` and fills it with the databases of `params.Server`, through
  // a temporary connection; the module's own connection is never touched.
  // False with a Polish text in `error`; never raises.
  static bool GetDatabaseList(const TDbConnectionParams& params, std::vector<std::string>& list,
                              std::string& error);

  // ---- The module's connection ----

  // The one connection; owned by the module.
  TUniConnection& UniConnection() { return *FUniConnection; }
  // Empty after a successful connect, the reason after a failed one.
  const std::string& LastError() const { return FLastError; }

  // Opens the connection `params` describes. False with the reason in
  // LastError() when the provider is not available, the compact database
  // cannot be prepared, or the open fails. An error while setting up the
  // connection object (before the open) propagates.
  bool Connect(const TDbConnectionParams& params);
  // Opens the connection the layer's connection string describes; no
  // availability test. False with the reason in LastError().
  bool ConnectByString(const std::string& connectString);
  // Rolls back an open transaction, then closes the connection.
  void Disconnect();
  bool IsConnected() const;

  void StartTransaction();
  // Commit and Rollback do nothing without an open transaction.
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // A query on the module's connection with `sql` as its text; owned by the
  // caller, who must free it before the module.
  std::unique_ptr<TUniQuery> NewQuery(const std::string& sql);
  // NewQuery, AssignParams and Open; the query is freed when anything raises.
  std::unique_ptr<TUniQuery> OpenQuery(const std::string& sql,
                                       const std::vector<std::string>& names,
                                       const std::vector<TDbValue>& values);
  // Runs a statement without rows; the rows affected.
  int ExecSQL(const std::string& sql, const std::vector<std::string>& names,
              const std::vector<TDbValue>& values);
  // The first field of the first row, or Null when there is no row.
  TDbValue GetValue(const std::string& sql, const std::vector<std::string>& names,
                    const std::vector<TDbValue>& values);

  // Sets the parameters of `query` by name, each through NormalizeParamValue;
  // a name the SQL does not use is skipped. Raises TrelvikError "Liczba nazw
  // parametrów różni się od liczby wartości." when the counts differ (nothing
  // is set then). On a SQL Server Compact connection the query first gets
  // "SQL Server.DescribeParams=True" and is prepared.
  static void AssignParams(TUniQuery& query, const std::vector<std::string>& names,
                           const std::vector<TDbValue>& values);

  // Disconnects and undoes the module's COM initialisation; run by the
  // destructor.
  void DataModuleDestroy();

 private:
  // COM has no counterpart on this platform: only the flag is kept, so the
  // module's lifecycle reads as it does where COM exists.
  void EnsureComInitialized();
  static void AddUnicodeOption(std::vector<std::string>& lines, const std::string& provider);
  bool PrepareSqlCompactDatabase(const TDbConnectionParams& params);
  static void RegisterSQLiteExtensions(TUniConnection& connection);
  // Opens the module's connection after it has been configured.
  bool OpenConnection();

  std::unique_ptr<TUniConnection> FUniConnection;
  std::string FLastError;
  bool FComInitialized = false;
};

}  // namespace trelvik
