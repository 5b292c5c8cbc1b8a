// TUniConnection: one database connection chosen by provider name.
//
// Providers of this layer:
//   "SQLite"      the native sqlite3 C API. Database is the file name (or
//                 ":memory:"). Opened with foreign keys on, WAL journal and a
//                 busy timeout, so another program can share the file.
//   "SQL Server"  ODBC (unixODBC + FreeTDS). Server, Port, Database, Username,
//                 Password; the option "SQL Server.Authentication=auWindows"
//                 selects integrated security. The option
//                 "SQL Server.Provider=prCompact" (SQL Server Compact) cannot be
//                 opened on this platform and is refused with a Polish message.
//   "ODBC"        any ODBC driver; Database (or Server) holds the ODBC
//                 connection string ("Driver=SQLite3;Database=/tmp/x.db").
// A connection created by CreateRecording() speaks the SQL Server dialect
// without a server: it records every statement with its parameters, returns
// no rows and affects no rows. It exists so the statements a dialect produces
// can be checked; it is never a stand-in for behaviour.
//
// States:  closed --Connect--> open --StartTransaction--> in transaction
//          in transaction --Commit/Rollback--> open;  open --Disconnect--> closed
// Disconnect rolls back an open transaction. Transactions are flat.
// StartTransaction while one is open raises EDatabaseError.
//
// A connection is used by one thread at a time. It owns its driver handle and
// its cache of prepared statements; TUniQuery objects borrow the connection
// and must not outlive it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/value.h"
#include "platform/error.h"

namespace trelvik {

class TDbDriver;       // back end of one provider (internal)
class TDbStatement;    // prepared statement of a driver (internal)
struct TDbSqlEntry;    // SQL text with its named parameters (internal)

// One statement sent through a recording connection.
struct TDbRecordedStatement {
  std::string SQL;
  std::vector<std::pair<std::string, TDbValue>> Params;  // in SQL order
};

// One row inserted, updated or deleted through a connection that records
// row changes: the index of its table among the recorded ones and its rowid.
struct TDbRowChange {
  int Table = 0;
  int64_t RowId = 0;
};

// Collation: negative, zero or positive as a sorts before, equal to, after b.
using TDbCollation = std::function<int(std::string_view a, std::string_view b)>;
// Scalar SQL function of a fixed number of arguments.
using TDbScalarFunction = std::function<TDbValue(const std::vector<TDbValue>& args)>;

class TUniConnection {
 public:
  TUniConnection();
  ~TUniConnection();  // disconnects, then tells the free listeners
  TUniConnection(const TUniConnection&) = delete;
  TUniConnection& operator=(const TUniConnection&) = delete;

  // A connection of the "SQL Server" provider that records statements; it is
  // open from the start. Options may select the compact mode.
  static std::unique_ptr<TUniConnection> CreateRecording(
      std::vector<std::string> specificOptions = {});

  // The provider names this layer can open, in this order:
  // "SQL Server", "SQLite", "ODBC".
  static std::vector<std::string> RegisteredProviderNames();

  // Settings; changing them has no effect on an open connection.
  std::string ProviderName;
  std::string Server;
  int Port = 0;
  std::string Database;
  std::string Username;
  std::string Password;
  // Option lines "Provider.Option=Value" or "Option=Value".
  std::vector<std::string> SpecificOptions;
  bool EnableBCD = false;
  bool LoginPrompt = false;
  // The platform's own connection string: "Provider Name=SQLite;Database=x.db;..."
  // Keys: "Provider Name", "Data Source"/"Server", "Port", "Database",
  // "User ID", "Password". Setting it replaces the settings above.
  void SetConnectString(const std::string& text);
  std::string ConnectString() const;

  // The value of an option, looked up as "<provider>.<name>" and as "<name>"
  // (case-insensitive); empty when absent.
  std::string SpecificOption(std::string_view name) const;
  void SetSpecificOption(const std::string& fullName, const std::string& value);

  // Opens the connection; raises EDatabaseError with the driver's message.
  void Connect();
  // Closes the connection after rolling back an open transaction; never raises.
  void Disconnect();
  bool Connected() const;

  void StartTransaction();
  // A transaction for a read of several statements (see TReadTransaction
  // in transaction.h); the same states and errors as StartTransaction.
  void StartReadTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

  // Runs `work` waiting at most `milliseconds` for a lock another
  // connection holds (SQLite: that busy timeout while it runs, or the
  // connection's own when shorter; 0 gives up at once). Returns false when
  // a statement of `work` found the database still locked (EDatabaseBusy),
  // true when `work` ran; any other exception passes. The wait in force
  // before is restored, so calls nest.
  bool RunWaitingAtMost(int milliseconds, const std::function<void()>& work);
  // RunWaitingAtMost(0): for a write that may be left for a later moment,
  // never one a caller depends on.
  bool RunWithoutWaiting(const std::function<void()>& work) { return RunWaitingAtMost(0, work); }

