/*
 * Finds SQL Server instances on the network and reads the database names of one server. A search
 * sends a one-byte UDP request to each target, collects datagrams until a deadline, parses them
 * into entries and merges those that differ only in case. A database list is read through a
 * temporary connection to a fixed catalogue. The inner functions report failure by exceptions;
 * GetServerList and GetDatabaseList catch those derived from std::exception and return false with
 * a Polish text and an empty list.
 */
#include "foundation/sql_server_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>

#include "foundation/database.h"
#include "platform/db/query.h"
#include "platform/polish_text.h"
#include "platform/text.h"

namespace trelvik {

namespace {

constexpr unsigned char kRequestAllInstances = 0x02;
constexpr unsigned char kResponseMarker = 0x05;
constexpr size_t kMaxDatagram = 65535;

// Closes the socket on every path out of BrowseSqlServers.
class TUdpSocket {
 public:
  TUdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~TUdpSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor and close it a second time, by when the number could
  // belong to another file.
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Sends the request to one target; 0 on success, else the error code.
int SendRequest(int fd, const TSqlBrowserTarget& target) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(target.Port);
  // inet_pton takes only dotted IPv4 addresses, so a host name yields EINVAL here and is never
  // looked up.
  if (::inet_pton(AF_INET, target.Address.c_str(), &address.sin_addr) != 1) return EINVAL;
  const unsigned char request = kRequestAllInstances;
  ssize_t sent =
      ::sendto(fd, &request, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  if (sent == 1) return 0;
  // errno has a meaning only after a negative result; any other unexpected count is reported as
  // EIO.
  return sent < 0 ? errno : EIO;
}

// Waits for a datagram at most `timeoutMs`; true when one can be read.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, timeoutMs);
    if (ready > 0) return (entry.revents & POLLIN) != 0;
    // A signal is not the end of the wait; the caller recomputes the time left.
    if (ready < 0 && errno == EINTR) return true;
    return false;
  }
}

// Converts to UTF-8, so that Polish letters in server names survive.
std::string DecodeAnsi(std::string_view bytes) {
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), "windows-1250");
  std::string result;
  text.toUTF8String(result);
  return result;
}

// Pieces of `text` between the separator ";;", without empty pieces.
std::vector<std::string> SplitRecords(const std::string& text) {
  std::vector<std::string> records;
  size_t start = 0;
  // For "A;;B;;" the pieces start at 0 and 3; the pass at 6, the end of the text, finds an empty
  // piece and adds nothing, and the next start, 8, ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(";;", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) records.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return records;
}

bool InList(const std::string& name, std::initializer_list<const char*> list) {
  for (const char* item : list) {
    if (SameTextAscii(name, item)) return true;
  }
  return false;
}

bool WithoutServerBrowsing(const std::string& provider) {
  return InList(provider, {"PostgreSQL", "MySQL", "ASE", "Redshift"});
}

// Only the SQL Server Browser client exists here; the layer offers no server
// enumerator for any other provider.
bool HasServerEnumerator(const std::string& provider) {
  return SameTextAscii(provider, "SQL Server");
}

}  // namespace

std::vector<TSqlBrowserTarget> DefaultSqlBrowserTargets() {
  // A Browser on this machine may answer both requests; the repeated entries disappear in
  // SortUniqueIgnoringCase.
  return {{"255.255.255.255", kSqlBrowserPort}, {"127.0.0.1", kSqlBrowserPort}};
}

std::string SqlServerEntry(const std::string& serverName, const std::string& instanceName) {
  if (instanceName.empty() || SameTextAscii(instanceName, "MSSQLSERVER")) return serverName;
  return serverName + "\\" + instanceName;
}

