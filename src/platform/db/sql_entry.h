// TDbSqlEntry: one SQL text as a connection keeps it, so that a query object
// made for a text seen before costs no parsing, no statement lookup in the
// driver and no allocation of its parameter and field lists (internal).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/sql_params.h"

namespace trelvik {

struct TDbSqlEntry {
  // Spares kept per text: enough for queries nested a few deep.
  static constexpr size_t kSpares = 4;

  TDbParsedSql Parsed;
  // Prepared statements of the session `Generation` that no query holds.
  std::vector<std::shared_ptr<TDbStatement>> FreeStatements;
  uint64_t Generation = 0;
  // Lists of queries gone, names in place and values cleared.
  std::vector<std::vector<TDbParam>> FreeParams;
  std::vector<std::vector<TDbField>> FreeFields;
};

}  // namespace trelvik
