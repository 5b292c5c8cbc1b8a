// Internal interface between TUniConnection/TUniQuery and the back ends
// (sqlite_driver, odbc_driver). Not for use above the database layer.
//
// Statements are cached by the driver per SQL text. A cached statement is
// free when nothing but the cache holds it (use_count 1); a query that has a
// statement open holds a reference, so the same text asked for again while
// it runs gets a fresh statement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/value.h"

namespace trelvik {

// A prepared statement with positional ("?") parameters.
class TDbStatement {
 public:
  virtual ~TDbStatement() = default;
  // Binds values[i] to the placeholder i+1 (any integer kind is taken as
  // it is), runs the statement and positions before the first row. The
  // values are borrowed until Reset or the next Execute; with keepCopies the
  // driver copies what it must read after the call returns, because the
  // caller may change the values meanwhile. Raises EDatabaseError (the
  // statement is then reset and may run again).
  virtual void Execute(std::span<const TDbValue* const> values, bool keepCopies) = 0;
  // Column names of the result (empty for a statement without rows); valid
  // until the next Execute.
  virtual const std::vector<std::string>& ColumnNames() = 0;
  // Moves to the next row; false at the end. Raises EDatabaseError.
  virtual bool Step() = 0;
  // The column `index` (0-based) of the current row, each read once and in
  // order after Step; `out` keeps its buffers where it can.
  virtual void ReadColumn(int index, TDbValue& out) = 0;
  // Rows changed by the last Execute; 0 for a statement that changes none.
  virtual int64_t RowsAffected() = 0;
  // Releases the result so the statement can run again; never raises.
  virtual void Reset() = 0;
};

class TDbDriver {
 public:
  virtual ~TDbDriver() = default;
  // Prepares (or takes from the cache) the statement for driver SQL text.
  // A statement returned here is used by one query at a time. Raises
  // EDatabaseError for text the database refuses.
  virtual std::shared_ptr<TDbStatement> Prepare(const std::string& sql) = 0;
  virtual void Begin() = 0;
  // A transaction for reading only: one database state for every statement
  // in it, without keeping writers out where the database can do so
  // (SQLite: a deferred BEGIN). Default: Begin().
  virtual void BeginRead() { Begin(); }
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  virtual std::vector<std::string> TableNames() = 0;
  // Default: raise EDatabaseError (only SQLite has them).
  virtual void RegisterCollation(const std::string& name, TDbCollation compare);
  virtual void RegisterFunction(const std::string& name, int argCount, TDbScalarFunction fn);
  // Calls `observer` with the table name and rowid of every row this handle
  // inserts, updates or deletes, and with a null table at every rollback.
  // Default: false, nothing observed (only SQLite can).
  virtual bool ObserveRowChanges(std::function<void(const char* table, int64_t rowid)> observer);
  // A number that changes when another connection commits; -1 when the back
  // end cannot tell (default).
  virtual int64_t DataVersion() { return -1; }
  // How long a statement waits for a lock another connection holds before
  // it raises EDatabaseBusy: at most `milliseconds` (0: not at all), or the
  // busy timeout for a negative number. Default: nothing changes (only
  // SQLite waits by a timeout of its own).
  virtual void SetLockWait(int /*milliseconds*/) {}
};

// Prepared statements of one connection by SQL text.
class TDbStatementCache {
 public:
  // Most statements kept; past it the free ones are dropped.
  static constexpr size_t kLimit = 200;

  // A cached statement for the text that no one else holds, or null.
  std::shared_ptr<TDbStatement> TakeFree(const std::string& sql);
  // Keeps a statement (just prepared) for later use.
  void Add(const std::string& sql, std::shared_ptr<TDbStatement> statement);
  void Clear() { entries_.clear(); count_ = 0; }
  size_t Size() const { return count_; }

 private:
  void DropFree();

  std::unordered_map<std::string, std::vector<std::shared_ptr<TDbStatement>>> entries_;
  size_t count_ = 0;
};

}  // namespace trelvik
