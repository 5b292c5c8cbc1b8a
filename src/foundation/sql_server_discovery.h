// SQL Server instance discovery and database lists for a connection dialog.
//
// Instances are found with the SQL Server Resolution Protocol: a one-byte
// request (0x02, "all instances") goes as a UDP datagram to port 1434 of the
// targets (by default the broadcast address and 127.0.0.1); every SQL Server
// Browser that hears it answers with
//   0x05, data length N (2 bytes, little-endian), N bytes of ANSI text
// holding records "ServerName;HOST;InstanceName;SQLEXPRESS;...;;". Each
// record gives one entry: "HOST" for the default instance (MSSQLSERVER),
// "HOST\SQLEXPRESS" otherwise. Answers are collected until the time-out ends.
//
// The targets are a parameter so that callers other than the connection
// dialog (tests above all) can point the request at one address instead of
// the whole network.
//
// The databases of a server are read through a database connection; the
// TdmDatabase class operations GetServerList and GetDatabaseList
// (foundation/database.h) wrap both for the dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/error.h"

namespace trelvik {

// The network could not be used for the Browser request.
TRELVIK_DECLARE_ERROR(ESqlServerBrowser, TrelvikError);

inline constexpr uint16_t kSqlBrowserPort = 1434;
// How long GetServerList listens for answers.
inline constexpr int kSqlBrowserTimeoutMs = 2000;

// One address the request goes to: an IPv4 address in dotted form and a port.
struct TSqlBrowserTarget {
  std::string Address;
  uint16_t Port = kSqlBrowserPort;
};

// 255.255.255.255 and 127.0.0.1, both on port 1434.
std::vector<TSqlBrowserTarget> DefaultSqlBrowserTargets();

// Sends the request to each target in turn and appends to `list` the server
// entries answered within `timeoutMs`, sorted and without duplicates
// regardless of case (the entries already in `list` are left as they are).
// A silent network gives no entries after the time-out. Raises
// ESqlServerBrowser when no socket can be made ("Nie można utworzyć gniazda
// UDP (błąd <errno>).") or when no target could be sent to ("Nie można
// wysłać zapytania do SQL Server Browser (błąd <errno>).").
void BrowseSqlServers(std::vector<std::string>& list, int timeoutMs);
void BrowseSqlServers(std::vector<std::string>& list, int timeoutMs,
                      const std::vector<TSqlBrowserTarget>& targets);

// Appends the server entries of one answer datagram, in the order of its
// records. A datagram shorter than 3 bytes, not starting with 0x05, with
// N = 0 or with fewer than N data bytes is ignored whole; a record without a
// ServerName adds nothing. The text is read in the Windows-1250 code page
// (the ANSI code page of Polish Windows).
void ParseSqlBrowserResponse(std::string_view data, std::vector<std::string>& list);

// "SERVER" for an empty or "MSSQLSERVER" (any case) instance, otherwise
// "SERVER\INSTANCE".
std::string SqlServerEntry(const std::string& serverName, const std::string& instanceName);

// Sorts `list` regardless of case and keeps the first of entries that differ
// only in case.
void SortUniqueIgnoringCase(std::vector<std::string>& list);

// The Polish text GetServerList gives when browsing raised `message`:
// Windows' error 6118 (no browse service on the network) has its own.
std::string ServerListErrorText(const std::string& message);

// The database the dialog connects to only to list databases: "master" for
// "SQL Server", "postgres" for "PostgreSQL" and "Redshift", empty otherwise.
std::string DatabaseListCatalog(const std::string& provider);

// Reads the names of the server's databases through the open `connection`
// into `list`, sorted without duplicates regardless of case. Raises the
// layer's EDatabaseError, or EDatabaseError when the connection's provider
// has no database list.
void ListServerDatabases(TUniConnection& connection, std::vector<std::string>& list);

}  // namespace trelvik
