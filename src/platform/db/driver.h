// Internal interface between TUniConnection/TUniQuery and the back ends
// (sqlite_driver, odbc_driver, recording_driver). Not for use above the
// database layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/value.h"

namespace trelvik {

// A prepared statement with positional ("?") parameters.
class TDbStatement {
 public:
  virtual ~TDbStatement() = default;
  // Binds values (already normalised) to the placeholders 1..n, runs the
  // statement and positions before the first row. Raises EDatabaseError.
  virtual void Execute(const std::vector<TDbValue>& values) = 0;
  // Column names of the result (empty for a statement without rows).
  virtual std::vector<std::string> ColumnNames() = 0;
  // Moves to the next row; false at the end. Raises EDatabaseError.
  virtual bool Step(std::vector<TDbValue>& row) = 0;
  virtual int64_t RowsAffected() = 0;
  // Releases the result so the statement can run again.
  virtual void Reset() = 0;
};

class TDbDriver {
 public:
  virtual ~TDbDriver() = default;
  // Prepares (or takes from the cache) the statement for driver SQL text.
  // A statement returned here is used by one query at a time.
  virtual std::shared_ptr<TDbStatement> Prepare(const std::string& sql) = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  virtual std::vector<std::string> TableNames() = 0;
  virtual void RegisterCollation(const std::string& name, TDbCollation compare);
  virtual void RegisterFunction(const std::string& name, int argCount, TDbScalarFunction fn);
};

}  // namespace trelvik