  // Names of every table and view (SQLite: sqlite_master; ODBC: SQLTables).
  std::vector<std::string> GetTableNames();

  // SQLite only: registers a collation or a deterministic scalar function on
  // the open connection. Raises EDatabaseError on other providers.
  void RegisterCollation(const std::string& name, TDbCollation compare);
  void RegisterFunction(const std::string& name, int argCount, TDbScalarFunction fn);

  // Row changes, so that data derived from some tables can tell what this
  // connection changed in them since it was derived. SQLite only: on other
  // providers RecordRowChanges returns false and nothing is recorded.
  // Recording survives reconnects and covers every statement of this
  // connection, whoever runs it; what other connections commit is seen
  // through DataVersion instead.
  //
  // Adds the tables to those recorded (idempotent); true when recorded.
  bool RecordRowChanges(const std::vector<std::string>& tables);
  // The index of a recorded table in TDbRowChange::Table; -1 when not
  // recorded.
  int RowChangeTable(std::string_view table) const;
  // The changes are numbered from 0 in the order made: RowChangesEnd() is
  // the number the next one gets, RowChangesBegin() the oldest still held
  // (the oldest are dropped past a million; a reader then starts afresh).
  uint64_t RowChangesBegin() const { return changesBegin_; }
  uint64_t RowChangesEnd() const { return changesBegin_ + changes_.size(); }
  const TDbRowChange& RowChange(uint64_t number) const { return changes_[number - changesBegin_]; }
  // Grows at every rollback, connect and disconnect: changes made before may
  // have been undone, so anything derived before is in doubt.
  uint64_t UndoCount() const { return undoCount_; }
  // A number that changes when another connection commits to the database
  // (SQLite PRAGMA data_version); -1 when the provider cannot tell. Raises
  // EDatabaseError when not connected.
  int64_t DataVersion();

  // Listeners for connect/disconnect and for the destruction of the
  // connection (the table cache uses them). Returns a handle for removal.
  int AddConnectChangeListener(std::function<void()> listener);
  int AddFreeListener(std::function<void()> listener);
  void RemoveListener(int handle);

  // Tests only: a function called after every statement of this connection
  // has run (for a query, once its first row is fetched), with the SQL text.
  // It lets a test act between the statements of one operation. An empty
  // function removes it.
  void SetStatementHookForTesting(std::function<void(const std::string& sql)> hook);
  // Internal: runs that hook (on a copy, so the hook may remove itself).
  void StatementRan(const std::string& sql) {
    if (!statementHook_) return;
    const auto hook = statementHook_;
    hook(sql);
  }

  // Statements recorded by a recording connection, oldest first.
  const std::vector<TDbRecordedStatement>& Recorded() const;
  void ClearRecorded();
  bool IsRecording() const;

  // Internal: the driver of the open connection (null when closed).
  TDbDriver* Driver() const { return driver_.get(); }
  // Internal: changes at every Connect and Disconnect, so that a query can
  // tell a statement of an earlier session from a live one.
  uint64_t Generation() const { return generation_; }
  // Internal: the placeholders of SQL text, parsed once per text and
  // connection, with its free statements. Valid while the caller holds it.
  std::shared_ptr<TDbSqlEntry> SqlEntry(std::string_view sql);

 private:
  void NotifyConnectChange();
  std::unique_ptr<TDbDriver> OpenDriver();

  void ObserveRowChanges();

  std::unique_ptr<TDbDriver> driver_;
  std::vector<std::string> recordedTables_;
  std::vector<TDbRowChange> changes_;
  uint64_t changesBegin_ = 0;
  uint64_t undoCount_ = 0;
  bool observing_ = false;  // the open driver reports row changes
  bool recording_ = false;
  std::vector<TDbRecordedStatement> recorded_;
  int nextListener_ = 1;
  std::map<int, std::function<void()>> connectListeners_;
  std::map<int, std::function<void()>> freeListeners_;
  uint64_t generation_ = 0;
  int lockWaitMs_ = -1;  // the bounded wait in force; -1: the busy timeout
  std::function<void(const std::string&)> statementHook_;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::shared_ptr<TDbSqlEntry>, TextHash, std::equal_to<>> sql_;
  // Texts looked up lately, by the address the caller keeps them at (a
  // constant of the program, as a rule), checked by content.
  std::array<std::shared_ptr<TDbSqlEntry>, 32> recent_;
  friend class TUniQuery;
};

}  // namespace trelvik