void ParseSqlBrowserResponse(std::string_view data, std::vector<std::string>& list) {
  if (data.size() < 3 || static_cast<unsigned char>(data[0]) != kResponseMarker) return;
  // The casts keep bytes above 0x7F from turning negative where char is signed. Bytes 0x2C 0x01
  // give 44 + 256 = 300.
  const size_t length = static_cast<unsigned char>(data[1]) |
                        (static_cast<size_t>(static_cast<unsigned char>(data[2])) << 8);
  // Bytes beyond the announced length are tolerated and left out of the text.
  if (length == 0 || 3 + length > data.size()) return;
  for (const std::string& record : SplitRecords(DecodeAnsi(data.substr(3, length)))) {
    std::vector<std::string> tokens = SplitString(record, ';');
    std::string serverName;
    std::string instanceName;
    // Tokens alternate between key and value, so stepping by two keeps a value that happens to
    // read "ServerName" from being taken for a key. A last key without a value is skipped.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
      if (SameTextAscii(tokens[i], "ServerName")) {
        serverName = Trim(tokens[i + 1]);
      } else if (SameTextAscii(tokens[i], "InstanceName")) {
        instanceName = tokens[i + 1];
      }
    }
    if (!serverName.empty()) list.push_back(SqlServerEntry(serverName, instanceName));
  }
}

void SortUniqueIgnoringCase(std::vector<std::string>& list) {
  // std::unique removes only neighbours, so the sort has to use the same comparison. Being stable,
  // it lets the earliest spelling win: "srv", "ALFA", "SRV" becomes "ALFA", "srv".
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return CompareUserLocale(a, b, true) < 0;
  });
  auto last = std::unique(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return CompareUserLocale(a, b, true) == 0;
  });
  list.erase(last, list.end());
}

void BrowseSqlServers(std::vector<std::string>& list, int timeoutMs) {
  BrowseSqlServers(list, timeoutMs, DefaultSqlBrowserTargets());
}

void BrowseSqlServers(std::vector<std::string>& list, int timeoutMs,
                      const std::vector<TSqlBrowserTarget>& targets) {
  TUdpSocket socket;
  if (socket.Fd() < 0) {
    throw ESqlServerBrowser(Format("Nie można utworzyć gniazda UDP (błąd %d).", errno));
  }
  // Without this option Linux refuses to send to the broadcast address.
  int on = 1;
  ::setsockopt(socket.Fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));

  // One successful send is enough to start listening. The error is raised only when no target was
  // reached, with the code of the last failure, or 0 for an empty target list.
  bool sent = false;
  int lastError = 0;
  for (const TSqlBrowserTarget& target : targets) {
    int error = SendRequest(socket.Fd(), target);
    if (error == 0) {
      sent = true;
    } else {
      lastError = error;
    }
  }
  if (!sent) {
    throw ESqlServerBrowser(
        Format("Nie można wysłać zapytania do SQL Server Browser (błąd %d).", lastError));
  }

  std::vector<std::string> found;
  // A UDP length field has 16 bits, so no datagram is cut short by this buffer.
  auto buffer = std::make_unique<char[]>(kMaxDatagram);
  using Clock = std::chrono::steady_clock;
  // The limit covers the whole search and does not restart with each answer: with 2000 ms and an
  // answer after 300, the next wait lasts at most 1700. The steady clock ignores changes of the
  // system time.
  const Clock::time_point start = Clock::now();
  for (;;) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (elapsed.count() >= timeoutMs) break;
    if (!WaitReadable(socket.Fd(), timeoutMs - static_cast<int>(elapsed.count()))) break;
    // WaitReadable also returns true after a signal, when nothing may have arrived; a blocking
    // read could then outlast the deadline.
    ssize_t received = ::recv(socket.Fd(), buffer.get(), kMaxDatagram, MSG_DONTWAIT);
    if (received <= 0) continue;
    ParseSqlBrowserResponse(std::string_view(buffer.get(), static_cast<size_t>(received)), found);
  }
  SortUniqueIgnoringCase(found);
  // Only the new entries were sorted, so those already in the list keep their places in front.
  list.insert(list.end(), found.begin(), found.end());
}

std::string ServerListErrorText(const std::string& message) {
  // Only the text of the exception gets this far, so the error number is looked for inside it.
  if (message.find("6118") != std::string::npos) {
    return "Nie można wyszukać serwerów: w sieci nie działa usługa przeglądania komputerów "
           "Windows (błąd 6118). Wpisz nazwę lub adres serwera ręcznie.";
  }
  return "Wyszukiwanie serwerów nie powiodło się: " + message;
}

