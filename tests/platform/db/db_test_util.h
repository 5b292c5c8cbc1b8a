// Small helpers shared by the database layer tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace trelvik::testing {

// An open SQLite connection on `database` (created when missing).
inline std::unique_ptr<TUniConnection> OpenSqlite(const std::string& database,
                                                  std::vector<std::string> options = {}) {
  auto conn = std::make_unique<TUniConnection>();
  conn->ProviderName = "SQLite";
  conn->Database = database;
  options.push_back("SQLite.ForceCreateDatabase=True");
  conn->SpecificOptions = std::move(options);
  conn->Connect();
  return conn;
}

inline int64_t Exec(TUniConnection& conn, const std::string& sql) {
  TUniQuery q(conn, sql);
  q.Execute();
  return q.RowsAffected();
}

// The first column of the first row.
inline TDbValue Scalar(TUniConnection& conn, const std::string& sql) {
  TUniQuery q(conn, sql);
  q.Open();
  return q.Eof() ? TDbValue() : q.Field(0).Value();
}

}  // namespace trelvik::testing
