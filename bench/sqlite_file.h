// The program's own connection (the database layer, SQLite) to a benchmark's
// file, created when missing.
#pragma once

#include <memory>
#include <string>

#include "platform/db/connection.h"

namespace trelvik::bench {

inline std::unique_ptr<TUniConnection> OpenSqliteFile(const std::string& file) {
  auto db = std::make_unique<TUniConnection>();
  db->ProviderName = "SQLite";
  db->Database = file;
  db->SpecificOptions.push_back("SQLite.ForceCreateDatabase=True");
  db->Connect();
  return db;
}

}  // namespace trelvik::bench
