// TDbConnectionParams: one named database connection of a connection file,
// the record the database module opens. An all-empty record is the "none"
// value that look-ups hand out when they find nothing.
#pragma once

#include <string>

namespace trelvik {

struct TDbConnectionParams {
  std::string Name;
  std::string Provider;         // "SQL Server", "SQL Server Compact", "SQLite", ...
  std::string Server;           // empty for file databases
  int Port = 0;                 // 0 when none is given
  std::string Database;         // database name or file path
  std::string UserName;
  std::string Password;         // plain text in memory; the file is encrypted
  std::string SpecificOptions;  // "name=value" lines, each ended by CR LF
  bool WindowsAuthentication = false;

  friend bool operator==(const TDbConnectionParams&, const TDbConnectionParams&) = default;
};

}  // namespace trelvik
