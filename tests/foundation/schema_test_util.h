// Helpers of the schema tests: SQLite connections on a test file and small
// reads that check what a statement left in the database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace trelvik::testing {

// An open connection on the file, created when missing.
inline std::unique_ptr<TUniConnection> OpenSQLite(const std::string& file) {
  auto c = std::make_unique<TUniConnection>();
  c->ProviderName = "SQLite";
  c->Database = file;
  c->SpecificOptions = {"SQLite.ForceCreateDatabase=True"};
  c->Connect();
  return c;
}

inline int64_t CountRows(TUniConnection& c, const std::string& sql) {
  TUniQuery q(c, sql);
  q.Open();
  return q.Eof() ? 0 : q.Field(0).AsInt64();
}

// Whether sqlite_master holds an object of that exact (lower-case) name,
// read without going through the table cache.
inline bool SchemaHas(TUniConnection& c, const std::string& name) {
  TUniQuery q(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = :n");
  q.ParamByName("n") = name;
  q.Open();
  return q.Field(0).AsInt64() > 0;
}

inline std::vector<std::string> RecordedSql(const TUniConnection& c) {
  std::vector<std::string> sql;
  for (const TDbRecordedStatement& s : c.Recorded()) sql.push_back(s.SQL);
  return sql;
}

}  // namespace trelvik::testing