std::string DatabaseListCatalog(const std::string& provider) {
  if (SameTextAscii(provider, "SQL Server")) return "master";
  if (InList(provider, {"PostgreSQL", "Redshift"})) return "postgres";
  return {};
}

void ListServerDatabases(TUniConnection& connection, std::vector<std::string>& list) {
  if (!SameTextAscii(connection.ProviderName, "SQL Server")) {
    throw EDatabaseError(
        Format("Dla typu bazy \"%s\" nie można pobrać listy baz danych.", connection.ProviderName));
  }
  TUniQuery query(connection, "SELECT name FROM sys.databases ORDER BY name");
  std::vector<std::string> names;
  for (query.Open(); !query.Eof(); query.Next()) names.push_back(query.Field(0).AsString());
  // The server orders names by its own collation; this sorts them again by the user's locale.
  SortUniqueIgnoringCase(names);
  // Replaced only after all rows were read, so an exception on the way leaves the caller's list
  // unchanged.
  list = std::move(names);
}

// ---- TdmDatabase: server and database lists ----

bool TdmDatabase::SupportsServerList(const std::string& provider) {
  return IsProviderAvailable(provider) && !IsFileProvider(provider) &&
         !WithoutServerBrowsing(provider) && HasServerEnumerator(provider);
}

bool TdmDatabase::GetServerList(const std::string& provider, std::vector<std::string>& list,
                                std::string& error) {
  return GetServerList(provider, list, error, DefaultSqlBrowserTargets(), kSqlBrowserTimeoutMs);
}

bool TdmDatabase::GetServerList(const std::string& provider, std::vector<std::string>& list,
                                std::string& error, const std::vector<TSqlBrowserTarget>& targets,
                                int timeoutMs) {
  error.clear();
  list.clear();
  if (!IsProviderAvailable(provider)) {
    error = Format("Provider \"%s\" nie jest dostępny.", provider);
    return false;
  }
  if (IsFileProvider(provider) || WithoutServerBrowsing(provider) ||
      !HasServerEnumerator(provider)) {
    error = Format("Typ bazy \"%s\" nie obsługuje wyszukiwania serwerów.", provider);
    return false;
  }
  try {
    // Collected apart from the caller's list, which therefore stays empty if browsing raises.
    std::vector<std::string> found;
    BrowseSqlServers(found, timeoutMs, targets);
    SortUniqueIgnoringCase(found);
    list = std::move(found);
    return true;
  } catch (const std::exception& e) {
    error = ServerListErrorText(e.what());
    return false;
  }
}

bool TdmDatabase::SupportsDatabaseList(const std::string& provider) {
  return InList(provider, {"SQL Server", "PostgreSQL", "MySQL", "Redshift", "ASE"}) &&
         IsProviderAvailable(provider);
}

bool TdmDatabase::GetDatabaseList(const TDbConnectionParams& params, std::vector<std::string>& list,
                                  std::string& error) {
  error.clear();
  list.clear();
  // Checked before the server name, so an unsupported provider is reported even when the server is
  // blank too.
  if (!SupportsDatabaseList(params.Provider)) {
    error = Format("Dla typu bazy \"%s\" nie można pobrać listy baz danych.", params.Provider);
    return false;
  }
  if (Trim(params.Server).empty()) {
    error = "Podaj serwer, aby pobrać listę baz danych.";
    return false;
  }
  try {
    TUniConnection connection;
    connection.LoginPrompt = false;
    // The catalogue is set on a copy: the caller's parameters keep the chosen database, which need
    // not exist for the list to be read.
    TDbConnectionParams listParams = params;
    listParams.Database = DatabaseListCatalog(params.Provider);
    ConfigureConnection(connection, listParams);
    connection.Connect();
    ListServerDatabases(connection, list);
    return true;
  } catch (const std::exception& e) {
    list.clear();
    error = "Nie można pobrać listy baz danych: " + std::string(e.what());
    return false;
  }
}

}  // namespace trelvik
