// Writes of another program on the WMS fixture's database file and the
// balance check run beside them on a connection of its own, as the
// executable's action and the server run it.
#pragma once

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "wms/wms_balance_check.h"

namespace trelvik::testing {

// Each "{name}" of `sql` replaced by its value (the fixture's ids).
inline std::string Filled(std::string sql, const std::map<std::string, int>& values) {
  for (const auto& [name, value] : values) {
    const std::string mark = "{" + name + "}";
    for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark))
      sql.replace(at, mark.size(), std::to_string(value));
  }
  return sql;
}

// A table case's name as gtest takes it: every character but an ASCII
// letter or digit of `text` as "_".
inline std::string CaseName(const char* text) {
  std::string name;
  for (const char* c = text; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// RunBalanceCheck on a SQLite connection of its own to `file`, waiting
// 100 ms for a busy table; `lines` receives the lines it reported (emptied
// first), `hook`, when given, sees each of its statements; `writeLimit`
// bounds its write transactions of valuations.
inline TBalanceCheckResult CheckOnOwnConnection(
    const std::string& file, std::vector<std::string>& lines,
    const std::function<void(const std::string&)>& hook = {},
    const TFifoWriteLimit& writeLimit = {kFifoWriteBudget, 0}) {
  TUniConnection own;
  own.ProviderName = "SQLite";
  own.Database = file;
  own.SpecificOptions = {"SQLite.BusyTimeout=100"};
  own.Connect();
  if (hook) own.SetStatementHookForTesting(hook);
  lines.clear();
  return RunBalanceCheck(own, [&lines](const std::string& line) { lines.push_back(line); },
                         nullptr, writeLimit);
}

}  // namespace trelvik::testing
